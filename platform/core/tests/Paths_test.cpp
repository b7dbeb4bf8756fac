// Where a program finds the files it ships.
#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <filesystem>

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
