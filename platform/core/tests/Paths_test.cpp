/*
 * Checks the file system helpers: what exists at a path, cleaning paths, making and removing
 * folder trees, finding the program's folders, and reading and writing whole files. The tests work
 * on real files in temporary folders of their own, because the behaviour at stake comes from the
 * kernel: links, pipes, renames and unnamed files. The later tests cover safe replacement, where
 * text goes to a temporary or unnamed file first and gets its final name in one step. A failure on
 * the way must leave the old file alone and no leftovers.
 */
#include "platform/core/Paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace plat;

namespace {

struct WhatIsThere {
    const char* name;
    const char* path;  // below the fixture's folder; "" for the empty path
    bool any, file, folder;
};
void PrintTo(const WhatIsThere& c, std::ostream* os) { *os << c.name; }

class ExistsTest : public ::testing::TestWithParam<WhatIsThere> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        std::ofstream(at("file")) << "x";
        ASSERT_EQ(::mkdir(at("folder").c_str(), 0755), 0);
        // A relative target is resolved from the folder that holds the link, so these links work
        // wherever the temporary folder lies.
        ASSERT_EQ(::symlink("file", at("linkToFile").c_str()), 0);
        ASSERT_EQ(::symlink("folder", at("linkToFolder").c_str()), 0);
        ASSERT_EQ(::symlink("gone", at("dangling").c_str()), 0);
        // The pipe shows that FileExists means a regular file, not just anything that isn't a
        // folder.
        ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    }
    std::string at(const std::string& name) const { return tmp.path().toStdString() + "/" + name; }
    QTemporaryDir tmp;
};

TEST_P(ExistsTest, FollowsLinks) {
    const WhatIsThere& c = GetParam();
    // The empty path is passed on as it is; joined to the fixture's folder it would name that
    // folder, which exists.
    const std::string path = *c.path ? at(c.path) : std::string();
    EXPECT_EQ(PathExists(path), c.any);
    EXPECT_EQ(FileExists(path), c.file);
    EXPECT_EQ(FolderExists(path), c.folder);
}

// A link counts as what it leads to, so one without a target doesn't exist. "file/x" makes the
// system report "not a folder" instead of "not found", and this has to count as missing too.
INSTANTIATE_TEST_SUITE_P(Paths, ExistsTest,
                         ::testing::Values(WhatIsThere{"File", "file", true, true, false},
                                           WhatIsThere{"Folder", "folder", true, false, true},
                                           WhatIsThere{"FolderWithSlash", "folder/", true, false, true},
                                           WhatIsThere{"LinkToFile", "linkToFile", true, true, false},
                                           WhatIsThere{"LinkToFolder", "linkToFolder", true, false, true},
                                           WhatIsThere{"DanglingLink", "dangling", false, false, false},
                                           WhatIsThere{"Fifo", "fifo", true, false, false},
                                           WhatIsThere{"Missing", "missing", false, false, false},
                                           WhatIsThere{"BelowAFile", "file/x", false, false, false},
                                           WhatIsThere{"Empty", "", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace fs = std::filesystem;

TEST(ShippedDataFolder, InstalledBesideBinElseNothingOutsideTheBuildTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path prefix = fs::path(dir.path().toStdString()) / "prefix";
    fs::create_directories(prefix / "bin");
    EXPECT_EQ(plat::ShippedDataFolder("vantrel", (prefix / "bin").string()), "");  // not the sources
    // With this folder in place share/vantrel is found next to bin. The other program name still
    // gets nothing, as its own folder is missing.
    fs::create_directories(prefix / "share/vantrel/html");
    EXPECT_EQ(plat::ShippedDataFolder("vantrel", (prefix / "bin").string()),
              (prefix / "share/vantrel").string());
    EXPECT_EQ(plat::ShippedDataFolder("oskavel", (prefix / "bin").string()), "");
}

// Paths cleaned as Qt's file dialogs clean them, each row checked against Qt itself.
struct CleanRow {
    const char* name;
    const char* path;
    const char* clean;
};
class CleanPathTest : public ::testing::TestWithParam<CleanRow> {};

TEST_P(CleanPathTest, CleansAsQtDoes) {
    const CleanRow& r = GetParam();
    EXPECT_EQ(CleanPath(r.path), r.clean);
    // The fixed text tells what CleanPath must give, and this line tells whether the installed Qt
    // agrees, so a change in Qt shows as a failure here alone.
    EXPECT_EQ(CleanPath(r.path), QDir::cleanPath(QString::fromUtf8(r.path)).toStdString());
}

// In "a/../../b/" the first ".." cancels "a", the second has nothing left to cancel and stays,
// giving "../b". A ".." directly below the root stays as well. A path that cancels out completely
// becomes ".", but an empty one remains empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, CleanPathTest,
    ::testing::Values(CleanRow{"Clean", "/home/ann", "/home/ann"},
                      CleanRow{"TrailingSlash", "/home/ann/", "/home/ann"},
                      CleanRow{"DoubledSlashes", "//home//ann", "/home/ann"},
                      CleanRow{"Dots", "/usr/bin/../share/./vantrel", "/usr/share/vantrel"},
                      CleanRow{"AboveTheRoot", "/../home", "/../home"}, CleanRow{"Root", "/", "/"},
                      CleanRow{"Empty", "", ""}, CleanRow{"RelativeUp", "a/../../b/", "../b"},
                      CleanRow{"ToNothing", "a/..", "."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ForceFolders, MakesEveryMissingFolderAndFailsOnAFileInTheWay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    // Doubled and trailing slashes must not count as folders with empty names.
    EXPECT_TRUE(ForceFolders(root + "/a//b/c/"));
    EXPECT_TRUE(FolderExists(root + "/a/b/c"));
    EXPECT_TRUE(ForceFolders(root + "/a/b"));  // already there
    std::ofstream(root + "/file") << "x";
    EXPECT_FALSE(ForceFolders(root + "/file/sub"));
    // Something exists at this path, but it isn't a folder, so finding the name taken is not
    // enough for success.
    EXPECT_FALSE(ForceFolders(root + "/file"));
    EXPECT_FALSE(ForceFolders(""));
}

TEST(RemoveTree, RemovesEverythingBelowButNeverFollowsALink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    ASSERT_TRUE(ForceFolders(root + "/tree/a/b"));
    ASSERT_TRUE(ForceFolders(root + "/kept"));
    std::ofstream(root + "/tree/a/b/f") << "x";
    std::ofstream(root + "/tree/g") << "y";
    std::ofstream(root + "/kept/h") << "z";
    // The link inside the tree leads to a folder outside it. It has to be removed as a link;
    // descending through it would delete kept/h.
    ASSERT_EQ(::symlink((root + "/kept").c_str(), (root + "/tree/link").c_str()), 0);
    EXPECT_TRUE(RemoveTree(root + "/tree"));
    EXPECT_FALSE(PathExists(root + "/tree"));
    EXPECT_TRUE(FileExists(root + "/kept/h"));  // what the link pointed to stays
    EXPECT_TRUE(RemoveTree(root + "/tree"));    // nothing there: nothing left
    EXPECT_TRUE(RemoveTree(root + "/kept/h"));  // a file
    EXPECT_FALSE(PathExists(root + "/kept/h"));
}

TEST(ExecutableFolder, IsTheFolderOfTheRunningProgram) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    // On Linux /proc/self/exe is a link to the running binary, which gives an answer independent
    // of how the program was started.
    EXPECT_EQ(folder, std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
}

TEST(ShippedDataFolder, FromTheBuildTreeTheSources) {
    // The test run must provide SUITE_SOURCE_DIR in its environment, naming the root of the source
    // tree.
    const fs::path sources = std::getenv("SUITE_SOURCE_DIR");
    EXPECT_EQ(fs::path(plat::ShippedDataFolder("vantrel")), sources / "vantrel/resources");
    EXPECT_FALSE(plat::ExecutableFolder().empty());
}

namespace {

struct ReadCase {
    const char* name;
    size_t size;
    bool fifo;  // read from a pipe, which has no length
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadWholeFileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadWholeFileTest, ReadsEveryByteAndNoMore) {
    const ReadCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString() + "/f";
    std::string data(c.size, '\0');
    // The pattern repeats after 23 letters, which divides none of the usual block sizes (4096
    // leaves 2), so a block that is skipped or read twice shifts the letters and shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
    std::thread writer;
    if (c.fifo) {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Opening a pipe blocks until its other end is opened too, so the writer needs its own
        // thread; in one thread the test would wait forever.
        writer = std::thread([&] { std::ofstream(path, std::ios::binary) << data; });
    } else {
        std::ofstream(path, std::ios::binary) << data;
    }
    // Old content must be replaced, not appended to, also when the file is empty.
    std::string got = "left from before";
    EXPECT_TRUE(ReadWholeFile(path, got));
    // Destroying a thread that was not joined ends the program. The check above is an EXPECT, so
    // the join is reached even when reading failed.
    if (writer.joinable()) writer.join();
    EXPECT_EQ(got.size(), data.size());
    // Compared as a bool, so a failure doesn't print hundreds of thousands of letters twice.
    EXPECT_TRUE(got == data);
}

// The sizes lie at and around likely buffer limits: 4096 is a page and 65537 is 64 KiB plus one.
// 200003 bytes exceed what a Linux pipe holds by default, so the reader has to go on while the
// writer is still writing.
INSTANTIATE_TEST_SUITE_P(Paths, ReadWholeFileTest,
                         ::testing::Values(ReadCase{"Empty", 0, false}, ReadCase{"OneByte", 1, false},
                                           ReadCase{"PageLess1", 4095, false}, ReadCase{"Page", 4096, false},
                                           ReadCase{"BlockPlus1", 65537, false},
                                           ReadCase{"Large", 300001, false}, ReadCase{"PipeEmpty", 0, true},
                                           ReadCase{"PipePage", 4096, true},
                                           ReadCase{"PipeLarge", 200003, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWholeFile, MissingFileFailsWithItsName) {
    std::string got = "x", err;
    EXPECT_FALSE(ReadWholeFile("/nonexistent-dir/f", got, &err));
    // A failed read empties the output, so a caller can't take the old content for the file's.
    EXPECT_TRUE(got.empty());
    EXPECT_NE(err.find("/nonexistent-dir/f"), std::string::npos);
}

}  // namespace

namespace {

struct PendingFixture : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string at(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    std::string read(const std::string& name) const {
        std::string s;
        // The marker tells a missing file from an empty one.
        return ReadWholeFile(at(name), s) ? s : "<none>";
    }
    // Names in the folder other than the targets: temporaries left behind.
    std::vector<std::string> others(std::initializer_list<std::string> targets) const {
        std::vector<std::string> left;
        // The order of the entries is unspecified, so the tests look at the number of names left
        // and not at their positions.
        for (const auto& e : std::filesystem::directory_iterator(dir.path().toStdString())) {
            const std::string name = e.path().filename().string();
            if (std::find(targets.begin(), targets.end(), name) == targets.end()) left.push_back(name);
        }
        return left;
    }
    QTemporaryDir dir;
};

TEST_F(PendingFixture, FilesReachTheirNamesOnlyAtCommitInTheirOrder) {
    ASSERT_TRUE(AtomicWriteFile(at("a"), "old a"));
    TPendingFile a, b;
    ASSERT_TRUE(a.Write(at("a"), "new a"));
    ASSERT_TRUE(b.Write(at("b"), "new b"));
    EXPECT_EQ(read("a"), "old a");
    EXPECT_EQ(read("b"), "<none>");
    // Both new texts are on disk under temporary names by now, while "a" still shows the old text
    // and "b" doesn't exist.
    EXPECT_EQ(others({"a"}).size(), 2u);
    EXPECT_TRUE(a.Sync());
    EXPECT_TRUE(b.Sync());
    EXPECT_TRUE(a.Sync());  // once synced, again gives the same
    ASSERT_TRUE(a.Commit());
    EXPECT_EQ(read("a"), "new a");
    EXPECT_EQ(read("b"), "<none>");
    ASSERT_TRUE(b.Commit());
    EXPECT_EQ(read("b"), "new b");
    EXPECT_FALSE(a.Pending());
    EXPECT_TRUE(others({"a", "b"}).empty());
}

TEST_F(PendingFixture, AFileNotCommittedLeavesTheOldOneAndNoTemporary) {
    ASSERT_TRUE(AtomicWriteFile(at("a"), "old"));
    {
        TPendingFile a;
        ASSERT_TRUE(a.Write(at("a"), "new"));
        // The move hands over the duty to remove the temporary. At the end of the scope the
        // uncommitted file is dropped, and "a" must keep its old text.
        TPendingFile moved = std::move(a);
        EXPECT_FALSE(a.Pending());
        EXPECT_TRUE(moved.Pending());
    }
    EXPECT_EQ(read("a"), "old");
    EXPECT_TRUE(others({"a"}).empty());
}

TEST_F(PendingFixture, AFailedRenameSaysSoAndRemovesTheTemporary) {
    // A file can't be renamed onto a folder, so Write succeeds beside it and the failure comes at
    // Commit.
    ASSERT_EQ(::mkdir(at("a").c_str(), 0755), 0);
    ASSERT_TRUE(AtomicWriteFile(at("a/x"), "x"));
    TPendingFile a;
    ASSERT_TRUE(a.Write(at("a"), "new"));
    std::string err;
    EXPECT_FALSE(a.Commit(&err));
    // Searching from the end with position 0 tests for a prefix. The rest of the temporary name
    // differs from run to run, so it isn't compared.
    EXPECT_EQ(err.rfind("Cannot rename " + at("a.tmp"), 0), 0u) << err;
    EXPECT_FALSE(a.Pending());
    EXPECT_TRUE(others({"a"}).empty());
    EXPECT_TRUE(FolderExists(at("a")));
}

TEST_F(PendingFixture, AnAdoptedTemporaryIsCommittedUnderItsOwnName) {
    const std::string temp = at("list.XXXXXX");
    // mkstemp replaces the X's in place, so it needs a buffer it may write to. Afterwards name
    // holds the real file name.
    std::string name = temp;
    const int fd = ::mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteAll(fd, "list", 4));
    TPendingFile f;
    // From here the pending file is in charge of the descriptor and the temporary; the test
    // neither closes nor removes them.
    f.Adopt(fd, name, at("list"));
    EXPECT_EQ(f.TempName(), name);
    ASSERT_TRUE(f.Commit());
    EXPECT_EQ(read("list"), "list");
    EXPECT_TRUE(others({"list"}).empty());
}

}  // namespace

// The process number in a temporary name is asked once, and again in a child made by fork:
// parent and child never pick from the same names.
TEST(UniqueTempName, CarriesTheNumberOfTheProcessThatMadeIt) {
    const std::string own = "/d/f.html.tmp" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(plat::UniqueTempName("/d/f.html").rfind(own, 0), 0u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips exit handlers and the flushing of copied output
    // buffers, so the test program's closing work isn't done twice. Its verdict travels in the
    // exit code, as a failed EXPECT in the child would not reach the parent.
    if (child == 0) {
        const std::string mine = "/d/f.html.tmp" + std::to_string(::getpid()) + "-";
        ::_exit(plat::UniqueTempName("/d/f.html").rfind(mine, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent must still use its own number after the fork.
    EXPECT_EQ(plat::UniqueTempName("/d/f.html").rfind(own, 0), 0u);
}

// An unnamed file gets its name only whole, never over a name that is taken, and a second
// file after the first still does (the way chosen for the first is kept).
TEST(LinkUnnamedFile, NamesTheWholeFileAndNeverReplacesOne) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string dir = tmp.path().toStdString();
    auto unnamed = [&](const std::string& text) {
        // O_TMPFILE opens a file without a name inside dir. Its text can be written completely
        // before anyone can see it, and if it is never linked it vanishes when closed.
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(WriteAll(fd, text.data(), text.size()));
        return fd;
    };
    auto read = [](const std::string& path) {
        std::string s;
        EXPECT_TRUE(ReadWholeFile(path, s));
        return s;
    };
    for (const char* name : {"/a.html", "/b.html"}) {
        const int fd = unnamed(std::string("body of ") + name);
        EXPECT_TRUE(LinkUnnamedFile(fd, dir + name)) << std::strerror(errno);
        ::close(fd);
        EXPECT_EQ(read(dir + name), std::string("body of ") + name);
    }
    const int taken = unnamed("newer");
    // Cleared first, so an error number left by an earlier call can't satisfy the check.
    errno = 0;
    EXPECT_FALSE(LinkUnnamedFile(taken, dir + "/a.html"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read(dir + "/a.html"), "body of /a.html");
    errno = 0;
    // The same descriptor is tried again, now with a missing folder, and the reported error has to
    // change from EEXIST to ENOENT.
    EXPECT_FALSE(LinkUnnamedFile(taken, dir + "/missing/c.html"));
    EXPECT_EQ(errno, ENOENT);
    ::close(taken);
    // Just the two linked files remain, so the refused attempts left no helper names in the
    // folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              2);
}
