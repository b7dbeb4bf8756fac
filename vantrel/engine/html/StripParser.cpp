#include "vantrel/engine/html/StripParser.h"

#include "platform/core/Paths.h"
#include "platform/core/SpareFiles.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/CharRefs.h"
#include "vantrel/engine/store/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr const char* kLinkWas = "vantrellinkwas";
constexpr const char* kAttrWas = "vantrelattrwas";
constexpr const char* kWas = "vantrelwas";
constexpr size_t kLinkWasLength = std::char_traits<char>::length(kLinkWas);
constexpr size_t kWasLength = std::char_traits<char>::length(kWas);
constexpr const char* kDialProtected = "Dial Protected";
constexpr const char* kLinkMark = "#link=";

constexpr std::string_view kLinkAttrs[] = {"archive",     "background", "code", "codebase",
                                           "data",        "dynsrc",     "href", "lowsrc",
                                           "pluginspage", "src",        "url"};

struct TMaybeLink {
    std::string_view Tag;
    std::string_view Attr;
};
constexpr TMaybeLink kMaybeLinks[] = {{"option", "value"}};

// Whether a tag (its name is kept in lower case) is this one: lengths first, as most differ.
bool isTag(const TTag* tag, std::string_view name) {
    const std::string& n = tag->Name();
    return n.size() == name.size() && std::memcmp(n.data(), name.data(), name.size()) == 0;
}

// Replaces s with v (which lies elsewhere): what assign does, without its care for a v
// inside s.
void setText(std::string& s, std::string_view v) {
    s.clear();
    s.append(v.data(), v.size());
}

// SameTextAscii(name, "href"), asked of every link: names are mostly lower case already.
bool isHrefName(std::string_view name) {
    return name.size() == 4 && (std::memcmp(name.data(), "href", 4) == 0 || SameTextAscii(name, "href"));
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    return SameTextAscii(s.substr(0, prefix.size()), prefix);
}

bool containsNoCase(const std::string& s, std::string_view part) {
    if (part.empty()) return true;
    for (size_t i = 0; i + part.size() <= s.size(); ++i)
        if (SameTextAscii(std::string_view(s).substr(i, part.size()), part)) return true;
    return false;
}

void trimBlanks(std::string& s) {
    // Mostly there is nothing to trim.
    if (s.empty() ||
        (static_cast<unsigned char>(s.front()) > ' ' && static_cast<unsigned char>(s.back()) > ' '))
        return;
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    if (e < s.size()) s.erase(e);
    if (b > 0) s.erase(0, b);
}

// The address an attribute value stands for, read as a browser reads it.
std::string attrAddress(const std::string& value) {
    std::string address = DecodeAttrCharRefs(value);
    trimBlanks(address);
    return address;
}

// What ResolveRelativeUrl reads of a page's address: of a web address with a path, the
// part up to its last "/" (the host and the folder: every link resolves against those);
// of anything else (a file address, a bare host), all of it.
std::string_view resolvingFolder(std::string_view base) {
    if (!startsNoCase(base, "http://") || base.find('/', 7) == std::string_view::npos) return base;
    return base.substr(0, base.rfind('/') + 1);
}

// Whether a value holds the mark every guard holds ("#" and "link=" in any case); most
// values with a "#" are plain fragments.
bool holdsLinkMark(std::string_view v) {
    // Asked of every value: one too short for the mark is passed at once.
    constexpr size_t kMark = std::char_traits<char>::length(kLinkMark);
    if (v.size() < kMark) return false;
    const char* const last = v.data() + v.size() - kMark;  // where the mark can begin last
    for (const char* p = v.data(); p <= last; ++p) {
        p = static_cast<const char*>(std::memchr(p, '#', size_t(last - p) + 1));
        if (!p) return false;
        if (startsNoCase(std::string_view(p, kMark), kLinkMark)) return true;
    }
    return false;
}

// Whether an attribute name begins with "on" (an event handler), in any case.
bool isEventName(std::string_view name) {
    return name.size() >= 2 && LowerChar(name[0]) == 'o' && LowerChar(name[1]) == 'n';
}

// Whether a value begins with "javascript:", in any case; most begin otherwise.
bool isScriptAddress(std::string_view v) {
    return v.size() >= 11 && LowerChar(v[0]) == 'j' && startsNoCase(v, "javascript:");
}

// The same, but the value itself where reading changes nothing (no reference, no blank at
// either end): most links are taken as they are, with no copy made.
const std::string& attrAddress(const std::string& value, std::string& spare) {
    if (value.find('&') == std::string::npos &&
        (value.empty() ||
         (static_cast<unsigned char>(value.front()) > ' ' && static_cast<unsigned char>(value.back()) > ' ')))
        return value;
    spare = attrAddress(value);
    return spare;
}

// A "data:" value holds what it shows (an embedded picture) and names no other file.
bool carriesItsContent(std::string_view address) { return startsNoCase(address, "data:"); }

// An absolute address: a scheme of two letters or more and ":" ("http:", "file:").
bool hasScheme(std::string_view s) {
    size_t i = 0;
    while (i < s.size() &&
           (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    return i >= 2 && i < s.size() && s[i] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

bool isLinkAttr(const TTag* tag, const TAttr& a) {
    const std::string_view name = a.Name;
    // Most names are of no link's length or letter.
    // By length, a bit per first letter (a..z) of the link names.
    static constexpr std::array<uint32_t, 12> kFirsts = [] {
        std::array<uint32_t, 12> t{};
        for (std::string_view n : kLinkAttrs) t[n.size()] |= uint32_t(1) << (n[0] - 'a');
        return t;
    }();
    const unsigned first = name.empty() ? 0 : static_cast<unsigned char>(LowerChar(name[0])) - 'a';
    if (name.size() < kFirsts.size() && first < 26 && (kFirsts[name.size()] >> first & 1))
        for (std::string_view n : kLinkAttrs)
            // Names are mostly lower case already: their bytes are compared first.
            if (n.size() == name.size() && LowerChar(n[0]) == LowerChar(name[0]) &&
                (plat::SameBytes(name, n) || SameTextAscii(name, n)))
                return true;
    if (!tag) return false;
    for (const auto& m : kMaybeLinks)
        if (SameTextAscii(tag->Name(), m.Tag) && SameTextAscii(name, m.Attr)) return LooksLikeLink(a.Value);
    return false;
}

constexpr std::array<bool, 256> kEndsUnquoted = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \t\r\n\f\"'>`")) t[c] = true;
    return t;
}();

bool needsQuotes(std::string_view v) {
    if (v.empty()) return true;
    for (char c : v)
        if (kEndsUnquoted[static_cast<unsigned char>(c)]) return true;
    return false;
}

// By name length, the first letters (bit per letter a..z) of the names TagEnd acts on
// by name: the link attributes and the two a guard adds. Any other name is passed by.
constexpr size_t kNamedLengths = 16;
constexpr std::array<uint32_t, kNamedLengths> kNamedFirsts = [] {
    std::array<uint32_t, kNamedLengths> t{};
    auto add = [&t](std::string_view n) { t[n.size()] |= uint32_t(1) << (n[0] - 'a'); };
    for (std::string_view n : kLinkAttrs) add(n);
    add(kLinkWas);
    add(kWas);
    return t;
}();

// First letters of the tags whose attributes count by the tag (see TStripParser::Inert).
constexpr std::array<bool, 256> kTagByName = [] {
    std::array<bool, 256> t{};
    for (std::string_view n : {std::string_view("meta"), std::string_view("base")}) t[uint8_t(n[0])] = true;
    for (const TMaybeLink& m : kMaybeLinks) t[uint8_t(m.Tag[0])] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        if (t[c]) t[c - 'a' + 'A'] = true;
    return t;
}();

// WriteTag puts quotes around this attribute's value.
bool requoted(const TAttr& a) { return a.HasValue && a.Quote == '\0' && needsQuotes(a.Value); }

const char kHex[] = "0123456789ABCDEF";

}  // namespace

// Reads a page forward for a plan, handing out spans that never go back, and hashes every
// byte on the way. The page's size is taken when it is opened, and nothing is read past it.
// A page of up to one block is read at once and its file closed; a larger one goes in
// blocks, so a plan is made and used without holding it. Read at offsets: a file kept open
// stays at its start, to be written again from there without a seek.
class TPlanReader {
  public:
    // writable: the file is opened for writing as well where it can be, and kept open for
    // Release. expect: the size the page should have (-1: not known); a small one is read
    // whole without asking the file's size, a byte further telling whether it is longer
    // (what is no regular file fails to be read at an offset).
    explicit TPlanReader(const std::string& path, bool writable = false, int64_t expect = -1) {
        if (writable) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        writable_ = fd_ >= 0;
        if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ < 0) return;
        if (expect >= 0 && uint64_t(expect) < kBlock) {
            size_ = uint64_t(expect) + 1;
            ReadWhole();
            return;
        }
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
            failed_ = true;
            return;
        }
        size_ = uint64_t(st.st_size);
        if (size_ <= kBlock) ReadWhole();
    }
    // The page as it is held in memory already (the bytes stay the caller's).
    TPlanReader(const char* data, size_t size) : fd_(-1) {
        wdata_ = data;
        size_ = len_ = read_ = size;
        Hash(data, size);
        whole_ = true;
    }
    ~TPlanReader() { Close(); }
    TPlanReader(const TPlanReader&) = delete;
    TPlanReader& operator=(const TPlanReader&) = delete;
    bool Ok() const { return (whole_ || fd_ >= 0) && !failed_; }
    // The file, open for reading and writing, when it was opened so; -1 otherwise (and
    // it is closed). The descriptor is the caller's.
    int Release() {
        if (!writable_) Close();
        return std::exchange(fd_, -1);
    }
    // The page's size as it was opened (as far as it could be read, when it was read whole).
    uint64_t Size() const { return size_; }
    // The whole page when it was read at once (Size() bytes), else nullptr.
    const char* Whole() const { return whole_ && !failed_ ? wdata_ : nullptr; }

    // The bytes [from, to); shorter at the end of the file. from never goes back.
    std::string_view Span(uint64_t from, uint64_t to) {
        if (whole_) {
            if (from > len_) return {};
            return std::string_view(wdata_ + from, size_t(std::min<uint64_t>(to, len_) - from));
        }
        // Asked at every text of a large page: mostly the span lies in what is held.
        if (from >= start_ && from <= to && to <= start_ + len_)
            return std::string_view(buf_.get() + size_t(from - start_), size_t(to - from));
        return SpanApart(from, to);
    }
    // Reads to the end; the size and hash of the whole page.
    void Finish(size_t& size, size_t& hash) {
        if (!whole_) {
            len_ = 0;
            start_ = read_;
            while (More()) {
                start_ = read_;
                len_ = 0;
            }
        }
        size = size_t(read_);
        hash = size_t(HashEnd());
    }

  private:
    // Span where the block held does not hold it: reads on, or fails when it goes back.
    [[gnu::noinline]] std::string_view SpanApart(uint64_t from, uint64_t to) {
        if (from < start_) {
            failed_ = true;
            return {};
        }
        while (start_ + len_ < to) {
            // What lies before from is dropped only when a block is added, not at every span.
            const size_t drop = size_t(std::min<uint64_t>(from - start_, len_));
            if (drop > 0) {
                std::memmove(buf_.get(), buf_.get() + drop, len_ - drop);
                len_ -= drop;
                start_ += drop;
            }
            if (!More()) break;
        }
        if (from > start_ + len_) return {};
        const size_t at = size_t(from - start_);
        return std::string_view(buf_.get() + at, size_t(std::min<uint64_t>(to, start_ + len_) - from));
    }

    static constexpr size_t kBlock = 65536;

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void ReadWhole() {
        const size_t size = size_t(size_);
        buf_.reset(new char[std::max<size_t>(size, 1)]);
        cap_ = size;
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd_, buf_.get() + got, size - got, off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (!writable_) Close();
        // A page that shrank meanwhile is what could be read of it.
        size_ = got;
        len_ = got;
        read_ = got;
        wdata_ = buf_.get();
        Hash(buf_.get(), got);
        whole_ = true;
    }

    // Sixteen bytes a step in four lanes (step i goes to lane i % 4, so the steps do not wait
    // on each other), the same whatever the blocks the page came in. A step takes its first
    // word into the lane before the multiplication and adds the second after it: for the
    // other word fixed, each is one to one with the lane, so any one word changed changes
    // the hash (one multiplication for two words).
    static constexpr size_t kStep = 16;
    static uint64_t Word(const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static uint64_t Mix(uint64_t lane, const char* p) { return (lane ^ Word(p)) * kPrime + Word(p + 8); }
    void Hash(const char* p, size_t n) {
        if (carried_ > 0) {
            const size_t k = std::min(n, kStep - carried_);
            std::memcpy(carry_ + carried_, p, k);
            carried_ += k;
            p += k;
            n -= k;
            if (carried_ < kStep) return;
            HashStep(carry_);
            carried_ = 0;
        }
        size_t i = 0;
        for (; (steps_ & 3) != 0 && i + kStep <= n; i += kStep) HashStep(p + i);
        if (i + 4 * kStep <= n) {
            uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
            const size_t start = i;
            for (const char* q = p + i; i + 4 * kStep <= n; i += 4 * kStep, q += 4 * kStep) {
                a = (a ^ Word(q)) * kPrime + Word(q + 8);
                b = (b ^ Word(q + 16)) * kPrime + Word(q + 24);
                c = (c ^ Word(q + 32)) * kPrime + Word(q + 40);
                d = (d ^ Word(q + 48)) * kPrime + Word(q + 56);
            }
            lanes_[0] = a;
            lanes_[1] = b;
            lanes_[2] = c;
            lanes_[3] = d;
            steps_ += (i - start) / kStep;
        }
        for (; i + kStep <= n; i += kStep) HashStep(p + i);
        std::memcpy(carry_, p + i, n - i);
        carried_ = n - i;
    }
    void HashStep(const char* p) {
        uint64_t& lane = lanes_[steps_ & 3];
        lane = Mix(lane, p);
        ++steps_;
    }
    uint64_t HashEnd() const {
        uint64_t h = lanes_[0];
        for (int l = 1; l < 4; ++l) h = (h ^ lanes_[l]) * kPrime;
        for (size_t i = 0; i < carried_; ++i) h = (h ^ static_cast<unsigned char>(carry_[i])) * kPrime;
        return h;
    }

    // Reads the next block straight behind what is held.
    bool More() {
        if (fd_ < 0 || failed_ || read_ >= size_) return false;
        if (cap_ - len_ < kBlock) {
            const size_t cap = std::max(cap_ * 2, len_ + kBlock);
            std::unique_ptr<char[]> grown(new char[cap]);
            if (len_ > 0) std::memcpy(grown.get(), buf_.get(), len_);
            buf_ = std::move(grown);
            cap_ = cap;
        }
        char* const block = buf_.get() + len_;
        const size_t want = size_t(std::min<uint64_t>(kBlock, size_ - read_));
        for (;;) {
            const ssize_t n = ::pread(fd_, block, want, off_t(read_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed_ = true;
            if (n <= 0) return false;
            Hash(block, size_t(n));
            len_ += size_t(n);
            read_ += uint64_t(n);
            return true;
        }
    }

    int fd_ = -1;
    bool writable_ = false;
    bool failed_ = false;
    bool whole_ = false;
    uint64_t size_ = 0;
    std::unique_ptr<char[]> buf_;  // len_ bytes read, room for cap_
    const char* wdata_ = nullptr;  // a whole page: buf_, or the caller's bytes
    size_t len_ = 0, cap_ = 0;
    uint64_t start_ = 0;  // file offset of buf_[0]
    uint64_t read_ = 0;
    static constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t lanes_[4] = {14695981039346656037ull, 14695981039346656037ull ^ 1, 14695981039346656037ull ^ 2,
                          14695981039346656037ull ^ 3};
    uint64_t steps_ = 0;  // steps hashed
    char carry_[kStep] = {};
    size_t carried_ = 0;
};

namespace {

// Writes a copy piece by piece and gives it its name only once whole; a writer given up
// before leaves nothing behind. A page written from its plan is so never held whole in
// memory. Errors throw EInOutError.
//
// The copy is made as an unnamed file in its folder and linked in under its name when
// whole: one change of the folder instead of two (a named temporary, then its rename),
// and a kill before the link leaves no file at all. Where the name is taken already (an
// update) or the file system makes no unnamed files, it goes through a named temporary
// that is renamed over the name. Given spare files, a spare of the folder (a page's
// ".temp" the pass is done with) takes the copy and is renamed over the name.
class TCopyWriter {
  public:
    // willHave: about how long the copy will be (-1: not known).
    TCopyWriter(const std::string& path, plat::TSpareFiles* spares, int64_t willHave = -1)
        : path_(path), spares_(spares), willHave_(willHave) {}
    // A copy Release gave out, to be named by Commit.
    explicit TCopyWriter(TUnnamedCopy&& c) : path_(c.Path), spares_(nullptr), willHave_(-1) {
        fd_ = std::exchange(c.Fd, -1);
        if (c.Spare.empty()) {
            anon_ = fd_;
        } else {
            spare_ = fd_;
            spareName_ = std::exchange(c.Spare, {});
            spareSize_ = 0;  // cut already
        }
    }
    ~TCopyWriter() {
        if (anon_ >= 0) ::close(anon_);
        DropSpare();
    }
    TCopyWriter(const TCopyWriter&) = delete;
    TCopyWriter& operator=(const TCopyWriter&) = delete;

    void Write(std::string_view data) {
        if (fd_ < 0) Open();
        written_ += data.size();
        if (!plat::WriteAll(fd_, data.data(), data.size())) {
            const std::string err = std::string("Cannot write ") +
                                    (anon_ >= 0 || spare_ >= 0 ? path_ : file_.TempName()) + ": " +
                                    std::strerror(errno);
            Fail(err);
        }
    }
    void Commit() {
        if (fd_ < 0) Open();
        if (spare_ >= 0) {
            // What the spare held past the copy goes.
            if ((spareSize_ < 0 || uint64_t(spareSize_) > written_) &&
                ::ftruncate(spare_, off_t(written_)) != 0)
                Fail(std::strerror(errno));
            if (::rename(spareName_.c_str(), path_.c_str()) != 0) Fail(std::strerror(errno));
            ::close(std::exchange(spare_, -1));
            fd_ = -1;
            return;
        }
        if (anon_ >= 0 && LinkUnnamed()) return;
        std::string err;
        if (!file_.Commit(&err)) Fail(err);
    }
    // The whole copy, unnamed yet, as out when it is in a spare or an unnamed file (the
    // writer holds nothing more); false when it goes through a named temporary, which
    // Commit names.
    bool Release(TUnnamedCopy& out) {
        if (fd_ < 0) Open();
        if (spare_ >= 0) {
            if ((spareSize_ < 0 || uint64_t(spareSize_) > written_) &&
                ::ftruncate(spare_, off_t(written_)) != 0)
                Fail(std::strerror(errno));
            out.Spare = std::move(spareName_);
            out.Fd = std::exchange(spare_, -1);
        } else if (anon_ >= 0) {
            out.Spare.clear();
            out.Fd = std::exchange(anon_, -1);
        } else {
            return false;
        }
        out.Path = path_;
        fd_ = -1;
        return true;
    }

  private:
    static constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;

    void Open() {
        if (spares_ && spares_->Take(path_, spare_, spareName_, spareSize_, willHave_)) {
            fd_ = spare_;
            return;
        }
        int fd = plat::OpenUnnamedBeside(path_);
        // The page's folder is nearly always there: it is looked at only when it is not.
        const size_t slash = path_.rfind('/');
        if (fd < 0 && errno == ENOENT && slash != std::string::npos && slash > 0) {
            ForceDirectoriesNotify(path_.substr(0, slash));
            fd = plat::OpenUnnamedBeside(path_);
        }
        if (fd >= 0) {
            anon_ = fd_ = fd;
            return;
        }
        OpenNamed();
    }
    // The temporary is made here and handed to file_, which closes it, renames it or
    // removes it; fd_ is only the descriptor to write through meanwhile.
    void OpenNamed() {
        const std::string tmp = plat::UniqueTempName(path_);
        int fd = ::open(tmp.c_str(), kFlags, 0644);
        const size_t slash = path_.rfind('/');
        if (fd < 0 && errno == ENOENT && slash != std::string::npos && slash > 0) {
            ForceDirectoriesNotify(path_.substr(0, slash));
            fd = ::open(tmp.c_str(), kFlags, 0644);
        }
        if (fd < 0) Fail(std::string("Cannot create ") + tmp + ": " + std::strerror(errno));
        file_.Adopt(fd, tmp, path_, false);
        fd_ = fd;
    }
    // Links the whole unnamed copy in under its name; false when it must go through a
    // named temporary instead, which then holds the copy (fd_ writes to it).
    bool LinkUnnamed() {
        if (plat::LinkUnnamedFile(anon_, path_)) {
            ::close(std::exchange(anon_, -1));
            fd_ = -1;
            return true;
        }
        // The name is taken (its old copy is replaced in one step, never deleted first), or
        // the link cannot be made here: a named temporary takes the copy and is renamed.
        const std::string tmp = plat::UniqueTempName(path_);
        if (!plat::LinkUnnamedFile(anon_, tmp))
            Fail(std::string("Cannot create ") + tmp + ": " + std::strerror(errno));
        file_.Adopt(std::exchange(anon_, -1), tmp, path_, false);
        return false;
    }
    [[noreturn]] void Fail(const std::string& err) {
        const int code = errno ? errno : 5;
        file_.Discard();
        if (anon_ >= 0) ::close(std::exchange(anon_, -1));
        DropSpare();
        fd_ = -1;
        throw EInOutError("Cannot write " + path_ + ": " + err, code);
    }
    void DropSpare() {
        if (spare_ < 0) return;
        ::close(std::exchange(spare_, -1));
        ::unlink(spareName_.c_str());
    }

    std::string path_;
    plat::TSpareFiles* spares_;
    plat::TPendingFile file_;
    int anon_ = -1;           // the unnamed copy, until it is linked or handed to file_
    int spare_ = -1;          // a spare file taking the copy, until it is renamed over path_
    int64_t spareSize_ = -1;  // what it held (-1: not known)
    int64_t willHave_;
    std::string spareName_;
    uint64_t written_ = 0;
    int fd_ = -1;
};

}  // namespace

TUnnamedCopy& TUnnamedCopy::operator=(TUnnamedCopy&& o) noexcept {
    if (this != &o) {
        Drop();
        Fd = std::exchange(o.Fd, -1);
        Spare = std::exchange(o.Spare, {});
        Path = std::move(o.Path);
    }
    return *this;
}

void TUnnamedCopy::Name() {
    if (Fd < 0) return;
    TCopyWriter w(std::move(*this));
    w.Commit();
}

void TUnnamedCopy::Drop() {
    if (Fd >= 0) ::close(std::exchange(Fd, -1));
    if (!Spare.empty()) ::unlink(Spare.c_str());
    Spare.clear();
}

namespace {

// "1.2em", "-0.5", "3.11": a number, with a unit or none; no name of a file.
bool isNumberText(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    bool digits = i > start;
    if (i < s.size() && s[i] == '.') {
        const size_t fraction = ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == fraction) return false;
        digits = true;
    }
    while (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '%')) ++i;
    return digits && i == s.size();
}

}  // namespace

bool LooksLikeLink(const std::string& s) {
    if (containsNoCase(s, "http://") || containsNoCase(s, "file:///")) return true;
    std::string ext = UrlExtension(s);
    // ".html" and "/.gp" have no name before the extension: a suffix or a selector.
    const size_t dot = s.size() - ext.size();
    const bool named = dot > 0 && s[dot - 1] != '/' && s[dot - 1] != '\\';
    if (named && ext.size() >= 3 && ext.size() <= 5 && ext.find('/') == std::string::npos && !isNumberText(s))
        return true;
    size_t q = s.find('?');
    return q != std::string::npos && s.find(' ', q) == std::string::npos;
}

bool IsFollowableLink(const std::string& s) {
    size_t colon = s.find(':');
    if (colon != std::string::npos && colon != 1 && colon >= 2) {
        size_t hash = s.find('#');
        std::string_view scheme = std::string_view(s).substr(0, colon);
        if ((hash == std::string::npos || colon < hash) && !SameTextAscii(scheme, "http") &&
            !SameTextAscii(scheme, "file"))
            return false;
    }
    return s.empty() || s[0] != '#';
}

bool IsMailto(const std::string& s) {
    size_t colon = s.find(':');
    return colon != std::string::npos && SameTextAscii(std::string_view(s).substr(0, colon + 1), "mailto:");
}

namespace {

constexpr std::array<bool, 256> kUnsafeInAddress = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c <= ' '; ++c) t[c] = true;
    for (unsigned char c : std::string_view("\x7F\"'<>`\\")) t[c] = true;
    return t;
}();

}  // namespace

namespace {

// How many characters s begins with that SafeAddressText leaves as they are.
size_t safeAddressPrefix(std::string_view s) {
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes a step, as long as sixteen are left.
    const __m128i blank = _mm_set1_epi8(' ');
    auto is = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    for (; i + 16 <= s.size(); i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(x, blank), blank);  // up to ' '
        const __m128i unsafe = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(low, is(x, '\x7F')), _mm_or_si128(is(x, '"'), is(x, '\''))),
            _mm_or_si128(_mm_or_si128(is(x, '<'), is(x, '>')), _mm_or_si128(is(x, '`'), is(x, '\\'))));
        if (const int m = _mm_movemask_epi8(unsafe)) return i + size_t(__builtin_ctz(unsigned(m)));
    }
#endif
    while (i < s.size() && !kUnsafeInAddress[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

// Appends SafeAddressText(s) to out; the characters are encoded one by one, so pieces
// appended one after the other give what the whole would.
void appendSafeAddress(std::string& out, std::string_view s) {
    size_t i = safeAddressPrefix(s);
    out.append(s.data(), i);
    for (; i < s.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(s[i]);
        if (kUnsafeInAddress[u]) {
            const char escaped[3] = {'%', kHex[u >> 4], kHex[u & 15]};
            out.append(escaped, 3);
        } else {
            out += static_cast<char>(u);
        }
    }
}

}  // namespace

std::string SafeAddressText(std::string&& address) {
    if (safeAddressPrefix(address) < address.size()) return SafeAddressText(std::as_const(address));
    return std::move(address);
}

std::string SafeAddressText(const std::string& address) {
    // Most addresses need nothing: they are copied whole.
    if (safeAddressPrefix(address) == address.size()) return address;
    std::string out;
    out.reserve(address.size() + 16);
    appendSafeAddress(out, address);
    return out;
}

std::string EscapeScriptInAttribute(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < ' ' || c == '\\' || c == '"' || c == '\'' || c == '&' || c == '<' || c == '>') {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

const std::string& ProtectedPageAddress() {
    static const std::string address = LocalFileAddress(ProgramHtmlFolder() + "protected.html");
    return address;
}

const std::string& ProtectedPageAddressEscaped() {
    static const std::string escaped = EscapeScriptString(ProtectedPageAddress());
    return escaped;
}

TStripParser::TStripParser() = default;

TStripParser::~TStripParser() {
    DropPageFile();
    if (!memo_ || memo_->Bytes() > kKeptMemoBytes) return;
    std::unique_ptr<TMemoTable>& spare = SpareMemo();
    if (!spare) spare = std::move(memo_);
}

void TStripParser::DropPageFile() {
    copy_.Drop();
    if (pageFile_ >= 0) ::close(std::exchange(pageFile_, -1));
    pageFileSize_ = -1;
}

namespace {

// A link value's hash: eight bytes a step, for the short texts links are.
uint64_t linkHash(std::string_view s) {
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = s.size() * kMul;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (i < s.size()) {
        // The last bytes: the eight that end the text where it has as many (the size is in
        // the hash already), else byte by byte; no copy of a length known only here.
        uint64_t w = 0;
        if (s.size() >= 8)
            std::memcpy(&w, s.data() + s.size() - 8, 8);
        else
            for (size_t k = i; k < s.size(); ++k) w = w << 8 | static_cast<unsigned char>(s[k]);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    return h;
}

}  // namespace

TStripParser::TMemoTable::TEntry* TStripParser::TMemoTable::Find(std::string_view key, uint64_t hash) {
    if (Slots.empty()) return nullptr;
    const size_t mask = Slots.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const uint32_t at = Slots[i];
        if (at == 0) return nullptr;
        TEntry& e = Entries[at - 1];
        if (e.Hash == hash && plat::SameBytes(View(e.Key, Text), key)) return &e;
    }
}

TStripParser::TMemoTable::TEntry& TStripParser::TMemoTable::Add(std::string_view key, uint64_t hash) {
    if (Entries.size() >= kMemoLimit) Clear();
    // At most half the slots taken, so that a search ends soon.
    if ((Entries.size() + 1) * 2 > Slots.size()) {
        Slots.assign(std::max<size_t>(64, Slots.size() * 2), 0);
        const size_t mask = Slots.size() - 1;
        for (size_t n = 0; n < Entries.size(); ++n) {
            size_t i = size_t(Entries[n].Hash) & mask;
            while (Slots[i] != 0) i = (i + 1) & mask;
            Slots[i] = uint32_t(n + 1);
        }
    }
    const size_t mask = Slots.size() - 1;
    size_t i = size_t(hash) & mask;
    while (Slots[i] != 0) i = (i + 1) & mask;
    TEntry& e = Entries.emplace_back();
    Slots[i] = uint32_t(Entries.size());
    e.Hash = hash;
    e.Key = Put(Text, key);
    return e;
}

void TStripParser::TMemoTable::Clear() {
    Entries.clear();
    std::fill(Slots.begin(), Slots.end(), 0);
    Text.clear();
    PageText.clear();
    PageOf = 0;
}

std::unique_ptr<TStripParser::TMemoTable>& TStripParser::SpareMemo() {
    thread_local std::unique_ptr<TMemoTable> spare;
    return spare;
}

void TStripParser::ParsePage(uint8_t mode, const std::string& inFile, const std::string& outFile,
                             const std::string& pageAddress, int refIndex) {
    Run(false, mode, inFile, outFile, pageAddress, refIndex);
}

void TStripParser::ParseScript(uint8_t mode, const std::string& inFile, const std::string& outFile,
                               const std::string& pageAddress, int refIndex) {
    Run(true, mode, inFile, outFile, pageAddress, refIndex);
}

namespace {
// Ends what StartPage began, however the page ends.
struct TPageEnd {
    bool& inPage;
    ~TPageEnd() { inPage = false; }
};

// A plan is gathered here and copied out at its exact size: growing it in place would
// leave a trail of freed blocks in every parse thread's heap.
thread_local std::vector<TPagePlan::TPiece> tPieces;
thread_local std::string tLiterals;

// Tokenizers kept for reuse by this thread: a rewriter is made for every page, and a
// reused tokenizer keeps its spare tags, attributes and buffers from page to page. A
// lease takes one (or makes one) and gives it back without its handlers.
thread_local std::vector<std::unique_ptr<TParseHTML>> tSpareParsers;

class TParserLease {
  public:
    TParserLease() {
        if (tSpareParsers.empty()) {
            p_ = std::make_unique<TParseHTML>();
        } else {
            p_ = std::move(tSpareParsers.back());
            tSpareParsers.pop_back();
        }
        p_->EnableScripts = true;
    }
    ~TParserLease() {
        TParseHTML& p = *p_;
        p.OnTextDone = nullptr;
        p.OnTagEnd = nullptr;
        p.OnCloseTagRead = nullptr;
        p.OnCommentEnd = nullptr;
        p.OnScriptStringDone = nullptr;
        p.OnScriptSectionDone = nullptr;
        p.TagFilter = nullptr;
        p.TextFilter = nullptr;
        p.CloseFilter = nullptr;
        p.TagFilterContext = nullptr;
        if (tSpareParsers.size() >= kMaxSpare) return;
        try {
            // The page's tags left open are not kept for it.
            p.OpenTags.Clear();
            tSpareParsers.push_back(std::move(p_));
        } catch (...) {
            // Out of memory: the tokenizer goes with the lease.
        }
    }
    TParserLease(const TParserLease&) = delete;
    TParserLease& operator=(const TParserLease&) = delete;
    TParseHTML& operator*() const { return *p_; }
    TParseHTML* operator->() const { return p_.get(); }

  private:
    // A page's parse and a script of one of its attributes at most.
    static constexpr size_t kMaxSpare = 2;
    std::unique_ptr<TParseHTML> p_;
};
}  // namespace

void TStripParser::StartPage(uint8_t mode, const std::string& inFile, const std::string& outFile,
                             const std::string& pageAddress, int refIndex) {
    Mode = mode;
    // A memo passed on from another parser holds the answers of that one's pages.
    static std::atomic<uint64_t> pages{0};
    pageStamp_ = ++pages;
    inPage_ = true;
    InFile = inFile;
    PageAddress = pageAddress;
    RefIndex = refIndex;
    BaseHref.clear();
    outputOpen_ = false;
    output_.clear();
    collectScript_ = false;
    scriptBuffer_.clear();
    level_ = hasFixedLevel_ ? fixedLevel_ : Settings::DialProtection;
    // A scan reads the guards of an earlier copy too: restored, a guarded link is the
    // address it guards, not a file next to the protection page.
    const bool relNow = Mode == ModeWrite || !ProtectedPage.empty();
    if (relNow) ProtectedRel = RelativePath(ProtectedPage, outFile);
    // Scans read guards as they always did; only what a plan puts out uses the name a write
    // would use.
    if (planning_) planRel_ = relNow ? ProtectedRel : RelativePath(ProtectedPage, outFile);
    guardFirsts_.fill(false);
    for (const std::string* prefix :
         {&ProtectedPageAddress(), &ProtectedPageAddressEscaped(),
          static_cast<const std::string*>(&ProtectedRel), static_cast<const std::string*>(&planRel_)})
        if (!prefix->empty()) guardFirsts_[static_cast<unsigned char>(LowerChar((*prefix)[0]))] = true;
    PageLocalAddress =
        StartsWithNoCase(outFile, "file:///") || !IsLocalPath(outFile) ? outFile : LocalFileAddress(outFile);
    if (!StartsWithNoCase(PageLocalAddress, "file://")) PageLocalAddress = "file:///" + PageLocalAddress;
    pageName_ = NameOf(PageLocalAddress);
}

TStripParser::TPageName TStripParser::NameOf(const std::string& page) {
    return {page.rfind('/'), page.find('\\') != std::string::npos};
}

void TStripParser::Run(bool script, uint8_t mode, const std::string& inFile, const std::string& outFile,
                       const std::string& pageAddress, int refIndex) {
    const TPageEnd pageEnd{inPage_};
    planning_ = plan_ && !script && mode == ModeCollect;
    if (plan_) *plan_ = TPagePlan();
    StartPage(mode, inFile, outFile, pageAddress, refIndex);
    dependent_ = false;
    tagHoles_.clear();
    holes_.clear();
    planSource_ = 0;
    std::unique_ptr<TPlanReader> reader;
    if (planning_) {
        reader = pageBytes_ ? std::make_unique<TPlanReader>(pageBytes_->data(), pageBytes_->size())
                            : std::make_unique<TPlanReader>(inFile);
        tPieces.clear();
        tLiterals.clear();
    }
    planReader_ = reader.get();
    TFileSource source(TParseHTML::kFileBlockSize);
    // A small page the plan has read whole is parsed from those bytes: the page is opened
    // and read once.
    // The tokenizer then reads the very bytes the plan holds: its text needs no comparing.
    const bool sameBytes = planning_ && reader->Whole();
    sameBytes_ = sameBytes;
    if (sameBytes)
        source.OpenBytes(inFile, reader->Whole(), size_t(reader->Size()));
    else if (planning_)
        source.Open(inFile);

    const TParserLease lease;
    TParseHTML& parser = *lease;
    auto pos = [&source] { return source.Offset(); };
    parser.OnTextDone = [this, &pos, sameBytes](TParseHTML*, const std::string& s) {
        if (planning_ && !collectScript_) {
            // Text is the page's own bytes: compared where it lies, never copied.
            const size_t end = pos();
            // Mostly it follows where the plan stands, nothing put out before it: the plan
            // moves past it, as the checkpoint and the comparison below would.
            if (sameBytes && planSource_ + s.size() == end && output_.empty() && holes_.empty() &&
                !dependent_) {
                planSource_ = end;
                return;
            }
            Checkpoint(end - std::min(end, s.size()));
            if (!dependent_ &&
                (sameBytes ? planSource_ + s.size() == end : planReader_->Span(planSource_, end) == s))
                planSource_ = end;
            else
                dependent_ = true;
            return;
        }
        Emit(s);
    };
    // Markup written in its plain form that the copy leaves alone is the page's own bytes
    // there: a plan passes over it without putting it out and comparing it.
    auto asWritten = [this](TParseHTML* p) {
        return planning_ && p->WrittenPlain() && p->MarkupStart() == planSource_ && output_.empty() &&
               holes_.empty() && !collectScript_ && !dependent_;
    };
    parser.OnTagEnd = [this, &pos, asWritten](TParseHTML* p, TTag* tag) {
        asWritten_ = asWritten(p);
        tagEnd_ = pos();
        // Most tags: plain, where the plan stands, and holding nothing the copy changes.
        // The plan then passes over them, as Checkpoint would.
        if (!asWritten_) {
            TagEnd(tag);
        } else if (!Inert(tag)) {
            TagEndActing(tag);
        } else if (asWritten_) {
            planSource_ = tagEnd_;
            asWritten_ = false;
            return;
        } else {
            WriteTag(tag);
        }
        // A plain tag the copy leaves alone is the page's bytes, its holes included (they
        // were checked against the page where they lie).
        if (planning_) Checkpoint(tagEnd_, asWritten_);
        asWritten_ = false;
    };
    parser.OnCloseTagRead = [this, &pos, asWritten](TParseHTML* p, const std::string& s) {
        if (asWritten(p)) {
            planSource_ = pos();
            return;
        }
        Emit("</", s, ">");
        if (planning_) Checkpoint(pos());
    };
    parser.OnCommentEnd = [this, &pos, asWritten](TParseHTML* p, const std::string& s) {
        if (asWritten(p)) {
            planSource_ = pos();
            return;
        }
        Emit("<!--", s, "-->");
        if (planning_) Checkpoint(pos());
    };
    parser.OnScriptStringDone = [this](TParseHTML* p, const std::string& s, char q) {
        ScriptString(s, q, p->ScriptStringClosed());
    };
    parser.OnScriptSectionDone = [this](TParseHTML*, const std::string& s) { Emit(s); };
    if (planning_) {
        parser.TagFilter = &TStripParser::PassesUnmade;
        parser.TextFilter = &TStripParser::PassesText;
        parser.CloseFilter = &TStripParser::PassesClose;
        parser.TagFilterContext = this;
    }

    if (Writing()) outputOpen_ = true;
    if (Mode == ModeWrite) {
        // The copy is about as long as the page; growing it step by step copies it again and
        // again. A plan holds only the copy since its last checkpoint.
        struct stat st;
        if (::stat(inFile.c_str(), &st) == 0 && st.st_size > 0)
            output_.reserve(static_cast<size_t>(st.st_size) + static_cast<size_t>(st.st_size) / 8 + 256);
    }

    struct Closer {
        TStripParser* p;
        ~Closer() {
            p->outputOpen_ = false;
            p->collectScript_ = false;
            p->planning_ = false;
        }
    } closer{this};
    if (script) {
        parser.ParseScriptFile(inFile);
    } else {
        if (!planning_) source.Open(inFile);
        parser.ParseSource(source);
    }

    if (Mode == ModeWrite) WritePlanTo(outFile);
    if (planning_) {
        const uint64_t end = pos();
        Checkpoint(end);
        TPagePlan& plan = *plan_;
        size_t size = 0, hash = 0;
        reader->Finish(size, hash);
        // The parser has read the whole page; a page that grew or shrank meanwhile is no
        // page the plan describes.
        if (dependent_ || !reader->Ok() || size != end || size > UINT32_MAX ||
            tLiterals.size() > UINT32_MAX) {
            plan = TPagePlan();
        } else {
            plan.Pieces.assign(tPieces.begin(), tPieces.end());
            plan.Literals.assign(tLiterals);
            plan.PageSize = size;
            plan.PageHash = hash;
            plan.ProtectedRel = planRel_;
            plan.Level = level_;
            plan.Valid = true;
        }
    }
    output_.clear();
    holes_.clear();
}

void TStripParser::WritePlanTo(const std::string& outFile) {
    TCopyWriter writer(outFile, Spares);
    writer.Write(output_);
    writer.Commit();
}

void TStripParser::AddPiece(uint8_t kind, size_t start, size_t length, const THole* h) {
    if (start > UINT32_MAX || length > TPagePlan::kMaxPiece) {
        dependent_ = true;
        return;
    }
    TPagePlan::TPiece p;
    p.Start = uint32_t(start);
    p.Length = uint32_t(length);
    p.Kind = kind;
    if (h) {
        p.Quote = h->Quote == '"' ? 1 : h->Quote == '\'' ? 2 : 0;
        p.Href = h->Href;
    }
    tPieces.push_back(p);
}

void TStripParser::CheckpointApart(size_t sourcePos, bool same) {
    // Where the copy departs from the page, only what differs is kept: the bytes both
    // begin and end with are the page's.
    const size_t src = planSource_;
    if (dependent_ || sourcePos < src) {
        dependent_ = true;
        return;
    }
    if (same) {
        // The page's bytes, with the holes where they lie in them (a plain tag with links).
        for (const THole& h : holes_) AddPiece(TPagePlan::HoleInPage, src + h.At, h.Length, &h);
        planSource_ = sourcePos;
        output_.clear();
        holes_.clear();
        if (tLiterals.size() > sourcePos / 8 + 1024) dependent_ = true;
        return;
    }
    // Nothing put out since the last checkpoint, which was here (before most text).
    if (sourcePos == src && output_.empty() && holes_.empty()) return;
    const std::string_view out(output_);
    std::string_view in;
    if (!same) {
        in = planReader_->Span(src, sourcePos);
        if (in.size() != sourcePos - src) {
            dependent_ = true;
            return;
        }
        same = out == in;
    }
    if (holes_.empty() && same) {
        // Most of a page: put out as it is, nothing to keep.
        planSource_ = sourcePos;
        output_.clear();
        return;
    }
    size_t head = out.size(), tail = 0;
    if (!same) {
        head = 0;
        const size_t both = std::min(out.size(), in.size());
        while (head < both && out[head] == in[head]) ++head;
        while (tail < both - head && out[out.size() - 1 - tail] == in[in.size() - 1 - tail]) ++tail;
        // A link value lies wholly in the page's bytes or wholly in the literal.
        for (const THole& h : holes_)
            if (h.At < head && h.At + h.Length > head) head = h.At;
        for (auto h = holes_.rbegin(); h != holes_.rend(); ++h)
            if (h->At < out.size() - tail && h->At + h->Length > out.size() - tail)
                tail = out.size() - h->At - h->Length;
    }
    auto piece = [this](uint8_t kind, size_t start, size_t length, const THole* h) {
        AddPiece(kind, start, length, h);
    };
    size_t hole = 0;
    for (; hole < holes_.size() && (same || holes_[hole].At < head); ++hole)
        piece(TPagePlan::HoleInPage, src + holes_[hole].At, holes_[hole].Length, &holes_[hole]);
    if (!same) {
        const size_t middleEnd = out.size() - tail;
        piece(TPagePlan::Skip, src + head, in.size() - tail - head, nullptr);
        size_t at = head;
        for (; hole < holes_.size() && holes_[hole].At < middleEnd; ++hole) {
            const THole& h = holes_[hole];
            if (h.At > at) piece(TPagePlan::Literal, tLiterals.size(), h.At - at, nullptr);
            tLiterals.append(out.substr(at, h.At - at));
            piece(TPagePlan::HoleInLiteral, tLiterals.size(), h.Length, &h);
            tLiterals.append(out.substr(h.At, h.Length));
            at = h.At + h.Length;
        }
        if (middleEnd > at) piece(TPagePlan::Literal, tLiterals.size(), middleEnd - at, nullptr);
        tLiterals.append(out.substr(at, middleEnd - at));
        // The suffix is the page's: its holes lie as far from the segment's end there.
        for (; hole < holes_.size(); ++hole)
            piece(TPagePlan::HoleInPage, sourcePos - (out.size() - holes_[hole].At), holes_[hole].Length,
                  &holes_[hole]);
    }
    planSource_ = sourcePos;
    output_.clear();
    holes_.clear();
    // A page the rewrite changes all over is better parsed again than held in memory.
    if (tLiterals.size() > sourcePos / 8 + 1024) dependent_ = true;
}

bool TStripParser::WritePlanned(const TPagePlan& plan, const std::string& inFile, const std::string& outFile,
                                const std::string& pageAddress, int refIndex) {
    DropPageFile();
    if (!plan.Valid) return false;
    const TPageEnd pageEnd{inPage_};
    TPlanReader page(inFile, Spares != nullptr, int64_t(plan.PageSize));
    if (!page.Ok() || page.Size() != plan.PageSize) return false;
    planning_ = false;
    StartPage(ModeWrite, inFile, outFile, pageAddress, refIndex);
    if (ProtectedRel != plan.ProtectedRel || level_ != plan.Level) return false;
    // The copy goes out in pieces of about this size.
    constexpr size_t kPiece = 128 * 1024;
    output_.reserve(std::min<size_t>(plan.PageSize + plan.PageSize / 8 + 256, kPiece + 64 * 1024));
    TCopyWriter writer(outFile, Spares, int64_t(plan.PageSize));
    auto flush = [&] {
        if (output_.size() < kPiece) return;
        writer.Write(output_);
        output_.clear();
    };
    // A stand-in for the link's tag: only its value, quote and whether it is an href
    // count for a link's new value.
    TTag tag("a");
    TAttr* attr = tag.AddAttr("href", std::string(), true, '"');
    size_t copied = 0;  // the page's bytes up to here are done
    std::string decoded, newValue, encoded;
    for (const TPagePlan::TPiece& piece : plan.Pieces) {
        flush();
        const bool inPage = piece.Kind == TPagePlan::HoleInPage || piece.Kind == TPagePlan::Skip;
        std::string_view bytes(plan.Literals.data() + (inPage ? 0 : piece.Start), inPage ? 0 : piece.Length);
        if (inPage) {
            if (piece.Start < copied) return false;
            const std::string_view before = page.Span(copied, piece.Start);
            if (before.size() != piece.Start - copied) return false;
            output_.append(before);
            bytes = page.Span(piece.Start, size_t(piece.Start) + piece.Length);
            if (bytes.size() != piece.Length) return false;
            copied = size_t(piece.Start) + piece.Length;
        }
        if (piece.Kind == TPagePlan::Skip) continue;
        if (piece.Kind == TPagePlan::Literal) {
            output_.append(bytes);
            continue;
        }
        const char quote = piece.Quote == 1 ? '"' : piece.Quote == 2 ? '\'' : '\0';
        // The two names differ in length: set only where the hole is of the other kind.
        if (attr->Name.size() != (piece.Href ? 4u : 3u)) attr->Name = piece.Href ? "href" : "src";
        attr->Value.assign(bytes);
        attr->Quote = quote;
        const std::string& address = attrAddress(attr->Value, decoded);
        // As LinkAttrValue, into strings kept from link to link.
        bool downloaded = false;
        newValue.clear();
        ResolveLinkValue(&tag, 0, downloaded, newValue);
        std::string_view value = attr->Value;
        if (newValue != address) {
            EncodeAttrTextInto(encoded, newValue);
            value = encoded;
        }
        // A link that would be guarded, or a value that would need other quotes, is more
        // than a new value: the page is parsed after all.
        if (!downloaded && ((!piece.Href && level_ >= TDialProtection::LowMed) ||
                            (piece.Href && level_ == TDialProtection::Total)))
            return false;
        if (quote == '\0' ? needsQuotes(value) : value.find(quote) != std::string::npos) return false;
        output_.append(value);
    }
    for (std::string_view rest; !(rest = page.Span(copied, copied + 65536)).empty(); copied += rest.size()) {
        output_.append(rest);
        flush();
    }
    size_t size = 0, hash = 0;
    page.Finish(size, hash);
    if (!page.Ok() || size != plan.PageSize || hash != plan.PageHash || size != copied) {
        output_.clear();
        return false;
    }
    writer.Write(output_);
    output_.clear();
    if (!NameLater || !Spares || !writer.Release(copy_)) writer.Commit();
    if (Spares) {
        pageFile_ = page.Release();
        pageFileSize_ = int64_t(size);
    }
    return true;
}

std::string* TStripParser::Sink() {
    if (collectScript_) return &scriptBuffer_;
    return outputOpen_ ? &output_ : nullptr;
}

void TStripParser::Emit(std::string_view s) {
    if (std::string* out = Sink()) out->append(s);
}

void TStripParser::Emit(std::string_view a, std::string_view b, std::string_view c) {
    if (std::string* out = Sink()) {
        out->append(a);
        out->append(b);
        out->append(c);
    }
}

bool TStripParser::StripProtectionPrefix(std::string& value) {
    // Every guard holds kLinkMark; most values have no "#" at all.
    if (!holdsLinkMark(value)) return false;
    // Only a value that carries the guarded address is ours; a plain link to a page of
    // that name stays as it is.
    auto guarded = [&value](const std::string& prefix) {
        return !prefix.empty() && startsNoCase(value, prefix) &&
               startsNoCase(std::string_view(value).substr(prefix.size()), kLinkMark);
    };
    // A scan reads guards without the protected page's name a write uses; a page with a
    // guard is parsed again when it is written.
    if (planning_ && guarded(planRel_)) dependent_ = true;
    for (const std::string* prefix : {&ProtectedPageAddress(), &ProtectedPageAddressEscaped(),
                                      static_cast<const std::string*>(&ProtectedRel)}) {
        if (!guarded(*prefix)) continue;
        if (planning_) dependent_ = true;
        value.erase(0, prefix->size() + std::char_traits<char>::length(kLinkMark));
        return true;
    }
    return false;
}

namespace {

// Characters that make a link value more than the address as it stands: a reference,
// a tab and a backslash (taken out and turned into "/" before it is resolved).
constexpr std::array<bool, 256> kLinkBent = [] {
    std::array<bool, 256> t{};
    t['&'] = t['\t'] = t['\\'] = true;
    return t;
}();

// Whether v holds none of kLinkBent; hashAt gets its first "#" (npos when none).
bool plainLink(std::string_view v, size_t& hashAt) {
    hashAt = std::string_view::npos;
    const char* const p = v.data();
    const size_t n = v.size();
    size_t i = 0;
#ifdef __SSE2__
    // Sixteen bytes a step; the last step overlaps the one before rather than read past
    // the end, and a shorter value is looked at in a copy.
    alignas(16) char shortValue[16] = {};
    const char* const from = n >= 16 ? p : static_cast<const char*>(std::memcpy(shortValue, p, n));
    {
        const __m128i amp = _mm_set1_epi8('&'), tab = _mm_set1_epi8('\t'), back = _mm_set1_epi8('\\'),
                      mark = _mm_set1_epi8('#');
        for (;;) {
            const size_t at = n >= 16 ? std::min(i, n - 16) : 0;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
            const __m128i bent = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, amp), _mm_cmpeq_epi8(x, tab)),
                                              _mm_cmpeq_epi8(x, back));
            if (_mm_movemask_epi8(bent) != 0) return false;
            if (hashAt == std::string_view::npos)
                if (const int m = _mm_movemask_epi8(_mm_cmpeq_epi8(x, mark)))
                    hashAt = at + size_t(__builtin_ctz(unsigned(m)));
            // The copy's zeros past the value hold none of these.
            if (at + 16 >= n) return true;
            i = at + 16;
        }
    }
#endif
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (kLinkBent[c]) return false;
        if (c == '#' && hashAt == std::string_view::npos) hashAt = i;
    }
    return true;
}

// Appends SafeAddressText(RelativePath(target, page)) to out: a target in the page's
// folder or below it (letter case aside), with no "#" or "\\" in either, is what follows
// that folder; most links of a copy are such, and go out with no string made for them.
// slash and backslash: the page's last "/" and whether it has a "\\" (see TPageName).
void appendRelativeToPage(std::string& out, const std::string& target, const std::string& page, size_t slash,
                          bool backslash) {
    if (slash != std::string::npos && target.size() > slash + 1 && !backslash &&
        startsNoCase(target, std::string_view(page).substr(0, slash + 1)) &&
        target.find('#') == std::string::npos && target.find('\\') == std::string::npos) {
        appendSafeAddress(out, std::string_view(target).substr(slash + 1));
        return;
    }
    appendSafeAddress(out, RelativePath(target, page));
}

}  // namespace

void TStripParser::ResolveLinkValue(TTag* tag, int attrIndex, bool& downloaded, std::string& newValue,
                                    const std::string& bareValue) {
    TAttr* attr = tag ? tag->GetAttr(attrIndex) : nullptr;
    // Most values hold no reference, no blank at either end, no tab and no backslash:
    // they are the address as they are, and nothing is copied for them.
    const std::string* value = attr ? &attr->Value : &bareValue;
    size_t hashAt = std::string::npos;
    const bool plain = plainLink(*value, hashAt) && !(attr && !value->empty() &&
                                                      (static_cast<unsigned char>(value->front()) <= ' ' ||
                                                       static_cast<unsigned char>(value->back()) <= ' '));
    if (!plain && attr) {
        const std::string& a = attr->Value;
        if (a.find('&') != std::string::npos ||
            (!a.empty() &&
             (static_cast<unsigned char>(a.front()) <= ' ' || static_cast<unsigned char>(a.back()) <= ' '))) {
            raw_ = attrAddress(a);
            value = &raw_;
        }
    }
    const std::string& raw = *value;
    std::string_view v = raw;
    std::string& fragment = fragment_;
    fragment.clear();
    if (plain) {
        if (hashAt != std::string::npos) {
            setText(fragment, v.substr(hashAt));
            v = v.substr(0, hashAt);
        }
    } else {
        std::string& k = key_;
        if (raw.find('\t') == std::string::npos && raw.find('\\') == std::string::npos) {
            k.assign(raw);
        } else {
            k.clear();
            for (char c : raw)
                if (c != '\t') k += c == '\\' ? '/' : c;
        }
        const size_t hash = k.find('#');
        if (hash != std::string::npos) {
            fragment.assign(k, hash);
            k.erase(hash);
        }
        v = k;
    }
    // An empty link is the page itself (a browser reloads it, from disk too): nothing to
    // fetch, and nothing to write but what it was.
    if (v.empty() && fragment.empty() && attr && !isTag(tag, "base")) {
        downloaded = true;
        newValue = raw;
        return;
    }
    bool isBaseHref = tag && isTag(tag, "base") && attr && SameTextAscii(attr->Name, "href");
    // Pages repeat the same links (menus, indexes); resolving is pure, so it is done once per
    // value and base. The memo is bounded and forgotten when the base or the roots change.
    const std::string& base = BaseHref.empty() ? PageAddress : BaseHref;
    if (!memo_) {
        memo_ = std::move(SpareMemo());
        if (!memo_) memo_ = std::make_unique<TMemoTable>();
    }
    TMemoTable& table = *memo_;
    // Within a page the base and the roots stay as they were, until a base tag.
    if (!inPage_ || table.CheckedFor != pageStamp_) {
        const std::string_view baseKey = resolvingFolder(base);
        if (baseKey != table.Base || LocalRoot != table.LocalRoot || RemoteRoot != table.RemoteRoot) {
            table.Clear();
            table.Base.assign(baseKey);
            table.LocalRoot = LocalRoot;
            table.RemoteRoot = RemoteRoot;
        }
        table.CheckedFor = inPage_ ? pageStamp_ : 0;
    }
    const uint64_t keyHash = linkHash(v);
    TMemoTable::TEntry* found = table.Find(v, keyHash);
    if (!found) {
        if (v.data() != key_.data()) setText(key_, v);
        v = key_;
        const std::string resolved = ResolveRelativeUrl(key_, base);
        found = &table.Add(v, keyHash);
        found->Resolved = table.Put(table.Text, resolved);
    }
    TMemoTable::TEntry& memo = *found;
    std::string& url = url_;
    setText(url, table.View(memo.Resolved, table.Text));
    if (url.empty()) {
        // Not an address we can follow (a scheme hidden behind a relative form): leave it.
        downloaded = false;
        newValue = raw;
        return;
    }
    if (isBaseHref) {
        // Links after a base resolve against it: the memo is looked at again.
        table.CheckedFor = 0;
    }
    // The link value as a string, for the few that ask it of the copy.
    auto linkText = [&]() -> const std::string& {
        if (v.data() != key_.data()) setText(key_, v);
        return key_;
    };
    // The local name goes to OnFoundLink, or to an OnCheckLink that may keep it.
    auto localName = [&]() -> std::string_view {
        if (!memo.HasLocal) {
            memo.Local = table.Put(table.Text, UrlToLocalUrl(url, LocalRoot, RemoteRoot));
            memo.HasLocal = true;
        }
        return table.View(memo.Local, table.Text);
    };

    std::string& local = local_;
    if (Mode == ModeCollect) {
        bool isHref = !attr || isHrefName(attr->Name);
        if (OnFoundLink && !(OnCheckLocalFile && !isBaseHref && NamesCopyFile(linkText(), local))) {
            LinkInFrame = attr && attr->Name.size() == 3 && (isTag(tag, "frame") || isTag(tag, "iframe")) &&
                          SameTextAscii(attr->Name, "src");
            setText(checked_, localName());
            OnFoundLink(this, url, checked_, RefIndex, isHref);
            LinkInFrame = false;
        }
    } else {
        // What the page puts down lies in PageText, made anew for each page.
        if (inPage_ && table.PageOf != pageStamp_) {
            table.PageText.clear();
            table.PageOf = pageStamp_;
        }
        // The local name and query of the link: in checked_ and copyQuery_ when asked for
        // now, else where the page's first look at the address put them in PageText (read
        // only where a new value is worked out).
        std::string_view checked, copyQuery;
        // The file list does not change while a page is written: one question per address.
        if (!inPage_ || memo.CheckedOn != pageStamp_) {
            std::string& asked = checked_;
            if (OnCheckLink && CheckLinkNamesLocal)
                asked.clear();
            else
                setText(asked, localName());
            bool dl = false;
            copyQuery_.clear();
            if (startsNoCase(url, "file://")) {
                dl = true;
                asked = url;
            }
            if (OnCheckLink) OnCheckLink(this, url, asked, dl);
            if (!dl && OnCheckLocalFile && !isBaseHref && NamesCopyFile(linkText(), local, &copyQuery_)) {
                dl = true;
                asked = local;
            }
            downloaded = dl;
            if (inPage_) {
                memo.Downloaded = dl;
                memo.Checked = table.Put(table.PageText, asked);
                memo.CopyQuery = table.Put(table.PageText, copyQuery_);
                memo.CheckedOn = pageStamp_;
            }
            checked = asked;
            copyQuery = copyQuery_;
        } else {
            checked = table.View(memo.Checked, table.PageText);
            copyQuery = table.View(memo.CopyQuery, table.PageText);
            downloaded = memo.Downloaded;
        }
        // A file address outside the site stays absolute: made relative, a later rewrite
        // would resolve it against the page's web address and lose it.
        const bool absolute =
            !downloaded || isBaseHref || (startsNoCase(url, "file://") && !startsNoCase(url, LocalRoot));
        const TPageName pageName = PageName();
        // Puts the new value with the "#" part frag at the end of out (which is neither
        // PageText nor local_). checked and copyQuery are read before out grows.
        auto valueInto = [&](std::string& out, std::string_view frag) {
            if (absolute) {
                appendSafeAddress(out, url);
                appendSafeAddress(out, frag);
                return;
            }
            // checked, then the "#" part unless a query goes first; as LocalFileAddress, for a
            // path, and anything else gets "file:///" too ("#" is in no "file://").
            const std::string_view tail = copyQuery.empty() ? frag : std::string_view();
            local.clear();
            if (!startsNoCase(checked, "file://")) {
                const char first = !checked.empty() ? checked[0] : !tail.empty() ? tail[0] : '\0';
                local.append(first == '/' ? "file://" : "file:///");
            }
            local.append(checked);
            local.append(tail);
            appendRelativeToPage(out, local, PageLocalAddress, pageName.Slash, pageName.Backslash);
            if (!copyQuery.empty()) {
                appendSafeAddress(out, copyQuery);
                appendSafeAddress(out, frag);
            }
        };
        newValue.clear();
        if (!inPage_ || isBaseHref) {
            valueInto(newValue, fragment);
        } else {
            // Within a page the new value depends on the address alone, and pages repeat
            // their links, mostly with other "#" parts: the value without one is worked out
            // once, and a "#" part is put after it where that is what the long way gives.
            if (memo.ValueOn != pageStamp_) {
                valueInto(newValue, {});
                // Relative to the page, "#" parts only append unless the name is all or the
                // start of the page's own (letter case aside), or has a "#" or "\".
                memo.FragmentAppends =
                    absolute ||
                    (!checked.empty() && local.find('#') == std::string::npos &&
                     local.find('\\') == std::string::npos && !pageName.Backslash &&
                     !(local.size() <= PageLocalAddress.size() &&
                       SameTextAscii(local, std::string_view(PageLocalAddress).substr(0, local.size()))));
                // checked and copyQuery may lie in PageText: not read from here on.
                memo.Value = table.Put(table.PageText, newValue);
                memo.ValueOn = pageStamp_;
            } else {
                setText(newValue, table.View(memo.Value, table.PageText));
            }
            if (!fragment.empty()) {
                if (memo.FragmentAppends) {
                    appendSafeAddress(newValue, fragment);
                } else {
                    newValue.clear();
                    valueInto(newValue, fragment);
                }
            }
        }
    }
    if (isBaseHref) BaseHref = url;
}

bool TStripParser::NamesCopyFile(const std::string& link, std::string& local, std::string* query) {
    if (query) query->clear();
    // Only a link that a rewrite makes: relative to the page's own file, on a page whose
    // links no base leads elsewhere.
    if (link.empty() || link[0] == '/' || link.find(':') != std::string::npos || !BaseHref.empty())
        return false;
    // From disk "x.css?2022.1" is the file "x.css".
    const size_t q = link.find('?');
    const std::string v = link.substr(0, q);
    if (v.empty()) return false;
    const std::string own = ResolveRelativeUrl(v, PageLocalAddress);
    if (!startsNoCase(own, "file://")) return false;
    // A browser reads the escapes of a link to a file on disk: "%20" is the blank of the name.
    const std::string path = FileAddressToPath(own);
    std::string name;
    name.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            name += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            name += path[i];
        }
    }
    bool found = false;
    local.clear();
    OnCheckLocalFile(this, name, local, found);
    if (!found || local.empty()) return false;
    if (query && q != std::string::npos) *query = link.substr(q);
    return true;
}

bool TStripParser::UndoProtection(TTag* tag) {
    // A base that was downloaded stays disabled: the links of the copy were made relative
    // to the page itself, and restoring the base would resolve them against it.
    if (isTag(tag, "base")) return false;
    // Most tags hold no guard: no value that begins with one and no attribute of the
    // length and first letter of the two a guard adds.
    bool guard = false;
    for (const TAttr* a : *tag) {
        const std::string& n = a->Name;
        const std::string& v = a->Value;
        if (((n.size() == kLinkWasLength || n.size() == kWasLength) && LowerChar(n[0]) == 'v') ||
            (!v.empty() && guardFirsts_[static_cast<unsigned char>(LowerChar(v[0]))] && MayBeGuarded(v))) {
            guard = true;
            break;
        }
    }
    if (!guard) return false;
    bool changed = false;
    std::string saved;
    char savedQuote = '"';
    for (int i = tag->Count() - 1; i >= 0; --i) {
        TAttr* a = tag->GetAttr(i);
        changed = StripProtectionPrefix(a->Value) || changed;
        const std::string_view name = a->Name;
        if (SameTextAscii(name, kLinkWas) || SameTextAscii(name, kWas)) {
            saved = a->Value;
            savedQuote = a->Quote;
            tag->Delete(i);
            changed = true;
            continue;
        }
        if (saved.empty()) continue;
        changed = true;
        if (SameTextAscii(name, "onclick")) {
            tag->Delete(i);
        } else if (SameTextAscii(name, kAttrWas)) {
            // The restored link keeps the quote it had, so a second rewrite writes the
            // same bytes as the first.
            a->Name = LowerCase(a->Value);
            a->Value = saved;
            a->Quote = savedQuote;
            a->HasValue = true;
            saved.clear();
        } else if (a->Value == kDialProtected) {
            a->Value = saved;
            saved.clear();
        }
    }
    return changed;
}

void TStripParser::ProtectLink(TTag* tag, int index, const std::string& newValue,
                               const std::string& attrValue) {
    TAttr* a = tag->GetAttr(index);
    bool href = SameTextAscii(a->Name, "href");
    if (!href && level_ >= TDialProtection::LowMed) {
        tag->InsertAttr(index + 1, kLinkWas, attrValue, true, a->Quote);
        a = tag->GetAttr(index);
        a->Value = LowerCase(a->Name);
        a->Name = kAttrWas;
        a->Quote = '"';
        a->HasValue = true;
    } else if (href && level_ == TDialProtection::Total) {
        std::string shown = EscapeScriptInAttribute(newValue);
        std::string script =
            "if(confirm('Vantrel Dial Protection\\n\\nAre you sure you want to open the page " + shown +
            "?\\n\\n(To alter dial protection settings open Options|options in Vantrel)')) {href='" + shown +
            "'}else{href='javascript:void(0)'}";
        a->Value = kDialProtected;
        a->Quote = '"';
        tag->InsertAttr(index + 1, kWas, attrValue, true, '"');
        tag->InsertAttr(index + 1, "onclick", script, true, '"');
    }
}

void TStripParser::MetaRefresh(TTag* tag) {
    TAttr* content = tag->FindAttr("content");
    if (!content) return;
    size_t eq = content->Value.find('=');
    if (eq == std::string::npos) return;
    std::string head = content->Value.substr(0, eq + 1);
    // A target guarded by an earlier run is restored first, like any other link.
    std::string target = content->Value.substr(eq + 1);
    StripProtectionPrefix(target);
    const std::string address = DecodeAttrCharRefs(target);
    bool downloaded = false;
    std::string newValue;
    ResolveLinkValue(nullptr, -1, downloaded, newValue, address);
    if (planning_) dependent_ = true;
    if (Mode != ModeWrite) return;
    content = tag->FindAttr("content");
    const std::string value = newValue == address ? target : EncodeAttrText(newValue);
    if (downloaded)
        content->Value = head + value;
    else
        content->Value = head + ProtectedRel + kLinkMark + value;
}

std::string TStripParser::RewriteScript(const std::string& value) {
    const TParserLease lease;
    TParseHTML& parser = *lease;
    parser.OnScriptStringDone = [this](TParseHTML* p, const std::string& s, char q) {
        ScriptString(s, q, p->ScriptStringClosed());
    };
    parser.OnScriptSectionDone = [this](TParseHTML*, const std::string& s) { Emit(s); };
    bool wasCollecting = collectScript_;
    std::string wasBuffer = std::move(scriptBuffer_);
    collectScript_ = true;
    scriptBuffer_.clear();
    try {
        parser.ParseScriptString(value);
    } catch (...) {
        collectScript_ = wasCollecting;
        scriptBuffer_ = std::move(wasBuffer);
        throw;
    }
    std::string result = std::move(scriptBuffer_);
    collectScript_ = wasCollecting;
    scriptBuffer_ = std::move(wasBuffer);
    return result;
}

void TStripParser::ScriptString(const std::string& in, char quote, bool closed) {
    const std::string_view q(&quote, quote ? 1 : 0);
    if (!closed) {
        // No string after all (a quote in text the tokenizer could not tell from code):
        // copied as it is, without a closing quote it never had.
        if (Writing()) Emit(q, in, {});
        return;
    }
    std::string s = in;
    StripProtectionPrefix(s);
    // The script of an attribute was written with character references, like any value.
    const bool inAttribute = collectScript_;
    const std::string address = inAttribute ? DecodeAttrCharRefs(s) : s;
    if (LooksLikeLink(address) && !carriesItsContent(address)) {
        bool downloaded = false;
        std::string newValue;
        ResolveLinkValue(nullptr, -1, downloaded, newValue, address);
        if (planning_) dependent_ = true;
        if (Mode != ModeWrite) return;
        // A string may only look like a name ("div.body"): unless its file is in the copy,
        // a relative one stays as the script had it, so the copy never breaks the script.
        if (!downloaded && !hasScheme(address)) {
            Emit(q, s, q);
            return;
        }
        const std::string value = newValue == address ? s : inAttribute ? EncodeAttrText(newValue) : newValue;
        if (downloaded || level_ < TDialProtection::Medium)
            Emit(q, value, q);
        else
            Emit(q, ProtectedRel + kLinkMark + value, q);
    } else if (Writing()) {
        Emit(q, s, q);
    }
}

namespace {

// What a first look at a tag's attributes tells, without a call: that TagEnd acts on
// one by its name (kActs), that each passes by (kPasses), or that a value needs a closer
// look (its first letter opens a script address or a guard, or it stands unquoted).
enum TLook { kPasses, kActs, kCloser };

// The same questions of an attribute, made or as it lies in the page.
using TAttrSpan = TParseHTML::TAttrSpan;
const TAttr& attrOf(const TAttr* a) { return *a; }
const TAttrSpan& attrOf(const TAttrSpan& a) { return a; }
std::string_view nameOf(const TAttr& a) { return a.Name; }
std::string_view nameOf(const TAttrSpan& a) { return a.Name(); }
std::string_view valueOf(const TAttr& a) { return a.Value; }
std::string_view valueOf(const TAttrSpan& a) { return a.Value(); }
bool hasValueOf(const TAttr& a) { return a.HasValue; }
bool hasValueOf(const TAttrSpan& a) { return a.hasValue; }
char quoteOf(const TAttr& a) { return a.Quote; }
char quoteOf(const TAttrSpan& a) { return a.quote; }

template <class Attrs>
TLook firstLook(const Attrs& attrs, const std::array<bool, 256>& guardFirsts) {
    TLook look = kPasses;
    for (const auto& each : attrs) {
        const auto& a = attrOf(each);
        const std::string_view n = nameOf(a);
        if (!n.empty()) {
            const unsigned first = static_cast<unsigned char>(LowerChar(n[0]));
            if (n.size() < kNamedLengths && first - 'a' < 26 && (kNamedFirsts[n.size()] >> (first - 'a') & 1))
                return kActs;
            if (first == 'o' && n.size() >= 2 && LowerChar(n[1]) == 'n') return kActs;
        }
        const std::string_view v = valueOf(a);
        if (quoteOf(a) == '\0' && hasValueOf(a)) look = kCloser;
        if (!v.empty()) {
            const unsigned char first = static_cast<unsigned char>(LowerChar(v[0]));
            if (first == 'j' || guardFirsts[first]) look = kCloser;
        }
    }
    return look;
}

}  // namespace

template <class Attrs>
[[gnu::always_inline]] inline bool TStripParser::InertAttrs(std::string_view tagName, const Attrs& attrs,
                                                            bool& requote) const {
    // Tags whose attributes count by the tag: a refresh, a base, a maybe-link.
    if (!tagName.empty() && kTagByName[static_cast<unsigned char>(tagName[0])] &&
        (tagName == "meta" || tagName == "base" ||
         std::any_of(std::begin(kMaybeLinks), std::end(kMaybeLinks),
                     [tagName](const TMaybeLink& m) { return SameTextAscii(tagName, m.Tag); })))
        return false;
    const TLook look = firstLook(attrs, guardFirsts_);
    if (look != kCloser) return look == kPasses;
    for (const auto& each : attrs) {
        const auto& a = attrOf(each);
        const std::string_view v = valueOf(a);
        if (!v.empty()) {
            const unsigned char first = static_cast<unsigned char>(LowerChar(v[0]));
            if ((first == 'j' && isScriptAddress(v)) || (guardFirsts_[first] && MayBeGuarded(v)))
                return false;
        }
        requote = requote || (quoteOf(a) == '\0' && hasValueOf(a) && needsQuotes(v));
    }
    return true;
}

bool TStripParser::Inert(TTag* tag) {
    bool requote = false;
    if (!InertAttrs(tag->Name(), *tag, requote)) return false;
    // WriteTag puts quotes around such a value.
    if (requote) asWritten_ = false;
    return true;
}

bool TStripParser::PassesUnmade(void* self, const TParseHTML::TTagPeek& tag) {
    auto& p = *static_cast<TStripParser*>(self);
    // As the scan's OnTagEnd: a plain tag where the plan stands, nothing pending, that
    // holds nothing the copy changes or the scan reports, and needs no requoting.
    if (!p.PlanAt(tag.Start)) return false;
    bool requote = false;
    if (!p.InertAttrs(tag.Name, tag, requote) || requote) return false;
    p.planSource_ = tag.End;
    return true;
}

bool TStripParser::PassesClose(void* self, uint64_t start, std::string_view bytes) {
    auto& p = *static_cast<TStripParser*>(self);
    if (!p.PlanAt(start)) return false;
    p.planSource_ = start + bytes.size();
    return true;
}

bool TStripParser::PassesText(void* self, uint64_t start, std::string_view bytes) {
    auto& p = *static_cast<TStripParser*>(self);
    if (!p.PlanAt(start)) return false;
    const uint64_t end = start + bytes.size();
    // Where the tokenizer does not read the plan's own bytes, text is the page's where the
    // two agree (else the handler finds the plan does not hold).
    if (!p.sameBytes_ && p.planReader_->Span(start, end) != bytes) return false;
    p.planSource_ = end;
    return true;
}

bool TStripParser::MayBeGuarded(std::string_view v) const {
    auto guarded = [v](std::string_view prefix) {
        return !prefix.empty() && startsNoCase(v, prefix) && startsNoCase(v.substr(prefix.size()), kLinkMark);
    };
    return guarded(ProtectedPageAddress()) || guarded(ProtectedPageAddressEscaped()) ||
           guarded(ProtectedRel) || guarded(planRel_);
}

void TStripParser::TagEndActing(TTag* tag) {
    if (UndoProtection(tag)) asWritten_ = false;
    bool isMeta = isTag(tag, "meta");
    bool isBase = isTag(tag, "base");
    if (isBase) asWritten_ = false;
    for (int i = tag->Count() - 1; i >= 0; --i) {
        TAttr* a = tag->GetAttr(i);
        const std::string_view name = a->Name;
        if (isMeta && SameTextAscii(name, "http-equiv") && SameTextAscii(a->Value, "refresh")) {
            asWritten_ = false;
            MetaRefresh(tag);
            continue;
        }
        if (isScriptAddress(a->Value)) {
            asWritten_ = false;
            std::string v = RewriteScript(a->Value);
            if (Writing()) tag->GetAttr(i)->Value = v;
            continue;
        }
        if (isEventName(name)) {
            asWritten_ = false;
            std::string v = RewriteScript(a->Value);
            if (Writing()) tag->GetAttr(i)->Value = v;
            continue;
        }
        if (!isLinkAttr(tag, *a)) {
            // WriteTag puts quotes around such a value.
            if (asWritten_ && requoted(*a)) asWritten_ = false;
            continue;
        }
        const size_t written = a->Value.size();
        trimBlanks(a->Value);
        if (a->Value.size() != written || requoted(*a)) asWritten_ = false;
        std::string decoded;
        const std::string& address = attrAddress(a->Value, decoded);
        if (IsFollowableLink(address)) {
            bool baseHref = isBase && SameTextAscii(a->Name, "href");
            if (planning_) {
                // The value waits for the file list; a base changes the whole copy.
                bool downloaded = false;
                std::string newValue;
                ResolveLinkValue(tag, i, downloaded, newValue);
                // An empty link in a base is no link to the page itself: the write reads it
                // as the base's folder, which a hole written as any tag's value would not.
                if (isBase) dependent_ = true;
                tagHoles_.push_back(tag->GetAttr(i));
                continue;
            }
            bool downloaded = false;
            std::string newValue;
            const std::string attrValue = LinkAttrValue(tag, i, address, downloaded, newValue);
            if (Mode != ModeWrite) continue;
            a = tag->GetAttr(i);
            if (downloaded && baseHref) {
                tag->InsertAttr(i + 1, kLinkWas, attrValue, true, a->Quote);
                a = tag->GetAttr(i);
                a->Value = LowerCase(a->Name);
                a->Name = kAttrWas;
                a->Quote = '"';
            } else {
                a->Value = attrValue;
                // A base href that was not downloaded is left out of the copy; guarding it
                // would only leave stray attributes behind.
                if (!downloaded && !baseHref) ProtectLink(tag, i, newValue, attrValue);
            }
        } else if (Writing() && !IsMailto(address) && !address.empty() && address[0] != '#' &&
                   !carriesItsContent(address) && level_ != TDialProtection::None) {
            asWritten_ = false;
            a->Value = (planning_ ? planRel_ : ProtectedRel) + kLinkMark + a->Value;
        }
    }
    // A plain tag is the page's bytes: nothing is put out for it, and its holes are where
    // its values lie in the page.
    if (Writing() && !(asWritten_ && (tagHoles_.empty() || PlainHoles(tag)))) {
        asWritten_ = false;
        WriteTag(tag);
    }
    tagHoles_.clear();
}

bool TStripParser::PlainHoles(TTag* tag) {
    // Written plain, the tag is "<" and its name, then for each attribute one blank, its
    // name and, with a value, "=" and the value in the quotes it had, then ">".
    const size_t start = planSource_;
    size_t at = 1 + tag->Name().size();
    for (const TAttr* a : *tag) {
        at += 1 + a->Name.size();
        if (!a->HasValue) continue;
        const size_t quotes = a->Quote ? 1 : 0;
        at += 1 + quotes;
        if (std::find(tagHoles_.begin(), tagHoles_.end(), a) != tagHoles_.end()) {
            if (!plat::SameBytes(planReader_->Span(start + at, start + at + a->Value.size()), a->Value)) {
                holes_.clear();
                return false;
            }
            holes_.push_back({at, a->Value.size(), a->Quote, isHrefName(a->Name)});
        }
        at += a->Value.size() + quotes;
    }
    if (start + at + 1 != tagEnd_) {
        holes_.clear();
        return false;
    }
    return true;
}

std::string TStripParser::LinkAttrValue(TTag* tag, int index, const std::string& address, bool& downloaded,
                                        std::string& newValue) {
    newValue.clear();
    downloaded = false;
    ResolveLinkValue(tag, index, downloaded, newValue);
    if (Mode != ModeWrite) return std::string();
    // A value the rewrite leaves as it was keeps its bytes, references as written.
    return newValue == address ? tag->GetAttr(index)->Value : EncodeAttrText(newValue);
}

void TStripParser::WriteTag(TTag* tag) {
    std::string* sink = Sink();
    if (!sink) return;
    std::string& out = *sink;
    out += '<';
    out += tag->Name();
    bool isBase = isTag(tag, "base");
    std::string escaped;
    for (TAttr* a : *tag) {
        if (isBase && SameTextAscii(a->Name, "href")) continue;
        out += ' ';
        out += a->Name;
        if (!a->HasValue) continue;
        out += '=';
        char q = a->Quote;
        std::string_view v = a->Value;
        // A value that holds blanks, quotes or ">" must be quoted, with a quote it does not
        // hold, or the page is no longer well formed.
        if (requoted(*a)) q = v.find('"') == std::string::npos ? '"' : '\'';
        if (q != '\0' && v.find(q) != std::string::npos) {
            char other = q == '"' ? '\'' : '"';
            if (v.find(other) == std::string::npos) {
                q = other;
            } else {
                escaped.clear();
                for (char c : v) {
                    if (c == q)
                        escaped += q == '"' ? "&#34;" : "&#39;";
                    else
                        escaped += c;
                }
                v = escaped;
            }
        }
        if (q) out += q;
        if (planning_ && !tagHoles_.empty() &&
            std::find(tagHoles_.begin(), tagHoles_.end(), a) != tagHoles_.end()) {
            // A hole is a value written as it is, under the quote the attribute has; the
            // write fills it, and a value that needs other quotes there is parsed again.
            if (q != a->Quote || v.data() != a->Value.data() || &out != &output_) dependent_ = true;
            holes_.push_back({out.size(), v.size(), a->Quote, isHrefName(a->Name)});
        }
        out += v;
        if (q) out += q;
    }
    out += '>';
}
