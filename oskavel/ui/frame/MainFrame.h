#pragma once
// The main window: status bar with the crawl's live figures, the URL tool bar, the Log,
// Batch, Thread and Filter docking bars, the tray icon and every global command.
// Window thread only; workers reach the bars through the log-line queue and the worker
// status table, which the bars' timers drain.
#include "oskavel/engine/crawl/RasMonitorThread.h"
#include "oskavel/ui/frame/FrameDocument.h"
#include "oskavel/ui/frame/RecentFileList.h"
#include "oskavel/ui/frame/TrayIcon.h"
#include "oskavel/ui/views/OskavelFrameServices.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFilterBar;
class COskavelSplitterFrame;
class COskavelView;
class CUrlHistoryCombo;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QTreeWidget;
class QWindowStateChangeEvent;

// The remaining-time pane: " No download active " when idle, "No time limit." without the
// limit, else "<duration> remaining", never below zero once the deadline has passed.
std::string TimePaneText(bool busy, bool timeLimit, std::int64_t deadlineMs, std::int64_t nowMs);
// A log line as the Log bar shows it: control characters become blanks, all else is kept.
std::string LogBarText(const std::string& line);

// A docking bar with an optional context menu and copy/paste keys.
class CContextControlBar : public QDockWidget {
  public:
    CContextControlBar(int id, const QString& title, QWidget* parent);
    // The context menu's resource id, -1 for none.
    virtual int GetMenuId() const { return -1; }
    virtual bool Copy() { return false; }
    virtual bool Paste() { return false; }
    virtual void PrepareMenu(QMenu*) {}
    int Id() const { return m_id; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    int m_id;
};

// The report list of a bar: its last column always fills the remaining width.
class CBarListCtrl : public QTreeWidget {
  public:
    explicit CBarListCtrl(QWidget* parent);
};

// A bar holding one report list (child 111).
class CListBar : public CContextControlBar {
  public:
    CListBar(int id, const QString& title, QWidget* parent);
    // Makes the list ready: InitList gives it its column (and its timer).
    void Create() { InitList(); }
    QTreeWidget* List() const { return m_list; }
    void AddRow(const QString& text);

  protected:
    virtual void InitList() = 0;

  private:
    CBarListCtrl* m_list;
};

class CLogBar : public CListBar {
  public:
    explicit CLogBar(QWidget* parent);
    int GetMenuId() const override { return 137; }
    void PrepareMenu(QMenu* menu) override;
    // Moves the queued log lines into the list; the view follows the end only while the end
    // was in view.
    void Drain();

  protected:
    void InitList() override;

  private:
    QTimer* m_timer;
};

class CBatchBar : public CListBar {
  public:
    explicit CBatchBar(QWidget* parent) : CListBar(108, "Batch", parent) {}

  protected:
    void InitList() override;
};

class CThreadInfoBar : public CListBar {
  public:
    explicit CThreadInfoBar(QWidget* parent);
    // Copies the worker status table into the list when it changed.
    void CopyStatus();

  protected:
    void InitList() override;

  private:
    QTimer* m_timer;
};

// The Filter bar: the dock around the filter tree and its add controls.
class CFilterBarHost : public CContextControlBar {
  public:
    explicit CFilterBarHost(QWidget* parent);
    int GetMenuId() const override { return 202; }
    void PrepareMenu(QMenu* menu) override;
    // The filter's copy and paste are all the keys do in this bar: they are consumed, so the
    // focused tree never copies its item's description over them.
    bool Copy() override;
    bool Paste() override;
    CFilterBar* Content() const { return m_content; }
    std::function<void(bool)> OnEnable;  // the tree and the add button

  private:
    CFilterBar* m_content;
};

class CMainFrame : public QMainWindow, public COskavelFrameServices {
  public:
    struct CmdState {
        bool enabled = true;
        bool checked = false;
        bool checkable = false;
    };

    explicit CMainFrame(std::unique_ptr<CFrameDocument> document, QWidget* parent = nullptr);
    ~CMainFrame() override;

    CFrameDocument* Document() const { return m_document.get(); }
    bool IsBusy() const;

    // A profile, a batch file or an address; start: crawl it at once.
    void OpenUrl(const std::string& text, bool start) override;
    void StartDownload();
    // Hang-up, sound, tray and window restore, the filter bar enabled again.
    void OnCrawlFinished() override;
    void RefilterLinks();
    void ShowBatchBar();
    void SaveBars();
    void DisableFilterBar() override;
    void AddUrlToCombo(const std::string& text) override;
    void SetStatusText(const std::string& text) override { SetStatusText(text, 0); }
    bool IsCommandLineMode() const override { return m_commandLineMode; }
    // A crawl reported complete whose root was not copied ends with 1 all the same.
    void Quit(int exitCode) override;
    QAction* GetShowTitlesAction() override { return Action(32817); }
    void OnRestore();
    // A new untitled document in the frame: the tree dropped, the settings read again, the
    // views started over. False while a crawl runs.
    bool NewDocument();
    // The profiles opened or saved lately, as the File menu lists them.
    CRecentFileList& RecentFiles() { return m_recent; }
    // Ctrl+S: the profile last opened or saved, else the question where to save it.
    void OnFileSave();
    // F6 and Shift+F6: the keyboard focus to the next or previous view of the splitter.
    void OnNextPane(bool previous);
    // Flips labelling by page title and relabels the whole link tree.
    void OnLinkTitles();
    void OnDialUpChanged(bool connected);

    // The update rule of a command, and the command itself: a command whose rule disables it
    // is not carried out, whatever it came from (menu, key, button, tray).
    CmdState UpdateCommand(int id) const;
    bool RunCommand(int id);
    QAction* Action(int id) const;
    // Renews the panes and the actions' enabled and checked states.
    void UpdateUi();
    void SetStatusText(const std::string& text, int pane);
    std::string PaneText(int pane) const;

    CLogBar* LogBar() const { return m_logBar; }
    CBatchBar* BatchBar() const { return m_batchBar; }
    CThreadInfoBar* ThreadBar() const { return m_threadBar; }
    CFilterBarHost* FilterBar() const { return m_filterBar; }
    CAnimatedTrayIcon& TrayIcon() { return *m_tray; }
    QComboBox* AddressBox() const;
    COskavelSplitterFrame* SplitterFrame() const { return m_splitter; }
    QTimer* FrameTimer() const { return m_timer; }

    // The option sheet, the filter wizard, Save Profile As and "Check for new releases".
    void OnOptions();
    void OnFilterWizard();
    void OnSaveProfileAs();
    void OnCheckNewReleases();
    // The tray icon's mouse events: a right click shows its menu, a double click restores.
    void OnTrayNotify(bool right, bool doubleClick);
    // For tests: runs instead of the option sheet.
    std::function<void(CMainFrame&)> OptionsStandIn;
    // Ends the program with the exit code.
    std::function<void(int exitCode)> OnQuit;
    bool m_commandLineMode = false;

  protected:
    // Builds the bars, the tray icon, the timer and the dial-up watcher (from the constructor).
    void OnCreate();
    // Stores the placement and the bars, then asks the document whether the frame may close.
    void OnClose(QCloseEvent* event);
    // The tray icon goes with the frame.
    void OnDestroy();
    // Minimising to the tray and back (option "Minimize to Tray").
    void OnSize(QWindowStateChangeEvent* event);
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void buildCommands();
    void buildMenus();
    void buildStatusBar();
    void buildToolBar();
    void buildBars();
    void RegisterLoadBars();
    QAction* addCommand(int id, const QString& text, std::function<void()> run,
                        std::function<CmdState()> rule = {}, const QList<QKeySequence>& keys = {});
    void onTimer();
    // The engine's notifications while no link views are hosted.
    void onNotify(int hint, CLinkNode* object);
    // A modal dialog is open over the window.
    bool dialogOpen() const;
    // The view that handles a view command: the active pane, the tree for All Links.
    COskavelView* viewFor(int id) const;
    bool viewCommand(int id, bool run);
    // Copy, cut and paste: the focused docking bar's own operation first, then the active
    // view, which hands them to the focused control.
    void clipboardCommand(int id);
    void onOpenProfile();
    void onRecentFile(size_t index);
    void fillRecentMenu();
    bool saveProfileTo(const std::string& path);
    // The save dialog for a profile, with this title; empty when cancelled.
    std::string askProfilePath(const std::string& title);

    struct Command {
        QAction* action = nullptr;
        std::function<void()> run;
        std::function<CmdState()> rule;
    };
    std::unique_ptr<CFrameDocument> m_document;
    CRasMonitorThread m_ras;  // stops before the document goes
    bool m_connected = false;
    std::unique_ptr<CAnimatedTrayIcon> m_tray;
    std::vector<QLabel*> m_panes;
    CUrlHistoryCombo* m_address = nullptr;
    COskavelSplitterFrame* m_splitter = nullptr;
    QToolBar* m_toolBar = nullptr;
    CLogBar* m_logBar = nullptr;
    CThreadInfoBar* m_threadBar = nullptr;
    CBatchBar* m_batchBar = nullptr;
    CFilterBarHost* m_filterBar = nullptr;
    QTimer* m_timer = nullptr;
    std::map<int, Command> m_commands;
    CRecentFileList m_recent;
    std::string m_profilePath;  // the profile the document was read from or saved to
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentSeparator = nullptr;
    std::vector<QAction*> m_recentActions;
    QString m_paneText;  // pane 0 without a command prompt
};
