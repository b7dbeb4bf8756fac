/*
 * Checks the URL helpers against literal inputs and exact expected results, mostly one table row
 * per rule. Each table feeds a parameterized fixture, whose test body reads its row through
 * GetParam, calls the helper and compares the result with want. The row's name becomes part of the
 * test name, so a failure points at the rule that broke. Helpers with few cases are checked in
 * plain tests instead. The URL tests share no state, while the MIME type test at the end points
 * the process-wide registry at a temporary folder first and resets it afterwards.
 */
#include "vantrel/engine/crawl/UrlUtils.h"

#include <gtest/gtest.h>

namespace {

// Shared by the suites whose helper takes a link and a page address. The site name suite uses it
// too, but reads only a and leaves b empty.
struct Row {
    // Goes into the test name, so it must be unique within its table and use only letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    const char* a;
    const char* b;
    // For the resolving helpers an empty string means that the link is dropped, not that the row
    // is unfinished.
    const char* want;
};

// GoogleTest wants a std::string from a name generator. This one accepts only Row parameters, so
// the tables with other row types bring their own lambda.
std::string rowName(const testing::TestParamInfo<Row>& i) { return i.param.name; }

// --- NormalizeUrl -------------------------------------------------------------

struct NormRow {
    const char* name;
    const char* in;
    bool addIndex;
    const char* want;
};

class NormalizeUrlTest : public testing::TestWithParam<NormRow> {};

TEST_P(NormalizeUrlTest, Completes) {
    const auto& r = GetParam();
    EXPECT_EQ(NormalizeUrl(r.in, r.addIndex), r.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeUrlTest,
    testing::Values(NormRow{"BareHostIndex", "h", true, "http://h/index.html"},
                    NormRow{"BareHost", "h", false, "http://h/"},
                    NormRow{"PageKept", "http://h.k/dir/page.html", true, "http://h.k/dir/page.html"},
                    NormRow{"LastSegmentIsFolder", "http://h.k/dir", false, "http://h.k/dir/"},
                    NormRow{"QueryIsNoExtension", "http://h.k/x?y=1", true, "http://h.k/x?y=1/"},
                    NormRow{"SchemeKept", "HTTP://h/", true, "HTTP://h/index.html"},
                    NormRow{"HostWithPath", "www.h.k/a.gif", false, "http://www.h.k/a.gif"},
                    NormRow{"LocalFolder", "/home/u/site", false, "/home/u/site/"},
                    NormRow{"LocalFolderIndex", "/home/u/site/", true, "/home/u/site/index.html"},
                    NormRow{"LocalFile", "/home/u/site/p.htm", true, "/home/u/site/p.htm"},
                    NormRow{"DrivePath", "C:/site", false, "C:/site/"}),
    [](const testing::TestParamInfo<NormRow>& i) { return std::string(i.param.name); });

// --- RemoveDotSegments --------------------------------------------------------

struct DotRow {
    const char* name;
    const char* in;
    const char* want;
};

class RemoveDotSegmentsTest : public testing::TestWithParam<DotRow> {};

// Runs each row through both the returning and the appending helper, so that the two cannot drift
// apart.
TEST_P(RemoveDotSegmentsTest, Resolves) {
    const auto& r = GetParam();
    EXPECT_EQ(RemoveDotSegments(r.in), r.want);
    std::string appended = "http://h";
    AppendWithoutDotSegments(appended, r.in);
    EXPECT_EQ(appended, std::string("http://h") + r.want);
}

// A ".." removes exactly one segment, even an empty one: "/a//../b" loses the empty segment after
// "a" and gives "/a/b". A final "." or ".." names a folder, so "/a/b/.." ends with a slash as
// "/a/". Only whole segments count, which is why "..c" and ".d" are kept as names.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoveDotSegmentsTest,
    testing::Values(DotRow{"Empty", "", "/"}, DotRow{"Root", "/", "/"},
                    DotRow{"Plain", "/a/b.html", "/a/b.html"}, DotRow{"NoLeadingSlash", "a/b", "/a/b"},
                    DotRow{"FolderKeepsSlash", "/a/", "/a/"}, DotRow{"EmptySegmentsKept", "//a//b", "//a//b"},
                    DotRow{"Dot", "/a/./b", "/a/b"}, DotRow{"DotDot", "/a/b/../c", "/a/c"},
                    DotRow{"NeverAboveRoot", "/../../x", "/x"}, DotRow{"FinalDotIsFolder", "/a/.", "/a/"},
                    DotRow{"FinalDotDotIsFolder", "/a/b/..", "/a/"}, DotRow{"DotDotToRoot", "/a/..", "/"},
                    DotRow{"DotsInNames", "/a.b/..c/.d", "/a.b/..c/.d"},
                    DotRow{"DotDotTakesEmptySegment", "/a//../b", "/a/b"}),
    [](const testing::TestParamInfo<DotRow>& i) { return std::string(i.param.name); });

// --- ResolveRelativeUrl -------------------------------------------------------

class ResolveRelativeTest : public testing::TestWithParam<Row> {};

// The link comes first and the address of the page holding it second. Swapping them still
// compiles, since both are strings.
TEST_P(ResolveRelativeTest, Resolves) {
    const auto& r = GetParam();
    EXPECT_EQ(ResolveRelativeUrl(r.a, r.b), r.want);
}

constexpr const char* kRfcBase = "http://a/b/c/d;p?q";

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveRelativeTest,
    testing::Values(
        Row{"ParentFolder", "../img/a.gif", "http://h/d1/d2/p.html", "http://h/d1/img/a.gif"},
        Row{"StopsAtHost", "../../../x.html", "http://h/d/p.html", "http://h/x.html"},
        Row{"RootRelative", "/x.html", "http://h/d/p.html", "http://h/x.html"},
        Row{"AgainstBareHost", "x.html", "http://h", "http://h/x.html"},
        Row{"RootRelativeAgainstBareHost", "/x.html", "http://h", "http://h/x.html"},
        Row{"HttpKept", "HTTP://other/x", "http://h/p.html", "HTTP://other/x"},
        Row{"HttpsDropped", "https://other/x", "http://h/p.html", ""},
        Row{"MailtoDropped", "mailto:a", "http://h/p.html", ""},
        Row{"ColonInQueryDropped", "p.asp?t=10:30", "http://h/p.html", ""},
        Row{"NetworkPath", "//cdn.k/x.js", "http://h/d/p.html", "http://cdn.k/x.js"},
        Row{"FileAddressKept", "file:///C:/x.html", "http://h/p.html", "file:///C:/x.html"},
        Row{"DrivePage", "b.html", "C:/site/d/p.html", "file:///C:/site/d/b.html"},
        Row{"DrivePageBackslashes", "b.html", "C:\\site\\d\\p.html", "file:///C:/site/d/b.html"},
        Row{"LocalPage", "sub\\b.html", "/srv/site/d/p.html", "file:///srv/site/d/sub/b.html"},
        Row{"LocalPageParent", "../b.html", "/srv/site/d/p.html", "file:///srv/site/b.html"},
        Row{"LocalPageStopsAtRoot", "../../../b.html", "/srv/p.html", "file:///b.html"},
        Row{"FileAddressPage", "b.html", "file:///srv/site/p.html", "file:///srv/site/b.html"},
        Row{"FileAddressDrivePage", "b.html", "file:///C:/s/p.html", "file:///C:/s/b.html"},
        Row{"AbsoluteLinkInLocalPage", "file:///srv/x.html", "/srv/site/p.html", "file:///srv/x.html"},
        Row{"LocalPageLinkWithColon", "b:c.html", "/srv/site/p.html", ""},
        Row{"LocalPageHttpLinkKeptAsWritten", "http://o/a\\b", "/srv/site/p.html", "http://o/a/b"},
        Row{"WalkDownUpAndAcross", "a/./b/../../c/d/../e.html", "http://h/x/y/p.html",
            "http://h/x/y/c/e.html"},
        Row{"UpAtEveryStepStopsAtHost", "../a/../../../b/", "http://h/x/p.html", "http://h/b/"},
        Row{"EmptyLinkIsThePagesFolder", "", "http://h/x/p.html", "http://h/x/"},
        Row{"RootRelativeUnderBareHostWithoutScheme", "/x.html", "h", "h/x.html"},
        Row{"NetworkPathWithoutSchemeInBase", "//o/x", "h/p.html", "http://o/x"},
        // RFC 3986 section 5.4.1, the cases whose rules agree with ours.
        Row{"Rfc_g", "g", kRfcBase, "http://a/b/c/g"}, Row{"Rfc_dot_g", "./g", kRfcBase, "http://a/b/c/g"},
        Row{"Rfc_g_slash", "g/", kRfcBase, "http://a/b/c/g/"}, Row{"Rfc_abs_g", "/g", kRfcBase, "http://a/g"},
        Row{"Rfc_net_g", "//g", kRfcBase, "http://g"},
        Row{"Rfc_g_query", "g?y", kRfcBase, "http://a/b/c/g?y"},
        Row{"Rfc_g_frag", "g#s", kRfcBase, "http://a/b/c/g#s"},
        Row{"Rfc_semicolon", ";x", kRfcBase, "http://a/b/c/;x"},
        Row{"Rfc_dot_slash", "./", kRfcBase, "http://a/b/c/"},
        Row{"Rfc_dotdot_slash", "../", kRfcBase, "http://a/b/"},
        Row{"Rfc_dotdot", "..", kRfcBase, "http://a/b/"}, Row{"Rfc_dot", ".", kRfcBase, "http://a/b/c/"},
        Row{"Rfc_dotdot_g", "../g", kRfcBase, "http://a/b/g"},
        Row{"Rfc_dotdot2", "../..", kRfcBase, "http://a/"},
        Row{"Rfc_dotdot2_slash", "../../", kRfcBase, "http://a/"},
        Row{"Rfc_dotdot2_g", "../../g", kRfcBase, "http://a/g"},
        Row{"Rfc_above_root", "../../../g", kRfcBase, "http://a/g"},
        Row{"Rfc_above_root2", "../../../../g", kRfcBase, "http://a/g"},
        Row{"Rfc_g_dot_inner", "g/./h", kRfcBase, "http://a/b/c/g/h"},
        Row{"Rfc_g_dotdot_inner", "g/../h", kRfcBase, "http://a/b/c/h"}),
    rowName);

// --- ResolveDownloadUrl -------------------------------------------------------

class ResolveDownloadTest : public testing::TestWithParam<Row> {};

TEST_P(ResolveDownloadTest, Resolves) {
    const auto& r = GetParam();
    EXPECT_EQ(ResolveDownloadUrl(r.a, r.b), r.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveDownloadTest,
    testing::Values(Row{"AddressWithoutScheme", "k.m/x.html", "http://h/p.html", "http://k.m/x.html"},
                    Row{"DottedFolderWithParent", "./k.m/x.html", "http://h/p.html", "http://h/k.m/x.html"},
                    Row{"BaseCompleted", "x.gif", "h/d", "http://h/d/x.gif"},
                    Row{"LocalPageGivesPath", "../b.html", "/srv/site/d/p.html", "/srv/site/b.html"},
                    Row{"LocalFolderBase", "b.html", "/srv/site/d", "/srv/site/d/b.html"},
                    Row{"Parent", "../img/a.gif", "http://h/d1/d2/p.html", "http://h/d1/img/a.gif"},
                    Row{"FileAddressDropped", "file:///etc/passwd", "http://h/p.html", ""},
                    Row{"FileAddressInLocalPageDropped", "FILE:///srv/x.html", "/srv/site/p.html", ""}),
    rowName);

// Uses the inputs of the AddressWithoutScheme row above, where the download variant takes "k.m" as
// a host. Here the same text is an ordinary folder under h, so the two helpers are not
// interchangeable.
TEST(ResolveUrl, VariantsDifferOnSchemelessAddress) {
    EXPECT_EQ(ResolveRelativeUrl("k.m/x.html", "http://h/p.html"), "http://h/k.m/x.html");
}

// --- UrlToLocalFile: hostile addresses never leave the site folder -------------

struct LocalRow {
    const char* name;
    const char* address;
    const char* want;  // below "/s/site/"
};

class UrlToLocalFileTest : public testing::TestWithParam<LocalRow> {};

// The checks after the first do not depend on want, so a new row with a badly chosen expectation
// still fails if its path holds dot segments or doubled separators, or enters the reserved folder.
TEST_P(UrlToLocalFileTest, StaysInSiteFolder) {
    const auto& r = GetParam();
    std::string got = UrlToLocalFile(r.address, "/s/site/", "http://h/");
    EXPECT_EQ(got, std::string("/s/site/") + r.want);
    EXPECT_EQ(got.find("/../"), std::string::npos);
    EXPECT_EQ(got.find("/./"), std::string::npos);
    EXPECT_EQ(got.find("//"), std::string::npos);
    // rfind with position 0 can match only at the very start, so it returns 0 exactly when the
    // path has this prefix. A plain file called "Vantrel" lacks the final slash and slips past
    // this check; its own row pins the result instead.
    EXPECT_NE(got.rfind("/s/site/Vantrel/", 0), 0u);
    EXPECT_NE(got.rfind("/s/site/vantrel/", 0), 0u);
}

// Escaped dots and separators are decoded before segments are resolved, so "..%2f..%2fx" becomes
// "../../x" and then "x". Decoding happens once: "%252e%252e" stays literal text. Other escapes
// such as "%20" are left alone. If the first remaining segment is "Vantrel", its first letter is
// replaced by "$" and its hex code, giving "$56antrel", or "$76antrel" for a lower-case v. This is
// decided after ".." is resolved, so "a/../Vantrel" is caught, while "a/Vantrel" is not renamed.
INSTANTIATE_TEST_SUITE_P(
    Hostile, UrlToLocalFileTest,
    testing::Values(LocalRow{"Plain", "http://h/d/a.gif", "d/a.gif"},
                    LocalRow{"FolderGetsIndex", "http://h/d/", "d/index.html"},
                    LocalRow{"RootGetsIndex", "http://h/", "index.html"},
                    LocalRow{"RootCaseIgnored", "HTTP://H/d/x.gif", "d/x.gif"},
                    LocalRow{"DotDot", "http://h/../../etc/passwd", "etc/passwd"},
                    LocalRow{"DotDotInside", "http://h/a/b/../../../x.html", "x.html"},
                    LocalRow{"Dot", "http://h/./a/./b.html", "a/b.html"},
                    LocalRow{"FinalDotDotIsFolder", "http://h/a/b/..", "a/index.html"},
                    LocalRow{"EncodedDots", "http://h/%2e%2e/%2E%2e/x", "x"},
                    LocalRow{"EncodedDotMixed", "http://h/a/.%2e/.%2E/x", "x"},
                    LocalRow{"EncodedSlash", "http://h/..%2f..%2fx", "x"},
                    LocalRow{"EncodedBackslash", "http://h/..%5c..%5Cx", "x"},
                    LocalRow{"Backslashes", "http://h/a\\..\\..\\x", "x"},
                    LocalRow{"EmptySegments", "http://h//a///b", "a/b"},
                    LocalRow{"OtherHostAbsolute", "http://evil//etc/passwd", "evil/etc/passwd"},
                    LocalRow{"LocalAbsolute", "/etc/passwd", "etc/passwd"},
                    LocalRow{"Bookkeeping", "http://h/Vantrel/FileList.dat", "$56antrel/FileList.dat"},
                    LocalRow{"BookkeepingLower", "http://h/vantrel/x", "$76antrel/x"},
                    LocalRow{"BookkeepingViaDotDot", "http://h/a/../Vantrel/Strip.log",
                             "$56antrel/Strip.log"},
                    LocalRow{"BookkeepingFile", "http://h/Vantrel", "$56antrel"},
                    LocalRow{"DeeperVantrelIsFine", "http://h/a/Vantrel/x", "a/Vantrel/x"},
                    LocalRow{"DoubleEncodedStaysLiteral", "http://h/%252e%252e/x", "%252e%252e/x"},
                    LocalRow{"EncodedSlashAtTheEndIsFolder", "http://h/a%2F", "a/index.html"},
                    LocalRow{"PercentNotASeparator", "http://h/a%20b/%2", "a%20b/%2"},
                    LocalRow{"DotDotPastEverySegment", "http://h/a/b/../../../Vantrel", "$56antrel"}),
    [](const testing::TestParamInfo<LocalRow>& i) { return std::string(i.param.name); });

TEST(UrlToLocalFile, NulByteIsEscaped) {
    EXPECT_EQ(UrlToLocalFile(std::string("http://h/a\0b", 12), "/s/", "http://h/"), "/s/a$00b");
}

TEST(UrlToLocalFile, ExampleAndRootWithoutSlash) {
    EXPECT_EQ(UrlToLocalFile("http://h/d/", "C:/site/", "http://h/"), "C:/site/d/index.html");
    // A remote root without its final "/" leaves a leading "/" on the rest; the
    // empty segment is dropped instead of doubling the separator.
    EXPECT_EQ(UrlToLocalFile("http://h/d/", "C:/site/", "http://h"), "C:/site/d/index.html");
    // A local folder without final "/" is still a folder, never a name prefix.
    EXPECT_EQ(UrlToLocalFile("http://h/d/x.gif", "/s/site", "http://h/"), "/s/site/d/x.gif");
    // The address does not start with the remote root, so its host becomes the first folder. Files
    // from k and h therefore cannot overwrite each other at the same path.
    EXPECT_EQ(UrlToLocalFile("http://k/x.gif", "/s/site/", "http://h/"), "/s/site/k/x.gif");
}

// Confines paths as UrlToLocalFile does, but the local root may be a file address and a folder
// address keeps its bare final "/" instead of gaining "index.html".
TEST(UrlToLocalUrl, JoinsAndConfines) {
    EXPECT_EQ(UrlToLocalUrl("http://h/d/x.gif", "file:///s/site/", "http://h/"), "file:///s/site/d/x.gif");
    EXPECT_EQ(UrlToLocalUrl("http://h//d\\x.gif", "file:///s/site/", "http://h"), "file:///s/site/d/x.gif");
    EXPECT_EQ(UrlToLocalUrl("http://h/../../x", "/s/site/", "http://h/"), "/s/site/x");
    EXPECT_EQ(UrlToLocalUrl("http://h/d/", "/s/site/", "http://h/"), "/s/site/d/");
}

// --- SplitUrl, SiteNameFromUrl, small tests -------------------------------------

TEST(SplitUrl, AllParts) {
    auto u = SplitUrl("http://h/a/b/f.x.html?q=1");
    EXPECT_EQ(u.Protocol, "http");
    EXPECT_EQ(u.Host, "h");
    EXPECT_EQ(u.Path, "/a/b/");
    // The split is at the last dot, so "f.x.html" gives "f.x" and "html". The dot belongs to
    // neither part, just as Query comes without its "?".
    EXPECT_EQ(u.FileName, "f.x");
    EXPECT_EQ(u.Extension, "html");
    EXPECT_EQ(u.Query, "q=1");

    u = SplitUrl("http://h");
    EXPECT_EQ(u.Host, "h");
    EXPECT_EQ(u.Path, "");
    u = SplitUrl("file:///C:/s/.htaccess");
    EXPECT_EQ(u.Protocol, "file");
    // For a file address the drive takes the place of the host, and Path starts after it.
    EXPECT_EQ(u.Host, "C:");
    EXPECT_EQ(u.Path, "/s/");
    // A name that begins with its only dot is all extension, so FileName may be empty even though
    // the address names a file.
    EXPECT_EQ(u.FileName, "");
    EXPECT_EQ(u.Extension, "htaccess");
}

class SiteNameTest : public testing::TestWithParam<Row> {};
TEST_P(SiteNameTest, Names) { EXPECT_EQ(SiteNameFromUrl(GetParam().a), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Table, SiteNameTest,
                         testing::Values(Row{"Localhost", "http://localhost", "", "Localhost"},
                                         Row{"BareWww", "http://www", "", "WebSite"},
                                         Row{"Www", "http://www.name.co.uk/", "", "Name"},
                                         Row{"News", "http://news.name.com/", "", "News.name"},
                                         Row{"SlashInRemainder", "http://h.com/x", "", "H"},
                                         Row{"PathWithoutDottedHost", "http://h/x.html", "", "H"},
                                         Row{"LeadingDot", ".name.com", "", "Name"}),
                         rowName);

TEST(UrlSmallTests, Rules) {
    EXPECT_EQ(UrlFileName("http://h/a/b.gif"), "b.gif");
    EXPECT_EQ(UrlFileName("b.gif"), "b.gif");
    EXPECT_EQ(UrlFolder("http://h/a/b.gif"), "http://h/a/");
    EXPECT_EQ(UrlFolder("b.gif"), "");
    EXPECT_EQ(UrlHost("http://Host:8080/x"), "Host:8080");
    // Without a scheme no host is recognized, so the first segment is not guessed to be one. The
    // port, where present, stays part of the host.
    EXPECT_EQ(UrlHost("host/x"), "");
    // Host comparison ignores case, unlike the folder comparison below.
    EXPECT_FALSE(IsOtherHost("http://H/x", "http://h/y"));
    EXPECT_TRUE(IsOtherHost("http://h/x", "http://k/x"));
    EXPECT_TRUE(IsBelowFolderOf("http://h/d/p.html", "http://h/d/e/x.html"));
    EXPECT_FALSE(IsBelowFolderOf("http://h/d/p.html", "http://h/D/e/x.html"));  // exact case
    EXPECT_TRUE(IsBelowFolderOf("http://h/d", "http://h/d/x"));                 // completed to a folder
    EXPECT_TRUE(IsBelowFolderOf("http://h/d/p.asp?a=b/c", "http://h/d/x"));     // query dropped first
    // Dropping the query leaves nothing to compare, and an empty page address has nothing below
    // it.
    EXPECT_FALSE(IsBelowFolderOf("?x", "anything"));
    EXPECT_EQ(StripQuery("a?b?c"), "a");
    EXPECT_TRUE(HasQuery("a?"));
    EXPECT_TRUE(IsPageExtension("x.SHTML"));
    EXPECT_FALSE(IsPageExtension("x.gif"));
    EXPECT_FALSE(IsPageExtension("http://h.html/x"));  // the extension holds a "/"
    // The search for the last dot does not stop at "/", so a dot in the host counts. A backslash
    // after the dot does rule it out, and PathExtension also stops at "/".
    EXPECT_EQ(UrlExtension("http://h.k/dir"), ".k/dir");
    EXPECT_EQ(UrlExtension("C:\\a.b\\c"), "");
    EXPECT_EQ(PathExtension("/a.b/c"), "");
    // Appends "/" and not a backslash, and only when it is missing. An empty path becomes the
    // root.
    EXPECT_EQ(AddFolderBackslash(""), "/");
    EXPECT_EQ(AddFolderBackslash("/a/"), "/a/");
    EXPECT_EQ(AddFolderBackslash("/a"), "/a/");
    EXPECT_EQ(EscapeScriptString("a\"b'c\\d"), "a\\\"b\\'c\\\\d");
}

// Both kinds of path end up with three slashes: the first already brings its own leading "/",
// while a drive path needs one added. The space in the first path must come back unchanged.
TEST(FileAddress, RoundTrip) {
    for (std::string p : {"/srv/a b/x.html", "C:/s/x.html"})
        EXPECT_EQ(FileAddressToPath(LocalFileAddress(p)), p);
    EXPECT_EQ(LocalFileAddress("/srv/x"), "file:///srv/x");
    EXPECT_EQ(LocalFileAddress("C:/x"), "file:///C:/x");
}

}  // namespace

#include "platform/core/Registry.h"

#include <QTemporaryDir>

TEST(MimeTypeOfExtension, ReadsExistingKeysOnly) {
    // Declared first so that the folder outlives every registry call in this test; its destructor
    // removes it at the end.
    QTemporaryDir dir;
    plat::Registry().Reset(dir.path().toStdString());
    auto& r = plat::Registry();
    r.CreateKey(plat::HKEY_CLASSES_ROOT, ".gif");
    r.SetValue(plat::HKEY_CLASSES_ROOT, ".gif", "Content Type", plat::RegValue::String("image/gif"));
    r.CreateKey(plat::HKEY_CLASSES_ROOT, ".num");
    // A value of another type under the right name must read as no MIME type, not as the text "3".
    r.SetValue(plat::HKEY_CLASSES_ROOT, ".num", "Content Type", plat::RegValue::Dword(3));
    // This key exists and holds a string, yet the lookup below must return "". An argument that
    // does not start with a dot must not reach other parts of the registry.
    r.CreateKey(plat::HKEY_CLASSES_ROOT, "MIME\\x");
    r.SetValue(plat::HKEY_CLASSES_ROOT, "MIME\\x", "Content Type", plat::RegValue::String("bad"));

    EXPECT_EQ(MimeTypeOfExtension(".gif"), "image/gif");
    // The key was created as ".gif", so the lookup must ignore case.
    EXPECT_EQ(MimeTypeOfExtension(".GIF"), "image/gif");
    EXPECT_EQ(MimeTypeOfExtension(".none"), "");
    EXPECT_EQ(MimeTypeOfExtension(".num"), "");
    EXPECT_EQ(MimeTypeOfExtension("MIME\\x"), "");
    EXPECT_EQ(MimeTypeOfExtension(""), "");
    EXPECT_FALSE(r.KeyExists(plat::HKEY_CLASSES_ROOT, ".none"));  // looked up without creating
    // The checks above are EXPECT and not ASSERT, so a failed one does not skip this reset and
    // leave later tests on the temporary folder.
    plat::Registry().Reset();
}
