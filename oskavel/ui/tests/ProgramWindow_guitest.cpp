// The windows and controls of the main window as a user reaches them: the program started
// as its start-up does, driven with the mouse and the keyboard.
#include "oskavel/ui/tests/ProgramFrame.h"

#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/DialupApi.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/ui/controls/NodeTreeModel.h"
#include "oskavel/ui/controls/SortListCtrl.h"
#include "oskavel/ui/controls/TitleTipListCtrl.h"
#include "oskavel/ui/frame/TrayIcon.h"
#include "oskavel/ui/views/LinkTreeCtrl.h"
#include "platform/core/Paths.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRas.h"
#include "tests/support/TestHttpServer.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWizard>

namespace {

using ProgramWindow = programtest::ProgramFrameTest;

// ---- title tips of the details list ----

class TitleTips : public ProgramWindow {
  protected:
    void SetUp() override {
        ProgramWindow::SetUp();
        Start();
        frame->OpenUrl(kLongRoot, false);
        // The root in the tree, clicked: the list shows it.
        CLinkTreeCtrl* tree = Tree()->GetTree();
        const QModelIndex root = tree->model()->index(0, 0);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(root).center());
        list = Details()->GetList();
        ASSERT_GE(list->topLevelItemCount(), 1);
        ASSERT_TRUE(list->topLevelItem(0)->text(0).endsWith("/cannot/hold/index.html"));
    }
    QPoint labelCell() const { return list->visualRect(list->model()->index(0, 0)).center(); }
    // The pointer comes to rest on the clipped label from an empty part of the list.
    void hoverLabel() {
        QTest::mouseMove(list->viewport(),
                         QPoint(list->viewport()->width() - 3, list->viewport()->height() - 3));
        QTest::mouseMove(list->viewport(), labelCell());
    }

    static constexpr const char* kLongRoot =
        "http://127.0.0.1:1/a/rather/long/address/that/the/first/column/cannot/hold/index.html";
    CSortListCtrl* list = nullptr;
};

TEST_F(TitleTips, StayWhileThePointerIsOverTheCellAndGoWithAKey) {
    CTitleTipWnd* tip = list->GetTitleTip();
    hoverLabel();
    ASSERT_TRUE(tip->isVisible()) << "a clipped label shows its tip";
    EXPECT_EQ(tip->GetText(), list->topLevelItem(0)->text(0));

    // The tip opens under the pointer, so the list sees the pointer leave for the tip.
    const QPoint global = list->viewport()->mapToGlobal(labelCell());
    QTest::mouseMove(tip, tip->mapFromGlobal(global));
    testsupport::Pump(50);
    EXPECT_TRUE(tip->isVisible()) << "the tip stays while the pointer is over the cell";

    QTest::keyClick(Focused(), Qt::Key_Down);
    EXPECT_FALSE(tip->isVisible()) << "a key takes it away";
}

TEST_F(TitleTips, APointerLeavingTheCellTakesTheTipAway) {
    CTitleTipWnd* tip = list->GetTitleTip();
    hoverLabel();
    ASSERT_TRUE(tip->isVisible());
    const QPoint below = labelCell() + QPoint(0, 3 * list->visualRect(list->model()->index(0, 0)).height());
    QTest::mouseMove(list->viewport(), below);
    EXPECT_FALSE(tip->isVisible()) << "the pointer left the cell for the list below";
    hoverLabel();
    ASSERT_TRUE(tip->isVisible());
    QTest::mouseMove(tip, QPoint(tip->width() + 40, tip->height() / 2));
    EXPECT_FALSE(tip->isVisible()) << "the pointer left the cell over the tip";
}

}  // namespace

namespace {

// A root page linking to n small pages that answer at once.
void serveFastSite(testsupport::TestHttpServer& server, int n) {
    std::string root = "<html><body>";
    for (int i = 0; i < n; ++i) {
        const std::string page = "/p" + std::to_string(i) + ".html";
        root += "<a href=\"" + page + "\">" + std::to_string(i) + "</a>";
        server.On(page,
                  testsupport::HttpReply::Ok("<html><body>page " + std::to_string(i) + "</body></html>"));
    }
    server.On("/", testsupport::HttpReply::Ok(root + "</body></html>"));
}

QStringList listed(QTreeWidget* list) {
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows << list->topLevelItem(i)->text(0);
    rows.sort();
    return rows;
}

// ---- the end of a crawl ----

TEST_F(ProgramWindow, TheEndOfACrawlPlaysTheSoundFileElseBeeps) {
    testsupport::TestHttpServer server;
    serveFastSite(server, 1);
    Start();
    GetCrawlEngine().SetOption(OptSound, true);
    GetCrawlEngine().SetSoundFile(home.filePath("done.wav").toStdString());
    Crawl(server.Url("/"));
    auto sounds = ui.CallsOf(testsupport::UiCall::Sound);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].text, home.filePath("done.wav").toStdString());
    EXPECT_TRUE(ui.CallsOf(testsupport::UiCall::Beep).empty());

    // Another root: a new crawl (the same one again would only resume what is done).
    GetCrawlEngine().SetSoundFile("");
    Crawl(server.Url("/p0.html"), QKeySequence("Ctrl+G"));
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::Sound).size(), 1u);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::Beep).size(), 1u) << "no sound file: the system beep";
}

// ---- the details list during a crawl ----

TEST_F(ProgramWindow, TheDetailsListFollowsEveryObjectTheTreeShows) {
    constexpr int kPages = 40;
    testsupport::TestHttpServer server;
    serveFastSite(server, kPages);
    Start();
    Crawl(server.Url("/"));
    CLinkNode& root = app->GetMainWnd()->Document()->Doc()->GetRoot();
    ASSERT_EQ(root.GetChildren().GetSize(), kPages);
    // The list shows the root and every child the tree holds.
    QStringList expected{QString::fromStdString(root.GetLabel())};
    for (CTreeNode* child : Tree()->GetTree()->GetModel()->KnownChildren(&root))
        expected << QString::fromStdString(static_cast<CLinkNode*>(child)->GetLabel());
    expected.sort();
    EXPECT_EQ(expected.size(), kPages + 1);
    EXPECT_EQ(listed(Details()->GetList()), expected);
}

// The objects the tree shows under the details list's object that the list lacks, or "".
std::string missingFromTheList(COskavelDetailsView* details, CLinkTreeCtrl* tree) {
    CLinkNode* shown = details->GetShownNode();
    CNodeTreeModel* model = tree->GetModel();
    const QModelIndex item = model->IndexFromNode(shown);
    if (!item.isValid() || !tree->isExpanded(item)) return {};
    std::string missing;
    for (int row = 0, n = model->rowCount(item); row < n; ++row) {
        auto* child = static_cast<CLinkNode*>(model->NodeFromIndex(model->index(row, 0, item)));
        if (!details->GetList()->FindItem(child)) missing += " " + child->GetUrl();
    }
    return missing;
}

// The rows the list has beyond what the tree shows under the list's object, or "".
std::string extraInTheList(COskavelDetailsView* details, CLinkTreeCtrl* tree) {
    CLinkNode* shown = details->GetShownNode();
    CNodeTreeModel* model = tree->GetModel();
    const QModelIndex item = model->IndexFromNode(shown);
    if (!item.isValid() || !tree->isExpanded(item)) return {};
    std::string extra;
    CSortListCtrl* list = details->GetList();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        CLinkNode* row = CSortListCtrl::NodeOfItem(list->topLevelItem(i));
        if (row != shown && row->GetParent() == shown && !model->IndexFromNode(row).isValid())
            extra += " " + row->GetUrl();
    }
    return extra;
}

TEST_F(ProgramWindow, AllLinksShowsAndHidesTheFilteredObjectsInBothPanes) {
    WriteGeneralString("Last Filter", "{9;0;1}");  // links on this server
    testsupport::TestHttpServer server;
    server.On("/",
              testsupport::HttpReply::Ok("<html><body><a href=\"/a.html\">a</a><a href=\"/b.html\">b</a>"
                                         "<a href=\"http://127.0.0.2:9/off.html\">off</a>"
                                         "<a href=\"http://127.0.0.3:9/far.html\">far</a></body></html>"));
    server.On("/a.html", testsupport::HttpReply::Ok("<html><body>a</body></html>"));
    server.On("/b.html", testsupport::HttpReply::Ok("<html><body>b</body></html>"));
    Start();
    GetCrawlEngine().SetOption(OptShowFiltered, false);
    Crawl(server.Url("/"));
    CLinkTreeCtrl* tree = Tree()->GetTree();
    const QModelIndex root = tree->GetModel()->index(0, 0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(root).center());
    ASSERT_EQ(Details()->GetList()->topLevelItemCount(), 3) << "the root and its two pages";

    for (const bool all : {true, false}) {
        // Into the tree below its items, where a click selects nothing.
        Click(tree->viewport(), Qt::LeftButton, QPoint(5, tree->viewport()->height() - 5));
        Press(Qt::Key_V, Qt::AltModifier);
        QMenu* menu = OpenMenu();
        ASSERT_NE(menu, nullptr) << "Alt+V opens the View menu";
        QTest::keyClick(menu, Qt::Key_A);  // All Links
        // The desktop gives the window back its activation when the menu goes; the offscreen
        // platform does not.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        ASSERT_EQ(GetCrawlEngine().TestOption(OptShowFiltered), all);
        EXPECT_EQ(tree->GetModel()->rowCount(tree->GetModel()->index(0, 0)), all ? 4 : 2);
        EXPECT_EQ(missingFromTheList(Details(), tree), "") << "all links " << all;
        EXPECT_EQ(extraInTheList(Details(), tree), "") << "all links " << all;
        EXPECT_EQ(Details()->GetList()->topLevelItemCount(), all ? 5 : 3);
    }
}

}  // namespace

namespace {

QToolButton* toolButton(CMainFrame* frame, int id) {
    QToolBar* bar = frame->findChild<QToolBar*>("59392");
    return bar ? qobject_cast<QToolButton*>(bar->widgetForAction(frame->Action(id))) : nullptr;
}

std::string storedValue(const std::string& subkey, const std::string& name) {
    plat::RegValue value;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\" + subkey,
                                    name, value) != plat::ERROR_SUCCESS)
        return "(none)";
    return value.data;
}

// ---- the address box ----

TEST_F(ProgramWindow, GoStoresTheAddressInTheHistoryAsEnterDoes) {
    testsupport::TestHttpServer server;
    serveFastSite(server, 1);
    Start();
    TypeAddress(server.Url("/"));
    QToolButton* go = toolButton(frame, 1003);
    ASSERT_NE(go, nullptr);
    QTest::mouseClick(go, Qt::LeftButton);
    ASSERT_TRUE(testsupport::WaitFor([this] { return !frame->IsBusy(); }, 20000));
    EXPECT_EQ(storedValue("URL History", "0"), server.Url("/"));
}

// ---- profiles: Ctrl+S, the recent-file list, a new document per opening ----

TEST_F(ProgramWindow, CtrlSAsksWhereOnceThenSavesToTheSameProfile) {
    Start();
    frame->OpenUrl("http://127.0.0.1:1/site/", false);
    const std::string path = home.filePath("saved.oskv").toStdString();
    ui.AnswerFile(path);
    QTest::keyClick(Focused(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(plat::FileExists(path));
    QFile::remove(QString::fromStdString(path));
    QTest::keyClick(Focused(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(plat::FileExists(path)) << "the second save goes to the same file";
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::SaveFile).size(), 1u) << "asked once";
}

TEST_F(ProgramWindow, TheRecentFileListKeepsTheLastFourProfilesAndOpensThem) {
    Start();
    std::vector<std::string> saved;
    for (int i = 0; i < 5; ++i) {
        const std::string url = "http://127.0.0.1:1/site" + std::to_string(i) + "/";
        TypeAddress(url);
        saved.push_back(home.filePath(QStringLiteral("p%1.oskv").arg(i)).toStdString());
        ui.AnswerFile(saved.back());
        QTest::mouseClick(toolButton(frame, 32805), Qt::LeftButton);  // Save Profile As
        ASSERT_TRUE(plat::FileExists(saved.back()));
    }
    EXPECT_EQ(storedValue("Recent File List", "File1"), saved[4]);
    EXPECT_EQ(storedValue("Recent File List", "File4"), saved[1]);
    EXPECT_EQ(storedValue("Recent File List", "File5"), "(none)");

    // Another run lists them in the File menu; "2" opens the one saved before the last.
    app->ExitInstance();
    app.reset();
    Start();
    QTest::keyClick(frame, Qt::Key_F, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "Alt+F opens the File menu";
    QStringList texts;
    for (QAction* a : menu->actions())
        if (a->text().startsWith('&') && a->text().at(1).isDigit()) texts << a->text();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0].toStdString(), "&1 " + saved[4]);
    QTest::keyClick(menu, Qt::Key_2);
    EXPECT_EQ(frame->Document()->GetRootUrl(), "http://127.0.0.1:1/site3/");
}

TEST_F(ProgramWindow, OpeningAFileStartsANewDocumentWithTheStoredSettings) {
    Start();
    const QString batch = home.filePath("batch.txt");
    {
        QFile f(batch);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("http://127.0.0.1:1/a/\r\n");
    }
    // Settings changed behind the running program are what the new document starts with.
    WriteGeneralString("User Agent", "Changed Agent 1.0");
    ui.AnswerFile(batch.toStdString());
    QTest::mouseClick(toolButton(frame, 57601), Qt::LeftButton);  // Open Profile
    EXPECT_EQ(GetCrawlEngine().GetUserAgent(), "Changed Agent 1.0");
    EXPECT_EQ(GetCrawlEngine().GetBatchList().size(), 1u);
}

// ---- panes and the active view ----

TEST_F(ProgramWindow, F6AndShiftF6MoveBetweenTheTwoPanes) {
    Start();
    QWidget* tree = Tree()->GetTree();
    QWidget* list = Details()->GetList();
    QTest::mouseClick(Tree()->GetTree()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(tree->hasFocus());
    QTest::keyClick(Focused(), Qt::Key_F6);
    EXPECT_TRUE(list->hasFocus());
    // Each event goes where the focus is at that moment, as the window system sends it: the
    // releases reach the tree the key moved the focus to.
    QTest::keyPress(Focused(), Qt::Key_Shift);
    QTest::keyPress(Focused(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_TRUE(tree->hasFocus());
    QTest::keyRelease(Focused(), Qt::Key_F6, Qt::ShiftModifier);
    QTest::keyRelease(Focused(), Qt::Key_Shift);
    EXPECT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
}

TEST_F(ProgramWindow, TheActiveViewIsTheLastPaneThatHadTheFocus) {
    testsupport::TestHttpServer server;
    serveFastSite(server, 2);
    Start();
    Crawl(server.Url("/"));
    QTreeWidget* list = Details()->GetList();
    ASSERT_EQ(list->topLevelItemCount(), 3)
        << "root " << frame->Document()->GetRootUrl() << " children "
        << frame->Document()->Doc()->GetRoot().GetChildCount() << " known "
        << Tree()->GetTree()->GetModel()->KnownChildren(&frame->Document()->Doc()->GetRoot()).size();
    QTreeWidgetItem* row = list->topLevelItem(2);
    auto* object = CSortListCtrl::NodeOfItem(row);
    ASSERT_NE(object, nullptr);
    list->scrollToItem(row);
    const QRect rect = list->visualItemRect(row);
    const QPoint onLabel(rect.left() + 30, rect.center().y());
    ASSERT_TRUE(list->viewport()->rect().contains(onLabel));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onLabel);
    ASSERT_EQ(Details()->GetSelectedLink(), object);
    // The focus goes to the address box; the Exclude button still acts on the list's row.
    QTest::keyClick(Focused(), Qt::Key_A, Qt::AltModifier);
    ASSERT_TRUE(frame->AddressBox()->hasFocus());
    frame->UpdateUi();
    QTest::mouseClick(toolButton(frame, 32799), Qt::LeftButton);
    EXPECT_FALSE(object->HasFlag(kLinkIncluded));
}

// ---- status pane 0 ----

TEST_F(ProgramWindow, PaneZeroShowsThePromptOfTheCommandUnderTheKeys) {
    Start();
    QTest::keyClick(frame, Qt::Key_F, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    auto* pane = frame->findChild<QLabel*>("Pane0");
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(menu->activeAction()->statusTip().isEmpty());
    EXPECT_EQ(pane->text(), menu->activeAction()->statusTip());
    QTest::keyClick(menu, Qt::Key_Escape);
}

}  // namespace

namespace {

// ---- context help ----

std::vector<int> helpContexts(const testsupport::ScriptedUi& ui) {
    std::vector<int> contexts;
    for (const auto& call : ui.CallsOf(testsupport::UiCall::Help)) contexts.push_back(call.helpContext);
    return contexts;
}

TEST_F(ProgramWindow, F1AndHelpButtonsShowTheTopicOfWhereTheUserIs) {
    Start();
    // The option sheet: F1 on its first page, then its Help button on the Threads page.
    bool ran = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == sheet ? focus : sheet, Qt::Key_F1);
        auto* tabs = sheet->findChild<QTabWidget*>("Pages");
        ASSERT_NE(tabs, nullptr);
        tabs->setCurrentIndex(2);
        auto* help = sheet->findChild<QPushButton*>("9");
        ASSERT_NE(help, nullptr);
        QTest::mouseClick(help, Qt::LeftButton);
        ran = true;
        sheet->reject();
    });
    QTest::keyClick(Focused(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(ran) << "Alt+Enter opens the option sheet";
    EXPECT_EQ(helpContexts(ui), (std::vector<int>{1, 4}));

    QTest::keyClick(Focused(), Qt::Key_F1);
    EXPECT_EQ(helpContexts(ui), (std::vector<int>{1, 4, 10})) << "the main window";

    // The Filter menu with its first command under the keys.
    QApplication::setActiveWindow(frame);
    QTest::keyClick(frame, Qt::Key_I, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "Alt+I opens the Filter menu";
    if (!menu->activeAction()) QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    ASSERT_EQ(menu->activeAction()->objectName(), "cmd32829");
    QTest::keyClick(menu, Qt::Key_F1);
    EXPECT_EQ(helpContexts(ui), (std::vector<int>{1, 4, 10, 7})) << "the Filter Wizard command";
    QTest::keyClick(menu, Qt::Key_Escape);
}

}  // namespace

namespace {

// ---- the option sheet ----

// Where a key typed into window goes: its focused widget, else the window itself.
QWidget* focusIn(QWidget* window) {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window ? focus : window;
}

// Stores settings in the engine as a loaded profile would.
void SetTimes(int threads, int delay, int maxTotalTime) {
    SettingsBlock s = GetCrawlEngine().GetSettings();
    s.threads = threads;
    s.objectDelay = delay;
    s.maxTotalTime = maxTotalTime;
    GetCrawlEngine().SetSettings(s);
}

// Opens the sheet with Alt+Enter and runs step inside it; false when no sheet opened.
bool InSheet(QWidget* focused, const std::function<void(QDialog&)>& step) {
    bool ran = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
        auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!sheet) return;
        ran = true;
        step(*sheet);
        if (sheet->isVisible()) sheet->reject();
    });
    QTest::keyClick(focused, Qt::Key_Return, Qt::AltModifier);
    return ran;
}

TEST_F(ProgramWindow, SwitchingTheTimeUnitKeepsTheTime) {
    Start();
    SetTimes(2, 0, 1830);
    std::vector<std::string> shown;
    ASSERT_TRUE(InSheet(Focused(), [&](QDialog& sheet) {
        sheet.findChild<QTabWidget*>("Pages")->setCurrentIndex(2);
        auto* unit = sheet.findChild<QComboBox*>("1041");
        auto* time = sheet.findChild<QLineEdit*>("1004");
        ASSERT_TRUE(unit && time);
        shown.push_back(unit->currentText().toStdString() + " " + time->text().toStdString());
        auto* limit = sheet.findChild<QCheckBox*>("1024");
        ASSERT_NE(limit, nullptr);
        QTest::mouseClick(limit, Qt::LeftButton, {}, QPoint(5, limit->height() / 2));  // the unit needs it
        ASSERT_TRUE(unit->isEnabled());
        unit->setFocus();
        QTest::keyClick(unit, Qt::Key_Up);  // "Mins"
        shown.push_back(unit->currentText().toStdString() + " " + time->text().toStdString());
        QTest::keyClick(unit, Qt::Key_Down);  // "Secs"
        shown.push_back(unit->currentText().toStdString() + " " + time->text().toStdString());
        QTest::keyClick(focusIn(&sheet), Qt::Key_Return);  // OK
    }));
    // There and back gives the time back.
    EXPECT_EQ(shown, (std::vector<std::string>{"Secs 1830", "Mins 31", "Secs 1830"}));
    EXPECT_EQ(GetCrawlEngine().GetMaxTotalTime(), 1830);
}

TEST_F(ProgramWindow, StoredValuesOutsideTheFieldsAreShownWithinAndOkTakesThem) {
    Start();
    CCrawlEngine& engine = GetCrawlEngine();
    SetTimes(50, 1000, 9000);  // 9000 seconds: 150 minutes
    bool closed = false;
    ASSERT_TRUE(InSheet(Focused(), [&](QDialog& sheet) {
        QTest::keyClick(focusIn(&sheet), Qt::Key_Return);  // OK, nothing typed
        closed = !sheet.isVisible();
    }));
    EXPECT_TRUE(closed) << "OK is not refused for a value the user never typed";
    EXPECT_EQ(engine.GetThreads(), 30);
    EXPECT_EQ(engine.GetObjectDelay(), 360);
    EXPECT_EQ(engine.GetMaxTotalTime(), 120 * 60);
}

}  // namespace

namespace {

// ---- the link tree's menu ----

TEST_F(ProgramWindow, TheTreeMenuShowsLinkTitlesUnderItsOwnName) {
    Start();
    frame->OpenUrl("http://127.0.0.1:1/", false);
    CLinkTreeCtrl* tree = Tree()->GetTree();
    const QModelIndex root = tree->model()->index(0, 0);
    ASSERT_TRUE(root.isValid());
    const QPoint at = tree->visualRect(root).center();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
    if (!QApplication::activePopupWidget()) {
        // Where the platform opens menus on the press, the click above did; elsewhere the
        // window system sends the menu request with the release.
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &request);
    }
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "a right click opens the tree's menu";
    QAction* last = menu->actions().back();
    EXPECT_EQ(last->text(), "Show Link T&itles");
    const bool titles = GetCrawlEngine().TestOption(OptTitleLabels);
    EXPECT_EQ(last->isChecked(), titles);
    QTest::keyClick(menu, Qt::Key_I);  // its mnemonic
    EXPECT_EQ(GetCrawlEngine().TestOption(OptTitleLabels), !titles) << "choosing it flips the titles";
    GetCrawlEngine().SetOption(OptTitleLabels, titles);
}

// ---- the window's placement ----

// Closes the program as a user does: Alt+F, then X for Exit.
void ExitFromTheFileMenu(CMainFrame* frame) {
    QTest::keyClick(frame, Qt::Key_F, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "Alt+F opens the File menu";
    QTest::keyClick(menu, Qt::Key_X);
    ASSERT_TRUE(testsupport::WaitFor([frame] { return !frame->isVisible(); }, 2000))
        << "Exit closes the window";
}

TEST_F(ProgramWindow, TheWindowComesBackWhereItWasClosed) {
    Start();
    frame->setGeometry(123, 77, 640, 420);  // moved and resized
    ASSERT_NO_FATAL_FAILURE(ExitFromTheFileMenu(frame));
    EXPECT_EQ(storedValue("Window", "Position"), "0, 1, -1, -1, -1, -1, 123, 77, 763, 497");
    app->ExitInstance();
    app.reset();

    Start();
    EXPECT_EQ(frame->geometry(), QRect(123, 77, 640, 420));
    EXPECT_FALSE(frame->isMaximized());
    frame->showMaximized();
    ASSERT_TRUE(testsupport::WaitFor([this] { return frame->isMaximized(); }, 2000));
    ASSERT_NO_FATAL_FAILURE(ExitFromTheFileMenu(frame));
    EXPECT_EQ(storedValue("Window", "Position"), "0, 3, -1, -1, -1, -1, 123, 77, 763, 497")
        << "maximised, with the rectangle it had before";
    app->ExitInstance();
    app.reset();

    Start();
    EXPECT_TRUE(frame->isMaximized());
    EXPECT_EQ(frame->normalGeometry(), QRect(123, 77, 640, 420));
}

TEST_F(ProgramWindow, AMalformedStoredPlacementLeavesTheDefaultOne) {
    const std::string key = std::string(kOskavelRegistryKey) + "\\Window";
    Start();
    const QRect original = frame->geometry();
    app->ExitInstance();  // closing stores the placement, which is taken away again
    app.reset();
    for (const char* text :
         {"", "1, 2, 3", "0, 1, -1, -1, -1, -1, 123, 77, 763, x",
          "0, 1, -1, -1, -1, -1, 123, 77, 763, 497, 5", "0, 1, -1, -1, -1, -1, 123, 77, 9999999999, 497",
          "-1, 1, -1, -1, -1, -1, 123, 77, 763, 497"}) {
        plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, key);
        plat::Registry().SetValue(plat::HKEY_CURRENT_USER, key, "Position", plat::RegValue::String(text));
        Start();
        EXPECT_EQ(frame->geometry(), original) << text;
        EXPECT_FALSE(frame->isMaximized()) << text;
        app->ExitInstance();
        app.reset();
    }
}

}  // namespace

namespace {

// ---- the connected flag and the return from the minimised state ----

struct ConnectedCase {
    const char* name;
    bool modemEntry;      // a modem in the phone book
    bool openConnection;  // a connection up when the program starts
    const char* pane;     // what the rate pane shows while idle
};

class ConnectedAtTheStart : public ProgramWindow, public ::testing::WithParamInterface<ConnectedCase> {
  protected:
    void TearDown() override {
        ProgramWindow::TearDown();
        SetDialupService(nullptr);
    }
    testsupport::FakeRas ras;
};

TEST_P(ConnectedAtTheStart, TheRatePaneShowsTheSystemsConnectedState) {
    const ConnectedCase& c = GetParam();
    if (c.modemEntry) ras.AddEntry("Modem");
    if (c.openConnection) ras.AddOpenConnection(c.modemEntry ? "Modem" : "Office network");
    SetDialupService(&ras);
    Start();
    auto* pane = frame->findChild<QLabel*>("41551");
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(testsupport::WaitFor([&] { return pane->text() == c.pane; }, 2000))
        << pane->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectedAtTheStart,
                         ::testing::Values(ConnectedCase{"NothingUp", false, false, "Disconnected"},
                                           ConnectedCase{"ModemDown", true, false, "Disconnected"},
                                           ConnectedCase{"ModemUp", true, true, "Connected"},
                                           ConnectedCase{"NetworkUp", false, true, "Connected"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramWindow, ReturningToTheNormalStateBringsTheWindowToTheFront) {
    GetCrawlEngine().SetOption(OptTray, true);
    CTrayIcon::SetAvailableForTests(false);  // minimised stays on the screen
    Start();
    frame->setWindowState(Qt::WindowMinimized);
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(frame->isActiveWindow());
    // The window system restores it, as a click on its task bar button does.
    frame->setWindowState(frame->windowState() & ~Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame)) << "the restored window comes to the front";
    EXPECT_EQ(frame->windowState(), Qt::WindowNoState);
    EXPECT_TRUE(frame->isVisible());
    CTrayIcon::SetAvailableForTests(std::nullopt);
}

}  // namespace

namespace {

// ---- what the user typed into the address box ----

TEST_F(ProgramWindow, TheAddressBoxKeepsTheTypedLetterCaseWhenItLosesTheFocus) {
    testsupport::TestHttpServer server;
    server.On("/INDEX.html", testsupport::HttpReply::Ok("<html><body>upper</body></html>"));
    server.On("/index.html", testsupport::HttpReply::Ok("<html><body>lower</body></html>"));
    const std::string lower = server.Url("/index.html");
    const std::string upper = server.Url("/INDEX.html");
    WriteGeneralString("Save Directory", "");  // nothing written: only what is fetched counts
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\URL History");
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\URL History",
                              "0", plat::RegValue::String(lower));
    Start();
    TypeAddress(upper);
    // A click into the tree takes the focus from the box.
    Click(Tree()->GetTree()->viewport(), Qt::LeftButton,
          QPoint(5, Tree()->GetTree()->viewport()->height() - 5));
    EXPECT_EQ(frame->AddressBox()->currentText().toStdString(), upper);
    EXPECT_EQ(storedValue("URL History", "0"), upper);
    Press(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::WaitFor([this] { return frame->IsBusy(); }, 2000)) << "no crawl started";
    WaitForTheEnd();
    ASSERT_GE(server.RequestCount(), 1u);
    for (const auto& r : server.Requests()) EXPECT_NE(r.Path(), "/index.html") << "an address nobody typed";
    EXPECT_EQ(frame->Document()->GetRootUrl(), upper);
}

// ---- check marks of the view commands in the menus ----

// The entry of the open menu with this text: whether it shows a check mark.
bool checkMark(QMenu* menu, const QString& text) {
    for (QAction* a : menu ? menu->actions() : QList<QAction*>())
        if (a->text() == text) return a->isCheckable() && a->isChecked();
    ADD_FAILURE() << "no entry " << text.toStdString();
    return false;
}

TEST_F(ProgramWindow, TheViewAndLinkMenusShowTheViewCommandsCheckMarks) {
    testsupport::TestHttpServer server;
    serveFastSite(server, 1);
    Start();
    GetCrawlEngine().SetOption(OptShowFiltered, false);
    Crawl(server.Url("/"));
    CLinkTreeCtrl* tree = Tree()->GetTree();
    const QModelIndex root = tree->GetModel()->index(0, 0);
    Click(tree->viewport(), Qt::LeftButton, tree->visualRect(root).center());
    // A menu's state as a user sees it when it opens, then Esc.
    auto shown = [&](Qt::Key menuKey, const QString& entry) {
        Press(menuKey, Qt::AltModifier);
        QMenu* menu = OpenMenu();
        EXPECT_NE(menu, nullptr);
        const bool mark = checkMark(menu, entry);
        if (menu) QTest::keyClick(menu, Qt::Key_Escape);
        if (QMenu* still = OpenMenu()) QTest::keyClick(still, Qt::Key_Escape);
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
        return mark;
    };
    EXPECT_FALSE(shown(Qt::Key_V, "&All Links"));
    EXPECT_FALSE(shown(Qt::Key_L, "&Exclude from download"));

    Press(Qt::Key_V, Qt::AltModifier);
    ASSERT_NE(OpenMenu(), nullptr);
    QTest::keyClick(OpenMenu(), Qt::Key_A);  // All Links
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    ASSERT_TRUE(GetCrawlEngine().TestOption(OptShowFiltered));
    EXPECT_TRUE(shown(Qt::Key_V, "&All Links"));

    Click(tree->viewport(), Qt::LeftButton, tree->visualRect(tree->GetModel()->index(0, 0)).center());
    Press(Qt::Key_L, Qt::AltModifier);
    ASSERT_NE(OpenMenu(), nullptr);
    QTest::keyClick(OpenMenu(), Qt::Key_E);  // Exclude from download
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    EXPECT_TRUE(shown(Qt::Key_L, "&Exclude from download"));
    EXPECT_TRUE(shown(Qt::Key_V, "&All Links"));
    GetCrawlEngine().SetOption(OptShowFiltered, false);
}

// All Links is an option of the window: with the details list as the active pane the View
// menu still shows it as it is, and choosing it there flips it.
TEST_F(ProgramWindow, AllLinksShowsItsStateWhileTheDetailsListIsTheActivePane) {
    Start();
    GetCrawlEngine().SetOption(OptShowFiltered, true);
    Click(Tree()->GetTree()->viewport(), Qt::LeftButton, QPoint(5, 5));
    Press(Qt::Key_F6);
    ASSERT_TRUE(Details()->GetList()->hasFocus()) << "F6 moves to the details list";
    auto allLinks = [&](bool choose) {
        Press(Qt::Key_V, Qt::AltModifier);
        QMenu* menu = OpenMenu();
        EXPECT_NE(menu, nullptr) << "Alt+V opens the View menu";
        std::pair<bool, bool> state{false, false};
        for (QAction* a : menu ? menu->actions() : QList<QAction*>())
            if (a->text() == "&All Links") state = {a->isEnabled(), a->isCheckable() && a->isChecked()};
        if (menu) QTest::keyClick(menu, choose ? Qt::Key_A : Qt::Key_Escape);
        if (QMenu* still = OpenMenu()) QTest::keyClick(still, Qt::Key_Escape);
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
        return state;
    };
    EXPECT_EQ(allLinks(false), std::make_pair(true, true)) << "enabled and checked";
    ASSERT_EQ(frame->SplitterFrame()->GetActiveView(), Details()) << "the list stays the active pane";
    allLinks(true);
    EXPECT_FALSE(GetCrawlEngine().TestOption(OptShowFiltered)) << "chosen from the list's pane";
    EXPECT_EQ(allLinks(false), std::make_pair(true, false));
    GetCrawlEngine().SetOption(OptShowFiltered, false);
}

// ---- the filter wizard in the window ----

// "Only download files in sub-directories of the root" with a page as the root (the usual
// address): the crawl copies the pages below the page's folder, and not one above it.
TEST_F(ProgramWindow, WizardSubDirectoriesOfAPageRootCopyWhatIsBelowItsFolder) {
    testsupport::TestHttpServer server;
    server.On("/docs/index.html",
              testsupport::HttpReply::Ok("<html><body><a href=\"a.html\">a</a> <a href=\"sub/c.html\">c</a> "
                                         "<a href=\"../out.html\">out</a></body></html>"));
    server.On("/docs/a.html", testsupport::HttpReply::Ok("<html><body>a</body></html>"));
    server.On("/docs/sub/c.html", testsupport::HttpReply::Ok("<html><body>c</body></html>"));
    server.On("/out.html", testsupport::HttpReply::Ok("<html><body>out</body></html>"));
    Start();
    bool finished = false;
    int stoppedAt = -1;
    std::string pages;
    Steps({[&] { QTest::keyClick(OpenMenu(), Qt::Key_W); },  // Filter > Wizard...
           [&] {
               auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
               ASSERT_NE(wizard, nullptr);
               auto click = [&](QWizard::WizardButton b) {
                   QTest::mouseClick(wizard->button(b), Qt::LeftButton);
               };
               auto* name = wizard->findChild<QLineEdit*>("1124");
               ASSERT_NE(name, nullptr);
               QTest::mouseClick(name, Qt::LeftButton);
               Type("Docs");
               click(QWizard::NextButton);
               // Only download files in sub-directories of the root.
               auto* subFolders = wizard->findChild<QAbstractButton*>("1128");
               ASSERT_NE(subFolders, nullptr);
               QTest::mouseClick(subFolders, Qt::LeftButton, {}, QPoint(6, subFolders->height() / 2));
               // Next through the pages left, each with its first answer, then Finish.
               for (int page = 0; page < 6; ++page) {
                   pages += std::to_string(wizard->currentId()) + " ";
                   click(QWizard::NextButton);
               }
               click(QWizard::FinishButton);
               finished = QApplication::activeModalWidget() == nullptr;
               // Whatever went wrong, the test goes on.
               if (!finished) {
                   stoppedAt = wizard->currentId();
                   wizard->reject();
               }
           }});
    Press(Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return !StepsLeft() && !QApplication::activeModalWidget(); }, 10000));
    ASSERT_TRUE(finished) << "the wizard is still open on page " << stoppedAt << " after " << pages;
    ASSERT_EQ(FilterText().rfind("{5;0;", 0), 0u) << FilterText();
    // The desktop gives the window back its activation when the wizard goes; the offscreen
    // platform does not.
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    Crawl(server.Url("/docs/index.html"));
    const std::string site = home.path().toStdString() + "/copy/127.0.0.1";
    EXPECT_TRUE(plat::FileExists(site + "/docs/a.html")) << FilterText();
    EXPECT_TRUE(plat::FileExists(site + "/docs/sub/c.html"));
    EXPECT_FALSE(plat::FileExists(site + "/out.html")) << "above the root's folder";
    for (const auto& r : server.Requests()) EXPECT_NE(r.Path(), "/out.html") << "fetched though filtered out";
}

// ---- exclude from the details list: the tree's icon follows ----

TEST_F(ProgramWindow, ExcludingFromTheDetailsListRedrawsTheTreesIcon) {
    testsupport::TestHttpServer server;
    serveFastSite(server, 1);
    Start();
    Crawl(server.Url("/"));
    CLinkTreeCtrl* tree = Tree()->GetTree();
    const QModelIndex root = tree->GetModel()->index(0, 0);
    Click(tree->viewport(), Qt::LeftButton, tree->visualRect(root).center());
    Press(Qt::Key_Right);  // opens the root's item
    const QModelIndex page = tree->GetModel()->index(0, 0, root);
    ASSERT_TRUE(page.isValid());
    ASSERT_TRUE(testsupport::WaitFor([&] { return tree->isExpanded(root); }, 2000));
    auto* link = static_cast<CLinkNode*>(tree->GetModel()->NodeFromIndex(page));
    ASSERT_EQ(link->GetOverlay(), 2) << "complete";
    // The page's icon as the window shows it on the screen.
    const QRect item = tree->visualRect(page);
    const QRect icon(tree->viewport()->mapTo(frame, item.topLeft()), QSize(item.height(), item.height()));
    auto onScreen = [&] {
        testsupport::Pump(200);
        return frame->screen()
            ->grabWindow(frame->winId(), icon.x(), icon.y(), icon.width(), icon.height())
            .toImage();
    };
    const QImage before = onScreen();
    ASSERT_FALSE(before.isNull());

    // The page's row in the list, then Exclude from the tool bar.
    CSortListCtrl* list = Details()->GetList();
    QTreeWidgetItem* row = list->FindItem(link);
    ASSERT_NE(row, nullptr);
    const QRect label = list->visualRect(list->model()->index(list->indexOfTopLevelItem(row), 0));
    Click(list->viewport(), Qt::LeftButton, QPoint(label.left() + 30, label.center().y()));
    ASSERT_EQ(Details()->GetSelectedLink(), link);
    QToolButton* exclude = toolButton(frame, 32799);
    ASSERT_NE(exclude, nullptr);
    Click(exclude);
    ASSERT_FALSE(link->HasFlag(kLinkIncluded));
    EXPECT_TRUE(onScreen() != before) << "the tree still shows the page's old icon";
}

// ---- the first-run dialogs ----

TEST_F(ProgramWindow, AStoredValueWhoseLowSixteenBitsAreZeroShowsTheFirstRunDialogs) {
    WriteGeneralInt("Shown Disclaimer", 65536);
    std::vector<std::string> shown;
    auto closeIt = [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        shown.push_back(dialog->objectName().toStdString());
        Click(dialog->findChild<QPushButton*>("IDOK"));
    };
    Steps({closeIt, closeIt});
    Start();
    EXPECT_EQ(shown, (std::vector<std::string>{"CAboutDlg", "CDisclaimerDlg"}));
    EXPECT_EQ(ReadGeneralInt("Shown Disclaimer"), 930u);
}

}  // namespace
