#pragma once
// The main window: status bar with the crawl's live figures, the URL tool bar, the Log,
// Batch, Thread and Filter docking bars, the tray icon and every global command.
// Window thread only; workers reach the bars through the log-line queue and the worker
// status table, which the bars' timers drain.
#include "oskavel/engine/crawl/RasMonitorThread.h"
#include "oskavel/ui/FrameDocument.h"
#include "oskavel/ui/OskavelFrameServices.h"
#include "oskavel/ui/TrayIcon.h"

#include <QDockWidget>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFilterBar;
class COskavelSplitterFrame;
class CUrlHistoryCombo;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QTreeWidget;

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

// A bar holding one report list (child 111) whose last column fills the width.
class CListBar : public CContextControlBar {
  public:
    CListBar(int id, const QString& title, const QString& column, QWidget* parent);
    QTreeWidget* List() const { return m_list; }
    void AddRow(const QString& text);

  private:
    QTreeWidget* m_list;
};

class CLogBar : public CListBar {
  public:
    explicit CLogBar(QWidget* parent);
    int GetMenuId() const override { return 137; }
    void PrepareMenu(QMenu* menu) override;
    // Moves the queued log lines into the list; the view follows the end only while the end
    // was in view.
    void Drain();

  private:
    QTimer* m_timer;
};

class CBatchBar : public CListBar {
  public:
    explicit CBatchBar(QWidget* parent) : CListBar(108, "Batch", "Batch", parent) {}
};

class CThreadInfoBar : public CListBar {
  public:
    explicit CThreadInfoBar(QWidget* parent);
    // Copies the worker status table into the list when it changed.
    void CopyStatus();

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

    // Stand-ins for the option sheet and the filter wizard (tests); unset, the real ones open.
    std::function<void(CMainFrame&)> OnOptions;
    std::function<void(CMainFrame&)> OnFilterWizard;
    // Ends the program with the exit code.
    std::function<void(int exitCode)> OnQuit;
    bool m_commandLineMode = false;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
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
    void onSaveProfileAs();
    void onOptions();
    // The engine's notifications while no link views are hosted.
    void onNotify(int hint, CLinkNode* object);
    bool viewCommand(int id, bool run);
    // Copy, cut and paste: the focused docking bar's own operation first, then the active
    // view, which hands them to the focused control.
    void clipboardCommand(int id);
    void onOpenProfile();

    struct Command {
        QAction* action = nullptr;
        std::function<void()> run;
        std::function<CmdState()> rule;
    };
    std::unique_ptr<CFrameDocument> m_document;
    CRasMonitorThread m_ras;  // stops before the document goes
    bool m_connected = true;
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
};
