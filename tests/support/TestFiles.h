#pragma once
// File helpers shared by the engine and window tests that work on real files in a
// temporary folder.
#include "platform/core/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace testfiles {

// A folder for the running test under the temporary folder: prefix, the process and the
// test's name, with a table row's "/" made "-" so that removing it leaves nothing behind.
inline std::filesystem::path testFolder(const std::string& prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
}

// Removes a folder and all it holds when it goes out of scope, names that are not UTF-8
// included: QTemporaryDir's own removal leaves those, and so the folder, behind.
class RemovedAtEnd {
  public:
    explicit RemovedAtEnd(std::string folder) : folder_(std::move(folder)) {}
    ~RemovedAtEnd() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

  private:
    std::string folder_;
};

// The file's bytes; a failure of the test when it cannot be read.
inline std::string readAll(const std::string& path) {
    std::string s;
    EXPECT_TRUE(plat::ReadWholeFile(path, s)) << path;
    return s;
}

// The file's bytes; empty where there is none (for tests that expect a file to be absent).
inline std::string readIfAny(const std::string& path) {
    std::string s;
    plat::ReadWholeFile(path, s);
    return s;
}

// Writes the file, making its folders first.
inline void writeAll(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(plat::AtomicWriteFile(path, data));
}

// The file's bytes, or "<missing>" where there is none (for comparing in one line).
inline std::string Read(const std::string& path) {
    std::string data;
    return plat::ReadWholeFile(path, data) ? data : "<missing>";
}

// Writes the file into a folder that exists.
inline void Write(const std::string& path, const std::string& data) {
    ASSERT_TRUE(plat::AtomicWriteFile(path, data));
}

// The names of what the folder holds, sorted (subfolders by their own name).
inline std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace testfiles
