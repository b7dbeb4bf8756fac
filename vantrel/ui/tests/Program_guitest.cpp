// The real program, started as a user would: alone, and again beside a running instance.
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/main/AppMngr.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/tests/ProgramHome.h"
#include "vantrel/ui/windows/DownloadForm.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <map>

namespace {

// Maps each path below folder to its bytes, so two snapshots differ when a file was added, removed
// or changed. A folder counts with an empty string. Times are not kept: a file rewritten with the
// same bytes does not show.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        std::string data;
        if (e.is_regular_file()) plat::ReadWholeFile(e.path().string(), data);
        out[e.path().string()] = data;
    }
    return out;
}

// The files are read only after the process has ended, so the checks see what it had written by
// its exit. A start that hangs fails after 30 seconds and prints what the program said on its
// error output.
TEST(ProgramTest, StartsAndClosesThroughItsWindowWritingItsFiles) {
    ProgramHome home;
    QProcess p;
    p.setProcessEnvironment(home.Environment());
    p.start(ProgramPath(), {"--smoke"});
    ASSERT_TRUE(p.waitForFinished(30000)) << p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    plat::TIniFile globals(home.Folder() + "/Globals.dat");
    EXPECT_TRUE(globals.ValueExists("AppData", "ShowCmd"));
    EXPECT_TRUE(globals.ValueExists("AppData", "FileAddresssWidth"));
    EXPECT_TRUE(globals.ValueExists("Settings", "CryptCode"));
    std::string sites;
    ASSERT_TRUE(plat::ReadWholeFile(home.Folder() + "/Sites.dat", sites));
    EXPECT_NE(sites.find("name=\"Software\""), std::string::npos) << sites;
}

// One command line for the second instance. heard is what the first instance must receive from it,
// and scheduled is what the first form's Scheduled() must return afterwards.
struct SecondStartRow {
    const char* name;
    QStringList args;
    std::vector<std::string> heard;
    bool scheduled;
};

class SecondStartTest : public ::testing::TestWithParam<SecondStartRow> {};

// The first instance is built here, inside the test process, so its state can be read directly.
// The second is the real program in a process of its own, and both work on the same home folder.
TEST_P(SecondStartTest, HandsOverAndEndsWithoutTouchingAnything) {
    const SecondStartRow& row = GetParam();
    Settings::ResetForTests();
    ProgramHome home;
    std::filesystem::create_directories(home.Folder());
    TAppMngr appMngr(home.Folder());
    // Must succeed before the second process starts: this manager has to hold the place of the
    // running instance.
    ASSERT_TRUE(appMngr.Check({}));
    TMainForm::TOptions o;
    o.Folder = home.Folder();
    o.CreateNews = false;
    TMainForm form(o);
    appMngr.SetMainWindow(&form);
    std::vector<std::string> heard;
    QObject* sender = nullptr;
    // The handler notes what arrived and then passes it to the form itself. Without that call the
    // checks on the minimized windows and on Scheduled() would have nothing to see.
    appMngr.OnParameters = [&](QObject* s, const std::vector<std::string>& params) {
        sender = s;
        heard = params;
        form.HandleParameters(s, params);
    };
    form.show();
    // A site's download window, on screen beside the main window.
    auto* run = new TDownloadForm;
    form.AdoptDownload(run);
    run->show();
    // Both files are written before the snapshot, so a second instance that rewrote them with
    // other contents would show as a difference.
    form.SaveWindowSettings();
    form.SaveSiteList();
    const auto before = Snapshot(home.Folder());

    QProcess b;
    b.setProcessEnvironment(home.Environment());
    b.start(ProgramPath(), row.args);
    // QProcess::waitForFinished would block this thread, on which the first instance lives too.
    ASSERT_TRUE(testsupport::WaitFor([&] { return b.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(b.exitCode(), 0);
    // The wait is on sender, not on heard: in the NoParameters row heard stays empty even after a
    // delivery.
    ASSERT_TRUE(testsupport::WaitFor([&] { return sender != nullptr; }));
    EXPECT_EQ(sender, &appMngr);
    EXPECT_EQ(heard, row.heard);
    EXPECT_TRUE(form.isMinimized());
    EXPECT_TRUE(run->isMinimized()) << "the whole program goes to the task bar";
    EXPECT_EQ(form.Scheduled(), row.scheduled);
    EXPECT_FALSE(form.Automatic());
    // Compared before the form is closed, so nothing the close writes can mix in.
    EXPECT_EQ(Snapshot(home.Folder()), before);
    form.close();
}

// Gives p0, p1 and so on: Numbered(12) ends at p11, and Numbered(10) is its first ten, p0 to p9.
std::vector<std::string> Numbered(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("p" + std::to_string(i));
    return out;
}

QStringList Args(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v) out << QString::fromStdString(s);
    return out;
}

// The limits in numbers: of twelve parameters p10 and p11 are dropped, and one of 400 characters
// arrives as its first 300. The cut leaves the parameter after it whole, so -SCHEDULE still takes
// effect.
INSTANTIATE_TEST_SUITE_P(Table, SecondStartTest,
                         ::testing::Values(SecondStartRow{"NoParameters", {}, {}, false},
                                           SecondStartRow{"TwelveGiveTheFirstTen", Args(Numbered(12)),
                                                          Numbered(10), false},
                                           SecondStartRow{"LongOneCutTo300",
                                                          {QString(400, 'x'), "-SCHEDULE"},
                                                          {std::string(300, 'x'), "-SCHEDULE"},
                                                          true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
