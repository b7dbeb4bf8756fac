#pragma once
// What the main frame needs of the document: the root address, the busy flag, profiles and
// batch files, starting and stopping the crawl. CEngineDocument is the plain form over the
// crawl engine that runs a crawl of one address (or the lines of a batch file).
// Thread rules: window thread only.
#include <functional>
#include <memory>
#include <string>

class CLinkNode;

class CFrameDocument {
  public:
    virtual ~CFrameDocument() = default;
    virtual bool IsBusy() const = 0;
    // True when path was read as a URL profile (it then holds the root address).
    virtual bool ReadProfile(const std::string& path) = 0;
    // True when path was read as a batch file of addresses.
    virtual bool ReadBatchFile(const std::string& path) = 0;
    // ask: ask "This will clear the current download. Are you sure?" first. False when the
    // text is no address or the user said no.
    virtual bool SetRootUrl(const std::string& text, bool ask) = 0;
    virtual std::string GetRootUrl() const = 0;
    virtual bool StartNextBatchEntry() = 0;
    virtual bool StartCrawl(const std::string& text) = 0;
    virtual void StopCrawl() = 0;
    virtual void UpdateTitle() = 0;
    // Whether the frame may close now; during a crawl the user is asked, and yes stops it.
    virtual bool CanCloseFrame() = 0;
    // Called by the frame when the engine reports the end of a crawl.
    virtual void OnCrawlFinished() = 0;
    // The root's final state after a crawl: true when the root object was copied.
    virtual bool RootCompleted() const = 0;
    // Sets the window title.
    std::function<void(const std::string& title)> OnTitle;
};

class CEngineDocument : public CFrameDocument {
  public:
    CEngineDocument();
    ~CEngineDocument() override;

    bool IsBusy() const override { return m_busy; }
    bool ReadProfile(const std::string&) override { return false; }
    bool ReadBatchFile(const std::string& path) override;
    bool SetRootUrl(const std::string& text, bool ask) override;
    std::string GetRootUrl() const override;
    bool StartNextBatchEntry() override;
    bool StartCrawl(const std::string& text) override;
    void StopCrawl() override;
    void UpdateTitle() override;
    bool CanCloseFrame() override;
    void OnCrawlFinished() override;
    bool RootCompleted() const override;

    // Reads "Save Directory", "Threads" and "Flags" of the section "General".
    void LoadSettings();

  private:
    std::unique_ptr<CLinkNode> m_root;
    bool m_busy = false;
    bool m_batch = false;
};
