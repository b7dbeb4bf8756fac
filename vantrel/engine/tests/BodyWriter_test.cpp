// The body writer: what it is handed comes back in the order handed over, each file whole
// under its name and nothing else left beside it, and a file it cannot make or fill says
// which of the two went wrong.
#include "vantrel/engine/net/BodyWriter.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <vector>

using testfiles::namesIn;

TEST(BodyWriter, OutcomesComeBackInOrderAndFilesAreWhole) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    testfiles::writeAll(d + "b.temp", "an older and longer body");
    testfiles::writeAll(d + "gone.temp", "left from before");
    int wakes = 0;
    TBodyWriter w([&] { ++wakes; });
    w.Write(d + "a.temp", std::string(70000, 'a'));
    w.Pass();
    w.Remove(d + "gone.temp");
    w.Write(d + "b.temp", "new b");
    w.Write(d + "no/such/folder/c.temp", "c");
    w.Write(d + "d.temp", "");

    struct Want {
        bool wrote, ok;
        std::string path;
    };
    const std::vector<Want> want = {{true, true, d + "a.temp"},
                                    {false, false, ""},
                                    {true, true, d + "b.temp"},
                                    {true, false, d + "no/such/folder/c.temp"},
                                    {true, true, d + "d.temp"}};
    for (const Want& x : want) {
        SCOPED_TRACE(x.path);
        TBodyWrite r;
        ASSERT_TRUE(w.Take(r, true));
        EXPECT_EQ(r.Wrote, x.wrote);
        EXPECT_EQ(r.Ok, x.ok);
        EXPECT_EQ(r.Path, x.path);
        if (x.path == d + "b.temp") {
            EXPECT_FALSE(std::filesystem::exists(d + "gone.temp")) << "removed in its turn";
        }
        if (x.wrote && !x.ok) {
            EXPECT_TRUE(r.CreateFailed);
            EXPECT_NE(r.Error.find("Cannot create " + x.path), std::string::npos) << r.Error;
        }
    }
    TBodyWrite none;
    EXPECT_FALSE(w.Take(none, true));
    EXPECT_EQ(w.Pending(), 0);
    EXPECT_EQ(testfiles::readAll(d + "a.temp"), std::string(70000, 'a'));
    EXPECT_EQ(testfiles::readAll(d + "b.temp"), "new b");
    EXPECT_EQ(namesIn(d), (std::vector<std::string>{"a.temp", "b.temp", "d.temp"}));
    EXPECT_TRUE(testsupport::WaitFor([&] { return wakes > 0; })) << "the owner is woken";
}

// A body the disk does not take is a failed write, not a file that could not be made,
// and leaves nothing: the older file of that name stays as it was.
TEST(BodyWriter, FailedWriteLeavesTheOlderFile) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    testfiles::writeAll(d + "p.temp", "older");
    testsupport::FileSizeLimit limit(16384);
    ASSERT_TRUE(limit.Active());
    TBodyWrite r;
    {
        TBodyWriter w(nullptr);
        w.Write(d + "p.temp", std::string(40000, 'p'));
        EXPECT_TRUE(w.Take(r, true));
    }
    limit.Lift();
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.CreateFailed);
    EXPECT_EQ(r.Error, "File too large");
    EXPECT_EQ(testfiles::readAll(d + "p.temp"), "older");
    EXPECT_EQ(namesIn(d), std::vector<std::string>{"p.temp"});
}

// A body streamed block by block reaches its name only by its commit, whole, over an
// older file of that name; a discarded one leaves the older file and nothing else.
TEST(BodyWriter, StreamedBodyIsThereOnlyWholeAfterItsCommit) {
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString() + "/";
    testfiles::writeAll(d + "s.temp", "older");
    TBodyWriter w(nullptr);
    auto kept = w.Open(d + "s.temp");
    auto dropped = w.Open(d + "t.temp");
    for (int i = 0; i < 40; ++i) {
        w.Append(kept, std::string(10000, char('a' + i % 26)));
        w.Append(dropped, std::string(10000, 'x'));
    }
    w.Drain();
    EXPECT_EQ(testfiles::readAll(d + "s.temp"), "older") << "not before the commit";
    EXPECT_EQ(namesIn(d), std::vector<std::string>{"s.temp"});
    w.Discard(std::move(dropped));
    w.Commit(std::move(kept));
    TBodyWrite r;
    ASSERT_TRUE(w.Take(r, true));
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_TRUE(r.Streamed);
    std::string want;
    for (int i = 0; i < 40; ++i) want += std::string(10000, char('a' + i % 26));
    EXPECT_TRUE(testfiles::readAll(d + "s.temp") == want);
    EXPECT_EQ(namesIn(d), std::vector<std::string>{"s.temp"});
}
