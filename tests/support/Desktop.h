#pragma once
// An X server of the test's own with a real window manager (openbox), and when asked a
// notification area (trayer), as on a desktop: a program started on Display() runs under it
// with the frames, title bars and buttons the window manager gives its windows, and the
// test's mouse and keys go through the X server as a user's do (xdotool).
//
// Usage: construct; skip or fail when `missing` is not empty (tools/install-deps installs
// them) or when not `ready`; start the program with DISPLAY=Display() and QT_QPA_PLATFORM=xcb.
#include "tests/support/EventLoop.h"

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>

namespace testsupport {

class Desktop {
  public:
    explicit Desktop(bool notificationArea = false) {
        QStringList tools{"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"};
        if (notificationArea) tools << "trayer";
        for (const QString& tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty()) missing += " " + tool.toStdString();
        if (!missing.empty()) return;
        // Xvfb picks a free display and writes its number once it takes connections.
        xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!xvfb_.waitForStarted(5000)) return;
        if (!WaitFor([&] { return xvfb_.canReadLine() || xvfb_.state() != QProcess::Running; }, 10000))
            return;
        const QString number = QString::fromLatin1(xvfb_.readLine()).trimmed();
        if (number.isEmpty()) return;
        env_.insert("DISPLAY", ":" + number);
        // The window manager and the panel keep their files in a home of their own, never
        // the user's.
        const QString home = home_.path();
        env_.insert("HOME", home);
        env_.insert("XDG_CONFIG_HOME", home + "/config");
        env_.insert("XDG_CACHE_HOME", home + "/cache");
        env_.insert("XDG_DATA_HOME", home + "/data");
        for (QProcess* p : {&wm_, &tray_}) p->setProcessEnvironment(env_);
        // The window manager is up once it names its check window on the root. On a loaded
        // machine its first start can miss that; it is started again rather than the test
        // failing on its account.
        for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
            if (wm_.state() != QProcess::NotRunning) {
                wm_.kill();
                wm_.waitForFinished(2000);
            }
            wm_.start("openbox", {});
            ready = WaitFor(
                [&] {
                    return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
                },
                10000);
            if (!ready) why += QString::fromLocal8Bit(wm_.readAllStandardError()).toStdString();
        }
        if (!ready || !notificationArea) return;
        tray_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                               "--heighttype", "pixel", "--height", "24"});
        // The notification area is up once its panel window is there.
        ready = WaitFor([&] { return !Xdo({"search", "--classname", "panel"}).isEmpty(); }, 10000);
    }
    ~Desktop() {
        for (QProcess* p : {&tray_, &wm_, &xvfb_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
            p->waitForFinished(2000);
        }
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    QString Display() const { return env_.value("DISPLAY"); }
    // The screen (the root window), as Xvfb was started.
    static QRect Screen() { return {0, 0, 1024, 768}; }

    // An X tool on this display; its output.
    QString Run(const QString& tool, const QStringList& args) const {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(tool, args);
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(1000);
            return {};
        }
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    }
    QString Xdo(const QStringList& args) const { return Run("xdotool", args); }

    // The shown windows of a process.
    QStringList Windows(qint64 pid) const {
        return Xdo({"search", "--onlyvisible", "--pid", QString::number(pid)})
            .split('\n', Qt::SkipEmptyParts);
    }
    // The shown windows of a process whose title matches the pattern (a regular expression).
    QStringList Windows(qint64 pid, const QString& titlePattern) const {
        return Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                    titlePattern})
            .split('\n', Qt::SkipEmptyParts);
    }
    // A window's place on the screen, without the window manager's frame (xwininfo: xdotool
    // counts a framed window's offset in its frame twice).
    QRect Geometry(const QString& window) const {
        std::map<QString, int> g;
        for (const QString& line : Run("xwininfo", {"-id", window}).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0) g[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed().toInt();
        }
        return {g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"]};
    }
    // A window's centre as xdotool places it (where its mouse moves land on the window).
    QPoint Centre(const QString& window) const {
        std::map<QString, int> g;
        for (const QString& line : Xdo({"getwindowgeometry", "--shell", window}).split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0) g[line.left(eq)] = line.mid(eq + 1).toInt();
        }
        return {g["X"] + g["WIDTH"] / 2, g["Y"] + g["HEIGHT"] / 2};
    }
    // A property of a window as xprop prints it ("NAME(TYPE) = ..." or "NAME(TYPE):" and
    // lines); empty when unset.
    QString Property(const QString& window, const QString& name) const {
        const QString out = Run("xprop", {"-id", window, name});
        return out.startsWith(name + "(") ? out : QString();
    }
    // A window with the frame the window manager drew round it (title bar included); null
    // while the window manager has not framed it.
    QRect Frame(const QString& window) const {
        const QString extents = Property(window, "_NET_FRAME_EXTENTS");
        const QStringList n = extents.mid(extents.indexOf('=') + 1).split(',', Qt::SkipEmptyParts);
        if (n.size() != 4) return {};
        const int left = n[0].trimmed().toInt(), right = n[1].trimmed().toInt();
        const int top = n[2].trimmed().toInt(), bottom = n[3].trimmed().toInt();
        return Geometry(window).adjusted(-left, -top, right, bottom);
    }

    std::string missing;  // the tools not installed, each after a space
    bool ready = false;
    std::string why;  // what the window manager said when it did not come up

  private:
    QTemporaryDir home_;
    QProcessEnvironment env_ = QProcessEnvironment::systemEnvironment();
    QProcess xvfb_, wm_, tray_;
};

}  // namespace testsupport
