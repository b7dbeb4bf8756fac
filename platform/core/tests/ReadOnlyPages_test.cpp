#include "platform/core/ReadOnlyPages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using namespace plat;

namespace {

constexpr std::size_t kPages = 8;

// Resident and copied-on-write kilobytes of the mapping that holds p, from /proc/self/smaps.
struct TResident {
    long Rss = -1, Anonymous = -1;
};
TResident ResidentOf(const void* p) {
    std::ifstream in("/proc/self/smaps");
    const auto a = reinterpret_cast<unsigned long>(p);
    TResident r;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        unsigned long b = 0, e = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &b, &e) == 2 && line.find(' ') > line.find('-')) {
            inside = a >= b && a < e;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("Rss:", 0) == 0) r.Rss = std::stol(line.substr(4));
        if (line.rfind("Anonymous:", 0) == 0) r.Anonymous = std::stol(line.substr(10));
    }
    return r;
}

class ReadOnlyPagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        page = std::size_t(::sysconf(_SC_PAGESIZE));
        path = tmp.path().toStdString() + "/pages";
        std::string body(kPages * page, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
        std::ofstream(path, std::ios::binary) << body;
        fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        for (void* m : maps) ::munmap(m, kPages * page);
        if (fd >= 0) ::close(fd);
    }
    // A private mapping of the file with every page read, as the loader leaves a library.
    char* MapAndRead(int prot) {
        void* m = ::mmap(nullptr, kPages * page, prot, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) return nullptr;
        maps.push_back(m);
        char* c = static_cast<char*>(m);
        volatile char sum = 0;
        for (std::size_t i = 0; i < kPages * page; i += page) sum = char(sum + c[i]);
        return c;
    }
    bool SameAsFile(const char* c) const {
        for (std::size_t i = 0; i < kPages * page; ++i)
            if (c[i] != char('a' + i % 26)) return false;
        return true;
    }

    QTemporaryDir tmp;
    std::size_t page = 4096;
    std::string path;
    int fd = -1;
    std::vector<void*> maps;
};

TEST_F(ReadOnlyPagesTest, ReadOnlyFilePagesAreGivenBackAndReadAgainFromTheFile) {
    char* c = MapAndRead(PROT_READ);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ResidentOf(c).Rss, long(kPages * page / 1024));
    EXPECT_GE(ReleaseReadOnlyPages(), kPages * page);
    EXPECT_EQ(ResidentOf(c).Rss, 0);
    EXPECT_TRUE(SameAsFile(c));
}

// What the loader does to a library's relocated data: written, then made read-only. Its
// pages hold what the file does not, so that mapping stays whole, even where only one of
// its pages was written; so does a mapping still writable, and anonymous memory.
TEST_F(ReadOnlyPagesTest, PagesThatAreNotTheFilesOwnStay) {
    char* relro = MapAndRead(PROT_READ | PROT_WRITE);
    char* partly = MapAndRead(PROT_READ | PROT_WRITE);
    char* writable = MapAndRead(PROT_READ | PROT_WRITE);
    ASSERT_TRUE(relro && partly && writable);
    std::memset(relro, 'R', kPages * page);
    partly[3 * page] = 'P';
    writable[0] = 'W';
    ASSERT_EQ(::mprotect(relro, kPages * page, PROT_READ), 0);
    ASSERT_EQ(::mprotect(partly, kPages * page, PROT_READ), 0);
    void* anon = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anon, MAP_FAILED);
    static_cast<char*>(anon)[0] = 'A';
    ASSERT_EQ(::mprotect(anon, page, PROT_READ), 0);
    const TResident partlyBefore = ResidentOf(partly);

    ReleaseReadOnlyPages();

    for (std::size_t i = 0; i < kPages * page; ++i) ASSERT_EQ(relro[i], 'R') << i;
    EXPECT_EQ(partly[3 * page], 'P');
    EXPECT_EQ(ResidentOf(partly).Rss, partlyBefore.Rss);
    EXPECT_EQ(writable[0], 'W');
    EXPECT_EQ(static_cast<char*>(anon)[0], 'A');
    ::munmap(anon, page);
}

// The process's own libraries: their relocated tables (virtual tables, the C++ library's
// locale facets, Qt's meta-objects) must survive, or the first call through them fails.
TEST_F(ReadOnlyPagesTest, LibrariesWorkAfterTheRelease) {
    ReleaseReadOnlyPages();
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << 1234567 << ' ' << 2.5;
    EXPECT_EQ(text.str(), "1234567 2.5");
    QEventLoop loop;
    bool fired = false;
    QTimer::singleShot(0, &loop, [&] {
        fired = true;
        loop.quit();
    });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_TRUE(fired);
    EXPECT_EQ(QString::fromUtf8("\xc3\xa4").toUpper().toStdString(), "\xc3\x84");
    EXPECT_GT(ReleaseReadOnlyPages(), 0u);  // code and tables touched since then go again
}

}  // namespace
