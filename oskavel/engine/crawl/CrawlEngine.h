#pragma once
// The crawl engine: the one crawl object of the process. It holds the settings and the
// option word, the filter tree, the visited-URL and redirect maps, the work queue with its
// workers, the resume list, the robots cache and the batch list; it starts, stops and resumes
// crawls and tells the views about changes.
//
// Locks: the engine lock (view notifications only), the visited-URL map, the queue and the
// robots cache each have their own, and no path holds two of them at once. The resume list,
// the redirect map and the settings texts have small locks of their own that nest with
// nothing. Numeric settings, the option word, the stop state and the deadline are atomic
// words; the settings texts change only while no crawl runs and are handed out as copies.
//
// Views: WM_VIEW_NOTIFY is a queued invocation on the thread of the notification window,
// in the order sent; what workers send while a hand-off is fresh goes with the next one, a
// few milliseconds later, so the window thread wakes once for many. Sent from that thread
// itself it runs before NotifyViews returns.
#include "oskavel/engine/crawl/DownloadQueue.h"
#include "oskavel/engine/crawl/LinkEngine.h"
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/engine/filter/RobotsCache.h"
#include "platform/inet/InternetSession.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CLinkNode;
class CFilterSubject;
class CEngineRelay;
class QObject;

namespace plat::inet {
class CInternetSession;
}

// The option word ("Flags"). Read by every thread, written whole on the window thread.
enum OptionFlags : std::uint32_t {
    OptCheckVersion = 0x1,
    OptLogDetails = 0x2,
    OptKeepLayout = 0x4,
    OptSaveObjects = 0x8,
    OptSaveAllTypes = 0x10,
    OptDialled = 0x20,
    OptTitleLabels = 0x40,
    OptShowFiltered = 0x80,
    OptReadLocalCopy = 0x100,
    OptTimeLimit = 0x200,
    OptAskPassword = 0x400,
    OptCacheWrite = 0x800,
    OptStripTags = 0x1000,
    OptHangUp = 0x2000,
    OptDial = 0x4000,
    OptRewriteLinks = 0x8000,
    OptUnused = 0x10000,
    OptResume = 0x20000,
    OptSound = 0x40000,
    OptTray = 0x80000,
    OptRestoreWindow = 0x100000,
    OptAnimateTray = 0x200000,
    OptGentleStop = 0x400000,
    OptKeepBareCR = 0x800000,
    OptGetRight = 0x1000000,
    OptGetRightFolder = 0x2000000,
};
inline constexpr std::uint32_t kDefaultOptionFlags = 16434397;  // 0xFAC4DD

enum StopState : int { StopRunning = 0, StopStopping = 1, StopAborted = 2 };

// wParam of WM_VIEW_NOTIFY.
enum ViewHint : int {
    HintClear = 1,
    HintObjectChanged = 2,
    HintChildAdded = 3,
    HintCrawlFinished = 4,
    HintCrawlStarted = 5,
    HintRebuildTree = 6,
};
inline constexpr int WM_VIEW_NOTIFY = 1027;

// What the tree view does with one WM_VIEW_NOTIFY (hint, object or null). Runs on the
// notification window's thread.
using ViewNotifyHandler = std::function<void(int hint, CLinkNode* object)>;

// A monotonic millisecond count (no wrap).
std::int64_t GetTickCount64();

// The settings a URL profile carries.
struct SettingsBlock {
    std::uint32_t optionFlags = kDefaultOptionFlags;
    std::string username;
    std::string proxyUsername;
    std::string password;       // base64 of "user:password", sent as Basic credentials
    std::string proxyPassword;  // the same for the proxy
    int threads = 2;
    std::string saveFileTypes;  // ";" list of MIME types to save; empty: every type
    int maxTotalTime = 1800;    // seconds
    std::string saveDirectory;
    std::string userAgent;
    int objectDelay = 0;  // seconds between objects with a single worker
    std::string logFile;
};

// The totals of the running crawl. Workers add to them at once; nothing is lost or torn.
class CTransferStats {
  public:
    static constexpr int kRingSize = 20;

    void Reset();
    // One read from the network: bytes and the time it took.
    void AddTransfer(double bytes, double elapsedMs);
    void CountProcessed(bool binary);
    void CountBinary();
    void CountFailed();
    void CountSkipped();

    double GetElapsed() const { return m_elapsed.load(); }
    double GetBytes() const { return m_bytes.load(); }
    int GetLinksProcessed() const { return m_linksProcessed.load(); }
    int GetBinary() const { return m_binary.load(); }
    int GetFailed() const { return m_failed.load(); }
    int GetSkipped() const { return m_skipped.load(); }

    // Takes a rate sample when more than 350 ms of read time and some bytes came since the
    // last one; the mean of the non-zero samples of the ring, 0 when there is none.
    double GetRate();
    // The summary line; with no read time the rate is 0.
    std::string FormatSummary() const;

  private:
    std::atomic<double> m_elapsed{0.0};
    std::atomic<double> m_bytes{0.0};
    std::atomic<int> m_linksProcessed{0};
    std::atomic<int> m_binary{0};
    std::atomic<int> m_failed{0};
    std::atomic<int> m_skipped{0};

    std::mutex m_ringLock;  // the ring and the last sample
    double m_ring[kRingSize] = {};
    int m_ringIndex = 0;
    double m_lastElapsed = 0.0;  // kept by Reset
    double m_lastBytes = 0.0;
};

// The process-wide totals.
CTransferStats& TransferStats();

// URL to object, case-sensitive keys, under a lock of its own. Does not own the objects.
// Every found link is looked up and few are stored: lookups share the lock, so the workers
// do not wait for each other to look.
class CLinkMap {
  public:
    CLinkMap();
    CLinkNode* Lookup(const std::string& url) const;
    void SetAt(const std::string& url, CLinkNode* node);
    // When an object is stored under known, it is stored under second as well, unless another
    // object is stored there already. Returns the object stored under second afterwards.
    CLinkNode* AddAlias(const std::string& known, const std::string& second);
    // The object stored under url, or else node stored under url; one locked step.
    CLinkNode* FindOrInsert(const std::string& url, CLinkNode* node);
    void RemoveAll();
    int GetCount() const;
    // Every stored object once (an object stored under several addresses counts once).
    std::vector<CLinkNode*> GetObjects() const;

  private:
    // Every link of every page is looked up here while new objects go in: split by the key's
    // hash, a store holds up only the look-ups of its own part, and the workers' look-ups do not
    // all meet on one lock. Each operation takes the lock of the part its key is in.
    static constexpr size_t kParts = 16;
    struct Part {
        mutable std::shared_mutex lock;
        std::unordered_map<std::string, CLinkNode*> map;
    };
    Part& partOf(const std::string& url) const;
    mutable std::array<Part, kParts> m_parts;
};

// The address without its "#fragment", in its CanonicalUrl form; the key of the visited-URL map.
std::string UrlMapKey(const std::string& url);

class CCrawlEngine : public CLinkEngine {
  public:
    CCrawlEngine();
    ~CCrawlEngine() override;
    CCrawlEngine(const CCrawlEngine&) = delete;
    CCrawlEngine& operator=(const CCrawlEngine&) = delete;

    // ---- crawl ----

    // Starts a crawl from root, or resumes the objects of the resume list; true when at
    // least one object was queued. Window thread.
    // keepTotals: the transfer totals go on from the crawl before (the later entries of a
    // batch, whose summary covers the whole batch).
    bool StartCrawl(CLinkNode* root, bool keepTotals = false);
    // Stops the running crawl: the queue goes to the resume list and workers take nothing
    // more. Any thread.
    void StopCrawl(bool forced) override;
    // A StopState.
    int GetStopState() const override { return m_stopState.load(); }
    void ResetStopState() { m_stopState = StopRunning; }
    // The end of the time limit of the running crawl, in GetTickCount64 time.
    std::int64_t GetDeadline() const { return m_deadline.load(); }
    // Filters and queues one object; false when it is not downloadable, or already queued
    // or being read (its queue claim is taken).
    bool Enqueue(CLinkNode* node) override;
    void AddToResumeList(CLinkNode* node) override;
    std::vector<CLinkNode*> GetResumeList() const;
    int GetResumeCount() const;
    // Forgets the resume list (a new root).
    void ClearResumeList();

    CDownloadQueue& GetQueue() { return m_queue; }
    CRobotsCache& GetRobotsCache() override { return m_robots; }

    // ---- objects ----

    // Registers a newly found object. When an object is known under its address (without
    // "#fragment"), node is deleted, set to the known object and the result is false.
    // Otherwise node is stored (and written to the URL log when it is open); true. Find and
    // insert are one locked step, so two workers never register two objects for one address.
    bool RegisterLink(CLinkNode*& node) override;
    CLinkNode* FindLink(const std::string& url) const override;
    CLinkNode* FindCanonicalLink(const std::string& url) const override { return m_links.Lookup(url); }
    void RecordRedirect(const std::string& oldUrl, const std::string& newUrl) override;
    // The address url once redirected to; false when it never did.
    bool FindRedirect(const std::string& url, std::string& target) const override;
    CLinkMap& GetLinkMap() { return m_links; }
    void ClearRedirects();
    void LinkTargetsChanged() override { m_linksToMend = true; }
    std::string ClaimLocalPath(const std::string& path, std::uint64_t owner, const std::string& url,
                               bool typed) override;
    bool FindLocalPathOwner(const std::string& path, std::string& url) const override;
    bool FindNameTag(const std::string& tag, std::string& url) const override;
    std::string GetNamingRoot() const override;
    // For tests: the claims of local files are forgotten, as a new process starts.
    void ForgetLocalPathClaims();
    // Mends the saved pages whose links name objects by a local name they left when they were
    // redirected after the page was read, or name a file the copy does not have because the
    // object failed (or name the address of one that is saved now); a pass over those pages
    // only, and none when, since the last pass, nothing was redirected or failed and nothing
    // whose address a page names was saved. The last worker of a crawl runs it as it ends.
    void UpdateMovedLinks();

    // ---- views ----

    // The tree view's window and what it does with a notification; null clears it.
    void SetNotifyWindow(QObject* window, ViewNotifyHandler handler);
    // hint: a ViewHint.
    void NotifyViews(int hint, CLinkNode* node) override;
    // "%d pending" or "%d to resume" (the entries of the resume list that are neither
    // filtered nor excluded now).
    std::string GetQueueText() const;

    // ---- filter ----

    CNoFilter& GetFilterRoot() { return m_filterRoot; }
    bool PassesFilter(CFilterSubject* object, std::string& reason);
    bool PassesFilter(CLinkNode& link, std::string& reason) override;
    // Replaces the filter tree by the saved filter name of section "Saved Filters"; false,
    // changing nothing, when the name is unknown or its text does not read as a tree.
    bool LoadSavedFilter(const std::string& name);

    // ---- settings ----

    SettingsBlock GetSettings() const;
    void SetSettings(const SettingsBlock& settings);
    void CopySettings(const CCrawlEngine& other);

    bool TestOption(std::uint32_t bit) const override { return (m_optionFlags.load() & bit) != 0; }
    void SetOption(std::uint32_t bit, bool on);
    bool ToggleOption(std::uint32_t bit);
    std::uint32_t GetOptionFlags() const { return m_optionFlags.load(); }
    void SetOptionFlags(std::uint32_t flags) { m_optionFlags = flags; }
    static std::uint32_t GetDefaultOptionFlags() { return kDefaultOptionFlags; }

    std::string GetSaveDirectory() const override;
    // For tests: the program sets the folder with the other settings (SetSettings).
    void SetSaveDirectory(const std::string& folder);
    std::string GetUsername() const;
    std::string GetProxyUsername() const;
    std::string GetPassword() const override;
    std::string GetProxyPassword() const override;
    std::string GetUserAgent() const;
    std::string GetSaveFileTypes() const override;
    std::string GetLogFile() const;
    std::string GetSoundFile() const;
    void SetSoundFile(const std::string& path);
    int GetThreads() const { return m_threads.load(); }
    void SetThreads(int threads);
    int GetObjectDelay() const { return m_objectDelay.load(); }
    int GetMaxTotalTime() const { return m_maxTotalTime.load(); }
    int GetRetries() const override { return m_retries.load(); }
    int GetGetRightThreshold() const override { return m_getRightThreshold.load(); }
    void SetGetRightThreshold(int kb) { m_getRightThreshold = kb; }

    // ---- requests ----

    // "Accept: */*\r\nUser-Agent: <agent or Oskavel>\r\n", built at every start.
    void BuildRequestHeaders();
    std::string GetRequestHeaders() const override;

    // ---- URL log and batches ----

    // Opens "oskavel_url.log" in folder ("" = the current folder) for appending; false
    // (silently) when it cannot be opened.
    bool OpenUrlLog(const std::string& folder = {});
    void SetBatchList(std::vector<std::string> list);
    // Adds entries at the end; the batch position stays.
    void AppendBatchList(const std::vector<std::string>& entries);
    std::vector<std::string> GetBatchList() const;
    // The next batch entry's index (0 before the first).
    int GetBatchIndex() const;
    bool NextBatchUrl(std::string& url);
    void ResetBatch(bool clear);

    // ---- outside services ----

    // Dials a connection when the settings ask for it; false: nothing is started. Unset,
    // a permanent connection is assumed.
    void SetDialer(std::function<bool()> dialer);
    // The once-per-run new-version check a worker makes before each download.
    using VersionCheck = std::function<void(CCrawlEngine& engine, plat::inet::CInternetSession* session,
                                            const std::string& url)>;
    void SetVersionCheck(VersionCheck check);
    // The prompt each worker's session asks after a 401 or 407 (the program's window shows
    // it); none: such an answer fails the object.
    void SetCredentialPrompt(plat::inet::CredentialPrompt prompt);
    // What the sessions ask: the answer given for a server (or proxy) and realm is kept, in
    // memory only, for the rest of the crawl and sent again when they ask for that realm; the
    // prompt is asked again only when the kept answer is refused. Empty without a prompt.
    plat::inet::CredentialPrompt GetCredentialPrompt() const;
    // Forgets the kept answers (a new crawl starts).
    void ForgetCredentials();
    void CheckForNewVersion(plat::inet::CInternetSession* session, const std::string& url);
    int GetMaxObjectTime() const override { return m_maxObjectTime.load(); }
    void SetMaxObjectTime(int seconds) { m_maxObjectTime = seconds; }
    // ---- what a link object reports ----

    void SetWorkerStatus(const std::string& text) override;
    void SetWorkerStatusRes(unsigned id) override;
    void CountTransfer(LinkTransferCount what) override;
    void AddTransferTime(double elapsedMs, double bytes) override;

    // Shows a worker's escaped error on the notification window's thread (the application's
    // thread when no window is set).
    void ReportWorkerError(const std::string& text);

  private:
    friend class CEngineRelay;
    struct Posted {
        int hint;
        CLinkNode* node;
        std::string error;  // a worker's error text instead of a notification
    };
    std::string settingText(const std::string CCrawlEngine::*field) const;
    void post(Posted message);
    void deliverPosted();

    // Held while a notification is posted; guards the target and the posted messages. The
    // messages go through this lock, not through the event itself, so every hand-off to the
    // window thread is ordered by a lock of our own.
    mutable std::recursive_mutex m_engineLock;
    QPointer<QObject> m_window;
    std::shared_ptr<ViewNotifyHandler> m_handler;
    std::unique_ptr<CEngineRelay> m_relay;  // lives on the window's thread
    std::vector<Posted> m_posted;
    bool m_deliveryPending = false;

    mutable std::shared_mutex m_redirectLock;  // asked for every link found; written per redirect
    std::unordered_map<std::string, std::string> m_redirects;
    // Set once the map holds an entry: until then no found link takes the lock to learn that.
    std::atomic<bool> m_anyRedirect{false};
    std::atomic<bool> m_linksToMend{false};
    CLinkMap m_links;
    CDownloadQueue m_queue;
    mutable std::mutex m_resumeLock;
    std::vector<CLinkNode*> m_resume;
    std::atomic<std::int64_t> m_deadline{0};
    CNoFilter m_filterRoot;
    CRobotsCache m_robots;

    mutable std::mutex m_settingsLock;  // the texts below
    std::string m_saveDirectory;
    std::vector<std::string> m_batch;
    std::string m_saveFileTypes;
    std::string m_username;
    std::string m_proxyUsername;
    std::string m_password;
    std::string m_proxyPassword;
    std::string m_requestHeaders;
    std::string m_userAgent;
    std::string m_logFile;
    std::string m_soundFile;

    std::atomic<int> m_retries{4};
    int m_batchIndex = 0;
    std::atomic<int> m_threads{2};
    std::atomic<int> m_objectDelay{0};
    std::atomic<int> m_maxTotalTime{1800};
    std::atomic<std::uint32_t> m_optionFlags{kDefaultOptionFlags};
    std::atomic<int> m_getRightThreshold{250};
    std::atomic<int> m_maxObjectTime{3600};
    // Local file -> the object and address saved there, for the life of the process, so
    // that a later root never overwrites an earlier root's file of another address.
    struct PathClaim {
        std::uint64_t owner;
        std::string url;
        bool typed;
    };
    // Looked up by the leading parts of a path as they stand in it, without a copy of each.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };
    mutable std::shared_mutex m_claimLock;
    std::unordered_map<std::string, PathClaim, PathHash, std::equal_to<>> m_claims;
    // the folders the claimed files lie in
    std::unordered_set<std::string, PathHash, std::equal_to<>> m_claimFolders;
    std::unordered_map<std::string, std::string> m_nameTags;  // tag of a local name -> address
    mutable std::shared_mutex m_namingLock;                   // read for every new object's name
    std::string m_namingRoot;
    std::atomic<int> m_stopState{StopRunning};

    std::function<bool()> m_dialer;
    VersionCheck m_versionCheck;
    plat::inet::CredentialPrompt m_credentialPrompt;  // under m_settingsLock
    bool answerCredentials(const plat::inet::CredentialRequest& request, std::string& user,
                           std::string& password);
    struct KeptAnswer {
        std::string user, password;
        std::uint64_t number = 0;  // which answer it is: a later one replaces a refused one
    };
    std::mutex m_answerLock;  // the kept answers
    std::unordered_map<std::string, KeptAnswer> m_answers;
    std::uint64_t m_answerCount = 0;
    std::mutex m_promptTurn;  // one prompt at a time, so one answer serves all who wait
    bool m_urlLogOpened = false;
};

// The process's engine; the engine of the link objects from its first use.
CCrawlEngine& GetCrawlEngine();
