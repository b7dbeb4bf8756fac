#pragma once
// TParsePool: a few threads beside the window thread that scan and rewrite downloaded
// pages for a site download. Every job makes a parser of its own from a TPageSetup and
// reads nothing else: not the file list, not the controller, not a global setting (the
// options dialog may change those while a run pumps messages). What a job needs to know
// of the list is handed to it: the page's names, and for rewriting a look-up over a
// still picture of the list taken before the batch.
//
// Scanned pages (collect jobs) are booked in submission order. The rule that keeps
// their results safe, also inside nested message loops:
//   - A result is applied (its links admitted to the file list) only on the window
//     thread, by TDownload::ApplyCollected, and strictly in booking order: a result
//     that is ready waits for every earlier one.
//   - A job's end only posts a wake to the window thread (the pool's onReady, see
//     plat::TThreadWake); it never calls the controller. The wake, the idle poll, a
//     checkpoint, a pause and the end of the run all apply what is ready, so results
//     stay queued for as long as a nested loop (a message box, ProcessMessages in the
//     after-download pass, a worker starting) runs and are applied by whichever of
//     these comes first, inside that loop or after it.
//   - A result leaves the queue before its links are admitted, and applying does not
//     nest: a call made while results are being applied returns at once and the outer
//     call goes on with the rest, in order. So no result is applied twice or out of turn.
//   - The run does not end while a result is pending (Poll waits for the queue to
//     empty), and the file list is only saved after everything booked so far is applied.
//   - Booked results that wait for the window thread hold memory (their found links and
//     plans), so while they hold more than the pool's bound, the pool threads start no
//     new scan; scans already started finish and are booked. Scans start in submission
//     order, so the next result to apply has always been started and the window thread,
//     which only ever waits for that one, is never held by the bound; rewrites are never
//     held either.
#include "platform/core/ThreadWake.h"
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/store/Site.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What a parser on a pool thread is made from.
struct TPageSetup {
    std::string LocalRoot, RemoteRoot;
    std::string ProtectedPage;  // where guarded links lead (scans need it for the plan)
    TDialProtection DialProtection = TDialProtection::None;
    void Apply(TStripParser& p) const;
};

// One page to scan: its index in the list, its names and its address.
struct TPageJob {
    int Index = -1;
    std::string Destination;  // the page's ".temp" is read
    std::string Address;
    std::string Final;  // the name the copy gets
    int64_t Size = -1;  // the page's bytes when known (how many threads a scan is worth)
    // The page as received, when it was kept (its ".temp" holds the same bytes).
    bool HasBody = false;
    std::string Body{};
};

// One page to rewrite. Its names are the file list's own: the list is not changed while
// its pages are written (its addresses are the look-up's keys as well), and a thousand
// pages' names copied were a fifth of a megabyte more at the height of a run.
struct TPageWrite {
    int Index = -1;
    const std::string* Destination = nullptr;  // the page's ".temp" is read
    const std::string* Address = nullptr;
    std::string Final;          // the name the copy gets
    TPagePlan* Plan = nullptr;  // the page's plan from its scan, freed once written
    int64_t Size = -1;          // the page's bytes when known
    bool EarlierCopy = false;   // the page is a copy an earlier pass wrote
};

// A found link: its address and then its local name, At bytes into its page's LinkText.
struct TFoundLink {
    size_t At, UrlSize, LocalSize;
    int Ref;
    bool Href;
    bool Frame = false;  // a frame's or an iframe's address
};

// The outcome of one scanned page.
struct TCollected {
    int Index = -1;
    std::string Destination;
    // A page's links share one text: two allocations a page instead of two a link, made on
    // the pool thread and freed on the owner's.
    std::vector<TFoundLink> Links;
    std::string LinkText;
    std::string Error;  // the page's parse error; its links up to there are kept
    TPagePlan Plan;     // how the page's copy is written without parsing it again

    std::string_view Url(const TFoundLink& l) const {
        return std::string_view(LinkText).substr(l.At, l.UrlSize);
    }
    std::string_view Local(const TFoundLink& l) const {
        return std::string_view(LinkText).substr(l.At + l.UrlSize, l.LocalSize);
    }
};

class TParsePool {
  public:
    static constexpr size_t kHeldBytes = size_t(2) << 20;
    // Page bytes waiting per running thread before another one is started. A site of small
    // pages is scanned by one thread about as fast as it arrives, and each thread's arena
    // keeps half a megabyte or more to the end of the run. Rewrites go into a few folders,
    // whose changes the file system makes one at a time: writers past the threads the
    // scans started mostly wait for each other's renames (spinning while they wait), so
    // another one is started only for a large site.
    static constexpr int64_t kScanBytesPerThread = 1 << 20, kWriteBytesPerThread = 32 << 20;
    // The largest page WriteAll's caller writes itself between two pumps.
    static constexpr int64_t kCallerPageBytes = 1 << 20;

    // Up to threads threads, started when jobs are queued. onReady runs on the thread
    // that made the pool, from its event loop, after scans have been booked (one call
    // may stand for several; none comes once the pool is gone).
    // heldBytes bounds, about, what booked results that are not taken yet may hold.
    explicit TParsePool(int threads, std::function<void()> onReady = {}, size_t heldBytes = kHeldBytes);
    ~TParsePool();
    TParsePool(const TParsePool&) = delete;
    TParsePool& operator=(const TParsePool&) = delete;

    // The threads for a setting: -1 one per processor, at most 8; 0 none (no pool).
    static int ThreadsFor(int setting);

    // Scans that may wait in the queue for a thread that is running anyway, before a
    // sleeping one is woken for them: each wake of a thread costs about as much as the
    // scan of a small page.
    static constexpr size_t kScanBatch = 8;

    // Queues the scan of a page; the pool's onReady follows once its result is booked.
    // Unless urgent, the scan may wait for kScanBatch scans or a Flush before a sleeping
    // thread is woken for it (a running thread takes it as soon as it is free).
    void SubmitCollect(TPageJob job, const TPageSetup& setup, bool urgent = true) {
        SubmitCollect(std::move(job), std::make_shared<const TPageSetup>(setup), urgent);
    }
    // The same with a setup shared by the pages of a run: no copy of its names per page.
    void SubmitCollect(TPageJob job, std::shared_ptr<const TPageSetup> setup, bool urgent = true);
    // Wakes a thread for the scans that wait.
    void Flush();
    // The next result in booking order. false when none is pending, or when the next is
    // not ready and wait is false; with wait the call blocks until it is ready.
    bool TakeCollected(TCollected& out, bool wait);
    // Scans booked and not taken yet.
    int PendingCollects() const;
    // Scanned and booked, not yet taken (in or out of booking order).
    int BookedCollects() const;
    // Pages of the current (or last) WriteAll finished so far.
    int WrittenPages() const;

    // Rewrites every page (write mode, keepTemp as ProcessPage takes it). The calling
    // thread writes small pages too, so lookup answers the rewriters from the pool threads
    // and the caller at once and may only read. pump runs on the caller whenever pages
    // have been finished; this returns when all are.
    // errors[job.Index] receives a page's error text. copyLookup answers the rewriters of
    // earlier copies (TStripParser::OnCheckLocalFile) the same way.
    // The jobs are taken whole and each page's final name is freed once it is written.
    void WriteAll(std::vector<TPageWrite> jobs, const TPageSetup& setup, bool keepTemp,
                  const TStripParser::TCheckLinkEvent& lookup, const std::function<void()>& pump,
                  std::vector<std::string>& errors, const TStripParser::TCheckLinkEvent& copyLookup = {});

  private:
    bool WantThread(bool scan) const;
    std::function<void()> TakeWriteForCaller();  // with M held; empty when none fits
    void Start(bool more);
    void Loop();

    mutable std::mutex M;
    std::condition_variable JobCv, DoneCv;
    struct TJob {
        int64_t Size;  // the page's bytes
        std::function<void()> Run;
    };
    std::deque<TJob> Writes, Scans;  // each in submission order; rewrites are taken first
    int64_t QueuedBytes = 0;         // of both
    bool Stop = false;
    // Started as jobs come, up to MaxThreads; touched by the owner's thread only.
    std::vector<std::thread> Threads;
    size_t MaxThreads = 0;
    size_t Idle = 0;  // threads waiting for a job
    // Scanned pages by booking number.
    struct TBooked {
        TCollected Result;
        size_t Bytes;
    };
    std::map<uint64_t, TBooked> Ready;
    size_t HeldBytes = 0;  // of Ready
    const size_t MaxHeld;
    uint64_t NextSeq = 0, NextApply = 0;
    size_t WritesDone = 0;
    std::unique_ptr<plat::TThreadWake> Wake;  // lives on the owner's thread; null without onReady
};
