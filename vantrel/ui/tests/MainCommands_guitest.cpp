// The main window's commands: the enable rules, the refusals on a running site, the end
// of a run, adding, importing and deleting sites, and the shortcuts of hidden actions.
#include "platform/core/Paths.h"
#include "platform/sys/Ras.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRas.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/run/Download.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/main/SecondaryWindows.h"
#include "vantrel/ui/site/SiteWizard.h"
#include "vantrel/ui/windows/DownloadForm.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <set>

namespace {

using testsupport::ScriptedUi;
using testsupport::UiCall;

// Drives the main window through its named actions and checks what changes in the site, the tree,
// the saved list and the boxes shown to the user. The Commands fixture builds the form on a
// temporary folder with a fake dial-up layer and answers message boxes by itself, while wizards
// and dialogs are worked by ModalSteps set up before the command that opens them. Most rules are
// tables: a row gives the starting state and the expected result, and one parameterized test runs
// it. Runs are mostly faked by adopting a window that is not started, so few tests need the event
// loop.
constexpr const char* kRefused = "This function is not available while the site is being stripped";

void WriteFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(plat::AtomicWriteFile(path, data));
}

// A site's file list naming the given local files.
void WriteList(const std::string& siteFolder, const std::vector<std::string>& files) {
    TFileList list;
    for (const std::string& f : files)
        list.Add("http://127.0.0.1/" + f.substr(siteFolder.size()), f, 0, 0, 0, -1, 0);
    std::filesystem::create_directories(siteFolder + "Vantrel");
    list.SaveToFile(siteFolder + "Vantrel/FileList.cfg");
}

// Shared ground for the tests below, including the parameterized ones, which derive from it. A
// test sets answer before the command when a question should get something other than OK.
class Commands : public ::testing::Test {
  public:
    void SetUp() override {
        Settings::ResetForTests();
        SetShowAllButtons(false);
        // Installed before the form exists, so a box shown while it is being built is answered
        // too. A box offering Yes or Cancel is taken as a question and gets answer, which starts
        // as OK.
        ui.OnDialog([this](const UiCall& c) {
            if (c.kind != UiCall::MessageDlg) return;
            // An information box has only OK.
            ui.Answer(c.buttons.Contains(plat::mbYes) || c.buttons.Contains(plat::mbCancel) ? answer
                                                                                            : plat::mrOk);
        });
        // The form gets the fake dial-up layer here, so dialling and hanging up end in lists the
        // tests can read.
        TMainForm::TOptions o;
        o.Folder = folder;
        o.CreateNews = false;
        o.Ras = ras.get();
        form = std::make_unique<TMainForm>(o);
        form->show();
    }
    void TearDown() override {
        // Frees the runs the form did not free, while the form still exists. A test in which the
        // form frees them has to clear adopted first, or they would be deleted twice.
        for (TDownloadForm* f : adopted) delete f;
        form.reset();
        // The switch is not part of the form and would carry over into the next test.
        SetShowAllButtons(false);
    }
    // A site below the root category, selected in the tree (the list shows its files).
    TSite* AddSite(const std::string& name) {
        TSiteList& list = form->SiteList();
        TSite* s = list.NewSite();
        s->SetName(name);
        s->SetURL("http://127.0.0.1/");
        s->SetFolder(folder + "/" + name + "/");
        TTreeNode* node = list.AddSiteNode(list.Tree().First(), s);
        // Selecting the new node makes this the current site, which commands act on. After two
        // calls the second site is current, so a test about the first has to select it again.
        form->SelectNode(node);
        return s;
    }
    // A run window that is never started, standing for a running download of site.
    TDownloadForm* FakeRun(TSite* site) {
        auto* f = new TDownloadForm();
        // The run knows its site before the form adopts it, since RunOf finds a run by its site.
        // Active is set by hand because no download is started that would set it.
        f->Download().Site = site;
        site->SetActive(true);
        form->AdoptDownload(f);
        adopted.push_back(f);
        return f;
    }
    std::vector<UiCall> Boxes() const { return ui.CallsOf(UiCall::MessageDlg); }
    // Returns the enabled part of names as a set, so a comparison catches an action that is
    // wrongly on as well as one that is wrongly off, whatever the order of the names.
    std::set<std::string> Enabled(const std::vector<std::string>& names) const {
        std::set<std::string> on;
        for (const std::string& n : names)
            if (form->Action(n)->isEnabled()) on.insert(n);
        return on;
    }

    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    ScriptedUi ui;
    plat::TModalResult answer = plat::mrOk;
    // The order of these members matters: ras holds a plain pointer to fakeRas, and the form holds
    // one to ras. Being destroyed in reverse, the form goes before ras and ras before fakeRas.
    std::unique_ptr<testsupport::FakeRas> fakeRas = std::make_unique<testsupport::FakeRas>();
    std::unique_ptr<plat::TRAS> ras = std::make_unique<plat::TRAS>(fakeRas.get());
    std::unique_ptr<TMainForm> form;
    std::vector<TDownloadForm*> adopted;
};

// --- ActionList1 ------------------------------------------------------------------------

TEST_F(Commands, TheActionListHasItsActionsShortcutsAndHints) {
    struct Row {
        const char* name;
        const char* shortcut;
        bool shown;
    };
    const Row rows[] = {
        {"acAddSite", "Ctrl+N", true},
        {"acAddAdvanced", "Ctrl+Shift+N", false},
        {"acMultiAdd", "Ctrl+M", false},
        {"acPreferences", "Alt+Return", true},
        {"acActionStrip", "Ctrl+Shift+S", true},
        {"acActionNone", "", false},
        {"acGo", "Ctrl+G", true},
        {"acPauseAll", "Ctrl+P", true},
        {"acViewReport", "", false},
        {"acImport", "Ctrl+I", true},
        {"acResumePaused", "Ctrl+R", true},
        {"acAutomatic", "", false},
        {"acOptions", "Ctrl+O", true},
        {"acExit", "", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QAction* a = form->Action(r.name);
        ASSERT_TRUE(a);
        // An empty string gives an empty key sequence, so the rows without a shortcut check that
        // the action really has none.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromUtf8(r.shortcut)));
        EXPECT_EQ(form->ActionShown(r.name), r.shown);
    }
    // The table names 14 actions; the count covers the rest, so adding or removing an action has
    // to change the number here. The window's own action list is read because Qt fires the
    // shortcut of an action that no menu shows only if it was added to a widget.
    int count = 0;
    for (QAction* a : form->actions())
        if (a->objectName().startsWith("ac")) ++count;
    EXPECT_EQ(count, 25);
    EXPECT_EQ(form->Action("acExit")->statusTip(), "Exit Vantrel");
}

// Ctrl+M and Ctrl+Shift+N open their wizards although no menu or button shows them.
TEST_F(Commands, ShortcutsOfHiddenActionsFire) {
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int wizardMode;  // 3 multi-add, 2 add
        bool advanced;
    };
    const Row rows[] = {
        {"Ctrl+M", Qt::Key_M, Qt::ControlModifier, 3, false},
        {"Ctrl+Shift+N", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, 2, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A window shortcut needs its window active (a closed wizard leaves none active).
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(testsupport::WaitFor([&] { return QApplication::activeWindow() == form.get(); }));
        // -1 is not a mode any row expects, so the check below fails if the key opened no wizard
        // and the step did not run.
        int mode = -1;
        bool advanced = false;
        testsupport::ModalSteps steps({[&] {
            auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(w);
            mode = w->Mode;
            advanced = w->AdvancedMode;
            // The wizard runs modally, so it has to be closed here for the key press to return;
            // rejecting it also tests that a cancelled add leaves nothing behind.
            w->done(QDialog::Rejected);
        }});
        QTest::keyClick(form.get(), r.key, r.modifiers);
        testsupport::Pump(20);
        EXPECT_EQ(mode, r.wizardMode);
        EXPECT_EQ(advanced, r.advanced);
    }
    EXPECT_EQ(form->SiteList().Count(), 0);  // the cancelled add took its site out again
}

// --- the rule table ---------------------------------------------------------------------

struct RuleRow {
    const char* name;
    // Runs after the site has been added and selected, and changes the site, the disk or the
    // global switch to make the row's state.
    std::function<void(Commands&, TSite*)> setUp;  // site null: no current site
    bool withSite;
    std::set<std::string> enabled;
    std::set<std::string> checked;
};
// GoogleTest finds PrintTo by the type of the parameter and uses it in failure messages, where it
// would otherwise print the raw bytes of the row.
void PrintTo(const RuleRow& r, std::ostream* os) { *os << r.name; }

class Rules : public Commands, public ::testing::WithParamInterface<RuleRow> {};

// The actions whose enabled state is compared. An action missing here goes unchecked, and a row
// that expects one not listed can't pass.
const std::vector<std::string> kRuled = {
    "acGo",           "acPreferences", "acReParse",        "acRepair",   "acDelete",
    "acBrowse",       "acExplore",     "acViewReport",     "acWhatsNew", "acActionStrip",
    "acActionUpdate", "acActionNone",  "acActionContinue", "acPause",    "acPauseAll",
    "acDisconnect"};
// Checked state is compared separately, since an action may be checked while it is disabled.
// ContinueStrip shows as acActionContinue.
const std::vector<std::string> kChecks = {"acActionStrip", "acActionUpdate", "acActionNone",
                                          "acActionContinue", "acDisconnect"};

void WithLog(TSite* s) { WriteFile(s->Folder + "Vantrel/Strip.log", "run\n"); }

TEST_P(Rules, EnableAndCheck) {
    const RuleRow& row = GetParam();
    TSite* s = row.withSite ? AddSite("Shop") : nullptr;
    // Without a site the first category below the root is selected, an empty one, which is why
    // Delete is still expected to be on.
    if (!s) form->SelectNode(form->SiteList().Tree().First()->FirstChild());
    row.setUp(*this, s);
    // The rows change the site after it was selected, so the commands are worked out again before
    // they are read.
    form->UpdateCommands();
    EXPECT_EQ(Enabled(kRuled), row.enabled);
    std::set<std::string> checked;
    for (const std::string& n : kChecks)
        if (form->Action(n)->isChecked()) checked.insert(n);
    EXPECT_EQ(checked, row.checked);
}

// The function at the end turns each row's name into part of the test's name, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Main, Rules,
    ::testing::Values(RuleRow{"CategoryWithoutSite", [](Commands&, TSite*) {}, false, {"acDelete"}, {}},
                      RuleRow{"ShowAllButtonsWithoutSite",
                              [](Commands&, TSite*) { SetShowAllButtons(true); },
                              false,
                              {"acDelete", "acActionStrip", "acActionUpdate", "acActionContinue", "acPause",
                               "acPauseAll", "acDisconnect", "acBrowse", "acExplore", "acWhatsNew"},
                              {}},
                      // Without "Strip.log" Update, Browse, Explore and Whats New stay off.
                      RuleRow{"IdleWithoutLog",
                              [](Commands&, TSite* s) {
                                  // 31 has the five lowest bits set, so no action is held back by
                                  // the mask, and Update is off here for want of a log alone. It
                                  // is still checked, because the check mark follows the site's
                                  // current action.
                                  s->SetActions(31);
                                  s->SetAction(TSiteAction::Update);
                              },
                              true,
                              {"acGo", "acPreferences", "acReParse", "acRepair", "acDelete", "acActionStrip",
                               "acActionNone", "acActionContinue"},
                              {"acActionUpdate"}},
                      RuleRow{"IdleWithLogAndStartPage",
                              [](Commands&, TSite* s) {
                                  WithLog(s);
                                  WriteFile(s->Folder + "index.html", "<html></html>");
                                  s->SetRootFile(s->Folder + "index.html");
                                  // 11 is 1 + 2 + 8: the 3 of Strip and Update, plus 8. The row
                                  // expects Strip, Update and None on and Continue off, unlike a
                                  // mask of 31, which allows Continue.
                                  s->SetActions(11);
                                  s->SetAction(TSiteAction::Update);
                              },
                              true,
                              {"acGo", "acPreferences", "acReParse", "acRepair", "acDelete", "acBrowse",
                               "acExplore", "acViewReport", "acWhatsNew", "acActionStrip", "acActionUpdate",
                               "acActionNone"},
                              {"acActionUpdate"}},
                      RuleRow{"StartPageMissing",
                              [](Commands&, TSite* s) {
                                  WithLog(s);
                                  // The site names a start page that is not on disk. Browse goes
                                  // off, while Explore, the report and What's New need the log and
                                  // stay on.
                                  s->SetRootFile(s->Folder + "gone.html");
                                  s->SetAction(TSiteAction::ContinueStrip);
                                  s->SetActions(ActionBit(TSiteAction::Strip) |
                                                ActionBit(TSiteAction::ContinueStrip));
                              },
                              true,
                              {"acGo", "acPreferences", "acReParse", "acRepair", "acDelete", "acExplore",
                               "acViewReport", "acWhatsNew", "acActionStrip", "acActionContinue"},
                              {"acActionContinue"}},
                      RuleRow{"Running",
                              [](Commands& t, TSite* s) {
                                  // The log is there to show that the run, not a missing log,
                                  // turns Explore, the report and What's New off. No action is
                                  // set, so the checked Strip is what a new site starts with.
                                  WithLog(s);
                                  t.FakeRun(s);
                                  t.form->ExecuteAction("acDisconnect");
                              },
                              true,
                              {"acPause", "acPauseAll", "acDisconnect"},
                              {"acActionStrip", "acDisconnect"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "Show all buttons" enables commands without a site: each handler does nothing then.
TEST_F(Commands, ShowAllButtonsHandlersReturnWithoutASite) {
    SetShowAllButtons(true);
    form->SelectNode(form->SiteList().Tree().First()->FirstChild());
    form->UpdateCommands();
    for (const char* name : {"acActionStrip", "acActionUpdate", "acActionContinue", "acPause", "acPauseAll",
                             "acDisconnect", "acBrowse", "acExplore", "acWhatsNew"}) {
        SCOPED_TRACE(name);
        // Shows that the command can be reached with no current site, the case in which its
        // handler has to return by itself.
        ASSERT_TRUE(form->Action(name)->isEnabled());
        form->Action(name)->trigger();
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(ui.CallsOf(UiCall::ShellExecute).empty());
}

// --- refusals on a running site -----------------------------------------------------------

struct RefusalRow {
    // One command on a running site. The texts must match in number and order, and the help
    // context belongs to the last box.
    const char* action;
    std::vector<std::string> boxes;  // in order; the last is the refusal
    int helpContext;
};
void PrintTo(const RefusalRow& r, std::ostream* os) { *os << r.action; }
class Refusals : public Commands, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(Refusals, ChangeNothing) {
    const RefusalRow& row = GetParam();
    TSite* s = AddSite("Busy");
    s->SetAction(TSiteAction::Update);
    // With the five lowest bits set the mask forbids nothing, so a refusal comes from the run and
    // not from the site's allowed actions.
    s->SetActions(31);
    TDownloadForm* run = FakeRun(s);
    // The rule table turns these commands off on a running site. Calling the handlers by name
    // shows that they refuse by themselves too.
    form->ExecuteAction(row.action);
    std::vector<std::string> texts;
    for (const UiCall& c : Boxes()) texts.push_back(c.text);
    EXPECT_EQ(texts, row.boxes);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().helpContext, row.helpContext);
    EXPECT_EQ(s->Action, TSiteAction::Update);
    EXPECT_TRUE(s->Active);
    EXPECT_EQ(form->SiteList().Count(), 1);
    EXPECT_EQ(form->RunningCount(), 1);
    // A refused command must leave the very same run in place, not stop it or replace it with a
    // new one.
    EXPECT_EQ(form->RunOf(s), run);
    EXPECT_TRUE(ui.CallsOf(UiCall::ShellExecute).empty());
}

const char* const kStripQuestion =
    "Setting action to Strip will replace any files already downloaded. Continue?";
// Strip is the one row with two boxes: its question comes first, gets the fixture's default OK,
// and then the running site is refused. With Cancel it would end at the question, as the next test
// shows on an idle site.
INSTANTIATE_TEST_SUITE_P(
    Main, Refusals,
    ::testing::Values(RefusalRow{"acGo", {kRefused}, 10010}, RefusalRow{"acPreferences", {kRefused}, 10010},
                      RefusalRow{"acDelete", {kRefused}, 10010},
                      RefusalRow{"acActionStrip", {kStripQuestion, kRefused}, 10010},
                      RefusalRow{"acActionUpdate", {kRefused}, 10010},
                      RefusalRow{"acActionContinue", {kRefused}, 10010},
                      RefusalRow{"acReParse", {"Can't reparse a site which is currently active."}, 0},
                      RefusalRow{"acRepair", {"Can't reparse a site which is currently active."}, 0}),
    [](const auto& info) { return std::string(info.param.action); });

TEST_F(Commands, StripCancelledLeavesTheActionAndTheButton) {
    TSite* s = AddSite("Kept");
    WithLog(s);
    s->SetActions(31);
    s->SetAction(TSiteAction::Update);
    form->UpdateCommands();
    answer = plat::mrCancel;
    // Triggering a checkable action flips its check mark before the handler runs. After Cancel the
    // marks therefore have to be set back from the site, whose action is still Update.
    form->Action("acActionStrip")->trigger();
    EXPECT_EQ(s->Action, TSiteAction::Update);
    EXPECT_FALSE(form->Action("acActionStrip")->isChecked());
    EXPECT_TRUE(form->Action("acActionUpdate")->isChecked());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].helpContext, 10070);
}

// --- the end of a run -------------------------------------------------------------------

struct EndRow {
    // How a run ended and what must be true of the site afterwards. before is the site's action
    // during the run, after the one that the next start will use.
    const char* name;
    TDownloadEndStatus status;
    TSiteAction before;
    int32_t endCode;
    TSiteAction after;
    int actions;      // after; the site starts with 3 (Strip, Update)
    bool startPage;   // RootFile is the run's start page (else empty)
    bool updated;     // LastUpdate set
    const char* box;  // "" none
    int helpContext;
};
void PrintTo(const EndRow& r, std::ostream* os) { *os << r.name; }
class Ends : public Commands, public ::testing::WithParamInterface<EndRow> {};

TEST_P(Ends, SetTheSiteAndTellTheUser) {
    const EndRow& row = GetParam();
    TSite* s = AddSite("Ended");
    s->SetAction(row.before);
    s->SetActions(3);
    // A known old value tells three results apart: kept, replaced by the run's start page, or
    // emptied.
    s->SetRootFile("/old/index.html");
    // The download belongs to no run window; the handler is called directly with just the fields
    // it needs filled in.
    TDownload dl;
    dl.Site = s;
    s->SetActive(true);
    dl.EndStatus = row.status;
    dl.EndCode = row.endCode;
    // A refused site carries a complete sentence of its own, while other failures carry the bare
    // reason, which the form puts after "Error connecting: ".
    dl.EndMessage = row.endCode == kEndCodeRefused ? RefusedText("no folder") : "Connection refused";
    dl.StartPage = s->Folder + "index.html";
    form->DownloadFinished(&dl);
    EXPECT_FALSE(s->Active);
    EXPECT_EQ(s->Action, row.after);
    EXPECT_EQ(s->Actions, row.actions);
    // A run that did not start, or whose first file has an excluded type, has not touched the
    // copy, so the old start page stays. For the other endings startPage says whether the new one
    // is stored or the field is emptied.
    if (row.status == TDownloadEndStatus::NotStarted || row.status == TDownloadEndStatus::RootWrongType)
        EXPECT_EQ(s->RootFile, "/old/index.html");
    else
        EXPECT_EQ(s->RootFile, row.startPage ? dl.StartPage : "");
    EXPECT_EQ(s->LastUpdate != 0, row.updated);
    const auto boxes = Boxes();
    if (std::string(row.box).empty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, row.box);
        EXPECT_EQ(boxes[0].helpContext, row.helpContext);
    }
    // Saved at once.
    TSiteList back;
    back.LoadFromFile(folder + "/Sites.dat");
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetSite(0)->Action, row.after);
}

using A = TSiteAction;
using E = TDownloadEndStatus;
// The mask starts at 3. A finished run raises it to 11 and a paused one to 31, which allows
// continuing; the failures leave it at 3. A paused Strip turns into ContinueStrip and a paused
// Update into ContinueUpdate. Of the starts that failed, 1003 is reported and 1001 is silent. A
// status with no case of its own, here Running, is handled like CompleteNOTWorking.
INSTANTIATE_TEST_SUITE_P(
    Main, Ends,
    ::testing::Values(
        EndRow{"Complete", E::CompleteAndWorking, A::Strip, 0, A::Update, 11, true, true, "", 0},
        EndRow{"ParsingError", E::ParsingError, A::Strip, 0, A::Update, 11, true, true,
               "One or more errors occured during parsing.  Some files may not be browseable.", 10080},
        EndRow{"PausedStrip", E::AbortedAndWorking, A::Strip, 0, A::ContinueStrip, 31, true, true, "", 0},
        EndRow{"PausedUpdate", E::AbortedAndWorking, A::Update, 0, A::ContinueUpdate, 31, true, true, "", 0},
        EndRow{"NotConnected", E::NotStarted, A::Strip, 1003, A::Strip, 3, false, false,
               "Error connecting: Connection refused", 0},
        EndRow{"PausedBeforeTheRoot", E::NotStarted, A::Strip, 1001, A::Strip, 3, false, false, "", 0},
        // A site refused before any connection says why, not "Error connecting".
        EndRow{"RefusedSite", E::NotStarted, A::Strip, kEndCodeRefused, A::Strip, 3, false, false,
               "Site refused: no folder", 0},
        EndRow{"RootWrongType", E::RootWrongType, A::Strip, 0, A::Strip, 3, false, false,
               "The file specified is of a type you have told Vantrel not to strip!Select 'Site|Properties' "
               "and change the file name or the selected file types.",
               10020},
        EndRow{"DiskError", E::StreamError, A::ContinueStrip, 0, A::Update, 3, false, false,
               "A disk error occured.  Stripping has been aborted.", 10090},
        EndRow{"CompleteNotWorking", E::CompleteNOTWorking, A::Strip, 0, A::Update, 3, false, false,
               "An unrecoverable error occured while stripping - this probably means you've run out of disk "
               "space",
               10030},
        EndRow{"Unknown", E::Running, A::Strip, 0, A::Update, 3, false, false,
               "An unrecoverable error occured while stripping - this probably means you've run out of disk "
               "space",
               10030}),
    [](const auto& info) { return std::string(info.param.name); });

// With two runs and the toggle on, the first end hangs nothing up and keeps the toggle,
// so the second end still hangs up.
TEST_F(Commands, DisconnectToggleIsClearedOnlyWhenHungUp) {
    // The fake returns the handle of the open line; the same value has to turn up in HangUps once
    // the line is dropped.
    const std::intptr_t line = fakeRas->AddOpenConnection("Office");
    TSite* a = AddSite("A");
    TSite* b = AddSite("B");
    TDownloadForm* runA = FakeRun(a);
    TDownloadForm* runB = FakeRun(b);
    adopted.clear();  // the end handler frees them
    // QPointer turns null when its object is deleted, so the test can see when each window is
    // freed without touching freed memory. It has to be taken while the windows are alive.
    QPointer<TDownloadForm> watchA = runA, watchB = runB;
    form->ExecuteAction("acDisconnect");
    ASSERT_TRUE(form->DisconnectToggle());

    runA->Download().EndStatus = TDownloadEndStatus::CompleteAndWorking;
    form->DownloadFinished(&runA->Download());
    EXPECT_EQ(form->RunningCount(), 1);
    // One run is still going and needs the line, so both the line and the toggle have to outlast
    // the first end.
    EXPECT_TRUE(fakeRas->HangUps().empty());
    EXPECT_TRUE(form->DisconnectToggle());
    EXPECT_TRUE(watchA);  // freed later, not inside its own finish event

    runB->Download().EndStatus = TDownloadEndStatus::CompleteAndWorking;
    form->DownloadFinished(&runB->Download());
    EXPECT_EQ(fakeRas->HangUps(), std::vector<std::intptr_t>{line});
    EXPECT_FALSE(form->DisconnectToggle());
    // The windows are freed through Qt's deferred deletion, and no event loop is running here to
    // carry it out, so the pending deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watchA);
    EXPECT_FALSE(watchB);
}

// --- dial-up at the start --------------------------------------------------------------

struct DialRow {
    const char* name;
    bool lineBusy;
    bool started;
};
void PrintTo(const DialRow& r, std::ostream* os) { *os << r.name; }
class Dials : public Commands, public ::testing::WithParamInterface<DialRow> {};

// The dial happens inside StartSite: a busy line makes it return false and leaves the site idle.
// With a line the run is begun, and its end arrives later through the event loop, so the site
// still counts as running right after the call.
TEST_P(Dials, SilentDialBeforeTheRun) {
    const DialRow& row = GetParam();
    Settings::UseDialup = true;
    Settings::SilentConnect = true;
    Settings::Connection = "Office";
    fakeRas->AddEntry("Office");
    if (row.lineBusy) fakeRas->Script = testsupport::FakeRas::BusyScript();
    TSite* s = AddSite("Dialled");
    s->SetFolder("");  // a run that starts is refused at once: no server is needed
    EXPECT_EQ(form->StartSite(s, false), row.started);
    ASSERT_FALSE(fakeRas->Dials().empty());
    EXPECT_EQ(fakeRas->Dials()[0].entry, "Office");
    // The attempt is recorded whether or not the line could be opened.
    EXPECT_NE(s->LastAttempt, 0);
    EXPECT_EQ(s->Active, row.started);
    EXPECT_EQ(form->RunningCount(), row.started ? 1 : 0);
    // Silent: no box about the dial.
    EXPECT_TRUE(Boxes().empty());
    if (row.started) {
        // Lets the event loop run until the form has handled the end. The refusal box belongs to
        // the run and not to the dial, so it may appear although dialling is silent.
        ASSERT_TRUE(testsupport::WaitIdleFor([&] { return form->RunningCount() == 0; }));
        ASSERT_EQ(Boxes().size(), 1u);
        // rfind with position 0 can match at the start alone, which makes this a test for the
        // prefix; the reason after it is left open.
        EXPECT_EQ(Boxes()[0].text.rfind("Site refused: ", 0), 0u) << Boxes()[0].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Main, Dials,
                         ::testing::Values(DialRow{"Connects", false, true},
                                           DialRow{"LineBusy", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Commands, AutomaticWorkEndHangsUpWhenAsked) {
    const std::intptr_t line = fakeRas->AddOpenConnection("Office");
    Settings::UseDialup = true;
    Settings::SchDisconnect = true;
    form->ExecuteAction("acAutomatic");
    EXPECT_TRUE(form->Action("acAutomatic")->isChecked());
    // Both the SchDisconnect setting and the toggle are on. No run has ended here, so the hang-up
    // has to come from AutomaticWorkDone, which also clears the toggle.
    form->SetDisconnectToggle(true);
    form->AutomaticWorkDone();
    EXPECT_EQ(fakeRas->HangUps(), std::vector<std::intptr_t>{line});
    EXPECT_FALSE(form->DisconnectToggle());
}

// --- adding, importing, deleting ---------------------------------------------------------

struct FolderRow {
    const char* name;
    const char* typed;  // below the test folder
    // The same in both rows: "/copy" gains a separator and "/copy/" does not get a second one.
    // File paths are made by joining text to the folder, so "/copy" would give "/copyindex.html".
    const char* stored;
};
void PrintTo(const FolderRow& r, std::ostream* os) { *os << r.name; }
class Folders : public Commands, public ::testing::WithParamInterface<FolderRow> {};

TEST_P(Folders, AddGivesTheFolderOneTrailingSeparator) {
    const FolderRow& row = GetParam();
    TTreeNode* root = form->SiteList().Tree().First();
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->URL->setText("http://127.0.0.1/");
        w->Name->setText("Added");
        w->Folder->setText(QString::fromStdString(folder + row.typed));
        // Finishes the wizard without starting a run, so the site stays inactive and no server is
        // needed.
        w->StripNo->setChecked(true);
        w->FinishClick();
    }});
    // The wizard runs inside this call, so the site is already in the list when it returns. The
    // category passed in becomes the parent of the new node.
    form->AddNewSite(root->FirstChild(), {}, false);
    ASSERT_EQ(form->SiteList().Count(), 1);
    TSite* s = form->SiteList().GetSite(0);
    EXPECT_EQ(s->Folder, folder + row.stored);
    EXPECT_EQ(s->Action, TSiteAction::Strip);
    EXPECT_FALSE(s->Active);
    EXPECT_EQ(form->SiteList().FindNodeByData(s)->Parent(), root->FirstChild());
    EXPECT_EQ(form->CurrentSite(), s);
}

TEST_P(Folders, ImportGivesTheFolderOneTrailingSeparator) {
    const FolderRow& row = GetParam();
    const std::string site = folder + "/copy/";
    WriteFile(site + "index.html", "<html></html>");
    {
        TFileList files;
        // The import takes the start page from this entry: it has the site's address and a local
        // file that was fetched successfully. The wizard is given the address without its last
        // slash, so the slash has to be added for the two to match.
        files.GetEntry(files.Add("http://127.0.0.1/", site + "index.html", 0, 0, 0, -1, 0))->Status =
            TFileStatus::Success;
        std::filesystem::create_directories(site + "Vantrel");
        files.SaveToFile(site + "Vantrel/FileList.cfg");
    }
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->URL->setText("http://127.0.0.1");
        w->Name->setText("Imported");
        w->Folder->setText(QString::fromStdString(folder + row.typed));
        w->FinishClick();
    }});
    form->ExecuteAction("acImport");
    ASSERT_EQ(form->SiteList().Count(), 1);
    TSite* s = form->SiteList().GetSite(0);
    EXPECT_EQ(s->Folder, folder + row.stored);
    EXPECT_EQ(s->URL, "http://127.0.0.1/");
    EXPECT_EQ(s->Action, TSiteAction::Update);
    // 3 allows Strip and Update. The copy is already on disk, so the imported site goes on with
    // Update and not with a first Strip.
    EXPECT_EQ(s->Actions, 3);
    EXPECT_EQ(s->RootFile, site + "index.html");
    EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Main, Folders,
                         ::testing::Values(FolderRow{"WithoutSeparator", "/copy", "/copy/"},
                                           FolderRow{"WithSeparator", "/copy/", "/copy/"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A renamed site shown by its own node gets a node under its new name, selected.
TEST_F(Commands, EditingRenamesTheSitesNodeAndSaves) {
    TSite* s = AddSite("Before");
    TSite* middle = AddSite("Middle");
    // Adding "Middle" made that site current, so the first one is selected again before it is
    // edited.
    form->SelectNode(form->SiteList().FindNodeByData(s));
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->Name->setText("Zulu");
        w->FinishClick();
    }});
    form->ExecuteAction("acPreferences");
    // Looked up anew by the site, since the rename may have given it another node and an old node
    // pointer could be stale.
    TTreeNode* node = form->SiteList().FindNodeByData(s);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Text(), "Zulu");
    // Its sorted place under its new name: now after "Middle".
    EXPECT_EQ(form->SiteList().FindNodeByData(middle)->NextSibling(), node);
    EXPECT_EQ(form->CurrentNode(), node);
    EXPECT_EQ(form->CurrentSite(), s);
    // A new name does not move the copy: the folder keeps the name the site had when it was added.
    EXPECT_EQ(s->Folder, folder + "/Before/");
    TSiteList back;
    back.LoadFromFile(folder + "/Sites.dat");
    ASSERT_EQ(back.Count(), 2);
    // Compared as sets, because the order of the sites in the file is not what is being tested.
    EXPECT_EQ((std::set<std::string>{back.GetSite(0)->Name, back.GetSite(1)->Name}),
              (std::set<std::string>{"Middle", "Zulu"}));
}

TEST_F(Commands, ImportWithAnEmptyListIsUndone) {
    const std::string site = folder + "/empty/";
    std::filesystem::create_directories(site + "Vantrel");
    // Writes a list file that exists and can be read but has no entries, which is a different case
    // from a folder without a list.
    TFileList().SaveToFile(site + "Vantrel/FileList.cfg");
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->URL->setText("http://127.0.0.1/");
        w->Name->setText("Empty");
        w->Folder->setText(QString::fromStdString(site));
        w->FinishClick();
    }});
    form->ExecuteAction("acImport");
    EXPECT_EQ(form->SiteList().Count(), 0);
    // Undoing the import takes out the new site but must leave the categories in the tree.
    EXPECT_FALSE(form->SiteList().Tree().First()->FirstChild() == nullptr);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Error importing site.");
}

struct DeleteRow {
    const char* name;
    // The two boxes ticked in the dialog, and below them what must be left afterwards. A row with
    // neither ticked is not covered.
    bool site, files;
    bool siteKept, filesKept;
};
void PrintTo(const DeleteRow& r, std::ostream* os) { *os << r.name; }
class Deletes : public Commands, public ::testing::WithParamInterface<DeleteRow> {};

TEST_P(Deletes, TakeWhatIsTicked) {
    const DeleteRow& row = GetParam();
    TSite* s = AddSite("Gone");
    s->SetAction(TSiteAction::Update);
    WriteFile(s->Folder + "index.html", "<html></html>");
    WriteList(s->Folder, {s->Folder + "index.html"});
    // Deleted from the list view, whose row points at the site.
    form->SelectNode(form->SiteList().Tree().First());
    ASSERT_EQ(form->List()->topLevelItemCount(), 1);
    // With the root selected the tree names no site, so CurrentSite has to find it through the
    // current row of the list.
    form->List()->setCurrentItem(form->List()->topLevelItem(0));
    ASSERT_EQ(form->CurrentSite(), s);
    bool filesEnabled = false;
    testsupport::ModalSteps steps({[&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        EXPECT_EQ(w->objectName(), "DeleteConfirm");
        auto* site = w->findChild<QCheckBox*>("Site");
        auto* files = w->findChild<QCheckBox*>("Files");
        ASSERT_TRUE(site && files);
        // The dialog opens with the site ticked and the files not, so accepting it unchanged
        // leaves the copy on disk.
        EXPECT_TRUE(site->isChecked());
        EXPECT_FALSE(files->isChecked());
        filesEnabled = files->isEnabled();
        site->setChecked(row.site);
        files->setChecked(row.files);
        static_cast<QDialog*>(w)->accept();
    }});
    form->ExecuteAction("acDelete");
    // Starts as false and is set inside the step, so this also fails if the dialog did not open.
    EXPECT_TRUE(filesEnabled);
    EXPECT_EQ(form->SiteList().Count(), row.siteKept ? 1 : 0);
    EXPECT_EQ(form->List()->topLevelItemCount(), row.siteKept ? 1 : 0);
    // The root holds six categories, and the site's node makes seven.
    EXPECT_EQ(form->SiteList().Tree().First()->Count(), row.siteKept ? 7 : 6);
    EXPECT_EQ(plat::FileExists(folder + "/Gone/index.html"), row.filesKept);
    if (row.siteKept) {
        // With its files gone there is nothing left to update, so a kept site goes back to Strip;
        // the site is not read in the other rows because it no longer exists.
        EXPECT_EQ(s->Action, row.files ? TSiteAction::Strip : TSiteAction::Update);
    }
    EXPECT_EQ(form->CurrentSite(), row.siteKept ? s : nullptr);
    EXPECT_TRUE(Boxes().empty());
    TSiteList back;
    back.LoadFromFile(folder + "/Sites.dat");
    EXPECT_EQ(back.Count(), row.siteKept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Main, Deletes,
                         ::testing::Values(DeleteRow{"SiteOnly", true, false, false, true},
                                           DeleteRow{"FilesOnly", false, true, true, false},
                                           DeleteRow{"Both", true, true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder holding files of its own stays, and the user is told so.
TEST_F(Commands, DeletingFilesTellsWhenTheFolderStays) {
    TSite* s = AddSite("Shared");
    WriteFile(s->Folder + "index.html", "<html></html>");
    WriteFile(s->Folder + "mine.txt", "the user's own");
    // The list names index.html alone. Deleting goes by this list, so mine.txt is left and keeps
    // the folder from being removed.
    WriteList(s->Folder, {s->Folder + "index.html"});
    testsupport::ModalSteps steps({[&] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_TRUE(w);
        // Keeping the site also keeps s valid for the checks after the command, which read its
        // folder.
        w->findChild<QCheckBox*>("Site")->setChecked(false);
        w->findChild<QCheckBox*>("Files")->setChecked(true);
        static_cast<QDialog*>(w)->accept();
    }});
    form->ExecuteAction("acDelete");
    EXPECT_FALSE(plat::FileExists(s->Folder + "index.html"));
    EXPECT_TRUE(plat::FileExists(s->Folder + "mine.txt"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, kFolderNotDeletedText);
    EXPECT_EQ(Boxes()[0].type, plat::mtInformation);
}

TEST_F(Commands, CategoryDeletesAreRefusedOrAsked) {
    TSiteList& list = form->SiteList();
    TTreeNode* root = list.Tree().First();
    TTreeNode* busy = root->FirstChild();  // "Business"
    // The site goes into the category and not below the root, which makes the category non-empty
    // and leaves the root's own count at six.
    TSite* s = list.NewSite();
    s->SetName("Inside");
    list.AddSiteNode(busy, s);
    // Yes lets the one real question through. The two refusals are expected to delete nothing,
    // whatever the answer.
    answer = plat::mrYes;
    form->DeleteNode(root);
    form->DeleteNode(busy);
    TTreeNode* kids = nullptr;
    for (TTreeNode* n = root->FirstChild(); n; n = n->NextSibling())
        if (n->Text() == "Kids") kids = n;
    ASSERT_TRUE(kids);
    form->DeleteNode(kids);
    std::vector<std::string> texts;
    for (const UiCall& c : Boxes()) texts.push_back(c.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"You cannot delete the root node",
                                               "You cannot delete a category unless it is empty.",
                                               "Delete the category 'Kids'?"}));
    // Six categories less "Kids" leaves five, so the root and the category with the site in it
    // were not touched.
    EXPECT_EQ(root->Count(), 5);
}

}  // namespace
