#pragma once
// The single document of the Oskavel window: the root object of the link tree, the busy and
// batch flags, the two views, the crawl settings of section "General", URL profiles
// (".oskv"), batch files, the root address, starting and stopping crawls and the title.
//
// Views attach through COskavelDocView (no widgets here): the tree view registers with
// SetTreeView, the details view with SetDetailsView; UpdateAllViews reaches both. The frame
// listens to the title and the filter bar to replacements of the filter tree.
//
// Threads: window thread only. Workers hold objects of the link tree, so nothing that deletes
// the tree (SetRootUrl, loading a profile) runs while a worker is alive: such calls are
// refused. The document outlives its workers: closing and destroying wait for the last one.
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {
class CArchive;
}

// What the document needs of a view.
class COskavelDocView {
  public:
    virtual ~COskavelDocView() = default;
    // hint: a ViewHint; object may be null. sender: the view that caused it, or null.
    virtual void OnUpdate(COskavelDocView* sender, int hint, CLinkNode* object) = 0;
};

// The tree view: a view that can also refill its tree from the root.
class COskavelDocTreeView : public COskavelDocView {
  public:
    virtual void RebuildTree() = 0;
};

// The URL profile schema word.
inline constexpr std::uint16_t kProfileSchema = 8;
// A profile file larger than this is not a profile (it is refused before it is read).
inline constexpr std::uint64_t kMaxProfileFileSize = 16u * 1024 * 1024;

// Fields 4 to 15 of a URL profile. The credential tokens are written protected; reading
// takes the protected and the older plain form. A protected token that does not open reads
// as "" and sets *unreadableToken. Raises plat::CArchiveException.
void WriteSettingsBlock(plat::CArchive& ar, const SettingsBlock& settings);
void ReadSettingsBlock(plat::CArchive& ar, SettingsBlock& settings, bool* unreadableToken = nullptr);

class COskavelDoc {
  public:
    // engine: the crawl engine the document drives (the process's engine by default).
    explicit COskavelDoc(CCrawlEngine& engine = GetCrawlEngine());
    // Stops a running crawl and waits for its workers before the link tree goes.
    ~COskavelDoc();
    COskavelDoc(const COskavelDoc&) = delete;
    COskavelDoc& operator=(const COskavelDoc&) = delete;

    // ---- the framework's document operations ----

    // Loads the settings of "General" into the engine (defaults for what is missing; a
    // corrupt value gives the notice of defaults and writes the settings back), clears the
    // root and renews the title. Always true.
    bool OnNewDocument();
    // Saves the settings of "General".
    void OnCloseDocument();
    // true when the frame may close. While a crawl runs the user is asked; Yes stops it and
    // waits for the last worker (false when a worker does not end in time), No gives false.
    bool CanCloseFrame();
    // Stores or loads a URL profile. Loading reads and checks everything before anything
    // changes; it raises plat::CArchiveException for another schema (badSchema), a cut or
    // oversized field (endOfFile), a filter text that does not read, or a running crawl
    // (genericException), and then nothing has changed. A save folder or log file of the
    // profile that is the home folder, holds it, lies in a hidden folder or is relative (a log
    // file also: not ".log" or ".txt") is not taken: the current one stays, with a log line.
    void Serialize(plat::CArchive& ar);

    // ---- profiles and batches ----

    // Loads the profile at path; false (nothing changed) when it cannot be read or loaded.
    bool ReadProfile(const std::string& path);
    // Writes the profile to path (temporary file, then renamed); false when it cannot be
    // written (error text in *error).
    bool SaveProfile(const std::string& path, std::string* error = nullptr);
    // Appends the addresses of a batch file (one per line) to the engine's batch list; a
    // line that starts with a control character ends the list. false when nothing was taken.
    bool ReadBatchFile(const std::string& path);

    // ---- root and crawl ----

    // Makes url the root and drops the whole link tree; ask: question first unless the root
    // is empty or "http://". false (nothing changed) while a crawl is running or when the
    // question is not answered Yes; false after clearing when url does not parse.
    bool SetRootUrl(const std::string& url, bool ask);
    // Starts a crawl at url: the same resource as the root resumes it, another clears it.
    // The busy flag afterwards. Refused (busy returned unchanged) while workers are alive.
    bool StartCrawl(const std::string& url, bool keepTotals = false);
    // Starts the next batch entry (a URL profile or an address); false when there is none
    // or the crawl is stopping.
    bool StartNextBatchEntry();
    void StopCrawl();
    // Whether a worker of the crawl is still alive.
    bool IsCrawlRunning() const;
    // Waits (handling queued events) until no worker is alive; false on time-out.
    bool WaitForWorkers(int timeoutMs);

    CLinkNode& GetRoot() { return m_root; }
    const CLinkNode& GetRoot() const { return m_root; }
    CCrawlEngine& GetEngine() { return m_engine; }
    // A crawl runs: set by StartCrawl, cleared when nothing was queued and by the tree view
    // at the end of a crawl.
    bool IsBusy() const { return m_busy != 0; }
    void SetBusy(bool busy) { m_busy = busy ? 1 : 0; }
    bool IsBatchMode() const { return m_batchMode != 0; }
    void SetBatchMode(bool on);

    // ---- views ----

    void SetTreeView(COskavelDocTreeView* view) { m_pTreeView = view; }
    COskavelDocTreeView* GetTreeView() const { return m_pTreeView; }
    void SetDetailsView(COskavelDocView* view) { m_pDetailsView = view; }
    COskavelDocView* GetDetailsView() const { return m_pDetailsView; }
    // Every registered view but sender.
    void UpdateAllViews(COskavelDocView* sender, int hint, CLinkNode* object = nullptr);

    // ---- title and listeners ----

    // Root URL without "http://", "No URL Selected" when empty, " (batch) " in batch mode,
    // " - [Working Offline]" while offline.
    void UpdateTitle();
    const std::string& GetTitle() const { return m_title; }
    // Runs with the new title whenever it changes.
    void SetTitleListener(std::function<void(const std::string&)> listener);
    // Runs after the whole filter tree was replaced (settings, profile), so the filter bar
    // can refill.
    void SetFilterTreeListener(std::function<void()> listener);

    // ---- settings of "General" ----

    void SaveSettings();
    // The string value "General"/name as a number; default when empty or missing.
    static long GetProfileLong(const std::string& name, long defaultValue);
    static void WriteProfileLong(const std::string& name, long value);

    // Texts shown by the document.
    static constexpr const char* kTextBusyRefused =
        "The download must end before the root address can change.";
    // Logged when an address typed or loaded cannot be a root, so Go never fails silently.
    static constexpr const char* kTextInvalidUrl = "Invalid URL (%s).";
    static constexpr const char* kTextTokenUnreadable =
        "A saved password could not be read (it was protected for another user) and has been left empty.";

    // How long a close waits for workers after a gentle stop before it forces them, and
    // then in all.
    static constexpr int kGentleWaitMs = 5000;
    static constexpr int kCloseWaitMs = 60000;

  private:
    void loadSettings();
    void applySettings(SettingsBlock settings, int getRightThreshold, const std::string& soundFile);
    // Reads a filter text into an empty root; false when it does not read (or nests too deep).
    static bool readFilterText(const std::string& text, CNoFilter& into);
    // Gives the filter tree the children of read.
    void replaceFilterTree(CNoFilter& read);
    bool replaceFilterTree(const std::string& text);

    CCrawlEngine& m_engine;
    CLinkNode m_root;
    std::int32_t m_batchMode = 0;
    std::int32_t m_busy = 0;
    COskavelDocTreeView* m_pTreeView = nullptr;
    COskavelDocView* m_pDetailsView = nullptr;
    std::string m_title;
    std::function<void(const std::string&)> m_titleListener;
    std::function<void()> m_filterTreeListener;
};
