// Spare files: a file that is done with is kept under a pending-write name of its folder
// and handed out, open at its start, for the next file of that folder; what is kept is bounded, and
// nothing kept outlives the keeper.
#include "platform/core/SpareFiles.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using namespace plat;

namespace {

struct SpareFilesTest : ::testing::Test {
    QTemporaryDir dir;
    std::string root = dir.path().toStdString() + "/";

    std::string Make(const std::string& name, const std::string& text) {
        const std::string path = root + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(AtomicWriteFile(path, text));
        return path;
    }
    std::vector<std::string> Names(const std::string& sub = "") const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(root + sub))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static ino_t Inode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(SpareFilesTest, AFileDoneWithGoesToTheNextFileOfItsFolderOnly) {
    TSpareFiles spares;
    const std::string temp = Make("a.html.temp", "the old body");
    const ino_t inode = Inode(temp);
    ASSERT_TRUE(spares.Retire(temp, root + "a.html"));
    EXPECT_FALSE(FileExists(temp));
    const std::vector<std::string> kept = Names();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("a.html.tmp", 0), 0u) << kept[0];  // a write under way, by its name

    int fd = -1;
    std::string name;
    EXPECT_FALSE(spares.Take(root + "sub/b.html", fd, name));  // another folder
    ASSERT_TRUE(spares.Take(root + "b.html", fd, name));
    EXPECT_EQ(name, root + kept[0]);
    EXPECT_EQ(Inode(name), inode);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ASSERT_TRUE(WriteAll(fd, "new", 3));
    ASSERT_EQ(::ftruncate(fd, 3), 0);
    ::close(fd);
    ASSERT_EQ(::rename(name.c_str(), (root + "b.html").c_str()), 0);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(root + "b.html", text));
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(spares.Take(root + "c.html", fd, name));  // handed out once
}

TEST_F(SpareFilesTest, AnOpenFileIsKeptAsItIsAndTheOneThatNeedsNoCutIsTaken) {
    TSpareFiles spares;
    // Retired while open (read to its end), it is handed out through that descriptor,
    // back at its start, with its length.
    const std::string temp = Make("a.html.temp", "0123456789");
    const int open = ::open(temp.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(open, 0);
    char buf[16];
    ASSERT_EQ(::read(open, buf, sizeof buf), 10);
    ASSERT_TRUE(spares.Retire(temp, root + "a.html", open, 10));
    ASSERT_TRUE(spares.Retire(Make("b.html.temp", "0123"), root + "b.html", -1, 4));
    ASSERT_TRUE(spares.Retire(Make("c.html.temp", "01234567"), root + "c.html"));  // length not known

    int fd = -1;
    int64_t size = 0;
    std::string name;
    // The longest that is no longer than what the file will hold: no cut is needed.
    ASSERT_TRUE(spares.Take(root + "x.html", fd, name, size, 12));
    EXPECT_EQ(fd, open);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(name.rfind(root + "a.html.tmp", 0), 0u) << name;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);
    ::unlink(name.c_str());
    ASSERT_TRUE(spares.Take(root + "x.html", fd, name, size, 9));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(name.rfind(root + "b.html.tmp", 0), 0u) << name;
    ::close(fd);
    ::unlink(name.c_str());
    // None fits: the one kept last, whatever its length.
    ASSERT_TRUE(spares.Retire(Make("d.html.temp", "0123456789"), root + "d.html", -1, 10));
    ASSERT_TRUE(spares.Take(root + "x.html", fd, name, size, 2));
    EXPECT_EQ(size, 10);
    EXPECT_EQ(name.rfind(root + "d.html.tmp", 0), 0u) << name;
    ::close(fd);
    ::unlink(name.c_str());
    ASSERT_TRUE(spares.Take(root + "x.html", fd, name, size, 100));
    EXPECT_EQ(size, -1);
    EXPECT_EQ(name.rfind(root + "c.html.tmp", 0), 0u) << name;
    ::close(fd);
    ::unlink(name.c_str());

    // An open file that cannot be kept is closed and removed.
    const std::string other = Make("sub/e.html.temp", "x");
    const int fdOther = ::open(other.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(spares.Retire(other, root + "e.html", fdOther, 1));
    EXPECT_FALSE(FileExists(other));
    errno = 0;
    EXPECT_EQ(::fcntl(fdOther, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(SpareFilesTest, WhatIsKeptIsBoundedAndGoesWithTheKeeper) {
    {
        TSpareFiles spares;
        for (size_t i = 0; i < TSpareFiles::kMaxKept + 3; ++i) {
            const std::string page = "p" + std::to_string(i) + ".html";
            ASSERT_TRUE(spares.Retire(Make(page + ".temp", "x"), root + page));
        }
        const std::vector<std::string> kept = Names();
        EXPECT_EQ(kept.size(), TSpareFiles::kMaxKept);
        // The oldest went first.
        for (const std::string& n : kept) EXPECT_NE(n.rfind("p0.html.tmp", 0), 0u) << n;
    }
    EXPECT_TRUE(Names().empty());

    TSpareFiles spares;
    ASSERT_TRUE(spares.Retire(Make("q.html.temp", "x"), root + "q.html"));
    spares.Clear();
    EXPECT_TRUE(Names().empty());
}

TEST_F(SpareFilesTest, AFileThatCannotBeKeptIsRemovedAndAMissingOneIsAFailure) {
    TSpareFiles spares;
    // Kept beside a name in another folder it would change folders: it is removed instead.
    const std::string temp = Make("sub/r.html.temp", "x");
    ASSERT_TRUE(spares.Retire(temp, root + "r.html"));
    EXPECT_TRUE(Names("sub").empty());
    EXPECT_TRUE(Names().empty());

    errno = 0;
    EXPECT_FALSE(spares.Retire(root + "gone.html.temp", root + "gone.html"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
