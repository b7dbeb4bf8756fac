#pragma once
// What a link object needs of the crawl that runs it: the settings it reads, the filter tree,
// the queue, the redirect and visited maps, the views, the worker status, the robots cache
// and the transfer totals. The crawl engine implements it; tests use small fakes.
//
// Thread rules: every call may come from any worker thread at the same time.
#include <cstdint>
#include <string>

class CLinkNode;
class CRobotsCache;

// Option bits a link object reads (the engine's OptionFlags word).
enum LinkOption : std::uint32_t {
    kOptKeepLayout = 0x4,            // server and folder layout kept in local paths
    kOptSave = 0x8,                  // objects are saved below the save folder
    kOptLabelByTitle = 0x40,         // objects are labelled by page title
    kOptShowFiltered = 0x80,         // filtered objects stay visible
    kOptReadLocalCopy = 0x100,       // a saved local copy is read instead of the network
    kOptAskCredentials = 0x400,      // 401 and 407 open the credentials prompt
    kOptWriteInternetCache = 0x800,  // requests may write the internet cache
    kOptStripTags = 0x1000,          // pages are saved without their tags
    kOptRewriteLinks = 0x8000,       // links of saved pages are rewritten for local browsing
    kOptResume = 0x20000,            // partly saved bodies are resumed
    kOptKeepBareCr = 0x800000,       // off: a line feed follows each bare carriage return
    kOptGetRight = 0x1000000,        // large bodies go to the outside download manager
    kOptGetRightFolder = 0x2000000,  // ...into the manager's own folder (off: the copy's)
};

// The transfer totals a link object counts.
enum class LinkTransferCount { Processed, Binary, Failed, Skipped };

// The view hints a link object sends (message 1027's wParam).
inline constexpr int kHintObjectChanged = 2;
inline constexpr int kHintChildAdded = 3;

class CLinkEngine {
  public:
    virtual ~CLinkEngine() = default;

    // ---- settings (read whole; the window thread may change them between objects) ----
    virtual bool TestOption(std::uint32_t bit) const = 0;
    // Attempts each new object starts with (4).
    virtual int GetRetries() const = 0;
    virtual std::string GetSaveDirectory() const = 0;
    // Base64 of "user:password" for the root's server; empty when none.
    virtual std::string GetPassword() const = 0;
    // The same for the proxy.
    virtual std::string GetProxyPassword() const = 0;
    // "Accept: */*\r\nUser-Agent: ...\r\n", built when the crawl starts.
    virtual std::string GetRequestHeaders() const = 0;
    // ";" list of MIME types to save; empty: every type.
    virtual std::string GetSaveFileTypes() const = 0;
    // 0 running, 1 stopping, 2 aborted.
    virtual int GetStopState() const = 0;
    // Size in KB above which a body goes to the outside download manager.
    virtual int GetGetRightThreshold() const { return 250; }
    // Seconds one object's body may take to arrive ("Max Object Time", 3600); 0: no bound.
    virtual int GetMaxObjectTime() const { return 3600; }

    // ---- the crawl ----
    // The filter tree's verdict on link; reason is set when it fails.
    virtual bool PassesFilter(CLinkNode& link, std::string& reason) = 0;
    // Filters and queues link (see CLinkNode::ClaimForQueue); true when queued.
    virtual bool Enqueue(CLinkNode* link) = 0;
    // Records that oldUrl now leads to newUrl (redirect map and visited-URL alias).
    virtual void RecordRedirect(const std::string& oldUrl, const std::string& newUrl) = 0;
    virtual void NotifyViews(int hint, CLinkNode* link) = 0;
    virtual void StopCrawl(bool forced) = 0;
    // The calling worker's status text in the thread bar.
    virtual void SetWorkerStatus(const std::string& text) = 0;
    // The same with a text of the string table.
    virtual void SetWorkerStatusRes(unsigned id);
    virtual CRobotsCache& GetRobotsCache() = 0;
    // Adds one to a transfer total.
    virtual void CountTransfer(LinkTransferCount what) = 0;
    // Adds a network read to the elapsed and byte totals.
    virtual void AddTransferTime(double elapsedMs, double bytes) = 0;

    // ---- found links (defaults: nothing is shared between pages) ----
    // Registers a newly found object; a known address deletes node, sets it to the known
    // object and gives false.
    virtual bool RegisterLink(CLinkNode*& node) {
        (void)node;
        return true;
    }
    // The object registered under url (without "#fragment"), or null.
    virtual CLinkNode* FindLink(const std::string& url) const {
        (void)url;
        return nullptr;
    }
    // The same for an address in the form CanonicalUrl gives and without "#": it is its own key.
    virtual CLinkNode* FindCanonicalLink(const std::string& url) const { return FindLink(url); }
    // The address url once redirected to; false when it never did.
    virtual bool FindRedirect(const std::string& url, std::string& target) const {
        (void)url;
        (void)target;
        return false;
    }
    // The local file an object (owner: its own number, url: its address) is to be saved
    // under: path, unless another object of another address saves there, in which case a
    // name beside it that no one else has. One object never shares its file with another.
    // typed: the name was made for the type the reply told; a name made before (a page
    // "/dir" has no type extension yet) keeps no folder of that name from other objects.
    virtual std::string ClaimLocalPath(const std::string& path, std::uint64_t owner, const std::string& url,
                                       bool typed) {
        (void)owner;
        (void)url;
        (void)typed;
        return path;
    }
    // The address an object whose local name carries tag was registered under in this
    // process (see localnames::NameTag).
    virtual bool FindNameTag(const std::string& tag, std::string& url) const {
        (void)tag;
        (void)url;
        return false;
    }
    // The address local names are made from and read back against: the start address of
    // the crawl; "" before any crawl (an object then reads its names against itself).
    virtual std::string GetNamingRoot() const { return {}; }
    // The address of the object that path was given to in this process (by ClaimLocalPath).
    virtual bool FindLocalPathOwner(const std::string& path, std::string& url) const {
        (void)path;
        (void)url;
        return false;
    }
    // Keeps link for a later resumed crawl.
    virtual void AddToResumeList(CLinkNode* link) { (void)link; }
    // Saved pages' links to an object may have to change: it failed, or it was saved after
    // pages were made to name its address. The links are looked at when the crawl ends.
    virtual void LinkTargetsChanged() {}
};

// The engine link objects use. Not owned; set once before any link object is used (the
// process's engine sets itself). Without one, link objects use a stand-in with the default
// settings that queues nothing.
CLinkEngine& LinkEngine();
CLinkEngine* SetLinkEngine(CLinkEngine* engine);  // returns the previous one

// The small shell icons of file names, which the window side provides.
class CLinkIconSource {
  public:
    virtual ~CLinkIconSource() = default;
    // Image index of the icon for a file called like path; open: the open variant.
    virtual int GetIconIndex(const std::string& path, bool open) = 0;
};
// Not owned; null: every object shows image 0.
CLinkIconSource* SetLinkIconSource(CLinkIconSource* source);
CLinkIconSource* GetLinkIconSource();
