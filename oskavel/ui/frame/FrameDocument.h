#pragma once
// What the main frame needs of the document: the root address, the busy flag, profiles and
// batch files, starting and stopping the crawl; tests give the frame a document of their own.
// Thread rules: window thread only.
#include "oskavel/engine/doc/OskavelDoc.h"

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
    // Writes a URL profile; false with *error when it cannot be written.
    virtual bool SaveProfile(const std::string&, std::string* error) {
        if (error) *error = "no profile support";
        return false;
    }
    // Makes the document new and untitled: the link tree is dropped and the settings of
    // "General" are read again. False (nothing changed) while a crawl runs.
    virtual bool NewDocument() { return !IsBusy(); }
    // The document behind, when there is one.
    virtual COskavelDoc* Doc() { return nullptr; }
    // Sets the window title.
    std::function<void(const std::string& title)> OnTitle;
};

// The frame's view of the Oskavel document.
class COskavelDocAdapter : public CFrameDocument {
  public:
    // A new untitled document: the settings of "General" are loaded.
    COskavelDocAdapter();
    // Saves the settings.
    ~COskavelDocAdapter() override;

    bool IsBusy() const override { return m_doc.IsBusy(); }
    bool ReadProfile(const std::string& path) override { return m_doc.ReadProfile(path); }
    bool ReadBatchFile(const std::string& path) override { return m_doc.ReadBatchFile(path); }
    bool SetRootUrl(const std::string& text, bool ask) override { return m_doc.SetRootUrl(text, ask); }
    std::string GetRootUrl() const override { return m_doc.GetRoot().GetUrl(); }
    bool StartNextBatchEntry() override { return m_doc.StartNextBatchEntry(); }
    bool StartCrawl(const std::string& text) override { return m_doc.StartCrawl(text); }
    void StopCrawl() override { m_doc.StopCrawl(); }
    void UpdateTitle() override { m_doc.UpdateTitle(); }
    bool CanCloseFrame() override { return m_doc.CanCloseFrame(); }
    void OnCrawlFinished() override { m_doc.SetBusy(false); }
    bool RootCompleted() const override;
    bool SaveProfile(const std::string& path, std::string* error) override {
        return m_doc.SaveProfile(path, error);
    }
    bool NewDocument() override;
    COskavelDoc* Doc() override { return &m_doc; }

  private:
    COskavelDoc m_doc;
};
