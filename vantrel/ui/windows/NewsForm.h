#pragma once
// TNews: "Vantrel News", a modal viewer of the news pages the news fetch brought, one
// page at a time with "&Prev" and "&Next". Unticking "Show news" stops later news
// windows. Its browser lives only while the window is open.
//
// Created once at start; window thread only.
#include "vantrel/ui/browser/Browser.h"

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QPushButton;

class TNews : public QDialog {
  public:
    explicit TNews(QWidget* parent = nullptr);
    ~TNews() override;

    // The views the browser is made with (tests give their own).
    TBrowserFactory NewerView = MakeWebEngineControl;
    TBrowserFactory OlderView = MakeTextBrowserControl;

    // Shows the pages modally; nothing when the list is empty or the window is already
    // open (a news fetch that ends while it is open does not open it again).
    void ShowNews(const std::vector<std::string>& files);
    void ShowPage(int index);
    void PrevClick();
    void NextClick();

    TBrowser* Browser() const { return browser_.get(); }
    int CurrentPage() const { return current_; }

    QWidget* BrowsePanel;
    QPushButton *Prev, *Next, *Close;
    QCheckBox* ShowNewsBox;  // "ShowNews"

  protected:
    // Escape is the "Close" button: it ends with OK.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<TBrowser> browser_;
    std::vector<std::string> files_;
    int current_ = 0;
};
