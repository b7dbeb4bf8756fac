#include "vantrel/engine/net/BodyWriter.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Through a temporary name beside the file, renamed over it.
void WriteNamed(TBodyWrite& w) {
    const std::string temp = plat::UniqueTempName(w.Path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        w.CreateFailed = true;
        w.Error = "Cannot create " + w.Path + ": " + std::strerror(errno);
        return;
    }
    bool ok = plat::WriteAll(fd, w.Body.data(), w.Body.size());
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), w.Path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        w.Error = std::strerror(err);
        return;
    }
    w.Ok = true;
}

// An unnamed file in the folder, linked in under its name once it is whole: one entry
// of the folder changes instead of two, and a kill leaves nothing behind. The name is
// taken (a file of an earlier run), or the system cannot make or link such a file: the
// named way then.
void WriteOne(TBodyWrite& w) {
    const size_t slash = w.Path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : w.Path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS || errno == ENOSPC ||
            errno == EDQUOT) {
            w.CreateFailed = true;
            w.Error = "Cannot create " + w.Path + ": " + std::strerror(errno);
            return;
        }
        return WriteNamed(w);
    }
    if (!plat::WriteAll(fd, w.Body.data(), w.Body.size())) {
        w.Error = std::strerror(errno);
        ::close(fd);
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const bool linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, w.Path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);
    if (!linked) return WriteNamed(w);
    w.Ok = true;
}

}  // namespace

TBodyWriter::TBodyWriter(std::function<void()> onReady) {
    if (onReady) Wake = std::make_unique<plat::TThreadWake>(std::move(onReady));
    Thread = std::thread([this] { Loop(); });
}

TBodyWriter::~TBodyWriter() {
    {
        std::lock_guard<std::mutex> g(Lock);
        Stopping = true;
    }
    Work.notify_all();
    Thread.join();
}

void TBodyWriter::Write(std::string path, std::string body, TThen then) {
    TJob j;
    j.Then = std::move(then);
    j.W.Wrote = true;
    j.W.Path = std::move(path);
    j.W.Body = std::move(body);
    {
        std::lock_guard<std::mutex> g(Lock);
        Queue.push_back(std::move(j));
        ++Writes;
        ++Jobs;
    }
    Work.notify_one();
}

void TBodyWriter::Pass(TThen then) {
    TJob j;
    j.Then = std::move(then);
    {
        std::lock_guard<std::mutex> g(Lock);
        Queue.push_back(std::move(j));
        ++Writes;
        ++Jobs;
    }
    Work.notify_one();
}

void TBodyWriter::Remove(std::string path) {
    TJob j;
    j.Remove = true;
    j.W.Path = std::move(path);
    {
        std::lock_guard<std::mutex> g(Lock);
        Queue.push_back(std::move(j));
        ++Jobs;
    }
    Work.notify_one();
}

void TBodyWriter::Drain() {
    std::unique_lock<std::mutex> g(Lock);
    Done.wait(g, [this] { return Jobs == 0; });
}

bool TBodyWriter::Take(TBodyWrite& out, bool wait) {
    std::unique_lock<std::mutex> g(Lock);
    if (wait) Done.wait(g, [this] { return !Ended.empty() || Writes == 0; });
    if (Ended.empty()) return false;
    out = std::move(Ended.front());
    Ended.pop_front();
    --Writes;
    return true;
}

int TBodyWriter::Pending() const {
    std::lock_guard<std::mutex> g(Lock);
    return Writes;
}

void TBodyWriter::Loop() {
    std::unique_lock<std::mutex> g(Lock);
    for (;;) {
        Work.wait(g, [this] { return Stopping || !Queue.empty(); });
        if (Queue.empty()) return;  // stopping, and everything submitted is done
        TJob j = std::move(Queue.front());
        Queue.pop_front();
        g.unlock();
        if (j.Remove)
            ::unlink(j.W.Path.c_str());
        else if (j.W.Wrote)
            WriteOne(j.W);
        if (j.Then && (!j.W.Wrote || j.W.Ok)) {
            try {
                j.W.ThenError = j.Then();
            } catch (const std::exception& e) {
                j.W.ThenError = e.what();
            }
            j.W.ThenRan = true;
        }
        j.Then = nullptr;  // what it holds goes on this thread
        g.lock();
        --Jobs;
        if (!j.Remove) {
            Ended.push_back(std::move(j.W));
            if (Wake) Wake->Post();
        }
        Done.notify_all();
    }
}
