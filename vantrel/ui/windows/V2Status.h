#pragma once
// TV2Status: the "Download Status" window. Its pages "Errors" and "AutoLog" keep two
// lists that outlive a run, in the program folder's "Errors.txt" and "AutoLog.txt"; the
// window shows itself at start when either holds text, and with auto-hide on hides
// again once both are cleared. The pages "Threads", "Sites" and "Parsing" are only laid
// out.
//
// Created once at start; window thread only.
#include <QDialog>
#include <QSize>
#include <functional>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TV2Status : public QDialog {
  public:
    static constexpr int kExpandedWidth = 500;
    static constexpr int kExpandedHeight = 310;

    // folder: the program folder ("" the program's own).
    explicit TV2Status(QWidget* parent = nullptr, const std::string& folder = {});

    // Loads both lists (a missing file leaves its list empty) and, when either has text,
    // shows the window on the page "Errors" (when the error list has text) or "AutoLog".
    void LoadLogs();
    // A list with text replaces its file; an empty list deletes it. Throws EInOutError
    // when a file cannot be written or deleted.
    void SaveLogs();
    // On: hides the window when both lists are empty. Off: shows it.
    void SetAutoHide(bool on);
    bool AutoHide() const { return autoHide_; }

    void Details1Click();
    void ClearClick();
    void ClearLogClick();

    const std::string& ErrorsFileName() const { return errorsFile_; }
    const std::string& LogFileName() const { return logFile_; }
    QSize CompactSize() const { return compact_; }

    // Fired when the window is shown or hidden; nothing binds it by default.
    std::function<void(TV2Status* sender)> OnVisibleChange;

    QTabWidget* Pages;
    QWidget *ThreadsPage, *SitesPage, *ParsingPage, *ErrorPage, *AutoLog;
    QTableWidget *ThreadsGrid, *SitesGrid;
    QListWidget *ErrorList, *AutoList;
    QPushButton *Details1, *Details2, *ClearErrors, *ExpandErrors, *ClearLog, *ExpandLog;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void FormCreate();
    // Clears one list, saves, and hides the window when auto-hide is on and the other
    // list is empty too.
    void clearList(QListWidget* list, QListWidget* other);
    void setSize(QSize size);

    std::string errorsFile_;
    std::string logFile_;
    QSize compact_;
    bool autoHide_ = false;
};
