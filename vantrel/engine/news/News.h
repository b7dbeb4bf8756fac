#pragma once
// The news fetch: once per interval, and only after a site download has started
// since the program began (so a connection is known to be up), TInfo fetches the
// index "/info/index.txt" from the news server, merges it into its list of items,
// fetches every item's file into the news folder and hands the results to the main
// window through its events (pages to show, bookmarks to add or remove).
//
// The list with the state of every item lives in "News.dat"; the fetched index is
// kept as "NewNews.dat". Both are tag-shaped files read with the HTML tokenizer and
// written with the "FileList.dat" quoting rule (TagValue), to a temp name and renamed.
//
// Item names come from the server: every local name is confined to the news folder
// (no absolute path, drive form, "\", ".." or the program's own record files) and
// only http addresses are fetched.
//
// Window thread only; the downloader's timer drives GetNextFile and FileDone. Tests
// shorten that timer (Downloader->Timer) and the time-out (Downloader->SetTimeOutMs)
// and set Clock.
#include "vantrel/engine/base/ObjectList.h"
#include "vantrel/engine/net/Downloader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Bits of TInfoItem::Types.
enum : uint8_t {
    itFile = 1,
    itNews = 2,    // a page to show
    itDelete = 4,  // removes the item with the same local file
};

// Values of TInfoItem::State.
enum : uint8_t {
    isQueued = 0,
    isDownloading = 1,
    isWaitingProcessing = 2,
    isProcessed = 3,
    isFailed = 4,
};

// Values of TInfoList::State.
enum : uint8_t {
    lsIdle = 0,
    lsFetchIndex = 1,
    lsFetchFiles = 2,
};

class TInfoItem {
  public:
    uint8_t State = isQueued;
    uint8_t Types = 0;
    int32_t Retries = 0;
    std::string RemoteFile;
    std::string LocalFile;  // relative to the news folder
    double Expires = 0;     // a date; up to 1 = never
    std::string CategoryPath;
    std::string CategoryName;
    int32_t ReleaseVersion = 0;
    int32_t BetaVersion = 0;
    bool Drop = false;  // transient mark of the merge
};

// The stored state names, for isQueued..isFailed.
const char* InfoStateName(uint8_t state);

class TInfoList {
  public:
    TObjectList<TInfoItem> Items;
    uint8_t State = lsIdle;

    // Appends the items of a news list file; a missing file adds nothing. Returns
    // false when the file was damaged (unreadable, cut off, badly encoded values):
    // what could be read is appended and *problem says what was wrong.
    bool LoadFromFile(const std::string& name, std::string* problem = nullptr);
    // The same for the file's bytes.
    bool LoadFromText(const std::string& text, std::string* problem = nullptr);
    // Writes to a temp name and renames it over name; throws std::runtime_error.
    void SaveToFile(const std::string& name) const;
    std::string SaveToText() const;

    // The first item whose LocalFile equals name, ignoring ASCII case; -1 when none.
    int IndexOfLocalFile(const std::string& name) const;
    void Delete(int index) { Items.Delete(index); }
    int Count() const { return Items.Count(); }
    TInfoItem* Item(int index) const { return Items.Get(index); }
};

// Why a local name from the server cannot be used below the news folder; "" when it can.
std::string NewsLocalNameProblem(const std::string& name);
// Only plain http addresses without blanks or control characters are fetched.
bool IsNewsRemoteFile(const std::string& address);

class TInfo {
  public:
    using TAddCategoryEvent =
        std::function<void(TInfo* sender, const std::string& categoryPath, const std::string& categoryName,
                           const std::string& localFile)>;
    using TRemoveCategoryEvent =
        std::function<void(TInfo* sender, const std::string& categoryPath, const std::string& categoryName)>;
    using TNewsEvent = std::function<void(TInfo* sender, const std::vector<std::string>& files)>;

    static constexpr const char* kDefaultNewsHost = "news.vantrel.invalid";
    static constexpr const char* kIndexPath = "/info/index.txt";
    static constexpr const char* kIndexFileName = "NewNews.dat";
    static constexpr int kMaxTries = 3;

    // folder: the news folder (items' local files and "NewNews.dat"); the program
    // folder when empty.
    explicit TInfo(const std::string& folder = {});
    // Stops the fetch and writes the list to StateFile (errors are logged).
    ~TInfo();
    TInfo(const TInfo&) = delete;
    TInfo& operator=(const TInfo&) = delete;

    std::unique_ptr<TDownloader> Downloader;  // one connection slot
    TInfoList List;
    bool Online = false;
    TDownloadClient* Client = nullptr;  // owned by Downloader
    std::string ProxyUsername, ProxyPort, Proxy, ProxyPassword;
    std::string StateFile;
    TAddCategoryEvent OnAddCategory;
    double LastUpdate = 0;  // end of the last complete fetch; below 1 = never
    double Interval = 1.0;  // days between fetches
    TRemoveCategoryEvent OnRemoveCategory;
    TNewsEvent OnNews;
    std::string Agent;
    // Fetching is allowed; while off nothing is handed to the downloader.
    bool AutoFetch = true;

    // The largest index read; a larger one is not merged (the server decides its size).
    int64_t MaxIndexSize = 256 * 1024;
    // An item's body beyond this ends the try as a failure.
    int64_t MaxItemSize = 16 * 1024 * 1024;
    // Host (and optional ":port") of the news server.
    std::string NewsHost = kDefaultNewsHost;
    // The clock ("now" as a day count); local time unless a test sets it.
    std::function<double()> Clock;
    // Where the fetch's log lines go (the event log unless set).
    std::function<void(const std::string& line)> OnLog;

    const std::string& Folder() const { return FFolder; }
    std::string IndexFile() const;
    // Folder + "/" + name.
    std::string LocalPath(const std::string& name) const;

    void SetAgent(const std::string& text);
    void SetProxy(const std::string& text);
    void SetProxyPort(const std::string& text);
    void SetProxyUser(const std::string& text);
    void SetProxyPassword(const std::string& text);
    // Reads a "News.dat" and appends its items. A damaged file is reported (log and
    // LoadProblem), what it held that could be read is kept, and the file itself is
    // kept aside as ".bad" before anything overwrites it. False when damaged.
    bool LoadState(const std::string& fileName);
    // Writes List to StateFile; throws std::runtime_error.
    void SaveState();
    const std::string& LoadProblem() const { return FLoadProblem; }
    void SetOnline(bool flag);
    void SetInterval(double days);
    void SetAutoFetch(bool flag);
    void FetchNow();
    void ShowCategories();

    void CheckSchedule();
    void GetNextFile(TDownloadClient* sender, TURLData& data, bool& found);
    void FileDone(TDownloadClient* sender, const TDownloadResult& result);
    void MergeIndex(const std::string& fileName);
    void ProcessFetched();
    void PurgeExpired();

  private:
    void Log(const std::string& line);
    double Now() const;
    void StopClient();
    bool KeepAside(const std::string& path);

    std::string FFolder;
    std::string FLoadProblem;
    std::string FUnsafeToOverwrite;  // a damaged list that could not be kept aside
    bool FStopping = false;          // our own stop: an abort is no failed try
    bool FIndexInFlight = false;
    TInfoItem* FCurrent = nullptr;  // the item being fetched
};
