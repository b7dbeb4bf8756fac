// The older page rewriter: one table of pages (input, file list state, dial protection
// level -> output page), the file steps around it, and collect mode.
#include "vantrel/engine/run/Download.h"

#include "platform/core/Paths.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/CharSource.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <fstream>

namespace {

using testfiles::Exists;
using testfiles::Read;
using testfiles::Write;

const char* const kRemote = "http://www.site.test/";
const char* const kPage = "http://www.site.test/dir/page.html";

// The text is meant to stand between the quotes of href="...". Its first quote closes href, and
// the vantrelwas value is left open at the end for the quote that follows in the row. The doubled
// backslashes leave \n as two characters for the script to interpret.
std::string Confirm(const std::string& u) {
    return "Dial Protected\" onclick=\"if(confirm('Vantrel Dial Protection\\n\\nAre you sure you want to "
           "open the page " +
           u +
           "?\\n\\n(To alter dial protection settings open Options|Options|General in Vantrel)')) {href='" +
           u + "'}else{href='javascript:void(0)'}\" vantrelwas=\"" + u;
}

// Members are initialised in the order of declaration, so tmp has to stay ahead of site, page and
// html, which are built from its path. savedLevel takes the global level at construction, before a
// test can change it.
struct OldParseFixture : ::testing::Test {
    QTemporaryDir tmp;
    std::string site = tmp.path().toStdString() + "/site/";
    std::string page = site + "dir/page.html";
    std::string html = tmp.path().toStdString() + "/html";
    TDownload d;
    TDialProtection savedLevel = Settings::DialProtection;

    void SetUp() override {
        // The type table comes from a file written here, so html, htm and gif are known whatever
        // the host system has installed. The temporary stream closes at the end of its statement,
        // which puts the text on disk before Init is called.
        const std::string db = tmp.path().toStdString() + "/mime.types";
        std::ofstream(db) << "text/html html htm\nimage/gif gif\n";
        TFileTypeSources src;
        src.mimeTypesFile = db;
        src.log = [](const std::string&) {};
        UFileTypes::Init(src);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(site + "dir")));
        d.LocalRoot = site;
        d.RemoteRoot = kRemote;
        d.HtmlFolder = html;
        d.FileList->SetLog([](const std::string&) {});
        // The page is the first entry of the list. The tests pass 0 as the last argument of
        // OldParseFile, and the collect mode test expects that number as the Referer of what it
        // adds.
        AddEntry("dir/page.html", TFileStatus::Success);
        // These are list entries without files on disk. The rewriter is thus tested on the
        // recorded status: a link to dir/a.html becomes local although no such file exists in the
        // temporary folder.
        for (const char* p : {"dir/a.html", "dir/images/a.gif", "other/i.gif", "dir/run.cgi", "dir/sub/"})
            AddEntry(p, TFileStatus::Success);
        // A listed address is not enough to make a link local; FailedEntryStaysRemote relies on
        // this status.
        AddEntry("dir/failed.html", TFileStatus::Failed);
    }
    // The level and the type table are global, so both are put back here; otherwise the last level
    // used would carry over into the tests that follow in the same process.
    void TearDown() override {
        Settings::DialProtection = savedLevel;
        UFileTypes::Done();
    }
    // The local path is derived from the address and the two roots, as for a real download. The
    // status is set afterwards through the index that Add returns.
    void AddEntry(const std::string& rel, TFileStatus status) {
        const int i =
            d.FileList->Add(kRemote + rel, UrlToLocalFile(kRemote + rel, site, kRemote), 1, 0, 0, -1, 0);
        d.FileList->GetEntry(i)->Status = status;
    }
    // {site} the site folder's file address, {F} the page's, {P} the protected page's,
    // {confirm:U} the confirmation form of U.
    std::string Expand(std::string s) const {
        // The search resumes after the inserted text, so a replacement that happened to contain
        // its own placeholder could not loop.
        auto replace = [&](const std::string& from, const std::string& to) {
            for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
                s.replace(p, from.size(), to);
        };
        replace("{site}", LocalFileAddress(site));
        replace("{F}", LocalFileAddress(page));
        replace("{P}", LocalFileAddress(html + "/protected.html"));
        // The 9 is the length of "{confirm:". For "{confirm:ab}" at 0 the brace is at 11, so 12
        // characters are replaced and substr(9, 2) gives "ab". The address must not contain a
        // closing brace, since the first one found ends the placeholder. The inserted form has
        // braces of its own but no "{confirm:", so searching again from the start comes to an end.
        for (size_t p = s.find("{confirm:"); p != std::string::npos; p = s.find("{confirm:")) {
            const size_t end = s.find('}', p);
            s.replace(p, end - p + 1, Confirm(s.substr(p + 9, end - p - 9)));
        }
        return s;
    }
    // The input goes into the .temp file beside the page, which OldParseFile reads, and the result
    // is read back from the page itself. The level has to be set before the call because it is a
    // global and not an argument. The third argument, true, selects rewriting; false is collect
    // mode.
    std::string Rewrite(const std::string& input, TDialProtection level) {
        Settings::DialProtection = level;
        Write(page + ".temp", input);
        d.OldParseFile(page, kPage, true, 0);
        return Read(page);
    }
};

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters and digits. Input and output may both hold the placeholders that Expand fills in.
struct PageRow {
    const char* name;
    const char* input;
    TDialProtection level;
    const char* output;
};

using L = TDialProtection;
// Read a row against the entries made in SetUp. For example, x.gif is not listed: at Low it gets
// its full remote address, at LowMed the "Dial Protected" form that keeps the address in
// vantrellinkwas. The Restored rows start from such protected forms and expect the plain address
// back at None, so a page can be rewritten again after the level changes. In the last row but two,
// a.gif stays remote because the listed picture is dir/images/a.gif.
const PageRow kPages[] = {
    {"DownloadedPage", "<a href=\"a.html\">A</a>", L::None, "<a href=\"{site}dir/a.html\">A</a>"},
    {"DownloadedPageAtTotal", "<a href=\"a.html\">A</a>", L::Total, "<a href=\"{site}dir/a.html\">A</a>"},
    {"MissingPage", "<a href=\"b.html\">B</a>", L::None, "<a href=\"http://www.site.test/dir/b.html\">B</a>"},
    {"MissingPageAtMedium", "<a href=\"b.html\">B</a>", L::Medium,
     "<a href=\"http://www.site.test/dir/b.html\">B</a>"},
    {"MissingPageAtTotal", "<a href=\"b.html\">B</a>", L::Total,
     "<a href=\"{confirm:http://www.site.test/dir/b.html}\">B</a>"},
    {"ConfirmationRestored", "<a href=\"{confirm:http://www.site.test/dir/b.html}\">B</a>", L::None,
     "<a href=\"http://www.site.test/dir/b.html\">B</a>"},
    {"ConfirmationKept", "<a href=\"{confirm:http://www.site.test/dir/b.html}\">B</a>", L::Total,
     "<a href=\"{confirm:http://www.site.test/dir/b.html}\">B</a>"},
    {"FailedEntryStaysRemote", "<a href=\"failed.html\">", L::None,
     "<a href=\"http://www.site.test/dir/failed.html\">"},
    {"Fragment", "<a href=\"#top\">", L::Total, "<a href=\"{F}#top\">"},
    {"CgiListedStaysRemote", "<a href=\"run.cgi\">", L::Low, "<a href=\"http://www.site.test/dir/run.cgi\">"},
    {"QueryStaysRemote", "<img src=\"a.html?x=1\">", L::Low,
     "<img src=\"http://www.site.test/dir/a.html?x=1\">"},
    {"CgiBinStaysRemote", "<img src=\"/cgi-bin/a.gif\">", L::None,
     "<img src=\"http://www.site.test/cgi-bin/a.gif\">"},
    {"AspHrefAtLowMed", "<a href=\"list.asp\">", L::LowMed,
     "<a href=\"{confirm:http://www.site.test/dir/list.asp}\">"},
    {"AspObjectAtLowMed", "<img src=\"pic.asp\">", L::LowMed,
     "<img src=\"{P}#link=http://www.site.test/dir/pic.asp\">"},
    {"ProtectedPageRestored", "<img src=\"{P}#link=http://www.site.test/dir/pic.asp\">", L::None,
     "<img src=\"http://www.site.test/dir/pic.asp\">"},
    {"MissingObjectAtLowMed", "<img src=\"x.gif\">", L::LowMed,
     "<img src=\"Dial Protected\" vantrellinkwas=\"http://www.site.test/dir/x.gif\">"},
    {"MissingObjectRestored",
     "<img src=\"Dial Protected\" vantrellinkwas=\"http://www.site.test/dir/x.gif\">", L::None,
     "<img src=\"http://www.site.test/dir/x.gif\">"},
    {"MissingObjectAtLow", "<img src=\"x.gif\">", L::Low, "<img src=\"http://www.site.test/dir/x.gif\">"},
    {"BaseTag", "<base href=\"http://www.site.test/other/\"><img src=\"i.gif\">", L::None,
     "<base href=\"{site}other/index.html\"><img src=\"{site}other/i.gif\">"},
    {"FolderLink", "<a href=\"sub/\">", L::None, "<a href=\"{site}dir/sub/index.html\">"},
    {"CommentDownloaded", "<!-- <img src=\"images/a.gif\"> 'word' --><a href=\"a.html\">", L::None,
     "<!-- <img src=\"{site}dir/images/a.gif\"> 'word' --><a href=\"{site}dir/a.html\">"},
    {"CommentMissingAtMedium", "<!-- \"b.gif\" -->", L::Medium,
     "<!-- \"{P}#link=http://www.site.test/dir/b.gif\" -->"},
    {"CommentMissingAtLow", "<!-- \"b.gif\" -->", L::Low, "<!-- \"http://www.site.test/dir/b.gif\" -->"},
    {"CommentOtherHostAtLow", "<!-- \"http://other.test/c.gif\" -->", L::Low,
     "<!-- \"{P}#link=http://other.test/c.gif\" -->"},
    {"CommentOtherHostAtNone", "<!-- \"http://other.test/c.gif\" -->", L::None,
     "<!-- \"http://other.test/c.gif\" -->"},
    {"CommentQueryAtMedium", "<!-- 'run.cgi' -->", L::Medium,
     "<!-- '{P}#link=http://www.site.test/dir/run.cgi' -->"},
    {"CommentProtectedRestored", "<!-- \"{P}#link=http://www.site.test/dir/images/a.gif\" -->", L::None,
     "<!-- \"{site}dir/images/a.gif\" -->"},
    {"QuotesCaseAndBareNames", "<A HREF='a.html' Class=big Checked>", L::None,
     "<A HREF=\"{site}dir/a.html\" Class=\"big\" Checked>"},
    {"BareLinkAttribute", "<a href>x</a>", L::Total, "<a href>x</a>"},
    {"DoubleQuoteInValue", "<img alt='say \"hi\"'>", L::None, "<img alt=\"say &quot;hi&quot;\">"},
    {"Mailto", "<a href=\"mailto:me@site.test\">", L::Total, "<a href=\"mailto:me@site.test\">"},
    {"TextAndClosingTagsKept", "x &amp; y<p>\r\n</p><br/><!---->", L::Total,
     "x &amp; y<p>\r\n</p><br/><!---->"},
    {"BlanksInTagsBecomeOne", "<img\r\n src = a.gif\talt=x >", L::None,
     "<img src=\"http://www.site.test/dir/a.gif\" alt=\"x\">"},
    {"CutOffTag", "<a href=\"a.html", L::None, "<a href=\"{site}dir/a.html\""},
    {"CutOffComment", "<!-- \"a.gif", L::None, "<!-- \"http://www.site.test/dir/a.gif"},
};

// The fixture already derives from Test, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class OldParsePage : public OldParseFixture, public ::testing::WithParamInterface<PageRow> {};

TEST_P(OldParsePage, Rewrites) {
    const PageRow& r = GetParam();
    // Input and expected output are expanded with the same folder names, which differ from run to
    // run because the folder is temporary.
    EXPECT_EQ(Rewrite(Expand(r.input), r.level), Expand(r.output));
}
INSTANTIATE_TEST_SUITE_P(Pages, OldParsePage, ::testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(OldParseHelpers, LinkAttributesAndStrippableLinks) {
    // Mixed case in the list shows that attribute names are matched without regard to case.
    for (const char* n : {"archive", "BACKGROUND", "code", "codebase", "data", "dynsrc", "Href", "lowsrc",
                          "pluginspage", "rev", "src", "url", "usemap"})
        EXPECT_TRUE(TDownload::IsLinkAttribute(n)) << n;
    // "hrefs" begins with a link attribute but is refused, so the whole name has to match.
    for (const char* n : {"", "alt", "action", "hrefs", "onclick"})
        EXPECT_FALSE(TDownload::IsLinkAttribute(n)) << n;

    // The script endings count at the end of the file name, not elsewhere: ".cgix" inside a folder
    // name and ".pl" in the host both pass.
    for (const char* u :
         {"http://h/a.html", "HTTP://h/a.gif", "c:/x/a.html", "http://h/a.cgix/b", "http://h.pl/"})
        EXPECT_TRUE(TDownload::IsStrippableLink(u)) << u;
    // Refused are another scheme, an address without a host, script endings in either case, a
    // query, a cgi-bin folder in either case, and the empty string.
    for (const char* u : {"ftp://h/a.html", "/a.html", "http://h/a.cgi", "http://h/a.PL", "http://h/a.aspx",
                          "http://h/a.html?x", "http://h/CGI-BIN/a.html", ""})
        EXPECT_FALSE(TDownload::IsStrippableLink(u)) << u;
}

TEST(OldParseHelpers, ReadsTagNamesAndAttributes) {
    TDownload d;
    // One source is read on from call to call. Quotes inside the tag name shield the blank, so the
    // name runs to the blank after d, and the attributes start there.
    TStringSource src("a\"b c\"d x=1 Y = 'two words' z=\"q'q\" bare  end=>rest");
    EXPECT_EQ(d.ReadTagName(src), "a\"b c\"d");
    std::string n, v;
    bool has = false;
    // An attribute without a value is noted with "!", which keeps "bare" apart from "end=", where
    // an equals sign is present but the value is empty.
    std::vector<std::string> got;
    while (d.ReadAttribute(src, n, v, has)) got.push_back(n + (has ? "=" + v : std::string("!")));
    EXPECT_EQ(got, (std::vector<std::string>{"x=1", "Y=two words", "z=q'q", "bare!", "end="}));
    // The closing bracket ends the attributes but is left unread for the caller.
    EXPECT_EQ(src.Peek(), '>');
    // A quote still open at the line break is closed there: the name gets the missing quote and
    // the text after the break is not taken in.
    TStringSource open("b\"unclosed\r\nx");
    EXPECT_EQ(d.ReadTagName(open), "b\"unclosed\"");
}

TEST_F(OldParseFixture, IndexPageGetsItsTwinAndTheTempFileGoes) {
    // The capital letter matters: the twin is expected as Index.htm, with the case of the name
    // kept and just the ending changed.
    page = site + "dir/Index.html";
    Write(page + ".temp", "<a href=\"a.html\">");
    Settings::DialProtection = TDialProtection::None;
    d.OldParseFile(page, kPage, true, 0);
    const std::string want = "<a href=\"" + LocalFileAddress(site) + "dir/a.html\">";
    EXPECT_EQ(Read(page), want);
    EXPECT_EQ(Read(site + "dir/Index.htm"), want);
    EXPECT_FALSE(Exists(page + ".temp"));

    // Now the other direction, from .htm to .html, with the switch that keeps the .temp file after
    // the page is written.
    d.DontDeleteTempFiles = true;
    Write(site + "dir/index.htm.temp", "plain");
    d.OldParseFile(site + "dir/index.htm", kPage, true, 0);
    EXPECT_EQ(Read(site + "dir/index.html"), "plain");
    EXPECT_TRUE(Exists(site + "dir/index.htm.temp"));
}

// The .temp file must be opened before the page is touched. In the other order a missing input
// would cost the user the existing copy.
TEST_F(OldParseFixture, MissingTempFileRaisesAndKeepsThePage) {
    Write(page, "current");
    EXPECT_THROW(d.OldParseFile(page, kPage, true, 0), EInOutError);
    EXPECT_EQ(Read(page), "current");
}

// A file that is not a page has its .temp file put over the old copy instead of being parsed.
// Unlike for a page, a missing .temp file is no error here, as the last call shows.
TEST_F(OldParseFixture, OtherFilesAreMovedIntoPlace) {
    const std::string gif = site + "dir/a.gif";
    Write(gif, "old");
    Write(gif + ".temp", "new");
    d.OldParseFile(gif, kPage, false, 0);  // collect mode leaves it
    EXPECT_EQ(Read(gif), "old");
    d.OldParseFile(gif, kPage, true, 0);
    EXPECT_EQ(Read(gif), "new");
    EXPECT_FALSE(Exists(gif + ".temp"));
    d.OldParseFile(gif, kPage, true, 0);  // nothing to move: the copy stays
    EXPECT_EQ(Read(gif), "new");
}

TEST_F(OldParseFixture, CollectModeAdmitsTheStrippableLinks) {
    TSite s(1);
    s.URL = "http://www.site.test/dir/";
    s.Folder = site;
    d.Site = &s;
    d.PrimaryDepthLimit = 5;
    d.ServerDepthLimit = 0;
    d.OtherDepthLimit = 0;
    // The strictest level is set on purpose: it changes how links are written, yet the links below
    // are still admitted to the list.
    Settings::DialProtection = TDialProtection::Total;
    // Expected from this page: new.html, pic.gif and the quoted c.gif in the comment are added.
    // a.html is already listed, run.cgi and q.html?x=1 are not strippable, 'word' is not taken for
    // a link, and #top leads to the page itself. The base tag moves what follows it, so n2.html
    // lands in dir/deep/.
    const std::string input =
        "<a href=\"new.html\"><img src=\"pic.gif\"><a href=\"a.html\"><a href=\"run.cgi\"><a "
        "href=\"q.html?x=1\">"
        "<!-- \"c.gif\" 'word' --><a href=\"#top\"><base href=\"http://www.site.test/dir/deep/\"><a "
        "href=\"n2.html\">";
    Write(page + ".temp", input);
    // New entries are appended, so those from this index on came from the page.
    const int before = d.FileList->Count();
    d.OldParseFile(page, kPage, false, 0);

    std::vector<std::string> added;
    for (int i = before; i < d.FileList->Count(); ++i) {
        const TFileData* e = d.FileList->GetEntry(i);
        added.push_back(e->URL);
        EXPECT_EQ(e->Referer, 0);
        // rfind with position 0 tests for a prefix: the destination must lie inside the site
        // folder.
        EXPECT_EQ(e->Destination.rfind(site, 0), 0u) << e->Destination;
    }
    // The order is part of the check and follows the order of the links in the page.
    EXPECT_EQ(added, (std::vector<std::string>{
                         "http://www.site.test/dir/new.html", "http://www.site.test/dir/pic.gif",
                         "http://www.site.test/dir/c.gif", "http://www.site.test/dir/deep/n2.html"}));
    // Nothing is written in collect mode.
    EXPECT_FALSE(Exists(page));
    // The .temp file has to survive collect mode unchanged, since a later rewriting pass needs it
    // as input.
    EXPECT_EQ(Read(page + ".temp"), input);
}
