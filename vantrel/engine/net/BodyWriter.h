#pragma once
// TBodyWriter: one thread beside the window thread that puts received bodies into their
// temporary files, so that the window thread only talks to sockets and books outcomes.
//
// Each body is written to an unnamed file in its folder and linked in under its name once
// whole (through a name of its own renamed over it when the name is taken), so the file
// is there whole or not at all (a kill leaves at most that temporary name, which a repair
// or a continued run clears). Jobs run in submission order; a written body comes
// back, with its outcome, in that order too (Take), so that its booking follows its
// write; an outcome that needs no write can queue behind the writes (Pass), so that
// bookings keep the order in which the files ended. A job's end only posts a wake to the window thread
// (plat::TThreadWake); it never calls anyone.
#include "platform/core/ThreadWake.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct TBodyWrite {
    bool Wrote = false;     // a write, not a pass
    bool Streamed = false;  // a body committed (Commit), not one handed over whole
    std::string Path;
    std::string Body;  // handed back with the outcome
    bool Ok = false;
    // Not ok: whether the file could not be made at all (as opposed to the write
    // failing), and the system's words for it.
    bool CreateFailed = false;
    std::string Error;
    // What the job's follow-up (Then) came to: it ran, and its error text ("" when none).
    bool ThenRan = false;
    std::string ThenError;
};

// A body written as it arrives (one too large to be held whole): Open, Append for each
// block, then Commit or Discard. Failed tells the one who streams, as soon as the writer
// knows, that the body will not be kept (Error, CreateFailed are set before it).
struct TBodyStream {
    std::atomic<bool> Failed{false};
    bool CreateFailed = false;
    std::string Error;
    // The writer thread's own.
    int Fd = -1;
    bool Anonymous = false;  // an unnamed file, linked in by Commit
    std::string Path, Temp;
};

class TBodyWriter {
  public:
    // onReady runs on the constructing thread after one or more writes ended.
    explicit TBodyWriter(std::function<void()> onReady);
    // Finishes what was submitted (no write is left half done) and ends the thread.
    ~TBodyWriter();
    TBodyWriter(const TBodyWriter&) = delete;
    TBodyWriter& operator=(const TBodyWriter&) = delete;

    // Runs on the writer thread after a write that succeeded, or for a pass; returns an
    // error text, "" when none.
    using TThen = std::function<std::string()>;
    // Writes body to path (replacing what is there); its outcome comes back by Take.
    void Write(std::string path, std::string body, TThen then = {});
    // Comes back by Take after every job submitted before, with nothing written.
    void Pass(TThen then = {});
    // Removes path if it is there, after every job submitted before; nothing comes back.
    void Remove(std::string path);
    // A body for path, written block by block. Append waits while the writer is far
    // behind, so that what waits for it stays bounded.
    std::shared_ptr<TBodyStream> Open(std::string path);
    void Append(const std::shared_ptr<TBodyStream>& s, std::string block);
    // Puts the whole body under its name (replacing what is there); its outcome comes back
    // by Take as a write's. then runs once it is there.
    void Commit(std::shared_ptr<TBodyStream> s, TThen then = {});
    // Drops the body; nothing comes back.
    void Discard(std::shared_ptr<TBodyStream> s);
    // The next ended write or pass, in submission order. With wait, waits while one is under way;
    // false when none is pending.
    bool Take(TBodyWrite& out, bool wait);
    // Writes and passes submitted and not yet taken.
    int Pending() const;
    // Waits until every job submitted so far has run (removals included).
    void Drain();

  private:
    enum class TKind { Write, Pass, Remove, Open, Append, Commit, Discard };
    struct TJob {
        TKind Kind = TKind::Pass;
        TBodyWrite W;
        TThen Then;
        std::shared_ptr<TBodyStream> S;
    };
    void Loop();
    void Submit(TJob j, bool result);
    static constexpr size_t kMaxQueuedBytes = 256 << 10;
    size_t QueuedBytes = 0;  // of blocks appended, not yet written

    mutable std::mutex Lock;
    std::condition_variable Work, Done;
    std::deque<TJob> Queue;
    std::deque<TBodyWrite> Ended;
    int Writes = 0;  // writes and passes submitted, not taken
    int Jobs = 0;    // submitted, not run to their end
    bool Stopping = false;
    std::unique_ptr<plat::TThreadWake> Wake;
    std::thread Thread;
};
