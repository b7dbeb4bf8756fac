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

bool TSpareFiles::Retire(const std::string& path, const std::string& besideOf) {
    std::string name = UniqueTempName(besideOf);
    std::string folder = FolderOf(path);
    if (FolderOf(name) != folder || ::rename(path.c_str(), name.c_str()) != 0) {
        if (::unlink(path.c_str()) == 0) return true;
        return false;
    }
    // Not emptied here: a file cut to nothing gets its blocks at once when closed (the file
    // system's guard for files rewritten in place), which is most of what a file costs.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(name.c_str());
        return true;
    }
    TKept old{std::string(), std::string(), -1};
    {
        std::lock_guard<std::mutex> g(M);
        if (Kept.size() >= kMaxKept) {
            old = std::move(Kept.front());
            Kept.erase(Kept.begin());
        }
        Kept.push_back({std::move(folder), std::move(name), fd});
    }
    if (old.Fd >= 0) drop(old.Name, old.Fd);
    return true;
}

bool TSpareFiles::Take(const std::string& path, int& fd, std::string& name) {
    const std::string folder = FolderOf(path);
    std::lock_guard<std::mutex> g(M);
    for (size_t i = Kept.size(); i-- > 0;) {
        if (Kept[i].Folder != folder) continue;
        fd = Kept[i].Fd;
        name = std::move(Kept[i].Name);
        Kept.erase(Kept.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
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
