// The parse pool's hand-over to the thread that made it: scans finished on the pool
// threads wake that thread, which takes the results in booking order.
#include "vantrel/engine/run/ParsePool.h"
#include "tests/support/TestFiles.h"

#include "vantrel/engine/crawl/UrlUtils.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

struct ParsePoolTest : ::testing::Test {
    QTemporaryDir dir;
    std::string site = dir.path().toStdString() + "/";
    TPageSetup setup{LocalFileAddress(site), "http://h/", "", TDialProtection::None};

    // Page i links to "n<i>.html".
    TPageJob Page(int i) {
        const std::string name = site + "p" + std::to_string(i) + ".html";
        testfiles::writeAll(name + ".temp", "<a href=\"n" + std::to_string(i) + ".html\">x</a>");
        return TPageJob{i, name, "http://h/p" + std::to_string(i) + ".html", name};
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
    ASSERT_EQ(int(taken.size()), kPages);
    EXPECT_GE(wakes, 1);
    EXPECT_EQ(pool->PendingCollects(), 0);
    for (int i = 0; i < kPages; ++i) {
        EXPECT_EQ(taken[i].Index, i);
        EXPECT_TRUE(taken[i].Error.empty()) << taken[i].Error;
        ASSERT_EQ(taken[i].Links.size(), 1u) << i;
        EXPECT_EQ(taken[i].Links[0].Url, "http://h/n" + std::to_string(i) + ".html");
    }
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
