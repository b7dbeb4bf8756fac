/*
 * Runs the options sheet and its smaller controls against an engine, a host and a registry branch
 * that the fixture sets to known values. Run takes steps that act as the user inside the open
 * dialog while RunOptionsDialog blocks; the test then checks the engine, the host's save count or
 * the registry. Steps that lead to a further dialog queue their click or accept, so that the next
 * step can run inside it. Other tests build the sheet without running it, which needs
 * CopyOptionsIn before InitPages. The registry branch and the log file are state outside the
 * fixture, so TearDown deletes the one and closes the other.
 */
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/options/OptionsDlg.h"

#include "oskavel/engine/base/Base64Codec.h"
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/KnownFileTypes.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/ui/options/OptionControls.h"
#include "oskavel/ui/tests/DialogTest.h"
#include "platform/core/Registry.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>

#include <fstream>
#include <map>

using dialogtest::Ctl;
using dialogtest::Open;
using dialogtest::SetText;
using dialogtest::Steps;

namespace {

// Compares the twelve settings the tests set or edit. A field added to SettingsBlock but not here
// could change without the tests for unchanged settings noticing.
bool operator==(const SettingsBlock& a, const SettingsBlock& b) {
    return a.optionFlags == b.optionFlags && a.username == b.username && a.proxyUsername == b.proxyUsername &&
           a.password == b.password && a.proxyPassword == b.proxyPassword && a.threads == b.threads &&
           a.saveFileTypes == b.saveFileTypes && a.maxTotalTime == b.maxTotalTime &&
           a.saveDirectory == b.saveDirectory && a.userAgent == b.userAgent &&
           a.objectDelay == b.objectDelay && a.logFile == b.logFile;
}

// User, colon and password are joined first and encoded as one string. The name is thus part of
// the token, and a rename makes the token stale.
std::string Token(const std::string& userAndPassword) {
    CBase64Codec codec;
    return codec.Encode(userAndPassword);
}

// Looked up on each call, so it is of use only in a step that runs while the sheet is open.
COptionsDlg* Sheet() { return Open<COptionsDlg>(); }

void PressOk() {
    // Queued: OK may ask for a password in a dialog of its own.
    QMetaObject::invokeMethod(Sheet(), "accept", Qt::QueuedConnection);
}

class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        ResetKnownFileTypes();
        SettingsBlock s;
        // XOR turns each of the three options to the opposite of its default, so a sheet that fell
        // back to the defaults would be noticed.
        s.optionFlags = kDefaultOptionFlags ^ OptDial ^ OptResume ^ OptGetRightFolder;
        s.username = "u";
        s.proxyUsername = "proxyuser";
        s.password = Token("u:p");
        s.proxyPassword = Token("proxyuser:pp");
        s.threads = 3;
        s.saveFileTypes = "text/html;image/gif";
        // 1830 seconds is 30.5 minutes. Not being a whole number of minutes, it has to be shown in
        // seconds.
        s.maxTotalTime = 1830;
        s.saveDirectory = "/srv/sites/copy";
        s.userAgent = "Agent/1.0";
        s.objectDelay = 7;
        s.logFile = "";
        engine.SetSettings(s);
        engine.SetSoundFile("/srv/done.wav");
        engine.SetGetRightThreshold(300);
        // Answering true gives the sheet its fifth page. saveSettings below only counts its calls
        // and writes nothing.
        host.isGetRightInstalled = [] { return true; };
        host.saveSettings = [this] { ++saves; };
    }
    void TearDown() override {
        CloseLogFile();
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
    }

    // Runs the Options command; each step runs inside the dialog open by then.
    bool Run(std::deque<std::function<void()>> steps) {
        // The driver must stay alive until RunOptionsDialog returns, since the steps run while
        // that call blocks. A step left over means that a dialog it was meant for did not open or
        // closed too early.
        auto driver = Steps(std::move(steps));
        bool ok = RunOptionsDialog(nullptr, engine, host);
        EXPECT_EQ(driver->Left(), 0u);
        return ok;
    }

    CCrawlEngine engine;
    COptionsHost host;
    int saves = 0;
    testsupport::ScriptedUi ui;
};

TEST_F(OptionsTest, OkWithoutEditsKeepsEverySetting) {
    const SettingsBlock before = engine.GetSettings();
    ASSERT_TRUE(Run({[] {
        COptionsDlg* dlg = Sheet();
        EXPECT_EQ(dlg->windowTitle(), "Oskavel Options");
        EXPECT_EQ(dlg->m_tabs->count(), 5);
        // Shown as the pages show it: the time in seconds, the folder as it is stored.
        EXPECT_EQ(Ctl<QLineEdit>(&dlg->m_threadsPage, 1004)->text(), "1830");
        EXPECT_EQ(Ctl<QComboBox>(&dlg->m_threadsPage, 1041)->currentText(), "Secs");
        EXPECT_EQ(Ctl<QLineEdit>(&dlg->m_savePage, 1014)->text(), "/srv/sites/copy");
        // Leaves the third tab in front, so that OK has a tab number other than the first to
        // store.
        dlg->m_tabs->setCurrentIndex(2);
        PressOk();
    }}));
    EXPECT_TRUE(engine.GetSettings() == before);
    EXPECT_EQ(engine.GetSoundFile(), "/srv/done.wav");
    EXPECT_EQ(engine.GetGetRightThreshold(), 300);
    EXPECT_EQ(saves, 1);
    // The default of 99 is no tab's number, so a value that was never written fails here.
    EXPECT_EQ(ReadGeneralInt("Last Tab", 99), 2u);
}

TEST_F(OptionsTest, CancelChangesNothingAndSavesNothing) {
    const SettingsBlock before = engine.GetSettings();
    EXPECT_FALSE(Run({[] {
        // Without an edit the settings would match even if the cancel wrongly applied the sheet.
        SetText(&Sheet()->m_generalPage, 1043, "Other");
        Sheet()->reject();
    }}));
    EXPECT_TRUE(engine.GetSettings() == before);
    EXPECT_EQ(saves, 0);
}

TEST_F(OptionsTest, TimeUnitsAndTheFolderAsTyped) {
    SettingsBlock s = engine.GetSettings();
    // 1800 is exactly 30 minutes, so the sheet picks minutes. The 2 typed later is read in that
    // unit and becomes 2 * 60 = 120 seconds.
    s.maxTotalTime = 1800;
    engine.SetSettings(s);
    ASSERT_TRUE(Run({[] {
        COptionsDlg* dlg = Sheet();
        EXPECT_EQ(Ctl<QLineEdit>(&dlg->m_threadsPage, 1004)->text(), "30");
        EXPECT_EQ(Ctl<QComboBox>(&dlg->m_threadsPage, 1041)->currentText(), "Mins");
        SetText(&dlg->m_threadsPage, 1004, "2");
        // The literal holds one backslash between a and b. It must reach the engine unchanged, not
        // turned into a folder separator.
        SetText(&dlg->m_savePage, 1014, "/srv/copies/a\\b");
        PressOk();
    }}));
    EXPECT_EQ(engine.GetMaxTotalTime(), 120);
    EXPECT_EQ(engine.GetSaveDirectory(), "/srv/copies/a\\b");
}

TEST_F(OptionsTest, OutOfRangeKeepsTheSheetOpenOnItsPage) {
    // The answer is prepared before the run because the range message opens in the middle of OK.
    ui.AnswerBox(plat::IDOK);
    ASSERT_TRUE(Run({[] {
                         // 31 is one above the limit. The step does not select the threads page,
                         // so the refused OK has to bring it to the front.
                         SetText(&Sheet()->m_threadsPage, 1019, "31");
                         PressOk();
                     },
                     [] {
                         COptionsDlg* dlg = Sheet();
                         EXPECT_TRUE(dlg->isVisible());
                         EXPECT_EQ(dlg->m_tabs->currentWidget(), &dlg->m_threadsPage);
                         SetText(&dlg->m_threadsPage, 1019, "30");
                         PressOk();
                     }}));
    EXPECT_EQ(engine.GetThreads(), 30);
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox)[0].text,
              "Please enter an integer between 1 and 30.");
}

TEST_F(OptionsTest, WithoutGetRightTheSheetHasFourPages) {
    // An empty function counts as not installed. The page is left out, and its threshold must pass
    // through OK untouched.
    host.isGetRightInstalled = nullptr;
    ASSERT_TRUE(Run({[] {
        EXPECT_EQ(Sheet()->m_tabs->count(), 4);
        PressOk();
    }}));
    EXPECT_EQ(engine.GetGetRightThreshold(), 300);
}

TEST_F(OptionsTest, LogFileOpensWithTheSettingAndInformationSwitchFollows) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/oskavel.log").toStdString();
    ASSERT_TRUE(Run({[path] {
        SetText(&Sheet()->m_generalPage, 1050, QString::fromStdString(path));
        Ctl<QCheckBox>(&Sheet()->m_generalPage, 1016)->setChecked(true);
        PressOk();
    }}));
    EXPECT_TRUE(IsLogFileOpen());
    EXPECT_TRUE(LogInformationLines());
    // The second run starts from the settings the first one stored. Emptying the name closes the
    // file, and clearing the box stops the information lines.
    ASSERT_TRUE(Run({[] {
        SetText(&Sheet()->m_generalPage, 1050, "");
        Ctl<QCheckBox>(&Sheet()->m_generalPage, 1016)->setChecked(false);
        PressOk();
    }}));
    EXPECT_FALSE(IsLogFileOpen());
    EXPECT_FALSE(LogInformationLines());
}

// One button of the sheet and the text its edit must show once the picker or dialog behind it has
// been answered.
struct ButtonRow {
    const char* name;
    int button;
    std::function<void(testsupport::ScriptedUi&)> answer;  // the picker's answer
    std::function<void()> dialog;                          // the dialog the button opens, if any
    int edit;
    const char* text;   // the edit afterwards
    int tickFirst = 0;  // a check box that enables the button
};

class OptionButtonTest : public OptionsTest, public ::testing::WithParamInterface<ButtonRow> {};

TEST_P(OptionButtonTest, ButtonsFillTheirEdits) {
    const ButtonRow& row = GetParam();
    if (row.answer) row.answer(ui);
    std::deque<std::function<void()>> steps{[&row] {
        // click toggles the box, so a row has to name one that starts cleared.
        if (row.tickFirst) Ctl<QCheckBox>(Sheet(), row.tickFirst)->click();
        // Queued because the button may open a modal dialog: a direct click would hold this step
        // until the dialog closed, and the step meant to answer it could not run.
        QMetaObject::invokeMethod(Ctl<QPushButton>(Sheet(), row.button), "click", Qt::QueuedConnection);
    }};
    if (row.dialog) steps.push_back(row.dialog);
    steps.push_back([&row] {
        EXPECT_EQ(Ctl<QLineEdit>(Sheet(), row.edit)->text(), row.text);
        Sheet()->reject();
    });
    // The last step rejects the sheet, so Run gives false even when the button did its work.
    EXPECT_FALSE(Run(steps));
}

// A chosen log folder gets the file name appended without doubling a slash: /var/log/ gives
// /var/log/oskavel.log. An empty folder stands for a cancelled picker and leaves the edit empty as
// it was. The save folder and the sound file are taken as picked.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionButtonTest,
    ::testing::Values(ButtonRow{"LogFolder", 1051, [](auto& u) { u.AnswerFolder("/var/log/osk"); }, nullptr,
                                1050, "/var/log/osk/oskavel.log"},
                      ButtonRow{"LogFolderWithSlash", 1051, [](auto& u) { u.AnswerFolder("/var/log/"); },
                                nullptr, 1050, "/var/log/oskavel.log"},
                      ButtonRow{"LogFolderCancelled", 1051, [](auto& u) { u.AnswerFolder(""); }, nullptr,
                                1050, ""},
                      ButtonRow{"SaveFolder", 1015, [](auto& u) { u.AnswerFolder("/srv/other"); }, nullptr,
                                1014, "/srv/other"},
                      ButtonRow{"SoundFile", 1116, [](auto& u) { u.AnswerFile("/srv/ding.wav"); }, nullptr,
                                1115, "/srv/ding.wav", 1113},
                      ButtonRow{"AgentNone", 1045, nullptr,
                                [] {
                                    // Runs while the agent dialog is open over the sheet. Row 0 is
                                    // the entry without an agent, so the edit goes from Agent/1.0
                                    // to empty.
                                    auto* dlg = Open<CUserAgentDlg>();
                                    dlg->m_list->setCurrentRow(0);
                                    dlg->accept();
                                },
                                1043, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- credentials

struct CredentialRow {
    const char* name;
    std::deque<std::function<void()>> steps;  // inside the sheet and the dialogs it opens
    std::string password;                     // the tokens afterwards
    std::string proxyPassword;
};

// Makes a step that presses a button of the security page: 1031 for the internet password, 1033
// for the proxy's. The click is queued, so the Answer step after it runs inside the password
// dialog.
std::function<void()> Click(int button) {
    return [button] {
        QMetaObject::invokeMethod(Ctl<QPushButton>(&Open<COptionsDlg>()->m_securityPage, button), "click",
                                  Qt::QueuedConnection);
    };
}

// The step keeps only the pointer, so the name must outlive it; the table passes literals.
std::function<void()> SetUser(const char* name) {
    return [name] { SetText(&Open<COptionsDlg>()->m_securityPage, 1025, name); };
}

// null: the password dialog is cancelled.
void AnswerPassword(const char* password) {
    CPasswordDlg* dlg = Open<CPasswordDlg>();
    if (!password) {
        dlg->reject();
        return;
    }
    // An empty text is accepted as well, which is a different answer from the cancel above.
    dlg->m_edit->setText(password);
    dlg->accept();
}

std::function<void()> Answer(const char* password) {
    return [password] { AnswerPassword(password); };
}

class CredentialsTest : public OptionsTest, public ::testing::WithParamInterface<CredentialRow> {};

TEST_P(CredentialsTest, TokensFollowNamesAndPasswords) {
    const CredentialRow& row = GetParam();
    // The document writes every setting, the tokens through the protected layer.
    COskavelDoc doc(engine);
    // Replaces the fixture's counter so that OK really writes the settings. doc is captured by
    // reference, which holds because the host calls it only during the run below.
    host.saveSettings = [&doc] { doc.SaveSettings(); };
    ASSERT_TRUE(Run(row.steps));
    EXPECT_EQ(engine.GetPassword(), row.password);
    EXPECT_EQ(engine.GetProxyPassword(), row.proxyPassword);

    plat::RegValue stored;
    // Fetches the value in its stored form and leaves the decoding to ReadCredentialToken, so
    // writing and reading back are both covered.
    plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\General",
                                "Password", stored);
    EXPECT_EQ(ReadCredentialToken(stored.data), row.password) << "stored protected, read back whole";
    // Brings the registry changes into the hive file first, since the search below examines the
    // bytes on disk.
    ASSERT_TRUE(plat::Registry().Flush());
    std::ifstream in(plat::Registry().HiveFileName(plat::HKEY_CURRENT_USER), std::ios::binary);
    const std::string hive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable or empty file would let the searches below succeed without proving anything.
    ASSERT_FALSE(hive.empty());
    for (const char* secret : {"dTpw", "dTpx", "djpx", "cHPgjGs1i0DqWiSi", "s3cret"})
        EXPECT_EQ(hive.find(secret), std::string::npos) << secret;
    // Nothing of the tokens reached the log.
    while (LogLineQueue().GetCount() > 0) {
        const std::string line = LogLineQueue().Take(true);
        EXPECT_EQ(line.find(Token("u:p")), std::string::npos) << line;
    }
}

// The order of the steps shows when a password is asked for. A click is followed by its answer,
// but a rename is answered only after PressOk, because OK opens the dialog. The password is joined
// to the name then in the edit, so v and q give the token of v:q. Clearing the name drops the
// stored token and also a password typed just before. The proxy's token changes only in its own
// row.
INSTANTIATE_TEST_SUITE_P(
    Options, CredentialsTest,
    ::testing::Values(
        CredentialRow{"NoEdits", {PressOk}, Token("u:p"), Token("proxyuser:pp")},
        CredentialRow{
            "NewPassword", {Click(1031), Answer("q"), PressOk}, Token("u:q"), Token("proxyuser:pp")},
        CredentialRow{"NewProxyPassword",
                      {Click(1033), Answer("s3cret"), PressOk},
                      Token("u:p"),
                      Token("proxyuser:s3cret")},
        CredentialRow{"ClearedNameDeletesToken", {SetUser(""), PressOk}, "", Token("proxyuser:pp")},
        CredentialRow{"ClearedNameDropsTypedPassword",
                      {Click(1031), Answer("q"), SetUser(""), PressOk},
                      "",
                      Token("proxyuser:pp")},
        // Kept on purpose: a token holds the name it was made with, so a new name asks for
        // its password instead of sending the old name with the new one shown.
        CredentialRow{"RenamedAsksForPasswordOnPurpose",
                      {SetUser("v"), PressOk, Answer("q")},
                      Token("v:q"),
                      Token("proxyuser:pp")},
        CredentialRow{"RenamedWithEmptyPasswordDropsOldTokenOnPurpose",
                      {SetUser("v"), PressOk, Answer("")},
                      "",
                      Token("proxyuser:pp")}),
    [](const auto& info) { return std::string(info.param.name); });

// Kept on purpose, as the rows above: a renamed user's password is asked for on OK.
TEST_F(OptionsTest, RenamedAndPasswordRefusedKeepsTheSheetOpenOnPurpose) {
    const SettingsBlock before = engine.GetSettings();
    EXPECT_FALSE(Run({[] {
                          SetText(&Sheet()->m_securityPage, 1025, "v");
                          PressOk();
                      },
                      Answer(nullptr),
                      [] {
                          // Cancelling the password dialog cancels only the OK. The sheet is still
                          // open, so this step has to close it or Run would not return.
                          EXPECT_TRUE(Sheet()->isVisible());
                          Sheet()->reject();
                      }}));
    EXPECT_TRUE(engine.GetSettings() == before);
}

TEST_F(OptionsTest, PasswordButtonsFollowNamesAndPasswords) {
    // Built without being run; false leaves out the GetRight page. The values are copied in before
    // InitPages, which puts them into the controls.
    COptionsDlg dlg(nullptr, false);
    CopyOptionsIn(dlg, engine);
    dlg.InitPages();
    CSecurityPage& page = dlg.m_securityPage;
    auto* internet = Ctl<QPushButton>(&page, 1031);
    // The caption goes by a password typed in this sheet, not by the token the engine already
    // holds: u has one, yet the button says Set.
    EXPECT_EQ(internet->text(), "Set Internet &Password");
    page.m_password = "x";
    // A direct write to m_password raises no signal, so the rule is run by hand. The name edit
    // below has no such call after it and must run the rule itself.
    page.EnableRule();
    EXPECT_EQ(internet->text(), "Change Internet &Password");
    SetText(&page, 1025, "");
    EXPECT_FALSE(internet->isEnabled());
    EXPECT_EQ(page.m_password, "");
    EXPECT_EQ(internet->text(), "Set Internet &Password");
    // The two names are independent: the proxy's is still filled in, so its button stays enabled.
    EXPECT_TRUE(Ctl<QPushButton>(&page, 1033)->isEnabled());
}

// ---- enabling rules

struct EnableRow {
    const char* name;
    unsigned connected;            // the system's connected-state flags
    std::map<int, bool> ticks;     // check boxes set before the rule runs
    std::map<int, QString> texts;  // edits set before the rule runs
    std::map<int, bool> enabled;   // controls and whether they are enabled
};

class EnablingRuleTest : public OptionsTest, public ::testing::WithParamInterface<EnableRow> {};

TEST_P(EnablingRuleTest, ControlsFollowTheirSwitches) {
    const EnableRow& row = GetParam();
    COptionsDlg dlg(nullptr, true);
    // Replaces the system query so that the result does not depend on the machine. It is set
    // before InitPages, and the number is copied into the closure.
    dlg.m_generalPage.m_connectedState = [c = row.connected] { return c; };
    CopyOptionsIn(dlg, engine);
    dlg.InitPages();
    for (const auto& [id, on] : row.ticks) {
        auto* box = dlg.findChild<QCheckBox*>(QString::number(id));
        ASSERT_NE(box, nullptr) << id;
        // click acts as the user does and also sends the clicked signal, which setChecked would
        // not. As it toggles, the state is compared first.
        if (box->isChecked() != on) box->click();
    }
    for (const auto& [id, text] : row.texts) SetText(&dlg, id, text);
    // Run once more after the ticks and texts, so the row is judged by its final state.
    dlg.m_generalPage.EnableRule();
    for (const auto& [id, on] : row.enabled) {
        auto* w = dlg.findChild<QWidget*>(QString::number(id));
        ASSERT_NE(w, nullptr) << id;
        EXPECT_EQ(w->isEnabled(), on) << "control " << id;
    }
}

// Switching 1010 off disables the nine controls listed with it, while 1149 stays usable. With 1010
// on, ticking 1028 shuts 1027 and ticking 1023 shuts 1000, but the ticked box itself stays enabled
// so that it can be undone. 1032 is enabled for one thread and not for two. Without the modem flag
// 1039 is disabled even though the row asks for it ticked, and 1038 with it.
INSTANTIATE_TEST_SUITE_P(
    Options, EnablingRuleTest,
    ::testing::Values(
        EnableRow{"NoModem", 0, {{1039, true}}, {}, {{1039, false}, {1038, false}}},
        EnableRow{"ModemDialOff", 1, {{1039, false}}, {}, {{1039, true}, {1038, false}}},
        EnableRow{"ModemDialOn", 1, {{1039, true}}, {}, {{1039, true}, {1038, true}}},
        EnableRow{"SaveOff",
                  0,
                  {{1010, false}},
                  {},
                  {{1009, false},
                   {1014, false},
                   {1015, false},
                   {1028, false},
                   {1017, false},
                   {1023, false},
                   {1040, false},
                   {1027, false},
                   {1000, false},
                   {1149, true}}},
        EnableRow{"SaveOnStripOff",
                  0,
                  {{1010, true}, {1028, false}, {1023, false}},
                  {},
                  {{1009, true}, {1027, true}, {1000, true}, {1040, true}}},
        EnableRow{"StripDisablesAdjust", 0, {{1010, true}, {1028, true}}, {}, {{1027, false}, {1028, true}}},
        EnableRow{"AllTypesDisablesList", 0, {{1010, true}, {1023, true}}, {}, {{1000, false}, {1023, true}}},
        EnableRow{"TimeLimitOff", 0, {{1024, false}}, {}, {{1004, false}, {1041, false}}},
        EnableRow{"TimeLimitOn", 0, {{1024, true}}, {}, {{1004, true}, {1041, true}}},
        EnableRow{"DelayOnlyForOneThread", 0, {}, {{1019, "1"}}, {{1032, true}}},
        EnableRow{"NoDelayForTwoThreads", 0, {}, {{1019, "2"}}, {{1032, false}}},
        EnableRow{"SoundOff", 0, {{1113, false}}, {}, {{1115, false}, {1116, false}}},
        EnableRow{"SoundOn", 0, {{1113, true}}, {}, {{1115, true}, {1116, true}}},
        EnableRow{"NoUserNames", 0, {}, {{1025, ""}, {1029, ""}}, {{1031, false}, {1033, false}}},
        EnableRow{"GetRightOff", 0, {{1154, false}}, {}, {{1152, false}, {1155, false}, {1156, false}}},
        EnableRow{"GetRightOn", 0, {{1154, true}}, {}, {{1152, true}, {1155, true}, {1156, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- shared controls

TEST_F(OptionsTest, UserAgentNoneAlwaysChoosesTheEmptyAgent) {
    CUserAgentDlg dlg;
    ASSERT_EQ(dlg.m_list->count(), 5);
    // m_agent follows the current row at once, without waiting for OK.
    dlg.m_list->setCurrentRow(3);
    EXPECT_EQ(dlg.m_agent, "Mozilla/4.5 [en] (Win95; I)");
    dlg.m_list->setCurrentRow(0);
    EXPECT_EQ(dlg.m_agent, "");
    dlg.m_list->setCurrentRow(1);
    // The program's own agent: what a new document starts with when none is stored.
    plat::Registry().DeleteValue(plat::HKEY_CURRENT_USER, kOskavelRegistryKey + std::string("\\General"),
                                 "User Agent");
    COskavelDoc doc(GetCrawlEngine());
    doc.OnNewDocument();
    EXPECT_EQ(dlg.m_agent, GetCrawlEngine().GetUserAgent());
}

TEST_F(OptionsTest, TypeListCollectsBothListsAfresh) {
    CFileTypeCheckList list;
    // Upper case still finds its type, and the result comes back in the list's own spelling.
    // left/over matches no known type and must be gone after Collect.
    list.m_checked = "TEXT/HTML;image/gif";
    list.m_unchecked = "left/over";
    list.Init();
    ASSERT_EQ(list.count(), 8);
    EXPECT_EQ(list.item(0)->checkState(), Qt::Checked);
    list.Collect();
    // The second call shows that the lists are rebuilt and not appended to: 2 checked and 6
    // unchecked types make up the 8 items.
    list.Collect();
    EXPECT_EQ(list.m_checked, "text/html;image/gif");
    EXPECT_EQ(list.m_unchecked, "text/plain;image/jpeg;audio/wav;application/zip;video/mpeg;audio/midi");

    list.setCurrentRow(5);  // application/zip
    // Clears image/gif too although the current row is a zip, so the command is not bound to the
    // current type. CheckType below is: from text/plain it ticks text/html as well.
    list.RunCommand(CFileTypeCheckList::UncheckAll);
    list.setCurrentRow(1);  // text/plain
    list.RunCommand(CFileTypeCheckList::CheckType);
    list.Collect();
    EXPECT_EQ(list.m_checked, "text/html;text/plain");
    QMenu menu;
    list.BuildContextMenu(menu);
    ASSERT_EQ(menu.actions().size(), 4);
    EXPECT_EQ(menu.actions()[2]->text(), "Check 'text'");
}

TEST_F(OptionsTest, DropListAddsEachAddressOnce) {
    QTemporaryDir dir;
    const QString shortcut = dir.path() + "/site.url";
    {
        // The block ends the QFile's life, which closes the file and writes it out before the list
        // reads it.
        QFile f(shortcut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[InternetShortcut]\r\nURL=http://shortcut.example/page.html\r\n");
    }
    CUrlDropList list;
    // Sends the enter and then the drop straight to the viewport, as a drag from another program
    // would arrive. Copy and link are both offered, and the list must choose link.
    auto dropOn = [&list](QMimeData& data) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(list.viewport(), &drop);
        EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction) << "the source is told nothing was done";
    };
    QMimeData text;
    text.setText("http://www.example.org/");
    dropOn(text);
    dropOn(text);
    QMimeData file;
    // A shortcut file is entered as the address on its URL line, not as its own path.
    file.setUrls({QUrl::fromLocalFile(shortcut)});
    dropOn(file);
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    QDragEnterEvent other(QPoint(5, 5), Qt::CopyAction, &image, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &other);
    EXPECT_FALSE(other.isAccepted());
    // Duplicates are found without regard to case, and the ftp address is not taken, so neither of
    // these two calls adds an entry.
    list.AddUrl("HTTP://WWW.EXAMPLE.ORG/");
    list.AddUrl("ftp://files.example/");
    list.Collect();
    EXPECT_EQ(list.m_entries,
              (std::vector<std::string>{"http://www.example.org/", "http://shortcut.example/page.html"}))
        << "in the order they came";

    // Text beside a file wins; a shortcut deeper than 260 characters is read whole.
    QString deep = dir.path();
    while (deep.size() < 300) deep += "/a-rather-long-folder-name";
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString far = deep + "/far.url";
    {
        QFile f(far);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[InternetShortcut]\r\nURL=http://far.example/\r\n");
    }
    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(shortcut)});
    // The shortcut's address is already in the list, so taking the file instead of the text would
    // add nothing and typed.example would be missing.
    both.setText("http://typed.example/");
    dropOn(both);
    QMimeData deepFile;
    deepFile.setUrls({QUrl::fromLocalFile(far)});
    dropOn(deepFile);
    // Collect gathers the earlier entries again, so the two new ones follow the first two.
    list.Collect();
    EXPECT_EQ(list.m_entries,
              (std::vector<std::string>{"http://www.example.org/", "http://shortcut.example/page.html",
                                        "http://typed.example/", "http://far.example/"}));
}

}  // namespace
