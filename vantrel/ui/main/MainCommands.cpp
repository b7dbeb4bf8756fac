// The main window's commands: the action list, the rule that enables and checks every
// action, the handlers, and the start and end of a site run.
#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "platform/sys/Ras.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/net/FetchOutcome.h"
#include "vantrel/engine/news/News.h"
#include "vantrel/engine/run/Download.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/browser/Browser.h"
#include "vantrel/ui/dialup/ConnectForm.h"
#include "vantrel/ui/dialup/ConnectingForm.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/main/SecondaryWindows.h"
#include "vantrel/ui/site/AddSiteForm.h"
#include "vantrel/ui/site/SiteWizard.h"
#include "vantrel/ui/windows/DownloadForm.h"
#include "vantrel/ui/windows/OptionsForm.h"
#include "vantrel/ui/windows/ReParseForm.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>

namespace {

// Shared by RefusedWhileRunning and StartSite, so both refusals show the same text and help topic.
constexpr const char* kRefusedRunning = "This function is not available while the site is being stripped";
constexpr int kRefusedRunningHelp = 10010;
// Name of the dynamic property that says whether an action's menu entries and buttons are to be
// seen. It is kept apart from QAction's own visible flag because an invisible QAction is disabled
// too and would lose its shortcut.
constexpr const char* kShownProperty = "shown";

// Makes a folder ready for a file name to be appended: "sites/a" becomes "sites/a/", and a
// trailing slash or backslash is left alone. An empty folder stays empty, since a lone "/" would
// name the root of the file system.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

std::string recordFolder(const TSite* site) { return withSlash(site->Folder) + "Vantrel/"; }

// Actions is the mask of what the site may be set to, while Action is the one choice in force. The
// rule table enables by the first and checks by the second.
bool hasBit(const TSite* site, TSiteAction a) { return (site->Actions & ActionBit(a)) != 0; }

// One row of the action table. The name is the key everywhere: it becomes the object name that
// Action searches for and the index into handlers_, so a row, its handler and its menu entries
// must spell it alike. shown is only the starting value of the property, which SetActionShown can
// change later.
struct TActionDef {
    const char* name;
    const char* caption;
    const char* hint;
    const char* shortcut;
    bool shown;
    bool checkable;
};

// ActionList1, in its design order.
const TActionDef kActions[] = {
    {"acAddSite", "&New site", "Add a new site", "Ctrl+N", true, false},
    {"acAddAdvanced", "New site - advanced", "", "Ctrl+Shift+N", false, false},
    {"acMultiAdd", "New &multiple sites", "", "Ctrl+M", false, false},
    {"acPreferences", "P&roperties", "Set site preferences", "Alt+Return", true, false},
    {"acDelete", "&Delete...", "Delete the current site", "", true, false},
    {"acActionStrip", "&Strip", "Set action to strip", "Ctrl+Shift+S", true, true},
    {"acActionUpdate", "&Update", "Set action to update", "", true, true},
    {"acActionContinue", "&Resume", "Set action to continue an interrupted operation", "", true, true},
    {"acActionNone", "&None", "Set action to none", "", false, true},
    {"acGo", "&Go!", "Do the strip or update", "Ctrl+G", true, false},
    {"acPause", "&Pause", "", "", true, false},
    {"acPauseAll", "Pause All", "", "Ctrl+P", true, false},
    {"acDisconnect", "&Disconnect when done", "", "", true, true},
    {"acBrowse", "&Browse", "Open the site in your browser", "", true, false},
    {"acExplore", "&Explore", "Open the site in Explorer", "", true, false},
    {"acViewReport", "&View Report", "View a strip report", "", false, false},
    {"acWhatsNew", "&Whats New", "", "", true, false},
    {"acImport", "&Import...", "", "Ctrl+I", true, false},
    {"acReParse", "Re-Pars&e", "", "", true, false},
    {"acRepair", "&Repair", "", "", true, false},
    {"acResumePaused", "Resume &paused sites", "", "Ctrl+R", true, false},
    {"acAutomatic", "Automatic mode", "", "", false, true},
    {"acOptions", "&Options", "", "Ctrl+O", true, false},
    {"acHelpContents", "&Contents", "", "", true, false},
    {"acExit", "E&xit", "Exit Vantrel", "", true, false},
};

}  // namespace

// ---------------------------------------------------------------------------
// The action list and the menus

void TMainForm::BuildActions() {
    for (const TActionDef& d : kActions) {
        // Every action belongs to the window, so its shortcut works also when no menu or
        // button shows it; menus and buttons hold linked items.
        auto* a = new QAction(QString::fromUtf8(d.caption), this);
        a->setObjectName(d.name);
        a->setStatusTip(QString::fromUtf8(d.hint));
        // A tool tip shows no mnemonics, so the ampersand is removed: "Re-Pars&e" has no hint and
        // gives "Re-Parse".
        a->setToolTip(QString::fromUtf8(*d.hint ? d.hint : d.caption).remove('&'));
        if (*d.shortcut) a->setShortcut(QKeySequence(QString::fromUtf8(d.shortcut)));
        a->setShortcutContext(Qt::WindowShortcut);
        a->setCheckable(d.checkable);
        a->setProperty(kShownProperty, d.shown);
        addAction(a);
        const std::string name = d.name;
        // The name is captured by value and looked up when the action fires, so it does not matter
        // that handlers_ is filled only after this loop.
        connect(a, &QAction::triggered, this, [this, name] { ExecuteAction(name); });
    }

    // Wraps a method that takes a site. CurrentSite() is asked at the moment of the command, not
    // while the table is built, and it can be null; the methods wrapped below each return early in
    // that case.
    auto site = [this](void (TMainForm::*f)(TSite*)) { return [this, f] { (this->*f)(CurrentSite()); }; };
    handlers_["acAddSite"] = [this] { AddNewSite(currentNode_, {}, false); };
    handlers_["acAddAdvanced"] = [this] { AddNewSite(currentNode_, {}, true); };
    handlers_["acMultiAdd"] = [this] { MultiAddCommand(); };
    handlers_["acPreferences"] = site(&TMainForm::EditSiteProperties);
    // With the list showing sites, the site chosen there goes before the tree's node, because the
    // tree may still stand on the category around it. Without such a site, or in another list
    // mode, the tree's current node is taken, which may be a category.
    handlers_["acDelete"] = [this] {
        TTreeNode* node = currentNode_;
        if (listMode_ == lmSites)
            if (TSite* s = CurrentSite()) node = siteList_->FindNodeByData(s);
        DeleteNode(node);
    };
    // Qt has already flipped the check mark of a checkable action when this runs. Each way out
    // therefore ends in UpdateCommands, directly or through SetStripAction, which sets the marks
    // again from the site's real action; after Cancel the old mark is back.
    handlers_["acActionStrip"] = [this] {
        TSite* s = CurrentSite();
        if (!s) return UpdateCommands();
        const int answer =
            plat::MessageDlg("Setting action to Strip will replace any files already downloaded. Continue?",
                             plat::mtConfirmation, {plat::mbOK, plat::mbCancel, plat::mbHelp}, 10070);
        if (answer == plat::mrOk)
            SetStripAction(s);
        else
            UpdateCommands();
    };
    handlers_["acActionUpdate"] = site(&TMainForm::SetUpdateAction);
    handlers_["acActionContinue"] = [this] {
        TSite* s = CurrentSite();
        if (!s) return UpdateCommands();
        if (RefusedWhileRunning(s)) return UpdateCommands();
        s->SetAction(hasBit(s, TSiteAction::ContinueStrip) ? TSiteAction::ContinueStrip
                                                           : TSiteAction::ContinueUpdate);
        UpdateCommands();
    };
    handlers_["acActionNone"] = [this] { UpdateCommands(); };
    handlers_["acGo"] = [this] {
        if (TSite* s = CurrentSite()) StartSite(s, false);
        UpdateCommands();
    };
    handlers_["acPause"] = [this] {
        if (TDownloadForm* f = RunOf(CurrentSite())) f->Download().Pause();
        UpdateCommands();
    };
    handlers_["acPauseAll"] = [this] {
        // Pausing may end a run, whose finish event changes the list.
        std::vector<QPointer<TDownloadForm>> runs = running_;
        // The copy holds guarded pointers, so a form destroyed by an earlier Pause in this loop
        // reads as null and is skipped.
        for (auto& f : runs)
            if (f) f->Download().Pause();
        UpdateCommands();
    };
    // Only the wish is recorded here. DownloadFinished acts on it when the last run has ended, and
    // UpdateCommands shows it as the check mark.
    handlers_["acDisconnect"] = [this] {
        disconnect_ = !disconnect_;
        UpdateCommands();
    };
    handlers_["acBrowse"] = [this] {
        // A row that is current but not selected (the list took the focus) is no choice
        // of the user's: Browse is then for the site.
        QTreeWidgetItem* row = list_->currentItem();
        if (list_->hasFocus() && row && row->isSelected())
            ListDblClick(row);
        else
            BrowseSite(CurrentSite());
    };
    handlers_["acExplore"] = site(&TMainForm::ExploreSite);
    handlers_["acViewReport"] = [this] { ShowNotImplemented(); };
    handlers_["acWhatsNew"] = [this] { WhatsNewCommand(); };
    handlers_["acImport"] = [this] { ImportSite(); };
    handlers_["acReParse"] = [this] { ReParseCommand(false); };
    handlers_["acRepair"] = [this] { ReParseCommand(true); };
    handlers_["acResumePaused"] = [] {};
    handlers_["acAutomatic"] = [this] {
        SetAutomatic(!automatic_);
        UpdateCommands();
    };
    handlers_["acOptions"] = [this] { OptionsCommand(); };
    handlers_["acHelpContents"] = [] { plat::ShowHelp(0); };
    handlers_["acExit"] = [this] { close(); };
}

// Searches the window's own actions by object name. Actions are found only after BuildActions has
// added them, and an unknown name gives null, which the callers must be ready for.
QAction* TMainForm::Action(const std::string& name) const {
    for (QAction* a : actions())
        if (a->objectName() == QString::fromStdString(name)) return a;
    return nullptr;
}

// Runs the handler without looking at the enabled state. Link tests that before calling, and Qt
// does not fire a disabled action; a direct caller gets the command regardless. A name without a
// handler does nothing.
void TMainForm::ExecuteAction(const std::string& name) {
    auto it = handlers_.find(name);
    if (it != handlers_.end()) it->second();
}

bool TMainForm::ActionShown(const std::string& name) const {
    QAction* a = Action(name);
    return a && a->property(kShownProperty).toBool();
}

// Changes the wish only; SyncLinks then carries it to the linked entries and buttons. The master
// action itself stays visible, so its shortcut goes on working.
void TMainForm::SetActionShown(const std::string& name, bool on) {
    if (QAction* a = Action(name)) a->setProperty(kShownProperty, on);
    SyncLinks();
}

// Ties a menu entry or button to its master action: a click on the item runs the master's command,
// and SyncLinks copies the master's state back. Both pointers stay in links_ and are used there
// without a test, so neither action may be deleted while the link exists.
void TMainForm::Link(QAction* item, const char* action, bool button) {
    QAction* master = Action(action);
    if (!master || !item) return;
    links_.push_back({master, item, button});
    const std::string name = action;
    connect(item, &QAction::triggered, this, [this, master, name] {
        // The item's own check state is not the command's: the rule sets it again.
        if (master->isEnabled()) ExecuteAction(name);
        SyncLinks();
    });
}

// Creates a separate menu entry for the master and links it. The shortcut is only written into the
// text after a tab, which Qt shows in the shortcut column. Setting it as a real shortcut on
// several entries of one window would make the key ambiguous with the master's, and Qt would then
// run none of them as a plain trigger.
QAction* TMainForm::Place(QWidget* container, const char* action) {
    QAction* master = Action(action);
    if (!master) return nullptr;
    QString text = master->text();
    if (!master->shortcut().isEmpty()) text += '\t' + master->shortcut().toString(QKeySequence::NativeText);
    auto* item = new QAction(text, container);
    item->setStatusTip(master->statusTip());
    container->addAction(item);
    Link(item, action, false);
    return item;
}

// Copies state one way, from the master actions to everything linked to them. Code that changes a
// master must end here, as UpdateCommands does, or menus and buttons keep showing the old state.
// Checkable is set before checked, since a mark has an effect only on a checkable action.
void TMainForm::SyncLinks() {
    for (const TActionLink& l : links_) {
        const bool shown = l.master->property(kShownProperty).toBool();
        l.item->setEnabled(l.master->isEnabled());
        l.item->setCheckable(l.master->isCheckable());
        l.item->setChecked(l.master->isChecked());
        // The tool button of "Disconnect when done" is never shown.
        l.item->setVisible(shown && !(l.button && l.master->objectName() == "acDisconnect"));
    }
}

// Fills the menu bar, the list's popup menu, the tree's menu and the tool bar with items linked to
// the masters. BuildActions must have run before, since Place finds nothing to link otherwise, and
// treeMenu_ and speedBar_ must exist already. Actions that are not shown are placed as well, so
// SetActionShown can reveal them later without rebuilding a menu.
void TMainForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto menu = [](QMenu* m, const char* name) {
        m->setObjectName(name);
        return m;
    };
    auto* siteMenu = menu(bar->addMenu("&Site"), "Site1");
    for (const char* a : {"acAddSite", "acAddAdvanced", "acMultiAdd", "acPreferences", "acDelete"})
        Place(siteMenu, a);
    auto* action = menu(siteMenu->addMenu("Action"), "Action1");
    for (const char* a : {"acActionStrip", "acActionUpdate", "acActionContinue", "acActionNone"})
        Place(action, a);
    for (const char* a :
         {"acGo", "acPause", "acPauseAll", "acBrowse", "acExplore", "acViewReport", "acWhatsNew", "acExit"})
        Place(siteMenu, a);

    auto* download = menu(bar->addMenu("&Download"), "Download1");
    Place(download, "acAutomatic");
    Place(download, "acResumePaused");
    for (const char* t : {"View &paused sites", "View &queued sites", "Download status &window"})
        download->addAction(t);

    auto* utilities = menu(bar->addMenu("&Utilities"), "Utilities1");
    for (const char* a : {"acImport", "acReParse", "acRepair", "acDelete"}) Place(utilities, a);

    auto* options = menu(bar->addMenu("&Options"), "Options1");
    Place(options, "acOptions");
    Place(options, "acDisconnect");

    auto* view = menu(bar->addMenu("&View"), "View1");
    QAction* log = view->addAction("Event &Log");
    log->setObjectName("EventLog1");
    connect(log, &QAction::triggered, this, [this] { ShowEventLog(); });

    auto* help = menu(bar->addMenu("&Help"), "Help1");
    Place(help, "acHelpContents");
    // The help layer knows topics only: the search and the help on help open its contents.
    help->addAction("&Search for Help On...", this, [] { plat::ShowHelp(0); });
    help->addAction("&How to Use Help", this, [] { plat::ShowHelp(0); });
    help->addAction("S&upport", this, [] { plat::ShowHelp(9050); });
    help->addAction("&About...", this, [this] {
        ShowAboutBox(this);
        UpdateCommands();
    });

    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName("PopupMenu1");
    Place(popupMenu_, "acAddSite");
    Place(popupMenu_, "acAddAdvanced");
    auto* popUtilities = menu(popupMenu_->addMenu("&Utilities"), "PopUtilities1");
    for (const char* a : {"acImport", "acReParse", "acRepair", "acDelete"}) Place(popUtilities, a);
    auto* popAction = menu(popupMenu_->addMenu("A&ction"), "PopAction1");
    // One radio group: the menu shows the site's one action as a radio mark.
    auto* popActions = new QActionGroup(popAction);
    // The optional form allows a moment with no mark at all. SyncLinks updates one item after
    // another, so on a change from Strip to Update the first mark is cleared before the second is
    // set.
    popActions->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const char* a : {"acActionStrip", "acActionUpdate", "acActionContinue", "acActionNone"})
        popActions->addAction(Place(popAction, a));
    for (const char* a : {"acGo", "acPause", "acBrowse", "acExplore", "acWhatsNew", "acPreferences"})
        Place(popupMenu_, a);

    // The tree menu already holds "Add category".
    QAction* addCategory = treeMenu_->actions().value(0);
    // Place appends to the end of the menu, so the item is taken out and put in again ahead of
    // "Add category". Each goes directly before that entry, which keeps the three in the order of
    // the loop. An empty menu would give a null addCategory, and insertAction then appends.
    auto placeBefore = [&](const char* a) {
        QAction* item = Place(treeMenu_, a);
        treeMenu_->removeAction(item);
        treeMenu_->insertAction(addCategory, item);
    };
    for (const char* a : {"acAddSite", "acAddAdvanced", "acMultiAdd"}) placeBefore(a);
    Place(treeMenu_, "acDelete");
    auto* treeUtilities = menu(treeMenu_->addMenu("&Utilities"), "TreeUtilities1");
    for (const char* a : {"acImport", "acReParse", "acRepair"}) Place(treeUtilities, a);
    auto* treeAction = menu(treeMenu_->addMenu("Action"), "TreeAction1");
    for (const char* a : {"acActionStrip", "acActionUpdate", "acActionContinue"}) Place(treeAction, a);
    // menuAction() is the entry that stands for the submenu in the tree menu, so one pointer
    // covers the submenu as a whole, next to the single commands added below.
    treeSiteOnly_.push_back(treeAction->menuAction());
    for (const char* a : {"acBrowse", "acExplore", "acWhatsNew", "acPreferences"})
        treeSiteOnly_.push_back(Place(treeMenu_, a));

    // The tool bar's buttons.
    static const std::pair<const char*, const char*> kButtons[] = {
        {"BtnAdd", "acAddSite"},           {"BtnProperties", "acPreferences"},
        {"BtnDelete", "acDelete"},         {"BtnStrip", "acActionStrip"},
        {"BtnUpdate", "acActionUpdate"},   {"BtnResume", "acActionContinue"},
        {"BtnNone", "acActionNone"},       {"BtnGo", "acGo"},
        {"BtnPause", "acPause"},           {"BtnPauseAll", "acPauseAll"},
        {"BtnDisconnect", "acDisconnect"}, {"BtnViewReport", "acViewReport"},
        {"BtnBrowse", "acBrowse"},         {"BtnExplore", "acExplore"},
        {"BtnWhatsNew", "acWhatsNew"},
    };
    for (const auto& [button, a] : kButtons) {
        // Buttons are found by object name below the tool bar, and one that is not there is passed
        // over. The action name has no such tolerance: its master is dereferenced for the tool
        // tip, so each name in kButtons must also be in kActions.
        QAction* item = speedBar_->findChild<QAction*>(button);
        if (!item) continue;
        item->setToolTip(Action(a)->toolTip());
        Link(item, a, true);
    }
    SyncLinks();
}

// ---------------------------------------------------------------------------
// The rule table

bool TMainForm::HasLog(const TSite* site) {
    // The strip log in the record folder is the sign that a site has been run. The disk is asked
    // on every call, so a folder deleted in the meantime counts as no log; a null site gives
    // false.
    return site && plat::FileExists(recordFolder(site) + "Strip.log");
}

// Finds the window that runs the given site by comparing pointers. Entries whose form has been
// destroyed are null and are skipped. The result is null for no site and for a site that is not
// running, so callers test it before use.
TDownloadForm* TMainForm::RunOf(const TSite* site) const {
    if (!site) return nullptr;
    for (const auto& f : running_)
        if (f && f->Download().Site == site) return f.data();
    return nullptr;
}

// Recomputes the enabled and checked state of the masters from the current site, the runs and the
// settings, then hands it on through SyncLinks. It is cheap to call too often and wrong to leave
// out: commands call it after a change, and also after a refusal or Cancel to undo the mark Qt has
// flipped.
void TMainForm::UpdateCommands() {
    // A call can come while the window is still being built; without the index or the site list
    // there is nothing to judge.
    if (!listIndex_ || !siteList_) return;
    TSite* s = CurrentSite();
    // These two are not opposites: with no current site both are false, so neither the commands
    // for a resting site nor those for a running one are enabled.
    const bool running = s && s->Active;
    const bool idle = s && !s->Active;
    // True only when there is a site, which is why the Browse rule may read s->RootFile after
    // testing it.
    const bool log = HasLog(s);
    const bool runs = RunningCount() > 0;
    auto set = [this](const char* name, bool enabled) {
        if (QAction* a = Action(name)) a->setEnabled(enabled);
    };
    auto check = [this](const char* name, bool checked) {
        if (QAction* a = Action(name)) a->setChecked(checked);
    };
    for (const char* a : {"acGo", "acPreferences", "acReParse", "acRepair"}) set(a, idle);
    set("acDelete", idle || (currentNode_ && IsCategoryNode(currentNode_->Data())));
    set("acBrowse", log && !running && plat::FileExists(s->RootFile));
    for (const char* a : {"acExplore", "acViewReport", "acWhatsNew"}) set(a, log && !running);
    // Example: a completed run leaves Update as the action and Strip, Update and None as the
    // allowed set. While the site rests, Strip is enabled and unchecked, Update is checked and,
    // given a log, enabled, and Resume is disabled because neither of its two bits is set.
    if (s) {
        set("acActionStrip", hasBit(s, TSiteAction::Strip) && !running);
        check("acActionStrip", s->Action == TSiteAction::Strip);
        set("acActionUpdate", log && hasBit(s, TSiteAction::Update) && !running);
        check("acActionUpdate", s->Action == TSiteAction::Update);
        set("acActionNone", hasBit(s, TSiteAction::None) && !running);
        check("acActionNone", s->Action == TSiteAction::None);
        set("acActionContinue",
            (hasBit(s, TSiteAction::ContinueUpdate) || hasBit(s, TSiteAction::ContinueStrip)) && !running);
        check("acActionContinue",
              s->Action == TSiteAction::ContinueStrip || s->Action == TSiteAction::ContinueUpdate);
        set("acPause", running);
    } else {
        for (const char* a :
             {"acActionStrip", "acActionUpdate", "acActionNone", "acActionContinue", "acPause"})
            set(a, false);
    }
    set("acPauseAll", runs);
    set("acDisconnect", runs);
    check("acDisconnect", disconnect_);
    check("acAutomatic", automatic_);
    // Comes last so that it overrides the rules above. With this setting commands can be reached
    // without a site or during a run, so the handlers cannot rely on the enabled state and make
    // their own tests.
    if (!closing_ && ShowAllButtons())
        for (const char* a : {"acActionStrip", "acActionUpdate", "acActionContinue", "acPause", "acPauseAll",
                              "acDisconnect", "acBrowse", "acExplore", "acWhatsNew"})
            set(a, true);
    SyncLinks();
}

// ---------------------------------------------------------------------------
// Commands

bool TMainForm::RefusedWhileRunning(const TSite* site) {
    // Tells the user and returns true when the site is being run. A null site counts as not
    // refused, so a caller that goes on to use the pointer must test it separately.
    if (!site || !site->Active) return false;
    plat::MessageDlg(kRefusedRunning, plat::mtWarning, plat::mbOK, kRefusedRunningHelp);
    return true;
}

void TMainForm::SetStripAction(TSite* site) {
    // A refusal also goes through UpdateCommands, because the clicked entry has already changed
    // its mark while the site's action has not.
    if (!site || RefusedWhileRunning(site)) return UpdateCommands();
    site->SetAction(TSiteAction::Strip);
    UpdateCommands();
}

void TMainForm::SetUpdateAction(TSite* site) {
    if (!site || RefusedWhileRunning(site)) return UpdateCommands();
    site->SetAction(TSiteAction::Update);
    UpdateCommands();
}

void TMainForm::ShowNotImplemented() {
    plat::MessageDlg("This function is not yet implemented", plat::mtCustom, plat::mbOK);
}

void TMainForm::BrowseSite(TSite* site) {
    // RootFile is empty until a run or an import has set a start page, and DownloadFinished
    // empties it again after a disk error.
    if (!site || site->RootFile.empty()) return;
    BrowseLocal(site->RootFile, site->RootFile);
}

void TMainForm::ExploreSite(TSite* site) {
    if (!site) return;
    if (!plat::ShellExecute("explore", site->Folder))
        plat::MessageDlg("Error running browser", plat::mtError, plat::mbOK, 10000);
}

void TMainForm::WhatsNewCommand() {
    TSite* site = CurrentSite();
    if (!site) return;
    const std::string page = recordFolder(site) + "whatsnew.html";
    if (browser_) {
        // Root is set before Navigate, so the browser page already has the site's start file when
        // the new page begins to load.
        browser_->Root = site->RootFile;
        browser_->Navigate(page);
        return;
    }
    // This desktop's opener gives no result number; 0 stands for "no program started".
    if (!plat::ShellExecute("open", page))
        plat::MessageDlg("Error running browser (0)", plat::mtError, plat::mbOK, 10000);
}

// Serves both commands: Repair and Re-Parse differ in the form's method, the log prefix and the
// list refresh. An active site is refused because its run is working on the same records. An
// exception is logged and shown but does not leave this method, so the commands are still updated
// afterwards.
void TMainForm::ReParseCommand(bool repair) {
    TSite* site = CurrentSite();
    if (!site) return;
    if (site->Active) {
        plat::MessageDlg("Can't reparse a site which is currently active.", plat::mtError, plat::mbOK);
        return;
    }
    {
        TReParse form(this);
        try {
            if (repair)
                form.RepairSite(*site);
            else
                form.ReParseSite(*site);
        } catch (const std::exception& e) {
            GlobalLog().Add(std::string(repair ? "Repair: " : "Re-Parse: ") + e.what());
            plat::MessageDlg(e.what(), plat::mtError, plat::mbOK);
        }
    }
    // Runs after the block above has destroyed the form, and also after a failed repair, so the
    // list shows whatever the repair left behind.
    if (repair) ShowSiteFiles(site);
    UpdateCommands();
}

// Lets the user edit the global settings and then applies those that have a live counterpart in
// the window. The dialog's outcome is not looked at: the settings are applied again each time, so
// every step here must stand being repeated with unchanged values.
void TMainForm::OptionsCommand() {
    windows_->Options->SetRas(Ras());
    windows_->Options->ExecuteOptions();
    SetClipboardListening(*this, Settings::Clipboard);
    // Turning special categories off removes their nodes with or without info_; showing them needs
    // info_, so without it only the removal is left.
    if (info_) {
        info_->SetAutoFetch(Settings::ShowNews || Settings::ShowSpecial);
        if (Settings::ShowSpecial)
            info_->ShowCategories();
        else
            siteList_->RemoveSpecialNodes();
    } else if (!Settings::ShowSpecial) {
        siteList_->RemoveSpecialNodes();
    }
    if (browser_) browser_->UseBrowser = Settings::Usebrowser;
    UpdateCommands();
}

void TMainForm::MultiAddCommand() {
    TTreeNode* category = currentNode_;
    if (category && IsSiteNode(category->Data())) category = category->Parent();
    // A site node has been replaced by its parent above. Anything that is still no category,
    // including no selection at all, falls back to the first node of the tree; an empty tree ends
    // the command.
    if (!category || !IsCategoryNode(category->Data())) category = siteList_->Tree().First();
    if (!category) return;
    TSiteWizardForm wizard(this);
    wizard.SetSiteList(siteList_.get());
    uint8_t kind = 0;
    std::string fileName, folder;
    const std::string path = TSiteList::GetNodePath(category) + category->Text();
    if (wizard.AddMultipleSites(kind, fileName, folder, path)) {
        AddSitesFromList(*this, wizard, kind, path, folder, fileName);
        // The list shows the category the sites went into: list them.
        if (listMode_ == lmSites) ShowCategorySites(currentNode_);
    }
    UpdateCommands();
}

// Creates the site first and lets the wizard fill it in, so Cancel has to take it out of the site
// list again. After OK it goes into the tree and the list, and may start at once. The settings and
// the site list are saved in either case, after the wizard has been destroyed.
void TMainForm::AddNewSite(TTreeNode* node, const std::string& address, bool advanced) {
    windows_->AddSite = std::make_unique<TAddSite>(this);
    {
        TSiteWizardForm wizard(this);
        wizard.SetSiteList(siteList_.get());
        TSite* site = siteList_->NewSite();
        site->SetURL(address.empty() ? BrowserShownAddress() : address);
        const bool ok = advanced ? wizard.AddSiteAdvanced(*site) : wizard.AddSite(*site);
        if (!ok) {
            siteList_->RemoveSite(site);
        } else {
            site->SetFolder(withSlash(site->Folder));
            site->SetAction(TSiteAction::Strip);
            TTreeNode* parent = node ? node : siteList_->Tree().First();
            // Sites hang below categories only, so with a site selected the new one becomes its
            // sibling.
            if (parent && IsSiteNode(parent->Data())) parent = parent->Parent();
            TTreeNode* added = siteList_->AddSiteNode(parent, site);
            if (parent) siteTree_->expand(IndexOf(parent));
            SelectNode(added);
            // SelectNode may already have listed the site through the change of selection; the
            // test keeps it from getting a second row.
            if (listMode_ == lmSites && !listIndex_->RowOf(site)) {
                AddSiteRow(site);
                list_->sortByColumn(0, Qt::AscendingOrder);
            }
            UpdateCommands();
            // SchWhen decides what follows: 0 starts the run here, 1 leaves the site alone, and
            // any other value turns to StartAutomatic. The flag is set before that call so it is
            // already in place when automatic mode begins.
            if (site->SchWhen == 0) {
                StartSite(site, false);
            } else if (site->SchWhen != 1) {
                startedBySchedule_ = true;
                StartAutomatic();
            }
        }
    }
    SaveWindowSettings();
    SaveSiteList();
}

// Lets the wizard change the site in place, then brings tree, list and schedule into line with the
// new values. A running site is refused, since its run uses the same object. Saving happens after
// Cancel as well.
void TMainForm::EditSiteProperties(TSite* site) {
    if (!site || RefusedWhileRunning(site)) return;
    // The wizard writes into the site itself, so the old name must be kept now to notice a change
    // later.
    const std::string oldName = site->Name;
    {
        TSiteWizardForm wizard(this);
        wizard.SetSiteList(siteList_.get());
        if (wizard.EditSite(*site)) {
            if (wizard.FilesChanged &&
                plat::MessageDlg(
                    "You have changed the file settings.  Do you want me to search the downloaded "
                    "files for new files which may now be in range (You can use update to "
                    "download these files)?",
                    plat::mtConfirmation, {plat::mbYes, plat::mbNo}) == plat::mrYes) {
                TReParse form(this);
                try {
                    form.FindNewFiles(*site);
                } catch (const std::exception& e) {
                    // A failed search is only logged; the edit has been accepted and the steps
                    // below still have to run.
                    GlobalLog().Add(std::string("Find new files: ") + e.what());
                }
            }
            site->SetFolder(withSlash(site->Folder));
            if (site->Name != oldName) {
                TTreeNode* cur = currentNode_;
                if (!cur || IsCategoryNode(cur->Data())) {
                    // The matching nodes are collected before the first is renamed, so a rename
                    // that moves a node cannot upset the walk over the siblings.
                    std::vector<TTreeNode*> nodes;
                    for (TTreeNode* n = cur ? cur->FirstChild() : siteList_->Tree().First(); n;
                         n = n->NextSibling())
                        if (n->Data() == site) nodes.push_back(n);
                    for (TTreeNode* n : nodes) siteList_->RenameSiteNode(n, site->Name);
                } else if (cur->Data() == site && cur->Text() != site->Name) {
                    // Re-inserted so the node takes its sorted place under its new name.
                    TTreeNode* parent = cur->Parent();
                    TTreeNode* fresh = siteList_->AddSiteNode(parent, site);
                    // The pointer is cleared before its node is deleted, so nothing called during
                    // the deletion can follow it. The new node was added beforehand, which keeps
                    // the site in the tree throughout, and SelectNode then makes it the current
                    // one.
                    currentNode_ = nullptr;
                    siteList_->Tree().Delete(cur);
                    SelectNode(fresh);
                }
            }
            if (listMode_ == lmSites)
                if (QTreeWidgetItem* row = listIndex_->RowOf(site)) {
                    list_->setCurrentItem(row);
                    list_->scrollToItem(row);
                }
            if (site->SchWhen == 0) {
                StartSite(site, false);
            } else if (site->SchWhen != 1) {
                startedBySchedule_ = true;
                StartAutomatic();
            }
        }
    }
    UpdateCommands();
    SaveWindowSettings();
    SaveSiteList();
}

// Deletes an empty category or a site; null and other kinds of node only get a message. For a site
// the user chooses separately whether the files and the entry go, so files can be removed while
// the site stays. The changes are saved at the end, except when a running site or Cancel returns
// early.
void TMainForm::DeleteNode(TTreeNode* node) {
    TNode* data = node ? node->Data() : nullptr;
    if (node && IsCategoryNode(data)) {
        if (node == siteList_->Tree().First()) {
            plat::MessageDlg("You cannot delete the root node", plat::mtError, plat::mbOK);
        } else if (node->HasChildren()) {
            plat::MessageDlg("You cannot delete a category unless it is empty.", plat::mtWarning, plat::mbOK);
        } else if (plat::MessageDlg("Delete the category '" + node->Text() + "'?", plat::mtConfirmation,
                                    plat::mbYesNoCancel) == plat::mrYes) {
            // currentNode_ and lastSeenSelection_ are plain pointers to tree nodes, so each one
            // that points at this node must be cleared before it is freed.
            if (currentNode_ == node) currentNode_ = nullptr;
            if (lastSeenSelection_ == node) lastSeenSelection_ = nullptr;
            siteList_->Tree().Delete(node);
        }
    } else if (node && IsSiteNode(data)) {
        TSite* site = static_cast<TSite*>(data);
        if (RefusedWhileRunning(site)) return;
        TDeleteChoice choice;
        std::error_code ec;
        // The error code form does not throw: a folder that cannot be examined counts as missing,
        // and the choice to delete files is then not offered.
        choice.FilesEnabled = !site->Folder.empty() && std::filesystem::is_directory(site->Folder, ec);
        if (!RunDeleteConfirm(this, choice)) return;
        if (choice.Files) {
            DeleteSiteFolder(site->Folder, [](const std::string& text) {
                plat::MessageDlg(text, plat::mtInformation, plat::mbOK);
            });
            // The downloaded files are gone, so an update would have nothing to compare with; a
            // site that is kept starts again with a full strip.
            site->SetAction(TSiteAction::Strip);
        }
        if (choice.Site) {
            // Row, index entries and nodes go before the site they point at.
            const bool shownInFiles = listMode_ == lmFiles && currentNode_ && currentNode_->Data() == site;
            // Repeats until no row is left for the site. The index entry goes first because it
            // refers to the row; deleting a QTreeWidgetItem also takes it out of its list.
            while (QTreeWidgetItem* row = listIndex_->RowOf(site)) {
                listIndex_->Remove(row);
                delete row;
            }
            if (shownInFiles) {
                listIndex_->Clear();
                list_->clear();
            }
            // The same site can stand at more than one node, so the search is repeated until it
            // finds none. The current node may also lie below the deleted one and would be freed
            // with it, hence the IsBelow test.
            while (TTreeNode* n = siteList_->FindNodeByData(site)) {
                if (currentNode_ && (currentNode_ == n || currentNode_->IsBelow(n))) currentNode_ = nullptr;
                if (lastSeenSelection_ == n) lastSeenSelection_ = nullptr;
                siteList_->Tree().Delete(n);
            }
            // Last of all, since the searches above compare against this pointer and the nodes
            // hold it as their data.
            siteList_->RemoveSite(site);
        }
    } else {
        plat::MessageDlg("You cannot delete that item", plat::mtWarning, plat::mbOK);
    }
    UpdateCommands();
    SaveWindowSettings();
    SaveSiteList();
}

// Takes over a site that already lies in a folder. The wizard fills in a new site; then the file
// list is read from existing records, or built by scanning the folder first. The start page, the
// allowed actions and the tree node follow. An exception on the way undoes the whole import, while
// Cancel in the wizard only removes the new site.
void TMainForm::ImportSite() {
    TSiteWizardForm wizard(this);
    wizard.SetSiteList(siteList_.get());
    TSite* site = siteList_->NewSite();
    if (!wizard.ImportSite(*site)) {
        siteList_->RemoveSite(site);
        return;
    }
    try {
        if (!site->URL.empty() && site->URL.back() != '/') {
            const std::string last = site->URL.substr(site->URL.rfind('/') + 1);
            if (!plat::FileExists(site->Folder + last)) site->SetURL(site->URL + "/");
        }
        site->SetFolder(withSlash(site->Folder));
        const std::string records = recordFolder(site);
        TFileList files;
        files.SetLog([](const std::string& line) { GlobalLog().Add(line); });
        // Used by both branches, before choosing a start page. An empty list is turned into an
        // exception, so it ends in the same clean-up as a file that cannot be read.
        auto load = [&] {
            files.LoadFromFile(records + "FileList.cfg");
            // A copy restored elsewhere: its start page is the one here.
            files.RebaseDestinations(site->Folder);
            if (files.Count() == 0) throw std::runtime_error("No files in filelist");
        };
        if (plat::FileExists(records + "FileList.dat") || plat::FileExists(records + "FileList.cfg")) {
            load();
            site->SetRootFile(files.GetRootFile());
        } else {
            {
                TReParse form(this);
                form.ImportFolder(*site);
            }
            load();
            std::string root;
            // Compares only the file name, without its folder and in lower case: "a/INDEX.HTML"
            // gives "index.html". The cast to unsigned char is needed because tolower is undefined
            // for negative values.
            auto lowerName = [](const std::string& path) {
                std::string n = path.substr(path.find_last_of('/') + 1);
                for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return n;
            };
            // The start page is sought in two passes, and the first match in list order wins in
            // each. With "a/start.htm" before "a/index.html" the first pass still picks the index
            // page. Only without any index page does the second pass take the first .htm or .html
            // file; if that fails too, the list's own root file is used.
            for (int i = 0; i < files.Count() && root.empty(); ++i) {
                const std::string n = lowerName(files.GetEntry(i)->Destination);
                if (n == "index.html" || n == "index.htm") root = files.GetEntry(i)->Destination;
            }
            for (int i = 0; i < files.Count() && root.empty(); ++i) {
                const std::string n = lowerName(files.GetEntry(i)->Destination);
                const size_t dot = n.rfind('.');
                const std::string ext = dot == std::string::npos ? "" : n.substr(dot);
                if (ext == ".htm" || ext == ".html") root = files.GetEntry(i)->Destination;
            }
            site->SetRootFile(root.empty() ? files.GetRootFile() : root);
        }
        site->SetAction(TSiteAction::Update);
        // The resume actions are left out, as an imported site has no interrupted run to continue.
        site->SetActions(ActionBit(TSiteAction::Strip) | ActionBit(TSiteAction::Update));
        TTreeNode* parent = currentNode_ ? currentNode_ : siteList_->Tree().First();
        if (parent && IsSiteNode(parent->Data())) parent = parent->Parent();
        TTreeNode* added = siteList_->AddSiteNode(parent, site);
        SelectNode(added);
        if (listMode_ == lmSites && !listIndex_->RowOf(site)) {
            AddSiteRow(site);
            list_->sortByColumn(0, Qt::AscendingOrder);
        }
    } catch (const std::exception& e) {
        GlobalLog().Add(std::string("Import: ") + e.what());
        plat::MessageDlg("Error importing site.", plat::mtError, plat::mbOK);
        // Undoes as much of the import as was reached. An exception from before AddSiteNode finds
        // no node and no row, so these steps do nothing; a later one removes both before the site
        // they refer to.
        while (TTreeNode* n = siteList_->FindNodeByData(site)) {
            if (currentNode_ == n) currentNode_ = nullptr;
            if (lastSeenSelection_ == n) lastSeenSelection_ = nullptr;
            siteList_->Tree().Delete(n);
        }
        if (QTreeWidgetItem* row = listIndex_->RowOf(site)) {
            listIndex_->Remove(row);
            delete row;
        }
        siteList_->RemoveSite(site);
    }
    UpdateCommands();
}

// ---------------------------------------------------------------------------
// Site runs

bool TMainForm::StartSite(TSite* site, bool scheduled) {
    // Starts a run for the site, dialling first where the settings ask for it. The scheduled flag
    // marks a start without a user: an active site is then refused without a message and a failed
    // dial goes to the automatic log. True means that the run was handed to its download form; its
    // result arrives later in DownloadFinished.
    if (!site) return false;
    if (site->Active) {
        if (!scheduled) plat::MessageDlg(kRefusedRunning, plat::mtWarning, plat::mbOK, kRefusedRunningHelp);
        return false;
    }
    // Noted before dialling, so a start that fails for want of a connection counts as an attempt
    // too.
    site->SetLastAttempt(plat::Now());
    if (Settings::UseDialup && Ras() && !IsDialUpConnected(*Ras())) {
        if (!connecting_) connecting_ = std::make_unique<TConnecting>(*Ras(), this);
        int result;
        // A scheduled start always dials silently, whatever the setting, because nobody may be
        // there to answer a dialog. In both branches a result of 0 means that the run can go on.
        if (Settings::SilentConnect || scheduled) {
            connecting_->Silent = true;
            result = connecting_->Dial(Settings::Connection, true);
            if (result != 0 && scheduled) {
                AutoLog("Unable to open dial up connection: " + Ras()->StatusText());
                AutomaticWorkDone();
            }
        } else {
            connecting_->Silent = false;
            if (!connect_) connect_ = std::make_unique<TConnect>(*connecting_, this);
            result = connect_->Execute(Settings::Connection);
        }
        if (result != 0) {
            StartAutomatic();
            return false;
        }
    }
    if (info_) info_->SetOnline(true);
    // The form has no parent, so nothing else frees it: it lives in running_ until
    // DownloadFinished removes it and calls deleteLater.
    auto* form = new TDownloadForm();
    running_.push_back(form);
    form->Download().SetOnFinished([this](TDownload* d) { DownloadFinished(d); });
    form->Download().DontDeleteTempFiles = DontDeleteTempFiles();
    // The list entry, the finish callback and the active mark are all in place before the run
    // starts. A run that ends inside StartSite then still finds its form in running_, and its
    // active mark is not set again after DownloadFinished has cleared it.
    site->SetActive(true);
    form->Download().StartSite(site, site->Action);
    UpdateCommands();
    return true;
}

// Closes a run: the end status decides the site's start page, its next action and any message;
// then the form is retired, the line is hung up if wanted, and the display and files are brought
// up to date. The site may be null, in which case only the general steps are done.
void TMainForm::DownloadFinished(TDownload* download) {
    if (!download) return;
    TSite* site = download->Site;
    if (site) site->SetActive(false);
    // For runs that left nothing usable: the start page is dropped, and the next action is Update
    // where the site allows it, else Strip. It uses the site without a test, so it may be called
    // only where site is known not to be null.
    auto cleared = [&] {
        site->SetRootFile({});
        site->SetAction(hasBit(site, TSiteAction::Update) ? TSiteAction::Update : TSiteAction::Strip);
    };
    // A missing site is mapped to Running, which has no case of its own and lands in default,
    // where the null test ends it. The named cases can therefore use the site freely.
    switch (site ? download->EndStatus : TDownloadEndStatus::Running) {
    case TDownloadEndStatus::CompleteAndWorking:
    case TDownloadEndStatus::ParsingError:
        site->SetRootFile(download->StartPage);
        site->SetAction(TSiteAction::Update);
        site->SetActions(ActionBit(TSiteAction::Strip) | ActionBit(TSiteAction::Update) |
                         ActionBit(TSiteAction::None));
        site->SetLastUpdate(plat::Now());
        if (download->EndStatus == TDownloadEndStatus::ParsingError)
            plat::MessageDlg("One or more errors occured during parsing.  Some files may not be browseable.",
                             plat::mtError, {plat::mbOK, plat::mbHelp}, 10080);
        break;
    case TDownloadEndStatus::AbortedAndWorking: {
        site->SetRootFile(download->StartPage);
        // An interrupted run is continued as the kind it was: Strip and ContinueStrip both lead to
        // ContinueStrip, anything else to ContinueUpdate. The action must be read before SetAction
        // replaces it.
        const bool strip = site->Action == TSiteAction::Strip || site->Action == TSiteAction::ContinueStrip;
        site->SetAction(strip ? TSiteAction::ContinueStrip : TSiteAction::ContinueUpdate);
        site->SetActions(31);
        site->SetLastUpdate(plat::Now());
        break;
    }
    case TDownloadEndStatus::NotStarted:
        // A site refused before any connection says why; only a real connection
        // failure is one of connecting.
        if (download->EndCode == kEndCodeRefused)
            plat::MessageDlg(download->EndMessage, plat::mtError, plat::mbOK);
        else if (download->EndCode != rcAborted)
            plat::MessageDlg("Error connecting: " + download->EndMessage, plat::mtCustom, plat::mbOK);
        // The site's action and start page are left as they were, so the same command can simply
        // be tried again. A wrong root type below leaves them alone too.
        break;
    case TDownloadEndStatus::RootWrongType:
        plat::MessageDlg(
            "The file specified is of a type you have told Vantrel not to strip!Select "
            "'Site|Properties' and change the file name or the selected file types.",
            plat::mtInformation, plat::mbOK, 10020);
        break;
    case TDownloadEndStatus::StreamError:
        plat::MessageDlg("A disk error occured.  Stripping has been aborted.", plat::mtError,
                         {plat::mbOK, plat::mbHelp}, 10090);
        cleared();
        break;
    default:
        if (!site) break;
        cleared();
        plat::MessageDlg(
            "An unrecoverable error occured while stripping - this probably means you've run out "
            "of disk space",
            plat::mtError, plat::mbOK, 10030);
        break;
    }

    // Out of the list now, freed later: this runs inside the download's own finish event.
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        // The pointer is copied before erase invalidates the iterator, and the break keeps the
        // loop from using it again. The callback is removed before Pause, so a Pause that ends the
        // download cannot enter this method a second time.
        TDownloadForm* f = *it;
        if (!f || &f->Download() != download) continue;
        running_.erase(it);
        download->SetOnFinished(nullptr);
        download->Pause();
        f->deleteLater();
        break;
    }
    // Also drops entries whose forms were destroyed in some other way, before the runs are
    // counted.
    std::erase_if(running_, [](const QPointer<TDownloadForm>& f) { return f.isNull(); });

    // The toggle stays until a hang-up is done, so a later run's end still honours it.
    if (RunningCount() == 0 && (disconnect_ || Settings::Disconnect) && HangUp()) disconnect_ = false;

    if (site) SiteChanged(site);
    UpdateCommands();
    SaveWindowSettings();
    SaveSiteList();
    // The file list is rebuilt only when the tree's selection is this very site, so the end of one
    // run does not replace the files shown for another.
    if (site && listMode_ == lmFiles) {
        TTreeNode* sel = NodeOf(siteTree_->currentIndex());
        if (sel && sel->Data() == site) ShowSiteFiles(site);
    }
}

// Returns true only when the connection is seen to be gone, because the callers clear the
// disconnect toggle on that answer. No RAS, no connection, a line that stays up and an exception
// all give false and leave the toggle set.
bool TMainForm::HangUp() {
    plat::TRAS* ras = Ras();
    if (!ras) return false;
    try {
        if (!ras->HasConnection()) {
            // Without a connection of its own, the program looks for one that is already open and
            // takes it over, so a line it did not dial can be hung up too.
            ras->GetConnections();
            if (ras->Connections.empty() || !ras->TakeOverConnection()) return false;
        }
        // Remembered before disconnecting, to recognise the same connection in the fresh list
        // afterwards.
        const std::intptr_t handle = ras->CurrentHandle();
        ras->DisconnectWait();
        // Done only when the line is gone (a permanent connection stays).
        ras->GetConnections();
        for (const plat::TRasConnection& c : ras->Connections)
            if (c.Handle == handle) return false;
        return true;
    } catch (const std::exception& e) {
        GlobalLog().Add(std::string("Hang up: ") + e.what());
        return false;
    }
}

void TMainForm::AutomaticWorkDone() { HangUpWhenDone(); }

void TMainForm::HangUpWhenDone() {
    plat::TRAS* ras = Ras();
    if (!ras) return;
    ras->GetConnections();
    // HangUp stands last in the condition, so the line is touched only in automatic mode, with
    // both settings on and a connection present. It is the step with an effect and must not be
    // moved forward.
    if (automatic_ && Settings::SchDisconnect && Settings::UseDialup && !ras->Connections.empty() && HangUp())
        disconnect_ = false;
}
