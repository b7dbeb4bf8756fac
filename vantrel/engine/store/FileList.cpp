/*
 * Stores a site's file records in fixed-size blocks and finds them by address or by destination
 * through two hash indexes. A record's position is its identity: redirects and referers are kept
 * as positions, and single records are not removed. The indexes read keys back from the records,
 * so a key may change only through SetURL or SetDestination, which take the entry out of the index
 * first. Add indexes at once and refuses a known address, while NewEntry leaves the caller to fill
 * the record and then call IndexNew. On top of this sit the following of redirects and the moving
 * of destinations to a new site folder.
 */
#include "vantrel/engine/store/FileList.h"

#include <sys/mman.h>
#include <algorithm>
#include <array>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/core/Paths.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/store/HashTable.h"

// ---------------------------------------------------------------------------
// Statuses

namespace {

struct TStatusTexts {
    const char* stored;
    const char* text;
    const char* description;
};

// Indexed by the numeric value of TFileStatus, so rows must stand in the order of the enum.
// FileStatusFromStoredName turns a row's position back into a status; a row in the wrong place
// would mislabel statuses both ways.
constexpr std::array<TStatusTexts, kFileStatusCount> kStatus{{
    {"NewWaiting", "Queued, waiting", "A newly added file waiting to be downloaded."},
    {"Downloading", "Downloading", "File is currently being downloaded."},
    {"Success", "Successful", "File was downloaded successfully."},
    {"Failed", "Failed", "Failed due to a HTTP error (see HTTP status)."},
    {"TooLarge", "Too large", "File was larger than maximum file size specified."},
    {"TooSmall", "Too small", "File was smaller than minimum file size specified."},
    {"TooOld", "Too old", "File has not been updated since last download."},
    {"WrongType", "Wrong type", "The file is of a type which I was told not to download."},
    {"Aborted", "Aborted", "Operation aborted by the user."},
    {"OldWaiting", "Queued, waiting", "A file waiting to be checked for updates."},
    {"TimedOut", "Timed out", "The operation timed out."},
    {"StreamError", "Disk error", "An error occured writing to disk."},
    {"CantConnect", "Unable to connect", "I was unable to connect to the site."},
    {"SocketError", "Socket error", "A winsock error occured (see Socket error message)."},
    {"FilteredOut", "Filtered out", "The file was removed by a filter on the site."},
    {"CantResolve", "DNS error", "DNS error (I couldn't find the site)."},
    {"NetworkError", "Network error", "A network error occured."},
    {"ConnectError", "Error connecting", "I couldn't connect to the site."},
    {"CreateError", "Creation error", "There was an error creating a component I needed to use"},
}};

const TStatusTexts* StatusEntry(TFileStatus s) {
    // Unsigned, so one comparison covers both ends: a negative value would become a large one.
    auto i = static_cast<unsigned>(s);
    return i < kStatus.size() ? &kStatus[i] : nullptr;
}

}  // namespace

const char* FileStatusStoredName(TFileStatus s) {
    auto* e = StatusEntry(s);
    return e ? e->stored : "";
}
const char* FileStatusText(TFileStatus s) {
    auto* e = StatusEntry(s);
    return e ? e->text : "";
}
const char* FileStatusDescription(TFileStatus s) {
    auto* e = StatusEntry(s);
    return e ? e->description : "";
}
bool FileStatusFromStoredName(std::string_view name, TFileStatus& out) {
    for (size_t i = 0; i < kStatus.size(); ++i)
        if (name == kStatus[i].stored) {
            out = static_cast<TFileStatus>(i);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// Hashing

namespace {

std::string_view UrlKey(std::string_view address) { return address.substr(0, address.find('#')); }

}  // namespace

// ---------------------------------------------------------------------------
// TFileList indexes

// One index: the hash table holds the first entry that brought a key; entries that
// share a key with it wait in `others`, so a rename can pass the key on.
struct TFileList::TIndex {
    // Maps a key to one entry number, the holder. The table gets an entry's key by asking keyOf,
    // which reads the record itself.
    ThtHashTableLinear table;
    std::unordered_map<std::string, std::vector<int32_t>> others;

    explicit TIndex(ThtHashTableLinear::TKeyReader keyOf) : table(1000, WordHash, std::move(keyOf)) {}

    // False when another entry holds the key already (i then waits in `others`).
    bool Add(std::string_view key, int32_t i) {
        int32_t v;
        if (table.InsertIfAbsent(key, i, v)) return true;
        // An entry that already holds the key is not queued behind itself.
        if (v != i) others[std::string(key)].push_back(i);
        return false;
    }

    // Before entry i loses key.
    void Drop(std::string_view key, int32_t i) {
        int32_t v;
        if (!table.Find(key, v)) return;
        // The string for the lookup is built only when some key is shared at all, which keeps the
        // common case free of an allocation.
        auto it = others.empty() ? others.end() : others.find(std::string(key));
        // When the holder leaves, the lowest waiting number takes over. If 3 holds a name and 7
        // and 5 wait, dropping 3 makes 5 the holder and leaves 7 waiting. Without this, lookups
        // would miss files that still carry the name.
        if (v == i) {
            if (it != others.end()) {
                auto low = std::min_element(it->second.begin(), it->second.end());
                int32_t next = *low;
                it->second.erase(low);
                if (it->second.empty()) others.erase(it);
                table.Update(key, next);
            } else {
                table.Remove(key);
            }
        } else if (it != others.end()) {
            auto& v2 = it->second;
            v2.erase(std::remove(v2.begin(), v2.end(), i), v2.end());
            if (v2.empty()) others.erase(it);
        }
    }

    void Clear() {
        table.Clear();
        others.clear();
    }
};

// The key readers capture this, so both indexes are bound to this very list object.
TFileList::TFileList()
    : address_(std::make_unique<TIndex>([this](int32_t v) -> std::string_view { return At(v).URL; })),
      destination_(
          std::make_unique<TIndex>([this](int32_t v) -> std::string_view { return At(v).Destination; })) {}

TFileList::~TFileList() { Clear(); }

// Indexes go first because their keys live in the records. Records were built by placement new in
// raw blocks, so their destructors are called by hand before the blocks are freed.
void TFileList::Clear() {
    address_->Clear();
    destination_->Clear();
    for (int i = 0; i < count_; ++i) At(i).~TFileData();
    count_ = 0;
    blocks_.clear();
}

void TFileList::Log(const std::string& line) const {
    if (log_)
        log_(line);
    else
        GlobalLog().Add(line);
}

// The checked way in, for positions from outside; At is used inside where the range is already
// known.
TFileData* TFileList::GetEntry(int index) {
    if (index < 0 || index >= count_)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return &At(index);
}

const TFileData* TFileList::GetEntry(int index) const {
    return const_cast<TFileList*>(this)->GetEntry(index);
}

void TFileList::ReserveIndexes(uint32_t count) {
    address_->table.Reserve(count);
    destination_->table.Reserve(count);
}

// Adds a block when the next position falls just past the last one; with a shift of 10, say, that
// is first the case for block 1 at entry 1024. After DropLast the block is still there and is used
// again. The count rises only once the record is constructed. No index knows the new record yet.
TFileData& TFileList::Append() {
    const size_t block = static_cast<size_t>(count_) >> kBlockShift;
    if (block == blocks_.size()) blocks_.emplace_back(sizeof(TFileData) * kBlockSize, !blocks_.empty());
    if (reading_ && count_ >= prepared_) PrepareAhead();
    TFileData* r = new (&At(count_)) TFileData();
    ++count_;
    return *r;
}

// For a record from NewEntry, once its address and destination are filled in. Unlike Add it
// accepts an address that is already known: the later entry waits behind the holder.
void TFileList::IndexNew(int index) {
    TFileData& r = At(index);
    address_->Add(r.URL, index);
    destination_->Add(r.Destination, index);
}

// Has the kernel map the next stretch of a block in one call instead of one page fault at a time.
// With 4096-byte pages and 200-byte records, entry 50 starts at byte 10000, from is rounded down
// to 8192 and to is 73728. prepared_ then becomes 368, the entry at which Append calls again.
// Rounding down is needed because madvise wants a page-aligned start; both min calls keep the
// stretch inside its block.
void TFileList::PrepareAhead() {
    constexpr size_t kAhead = 64 * 1024;
    const size_t first = static_cast<size_t>(count_), block = first >> kBlockShift;
    const size_t offset = (first & (kBlockSize - 1)) * sizeof(TFileData);
    const size_t from = offset / FileListDetail::PageSize() * FileListDetail::PageSize();
    const size_t to = std::min(from + kAhead, sizeof(TFileData) * kBlockSize);
    ::madvise(static_cast<char*>(blocks_[block].data()) + from, to - from,
              MADV_POPULATE_WRITE);  // a hint only
    prepared_ = static_cast<int>(
        std::min((block << kBlockShift) + to / sizeof(TFileData), (block + 1) << kBlockShift));
}

// Only for a record that is in neither index, as none is updated here.
void TFileList::DropLast() {
    At(count_ - 1).~TFileData();
    --count_;
}

int TFileList::Add(std::string_view url, std::string_view destination, int32_t level, int32_t serverHops,
                   int32_t subServerLevel, int32_t referer, uint8_t fileFlags) {
    // The record is filled with its key before the insert, since the table reads keys from
    // records. The destination is indexed only after the address is accepted, so a refusal has
    // just the record to undo.
    TFileData& r = Append();
    const int index = count_ - 1;
    r.URL.assign(UrlKey(url));
    int32_t present;
    // A refused address leaves no record behind that no index knows.
    if (!address_->table.InsertIfAbsent(r.URL, index, present)) {
        DropLast();
        throw EFileListError("ThtHashTableLinear.Insert: duplicate key");
    }
    r.Destination.assign(destination);
    r.Status = TFileStatus::NewWaiting;
    r.Level = level;
    r.ServerHops = serverHops;
    r.SubServerLevel = subServerLevel;
    r.FileSize = -1;
    r.Referer = referer;
    // Other flag bits passed in are dropped.
    r.FileFlags = fileFlags & ffNewExtension;
    r.HasFile = false;
    // Unlike addresses, destinations may repeat; a later entry with the same name waits in the
    // index.
    destination_->Add(r.Destination, index);
    return index;
}

// Lookups do not find this entry until IndexNew is called for it.
TFileData* TFileList::NewEntry() { return &Append(); }

int TFileList::IndexOfURL(std::string_view address) const {
    int32_t v;
    return address_->table.Find(UrlKey(address), v) ? v : -1;
}

// Takes the key as it is, without cutting a fragment, so an address with '#' does not match an
// entry stored through Add or SetURL.
int TFileList::IndexOfKey(std::string_view key) const {
    int32_t v;
    return address_->table.Find(key, v) ? v : -1;
}

TFileData* TFileList::FindByURL(std::string_view address) {
    int i = IndexOfURL(address);
    return i < 0 ? nullptr : &At(i);
}

// When entries share a name this gives the one holding it in the index, and -1 when there is none.
int TFileList::IndexOfDestination(std::string_view name) const {
    int32_t v;
    return destination_->table.Find(name, v) ? v : -1;
}

TFileData* TFileList::FindByDestination(std::string_view name) {
    int i = IndexOfDestination(name);
    return i < 0 ? nullptr : &At(i);
}

void TFileList::SetURL(int index, std::string_view url) {
    TFileData& r = *GetEntry(index);
    // Copied before the record changes, since url may point into the very string being replaced.
    // Drop then needs the old address still in place. A new address that another entry holds
    // raises no error: this entry waits, and lookups go on giving the other.
    std::string key(UrlKey(url));
    address_->Drop(r.URL, index);
    r.URL = std::move(key);
    address_->Add(r.URL, index);
}

void TFileList::SetDestination(int index, std::string_view name) {
    TFileData& r = *GetEntry(index);
    // The same order as in SetURL, for the same reasons.
    std::string copy(name);
    destination_->Drop(r.Destination, index);
    r.Destination = std::move(copy);
    destination_->Add(r.Destination, index);
}

namespace {

// Goes to the far end of the chain first and falls back on the way home. With 0 to 4 to 9, entry 9
// is returned if downloaded, else 4 if that is, else 0. RedirectsTo2 is tried only when the first
// link yields nothing. The depth limit ends redirects that run in a circle.
TFileData* Resolve(TFileList& list, TFileData* rec, int depth) {
    if (!rec || depth > 100) return nullptr;
    auto entry = [&](int i) -> TFileData* { return i >= 0 && i < list.Count() ? list.GetEntry(i) : nullptr; };
    TFileData* found = nullptr;
    if (rec->RedirectsTo != -1) found = Resolve(list, entry(rec->RedirectsTo), depth + 1);
    if (!found && rec->RedirectsTo2 != -1) found = Resolve(list, entry(rec->RedirectsTo2), depth + 1);
    if (found) return found;
    return IsDownloaded(rec->Status) ? rec : nullptr;
}

bool RootRedirectTest(const TFileList& list, int i, int e, int depth) {
    // -1 is refused at once because it also means "no redirect" and would match entries without a
    // link. The starting entry itself does not count, only what its links reach.
    if (e == -1 || depth > 100 || i < 0 || i >= list.Count()) return false;
    const TFileData* r = list.GetEntry(i);
    if (r->RedirectsTo == e || r->RedirectsTo2 == e) return true;
    if (r->RedirectsTo != -1 && RootRedirectTest(list, r->RedirectsTo, e, depth + 1)) return true;
    return r->RedirectsTo2 != -1 && RootRedirectTest(list, r->RedirectsTo2, e, depth + 1);
}

}  // namespace

TFileData* TFileList::ResolveRedirects(const TFileData* rec) {
    return Resolve(*this, const_cast<TFileData*>(rec), 0);
}

// Position 0 is taken as the root; for an empty list the range test gives false.
bool TFileList::IsRootRedirect(int e) const { return RootRedirectTest(*this, 0, e, 0); }

// Takes the first entry in list order that leads to a downloaded file, so a failed root entry does
// not end the search. Empty when nothing was downloaded.
std::string TFileList::GetRootFile() {
    for (int i = 0; i < count_; ++i)
        if (TFileData* r = ResolveRedirects(&At(i))) return r->Destination;
    return {};
}

// Finds where the copy lay before it was moved and rewrites destinations to siteFolder. With
// siteFolder "/new/site" and the entry "/old/site/img/a.gif", the candidate "/old/site/" gets a
// vote if "/new/site/img/a.gif" exists. Returns the old folder with its final slash, or an empty
// string when nothing was changed.
std::string TFileList::RebaseDestinations(const std::string& siteFolder) {
    if (siteFolder.empty() || siteFolder[0] != '/') return {};
    const std::string folder = siteFolder.back() == '/' ? siteFolder : siteFolder + "/";
    auto outside = [&](const std::string& d) {
        // folder ends in a slash here, so "/new/site2/a" is not mistaken for a file in
        // "/new/site/". Relative and empty destinations are left alone.
        return !d.empty() && d[0] == '/' && d.compare(0, folder.size(), folder) != 0;
    };
    int first = -1;
    for (int i = 0; i < count_ && first < 0; ++i)
        if (outside(At(i).Destination)) first = i;
    if (first < 0) return {};
    // Each folder above the first such entry's file may be the old site folder; it wins by
    // how many entries below it have their file at the same place below siteFolder. A
    // bounded sample keeps a long list quick.
    constexpr int kSample = 400;
    const std::string& d = At(first).Destination;
    std::string best;
    int bestVotes = 0;
    // Candidates run from "/" down to the file's own folder, shortest first, which is why a tie
    // under >= goes to the deeper one.
    for (size_t slash = d.find('/'); slash != std::string::npos; slash = d.find('/', slash + 1)) {
        const std::string old = d.substr(0, slash + 1);
        if (old == folder) continue;
        int votes = 0, seen = 0;
        for (int i = first; i < count_ && seen < kSample; ++i) {
            const std::string& e = At(i).Destination;
            if (!outside(e) || e.compare(0, old.size(), old) != 0) continue;
            // Counts only entries below this candidate, so each candidate costs at most kSample
            // file checks.
            ++seen;
            if (plat::FileExists(folder + e.substr(old.size()))) ++votes;
        }
        // Of two folders that explain as many files, the deeper one: fewer of the old
        // folder's names are taken for folders of the copy.
        if (votes > 0 && votes >= bestVotes) {
            best = old;
            bestVotes = votes;
        }
    }
    if (best.empty()) return {};
    for (int i = 0; i < count_; ++i) {
        const std::string& e = At(i).Destination;
        // Moves the entries below the winning folder whether or not their file exists, since the
        // votes came from a sample. SetDestination keeps the index in step.
        if (outside(e) && e.compare(0, best.size(), best) == 0)
            SetDestination(i, folder + e.substr(best.size()));
    }
    return best;
}
