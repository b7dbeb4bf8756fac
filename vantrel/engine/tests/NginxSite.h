#pragma once
// A real nginx serving a temporary folder on a free loopback port, with a
// few fixed locations: /moved (301), /found (302), /secret/ (Basic auth
// "ann"/"pw"). Stopped on destruction; Available() is false without nginx.
#include "tests/support/LoopbackProxies.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>
#include <unistd.h>

namespace testsrv {

class NginxSite {
public:
    explicit NginxSite(const std::string& extraServerConf = "") {
        const QString exe = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin", "/usr/local/sbin"});
        if (exe.isEmpty() || !dir.isValid())
            return;
        QDir(dir.path()).mkpath("www/secret");
        QDir(dir.path()).mkpath("tmp");
        port = testsupport::FreeLoopbackPort();
        const std::string d = dir.path().toStdString();
        Write("htpasswd", "ann:{PLAIN}pw\n");
        Write("www/secret/index.html", "secret page");
        std::string conf = std::string(geteuid() == 0 ? "user root;\n" : "") +
                           "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
                           "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
                           "  client_body_temp_path " + d + "/tmp/body;\n  proxy_temp_path " + d +
                           "/tmp/proxy;\n  fastcgi_temp_path " + d + "/tmp/fcgi;\n  uwsgi_temp_path " + d +
                           "/tmp/uwsgi;\n  scgi_temp_path " + d + "/tmp/scgi;\n  types { text/html html; image/png png; text/plain txt; }\n"
                           "  default_type application/octet-stream;\n"
                           "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " + d + "/www;\n"
                           "    location = /moved { return 301 /target.html; }\n"
                           "    location = /found { return 302 http://127.0.0.1:" + std::to_string(port) + "/target.html; }\n"
                           "    location /secret/ { auth_basic \"Members\"; auth_basic_user_file " + d + "/htpasswd; }\n" +
                           extraServerConf + "  }\n}\n";
        Write("nginx.conf", conf);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(exe, {"-c", dir.filePath("nginx.conf"), "-p", dir.path()});
        ok = proc.waitForStarted(3000) && testsupport::WaitForLoopbackPort(port);
    }
    ~NginxSite() {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(3000)) {
                proc.kill();
                proc.waitForFinished(3000);
            }
        }
    }
    bool Available() const { return ok; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string Www(const std::string& rel) const { return dir.filePath(QString::fromStdString("www/" + rel)).toStdString(); }
    void Write(const std::string& rel, const std::string& data) {
        QFile f(dir.filePath(QString::fromStdString(rel)));
        if (f.open(QIODevice::WriteOnly))
            f.write(data.data(), qint64(data.size()));
    }
    std::string ErrorLog() const {
        QFile f(dir.filePath("error.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }

    QTemporaryDir dir;
    QProcess proc;
    uint16_t port = 0;
    bool ok = false;
};

}  // namespace testsrv
