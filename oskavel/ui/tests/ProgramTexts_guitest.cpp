// The numbered texts as the running program shows them: the program started as its start-up
// does, driven with the keyboard and the mouse, and what the user sees read back.
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/ui/controls/SortListCtrl.h"
#include "oskavel/ui/frame/TrayIcon.h"
#include "oskavel/ui/tests/ProgramFrame.h"
#include "oskavel/ui/views/OskavelDetailsView.h"
#include "oskavel/ui/views/OskavelSplitterFrame.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include <QHeaderView>
#include <QMenuBar>
#include <QTreeWidget>

namespace {

using programtest::ProgramFrameTest;

std::vector<std::string> rows(QTreeWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->text(0).toStdString());
    return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- the close question while a crawl runs ----

class CloseQuestion : public ProgramFrameTest {};

TEST_F(CloseQuestion, FileExitDuringACrawlAsksTheTablesQuestionAndNoKeepsTheWindow) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Stall());
    Start();
    Press(Qt::Key_A, Qt::AltModifier);
    Type(QString::fromStdString(server.Url("/")));
    Press(Qt::Key_Return);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Frame().IsBusy(); }, 5000)) << "no crawl started";

    ui.AnswerBox(plat::IDNO);
    Steps({[] { ClickMenuEntry(OpenMenu(), "E&xit"); }});
    QMenuBar* bar = Frame().menuBar();
    ASSERT_FALSE(bar->actions().isEmpty());
    Click(bar, Qt::LeftButton, bar->actionGeometry(bar->actions().first()).center());
    ASSERT_TRUE(testsupport::WaitFor([&] { return !StepsLeft() && !OpenMenu(); }, 5000));

    const auto asked = ui.CallsOf(testsupport::UiCall::MessageBox);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, LoadResString(kStrCloseWhileBusy));
    EXPECT_EQ(asked[0].caption, LoadResString(kStrAppTitle));
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(Frame().IsBusy()) << "No: the crawl goes on";
}

class ProgramTexts : public ProgramFrameTest {};

// ---- a crawl's texts in the Log bar, the status bar and the details list ----

TEST_F(ProgramTexts, ACrawlShowsTheTablesTextsInTheLogTheStatusBarAndTheList) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Ok("<html><body>one page</body></html>"));
    Start();
    const std::string root = server.Url("/");
    Crawl(root);
    QTreeWidget* log = frame->LogBar()->List();
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return has(rows(log), LoadResString(kStrDownloadComplete)); }, 5000))
        << "the end of the crawl never reached the Log bar";
    const std::vector<std::string> logged = rows(log);
    EXPECT_TRUE(has(logged, FormatResString(kStrStartingDownload, {root}))) << "starting line";

    // The status bar once idle: the number of workers, as the table words it.
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return frame->PaneText(3) == FormatResString(kStrThreads, {"0"}); }, 5000))
        << frame->PaneText(3);

    QTreeWidget* list = frame->SplitterFrame()->GetDetailsView()->GetList();
    const unsigned titles[] = {kStrColumnTitle,  kStrColumnSize,     kStrColumnType,
                               kStrColumnStatus, kStrColumnModified, kStrColumnInformation};
    ASSERT_EQ(list->columnCount(), 6);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(list->headerItem()->text(c).toStdString(), LoadResString(titles[c])) << "column " << c;
    ASSERT_GE(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(3).toStdString(), LoadResString(kStrStatusComplete));

    // The window's title: the document's, then the template's window title.
    EXPECT_EQ(frame->windowTitle().toStdString(),
              root.substr(7) + " - " + LoadResStringField(kStrDocTemplate, 0));
}

// ---- the tray icon ----

TEST_F(ProgramTexts, TheTrayIconsTipStartsAsTheTextOfItsNumber) {
    Start();
    CAnimatedTrayIcon& tray = frame->TrayIcon();
    EXPECT_EQ(tray.Id(), 169);
    EXPECT_FALSE(tray.Tip().empty());
    EXPECT_EQ(tray.Tip(), LoadResString(kStrTrayTip).substr(0, CTrayIcon::kMaxTip));
}

}  // namespace
