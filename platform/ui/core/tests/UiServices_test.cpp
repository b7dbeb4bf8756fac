// The UI services seam with scripted answers, and the headless form.
#include "platform/ui/core/UiServices.h"
#include "platform/core/DateTime.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <thread>

using namespace plat;
using testsupport::ScriptedUi;
using testsupport::UiCall;

TEST(ScriptedUi, AnswersInOrderAndRecordsEachCall) {
    ScriptedUi ui;
    // Each question takes the next answer in line. ShellExecute and ShowHelp need none but are
    // recorded too, so four answers go with six calls.
    ui.Answer(mrNo).AnswerBox(IDCANCEL).AnswerInput(true, "new value").AnswerFolder("/tmp/x");
    EXPECT_EQ(MessageDlg("Delete the site?", mtConfirmation, mbYesNoCancel, 10010), mrNo);
    EXPECT_EQ(MessageBox(nullptr, "Cannot create file.", "Error", MB_OKCANCEL | MB_ICONERROR), IDCANCEL);
    std::string v = "old";
    EXPECT_TRUE(InputQuery("Rename", "New name:", v));
    EXPECT_EQ(v, "new value");
    EXPECT_EQ(BrowseForFolder("Pick", "/tmp"), "/tmp/x");
    EXPECT_TRUE(ShellExecute("explore", "/tmp/x"));
    ShowHelp(42);

    ASSERT_EQ(ui.Calls().size(), 6u);
    const UiCall& dlg = ui.Calls()[0];
    EXPECT_EQ(dlg.kind, UiCall::MessageDlg);
    EXPECT_EQ(dlg.text, "Delete the site?");
    EXPECT_EQ(dlg.type, mtConfirmation);
    EXPECT_EQ(dlg.buttons, mbYesNoCancel);
    EXPECT_EQ(dlg.helpContext, 10010);
    EXPECT_EQ(ui.Calls()[1].caption, "Error");
    EXPECT_EQ(ui.Calls()[1].flags, MB_OKCANCEL | MB_ICONERROR);
    // The recorded value is the text passed in, not the answer that replaced it.
    EXPECT_EQ(ui.Calls()[2].value, "old");
    // A shell call is recorded with its verb as the caption and its target as the text.
    EXPECT_EQ(ui.Calls()[4].caption, "explore");
    EXPECT_EQ(ui.Calls()[4].text, "/tmp/x");
    EXPECT_EQ(ui.CallsOf(UiCall::Help).at(0).helpContext, 42);
}

TEST(ScriptedUi, CancelledInputLeavesTheValue) {
    ScriptedUi ui;
    ui.AnswerInput(false, "ignored");
    std::string v = "kept";
    EXPECT_FALSE(InputQuery("Rename", "New name:", v));
    EXPECT_EQ(v, "kept");
}

// Each misuse fails the test at once and the dialog still returns its cancel answer.
TEST(ScriptedUi, DialogWithoutAnswerFailsTheTest) {
    ScriptedUi ui;
    TModalResult r = mrNone;
    EXPECT_NONFATAL_FAILURE(r = MessageDlg("Unexpected", mtWarning, {mbYes, mbNo}, 0),
                            "MessageDlg asked with no scripted answer: \"Unexpected\"");
    // With no Cancel button among Yes and No, the cancel answer falls to No.
    EXPECT_EQ(r, mrNo);
    EXPECT_NONFATAL_FAILURE(r = MessageBox(nullptr, "Box", "Error", MB_OK | MB_ICONERROR),
                            "MessageBox asked with no scripted answer");
    // TModalResult is a plain int, so r can hold an ID result as well; a box with only OK has IDOK
    // as its cancel answer.
    EXPECT_EQ(r, IDOK);
    // A call is recorded even when no answer was scripted for it.
    EXPECT_EQ(ui.Calls().size(), 2u);
}

TEST(ScriptedUi, AnswerOfTheWrongKindOrButtonFailsTheTest) {
    ScriptedUi ui;
    ui.AnswerBox(IDOK);
    EXPECT_NONFATAL_FAILURE(MessageDlg("Q", mtConfirmation, mbOKCancel, 0),
                            "the next scripted answer is for MessageBox");
    // Drops what is left of the box answer, so it can neither meet the next question nor count as
    // unused at the end.
    ui.ClearAnswers();
    ui.Answer(mrYes);
    TModalResult r = mrNone;
    EXPECT_NONFATAL_FAILURE(r = MessageDlg("Q", mtConfirmation, mbOKCancel, 0), "mrYes is not a button");
    EXPECT_EQ(r, mrCancel);
}

TEST(ScriptedUi, UnusedAnswersFailWhenItGoes) {
    // The unused answer is reported when ui is destroyed, so its whole lifetime has to lie inside
    // the checked statement.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedUi ui;
            ui.Answer(mrOk);
        },
        "1 scripted UI answer(s) left unused");
}

TEST(ScriptedUi, RestoresThePreviousServices) {
    UiServices* outer = &Ui();
    {
        ScriptedUi inner;
        EXPECT_EQ(&Ui(), &inner);
    }
    EXPECT_EQ(&Ui(), outer);
}

TEST(ScriptedUi, ClockMovesOnlyWhenTold) {
    ScriptedUi ui;
    // Advancing by zero puts the clock under the script's control without moving it, so the three
    // readings below start from a clock that stands still and the differences can be compared
    // exactly.
    ui.Advance(std::chrono::milliseconds(0));
    const auto t0 = WallClock();
    const TDateTime d0 = Now();
    const auto ticks = TickCount();
    ui.Advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(WallClock() - t0, std::chrono::milliseconds(1500));
    // Now() counts in days, so 1500 ms is about 0.0000174 of a day; scaling back to milliseconds
    // leaves a small rounding error, hence the tolerance.
    EXPECT_NEAR((Now() - d0) * MSecsPerDay, 1500.0, 0.5);
    EXPECT_EQ(TickCount() - ticks, 1500);
}

// The date-time clock is the scripted one, and the previous clock comes back afterwards.
TEST(ScriptedUi, SetsTheDateTimeClock) {
    TDateTime noon = 0;
    ASSERT_TRUE(TryEncodeDate(2004, 2, 29, noon));
    // Whole days are the date and the fraction is the time of day, so adding 0.5 gives noon and
    // Date() below must give the value without it.
    noon += 0.5;
    {
        ScriptedUi ui;
        // The scripted clock takes a system time point, so the local noon is converted to Unix
        // seconds first; Now() then gives local noon again in whatever time zone the test runs.
        ui.SetNow(std::chrono::system_clock::time_point(std::chrono::seconds(LocalDateTimeToUnix(noon))));
        EXPECT_NEAR(Now(), noon, 1.0 / MSecsPerDay);
        EXPECT_EQ(Date(), noon - 0.5);
        {
            ScriptedUi inner;
            EXPECT_GT(Now(), noon + 365);  // the real clock until told otherwise
        }
        // The inner object's end brings back the outer one's set time, not the real clock.
        EXPECT_NEAR(Now(), noon, 1.0 / MSecsPerDay);
    }
    EXPECT_GT(Now(), noon + 365);
}

// Without any services (an engine run headless) questions get their cancel answer.
TEST(HeadlessUi, AnswersWithTheCancelButton) {
    // Null installs the headless form; the previous services are kept to be put back at the end,
    // since later tests share this global.
    UiServices* saved = SetUiServices(nullptr);
    EXPECT_EQ(MessageDlg("q", mtConfirmation, mbYesNoCancel), mrCancel);
    // The cancel answer is Cancel, else No, else OK: Yes/No gives mrNo, and a lone OK gives mrOk.
    EXPECT_EQ(MessageDlg("q", mtConfirmation, {mbYes, mbNo}), mrNo);
    EXPECT_EQ(MessageDlg("q", mtInformation, mbOK), mrOk);
    EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_ABORTRETRYIGNORE), IDABORT);
    std::string v = "x";
    EXPECT_FALSE(InputQuery("c", "p", v));
    EXPECT_EQ(BrowseForFolder("t", "/"), "");
    SetUiServices(saved);
}

// A run nobody watches: the program's services are never asked a question (the scripted
// ones fail the test when asked), each question gets its cancel answer, and the ticks still
// come from the program's services.
TEST(UnattendedUi, AnswersEveryQuestionWithoutAskingTheServices) {
    ScriptedUi ui;
    // Takes the ticks off real time, so the difference checked below is exactly 700.
    ui.Advance(std::chrono::milliseconds(0));
    SetUnattended(true);
    // Clears the process-wide flag on every way out of the test. Declared after ui, it is
    // destroyed first, while the scripted services are still installed.
    struct Watched {
        ~Watched() { SetUnattended(false); }
    } after;
    EXPECT_TRUE(Unattended());
    EXPECT_EQ(MessageDlg("q", mtConfirmation, mbYesNoCancel), mrCancel);
    EXPECT_EQ(MessageDlg("q", mtInformation, mbOK), mrOk);
    EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_YESNO), IDNO);
    std::string v = "x";
    EXPECT_FALSE(InputQuery("c", "p", v));
    EXPECT_EQ(v, "x");
    EXPECT_EQ(BrowseForFolder("t", "/"), "");
    EXPECT_EQ(Ui().OpenFileName({}), "");
    EXPECT_FALSE(ShellExecute("open", "http://127.0.0.1/"));
    const auto ticks = TickCount();
    // Moving the scripted clock must show in TickCount() even though the questions no longer reach
    // these services.
    ui.Advance(std::chrono::milliseconds(700));
    EXPECT_EQ(TickCount() - ticks, 700);
    EXPECT_TRUE(ui.Calls().empty()) << ui.Calls().size() << " calls reached the services";
}

TEST(ScriptedUi, AnswersQuestionsFromWorkerThreads) {
    ScriptedUi ui;
    ui.Answer(mrYes).Answer(mrNo);
    TModalResult a = mrNone, b = mrNone;
    std::thread t1([&] { a = MessageDlg("first", mtConfirmation, {mbYes, mbNo}); });
    // Joining before the second thread starts fixes which question takes which answer: "first"
    // gets mrYes and "second" gets mrNo. It also makes a and b ready to read here.
    t1.join();
    std::thread t2([&] { b = MessageDlg("second", mtConfirmation, {mbYes, mbNo}); });
    t2.join();
    EXPECT_EQ(a, mrYes);
    EXPECT_EQ(b, mrNo);
    EXPECT_EQ(ui.CallsOf(UiCall::MessageDlg).size(), 2u);
}
