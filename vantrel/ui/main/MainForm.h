#pragma once
// Vantrel's main window: the category and site tree on the left, the tool bar and the
// page book on the right (sites of a category, files of a site, the welcome and sign-up
// pages). It owns the site list, the running downloads and the news fetch, keeps its
// placement and column widths in "Globals.dat" section "AppData", and polls every
// running download from the application's idle event.
//
// Window thread only.
#include "platform/ui/core/SafeCoreApplication.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/browser/BrowserControl.h"

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class TConnect;
class TConnecting;
class QStackedWidget;
class QEvent;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TBrowser;
class QPushButton;
class QModelIndex;
class TDownload;
class TDownloadForm;
class TFileList;
class TInfo;
class TAddressIntake;
class TLogForm;
class TSecondaryWindows;
struct TFileData;
class TSiteTreeModel;
namespace plat {
class TRAS;
}

// List row -> site or file entry. Look-ups search from the last entry to the first.
class TListIndex {
  public:
    void AddSite(QTreeWidgetItem* row, TSite* site) { entries_.push_back({row, site, nullptr}); }
    void AddData(QTreeWidgetItem* row, TFileData* data) { entries_.push_back({row, nullptr, data}); }
    // Drops every entry of the row.
    void Remove(const QTreeWidgetItem* row);
    TSite* SiteOf(const QTreeWidgetItem* row) const;
    TFileData* DataOf(const QTreeWidgetItem* row) const;
    QTreeWidgetItem* RowOf(const TSite* site) const;
    void Clear() { entries_.clear(); }

  private:
    struct TEntry {
        QTreeWidgetItem* row;
        TSite* site;
        TFileData* data;
    };
    std::vector<TEntry> entries_;
};

// The placement and column widths kept in "AppData".
struct TWindowSettings {
    static constexpr int kColumns = 8;
    static constexpr std::array<int, kColumns> kDefaultWidths{112, 211, 0, 56, 72, 112, 352, 0};
    static constexpr const char* kWidthKeys[kColumns] = {
        "NameWidth",       "URLWIdth",      "FolderWidth",       "ActionWidth",
        "LastUpdateWidth", "FileNameWidth", "FileAddresssWidth", "FileFolderWidth"};

    int ShowCmd = 1;  // 1 normal, 3 maximised (a stored 2, minimised, starts normal)
    int MaxX = -1, MaxY = -1;
    int Left = 0, Top = 0, Right = 705, Bottom = 446;
    std::array<int, kColumns> Widths = kDefaultWidths;
    int SiteTreeWidth = 150;
};

class TMainForm : public QMainWindow {
  public:
    enum TListMode { lmNone = 0, lmSites = 1, lmFiles = 2 };

    struct TOptions {
        // Folder of "Sites.dat" and "Globals.dat"; "" the program folder.
        std::string Folder;
        // Parameters of the program's own command line (1 to n).
        std::vector<std::string> CommandLine;
        // The first-run welcome; run while the splash is up, before the window shows.
        std::function<void(QWidget* owner)> RunWelcome;
        // Creates the news fetch at the first showing (tests leave it off).
        bool CreateNews = true;
        // The shared dial-up component (not owned; null: none).
        plat::TRAS* Ras = nullptr;
        // The preferred view of both browsers (empty: the text view only).
        TBrowserFactory NewerBrowser = DefaultNewerBrowser();
        TBrowserFactory OlderBrowser = DefaultOlderBrowser();
    };
    static TBrowserFactory DefaultNewerBrowser();
    static TBrowserFactory DefaultOlderBrowser();

    TMainForm();
    explicit TMainForm(const TOptions& options);
    ~TMainForm() override;

    // --- start-up ----------------------------------------------------------------------
    void HandleOwnCommandLine(const std::vector<std::string>& params);
    // Sender: this window for the own command line, anything else for a later start.
    void HandleParameters(QObject* sender, const std::vector<std::string>& params);
    void SetAutomatic(bool on);
    bool Automatic() const { return automatic_; }
    bool Scheduled() const { return scheduled_; }
    bool StartedBySchedule() const { return startedBySchedule_; }
    bool FirstRun() const { return firstRun_; }
    bool FirstShowingDone() const { return firstShowDone_; }
    TInfo* News() const { return info_.get(); }

    // --- site list -----------------------------------------------------------------------
    TSiteList& SiteList() { return *siteList_; }
    const std::string& SiteFileName() const { return siteFile_; }
    std::string BackupFileName() const { return TSiteList::BackupFileName(siteFile_); }
    void LoadSiteList();
    void SaveSiteList();
    void CreateDefaultTree();

    // --- window settings -----------------------------------------------------------------
    std::string SettingsFileName() const { return folder_ + "/Globals.dat"; }
    void LoadWindowSettings();
    void SaveWindowSettings();
    // The stored values made safe: a known show command, a rectangle on a screen.
    static TWindowSettings Sanitized(TWindowSettings s, const QRect& screen);
    const TWindowSettings& Settings() const { return ws_; }
    void KeepOnMonitor();
    // The window's frame moved onto the monitor: no wider or higher than it, its left and
    // top edges on it and at least 160 pixels of its height showing.
    static QRect KeptOnMonitor(QRect window, const QRect& monitor);

    // --- list modes ----------------------------------------------------------------------
    TListMode ListMode() const { return listMode_; }
    void ShowCategorySites(TTreeNode* category);
    void ShowSiteFiles(TSite* site);
    void StoreColumnWidths();
    void AddSiteRow(TSite* site);
    void FillSiteRow(TSite* site, QTreeWidgetItem* row);
    TSite* CurrentSite() const;
    TTreeNode* CurrentNode() const { return currentNode_; }
    void SetBrowserMode(bool on);
    void ShowPage(const QString& name);
    QString PageName() const;
    // The browser page's browser and the welcome browser; null when none could be made.
    TBrowser* BrowserPageBrowser() const { return browser_.get(); }
    TBrowser* WelcomeBrowser() const { return welcomeBrowser_.get(); }
    // The browser page's navigation event; flag false switches browser mode on.
    void BrowserNavigated(TBrowser& browser, bool flag);
    bool BrowserMode() const { return browserMode_; }

    // --- tree events ---------------------------------------------------------------------
    void SelectNode(TTreeNode* node);
    void SiteTreeChange(TTreeNode* node);
    // The current site's start page, in the browser page when there is one.
    void SiteTreeDblClick();
    // In-place edits: sites and categories only; false when the text is refused.
    bool SiteTreeEdited(TTreeNode* node, const std::string& text);
    static bool CanEdit(const TTreeNode* node);
    // Drag: whether target accepts the dragged node (remembered as the drag target).
    bool SiteTreeDragOver(TTreeNode* dragged, TTreeNode* target);
    // Drop on dropNode (may be null); the site list is not saved here.
    void SiteTreeEndDrag(TTreeNode* dragged, TTreeNode* dropNode);
    void AddCategoryClick();
    // Scrolls the tree one node while a node is dragged near its top (direction 1) or
    // its bottom (2).
    void DragScroll(int direction);
    int DragScrollDirection() const { return dragScrollDir_; }
    void SubscribeClick();
    static std::string SubscribeAddress();

    // --- list events ---------------------------------------------------------------------
    void ListDblClick(QTreeWidgetItem* row);
    void OpenLocalFile(const std::string& path);

    // --- news callbacks ------------------------------------------------------------------
    void InfoAddCategory(const std::string& path, const std::string& name, const std::string& localFile);
    void InfoRemoveCategory(const std::string& path, const std::string& name);
    void InfoShowNews(const std::vector<std::string>& files);

    // --- runs ----------------------------------------------------------------------------
    // Takes a started run window into the running downloads.
    void AdoptDownload(TDownloadForm* form);
    int RunningCount() const;
    void AppIdle();
    // After a pause: an interrupted run is booked so that the next Go resumes it.
    static void BookInterruptedRun(TDownload& download);
    void ShowEventLog();

    // --- address intake and the secondary windows ---------------------------------------
    // The clipboard listener's callback.
    void ClipboardChanged();
    // The drop component's events; points in the window's client coordinates.
    void DragDropEnter(QPoint point);
    void DragDropDropURL(QPoint point);
    TAddressIntake& Intake() { return *intake_; }
    TSecondaryWindows& Windows() { return *windows_; }

    // --- commands (MainCommands.cpp) -------------------------------------------------------
    // An action of ActionList1 by its name ("acGo"); null when there is none.
    QAction* Action(const std::string& name) const;
    // Runs an action's handler whatever its enabled state says.
    void ExecuteAction(const std::string& name);
    // Whether the action shows in menus and on the tool bar (its shortcut works anyway
    // while it is enabled).
    bool ActionShown(const std::string& name) const;
    void SetActionShown(const std::string& name, bool on);
    void UpdateCommands();
    // true when a run was started.
    bool StartSite(TSite* site, bool scheduled);
    void DownloadFinished(TDownload* download);
    void AddNewSite(TTreeNode* node, const std::string& address, bool advanced);
    void EditSiteProperties(TSite* site);
    void DeleteNode(TTreeNode* node);
    void ImportSite();
    void BrowseSite(TSite* site);
    void ExploreSite(TSite* site);
    void SetStripAction(TSite* site);
    void SetUpdateAction(TSite* site);
    void ShowNotImplemented();
    void AutomaticWorkDone();
    void HangUpWhenDone();
    void StartAutomatic() {}
    void AutoLog(const std::string&) {}
    // The site's log "Strip.log" exists in its record folder.
    static bool HasLog(const TSite* site);
    // The running download of a site; null when it is not running.
    TDownloadForm* RunOf(const TSite* site) const;

    // The toggle "Disconnect when done": at shut-down the connection is hung up.
    void SetDisconnectToggle(bool on) { disconnect_ = on; }
    bool DisconnectToggle() const { return disconnect_; }

    // The application's exception handler, installed at creation: an exception that
    // reached the message loop or the idle handler is shown, and the program goes on.
    void AppException(const std::string& type, const std::string& what, const char* where);

    // Shut-down, from the close event (never refused).
    void FormClose();
    bool Closing() const { return closing_; }

    QTreeView* Tree() const { return siteTree_; }
    QTreeWidget* List() const { return list_; }
    QModelIndex IndexOf(TTreeNode* node) const;
    TTreeNode* NodeOf(const QModelIndex& index) const;

    // The objects of the tree nodes that would show the pages "Download" and
    // "DownloadSite"; no node of the site list carries one.
    static bool IsDownloadNode(const TTreeNode* node);
    static bool IsDownloadSiteNode(const TTreeNode* node);

  protected:
    // Enter in the tree and in the list; a node dragged near the tree's edges.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate(const TOptions& options);
    void FormShow();
    void CreateWelcomeBrowser();
    void CreateBrowserPage();
    // The page in the browser page when there is one, else the desktop's opener.
    void BrowseLocal(const std::string& page, const std::string& root);
    void BuildLayout();
    QWidget* BuildSpeedBar();
    void SiteChanged(TSite* site);
    void ApplyWindowSettings();
    void treeContextMenu(const QPoint& pos);
    // Enter in the tree (browse the site) and in the list (as a double click); true when taken.
    bool EnterKeyFilter(QObject* watched, QEvent* event);
    // A node drag over the tree's viewport at y: starts, changes or stops the scrolling.
    void SiteTreeDragScroll(int y);
    void BuildNewPanel();
    // MainCommands.cpp
    void BuildActions();
    void BuildMenus();
    QAction* Place(QWidget* container, const char* action);
    void Link(QAction* item, const char* action, bool button);
    void SyncLinks();
    bool RefusedWhileRunning(const TSite* site);
    void ReParseCommand(bool repair);
    void WhatsNewCommand();
    void OptionsCommand();
    void MultiAddCommand();
    // Hangs up the open dial-up connection and waits; true when it is closed.
    bool HangUp();
    plat::TRAS* Ras() const { return options_.Ras; }

    std::string folder_;
    std::string siteFile_;
    std::unique_ptr<TSiteList> siteList_;
    std::unique_ptr<TSiteTreeModel> model_;
    std::unique_ptr<TFileList> fileList_;
    std::unique_ptr<TListIndex> listIndex_;
    std::unique_ptr<TInfo> info_;
    std::unique_ptr<TBrowser> welcomeBrowser_;
    std::unique_ptr<TBrowser> browser_;
    std::unique_ptr<TAddressIntake> intake_;
    std::unique_ptr<TSecondaryWindows> windows_;
    std::vector<QPointer<TDownloadForm>> running_;
    QPointer<TLogForm> logForm_;
    TOptions options_;

    QTreeView* siteTree_ = nullptr;
    QStackedWidget* listBook_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QWidget* newPanel_ = nullptr;
    QMenu* treeMenu_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    QWidget* speedBar_ = nullptr;
    struct TActionLink {
        QAction* master;
        QAction* item;
        bool button;
    };
    std::vector<TActionLink> links_;
    std::map<std::string, std::function<void()>> handlers_;
    std::vector<QAction*> treeSiteOnly_;  // tree menu items enabled only on a site
    std::unique_ptr<TConnecting> connecting_;
    std::unique_ptr<TConnect> connect_;
    QTimer* oneMinTimer_ = nullptr;
    QTimer* dragScrollTimer_ = nullptr;

    TWindowSettings ws_;
    TListMode listMode_ = lmNone;
    TTreeNode* currentNode_ = nullptr;
    TTreeNode* lastSeenSelection_ = nullptr;
    TTreeNode* dragTarget_ = nullptr;
    int dragScrollDir_ = 0;  // 0 none, 1 up, 2 down
    bool browserMode_ = false;
    bool automatic_ = false;
    bool scheduled_ = false;
    bool startedBySchedule_ = false;
    bool firstRun_ = false;
    bool firstShowDone_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool disconnect_ = false;
    bool filling_ = false;  // the list is being filled: its change handlers return at once
    bool showingException_ = false;
    plat::EscapedExceptionHandler previousExceptionHandler_;
};
