// The main frame: command update rules (also for keys), close rules, the Log bar drain, the
// tray animation and minimising to the tray, and the time pane.
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/ui/controls/DragTreeCtrl.h"
#include "oskavel/ui/controls/SortListCtrl.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/filters/FilterWizard.h"
#include "oskavel/ui/filters/SavedFilters.h"
#include "oskavel/ui/frame/MainFrame.h"
#include "oskavel/ui/tests/DialogTest.h"
#include "oskavel/ui/views/OskavelDetailsView.h"
#include "oskavel/ui/views/OskavelSplitterFrame.h"
#include "oskavel/ui/views/OskavelTreeView.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWizard>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A document that only counts what the frame asks of it.
class FakeDocument : public CFrameDocument {
  public:
    // Set by the tests themselves. Starting or stopping a crawl does not change it, so a test can
    // hold the frame in either state; OnCrawlFinished clears it.
    bool busy = false;
    int starts = 0, stops = 0, closeAsks = 0;
    std::string root;
    bool IsBusy() const override { return busy; }
    bool ReadProfile(const std::string&) override { return false; }
    bool ReadBatchFile(const std::string&) override { return false; }
    bool SetRootUrl(const std::string& text, bool) override {
        root = text;
        return true;
    }
    std::string GetRootUrl() const override { return root; }
    bool StartNextBatchEntry() override { return false; }
    bool StartCrawl(const std::string&) override {
        ++starts;
        return true;
    }
    void StopCrawl() override { ++stops; }
    void UpdateTitle() override {}
    // An idle document agrees at once without a question. A busy one asks, and Yes stops the crawl
    // before the close is allowed, while No leaves the crawl running.
    bool CanCloseFrame() override {
        ++closeAsks;
        if (!busy) return true;
        if (plat::MessageDlg("Cannot close whilst a download is in progress.\n\nWould you like to end the "
                             "current download?",
                             plat::mtConfirmation, {plat::mbYes, plat::mbNo}) != plat::mrYes)
            return false;
        StopCrawl();
        return true;
    }
    void OnCrawlFinished() override { busy = false; }
    bool RootCompleted() const override { return true; }
};

class Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        auto d = std::make_unique<FakeDocument>();
        // The pointer is taken before ownership moves to the frame, and stays good until TearDown
        // resets the frame.
        doc = d.get();
        frame = std::make_unique<CMainFrame>(std::move(d));
        while (LogLineQueue().GetCount() > 0) LogLineQueue().Take(true);
        // The crawl engine is shared by the tests in the process, so its option flags are kept
        // here and put back in TearDown.
        savedFlags = GetCrawlEngine().GetOptionFlags();
    }
    void TearDown() override {
        // The document must be idle before the frame goes, so that tearing it down does not meet a
        // crawl in progress and its question.
        doc->busy = false;
        frame.reset();
        GetCrawlEngine().SetOptionFlags(savedFlags);
        // Drops the forced answer about the tray, which would otherwise carry over into later
        // tests.
        CTrayIcon::SetAvailableForTests(std::nullopt);
    }
    // Needed by tests that send keys, scroll or minimise. Shortcuts are matched in the active
    // window, so being exposed is not enough.
    void Show() {
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->activateWindow();
        testsupport::WaitFor([&] { return frame->isActiveWindow(); }, 2000);
    }
    testsupport::ScriptedUi ui;
    FakeDocument* doc = nullptr;
    std::unique_ptr<CMainFrame> frame;
    std::uint32_t savedFlags = 0;
};

// ---- update rules ----

struct RuleCase {
    const char* name;
    int id;
    bool busy;
    bool enabled;
};

class UpdateRules : public Frame, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(UpdateRules, DecideWhetherTheCommandRuns) {
    const RuleCase& c = GetParam();
    doc->busy = c.busy;
    // The rule is asked first, and then the action after UpdateUi, since the menu state is a copy
    // that is refreshed separately.
    EXPECT_EQ(frame->UpdateCommand(c.id).enabled, c.enabled);
    frame->UpdateUi();
    EXPECT_EQ(frame->Action(c.id)->isEnabled(), c.enabled);
}

// Go (1003) and Stop (32782) are opposites: one needs an idle document and the other a busy one.
// Commands that would change the root, links, history, options or filter are refused during a
// crawl, while offline, about and exit stay available.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateRules,
    ::testing::Values(RuleCase{"GoIdle", 1003, false, true}, RuleCase{"GoBusy", 1003, true, false},
                      RuleCase{"StopIdle", 32782, false, false}, RuleCase{"StopBusy", 32782, true, true},
                      RuleCase{"OptionsBusy", 32781, true, false},
                      RuleCase{"AddressKeyBusy", 32787, true, false},
                      RuleCase{"ClearLinksBusy", 32809, true, false},
                      RuleCase{"ClearHistoryBusy", 32771, true, false},
                      RuleCase{"WizardBusy", 32829, true, false}, RuleCase{"OfflineBusy", 32785, true, true},
                      RuleCase{"AboutBusy", 57664, true, true}, RuleCase{"ExitBusy", 57665, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frame, ADisabledCommandDoesNothingEvenWhenItsActionLooksEnabled) {
    int options = 0;
    frame->OptionsStandIn = [&](CMainFrame&) { ++options; };
    frame->UpdateUi();  // actions enabled while idle...
    doc->busy = true;   // ...and the crawl starts before the next update
    // QAction::trigger fires because the action still looks enabled. RunCommand therefore has to
    // consult the update rule again and cannot rely on the action's state.
    frame->Action(1003)->trigger();
    frame->Action(32781)->trigger();
    EXPECT_EQ(doc->starts, 0);
    EXPECT_EQ(options, 0);
    doc->busy = false;
    frame->AddressBox()->setEditText("http://127.0.0.1/");
    // The same command runs once the document is idle, which shows that the zero counts above came
    // from the rule.
    EXPECT_TRUE(frame->RunCommand(1003));
    EXPECT_EQ(doc->starts, 1);
}

TEST_F(Frame, WizardCommandReplacesTheFilterTreeAndRefreshesTheBar) {
    Show();
    CNoFilter& root = GetCrawlEngine().GetFilterRoot();
    // The fixture restores option flags but not the filter tree, so this test keeps the shared
    // tree as text and loads it back at the end.
    const std::string saved = root.ToText();
    LoadFilterTree(root, "{3;1}");
    // Brings the bar in line with {3;1} first, so that the label checked later can only come from
    // the refresh made by the command.
    frame->FilterBar()->Content()->Refresh();
    // The steps run inside the sheet's own modal loop, which the command opens.
    auto steps = dialogtest::Steps({[] {
        auto* sheet = dialogtest::Open<CFilterWizardSheet>();
        ASSERT_NE(sheet, nullptr);
        dialogtest::SetText(sheet, 1124, "From the frame");
        while (sheet->currentId() != CFilterWizardSheet::Page9) sheet->next();
        sheet->button(QWizard::FinishButton)->click();
    }});
    frame->UpdateUi();
    frame->Action(32829)->trigger();
    // No steps left over means that the sheet did open and was walked through to Finish.
    EXPECT_EQ(steps->Left(), 0u);
    EXPECT_EQ(root.ToText(), "{9;0;1{6;3;1}}");
    EXPECT_EQ(ReadSavedFilter("From the frame"), "{9;0;1{6;3;1}}");
    QAbstractItemModel* model = frame->FilterBar()->Content()->m_tree->model();
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data().toString(), "Links on this server");
    LoadFilterTree(root, saved);
    // The tree was changed behind the bar's back, so the bar has to be refreshed by hand.
    frame->FilterBar()->Content()->Refresh();
}

TEST_F(Frame, AllLinksSitsInTheViewMenuBesideLinkTitles) {
    // Finds a top-level menu by its exact text, mnemonic ampersand included, and gives null when
    // there is none.
    auto menuNamed = [&](const QString& title) -> QMenu* {
        for (QAction* a : frame->menuBar()->actions())
            if (a->text() == title) return a->menu();
        return nullptr;
    };
    QMenu* view = menuNamed("&View");
    QMenu* link = menuNamed("&Link");
    ASSERT_TRUE(view && link);
    const QList<QAction*> viewItems = view->actions();
    const qsizetype at = viewItems.indexOf(frame->Action(32839));
    ASSERT_GE(at, 0);
    // QList::value gives null past the end, so a missing neighbour fails the comparison instead of
    // reading out of range.
    EXPECT_EQ(viewItems.value(at + 1), frame->Action(32817));
    EXPECT_FALSE(link->actions().contains(frame->Action(32839)));
}

TEST(FrameWithItsDocument, LinkTitlesRelabelsTheWholeTreeAndTheList) {
    testsupport::ScriptedUi ui;
    const std::uint32_t savedFlags = GetCrawlEngine().GetOptionFlags();
    // Set before the labels are made, so that they start out as titles and the first trigger turns
    // them into addresses.
    GetCrawlEngine().SetOption(OptTitleLabels, true);
    {
        CMainFrame frame(std::make_unique<COskavelDocAdapter>());
        COskavelDoc* doc = frame.Document()->Doc();
        ASSERT_TRUE(doc->SetRootUrl("http://127.0.0.1:1/", false));
        CLinkNode& root = doc->GetRoot();
        // Handed over to the tree with AddChild; the test does not delete it.
        auto* page = new CLinkNode;
        page->Init("http://127.0.0.1:1/a/b.html", 1);
        root.AddChild(page);
        auto* deeper = new CLinkNode;
        deeper->Init("http://127.0.0.1:1/a/c.html", 2);
        // Sits one level further down, so a relabelling that stopped at the root's children would
        // miss it.
        page->AddChild(deeper);
        for (CLinkNode* node : {&root, page, deeper}) {
            node->SetTitle("Title of " + node->GetObjectPath());
            node->UpdateLabel();
        }
        // The nodes were added directly to the document, so the tree is rebuilt and the list
        // filled by hand before the labels are compared.
        frame.SplitterFrame()->GetTreeView()->RebuildTree();
        frame.SplitterFrame()->GetDetailsView()->ShowNode(&root);
        QTreeWidget* list = frame.SplitterFrame()->GetDetailsView()->GetList();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(1)->text(0), "Title of /a/b.html");

        frame.UpdateUi();
        frame.Action(32817)->trigger();
        EXPECT_EQ(root.GetLabel(), "127.0.0.1/");
        EXPECT_EQ(deeper->GetLabel(), "127.0.0.1/a/c.html");
        // The list was not filled again by the test, so its text shows that the command updates
        // the rows already there.
        EXPECT_EQ(list->topLevelItem(1)->text(0), "127.0.0.1/a/b.html");
        frame.UpdateUi();
        // The second trigger brings the titles back, so switching to addresses does not discard
        // them.
        frame.Action(32817)->trigger();
        EXPECT_EQ(deeper->GetLabel(), "Title of /a/c.html");
    }
    // Restored after the inner block has destroyed the frame, so the frame lives its whole life
    // with the options set for the test.
    GetCrawlEngine().SetOptionFlags(savedFlags);
}

TEST(FrameWithItsDocument, SavingTheProfileOfTheShownRootKeepsItsTree) {
    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CMainFrame frame(std::make_unique<COskavelDocAdapter>());
    COskavelDoc* doc = frame.Document()->Doc();
    ASSERT_TRUE(doc->SetRootUrl("http://127.0.0.1:1/a/", false));
    EXPECT_EQ(frame.windowTitle(), "127.0.0.1:1/a/ - Oskavel");
    auto* page = new CLinkNode;
    page->Init("http://127.0.0.1:1/a/b.html", 1);
    doc->GetRoot().AddChild(page);

    const std::string same = dir.filePath("same.oskv").toStdString();
    // The scheme is in capitals, yet this still counts as the root being shown; comparing the
    // plain text would take it for a new address and lose the child.
    frame.AddressBox()->setEditText("HTTP://127.0.0.1:1/a/");
    // The file dialog opens inside the trigger below, so its answer has to be waiting.
    ui.AnswerFile(same);
    frame.UpdateUi();
    frame.Action(32805)->trigger();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(same)));
    EXPECT_EQ(doc->GetRoot().GetChildCount(), 1);

    // Another address is a new root: the old tree goes, as it does for Go.
    const std::string other = dir.filePath("other.oskv").toStdString();
    frame.AddressBox()->setEditText("http://127.0.0.1:1/c/");
    ui.AnswerFile(other);
    frame.Action(32805)->trigger();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(other)));
    EXPECT_EQ(doc->GetRoot().GetChildCount(), 0);
    EXPECT_EQ(doc->GetRoot().GetUrl(), "http://127.0.0.1:1/c/");
}

TEST_F(Frame, KeysOfDisabledCommandsDoNothing) {
    Show();
    int options = 0;
    // Counts the calls instead of opening the options dialog, whose modal loop would hold up the
    // test.
    frame->OptionsStandIn = [&](CMainFrame&) { ++options; };
    doc->busy = true;
    frame->UpdateUi();
    QTest::keySequence(frame.get(), QKeySequence("Ctrl+G"));
    QTest::keySequence(frame.get(), QKeySequence("Alt+Return"));
    EXPECT_EQ(doc->starts, 0);
    EXPECT_EQ(options, 0);
    doc->busy = false;
    frame->UpdateUi();
    // Escape is Stop, which is disabled while idle, so the rule is checked in the other direction
    // too.
    QTest::keySequence(frame.get(), QKeySequence("Escape"));
    EXPECT_EQ(doc->stops, 0);
    // The keys that did nothing before now work, which rules out that they were merely not
    // delivered.
    QTest::keySequence(frame.get(), QKeySequence("Ctrl+G"));
    QTest::keySequence(frame.get(), QKeySequence("Alt+Return"));
    EXPECT_EQ(doc->starts, 1);
    EXPECT_EQ(options, 1);
}

// ---- close rules ----

TEST_F(Frame, ARefusedCloseDuringACrawlKeepsTheFrameAndItsTimer) {
    Show();
    doc->busy = true;
    ui.Answer(plat::mrNo);
    // close() returns false when the close event is refused. The timer must still be running then,
    // as the frame carries on with its crawl.
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->FrameTimer()->isActive());
    EXPECT_EQ(doc->stops, 0);
    ui.Answer(plat::mrYes);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(doc->stops, 1);
    const auto asked = ui.CallsOf(testsupport::UiCall::MessageDlg);
    ASSERT_EQ(asked.size(), 2u);
    // rfind with start position 0 can match at the beginning only, so this tests how the text
    // starts.
    EXPECT_EQ(asked[0].text.rfind("Cannot close whilst a download is in progress.", 0), 0u);
}

// ---- Log bar ----

TEST_F(Frame, LogBarBlanksOnlyControlCharacters) {
    struct Row {
        const char* in;
        const char* shown;
    };
    // Each control character becomes one blank, so "\r\n" gives two, and 0x7f counts as one. Bytes
    // from 0x80 up must stay as they are, or the UTF-8 of é and € would break.
    for (Row r : {Row{"a\tb", "a b"}, Row{"line\r\nbreak", "line  break"},
                  Row{"caf\xc3\xa9 \xe2\x82\xac", "café €"}, Row{"x\x01y\x7fz", "x y z"}})
        EXPECT_EQ(QString::fromStdString(LogBarText(r.in)), QString::fromUtf8(r.shown)) << r.in;

    LogLine("tab\there");
    LogLine("caf\xc3\xa9");
    // Drained directly rather than by waiting for the frame. SetUp emptied the queue, so exactly
    // the two lines above arrive.
    frame->LogBar()->Drain();
    QTreeWidget* list = frame->LogBar()->List();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "tab here");
    EXPECT_EQ(list->topLevelItem(1)->text(0), QString::fromUtf8("café"));
    EXPECT_EQ(LogLineQueue().GetCount(), 0);
}

TEST_F(Frame, LogBarFollowsItsEndOnlyWhileTheEndIsInView) {
    Show();
    QTreeWidget* list = frame->LogBar()->List();
    for (int i = 0; i < 200; ++i) LogLine("line " + std::to_string(i));
    frame->LogBar()->Drain();
    QScrollBar* bar = list->verticalScrollBar();
    // Lets the layout run, since the scroll range is not up to date until then.
    testsupport::Pump(20);
    // Without a range to scroll, value and maximum would both be 0 and the checks below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);  // the user scrolls up
    for (int i = 0; i < 50; ++i) LogLine("more " + std::to_string(i));
    frame->LogBar()->Drain();
    testsupport::Pump(20);
    EXPECT_EQ(bar->value(), 0);

    bar->setValue(bar->maximum());
    LogLine("last");
    frame->LogBar()->Drain();
    testsupport::Pump(20);
    EXPECT_EQ(bar->value(), bar->maximum());
    // 200 + 50 + 1 lines: being scrolled away from the end holds back the scrolling, not the
    // lines.
    EXPECT_EQ(list->topLevelItemCount(), 251);
}

// ---- tray ----

struct TrayCase {
    const char* name;
    int icons;
    // The index expected after each call of Animate, starting with the first.
    std::vector<int> frames;
};

class TrayFrames : public ::testing::TestWithParam<TrayCase> {};

TEST_P(TrayFrames, CycleOverTheIconsLoaded) {
    CTrayIcon::SetAvailableForTests(true);
    const TrayCase& c = GetParam();
    std::vector<QIcon> icons = MakeAnimationIcons();
    // Cuts the set to the count of the row; 0 leaves a tray icon without pictures.
    icons.resize(c.icons);
    CAnimatedTrayIcon tray(169, icons);
    std::vector<int> shown;
    for (size_t i = 0; i < c.frames.size(); ++i) {
        tray.Animate("3 pending");
        shown.push_back(tray.ShownIndex());
    }
    EXPECT_EQ(shown, c.frames);
    tray.SetIdle();
    // Idle goes back to the first picture, wherever the animation stood. Without pictures the
    // index stays -1 and the icon is not shown at all.
    EXPECT_EQ(tray.ShownIndex(), c.icons ? 0 : -1);
    if (c.icons) {
        EXPECT_EQ(tray.Tip(), "Idle");
    }
    EXPECT_EQ(tray.IsShown(), c.icons > 0);
    // This suite does not use the Frame fixture, so it has to drop the forced answer itself.
    CTrayIcon::SetAvailableForTests(std::nullopt);
}

// The pictures run forward and back. The last one is shown twice in a row, the first is not: three
// icons give 0, 1, 2, 2, 1, 0, 1.
INSTANTIATE_TEST_SUITE_P(Table, TrayFrames,
                         ::testing::Values(TrayCase{"Six", 6, {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0, 1, 2}},
                                           TrayCase{"Three", 3, {0, 1, 2, 2, 1, 0, 1}},
                                           TrayCase{"One", 1, {0, 0, 0}}, TrayCase{"None", 0, {-1, -1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Frame, MinimisingToTheTrayHidesOnlyWhenThereIsATray) {
    GetCrawlEngine().SetOption(OptTray, true);
    Show();
    // With no tray there would be no icon to bring a hidden window back, so the frame must stay an
    // ordinary minimised window.
    CTrayIcon::SetAvailableForTests(false);
    frame->showMinimized();
    // A fixed wait, because the point is that nothing happens and there is no change to wait for.
    testsupport::Pump(50);
    EXPECT_FALSE(frame->isHidden());
    EXPECT_FALSE(frame->TrayIcon().IsShown());

    // Back to normal first, so that the next showMinimized is a real change of state.
    frame->showNormal();
    testsupport::Pump(50);
    CTrayIcon::SetAvailableForTests(true);
    frame->showMinimized();
    ASSERT_TRUE(testsupport::WaitFor([&] { return frame->isHidden(); }, 2000));
    EXPECT_TRUE(frame->TrayIcon().IsShown());
    EXPECT_EQ(frame->TrayIcon().Tip(), "Idle");

    // A double click on the icon brings the window back, and the icon goes away with it.
    frame->TrayIcon().OnTrayNotification(CTrayIcon::Click::Double);
    ASSERT_TRUE(testsupport::WaitFor([&] { return frame->isVisible() && !frame->isMinimized(); }, 2000));
    EXPECT_FALSE(frame->TrayIcon().IsShown());
}

TEST_F(Frame, CrawlEndingWhileInTheTrayLeavesTheWindowHidden) {
    GetCrawlEngine().SetOption(OptTray, true);
    // With this option off, the end of the crawl may reset the icon but must not bring the window
    // back.
    GetCrawlEngine().SetOption(OptRestoreWindow, false);
    CTrayIcon::SetAvailableForTests(true);
    Show();
    doc->busy = true;
    frame->showMinimized();
    ASSERT_TRUE(testsupport::WaitFor([&] { return frame->isHidden(); }, 2000));
    frame->TrayIcon().Animate("1 pending");
    frame->OnCrawlFinished();
    EXPECT_TRUE(frame->isHidden());
    EXPECT_EQ(frame->TrayIcon().Tip(), "Idle");
    EXPECT_EQ(frame->TrayIcon().ShownIndex(), 0);
}

// ---- time pane ----

TEST(TimePane, NeverWrapsOnceTheDeadlinePassed) {
    // The last two arguments are the deadline and the current tick, both in milliseconds. Having
    // no download comes before the question of a limit.
    EXPECT_EQ(TimePaneText(false, true, 0, 0), " No download active ");
    EXPECT_EQ(TimePaneText(true, false, 0, 0), "No time limit.");
    // 100000 - 10000 leaves 90000 ms, which is 1m 30s.
    EXPECT_EQ(TimePaneText(true, true, 100000, 10000), "1m 30s remaining");
    // The deadline is 500 ms past; the remainder is held at zero and does not turn into a negative
    // or huge time.
    EXPECT_EQ(TimePaneText(true, true, 10000, 10500), "0.0s remaining");
    // Ticks past 2^32 ms (49.7 days up) stay exact.
    const std::int64_t big = (std::int64_t{1} << 32) + 5000;
    // Both ticks lie above 2^32 and differ by 2000 ms. Cutting them to 32 bits on the way would
    // put exactness at risk.
    EXPECT_EQ(TimePaneText(true, true, big + 2000, big), "2s remaining");
}

TEST_F(Frame, StatusPanesStartWithTheirTexts) {
    frame->UpdateUi();
    EXPECT_EQ(frame->PaneText(1), "Connected");
    EXPECT_EQ(frame->PaneText(4), " No download active ");
    EXPECT_EQ(frame->PaneText(5), "CAP");
    // Pane 0 takes the running messages, apart from the fixed texts checked above.
    frame->SetStatusText("Reading", 0);
    EXPECT_EQ(frame->PaneText(0), "Reading");
}

}  // namespace
