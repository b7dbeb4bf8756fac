#pragma once
// The window "Download" of one site run: the counters, the worker grid, the run log memo
// and the Pause/OK, Details and Help buttons. It owns the run's TDownload and is its view;
// every decision about the run is the engine's, the window only shows what the engine
// tells it and forwards clicks and the close box.
//
// A top-level window with no parent, so each running site has its own task-bar entry.
// Window thread only. The owner frees it with deleteLater() from the finish event (the
// engine may still be inside a click or a pump when that event fires).
#include "vantrel/engine/run/Download.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TDownloadForm : public QWidget, public TDownloadView {
  public:
    // Creates the run's engine (its workers follow the setting "Paralel").
    TDownloadForm();
    ~TDownloadForm() override;

    TDownload& Download() { return *download_; }

    // Expands to show the worker grid while the button reads "&Details >>", otherwise
    // (and always with fromButton false) collapses to the counters and the buttons.
    void DetailsClick(bool fromButton = true);
    void CancelClick();
    void HelpClick();

    static constexpr int HelpContext = 110;

    // TDownloadView
    bool ShowWindow() override;
    void SetCaption(const std::string& text) override;
    void SetMessage(const std::string& text) override;
    void AddInfoLine(const std::string& line) override;
    void SetCounts(int files, int toDo) override;
    void SetBytesText(const std::string& text) override;
    void SetSpeedText(const std::string& text) override;
    void SetWorkerCount(int rows) override;
    void SetWorkerRow(int row, const TWorkerRow& cells) override;
    void SetButton(const std::string& caption, bool enabled) override;
    void CloseWindow() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void beginRun();
    void placeButtons();
    void setClientSize(int width, int height);

    QLabel* message_;
    QLabel* rcvd_;
    QLabel* kbps_;
    QLabel* fileCount_;
    QLabel* filesToDo_;
    QPlainTextEdit* info_;
    QPushButton* cancel_;
    QPushButton* details_;
    QPushButton* help_;
    QTableWidget* states_;
    bool pendingStart_ = false;  // StartSite asked to show the window
    bool begun_ = false;
    bool pausing_ = false;  // inside a press of Cancel or a close that pauses
    // Last: it calls back into the widgets above while it is made and while it goes.
    std::unique_ptr<TDownload> download_;
};
