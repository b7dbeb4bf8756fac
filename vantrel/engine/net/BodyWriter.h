#pragma once
// TBodyWriter: one thread beside the window thread that puts received bodies into their
// temporary files, so that the window thread only talks to sockets and books outcomes.
//
// Each body is written to a name of its own beside its file and renamed over it, so the
// file is there whole or not at all (a kill leaves at most that temporary name, which a
// repair or a continued run clears). Jobs run in submission order; a written body comes
// back, with its outcome, in that order too (Take), so that its booking follows its
// write; an outcome that needs no write can queue behind the writes (Pass), so that
// bookings keep the order in which the files ended. A job's end only posts a wake to the window thread
// (plat::TThreadWake); it never calls anyone.
#include "platform/core/ThreadWake.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct TBodyWrite {
    bool Wrote = false;  // a write, not a pass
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
    // The next ended write or pass, in submission order. With wait, waits while one is under way;
    // false when none is pending.
    bool Take(TBodyWrite& out, bool wait);
    // Writes and passes submitted and not yet taken.
    int Pending() const;
    // Waits until every job submitted so far has run (removals included).
    void Drain();

  private:
    struct TJob {
        bool Remove = false;
        TBodyWrite W;
        TThen Then;
    };
    void Loop();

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
