#pragma once
// The per-site list of every file a download knows of and its two hash indexes. Its
// files in the bookkeeping folder, "FileList.dat" and the older "FileList.cfg", are read
// and written by the members in FileListFile.cpp.
//
// Window thread only. The list owns its records; a record's address stays valid until
// the list is cleared or destroyed (records live in fixed-size blocks, never moved).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vantrel/engine/store/Pages.h"
#include "vantrel/engine/store/SharedText.h"

// Download status of one entry. 8 bits; a damaged file can bring a number outside
// 0..18, which is kept as it is and written back without a stored name.
enum class TFileStatus : uint8_t {
    NewWaiting = 0,
    Downloading = 1,
    Success = 2,
    Failed = 3,
    TooLarge = 4,
    TooSmall = 5,
    TooOld = 6,
    WrongType = 7,
    Aborted = 8,
    OldWaiting = 9,
    TimedOut = 10,
    StreamError = 11,
    CantConnect = 12,
    SocketError = 13,
    FilteredOut = 14,
    CantResolve = 15,
    NetworkError = 16,
    ConnectError = 17,
    CreateError = 18,
};
constexpr int kFileStatusCount = 19;

// Name written as HumanStatus; "" outside 0..18.
const char* FileStatusStoredName(TFileStatus s);
// What lists show, and the hint / report description; "" outside 0..18.
const char* FileStatusText(TFileStatus s);
const char* FileStatusDescription(TFileStatus s);
// Stored name (exact letter case) back to the status; false when unknown.
bool FileStatusFromStoredName(std::string_view name, TFileStatus& out);
// A local copy exists and is current.
inline bool IsDownloaded(TFileStatus s) { return s == TFileStatus::Success || s == TFileStatus::TooOld; }

// Bits of TFileData::FileFlags.
enum : uint8_t {
    ffNewExtension = 1,  // the local name already carries its new extension
    ffReprocessed = 2,   // set by the re-processing scan
};

// One file of a site download. Change URL and Destination of an entry that is in a
// list through TFileList::SetURL / SetDestination so that the indexes follow.
struct TFileData {
    std::string URL;           // absolute, without "#" part
    std::string Destination;   // full local path
    TSharedText FileType;      // content type as received
    TSharedText ReasonPhrase;  // reason phrase or the worker's result text
    double FileDate = 0;       // day count since 1899-12-30; 0 = unknown
    int32_t Retries = 0;
    int32_t Level = 0;
    int32_t ServerHops = 0;
    int32_t SubServerLevel = 0;
    int32_t FileSize = 0;  // -1 = unknown
    int32_t StatusCode = 0;
    int32_t Referer = -1;  // index of the linking entry; -1 = none
    int32_t RedirectsTo = -1;
    int32_t RedirectsTo2 = -1;
    int32_t SocketError = 0;
    TFileStatus Status = TFileStatus::Success;
    bool InProgress = false;
    uint8_t FileFlags = 0;
    bool HasFile = false;
    bool NewFile = false;
};

// Thrown by TFileList for a malformed "FileList.cfg" and for errors that reach the caller.
namespace plat {
class TPendingFile;
}

class EFileListError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TFileList {
  public:
    // Receives the list's event-log lines.
    using TLogFunc = std::function<void(const std::string& line)>;

    TFileList();
    ~TFileList();
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    // Event-log lines go here; unset, they go to the program's event log.
    void SetLog(TLogFunc log) { log_ = std::move(log); }

    // Empties the list and both indexes.
    void Clear();
    int Count() const { return count_; }
    // Throws std::out_of_range for an index outside the list.
    TFileData* GetEntry(int index);
    const TFileData* GetEntry(int index) const;

    // Appends a new entry (NewWaiting, FileSize -1, no file of its own) and indexes it.
    // The address is stored cut before its first "#", the same key that the lookups
    // use. An address that is in the list already throws EFileListError
    // ("ThtHashTableLinear.Insert: duplicate key") and appends nothing.
    // Returns the new entry's index.
    int Add(std::string_view url, std::string_view destination, int32_t level, int32_t serverHops,
            int32_t subServerLevel, int32_t referer, uint8_t fileFlags);
    // Appends an empty record (Success, numbers 0, Referer and redirects -1) without
    // indexing it; fill its URL and Destination through SetURL / SetDestination.
    TFileData* NewEntry();

    // Address cut before its first "#", then an exact, case-sensitive lookup.
    int IndexOfURL(std::string_view address) const;
    // The same for a key that has no "#" part (as AddressKey gives it).
    int IndexOfKey(std::string_view key) const;
    TFileData* FindByURL(std::string_view address);
    // Exact lookup; of several entries with one local name, the one that brought it first.
    int IndexOfDestination(std::string_view name) const;
    TFileData* FindByDestination(std::string_view name);

    // Change the address / local name of an entry and keep both indexes in step.
    // When the entry held a key that others share, the key passes to the lowest of them;
    // a new key already held by another entry stays with that entry.
    void SetURL(int index, std::string_view url);
    void SetDestination(int index, std::string_view name);

    // A copy that was moved (restored elsewhere, copied with its list) still names the
    // folder it was made in: the entries below that old folder are read as lying below
    // siteFolder, where the list now is. The old folder is the one under which most of
    // the listed files are found in siteFolder. Returns the old folder ("" when every
    // entry lies below siteFolder already, or none is found there).
    std::string RebaseDestinations(const std::string& siteFolder);

    // The downloaded entry at the end of the redirect chain of rec, or null (chains
    // deeper than 100 give null).
    TFileData* ResolveRedirects(const TFileData* rec);
    // Whether entry e is reached from entry 0 through redirect links.
    bool IsRootRedirect(int e) const;
    // The local start page of a finished copy; "" when none.
    std::string GetRootFile();

    // path names "FileList.cfg": reads the ".dat" twin when it exists, else the older
    // form, else leaves the list unchanged. A malformed ".cfg" throws EFileListError.
    void LoadFromFile(const std::string& cfgPath);
    // Writes the ".dat" twin, then deletes an existing ".cfg". Throws EFileListError.
    // With later, the ".dat" twin is left written to its temporary name in *later, for
    // the caller to sync together with files of its own; FinishSave then renames it and
    // deletes the ".cfg" (and throws what SaveToFile would have).
    void SaveToFile(const std::string& cfgPath, plat::TPendingFile* later = nullptr);
    void FinishSave(const std::string& cfgPath, plat::TPendingFile& written);

    // Reads "FileList.dat", appending its entries. Never throws. A file that is damaged
    // (cut off, junk, unbalanced tags, values that do not convert) or cannot be read is
    // kept aside as path + ".bad" (or ".bad1", ".bad2", ...) before anything could
    // overwrite it; every entry that could be read is kept. Returns false then.
    bool ReadFileList(const std::string& path);
    // Writes "FileList.dat" through a temp file and a rename. Throws EFileListError
    // when the file cannot be written, and when path is a damaged list that could not be
    // kept aside (so the only copy is never replaced).
    void WriteFileListHTML(const std::string& path, plat::TPendingFile* later = nullptr);
    // Reads the older "FileList.cfg" form, appending its entries. Throws EFileListError
    // "Error in file: " + path on a malformed line (the file is kept aside first).
    void ReadOldFileList(const std::string& path);

    // Where the last damaged file read was kept; "" when none.
    const std::string& KeptAsidePath() const { return keptAside_; }

    // Internal to the reader: takes one "file" tag's attributes.
    struct TAttrView {
        std::string_view name;   // lower case
        std::string_view value;  // decoded
    };
    void EVTagDone(const TAttrView* attrs, size_t count);

    // Appends the text of one entry as written to "FileList.dat".
    static void AppendEntryText(std::string& out, const TFileData& rec);

  private:
    struct TIndex;
    static constexpr int kBlockShift = 14;
    static constexpr int kBlockSize = 1 << kBlockShift;

    TFileData& At(int i) {
        return static_cast<TFileData*>(blocks_[i >> kBlockShift].data())[i & (kBlockSize - 1)];
    }
    const TFileData& At(int i) const {
        return static_cast<const TFileData*>(blocks_[i >> kBlockShift].data())[i & (kBlockSize - 1)];
    }
    TFileData& Append();
    void IndexNew(int index);
    // While reading: makes ready the memory of the next records in one go instead of
    // a page at a time.
    void PrepareAhead();
    void DropLast();
    void Log(const std::string& line) const;
    bool KeepAside(const std::string& path);
    // Takes the entries in the writer's own form from the start of fd; returns the file
    // offset where they end, complete when that is the end of the file.
    size_t ReadRegularEntries(int fd, bool& damaged, bool& complete);
    // Sizes both indexes for count entries.
    void ReserveIndexes(uint32_t count);

    // Records are made in place as they are appended; the first block is on ordinary
    // pages so that a small list stays small.
    std::vector<FileListDetail::TPages> blocks_;
    int count_ = 0;
    std::unique_ptr<TIndex> address_;
    std::unique_ptr<TIndex> destination_;
    TLogFunc log_;
    std::string keptAside_;
    std::string unsafeToOverwrite_;  // a damaged list that could not be kept aside
    bool tagDamaged_ = false;
    bool reading_ = false;
    int prepared_ = 0;  // records below this have their memory ready
};
