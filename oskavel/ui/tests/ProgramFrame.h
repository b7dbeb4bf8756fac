#pragma once
// The main window as the program's start-up makes it, for tests that drive it as a user
// does: COskavelApp::InitInstance with its document (a new untitled one that loads
// "General"), the real CMainFrame with its commands, bars and views, the real filter
// dialogs. The first-run dialogs count as seen and the new-version check is off, so the
// start asks nothing and talks to no server; the splash is clicked away as a user would.
//
// Keys go to the focused widget and through the shortcut map, as a user's do (Press);
// clicks land on a widget or an item (Click, ClickItem, RightClick). A modal dialog or menu
// that opens is driven by steps queued before the key or click that opens it (Steps).
//
//     class MyTest : public ProgramFrameTest {};
//     TEST_F(MyTest, X) {
//         WriteGeneralString("Last Filter", "{9;0;1}");  // settings before the start
//         Start();
//         ClickItem(FilterTree(), "Links on this server");
//         Press(Qt::Key_Delete);
//         EXPECT_EQ(FilterText(), "");
//     }
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/filter/FilterNode.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/controls/DragTreeCtrl.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/frame/MainFrame.h"
#include "oskavel/ui/frame/SplashWnd.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/views/OskavelDetailsView.h"
#include "oskavel/ui/views/OskavelSplitterFrame.h"
#include "oskavel/ui/views/OskavelTreeView.h"
#include "platform/core/Registry.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace programtest {

class ProgramFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        WriteGeneralInt("Shown Disclaimer",
                        static_cast<std::uint32_t>(std::lround(COskavelApp::GetProductVersion() * 100)));
        WriteGeneralInt("Notify Version", 0);
        WriteGeneralString("Save Directory", (home.path() + "/copy").toStdString());
        GetCrawlEngine().ResetBatch(true);
    }
    void TearDown() override {
        if (app) {
            // A crawl still running is stopped first, so closing asks nothing.
            if (Frame().IsBusy()) {
                GetCrawlEngine().StopCrawl(true);
                testsupport::WaitFor([&] { return !Frame().IsBusy(); }, 15000);
            }
            app->ExitInstance();
            app.reset();
        }
        GetCrawlEngine().ResetBatch(true);
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
    }

  public:
    // Starts the program with these command-line arguments and waits until its window is
    // shown and active.
    void Start(std::vector<std::string> args = {}) {
        app = std::make_unique<COskavelApp>(COskavelApp::Options{std::move(args), home.path().toStdString()});
        ASSERT_TRUE(app->InitInstance());
        frame = app->GetMainWnd();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
        if (CSplashWnd* splash = CSplashWnd::Get()) QTest::mouseClick(splash, Qt::LeftButton);
        ASSERT_TRUE(testsupport::WaitFor([] { return CSplashWnd::Get() == nullptr; }, 5000));
        Frame().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
        QObject::connect(Frame().FrameTimer(), &QTimer::timeout, &stepTimer, [this] { ++ticks; });
    }

    CMainFrame& Frame() const { return *app->GetMainWnd(); }
    CFilterBar& FilterBar() const { return *Frame().FilterBar()->Content(); }
    CDragTreeCtrl* FilterTree() const { return FilterBar().m_tree; }
    std::string FilterText() const { return GetCrawlEngine().GetFilterRoot().ToText(); }
    COskavelDetailsView* Details() const { return Frame().SplitterFrame()->GetDetailsView(); }
    COskavelTreeView* Tree() const { return Frame().SplitterFrame()->GetTreeView(); }
    // The widget that has the keyboard focus, where a user's key goes.
    QWidget* Focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w : frame;
    }
    // Types text into the address box as a user does: Alt+A, then the keys.
    void TypeAddress(const std::string& text) {
        QTest::keyClick(Focused(), Qt::Key_A, Qt::AltModifier);
        EXPECT_TRUE(frame->AddressBox()->hasFocus()) << "Alt+A moves the focus to the address box";
        if (QLineEdit* edit = frame->AddressBox()->lineEdit()) edit->selectAll();
        QTest::keyClicks(Focused(), QString::fromStdString(text));
    }
    // Types the address, starts its crawl with key (Enter or Ctrl+G) and waits for its end.
    void Crawl(const std::string& url, QKeySequence key = QKeySequence(Qt::Key_Return)) {
        TypeAddress(url);
        QTest::keySequence(Focused(), key);
        ASSERT_TRUE(testsupport::WaitFor([this] { return frame->IsBusy(); }, 2000)) << "no crawl started";
        WaitForTheEnd();
    }
    // Waits for the crawl to end and the commands of the idle frame to come back with its
    // next look at their rules.
    void WaitForTheEnd() {
        ASSERT_TRUE(testsupport::WaitFor([this] { return !frame->IsBusy(); }, 20000))
            << "the crawl never ended";
        ASSERT_TRUE(testsupport::WaitFor([this] { return frame->Action(32787)->isEnabled(); }, 2000))
            << "rule " << frame->UpdateCommand(32787).enabled << " busy " << frame->IsBusy();
    }

    // A key press and release on the widget that has the focus, once the window has renewed
    // its commands' states since the last click or key (its 150 ms timer), as it has by the
    // time a user's next key comes.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        settle();
        QWidget* focus = QApplication::focusWidget();
        if (!focus && app && !QApplication::activeModalWidget() && !Frame().isActiveWindow()) {
            // The offscreen platform does not give the window back its activation when a
            // pop-up goes, as the desktop does; the window's focus widget is kept meanwhile.
            Frame().activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&Frame()));
            focus = QApplication::focusWidget();
        }
        ASSERT_NE(focus, nullptr) << "no widget has the focus";
        QTest::keyClick(focus, key, mods);
        inputAt = ticks;
    }
    static void Type(const QString& text) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the focus";
        QTest::keyClicks(focus, text);
    }
    void Click(QWidget* w, Qt::MouseButton button = Qt::LeftButton, QPoint at = {}) {
        ASSERT_NE(w, nullptr);
        if (at.isNull()) at = w->rect().center();
        if (button == Qt::RightButton) {
            // The right press, then the context menu event the window system makes of it
            // (the test's mouse does not make one).
            QTest::mousePress(w, button, Qt::NoModifier, at);
            QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
            QApplication::sendEvent(w, &menu);
            QTest::mouseRelease(w, button, Qt::NoModifier, at);
        } else {
            QTest::mouseClick(w, button, Qt::NoModifier, at);
        }
        inputAt = ticks;
    }
    // The item of a tree or list whose text is text, or an invalid index.
    static QModelIndex Item(QAbstractItemView* view, const QString& text) {
        const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text,
                                                           1, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? QModelIndex() : found.first();
    }
    // Clicks on the item's text, as a user selects it.
    void ClickItem(QAbstractItemView* view, const QString& text, Qt::MouseButton button = Qt::LeftButton) {
        const QModelIndex item = Item(view, text);
        ASSERT_TRUE(item.isValid()) << "no item " << text.toStdString();
        view->scrollTo(item);
        Click(view->viewport(), button, view->visualRect(item).center());
    }
    // The texts of the items a view shows, depth first (collapsed items' children are not
    // shown).
    static std::vector<std::string> Shown(QAbstractItemView* view, const QModelIndex& parent = {}) {
        std::vector<std::string> out;
        auto* tree = qobject_cast<QTreeView*>(view);
        for (int row = 0, n = view->model()->rowCount(parent); row < n; ++row) {
            const QModelIndex item = view->model()->index(row, 0, parent);
            out.push_back(item.data().toString().toStdString());
            if (tree && !tree->isExpanded(item)) continue;
            for (std::string& child : Shown(view, item)) out.push_back(std::move(child));
        }
        return out;
    }
    // Picks an entry of a drop-down list: a click opens it, the arrow keys go to the entry
    // and Enter takes it (the list ignores a click that comes right after the one that
    // opened it, as it does for a user).
    void ChooseFromList(QComboBox* list, const QString& text) {
        ASSERT_NE(list, nullptr);
        const int row = list->findText(text);
        ASSERT_GE(row, 0) << "no entry " << text.toStdString();
        // The click that opens the list gives it the focus, as on the desktop (the offscreen
        // platform leaves the focus where it was when the list's pop-up takes the mouse).
        list->setFocus(Qt::MouseFocusReason);
        Click(list);
        QAbstractItemView* popup = list->view();
        ASSERT_TRUE(testsupport::WaitFor([&] { return popup->isVisible(); }, 2000))
            << "the list did not open";
        for (int at = popup->currentIndex().row(); at != row; at += at < row ? 1 : -1)
            QTest::keyClick(popup, at < row ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(popup, Qt::Key_Return);
        ASSERT_TRUE(testsupport::WaitFor([&] { return !popup->isVisible(); }, 2000));
        // The desktop gives the window back its activation when the pop-up goes; the
        // offscreen platform does not.
        if (!list->window()->isActiveWindow()) {
            list->window()->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(list->window()));
        }
        if (QApplication::focusWidget() != list) list->setFocus(Qt::PopupFocusReason);
        ASSERT_EQ(list->currentText(), text);
    }

    // Steps run one by one inside whatever modal dialog or pop-up menu is open by then, each
    // once one is open; queue them before the key or click that opens the first.
    void Steps(std::deque<std::function<void()>> steps) {
        pending = std::move(steps);
        waited.start();
        QTimer::singleShot(0, &stepTimer, [this] { nextStep(); });
    }
    bool StepsLeft() const { return !pending.empty(); }
    // The pop-up menu open now, or null.
    static QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    // The texts of a menu's enabled and disabled entries ("-" before a disabled one).
    static std::vector<std::string> MenuEntries(QMenu* menu) {
        std::vector<std::string> out;
        if (!menu) return out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) out.push_back((a->isEnabled() ? "" : "-") + a->text().toStdString());
        return out;
    }
    // Clicks the menu's entry with this text; a menu left open (the entry was disabled) is
    // then closed, as a user would with Esc.
    static void ClickMenuEntry(QMenu* menu, const QString& text) {
        ASSERT_NE(menu, nullptr) << "no menu is open";
        QPointer<QMenu> open(menu);
        bool found = false;
        for (QAction* a : menu->actions()) {
            if (a->text() != text) continue;
            found = true;
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
            break;
        }
        EXPECT_TRUE(found) << "no entry " << text.toStdString();
        if (open && open->isVisible()) open->close();
    }

    testsupport::ScriptedUi ui;  // a question nobody expected fails the test
    QTemporaryDir home;          // the single-instance lock and the save folder
    std::unique_ptr<COskavelApp> app;
    CMainFrame* frame = nullptr;  // the program's main window, once started

  private:
    void settle() {
        const int since = inputAt;
        testsupport::WaitFor([&] { return ticks > since; }, 2000);
    }
    static QWidget* openWindow() {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        return QApplication::activeModalWidget();
    }
    // The next step runs once a dialog or menu is open other than those steps still running
    // are in (a step may open the next dialog and wait in it).
    void nextStep() {
        if (pending.empty()) return;
        QWidget* open = openWindow();
        const bool shown =
            open && open->isVisible() && open->windowHandle() && open->windowHandle()->isExposed();
        if (!shown || std::find(running.begin(), running.end(), open) != running.end()) {
            if (waited.elapsed() > 5000) {
                ADD_FAILURE() << "no dialog or menu opened for the next step";
                pending.clear();
                // Whatever opens later is closed, so the test ends instead of waiting.
                auto* closer = new QTimer(&stepTimer);
                QObject::connect(closer, &QTimer::timeout, [] {
                    if (QWidget* w = openWindow()) w->close();
                });
                closer->start(100);
                return;
            }
            QTimer::singleShot(10, &stepTimer, [this] { nextStep(); });
            return;
        }
        auto step = std::move(pending.front());
        pending.pop_front();
        waited.start();
        QTimer::singleShot(0, &stepTimer, [this] { nextStep(); });
        running.push_back(open);
        step();
        running.pop_back();
    }
    std::deque<std::function<void()>> pending;
    std::vector<QWidget*> running;
    int ticks = 0;    // the frame's update timer has run so often
    int inputAt = 0;  // ticks at the last click or key
    QElapsedTimer waited;
    QObject stepTimer;  // the steps' timers go with the test
};

}  // namespace programtest
