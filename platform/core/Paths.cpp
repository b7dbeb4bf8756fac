#include "platform/core/Paths.h"

#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

namespace plat {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeFolder() { return envOr("HOME", "/tmp"); }

std::string stripSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string sysError(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool PathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The start of a run (the program folder, the shipped pages, the settings home) goes by
// these POSIX calls rather than std::filesystem, whose path code would otherwise be in a
// headless run's resident pages for these few calls alone.
std::string CleanPath(const std::string& path) {
    if (path.empty()) return path;
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    for (size_t pos = 0; pos <= path.size();) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    return out.empty() ? "." : out;
}

bool ForceFolders(const std::string& path) {
    if (path.empty()) return false;
    if (FolderExists(path)) return true;
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string upTo = path.substr(0, end);
        if (!upTo.empty() && upTo.back() != '/' && ::mkdir(upTo.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos) break;
    }
    return FolderExists(path);
}

bool RemoveTree(const std::string& path) {
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    // Deepest first, links as links; 16 folders open at most.
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int type, FTW*) {
            return ((type == FTW_DP ? ::rmdir(p) : ::unlink(p)), 0);
        },
        16, FTW_DEPTH | FTW_PHYS);
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string ProgramFolder(const std::string& app) {
    std::string upper;
    for (char c : app) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string dir = envOr((upper + "_HOME").c_str(), "");
    if (dir.empty()) dir = envOr("XDG_DATA_HOME", homeFolder() + "/.local/share") + "/" + app;
    dir = stripSlash(dir);
    ForceFolders(dir);
    return dir;
}

std::string ConfigFolder() { return stripSlash(envOr("XDG_CONFIG_HOME", homeFolder() + "/.config")); }

std::string ExecutableFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return {};
    const std::string exe(buf, size_t(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

namespace {
// The real path of an existing folder, else the path cleaned.
std::string realFolder(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return CleanPath(path);
    std::string out(real);
    std::free(real);
    return out;
}
}  // namespace

std::string ShippedDataFolder(const std::string& app, const std::string& exeFolder) {
    const std::string from = exeFolder.empty() ? ExecutableFolder() : exeFolder;
    if (from.empty()) return {};
    const std::string installed = CleanPath(from + "/" SUITE_DATA_FROM_BIN "/" + app);
    if (FolderExists(installed)) return installed;
    // Only a program of this build tree may read the sources it was built from.
    const std::string build = realFolder(SUITE_BUILD_DIR), exe = realFolder(from);
    if (exe != build && exe.compare(0, build.size() + 1, build + "/") != 0) return {};
    const std::string source = std::string(SUITE_SOURCE_TREE) + "/" + app + "/resources";
    return FolderExists(source) ? source : std::string();
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* err) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = sysError("Cannot open", path);
        return false;
    }
    // Read straight into room sized from the file's length, with one byte more so that
    // the read that finds the end needs no more room (zeroing 64 KB more for it cost more
    // than reading a small file); grown when the file is longer or has no length, as
    // under /proc.
    struct stat st;
    out.resize(::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096);
    size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() < 32768 ? 65536 : out.size() * 2);
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (err) *err = sysError("Cannot read", path);
            ::close(fd);
            out.resize(got);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

int OpenUnnamedBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
}

bool LinkUnnamedFile(int fd, const std::string& path) {
    // The descriptor itself first: no walk through /proc for every file. Kernels before
    // 6.10 refuse it to a process without the right to search every folder; they get the
    // /proc link from then on.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
        const int first = errno;
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == ENOENT) errno = first;
            return false;
        }
        byDescriptor.store(false, std::memory_order_relaxed);
        return true;
    }
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {
// The process number, asked once (a name is made for every page written); a child made by
// fork asks again.
std::atomic<pid_t> tempNamePid{0};

pid_t processId() {
    static const bool forgotInChild =
        ::pthread_atfork(nullptr, nullptr, [] { tempNamePid.store(0, std::memory_order_relaxed); }) == 0;
    if (!forgotInChild) return ::getpid();
    pid_t pid = tempNamePid.load(std::memory_order_relaxed);
    if (pid == 0) {
        pid = ::getpid();
        tempNamePid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}
}  // namespace

std::string UniqueTempName(const std::string& path) {
    // Seeded by the kernel directly: std::random_device is a block of libstdc++'s pages that
    // nothing else uses.
    static thread_local std::mt19937_64 rng{[] {
        std::uint64_t seed = 0;
        if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed))
            seed = (std::uint64_t(::getpid()) << 32) ^ std::uint64_t(::time(nullptr)) ^
                   std::uint64_t(reinterpret_cast<std::uintptr_t>(&seed));
        return seed;
    }()};
    return path + ".tmp" + std::to_string(processId()) + "-" + std::to_string(rng() % 1000000);
}

bool AtomicWriteFile(const std::string& path, const std::string& data, std::string* err, unsigned mode,
                     bool sync) {
    TPendingFile file;
    return file.Write(path, data, err, mode, sync) && file.Commit(err);
}

bool AtomicWriteFile(const std::string& path, const std::string& data, std::string* err,
                     TPendingFile* later) {
    if (!later) return AtomicWriteFile(path, data, err);
    return later->Write(path, data, err);
}

TPendingFile& TPendingFile::operator=(TPendingFile&& other) noexcept {
    if (this != &other) {
        Discard();
        fd_ = std::exchange(other.fd_, -1);
        temp_ = std::move(other.temp_);
        other.temp_.clear();
        path_ = std::move(other.path_);
        sync_ = other.sync_;
        syncError_ = other.syncError_;
    }
    return *this;
}

bool TPendingFile::Write(const std::string& path, const std::string& data, std::string* err, unsigned mode,
                         bool sync) {
    Discard();
    const std::string tmp = UniqueTempName(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (err) *err = sysError("Cannot create", tmp);
        return false;
    }
    if (!WriteAll(fd, data.data(), data.size())) {
        if (err) *err = sysError("Cannot write", tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    Adopt(fd, tmp, path, sync);
    return true;
}

void TPendingFile::Adopt(int fd, const std::string& temp, const std::string& path, bool sync) {
    Discard();
    fd_ = fd;
    temp_ = temp;
    path_ = path;
    sync_ = sync;
    syncError_ = -1;
    // Only a head start for the sync (the write-back runs while the next file is made);
    // the sync itself decides.
    if (sync_) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool TPendingFile::Sync() {
    if (!sync_ || fd_ < 0) return true;
    // The data and what reading it back needs (size, blocks); the times may wait.
    if (syncError_ < 0) syncError_ = ::fdatasync(fd_) == 0 ? 0 : errno;
    errno = syncError_;
    return syncError_ == 0;
}

bool TPendingFile::Close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
}

bool TPendingFile::Rename() {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return false;
    temp_.clear();
    return true;
}

bool TPendingFile::Commit(std::string* err) {
    if (!Sync() || !Close()) {
        if (err) *err = sysError("Cannot write", temp_);
        Discard();
        return false;
    }
    if (!Rename()) {
        if (err) *err = sysError("Cannot rename", temp_);
        Discard();
        return false;
    }
    return true;
}

void TPendingFile::Discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) {
        const int e = errno;
        ::unlink(temp_.c_str());
        errno = e;
        temp_.clear();
    }
}

}  // namespace plat
