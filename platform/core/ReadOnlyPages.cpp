#include "platform/core/ReadOnlyPages.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#endif

namespace plat {

#if defined(__linux__)
namespace {

// What /proc/self/pagemap says of a page: present, and (bit 61) a page of the file or a
// shared one rather than the process's own anonymous copy.
constexpr uint64_t kPresent = uint64_t(1) << 63;
constexpr uint64_t kSwapped = uint64_t(1) << 62;
constexpr uint64_t kFilePage = uint64_t(1) << 61;

// A mapping of /proc/self/maps that may go: private, not writable, backed by a file.
// "begin-end perms offset dev inode   path"; anonymous and special mappings have no path
// or one in brackets.
bool Candidate(const char* s, std::size_t n, unsigned long& begin, unsigned long& end) {
    std::size_t i = 0;
    auto hex = [&](unsigned long& out) {
        out = 0;
        const std::size_t from = i;
        for (; i < n; ++i) {
            const char c = s[i];
            if (c >= '0' && c <= '9')
                out = out * 16 + unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                out = out * 16 + unsigned(c - 'a' + 10);
            else
                break;
        }
        return i > from;
    };
    if (!hex(begin) || i >= n || s[i] != '-') return false;
    ++i;
    if (!hex(end) || end <= begin) return false;
    auto next = [&] {
        while (i < n && s[i] == ' ') ++i;
        const std::size_t from = i;
        while (i < n && s[i] != ' ') ++i;
        return from;
    };
    const std::size_t perms = next();
    if (i - perms != 4) return false;
    // Not writable: nothing the process does now can copy a page between this look and
    // the drop (a writable page could be written by another thread in between).
    if (s[perms + 1] == 'w' || s[perms + 3] != 'p') return false;
    for (int f = 0; f < 3; ++f) next();
    while (i < n && s[i] == ' ') ++i;
    return i < n && s[i] == '/';
}

// Resident bytes of [begin, end) when every resident page there is the file's own, else
// 0 (also when none is resident, or the page map cannot be read).
std::size_t FileOwnResident(int pagemap, unsigned long begin, unsigned long end, unsigned long page) {
    uint64_t entries[2048];  // 16 KB of the stack: one read for most mappings
    std::size_t resident = 0;
    for (unsigned long at = begin; at < end;) {
        const std::size_t count = std::min<std::size_t>(2048, (end - at) / page);
        const off_t offset = off_t(at / page * sizeof(uint64_t));
        const ssize_t got = ::pread(pagemap, entries, count * sizeof(uint64_t), offset);
        if (got <= 0) return 0;
        const std::size_t have = std::size_t(got) / sizeof(uint64_t);
        for (std::size_t k = 0; k < have; ++k) {
            const uint64_t e = entries[k];
            if (e & kSwapped) return 0;
            if (!(e & kPresent)) continue;
            // A page copied on write (relocated, or patched by a debugger) holds what is
            // no longer the file's content.
            if (!(e & kFilePage)) return 0;
            resident += page;
        }
        at += have * page;
    }
    return resident;
}

}  // namespace
#endif

std::size_t ReleaseReadOnlyPages() {
#if defined(__linux__)
    // The list of mappings and the page map rather than /proc/self/smaps, which counts
    // every page of every mapping and takes about a millisecond to read; nothing on the
    // heap, so that it can run at any point of a start.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return 0;
    const int pagemap = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) {
        ::close(maps);
        return 0;
    }
    const auto page = static_cast<unsigned long>(::sysconf(_SC_PAGESIZE));
    std::size_t released = 0;
    auto line = [&](const char* s, std::size_t n) {
        unsigned long begin = 0, end = 0;
        if (!Candidate(s, n, begin, end)) return;
        const std::size_t resident = FileOwnResident(pagemap, begin, end, page);
        if (resident > 0 && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0)
            released += resident;
    };
    // Dropping pages changes no mapping, so the list can be read on while they go.
    char buf[8192];
    std::size_t have = 0;
    for (;;) {
        const ssize_t got = ::read(maps, buf + have, sizeof buf - have);
        if (got < 0) break;
        have += std::size_t(got);
        std::size_t start = 0;
        for (std::size_t i = 0; i < have; ++i) {
            if (buf[i] != '\n') continue;
            line(buf + start, i - start);
            start = i + 1;
        }
        if (got == 0) {
            line(buf + start, have - start);
            break;
        }
        // No line is longer than a path and its fields; one that were would be cut here.
        if (start == 0 && have == sizeof buf) start = have;
        std::memmove(buf, buf + start, have - start);
        have -= start;
    }
    ::close(pagemap);
    ::close(maps);
    return released;
#else
    return 0;
#endif
}

}  // namespace plat
