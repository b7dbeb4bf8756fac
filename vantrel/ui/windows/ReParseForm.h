#pragma once
// TReParse: the "Re-Parse Site" progress window of a re-processing run, with the four
// entry points the main window's commands call. Made per use and freed afterwards.
//
// The run holds the site and its file list while the window pumps messages for its
// progress, so the window is application-modal while the run lasts: only Cancel
// reaches it (Escape presses it), and it refuses to close until the run is over. A second
// entry called during a run is refused.
#include "vantrel/engine/run/ReProcess.h"

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;
class TSite;

class TReParse : public QDialog, public TReProcessOwner {
  public:
    explicit TReParse(QWidget* parent = nullptr);
    ~TReParse() override;

    // Each runs to its end and returns false only when a run was already under way.
    // An error of the run (saving the file list) passes to the caller.
    bool ReParseSite(TSite& site);
    bool RepairSite(TSite& site);
    bool FindNewFiles(TSite& site);
    bool ImportFolder(TSite& site);

    bool Running() const { return running_; }
    // The run under way; null between runs.
    TReProcess* Run() const { return run_.get(); }

    void CancelClick();

    // TReProcessOwner
    void ShowPhase(TReProcess& run) override;
    void ShowProgress(TReProcess& run) override;
    void ShowError(const std::string& text) override;

    QLabel* Prompt;
    QLabel* SiteName;
    QProgressBar* Progress;
    QPushButton* Cancel;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    enum class Entry { ReParse, Repair, FindNew, Import };
    bool Execute(TSite& site, Entry entry);

    std::unique_ptr<TReProcess> run_;
    bool running_ = false;
};
