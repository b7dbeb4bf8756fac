// The real program on an X server of the test's own with a real window manager, which draws
// the frames and title bars the offscreen platform leaves out: the windows a user opens from
// the menus with the keyboard, where the window manager places them and what it offers.
#include "tests/support/Desktop.h"
#include "tests/support/EventLoop.h"
#include "vantrel/ui/tests/ProgramHome.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

namespace {

class ProgramOnADesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!desktop.missing.empty())
            GTEST_SKIP() << "missing:" << desktop.missing << " (tools/install-deps installs them)";
        ASSERT_TRUE(desktop.ready) << "no window manager on " << desktop.Display().toStdString() << ": "
                                   << desktop.why;
        ASSERT_TRUE(home.dir.isValid());
        // A private home: a new user's first start.
        const QString root = home.dir.path();
        BeforeStart();
        QProcessEnvironment env = home.Environment("xcb");
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("DISPLAY", desktop.Display());
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(root);
        program.start(ProgramPath(), QStringList{});
        ASSERT_TRUE(program.waitForStarted(5000));
        const qint64 pid = program.processId();
        // The first start's welcome: Escape, as a user cancels it.
        QString welcome;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QStringList shown = desktop.Windows(pid, "^Welcome to Vantrel$");
                if (!shown.isEmpty()) welcome = shown[0];
                return !welcome.isEmpty() || !Alive();
            },
            30000));
        ASSERT_TRUE(Alive()) << Output();
        // Pressed again should the window not have taken the keyboard yet.
        testsupport::WaitFor(
            [&] {
                desktop.Xdo({"windowactivate", "--sync", welcome});
                desktop.Xdo({"key", "Escape"});
                return testsupport::WaitFor(
                    [&] { return desktop.Windows(pid, "^Welcome to Vantrel$").isEmpty(); }, 1500);
            },
            20000);
        // The main window alone, once the splash has gone.
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QStringList shown = desktop.Windows(pid);
                if (shown.size() == 1 && desktop.Windows(pid, "^Vantrel ") == shown) main = shown[0];
                return !main.isEmpty() || !Alive();
            },
            30000));
        ASSERT_TRUE(Alive()) << Output();
    }
    void TearDown() override {
        if (program.state() == QProcess::NotRunning) return;
        program.kill();
        program.waitForFinished(5000);
    }
    // What the home holds before the program starts, besides nothing.
    virtual void BeforeStart() {}
    bool Alive() const { return program.state() == QProcess::Running; }
    std::string Output() { return program.readAllStandardError().toStdString(); }

    // Opens a window from the main window's menu bar with its keys (Alt and the menu's
    // letter, then the item's letter); the window's id once shown with this title.
    QString FromTheMenu(const QString& menuKey, const QString& itemKey, const QString& title) {
        const qint64 pid = program.processId();
        QString window;
        // The menu takes the keyboard a moment after it shows: the item's key is pressed once
        // the menu is there, and the whole is tried again should a key come too early.
        testsupport::WaitFor(
            [&] {
                desktop.Xdo({"windowactivate", "--sync", main});
                const int before = desktop.Windows(pid).size();
                desktop.Xdo({"key", "alt+" + menuKey});
                if (testsupport::WaitFor([&] { return desktop.Windows(pid).size() > before; }, 2000)) {
                    testsupport::Pump(300);
                    desktop.Xdo({"key", itemKey});
                }
                return testsupport::WaitFor(
                    [&] {
                        const QStringList shown = desktop.Windows(pid, "^" + title + "$");
                        if (!shown.isEmpty()) window = shown[0];
                        return !window.isEmpty() || !Alive();
                    },
                    3000);
            },
            20000);
        return window;
    }
    // The window once the window manager has framed and placed it.
    QRect Framed(const QString& window) {
        QRect frame;
        testsupport::WaitFor(
            [&] {
                const QRect now = desktop.Frame(window);
                const bool settled = !now.isNull() && now == frame;
                frame = now;
                testsupport::Pump(200);
                return settled;
            },
            10000);
        return frame;
    }

    testsupport::Desktop desktop;
    ProgramHome home;
    QProcess program;
    QString main;  // the main window
};

TEST_F(ProgramOnADesktop, TheEventLogOpensWithItsTitleBarOnTheScreenAndMovesByIt) {
    const QString log = FromTheMenu("v", "l", "Event Log");
    ASSERT_FALSE(log.isEmpty()) << "no Event Log window; " << Output();
    const QRect frame = Framed(log);
    const QRect client = desktop.Geometry(log);
    ASSERT_FALSE(frame.isNull()) << "the window manager gave the Event Log no frame";
    // The title bar is the frame above the window's own area.
    EXPECT_GT(client.top() - frame.top(), 0) << "no title bar";
    EXPECT_TRUE(testsupport::Desktop::Screen().contains(frame))
        << "frame at " << frame.x() << "," << frame.y() << " size " << frame.width() << "x" << frame.height();

    // Dragged by its title bar, as a user moves it.
    const QPoint grip(frame.center().x(), (frame.top() + client.top()) / 2);
    desktop.Xdo({"mousemove", QString::number(grip.x()), QString::number(grip.y())});
    desktop.Xdo({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step) {
        desktop.Xdo(
            {"mousemove", QString::number(grip.x() + 20 * step), QString::number(grip.y() + 20 * step)});
        testsupport::Pump(50);
    }
    desktop.Xdo({"mouseup", "1"});
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return desktop.Frame(log).topLeft() == frame.topLeft() + QPoint(100, 100); }, 5000))
        << "frame now at " << desktop.Frame(log).x() << "," << desktop.Frame(log).y();
    EXPECT_TRUE(Alive()) << Output();
}

TEST_F(ProgramOnADesktop, TheAboutBoxIsFixedAndTheWindowManagerOffersNoMaximise) {
    const QString about = FromTheMenu("h", "a", "About Vantrel");
    ASSERT_FALSE(about.isEmpty()) << "no About box; " << Output();
    ASSERT_FALSE(Framed(about).isNull());
    // What the window manager lets a user do with the box.
    const QString actions = desktop.Property(about, "_NET_WM_ALLOWED_ACTIONS");
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE")) << actions.toStdString();
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_RESIZE")) << actions.toStdString();
    // The box asks for neither a minimise nor a maximise function (Motif hints: the
    // functions' flag set, its "all", minimise and maximise bits clear). This window manager
    // keeps a minimise button on every window it frames whatever it is asked, so the hint is
    // what the box can do about it.
    const QString motif = desktop.Property(about, "_MOTIF_WM_HINTS");
    const QStringList words = motif.mid(motif.indexOf('=') + 1).split(',', Qt::SkipEmptyParts);
    ASSERT_GE(words.size(), 2) << motif.toStdString();
    bool ok = false;
    const unsigned flags = words[0].trimmed().toUInt(&ok, 16), functions = words[1].trimmed().toUInt(&ok, 16);
    EXPECT_TRUE(flags & 0x1) << motif.toStdString();
    EXPECT_EQ(functions & (0x1 | 0x8 | 0x10), 0u) << motif.toStdString();
    // Its size is fixed: the smallest and the largest size it takes are one.
    const QString hints = desktop.Property(about, "WM_NORMAL_HINTS");
    const QString min = hints.section("minimum size:", 1).section('\n', 0, 0).trimmed();
    const QString max = hints.section("maximum size:", 1).section('\n', 0, 0).trimmed();
    EXPECT_FALSE(min.isEmpty()) << hints.toStdString();
    EXPECT_EQ(min, max) << hints.toStdString();
    EXPECT_TRUE(Alive()) << Output();
}

// The main window's frame, title bar included, stays on the screen however it got above it.
TEST_F(ProgramOnADesktop, TheMainWindowMovedAboveTheScreenComesBackWithItsTitleBar) {
    const QRect frame = Framed(main);
    ASSERT_FALSE(frame.isNull()) << "the window manager gave the main window no frame";
    // Moved up by the window manager, as a user drags it or a program moves it.
    desktop.Xdo({"windowmove", main, QString::number(frame.left()), "-60"});
    QRect now;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            now = desktop.Frame(main);
            return now.top() == testsupport::Desktop::Screen().top() &&
                   desktop.Geometry(main).top() > now.top();
        },
        10000))
        << "frame at " << now.x() << "," << now.y();
    EXPECT_TRUE(Alive()) << Output();
}

// A stored place whose client area begins at the screen's top or above it.
class StoredPlace : public ProgramOnADesktop, public ::testing::WithParamInterface<int> {
  protected:
    void BeforeStart() override {
        QDir().mkpath(QString::fromStdString(home.Folder()));
        QFile globals(QString::fromStdString(home.Folder()) + "/Globals.dat");
        ASSERT_TRUE(globals.open(QIODevice::WriteOnly));
        const int top = GetParam();
        globals.write(QString("[AppData]\r\nShowCmd=1\r\nLeft=100\r\nTop=%1\r\nRight=805\r\nBottom=%2\r\n")
                          .arg(top)
                          .arg(top + 446)
                          .toLatin1());
    }
};

TEST_P(StoredPlace, StartsWithTheTitleBarOnTheScreen) {
    QRect frame;
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            frame = desktop.Frame(main);
            return !frame.isNull() && frame.top() >= testsupport::Desktop::Screen().top() &&
                   desktop.Geometry(main).top() > frame.top();
        },
        10000))
        << "frame at " << frame.x() << "," << frame.y();
    EXPECT_TRUE(testsupport::Desktop::Screen().contains(frame));
    EXPECT_TRUE(Alive()) << Output();
}

INSTANTIATE_TEST_SUITE_P(Tops, StoredPlace, ::testing::Values(-100, 0), [](const auto& info) {
    return info.param < 0 ? std::string("Above") : std::string("AtTop");
});

}  // namespace
