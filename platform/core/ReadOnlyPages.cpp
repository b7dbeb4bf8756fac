#include "platform/core/ReadOnlyPages.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace plat {

#if defined(__linux__)
namespace {

struct TRange {
    unsigned long Begin = 0, End = 0;
    unsigned long RssKb = 0;
};

// One mapping of /proc/self/smaps as its lines come: the header line, then its fields.
class TSmapsScan {
  public:
    void Line(const char* s, std::size_t n) {
        if (n == 0) return;
        const char c = s[0];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            Finish();
            Header(s, n);
        } else if (candidate_ && Field(s, n, "Rss:")) {
            cur_.RssKb = Number(s + 4, n - 4);
        } else if (candidate_ && Field(s, n, "Anonymous:")) {
            // A page copied on write holds what is no longer the file's content.
            if (Number(s + 10, n - 10) != 0) candidate_ = false;
        }
    }
    void Finish() {
        // Nothing resident (the gaps between a library's segments, parts never read): no call.
        if (candidate_ && cur_.End > cur_.Begin && cur_.RssKb > 0) ranges_.push_back(cur_);
        candidate_ = false;
    }
    const std::vector<TRange>& Ranges() const { return ranges_; }

  private:
    static bool Field(const char* s, std::size_t n, const char* name) {
        const std::size_t k = std::strlen(name);
        return n >= k && std::memcmp(s, name, k) == 0;
    }
    static unsigned long Number(const char* s, std::size_t n) {
        unsigned long v = 0;
        std::size_t i = 0;
        while (i < n && s[i] == ' ') ++i;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + unsigned(s[i] - '0');
        return v;
    }
    // "begin-end perms offset dev inode   path"
    void Header(const char* s, std::size_t n) {
        cur_ = TRange();
        std::size_t i = 0;
        auto hex = [&](unsigned long& out) {
            out = 0;
            for (; i < n; ++i) {
                const char c = s[i];
                if (c >= '0' && c <= '9')
                    out = out * 16 + unsigned(c - '0');
                else if (c >= 'a' && c <= 'f')
                    out = out * 16 + unsigned(c - 'a' + 10);
                else
                    break;
            }
        };
        hex(cur_.Begin);
        if (i >= n || s[i] != '-') return;
        ++i;
        hex(cur_.End);
        // The other fields by spaces: perms, offset, device, inode, then the path, which
        // anonymous and special mappings have none of or write as "[...]".
        auto next = [&] {
            while (i < n && s[i] == ' ') ++i;
            const std::size_t from = i;
            while (i < n && s[i] != ' ') ++i;
            return from;
        };
        const std::size_t perms = next();
        if (i - perms != 4) return;
        // Private and not writable: what the process can only have read from the file, and
        // what no other thread can write between this scan and the drop.
        if (s[perms + 1] == 'w' || s[perms + 3] != 'p') return;
        for (int f = 0; f < 3; ++f) next();
        while (i < n && s[i] == ' ') ++i;
        candidate_ = i < n && s[i] == '/';
    }

    TRange cur_;
    bool candidate_ = false;
    std::vector<TRange> ranges_;
};

}  // namespace
#endif

std::size_t ReleaseReadOnlyPages() {
#if defined(__linux__)
    const int fd = ::open("/proc/self/smaps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    TSmapsScan scan;
    // Read in blocks on the stack, a line carried over between them: the whole text runs
    // to a hundred kilobytes and more, which would grow the heap for this call alone.
    char buf[16384];
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buf + have, sizeof buf - have);
        if (got < 0) {
            ::close(fd);
            return 0;
        }
        have += std::size_t(got);
        std::size_t start = 0;
        for (std::size_t i = 0; i < have; ++i) {
            if (buf[i] != '\n') continue;
            scan.Line(buf + start, i - start);
            start = i + 1;
        }
        if (got == 0) {
            scan.Line(buf + start, have - start);
            break;
        }
        // No line is longer than a path and its fields; one that were would be cut here.
        if (start == 0 && have == sizeof buf) start = have;
        std::memmove(buf, buf + start, have - start);
        have -= start;
    }
    ::close(fd);
    scan.Finish();
    std::size_t released = 0;
    for (const TRange& r : scan.Ranges()) {
        if (::madvise(reinterpret_cast<void*>(r.Begin), r.End - r.Begin, MADV_DONTNEED) == 0)
            released += std::size_t(r.RssKb) * 1024;
    }
    return released;
#else
    return 0;
#endif
}

}  // namespace plat
