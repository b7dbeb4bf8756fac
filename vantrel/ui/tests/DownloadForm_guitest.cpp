/*
 * Checks the download window in two settings: alone, for its captions, sizes and help, and during
 * runs against a local test server. The run tests share a fixture whose Start builds the window,
 * hooks Poll into the idle event and starts the site; RunUntil then spins the event loop, so that
 * idle passes carry the run forward. Expectations are read from child widgets found by object name
 * and from the TDownload the form hands out. The pause tests let one page stall, which keeps the
 * run going until it is interrupted.
 */
#include "vantrel/ui/windows/DownloadForm.h"

#include "platform/ui/core/IdleEvent.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/Site.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// A missing label gives a text such as "<no Rcvd>" instead of a null access, so the failed
// comparison names the label.
QString LabelText(QWidget& form, const char* name) {
    auto* label = form.findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

// Null when the form has no button of that name.
QPushButton* Button(QWidget& form, const char* name) { return form.findChild<QPushButton*>(name); }

// Client sizes and where each button sits: all three right-aligned 4 px from the edge.
void ExpectButtonsRightAligned(QWidget& form) {
    for (const char* name : {"Cancel", "Details", "Help"}) {
        QPushButton* b = Button(form, name);
        // ASSERT_TRUE leaves only this helper, not the test that called it; it also requires the
        // helper to return void.
        ASSERT_TRUE(b) << name;
        // In a window 470 px wide the right edge of each button is at 466, in the collapsed 258 px
        // window at 254.
        EXPECT_EQ(b->x() + b->width(), form.width() - 4) << name;
    }
}

TEST(DownloadFormTest, ControlsCaptionsAndWindowKind) {
    TDownloadForm form;
    EXPECT_EQ(form.objectName(), "Download");
    EXPECT_EQ(form.windowTitle(), "Vantrel");
    EXPECT_EQ(form.size(), QSize(470, 309));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // single border: not resizable
    // Its own task-bar entry: a top-level window with no parent.
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.parentWidget(), nullptr);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

    const std::pair<const char*, const char*> labels[] = {
        {"Message", "Message"}, {"Label1", "Bytes received:"}, {"Rcvd", "0"},
        {"Label2", "Speed:"},   {"Label3", "Files:"},          {"Label4", "To-Do:"}};
    for (const auto& [name, text] : labels) EXPECT_EQ(LabelText(form, name), text) << name;
    // Only the presence of these three is checked here; the run tests read the two file counters
    // once they have a known value.
    for (const char* name : {"kbps", "FileCount", "FilesToDo"})
        EXPECT_TRUE(form.findChild<QLabel*>(name)) << name;

    // The lines below dereference the buttons, so a missing one has to end the test here.
    ASSERT_TRUE(Button(form, "Cancel") && Button(form, "Details") && Button(form, "Help"));
    // text() returns the caption with its ampersand, which marks the shortcut letter and is not
    // drawn as such.
    EXPECT_EQ(Button(form, "Cancel")->text(), "&Pause");
    EXPECT_TRUE(Button(form, "Cancel")->isDefault());
    EXPECT_EQ(Button(form, "Details")->text(), "&Details >>");
    EXPECT_EQ(Button(form, "Help")->text(), "&Help");

    auto* grid = form.findChild<QTableWidget*>("States");
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->columnCount(), 4);
    const char* titles[] = {"Attempt", "State", "%", "Address"};
    const int widths[] = {47, 49, 29, 323};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), titles[c]);
        EXPECT_EQ(grid->columnWidth(c), widths[c]);
    }

    // The memo sits below the visible area.
    auto* info = form.findChild<QPlainTextEdit*>("Info");
    ASSERT_TRUE(info);
    // Placed at or below the form's height, the memo is out of sight yet still a child that
    // findChild reaches; the run tests read the log lines from it.
    EXPECT_GE(info->y(), form.height());
}

TEST(DownloadFormTest, DetailsExpandsToTheGridAndCollapsesToTheButtons) {
    TDownloadForm form;
    QPushButton* details = Button(form, "Details");
    QPushButton* help = Button(form, "Help");
    auto* grid = form.findChild<QTableWidget*>("States");
    ASSERT_TRUE(details && help && grid);
    // Both sizes are derived from the layout: the collapsed height ends 4 px below Help, the
    // expanded size 4 px beyond the grid. With 470 x 309 the grid's right edge is therefore at 466
    // and its bottom at 305.
    const QSize collapsed(258, help->y() + help->height() + 4);
    const QSize expanded(grid->x() + grid->width() + 4, grid->y() + grid->height() + 4);
    EXPECT_EQ(expanded, QSize(470, 309));

    form.DetailsClick(false);  // as the run start does
    EXPECT_EQ(form.size(), collapsed);
    // The fixed size has to move along with the resize, otherwise the old limits would hold the
    // window at its former size.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(details->text(), "&Details >>");
    ExpectButtonsRightAligned(form);
    // Collapsed, the counters are still inside the window.
    for (const char* name : {"Label4", "FilesToDo", "Rcvd"})
        EXPECT_LE(form.findChild<QLabel*>(name)->geometry().bottom(), form.height()) << name;

    // A real click toggles, unlike the direct call above: the first one expands, the next one
    // collapses, and the caption changes each time.
    details->click();
    EXPECT_EQ(form.size(), expanded);
    EXPECT_EQ(details->text(), "<< &Details");
    ExpectButtonsRightAligned(form);

    details->click();
    EXPECT_EQ(form.size(), collapsed);
    EXPECT_EQ(details->text(), "&Details >>");

    // Expand again first, so that the direct call below has something to collapse.
    details->click();
    form.DetailsClick(false);  // without a sender it always collapses
    EXPECT_EQ(form.size(), collapsed);
    EXPECT_EQ(details->text(), "&Details >>");
    ExpectButtonsRightAligned(form);
}

TEST(DownloadFormTest, HelpOpensItsTopic) {
    testsupport::ScriptedUi ui;
    TDownloadForm form;
    Button(form, "Help")->click();
    // sendEvent delivers at once and leaves ownership with the caller, so the event can live on
    // the stack and the form need not be shown or have the focus.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &f1);
    const auto calls = ui.CallsOf(testsupport::UiCall::Help);
    // One call comes from the button and one from F1, both with the same topic.
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) EXPECT_EQ(call.helpContext, 110);
}

// The worker count is a program setting; every test leaves it as it found it.
struct ParalelSetting {
    // The member initializer runs before the constructor's body, so this holds the old count
    // before it is overwritten.
    int saved = Settings::Paralel;
    explicit ParalelSetting(int n) { Settings::Paralel = n; }
    ~ParalelSetting() { Settings::Paralel = saved; }
};

// Runs the event loop (idle passes included) until done() holds; false when it never
// does, so a broken run fails the test instead of hanging it.
bool RunUntil(const std::function<bool()>& done, int limitMs = 20000) {
    // done() is tested before the first pass, so a condition that already holds returns without
    // handling an event. The time limit is checked only between passes.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        // Each pass runs a local loop for about 5 ms. The timer has the loop as its context
        // object, so it cannot fire into a loop that is gone.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Empty lines are dropped, so tests can count or compare the last entry without minding a trailing
// line break.
QStringList InfoLines(QWidget& form) {
    auto* info = form.findChild<QPlainTextEdit*>("Info");
    return info ? info->toPlainText().split('\n', Qt::SkipEmptyParts) : QStringList();
}

// A cell that was never filled has no item; it reads as a null string, which compares equal to "".
QString Cell(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// A three-page site on the test server, one page of which may never answer; the form's
// run is polled from the idle event as the main window does.
class DownloadRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the test framework skip the test's body.
        ASSERT_TRUE(dir.isValid());
        // The root's "index.html" is dropped from its address, so the page is asked as "/".
        server.On("/", testsupport::HttpReply::Ok("<html><body><a href=\"a.html\">a</a> "
                                                  "<a href=\"b.html\">b</a></body></html>"));
        server.On("/a.html", testsupport::HttpReply::Ok("<html><body>page a</body></html>"));
        server.On("/b.html", testsupport::HttpReply::Ok("<html><body>page b</body></html>"));
        site.SetName("Tiny");
        site.SetURL(server.Url("/"));
        site.SetFolder(dir.path().toStdString() + "/Tiny/");
    }
    // The idle handler captures the fixture, so it has to be removed before the members it uses
    // are destroyed.
    void TearDown() override { plat::SetOnIdle(nullptr); }

    // Builds the window with this many workers and starts the run.
    void Start(int workers, TSiteAction action = TSiteAction::Strip) {
        // The old count is back as soon as Start returns, so the form or the run must take the
        // number of workers before that.
        ParalelSetting paralel(workers);
        form = std::make_unique<TDownloadForm>();
        TDownload& dl = form->Download();
        dl.WorkerTimeOutMs = 10000;
        // A counter rather than a flag, so that a test can tell one end notice from two.
        dl.SetOnFinished([this](TDownload*) { ++finished; });
        // Both handlers are in place before StartSite, so nothing the run reports early is missed.
        plat::SetOnIdle([this](bool&) {
            if (form) form->Download().Poll();
        });
        dl.StartSite(&site, action);
    }

    // While the pause aborts the workers (and pumps messages), the user presses Pause and
    // the close box once more; neither may pause a second time. The flag tells whether the
    // pause was reached.
    bool& InterruptThePauseWithPressAndClose() {
        auto* info = form->findChild<QPlainTextEdit*>("Info");
        // With the form as context object the connection ends together with the form.
        QObject::connect(info, &QPlainTextEdit::textChanged, form.get(), [this] {
            if (!interrupted_ && InfoLines(*form).endsWith("Download aborting")) {
                // Set before the two calls below: they can add lines to the memo and bring this
                // handler back in, and the flag then stops it from interrupting again.
                interrupted_ = true;
                form->CancelClick();
                form->close();
            }
        });
        // Returned by reference because the handler sets it later; a caller that copies the value
        // would keep the false it had at this moment.
        return interrupted_;
    }

    std::string Bookkeeping(const char* name) const {
        return dir.path().toStdString() + "/Tiny/Vantrel/" + name;
    }

    // Members are destroyed in reverse order, so the form goes before the site, the server and the
    // folder its run works with.
    QTemporaryDir dir;
    testsupport::TestHttpServer server;
    TSite site{1};
    std::unique_ptr<TDownloadForm> form;
    int finished = 0;
    bool interrupted_ = false;
};

TEST_F(DownloadRunTest, ShowsTheRunAndItsEnd) {
    Start(2);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Tiny - Vantrel");
    EXPECT_EQ(form->width(), 258);  // a run starts collapsed
    EXPECT_EQ(LabelText(*form, "Message"), "Stripping Tiny");
    auto* grid = form->findChild<QTableWidget*>("States");
    ASSERT_TRUE(grid);
    // One row for each worker.
    EXPECT_EQ(grid->rowCount(), 2);

    ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
    TDownload& dl = form->Download();
    EXPECT_EQ(dl.EndStatus, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(finished, 1);
    // The root page and the two pages it links to.
    EXPECT_EQ(LabelText(*form, "FileCount"), "3");
    EXPECT_EQ(LabelText(*form, "FilesToDo"), "0");
    // Only the page bodies count. The root has 71 bytes and the other two pages have 32 each, as
    // their texts are equally long: 71 + 2 * 32 = 135.
    const int64_t bytes = int64_t(std::string("<html><body><a href=\"a.html\">a</a> "
                                              "<a href=\"b.html\">b</a></body></html>")
                                      .size() +
                                  2 * std::string("<html><body>page a</body></html>").size());
    EXPECT_EQ(dl.BytesReceived, bytes);
    EXPECT_EQ(LabelText(*form, "Rcvd").toStdString(), ByteCountText(bytes));
    EXPECT_EQ(Button(*form, "Cancel")->text(), "OK");
    for (int r = 0; r < grid->rowCount(); ++r) {
        EXPECT_EQ(Cell(grid, r, 1), "Idle") << r;
        EXPECT_EQ(Cell(grid, r, 3), "") << r;
    }

    // The memo holds exactly the lines of the run log.
    QFile log(QString::fromStdString(Bookkeeping("Strip.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The file ends with a line break, so the split leaves an empty last entry, which the memo's
    // text lacks. Empty lines are kept on both sides and have to match too.
    const QStringList logLines = QString::fromUtf8(log.readAll()).split("\r\n");
    QStringList memo = form->findChild<QPlainTextEdit*>("Info")->toPlainText().split('\n');
    memo.append("");  // the file's last line end
    EXPECT_EQ(memo, logLines);
    EXPECT_TRUE(memo.contains("EndStatus = CompleteAndWorking"));
}

TEST_F(DownloadRunTest, PauseStopsTheRunOnceAndTheButtonReadsOK) {
    // Takes the place of the reply set in SetUp, so that one worker stays busy with this page.
    server.On("/b.html", testsupport::HttpReply::Stall());
    Start(2);
    auto* grid = form->findChild<QTableWidget*>("States");
    const QString slow = QString::fromStdString(server.Url("/b.html"));
    int slowRow = -1;
    // The grid follows the workers: one fetches the page that never answers, the other
    // has nothing left and shows "Idle".
    ASSERT_TRUE(RunUntil([&] {
        // Looked up afresh on each check, as an earlier match need not hold any more.
        slowRow = -1;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (Cell(grid, r, 3) == slow) slowRow = r;
        // With two workers the other row is 1 - slowRow: row 0 gives 1 and row 1 gives 0.
        return slowRow >= 0 && Cell(grid, 1 - slowRow, 1) == "Idle";
    }));
    EXPECT_EQ(Cell(grid, slowRow, 0), "1");
    EXPECT_EQ(Cell(grid, slowRow, 1), "Checking");
    EXPECT_EQ(Cell(grid, 1 - slowRow, 3), "");
    EXPECT_EQ(Button(*form, "Cancel")->text(), "&Pause");

    // The hook has to be in place before the click, because the line it waits for is written
    // during the click.
    const bool& interrupted = InterruptThePauseWithPressAndClose();
    // The checks that follow spin no event loop, so the run must already be stopped when click()
    // returns.
    Button(*form, "Cancel")->click();

    TDownload& dl = form->Download();
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(dl.EndStatus, TDownloadEndStatus::AbortedAndWorking);
    EXPECT_FALSE(dl.Running);
    // A second pause from the nested press or close would have written this line again.
    EXPECT_EQ(InfoLines(*form).count("Download aborting"), 1);
    EXPECT_EQ(InfoLines(*form).count("Endstatus = Aborted And Working"), 1);
    const TFileData* b = dl.FileList->FindByURL(server.Url("/b.html"));
    ASSERT_TRUE(b);
    // The page that was under way goes back to waiting.
    EXPECT_EQ(b->Status, TFileStatus::OldWaiting);
    EXPECT_EQ(Button(*form, "Cancel")->text(), "OK");
    EXPECT_FALSE(Button(*form, "Cancel")->isEnabled());
    EXPECT_FALSE(form->isVisible());

    // The end notice is waited for separately, since it may come only with a later idle pass.
    ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
    EXPECT_EQ(finished, 1);
}

TEST_F(DownloadRunTest, ClosingTheWindowPausesARunningDownload) {
    server.On("/b.html", testsupport::HttpReply::Stall());
    // With a single worker row 0 is the only one to watch.
    Start(1);
    auto* grid = form->findChild<QTableWidget*>("States");
    const QString slow = QString::fromStdString(server.Url("/b.html"));
    ASSERT_TRUE(RunUntil([&] { return Cell(grid, 0, 3) == slow; }));

    const bool& interrupted = InterruptThePauseWithPressAndClose();
    // Closing takes the same course as the Pause button: the same log line, end status and caption
    // are expected.
    form->close();
    TDownload& dl = form->Download();
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(InfoLines(*form).count("Download aborting"), 1);
    EXPECT_EQ(dl.EndStatus, TDownloadEndStatus::AbortedAndWorking);
    EXPECT_FALSE(dl.Running);
    const TFileData* b = dl.FileList->FindByURL(server.Url("/b.html"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Status, TFileStatus::OldWaiting);
    EXPECT_EQ(Button(*form, "Cancel")->text(), "OK");
    EXPECT_FALSE(form->isVisible());
    // The end is still reported after the window has closed, which needs the form object to live
    // on; the fixture holds it.
    ASSERT_TRUE(RunUntil([&] { return finished > 0; }));
}

}  // namespace
