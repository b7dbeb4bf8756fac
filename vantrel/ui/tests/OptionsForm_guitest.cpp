/*
 * Tests the options dialog by driving a real form through its modal run, and checks how it turns
 * global settings into controls and back. A test writes the static Settings, calls Run, which
 * shows the form and plays one scripted step per showing, and then reads Settings again or
 * compares snapshots of the settings file. Message boxes, folder choices and help calls go to a
 * scripted UI, whose answers are queued before the run and whose recorded calls are examined after
 * it. Because Settings is shared by the whole process, the fixture resets it before and after each
 * test.
 */
#include "vantrel/ui/windows/OptionsForm.h"

#include "platform/sys/Ras.h"
#include "tests/support/FakeRas.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using testsupport::UiCall;

class OptionsDialog : public ::testing::Test {
  protected:
    // GoogleTest calls this after the fixture's members are built, so the form already exists when
    // the settings are reset. Values a test stores therefore reach the controls when
    // ExecuteOptions loads them, not through the form's constructor.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Settings::ResetForTests();
        // As the main window leaves it at start: the agent text of the chosen agent.
        Settings::CustomReferer = BuildUserAgent(0, {});
    }
    void TearDown() override { Settings::ResetForTests(); }

    // Runs ExecuteOptions with one step per showing of the dialog; a step that leaves the
    // dialog open cancels it, and a showing without a step fails the test.
    bool Run(std::vector<std::function<void()>> showings) {
        // The steps are wrapped before the driver gets them, so that a test body needs to hold
        // nothing but its own clicks and checks.
        std::deque<std::function<void()>> steps;
        for (auto& s : showings)
            steps.push_back([this, s] {
                // The test's step runs first. An accepted OK or a Cancel has then hidden the form
                // and the check below does nothing; a step that only looked at controls leaves it
                // visible, and reject() ends the modal run.
                s();
                if (form.isVisible()) form.reject();
            });
        // These spare steps follow the expected ones. If a refused OK brings the dialog back
        // unexpectedly, the failure is recorded and the form is rejected, so the run can end
        // instead of waiting for input nobody gives.
        for (int i = 0; i < 3; ++i)
            steps.push_back([this] {
                ADD_FAILURE() << "the dialog showed once more than expected";
                form.reject();
            });
        // The driver has to exist before ExecuteOptions, which blocks while the dialog is up, and
        // it stays in scope until that call has returned. The result is true for an accepted OK
        // and false for a cancel.
        testsupport::ModalSteps driver(&form, std::move(steps));
        return form.ExecuteOptions();
    }
    void ClickOk() { form.Ok->click(); }

    // Every setting as "Globals.dat" holds it; the two passwords (stored protected, so
    // different at each write) as plain text.
    std::string Snapshot() {
        const std::string file = dir.path().toStdString() + "/Globals.dat";
        Settings::WriteSettingsFile(file);
        std::ifstream in(file);
        std::ostringstream out;
        // rfind with position 0 matches only at the start of the line, so this drops lines
        // beginning with exactly these two keys and keeps one that merely contains the text
        // further along.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Key=", 0) != 0 && line.rfind("SocksPassword=", 0) != 0) out << line << "\n";
        // The passwords are added back from memory, so a password the dialog loses or changes
        // still makes two snapshots differ.
        out << "Key " << Settings::Key << "\nSocksPassword " << Settings::SocksPassword << "\n";
        return out.str();
    }

    // Members are built in this order and destroyed in reverse: the temporary folder and the
    // scripted UI are there before the form and outlast it.
    QTemporaryDir dir;
    testsupport::ScriptedUi ui;
    TOptions form;
};

// Every setting away from its default, so that one the dialog forgets to store shows.
TEST_F(OptionsDialog, OkWithoutChangesStoresEverySettingAsItWas) {
    // The stored connection has to be among these entries. With a name that is not in the list the
    // dialog picks the first one, and "Office" would come back as "Home".
    Settings::PhoneBook = [](std::vector<std::string>& e) {
        e = {"Home", "Office"};
        return true;
    };
    Settings::UseDialup = false;
    Settings::Connection = "Office";
    Settings::SilentConnect = true;
    Settings::Disconnect = true;
    Settings::Retries = 7;
    Settings::TimeOut = 30;
    Settings::Paralel = 12;
    Settings::UseProxy = true;
    Settings::ProxyName = "proxy.lan";
    Settings::ProxyPort = "3128";
    Settings::ProxyUsername = "me";
    Settings::Key = "secret";
    Settings::SocksAuthenticate = true;
    Settings::SocksServer = "socks.lan";
    Settings::SocksPort = "1080";
    Settings::SocksUserCode = "sock";
    Settings::SocksPassword = "sockpw";
    Settings::DefaultRoot = "/data/sites";
    Settings::DefaultRange = 1;
    Settings::DefaultSpeed = 2;
    Settings::Clipboard = true;
    // The value must be one the dialog can give back unchanged. Low and LowMed would not do here,
    // since both are stored as Medium after OK.
    Settings::DialProtection = TDialProtection::None;
    Settings::Referer = 2;
    // The text must be the one belonging to agent 2. For a built-in agent the dialog puts in that
    // agent's own text, so any other string would differ after OK.
    Settings::CustomReferer = BuildUserAgent(2, {});
    Settings::SocksLevel = "4";
    Settings::SchMaxTime = {0, false};
    Settings::SchMaxAllFiles = {500, true};
    Settings::SchMaxSiteFiles = {7, true};
    Settings::SchDisconnect = false;
    Settings::ShowSpecial = false;
    Settings::Usebrowser = false;
    Settings::HomeToRoot = false;
    Settings::ShowImages = false;
    Settings::SchStartAutomatic = false;
    Settings::SchManStart = 1;
    Settings::SchClose = false;
    Settings::schShutDown = true;
    Settings::Recycle = true;
    Settings::Notify = true;
    Settings::ShowNews = false;
    // Taken once everything is set and before the dialog runs, as the step inside the run
    // overwrites the settings with defaults.
    const std::string before = Snapshot();
    ASSERT_TRUE(Run({[&] {
        // Whatever the dialog does not store would come back as its default.
        Settings::SetDefaultSettings();
        // The controls were filled before this step began, so OK has to restore the values from
        // them and cannot lean on what Settings still held.
        ClickOk();
    }}));
    EXPECT_EQ(Snapshot(), before);
}

// The step closes nothing, so Run cancels the dialog after the checks; its false result is
// expected and not looked at.
TEST_F(OptionsDialog, OpensOnConnectionWithFirewallAndQueuedSitesHidden) {
    Run({[&] {
        EXPECT_EQ(form.PageControl1->currentWidget(), form.ConnectionPage);
        EXPECT_FALSE(form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.FirewallPage)));
        EXPECT_FALSE(form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.QueuedSitesPage)));
        EXPECT_TRUE(form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.GeneralPage)));
        EXPECT_FALSE(form.ShowSpecial->isEnabled());
        // isHidden() reports an explicit hide. isVisible() would also be false for a control on a
        // tab page that is not the current one, and so could not tell the two cases apart.
        EXPECT_FALSE(form.ShowSpecial->isHidden());
        EXPECT_EQ(form.windowTitle(), "Vantrel Options");
        form.Help->click();
    }});
    // The size is asserted first because the next line indexes the list, which would be out of
    // range if no help call had been recorded.
    ASSERT_EQ(ui.CallsOf(UiCall::Help).size(), 1u);
    EXPECT_EQ(ui.CallsOf(UiCall::Help)[0].helpContext, 1010);
}

TEST_F(OptionsDialog, BoxesEnableTheirControls) {
    // The three boxes start from known states because click() toggles: the proxy goes from off to
    // on, dial-up and browser from on to off. The checks before the clicks show the loading code
    // sets the enabled state too.
    Settings::UseProxy = false;
    Settings::UseDialup = true;
    Settings::Usebrowser = true;
    Run({[&] {
        EXPECT_FALSE(form.ProxyName->isEnabled());
        EXPECT_FALSE(form.ProxyPassword->isEnabled());
        EXPECT_TRUE(form.PhoneBook->isEnabled());
        EXPECT_TRUE(form.HomeToRoot->isEnabled());
        form.UseProxy->click();
        form.UseDialUp->click();
        form.UseBrowser->click();
        EXPECT_TRUE(form.ProxyName->isEnabled());
        EXPECT_TRUE(form.ProxyPort->isEnabled());
        EXPECT_TRUE(form.ProxyUsername->isEnabled());
        EXPECT_TRUE(form.ProxyPassword->isEnabled());
        EXPECT_FALSE(form.PhoneBook->isEnabled());
        EXPECT_FALSE(form.Silent->isEnabled());
        EXPECT_FALSE(form.Disconnect->isEnabled());
        EXPECT_FALSE(form.HomeToRoot->isEnabled());
    }});
}

// What a stored value shows as and how it is stored back after OK.
struct RoundTripRow {
    // Becomes the last part of the test's name through the generator at the end of the list, so it
    // must be unique among the rows and made of characters GoogleTest accepts in a name.
    const char* name;
    std::function<void()> store;        // settings before the run
    std::function<void(TOptions&)> on;  // the shown controls (and what the user does)
    std::function<void()> stored;       // settings after OK
};

// Joins the dialog fixture with GoogleTest's parameter interface, so that a row's test has Run,
// ClickOk and the form at hand.
class OptionsRoundTrip : public OptionsDialog, public ::testing::WithParamInterface<RoundTripRow> {};

TEST_P(OptionsRoundTrip, ShowsAndStoresBack) {
    // The order matters: the settings are stored first because the run loads the controls from
    // them, and the result is checked after Run because OK writes it back.
    GetParam().store();
    ASSERT_TRUE(Run({[&] {
        GetParam().on(form);
        ClickOk();
    }}));
    GetParam().stored();
}

// A function rather than a string, so the text is built when a row runs and not while the test
// program's globals are being initialised.
const auto kIEAgent = [] { return BuildUserAgent(1, {}); };

INSTANTIATE_TEST_SUITE_P(
    Rows, OptionsRoundTrip,
    ::testing::Values(
        RoundTripRow{"DialLowMedShowsPageLoadAndBecomesMedium",
                     [] { Settings::DialProtection = TDialProtection::LowMed; },
                     [](TOptions& f) { EXPECT_TRUE(f.DialPageLoad->isChecked()); },
                     [] { EXPECT_EQ(Settings::DialProtection, TDialProtection::Medium); }},
        RoundTripRow{"DialLowBecomesMedium", [] { Settings::DialProtection = TDialProtection::Low; },
                     [](TOptions& f) { EXPECT_TRUE(f.DialPageLoad->isChecked()); },
                     [] { EXPECT_EQ(Settings::DialProtection, TDialProtection::Medium); }},
        RoundTripRow{"DialNoneStaysNone", [] { Settings::DialProtection = TDialProtection::None; },
                     [](TOptions& f) { EXPECT_TRUE(f.DialNone->isChecked()); },
                     [] { EXPECT_EQ(Settings::DialProtection, TDialProtection::None); }},
        RoundTripRow{"DialTotalStaysTotal", [] { Settings::DialProtection = TDialProtection::Total; },
                     [](TOptions& f) { EXPECT_TRUE(f.DialLink->isChecked()); },
                     [] { EXPECT_EQ(Settings::DialProtection, TDialProtection::Total); }},
        RoundTripRow{"DialChosenByTheUser", [] { Settings::DialProtection = TDialProtection::None; },
                     [](TOptions& f) { f.DialLink->click(); },
                     [] { EXPECT_EQ(Settings::DialProtection, TDialProtection::Total); }},
        RoundTripRow{"NegatedLimitShowsItsValueUnticked",
                     [] { Settings::SchMaxAllFiles = Settings::TLimit::FromStored(-2000); },
                     [](TOptions& f) {
                         // The sign of the stored number carries the tick: -2000 shows as 2000
                         // with the box clear, and OK turns it back into -2000.
                         EXPECT_EQ(f.SchMaxAllFiles->value(), 2000);
                         EXPECT_FALSE(f.SchDoMaxAllFiles->isChecked());
                     },
                     [] { EXPECT_EQ(Settings::SchMaxAllFiles.Stored(), -2000); }},
        RoundTripRow{"LimitSwitchedOffAtZeroStaysOff",
                     [] {
                         Settings::SchMaxTime = {0, true};
                     },
                     [](TOptions& f) {
                         EXPECT_TRUE(f.SchDoMaxTime->isChecked());
                         f.SchDoMaxTime->click();
                     },
                     [] {
                         // Compared as a whole limit and not through Stored(): an unticked limit
                         // is stored negated, and as -0 equals 0 the number could not show that
                         // the tick has gone.
                         EXPECT_EQ(Settings::SchMaxTime, (Settings::TLimit{0, false}));
                     }},
        RoundTripRow{"LimitsTickedAndUnticked",
                     [] {
                         Settings::SchMaxTime = {180, true};
                         Settings::SchMaxSiteFiles = {1000, false};
                     },
                     [](TOptions& f) {
                         // The clicks swap both ticks. 180 was on and goes off, which stores -180;
                         // 1000 was off and goes on, and with the value changed to 50 it stores
                         // 50.
                         f.SchDoMaxTime->click();
                         f.SchDoMaxSiteFiles->click();
                         f.SchMaxSiteFiles->setValue(50);
                     },
                     [] {
                         EXPECT_EQ(Settings::SchMaxTime.Stored(), -180);
                         EXPECT_EQ(Settings::SchMaxSiteFiles.Stored(), 50);
                     }},
        RoundTripRow{"SocksLevelOfTheList", [] { Settings::SocksLevel = "4A"; },
                     [](TOptions& f) { EXPECT_EQ(f.SocksLevel->currentText(), "4A"); },
                     [] { EXPECT_EQ(Settings::SocksLevel, "4A"); }},
        RoundTripRow{"SocksLevelNotInTheListBecomes5", [] { Settings::SocksLevel = "4a"; },
                     [](TOptions& f) { EXPECT_EQ(f.SocksLevel->currentText(), "5"); },
                     [] { EXPECT_EQ(Settings::SocksLevel, "5"); }},
        RoundTripRow{"AgentIEShowsItsTextGreyed",
                     [] {
                         Settings::Referer = 1;
                         // A text that does not belong to agent 1. The dialog must show the
                         // agent's own text instead, and OK must replace this one in the settings.
                         Settings::CustomReferer = "left over";
                     },
                     [](TOptions& f) {
                         EXPECT_TRUE(f.RefererIE->isChecked());
                         EXPECT_EQ(f.RefererText->text().toStdString(), kIEAgent());
                         EXPECT_FALSE(f.RefererText->isEnabled());
                     },
                     [] {
                         EXPECT_EQ(Settings::Referer, 1);
                         EXPECT_EQ(Settings::CustomReferer, kIEAgent());
                     }},
        RoundTripRow{"AgentChosenIEThenCustomKeepsTheTextEditable", [] { Settings::Referer = 0; },
                     [](TOptions& f) {
                         // Choosing the built-in agent fills in its text and greys the box.
                         // Choosing the custom one afterwards only enables the box, so the user
                         // can start from the text already there.
                         f.RefererIE->click();
                         EXPECT_EQ(f.RefererText->text().toStdString(), kIEAgent());
                         EXPECT_FALSE(f.RefererText->isEnabled());
                         f.RefererCustom->click();
                         EXPECT_EQ(f.RefererText->text().toStdString(), kIEAgent());
                         EXPECT_TRUE(f.RefererText->isEnabled());
                         f.RefererText->setText("Mine/2.0");
                     },
                     [] {
                         EXPECT_EQ(Settings::Referer, 3);
                         EXPECT_EQ(Settings::CustomReferer, "Mine/2.0");
                     }},
        RoundTripRow{"AgentCustomKeepsItsText",
                     [] {
                         Settings::Referer = 3;
                         Settings::CustomReferer = "Custom/1";
                     },
                     [](TOptions& f) {
                         EXPECT_EQ(f.RefererText->text(), "Custom/1");
                         EXPECT_TRUE(f.RefererText->isEnabled());
                     },
                     [] {
                         EXPECT_EQ(Settings::Referer, 3);
                         EXPECT_EQ(Settings::CustomReferer, "Custom/1");
                     }},
        RoundTripRow{"AgentOutsideTheFourIsTheOwnOne",
                     [] {
                         // The four buttons stand for 0 to 3, so 9 matches none. The dialog falls
                         // back to agent 0, and OK stores both that number and its text, dropping
                         // "odd".
                         Settings::Referer = 9;
                         Settings::CustomReferer = "odd";
                     },
                     [](TOptions& f) { EXPECT_TRUE(f.RefererVantrel->isChecked()); },
                     [] {
                         EXPECT_EQ(Settings::Referer, 0);
                         EXPECT_EQ(Settings::CustomReferer, BuildUserAgent(0, {}));
                     }},
        RoundTripRow{"RangeAndSpeedButtons",
                     [] {
                         // The numbers follow the buttons: range 0 is WholeSite and 1 is
                         // SinglePage, speed 2 is TextOnly and 1 is NoLarge. Each click therefore
                         // changes its setting to 1.
                         Settings::DefaultRange = 0;
                         Settings::DefaultSpeed = 2;
                     },
                     [](TOptions& f) {
                         EXPECT_TRUE(f.WholeSite->isChecked());
                         EXPECT_TRUE(f.TextOnly->isChecked());
                         f.SinglePage->click();
                         f.NoLarge->click();
                     },
                     [] {
                         EXPECT_EQ(Settings::DefaultRange, 1);
                         EXPECT_EQ(Settings::DefaultSpeed, 1);
                     }},
        RoundTripRow{"PortWithBlanksIsStoredPlain", [] { Settings::ProxyPort = " 8080 "; }, [](TOptions&) {},
                     [] { EXPECT_EQ(Settings::ProxyPort, "8080"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Proxy ports: only a whole number from 1 to 65535 stores, whether a proxy is used or not.
struct PortRow {
    const char* name;
    const char* text;
    // Varied between rows to show that the port is checked even with the proxy box clear.
    bool useProxy;
};

class OptionsBadPort : public OptionsDialog, public ::testing::WithParamInterface<PortRow> {};

TEST_P(OptionsBadPort, ShowsTheMessageAndTheDialogAgainThenCancelStoresNothing) {
    Settings::ProxyPort = "80";
    Settings::Retries = 25;
    const std::string before = Snapshot();
    // Queued beforehand, because the message box comes up inside Run, between the two showings,
    // when the test body has no chance to answer it.
    ui.Answer(plat::mrOk);
    std::string shownAgain;
    EXPECT_FALSE(Run({[&] {
                          form.UseProxy->setChecked(GetParam().useProxy);
                          form.ProxyPort->setText(GetParam().text);
                          // A valid change made beside the bad port. It must still be in the
                          // control at the second showing, which proves the dialog was not
                          // reloaded from Settings, and it must not be in the settings after
                          // Cancel.
                          form.Retries->setValue(3);
                          ClickOk();
                      },
                      [&] {
                          shownAgain = form.ProxyPort->text().toStdString();
                          EXPECT_EQ(form.Retries->value(), 3);
                          form.Cancel->click();
                      }}));
    // The box keeps exactly what was typed, blanks included: the row with two spaces must come
    // back as two spaces, not trimmed.
    EXPECT_EQ(shownAgain, GetParam().text);
    const auto messages = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Proxy port doesn't contain a valid number");
    EXPECT_EQ(messages[0].type, plat::mtError);
    EXPECT_EQ(messages[0].helpContext, 10060);
    EXPECT_EQ(Snapshot(), before);
}

// The rows sit around the edges of the rule: 0 and 65536 lie just outside the range, the
// twenty-digit number is too big even for 64 bits, and "$50" would be 80 if it were read as
// hexadecimal.
INSTANTIATE_TEST_SUITE_P(Rows, OptionsBadPort,
                         ::testing::Values(PortRow{"Letter", "8o", true},
                                           PortRow{"EmptyWithoutProxy", "", false},
                                           PortRow{"Blanks", "  ", true}, PortRow{"Zero", "0", true},
                                           PortRow{"AboveTheLastPort", "65536", true},
                                           PortRow{"Negative", "-80", false}, PortRow{"Hex", "$50", true},
                                           PortRow{"Huge", "99999999999999999999", true},
                                           PortRow{"TwoNumbers", "80 81", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyPortText, AcceptsThePortRange) {
    std::string port;
    EXPECT_TRUE(ProxyPortFromText("1", port));
    EXPECT_EQ(port, "1");
    // Surrounding white space and leading zeros are accepted but not kept: a tab, "065535" and a
    // blank give "65535". A plus sign is refused, even though the number after it is in range.
    EXPECT_TRUE(ProxyPortFromText("\t065535 ", port));
    EXPECT_EQ(port, "65535");
    EXPECT_FALSE(ProxyPortFromText("65536", port));
    EXPECT_FALSE(ProxyPortFromText("+80", port));
}

// The refused first OK must not spoil the run: the second showing corrects the port, and
// ExecuteOptions then returns true and stores it.
TEST_F(OptionsDialog, AValidPortAfterTheMessageStores) {
    ui.Answer(plat::mrOk);
    EXPECT_TRUE(Run({[&] {
                         form.ProxyPort->setText("x");
                         ClickOk();
                     },
                     [&] {
                         form.ProxyPort->setText("8080");
                         ClickOk();
                     }}));
    EXPECT_EQ(Settings::ProxyPort, "8080");
}

// The same form object is run twice. After the cancelled first run its control still held 3, so
// seeing 25, the value after a reset, proves that the next run loads the settings afresh.
TEST_F(OptionsDialog, EveryRunReloadsFromTheSettings) {
    Run({[&] {
        form.Retries->setValue(3);
        form.Cancel->click();
    }});
    EXPECT_EQ(Settings::Retries, 25);
    Run({[&] { EXPECT_EQ(form.Retries->value(), 25); }});
}

class OptionsPhoneBook : public OptionsDialog {
  protected:
    // By the time this body runs the base fixture has built the form, and fake and ras exist as
    // well, so the entries are in place before the form is handed its dial-up access.
    OptionsPhoneBook() {
        fake.AddEntry("Home");
        fake.AddEntry("Office");
        form.SetRas(&ras);
    }
    testsupport::FakeRas fake;
    // Must stay below fake, whose address it takes when it is constructed.
    plat::TRAS ras{&fake};
};

TEST_F(OptionsPhoneBook, SelectsTheStoredEntryElseTheFirst) {
    Settings::UseDialup = true;
    Settings::Connection = "Office";
    Run({[&] {
        EXPECT_EQ(form.PhoneBook->count(), 2);
        EXPECT_EQ(form.PhoneBook->currentText(), "Office");
        ClickOk();
    }});
    EXPECT_EQ(Settings::Connection, "Office");

    // No entry has this name, so the list falls back to its first one, and OK then overwrites the
    // stored name with "Home".
    Settings::Connection = "Gone";
    Run({[&] {
        EXPECT_EQ(form.PhoneBook->count(), 2);  // refilled, not added to
        EXPECT_EQ(form.PhoneBook->currentText(), "Home");
        ClickOk();
    }});
    EXPECT_EQ(Settings::Connection, "Home");
}

TEST_F(OptionsDialog, AnEmptyPhoneBookStoresNoConnection) {
    Settings::Connection = "Home";
    // Stands for a phone book that cannot be read: no entries and a false result. With nothing to
    // select, OK clears the stored "Home" instead of keeping it.
    Settings::PhoneBook = [](std::vector<std::string>& e) {
        e.clear();
        return false;
    };
    Run({[&] {
        EXPECT_EQ(form.PhoneBook->count(), 0);
        ClickOk();
    }});
    EXPECT_EQ(Settings::Connection, "");
}

TEST_F(OptionsDialog, BrowseStartsAtTheRootFolderWhenItExists) {
    const std::string root = dir.path().toStdString();
    Settings::DefaultRoot = root;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/chosen")));
    // One answer for each click on Browse, in order: the first picks the new folder, the empty
    // second one acts as a cancel.
    ui.AnswerFolder(root + "/chosen").AnswerFolder("");
    Run({[&] {
        form.Browse->click();
        EXPECT_EQ(form.DefaultRoot->text().toStdString(), root + "/chosen");
        // Removed between the two clicks, so the box now names a folder that does not exist and
        // the next browse has to start somewhere else.
        ASSERT_TRUE(QDir(QString::fromStdString(root + "/chosen")).removeRecursively());
        form.Browse->click();  // the box's folder is gone: starts at home
        EXPECT_EQ(form.DefaultRoot->text().toStdString(), root + "/chosen");  // cancelled: kept
        ClickOk();
    }});
    const auto calls = ui.CallsOf(UiCall::BrowseForFolder);
    ASSERT_EQ(calls.size(), 2u);
    // For a folder call the recorded caption holds the folder the browsing started from: the
    // stored root first, then the home folder.
    EXPECT_EQ(calls[0].caption, root);
    EXPECT_EQ(calls[1].caption, QDir::homePath().toStdString());
    // OK stores the folder named in the box although it was deleted during the run; the dialog
    // does not require it to exist.
    EXPECT_EQ(Settings::DefaultRoot, root + "/chosen");
}

}  // namespace
