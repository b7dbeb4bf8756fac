/*
 * Drives the tree and details views against a real document and its crawl engine, for the most
 * part with a recorder in place of the main window. A test builds the views, shapes the node tree
 * by hand or lets a crawl read from a local server, sends a hint, a command or an input event, and
 * then reads back rows, widths, log lines and recorded calls. Registry, engine options and stop
 * state outlive a test, so the fixture resets them each time. Widths are written as the views are
 * deleted, and tests that check them must destroy the frame first. The last two tests run a worker
 * thread against the window thread.
 */
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/controls/NodeTreeModel.h"
#include "oskavel/ui/controls/SortListCtrl.h"
#include "oskavel/ui/frame/MainFrame.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/views/LinkTreeCtrl.h"
#include "oskavel/ui/views/OskavelDetailsView.h"
#include "oskavel/ui/views/OskavelFrameServices.h"
#include "oskavel/ui/views/OskavelSplitterFrame.h"
#include "oskavel/ui/views/OskavelTreeView.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "platform/core/Registry.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

// Stands in for the main window and keeps the views' calls in order, so a test can check how often
// a call came as well as with what. The commandLine field is its one input: a test sets it before
// the hint that ends a crawl. Quit() just notes the code, and the test process lives on.
struct RecordingFrame : COskavelFrameServices {
    std::vector<std::pair<std::string, bool>> opened;
    std::vector<std::string> combo, status;
    int finished = 0, filterBarOff = 0;
    bool commandLine = false;
    std::vector<int> quits;
    void OpenUrl(const std::string& text, bool start) override { opened.emplace_back(text, start); }
    void AddUrlToCombo(const std::string& url) override { combo.push_back(url); }
    void OnCrawlFinished() override { ++finished; }
    void DisableFilterBar() override { ++filterBarOff; }
    void SetStatusText(const std::string& text) override { status.push_back(text); }
    bool IsCommandLineMode() const override { return commandLine; }
    void Quit(int exitCode) override { quits.push_back(exitCode); }
};

// Empties the log queue, which is reached through a free function and therefore still holds lines
// from earlier steps. Some callers drop the result and want just the emptying, so that the next
// call returns what their own action logged.
std::vector<std::string> takeLogLines() {
    std::vector<std::string> lines;
    while (LogLineQueue().GetCount() > 0) lines.push_back(LogLineQueue().Take(true));
    return lines;
}

class ViewsTest : public ::testing::Test {
  protected:
    // The document is given the engine from GetCrawlEngine() instead of a fresh one, so the filter
    // option, batch list and stop state left by an earlier test have to be put back here. The log
    // is emptied last, because the steps before it may log too.
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        doc = std::make_unique<COskavelDoc>(GetCrawlEngine());
        doc->OnNewDocument();
        doc->GetEngine().SetOption(OptShowFiltered, false);
        doc->GetEngine().ResetBatch(true);
        doc->GetEngine().ResetStopState();
        ASSERT_TRUE(doc->SetRootUrl("http://127.0.0.1:1/", false));
        takeLogLines();
    }
    // The views read the document while they are deleted, so the frame goes first. They also write
    // their widths at that moment, so clearing the registry any earlier would leave those values
    // behind.
    void TearDown() override {
        frameWidget.reset();
        doc.reset();
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
    }
    // The frame with both views for the document.
    void makeFrame(QSize size = QSize(900, 400)) {
        // The two view pointers come from the new frame, so they can be fetched only once
        // OnCreateClient() has made the views. A second call in one test replaces the frame and
        // renews both pointers.
        frameWidget = std::make_unique<COskavelSplitterFrame>();
        ASSERT_TRUE(frameWidget->OnCreateClient(size, &frame));
        frameWidget->OnInitialUpdate(doc.get());
        tree = frameWidget->GetTreeView();
        details = frameWidget->GetDetailsView();
    }
    // Hangs a node one level below its parent and hands it over: the tree frees it later. No hint
    // is sent, so callers rebuild the tree or send one themselves before they look for the node in
    // a view.
    CLinkNode* addLink(CLinkNode* parent, const std::string& url) {
        auto* node = new CLinkNode;
        node->Init(url, parent->GetDepth() + 1);
        parent->AddChild(node);
        return node;
    }
    // First-column texts of the details list from top to bottom. The shown object comes first and
    // its children follow, so an object with one visible child gives two entries.
    QStringList rows() const {
        QStringList labels;
        QTreeWidget* list = details->GetList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) labels << list->topLevelItem(i)->text(0);
        return labels;
    }

    std::unique_ptr<COskavelDoc> doc;
    RecordingFrame frame;
    std::unique_ptr<COskavelSplitterFrame> frameWidget;
    // Both views belong to frameWidget. They are null until makeFrame() and dangle after
    // frameWidget.reset(), until makeFrame() is called again.
    COskavelTreeView* tree = nullptr;
    COskavelDetailsView* details = nullptr;
};

// ---- splitter ----

TEST_F(ViewsTest, TreePaneTakesAThirdFirstAndThenItsSavedWidth) {
    // SetUp has emptied the registry, so no saved width applies and the tree gets 900 / 3 = 300.
    // The second frame has the same size, so its 200 can only come from the saved value.
    makeFrame(QSize(900, 400));
    EXPECT_EQ(frameWidget->GetSplitter()->sizes().value(0), 300);
    EXPECT_TRUE(frameWidget->GetSplitter()->IsTrackingAllowed());
    frameWidget->GetSplitter()->setSizes({200, 700});
    frameWidget.reset();  // closing writes the width
    // The default of -1 tells a value that was never written from a real width.
    EXPECT_EQ(COskavelDoc::GetProfileLong("Treeview Width", -1), 200);
    makeFrame(QSize(900, 400));
    EXPECT_EQ(frameWidget->GetSplitter()->sizes().value(0), 200);
}

// ---- end of a crawl ----

struct FinishCase {
    const char* name;
    bool stopped;
    bool commandLine;
    const char* text;
    int exitCode;  // -1: no quit
};

class CrawlFinishTest : public ViewsTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(CrawlFinishTest, LastWorkerEndFinishesTheCrawl) {
    const FinishCase& c = GetParam();
    makeFrame();
    frame.commandLine = c.commandLine;
    // No worker runs here. The busy flag and, for the aborted rows, the stop state are set by
    // hand, so the hint meets the document as it would be at the end of a crawl.
    doc->SetBusy(true);
    if (c.stopped) doc->GetEngine().StopCrawl(true);
    doc->GetEngine().NotifyViews(HintCrawlFinished, nullptr);  // sent from the window thread: handled at once
    const std::vector<std::string> lines = takeLogLines();
    // An assertion that ends the test, since the next lines index the first two entries.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.text);
    // Nothing was transferred, so the summary must read like that of freshly made counters.
    EXPECT_EQ(lines[1], TransferStats().FormatSummary());
    EXPECT_EQ(frame.status, std::vector<std::string>{c.text});
    EXPECT_EQ(frame.finished, 1);
    EXPECT_FALSE(doc->IsBusy());
    // Holds for the aborted rows too: a stop must not outlive the crawl that it ended.
    EXPECT_EQ(doc->GetEngine().GetStopState(), StopRunning);
    if (c.exitCode < 0)
        EXPECT_TRUE(frame.quits.empty());
    else
        EXPECT_EQ(frame.quits, std::vector<int>{c.exitCode});
}

// The text depends on the stop alone and quitting on the command line alone. In the last row
// StopCrawl() gives "Download aborted.", yet the recorder still has to hold one quit with code 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, CrawlFinishTest,
    ::testing::Values(FinishCase{"Complete", false, false, "Download complete", -1},
                      FinishCase{"Aborted", true, false, "Download aborted.", -1},
                      FinishCase{"CompleteFromCommandLine", false, true, "Download complete", 0},
                      FinishCase{"AbortedFromCommandLineAsksNoFailure", true, true, "Download aborted.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With an entry left in the batch list, the hint that would finish the crawl takes up that entry
// instead. The root URL has already changed when NotifyViews() returns, and neither
// OnCrawlFinished() nor Quit() has been called.
TEST_F(ViewsTest, LastWorkerEndStartsTheNextBatchEntry) {
    testsupport::TestHttpServer server;
    server.On("/next.html", testsupport::HttpReply::Status(200, "OK", "next"));
    makeFrame();
    frame.commandLine = true;
    doc->GetEngine().SetOption(OptSaveObjects, false);
    doc->GetEngine().SetBatchList({server.Url("/next.html")});
    doc->SetBusy(true);
    doc->GetEngine().NotifyViews(HintCrawlFinished, nullptr);
    EXPECT_EQ(doc->GetRoot().GetUrl(), server.Url("/next.html"));
    EXPECT_EQ(frame.finished, 0) << "the batch goes on";
    EXPECT_TRUE(frame.quits.empty());
    // The end of that crawl finishes the batch.
    ASSERT_TRUE(testsupport::WaitFor([&] { return frame.finished == 1; }, 20000));
    // One text, not two: the faked end that moved on to the batch entry set no status.
    EXPECT_EQ(frame.status, std::vector<std::string>{"Download complete"});
    EXPECT_EQ(frame.quits, std::vector<int>{0});
    EXPECT_FALSE(doc->IsBusy());
}

TEST_F(ViewsTest, BatchSummaryCountsEveryEntry) {
    testsupport::TestHttpServer server;
    server.On("/one.html", testsupport::HttpReply::Status(200, "OK", "one"));
    server.On("/two.html", testsupport::HttpReply::Status(200, "OK", "two"));
    makeFrame();
    doc->GetEngine().SetOption(OptSaveObjects, false);
    doc->GetEngine().SetBatchList({server.Url("/one.html"), server.Url("/two.html")});
    // Drops what the setup logged, so that the search below sees lines of this batch only.
    takeLogLines();
    ASSERT_TRUE(doc->StartNextBatchEntry());
    ASSERT_TRUE(testsupport::WaitFor([&] { return frame.finished == 1; }, 20000));
    const std::vector<std::string> lines = takeLogLines();
    // Takes the first summary line. If one were logged after each entry, or the counters restarted
    // between entries, it would count 1 link and the check below would fail.
    const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("links processed") != std::string::npos;
    });
    ASSERT_NE(summary, lines.end());
    // Both entries, not the last alone (replies without a type count as binary).
    EXPECT_EQ(summary->rfind("2 links processed, 2 binary, 0 html. 0 failed", 0), 0u) << *summary;
}

TEST_F(ViewsTest, CrawlStartTurnsOffTheFilterBar) {
    makeFrame();
    doc->GetEngine().NotifyViews(HintCrawlStarted, nullptr);
    EXPECT_EQ(frame.filterBarOff, 1);
}

// ---- details ----

TEST_F(ViewsTest, RootChangeWhileAGrandchildIsShownResetsTheShownNode) {
    makeFrame();
    CLinkNode* child = addLink(&doc->GetRoot(), "http://127.0.0.1:1/a/");
    CLinkNode* grandchild = addLink(child, "http://127.0.0.1:1/a/b.html");
    addLink(grandchild, "http://127.0.0.1:1/a/c.html");
    tree->RebuildTree();
    // Two nodes are shown in turn, so that both the one on display and the one displayed before it
    // are among those freed by the root change.
    details->ShowNode(child);
    details->ShowNode(grandchild);
    ASSERT_EQ(details->GetShownNode(), grandchild);
    ASSERT_TRUE(doc->SetRootUrl("http://127.0.0.1:1/other/", false));  // frees child and grandchild
    EXPECT_EQ(details->GetShownNode(), &doc->GetRoot());
    EXPECT_EQ(details->GetList()->topLevelItemCount(), 0) << "hint 1 empties the list";
    // These hints reach the views after the nodes are gone. A pointer still kept to the child or
    // grandchild would be read here, while a proper reset leaves one row, the new root.
    doc->UpdateAllViews(nullptr, HintRebuildTree, nullptr);
    doc->UpdateAllViews(nullptr, HintCrawlFinished, nullptr);
    EXPECT_EQ(rows(), QStringList({QString::fromStdString(doc->GetRoot().GetLabel())}));
}

TEST_F(ViewsTest, SelectingInTheTreeListsTheObjectAndItsVisibleChildren) {
    makeFrame();
    CLinkNode* child = addLink(&doc->GetRoot(), "http://127.0.0.1:1/a/");
    addLink(child, "http://127.0.0.1:1/a/b.html");
    CLinkNode* filtered = addLink(child, "http://127.0.0.1:1/a/c.html");
    // The engine option for showing filtered objects was turned off in SetUp, so this node stays
    // out of the list until the command further down switches it on.
    filtered->SetFlags(kLinkFiltered);
    tree->RebuildTree();
    CLinkTreeCtrl* ctrl = tree->GetTree();
    ctrl->expand(ctrl->IndexFromNode(&doc->GetRoot()));
    ctrl->setCurrentIndex(ctrl->IndexFromNode(child));
    EXPECT_EQ(details->GetShownNode(), child);
    EXPECT_EQ(rows(), QStringList({"127.0.0.1/a/", "127.0.0.1/a/b.html"}));
    // A filtered object's change adds no row while "All Links" is off.
    doc->UpdateAllViews(nullptr, HintObjectChanged, filtered);
    EXPECT_EQ(details->GetList()->topLevelItemCount(), 2);
    ASSERT_TRUE(tree->OnCommand(COskavelView::kCmdAllLinks));
    details->ShowNode(child);
    // The object itself, b.html and now the filtered c.html.
    EXPECT_EQ(details->GetList()->topLevelItemCount(), 3);
}

TEST_F(ViewsTest, ClickingAnItemListsItsChildren) {
    makeFrame();
    frameWidget->show();
    CLinkNode& root = doc->GetRoot();
    CLinkNode* child = addLink(&root, "http://127.0.0.1:1/a/");
    addLink(child, "http://127.0.0.1:1/a/b.html");
    // Set before the rebuild so that the child's row is laid out in the open tree. A row inside a
    // closed branch has an empty rectangle, and the click would miss it.
    root.SetExpanded(true);
    tree->RebuildTree();
    CLinkTreeCtrl* ctrl = tree->GetTree();
    // A click makes the item current before it selects it: the list must follow the selection.
    auto click = [&](const CTreeNode* node) {
        QTest::mouseClick(ctrl->viewport(), Qt::LeftButton, {},
                          ctrl->visualRect(ctrl->IndexFromNode(node)).center());
    };
    click(child);
    EXPECT_EQ(details->GetShownNode(), child);
    EXPECT_EQ(rows(), QStringList({"127.0.0.1/a/", "127.0.0.1/a/b.html"}));
    click(&root);
    EXPECT_EQ(details->GetShownNode(), &root);
    // The root and its one child. The list goes a single level deep, so b.html is not in it.
    EXPECT_EQ(rows().size(), 2);
}

struct StatusCase {
    const char* name;
    std::uint32_t flags;
    LinkStatus status;
    const char* text;
};

class StatusTextTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, Text) {
    const StatusCase& c = GetParam();
    CLinkNode node;
    node.Init("http://127.0.0.1/x", 0);
    // Wipes whatever flags Init() may have set, so that the text depends on the flags of the row
    // alone.
    node.ClearFlags(~0u);
    node.SetFlags(c.flags);
    node.SetStatus(c.status);
    EXPECT_EQ(COskavelDetailsView::StatusText(&node), c.text);
}

// The first three rows share kStatusComplete and still differ: a missing included flag, the
// filtered flag and the unchanged flag each override the status. With the included flag alone the
// status decides, and a requeued object has an empty text.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusTextTest,
    ::testing::Values(StatusCase{"Excluded", 0, kStatusComplete, "Skipped"},
                      StatusCase{"Filtered", kLinkIncluded | kLinkFiltered, kStatusComplete, "Skipped"},
                      StatusCase{"Unchanged", kLinkIncluded | kLinkUnchanged, kStatusComplete, "Unchanged"},
                      StatusCase{"Pending", kLinkIncluded, kStatusPending, "Pending"},
                      StatusCase{"Reading", kLinkIncluded, kStatusReading, "Reading"},
                      StatusCase{"Complete", kLinkIncluded, kStatusComplete, "Complete"},
                      StatusCase{"Failed", kLinkIncluded, kStatusFailed, "Failed"},
                      StatusCase{"Requeued", kLinkIncluded, kStatusRequeued, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The node is filled step by step to show which value wins. Nothing known gives "n/a", 500 bytes
// read give "500b", and a length of 2048 then takes over although the 500 is still set: 2048 /
// 1024 is "2.0Kb".
TEST(DetailsTextTest, SizeIsTheLengthElseBytesReadElseNotAvailable) {
    CLinkNode node;
    node.Init("http://127.0.0.1/x", 0);
    EXPECT_EQ(COskavelDetailsView::SizeText(&node), "n/a");
    node.SetBytesRead(500);
    EXPECT_EQ(COskavelDetailsView::SizeText(&node), "500b");
    node.SetLength(2048);
    EXPECT_EQ(COskavelDetailsView::SizeText(&node), "2.0Kb");
}

TEST_F(ViewsTest, ColumnWidthsAreKeptUnderColumns) {
    makeFrame();
    QHeaderView* header = details->GetList()->header();
    // The built-in width, as the registry holds no columns yet.
    EXPECT_EQ(header->sectionSize(1), 50);
    header->resizeSection(1, 90);
    frameWidget.reset();
    plat::RegValue value;
    // Reads the registry directly instead of relying on the second frame alone, which pins the key
    // and the value name under which column 1 is kept.
    ASSERT_EQ(plat::Registry().QueryValue(plat::HKEY_CURRENT_USER,
                                          std::string(kOskavelRegistryKey) + "\\Columns", "Size", value),
              plat::ERROR_SUCCESS);
    EXPECT_EQ(value.AsDword(), 90u);
    makeFrame();
    EXPECT_EQ(details->GetList()->header()->sectionSize(1), 90);
}

// The views read the document as they are deleted (the sanitizer run sees a view reading a
// document that has gone); what they write as they go must reach the disk.
TEST_F(ViewsTest, AMainFrameDeletesItsViewsBeforeItsDocument) {
    QTemporaryDir folder;
    WriteGeneralInt("Shown Disclaimer", 930);
    WriteGeneralInt("Notify Version", 0);
    // A whole application with its own frame and document. The fixture's document exists beside it
    // but takes no part in the checks.
    auto app = std::make_unique<COskavelApp>(COskavelApp::Options{{"-nologo"}, folder.path().toStdString()});
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* mainFrame = app->GetMainWnd();
    ASSERT_NE(mainFrame->SplitterFrame(), nullptr);
    COskavelDoc* document = mainFrame->Document()->Doc();
    EXPECT_EQ(document->GetTreeView(), mainFrame->SplitterFrame()->GetTreeView());
    EXPECT_EQ(document->GetDetailsView(), mainFrame->SplitterFrame()->GetDetailsView());
    mainFrame->SplitterFrame()->GetDetailsView()->GetList()->header()->resizeSection(3, 77);
    app->ExitInstance();
    // Must come before the registry is read, because the widths are written while the views are
    // being deleted.
    app.reset();
    plat::RegValue value;
    ASSERT_EQ(plat::Registry().QueryValue(plat::HKEY_CURRENT_USER,
                                          std::string(kOskavelRegistryKey) + "\\Columns", "Status", value),
              plat::ERROR_SUCCESS);
    EXPECT_EQ(value.AsDword(), 77u);
    // No window size is set in this test, so the exact width is open. The default of 0 makes a
    // missing value fail.
    EXPECT_GT(COskavelDoc::GetProfileLong("Treeview Width", 0), 0);
}

// ---- commands and drops ----

TEST_F(ViewsTest, SetAsRootNeedsAParent) {
    makeFrame();
    CLinkNode* child = addLink(&doc->GetRoot(), "http://127.0.0.1:1/sub/");
    tree->RebuildTree();
    CLinkTreeCtrl* ctrl = tree->GetTree();
    ctrl->setCurrentIndex(ctrl->IndexFromNode(&doc->GetRoot()));
    // The same state object serves both queries. The first leaves enabled false, so the second
    // passes only if UpdateCommand() sets it again rather than leaving it alone.
    COskavelView::CommandState state;
    ASSERT_TRUE(tree->UpdateCommand(COskavelView::kCmdSetAsRoot, state));
    EXPECT_FALSE(state.enabled) << "the root itself";
    ctrl->expand(ctrl->IndexFromNode(&doc->GetRoot()));
    ctrl->setCurrentIndex(ctrl->IndexFromNode(child));
    ASSERT_TRUE(tree->UpdateCommand(COskavelView::kCmdSetAsRoot, state));
    EXPECT_TRUE(state.enabled);
    tree->OnCommand(COskavelView::kCmdSetAsRoot);
    EXPECT_EQ(doc->GetRoot().GetUrl(), "http://127.0.0.1:1/sub/");
    EXPECT_EQ(frame.combo, std::vector<std::string>{"http://127.0.0.1:1/sub/"});
}

TEST_F(ViewsTest, DroppedShortcutOpensItsTargetAndBusyRefusesDrops) {
    makeFrame();
    const std::string file = std::string(getenv("HOME")) + "/site.url";
    testfiles::writeAll(file, "[InternetShortcut]\r\nURL=http://127.0.0.1:1/dropped/\r\n");
    // Plays a drag as Qt delivers it: the enter event comes first, and a view that refuses it is
    // never offered the drop. True means that both events were accepted.
    auto drop = [&](COskavelView* view) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::LinkAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent event(QPointF(5, 5), Qt::LinkAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view, &event);
        return event.isAccepted();
    };
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        EXPECT_EQ(COskavelView::DroppedText(&data), "http://127.0.0.1:1/dropped/");
    }
    EXPECT_TRUE(drop(details));
    // The false says that the dropped address is opened without starting a crawl.
    EXPECT_EQ(frame.opened,
              (std::vector<std::pair<std::string, bool>>{{"http://127.0.0.1:1/dropped/", false}}));
    doc->SetBusy(true);
    EXPECT_FALSE(drop(tree));
    // Still the one entry from the first drop: the refused one must not reach the frame.
    EXPECT_EQ(frame.opened.size(), 1u);
    doc->SetBusy(false);
    QMimeData text;
    text.setText("http://127.0.0.1:1/typed/");
    EXPECT_EQ(COskavelView::DroppedText(&text), "http://127.0.0.1:1/typed/");
}

// ---- a crawl's workers against the window ----

TEST_F(ViewsTest, WorkerAddsTenThousandChildrenWhileTheViewScrolls) {
    constexpr int kChildren = 10000;
    // Small enough that Qt paints it on this thread alone (larger areas go to its pool threads,
    // which the sanitizer cannot follow).
    makeFrame(QSize(400, 240));
    frameWidget->show();
    CLinkNode& root = doc->GetRoot();
    root.SetExpanded(true);
    tree->RebuildTree();
    CLinkTreeCtrl* ctrl = tree->GetTree();
    std::atomic<bool> done{false};
    // Counts as a running worker, so the window reads no child array meanwhile.
    CCrawlEngine& engine = doc->GetEngine();
    // A plain int, written by the loop below and read by the busy callback, so that callback may
    // run on this thread only.
    int seen = 0;
    // The worker's end is not enough: hints for its last children may still be waiting when done
    // turns true. The tree counts as busy until the model has shown all 10000 rows.
    ctrl->SetTreeBusy([&] { return !done.load() || seen < kChildren; });
    std::thread worker([&] {
        for (int i = 0; i < kChildren; ++i) {
            auto* child = new CLinkNode;
            char url[64];
            std::snprintf(url, sizeof url, "http://127.0.0.1:1/p%05d.html", i);
            child->Init(url, 1);
            // Added before it is announced, because the hint carries the node and a view that
            // handles it expects to find it under its parent.
            root.AddChild(child);
            engine.NotifyViews(HintChildAdded, child);
        }
        done = true;
    });
    QScrollBar* bar = ctrl->verticalScrollBar();
    // Kept through the loop, which just adds rows below the root. A tree rebuild in there would
    // make it necessary to fetch the index again.
    const QModelIndex top = ctrl->IndexFromNode(&root);
    while (!done.load() || ctrl->model()->rowCount(top) < kChildren) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Scrolls on by 7 and jumps back to the top past the end, so painting touches old and
        // newly added rows alike while the range keeps growing.
        bar->setValue(bar->value() + 7 > bar->maximum() ? 0 : bar->value() + 7);
        ctrl->viewport()->repaint();
        details->ShowNode(&root);
        seen = ctrl->model()->rowCount(top);
    }
    // The loop ends only once done is set, so this hardly waits. It must still precede the checks,
    // and a joinable std::thread may not be destroyed.
    worker.join();
    EXPECT_EQ(ctrl->model()->rowCount(top), kChildren);
    EXPECT_EQ(ctrl->model()->index(0, 0, top).data().toString(), "127.0.0.1/p00000.html");
    // Rows must keep the order of adding: the last index, 9999, is padded to five digits as
    // p09999.
    EXPECT_EQ(ctrl->model()->index(kChildren - 1, 0, top).data().toString(), "127.0.0.1/p09999.html");
    EXPECT_EQ(details->GetList()->topLevelItemCount(), kChildren + 1);
}

TEST_F(ViewsTest, WorkerAddsChildrenWhileTheUserExcludesAndIncludes) {
    constexpr int kChildren = 4000;
    makeFrame(QSize(400, 240));
    CLinkNode& root = doc->GetRoot();
    root.SetExpanded(true);
    CLinkNode* page = addLink(&root, "http://127.0.0.1:1/page/");
    tree->RebuildTree();
    CLinkTreeCtrl* ctrl = tree->GetTree();
    std::atomic<bool> done{false};
    ctrl->SetTreeBusy([&] { return !done.load(); });
    ctrl->setCurrentIndex(ctrl->IndexFromNode(&root));
    // A worker's own road for found links: registered, added, announced through a queued hint.
    std::thread worker([&] {
        for (int i = 0; i < kChildren; ++i) {
            // Odd numbers go to the root and even ones to the page, 2000 each, so children arrive
            // under both nodes that are being switched.
            CLinkNode* parent = i % 2 ? &root : page;
            auto* child = new CLinkNode;
            char url[64];
            std::snprintf(url, sizeof url, "http://127.0.0.1:1/x/p%05d.html", i);
            child->Init(url, parent->GetDepth() + 1);
            parent->RegisterChild(child);
        }
        done = true;
    });
    QTreeWidget* list = details->GetList();
    // Looks the row up afresh on each call, since the list changes as children arrive and an item
    // kept from an earlier pass might be gone.
    auto excludePageFromTheList = [&] {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (CSortListCtrl::NodeOfItem(list->topLevelItem(i)) == page) {
                list->setCurrentItem(list->topLevelItem(i));
                details->OnCommand(COskavelView::kCmdExclude);
                return;
            }
        ADD_FAILURE() << "no row for the page";
    };
    // The body runs at least once, even if the worker is done before this thread gets here.
    do {
        tree->OnCommand(COskavelView::kCmdExclude);
        excludePageFromTheList();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!done.load());
    worker.join();
    // Takes in the hints that were still queued when the worker ended, before the model's rows are
    // counted.
    QCoreApplication::processEvents();
    // The page was also switched on its own, so its branch may differ from the root by now. One
    // more command on the root, with no worker left, has to bring the whole tree to one state.
    // Which state depends on the number of passes, so the walk compares with the root's own flag.
    tree->OnCommand(COskavelView::kCmdExclude);
    const bool included = root.HasFlag(kLinkIncluded);
    int walked = 0;
    std::vector<CTreeNode*> todo{&root};
    while (!todo.empty()) {
        auto* node = static_cast<CLinkNode*>(todo.back());
        todo.pop_back();
        ++walked;
        EXPECT_EQ(node->HasFlag(kLinkIncluded), included) << node->GetUrl();
        todo.insert(todo.end(), node->GetChildren().begin(), node->GetChildren().end());
    }
    // 4000 added nodes, the root and the page: 4002. A node lost or entered twice changes the
    // count.
    EXPECT_EQ(walked, kChildren + 2);
    // The 2000 odd-numbered children and the page make 2001 rows.
    EXPECT_EQ(ctrl->model()->rowCount(ctrl->IndexFromNode(&root)), kChildren / 2 + 1);
}

}  // namespace
