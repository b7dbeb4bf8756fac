/*
 * Runs the text, URL, date, file and registry helpers against known inputs and compares what they
 * return and what they change in place. Large sets of inputs are tables: a row goes through one
 * parameterized test body, and its name becomes part of the test's name. File tests get a
 * temporary folder of their own, and registry tests clear the product's key before and after the
 * body. The time zone and locale tests change state of the whole process, so they put it back
 * before the next test can see it.
 */
#include "oskavel/engine/base/Helpers.h"

#include "oskavel/engine/base/WindowPlacement.h"
#include "platform/core/Paths.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <ctime>

namespace {

std::string Row(const char* name) { return name; }
// Works for any row type with a name field. Google Test accepts letters, digits and underscores in
// these names and wants them unique within one table.
#define NAMED_ROWS [](const auto& info) { return Row(info.param.name); }

// ---- MakeRelativeLink ----

struct RelativeCase {
    const char* name;
    const char* base;
    const char* link;
    // The link after the call; the same text as link where no rewriting is expected.
    const char* result;
};

class MakeRelativeLinkTest : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(MakeRelativeLinkTest, Rewrites) {
    // The helper rewrites its second argument in place, so the row's constant is copied into a
    // string first.
    std::string link = GetParam().link;
    MakeRelativeLink(GetParam().base, link);
    EXPECT_EQ(link, GetParam().result);
}

// The result climbs from the base's folder to the last folder both share, then goes down to the
// link. For ServerTop the base's folder is /a/b/ and the link sits at the top: two folders up,
// "../../x.html". In LocalDifferAfterAWord the texts first differ at offset 16, inside "ij" and
// "ix", so the shared part has to go back to the slash before them: one folder up, then
// "ix/k.html".
INSTANTIATE_TEST_SUITE_P(
    Links, MakeRelativeLinkTest,
    ::testing::Values(
        RelativeCase{"SubFolder", "http://s/a/b/c.html", "http://s/a/b/d/e.html", "d/e.html"},
        RelativeCase{"Parent", "http://s/a/b/c.html", "http://s/a/y.html", "../y.html"},
        RelativeCase{"ServerTop", "http://s/a/b/c.html", "http://s/x.html", "../../x.html"},
        RelativeCase{"RelativeInput", "http://s/a/b/c.html", "../y.html", "../y.html"},
        RelativeCase{"SamePageAnchor", "http://s/a/b/c.html", "#top", "c.html#top"},
        RelativeCase{"QueryKept", "http://s/a/c.html", "d.html?x=1", "d.html?x=1"},
        RelativeCase{"EmptyBaseUnchanged", "", "http://s/x.html", "http://s/x.html"},
        RelativeCase{"OtherServerSameRule", "http://s/a.html", "http://t/x.html", "../t/x.html"},
        RelativeCase{"LocalPaths", "/save/s/a/b/c.html", "/save/s/a/y.html", "../y.html"},
        RelativeCase{"FileSchemeDropped", "/save/a/c.html", "file:///save/a/d/e.html", "d/e.html"},
        RelativeCase{"NothingCommonStaysAbsolute", "abc", "xyz", "xyz"},
        // Case-sensitive file system: Dir and dir are two folders.
        RelativeCase{"CaseIsDifferent", "/save/Dir/c.html", "/save/dir/d.html", "../dir/d.html"},
        RelativeCase{"BackslashesAreSeparators", "C:\\save\\a\\c.html", "C:\\save\\b.html", "..\\b.html"},
        // Local paths whose combining changes something, and one where it changes nothing.
        RelativeCase{"LocalDotSegmentsRemoved", "/save/s/a/b/c.html", "/save/s/a/./x/../y.html", "../y.html"},
        RelativeCase{"LocalDotFolder", "/save/s/a/c.html", "/save/s/a/d/../../b/e.html", "../b/e.html"},
        RelativeCase{"LocalDotsInTheQueryStay", "/save/a/c.html", "/save/a/d.html?x=/./y#/..",
                     "d.html?x=/./y#/.."},
        RelativeCase{"LocalMixedSeparators", "/save/a/b.html", "/save\\a\\c.html", "c.html"},
        RelativeCase{"LocalDifferAfterAWord", "/save/abcdefgh/ij/k.html", "/save/abcdefgh/ix/k.html",
                     "../ix/k.html"}),
    NAMED_ROWS);

// ---- text helpers ----

struct TextCase {
    const char* name;
    // One signature for all rows; helpers that take more arguments or return their result are
    // adapted by the small functions below.
    void (*apply)(std::string&);
    const char* input;
    const char* output;
};

class TextHelperTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextHelperTest, Transforms) {
    std::string text = GetParam().input;
    GetParam().apply(text);
    EXPECT_EQ(text, GetParam().output);
}

void Sanitize(std::string& s) { SanitizeFileName(s); }
void Decode(std::string& s) { DecodeHtmlEntities(s); }
void ReplaceAmp(std::string& s) { ReplaceAll(s, "&amp;", "&"); }
// This helper returns the decoded text instead of editing its argument.
void References(std::string& s) { s = DecodeCharacterReferences(s); }
// The replacement contains the searched text, so a search that went over its own output would find
// new matches without end.
void ReplaceGrow(std::string& s) { ReplaceAll(s, "a", "aa"); }
void Forward(std::string& s) { FlipSlashes(s, true); }
void Backward(std::string& s) { FlipSlashes(s, false); }

// SanitizeTrimsAndReplaces drops the outer blanks, then turns ":" into ";" and "?" into a blank.
// The one-pass rows guard against double decoding: "&amp;lt;" must end as "&lt;", not as "<".
// Decode leaves "&nbsp;" alone while References turns it into the UTF-8 bytes C2 A0. Number 0 and
// 0x110000, one past the last Unicode character, both become U+FFFD, the bytes EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextHelperTest,
    ::testing::Values(
        TextCase{"SanitizeTrimsAndReplaces", Sanitize, "  a:b?c  ", "a;b c"},
        TextCase{"SanitizeAll", Sanitize, "\"*/\\:<>?|", "'x--;{} !"},
        TextCase{"DecodeOnePass", Decode, "&amp;lt;", "&lt;"},
        TextCase{"DecodeAll", Decode, "&quot;a&QUOT; &lt;b&gt; &amp;&Amp;", "\"a\" <b> &&"},
        TextCase{"DecodeLeavesOthers", Decode, "&nbsp;&amp &", "&nbsp;&amp &"},
        TextCase{"ReferencesNamed", References, "/a&amp;b&quot;c&lt;&gt;&apos;", "/a&b\"c<>'"},
        TextCase{"ReferencesNumeric", References, "a&#47;b&#x2F;c&#X2f;d", "a/b/c/d"},
        TextCase{"ReferencesOnePass", References, "&amp;#47;&amp;amp;", "&#47;&amp;"},
        TextCase{"ReferencesToUtf8", References, "&#233;&#x20AC;&nbsp;", "\xC3\xA9\xE2\x82\xAC\xC2\xA0"},
        TextCase{"ReferencesUnknownStay", References, "&bogus; &#; &#xZ; &ampere &#x;",
                 "&bogus; &#; &#xZ; &ampere &#x;"},
        // As a browser reads them: a number without ";" ends at its last digit.
        TextCase{"ReferencesNumericWithoutSemicolon", References, "a&#32b&#x2Fz&#47", "a b/z/"},
        // The older names count without ";" too, but not before a letter, digit or "=".
        TextCase{"ReferencesOldNamesWithoutSemicolon", References, "?a=1&lt=2&amp x&ampy&quot",
                 "?a=1&lt=2& x&ampy\""},
        TextCase{"ReferencesNoCharacterZero", References, "&#0;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        TextCase{"ReplaceIgnoresCase", ReplaceAmp, "A&amp;B&AMP;C", "A&B&C"},
        TextCase{"ReplacementNotSearchedAgain", ReplaceGrow, "aXa", "aaXaa"},
        TextCase{"FlipToForward", Forward, "a\\b/c\\", "a/b/c/"},
        TextCase{"FlipToBackward", Backward, "a\\b/c/", "a\\b\\c\\"}),
    NAMED_ROWS);

struct AttributeCase {
    const char* name;
    const char* attribute;
    const char* tag;
    // False also for an attribute that is there but has an empty value or none.
    bool found;
    const char* value;
};

class FindHtmlAttributeTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(FindHtmlAttributeTest, Finds) {
    const AttributeCase& c = GetParam();
    std::string value;
    // The place is a half-open range into the tag, without the quotes: in "img src=a.gif width=2"
    // the value runs from 8 to 13.
    size_t start = 0, end = 0;
    EXPECT_EQ(FindHtmlAttribute(c.attribute, c.tag, value, start, end), c.found);
    EXPECT_EQ(value, c.value);
    if (c.found) {
        EXPECT_EQ(std::string(c.tag).substr(start, end - start), c.value);
    }
}

// The list read once gives what the search gives, value and place, on the same text.
TEST_P(FindHtmlAttributeTest, ListedPairsFindTheSame) {
    const AttributeCase& c = GetParam();
    // Read and the substr below work on this one string, so the offsets are checked against the
    // text they were taken from.
    const std::string tag = c.tag;
    CHtmlTagAttributes attributes;
    attributes.Read(tag);
    // A search that finds nothing must empty the value: rows with found false expect "" here, not
    // "stale".
    std::string value = "stale";
    size_t start = 0, end = 0;
    EXPECT_EQ(attributes.Find(c.attribute, value, start, end), c.found);
    EXPECT_EQ(value, c.value);
    if (c.found) {
        EXPECT_EQ(tag.substr(start, end - start), c.value);
    }
    // No tag in the table has a "zzz" attribute. It stands first, so a name without a match must
    // not hide or shift the one after it.
    const std::string_view wanted[] = {"zzz", c.attribute};
    const std::string_view other[] = {"zzz"};
    std::string found;
    const bool named = FindHtmlAttribute(c.attribute, tag, found) || c.found;
    // Checked in one direction: an attribute with a value must be reported. For a bare name such
    // as "img src" either answer passes, since the list may hold the pair although it has no
    // value.
    if (named) EXPECT_TRUE(attributes.HasAnyOf(wanted));
    EXPECT_FALSE(attributes.HasAnyOf(other));
    // The pairs of several names found in one walk are those Find gives one by one.
    size_t first[2];
    // first[i] answers wanted[i], so the array needs one slot for each name; npos marks a name
    // without a pair.
    const bool any = attributes.FirstOf(wanted, first);
    if (named) EXPECT_TRUE(any);
    EXPECT_EQ(first[0], std::string::npos);
    if (first[1] == std::string::npos) {
        EXPECT_FALSE(c.found);
    } else {
        std::string listed = "stale";
        size_t listedStart = 0, listedEnd = 0;
        // A pair can be listed and still have no value; ValueOf then returns false and empties its
        // output, as Find does.
        EXPECT_EQ(attributes.ValueOf(first[1], listed, listedStart, listedEnd), c.found);
        EXPECT_EQ(listed, c.value);
        EXPECT_EQ(attributes.ValueView(first[1]), c.value);
        if (c.found) EXPECT_EQ(listedStart, start);
    }
}

// A list read again after its tag changed sees the new pairs, not the old places.
TEST(CHtmlTagAttributesTest, ReadAgainAfterTheTagChanged) {
    std::string tag = "a href=x.html title=t";
    CHtmlTagAttributes attributes;
    attributes.Read(tag);
    // The longer, quoted link moves the title's value from offset 20 to offset 32, so a place kept
    // from the first Read would point into the link.
    tag = "a href='../folder/x.html' title=t";
    // Changing the string does not refresh the list; Read has to be called again before the next
    // search.
    attributes.Read(tag);
    std::string value;
    size_t start = 0, end = 0;
    ASSERT_TRUE(attributes.Find("title", value, start, end));
    EXPECT_EQ(value, "t");
    EXPECT_EQ(tag.substr(start, end - start), "t");
    // Attribute names match in any case, and the place can be left out when only the value is
    // wanted.
    ASSERT_TRUE(attributes.Find("HREF", value));
    EXPECT_EQ(value, "../folder/x.html");
}

// The rows fix how a tag is walked. A quoted value is skipped whole, so "src=a" inside alt is no
// match. A name without "=" is passed over and a later src counts, but an explicit empty value
// ends the search: src="" followed by src=b.gif is not found. An unclosed quote takes in the rest
// of the tag, and what stands behind it is not found either.
INSTANTIATE_TEST_SUITE_P(
    Tags, FindHtmlAttributeTest,
    ::testing::Values(AttributeCase{"QuotedWithSpaces", "src", "img SRC = 'a.gif' width=2", true, "a.gif"},
                      AttributeCase{"Unquoted", "src", "img src=a.gif width=2", true, "a.gif"},
                      AttributeCase{"LaterPairFound", "src", "img datasrc=x src=y", true, "y"},
                      AttributeCase{"QuotedValueSkippedWhole", "src", "img alt='src=a' src=b", true, "b"},
                      AttributeCase{"DoubleQuotes", "href", "a href=\"x y.html\" title=t", true, "x y.html"},
                      AttributeCase{"CaseKeptInValue", "href", "A HREF=Page.HTML", true, "Page.HTML"},
                      AttributeCase{"AtEnd", "width", "img src=a width=2", true, "2"},
                      AttributeCase{"Missing", "href", "img src=a", false, ""},
                      AttributeCase{"NoValue", "src", "img src", false, ""},
                      AttributeCase{"EmptyValue", "src", "img src=\"\"", false, ""},
                      AttributeCase{"UnclosedQuote", "src", "img src='a.gif", false, ""},
                      AttributeCase{"TabsAndLineBreaks", "src", "img\n\tsrc=\"a.gif\"", true, "a.gif"},
                      AttributeCase{"FirstEmptyValueDecides", "src", "img src=\"\" src=b.gif", false, ""},
                      AttributeCase{"NameWithoutValueSkipped", "src", "img src alt=x src=b.gif", true,
                                    "b.gif"},
                      AttributeCase{"UnclosedQuoteHidesTheRest", "src", "img alt='x src=b.gif", false, ""},
                      AttributeCase{"SpacesAroundEquals", "href", "a  href =  y.html", true, "y.html"},
                      AttributeCase{"SecondOfTwoFound", "alt", "img src=a.gif alt=\"a b\"", true, "a b"}),
    NAMED_ROWS);

// ---- CombineUrl ----

// The bases of the last combinations are kept split: combining with several bases in turn,
// each link still takes its own base.
TEST(CombineUrlTest, BasesInTurnEachResolveTheirOwnLinks) {
    struct Step {
        const char* base;
        const char* link;
        const char* want;
    } steps[] = {
        {"http://s/a/b/c.html", "d.html", "http://s/a/b/d.html"},
        {"/save/s/x/y.html", "../z.html", "/save/s/z.html"},
        {"http://t:81/p/q/", "../r.html?x=1#f", "http://t:81/p/r.html?x=1#f"},
        {"http://s/a/b/c.html", "../e.html", "http://s/a/e.html"},
        {"http://s/a/b/c.html?q", "", "http://s/a/b/c.html?q"},
        {"http://s/a/b/c.html?q", "#top", "http://s/a/b/c.html?q#top"},
        {"/save/s/x/y.html", "/abs/./k.html", "/abs/k.html"},
        {"http://t:81/p/q/", "//u/v/../w", "http://u/w"},
        {"http://s/a/b/c.html", "https://o/./i.html", "https://o/i.html"},
        {"http://h", "x.html", "http://h/x.html"},
        {"http://s/a/b/c.html", "./d/../e.html?x#y", "http://s/a/b/e.html?x#y"},
        {"http://s/a/b/c.html", "/top/../x.html#f", "http://s/x.html#f"},
        {"http://s/a/b/c.html", ".hidden/f.html", "http://s/a/b/.hidden/f.html"},
        {"http://s/a/b/c.html", "g?y/./x", "http://s/a/b/g?y/./x"},
        {"http://s/a/b/c.html", "g#s/../x", "http://s/a/b/g#s/../x"},
        {"http://s/a/b/c.html", "..", "http://s/a/"},
        {"page.html", "x/y.html", "x/y.html"},
    };
    // In the second round the bases return after others have been used, so a split base that was
    // mixed up with another one would give a wrong address.
    for (int round = 0; round < 2; ++round) {
        for (const Step& st : steps) {
            std::string out;
            EXPECT_TRUE(CombineUrl(st.base, st.link, out));
            EXPECT_EQ(out, st.want) << st.base << " + " << st.link;
        }
    }
}

// Every spelling of one address comes to one text; what would change the address's meaning
// (escaped delimiters, dots, controls, "%" itself) stays escaped.
TEST(CanonicalUrlTest, SpellingsOfOneAddressMeet) {
    // An escape is decoded where the character has no special meaning: "%41" becomes "A" and "%7e"
    // becomes "~". "%2f" would add a path separator if decoded, so it stays and just gets capital
    // digits, "%2F". Scheme and host go to lower case; user info and path keep theirs. Fragments,
    // broken escapes such as "%zz", ftp addresses and local paths are left as they are.
    struct Row {
        const char* url;
        const char* want;
    } rows[] = {
        {"http://h/caf\xC3\xA9.html", "http://h/caf\xC3\xA9.html"},
        {"http://h/caf%C3%A9.html", "http://h/caf\xC3\xA9.html"},
        {"http://h/caf%c3%a9.html", "http://h/caf\xC3\xA9.html"},
        {"http://h/a%20b.html", "http://h/a b.html"},
        {"htTp://User:PW@HoSt:81/P.html", "http://User:PW@host:81/P.html"},
        {"HTTPS://H/%7euser/%41b", "https://h/~user/Ab"},
        {"http://h/a%2fb%3Fc%23d%25e%2e%2E%0d%0A%26%3d%2B",
         "http://h/a%2Fb%3Fc%23d%25e%2E%2E%0D%0A%26%3D%2B"},
        {"http://h/p?q=caf%C3%A9&r=%3D", "http://h/p?q=caf\xC3\xA9&r=%3D"},
        {"http://h/x#An%41chor", "http://h/x#An%41chor"},
        {"http://h/bad%zz%4", "http://h/bad%zz%4"},
        {"ftp://H/%41", "ftp://H/%41"},
        {"/save/H/%41.html", "/save/H/%41.html"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CanonicalUrl(r.url), r.want) << r.url;
        // A combined address is looked up as its own key: the form is kept once made.
        EXPECT_EQ(CanonicalUrl(r.want), r.want) << r.want;
    }
    std::string out;
    // CombineUrl already returns the canonical form: the lower-case escapes come out as the two
    // raw UTF-8 bytes.
    ASSERT_TRUE(CombineUrl("http://h/dir/page.html", "caf%c3%a9.html", out));
    EXPECT_EQ(out, "http://h/dir/caf\xC3\xA9.html");
    // Local paths are combined as written.
    std::string link = "/save/h/dir/caf%C3%A9.html";
    MakeRelativeLink("/save/h/dir/page.html", link);
    EXPECT_EQ(link, "caf%C3%A9.html");
}

// ---- URLs ----

struct ParseCase {
    const char* name;
    const char* url;
    // The expected return value: true for http and https addresses that could be split.
    bool http;
    const char* rewritten;
    const char* server;
    const char* object;
    int port;
};

class ParseUrlTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrlTest, Splits) {
    const ParseCase& c = GetParam();
    std::string url = c.url, server, object;
    // A start value no address yields, so the rows that expect -1 prove that a failed parse leaves
    // the port untouched. The mailto row expects 0 and the ftp row 21 although the call returns
    // false.
    int port = -1;
    EXPECT_EQ(ParseUrl(url, server, object, &port), c.http);
    EXPECT_EQ(url, c.rewritten);
    EXPECT_EQ(port, c.port);
    // Server and object are compared for http rows alone; the empty strings in the other rows are
    // not checked.
    if (c.http) {
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(object, c.object);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, ParseUrlTest,
    ::testing::Values(ParseCase{"Plain", "http://Server.com/a/b.html?x=1#f", true,
                                "http://Server.com/a/b.html?x=1#f", "Server.com", "/a/b.html?x=1", 80},
                      ParseCase{"Https", "https://s:8443", true, "https://s:8443", "s", "/", 8443},
                      ParseCase{"UserInfoDropped", "http://u:p@s/x", true, "http://u:p@s/x", "s", "/x", 80},
                      ParseCase{"NoSchemeRetried", "server/dir/page.html", true,
                                "http://server/dir/page.html", "server", "/dir/page.html", 80},
                      ParseCase{"HostAndPortRetried", "localhost:8080/x", true, "http://localhost:8080/x",
                                "localhost", "/x", 8080},
                      ParseCase{"Ftp", "ftp://s/f.zip", false, "ftp://s/f.zip", "", "", 21},
                      ParseCase{"Mailto", "mailto:a@b", false, "mailto:a@b", "", "", 0},
                      ParseCase{"BadPort", "http://s:99999/", false, "http://s:99999/", "", "", -1},
                      ParseCase{"Empty", "", false, "", "", "", -1}),
    NAMED_ROWS);

// Case is ignored in the path as well as in the host, and a missing port equals 80 for http. Two
// identical ftp addresses still count as different.
TEST(IsSameUrl, CaseIgnoredPortCounts) {
    EXPECT_TRUE(IsSameUrl("http://Server/Dir/Page.html", "http://server/dir/page.html"));
    EXPECT_TRUE(IsSameUrl("http://s/", "http://s:80/"));
    EXPECT_FALSE(IsSameUrl("http://s/", "http://s:81/"));
    EXPECT_FALSE(IsSameUrl("ftp://s/", "ftp://s/"));
}

// ---- dates ----

TEST(AppendIfModifiedSince, SendsLocalDateAsGmt) {
    // A zone far from GMT shows a local time sent as if it were GMT.
    const char* saved = std::getenv("TZ");
    // Copied before setenv, which may overwrite or free the text getenv returned; later the
    // pointer is just tested for null.
    const std::string old = saved ? saved : "";
    setenv("TZ", "America/New_York", 1);
    // Makes the C library take up the changed TZ.
    tzset();
    constexpr std::int64_t kUnix = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    std::string headers = "Accept: */*\r\n";
    // New York is five hours behind on this date, so the local time passed in is 03:49:37; the
    // header must show 08:49:37 again. The text is appended behind the existing header line and
    // ends with its own CR LF.
    EXPECT_TRUE(AppendIfModifiedSince(plat::UnixToLocalDateTime(kUnix), headers));
    EXPECT_EQ(headers, "Accept: */*\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");
    // A variable that was not set is removed rather than set to "", because an empty TZ means UTC
    // and not the system's zone.
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(FormatHttpDate, EnglishNamesWhateverTheLocale) {
    if (!std::setlocale(LC_TIME, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale (tools/install-deps makes it)";
    // Puts the locale back even when the ASSERT below leaves the test early.
    struct Restore {
        ~Restore() { std::setlocale(LC_TIME, "C"); }
    } restore;
    char month[32];
    // February 2000: months count from 0 and years from 1900.
    const std::tm feb{0, 0, 0, 1, 1, 100, 0, 0, 0, 0, nullptr};
    std::strftime(month, sizeof month, "%B", &feb);
    // Without this check the test would also pass in an English locale and prove nothing.
    ASSERT_STREQ(month, "Februar") << "the locale is not in force";
    EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // Also covers a leap day in a century year: 2000 divides by 400, so it has a 29 February.
    EXPECT_EQ(FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    std::setlocale(LC_TIME, "C");
}

// ---- folders, file times, shortcuts ----

class FilesTest : public ::testing::Test {
  protected:
    // Needs a path relative to the temporary folder; "" gives that folder with a slash at its end.
    std::string Path(const std::string& rel) const { return dir_.path().toStdString() + "/" + rel; }
    // Google Test builds a new fixture for each test, and the folder is deleted with its contents
    // when the fixture goes.
    QTemporaryDir dir_;
};

// What follows the last slash counts as the file and is not created: "a/b/file.txt" makes a and
// a/b. With a slash at the end, as in "c/d/", the last part is a folder too.
TEST_F(FilesTest, CreatePathFoldersMakesEveryFolderButTheFile) {
    EXPECT_TRUE(CreatePathFolders(Path("a/b/file.txt")));
    EXPECT_TRUE(plat::FolderExists(Path("a/b")));
    EXPECT_FALSE(plat::PathExists(Path("a/b/file.txt")));
    EXPECT_TRUE(CreatePathFolders(Path("c/d/")));
    EXPECT_TRUE(plat::FolderExists(Path("c/d")));
    EXPECT_TRUE(CreatePathFolders(Path("a/b/other.txt"))) << "existing folders are fine";
}

TEST_F(FilesTest, CreatePathFoldersFailsWhenAFolderCannotBeMade) {
    testfiles::Write(Path("plain"), "x");  // a file where a folder should go
    EXPECT_FALSE(CreatePathFolders(Path("plain/sub/file.txt")));
}

TEST_F(FilesTest, FileTimesRoundTrip) {
    testfiles::Write(Path("f"), "x");
    // Whole seconds, so the exact comparison below does not depend on how finely the file system
    // keeps times.
    const FileTime t = FileTime(std::chrono::seconds(784111777));
    EXPECT_FALSE(SetFileTimes(Path("f"), FileTime{})) << "a zero time does nothing";
    EXPECT_FALSE(SetFileTimes(Path("missing"), t));
    ASSERT_TRUE(SetFileTimes(Path("f"), t));
    FileTime read;
    ASSERT_TRUE(GetFileWriteTime(Path("f"), read));
    EXPECT_EQ(read, t);
    EXPECT_FALSE(GetFileWriteTime(Path("missing"), read));
}

TEST_F(FilesTest, InternetShortcutWrittenAndResolved) {
    // The missing folders are made on the way. In the name "/" becomes "-" and ":" becomes ";", so
    // "../Page: one" stays a file inside the folder. The line break is taken out of the address;
    // otherwise "X=1" would become a line of its own in the shortcut.
    ASSERT_TRUE(WriteInternetShortcut(Path("new/folder"), "../Page: one", "http://s/a.html\r\nX=1"));
    const std::string file = Path("new/folder/..-Page; one.url");
    EXPECT_EQ(testfiles::Read(file), "[InternetShortcut]\r\nURL=http://s/a.htmlX=1\r\n");
    std::string target;
    ASSERT_TRUE(ResolveShortcut(file, target));
    EXPECT_EQ(target, "http://s/a.htmlX=1");
}

TEST_F(FilesTest, ShortcutNameWithNulStaysAShortcut) {
    // Cut at the NUL, the name would replace the page itself.
    testfiles::Write(Path("index.html"), "page");
    // The length 12 is given because a string built from the literal alone would end at the NUL
    // after 10 characters. The NUL becomes a blank, which gives "index.html x.url".
    ASSERT_TRUE(WriteInternetShortcut(Path(""), std::string("index.html\0x", 12), "http://s/"));
    EXPECT_EQ(testfiles::Read(Path("index.html")), "page");
    std::string target;
    ASSERT_TRUE(ResolveShortcut(Path("index.html x.url"), target));
    EXPECT_EQ(target, "http://s/");
}

TEST_F(FilesTest, ResolveShortcutReadsDesktopEntriesAndLinks) {
    testfiles::Write(Path("s.desktop"), "[Desktop Entry]\nType=Link\nName=S\nURL=http://s/\n");
    std::string target;
    ASSERT_TRUE(ResolveShortcut(Path("s.desktop"), target));
    EXPECT_EQ(target, "http://s/");
    // The link's target need not exist: the result is the path stored in the link.
    ASSERT_EQ(::symlink("/some/target.html", Path("link").c_str()), 0);
    ASSERT_TRUE(ResolveShortcut(Path("link"), target));
    EXPECT_EQ(target, "/some/target.html");
    testfiles::Write(Path("plain.txt"), "hello");
    // Ordinary files and missing ones both fail, so a caller can tell that the path is no
    // shortcut.
    EXPECT_FALSE(ResolveShortcut(Path("plain.txt"), target));
    EXPECT_FALSE(ResolveShortcut(Path("missing.url"), target));
}

// ---- registry ----

class RegistryHelpersTest : public ::testing::Test {
  protected:
    // The whole key goes, so values left by an aborted run cannot reach a test. Keys outside it
    // are not covered and have to be removed by the test that makes them.
    void SetUp() override { plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey); }
    void TearDown() override { SetUp(); }
    static std::vector<std::string> Names(const char* section) {
        std::vector<std::string> names;
        ReadStringList(section, &names, nullptr);
        return names;
    }
};

TEST_F(RegistryHelpersTest, WriteStringListClearsEarlierValues) {
    WriteStringList("Test", {"a", "b", "c", "d"});
    // Value names are positions in the list, and an empty entry uses up its number without being
    // stored: x is "0" and z is "2". The earlier values "1" and "3" must be gone, or a shorter
    // list would keep the tail of a longer one.
    WriteStringList("Test", {"x", "", "z"});
    std::vector<std::string> names, data;
    EXPECT_EQ(ReadStringList("Test", &names, &data), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(data, (std::vector<std::string>{"x", "z"}));
    // An empty list removes the section's key itself, not just its values.
    WriteStringList("Test", {});
    EXPECT_FALSE(
        plat::Registry().KeyExists(plat::HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\Test"));
}

TEST_F(RegistryHelpersTest, DeleteRegistryTree) {
    const std::string key = std::string(kOskavelRegistryKey) + "\\Tree";
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, key + "\\a\\b");
    // An empty name is an error, not a request to delete the parent key.
    EXPECT_EQ(DeleteRegistryTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey, ""), 1010);
    // The key goes together with its nested subkeys a and a\b.
    EXPECT_EQ(DeleteRegistryTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey, "Tree"), 0);
    EXPECT_FALSE(plat::Registry().KeyExists(plat::HKEY_CURRENT_USER, key));
}

TEST_F(RegistryHelpersTest, WindowPlacementRoundTrip) {
    CWindowPlacement saved;
    // In field order: the length, two leading numbers, then the minimized, maximized and normal
    // positions. The stored text has the ten numbers after the length.
    saved.placement = {44, 2, 3, -1, -1, -8, -8, 10, 20, 810, 620};
    saved.Store();
    plat::RegValue v;
    plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\Window",
                                "Position", v);
    EXPECT_EQ(v.data, "2, 3, -1, -1, -8, -8, 10, 20, 810, 620");
    CWindowPlacement read;
    ASSERT_TRUE(read.Load());
    EXPECT_EQ(read.placement.right, 810);
    EXPECT_EQ(read.placement.minX, -1);
    EXPECT_EQ(read.ToText(), saved.ToText());
}

TEST(CWindowPlacement, MalformedTextChangesNothing) {
    // In turn: no text, too few numbers, a last entry that is no number, one number too many, and
    // a negative first number. Minus signs are fine further on, as the round trip above stores -1
    // and -8.
    for (const char* text : {"", "1, 2, 3", "1, 2, 3, 4, 5, 6, 7, 8, 9, x",
                             "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11", "-1, 2, 3, 4, 5, 6, 7, 8, 9, 10"}) {
        CWindowPlacement p;
        EXPECT_FALSE(p.FromText(text)) << text;
        EXPECT_EQ(p.valid, 0) << text;
        EXPECT_EQ(p.placement.length, 44u);
    }
}

TEST_F(RegistryHelpersTest, IeUserAgent) {
    EXPECT_EQ(GetIeUserAgent(), "");
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, key);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, key, "User Agent",
                              plat::RegValue::String(std::string(400, 'u')));
    // The value is 400 characters long; what comes back is cut to its first 300.
    EXPECT_EQ(GetIeUserAgent(), std::string(300, 'u'));
    // This key lies outside the one the fixture clears, and a value left here would break the
    // empty result expected at the start.
    plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, "Software\\Microsoft");
}

}  // namespace
