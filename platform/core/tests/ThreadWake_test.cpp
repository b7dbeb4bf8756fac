// A wake from another thread: posts made while one is on its way are merged into it, and
// none is lost, however the posts and the owner's wakes interleave (a post that finds a
// wake on its way must still be seen by that wake or a later one).
#include "platform/core/ThreadWake.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(ThreadWake, EveryPostIsFollowedByAWakeThatSeesIt) {
    constexpr int kPosts = 300;
    std::atomic<int> produced{0};
    int seen = 0, wakes = 0;
    plat::TThreadWake wake([&] {
        ++wakes;
        seen = produced.load();
        // Posts come while the owner is busy with the wake.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            produced.fetch_add(1);
            wake.Post();
            std::this_thread::sleep_for(std::chrono::microseconds(150));
        }
    });
    QElapsedTimer clock;
    clock.start();
    while (seen < kPosts && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    poster.join();
    while (seen < kPosts && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(seen, kPosts);
    EXPECT_GE(wakes, 1);
}

}  // namespace
