/*
 * Checks how an address is read from shortcut text and shortcut files, and how a title is made
 * from a shortcut's file name. The text and name groups are tables: one row is one input with its
 * expected result, and the row's name becomes part of the test's name, so names must be unique and
 * made of letters, digits or underscores. The file test writes real files into a temporary folder
 * and reads them back through ReadURLFile.
 */
#include "vantrel/ui/intake/UrlShortcut.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <string>

namespace {

using namespace std::string_literals;

struct ShortcutRow {
    const char* name;
    std::string text;
    bool found;
    std::string address;
};

class ShortcutText : public ::testing::TestWithParam<ShortcutRow> {};

TEST_P(ShortcutText, ReadsTheUrlKeyOfTheShortcutSection) {
    const ShortcutRow& row = GetParam();
    // Starts filled, so that the rows that expect false and "" prove that a refusal also clears
    // the caller's string.
    std::string address = "left over";
    EXPECT_EQ(ReadURLText(row.text, address), row.found);
    EXPECT_EQ(address, row.address);
}

// AtTheLimit must pass, and the extra "b" of OverTheLimit makes the address one character too
// long. The parentheses matter: braces would ask for a list of characters instead of a count and a
// character.
const std::string kLong(kMaxAddressLength - 7, 'a');  // with "http://" exactly at the limit

INSTANTIATE_TEST_SUITE_P(
    Rows, ShortcutText,
    ::testing::Values(
        ShortcutRow{"Plain", "[InternetShortcut]\r\nURL=http://a.example/x\r\n", true, "http://a.example/x"},
        ShortcutRow{"LfOnlyNoFinalBreak", "[InternetShortcut]\nURL=http://a.example/", true,
                    "http://a.example/"},
        // The key is found by name, not taken from whatever line comes second.
        ShortcutRow{"UrlNotOnSecondLine",
                    "[InternetShortcut]\r\nIDList=\r\nHotKey=0\r\nURL=http://a.example/\r\n", true,
                    "http://a.example/"},
        ShortcutRow{"OtherKeyOnSecondLineOnly", "[InternetShortcut]\r\nIconIndex=0\r\n", false, ""},
        ShortcutRow{"KeyCaseAndSpaces", "[internetshortcut]\r\n  url = http://a.example/ \r\n", true,
                    "http://a.example/"},
        ShortcutRow{"OtherSectionFirst",
                    "[DEFAULT]\r\nBASEURL=http://b.example/\r\nURL=http://c.example/\r\n"
                    "[InternetShortcut]\r\nURL=http://a.example/\r\n",
                    true, "http://a.example/"},
        ShortcutRow{"KeyInOtherSectionOnly",
                    "[InternetShortcut]\r\nIconIndex=0\r\n[Other]\r\nURL=http://a.example/\r\n", false, ""},
        ShortcutRow{"DesktopLink", "[Desktop Entry]\nType=Link\nName=A\nURL=http://a.example/\n", true,
                    "http://a.example/"},
        ShortcutRow{"ByteOrderMark", "\xEF\xBB\xBF[InternetShortcut]\nURL=http://a.example/\n", true,
                    "http://a.example/"},
        ShortcutRow{"EqualsInValue", "[InternetShortcut]\nURL=http://a.example/?a=b\n", true,
                    "http://a.example/?a=b"},
        ShortcutRow{"AtTheLimit", "[InternetShortcut]\nURL=http://" + kLong + "\n", true, "http://" + kLong},
        // Cut at a length, an address names another page: refused whole.
        ShortcutRow{"OverTheLimit", "[InternetShortcut]\nURL=http://" + kLong + "b\n", false, ""},
        ShortcutRow{"EmptyValue", "[InternetShortcut]\nURL=\n", false, ""},
        ShortcutRow{"ControlCharacter", std::string("[InternetShortcut]\nURL=http://a.example/\x01x\n"),
                    false, ""},
        ShortcutRow{"NulInValue", "[InternetShortcut]\nURL=http://a\0b/\n"s, false, ""},
        ShortcutRow{"NoSection", "URL=http://a.example/\n", false, ""},
        ShortcutRow{"UnclosedSection", "[InternetShortcut\nURL=http://a.example/\n", false, ""},
        ShortcutRow{"Empty", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ShortcutFile : public ::testing::Test {
  protected:
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(ShortcutFile, ReadsAFileAndRefusesMissingAndOversizedOnes) {
    std::string address;
    testfiles::Write(Path("a.url"), "[InternetShortcut]\r\nURL=http://a.example/\r\n");
    EXPECT_TRUE(ReadURLFile(Path("a.url"), address));
    EXPECT_EQ(address, "http://a.example/");

    EXPECT_FALSE(ReadURLFile(Path("missing.url"), address));
    // The address from a.url was still in the string, so this shows that a failed read clears it.
    EXPECT_EQ(address, "");
    EXPECT_FALSE(ReadURLFile(dir.path().toStdString(), address));  // a folder

    std::string big = "[InternetShortcut]\r\nURL=http://a.example/\r\n";
    // Blanks take the file one byte over the limit while its front still holds a readable address,
    // so accepting it would mean that the size was not checked.
    big.resize(kMaxShortcutFileSize + 1, ' ');
    testfiles::Write(Path("big.url"), big);
    EXPECT_FALSE(ReadURLFile(Path("big.url"), address));
}

struct TitleRow {
    const char* name;
    const char* fileName;
    const char* title;
    bool shortcut;
};

class ShortcutNames : public ::testing::TestWithParam<TitleRow> {};

TEST_P(ShortcutNames, TitleDropsFolderAndExtensionOnly) {
    // Title and kind are separate answers: page.html loses its extension and gives "page", yet is
    // no shortcut.
    EXPECT_EQ(ShortcutTitle(GetParam().fileName), GetParam().title);
    EXPECT_EQ(IsShortcutFileName(GetParam().fileName), GetParam().shortcut);
}

// A dot starts an extension only inside the last path part and not at its front: /a.b/name gives
// "name", and .url stays whole and is no shortcut in spite of its ending.
INSTANTIATE_TEST_SUITE_P(Rows, ShortcutNames,
                         ::testing::Values(TitleRow{"Url", "/tmp/News Site.url", "News Site", true},
                                           TitleRow{"UpperCase", "/tmp/A.URL", "A", true},
                                           TitleRow{"Desktop", "/d/Link.desktop", "Link", true},
                                           // Fewer than four characters: nothing to drop blindly.
                                           TitleRow{"ShortNoExtension", "/d/ab", "ab", false},
                                           TitleRow{"DotFolder", "/a.b/name", "name", false},
                                           TitleRow{"HiddenName", "/d/.url", ".url", false},
                                           TitleRow{"OtherExtension", "/d/page.html", "page", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
