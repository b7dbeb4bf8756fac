/*
 * Retire renames an unwanted file and lists its descriptor, name, folder and length in Kept; Take
 * moves an entry out to a caller about to write in that folder. Whoever removes an entry owns its
 * descriptor and name, so eviction and Clear close and unlink theirs. The mutex covers the list
 * alone: renaming, opening and dropping happen outside it.
 */
#include "platform/core/SpareFiles.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plat {

namespace {

void drop(const std::string& name, int fd) {
    ::close(fd);
    ::unlink(name.c_str());
}

}  // namespace

TSpareFiles::~TSpareFiles() { Clear(); }

bool TSpareFiles::Retire(const std::string& path, const std::string& besideOf, int openFd, int64_t size,
                         bool atStart) {
    std::string name = UniqueTempName(besideOf);
    std::string folder = FolderOf(path);
    // When the rename fails, deleting the file serves the caller as well. The errno is saved first
    // because close and unlink may overwrite it.
    if (FolderOf(name) != folder || ::rename(path.c_str(), name.c_str()) != 0) {
        const int err = errno;
        if (openFd >= 0) ::close(openFd);
        if (::unlink(path.c_str()) == 0) return true;
        errno = err;
        return false;
    }
    // Not emptied here: a file cut to nothing gets its blocks at once when closed (the file
    // system's guard for files rewritten in place), which is most of what a file costs.
    int fd = openFd;
    // Take hands the descriptor out without seeking, so it must stand at 0 here; after a failed
    // seek, reopening by name gives one that does.
    if (fd >= 0 && !atStart && ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(name.c_str());
        return true;
    }
    TKept old{std::string(), std::string(), -1, -1};
    {
        std::lock_guard<std::mutex> g(M);
        if (Kept.size() >= kMaxKept) {
            old = std::move(Kept.front());
            Kept.erase(Kept.begin());
        }
        Kept.push_back({std::move(folder), std::move(name), fd, size});
    }
    if (old.Fd >= 0) drop(old.Name, old.Fd);
    return true;
}

bool TSpareFiles::Take(const std::string& path, int& fd, std::string& name, int64_t& size, int64_t willHave) {
    const std::string folder = FolderOf(path);
    std::lock_guard<std::mutex> g(M);
    const size_t none = Kept.size();
    size_t pick = none, fits = none, least = none;
    // Goes from newest to oldest, and the strict comparisons let the newer of two equal lengths
    // win. With willHave 100, lengths 40, 90 and 150 give 90, while 150 and 200 give 150. An entry
    // of unknown length is used when the folder has no known one.
    for (size_t i = Kept.size(); i-- > 0;) {
        const TKept& k = Kept[i];
        if (k.Folder != folder) continue;
        if (pick == none) pick = i;
        if (willHave < 0) break;
        if (k.Size < 0) continue;
        if (k.Size <= willHave) {
            if (fits == none || k.Size > Kept[fits].Size) fits = i;
        } else if (least == none || k.Size < Kept[least].Size) {
            least = i;
        }
    }
    if (fits != none)
        pick = fits;
    else if (least != none)
        pick = least;
    if (pick == Kept.size()) return false;
    fd = Kept[pick].Fd;
    size = Kept[pick].Size;
    name = std::move(Kept[pick].Name);
    Kept.erase(Kept.begin() + std::ptrdiff_t(pick));
    return true;
}

void TSpareFiles::Clear() {
    std::vector<TKept> all;
    {
        std::lock_guard<std::mutex> g(M);
        all.swap(Kept);
    }
    for (const TKept& k : all) drop(k.Name, k.Fd);
}

}  // namespace plat
