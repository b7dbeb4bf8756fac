#pragma once
// File helpers shared by the engine and window tests that work on real files in a
// temporary folder.
#include "platform/core/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testfiles {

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
