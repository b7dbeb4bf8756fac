// Start-up: the command line, the first start of a version, the version resource, the
// browser level, the help mapping, a second start and a whole command-line crawl.
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/DownloadQueue.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/app/VersionInfo.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "oskavel/ui/frame/MainFrame.h"
#include "oskavel/ui/frame/SplashWnd.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/tests/ChildHome.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "tests/support/Desktop.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/nginx/NginxServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using plat::HKEY_CURRENT_USER;

namespace {

// ---- command line ----

struct ArgCase {
    const char* name;
    std::vector<std::string> args;
    std::string fileName;
    bool commandLineMode;
    bool logUrls;
};

class Arguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(Arguments, AreSwitchesOrTheOneFile) {
    const ArgCase& c = GetParam();
    COskavelCommandLineInfo info;
    info.ParseCommandLine(c.args);
    EXPECT_EQ(info.m_strFileName, c.fileName);
    EXPECT_EQ(info.m_nShellCommand,
              c.fileName.empty() ? COskavelCommandLineInfo::FileNew : COskavelCommandLineInfo::FileOpen);
    EXPECT_EQ(info.m_commandLineMode, c.commandLineMode);
    EXPECT_EQ(info.m_logUrls, c.logUrls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Arguments,
    ::testing::Values(
        ArgCase{"None", {}, "", false, false}, ArgCase{"DashQ", {"-q"}, "", true, false},
        ArgCase{"SlashQ", {"/q"}, "", true, false},
        ArgCase{"CapitalDashQIsAnotherSwitch", {"-Q"}, "", false, false},
        ArgCase{"CapitalSlashQIsAPath", {"/Q"}, "/Q", false, false},
        ArgCase{"LogUrlsAnyCase", {"-LogURLs"}, "", false, true},
        ArgCase{"SlashLogUrlsAnyCase", {"/LOGURLS"}, "", false, true},
        ArgCase{"AbsolutePathIsNotASwitch", {"/home/ann/site.oskv"}, "/home/ann/site.oskv", false, false},
        ArgCase{"PathStartingWithQ", {"/qsites/list.txt"}, "/qsites/list.txt", false, false},
        ArgCase{"Address", {"http://127.0.0.1/"}, "http://127.0.0.1/", false, false},
        ArgCase{"SwitchesAroundTheFile", {"/q", "/tmp/a.oskv", "-logurls"}, "/tmp/a.oskv", true, true},
        ArgCase{"OnlyTheFirstPlainArgument", {"a.oskv", "b.oskv"}, "a.oskv", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- first start of a version ----

struct FirstRunCase {
    const char* name;
    double version;
    std::uint32_t shown;
    bool wipe;
    bool show;
};

class FirstRun : public ::testing::TestWithParam<FirstRunCase> {};

TEST_P(FirstRun, WipesOnlyOldSettingsAndShowsOncePerVersion) {
    const FirstRunCase& c = GetParam();
    const FirstRunPlan plan = PlanFirstRun(c.version, c.shown);
    EXPECT_EQ(plan.wipeSettings, c.wipe);
    EXPECT_EQ(plan.showDialogs, c.show);
    if (plan.showDialogs) {
        EXPECT_EQ(plan.shownValue, 930u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstRun,
    ::testing::Values(FirstRunCase{"NeverShown", 9.3, 0, false, true},
                      FirstRunCase{"OlderThanSeven", 9.3, 650, true, true},
                      FirstRunCase{"LastOldValue", 9.3, 699, true, true},
                      FirstRunCase{"SevenOrLater", 9.3, 700, false, true},
                      FirstRunCase{"ThisVersion", 9.3, 930, false, false},
                      FirstRunCase{"NewerVersion", 9.3, 1000, false, false},
                      // Only the low 16 bits count, as signed numbers.
                      FirstRunCase{"NegativeInSixteenBitsIsOld", 9.3, 40000, true, true},
                      FirstRunCase{"LowBitsZeroCountsAsNeverShown", 9.3, 65536, false, true},
                      FirstRunCase{"LowBitsAboveThisVersion", 9.3, 65536 + 1000, false, false},
                      FirstRunCase{"NoVersionResource", 0.0, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstRunPlan, VersionTimesHundredIsRounded) {
    EXPECT_EQ(PlanFirstRun(9.3, 0).shownValue, 930u);
    EXPECT_EQ(PlanFirstRun(0.29, 0).shownValue, 29u);  // 28.999... when cut
}

// ---- version resource and browser level ----

TEST(VersionInfo, ProductVersionReadsTheFirstTwoNumbers) {
    EXPECT_DOUBLE_EQ(ParseProductVersion("9, 3, 0, 0"), 9.3);
    EXPECT_DOUBLE_EQ(ParseProductVersion("10, 12"), 10.12);
    EXPECT_DOUBLE_EQ(ParseProductVersion("9"), 0.0);
    EXPECT_DOUBLE_EQ(ParseProductVersion(""), 0.0);
    CVersionInfo own;
    ASSERT_TRUE(own.Load());
    EXPECT_EQ(own.Fixed().signature, kVersionSignature);
    EXPECT_EQ(own.GetValue("ProductVersion"), "9, 3, 0, 0");
    EXPECT_EQ(own.GetValue("NoSuchValue"), "");
    CVersionInfo other;
    EXPECT_FALSE(other.Load("/usr/lib/libsomething.so"));
    EXPECT_EQ(other.GetValue("ProductVersion"), "");
    EXPECT_DOUBLE_EQ(COskavelApp::GetProductVersion(), 9.3);
    EXPECT_EQ(COskavelApp::GetVersionText(), "Oskavel v9.3");
    // The workers name the same version, and where the product can be found.
    EXPECT_EQ(GetSessionAgentText(), COskavelApp::GetVersionText() + " - " + kOskavelWebAddress);
}

struct IeCase {
    const char* name;
    IeRegistryValues values;
    int level;
};

class IeLevel : public ::testing::TestWithParam<IeCase> {};

TEST_P(IeLevel, FollowsTheFirstValuePresent) { EXPECT_EQ(GetIeLevel(GetParam().values), GetParam().level); }

INSTANTIATE_TEST_SUITE_P(
    Table, IeLevel,
    ::testing::Values(IeCase{"V4_72_3110", {"4.72.3110.8", {}, {}}, 11},
                      IeCase{"V4_71_1712_6", {"4.71.1712.6", {}, {}}, 10},
                      IeCase{"V5_50", {"5.50.4134.0600", {}, {}}, 13},
                      IeCase{"V4_70", {"4.70.1155", {}, {}}, 0},
                      IeCase{"V4_71_1712", {"4.71.1712", {}, {}}, 10}, IeCase{"V4_73", {"4.73", {}, {}}, 12},
                      IeCase{"V3", {"3.0", {}, {}}, 0},
                      IeCase{"VersionBeforeBuild", {"4.71.544", 1300u, {}}, 8},
                      IeCase{"Build1300", {{}, 1300u, {}}, 7}, IeCase{"Build519", {{}, 519u, {}}, 0},
                      IeCase{"Build1157", {{}, 1157u, {}}, 4}, IeCase{"IVer101", {{}, {}, 101u}, 3},
                      IeCase{"IVerOther", {{}, {}, 99u}, 0}, IeCase{"Nothing", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The browser's values as the registry store holds them; none: our own viewer.
void SetIeVersion(const char* version) {
    constexpr const char* kKey = "Software\\Microsoft\\Internet Explorer";
    plat::Registry().DeleteTree(plat::HKEY_LOCAL_MACHINE, kKey);
    if (!version) return;
    plat::Registry().CreateKey(plat::HKEY_LOCAL_MACHINE, kKey);
    plat::Registry().SetValue(plat::HKEY_LOCAL_MACHINE, kKey, "Version", plat::RegValue::String(version));
}

TEST(IeLevel, ThisSystemIsSufficient) {
    SetIeVersion(nullptr);
    EXPECT_GE(GetIeLevel(), 8) << "no browser key: pages are shown by our own viewer";
    SetIeVersion("4.70.1155");
    EXPECT_EQ(GetIeLevel(), 0);
    SetIeVersion("4.72.3110.8");
    EXPECT_EQ(GetIeLevel(), 11);
    SetIeVersion(nullptr);
}

// ---- help ----

TEST(Help, ContextsOfDialogsAndCommands) {
    struct Row {
        unsigned id;
        int context;
    };
    for (Row r : {Row{151, 1}, Row{153, 2}, Row{105, 3}, Row{106, 4}, Row{219, 5}, Row{113, 6}, Row{32829, 7},
                  Row{176, 8}, Row{183, 8}, Row{57601, 9}, Row{32805, 9}, Row{209, 10}, Row{999, 0}})
        EXPECT_EQ(HelpContextFor(r.id), r.context) << r.id;

    testsupport::ScriptedUi ui;
    COskavelApp app({{}, {}});
    app.WinHelp(0x20000 + 153, kHelpContext);  // the help base in the high bits
    app.WinHelp(0x20000 + 4242, kHelpContext);
    app.WinHelp(153, 0);
    const auto calls = ui.CallsOf(testsupport::UiCall::Help);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].helpContext, 2);
    EXPECT_EQ(calls[1].helpContext, 0);
    EXPECT_EQ(calls[2].helpContext, 0);
}

// ---- start-up in this process ----

class StartUp : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::Registry().DeleteTree(HKEY_CURRENT_USER, kOskavelRegistryKey);
        previous = SetModalRunner([this](QDialog& d) {
            dialogs.push_back(d.objectName().toStdString());
            return static_cast<int>(QDialog::Accepted);
        });
        WriteGeneralInt("Notify Version", 0);
    }
    void TearDown() override {
        SetModalRunner(previous);
        plat::Registry().DeleteTree(HKEY_CURRENT_USER, kOskavelRegistryKey);
    }
    testsupport::ScriptedUi ui;  // any question unasked for fails the test
    QTemporaryDir folder;
    ModalRunner previous;
    std::vector<std::string> dialogs;
};

TEST_F(StartUp, OldSettingsAreWipedThenTheDialogsShowInOrder) {
    WriteGeneralInt("Shown Disclaimer", 650);
    WriteGeneralString("Log File", "");
    WriteGeneralString("Last Filter Name", "old");
    {
        COskavelApp app({{}, folder.path().toStdString()});
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(dialogs, (std::vector<std::string>{"CAboutDlg", "CDisclaimerDlg"}));
        EXPECT_EQ(ReadGeneralInt("Shown Disclaimer"), 930u);
        EXPECT_EQ(ReadGeneralString("Last Filter Name"), "");
        ASSERT_NE(app.GetMainWnd(), nullptr);
        EXPECT_TRUE(app.GetMainWnd()->isVisible());
        app.ExitInstance();
    }
    dialogs.clear();
    COskavelApp again({{}, folder.path().toStdString()});
    ASSERT_TRUE(again.InitInstance());
    EXPECT_TRUE(dialogs.empty());
    again.ExitInstance();
}

TEST_F(StartUp, AnOldBrowserIsWarnedAboutBeforeTheAboutBox) {
    SetIeVersion("4.70.1155");
    ui.AnswerBox(plat::IDOK);
    COskavelApp app({{}, folder.path().toStdString()});
    ASSERT_TRUE(app.InitInstance());
    SetIeVersion(nullptr);
    const auto boxes = ui.CallsOf(testsupport::UiCall::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Oskavel requires Microsoft Internet Explorer v4 or later", 0), 0u);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"CAboutDlg", "CDisclaimerDlg"}));
    app.ExitInstance();
}

TEST_F(StartUp, StoredValueAboveThisVersionKeepsEverything) {
    WriteGeneralInt("Shown Disclaimer", 1000);
    WriteGeneralString("Last Filter Name", "kept");
    COskavelApp app({{}, folder.path().toStdString()});
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(ReadGeneralString("Last Filter Name"), "kept");
    EXPECT_EQ(ReadGeneralInt("Shown Disclaimer"), 1000u);
    app.ExitInstance();
}

// A crawl started from the main frame meets a server that asks for a password: the prompt
// comes up on the window, the user types the name and password once, and the page and the
// page it links in the same realm are saved.
TEST_F(StartUp, PasswordPromptOfACrawlLetsThePageIn) {
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    const std::string root = site.path().toStdString();
    std::ofstream(root + "/index.html")
        << "<html><body>members only <a href=\"deep.html\">deep</a></body></html>";
    std::ofstream(root + "/deep.html") << "<html><body>deeper in</body></html>";
    std::ofstream(site.path().toStdString() + "/.users") << "ann:{PLAIN}s3cret\n";
    testsupport::NginxServer nginx(
        root, "location / { auth_basic \"Members\"; auth_basic_user_file " + root + "/.users; }");
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    WriteGeneralInt("Shown Disclaimer", 930);
    const std::string copy = folder.path().toStdString() + "/copy";
    WriteGeneralString("Save Directory", copy);
    WriteGeneralString("Log File", folder.path().toStdString() + "/crawl.log");
    // The prompt runs for real; nothing else is expected.
    SetModalRunner([this](QDialog& d) {
        dialogs.push_back(d.objectName().toStdString());
        return d.objectName() == "CCredentialsDlg" ? d.exec() : static_cast<int>(QDialog::Rejected);
    });
    int prompts = 0;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        if (!dlg || dlg->objectName() != "CCredentialsDlg" || dlg->property("typed").toBool()) return;
        dlg->setProperty("typed", true);
        ++prompts;
        dlg->activateWindow();
        QTest::keyClicks(dlg->focusWidget(), "ann");
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(dlg->focusWidget(), "s3cret");
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    });
    typist.start(50);

    COskavelApp app({{}, folder.path().toStdString()});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.GetMainWnd();
    ASSERT_NE(frame, nullptr);
    // A key first takes the splash picture away, as for a user; then the address goes into
    // the box and Enter on it starts the crawl (the box hands keys to its edit).
    QComboBox* address = frame->AddressBox();
    address->setFocus();
    if (CSplashWnd::Get()) QTest::keyClick(address, Qt::Key_Escape);
    ASSERT_EQ(CSplashWnd::Get(), nullptr);
    address->setEditText(QString::fromStdString(nginx.Url("/")));
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_TRUE(testsupport::WaitFor([&] { return frame->IsBusy(); }, 5000));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !frame->IsBusy(); }, 20000));
    typist.stop();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(dialogs, std::vector<std::string>{"CCredentialsDlg"});
    std::ifstream saved(copy + "/127.0.0.1/default.html");
    const std::string body((std::istreambuf_iterator<char>(saved)), {});
    std::ifstream logFile(folder.path().toStdString() + "/crawl.log");
    const std::string logged((std::istreambuf_iterator<char>(logFile)), {});
    EXPECT_NE(body.find("members only"), std::string::npos) << body << nginx.AccessLog() << logged;
    std::ifstream deepFile(copy + "/127.0.0.1/deep.html");
    EXPECT_NE(std::string((std::istreambuf_iterator<char>(deepFile)), {}).find("deeper in"),
              std::string::npos)
        << "the answer is kept for the realm\n"
        << nginx.AccessLog() << logged;
    app.ExitInstance();
}

// The server refuses a mistyped password: the prompt comes back with the user name already in
// its field and the password field focused, so the user types the password only.
TEST_F(StartUp, PasswordPromptAfterARefusedAnswerKeepsTheUserName) {
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    const std::string root = site.path().toStdString();
    std::ofstream(root + "/index.html") << "<html><body>members only</body></html>";
    std::ofstream(root + "/.users") << "ann:{PLAIN}s3cret\n";
    testsupport::NginxServer nginx(
        root, "location / { auth_basic \"Members\"; auth_basic_user_file " + root + "/.users; }");
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    WriteGeneralInt("Shown Disclaimer", 930);
    const std::string copy = folder.path().toStdString() + "/copy";
    WriteGeneralString("Save Directory", copy);
    SetModalRunner([](QDialog& d) {
        return d.objectName() == "CCredentialsDlg" ? d.exec() : static_cast<int>(QDialog::Rejected);
    });
    std::vector<std::string> usersShown, focused;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        if (!dlg || dlg->objectName() != "CCredentialsDlg" || dlg->property("typed").toBool()) return;
        dlg->setProperty("typed", true);
        dlg->activateWindow();
        usersShown.push_back(dlg->findChild<QLineEdit*>("user")->text().toStdString());
        focused.push_back(dlg->focusWidget() ? dlg->focusWidget()->objectName().toStdString() : "");
        if (usersShown.size() == 1) {
            QTest::keyClicks(dlg->focusWidget(), "ann");
            QTest::keyClick(dlg->focusWidget(), Qt::Key_Tab);
            QTest::keyClicks(dlg->focusWidget(), "wrong");
        } else {
            QTest::keyClicks(dlg->focusWidget(), "s3cret");
        }
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    });
    typist.start(50);

    COskavelApp app({{}, folder.path().toStdString()});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.GetMainWnd();
    ASSERT_NE(frame, nullptr);
    QComboBox* address = frame->AddressBox();
    address->setFocus();
    if (CSplashWnd::Get()) QTest::keyClick(address, Qt::Key_Escape);
    address->setEditText(QString::fromStdString(nginx.Url("/")));
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_TRUE(testsupport::WaitFor([&] { return frame->IsBusy(); }, 5000));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !frame->IsBusy(); }, 20000));
    typist.stop();
    EXPECT_EQ(usersShown, (std::vector<std::string>{"", "ann"}));
    EXPECT_EQ(focused, (std::vector<std::string>{"user", "password"}));
    std::ifstream saved(copy + "/127.0.0.1/default.html");
    EXPECT_NE(std::string((std::istreambuf_iterator<char>(saved)), {}).find("members only"),
              std::string::npos)
        << nginx.AccessLog();
    app.ExitInstance();
}

// ---- the splash over the frame of a start ----

// The widget a user's key goes to: the focused one, else the main window.
QWidget* keyTarget(QWidget* frame) {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : frame;
}

TEST_F(StartUp, TheSplashTakesTheKeysOfShortcutsAndTheClicksWhileItShows) {
    COskavelApp app({{}, folder.path().toStdString()});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.GetMainWnd();
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    ASSERT_NE(CSplashWnd::Get(), nullptr) << "a start shows the splash";
    int sheets = 0;
    // Any option sheet that opens is counted and closed.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* open = QApplication::activeModalWidget(); open && open->objectName() == "COptionsDlg") {
            ++sheets;
            open->close();
        }
    });
    watch.start(5);
    QTest::keyClick(keyTarget(frame), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(sheets, 0) << "Alt+Enter only closes the splash";
    EXPECT_EQ(CSplashWnd::Get(), nullptr);

    ASSERT_TRUE(CSplashWnd::ShowSplash(frame));
    QTest::mouseClick(frame->AddressBox(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(CSplashWnd::Get(), nullptr) << "a click closes it";
    EXPECT_FALSE(frame->AddressBox()->hasFocus()) << "and goes no further";

    QApplication::setActiveWindow(frame);
    QTest::keyClick(keyTarget(frame), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(sheets, 1) << "with the splash gone the key opens the sheet";
    app.ExitInstance();
}

TEST_F(StartUp, TheSplashIsCentredOverTheMainWindowWhereItIsShown) {
    // A maximised window saved with a small normal rectangle in a corner.
    CWindowPlacement saved;
    saved.valid = true;
    saved.placement.showCmd = kShowMaximized;
    saved.placement.left = 0;
    saved.placement.top = 0;
    saved.placement.right = 300;
    saved.placement.bottom = 200;
    saved.Store();
    COskavelApp app({{}, folder.path().toStdString()});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.GetMainWnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CSplashWnd* splash = CSplashWnd::Get();
    ASSERT_NE(splash, nullptr);
    ASSERT_TRUE(frame->isMaximized());
    const QPoint centre = frame->frameGeometry().center();
    EXPECT_LE((splash->geometry().center() - centre).manhattanLength(), 2)
        << "splash at " << splash->geometry().center().x() << "," << splash->geometry().center().y()
        << ", window centre " << centre.x() << "," << centre.y();
    // Above the main window: owned by it and kept on top.
    ASSERT_NE(splash->windowHandle(), nullptr);
    EXPECT_EQ(splash->windowHandle()->transientParent(), frame->windowHandle());
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    app.ExitInstance();
}

// ---- the program as a process ----

// Runs the program to its end while this thread's event loop keeps going.
int runProgram(QProcess& p, const QStringList& args, int ms = 30000) {
    p.setProgram(OSKAVEL_EXE);
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted(5000)) return -1;
    if (!testsupport::WaitFor([&] { return p.state() == QProcess::NotRunning; }, ms)) {
        p.kill();
        p.waitForFinished(2000);
        return -2;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

TEST(Program, CommandLineCrawlCopiesTheSiteAndEnds) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Ok(
                       "<html><body><a href=\"a.html\">a</a><img src=\"p.gif\"></body></html>"));
    server.On("/a.html", testsupport::HttpReply::Ok("<html><body>A</body></html>"));
    server.On("/p.gif", testsupport::HttpReply::Ok("GIF89a", "image/gif"));
    ChildHome home;
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    ASSERT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 0)
        << p.readAllStandardError().toStdString();
    const std::string site = home.Path("copy") + "/127.0.0.1";
    EXPECT_TRUE(plat::FileExists(site + "/a.html")) << site;
    EXPECT_TRUE(plat::FileExists(site + "/p.gif"));
    // Nothing but the site and its robots rules: the version check is off.
    for (const auto& r : server.Requests())
        EXPECT_TRUE(r.Path() == "/" || r.Path() == "/a.html" || r.Path() == "/p.gif" ||
                    r.Path() == "/robots.txt")
            << r.Path();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two roots of one host on two ports in one batch: the second root keeps nothing of the first
// (its base address, its time) and neither page is saved over the other; each root's shortcut
// opens its own page.
TEST(Program, CommandLineBatchKeepsEachRootApart) {
    testsupport::TestHttpServer first, second;
    first.On("/", testsupport::HttpReply::Ok("<html><head><title>Alpha</title><base href=\"/sub/\"></head>"
                                             "<body>first root</body></html>")
                      .Header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"));
    second.On("/", testsupport::HttpReply::Ok(
                       "<html><head><title>Beta</title></head><body><a href=\"x.html\">x</a></body></html>"));
    second.On("/x.html", testsupport::HttpReply::Ok("<html>x</html>"));
    ChildHome home;
    const std::string batch = home.Path("run/batch.txt");
    {
        std::ofstream out(batch);
        out << first.Url("/") << "\n" << second.Url("/") << "\n";
    }
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    ASSERT_EQ(runProgram(p, {"/q", QString::fromStdString(batch)}), 0)
        << p.readAllStandardError().toStdString();
    bool askedX = false;
    for (const auto& r : second.Requests()) askedX = askedX || r.Path() == "/x.html";
    EXPECT_TRUE(askedX) << "the second root's link is its own, not relative to the first root's base";
    for (const auto& r : first.Requests()) EXPECT_NE(r.Path(), "/sub/x.html");
    const std::string copy = home.Path("copy");
    const std::string alphaPage = copy + "/127.0.0.1/default.html",
                      betaPage = copy + "/127.0.0.1/default(2).html";
    EXPECT_NE(fileText(alphaPage).find("first root"), std::string::npos);
    EXPECT_NE(fileText(betaPage).find("Beta"), std::string::npos);
    EXPECT_NE(fileText(copy + "/Alpha.url").find("URL=" + alphaPage + "\r\n"), std::string::npos);
    EXPECT_NE(fileText(copy + "/Beta.url").find("URL=" + betaPage + "\r\n"), std::string::npos);
    FileTime alphaTime{}, betaTime{};
    ASSERT_TRUE(GetFileWriteTime(alphaPage, alphaTime));
    ASSERT_TRUE(GetFileWriteTime(betaPage, betaTime));
    EXPECT_EQ(alphaTime, std::chrono::system_clock::from_time_t(784111777));
    EXPECT_NE(betaTime, alphaTime) << "the second root has no time of its own, so none is stamped";
}

// Two untitled roots of one host in one batch: their shortcuts would have one name, so the
// second takes the next free one instead of replacing the first; a later crawl of the first
// root renews its own shortcut.
TEST(Program, CommandLineBatchOfUntitledRootsKeepsEveryShortcut) {
    testsupport::TestHttpServer first, second;
    first.On("/", testsupport::HttpReply::Ok("<html><body>first root</body></html>"));
    second.On("/", testsupport::HttpReply::Ok("<html><body>second root</body></html>"));
    ChildHome home;
    const std::string batch = home.Path("run/batch.txt");
    {
        std::ofstream out(batch);
        out << first.Url("/") << "\n" << second.Url("/") << "\n" << first.Url("/") << "\n";
    }
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    ASSERT_EQ(runProgram(p, {"/q", QString::fromStdString(batch)}), 0)
        << p.readAllStandardError().toStdString();
    const std::string copy = home.Path("copy");
    const std::string firstPage = copy + "/127.0.0.1/default.html",
                      secondPage = copy + "/127.0.0.1/default(2).html";
    EXPECT_NE(fileText(firstPage).find("first root"), std::string::npos);
    EXPECT_NE(fileText(secondPage).find("second root"), std::string::npos);
    const std::string name = copy + "/Untitled page on 127.0.0.1";
    EXPECT_NE(fileText(name + ".url").find("URL=" + firstPage + "\r\n"), std::string::npos)
        << fileText(name + ".url");
    EXPECT_NE(fileText(name + "(2).url").find("URL=" + secondPage + "\r\n"), std::string::npos)
        << fileText(name + "(2).url");
    EXPECT_FALSE(plat::FileExists(name + "(3).url"));
}

// A copy the disk cannot take whole (a file size limit here) fails its object, is not left
// behind as a stub that a later crawl takes for current, and the next crawl saves it whole.
TEST(Program, CommandLineCrawlFailsACopyThatCannotBeSavedWhole) {
    testsupport::TestHttpServer server;
    const std::string body(3000, 'z');
    server.On("/", testsupport::HttpReply::Ok("<a href=\"big.bin\">big</a>"));
    server.On("/big.bin", testsupport::HttpReply::Ok(body, "application/x-test")
                              .Header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"));
    ChildHome home;
    home.LogToFile();
    const std::string big = home.Path("copy") + "/127.0.0.1/big.bin";
    {
        QProcess limited;
        limited.setProcessEnvironment(home.env);
        // As a user's shell starts it: the signal of the limit as the system sets it.
        limited.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit small{2048, 2048};
            setrlimit(RLIMIT_FSIZE, &small);
        });
        runProgram(limited, {"/q", QString::fromStdString(server.Url("/"))});
        EXPECT_FALSE(plat::FileExists(big)) << fileText(big).size() << " bytes left";
        const std::string log = fileText(home.Path("run/crawl.log"));
        EXPECT_NE(log.find(" 1 failed,"), std::string::npos) << log;
        EXPECT_NE(log.find("Failed to save " + big + " (File too large)"), std::string::npos) << log;
    }
    QProcess again;
    again.setProcessEnvironment(home.env);
    ASSERT_EQ(runProgram(again, {"/q", QString::fromStdString(server.Url("/"))}), 0);
    EXPECT_EQ(fileText(big), body);
}

// A body that cannot be saved (a file of another program stands where its folder goes)
// fails its object and is counted failed, with the reason in the log; the crawl goes on, with
// the links of that page too.
TEST(Program, CommandLineCrawlCountsAFileThatCannotBeSavedAsFailed) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Ok("<a href=\"sub/a.html\">a</a> <a href=\"b.html\">b</a>"));
    server.On("/sub/a.html",
              testsupport::HttpReply::Ok("<html><body><a href=\"../shared.html\">A</a></body></html>"));
    server.On("/b.html", testsupport::HttpReply::Ok("<html><body>B</body></html>"));
    server.On("/shared.html", testsupport::HttpReply::Ok("<html><body>linked from A only</body></html>"));
    ChildHome home;
    home.LogToFile();
    const std::string site = home.Path("copy") + "/127.0.0.1";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site)));
    std::ofstream(site + "/sub") << "not a folder";
    QProcess p;
    p.setProcessEnvironment(home.env);
    EXPECT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 0);
    const std::string log = fileText(home.Path("run/crawl.log"));
    EXPECT_NE(log.find(" 1 failed,"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to open output file for /sub/a.html"), std::string::npos) << log;
    EXPECT_EQ(fileText(site + "/b.html"), "<html><body>B</body></html>");
    EXPECT_EQ(fileText(site + "/shared.html"), "<html><body>linked from A only</body></html>");
    EXPECT_EQ(fileText(site + "/sub"), "not a folder");
}

// A file standing where the start page's folder must go: the start page fails (the exit code
// says so), but the crawl still goes on with its links.
TEST(Program, CommandLineCrawlFollowsTheLinksOfAStartPageItCannotSave) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Ok("<a href=\"a.html\">a</a>"));
    server.On("/a.html", testsupport::HttpReply::Ok("<html><body>A</body></html>"));
    ChildHome home;
    home.LogToFile();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.Path("copy"))));
    std::ofstream(home.Path("copy") + "/127.0.0.1") << "not a folder";
    QProcess p;
    p.setProcessEnvironment(home.env);
    EXPECT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 1);
    std::vector<std::string> asked;
    for (const auto& r : server.Requests()) asked.push_back(r.Path());
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/a.html"), asked.end()) << testing::PrintToString(asked);
    const std::string log = fileText(home.Path("run/crawl.log"));
    EXPECT_NE(log.find(" 2 failed,"), std::string::npos) << log;
    EXPECT_EQ(fileText(home.Path("copy") + "/127.0.0.1"), "not a folder");
}

// Replies the crawl did not ask for as they came: an archive that the server compresses by its
// name ("pkg.tar.gz" as x-gzip) is saved byte for byte; a 304 "Not Modified" to a request
// without a condition brought nothing to save, so it fails with its status.
TEST(Program, CommandLineCrawlKeepsAnEncodedArchiveAndFailsAnUnaskedNotModified) {
    testsupport::TestHttpServer server;
    const std::string archive("\x1f\x8b\x08\0archive bytes", 17);
    server.On("/", testsupport::HttpReply::Ok("<a href=\"pkg.tar.gz\">p</a> <a href=\"old.html\">o</a>"));
    server.On("/pkg.tar.gz",
              testsupport::HttpReply::Ok(archive, "application/x-tar").Header("Content-Encoding", "x-gzip"));
    server.On("/old.html", testsupport::HttpReply::Status(304, "Not Modified"));
    ChildHome home;
    home.LogToFile();
    QProcess p;
    p.setProcessEnvironment(home.env);
    EXPECT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 0);
    const std::string site = home.Path("copy") + "/127.0.0.1";
    EXPECT_EQ(fileText(site + "/pkg.tar.gz"), archive);
    EXPECT_FALSE(plat::FileExists(site + "/old.html"));
    const std::string log = fileText(home.Path("run/crawl.log"));
    EXPECT_NE(log.find("2 links processed, 1 binary, 1 html. 1 failed, 0 skipped"), std::string::npos) << log;
    EXPECT_NE(log.find("Status:  Information, 304 - " + server.Url("/old.html")), std::string::npos) << log;
}

// A second crawl (the same command the next day) reads each page whose copy has the server's
// time from that copy, and logs reading it as the first crawl did.
TEST(Program, SecondCommandLineCrawlLogsEachPageReadFromItsCopy) {
    testsupport::TestHttpServer server;
    const char* modified = "Wed, 01 Jan 2020 10:00:00 GMT";
    server.On("/", testsupport::HttpReply::Ok("<a href=\"a.html\">a</a>").Header("Last-Modified", modified));
    server.On("/a.html", testsupport::HttpReply::Ok("<html>A</html>").Header("Last-Modified", modified));
    ChildHome home;
    home.LogToFile();
    {
        // The log keeps information lines ("Log details" on).
        plat::RegistryStore store(home.Path("reg"));
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Flags",
                       plat::RegValue::String(std::to_string(kDefaultOptionFlags | OptLogDetails)));
        store.Flush();
    }
    for (int run = 0; run < 2; ++run) {
        QProcess p;
        p.setProcessEnvironment(home.env);
        ASSERT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 0);
    }
    const std::string log = fileText(home.Path("run/crawl.log"));
    for (const std::string path : {"/", "/a.html"}) {
        const std::regex line("Read file in [0-9.]+s \\(" + server.Url(path) + "\\)\r?");
        int lines = 0;
        std::istringstream in(log);
        for (std::string text; std::getline(in, text);) {
            const size_t at = text.find("Read file in ");
            lines += at != std::string::npos && std::regex_match(text.substr(at), line);
        }
        EXPECT_EQ(lines, 2) << path << "\n" << log;
    }
}

// A second run, a new process, reads saved pages from their copies (current ones by default,
// every one with "use local file if possible"): each local name is made from its address
// alone, so it reads back as that address ("dir/default.html" the folder, "q.txt_v" the real
// file's, "q.txt_v~0edf29d8" the query's, which carries its address's tag). The second run
// asks for nothing the first did not, and the copy stays byte for byte as the first run wrote it.
struct SecondRunCase {
    const char* name;
    const char* flags;                          // "General"/"Flags"; "" keeps the default
    std::map<std::string, int> secondRequests;  // what the second run asks for
};

void PrintTo(const SecondRunCase& c, std::ostream* os) { *os << c.name; }

class SecondRun : public ::testing::TestWithParam<SecondRunCase> {};

TEST_P(SecondRun, AsksOnlyWhatThePagesLink) {
    testsupport::TestHttpServer server;
    auto page = [](const std::string& body, const char* type = "text/html") {
        return testsupport::HttpReply::Ok(body, type)
            .Header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
    };
    server.On("/", page("<html><a href=\"dir/\">d</a> <a href=\"q.txt?v\">q</a> <a href=\"q.txt_v\">n</a>"));
    server.On("/dir/", page("<html><a href=\"../sub/page.html\">p</a> <a href=\"../\">up</a>"));
    server.On("/sub/page.html", page("<html><a href=\"../dir/\">d</a>"));
    server.On("/q.txt?v", page("from the query", "application/x-test"));
    server.On("/q.txt_v", page("from the name", "application/x-test"));
    ChildHome home;
    if (*GetParam().flags) {
        plat::RegistryStore store(home.Path("reg"));
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Flags", plat::RegValue::String(GetParam().flags));
        store.Flush();
    }
    const std::string site = home.Path("copy") + "/127.0.0.1";
    const char* files[] = {"/default.html", "/dir/default.html", "/sub/page.html", "/q.txt_v",
                           "/q.txt_v~0edf29d8"};
    std::map<std::string, std::string> first;
    std::map<std::string, int> asked;
    for (int run = 0; run < 2; ++run) {
        QProcess p;
        p.setProcessEnvironment(home.env);
        p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
        ASSERT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 0)
            << p.readAllStandardError().toStdString();
        for (const char* f : files) {
            SCOPED_TRACE(f);
            if (run == 0)
                first[f] = fileText(site + f);
            else
                EXPECT_EQ(fileText(site + f), first[f]);
        }
    }
    for (const auto& r : server.Requests()) ++asked[r.Path()];
    EXPECT_EQ(first["/default.html"],
              "<html><a href=\"dir/default.html\">d</a> <a href=\"q.txt_v~0edf29d8\">q</a> <a "
              "href=\"q.txt_v\">n</a>");
    EXPECT_EQ(first["/dir/default.html"],
              "<html><a href=\"../sub/page.html\">p</a> <a href=\"../default.html\">up</a>");
    EXPECT_EQ(first["/q.txt_v"], "from the name");
    EXPECT_EQ(first["/q.txt_v~0edf29d8"], "from the query");
    // Both runs' requests: the first asks each address once.
    std::map<std::string, int> want = GetParam().secondRequests;
    for (const char* path : {"/", "/dir/", "/q.txt?v", "/q.txt_v", "/robots.txt", "/sub/page.html"})
        ++want[path];
    EXPECT_EQ(asked, want);
}

INSTANTIATE_TEST_SUITE_P(Program, SecondRun,
                         ::testing::Values(
                             // Every object is asked again; current pages are read from their copies.
                             SecondRunCase{"DefaultOptions",
                                           "",
                                           {{"/", 1},
                                            {"/dir/", 1},
                                            {"/q.txt?v", 1},
                                            {"/q.txt_v", 1},
                                            {"/robots.txt", 1},
                                            {"/sub/page.html", 1}}},
                             // Every page is read from its copy, whose names all tell their objects:
                             // nothing is asked again.
                             SecondRunCase{"UseLocalFiles", "16434653", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Program, StoredNotifyVersionOffAsksNoVersionServer) {
    // The user switched the check off; the option word left at its defaults holds it on.
    testsupport::TestHttpServer site, versions;
    site.On("/", testsupport::HttpReply::Ok("<html><body>home</body></html>"));
    versions.On("/version.txt", testsupport::HttpReply::Ok("99.0\r\n", "text/plain"));
    ChildHome home;
    {
        plat::RegistryStore store(home.Path("reg"));
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Version Server",
                       plat::RegValue::String(versions.Host()));
        store.Flush();
    }
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    EXPECT_EQ(runProgram(p, {"/q", QString::fromStdString(site.Url("/"))}, 15000), 0)
        << p.readAllStandardError().toStdString();
    EXPECT_TRUE(plat::FileExists(home.Path("copy") + "/127.0.0.1/default.html"));
    EXPECT_EQ(versions.RequestCount(), 0u);
}

// A headless run (the offscreen platform) meets a protected area: no one can see a password
// prompt there, so it counts as refused; the protected page fails with its reason and the
// crawl goes on and ends, for an address and for a batch file alike.
// A new user's first start with no screen (the headless command-line crawl): the first-run
// dialogs would wait for an answer nobody can give. The crawl runs and ends, and the dialogs
// stay due for the next start with a screen.
TEST(Program, AFirstHeadlessStartCrawlsAndLeavesTheFirstRunDialogsDue) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Ok("<html><body><a href=\"a.html\">a</a></body></html>"));
    server.On("/a.html", testsupport::HttpReply::Ok("<html><body>A</body></html>"));
    ChildHome home(false);
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    ASSERT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 0)
        << p.readAllStandardError().toStdString();
    EXPECT_TRUE(plat::FileExists(home.Path("copy") + "/127.0.0.1/a.html"));
    plat::RegistryStore store(home.Path("reg"));
    EXPECT_FALSE(store.ValueExists(HKEY_CURRENT_USER, kGeneralKey, "Shown Disclaimer"));
}

struct HeadlessPasswordCase {
    const char* name;
    bool batch;
};

void PrintTo(const HeadlessPasswordCase& c, std::ostream* os) { *os << c.name; }

class HeadlessPassword : public ::testing::TestWithParam<HeadlessPasswordCase> {};

TEST_P(HeadlessPassword, PromptCountsAsRefusedAndTheCrawlEnds) {
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    const std::string root = site.path().toStdString();
    QDir(site.path()).mkpath("secret");
    std::ofstream(root + "/index.html")
        << "<html><a href=\"secret/in.html\">in</a> <a href=\"open.html\">o</a></html>";
    std::ofstream(root + "/open.html") << "<html>open</html>";
    std::ofstream(root + "/secret/in.html") << "<html>members only</html>";
    std::ofstream(root + "/.users") << "user:{PLAIN}secret\n";
    testsupport::NginxServer nginx(
        root, "location /secret/ { auth_basic \"Members\"; auth_basic_user_file " + root + "/.users; }");
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ChildHome home;
    home.LogToFile();
    QString argument = QString::fromStdString(nginx.Url("/"));
    if (GetParam().batch) {
        const std::string batch = home.Path("run/batch.txt");
        std::ofstream(batch) << nginx.Url("/secret/in.html") << "\n" << nginx.Url("/") << "\n";
        argument = QString::fromStdString(batch);
    }
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    EXPECT_EQ(runProgram(p, {"/q", argument}, 30000), 0)
        << p.readAllStandardError().toStdString() << fileText(home.Path("run/crawl.log"));
    const std::string copy = home.Path("copy") + "/127.0.0.1";
    EXPECT_TRUE(plat::FileExists(copy + "/open.html"));
    EXPECT_FALSE(plat::FileExists(copy + "/secret/in.html"));
    const std::string logged = fileText(home.Path("run/crawl.log"));
    EXPECT_NE(logged.find(" failed,"), std::string::npos) << logged;
    EXPECT_EQ(logged.find(" 0 failed,"), std::string::npos) << "the protected page counts failed\n" << logged;
}

INSTANTIATE_TEST_SUITE_P(Program, HeadlessPassword,
                         ::testing::Values(HeadlessPasswordCase{"Address", false},
                                           HeadlessPasswordCase{"BatchFile", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a run with no screen never waits on a window ----

// Starts the program with "/q url" on the offscreen platform and waits at most 20 s for its
// end: a run that waits on a window fails here instead of holding the suite.
int crawlHeadless(ChildHome& home, const std::string& url, QProcess& p) {
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    return runProgram(p, {"/q", QString::fromStdString(url)}, 20000);
}

void storeGeneral(ChildHome& home, const char* name, const plat::RegValue& value) {
    plat::RegistryStore store(home.Path("reg"));
    store.SetValue(HKEY_CURRENT_USER, kGeneralKey, name, value);
    store.Flush();
}

// A newer version announced to a run nobody watches is "not now": the crawl ends, the news
// is logged, and nothing marks it as told, so the next start with a screen shows the notice
// and ends once it is closed.
TEST(Program, ANewerVersionDoesNotHoldAHeadlessCrawlAndIsShownAtTheNextStartWithAScreen) {
    testsupport::TestHttpServer site, versions;
    site.On("/b.html", testsupport::HttpReply::Ok("<html><body>b</body></html>"));
    versions.On("/version.txt", testsupport::HttpReply::Ok("9.4\r\n", "text/plain")
                                    .Header("Last-Modified", "Sun, 06 Nov 2026 08:49:37 GMT"));
    ChildHome home;
    const std::string log = home.LogToFile();
    storeGeneral(home, "Notify Version", plat::RegValue::Dword(1));
    storeGeneral(home, "Version Server", plat::RegValue::String(versions.Host()));
    QProcess p;
    ASSERT_EQ(crawlHeadless(home, site.Url("/b.html"), p), 0)
        << p.readAllStandardError().toStdString() << fileText(log);
    EXPECT_TRUE(plat::FileExists(home.Path("copy") + "/127.0.0.1/b.html"));
    EXPECT_EQ(versions.RequestCount(), 1u);
    EXPECT_NE(fileText(log).find("Oskavel v9.4 Available"), std::string::npos) << fileText(log);
    {
        plat::RegistryStore store(home.Path("reg"));
        EXPECT_FALSE(store.ValueExists(HKEY_CURRENT_USER, kGeneralKey, "Last New Version"));
        plat::RegValue date;
        store.QueryValue(HKEY_CURRENT_USER, kGeneralKey, "Last Version Change", date);
        EXPECT_EQ(date.data, "") << "the announcement's date would make the next check a 304";
    }

    testsupport::Desktop desktop;
    ASSERT_EQ(desktop.missing, "") << "missing: tools/install-deps installs them";
    ASSERT_TRUE(desktop.ready) << desktop.why;
    home.env.insert("QT_QPA_PLATFORM", "xcb");
    home.env.insert("DISPLAY", desktop.Display());
    QProcess shown;
    shown.setProcessEnvironment(home.env);
    shown.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    shown.start(OSKAVEL_EXE, {"/q", QString::fromStdString(site.Url("/b.html"))});
    ASSERT_TRUE(shown.waitForStarted(5000));
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() == QProcess::NotRunning) return;
            p.kill();
            p.waitForFinished(3000);
        }
    } ender{shown};
    QString notice;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QStringList w = desktop.Windows(shown.processId(), "^Oskavel v9\\.4 Available$");
            if (!w.isEmpty()) notice = w[0];
            return !notice.isEmpty() || shown.state() == QProcess::NotRunning;
        },
        20000));
    ASSERT_FALSE(notice.isEmpty()) << "no notice; the program ended with " << shown.exitCode();
    EXPECT_EQ(shown.state(), QProcess::Running) << "the crawl waits for the notice";
    // The splash takes the first key while it shows: the notice gets its keys once the splash
    // has gone (the main window and the notice are left) and it is the active window.
    EXPECT_TRUE(testsupport::WaitFor([&] { return desktop.Windows(shown.processId()).size() == 2; }, 10000));
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            desktop.Xdo({"windowactivate", "--sync", notice});
            testsupport::Pump(300);
            return desktop.Xdo({"getactivewindow"}) == notice;
        },
        10000));
    desktop.Xdo({"key", "Return"});  // Close
    ASSERT_TRUE(testsupport::WaitFor([&] { return shown.state() == QProcess::NotRunning; }, 15000))
        << "the run did not end after Close; shown: " <<
        [&] {
            std::string names;
            for (const QString& w : desktop.Windows(shown.processId()))
                names += "'" + desktop.Xdo({"getwindowname", w}).toStdString() + "' ";
            return names;
        }()
        << fileText(log);
    EXPECT_EQ(shown.exitCode(), 0);
    plat::RegistryStore store(home.Path("reg"));
    plat::RegValue told;
    store.QueryValue(HKEY_CURRENT_USER, kGeneralKey, "Last New Version", told);
    EXPECT_EQ(told.data, "9.4");
}

// A stored setting that does not read: a run nobody watches logs it and crawls with the
// default instead of waiting on the message box.
TEST(Program, AnUnreadableSettingIsLoggedAndTheHeadlessCrawlGoesOnWithTheDefault) {
    testsupport::TestHttpServer site;
    site.On("/", testsupport::HttpReply::Ok("<html><body><a href=\"a.html\">a</a></body></html>"));
    site.On("/a.html", testsupport::HttpReply::Ok("<html><body>A</body></html>"));
    ChildHome home;
    const std::string log = home.LogToFile();
    storeGeneral(home, "Flags", plat::RegValue::String("abc"));
    QProcess p;
    ASSERT_EQ(crawlHeadless(home, site.Url("/"), p), 0)
        << p.readAllStandardError().toStdString() << fileText(log);
    EXPECT_TRUE(plat::FileExists(home.Path("copy") + "/127.0.0.1/a.html"));
    EXPECT_NE(fileText(log).find("Settings: \"Flags\" is not a number"), std::string::npos) << fileText(log);
    plat::RegistryStore store(home.Path("reg"));
    plat::RegValue flags;
    store.QueryValue(HKEY_CURRENT_USER, kGeneralKey, "Flags", flags);
    // The defaults, with the version check off as this home's "Notify Version" says.
    EXPECT_EQ(flags.data, std::to_string(kDefaultOptionFlags & ~static_cast<std::uint32_t>(OptCheckVersion)));
}

// The window of a run with no screen has the platform's made-up placement and layout:
// nothing of it is stored, and what a start with a screen stored stays as it was.
TEST(Program, AHeadlessCrawlStoresNothingAboutTheWindow) {
    testsupport::TestHttpServer site;
    site.On("/", testsupport::HttpReply::Ok("<html><body>home</body></html>"));
    for (const bool storedBefore : {false, true}) {
        SCOPED_TRACE(storedBefore ? "placement stored before" : "a new user");
        ChildHome home;
        const std::string placement = "0, 1, -1, -1, -1, -1, 120, 90, 920, 690";
        if (storedBefore) {
            plat::RegistryStore store(home.Path("reg"));
            const std::string window = std::string(kOskavelRegistryKey) + "\\Window";
            store.CreateKey(HKEY_CURRENT_USER, window);
            store.SetValue(HKEY_CURRENT_USER, window, "Position", plat::RegValue::String(placement));
            store.Flush();
        }
        QProcess p;
        ASSERT_EQ(crawlHeadless(home, site.Url("/"), p), 0) << p.readAllStandardError().toStdString();
        plat::RegistryStore store(home.Path("reg"));
        const std::string key = kOskavelRegistryKey;
        plat::RegValue position;
        store.QueryValue(HKEY_CURRENT_USER, key + "\\Window", "Position", position);
        EXPECT_EQ(position.data, storedBefore ? placement : "");
        EXPECT_FALSE(store.ValueExists(HKEY_CURRENT_USER, key + "\\Toolbars", "State"));
        EXPECT_FALSE(store.ValueExists(HKEY_CURRENT_USER, kGeneralKey, "Treeview Width"));
        std::vector<std::pair<std::string, plat::RegValue>> columns;
        store.EnumValues(HKEY_CURRENT_USER, key + "\\Columns", columns);
        EXPECT_TRUE(columns.empty()) << columns.size() << " column widths";
    }
}

// A crawl stopped by its time limit after the start page was copied ends with 0: the start
// page decides the exit code, not the stop.
TEST(Program, CommandLineCrawlStoppedByTheTimeLimitWithItsStartPageEndsWithZero) {
    testsupport::TestHttpServer server;
    std::string links;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "/p" + std::to_string(i) + ".html";
        links += "<a href=\"" + name.substr(1) + "\">" + name + "</a> ";
        server.On(name, testsupport::HttpReply::Ok("<html>" + name + "</html>").Delay(400));
    }
    server.On("/", testsupport::HttpReply::Ok("<html>" + links + "</html>"));
    ChildHome home;
    home.LogToFile();
    {
        plat::RegistryStore store(home.Path("reg"));
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Max Total Time", plat::RegValue::Dword(1));
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Threads", plat::RegValue::Dword(1));
        // The default option word with the time limit on.
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Flags", plat::RegValue::String("16434909"));
        store.Flush();
    }
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    const std::string log = home.Path("run/crawl.log");
    EXPECT_EQ(runProgram(p, {"/q", QString::fromStdString(server.Url("/"))}), 0)
        << p.readAllStandardError().toStdString() << fileText(log);
    EXPECT_NE(fileText(log).find("Time limit exceeded."), std::string::npos) << fileText(log);
    EXPECT_TRUE(plat::FileExists(home.Path("copy") + "/127.0.0.1/default.html"));
    EXPECT_FALSE(plat::FileExists(home.Path("copy") + "/127.0.0.1/p19.html")) << "stopped before the end";
}

TEST(Program, CommandLineCrawlOfAnUnreachableRootFails) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Status(404, "Not Found"));
    ChildHome home;
    QProcess p;
    p.setProcessEnvironment(home.env);
    EXPECT_EQ(runProgram(p, {"-q", QString::fromStdString(server.Url("/"))}), 1);
}

TEST(Program, SecondStartRaisesTheFirstAndEnds) {
    ChildHome home;
    QProcess first;
    first.setProcessEnvironment(home.env);
    first.setProgram(OSKAVEL_EXE);
    first.start();
    ASSERT_TRUE(first.waitForStarted(5000));
    // The first start is listening once its lock file exists.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            return !QDir(QString::fromStdString(home.Path("osk")))
                        .entryList(QDir::Files | QDir::System)
                        .isEmpty();
        },
        10000));
    testsupport::Pump(300);

    QProcess second;
    second.setProcessEnvironment(home.env);
    second.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    EXPECT_EQ(runProgram(second, {"-LogUrls", "http://127.0.0.1:9/"}, 15000), 0);
    // Its switch acted before it ended; its address was not crawled by anyone.
    EXPECT_TRUE(plat::FileExists(home.Path("run") + "/" + kUrlLogName));
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(5000);
}

// The running instance is this process, so its window can be watched; the second start is
// the program itself.
struct RaiseCase {
    const char* name;
    bool inTheTray;  // hidden (minimised to the tray) rather than minimised
};

class SecondStart : public StartUp, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(SecondStart, BringsBackTheFirstWindowAndEndsPromptly) {
    WriteGeneralInt("Shown Disclaimer", 930);
    COskavelApp app({{}, folder.path().toStdString()});
    ASSERT_TRUE(app.InitInstance());
    CMainFrame* frame = app.GetMainWnd();
    ASSERT_NE(frame, nullptr);
    if (GetParam().inTheTray)
        frame->hide();
    else
        frame->showMinimized();
    ASSERT_TRUE(!frame->isVisible() || frame->isMinimized());

    ChildHome home;
    home.env.insert("OSKAVEL_HOME", folder.path());
    QProcess second;
    second.setProcessEnvironment(home.env);
    second.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(runProgram(second, {"http://127.0.0.1:9/"}, 15000), 0)
        << second.readAllStandardError().toStdString();
    // Well inside the hand-over's wait for an answer.
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_TRUE(testsupport::WaitFor([&] { return frame->isVisible() && !frame->isMinimized(); }, 2000));
    // The address stayed with the second start.
    EXPECT_NE(frame->Document()->GetRootUrl(), "http://127.0.0.1:9/");
    EXPECT_FALSE(frame->IsBusy());
    app.ExitInstance();
}

INSTANTIATE_TEST_SUITE_P(Table, SecondStart,
                         ::testing::Values(RaiseCase{"Minimised", false}, RaiseCase{"InTheTray", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the tray icon in a real notification area ----

TEST(TrayOnADesktop, EachItemOfTheIconsMenuWorksAndExitKeepsTheEndOfRunWrites) {
    testsupport::Desktop desktop(/*notificationArea=*/true);
    ASSERT_EQ(desktop.missing, "") << "missing: tools/install-deps installs them";
    ASSERT_TRUE(desktop.ready) << "no notification area on " << desktop.Display().toStdString() << ": "
                               << desktop.why;
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Ok("<html><body>in the tray</body></html>"));
    ChildHome home;
    {
        // The address box starts with the first address of its history.
        plat::RegistryStore store(home.Path("reg"));
        const std::string history = std::string(kOskavelRegistryKey) + "\\URL History";
        store.CreateKey(HKEY_CURRENT_USER, history);
        store.SetValue(HKEY_CURRENT_USER, history, "0", plat::RegValue::String(server.Url("/")));
        // "Minimize to Tray" on.
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Flags",
                       plat::RegValue::String(std::to_string(kDefaultOptionFlags | OptTray)));
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Log File",
                       plat::RegValue::String(home.Path("run") + "/oskavel.log"));
        store.Flush();
    }
    home.env.insert("QT_QPA_PLATFORM", "xcb");
    home.env.insert("DISPLAY", desktop.Display());
    QProcess program;
    program.setProcessEnvironment(home.env);
    program.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    program.start(OSKAVEL_EXE, QStringList{});
    ASSERT_TRUE(program.waitForStarted(5000));
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() == QProcess::NotRunning) return;
            p.kill();
            p.waitForFinished(3000);
        }
    } ender{program};
    const qint64 pid = program.processId();
    auto alive = [&] { return program.state() == QProcess::Running; };
    // The main window alone, once the splash over it has gone.
    testsupport::WaitFor([&] { return desktop.Windows(pid).size() == 2; }, 10000);
    QString window;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QStringList shown = desktop.Windows(pid);
            if (shown.size() == 1) window = shown[0];
            return shown.size() == 1;
        },
        15000));
    auto keys = [&](const QStringList& names) {
        for (const QString& name : names) {
            desktop.Xdo({"key", name});
            testsupport::Pump(150);
        }
    };
    // Minimises the window into the tray when asked, right-clicks the icon and picks the menu's
    // entry with these keys (its letter).
    auto fromTheTray = [&](const QStringList& choose, bool minimise) {
        if (minimise || desktop.Windows(pid).contains(window)) {
            desktop.Xdo({"windowactivate", "--sync", window});
            desktop.Xdo({"windowminimize", window});
        }
        QString icon;
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QStringList shown = desktop.Windows(pid);
                if (shown.size() == 1 && shown[0] != window) icon = shown[0];
                return !icon.isEmpty();
            },
            10000))
            << "the window did not go into the tray";
        // The notification area places a new icon a moment after it shows: the click is
        // tried again where the icon is then.
        ASSERT_TRUE(testsupport::WaitFor(
            [&] {
                const QPoint at = desktop.Centre(icon);
                desktop.Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "3"});
                return testsupport::WaitFor([&] { return desktop.Windows(pid).size() == 2; }, 1500);
            },
            15000))
            << "no menu on the icon";
        // The menu takes the keyboard a moment after it shows.
        testsupport::Pump(500);
        keys(choose);
    };
    // "&Restore": the window comes back, the icon goes.
    fromTheTray({"r"}, true);
    EXPECT_TRUE(
        testsupport::WaitFor([&] { return desktop.Windows(pid) == QStringList{window} || !alive(); }, 5000));
    testsupport::Pump(500);
    ASSERT_TRUE(alive()) << "exit code " << program.exitCode();
    EXPECT_EQ(desktop.Windows(pid), QStringList{window});

    // "&Go" crawls the address in the box to its end, the window staying in the tray.
    fromTheTray({"g"}, true);
    const std::string log = home.Path("run") + "/oskavel.log";
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return fileText(log).find("Download complete") != std::string::npos || !alive(); }, 15000))
        << fileText(log);
    ASSERT_TRUE(alive()) << "exit code " << program.exitCode();
    EXPECT_TRUE(server.RequestCount() > 0);

    // "E&xit" ends the program as closing the window does.
    fromTheTray({"x"}, false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !alive(); }, 10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    plat::RegistryStore store(home.Path("reg"));
    EXPECT_TRUE(store.ValueExists(HKEY_CURRENT_USER, kGeneralKey, "Treeview Width"));
    std::vector<std::pair<std::string, plat::RegValue>> columns;
    store.EnumValues(HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\Columns", columns);
    EXPECT_FALSE(columns.empty()) << "no column widths";
}

// The window minimised while the option sheet is open: it minimises as a window (into the
// tray it would be lost, the sheet taking every click of the icon), and a second start
// brings both back with the sheet on top, which then closes, and the window after it.
TEST(TrayOnADesktop, MinimisedUnderAnOpenDialogComesBackWithTheDialogOnTop) {
    testsupport::Desktop desktop(/*notificationArea=*/true);
    ASSERT_EQ(desktop.missing, "") << "missing: tools/install-deps installs them";
    ASSERT_TRUE(desktop.ready) << "no notification area on " << desktop.Display().toStdString() << ": "
                               << desktop.why;
    ChildHome home;
    {
        // "Minimize to Tray" on.
        plat::RegistryStore store(home.Path("reg"));
        store.SetValue(HKEY_CURRENT_USER, kGeneralKey, "Flags",
                       plat::RegValue::String(std::to_string(kDefaultOptionFlags | OptTray)));
        store.Flush();
    }
    home.env.insert("QT_QPA_PLATFORM", "xcb");
    home.env.insert("DISPLAY", desktop.Display());
    QProcess program;
    program.setProcessEnvironment(home.env);
    program.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    program.start(OSKAVEL_EXE, QStringList{});
    ASSERT_TRUE(program.waitForStarted(5000));
    struct Ender {
        QProcess& p;
        ~Ender() {
            if (p.state() == QProcess::NotRunning) return;
            p.kill();
            p.waitForFinished(3000);
        }
    } ender{program};
    const qint64 pid = program.processId();
    testsupport::WaitFor([&] { return desktop.Windows(pid).size() == 2; }, 10000);
    QString window;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QStringList shown = desktop.Windows(pid);
            if (shown.size() == 1) window = shown[0];
            return shown.size() == 1;
        },
        15000));
    const QString sheetTitle = "^Oskavel Options$";
    desktop.Xdo({"windowactivate", "--sync", window});
    desktop.Xdo({"key", "alt+Return"});  // Options
    QString sheet;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            const QStringList w = desktop.Windows(pid, sheetTitle);
            if (!w.isEmpty()) sheet = w[0];
            return !sheet.isEmpty();
        },
        10000))
        << "Alt+Enter opened no option sheet";
    desktop.Xdo({"windowminimize", window});
    ASSERT_TRUE(testsupport::WaitFor([&] { return desktop.Windows(pid).isEmpty(); }, 5000))
        << "a window of the program is still shown (the window, the sheet or a tray icon)";
    // A window in the tray would leave its icon on the screen.
    testsupport::Pump(1500);
    EXPECT_EQ(desktop.Windows(pid), QStringList{}) << "the window went into the tray";
    EXPECT_NE(desktop.Property(window, "_NET_WM_STATE").indexOf("_NET_WM_STATE_HIDDEN"), -1)
        << "minimised as a window: " << desktop.Property(window, "_NET_WM_STATE").toStdString();

    QProcess second;
    second.setProcessEnvironment(home.env);
    second.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    EXPECT_EQ(runProgram(second, {}, 15000), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            const QStringList shown = desktop.Windows(pid);
            return shown.contains(window) && shown.contains(sheet) &&
                   desktop.Xdo({"getactivewindow"}).toULongLong() == sheet.toULongLong();
        },
        10000))
        << "shown " << desktop.Windows(pid).join(",").toStdString() << ", active "
        << desktop.Xdo({"getactivewindow"}).toStdString() << ", sheet " << sheet.toStdString();
    // The sheet takes its keys again; once it is closed the window closes as ever.
    desktop.Xdo({"key", "Escape"});
    EXPECT_TRUE(testsupport::WaitFor([&] { return desktop.Windows(pid, sheetTitle).isEmpty(); }, 5000))
        << "Escape did not close the sheet";
    desktop.Xdo({"windowactivate", "--sync", window});
    desktop.Xdo({"key", "alt+F4"});
    ASSERT_TRUE(testsupport::WaitFor([&] { return program.state() == QProcess::NotRunning; }, 10000))
        << "the window did not close";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
