/*
 * Builds the main window around a document and a table of commands keyed by number. The commands'
 * menu entries, buttons and shortcuts end in RunCommand, which asks the command's rule, runs it
 * and refreshes the window; a timer applies the same rules through UpdateUi. Engine notifications
 * either carry a batch to its next entry or finish the crawl with sound, tray and filter bar. The
 * order of the steps in OnCreate matters, since later ones use the actions, panes and bars of
 * earlier ones. Closing stores the window's placement and bar layout, unless no screen showed the
 * window.
 */
#include "oskavel/ui/frame/MainFrame.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/SizeText.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/DialupApi.h"
#include "oskavel/engine/crawl/GetRight.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/crawl/ThreadStatus.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/controls/SortListCtrl.h"
#include "oskavel/ui/controls/UrlHistoryCombo.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/filters/FilterWizard.h"
#include "oskavel/ui/filters/SavedFilters.h"
#include "oskavel/ui/frame/SplashWnd.h"
#include "oskavel/ui/frame/UrlToolBar.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/options/OptionsDlg.h"
#include "oskavel/ui/views/LinkTreeCtrl.h"
#include "oskavel/ui/views/OskavelDetailsView.h"
#include "oskavel/ui/views/OskavelSplitterFrame.h"
#include "oskavel/ui/views/OskavelTreeView.h"
#include "oskavel/ui/views/OskavelView.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/inet/InetUrl.h"
#include "platform/ui/core/UiServices.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kToolbarsKey = "Software\\Corradine\\Oskavel\\Toolbars";

// Decodes as UTF-8 first. Invalid bytes turn into the replacement character, and the whole text is
// then read again as Latin-1, where each byte is a character: a lone byte E9 comes out as "é".
QString fromBytes(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    if (s.contains(QChar::ReplacementCharacter))
        s = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    return s;
}

bool isOffline() { return IsWorkingOffline(); }
void setOffline(bool offline) { SetWorkOffline(offline); }

}  // namespace

// The deadline and the current time must come from the same millisecond clock. The rest is cut to
// whole seconds: deadline 10500 and now 9000 leave 1500 ms, shown as 1 second.
std::string TimePaneText(bool busy, bool timeLimit, std::int64_t deadlineMs, std::int64_t nowMs) {
    if (!busy) return " No download active ";
    if (!timeLimit) return "No time limit.";
    // 64-bit ticks never wrap; a passed deadline shows zero until the crawl ends.
    const std::int64_t left = std::max<std::int64_t>(0, deadlineMs - nowMs);
    CSizeText size;
    return FormatResString(kStrRemaining, {size.FormatDuration(static_cast<double>(left / 1000))});
}

// Each control character becomes one blank, so a line with tabs or line ends stays on a single
// row: "a\tb" gives "a b".
std::string LogBarText(const std::string& line) {
    std::string out = line;
    for (char& c : out) {
        // Without the cast, bytes from 128 up would be negative where char is signed, fall below
        // 32 and be blanked, which would destroy UTF-8 text.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) c = ' ';
    }
    return out;
}

// ---- bars ----

CContextControlBar::CContextControlBar(int id, const QString& title, QWidget* parent)
    : QDockWidget(title, parent), m_id(id) {
    // The number as object name is what the show and hide commands look the bar up by, and what
    // saveState and restoreState use to recognise it.
    setObjectName(QString::number(id));
    setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

// Handles copy and paste keys on a watched child. When Copy or Paste returns false the key is not
// consumed and takes its normal way.
bool CContextControlBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Other modifier bits are dropped, so Ctrl+Insert on the numeric keypad, which also
        // carries the keypad bit, still compares equal to plain Ctrl.
        const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        const bool copy =
            (mods == Qt::ControlModifier && (key->key() == Qt::Key_C || key->key() == Qt::Key_Insert));
        const bool paste = (mods == Qt::ControlModifier && key->key() == Qt::Key_V) ||
                           (mods == Qt::ShiftModifier && key->key() == Qt::Key_Insert);
        if (copy && Copy()) return true;
        if (paste && Paste()) return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

void CContextControlBar::contextMenuEvent(QContextMenuEvent* event) {
    // A menu number of -1 means that the bar has no context menu.
    if (GetMenuId() == -1) return;
    QMenu menu(window());
    menu.setObjectName(QString::number(GetMenuId()));
    PrepareMenu(&menu);
    // A menu asked for by key has no useful pointer position, so it opens near the bar's top left
    // corner.
    const QPoint at =
        event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(5, 5)) : event->globalPos();
    menu.exec(at);
}

CBarListCtrl::CBarListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("111");
    setRootIsDecorated(false);
    // Lets the tree view take one row's height for all rows instead of measuring each, which
    // matters for a long log.
    setUniformRowHeights(true);
    // The last column takes what the others leave, at every size change.
    header()->setStretchLastSection(true);
    setFrameShape(QFrame::StyledPanel);
}

CListBar::CListBar(int id, const QString& title, QWidget* parent) : CContextControlBar(id, title, parent) {
    m_list = new CBarListCtrl(this);
    m_list->installEventFilter(this);
    setWidget(m_list);
}

void CListBar::AddRow(const QString& text) { new QTreeWidgetItem(m_list, QStringList{text}); }

void CBatchBar::InitList() { List()->setHeaderLabels({"Batch"}); }

CLogBar::CLogBar(QWidget* parent) : CListBar(107, "Log", parent) { m_timer = new QTimer(this); }

void CLogBar::InitList() {
    List()->setHeaderLabels({"Log Information"});
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The timer rests while the lines are taken over, so the next 500 ms count from the end of
        // the work and ticks cannot pile up behind a long drain.
        m_timer->stop();
        Drain();
        m_timer->start();
    });
    m_timer->start();
}

void CLogBar::PrepareMenu(QMenu* menu) {
    // The action is found by the object name that addCommand gives it, "cmd" and the number, so
    // the bar needs no knowledge of the frame's class.
    if (QAction* clear = window()->findChild<QAction*>("cmd32775")) menu->addAction(clear);
}

void CLogBar::Drain() {
    CLockedStringList& queue = LogLineQueue();
    // The count is read once: lines that arrive during the loop wait for the next tick, so a busy
    // crawl cannot hold the window here.
    const int n = queue.GetCount();
    if (n == 0) return;
    QTreeWidget* list = List();
    QScrollBar* bar = list->verticalScrollBar();
    // Must be decided before rows are added, since they raise the scroll bar's maximum. The list
    // follows new lines only when it was empty or at its end; a user who has scrolled back keeps
    // the place.
    const bool follow = list->topLevelItemCount() == 0 || bar->value() >= bar->maximum();
    list->setUpdatesEnabled(false);
    for (int i = 0; i < n; ++i) AddRow(fromBytes(LogBarText(queue.Take(true))));
    list->setUpdatesEnabled(true);
    if (follow) list->scrollToBottom();
}

CThreadInfoBar::CThreadInfoBar(QWidget* parent) : CListBar(110, "Thread", parent) {
    m_timer = new QTimer(this);
}

void CThreadInfoBar::InitList() {
    List()->setHeaderLabels({"Thread Information"});
    m_timer->setInterval(300);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_timer->stop();
        CopyStatus();
        m_timer->start();
    });
    m_timer->start();
}

void CThreadInfoBar::CopyStatus() {
    try {
        std::vector<std::string> texts;
        if (!ThreadStatusTable().Collect(texts)) return;
        QTreeWidget* list = List();
        list->setUpdatesEnabled(false);
        // Rows that exist are rewritten in place rather than cleared and added again, so the
        // scroll position and selection survive a refresh that comes every 300 ms. Only texts
        // beyond the last row add a new one.
        for (size_t i = 0; i < texts.size(); ++i) {
            const QString text = fromBytes(LogBarText(texts[i]));
            if (static_cast<int>(i) < list->topLevelItemCount())
                list->topLevelItem(static_cast<int>(i))->setText(0, text);
            else
                AddRow(text);
        }
        list->setUpdatesEnabled(true);
    } catch (...) {
        // The next tick tries again.
    }
}

CFilterBarHost::CFilterBarHost(QWidget* parent) : CContextControlBar(112, "Filter", parent) {
    m_content = new CFilterBar(&GetCrawlEngine().GetFilterRoot(), this);
    m_content->setObjectName("FilterBar");
    setWidget(m_content);
    // The frame switches the filter bar off and on through this hook, at the start and at the end
    // of a crawl.
    OnEnable = [this](bool on) { m_content->Enable(on); };
}

void CFilterBarHost::PrepareMenu(QMenu* menu) { m_content->BuildContextMenu(*menu); }

// Reports the key as handled whatever OnCopy found to copy, so clipboardCommand does not go on to
// the active link view.
bool CFilterBarHost::Copy() {
    m_content->OnCopy();
    return true;
}

bool CFilterBarHost::Paste() {
    m_content->OnPaste();
    return true;
}

// ---- frame ----

CMainFrame::CMainFrame(std::unique_ptr<CFrameDocument> document, QWidget* parent)
    : QMainWindow(parent), m_document(std::move(document)) {
    setObjectName("Oskavel");
    SetHelpId(this, 209);
    setWindowTitle(QString::fromStdString(LoadResStringField(kStrDocTemplate, 0)));
    resize(800, 600);
    // A stored placement is used only when its rectangle has a width and a height; otherwise the
    // 800 by 600 set above stays.
    if (COskavelApp* app = TheApp(); app && app->m_placement.valid) {
        const auto& p = app->m_placement.placement;
        if (p.right > p.left && p.bottom > p.top)
            setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    }
    OnCreate();
}

// The steps depend on each other. The recent list is read before the menu that shows it, the
// commands exist before the menus and tool bar that pick them up by number, and the panes, address
// box and bars are there before the first UpdateUi.
void CMainFrame::OnCreate() {
    CSplashWnd::ShowSplash(this);
    m_tray = std::make_unique<CAnimatedTrayIcon>(169, MakeAnimationIcons());
    m_recent.ReadList();
    buildCommands();
    buildMenus();
    buildStatusBar();
    buildToolBar();
    buildBars();
    // The frame's keys go before the mnemonics of the bars' buttons ("&Add Filter:" and Alt+A),
    // as an accelerator does; two owners of one key would leave both dead.
    for (auto* button : findChildren<QAbstractButton*>()) {
        if (button->shortcut().isEmpty()) continue;
        for (const auto& [id, command] : m_commands)
            if (command.action->shortcuts().contains(button->shortcut())) button->setShortcut(QKeySequence());
    }
    // The stored layout can be applied only now, because restoreState matches tool bars and docks
    // by object name and so needs them to exist.
    RegisterLoadBars();
    m_tray->Create(this, [this](bool right, bool doubleClick) { OnTrayNotify(right, doubleClick); });
    m_timer = new QTimer(this);
    m_timer->setInterval(150);
    connect(m_timer, &QTimer::timeout, this, &CMainFrame::onTimer);
    m_timer->start();
    std::uint32_t connectionFlags = 0;
    m_connected = CDialupApi().GetConnectedState(connectionFlags);

    if (m_document) {
        // Hooked up before UpdateTitle, so the first title already reaches the window. The caption
        // reads as the document's title, " - " and the template's first field.
        m_document->OnTitle = [this](const std::string& title) {
            setWindowTitle(fromBytes(title) + QStringLiteral(" - ") +
                           QString::fromStdString(LoadResStringField(kStrDocTemplate, 0)));
        };
        m_document->UpdateTitle();
        if (COskavelDoc* doc = m_document->Doc())
            doc->SetFilterTreeListener([this] { m_filterBar->Content()->ShowNewTree(); });
        if (m_splitter)
            m_splitter->OnInitialUpdate(m_document->Doc());  // the tree view takes the notifications
        else
            GetCrawlEngine().SetNotifyWindow(this,
                                             [this](int hint, CLinkNode* object) { onNotify(hint, object); });
    }
    m_ras.Start(this, 1026,
                [this](unsigned, std::uintptr_t wParam, std::intptr_t) { OnDialUpChanged(wParam != 0); });
    UpdateUi();
}

CMainFrame::~CMainFrame() { OnDestroy(); }

// The engine is told to forget this window before the views go, so that no notification reaches a
// frame that is half taken down.
void CMainFrame::OnDestroy() {
    m_tray->Remove();
    GetCrawlEngine().SetNotifyWindow(nullptr, nullptr);
    // The views let go of the document as they go, so they go first: the child widgets would
    // otherwise be deleted after the members, the document among them.
    delete m_splitter;
    m_splitter = nullptr;
}

// Without a stored value, or with one of another type, the layout made by buildBars stays.
void CMainFrame::RegisterLoadBars() {
    plat::RegValue v;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, kToolbarsKey, "State", v) == 0 &&
        v.type == plat::RegType::Binary)
        restoreState(QByteArray(v.data.data(), static_cast<int>(v.data.size())));
}

void CMainFrame::SaveBars() {
    const QByteArray state = saveState();
    auto& reg = plat::Registry();
    reg.CreateKey(plat::HKEY_CURRENT_USER, kToolbarsKey);
    reg.SetValue(plat::HKEY_CURRENT_USER, kToolbarsKey, "State",
                 plat::RegValue::Binary(std::string(state.constData(), static_cast<size_t>(state.size()))));
}

// Enters a command in the table and returns its action. The rule says whether the command is
// enabled or checked at the moment; a command without one gets a default CmdState. Its number must
// be unique, as a second entry would replace the first.
QAction* CMainFrame::addCommand(int id, const QString& text, std::function<void()> run,
                                std::function<CmdState()> rule, const QList<QKeySequence>& keys) {
    auto* action = new QAction(text, this);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    if (!keys.isEmpty()) {
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    // Adding the action to the window makes its keys work even when no menu holds it, as with
    // Ctrl+S and F6.
    addAction(action);
    // The action triggers RunCommand instead of the stored function, so keys, menus and buttons
    // all pass the rule and the refresh afterwards.
    connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
    m_commands[id] = Command{action, std::move(run), std::move(rule)};
    return action;
}

// Fills the command table. The run functions may use bars and the address box that are built
// later, since they run only on demand. The rules, however, are called once at the end of this
// method, so they must cope with bars and splitter that do not exist yet; hence their null tests.
void CMainFrame::buildCommands() {
    auto idle = [this] { return CmdState{!IsBusy()}; };
    auto checkedBit = [](std::uint32_t bit) {
        return [bit] { return CmdState{true, GetCrawlEngine().TestOption(bit), true}; };
    };
    // Pairs with checkedBit: one flips the option bit, the other reads it back for the check mark,
    // so the engine holds the only copy of the state.
    auto flip = [](std::uint32_t bit) { return [bit] { GetCrawlEngine().ToggleOption(bit); }; };

    addCommand(1003, "&Go\tCtrl+G",
               [this] {
                   // As Enter does: the address goes to the top of the saved history.
                   m_address->Commit();
                   StartDownload();
               },
               idle, {QKeySequence("Ctrl+G")});
    addCommand(
        32782, "&Stop\tEsc",
        [this] {
            if (m_document) m_document->StopCrawl();
        },
        [this] {
            // Enabled only during a crawl. The check mark shows that a stop has been asked for and
            // is still under way.
            return CmdState{IsBusy(), GetCrawlEngine().GetStopState() == StopStopping, true};
        },
        {QKeySequence(Qt::Key_Escape)});
    addCommand(32781, "O&ptions...\tAlt+Enter", [this] { OnOptions(); }, idle,
               {QKeySequence("Alt+Return"), QKeySequence("Alt+Enter")});
    addCommand(
        32785, "Work O&ffline\tAlt+O",
        [this] {
            if (!m_document) return;
            setOffline(!isOffline());
            m_document->UpdateTitle();
        },
        [this] {
            return CmdState{m_document != nullptr, isOffline(), true};
        },
        {QKeySequence("Alt+O")});
    addCommand(57601, "&Open Profile...\tCtrl+O", [this] { onOpenProfile(); });
    addCommand(32805, "Save Profile &As...\tCtrl+A", [this] { OnSaveProfileAs(); });
    addCommand(57665, "E&xit", [this] {
        // Closing a window that is hidden in the tray does not end the run by itself.
        const bool hidden = isHidden();
        if (close() && hidden && OnQuit) OnQuit(0);
    });
    addCommand(
        59392, "&Toolbar", [this] { m_toolBar->setVisible(!m_toolBar->isVisible()); },
        [this] {
            return CmdState{true, m_toolBar && m_toolBar->isVisible(), true};
        });
    addCommand(
        59393, "&Status Bar", [this] { statusBar()->setVisible(!statusBar()->isVisible()); },
        [this] {
            return CmdState{true, statusBar()->isVisible(), true};
        });
    const std::pair<int, const char*> bars[] = {
        {112, "&Filters"}, {107, "&Log"}, {110, "T&hreads"}, {108, "&Batch Jobs"}};
    // These numbers are also the object names of the docks, which is how findChild gets from a
    // command to its bar. A bar that is not found counts as hidden.
    for (const auto& [id, text] : bars) {
        addCommand(
            id, text,
            [this, id = id] {
                if (auto* bar = findChild<QDockWidget*>(QString::number(id)))
                    bar->setVisible(!bar->isVisible());
            },
            [this, id = id] {
                auto* bar = findChild<QDockWidget*>(QString::number(id));
                return CmdState{true, bar && bar->isVisible(), true};
            });
    }
    addCommand(
        32817, "Link T&itles", [this] { OnLinkTitles(); }, checkedBit(OptTitleLabels));
    addCommand(32775, "Cl&ear Log", [this] { m_logBar->List()->clear(); });
    addCommand(
        32771, "&Clear URL History", [this] { m_address->ClearHistory(); }, idle);
    // Clears the tree by making the address in the box the root again, without the question that
    // SetRootUrl can ask.
    addCommand(
        32809, "Clear Lin&ks",
        [this] {
            if (m_document && !IsBusy())
                m_document->SetRootUrl(m_address->currentText().toStdString(), false);
        },
        idle);
    addCommand(
        32829, "&Wizard...", [this] { OnFilterWizard(); }, idle);
    const std::pair<int, const char*> viewCommands[] = {{32774, "&Open..."},
                                                        {32791, "Open &Locally..."},
                                                        {32799, "&Exclude from download"},
                                                        {32818, "&Set as Root"},
                                                        {32839, "&All Links"}};
    for (const auto& [id, text] : viewCommands)
        addCommand(
            id, text, [this, id = id] { viewCommand(id, true); },
            [this, id = id] {
                COskavelView::CommandState state;
                COskavelView* view = viewFor(id);
                // Exclude and All Links show their state in the menus and on the tool bar.
                const bool checkable = id == COskavelView::kCmdExclude || id == COskavelView::kCmdAllLinks;
                // The checkable flag is reported even without a view. No view exists when the flag
                // is read at the end of this method, and a false here would leave Exclude and All
                // Links without check marks for the whole run.
                if (!view || !view->UpdateCommand(id, state)) return CmdState{false, false, checkable};
                return CmdState{state.enabled, state.checked, checkable};
            });
    const std::pair<int, QList<QKeySequence>> clipboard[] = {
        {57634, {QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Insert")}},
        {57635, {QKeySequence("Ctrl+X"), QKeySequence("Shift+Delete")}},
        {57637, {QKeySequence("Ctrl+V"), QKeySequence("Shift+Insert")}}};
    for (const auto& [id, keys] : clipboard)
        addCommand(
            id,
            id == 57634   ? "&Copy"
            : id == 57635 ? "Cu&t"
                          : "&Paste",
            [this, id = id] { clipboardCommand(id); },
            [this, id = id] {
                COskavelView::CommandState state;
                // The active pane decides whether the command is enabled; no pane, or one that
                // does not know the command, disables it.
                COskavelView* view = m_splitter ? m_splitter->GetActiveView() : nullptr;
                if (!view || !view->UpdateCommand(id, state)) return CmdState{false};
                return CmdState{state.enabled, state.checked};
            },
            keys);
    // Modify and Delete need an idle engine and a selected filter. The test of m_filterBar covers
    // the call made before the bars are built.
    auto selected = [this] {
        return CmdState{!IsBusy() && m_filterBar && m_filterBar->Content()->GetSelectedFilter() != nullptr};
    };
    addCommand(
        32823, "&Add", [this] { m_filterBar->Content()->OnAdd(); }, idle);
    addCommand(
        32824, "&Modify", [this] { m_filterBar->Content()->OnModify(); }, selected);
    addCommand(
        32830, "&Delete\tDEL", [this] { m_filterBar->Content()->OnDelete(); }, selected);
    addCommand(
        32819, "&Save", [this] { FilterSaveCommand(this, GetCrawlEngine()); }, idle);
    addCommand(
        32820, "&Load", [this] { FilterLoadCommand(this, GetCrawlEngine(), m_filterBar->Content()); }, idle);
    addCommand(32821, "E&xport...", [this] { FilterExportCommand(this); });
    addCommand(32822, "I&mport...", [this] { FilterImportCommand(this); });
    addCommand(32811, "Minimize to &Tray", flip(OptTray), checkedBit(OptTray));
    addCommand(32812, "&Animate Tray Icon", flip(OptAnimateTray), checkedBit(OptAnimateTray));
    addCommand(32815, "&Restore", [this] { OnRestore(); });
    addCommand(57667, "&Help Topics", [] {
        if (COskavelApp* app = TheApp()) app->WinHelp(0, 0);
    });
    addCommand(
        32807, "&Check for new releases", [this] { OnCheckNewReleases(); },
        [this] {
            return CmdState{true, m_document != nullptr && GetCrawlEngine().TestOption(OptCheckVersion),
                            true};
        });
    addCommand(57664, "&About Oskavel...", [] {
        if (COskavelApp* app = TheApp()) app->OnAppAbout();
    });
    addCommand(32787, "Address", [this] { m_address->setFocus(Qt::ShortcutFocusReason); }, idle,
               {QKeySequence("Alt+A")});
    addCommand(57603, "&Save", [this] { OnFileSave(); }, {}, {QKeySequence("Ctrl+S")});
    addCommand(57680, "Ne&xt Pane", [this] { OnNextPane(false); }, {}, {QKeySequence(Qt::Key_F6)});
    addCommand(57681, "Pre&vious Pane", [this] { OnNextPane(true); }, {}, {QKeySequence("Shift+F6")});
    // The prompts that status pane 0 shows while a command is under the pointer.
    const std::pair<int, const char*> prompts[] = {
        {1003, "Start downloading the address in the address box"},
        {32782, "Stop the current download"},
        {32781, "Change the download options"},
        {32785, "Switch between working online and offline"},
        {57601, "Open a URL profile"},
        {32805, "Save the current address and settings as a URL profile"},
        {57665, "Quit the application; prompts to save documents"},
        {59392, "Show or hide the toolbar"},
        {59393, "Show or hide the status bar"},
        {112, "Show or hide the Filter bar"},
        {107, "Show or hide the Log bar"},
        {110, "Show or hide the Thread bar"},
        {108, "Show or hide the Batch bar"},
        {32839, "Show the objects the filters exclude as well"},
        {32817, "Show page titles instead of addresses in the link tree"},
        {32775, "Delete every line of the Log bar"},
        {32771, "Forget the addresses typed into the address box"},
        {32809, "Clear the link tree"},
        {32774, "Open the selected object's address in the browser"},
        {32791, "Open the selected object's local copy"},
        {32799, "Exclude the selected object and everything below it from the download"},
        {32818, "Make the selected object the root of the download"},
        {32829, "Build a filter tree step by step"},
        {32823, "Add a filter"},
        {32824, "Change the selected filter"},
        {32830, "Delete the selected filter"},
        {32819, "Save the filter tree under a name"},
        {32820, "Load a saved filter tree"},
        {32821, "Export saved filters to a file"},
        {32822, "Import saved filters from a file"},
        {32811, "Hide the window in the notification area when it is minimised"},
        {32812, "Animate the notification-area icon while downloading"},
        {32815, "Show the window again"},
        {57667, "List Help topics"},
        {32807, "Check once per run whether a newer version is available"},
        {57664, "Display program information, version number and copyright"},
        {57634, "Copy the selection and put it on the Clipboard"},
        {57635, "Cut the selection and put it on the Clipboard"},
        {57637, "Insert Clipboard contents"},
        {57603, "Save the active document"},
        {57680, "Switch to the next window pane"},
        {57681, "Switch back to the previous window pane"}};
    for (const auto& [id, prompt] : prompts)
        if (QAction* action = Action(id)) action->setStatusTip(prompt);
    // Whether an action can be checked is settled here once; UpdateUi later sets only the mark. A
    // rule must therefore report checkable on its first call, whatever state it finds.
    for (auto& [id, command] : m_commands)
        if (command.rule && command.rule().checkable) command.action->setCheckable(true);
}

// In the lists of numbers 0 stands for a separator. Every other number must be in the command
// table, since Action returns null for an unknown one.
void CMainFrame::buildMenus() {
    auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(Action(id));
        }
        // The rules are asked again whenever a menu opens.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateUi);
    };
    m_fileMenu = menuBar()->addMenu("&File");
    add(m_fileMenu, {1003, 32782, 0, 32781, 32785, 0, 57601, 32805, 0, 57665});
    // The recent profiles stand between Save Profile As and Exit.
    m_recentSeparator = m_fileMenu->insertSeparator(Action(57665));
    connect(m_fileMenu, &QMenu::aboutToShow, this, &CMainFrame::fillRecentMenu);
    fillRecentMenu();
    add(menuBar()->addMenu("&View"),
        {59392, 59393, 112, 107, 110, 108, 0, 32839, 32817, 0, 32775, 32771, 32809});
    add(menuBar()->addMenu("&Link"), {32774, 32791, 32799, 32818});
    add(menuBar()->addMenu("F&ilter"), {32829, 0, 32823, 32824, 32830, 0, 32819, 32820, 0, 32821, 32822});
    add(menuBar()->addMenu("&Window"), {32811, 32812});
    add(menuBar()->addMenu("&Help"), {57667, 32807, 0, 57664});
}

// Makes the eight panes in a fixed order. UpdateUi and SetStatusText address them by index, so a
// new pane in between would shift the texts of those behind it.
void CMainFrame::buildStatusBar() {
    statusBar()->setObjectName("59393");
    const char* texts[] = {
        "",    "Checking...     ", "   0 pending      ", "No threads", " No download active ", "CAP", "NUM",
        "SCRL"};
    const char* names[] = {"Pane0", "41551", "41482", "41515", "41481", "59137", "59138", "59139"};
    for (int i = 0; i < 8; ++i) {
        auto* label = new QLabel(texts[i], this);
        label->setObjectName(names[i]);
        if (i == 0) {
            // Only pane 0 stretches, so it takes the width that the others leave.
            statusBar()->addWidget(label, 1);
        } else {
            // The first text also serves as the measure for the pane's width; its trailing blanks
            // reserve room for longer texts to come.
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(texts[i]) + 8);
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
            // The keyboard lamps have no portable source here; they stay greyed.
            if (i >= 5) label->setEnabled(false);
            statusBar()->addPermanentWidget(label);
        }
        m_panes.push_back(label);
    }
}

void CMainFrame::buildToolBar() {
    auto* urlBar = new CUrlToolBar(this);
    addToolBar(urlBar);
    m_toolBar = urlBar;
    m_address = urlBar->GetCombo();
    const std::pair<int, QStyle::StandardPixmap> icons[] = {{1003, QStyle::SP_MediaPlay},
                                                            {32782, QStyle::SP_BrowserStop},
                                                            {32781, QStyle::SP_FileDialogDetailedView},
                                                            {57601, QStyle::SP_DialogOpenButton},
                                                            {32805, QStyle::SP_DialogSaveButton},
                                                            {32829, QStyle::SP_FileDialogContentsView},
                                                            {32799, QStyle::SP_DialogCancelButton}};
    for (const auto& [id, pixmap] : icons) {
        QAction* a = Action(id);
        a->setIcon(style()->standardIcon(pixmap));
        // The tip is the menu text without its key and accelerator marks.
        a->setToolTip(a->text().section('\t', 0, 0).remove('&'));
    }
    // Enter takes the same way as the Go command, so its idle rule also keeps Enter from starting
    // a second crawl.
    connect(m_address, &CUrlHistoryCombo::ReturnPressed, this, [this] { RunCommand(1003); });
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(1003));
    m_toolBar->addAction(Action(32782));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(32781));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(57601));
    m_toolBar->addAction(Action(32805));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(32829));
    m_toolBar->addSeparator();
    m_toolBar->addAction(Action(32799));
}

// The splitter exists only for a frame whose document has a COskavelDoc behind it; other methods
// test m_splitter for that reason. Bars are given their default places here, which a stored layout
// may change later.
void CMainFrame::buildBars() {
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
    // The link views take the middle; a frame without a document keeps it empty.
    if (m_document && m_document->Doc()) {
        m_splitter = new COskavelSplitterFrame(this);
        m_splitter->OnCreateClient(size(), this);
        setCentralWidget(m_splitter);
    } else {
        auto* viewHost = new QWidget(this);
        viewHost->setObjectName("ViewHost");
        setCentralWidget(viewHost);
    }
    m_logBar = new CLogBar(this);
    m_logBar->Create();
    addDockWidget(Qt::TopDockWidgetArea, m_logBar);
    m_batchBar = new CBatchBar(this);
    m_batchBar->Create();
    addDockWidget(Qt::RightDockWidgetArea, m_batchBar);
    m_batchBar->hide();
    m_threadBar = new CThreadInfoBar(this);
    m_threadBar->Create();
    addDockWidget(Qt::TopDockWidgetArea, m_threadBar);
    m_filterBar = new CFilterBarHost(this);
    addDockWidget(Qt::RightDockWidgetArea, m_filterBar);
    // Every change of the filter tree re-filters the waiting links, and the bar's menu runs
    // this window's commands under their rules.
    CFilterBar* filters = m_filterBar->Content();
    filters->SetRefilter([this] { RefilterLinks(); });
    // One callback answers both questions of the bar's menu: with run false whether the command is
    // enabled, with run true whether it was carried out.
    filters->SetCommandSink(
        [this](int id, bool run) { return run ? RunCommand(id) : UpdateCommand(id).enabled; });
    for (QDockWidget* bar : {static_cast<QDockWidget*>(m_logBar), static_cast<QDockWidget*>(m_batchBar),
                             static_cast<QDockWidget*>(m_threadBar), static_cast<QDockWidget*>(m_filterBar)})
        bar->resize(300, 100);
    resizeDocks({m_logBar, m_threadBar}, {100, 100}, Qt::Vertical);
    resizeDocks({m_filterBar}, {300}, Qt::Horizontal);
}

QAction* CMainFrame::Action(int id) const {
    auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second.action;
}

// An unknown number gives a disabled state, so callers need no test of their own.
CMainFrame::CmdState CMainFrame::UpdateCommand(int id) const {
    auto it = m_commands.find(id);
    if (it == m_commands.end()) return CmdState{false};
    return it->second.rule ? it->second.rule() : CmdState{};
}

// Returns false when the command is unknown or its rule refuses it, true once it has been started,
// even if it then threw. Standard exceptions end in the log, so a failing command does not unwind
// into Qt's event loop.
bool CMainFrame::RunCommand(int id) {
    auto it = m_commands.find(id);
    if (it == m_commands.end()) return false;
    // The rule is asked again because the action's enabled state may be as old as the last timer
    // tick.
    const CmdState state = UpdateCommand(id);
    if (!state.enabled) return false;
    try {
        it->second.run();
    } catch (const std::exception& e) {
        LogLine(std::string("Error - ") + e.what());
    }
    // A click on a checkable action has already flipped its mark; the refresh sets it back to what
    // the rule reports.
    UpdateUi();
    return true;
}

bool CMainFrame::IsBusy() const { return m_document && m_document->IsBusy(); }

// Runs from the 150 ms timer, whenever a menu opens and after each command, so rules have to be
// quick and free of side effects. Setting the check mark here does not start the command, because
// QAction emits triggered only for activation, not for setChecked.
void CMainFrame::UpdateUi() {
    for (auto& [id, command] : m_commands) {
        const CmdState s = UpdateCommand(id);
        command.action->setEnabled(s.enabled);
        if (command.action->isCheckable()) command.action->setChecked(s.checked);
    }
    m_address->setEnabled(!IsBusy());
    auto& engine = GetCrawlEngine();
    const bool busy = IsBusy();
    CSizeText size;
    // This pane has two uses: the transfer rate during a crawl, the state of the connection
    // otherwise.
    m_panes[1]->setText(
        QString::fromStdString(busy ? FormatResString(kStrRate, {size.FormatSize(TransferStats().GetRate())})
                               : m_connected ? std::string("Connected")
                                             : std::string("Disconnected")));
    if (m_document) {
        m_panes[2]->setText(QString::fromStdString(engine.GetQueueText()));
        m_panes[3]->setText(QString::fromStdString(
            FormatResString(kStrThreads, {std::to_string(engine.GetQueue().GetRunningCount())})));
    }
    // The deadline is compared with GetTickCount64, not with the time of day, so a changed system
    // clock does not move it.
    m_panes[4]->setText(QString::fromStdString(
        TimePaneText(busy, engine.TestOption(OptTimeLimit), engine.GetDeadline(), GetTickCount64())));
}

// An index outside the panes is ignored. Pane 0 also keeps its text in m_paneText, from which
// event() restores it after a command's prompt.
void CMainFrame::SetStatusText(const std::string& text, int pane) {
    if (pane < 0 || pane >= static_cast<int>(m_panes.size())) return;
    if (pane == 0) m_paneText = fromBytes(text);
    m_panes[pane]->setText(fromBytes(text));
    // Painted at once, so the text shows even when the caller keeps the window thread busy
    // afterwards.
    m_panes[pane]->repaint();
}

std::string CMainFrame::PaneText(int pane) const {
    if (pane < 0 || pane >= static_cast<int>(m_panes.size())) return {};
    return m_panes[pane]->text().toStdString();
}

void CMainFrame::onTimer() {
    if (IsBusy() && GetCrawlEngine().TestOption(OptAnimateTray))
        m_tray->Animate(GetCrawlEngine().GetQueueText());
    UpdateUi();
}

// Tries the text as a profile, then as a batch file and last as an address. A refused address
// returns before title, address box or profile path are touched. For a profile the address box
// gets the root address it holds; otherwise it gets the text itself.
void CMainFrame::OpenUrl(const std::string& text, bool start) {
    if (!m_document || IsBusy()) return;
    std::string shown = text;
    if (m_document->ReadProfile(text)) {
        shown = m_document->GetRootUrl();
        m_profilePath = text;
        m_recent.Add(text);
        RefilterLinks();
    } else if (m_document->ReadBatchFile(text)) {
        ShowBatchBar();
    } else if (!m_document->SetRootUrl(text, !start)) {
        return;
    } else {
        // A plain address belongs to no profile, so the next Save must ask for a path rather than
        // overwrite the last one.
        m_profilePath.clear();
    }
    m_document->UpdateTitle();
    AddUrlToCombo(shown);
    if (start) StartDownload();
}

// Moves a known address to the top instead of listing it twice: adding "c" to a, b, c gives c, a,
// b. An empty text changes nothing.
void CMainFrame::AddUrlToCombo(const std::string& text) {
    if (text.empty()) return;
    const QString s = fromBytes(text);
    const int at = m_address->findText(s);
    if (at >= 0) m_address->removeItem(at);
    m_address->insertItem(0, s);
    m_address->setCurrentIndex(0);
}

void CMainFrame::StartDownload() {
    if (!m_document) return;
    // Cleared first, so that a stop from the previous crawl does not carry over to this one.
    GetCrawlEngine().ResetStopState();
    // A waiting batch entry goes before the address in the box, which is used only when no entry
    // was started.
    if (m_document->StartNextBatchEntry()) return;
    m_document->StartCrawl(m_address->currentText().toStdString());
    UpdateUi();
}

// Runs once at the very end; in a batch that is after the last entry, since onNotify returns early
// while entries remain.
void CMainFrame::OnCrawlFinished() {
    auto& engine = GetCrawlEngine();
    HangUpIfDone(engine);
    if (engine.TestOption(OptSound)) {
        // The chosen sound, else the system's own.
        const std::string sound = engine.GetSoundFile();
        if (sound.empty())
            plat::Beep();
        else
            plat::PlaySound(sound);
    }
    // A window in view needs no tray icon. One out of view is either brought back, if the option
    // asks for it, or left hidden with its icon set to idle.
    if (!isMinimized() && isVisible()) {
        m_tray->Remove();
    } else if (engine.TestOption(OptRestoreWindow)) {
        OnRestore();
    } else {
        m_tray->SetIdle();
    }
    // Undoes DisableFilterBar, which onNotify calls at the start of each crawl.
    if (m_filterBar && m_filterBar->OnEnable) m_filterBar->OnEnable(true);
    UpdateUi();
}

// Passes the hint to the views and then acts on the start and end of a crawl. OnCreate connects it
// only when there is a document, so m_document is used without a test.
void CMainFrame::onNotify(int hint, CLinkNode* object) {
    if (COskavelDoc* doc = m_document->Doc()) doc->UpdateAllViews(nullptr, hint, object);
    if (hint == HintCrawlStarted) DisableFilterBar();
    if (hint != HintCrawlFinished) return;
    // Comes before the batch step: the Oskavel document clears its busy flag here, and the next
    // entry and the commands' rules depend on it.
    m_document->OnCrawlFinished();
    // A batch goes on with its next entry.
    if (m_document->StartNextBatchEntry()) return;
    OnCrawlFinished();
    if (m_commandLineMode) Quit(0);
}

void CMainFrame::Quit(int exitCode) {
    // A run that would report success but whose root was not completed reports 1 instead, so a
    // calling script can tell. Codes other than 0 pass unchanged.
    if (exitCode == 0 && m_document && !m_document->RootCompleted()) exitCode = 1;
    if (OnQuit) OnQuit(exitCode);
}

COskavelView* CMainFrame::viewFor(int id) const {
    if (!m_splitter) return nullptr;
    // All Links is an option of the whole window, shown by the tree: whichever pane is
    // active, the menu shows its state and the tree carries it out.
    if (id == COskavelView::kCmdAllLinks) return m_splitter->GetTreeView();
    return m_splitter->GetActiveView();
}

bool CMainFrame::viewCommand(int id, bool run) {
    COskavelView* view = viewFor(id);
    return view && run && view->OnCommand(id);
}

void CMainFrame::clipboardCommand(int id) {
    QWidget* focus = QApplication::focusWidget();
    // Walks from the focused widget up to the frame. The first bar on the way is offered the
    // command; if it declines, or the command is Cut, the active link view gets it.
    for (QWidget* w = focus; w && w != this; w = w->parentWidget()) {
        auto* bar = dynamic_cast<CContextControlBar*>(w);
        if (!bar) continue;
        if (id == COskavelView::kCmdCopy && bar->Copy()) return;
        if (id == COskavelView::kCmdPaste && bar->Paste()) return;
        break;
    }
    viewCommand(id, true);
}

QComboBox* CMainFrame::AddressBox() const { return m_address; }

void CMainFrame::DisableFilterBar() {
    if (m_filterBar && m_filterBar->OnEnable) m_filterBar->OnEnable(false);
}

void CMainFrame::OnLinkTitles() {
    GetCrawlEngine().ToggleOption(OptTitleLabels);
    COskavelDoc* doc = m_document ? m_document->Doc() : nullptr;
    if (!doc) return;
    // The labels are renewed in the nodes first, as both views below read them from there.
    doc->GetRoot().RelabelTree();
    if (!m_splitter) return;
    // The tree's items ask for their labels when drawn; the list's rows hold theirs.
    if (COskavelTreeView* tree = m_splitter->GetTreeView()) tree->GetTree()->viewport()->update();
    if (COskavelDetailsView* details = m_splitter->GetDetailsView())
        details->ShowNode(details->GetShownNode());
}

void CMainFrame::RefilterLinks() {
    COskavelDoc* doc = m_document ? m_document->Doc() : nullptr;
    // The views are rebuilt only when RefilterPending reports true, which spares the tree a
    // needless rebuild.
    if (doc && doc->GetRoot().RefilterPending()) doc->UpdateAllViews(nullptr, HintRebuildTree, nullptr);
}

void CMainFrame::ShowBatchBar() {
    m_batchBar->show();
    QTreeWidget* list = m_batchBar->List();
    // The bar is emptied and filled from the engine's list, so a second batch file does not add to
    // the rows of the first.
    list->clear();
    for (const std::string& url : GetCrawlEngine().GetBatchList()) m_batchBar->AddRow(fromBytes(url));
}

// showNormal brings back a hidden or minimised window; raise and activateWindow then put it in
// front and ask for the keyboard focus.
void CMainFrame::OnRestore() {
    showNormal();
    raise();
    activateWindow();
}

// A dropped connection stops a running crawl. When idle and offline it runs the offline command, a
// toggle, which can only lead back to online here because isOffline() was just tested.
void CMainFrame::OnDialUpChanged(bool connected) {
    m_connected = connected;
    if (!m_document) return;
    LogLine(std::string("Internet dial-up connection ") + (connected ? "opened." : "dropped."));
    if (connected) return;
    if (IsBusy())
        m_document->StopCrawl();
    else if (isOffline())
        RunCommand(32785);
}

void CMainFrame::OnFilterWizard() {
    RunFilterWizard(GetCrawlEngine(), m_filterBar ? m_filterBar->Content() : nullptr);
}

void CMainFrame::OnCheckNewReleases() {
    WriteGeneralInt("Notify Version", GetCrawlEngine().ToggleOption(OptCheckVersion) ? 1 : 0);
}

void CMainFrame::OnTrayNotify(bool right, bool doubleClick) {
    // The right button is tested first, so a double click with it counts as a right click.
    m_tray->OnTrayNotification(right         ? CTrayIcon::Click::Right
                               : doubleClick ? CTrayIcon::Click::Double
                                             : CTrayIcon::Click::Other);
}

void CMainFrame::OnOptions() {
    if (OptionsStandIn) {
        OptionsStandIn(*this);
        return;
    }
    COptionsHost host;
    host.isGetRightInstalled = [] { return IsGetRightInstalled(); };
    host.connectedState = [] {
        std::uint32_t flags = 0;
        CDialupApi().GetConnectedState(flags);
        return static_cast<unsigned>(flags);
    };
    // The document is looked up when the dialog saves, not when the host is built; without one,
    // saving does nothing.
    host.saveSettings = [this] {
        if (COskavelDoc* doc = m_document ? m_document->Doc() : nullptr) doc->SaveSettings();
    };
    RunOptionsDialog(this, GetCrawlEngine(), host);
}

void CMainFrame::onOpenProfile() {
    plat::FileDialogRequest request;
    request.title = "Open Profile";
    request.filter = LoadResStringField(kStrDocTemplate, 3);
    request.defaultExt = "oskv";
    const std::string path = plat::Ui().OpenFileName(request);
    if (path.empty()) return;
    // With an application object the file goes through its own way of opening documents; without
    // one the frame opens it directly. Neither starts a crawl from here by asking OpenUrl to.
    if (COskavelApp* app = TheApp())
        app->OpenDocumentFile(path);
    else
        OpenUrl(path, false);
}

void CMainFrame::OnSaveProfileAs() {
    if (!m_document) return;
    const std::string text = m_address->currentText().toStdString();
    // Saving the profile of the crawl on show must not throw its tree and resume list away.
    if (!IsSameUrl(text, m_document->GetRootUrl()) && !m_document->SetRootUrl(text, false)) {
        plat::MessageBox(this, "Invalid URL (" + text + "). Cannot save profile.",
                         LoadResString(kStrAppTitle), plat::MB_OK);
        return;
    }
    const std::string path = askProfilePath("Save Profile As");
    if (!path.empty()) saveProfileTo(path);
}

std::string CMainFrame::askProfilePath(const std::string& title) {
    plat::FileDialogRequest request;
    request.title = title;
    request.filter = LoadResStringField(kStrDocTemplate, 3);
    request.defaultExt = "oskv";
    request.fileName = "Oskav.oskv";
    return plat::Ui().SaveFileName(request);
}

// Needs a document; the callers test for it. The profile path and the recent list change only
// after a successful save, so a failure leaves Save pointing at the earlier file.
bool CMainFrame::saveProfileTo(const std::string& path) {
    std::string error;
    if (!m_document->SaveProfile(path, &error)) {
        plat::MessageBox(this, "Cannot save profile (" + error + ").", LoadResString(kStrAppTitle),
                         plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    m_profilePath = path;
    m_recent.Add(path);
    return true;
}

// A known profile path is written without a dialog. The address box is not read here; the document
// is saved as it stands.
void CMainFrame::OnFileSave() {
    if (!m_document) return;
    if (!m_profilePath.empty()) {
        saveProfileTo(m_profilePath);
        return;
    }
    const std::string path = askProfilePath("Save As");
    if (!path.empty()) saveProfileTo(path);
}

void CMainFrame::OnNextPane(bool previous) {
    if (!m_splitter) return;
    COskavelTreeView* tree = m_splitter->GetTreeView();
    COskavelDetailsView* details = m_splitter->GetDetailsView();
    if (!tree || !details) return;
    // Two panes: the next and the previous one are both the other one.
    const bool inDetails = m_splitter->GetActiveView() == details;
    QWidget* control = inDetails ? static_cast<QWidget*>(tree->GetTree()) : details->GetList();
    control->setFocus(previous ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

bool CMainFrame::NewDocument() {
    // The document refuses while a crawl runs, and then nothing in the frame changes either.
    if (!m_document || !m_document->NewDocument()) return false;
    // The new document is untitled, so its first Save must ask for a path.
    m_profilePath.clear();
    // The link tree was dropped with the old content, so the views are set up again on the
    // document before they are used.
    if (COskavelDoc* doc = m_document->Doc(); doc && m_splitter) m_splitter->OnInitialUpdate(doc);
    if (m_filterBar) m_filterBar->Content()->Refresh();
    m_document->UpdateTitle();
    UpdateUi();
    return true;
}

// Built afresh each time the File menu opens. Deleting a QAction also takes it out of the menu.
// Entry 0 becomes "&1" and its path, named cmd57616. These actions are not in the command table,
// so onRecentFile has to test for a running crawl itself.
void CMainFrame::fillRecentMenu() {
    for (QAction* action : m_recentActions) delete action;
    m_recentActions.clear();
    const auto& entries = m_recent.Entries();
    m_recentSeparator->setVisible(!entries.empty());
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* action =
            new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(fromBytes(entries[i])), m_fileMenu);
        action->setObjectName(QStringLiteral("cmd%1").arg(57616 + i));
        action->setStatusTip("Open this document");
        connect(action, &QAction::triggered, this, [this, i] { onRecentFile(i); });
        m_fileMenu->insertAction(m_recentSeparator, action);
        m_recentActions.push_back(action);
    }
}

void CMainFrame::onRecentFile(size_t index) {
    if (index >= m_recent.Entries().size() || IsBusy()) return;
    // A copy, because opening the profile adds it to the recent list and could change the entry
    // while its path is still in use.
    const std::string path = m_recent.Entries()[index];
    // A profile that has gone is taken off the list, never read as an address.
    if (!plat::FileExists(path)) {
        m_recent.Remove(index);
        return;
    }
    if (COskavelApp* app = TheApp())
        app->OpenDocumentFile(path);
    else
        OpenUrl(path, false);
}

void CMainFrame::closeEvent(QCloseEvent* event) { OnClose(event); }

void CMainFrame::OnClose(QCloseEvent* event) {
    // A window no screen showed has the platform's made-up placement and layout: the stored
    // ones stay for the next start that has a screen.
    if (!plat::Unattended()) {
        if (COskavelApp* app = TheApp()) {
            CWidgetPlacement window(this);
            app->m_placement.Save(&window);
        }
        SaveBars();
    }
    // CanCloseFrame may put a question to the user; the timer rests meanwhile and starts again
    // only if the frame stays.
    m_timer->stop();
    if (m_document && !m_document->CanCloseFrame()) {
        // The frame stays: so does its animation.
        m_timer->start();
        event->ignore();
        return;
    }
    // The icon goes with the window; left behind, it would point at a frame that is closed.
    m_tray->Remove();
    event->accept();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) OnSize(static_cast<QWindowStateChangeEvent*>(event));
}

void CMainFrame::OnSize(QWindowStateChangeEvent* event) {
    // Without the tray option the window minimises and returns as any other, and nothing is done
    // here.
    if (!GetCrawlEngine().TestOption(OptTray)) return;
    if (isMinimized()) {
        // Hiding a window with no notification area to bring it back would lose it; so
        // would hiding it under an open dialog, which takes every click of the tray icon
        // while it stays open: the window then minimises as a window, the dialog with it.
        if (!CTrayIcon::Available() || dialogOpen()) return;
        // Hiding waits until Qt has finished with the state change. By then the user may have
        // restored the window or a dialog may have opened, so both tests are made again.
        QTimer::singleShot(0, this, [this] {
            if (!isMinimized() || dialogOpen()) return;
            hide();
            m_tray->SetIdle();
        });
    } else if (!(windowState() & Qt::WindowMinimized) && (event->oldState() & Qt::WindowMinimized)) {
        m_tray->Remove();
        OnRestore();
    }
}

bool CMainFrame::dialogOpen() const {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != this;
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == QEvent::StatusTip && !m_panes.empty()) {
        // A command's prompt while it is under the pointer; the pane's own text after.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        m_panes[0]->setText(tip.isEmpty() ? m_paneText : tip);
        // The event stops here. QMainWindow would otherwise show the tip as a temporary status bar
        // message, which covers pane 0.
        return true;
    }
    return QMainWindow::event(event);
}

// Showing and hiding both re-filter the waiting links, after the base class has handled the event;
// without a document the call does nothing.
void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RefilterLinks();
}

void CMainFrame::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    RefilterLinks();
}
