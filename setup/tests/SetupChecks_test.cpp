// The carried payload, the install-folder rules, error texts and shortcut commands.
#include "setup/Install.h"
#include "setup/PayloadTable.h"
#include "setup/SetupPaths.h"
#include "setup/Shortcut.h"

#include "platform/core/Paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

// Compares the source file with the start of its slice; the rest of the slice is padding, which
// must not contain a zero byte.
TEST(SetupPayload, EachSliceIsOurSourcePaddedToItsSize) {
    const char* root = SETUP_SOURCE_DIR;
    std::size_t total = 0;
    for (const PayloadEntry& e : kPayloadEntries) {
        SCOPED_TRACE(e.name);
        std::string source;
        ASSERT_TRUE(plat::ReadWholeFile(std::string(root) + "/setup/payload/" + e.name, source));
        ASSERT_LE(source.size(), e.size);
        std::string slice(reinterpret_cast<const char*>(SetupPayload) + e.offset, e.size);
        EXPECT_EQ(slice.substr(0, source.size()), source);
        EXPECT_EQ(slice.find('\0'), std::string::npos);
        total += e.size;
    }
    // The sizes have to add up to the whole block, and version 2.0 is 2 * 65536 + 0 = 131072.
    EXPECT_EQ(total, 172411u);
    EXPECT_EQ(ProductVersion, 131072u);
}

TEST(SetupPayload, LicencePageTextIsTheLicenceFile) {
    // Entry 5 is checked by name first, so a reordered table fails here instead of comparing the
    // text with another file.
    const PayloadEntry& lic = kPayloadEntries[5];
    ASSERT_STREQ(lic.name, "license.txt");
    std::string text = SetupLicenceText;
    // An empty text would match any slice, so it is ruled out before the prefix comparison.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(SetupPayload) + lic.offset, text.size()), text);
}

struct FolderCase {
    const char* name;
    std::string typed;
    bool accepted;
    std::string result;  // the folder, or the message
};

// Lets GoogleTest print a row by its name instead of dumping the struct's bytes.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class InstallFolderRules : public ::testing::TestWithParam<FolderCase> {};

TEST_P(InstallFolderRules, CleansOrRefuses) {
    const FolderCase& c = GetParam();
    std::string folder, message;
    EXPECT_EQ(CheckInstallFolder(c.typed, folder, message), c.accepted);
    // folder counts only on acceptance and message only on refusal, so the one result field serves
    // both.
    EXPECT_EQ(c.accepted ? folder : message, c.result);
}

// The slash and 259 letters make exactly 260 characters, the longest path accepted; the last row
// adds one more and is refused at 261.
const std::string k260 = "/" + std::string(259, 'a');

// Row names become test names, so they must be unique and alphanumeric. OnlySeparators cleans down
// to nothing and so gets the same message as an empty path.
INSTANTIATE_TEST_SUITE_P(
    Rows, InstallFolderRules,
    ::testing::Values(
        FolderCase{"TrailingSeparators", "/apps/Plumeris///", true, "/apps/Plumeris"},
        FolderCase{"DoubledSeparatorsInside", "/apps//tools///Plumeris", true, "/apps/tools/Plumeris"},
        FolderCase{"Plain", "/opt/Plumeris", true, "/opt/Plumeris"},
        FolderCase{"OnlySeparators", "///", false, "The path is emtpy."},
        FolderCase{"Empty", "", false, "The path is emtpy."},
        FolderCase{
            "Quote", "/apps/\"x\"/Plumeris", false,
            "The folder \"/apps/\"x\"/Plumeris\" cannot be used: its path contains a double quote (\")."},
        FolderCase{"Relative", "apps/Plumeris", false,
                   "The folder \"apps/Plumeris\" is not a full path.\n\nPlease enter a path that starts with "
                   "\"/\"."},
        FolderCase{
            "ParentStep", "/apps/../etc/Plumeris", false,
            "The folder \"/apps/../etc/Plumeris\" cannot be used: \".\" and \"..\" are not allowed in its "
            "path."},
        FolderCase{
            "DotStep", "/apps/./Plumeris", false,
            "The folder \"/apps/./Plumeris\" cannot be used: \".\" and \"..\" are not allowed in its path."},
        FolderCase{"Exactly260", k260, true, k260},
        FolderCase{"Over260IsRefusedNotCut", k260 + "b", false,
                   "The path is too long.\n\nPlease choose a folder whose path has at most 260 characters."}),
    [](const auto& info) { return std::string(info.param.name); });

// FormatLastError keeps 14 characters spare: "Permission denied" has 17, so a size of 31 returns
// it and 30 gives "".
TEST(SetupErrorText, IsTheSystemTextThatFits) {
    EXPECT_EQ(FormatLastError(ENOENT), "No such file or directory");
    EXPECT_EQ(FormatLastError(0), "");
    std::string text = std::strerror(EACCES);
    EXPECT_EQ(FormatLastError(EACCES, text.size() + 14), text);
    EXPECT_EQ(FormatLastError(EACCES, text.size() + 13), "");
}

// Two rounds of escaping add up: $ becomes \$ for the Exec quoting and then \\$ as an entry
// string, and one backslash in the path ends up as four. The percent sign is only doubled.
TEST(SetupShortcut, ExecQuotesEveryPathSafely) {
    // Not executable (does not exist): opened with the default program.
    EXPECT_EQ(DesktopExecValue("/a b/$x`y`/c\\d/100%/readme.htm"),
              "xdg-open \"/a b/\\\\$x\\\\`y\\\\`/c\\\\\\\\d/100%%/readme.htm\"");
}
