#pragma once
// What the splitter frame's views need of the main frame. The main frame implements it and
// hands it to COskavelSplitterFrame; a view without one simply leaves these steps out.
//
// Thread rules: window thread only.
#include <string>

class QAction;

class COskavelFrameServices {
  public:
    virtual ~COskavelFrameServices() = default;
    // CMainFrame::OpenUrl: a profile, a batch file or an address; start: begin the crawl.
    virtual void OpenUrl(const std::string& text, bool start) = 0;
    // CMainFrame::AddUrlToCombo: the text at the top of the address box, selected.
    virtual void AddUrlToCombo(const std::string& url) = 0;
    // CMainFrame::OnCrawlFinished: hang-up, sound, tray and window restore.
    virtual void OnCrawlFinished() = 0;
    // CMainFrame::DisableFilterBar: a crawl started.
    virtual void DisableFilterBar() = 0;
    // COskavelApp::SetStatusText for status pane 0.
    virtual void SetStatusText(const std::string& text) = 0;
    // Command-line mode ("q"): the program ends when the crawl ends.
    virtual bool IsCommandLineMode() const = 0;
    // Ends the program's message loop with exitCode.
    virtual void Quit(int exitCode) = 0;
    // The frame's "Show Link T&itles" command, for the link tree's context menu (null: left out).
    virtual QAction* GetShowTitlesAction() { return nullptr; }
};
