/*
 * These tests drive the dial-up windows against a fake telephone service, so no modem or real
 * connection is involved. Dial and Execute block until their window closes, so a test first queues
 * the answers to message boxes, the service's script and the steps to take in a window, then makes
 * the call. What happens in between is captured by callbacks, timers and modal steps, and is
 * compared after the call returns. The fixture shares one fake service, one connection object and
 * one connecting window between these parts, and gives each test its own settings key.
 */
#include "vantrel/ui/dialup/ConnectForm.h"
#include "vantrel/ui/dialup/ConnectingForm.h"

#include "platform/core/Paths.h"
#include "platform/sys/Ras.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRas.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace {

using testsupport::FakeRas;
using testsupport::ModalSteps;
using testsupport::UiCall;

// Compared in full with the message box text, so the double spaces and the quotes around ISP
// count. The two literals join into one string with no line break.
const char* const kOtherIspQuestion =
    "A connection is already open to another ISP.  Press Yes to use this connection, No to hang up and dial "
    "'ISP'.";

// A fake service with the entries "ISP" and "Other", and the dial-up windows over it.
class DialUp : public ::testing::Test {
  protected:
    // Stored dial details live under ParamsKey. A new number for each fixture, DialUpTest0 and
    // then DialUpTest1, keeps one test from loading the password another test saved.
    DialUp() {
        fake.AddEntry("ISP", "555-0100");
        fake.AddEntry("Other", "555-0200");
        ras.ParamsKey = "Software\\DialUpTest" + std::to_string(counter++);
    }
    int MessageCount() const { return static_cast<int>(ui.CallsOf(UiCall::MessageDlg).size()); }

    // Static because the test framework builds a new fixture object for every test; an ordinary
    // member would start at 0 each time.
    static inline int counter = 0;
    testsupport::ScriptedUi ui;
    // Declaration order matters: ras points to fake and connecting refers to ras, so each must be
    // built after, and destroyed before, the one it uses.
    FakeRas fake;
    plat::TRAS ras{&fake};
    TConnecting connecting{ras};
};

// What Dial (entry "ISP", checking open connections) does with the connections already open.
struct ReuseRow {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::vector<const char*> open;
    bool silent;
    // Also sets the expected number of boxes: with no value nothing is queued and no question may
    // appear, otherwise exactly one.
    std::optional<plat::TModalResult> answer;  // to the other-ISP question
    int result;
    int dials;        // dials made
    int takenOpen;    // position among the open connections of the one used; -1 none
    bool hungUpOpen;  // the first open connection was hung up
};
// WithParamInterface adds only the parameter, since DialUp already derives from Test.
class DialUpReuse : public DialUp, public ::testing::WithParamInterface<ReuseRow> {};

TEST_P(DialUpReuse, OpenConnections) {
    const ReuseRow& row = GetParam();
    std::vector<std::intptr_t> handles;
    for (const char* e : row.open) handles.push_back(fake.AddOpenConnection(e));
    if (row.answer) ui.Answer(*row.answer);
    connecting.Silent = row.silent;
    bool windowShown = false;
    // Visibility has to be sampled during the dial, because the window is hidden again by the time
    // Dial returns.
    fake.OnDial = [&](const FakeRas::DialCall&) { windowShown = connecting.isVisible(); };

    EXPECT_EQ(connecting.Dial("ISP", true), row.result);

    EXPECT_EQ(static_cast<int>(fake.Dials().size()), row.dials);
    if (row.dials) {
        EXPECT_TRUE(windowShown);
    }
    if (row.takenOpen >= 0) {
        EXPECT_EQ(ras.CurrentHandle(), handles[static_cast<size_t>(row.takenOpen)]);
    }
    // The two empty checks come first so that neither index is read from an empty list. Rows with
    // nothing open therefore count as not hung up.
    const bool hungUp = !handles.empty() && !fake.HangUps().empty() && fake.HangUps()[0] == handles[0];
    EXPECT_EQ(hungUp, row.hungUpOpen);
    auto boxes = ui.CallsOf(UiCall::MessageDlg);
    // A fatal check, so a missing box ends the test before boxes[0] is read.
    ASSERT_EQ(boxes.size(), row.answer ? 1u : 0u);
    if (row.answer) {
        EXPECT_EQ(boxes[0].text, kOtherIspQuestion);
        EXPECT_EQ(boxes[0].type, plat::mtConfirmation);
        EXPECT_EQ(boxes[0].buttons, plat::mbYesNoCancel);
    }
    EXPECT_FALSE(connecting.isVisible());
}

// For example, LastOfTheSameEntryUsed opens ISP, Other and ISP as handles 0, 1 and 2. Dial must
// return 0 without dialling and leave handle 2 current, so the newest match wins. With only other
// entries open and Silent set, the first one is taken instead and no question is asked.
INSTANTIATE_TEST_SUITE_P(
    Table, DialUpReuse,
    ::testing::Values(
        ReuseRow{"NothingOpenDials", {}, false, std::nullopt, 0, 1, -1, false},
        ReuseRow{"SameEntryUsedWithoutWindow", {"ISP"}, false, std::nullopt, 0, 0, 0, false},
        ReuseRow{"LastOfTheSameEntryUsed", {"ISP", "Other", "ISP"}, false, std::nullopt, 0, 0, 2, false},
        ReuseRow{"OtherYesUsesIt", {"Other"}, false, plat::mrYes, 0, 0, 0, false},
        ReuseRow{"OtherNoHangsUpAndDials", {"Other"}, false, plat::mrNo, 0, 1, -1, true},
        ReuseRow{"OtherCancelGivesOne", {"Other"}, false, plat::mrCancel, 1, 0, -1, false},
        ReuseRow{"OtherSilentUsesFirst", {"Other", "Third"}, true, std::nullopt, 0, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialUp, IsDialUpConnected) {
    EXPECT_FALSE(IsDialUpConnected(ras));
    fake.AddOpenConnection("ISP");
    EXPECT_TRUE(IsDialUpConnected(ras));
}

TEST_F(DialUp, AlwaysBusyLineGivesTenAttempts) {
    fake.Script = FakeRas::BusyScript();
    // Overrides the 555-0100 stored with the entry, which the recorded dials and the log both
    // confirm.
    connecting.PhoneNumber = "555-7777";
    std::vector<QString> labels;
    // The label is read at the moment of each dial, while it still shows that attempt's number.
    fake.OnDial = [&](const FakeRas::DialCall&) { labels.push_back(connecting.LabAttempt->text()); };
    // One answer is enough for ten attempts: a busy line is retried without a message, and only
    // the final failure is reported.
    ui.Answer(plat::mrOk);

    EXPECT_EQ(connecting.Dial("ISP", false), TConnecting::crFailed);

    ASSERT_EQ(labels.size(), 10u);
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(labels[static_cast<size_t>(n - 1)], QString("Attempt %1 of 10").arg(n));
    for (const auto& d : fake.Dials()) EXPECT_EQ(d.phoneNumber, "555-7777");
    auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to connect: The line is busy.");
    EXPECT_EQ(connecting.FailureText, "The line is busy.");
    EXPECT_EQ(connecting.Status->text(), "Unable to connect");
    EXPECT_FALSE(connecting.isVisible());
    // The log holds the latest dial.
    EXPECT_EQ(ras.LogFileName, plat::ProgramFolder("vantrel") + "/ras.log");
    const std::string log = testfiles::readAll(ras.LogFileName);
    EXPECT_NE(log.find("Dialling \"ISP\" at 555-7777\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error 676: The line is busy.\r\n"), std::string::npos) << log;
}

TEST_F(DialUp, SilentDialThatCannotStart) {
    fake.StartError = plat::RAS_ERROR_NO_DIALTONE;
    connecting.Silent = true;
    EXPECT_EQ(connecting.Dial("ISP", false), TConnecting::crFailed);
    // The counter has moved one past the tenth and last attempt.
    EXPECT_EQ(connecting.Attempt, 11);
    EXPECT_EQ(MessageCount(), 0);
    EXPECT_EQ(connecting.FailureText, plat::RasErrorText(plat::RAS_ERROR_NO_DIALTONE));

    // Not silent: each attempt that could not start says so, and so does the end.
    connecting.Silent = false;
    // Ten attempts that could not start plus the closing message make 11. The count below covers
    // the whole test, but the silent dial added none.
    for (int i = 0; i < 11; ++i) ui.Answer(plat::mrOk);
    EXPECT_EQ(connecting.Dial("ISP", false), TConnecting::crFailed);
    EXPECT_EQ(MessageCount(), 11);
}

TEST_F(DialUp, ConnectsShowingEachStateAndKeepsNoEventsAfterwards) {
    // Every text the status line shows while the window is open.
    QStringList states;
    // A zero interval fires on each pass of the event loop, so the status is sampled while Dial is
    // waiting. Only changes are kept, and the visibility test leaves out the final "Connected",
    // set once the window is no longer seen open.
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (connecting.isVisible() && (states.isEmpty() || states.back() != connecting.Status->text()))
            states << connecting.Status->text();
    });
    watch.start();
    EXPECT_EQ(connecting.Dial("ISP", false), TConnecting::crConnected);
    watch.stop();
    EXPECT_EQ(states, (QStringList{"Openning connection", "Dialing", "Verifying username and password"}));
    EXPECT_EQ(connecting.Status->text(), "Connected");
    EXPECT_EQ(connecting.Connection->text(), "ISP");
    EXPECT_EQ(fake.Dials().size(), 1u);
    EXPECT_TRUE(ras.HasConnection());

    // The line drops hours later: no window is ended or shown, nothing is asked.
    EXPECT_FALSE(ras.OnDisconnected || ras.OnStateChange || ras.OnConnected);
    // Sent on the handle of the finished dial; the event loop is then run so that any late
    // reaction would show before the checks.
    fake.Report(fake.Dials()[0].handle, {plat::RASCS_Disconnected, 0});
    testsupport::Pump(20);
    EXPECT_FALSE(connecting.isVisible());
    EXPECT_EQ(connecting.Result, TConnecting::crConnected);
    EXPECT_EQ(connecting.Status->text(), "Connected");
    EXPECT_EQ(MessageCount(), 0);
}

TEST_F(DialUp, CancelEndsTheAttemptsAndHangsUp) {
    fake.Script = {{plat::RASCS_PortOpened, 0}};  // then nothing: the line never answers
    fake.OnDial = [&](const FakeRas::DialCall&) {
        // The timer puts the click after the dial call has returned, when Dial is waiting for the
        // line to answer.
        QTimer::singleShot(5, [this] { connecting.Cancel->click(); });
    };
    ui.Answer(plat::mrOk);
    EXPECT_EQ(connecting.Dial("ISP", false), TConnecting::crCancelled);
    // A cancel must not lead to a second attempt, though it still ends with the failure message.
    EXPECT_EQ(fake.Dials().size(), 1u);
    ASSERT_FALSE(fake.HangUps().empty());
    EXPECT_EQ(fake.HangUps()[0], fake.Dials()[0].handle);
    auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(boxes[0].text.rfind("Unable to connect: ", 0), 0u);
}

TEST_F(DialUp, ConnectDialogDialsTheChosenEntryWithTheTypedDetails) {
    // "Other" has a remembered password from an earlier run.
    ras.EntryName = "Other";
    ras.UserName = "olduser";
    ras.Password = "oldpass";
    ras.RememberPassword = true;
    ASSERT_TRUE(ras.SetDialParams());

    TConnect dialog(connecting);
    QStringList items;
    QString loadedUser, loadedPassword;
    bool loadedRemember = false;
    ModalSteps steps({[&] {
        for (int i = 0; i < dialog.Connection->count(); ++i) items << dialog.Connection->itemText(i);
        // Choosing the entry loads its stored details, so it must come before they are read and
        // before the new ones are typed over them.
        dialog.Connection->setCurrentText("Other");
        loadedUser = dialog.Username->text();
        loadedPassword = dialog.Password->text();
        loadedRemember = dialog.Remember->isChecked();
        dialog.Username->setText("carol");
        dialog.Password->setText("typed");
        dialog.Remember->setChecked(false);
        dialog.Number->setText("555-4242");
        dialog.OK->click();
    }});
    EXPECT_EQ(dialog.Execute("ISP"), TConnecting::crConnected);

    EXPECT_EQ(items, (QStringList{"ISP", "Other"}));
    EXPECT_EQ(loadedUser, "olduser");
    EXPECT_EQ(loadedPassword, "oldpass");
    EXPECT_TRUE(loadedRemember);
    EXPECT_EQ(dialog.Password->echoMode(), QLineEdit::Password);
    ASSERT_EQ(fake.Dials().size(), 1u);
    EXPECT_EQ(fake.Dials()[0].entry, "Other");
    EXPECT_EQ(fake.Dials()[0].userName, "carol");
    EXPECT_EQ(fake.Dials()[0].password, "typed") << "Remember off must not dial without the password";
    EXPECT_EQ(fake.Dials()[0].phoneNumber, "555-4242");

    // Remember off removed the stored password; the user name stays.
    plat::TRAS later(&fake);
    later.ParamsKey = ras.ParamsKey;
    later.EntryName = "Other";
    ASSERT_TRUE(later.GetDialParams());
    EXPECT_EQ(later.UserName, "carol");
    EXPECT_EQ(later.Password, "");
    EXPECT_FALSE(later.RememberPassword);
}

TEST_F(DialUp, ConnectDialogShowsAgainAfterAFailedDialAndChecksTheChosenEntry) {
    fake.Script = FakeRas::BusyScript();
    ui.Answer(plat::mrOk);  // "Unable to connect: ..."
    TConnect dialog(connecting);
    int shown = 0;
    ModalSteps steps(&dialog, {[&] {
                                   ++shown;
                                   dialog.OK->click();  // ten busy attempts
                               },
                               [&] {
                                   ++shown;
                                   // Meanwhile a connection of "Other" came up; choosing it uses it.
                                   fake.AddOpenConnection("Other");
                                   dialog.Connection->setCurrentText("Other");
                                   dialog.OK->click();
                               }});
    EXPECT_EQ(dialog.Execute("ISP"), TConnecting::crConnected);
    EXPECT_EQ(shown, 2);
    // All ten come from the first OK; the second reuses the open connection and adds none.
    EXPECT_EQ(fake.Dials().size(), 10u);
    EXPECT_EQ(ras.EntryName, "Other");
    EXPECT_EQ(ras.CurrentHandle(), ras.Connections.back().Handle);
}

TEST_F(DialUp, ConnectDialogCancelDialsNothing) {
    TConnect dialog(connecting);
    // No message box answer is queued, as closing the dialog this way asks nothing.
    ModalSteps steps({[&] { dialog.Cancel->click(); }});
    EXPECT_EQ(dialog.Execute("Nowhere"), TConnecting::crCancelled);
    EXPECT_EQ(dialog.Connection->currentText(), "ISP") << "an entry not listed selects the first";
    EXPECT_TRUE(fake.Dials().empty());
}

}  // namespace
