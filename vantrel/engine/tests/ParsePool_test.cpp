// The parse pool's hand-over to the thread that made it: scans finished on the pool
// threads wake that thread, which takes the results in booking order, and what waits to
// be taken is bounded.
#include "vantrel/engine/run/ParsePool.h"
#include "tests/support/TestFiles.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/run/PagePass.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ParsePoolTest : ::testing::Test {
    QTemporaryDir dir;
    std::string site = dir.path().toStdString() + "/";
    TPageSetup setup{LocalFileAddress(site), "http://h/", "", TDialProtection::None};

    // Page i links to "n<i>.html".
    TPageJob Page(int i, const std::string& prefix = "p") {
        const std::string name = site + prefix + std::to_string(i) + ".html";
        const std::string text = "<a href=\"n" + std::to_string(i) + ".html\">x</a>";
        testfiles::writeAll(name + ".temp", text);
        TPageJob job{i, name, "http://h/" + prefix + std::to_string(i) + ".html", name};
        job.Size = int64_t(text.size());
        return job;
    }

    // The rewrites of pages as Page makes them; the names stay the pages'.
    static std::vector<TPageWrite> Writes(const std::vector<TPageJob>& pages) {
        std::vector<TPageWrite> writes;
        for (const TPageJob& page : pages) {
            TPageWrite& w = writes.emplace_back();
            w.Index = page.Index;
            w.Destination = &page.Destination;
            w.Address = &page.Address;
            w.Final = page.Final;
            w.Size = page.Size;
        }
        return writes;
    }

    static void ExpectInBookingOrder(const std::vector<TCollected>& taken, int pages) {
        ASSERT_EQ(int(taken.size()), pages);
        for (int i = 0; i < pages; ++i) {
            EXPECT_EQ(taken[i].Index, i);
            EXPECT_TRUE(taken[i].Error.empty()) << taken[i].Error;
            ASSERT_EQ(taken[i].Links.size(), 1u) << i;
            EXPECT_EQ(taken[i].Url(taken[i].Links[0]), "http://h/n" + std::to_string(i) + ".html");
        }
    }
};

TEST_F(ParsePoolTest, WakesTheOwnerUntilEveryScanIsTakenInBookingOrder) {
    constexpr int kPages = 300;
    std::vector<TCollected> taken;
    int wakes = 0;
    std::unique_ptr<TParsePool> pool;
    pool = std::make_unique<TParsePool>(4, [&] {
        ++wakes;
        TCollected c;
        while (pool->TakeCollected(c, false)) taken.push_back(std::move(c));
    });
    for (int i = 0; i < kPages; ++i) pool->SubmitCollect(Page(i), setup);

    // Only the wakes take results here: without them the loop runs out of time.
    QElapsedTimer clock;
    clock.start();
    while (int(taken.size()) < kPages && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(wakes, 1);
    EXPECT_EQ(pool->PendingCollects(), 0);
    ExpectInBookingOrder(taken, kPages);
}

// Page sizes decide how many threads start: known small pages get one, unknown sizes as
// many as the queue asks for.
struct TBoundCase {
    const char* name;
    bool sizesKnown;
};

void PrintTo(const TBoundCase& c, std::ostream* os) { *os << c.name; }

struct ParsePoolBoundTest : ParsePoolTest, ::testing::WithParamInterface<TBoundCase> {};

TEST_P(ParsePoolBoundTest, ATinyBoundHoldsNewScansWhileTheOwnerIsInANestedLoopAndLosesNothing) {
    constexpr int kPages = 200, kThreads = 4;
    std::vector<TCollected> taken;
    std::unique_ptr<TParsePool> pool;
    bool applying = false, nested = false;
    int readyAfterNestedLoop = -1;
    // The owner's wake handler as the download has it: a call made while one is under
    // way returns at once. The first wake opens a nested loop that takes nothing.
    const auto apply = [&] {
        if (applying) return;
        applying = true;
        if (!nested) {
            nested = true;
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Only scans started before the first booking can have been booked since
            // (counted before taking: once the held ones are taken, scans go on).
            readyAfterNestedLoop = pool->BookedCollects();
        }
        TCollected c;
        while (pool->TakeCollected(c, false)) taken.push_back(std::move(c));
        applying = false;
    };
    pool = std::make_unique<TParsePool>(kThreads, apply, 1);
    for (int i = 0; i < kPages; ++i) {
        TPageJob job = Page(i);
        if (!GetParam().sizesKnown) job.Size = -1;
        pool->SubmitCollect(std::move(job), setup);
    }

    QElapsedTimer clock;
    clock.start();
    while (int(taken.size()) < kPages / 2 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_GE(readyAfterNestedLoop, 1);
    EXPECT_LE(readyAfterNestedLoop, kThreads);
    // The end of a run takes the rest waiting for each one, with the bound still tiny.
    applying = true;
    TCollected c;
    while (pool->TakeCollected(c, true)) taken.push_back(std::move(c));
    EXPECT_EQ(pool->PendingCollects(), 0);
    ExpectInBookingOrder(taken, kPages);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ParsePoolBoundTest,
                         ::testing::Values(TBoundCase{"SizesKnown", true}, TBoundCase{"SizesUnknown", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParsePoolTest, RewritesAreNotHeldByResultsWaitingToBeTaken) {
    TParsePool pool(2, {}, 1);
    for (int i = 0; i < 20; ++i) pool.SubmitCollect(Page(i), setup);
    std::vector<TPageJob> writes;
    for (int i = 0; i < 20; ++i) writes.push_back(Page(i, "w"));
    std::vector<std::string> errors(20);
    const auto lookup = [](TStripParser*, const std::string&, std::string& local, bool& downloaded) {
        local.clear();
        downloaded = false;
    };
    pool.WriteAll(Writes(writes), setup, false, lookup, {}, errors);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(errors[i].empty()) << errors[i];
        EXPECT_NE(testfiles::readIfAny(writes[i].Final).find("n" + std::to_string(i) + ".html"),
                  std::string::npos);
    }
    std::vector<TCollected> taken;
    TCollected c;
    while (pool.TakeCollected(c, true)) taken.push_back(std::move(c));
    ExpectInBookingOrder(taken, 20);
}

// The calling thread writes small pages itself and pumps after each: with the one pool
// thread held in a page, the small ones are written all the same, and the large one is
// left to the pool.
TEST_F(ParsePoolTest, TheCallerWritesSmallPagesWhileThePoolThreadIsBusy) {
    constexpr int kSmall = 8;
    TParsePool pool(1);
    std::vector<TPageJob> writes;
    {
        const std::string name = site + "big.html";
        std::string text = "<a href=\"n0.html\">x</a><p>";
        text.append(size_t(TParsePool::kCallerPageBytes) + 1000, 'b');
        testfiles::writeAll(name + ".temp", text);
        TPageJob big;
        big.Index = 0;
        big.Destination = big.Final = name;
        big.Address = "http://h/big.html";
        big.Size = int64_t(text.size());
        writes.push_back(std::move(big));
    }
    for (int i = 1; i <= kSmall; ++i) writes.push_back(Page(i, "w"));
    const std::vector<TPageJob>& pages = writes;

    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> smallOnCaller{0};
    std::atomic<bool> bigOnCaller{false}, held{false}, heldTooLong{false};
    const auto lookup = [&](TStripParser*, const std::string& url, std::string& local, bool& downloaded) {
        local.clear();
        downloaded = false;
        const bool onCaller = std::this_thread::get_id() == caller;
        if (url == "http://h/n0.html") {
            bigOnCaller = onCaller;
            return;
        }
        if (onCaller) {
            ++smallOnCaller;
            return;
        }
        // A small page the pool's only thread took: it waits here until the caller has
        // written the other small ones.
        held = true;
        QElapsedTimer clock;
        clock.start();
        while (smallOnCaller < kSmall - 1 && clock.elapsed() < 10000) QThread::msleep(1);
        heldTooLong = smallOnCaller < kSmall - 1;
    };
    int pumps = 0;
    std::vector<std::string> errors(kSmall + 1);
    pool.WriteAll(
        Writes(writes), setup, false, lookup, [&] { ++pumps; }, errors);

    EXPECT_FALSE(heldTooLong);
    EXPECT_FALSE(bigOnCaller);
    EXPECT_EQ(smallOnCaller, held ? kSmall - 1 : kSmall);
    EXPECT_GE(pumps, smallOnCaller);
    for (int i = 0; i <= kSmall; ++i) {
        EXPECT_TRUE(errors[i].empty()) << errors[i];
        EXPECT_NE(testfiles::readIfAny(pages[i].Final).find("n" + std::to_string(i) + ".html"),
                  std::string::npos)
            << i;
        EXPECT_FALSE(plat::FileExists(pages[i].Destination + ".temp")) << i;
    }
}

// The pages' ".temp" files the pass is done with take the next copies of their folders:
// while pages are written a spare waits under a pending-write name, and afterwards the
// folders hold the copies and nothing else, also where a copy could not be named (a
// folder in its place) and failed.
// Rewrites parse their pages, or follow the plans their scans made (which keep each page's
// ".temp" open to be filled again and know its length, so that a spare no longer than its
// copy is not cut).
void CopiesGoIntoTheTempFilesDoneWith(ParsePoolTest& t, bool planned) {
    constexpr int kPages = 40;
    const std::string& site = t.site;
    std::filesystem::create_directories(site + "sub");
    std::vector<TPageJob> writes;
    for (int i = 0; i < kPages; ++i) {
        TPageJob& w = writes.emplace_back(t.Page(i, i % 2 ? "sub/w" : "w"));
        // Lengths in no order, so that spares are longer than some copies and shorter than
        // others, and what a spare held shows.
        const std::string text = "<a href=\"n" + std::to_string(i) + ".html\">x</a>" +
                                 std::string(size_t(40 * ((i * 7) % kPages)), ' ') + "<!--end" +
                                 std::to_string(i) + "-->";
        testfiles::writeAll(w.Destination + ".temp", text);
        w.Size = int64_t(text.size());
    }
    const int failing = 7;  // in sub/
    std::vector<TPagePlan> plans(kPages);
    if (planned)
        for (int i = 0; i < kPages; ++i) {
            TStripParser p;
            t.setup.Apply(p);
            ProcessPage(p, writes[i].Destination, writes[i].Address, writes[i].Final,
                        TStripParser::ModeCollect, i, true, &plans[i]);
            ASSERT_TRUE(plans[i].Valid) << i;
        }
    std::filesystem::create_directories(writes[failing].Final);
    std::atomic<int> sawSpare{0};
    const auto lookup = [&](TStripParser*, const std::string&, std::string& local, bool& downloaded) {
        local.clear();
        downloaded = false;
        for (const std::string& folder : {site, site + "sub/"})
            for (const std::string& n : testfiles::namesIn(folder))
                if (n.find(".html.tmp") != std::string::npos) ++sawSpare;
    };
    TParsePool pool(2);
    std::vector<std::string> errors(kPages);
    std::vector<TPageWrite> jobs = ParsePoolTest::Writes(writes);
    if (planned)
        for (int i = 0; i < kPages; ++i) jobs[i].Plan = &plans[i];
    pool.WriteAll(std::move(jobs), t.setup, false, lookup, {}, errors);

    EXPECT_GT(sawSpare, 0);
    for (int i = 0; i < kPages; ++i) {
        if (i == failing) {
            EXPECT_NE(errors[i].find("Cannot write"), std::string::npos) << errors[i];
            continue;
        }
        EXPECT_TRUE(errors[i].empty()) << i << ": " << errors[i];
        const std::string copy = testfiles::readIfAny(writes[i].Final);
        // From its start, and cut to the copy: nothing of what the spare held is left.
        EXPECT_EQ(copy.rfind("<a href=", 0), 0u) << i;
        EXPECT_NE(copy.find("n" + std::to_string(i) + ".html"), std::string::npos) << i;
        EXPECT_EQ(copy.find("<!--end"), copy.rfind("<!--end")) << i;
        EXPECT_EQ(copy.size() - copy.rfind("<!--end" + std::to_string(i) + "-->"),
                  ("<!--end" + std::to_string(i) + "-->").size())
            << i;
    }
    std::vector<std::string> top, sub;
    for (int i = 0; i < kPages; ++i) {
        const std::string name = writes[i].Final.substr(writes[i].Final.rfind('/') + 1);
        (i % 2 ? sub : top).push_back(name);
        if (i == failing) sub.push_back(name + ".temp");  // its page waits for another pass
    }
    top.push_back("sub");
    std::sort(top.begin(), top.end());
    std::sort(sub.begin(), sub.end());
    EXPECT_EQ(testfiles::namesIn(site), top);
    EXPECT_EQ(testfiles::namesIn(site + "sub/"), sub);
}

TEST_F(ParsePoolTest, CopiesGoIntoTheTempFilesDoneWithAndNoneIsLeftBehind) {
    CopiesGoIntoTheTempFilesDoneWith(*this, false);
}

TEST_F(ParsePoolTest, PlannedCopiesGoIntoTheTempFilesDoneWithAndNoneIsLeftBehind) {
    CopiesGoIntoTheTempFilesDoneWith(*this, true);
}

// Copies written on one thread are named on whichever thread names at the time, and every
// page is whole at every moment of the pass: the folder's every change, as the kernel
// reports them in order, leaves each page its ".temp" or its copy, and no file under a
// page's name is written to (a copy gets its name only once whole). Afterwards the folder
// holds the whole copies alone: no spare is left behind.
TEST_F(ParsePoolTest, EveryPageIsWholeAtEveryMomentOfThePass) {
    constexpr int kPages = 120;
    std::vector<TPageJob> pages;
    std::vector<TPagePlan> plans(kPages);
    std::vector<std::string> ends;
    std::set<std::string> names;  // the folder's, as it changes
    for (int i = 0; i < kPages; ++i) {
        TPageJob& w = pages.emplace_back(Page(i));
        ends.push_back("<!--end" + std::to_string(i) + "-->");
        const std::string text = "<a href=\"n" + std::to_string(i) + ".html\">x</a>" +
                                 std::string(size_t(30 * ((i * 13) % 50)), ' ') + ends.back();
        testfiles::writeAll(w.Destination + ".temp", text);
        names.insert(w.Destination.substr(site.size()) + ".temp");
        w.Size = int64_t(text.size());
        TStripParser p;
        setup.Apply(p);
        ProcessPage(p, w.Destination, w.Address, w.Final, TStripParser::ModeCollect, i, true, &plans[i]);
        ASSERT_TRUE(plans[i].Valid) << i;
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, site.c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY),
              0);
    const auto lookup = [](TStripParser*, const std::string&, std::string& local, bool& downloaded) {
        local.clear();
        downloaded = false;
    };
    TParsePool pool(2);
    std::vector<std::string> errors(kPages);
    std::vector<TPageWrite> jobs = Writes(pages);
    for (int i = 0; i < kPages; ++i) jobs[i].Plan = &plans[i];
    pool.WriteAll(std::move(jobs), setup, false, lookup, {}, errors);

    std::vector<char> events;
    char buf[65536];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) events.insert(events.end(), buf, buf + n);
    ::close(watch);
    std::set<std::string> pageNames;
    for (const TPageJob& page : pages) pageNames.insert(page.Final.substr(site.size()));
    // The page a name is of: its copy's or its ".temp"'s; "" for any other.
    const auto pageOf = [&](std::string name) {
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".temp") == 0) name.resize(name.size() - 5);
        return pageNames.count(name) ? name : std::string();
    };
    std::string broken, gone;
    size_t changes = 0;
    for (size_t at = 0; at < events.size() && broken.empty();) {
        const auto* e = reinterpret_cast<const inotify_event*>(events.data() + at);
        at += sizeof(inotify_event) + e->len;
        ASSERT_FALSE(e->mask & IN_Q_OVERFLOW);
        const std::string name = e->name;
        if (e->mask & IN_MODIFY) {
            if (!pageOf(name).empty()) broken = "written under its name: " + name;
            continue;
        }
        ++changes;
        if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
            names.erase(name);
            if (gone.empty()) gone = pageOf(name);
        }
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) names.insert(name);
        if (e->mask & IN_MOVED_FROM) continue;  // its other half follows
        if (!gone.empty() && !names.count(gone) && !names.count(gone + ".temp"))
            broken = gone + " is gone after " + std::to_string(changes) + " changes";
        gone.clear();
    }
    EXPECT_TRUE(broken.empty()) << broken;
    EXPECT_GE(changes, size_t(2 * kPages));
    for (int i = 0; i < kPages; ++i) {
        EXPECT_TRUE(errors[i].empty()) << i << ": " << errors[i];
        const std::string copy = testfiles::readIfAny(pages[i].Final);
        EXPECT_EQ(copy.rfind("<a href=", 0), 0u) << i;
        EXPECT_EQ(copy.size() - std::min(copy.size(), copy.rfind(ends[i])), ends[i].size()) << i;
    }
    EXPECT_EQ(testfiles::namesIn(site), std::vector<std::string>(pageNames.begin(), pageNames.end()));
}

// A page named index.html or index.htm is also copied to the other name; where both are
// pages of the list, both names end with the copy of the one later in the list, however the
// rewrites are spread or ordered (the later one here is the smaller, which small pages first
// would write first).
TEST_F(ParsePoolTest, IndexTwinsKeepTheLaterPagesCopy) {
    std::vector<TPageJob> pages;
    auto add = [&](const std::string& name, const std::string& text) {
        const std::string path = site + name;
        testfiles::writeAll(path + ".temp", text);
        TPageJob& job = pages.emplace_back(TPageJob{int(pages.size()), path, "http://h/" + name, path});
        job.Size = int64_t(text.size());
    };
    for (int i = 0; i < 12; ++i)
        add("p" + std::to_string(i) + ".html", "<p>" + std::string(size_t(i * 50), 'x'));
    add("index.html", "<p>long page" + std::string(4000, ' '));
    for (int i = 12; i < 20; ++i)
        add("p" + std::to_string(i) + ".html", "<p>" + std::string(size_t(i * 50), 'x'));
    add("index.htm", "<p>short page");
    const auto lookup = [](TStripParser*, const std::string&, std::string& local, bool& downloaded) {
        local.clear();
        downloaded = false;
    };
    TParsePool pool(2);
    std::vector<std::string> errors(pages.size());
    pool.WriteAll(Writes(pages), setup, false, lookup, {}, errors);
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_TRUE(errors[i].empty()) << i << ": " << errors[i];
    EXPECT_EQ(testfiles::readIfAny(site + "index.html"), "<p>short page");
    EXPECT_EQ(testfiles::readIfAny(site + "index.htm"), "<p>short page");
}

// Every link of a page comes back as a parser on the owner's thread finds it: address,
// local name, referrer and kind, in order, links off the site among them, however long
// the page's link text grows.
TEST_F(ParsePoolTest, ScanGivesEveryLinkAsTheParserFindsIt) {
    struct TLink {
        std::string Url, Local;
        int Ref;
        bool Href;
        bool operator==(const TLink&) const = default;
    };
    std::string text = "<img src=\"a.png\"><a href=\"http://other/x\">o</a><a href=\"\">self</a>";
    for (int i = 0; i < 600; ++i)
        text += "<a href=\"d" + std::to_string(i % 7) + "/" + std::string(size_t(i % 40), 'q') + ".html\">" +
                "</a><link rel=stylesheet href=\"s.css\">";
    const std::string name = site + "big.html";
    testfiles::writeAll(name + ".temp", text);
    TPageJob job{3, name, "http://h/big.html", name};

    std::vector<TLink> want;
    TStripParser p;
    setup.Apply(p);
    p.OnFoundLink = [&](TStripParser*, const std::string& u, const std::string& l, int ref, bool href) {
        want.push_back({u, l, ref, href});
    };
    TPagePlan plan;
    ProcessPage(p, job.Destination, job.Address, job.Final, TStripParser::ModeCollect, job.Index, true,
                &plan);
    ASSERT_GT(want.size(), 1200u);

    TParsePool pool(2);
    pool.SubmitCollect(job, setup);
    TCollected c;
    ASSERT_TRUE(pool.TakeCollected(c, true));
    EXPECT_TRUE(c.Error.empty()) << c.Error;
    std::vector<TLink> got;
    for (const TFoundLink& l : c.Links)
        got.push_back({std::string(c.Url(l)), std::string(c.Local(l)), l.Ref, l.Href});
    EXPECT_EQ(got, want);
}

// Scans that are not urgent may wait in the queue while the threads sleep; none is lost:
// an owner that waits for the next result has it scanned, and a flush has the rest scanned.
TEST_F(ParsePoolTest, ScansHeldForABatchRunForAWaitingTakeAndAFlush) {
    constexpr int kHeld = int(TParsePool::kScanBatch) - 1;
    std::vector<TCollected> taken;
    TParsePool pool(1);
    pool.SubmitCollect(Page(0), setup);
    TCollected c;
    ASSERT_TRUE(pool.TakeCollected(c, true));
    taken.push_back(std::move(c));
    QThread::msleep(20);  // the one thread goes back to sleep
    for (int i = 1; i <= kHeld; ++i) pool.SubmitCollect(Page(i), setup, false);
    ASSERT_TRUE(pool.TakeCollected(c, true));
    taken.push_back(std::move(c));
    pool.Flush();
    QElapsedTimer clock;
    clock.start();
    while (int(taken.size()) <= kHeld && clock.elapsed() < 30000) {
        if (pool.TakeCollected(c, false))
            taken.push_back(std::move(c));
        else
            QThread::msleep(1);
    }
    EXPECT_EQ(pool.PendingCollects(), 0);
    ExpectInBookingOrder(taken, kHeld + 1);
}

TEST_F(ParsePoolTest, NoWakeReachesTheOwnerOnceThePoolIsGone) {
    int wakes = 0;
    auto pool = std::make_unique<TParsePool>(2, [&] { ++wakes; });
    pool->SubmitCollect(Page(0), setup);
    TCollected c;
    ASSERT_TRUE(pool->TakeCollected(c, true));  // booked, its wake not delivered yet
    pool.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(wakes, 0);
}

}  // namespace
