/*
 * Turns calls from another thread into jobs on one queue, which a single writer thread runs in
 * order in Loop. Submit counts each job under Lock, and Loop runs it with the lock released. The
 * outcomes of writes, commits and passes go into Ended for Take to fetch. A streamed body travels
 * as Open, then Append for each block, then Commit or Discard. Its TBodyStream is shared by both
 * threads, and Failed is the flag through which the producer learns of an error.
 */
#include "vantrel/engine/net/BodyWriter.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The file cannot be made in its folder at all (as opposed to the system not making
// unnamed files there).
bool CannotCreate(int err) {
    // These errors would stop a named temporary file in the same folder too, so callers report
    // them at once. Another one, such as EOPNOTSUPP, sends WriteOne and OpenStream on to a named
    // file.
    return err == ENOENT || err == ENOTDIR || err == EACCES || err == EROFS || err == ENOSPC || err == EDQUOT;
}

// Links the whole unnamed file on fd in under path; when the name is taken (a file of an
// earlier run), under a name of its own beside it (temp), to be renamed over path.
bool LinkOrBeside(int fd, const std::string& path, std::string& temp) {
    // temp stays empty when the direct link works, and callers take an empty temp to mean that no
    // rename is left to do.
    if (plat::LinkUnnamedFile(fd, path)) return true;
    std::string beside = plat::UniqueTempName(path);
    if (!plat::LinkUnnamedFile(fd, beside)) return false;
    temp = std::move(beside);
    return true;
}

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
    // Saved before close, which may change errno. A close error counts only when the write went
    // well, so the first failure is the one reported.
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
// of the folder changes instead of two, and a kill leaves nothing behind. A name that is
// taken gets the whole file through a name of its own renamed over it; when the system
// cannot make or link such a file, the named way.
void WriteOne(TBodyWrite& w) {
    const int fd = plat::OpenUnnamedBeside(w.Path);
    if (fd < 0) {
        if (CannotCreate(errno)) {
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
    std::string temp;
    const bool linked = LinkOrBeside(fd, w.Path, temp);
    ::close(fd);
    // The unnamed file went with its descriptor, but w.Body is untouched, so the named way can
    // write it all again.
    if (!linked) return WriteNamed(w);
    if (!temp.empty() && ::rename(temp.c_str(), w.Path.c_str()) != 0) {
        w.Error = std::strerror(errno);
        ::unlink(temp.c_str());
        return;
    }
    w.Ok = true;
}

// A stream's file: unnamed in its folder when the system can make one, else named.
void OpenStream(TBodyStream& st) {
    st.Fd = plat::OpenUnnamedBeside(st.Path);
    if (st.Fd >= 0) {
        st.Anonymous = true;
        return;
    }
    if (!CannotCreate(errno)) {
        st.Temp = plat::UniqueTempName(st.Path);
        st.Fd = ::open(st.Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (st.Fd >= 0) return;
        // No file was made under this name, so it is forgotten; CloseStream would otherwise try to
        // unlink it.
        st.Temp.clear();
    }
    st.CreateFailed = true;
    st.Error = "Cannot create " + st.Path + ": " + std::strerror(errno);
    // Stored last, with release: a producer that reads Failed as true with acquire also sees Error
    // and CreateFailed complete.
    st.Failed.store(true, std::memory_order_release);
}

// Callers check Failed first, so the first error of a stream is not overwritten by a later one.
void StreamFailed(TBodyStream& st, int err) {
    st.Error = std::strerror(err);
    st.Failed.store(true, std::memory_order_release);
}

// Drops whatever the stream still holds. Fd is reset and Temp cleared, so a second call does
// nothing; after a good commit both are already empty.
void CloseStream(TBodyStream& st) {
    if (st.Fd >= 0) ::close(st.Fd);
    st.Fd = -1;
    if (!st.Temp.empty()) ::unlink(st.Temp.c_str());
    st.Temp.clear();
}

void CommitStream(TBodyStream& st, TBodyWrite& w) {
    w.Path = st.Path;
    // Linking needs the descriptor, so it comes before the close. If the name was taken, Temp is
    // now set and the rename below serves unnamed and named streams alike.
    if (!st.Failed.load(std::memory_order_acquire) && st.Anonymous && !LinkOrBeside(st.Fd, st.Path, st.Temp))
        StreamFailed(st, errno);
    if (!st.Failed.load(std::memory_order_acquire)) {
        const int fd = st.Fd;
        // Given up before the close, so that CloseStream below does not close the same descriptor
        // number again.
        st.Fd = -1;
        if (::close(fd) != 0)
            StreamFailed(st, errno);
        else if (!st.Temp.empty() && ::rename(st.Temp.c_str(), st.Path.c_str()) != 0)
            StreamFailed(st, errno);
        else
            st.Temp.clear();
    }
    CloseStream(st);
    w.Ok = !st.Failed.load(std::memory_order_acquire);
    if (!w.Ok) {
        w.CreateFailed = st.CreateFailed;
        w.Error = st.Error;
    }
}

}  // namespace

TBodyWriter::TBodyWriter(std::function<void()> onReady) {
    // Set before the thread starts, because Loop reads it. Without onReady no wake is posted and
    // outcomes are found only by calling Take.
    if (onReady) Wake = std::make_unique<plat::TThreadWake>(std::move(onReady));
    Thread = std::thread([this] { Loop(); });
}

// Stopping ends Loop only once the queue is empty, so the join lasts until all queued jobs and
// their follow-ups have run. What the follow-ups refer to must live that long.
TBodyWriter::~TBodyWriter() {
    {
        std::lock_guard<std::mutex> g(Lock);
        Stopping = true;
    }
    Work.notify_all();
    Thread.join();
}

void TBodyWriter::Submit(TJob j, bool result) {
    {
        std::lock_guard<std::mutex> g(Lock);
        // Read before the move below empties the job. Bodies given to Write do not count towards
        // the bound that Append waits on.
        if (j.Kind == TKind::Append) QueuedBytes += j.W.Body.size();
        Queue.push_back(std::move(j));
        if (result) ++Writes;
        ++Jobs;
    }
    Work.notify_one();
}

void TBodyWriter::Write(std::string path, std::string body, TThen then) {
    TJob j;
    j.Kind = TKind::Write;
    j.Then = std::move(then);
    j.W.Wrote = true;
    j.W.Path = std::move(path);
    j.W.Body = std::move(body);
    Submit(std::move(j), true);
}

void TBodyWriter::Pass(TThen then) {
    TJob j;
    // Wrote stays false, which lets Loop run the follow-up without asking for Ok.
    j.Kind = TKind::Pass;
    j.Then = std::move(then);
    Submit(std::move(j), true);
}

void TBodyWriter::Remove(std::string path) {
    TJob j;
    j.Kind = TKind::Remove;
    j.W.Path = std::move(path);
    Submit(std::move(j), false);
}

// Returns before the file exists; a failure to make it shows later through Failed.
std::shared_ptr<TBodyStream> TBodyWriter::Open(std::string path) {
    auto st = std::make_shared<TBodyStream>();
    st->Path = std::move(path);
    TJob j;
    j.Kind = TKind::Open;
    j.S = st;
    Submit(std::move(j), false);
    return st;
}

void TBodyWriter::Append(const std::shared_ptr<TBodyStream>& s, std::string block) {
    {
        std::unique_lock<std::mutex> g(Lock);
        // Tested before the new block is counted, so the bound can be passed by one block: with
        // 262144 bytes queued, a block of 16384 is still let in, making 278528. A follow-up must
        // not call this, since the writer thread would wait for itself.
        Done.wait(g, [this] { return QueuedBytes <= kMaxQueuedBytes; });
    }
    TJob j;
    j.Kind = TKind::Append;
    j.S = s;
    j.W.Body = std::move(block);
    Submit(std::move(j), false);
}

void TBodyWriter::Commit(std::shared_ptr<TBodyStream> s, TThen then) {
    TJob j;
    j.Kind = TKind::Commit;
    j.S = std::move(s);
    j.Then = std::move(then);
    j.W.Wrote = true;
    j.W.Streamed = true;
    Submit(std::move(j), true);
}

void TBodyWriter::Discard(std::shared_ptr<TBodyStream> s) {
    TJob j;
    j.Kind = TKind::Discard;
    j.S = std::move(s);
    Submit(std::move(j), false);
}

void TBodyWriter::Drain() {
    std::unique_lock<std::mutex> g(Lock);
    // Jobs still counts a job while its follow-up runs, so a Drain from inside one would never
    // return.
    Done.wait(g, [this] { return Jobs == 0; });
}

bool TBodyWriter::Take(TBodyWrite& out, bool wait) {
    std::unique_lock<std::mutex> g(Lock);
    // The test for zero Writes keeps a caller from sleeping with nothing to come: after one Write
    // and one Pass, two calls return true and a third returns false at once.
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
        bool result = false;
        switch (j.Kind) {
        case TKind::Remove: ::unlink(j.W.Path.c_str()); break;
        case TKind::Open: OpenStream(*j.S); break;
        case TKind::Append:
            // After a failure further blocks are skipped, yet their bytes are still taken off
            // below, so a waiting Append gets free.
            if (!j.S->Failed.load(std::memory_order_acquire) &&
                !plat::WriteAll(j.S->Fd, j.W.Body.data(), j.W.Body.size()))
                StreamFailed(*j.S, errno);
            break;
        case TKind::Discard: CloseStream(*j.S); break;
        case TKind::Commit:
            CommitStream(*j.S, j.W);
            result = true;
            break;
        case TKind::Write:
            WriteOne(j.W);
            result = true;
            break;
        case TKind::Pass: result = true; break;
        }
        // A pass runs its follow-up always, a write or commit only when Ok. An exception leaving
        // the thread function would end the process, so its text becomes the outcome's ThenError.
        if (result && j.Then && (!j.W.Wrote || j.W.Ok)) {
            try {
                j.W.ThenError = j.Then();
            } catch (const std::exception& e) {
                j.W.ThenError = e.what();
            }
            j.W.ThenRan = true;
        }
        j.Then = nullptr;  // what it holds goes on this thread
        const size_t appended = j.Kind == TKind::Append ? j.W.Body.size() : 0;
        // TBodyStream has no destructor that closes Fd, so each opened stream has to end in Commit
        // or Discard.
        j.S.reset();
        g.lock();
        --Jobs;
        QueuedBytes -= appended;
        if (result) {
            Ended.push_back(std::move(j.W));
            if (Wake) Wake->Post();
        }
        // Append, Take and Drain wait on Done for different conditions, so waking just one could
        // pick the wrong waiter.
        Done.notify_all();
    }
}
