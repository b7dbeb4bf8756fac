#pragma once
// One object of a crawl: the root page or anything a page links to or embeds. A node of the
// link tree (the tree owns its children); the filters see it through CFilterSubject.
//
// An object knows its address and local file, its state and counters, labels itself for the
// views, filters itself, and fetches itself on a worker's connection (Download): robots
// test, GET, the HTTP status (redirects, unchanged, credentials, retries, failures), then the
// body (ReadObjectBody).
//
// Thread rules: Download and what it calls run on the worker that took the object; the views
// read the object on the window thread meanwhile. Texts are replaced whole under the object's
// small lock and handed out as copies; numbers are atomic. Pending counts of a page are
// raised and lowered by several workers at once. A worker adds children to the page it reads
// under linkTreeLock(), which the window thread's walks over a subtree take as well.
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/TreeNode.h"
#include "oskavel/engine/crawl/LinkEngine.h"
#include "oskavel/engine/filter/FilterSubject.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

class COutputFile;
namespace plat::inet {
class CHttpConnection;
class CHttpFile;
}  // namespace plat::inet

// Flag word of an object.
enum LinkFlags : std::uint32_t {
    kLinkIncluded = 0x1,      // takes part in the crawl (the views' Exclude clears it)
    kLinkSaved = 0x2,         // the body was written to the local file
    kLinkLocalCopy = 0x4,     // the local copy is read instead of the network
    kLinkResumed = 0x8,       // the body was resumed from a partial local file
    kLinkEmbedded = 0x10,     // embedded object: queued at the head of the queue
    kLinkUnchanged = 0x20,    // unchanged since the local copy was saved
    kLinkFiltered = 0x40,     // filtered out; the info text holds the reason
    kLinkFlashParam = 0x100,  // found as a Flash movie parameter
    kLinkGetRight = 0x200,    // handed to the download manager
};

enum LinkStatus : int {
    kStatusPending = 0,
    kStatusReading = 1,
    kStatusComplete = 2,
    kStatusFailed = 3,
    kStatusRequeued = 4,  // a retry or redirect put it back; Download turns it into 0
};

// State of the If-Modified-Since date.
enum class DateStatus { Valid, Invalid, Null };

// Request flags of every object request (existing connection, keep connection, no automatic
// redirect, cache if the network fails, hyperlink; no cache write unless the option allows).
std::uint32_t GetRequestFlags();

// Guards the child arrays of the link tree while a crawl adds to them. Held for no more than
// an insertion or a read of the arrays; nothing else is locked inside it but the objects'
// text locks.
std::mutex& linkTreeLock();

class CLinkNode : public CTreeNode, public CFilterSubject {
  public:
    static constexpr std::size_t kReadBufferSize = 4096;
    // The local name of a folder's address ("dir/" is saved as "dir/default.html").
    static constexpr const char* kFolderFileName = "default.html";
    // The longest tag text a page scan holds; a longer "tag" is copied through as text.
    static constexpr std::size_t kMaxTagText = 64 * 1024;
    // Credentials prompts answered with "send again" for one request, at most.
    static constexpr int kMaxCredentialResends = 8;

    CLinkNode();
    ~CLinkNode() override;
    CLinkNode* AsLinkNode() final { return this; }

    // ---- set-up and naming ----
    // Prepares the object for url at depth; false when url is no HTTP or HTTPS address.
    bool Init(const std::string& url, int depth);
    // Parses url and recomputes server, object path, port, local path and label.
    bool SetUrl(const std::string& url);
    // The local path for server + object path below the save folder. Dots, empty segments
    // and control characters cannot lead out of it; false (local path unchanged) for an
    // empty text, no save folder, or a path that would leave the folder.
    bool MakeLocalPath(const std::string& text);
    // Once the reply tells the object's type: the local name ends in that type's extension
    // (pages and links that named the earlier one are mended when the crawl ends).
    void NameByType();
    // The local path made again, against the crawl's start address as it now is.
    void RenewLocalPath();
    void ReadLocalFileTime();
    // Appends the If-Modified-Since line when a local copy is read without resuming.
    void AppendIfModifiedSince(std::string& headers) const;
    void UpdateLabel();
    int RelabelTree();
    void AdjustPendingCount(bool up);

    // ---- filtering and admission ----
    void ApplyFilter();
    bool IsDownloadable() const;
    bool RefilterPending();
    void SetIncluded(bool included);
    // The queued/reading mark: set by the engine's Enqueue when it queues the object (false:
    // already queued or being read, do not queue again); cleared when Download ends and by
    // whatever takes the object out of the queue without downloading it (stop, resume list,
    // clearing the queue).
    bool ClaimForQueue();
    void ReleaseQueueClaim();
    bool IsClaimed() const { return claimed_.load(); }

    // ---- fetching ----
    virtual bool Download(plat::inet::CHttpConnection& connection);
    bool CheckRobots(plat::inet::CHttpConnection& connection);
    // Whether the object is on the server (scheme, host and port) the crawl started on.
    bool IsOnRootServer() const;
    // The worker could not connect for the object: it fails, counted and shown.
    void FailUnconnected();
    bool RequestObject(plat::inet::CHttpConnection& connection);
    // messageId: the string table's number of a retry text ("Timed out") that is logged, or
    // -1 for a redirect (no log line). true when the object was given back to the queue (when
    // Download ends).
    bool Retry(int messageId);
    void FormatHttpStatus(unsigned code);
    void DetectObjectKind(plat::inet::CHttpFile& request);
    void SniffObjectKind(plat::inet::CHttpFile& request);
    void SniffObjectKind(std::FILE* file);
    // Kind and MIME type of a body that starts with these bytes.
    static void SniffBytes(std::string_view first, ObjectKind& kind, std::string& mime);
    // The status text of a code: its name, or a class text with the number.
    static std::string HttpStatusText(unsigned code);

    // The body step and the queueing of the found links; run by Download.
    bool ReadObjectBody();
    void QueueChildren();

    // ---- page scanning ----
    // Where a page's bytes come from: the request, or a local copy.
    class CBodySource {
      public:
        virtual ~CBodySource() = default;
        // Up to count bytes; 0 at the end of the body.
        virtual unsigned Read(char* buffer, unsigned count) = 0;
    };
    // Reads a page chunk by chunk, turns its links into children (rewritten in the copy when
    // links are rewritten) and writes the copy to output (may be null). false when a filter
    // refuses the page on the way or the crawl is aborted.
    bool ScanHtmlPage(CBodySource& source, COutputFile* output);
    // The body copied as it comes; an empty body is a complete one.
    bool ReadBinaryBody(CBodySource& request, COutputFile* output);
    // A movie's links are found and rewritten on the way; false for anything but a whole
    // uncompressed movie.
    bool ReadFlashBody(CBodySource& request, COutputFile* output);
    // Thrown by the body's reads when the object is still arriving after the longest time one
    // object may take (seconds).
    struct EBodyTooSlow {
        int seconds;
    };
    // Whether a body cut short can be continued later from what was saved of it.
    bool IsResumableKind() const;
    // One tag's text without its angle brackets; rewritten in place. noFollow: a robots
    // nofollow tag was seen on this page (set here; no further tag makes children).
    void HandleHtmlTag(std::string& tag, bool& noFollow);
    bool AddChildFromAttribute(std::string& value, const std::string& tag, std::uint32_t flags,
                               bool eventHandler = false);
    CLinkNode* ResolveChildLink(std::string& value, bool& rewritten);
    // While the saved copy is read: a link value of the copy becomes the address it stands
    // for (a rewritten local name names the object saved there). False when that cannot be
    // told for certain; the page is then read from the server instead (or, when the server
    // says it is unchanged, the link is passed over).
    bool MapCopyLink(std::string& value);
    // generation (when given): the child's local path count that localText was made from;
    // added (when given): the child is new to the crawl and so already filtered.
    CLinkNode* AddChildLink(const std::string& link, std::string& localText,
                            std::uint32_t* generation = nullptr, bool* added = nullptr);
    bool RegisterChild(CLinkNode*& child);
    std::string FormatProgress() const;
    // The saved copy has the server's time (within 2 seconds), or the object is unchanged.
    bool IsLocalCopyCurrent() const;
    // An Internet Shortcut to the saved root page in folder (empty: the desktop), named after
    // the page's title.
    void WriteRootShortcut(const std::string& folder);

    // ---- links to objects that moved ----
    // How often the local path has changed since the object was made (a redirect, a
    // Content-Location), with the present path; each earlier path stays known by its count,
    // so a page that was written with it can still be found.
    std::uint32_t GetLocalPathGeneration(std::string* path = nullptr) const;
    std::string GetFormerLocalPath(std::uint32_t generation) const;
    // Whether a link of this saved page names a child by a local name the child has left, or
    // names a file the copy lacks, or names the address of a child that is saved now.
    bool HasMovedLinks() const;
    // Rewrites those links in the saved page: to the child's present local name, or to its
    // address when a filter keeps it out of the copy or it failed and the copy has no file of
    // it. A child not tried yet keeps what its links say: a resume fetches it. Only link values
    // inside tags change, and the file keeps its time. false when the page could not be
    // rewritten (logged).
    bool UpdateMovedLinks();

    // ---- views ----
    bool IsVisible() const override;
    void GetImages(int& image, int& selectedImage) const override;
    int GetOverlay() const override;
    // Opens the local file (local) or the address with the shell. A missing local file is
    // reported in a message box; only http and https addresses are handed over.
    bool OpenInShell(bool local);
    std::string GetText() const override { return GetLabel(); }

    // ---- CFilterSubject ----
    std::uint64_t GetLength() const override { return length_.load(); }
    bool GetLastModified(plat::TDateTime& date) const override;
    void SetIfModifiedSince(plat::TDateTime date) override;
    ObjectKind GetKind() const override { return static_cast<ObjectKind>(kind_.load()); }
    std::string GetMimeType() const override;
    std::string GetUrl() const override;
    std::string GetServer() const override;
    std::string GetPlainPath() const override;
    int GetDepth() const override { return depth_.load(); }
    int GetServerHops() override;
    std::uint32_t GetElapsedMs() const override { return elapsed_.load(); }
    std::string GetRootUrl() const override;
    std::string GetRootServer() const override;
    bool IsOnRootServerName() const override;
    std::string_view GetReadChunk() const override;
    std::uint64_t GetBytesRead() const override { return bytesRead_.load(); }

    // ---- fields ----
    std::uint32_t GetFlags() const { return flags_.load(); }
    bool HasFlag(std::uint32_t f) const { return (flags_.load() & f) != 0; }
    void SetFlags(std::uint32_t f) { flags_.fetch_or(f); }
    void ClearFlags(std::uint32_t f) { flags_.fetch_and(~f); }
    int GetPort() const { return port_.load(); }
    LinkStatus GetStatus() const { return static_cast<LinkStatus>(status_.load()); }
    void SetStatus(LinkStatus s) { status_.store(s); }
    void SetKind(ObjectKind k) { kind_.store(k); }
    int GetRetriesLeft() const { return retriesLeft_.load(); }
    void SetRetriesLeft(int n) { retriesLeft_.store(n); }
    int GetPendingChildren() const { return pending_.load(); }
    void SetLength(std::uint64_t n) { length_.store(n); }
    void SetBytesRead(std::uint64_t n) { bytesRead_.store(n); }
    void AddBytesRead(std::uint64_t n) { bytesRead_.fetch_add(n); }
    std::int64_t GetStartTick() const { return startTick_.load(); }
    void SetStartTick(std::int64_t t) { startTick_.store(t); }
    void SetElapsedMs(std::uint32_t ms) { elapsed_.store(ms); }
    FileTime GetServerTime() const { return FileTime(FileTime::duration(serverTime_.load())); }
    void SetServerTime(FileTime t) { serverTime_.store(t.time_since_epoch().count()); }
    FileTime GetLocalTime() const { return FileTime(FileTime::duration(localTime_.load())); }
    void SetLocalTime(FileTime t) { localTime_.store(t.time_since_epoch().count()); }
    bool GetIfModifiedSince(plat::TDateTime& date, DateStatus& status) const;

    std::string GetUrlAsFound() const;
    std::string GetLabel() const;
    std::string GetObjectPath() const;
    std::string GetInfoText() const;
    void SetInfoText(const std::string& text);
    void SetMimeType(const std::string& type);
    std::string GetBaseUrl() const;
    void SetBaseUrl(const std::string& url);
    std::string GetLocalPath() const;
    std::string GetTitle() const;
    void SetTitle(const std::string& title);
    std::string GetAuthorization() const;

    // The open request and local file (the worker's, while Download runs).
    plat::inet::CHttpFile* GetRequest() const { return request_.get(); }
    COutputFile* GetLocalFile() const { return localFile_.get(); }
    void SetLocalFile(std::unique_ptr<COutputFile> file);
    char* GetReadBuffer() { return readBuffer_.empty() ? nullptr : readBuffer_.data(); }
    // The first count bytes of the read buffer are the chunk just read.
    void SetReadChunkSize(std::size_t count) { readChunk_.store(count); }

  private:
    // This object and every link below it, read under linkTreeLock().
    std::vector<CLinkNode*> subtreeLinks();
    CLinkNode* parentLink() const;
    CLinkNode* rootLink() const;
    std::string linkReference() const;
    // The "Read file in" line of a body read to its end.
    void logReadTime() const;
    // After a body step that succeeded with saving on: what became of the object.
    void setSavedInfoText();
    void setText(std::string CLinkNode::*field, const std::string& value);
    std::string text(std::string CLinkNode::*field) const;
    const std::string& serverName() const;
    void closeRequest();
    void closeLocalFile();
    // Reads the saved copy instead of the body (binary copies are taken as they are).
    bool readLocalCopy(std::FILE* copy, bool countSkipped);
    // The address of a link of the saved copy (decoded: as a browser reads the value).
    bool copyLinkAddress(const std::string& decoded, std::string& address) const;
    // HandleHtmlTag for a tag where a link name may stand (and not after a nofollow tag).
    void handleTagLinks(std::string& tag, bool& noFollow);
    // A body that did not arrive whole: its part is kept for resuming, or dropped.
    void keepOrDropPartial(COutputFile* file);
    // Before the request: the part a body cut short left, when the rest can be asked for.
    void prepareResume();
    // A 206 reply: whether it continues the saved part (false: requeued, part dropped).
    bool acceptResume();
    bool becomeAliasOf(CLinkNode* known, const std::string& message);
    // The local path becomes path (the earlier one stays known), and so does every alias's.
    void storeLocalPath(const std::string& path);
    // True when Authorization may go to this object's server: scheme, host and port of the
    // root's address.
    bool sameOriginAsRoot() const;
    // A request that never reached its server: logged with the server's name; on the root's
    // server, or with the network down, the crawl stops (forced) and the object waits to
    // be resumed, otherwise the object fails.
    void ConnectionFailed(std::uint32_t error, const std::string& message, bool networkDown);
    bool handleRedirect();
    // A link of this page was written with child's local path of that count, or with the
    // child's address (address not empty: the text written); viaBase: relative to the local
    // copy of the page's base.
    struct LinkedName {
        CLinkNode* child;
        std::uint32_t generation;
        bool viaBase;
        std::string address;
    };
    // address: what the page's link says when it names the child's address, not a file.
    void rememberLinkedName(CLinkNode* child, std::uint32_t generation, bool viaBase,
                            const std::string& address = {});
    std::vector<LinkedName> linkedNames() const;
    void compactLinkedNames();
    void GetRealUrl();
    bool sendRequest();
    void recordRedirect(const std::string& oldUrl, const std::string& newUrl);

    std::atomic<std::uint32_t> flags_{0};
    std::atomic<int> port_{80};
    std::unique_ptr<COutputFile> localFile_;
    std::unique_ptr<plat::inet::CHttpFile> request_;

    // Guards the texts, the If-Modified-Since date and the lists. Read far more often than
    // written, and by every worker (the root's server for each link found): readers share it.
    mutable std::shared_mutex textLock_;
    std::string url_;
    std::string urlAsFound_;
    std::string label_;  // without the pending count, which GetLabel adds
    // The server name, read without the text lock: the filters ask for it, and for the
    // root's, for every link found, and a lock every worker takes for that is a lock every
    // worker waits on. Null: no server. Points into the process's table of server names.
    std::atomic<const std::string*> server_{nullptr};
    std::string object_;
    std::string info_;
    std::string mime_;
    std::string nameMime_;  // the type the local name was made for; "" until the reply
    std::string baseUrl_;
    std::string localPath_;
    std::string title_;
    std::string authorization_;
    plat::TDateTime ifModifiedSince_ = 0;
    DateStatus ifModifiedSinceStatus_ = DateStatus::Null;
    std::vector<std::string> formerPaths_;      // earlier local paths, oldest first
    std::vector<LinkedName> linkedNames_;       // the page's links written with a local name
    std::vector<CLinkNode*> aliases_;           // objects redirected to this one, saved as it
    std::vector<CLinkNode*> linkedKnown_;       // objects found before that this body links too
    std::atomic<CLinkNode*> aliasOf_{nullptr};  // the object this one was redirected to

    std::atomic<int> kind_{KindUnknown};
    std::atomic<int> status_{kStatusPending};
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<std::uint64_t> length_{0};
    std::atomic<std::int64_t> startTick_{0};
    std::atomic<std::uint32_t> elapsed_{0};
    std::atomic<FileTime::rep> serverTime_{0};
    std::atomic<FileTime::rep> localTime_{0};
    std::atomic<int> depth_{0};
    std::atomic<int> serverHops_{-1};
    std::atomic<int> retriesLeft_{4};
    std::atomic<int> pending_{0};
    std::vector<char> readBuffer_;
    std::atomic<std::size_t> readChunk_{0};

    std::uint64_t claimId_ = 0;     // this object's number for its local file claim
    std::uint64_t resumeFrom_ = 0;  // bytes of a partial copy the request asks the rest of
    // Reading the saved copy: all its links told so far (Known); one that cannot be told
    // stopped the read (Unknown: the server is asked instead); the server was asked, and a
    // copy it says is unchanged is read passing such links over (PassOver).
    enum class CopyLinks { Known, Unknown, PassOver };
    CopyLinks copyLinks_ = CopyLinks::Known;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> linkedByAddress_{false};           // a saved page was made to name the address
    std::atomic<bool> keepForResume_{false};             // a stop left the object undecided: resume it
    std::atomic<bool> requeue_{false};                   // a retry wants the object queued when Download ends
    plat::inet::CHttpConnection* connection_ = nullptr;  // while Download runs

    // The worker's, while Download runs: the charset the body being read names ("" none), and
    // whether the body was read to its end, saved or not.
    std::string linkCharset_;
    bool linksFound_ = false;
};
