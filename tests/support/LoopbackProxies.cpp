/*
 * Runs tinyproxy and microsocks as child processes for tests. Each constructor finds the program,
 * picks a free port, starts the daemon and returns once the port accepts a connection; a failure
 * on the way leaves started_ false with the reason in error_. The destructors end the daemon
 * through Stop.
 */
#include "tests/support/LoopbackProxies.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>

namespace testsupport {

bool WaitForLoopbackPort(uint16_t port, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        // Each try gets a fresh socket and up to 200 ms. The deadline is checked between tries, so
        // the wait can run a little past timeoutMs.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return false;
}

namespace {
// Asks first and kills after 3 seconds without an exit. A process that never started or has
// already ended is left alone, so this can follow a failed start and run again in the destructor.
void Stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(3000);
    }
}
}  // namespace

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
    // The given folders replace the PATH search, so /usr/sbin is looked in even when the user's
    // PATH lacks it.
    const QString exe =
        QStandardPaths::findExecutable("tinyproxy", {"/usr/bin", "/usr/sbin", "/usr/local/bin"});
    if (exe.isEmpty() || !dir_.isValid()) {
        error_ = "tinyproxy not installed";
        return;
    }
    port_ = FreeLoopbackPort();
    std::string conf = "Port " + std::to_string(port_) +
                       "\n"
                       "Listen 127.0.0.1\n"
                       "Timeout 30\n"
                       "MaxClients 100\n"
                       "Allow 127.0.0.1\n"
                       "DisableViaHeader Yes\n"
                       "LogLevel Info\n"
                       "LogFile \"" +
                       dir_.filePath("tinyproxy.log").toStdString() +
                       "\"\n"
                       "PidFile \"" +
                       dir_.filePath("tinyproxy.pid").toStdString() + "\"\n";
    if (!user.empty()) conf += "BasicAuth " + user + " " + password + "\n";
    QFile f(dir_.filePath("tinyproxy.conf"));
    if (!f.open(QIODevice::WriteOnly)) {
        error_ = "cannot write the config";
        return;
    }
    f.write(conf.data(), qint64(conf.size()));
    f.close();
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    // -d keeps tinyproxy in the foreground; if it went to the background, proc_ would lose the
    // daemon and Stop could not end it.
    proc_.start(exe, {"-d", "-c", f.fileName()});
    if (!proc_.waitForStarted(3000) || !WaitForLoopbackPort(port_)) {
        error_ = "tinyproxy did not start: " + proc_.readAll().toStdString() + LogText();
        Stop(proc_);
        return;
    }
    started_ = true;
}

// Stopped here, before the members go, so that the daemon is not still using dir_ when the folder
// is removed.
TinyProxy::~TinyProxy() { Stop(proc_); }

std::string TinyProxy::LogText() const {
    QFile f(dir_.filePath("tinyproxy.log"));
    if (!f.open(QIODevice::ReadOnly)) return "";
    return f.readAll().toStdString();
}

MicroSocks::MicroSocks(const std::string& user, const std::string& password) {
    const QString exe =
        QStandardPaths::findExecutable("microsocks", {"/usr/bin", "/usr/sbin", "/usr/local/bin"});
    if (exe.isEmpty()) {
        error_ = "microsocks not installed";
        return;
    }
    port_ = FreeLoopbackPort();
    QStringList args{"-i", "127.0.0.1", "-p", QString::number(port_)};
    if (!user.empty())
        args << "-u" << QString::fromStdString(user) << "-P" << QString::fromStdString(password);
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(exe, args);
    if (!proc_.waitForStarted(3000) || !WaitForLoopbackPort(port_)) {
        error_ = "microsocks did not start: " + proc_.readAll().toStdString();
        Stop(proc_);
        return;
    }
    started_ = true;
}

MicroSocks::~MicroSocks() { Stop(proc_); }

}  // namespace testsupport
