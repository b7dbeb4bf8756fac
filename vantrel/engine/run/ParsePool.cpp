#include "vantrel/engine/run/ParsePool.h"

#include "vantrel/engine/run/PagePass.h"

#include "platform/core/SpareFiles.h"

#include <algorithm>
#include <exception>

void TPageSetup::Apply(TStripParser& p) const {
    p.SetLocalRoot(LocalRoot);
    p.SetRemoteRoot(RemoteRoot);
    if (!ProtectedPage.empty()) p.SetProtectedPage(ProtectedPage);
    p.SetDialProtection(DialProtection);
}

TParsePool::TParsePool(int n, std::function<void()> onReady, size_t heldBytes)
    : MaxThreads(size_t(std::max(n, 0))), MaxHeld(heldBytes) {
    Threads.reserve(MaxThreads);
    if (onReady) Wake = std::make_unique<plat::TThreadWake>(std::move(onReady));
}

TParsePool::~TParsePool() {
    {
        std::lock_guard<std::mutex> g(M);
        Stop = true;
        Writes.clear();
        Scans.clear();
    }
    JobCv.notify_all();
    for (auto& t : Threads) t.join();
}

int TParsePool::ThreadsFor(int setting) {
    return setting < 0 ? std::min(8, int(std::thread::hardware_concurrency())) : setting;
}

bool TParsePool::WantThread(bool scan) const {
    // A thread is started only when the waiting ones cannot take the queue and the pages
    // waiting are worth another: every thread costs its stack and an allocator arena of
    // its own (about half a megabyte), and small pages are scanned about as fast as they
    // arrive. Rewrites all come at once, so they get a thread per so many bytes.
    const int64_t perThread = scan ? kScanBytesPerThread : kWriteBytesPerThread;
    return Threads.size() < MaxThreads && Writes.size() + Scans.size() > Idle &&
           (!scan || HeldBytes <= MaxHeld) &&
           (Threads.empty() || QueuedBytes > int64_t(Threads.size()) * perThread);
}

void TParsePool::Start(bool more) {
    // Called with M held: the new thread waits for it like the others.
    if (more) Threads.emplace_back([this] { Loop(); });
    JobCv.notify_one();
}

void TParsePool::Loop() {
    std::unique_lock<std::mutex> lk(M);
    for (;;) {
        ++Idle;
        JobCv.wait(lk,
                   [this] { return Stop || !Writes.empty() || (!Scans.empty() && HeldBytes <= MaxHeld); });
        --Idle;
        if (Stop) return;
        std::deque<TJob>& from = Writes.empty() ? Scans : Writes;
        QueuedBytes -= from.front().Size;
        std::function<void()> job = std::move(from.front().Run);
        from.pop_front();
        lk.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next wait
        lk.lock();
    }
}

namespace {

// A writer that finds this many pages waiting to be named while others are named waits
// before its next page: it would find no spare for it, and a new file made is dearer than
// the wait. Naming is the slower half of a page's work.
constexpr size_t kNamesAhead = 3;

// About what a booked result holds on the heap.
size_t heldBytes(const TCollected& c) {
    return sizeof(TCollected) + c.Destination.capacity() + c.Error.capacity() +
           c.Links.capacity() * sizeof(TFoundLink) + c.LinkText.capacity() +
           c.Plan.Pieces.capacity() * sizeof(TPagePlan::TPiece) + c.Plan.Literals.capacity() +
           c.Plan.ProtectedRel.capacity();
}

}  // namespace

void TParsePool::SubmitCollect(TPageJob job, std::shared_ptr<const TPageSetup> setup, bool urgent) {
    const int64_t size = job.Size < 0 ? kScanBytesPerThread : job.Size;
    std::lock_guard<std::mutex> lk(M);
    const uint64_t seq = NextSeq++;
    auto run = [this, seq, job = std::move(job), setup = std::move(setup)] {
        TCollected c;
        c.Index = job.Index;
        c.Destination = job.Destination;
        c.Links.reserve(256);  // a page has hundreds of links
        try {
            TStripParser p;
            setup->Apply(p);
            p.OnFoundLink = [&c](TStripParser* sender, const std::string& u, const std::string& l, int ref,
                                 bool href) {
                c.Links.push_back({c.LinkText.size(), u.size(), l.size(), ref, href, sender->LinkInFrame});
                c.LinkText += u;
                c.LinkText += l;
            };
            ProcessPage(p, job.Destination, job.Address, job.Final, TStripParser::ModeCollect, job.Index,
                        true, &c.Plan, job.HasBody ? &job.Body : nullptr);
        } catch (const std::exception& ex) {
            c.Error = ex.what();
        }
        const size_t bytes = heldBytes(c);
        {
            std::lock_guard<std::mutex> g(M);
            Ready.emplace(seq, TBooked{std::move(c), bytes});
            HeldBytes += bytes;
        }
        DoneCv.notify_all();
        if (Wake) Wake->Post();
    };
    Scans.push_back({size, std::move(run)});
    QueuedBytes += size;
    const bool more = WantThread(true);
    if (more || urgent || Scans.size() >= kScanBatch) Start(more);
}

void TParsePool::Flush() {
    std::lock_guard<std::mutex> lk(M);
    if (!Scans.empty() && Idle > 0) JobCv.notify_all();
}

bool TParsePool::TakeCollected(TCollected& out, bool wait) {
    std::unique_lock<std::mutex> lk(M);
    if (NextApply == NextSeq) return false;
    auto it = Ready.find(NextApply);
    if (it == Ready.end()) {
        if (!wait) return false;
        // The scan waited for may be held for a batch.
        if (!Scans.empty()) JobCv.notify_all();
        DoneCv.wait(lk, [&] { return Ready.count(NextApply) > 0; });
        it = Ready.find(NextApply);
    }
    out = std::move(it->second.Result);
    const bool held = HeldBytes > MaxHeld;
    HeldBytes -= it->second.Bytes;
    Ready.erase(it);
    ++NextApply;
    // Threads held by the bound go on with the next scans.
    if (held && HeldBytes <= MaxHeld) JobCv.notify_all();
    return true;
}

int TParsePool::PendingCollects() const {
    std::lock_guard<std::mutex> g(M);
    return int(NextSeq - NextApply);
}

int TParsePool::WrittenPages() const {
    std::lock_guard<std::mutex> g(M);
    return int(WritesDone);
}

int TParsePool::BookedCollects() const {
    std::lock_guard<std::mutex> g(M);
    return int(Ready.size());
}

void TParsePool::WriteAll(std::vector<TPageWrite> jobs, const TPageSetup& setup, bool keepTemp,
                          const TStripParser::TCheckLinkEvent& lookup, const std::function<void()>& pump,
                          std::vector<std::string>& errors, const TStripParser::TCheckLinkEvent& copyLookup) {
    {
        std::lock_guard<std::mutex> g(M);
        WritesDone = 0;
    }
    // A page named index.html or index.htm is copied to the other name as well: where both
    // are pages of the list, both names must end with the later one's copy, so such pages
    // are written one after another in the list's order, after the others.
    const auto twins = std::stable_partition(
        jobs.begin(), jobs.end(), [](const TPageWrite& j) { return IndexTwinName(j.Final).empty(); });
    // The others smaller pages first: a page's ".temp", once its copy is in, takes a later
    // copy of its folder, which is then no shorter and need not be cut (a cut frees blocks,
    // which costs more than the rest of the copy's write). Pages of unknown size go last.
    std::stable_sort(jobs.begin(), twins, [](const TPageWrite& a, const TPageWrite& b) {
        return uint64_t(a.Size) < uint64_t(b.Size);
    });
    const size_t together = size_t(twins - jobs.begin());
    // A queued rewrite is two words, its batch and its page, so that it fits inside its
    // std::function: a site's thousand pages queue without an allocation each.
    struct TBatch {
        TParsePool* Pool;
        std::vector<TPageWrite>& Jobs;
        const TPageSetup& Setup;
        bool KeepTemp;
        const TStripParser::TCheckLinkEvent &Lookup, &CopyLookup;
        std::vector<std::string>& Errors;
        // The pages' ".temp" files the writers are done with take the next copies.
        plat::TSpareFiles Spares;
        // One thread at a time changes names: two renaming in one folder at once spin on
        // its lock in the kernel, and one waiting for the other sleeps. A writer leaves
        // its page's names here (under the pool's lock) and goes on, unless no one is
        // naming: then it names those that wait, its own among them. Only those: one that
        // named on while the other wrote would leave that one without spares.
        std::vector<TPageNames> ToName;
        bool Naming = false;

        bool CanName() const { return !Naming && !ToName.empty(); }
        // With the pool's lock held, and CanName.
        void NameWaiting(std::unique_lock<std::mutex>& lk) {
            Naming = true;
            std::vector<TPageNames> now;
            now.swap(ToName);
            lk.unlock();
            for (TPageNames& n : now) {
                try {
                    NamePage(n, &Spares);
                } catch (const std::exception& ex) {
                    Errors[n.Index] = ex.what();
                }
            }
            lk.lock();
            Naming = false;
            // Once counted WriteAll may return (it waits for the lock).
            Pool->WritesDone += now.size();
            Pool->DoneCv.notify_all();
        }
    } batch{this, jobs, setup, keepTemp, lookup, copyLookup, errors, {}, {}, false};
    const auto writer = [b = &batch](size_t i) {
        return [b, i] {
            // Once the count is raised WriteAll may return and the batch be gone: what
            // follows the count uses only the pool, which outlives its jobs.
            TParsePool* const pool = b->Pool;
            TPageWrite& job = b->Jobs[i];
            {
                std::unique_lock<std::mutex> lk(pool->M);
                pool->DoneCv.wait(lk, [b] { return !b->Naming || b->ToName.size() < kNamesAhead; });
                if (b->CanName()) b->NameWaiting(lk);
            }
            TPageNames names;
            try {
                TStripParser p;
                b->Setup.Apply(p);
                p.OnCheckLink = b->Lookup;
                p.CheckLinkNamesLocal = true;
                if (job.EarlierCopy) p.OnCheckLocalFile = b->CopyLookup;
                p.Spares = &b->Spares;
                ProcessPage(p, *job.Destination, *job.Address, std::move(job.Final), TStripParser::ModeWrite,
                            job.Index, b->KeepTemp, job.Plan, nullptr, &names);
            } catch (const std::exception& ex) {
                b->Errors[job.Index] = ex.what();
            }
            {
                std::unique_lock<std::mutex> lk(pool->M);
                if (names.Copy.Fd < 0) {
                    ++pool->WritesDone;
                } else {
                    b->ToName.push_back(std::move(names));  // counted once named
                    if (b->CanName()) b->NameWaiting(lk);
                }
            }
            pool->DoneCv.notify_all();
        };
    };
    for (size_t i = 0; i < together; ++i) {
        const int64_t size = jobs[i].Size < 0 ? kWriteBytesPerThread : jobs[i].Size;
        std::lock_guard<std::mutex> lk(M);
        Writes.push_back({size, writer(i)});
        QueuedBytes += size;
        Start(WantThread(false));
    }
    // The calling thread writes pages itself while it waits: it would only sleep otherwise,
    // and it needs no stack or allocator arena of its own. Not the largest, so that it pumps
    // again within some milliseconds. With the small pages first it takes the larger ones
    // too as the pass goes on, instead of leaving them to the pool's threads alone.
    for (size_t seen = 0; seen < together;) {
        std::function<void()> mine;
        {
            std::unique_lock<std::mutex> lk(M);
            if (WritesDone == seen) {
                // Names left behind while this thread wrote are named here.
                if (batch.CanName()) {
                    batch.NameWaiting(lk);
                } else {
                    mine = TakeWriteForCaller();
                    if (!mine) DoneCv.wait(lk, [&] { return WritesDone > seen || batch.CanName(); });
                }
            }
        }
        if (mine) {
            mine();
            mine = nullptr;
        }
        {
            std::lock_guard<std::mutex> g(M);
            seen = WritesDone;
        }
        // The window stays responsive while the pages are written.
        if (pump) pump();
    }
    for (size_t i = together; i < jobs.size(); ++i) {
        writer(i)();
        if (pump) pump();
    }
}

std::function<void()> TParsePool::TakeWriteForCaller() {
    // The first one small enough a few jobs deep (pages of unknown size, last in the queue,
    // count as large).
    constexpr size_t kLook = 16;
    for (size_t k = 0; k < Writes.size() && k < kLook; ++k) {
        const auto it = Writes.begin() + std::ptrdiff_t(k);
        if (it->Size > kCallerPageBytes) continue;
        std::function<void()> run = std::move(it->Run);
        QueuedBytes -= it->Size;
        Writes.erase(it);
        return run;
    }
    return {};
}
