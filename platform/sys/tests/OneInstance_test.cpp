/*
 * Tests the single-instance check: parameters are cut and encoded into a message, the first start
 * in a folder takes its lock, and a later start hands its parameters to that owner or gives up
 * when the owner stays silent. Each test uses its own temporary folder, which holds the lock and
 * socket files, so tests do not meet each other or a running program.
 */
#include "platform/sys/OneInstance.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QLockFile>
#include <QTemporaryDir>
#include <thread>

namespace {

using plat::TOneInstance;

TEST(OneInstanceTest, ParametersAreCutToTenOfAtMost300Characters) {
    std::vector<std::string> params;
    for (int i = 0; i < 12; ++i) params.push_back("p" + std::to_string(i));
    // Twelve parameters go in, the fourth 400 characters long. Ten come out, ending with p9, and
    // the long one keeps its first 300 characters.
    params[3] = std::string(400, 'x');
    const std::vector<std::string> cut = TOneInstance::CutParameters(params);
    ASSERT_EQ(cut.size(), 10u);
    EXPECT_EQ(cut[3], std::string(300, 'x'));
    EXPECT_EQ(cut[9], "p9");

    std::vector<std::string> back;
    bool bad = false;
    EXPECT_TRUE(TOneInstance::Decode(TOneInstance::Encode(cut), back, bad));
    EXPECT_FALSE(bad);
    EXPECT_EQ(back, cut);
    // A message cut short is incomplete, a forged one is refused or cut to the limits.
    const std::string msg = TOneInstance::Encode(cut);
    // One byte short is not an error: Decode returns false with bad unset, which tells a
    // half-received message from a malformed one.
    EXPECT_FALSE(TOneInstance::Decode(msg.substr(0, msg.size() - 1), back, bad));
    EXPECT_FALSE(bad);
    EXPECT_FALSE(TOneInstance::Decode("2\nzz:", back, bad));
    EXPECT_TRUE(bad);
    // The announced length is far above the limit, so the message is refused at once instead of
    // counting as incomplete.
    EXPECT_FALSE(TOneInstance::Decode("1\n99999999:", back, bad));
    EXPECT_TRUE(bad);
    // The uncut list comes back as the cut one, so a sender that skips CutParameters cannot get
    // past the limits.
    EXPECT_TRUE(TOneInstance::Decode(TOneInstance::Encode(params), back, bad));
    EXPECT_EQ(back, cut);
}

TEST(OneInstanceTest, SecondStartHandsOverAndTheFirstHearsIt) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    TOneInstance first(folder);
    ASSERT_EQ(first.Check({}), TOneInstance::TOutcome::First);
    std::vector<std::string> heard;
    int events = 0;
    first.OnInstanceStarted = [&](const std::vector<std::string>& p) {
        heard = p;
        ++events;
    };
    // Starts with the wrong answer, so the test cannot pass unless the thread stores HandedOver.
    TOneInstance::TOutcome second = TOneInstance::TOutcome::First;
    // The second start needs its own thread: its Check waits for an answer, which the first
    // instance gives from the event loop that WaitFor runs on this thread.
    std::thread t([&] {
        TOneInstance later(folder);
        second = later.Check({"-schedule", std::string(400, 'y')});
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return events == 1; }));
    t.join();
    EXPECT_EQ(second, TOneInstance::TOutcome::HandedOver);
    EXPECT_EQ(heard, (std::vector<std::string>{"-schedule", std::string(300, 'y')}));
}

TEST(OneInstanceTest, SilentOwnerEndsTheSecondStart) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    TOneInstance first(folder);
    ASSERT_EQ(first.Check({}), TOneInstance::TOutcome::First);
    // The first instance's loop never runs: it holds the lock but does not answer.
    TOneInstance later(folder);
    later.WaitMs = 300;
    EXPECT_EQ(later.Check({"a"}), TOneInstance::TOutcome::OwnerBusy);
}

TEST(OneInstanceTest, LockOfAGoneOwnerIsTakenOver) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Dies holding the lock and leaving its socket file.
        QLockFile lock(QString::fromStdString(folder + "/instance.lock"));
        lock.tryLock(0);
        FILE* f = std::fopen((folder + "/instance.sock").c_str(), "w");
        if (f) std::fclose(f);
        ::_exit(0);
    }
    // The child must be reaped first. As a zombie its process id would still exist, and the lock
    // would look as if its owner were alive.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(QFile::exists(dir.filePath("instance.lock")));
    TOneInstance next(folder);
    next.WaitMs = 300;
    EXPECT_EQ(next.Check({}), TOneInstance::TOutcome::First);
    // And it listens now.
    TOneInstance later(folder);
    later.WaitMs = 300;
    EXPECT_EQ(later.Check({}), TOneInstance::TOutcome::OwnerBusy);
}

}  // namespace
