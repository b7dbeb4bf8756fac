// Local names made from an address alone and read back into it.
#include "oskavel/engine/crawl/LocalNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace localnames;

namespace {

// Checks, mostly with tables, how local file names and web addresses turn into each other: plain
// names are read back, tags go into a name and come out again, tagged names yield candidate
// addresses, and a content type picks an extension. A table row holds one case's inputs and its
// expected result, and a shared test body runs once for each row. The row's name field becomes the
// suffix of the test's name, so it must be unique within its table and made of letters and digits.
struct PlainRow {
    const char* name;
    const char* relative;
    const char* root;
    // When true, the name begins with a server folder, as in "h/a/b.html"; when false it is a bare
    // file name placed in the folder of root.
    bool keepLayout;
    const char* address;  // nullptr: no address keeps this name plain
};

class ReadPlainNameTest : public ::testing::TestWithParam<PlainRow> {};

TEST_P(ReadPlainNameTest, ReadsBackTheAddress) {
    const PlainRow& row = GetParam();
    std::string address;
    const bool read = ReadPlainName(row.relative, row.root, row.keepLayout, address);
    // A refused name ends here, because comparing a std::string with a null pointer below would be
    // undefined.
    if (!row.address) {
        EXPECT_FALSE(read) << address;
        return;
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(address, row.address);
}

// With the layout kept, a first folder equal to the start's host takes the start's port, so "h"
// becomes h:8080, while "o.org" takes only the scheme and not 8443. Flat names replace the last
// path part and query of root: "x.html" against /docs/index.html?v=1 gives /docs/x.html. In both
// layouts default.html stands for the folder itself.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadPlainNameTest,
    ::testing::Values(
        PlainRow{"StartServerKeepsItsPort", "h/a/b.html", "http://h:8080/", true, "http://h:8080/a/b.html"},
        PlainRow{"FolderFileIsTheFolder", "h/dir/default.html", "http://h:8080/", true, "http://h:8080/dir/"},
        PlainRow{"OtherServerTakesTheSchemesPort", "o.org/x.css", "https://h:8443/", true,
                 "https://o.org/x.css"},
        PlainRow{"UnderscoreIsItself", "h/_static/a_b.css", "http://h/", true, "http://h/_static/a_b.css"},
        PlainRow{"BlankIsEscaped", "h/a b.html", "http://h/", true, "http://h/a%20b.html"},
        PlainRow{"TaggedIsNotPlain", "h/a~0123abcd.html", "http://h/", true, nullptr},
        PlainRow{"NumberedFolderIsNotPlain", "h/subdir(2)/index.html", "http://h/", true, nullptr},
        PlainRow{"NumberedFileIsNotPlain", "h/same(2).txt", "http://h/", true, nullptr},
        PlainRow{"ServerAloneIsNoFile", "h", "http://h/", true, nullptr},
        PlainRow{"FlatIsTheStartFolder", "x.html", "http://h/docs/index.html?v=1", false,
                 "http://h/docs/x.html"},
        PlainRow{"FlatFolderFile", "default.html", "http://h/docs/", false, "http://h/docs/"},
        PlainRow{"FlatHasNoFolders", "a/x.html", "http://h/", false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct TagRow {
    const char* name;
    const char* relative;
    const char* tagged;
};

class NameTagPlaceTest : public ::testing::TestWithParam<TagRow> {};

TEST_P(NameTagPlaceTest, GoesBeforeTheExtensionAndComesOffAgain) {
    const TagRow& row = GetParam();
    EXPECT_EQ(WithNameTag(row.relative, "0123abcd"), row.tagged);
    std::string tag, untagged;
    // Stops on failure, since tag and untagged hold nothing worth comparing unless the split
    // succeeded.
    ASSERT_TRUE(SplitNameTag(row.tagged, tag, untagged));
    EXPECT_EQ(tag, "0123abcd");
    EXPECT_EQ(untagged, row.relative);
}

// An ending such as ".php_id=3" does not count as an extension, so the tag goes last there; a dot
// in a folder, as in "v1.2/x", is ignored too.
INSTANTIATE_TEST_SUITE_P(
    Table, NameTagPlaceTest,
    ::testing::Values(TagRow{"Page", "h/t.html_v=1.html", "h/t.html_v=1~0123abcd.html"},
                      TagRow{"NoExtension", "h/view.php_id=3", "h/view.php_id=3~0123abcd"},
                      TagRow{"LongTail", "h/a.b_c=12345678", "h/a.b_c=12345678~0123abcd"},
                      TagRow{"LastExtensionOnly", "pkg.tar.gz", "pkg.tar~0123abcd.gz"},
                      TagRow{"FolderDotsUntouched", "h/v1.2/x", "h/v1.2/x~0123abcd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NameTagTest, ALongNamesHashOrAFolderTildeIsNoTag) {
    std::string tag, untagged;
    // A tag is exactly eight lowercase hex digits after a tilde in the file name, ending at the
    // extension or the end; sixteen digits are too many.
    EXPECT_FALSE(SplitNameTag("h/a~0123456789abcdef.html", tag, untagged));
    EXPECT_FALSE(SplitNameTag("h/a~0123abcd/x.html", tag, untagged));
    // The x straight after the eight digits breaks the match.
    EXPECT_FALSE(SplitNameTag("h/a~0123abcdx.html", tag, untagged));
    EXPECT_FALSE(SplitNameTag("h/a~0123ABCD.html", tag, untagged));
}

TEST(NameTagTest, TheStartsSchemeAndPortAreLeftOutOfTheTag) {
    // A site's names stay when it moves to another port; another port of it is another tag.
    EXPECT_EQ(NameTag("http://h:8080/t?v", "http://h:8080/"), NameTag("http://h:9090/t?v", "http://h:9090/"));
    // Both addresses are judged against the same start on 8080, so 9090 differs from it and
    // changes the tag.
    EXPECT_NE(NameTag("http://h:9090/t?v", "http://h:8080/"), NameTag("http://h:8080/t?v", "http://h:8080/"));
    EXPECT_NE(NameTag("https://h:8080/t?v", "http://h:8080/"),
              NameTag("http://h:8080/t?v", "http://h:8080/"));
    // Host case and the fragment do not affect the tag.
    EXPECT_EQ(NameTag("http://H:8080/t?v#x", "http://h:8080/"),
              NameTag("http://h:8080/t?v", "http://h:8080/"));
}

TEST(TaggedNameCandidatesTest, TheNamesSpellingsGiveItsAddress) {
    // Looks only for presence, so the order of candidates and any extra ones are left free.
    auto has = [](const std::vector<std::string>& all, const std::string& one) {
        return std::find(all.begin(), all.end(), one) != all.end();
    };
    // Two changes have to be undone here: "_" back to "?", and the added ".html" dropped.
    const auto query = TaggedNameCandidates("h/view.php_id=3.html", "http://h:81/", true, "http://h:81/");
    EXPECT_TRUE(has(query, "http://h:81/view.php?id=3")) << ::testing::PrintToString(query);
    // ReadPlainName takes default.html as the folder, but the candidates must also offer the file
    // literally so named.
    const auto folder = TaggedNameCandidates("h/dir/default.html", "http://h/", true, "http://h/");
    EXPECT_TRUE(has(folder, "http://h/dir/default.html"));
    // A flat name has lost its folders, so those above the referring page, /a/b/ and /a/, are both
    // tried.
    const auto flat = TaggedNameCandidates("index.html", "http://h/", false, "http://h/a/b/page.html");
    EXPECT_TRUE(has(flat, "http://h/a/index.html"));
    EXPECT_TRUE(has(flat, "http://h/a/b/index.html"));
}

struct TypeRow {
    const char* name;
    const char* mime;
    const char* pathExt;
    const char* ext;
};

class TypeExtensionTest : public ::testing::TestWithParam<TypeRow> {};

TEST_P(TypeExtensionTest, NamesTheTypesOwnExtension) {
    EXPECT_EQ(TypeExtensionOf(GetParam().mime, GetParam().pathExt), GetParam().ext);
}

// The type decides unless the address's extension already suits it: text/html keeps "htm" but
// replaces "css" with "html". Letter case and parameters such as charset are ignored, and an empty
// type leaves the address's extension as it is.
INSTANTIATE_TEST_SUITE_P(Table, TypeExtensionTest,
                         ::testing::Values(TypeRow{"PageWithoutOne", "text/html; charset=utf-8", "", "html"},
                                           TypeRow{"PageKeepsHtm", "text/html", "htm", "htm"},
                                           TypeRow{"PageKeepsShtml", "Text/HTML", "shtml", "shtml"},
                                           TypeRow{"PageNamedAsSheet", "text/html", "css", "html"},
                                           TypeRow{"Sheet", "text/css", "", "css"},
                                           TypeRow{"Script", "application/javascript", "", "js"},
                                           TypeRow{"ModuleScript", "text/javascript", "mjs", "mjs"},
                                           TypeRow{"PlainTextKeepsItsOwn", "text/plain", "", ""},
                                           TypeRow{"PictureByItsAddress", "image/gif", "gif", "gif"},
                                           TypeRow{"NoTypeYet", "", "css", "css"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
