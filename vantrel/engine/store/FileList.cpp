#include "vantrel/engine/store/FileList.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <unordered_set>

#include "platform/core/Paths.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/html/CharSource.h"
#include "vantrel/engine/html/ParseHTML.h"

// ---------------------------------------------------------------------------
// Statuses

namespace {

struct TStatusTexts {
    const char* stored;
    const char* text;
    const char* description;
};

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
// Shared texts

namespace {
std::mutex gTextsLock;
// Looked up by view, so that a text already held costs no string of its own.
struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using TTextSet = std::unordered_set<std::string, TTextHash, std::equal_to<>>;
TTextSet& Texts() {
    static auto* texts = new TTextSet();  // lives as long as the process
    return *texts;
}
}  // namespace

TSharedText& TSharedText::assign(std::string_view s) {
    if (s.empty()) {
        p_ = nullptr;
        return *this;
    }
    std::lock_guard<std::mutex> lock(gTextsLock);
    auto& texts = Texts();
    auto it = texts.find(s);
    p_ = it != texts.end() ? &*it : &*texts.emplace(s).first;
    return *this;
}

const std::string& TSharedText::Empty() {
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& os, const TSharedText& t) { return os << t.str(); }

// ---------------------------------------------------------------------------
// Hashing

uint32_t ElfHash(std::string_view key) {
    uint32_t h = 0;
    // Without the test on g: with g zero both steps change nothing, and a branch
    // that goes either way at random costs more than the two operations.
    for (unsigned char c : key) {
        h = (h << 4) + c;
        uint32_t g = h & 0xF0000000u;
        h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

namespace {

// ElfHash of two keys at once: each step waits on the one before, so two chains side by
// side take little longer than one.
void ElfHash2(std::string_view a, std::string_view b, uint32_t& ha, uint32_t& hb) {
    auto step = [](uint32_t h, unsigned char c) {
        h = (h << 4) + c;
        const uint32_t g = h & 0xF0000000u;
        return (h ^ (g >> 24)) & ~g;
    };
    uint32_t x = 0, y = 0;
    const size_t both = std::min(a.size(), b.size());
    for (size_t i = 0; i < both; ++i) {
        x = step(x, static_cast<unsigned char>(a[i]));
        y = step(y, static_cast<unsigned char>(b[i]));
    }
    for (size_t i = both; i < a.size(); ++i) x = step(x, static_cast<unsigned char>(a[i]));
    for (size_t i = both; i < b.size(); ++i) y = step(y, static_cast<unsigned char>(b[i]));
    ha = x;
    hb = y;
}

// The 565 primes from 2 to 4099.
const std::vector<uint32_t>& SmallPrimes() {
    static const std::vector<uint32_t> primes = [] {
        std::vector<uint32_t> p;
        std::vector<bool> composite(4100, false);
        for (uint32_t i = 2; i <= 4099; ++i) {
            if (composite[i]) continue;
            p.push_back(i);
            for (uint32_t j = i * i; j <= 4099; j += i) composite[j] = true;
        }
        return p;
    }();
    return primes;
}

}  // namespace

uint32_t NextPrime(uint32_t n) {
    if (n == 2) return 2;
    if (n % 2 == 0) ++n;
    const auto& primes = SmallPrimes();
    if (n <= 4099) return *std::lower_bound(primes.begin(), primes.end(), n);
    if (n > 16801801u) return n;
    for (uint32_t c = n;; c += 2) {
        auto root = static_cast<uint32_t>(std::lround(std::sqrt(static_cast<double>(c))));
        bool prime = true;
        for (size_t i = 1; i < primes.size() && primes[i] <= root; ++i)
            if (c % primes[i] == 0) {
                prime = false;
                break;
            }
        if (prime) return c;
    }
}

// ---------------------------------------------------------------------------
// Large arrays

namespace FileListDetail {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
size_t PageSize() {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}
}  // namespace

TPages::TPages(size_t bytes, bool huge) {
    if (bytes == 0) return;
    size_ = (bytes + PageSize() - 1) / PageSize() * PageSize();
    huge = huge && size_ >= kHugePage;
    // Room to start at a huge-page boundary; the unused head and tail go back.
    const size_t reserve = huge ? size_ + kHugePage : size_;
    void* p = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        size_ = 0;
        throw std::bad_alloc();
    }
    if (huge) {
        auto base = reinterpret_cast<uintptr_t>(p);
        uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > base) ::munmap(p, aligned - base);
        uintptr_t end = aligned + size_, reservedEnd = base + reserve;
        if (reservedEnd > end) ::munmap(reinterpret_cast<void*>(end), reservedEnd - end);
        p = reinterpret_cast<void*>(aligned);
        ::madvise(p, size_, MADV_HUGEPAGE);  // only a hint: ordinary pages otherwise
    }
    data_ = p;
}

TPages::~TPages() {
    if (data_) ::munmap(data_, size_);
}

TPages& TPages::operator=(TPages&& o) noexcept {
    if (this != &o) {
        if (data_) ::munmap(data_, size_);
        data_ = o.data_;
        size_ = o.size_;
        o.data_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

}  // namespace FileListDetail

// ---------------------------------------------------------------------------
// ThtHashTableLinear

ThtHashTableLinear::ThtHashTableLinear(uint32_t requestedCapacity, THashFunc hash, TKeyReader keyOf)
    : hashFunc_(hash), keyOf_(std::move(keyOf)) {
    Resize(NextPrime(requestedCapacity < 1 ? 1 : requestedCapacity));
}

ThtHashTableLinear::~ThtHashTableLinear() { Clear(); }

void ThtHashTableLinear::Resize(uint32_t newCapacity) {
    capacity_ = newCapacity;
    // Fresh pages are zero: every slot empty.
    static_assert(kEmpty == 0);
    memory_ = FileListDetail::TPages(sizeof(TSlot) * capacity_, true);
    table_ = static_cast<TSlot*>(memory_.data());
    if (!keyOf_) keys_.assign(capacity_, std::string());
    count_ = 0;
    deleted_ = 0;
}

std::string_view ThtHashTableLinear::KeyOfSlot(uint32_t i) const {
    return keyOf_ ? keyOf_(table_[i].value) : std::string_view(keys_[i]);
}

void ThtHashTableLinear::Clear() {
    for (uint32_t i = 0; i < capacity_; ++i) {
        if (StateOf(table_[i].tag) == kInUse && OnDisposeItem) OnDisposeItem(KeyOfSlot(i), table_[i].value);
        table_[i] = TSlot{0, MakeTag(kEmpty, 0)};
        if (!keyOf_) std::string().swap(keys_[i]);
    }
    count_ = 0;
    deleted_ = 0;
}

bool ThtHashTableLinear::FindPrim(std::string_view key, uint32_t hash, int64_t& slot) const {
    // ElfHash gives addresses that differ only near their end (page-1.html, page-2.html)
    // neighbouring values, and linear probing would turn those into long runs of taken
    // slots; the values are scrambled before they pick the first slot.
    uint32_t mixed = hash;
    mixed ^= mixed >> 16;
    mixed *= 0x85EBCA6Bu;
    mixed ^= mixed >> 13;
    mixed *= 0xC2B2AE35u;
    mixed ^= mixed >> 16;
    const uint32_t start = capacity_ ? mixed % capacity_ : 0;
    const uint8_t want = MakeTag(kInUse, hash);
    int64_t firstDeleted = -1;
    uint32_t i = start;
    probeCount_ = 1;
    for (;;) {
        const TSlot& s = table_[i];
        const uint8_t state = StateOf(s.tag);
        if (state == kEmpty) {
            slot = firstDeleted >= 0 ? firstDeleted : i;
            return false;
        }
        if (state == kDeleted) {
            if (firstDeleted < 0) firstDeleted = i;
        } else if (s.tag == want && KeyOfSlot(i) == key) {
            slot = i;
            return true;
        }
        if (++i == capacity_) i = 0;
        if (i == start) {
            slot = firstDeleted;
            return false;
        }
        ++probeCount_;
    }
}

bool ThtHashTableLinear::Find(std::string_view key, int32_t& value) const {
    int64_t slot;
    if (FindPrim(key, Hash(key), slot)) {
        value = table_[slot].value;
        return true;
    }
    value = 0;
    return false;
}

void ThtHashTableLinear::Insert(std::string_view key, int32_t value) {
    int32_t present;
    if (!InsertIfAbsent(key, value, present))
        throw std::runtime_error("ThtHashTableLinear.Insert: duplicate key");
}

bool ThtHashTableLinear::InsertIfAbsent(std::string_view key, int32_t value, int32_t& present) {
    return InsertIfAbsentHashed(key, Hash(key), value, present);
}

bool ThtHashTableLinear::InsertIfAbsentHashed(std::string_view key, uint32_t hash, int32_t value,
                                              int32_t& present) {
    int64_t slot;
    if (FindPrim(key, hash, slot)) {
        present = table_[slot].value;
        return false;
    }
    if (slot < 0) throw std::runtime_error("ThtHashTableLinear.Insert: table is full");
    if (StateOf(table_[slot].tag) == kDeleted) --deleted_;
    table_[slot] = TSlot{value, MakeTag(kInUse, hash)};
    if (!keyOf_) keys_[slot].assign(key);
    ++count_;
    // Deleted slots lengthen every search like used ones, so they count towards the
    // fill limit too; a table that is mostly deleted slots is rebuilt at its size.
    if (3ull * (count_ + deleted_) > 2ull * capacity_) {
        if (3ull * count_ > 2ull * capacity_)
            Grow();
        else
            Rebuild(capacity_);
    }
    return true;
}

bool ThtHashTableLinear::Remove(std::string_view key) {
    int64_t slot;
    if (!FindPrim(key, Hash(key), slot)) return false;
    table_[slot] = TSlot{0, MakeTag(kDeleted, 0)};
    if (!keyOf_) std::string().swap(keys_[slot]);
    --count_;
    ++deleted_;
    return true;
}

bool ThtHashTableLinear::Update(std::string_view key, int32_t value) {
    int64_t slot;
    if (!FindPrim(key, Hash(key), slot)) return false;
    table_[slot].value = value;
    return true;
}

void ThtHashTableLinear::Reserve(uint32_t count) {
    uint32_t cap = capacity_;
    while (3ull * count > 2ull * cap && cap < 0x7FFFFFFFu / 2) cap = NextPrime(2 * cap + 1);
    if (cap != capacity_) Rebuild(cap);
}

void ThtHashTableLinear::Grow() { Rebuild(NextPrime(2 * capacity_ + 1)); }

void ThtHashTableLinear::Rebuild(uint32_t newCapacity) {
    FileListDetail::TPages oldMemory = std::move(memory_);
    const TSlot* old = table_;
    std::vector<std::string> oldKeys = std::move(keys_);
    const uint32_t oldCapacity = capacity_;
    Resize(newCapacity);
    // Old slot order, so the new layout is the one the table always had.
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (StateOf(old[i].tag) != kInUse) continue;
        std::string_view key = keyOf_ ? keyOf_(old[i].value) : std::string_view(oldKeys[i]);
        const uint32_t hash = Hash(key);
        int64_t slot;
        FindPrim(key, hash, slot);
        table_[slot] = TSlot{old[i].value, MakeTag(kInUse, hash)};
        if (!keyOf_) keys_[slot] = std::move(oldKeys[i]);
        ++count_;
    }
}

// ---------------------------------------------------------------------------
// Attribute values of the tag-shaped files

namespace TagValue {

void AppendAttr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    const bool dq = value.find('"') != std::string_view::npos;
    const bool lines = value.find_first_of("\r\n") != std::string_view::npos;
    if (!dq && !lines) {
        out += "=\"";
        out += value;
        out += '"';
        return;
    }
    if (!lines && value.find('\'') == std::string_view::npos) {
        out += "='";
        out += value;
        out += '\'';
        return;
    }
    out += kEncodedSuffix;
    out += "=\"";
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
        }
    }
    out += '"';
}

bool Decode(std::string_view& name, std::string_view value, std::string& decoded) {
    if (name.size() <= kEncodedSuffix.size() || !name.ends_with(kEncodedSuffix)) {
        decoded.assign(value);
        return true;
    }
    name.remove_suffix(kEncodedSuffix.size());
    decoded.clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            decoded += value[i];
            continue;
        }
        std::string_view rest = value.substr(i);
        static constexpr std::pair<std::string_view, char> kRefs[] = {
            {"&amp;", '&'}, {"&quot;", '"'}, {"&#13;", '\r'}, {"&#10;", '\n'}};
        bool known = false;
        for (auto& [ref, c] : kRefs)
            if (rest.starts_with(ref)) {
                decoded += c;
                i += ref.size() - 1;
                known = true;
                break;
            }
        if (!known) return false;
    }
    return true;
}

}  // namespace TagValue

// ---------------------------------------------------------------------------
// Value conversions shared by both readers

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

bool ToInt(std::string_view text, int32_t& out) {
    std::string_view s = Trim(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Accepts "." and "," as the decimal separator: files written under another number
// format still read.
bool ToFloat(std::string_view text, double& out) {
    std::string_view s = Trim(text);
    std::string copy;
    if (s.find(',') != std::string_view::npos) {
        copy.assign(s);
        std::replace(copy.begin(), copy.end(), ',', '.');
        s = copy;
    }
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

enum class TFieldResult { Ok, Unknown, Bad };

// Sets one field from its lower-case name (both files use the same names).
TFieldResult SetField(TFileData& r, std::string_view name, std::string_view value, std::string& err) {
    auto intField = [&](int32_t& f) {
        if (ToInt(value, f)) return TFieldResult::Ok;
        err = "'" + std::string(value) + "' is not a valid integer value";
        return TFieldResult::Bad;
    };
    switch (name.size() ? name[0] : 0) {
    case 'd':
        if (name == "destination") return r.Destination.assign(value), TFieldResult::Ok;
        break;
    case 'f':
        if (name == "filedate") {
            double d;
            if (ToFloat(value, d)) {
                r.FileDate = d;
                return TFieldResult::Ok;
            }
            err = "'" + std::string(value) + "' is not a valid floating point value";
            return TFieldResult::Bad;
        }
        if (name == "filedate2") {
            try {
                r.FileDate = ParseStampedDate(std::string(Trim(value)));
                return TFieldResult::Ok;
            } catch (const std::exception& e) {
                err = e.what();
                return TFieldResult::Bad;
            }
        }
        if (name == "filesize") return intField(r.FileSize);
        if (name == "filetype") return r.FileType.assign(value), TFieldResult::Ok;
        break;
    case 'l':
        if (name == "level") return intField(r.Level);
        break;
    case 'r':
        if (name == "retries") return intField(r.Retries);
        if (name == "reasonphrase") return r.ReasonPhrase.assign(value), TFieldResult::Ok;
        if (name == "referer") return intField(r.Referer);
        if (name == "redirectsto") return intField(r.RedirectsTo);
        if (name == "redirectsto2") return intField(r.RedirectsTo2);
        break;
    case 's':
        if (name == "status") {
            int32_t v;
            if (ToInt(value, v) && v >= 0 && v <= 255) {
                r.Status = static_cast<TFileStatus>(v);
                return TFieldResult::Ok;
            }
            err = "'" + std::string(value) + "' is not a valid status";
            return TFieldResult::Bad;
        }
        if (name == "serverhops") return intField(r.ServerHops);
        if (name == "subserverlevel") return intField(r.SubServerLevel);
        if (name == "statuscode") return intField(r.StatusCode);
        if (name == "socketerror") return intField(r.SocketError);
        break;
    case 'u':
        if (name == "url") {
            // Stored under the same key the lookups use.
            r.URL.assign(value.substr(0, value.find('#')));
            return TFieldResult::Ok;
        }
        break;
    }
    return TFieldResult::Unknown;
}

std::string_view UrlKey(std::string_view address) { return address.substr(0, address.find('#')); }

std::string ChangeExt(const std::string& path, const std::string& ext) {
    size_t slash = path.find_last_of("/:");
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFileList indexes

// One index: the hash table holds the first entry that brought a key; entries that
// share a key with it wait in `others`, so a rename can pass the key on.
struct TFileList::TIndex {
    ThtHashTableLinear table;
    std::unordered_map<std::string, std::vector<int32_t>> others;

    explicit TIndex(ThtHashTableLinear::TKeyReader keyOf) : table(1000, ElfHash, std::move(keyOf)) {}

    // False when another entry holds the key already (i then waits in `others`).
    bool Add(std::string_view key, int32_t i) { return Add(key, ElfHash(key), i); }
    bool Add(std::string_view key, uint32_t hash, int32_t i) {
        int32_t v;
        if (table.InsertIfAbsentHashed(key, hash, i, v)) return true;
        if (v != i) others[std::string(key)].push_back(i);
        return false;
    }

    // Before entry i loses key.
    void Drop(std::string_view key, int32_t i) {
        int32_t v;
        if (!table.Find(key, v)) return;
        auto it = others.empty() ? others.end() : others.find(std::string(key));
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

TFileList::TFileList()
    : address_(std::make_unique<TIndex>([this](int32_t v) -> std::string_view { return At(v).URL; })),
      destination_(
          std::make_unique<TIndex>([this](int32_t v) -> std::string_view { return At(v).Destination; })) {}

TFileList::~TFileList() { Clear(); }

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

TFileData* TFileList::GetEntry(int index) {
    if (index < 0 || index >= count_)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return &At(index);
}

const TFileData* TFileList::GetEntry(int index) const {
    return const_cast<TFileList*>(this)->GetEntry(index);
}

TFileData& TFileList::Append() {
    const size_t block = static_cast<size_t>(count_) >> kBlockShift;
    if (block == blocks_.size()) blocks_.emplace_back(sizeof(TFileData) * kBlockSize, !blocks_.empty());
    if (reading_ && count_ >= prepared_) PrepareAhead();
    TFileData* r = new (&At(count_)) TFileData();
    ++count_;
    return *r;
}

void TFileList::IndexNew(int index) {
    TFileData& r = At(index);
    uint32_t urlHash, nameHash;
    ElfHash2(r.URL, r.Destination, urlHash, nameHash);
    address_->Add(r.URL, urlHash, index);
    destination_->Add(r.Destination, nameHash, index);
}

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

void TFileList::DropLast() {
    At(count_ - 1).~TFileData();
    --count_;
}

int TFileList::Add(std::string_view url, std::string_view destination, int32_t level, int32_t serverHops,
                   int32_t subServerLevel, int32_t referer, uint8_t fileFlags) {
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
    r.FileFlags = fileFlags & ffNewExtension;
    r.HasFile = false;
    destination_->Add(r.Destination, index);
    return index;
}

TFileData* TFileList::NewEntry() { return &Append(); }

int TFileList::IndexOfURL(std::string_view address) const {
    int32_t v;
    return address_->table.Find(UrlKey(address), v) ? v : -1;
}

TFileData* TFileList::FindByURL(std::string_view address) {
    int i = IndexOfURL(address);
    return i < 0 ? nullptr : &At(i);
}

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
    std::string key(UrlKey(url));
    address_->Drop(r.URL, index);
    r.URL = std::move(key);
    address_->Add(r.URL, index);
}

void TFileList::SetDestination(int index, std::string_view name) {
    TFileData& r = *GetEntry(index);
    std::string copy(name);
    destination_->Drop(r.Destination, index);
    r.Destination = std::move(copy);
    destination_->Add(r.Destination, index);
}

namespace {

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

bool TFileList::IsRootRedirect(int e) const { return RootRedirectTest(*this, 0, e, 0); }

std::string TFileList::GetRootFile() {
    for (int i = 0; i < count_; ++i)
        if (TFileData* r = ResolveRedirects(&At(i))) return r->Destination;
    return {};
}

// ---------------------------------------------------------------------------
// "FileList.dat" writer

namespace {

void AppendInt(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendIntAttr(std::string& out, std::string_view name, int64_t v) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendInt(out, v);
    out += '"';
}

// A temp file beside the target that is renamed over it once complete; written in
// blocks so a list of any size needs only one block of memory.
class TAtomicStream {
  public:
    explicit TAtomicStream(const std::string& path) : path_(path), temp_(path + ".XXXXXX") {
        fd_ = ::mkstemp(temp_.data());
        if (fd_ < 0) Fail("Cannot create file \"" + path + "\"");
        ::fchmod(fd_, 0644);
    }
    ~TAtomicStream() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }
    void Write(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::write(fd_, data.data(), data.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Fail("Cannot write file \"" + path_ + "\"");
            data.remove_prefix(static_cast<size_t>(n));
        }
    }
    void Commit() {
        if (::fsync(fd_) != 0) Fail("Cannot write file \"" + path_ + "\"");
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            ::unlink(temp_.c_str());
            Fail("Cannot close file \"" + path_ + "\"");
        }
        if (::rename(temp_.c_str(), path_.c_str()) != 0) {
            int e = errno;
            ::unlink(temp_.c_str());
            errno = e;
            Fail("Cannot rename \"" + temp_ + "\" to \"" + path_ + "\"");
        }
    }

  private:
    [[noreturn]] static void Fail(const std::string& what) {
        throw EFileListError(what + ". " + std::strerror(errno));
    }
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

}  // namespace

void TFileList::AppendEntryText(std::string& out, const TFileData& r) {
    out += "<file";
    TagValue::AppendAttr(out, "URL", r.URL);
    out += "\r\n";
    TagValue::AppendAttr(out, "HumanStatus", FileStatusStoredName(r.Status));
    out += "\r\n";
    AppendIntAttr(out, "StatusCode", r.StatusCode);
    out += "\r\n";
    TagValue::AppendAttr(out, "ReasonPhrase", r.ReasonPhrase.str());
    TagValue::AppendAttr(out, "Destination", r.Destination);
    AppendIntAttr(out, "Status", static_cast<int>(r.Status));
    AppendIntAttr(out, "Retries", r.Retries);
    AppendIntAttr(out, "Level", r.Level);
    AppendIntAttr(out, "ServerHops", r.ServerHops);
    AppendIntAttr(out, "SubServerLevel", r.SubServerLevel);
    {
        // General format, at most 15 significant digits, "." as separator.
        char buf[40];
        auto res = std::to_chars(buf, buf + sizeof buf, r.FileDate, std::chars_format::general, 15);
        out += " FileDate=\"";
        out.append(buf, res.ptr);
        out += '"';
    }
    AppendIntAttr(out, "FileSize", r.FileSize);
    TagValue::AppendAttr(out, "FileType", r.FileType.str());
    AppendIntAttr(out, "Referer", r.Referer);
    if (r.FileFlags & ffNewExtension) out += " NewExtension=\"true\"";
    AppendIntAttr(out, "RedirectsTo", r.RedirectsTo);
    AppendIntAttr(out, "RedirectsTo2", r.RedirectsTo2);
    if (!r.HasFile) out += " NoFile=\"true\"";
    if (r.SocketError != 0) AppendIntAttr(out, "SocketError", r.SocketError);
    if (r.NewFile) out += " NewFile=\"true\"";
    out += "></file>\r\n";
}

void TFileList::WriteFileListHTML(const std::string& path) {
    if (!unsafeToOverwrite_.empty() && unsafeToOverwrite_ == path)
        throw EFileListError("The damaged list \"" + path +
                             "\" could not be kept aside and is not overwritten");
    TAtomicStream file(path);
    std::string buf;
    constexpr size_t kBlock = 1 << 20;
    buf.reserve(kBlock + 4096);
    for (int i = 0; i < count_; ++i) {
        AppendEntryText(buf, At(i));
        if (buf.size() >= kBlock) {
            file.Write(buf);
            buf.clear();
        }
    }
    file.Write(buf);
    file.Commit();
}

void TFileList::SaveToFile(const std::string& cfgPath) {
    try {
        WriteFileListHTML(ChangeExt(cfgPath, ".dat"));
    } catch (const std::exception& e) {
        Log(std::string("WriteFileListHTML: ") + e.what());
        throw EFileListError(e.what());
    }
    if (plat::FileExists(cfgPath)) DeleteFileNotify(cfgPath);
}

// ---------------------------------------------------------------------------
// Keeping a damaged list aside

bool TFileList::KeepAside(const std::string& path) {
    std::string target, err;
    const bool ok = KeepFileAside(path, TKeepAside::CopyElseMove, target, err);
    if (ok) {
        keptAside_ = target;
        Log("FileList " + path + " kept as " + target);
        if (unsafeToOverwrite_ == path) unsafeToOverwrite_.clear();
    } else {
        unsafeToOverwrite_ = path;
        Log("FileList " + path + " could not be kept aside: " + err);
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Readers

namespace {

// The writer's own form of an entry: "<file", attributes each after one blank or after
// CR LF and a blank, a name of letters, digits and "-", "=" and a value in double quotes
// without a quote, CR, LF or NUL, then "></file>". Entries in that form are taken
// straight from the file's bytes; anything else goes to the tokenizer, which reads such
// an entry to the same attributes.
enum class TScan { Entry, Irregular, Short };
constexpr size_t kMaxQuickAttrs = 64;

struct TByteClass {
    bool name[256] = {};
    bool valueStop[256] = {};
    constexpr TByteClass() {
        for (int c = 'a'; c <= 'z'; ++c) name[c] = name[c - 'a' + 'A'] = true;
        for (int c = '0'; c <= '9'; ++c) name[c] = true;
        name[static_cast<int>('-')] = true;
        valueStop[static_cast<int>('"')] = valueStop[static_cast<int>('\r')] = true;
        valueStop[static_cast<int>('\n')] = valueStop[0] = true;
    }
};
constexpr TByteClass kBytes;

// Names are lower-cased in place, as the tokenizer gives them.
TScan ScanEntry(char* p, char* end, TFileList::TAttrView* attrs, size_t& count, char*& next) {
    constexpr std::string_view kOpen = "<file", kClose = "></file>";
    count = 0;
    if (static_cast<size_t>(end - p) < kOpen.size())
        return std::string_view(p, end - p) == kOpen.substr(0, end - p) ? TScan::Short : TScan::Irregular;
    if (std::string_view(p, kOpen.size()) != kOpen) return TScan::Irregular;
    p += kOpen.size();
    for (;;) {
        if (p == end) return TScan::Short;
        if (*p == ' ') {
            ++p;
        } else if (*p == '\r') {
            if (end - p < 3) return TScan::Short;
            if (p[1] != '\n' || p[2] != ' ') return TScan::Irregular;
            p += 3;
        } else if (*p == '>' && count > 0) {
            const size_t left = static_cast<size_t>(end - p);
            if (left < kClose.size())
                return std::string_view(p, left) == kClose.substr(0, left) ? TScan::Short : TScan::Irregular;
            if (std::string_view(p, kClose.size()) != kClose) return TScan::Irregular;
            next = p + kClose.size();
            return TScan::Entry;
        } else {
            return TScan::Irregular;
        }
        char* name = p;
        while (p != end && kBytes.name[static_cast<unsigned char>(*p)]) {
            *p = LowerChar(*p);
            ++p;
        }
        if (end - p < 2) return TScan::Short;
        if (p == name || p[0] != '=' || p[1] != '"') return TScan::Irregular;
        const size_t nameLength = static_cast<size_t>(p - name);
        p += 2;
        char* value = p;
        while (p != end && !kBytes.valueStop[static_cast<unsigned char>(*p)]) ++p;
        if (p == end) return TScan::Short;
        if (*p != '"' || count == kMaxQuickAttrs) return TScan::Irregular;
        attrs[count++] = {std::string_view(name, nameLength),
                          std::string_view(value, static_cast<size_t>(p - value))};
        ++p;
    }
}

std::atomic<bool> gGeneralReaderOnly{false};

}  // namespace

void FileListDetail::SetGeneralReaderOnly(bool on) { gGeneralReaderOnly = on; }

size_t TFileList::ReadRegularEntries(int fd, bool& damaged, bool& complete) {
    complete = false;
    constexpr size_t kChunk = 64 * 1024;
    std::string buf(kChunk, '\0');
    size_t have = 0, pos = 0;  // bytes in buf; the boundary after the last entry taken
    size_t base = 0;           // file offset of buf[0]
    bool eof = false;
    TAttrView attrs[kMaxQuickAttrs];
    for (;;) {
        for (;;) {
            char* p = buf.data() + pos;
            char* end = buf.data() + have;
            if (base + pos > 0) {
                // Between entries only their line end: the rest is text for the tokenizer.
                if (end - p < 2) {
                    if (!eof) break;
                    complete = p == end;
                    return base + pos;
                }
                if (p[0] != '\r' || p[1] != '\n') return base + pos;
                if (eof && end - p == 2) {
                    complete = true;
                    return base + pos;
                }
                p += 2;
            } else if (eof && p == end) {
                complete = true;
                return 0;
            }
            size_t count;
            char* next;
            const TScan r = ScanEntry(p, end, attrs, count, next);
            if (r == TScan::Irregular || (r == TScan::Short && eof)) return base + pos;
            if (r == TScan::Short) break;
            tagDamaged_ = false;
            EVTagDone(attrs, count);
            if (tagDamaged_) damaged = true;
            pos = static_cast<size_t>(next - buf.data());
        }
        // Keep the unread tail and read on; an entry longer than the buffer widens it.
        std::memmove(buf.data(), buf.data() + pos, have - pos);
        base += pos;
        have -= pos;
        pos = 0;
        if (have == buf.size()) buf.resize(buf.size() * 2);
        ssize_t n;
        do n = ::read(fd, buf.data() + have, buf.size() - have);
        while (n < 0 && errno == EINTR);
        if (n < 0) return base;  // the tokenizer reads again from here and reports it
        if (n == 0) eof = true;
        have += static_cast<size_t>(n);
    }
}

void TFileList::EVTagDone(const TAttrView* attrs, size_t count) {
    TFileData& r = Append();
    r.HasFile = true;
    std::string err, buffer;
    for (size_t i = 0; i < count; ++i) {
        std::string_view name = attrs[i].name;
        std::string_view decoded = attrs[i].value;
        // Nearly every value is stored as it stands: no copy for those.
        if (name.ends_with(TagValue::kEncodedSuffix)) {
            if (!TagValue::Decode(name, attrs[i].value, buffer)) {
                Log("FileList.EVTagDone: '" + std::string(attrs[i].value) + "' is not a valid encoded value");
                tagDamaged_ = true;
                continue;
            }
            decoded = buffer;
        }
        switch (SetField(r, name, decoded, err)) {
        case TFieldResult::Ok: break;
        case TFieldResult::Bad:
            Log("FileList.EVTagDone: " + err);
            tagDamaged_ = true;
            break;
        case TFieldResult::Unknown:
            if (name == "newextension") {
                if (decoded == "true") r.FileFlags |= ffNewExtension;
            } else if (name == "nofile") {
                if (decoded == "true") r.HasFile = false;
            } else if (name == "newfile") {
                r.NewFile = true;
            } else if (name != "humanstatus" && name != "continuethisgo") {
                Log("ReadFile: Unknown attr: " + std::string(name));
            }
            break;
        }
    }
    IndexNew(count_ - 1);
}

void TFileList::ReadOldFileList(const std::string& path) {
    std::string data, err;
    if (!plat::ReadWholeFile(path, data, &err)) throw EFileListError("Cannot open file " + path + ": " + err);
    auto fail = [&]() {
        KeepAside(path);
        throw EFileListError("Error in file: " + path);
    };
    bool have = false;
    TFileData cur;
    auto flush = [&]() {
        if (!have) return;
        TFileData& r = Append();
        r = std::move(cur);
        IndexNew(count_ - 1);
        cur = TFileData();
    };
    size_t pos = 0;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) eol = data.size();
        std::string_view line(data.data() + pos, eol - pos);
        pos = eol + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) fail();
        std::string key(line.substr(0, eq));
        LowerCaseInPlace(key);
        std::string_view value = line.substr(eq + 1);
        static constexpr std::string_view kKeys[] = {
            "url",      "destination", "status",   "retries",  "level",      "serverhops",   "subserverlevel",
            "filedate", "filedate2",   "filesize", "filetype", "statuscode", "reasonphrase", "referer"};
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) fail();
        if (key == "url") {
            flush();
            have = true;
        } else if (!have) {
            fail();
        }
        if (SetField(cur, key, value, err) == TFieldResult::Bad) Log("FileList.EVTagDone: " + err);
    }
    flush();
}

void TFileList::LoadFromFile(const std::string& cfgPath) {
    std::string dat = ChangeExt(cfgPath, ".dat");
    if (plat::FileExists(dat))
        ReadFileList(dat);
    else if (plat::FileExists(cfgPath))
        ReadOldFileList(cfgPath);
}

bool TFileList::ReadFileList(const std::string& path) {
    Log("Read filelist: " + path);
    bool damaged = false;
    int reports = 0;
    auto report = [&](const std::string& what) {
        damaged = true;
        // A badly damaged file must not flood the log.
        if (++reports <= 20) Log("FileList " + path + " " + what);
    };
    tagDamaged_ = false;
    bool tagBroken = false;
    std::vector<TAttrView> views;
    TParseHTML parser;
    parser.OnTagStart = [&](TParseHTML*) { tagBroken = false; };
    parser.OnError = [&](TParseHTML*, int, const std::string& msg, const std::string& s) {
        tagBroken = true;
        report(s.empty() ? msg : msg + ": " + s.substr(0, 100));
    };
    parser.OnTextDone = [&](TParseHTML*, const std::string& text) {
        if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; }))
            report("Text outside an entry: " + text.substr(0, 100));
    };
    parser.OnCommentDone = [&](TParseHTML*, const std::string&) { report("Comment outside an entry"); };
    parser.OnTagEnd = [&](TParseHTML*, TTag* tag) {
        if (tag->Name() != "file") {
            report("Unknown tag: " + tag->Name().substr(0, 100));
            return;
        }
        if (tagBroken) {
            // Cut off or malformed: its values cannot be trusted, so the entry is left out.
            const TAttr* url = tag->FindAttrExact("url");
            report("Entry left out: " + (url ? url->Value.substr(0, 200) : std::string("(no address)")));
            return;
        }
        views.clear();
        for (int i = 0; i < tag->Count(); ++i) {
            const TAttr* a = tag->GetAttr(i);
            views.push_back(TAttrView{a->Name, a->Value});
        }
        tagDamaged_ = false;
        EVTagDone(views.data(), views.size());
        if (tagDamaged_) damaged = true;
    };
    // An entry takes some 400 bytes of the file: sizing the indexes for the entries to
    // come spares rebuilding them on the way.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        const auto expected = static_cast<uint32_t>(std::min<long long>(st.st_size / 500, 1 << 26)) + count_;
        address_->table.Reserve(expected);
        destination_->table.Reserve(expected);
    }
    reading_ = true;
    prepared_ = 0;
    struct TReading {
        bool& on;
        ~TReading() { on = false; }
    } readingScope{reading_};
    bool complete = false;
    size_t resume = 0;
    if (!gGeneralReaderOnly) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            resume = ReadRegularEntries(fd, damaged, complete);
            ::close(fd);
        }
    }
    if (!complete) {
        try {
            if (resume == 0) {
                parser.ParseFile(path);
            } else {
                // The tokenizer goes on from the end of the last entry taken: there it is
                // between tags with none open, as it would be had it read all the way.
                TFileSource source(TParseHTML::kFileBlockSize);
                source.Open(path);
                std::vector<char> skip(std::min<size_t>(resume, 1 << 16));
                for (size_t left = resume; left > 0;) {
                    const size_t n = source.Read(skip.data(), std::min(left, skip.size()));
                    if (n == 0) break;
                    left -= n;
                }
                parser.ParseSource(source);
            }
        } catch (const std::exception& e) {
            report(e.what());
        }
    }
    if (parser.OpenTags.Count() > 0) report(std::to_string(parser.OpenTags.Count()) + " tags left open");
    if (reports > 20) Log("FileList " + path + " " + std::to_string(reports) + " problems in all");
    if (damaged) {
        KeepAside(path);
        return false;
    }
    return true;
}
