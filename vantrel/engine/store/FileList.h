#pragma once
// The per-site list of every file a download knows of, its two hash indexes, and the
// list's files in the bookkeeping folder: "FileList.dat" (tag-shaped lines, written and
// read) and the older "FileList.cfg" (KEY=value lines, read only).
//
// Window thread only. The list owns its records; a record's address stays valid until
// the list is cleared or destroyed (records live in fixed-size blocks, never moved).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// A text held once for every record that holds it: content types and reason phrases
// repeat across a list, and eight bytes a record instead of a string's 32 keep a list of
// a million entries within its memory budget. Reads as a const std::string&.
class TSharedText {
  public:
    TSharedText() = default;
    TSharedText(std::string_view s) { assign(s); }
    TSharedText(const std::string& s) { assign(s); }
    TSharedText(const char* s) { assign(s); }
    TSharedText& operator=(std::string_view s) { return assign(s); }
    TSharedText& operator=(const std::string& s) { return assign(s); }
    TSharedText& operator=(const char* s) { return assign(s); }
    TSharedText& assign(std::string_view s);

    const std::string& str() const { return p_ ? *p_ : Empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return p_ == nullptr; }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }

    friend bool operator==(const TSharedText& a, const TSharedText& b) { return a.p_ == b.p_; }
    friend bool operator==(const TSharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const TSharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const TSharedText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& os, const TSharedText& t);

  private:
    static const std::string& Empty();
    const std::string* p_ = nullptr;  // in the process-wide pool; null = ""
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

namespace FileListDetail {
// Memory for the large arrays of the list straight from the system. Pages that were
// never written cost nothing, and with huge set an array asks for huge pages: at a
// million entries each look-up touches a slot and a record at random, and misses in
// the address translation then cost more than the reads themselves. The memory starts
// zeroed.
class TPages {
  public:
    TPages() = default;
    TPages(size_t bytes, bool huge);
    ~TPages();
    TPages(TPages&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
    TPages& operator=(TPages&& o) noexcept;
    void* data() const { return data_; }

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// Reading "FileList.dat" takes entries in the writer's own form straight from the file
// and leaves the rest to the tokenizer; on, everything goes through the tokenizer (the
// tests and the fuzz target compare the two).
void SetGeneralReaderOnly(bool on);
}  // namespace FileListDetail

// String -> 32-bit hash of the file list's indexes. Below 2^28, never negative.
uint32_t ElfHash(std::string_view key);
// Smallest prime >= n for n up to 16,801,801 (4099 squared); an odd n above that is
// returned as it is.
uint32_t NextPrime(uint32_t n);

// Open-addressing hash table with linear probing, a prime number of slots and growth
// before it is two thirds full.
//
// A table keeps its own copy of every key, unless it is given a key reader: then a
// slot holds only the value and six bits of the key's hash, and the key of a slot is
// read back through the reader from its value. The file list uses that form because its
// records hold every key already; copying them would double the list's memory.
class ThtHashTableLinear {
  public:
    using THashFunc = uint32_t (*)(std::string_view);
    using TKeyReader = std::function<std::string_view(int32_t value)>;
    using TDisposeItem = std::function<void(std::string_view key, int32_t value)>;

    ThtHashTableLinear(uint32_t requestedCapacity, THashFunc hash, TKeyReader keyOf = {});
    ~ThtHashTableLinear();
    ThtHashTableLinear(const ThtHashTableLinear&) = delete;
    ThtHashTableLinear& operator=(const ThtHashTableLinear&) = delete;

    // Every slot in use goes to OnDisposeItem (when set); then all slots are empty.
    void Clear();
    // Found -> true and its value; else false and value 0.
    bool Find(std::string_view key, int32_t& value) const;
    // Throws std::runtime_error "ThtHashTableLinear.Insert: duplicate key" /
    // "ThtHashTableLinear.Insert: table is full".
    void Insert(std::string_view key, int32_t value);
    // Grows now, along the usual sizes, so that count keys fit without growing again.
    void Reserve(uint32_t count);
    // Inserts when the key is absent (true); otherwise false and the present value.
    bool InsertIfAbsent(std::string_view key, int32_t value, int32_t& present);
    // Marks the key's slot deleted; false when absent.
    bool Remove(std::string_view key);
    // Gives a present key a new value; false when absent.
    bool Update(std::string_view key, int32_t value);

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    // Probes of the last search (statistics only).
    uint32_t ProbeCount() const { return probeCount_; }

    TDisposeItem OnDisposeItem;

  private:
    friend class TFileList;
    // Insert with the key's hash already known.
    bool InsertIfAbsentHashed(std::string_view key, uint32_t hash, int32_t value, int32_t& present);

    // Five bytes a slot: the lists' memory is mostly their records, and the slots are
    // the rest. The tag holds the state in its top two bits and six bits of the key's
    // hash, which turn away nearly every other key without reading it.
#pragma pack(push, 1)
    struct TSlot {
        int32_t value;
        uint8_t tag;
    };
#pragma pack(pop)
    enum : uint8_t { kEmpty = 0, kDeleted = 1, kInUse = 2 };
    static uint8_t StateOf(uint8_t tag) { return tag >> 6; }
    static uint8_t MakeTag(uint8_t state, uint32_t hash) {
        return static_cast<uint8_t>((state << 6) | ((hash * 0x9E3779B1u) >> 26));
    }

    std::string_view KeyOfSlot(uint32_t i) const;
    uint32_t Hash(std::string_view key) const { return hashFunc_ ? hashFunc_(key) : 0; }
    // Found -> true and the slot; not found -> false and the slot to insert into
    // (the first deleted one met, else the empty one ending the search; -1 when full).
    bool FindPrim(std::string_view key, uint32_t hash, int64_t& slot) const;
    void Grow();
    void Rebuild(uint32_t newCapacity);  // same keys, fresh slots
    void Resize(uint32_t newCapacity);   // empty slots

    FileListDetail::TPages memory_;
    TSlot* table_ = nullptr;
    std::vector<std::string> keys_;  // own keys by slot, only without a key reader
    uint32_t count_ = 0;
    uint32_t deleted_ = 0;
    THashFunc hashFunc_;
    TKeyReader keyOf_;
    uint32_t capacity_ = 0;
    mutable uint32_t probeCount_ = 0;
};

// Thrown by TFileList for a malformed "FileList.cfg" and for errors that reach the caller.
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
    TFileData* FindByURL(std::string_view address);
    // Exact lookup; of several entries with one local name, the one that brought it first.
    int IndexOfDestination(std::string_view name) const;
    TFileData* FindByDestination(std::string_view name);

    // Change the address / local name of an entry and keep both indexes in step.
    // When the entry held a key that others share, the key passes to the lowest of them;
    // a new key already held by another entry stays with that entry.
    void SetURL(int index, std::string_view url);
    void SetDestination(int index, std::string_view name);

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
    void SaveToFile(const std::string& cfgPath);

    // Reads "FileList.dat", appending its entries. Never throws. A file that is damaged
    // (cut off, junk, unbalanced tags, values that do not convert) or cannot be read is
    // kept aside as path + ".bad" (or ".bad1", ".bad2", ...) before anything could
    // overwrite it; every entry that could be read is kept. Returns false then.
    bool ReadFileList(const std::string& path);
    // Writes "FileList.dat" through a temp file and a rename. Throws EFileListError
    // when the file cannot be written, and when path is a damaged list that could not be
    // kept aside (so the only copy is never replaced).
    void WriteFileListHTML(const std::string& path);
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

// Writing and reading attribute values of the tag-shaped files ("FileList.dat",
// "Sites.dat") so that every value reads back exactly through the tokenizer, which
// ends a quoted value at its quote, a CR or a LF and decodes nothing:
// - a value without a double quote, CR or LF is written between double quotes, as always;
// - else, one without a single quote, CR or LF between single quotes;
// - else the value is written between double quotes with "&" "\"" CR LF as "&amp;"
//   "&quot;" "&#13;" "&#10;", and the attribute's name gets the suffix "-enc", so that
//   values of files written before (which are never encoded) read as they stand.
namespace TagValue {
constexpr std::string_view kEncodedSuffix = "-enc";
// Appends " " + name + "=" + the quoted value.
void AppendAttr(std::string& out, std::string_view name, std::string_view value);
// Given an attribute's name and value as read: strips the suffix from name and decodes
// the value when the suffix is there. Returns false for a badly encoded value.
bool Decode(std::string_view& name, std::string_view value, std::string& decoded);
}  // namespace TagValue
