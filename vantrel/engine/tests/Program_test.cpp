// The program's start and end: event log, settings, file-type tables, shipped pages.
#include "vantrel/engine/run/Program.h"

#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "tests/support/NoFileRights.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include "tests/support/ScopedEnv.h"

#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using testfiles::readIfAny;

// Runs TProgram through a start and a stop against folders that exist for one test only. SetUp
// points VANTREL_HOME, the registry and the file-type options into temporary directories, a test
// then writes Globals.dat if it needs one, and only after that calls Start, which reads it.
// Results are checked in the Settings values, the UFileTypes tables and the files under home, and
// after Stop the saved file is read back through setting(). Settings, the log and the registry are
// shared by the whole process, so they are reset both before and after each test.
class ProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path().toStdString() + "/vantrel";  // not there yet: a first start
        homeVar.emplace("VANTREL_HOME", home);
        plat::Registry().Reset(dir.path().toStdString() + "/registry");
        Settings::ResetForTests();
        ResetGlobalLog();
        options.FileTypes.registry = &classes;
        options.FileTypes.mimeTypesFile = dir.path().toStdString() + "/mime.types";
        // The unnamed stream closes at the end of this statement, so the whole table is on disk
        // before a test calls Start.
        std::ofstream(options.FileTypes.mimeTypesFile) << "text/html\t\thtml htm\nimage/gif\t\tgif\n";
    }
    // Stop comes first because it saves the settings: VANTREL_HOME and the values in Settings must
    // still be those of the test. After a test that has stopped the program itself, this call does
    // nothing.
    void TearDown() override {
        program.Stop();
        Settings::ResetForTests();
        plat::Registry().Reset();
        ResetGlobalLog();
        homeVar.reset();
    }
    // Creates home first, since SetUp leaves it absent. A failed ASSERT here ends only this
    // helper, not the test that called it.
    void writeSettings(const std::string& text) {
        fs::create_directories(home);
        ASSERT_TRUE(plat::AtomicWriteFile(home + "/Globals.dat", text));
    }
    std::string setting(const std::string& section, const std::string& key) {
        return plat::TIniFile(home + "/Globals.dat").ReadString(section, key, "<none>");
    }

    // The order of these members matters: classes is built from classesDir, and program, declared
    // last, is destroyed before the options and the store they point to.
    QTemporaryDir dir, classesDir;
    plat::RegistryStore classes{classesDir.path().toStdString()};
    std::string home;
    std::optional<testsupport::ScopedEnv> homeVar;
    TProgramOptions options;
    TProgram program;
};

TEST_F(ProgramTest, StartFillsEverythingFromAnEmptyFolderAndStopSavesTheSettings) {
    writeSettings("[Settings]\r\nRetries=7\r\nNewsHost=127.0.0.1:9\r\n[AppData]\r\nWidth=300\r\n");
    // The key starts without a "Content Type", and the mime.types of SetUp has no jpg line, so the
    // image/jpeg found below comes from neither.
    classes.CreateKey(plat::HKEY_CLASSES_ROOT, "\\.jpg");
    program.Start(options);

    EXPECT_EQ(GlobalLog().FileName(), home + "/Log.log");
    EXPECT_EQ(Settings::SettingsFileName, home + "/Globals.dat");
    EXPECT_EQ(Settings::Retries, 7);
    EXPECT_EQ(Settings::NewsHost, "127.0.0.1:9");
    EXPECT_EQ(UFileTypes::FileTypeTable().MimeTypeOf("htm"), "text/html");
    EXPECT_EQ(UFileTypes::MimeTable().ExtensionOf("image/gif"), "gif");
    plat::RegValue v;
    ASSERT_EQ(classes.QueryValue(plat::HKEY_CLASSES_ROOT, "\\.jpg", "Content Type", v), 0);
    EXPECT_EQ(v.data, "image/jpeg");

    // Run from the build tree, the shipped pages are the sources'.
    const std::string shipped = TProgram::ShippedHtmlFolder();
    // Needs SUITE_SOURCE_DIR in the environment. Comparing as paths ignores doubled separators.
    EXPECT_EQ(fs::path(shipped), fs::path(std::getenv("SUITE_SOURCE_DIR")) / "vantrel/resources/html");
    for (const char* page : {"protected.html", "whatsnew.html"}) {
        // Without this check two empty results would pass as equal pages.
        EXPECT_FALSE(readIfAny(shipped + "/" + page).empty()) << page;
        EXPECT_EQ(readIfAny(home + "/html/" + page), readIfAny(shipped + "/" + page)) << page;
    }

    // Changed only in memory: the file still says 7, so reading 9 after Stop shows that Stop wrote
    // it.
    Settings::Retries = 9;
    program.Stop();
    EXPECT_FALSE(program.Started());
    EXPECT_EQ(setting("Settings", "Retries"), "9");
    EXPECT_EQ(setting("AppData", "Width"), "300");
    EXPECT_EQ(UFileTypes::FileTypeTable().Count(), 0u);
    program.Stop();  // a second stop does nothing
}

TEST_F(ProgramTest, ShippedPagesFillOnlyWhatIsMissing) {
    const std::string shipped = dir.path().toStdString() + "/shipped";
    fs::create_directories(shipped);
    ASSERT_TRUE(plat::AtomicWriteFile(shipped + "/protected.html", "shipped protected"));
    ASSERT_TRUE(plat::AtomicWriteFile(shipped + "/whatsnew.html", "shipped report"));
    fs::create_directories(home + "/html");
    ASSERT_TRUE(plat::AtomicWriteFile(home + "/html/protected.html", "the user's own"));
    options.ShippedHtml = shipped;
    program.Start(options);
    EXPECT_EQ(readIfAny(home + "/html/protected.html"), "the user's own");
    EXPECT_EQ(readIfAny(home + "/html/whatsnew.html"), "shipped report");
}

TEST_F(ProgramTest, DamagedSettingsAreReportedThroughTheUiAndNothingElseIsLost) {
    writeSettings(
        "[Settings]\r\nRetries=abc\r\nTimeOut=60\r\n\x01\xff junk\r\nOwnKey=kept\r\n"
        "[AppData]\r\nWidth=300\r\n");
    testsupport::ScriptedUi ui;
    ui.Answer(plat::mrOk);
    program.Start(options);
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg).size(), 1u);
    const testsupport::UiCall shown = ui.Calls()[0];
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(shown.text.rfind("Error reading settings file: ", 0), 0u) << shown.text;
    EXPECT_NE(shown.text.find("Retries"), std::string::npos);
    EXPECT_EQ(shown.type, plat::mtError);
    EXPECT_EQ(Settings::Retries, 25);
    EXPECT_EQ(Settings::TimeOut, 60);
    // The rest of the start still ran.
    EXPECT_EQ(UFileTypes::FileTypeTable().MimeTypeOf("html"), "text/html");
    EXPECT_TRUE(fs::exists(home + "/html/protected.html"));

    program.Stop();
    EXPECT_EQ(setting("Settings", "TimeOut"), "60");
    EXPECT_EQ(setting("Settings", "OwnKey"), "kept");
    EXPECT_EQ(setting("AppData", "Width"), "300");
    // The unusable "abc" has been replaced by the 25 that was in use.
    EXPECT_EQ(setting("Settings", "Retries"), "25");
}

TEST_F(ProgramTest, UnreadableSettingsFileIsReportedAndNeverOverwritten) {
    const std::string text = "[Settings]\r\nRetries=7\r\n[AppData]\r\nWidth=300\r\n";
    writeSettings(text);
    testsupport::NoFileRights asUser;
    ::chmod((home + "/Globals.dat").c_str(), 0);
    // Mode 0 does not stop a privileged user from reading; the test would then prove nothing.
    if (std::ifstream(home + "/Globals.dat").good()) GTEST_SKIP() << "running with rights to read anything";
    testsupport::ScriptedUi ui;
    // One answer for the read error in Start, one for the write error in Stop.
    ui.Answer(plat::mrOk).Answer(plat::mrOk);
    program.Start(options);
    EXPECT_EQ(Settings::Retries, 25);
    program.Stop();
    const auto shown = ui.CallsOf(testsupport::UiCall::MessageDlg);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text.rfind("Error reading settings file: ", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[1].text.rfind("Error writing settings file: ", 0), 0u) << shown[1].text;
    ::chmod((home + "/Globals.dat").c_str(), 0600);
    EXPECT_EQ(readIfAny(home + "/Globals.dat"), text);
}

}  // namespace
