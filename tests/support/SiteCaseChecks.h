#pragma once
// The "expect" lines of a site case that check files of a copy, shared by both programs'
// site-case runners.
#include "tests/support/SiteCase.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace testsupport {

// Checks every file expectation of the case against the copy in folder (ending in "/");
// base is the server's address that case texts refer to.
inline void CheckSiteCaseFiles(const SiteCase& c, const std::string& base, const std::string& folder) {
    using testfiles::readIfAny;
    for (const auto& k : c.checks) {
        SCOPED_TRACE("expect:" + std::to_string(k.line) + ": " + k.kind + " " + k.file);
        const std::string path = folder + k.file;
        const std::string text = readIfAny(path);
        const std::string arg = SiteCaseText(k.arg, base);
        if (k.kind == "exists") {
            EXPECT_TRUE(std::filesystem::exists(path));
        } else if (k.kind == "absent") {
            EXPECT_FALSE(std::filesystem::exists(path));
        } else if (k.kind == "contains") {
            EXPECT_NE(text.find(arg), std::string::npos) << arg << "\nin:\n" << text.substr(0, 4000);
        } else if (k.kind == "lacks") {
            EXPECT_EQ(text.find(arg), std::string::npos) << arg;
        } else if (k.kind == "begins") {
            EXPECT_EQ(text.rfind(arg, 0), 0u) << arg;
        } else if (k.kind == "matches") {
            EXPECT_TRUE(std::regex_match(text, std::regex(arg))) << text;
        } else if (k.kind == "same") {
            EXPECT_EQ(text, readIfAny(folder + arg));
        } else if (k.kind == "same-as-source") {
            EXPECT_EQ(text, readIfAny(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/" + arg));
        }
        EXPECT_TRUE(k.kind == "absent" || std::filesystem::exists(path)) << "no such file";
    }
}

}  // namespace testsupport
