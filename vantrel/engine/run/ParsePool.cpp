#include "vantrel/engine/run/ParsePool.h"

#include "vantrel/engine/run/PagePass.h"

#include <algorithm>
#include <exception>

void TPageSetup::Apply(TStripParser& p) const {
    p.SetLocalRoot(LocalRoot);
    p.SetRemoteRoot(RemoteRoot);
    if (!ProtectedPage.empty()) p.SetProtectedPage(ProtectedPage);
    p.SetDialProtection(DialProtection);
}

TParsePool::TParsePool(int n, std::function<void()> onReady) : MaxThreads(size_t(std::max(n, 0))) {
    Threads.reserve(MaxThreads);
    if (onReady) Wake = std::make_unique<plat::TThreadWake>(std::move(onReady));
}

TParsePool::~TParsePool() {
    {
        std::lock_guard<std::mutex> g(M);
        Stop = true;
        Jobs.clear();
    }
    JobCv.notify_all();
    for (auto& t : Threads) t.join();
}

int TParsePool::ThreadsFor(int setting) {
    return setting < 0 ? std::min(8, int(std::thread::hardware_concurrency())) : setting;
}

void TParsePool::Submit(std::function<void()> job) {
    bool more;
    {
        std::lock_guard<std::mutex> g(M);
        Jobs.push_back(std::move(job));
        // A thread is started only when the waiting ones cannot take the queue: a small
        // site never pays for threads it does not use.
        more = Jobs.size() > Idle && Threads.size() < MaxThreads;
    }
    if (more) Threads.emplace_back([this] { Loop(); });
    JobCv.notify_one();
}

void TParsePool::Loop() {
    std::unique_lock<std::mutex> lk(M);
    for (;;) {
        ++Idle;
        JobCv.wait(lk, [this] { return Stop || !Jobs.empty(); });
        --Idle;
        if (Stop) return;
        std::function<void()> job = std::move(Jobs.front());
        Jobs.pop_front();
        lk.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next wait
        lk.lock();
    }
}

void TParsePool::SubmitCollect(TPageJob job, const TPageSetup& setup) {
    uint64_t seq;
    {
        std::lock_guard<std::mutex> g(M);
        seq = NextSeq++;
    }
    Submit([this, seq, job = std::move(job), setup] {
        TCollected c;
        c.Index = job.Index;
        c.Destination = job.Destination;
        c.Links.reserve(256);  // a page has hundreds of links; regrowing moves them all
        try {
            TStripParser p;
            setup.Apply(p);
            p.OnFoundLink = [&c](TStripParser*, const std::string& u, const std::string& l, int ref,
                                 bool href) {
                c.Links.push_back({u, l, ref, href});
            };
            ProcessPage(p, job.Destination, job.Address, job.Final, TStripParser::ModeCollect, job.Index,
                        true, &c.Plan);
        } catch (const std::exception& ex) {
            c.Error = ex.what();
        }
        {
            std::lock_guard<std::mutex> g(M);
            Ready.emplace(seq, std::move(c));
        }
        DoneCv.notify_all();
        if (Wake) Wake->Post();
    });
}

bool TParsePool::TakeCollected(TCollected& out, bool wait) {
    std::unique_lock<std::mutex> lk(M);
    if (NextApply == NextSeq) return false;
    auto it = Ready.find(NextApply);
    if (it == Ready.end()) {
        if (!wait) return false;
        DoneCv.wait(lk, [&] { return Ready.count(NextApply) > 0; });
        it = Ready.find(NextApply);
    }
    out = std::move(it->second);
    Ready.erase(it);
    ++NextApply;
    return true;
}

int TParsePool::PendingCollects() const {
    std::lock_guard<std::mutex> g(M);
    return int(NextSeq - NextApply);
}

void TParsePool::WriteAll(const std::vector<TPageJob>& jobs, const TPageSetup& setup, bool keepTemp,
                          const TStripParser::TCheckLinkEvent& lookup, const std::function<void()>& pump,
                          std::vector<std::string>& errors) {
    {
        std::lock_guard<std::mutex> g(M);
        WritesDone = 0;
    }
    for (const TPageJob& job : jobs) {
        Submit([&, job] {
            try {
                TStripParser p;
                setup.Apply(p);
                p.OnCheckLink = lookup;
                ProcessPage(p, job.Destination, job.Address, job.Final, TStripParser::ModeWrite, job.Index,
                            keepTemp, job.Plan);
            } catch (const std::exception& ex) {
                errors[job.Index] = ex.what();
            }
            {
                std::lock_guard<std::mutex> g(M);
                ++WritesDone;
            }
            DoneCv.notify_all();
        });
    }
    // The window stays responsive while the pages are written.
    for (size_t seen = 0; seen < jobs.size();) {
        {
            std::unique_lock<std::mutex> lk(M);
            DoneCv.wait(lk, [&] { return WritesDone > seen; });
            seen = WritesDone;
        }
        if (pump) pump();
    }
}
