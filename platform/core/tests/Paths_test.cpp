#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
        ASSERT_EQ(::symlink("file", at("linkToFile").c_str()), 0);
        ASSERT_EQ(::symlink("folder", at("linkToFolder").c_str()), 0);
        ASSERT_EQ(::symlink("gone", at("dangling").c_str()), 0);
        ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    }
    std::string at(const std::string& name) const { return tmp.path().toStdString() + "/" + name; }
    QTemporaryDir tmp;
};

TEST_P(ExistsTest, FollowsLinks) {
    const WhatIsThere& c = GetParam();
    const std::string path = *c.path ? at(c.path) : std::string();
    EXPECT_EQ(PathExists(path), c.any);
    EXPECT_EQ(FileExists(path), c.file);
    EXPECT_EQ(FolderExists(path), c.folder);
}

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
    fs::create_directories(prefix / "share/vantrel/html");
    EXPECT_EQ(plat::ShippedDataFolder("vantrel", (prefix / "bin").string()),
              (prefix / "share/vantrel").string());
    EXPECT_EQ(plat::ShippedDataFolder("oskavel", (prefix / "bin").string()), "");
}

TEST(ShippedDataFolder, FromTheBuildTreeTheSources) {
    const fs::path sources = std::getenv("SUITE_SOURCE_DIR");
    EXPECT_EQ(fs::path(plat::ShippedDataFolder("vantrel")), sources / "vantrel/resources");
    EXPECT_FALSE(plat::ExecutableFolder().empty());
}

// The process number in a temporary name is asked once, and again in a child made by fork:
// parent and child never pick from the same names.
TEST(UniqueTempName, CarriesTheNumberOfTheProcessThatMadeIt) {
    const std::string own = "/d/f.html.tmp" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(plat::UniqueTempName("/d/f.html").rfind(own, 0), 0u);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string mine = "/d/f.html.tmp" + std::to_string(::getpid()) + "-";
        ::_exit(plat::UniqueTempName("/d/f.html").rfind(mine, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(plat::UniqueTempName("/d/f.html").rfind(own, 0), 0u);
}
