#include "vantrel/engine/html/StripParser.h"
#include "tests/support/TestFiles.h"

#include "platform/core/Paths.h"
#include "platform/core/SpareFiles.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const std::string kPage = "http://h/index.html";

using testfiles::readAll;

void writeAll(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(plat::AtomicWriteFile(path, data));
}

// A site folder with one page at http://h/index.html; links count as downloaded when
// their address is in Downloaded.
class StripSite {
  public:
    StripSite() {
        site = dir.path().toStdString() + "/site/";
        parser.SetLocalRoot(LocalFileAddress(site));
        parser.SetRemoteRoot("http://h/");
        parser.SetProtectedPage(site + "Vantrel/protected.html");
        parser.OnCheckLink = [this](TStripParser*, const std::string& url, std::string&, bool& downloaded) {
            checked.push_back(url);
            if (Downloaded.count(url)) downloaded = true;
        };
        parser.OnFoundLink = [this](TStripParser* sender, const std::string& url, const std::string&, int ref,
                                    bool isHref) {
            found.push_back((sender->LinkInFrame ? "frame " : isHref ? "href " : "obj ") + url);
            lastRef = ref;
        };
    }
    ~StripSite() { Settings::DialProtection = TDialProtection::None; }

    std::string Write(const std::string& html, TDialProtection level) {
        writeAll(dir.path().toStdString() + "/in.temp", html);
        return Rewrite(dir.path().toStdString() + "/in.temp", level);
    }
    // Rewrites a file (also the page itself) into the page.
    std::string Rewrite(const std::string& in, TDialProtection level) {
        Settings::DialProtection = level;
        parser.ParsePage(TStripParser::ModeWrite, in, site + "index.html", kPage, 0);
        return readAll(site + "index.html");
    }
    std::vector<std::string> Collect(const std::string& html) {
        writeAll(dir.path().toStdString() + "/in.temp", html);
        found.clear();
        parser.ParsePage(TStripParser::ModeCollect, dir.path().toStdString() + "/in.temp", "", kPage, 7);
        return found;
    }

    QTemporaryDir dir;
    std::string site;
    TStripParser parser;
    std::set<std::string> Downloaded;
    std::vector<std::string> checked, found;
    int lastRef = -1;
};

std::string confirmScript(const std::string& shown) {
    return "if(confirm('Vantrel Dial Protection\\n\\nAre you sure you want to open the page " + shown +
           "?\\n\\n(To alter dial protection settings open Options|options in Vantrel)')) {href='" + shown +
           "'}else{href='javascript:void(0)'}";
}

struct WriteCase {
    const char* name;
    std::string html;
    std::vector<std::string> downloaded;
    TDialProtection level;
    std::string expected;
};

const std::string P = "Vantrel/protected.html#link=";

std::vector<WriteCase> writeCases() {
    using L = TDialProtection;
    return {
        {"ImageDownloadedBelowPage",
         "<IMG SRC=pics\\a.gif ALT=x>",
         {"http://h/pics/a.gif"},
         L::Low,
         "<img src=pics/a.gif alt=x>"},
        {"FragmentLinkKept", "<a href=\"#top\">t</a>", {}, L::Total, "<a href=\"#top\">t</a>"},
        // An empty link is the page itself: not the folder it lies in, on the server.
        {"EmptyLinkKept", "<a href=\"\">this page</a>", {}, L::Total, "<a href=\"\">this page</a>"},
        // The same links over and over, with and without "#" parts, to other pages, to the
        // page itself in either case, to a name the page's own name starts with, and not
        // downloaded.
        {"RepeatedLinksWithFragments",
         "<a href=d/b.html#x>1</a><a href=d/b.html>2</a><a href=d/b.html#y>3</a><a href=d/b.html>4</a>"
         "<a href=index.html#top>5</a><a href=index.html>6</a><a href=INDEX.HTML#t>7</a>"
         "<a href=index.htm#z>8</a><a href=index.htm>9</a><a href=c.html#q>10</a><a href=c.html>11</a>"
         "<a href=d/b.html#a%20b>12</a>",
         {"http://h/d/b.html", "http://h/index.html", "http://h/INDEX.HTML", "http://h/index.htm"},
         L::Low,
         "<a href=d/b.html#x>1</a><a href=d/b.html>2</a><a href=d/b.html#y>3</a><a href=d/b.html>4</a>"
         "<a href=#top>5</a><a href=index.html>6</a><a href=#t>7</a><a href=#z>8</a><a href=index.htm>9</a>"
         "<a href=http://h/c.html#q>10</a><a href=http://h/c.html>11</a><a href=d/b.html#a%20b>12</a>"},
        {"MailLinkKept", "<a href=\"mailto:x\">m</a>", {}, L::Total, "<a href=\"mailto:x\">m</a>"},
        // A mark at the very end of a value is a guard of nothing; "#link" without "=" is
        // a fragment, and a mark alone no guard.
        {"GuardMarkAtTheEnd",
         "<a href=\"" + P + "\">e</a><a href=\"x.html#link\">f</a><a href=\"#LINK=\">g</a>",
         {},
         L::None,
         "<a href=\"\">e</a><a href=\"http://h/x.html#link\">f</a><a href=\"#LINK=\">g</a>"},
        {"FtpAtLowGuarded", "<a href=\"ftp://h/f\">", {}, L::Low, "<a href=\"" + P + "ftp://h/f\">"},
        {"FtpAtNoneKept", "<a href=\"ftp://h/f\">", {}, L::None, "<a href=\"ftp://h/f\">"},
        // A picture carried in the page itself names no other file: it stays as it is.
        {"EmbeddedPictureKept",
         "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\"><a href=\"DATA:text/plain,x\">",
         {},
         L::Total,
         "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\"><a href=\"DATA:text/plain,x\">"},
        {"EmbeddedPictureGuardedEarlierRestored",
         "<img src=\"" + P + "data:image/gif;base64,R0lGODlhAQABAAAAACw=\">",
         {},
         L::Low,
         "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">"},
        {"ImageNotDownloadedLowMed",
         "<img src=\"x.gif\">",
         {},
         L::LowMed,
         "<img vantrelattrwas=\"src\" vantrellinkwas=\"http://h/x.gif\">"},
        {"ImageNotDownloadedLow", "<img src=\"x.gif\">", {}, L::Low, "<img src=\"http://h/x.gif\">"},
        {"HrefNotDownloadedTotal",
         "<a href=\"p.html\">",
         {},
         L::Total,
         "<a href=\"Dial Protected\" onclick=\"" + confirmScript("http://h/p.html") +
             "\" vantrelwas=\"http://h/p.html\">"},
        {"HrefNotDownloadedMedium", "<a href=\"p.html\">", {}, L::Medium, "<a href=\"http://h/p.html\">"},
        {"BaseNotDownloadedLeftOut",
         "<base href=http://h/d/><a href=\"x.html\">",
         {},
         L::Low,
         "<base><a href=\"http://h/d/x.html\">"},
        {"BaseDownloaded",
         "<base href=\"http://h/d/\"><a href=\"x.html\">",
         {"http://h/d/", "http://h/d/x.html"},
         L::Low,
         "<base vantrelattrwas=\"href\" vantrellinkwas=\"http://h/d/\"><a href=\"d/x.html\">"},
        // A script string that names no file of the copy: a relative one stays as it was,
        // an absolute one is guarded from "Medium" on.
        {"ScriptStrings",
         "<script>a='pic.gif';b=\"hello world\";c='x?a=1';d='http://o/y.html'</script>",
         {"http://h/pic.gif"},
         L::Medium,
         "<script>a='pic.gif';b=\"hello world\";c='x?a=1';d='" + P + "http://o/y.html'</script>"},
        {"ScriptStringsBelowMedium",
         "<script>c='x?a=1';d='http://o/y.html'</script>",
         {},
         L::LowMed,
         "<script>c='x?a=1';d='http://o/y.html'</script>"},
        {"ScriptStringsThatAreNoNamesStay",
         "<script>o={LINK_SUFFIX:'.html',v:'3.11',s:'/"
         ".txt'};$('.gp');$(\"div.body\").css('font-size','1.2em')"
         "</script>",
         {},
         L::Total,
         "<script>o={LINK_SUFFIX:'.html',v:'3.11',s:'/"
         ".txt'};$('.gp');$(\"div.body\").css('font-size','1.2em')"
         "</script>"},
        {"RelativeScriptStringsNotDownloadedStay",
         "<script>u='missing.html';w='../up/x.gif?a=1';r='/root.html'</script><b "
         "onclick=\"go('n&amp;o.html')\">",
         {},
         L::Total,
         "<script>u='missing.html';w='../up/x.gif?a=1';r='/root.html'</script><b "
         "onclick=\"go('n&amp;o.html')\">"},
        {"ScriptStringOfADownloadedFileLeadsToIt",
         "<script>u='http://h/d/x.html';v='d/x.html#s'</script>",
         {"http://h/d/x.html"},
         L::Total,
         "<script>u='d/x.html';v='d/x.html#s'</script>"},
        {"TabAndBackslashes",
         "<a href=\"sub\\x\t.html\">",
         {"http://h/sub/x.html"},
         L::Low,
         "<a href=\"sub/x.html\">"},
        {"FragmentKeptOnDownloaded",
         "<a href=\"p.html#s\">",
         {"http://h/p.html"},
         L::Low,
         "<a href=\"p.html#s\">"},
        {"FragmentKeptOnAbsolute", "<a href=\"p.html#s\">", {}, L::Low, "<a href=\"http://h/p.html#s\">"},
        // A "#" part put after a link's new value is encoded like the rest, also where the
        // link is seen again.
        {"FragmentEncodedAfterNewValue",
         "<a href=\"p.html#a b\"><a href=\"p.html#'\"><a href=\"q.html#a`b\"><a href=\"q.html#<\">",
         {"http://h/p.html"},
         L::Low,
         "<a href=\"p.html#a%20b\"><a href=\"p.html#%27\"><a href=\"http://h/q.html#a%60b\">"
         "<a href=\"http://h/q.html#%3C\">"},
        {"FragmentKeptOnOtherServer",
         "<a href=\"http://o/d/a01635.html#a4a0b2\">",
         {},
         L::Medium,
         "<a href=\"http://o/d/a01635.html#a4a0b2\">"},
        {"FragmentKeptWhenGuarded",
         "<a href=\"p.html#s\"><script>u='http://o/q.html?x#t'</script>",
         {},
         L::Total,
         "<a href=\"Dial Protected\" onclick=\"" + confirmScript("http://h/p.html#s") +
             "\" vantrelwas=\"http://h/p.html#s\"><script>u='" + P + "http://o/q.html?x#t'</script>"},
        {"SamePageFragment", "<a href=\"index.html#s\">", {kPage}, L::Low, "<a href=\"#s\">"},
        {"MetaRefreshGuardedAtNone",
         "<meta http-equiv=\"Refresh\" content=\"0; url=q.html\">",
         {},
         L::None,
         "<meta http-equiv=\"Refresh\" content=\"0; url=" + P + "http://h/q.html\">"},
        {"MetaRefreshDownloaded",
         "<meta http-equiv=refresh content=\"0; url=q.html\">",
         {"http://h/q.html"},
         L::Total,
         "<meta http-equiv=refresh content=\"0; url=q.html\">"},
        {"OptionValueLink",
         "<option value=\"d/x.html\">",
         {"http://h/d/x.html"},
         L::Low,
         "<option value=\"d/x.html\">"},
        {"OptionValueText", "<option value=\"red\">", {}, L::Total, "<option value=\"red\">"},
        {"OnClickScript",
         "<b onclick=\"go('x.html','http://h/y.html')\">",
         {},
         L::Medium,
         "<b onclick=\"go('x.html','" + P + "http://h/y.html')\">"},
        // Values are read with their character references decoded, as a browser reads them.
        {"ReferencesInDownloadedLinks",
         "<a href=\"docs/a&amp;b.html\">a</a><a href=\"git-web&#45;&#45;browse.html\">"
         "<img src='x&#x2d;y.gif'>",
         {"http://h/docs/a&b.html", "http://h/git-web--browse.html", "http://h/x-y.gif"},
         L::Low,
         "<a href=\"docs/a&amp;b.html\">a</a><a href=\"git-web&#45;&#45;browse.html\"><img "
         "src='x&#x2d;y.gif'>"},
        {"ReferencesEncodedAgainWhenRewritten",
         "<a href=\"x&#x2d;y.html?a=1&amp;b=2&lt;\"><a href=\"../sub/a&amp;b.html\">",
         {"http://h/sub/a&b.html"},
         L::Low,
         "<a href=\"http://h/x-y.html?a=1&amp;b=2%3C\"><a href=\"sub/a&amp;b.html\">"},
        {"LegacyNameBeforeEqualsNotDecoded",
         "<a href=\"p.html?x=1&copy=2&amp=3\">",
         {},
         L::Low,
         "<a href=\"http://h/p.html?x=1&amp;copy=2&amp;amp=3\">"},
        {"ReferencesInMetaRefreshAndAttributeScript",
         "<meta http-equiv=refresh content=\"0;url=a&amp;b.html\"><b onclick=\"go('c&amp;d.html')\">",
         {"http://h/a&b.html", "http://h/c&d.html"},
         L::Total,
         "<meta http-equiv=refresh content=\"0;url=a&amp;b.html\"><b onclick=\"go('c&amp;d.html')\">"},
        // Script text the rewriter does not change is copied byte for byte.
        {"ScriptCommentsStringsAndRegexCopied",
         "<script>\n// don't open index.html, it's \"old\"\nvar a = 'it\\'s', b = \"say \\\"hi\\\"\";"
         " /* it's a 'block' */\nvar r = /'/g, t = s.replace(/\"[^\"]*\"/, ''), d = a / 2 / 3;\n</script>",
         {},
         L::Medium,
         "<script>\n// don't open index.html, it's \"old\"\nvar a = 'it\\'s', b = \"say \\\"hi\\\"\";"
         " /* it's a 'block' */\nvar r = /'/g, t = s.replace(/\"[^\"]*\"/, ''), d = a / 2 / 3;\n</script>"},
        {"ScriptLinkBesideComments",
         "<script>// it's the menu\nu='http://h/p.html'; /* don't */</script>",
         {"http://h/p.html"},
         L::Low,
         "<script>// it's the menu\nu='p.html'; /* don't */</script>"},
        {"BrokenScriptStringCopied",
         "<script>a='x.html\n;</script>",
         {},
         L::Medium,
         "<script>a='x.html\n;</script>"},
        {"CommentAndClosingTag", "<P>x</P ><!-- c -->", {}, L::Low, "<p>x</P ><!-- c -->"},
        {"CutOffComment", "a<!-- open", {}, L::Low, "a<!-- open-->"},
        {"DoctypeKeepsQuotedId",
         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">",
         {},
         L::Low,
         "<!doctype html public \"-//W3C//DTD HTML 4.01//EN\">"},
        // Hostile addresses: none may end its attribute or script string.
        {"QuoteInAddressStaysInAttribute",
         "<a href='p.html\"onmouseover=alert(1)'>",
         {},
         L::Total,
         "<a href=\"Dial Protected\" onclick=\"" + confirmScript("http://h/p.html%22onmouseover=alert(1)") +
             "\" vantrelwas=\"http://h/p.html%22onmouseover=alert(1)\">"},
        {"ApostropheInAddressStaysInScript",
         "<a href=\"p.html');alert(1);//\">",
         {},
         L::Total,
         "<a href=\"Dial Protected\" onclick=\"" + confirmScript("http://h/p.html%27);alert(1);//") +
             "\" vantrelwas=\"http://h/p.html%27);alert(1);//\">"},
        {"EntityInAddressCannotEndScript",
         "<a href=\"p.html&apos;);alert(1)//\">",
         {},
         L::Total,
         "<a href=\"Dial Protected\" onclick=\"" + confirmScript("http://h/p.html%27);alert(1)//") +
             "\" vantrelwas=\"http://h/p.html%27);alert(1)//\">"},
        {"ScriptAddressCannotEndString",
         "<script>u='http://o/x.html?q=\\''</script>",
         {},
         L::Low,
         "<script>u='http://o/x.html?q=/%27'</script>"},
        {"AngleInScriptAddress",
         "<script>u=\"http://o/a.gif?x=<b>\"</script>",
         {},
         L::Low,
         "<script>u=\"http://o/a.gif?x=%3Cb%3E\"</script>"},
        // Values that come to hold quotes are quoted so the tag stays well formed.
        {"UnquotedValueWithQuoteGetsQuoted",
         "<a href=ftp://h/a\"b>",
         {},
         L::Low,
         "<a href='" + P + "ftp://h/a\"b'>"},
        {"ValueWithBothQuotes",
         "<a href=ftp://h/a\"b'c>",
         {},
         L::Low,
         "<a href='" + P + "ftp://h/a\"b&#39;c'>"},
        // An empty link of a base names the base's folder, not the page: it is guarded,
        // also in a copy written from the plan of a scan.
        {"BaseWithEmptyLinks",
         "<base src><base src=\"\"><a href=x.html>",
         {},
         L::LowMed,
         "<base vantrelattrwas=\"src\" vantrellinkwas=http://h/><base vantrelattrwas=\"src\" "
         "vantrellinkwas=\"http://h/\"><a href=http://h/x.html>"},
        // Guards in another letter case, and those of copies made with the program's own
        // protection page, are restored as well.
        {"GuardsOfOlderCopiesRestored",
         "<a href=\"VANTREL/PROTECTED.HTML#LINK=ftp://h/g\">1</a><img src=\"" + ProtectedPageAddress() +
             "#link=http://h/x.gif\"><a href=\"" + ProtectedPageAddress() + "#LINK=p.html\">2</a>",
         {"http://h/x.gif"},
         L::Low,
         "<a href=\"" + P + "ftp://h/g\">1</a><img src=\"x.gif\"><a href=\"http://h/p.html\">2</a>"},
        // Values longer than a step of the scan, with "#", "\\", a tab or a reference near
        // the end; and one not downloaded, which keeps its "#" part.
        {"LongLinks",
         "<a href=\"chapter/section-one.html#part-2\">1</a><a href=\"chapter/section-three\\x.html\">2</a>"
         "<img src=\"pictures/figure-01\t.png\"><a href=\"chapter/notes-and-more&amp;x.html\">3</a>"
         "<a href=\"0123456789abcdef#s\">4</a><a href=\"0123456789abcdefghijklmnopqrstu.html#z\">5</a>"
         "<a href=\"not-in-the-copy/page.html#frag\">6</a>",
         {"http://h/chapter/section-one.html", "http://h/chapter/section-three/x.html",
          "http://h/pictures/figure-01.png", "http://h/chapter/notes-and-more&x.html",
          "http://h/0123456789abcdef", "http://h/0123456789abcdefghijklmnopqrstu.html"},
         L::Low,
         "<a href=\"chapter/section-one.html#part-2\">1</a><a href=\"chapter/section-three/x.html\">2</a>"
         "<img src=\"pictures/figure-01.png\"><a href=\"chapter/notes-and-more&amp;x.html\">3</a>"
         "<a href=\"0123456789abcdef#s\">4</a><a href=\"0123456789abcdefghijklmnopqrstu.html#z\">5</a>"
         "<a href=\"http://h/not-in-the-copy/page.html#frag\">6</a>"},
        // Attributes that are no links still lose the guards of an earlier run (in any
        // letter case), get quotes where they need them and have their scripts rewritten.
        {"OtherAttributesRestoredQuotedAndScripted",
         "<p title=\"" + P +
             "ftp://h/f\" class=a\"b>x</p><div title=\"VANTREL/PROTECTED.HTML#LINK=y\">"
             "<div title=\"JavaScript:go('http://o/y.html')\">",
         {},
         L::Medium,
         "<p title=\"ftp://h/f\" class='a\"b'>x</p><div title=\"y\">"
         "<div title=\"JavaScript:go('" +
             P + "http://o/y.html')\">"},
    };
}

// Every character that could end an attribute or a script string is encoded, where the
// scan takes sixteen bytes a step and in the bytes after; "%" and bytes of UTF-8 are kept.
TEST(StripParser, SafeAddressTextEncodesEveryUnsafeCharacter) {
    const std::string plain = "http://h/" + std::string(31, 'a');  // 40 bytes
    EXPECT_EQ(SafeAddressText(plain), plain);
    EXPECT_EQ(SafeAddressText(plain + "%20\xC3\xA9"), plain + "%20\xC3\xA9");
    for (char c : std::string_view(" \t\x01\x1F\x7F\"'<>`\\", 11))
        for (size_t at : {size_t(3), size_t(15), size_t(16), size_t(30), size_t(39)}) {
            std::string address = plain;
            address[at] = c;
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            const std::string expected = plain.substr(0, at) + escaped + plain.substr(at + 1);
            EXPECT_EQ(SafeAddressText(address), expected) << int(c) << " at " << at;
            EXPECT_EQ(SafeAddressText(std::string(address)), expected) << int(c) << " at " << at;
        }
}

// A link to a file of an earlier copy keeps its query and "#" part after the file's name,
// also where the name is the start of the page's own (where "#" parts are not simply put
// after the value).
TEST(StripParser, LinkToAFileOfTheCopyKeepsQueryAndFragment) {
    StripSite s;
    s.parser.OnCheckLocalFile = [&s](TStripParser*, const std::string& path, std::string& local,
                                     bool& found) {
        found = path == s.site + "index.htm" || path == s.site + "x.css";
        if (found) local = path;
    };
    EXPECT_EQ(s.Write("<a href=\"index.htm?v=1#top\"><a href=\"index.htm?v=1#a b\">"
                      "<link href=\"x.css?2022.1#a b\"><link href=\"x.css?2022.1\">",
                      TDialProtection::Low),
              "<a href=\"index.htm?v=1#top\"><a href=\"index.htm?v=1#a%20b\">"
              "<link href=\"x.css?2022.1#a%20b\"><link href=\"x.css?2022.1\">");
}

class StripWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(StripWrite, RewritesAndIsStable) {
    const WriteCase& c = GetParam();
    StripSite s;
    s.Downloaded.insert(c.downloaded.begin(), c.downloaded.end());
    std::string out = s.Write(c.html, c.level);
    EXPECT_EQ(out, c.expected);
    // Rewriting the copy restores its guarded links first and gives the same bytes.
    EXPECT_EQ(s.Rewrite(s.site + "index.html", c.level), out);
}

INSTANTIATE_TEST_SUITE_P(Table, StripWrite, ::testing::ValuesIn(writeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A page written from the plan of its scan, or "" when the plan did not hold (then
// nothing may have been written).
// The page file writePlanned plans and the copy it writes.
std::string plannedIn(const StripSite& s) { return s.dir.path().toStdString() + "/planned.temp"; }
std::string plannedOut(const StripSite& s) { return s.site + "index.html"; }

std::string writePlanned(StripSite& s, const std::string& html, TDialProtection level, TPagePlan& plan) {
    const std::string in = plannedIn(s);
    const std::string out = plannedOut(s);
    writeAll(in, html);
    fs::remove(out);
    Settings::DialProtection = level;
    s.parser.PlanInto(&plan);
    s.parser.ParsePage(TStripParser::ModeCollect, in, out, kPage, 0);
    s.parser.PlanInto(nullptr);
    if (!s.parser.WritePlanned(plan, in, out, kPage, 0)) {
        EXPECT_FALSE(fs::exists(out));
        for (const auto& e : fs::directory_iterator(s.site))
            EXPECT_NE(e.path().filename().string().rfind("index.html", 0), 0u) << e.path();
        return std::string();
    }
    return readAll(out);
}

// A page written from its plan once (what that gave), then planned again as a download's
// scan plans it, its copy removed: ready for WritePlanned(plan, in, out, kPage, 0).
struct TReplanned {
    std::string written, in, out;
};
TReplanned replanned(StripSite& s, const std::string& page, TPagePlan& plan) {
    TReplanned r{writePlanned(s, page, TDialProtection::None, plan), plannedIn(s), plannedOut(s)};
    s.parser.PlanInto(&plan);
    s.parser.ParsePage(TStripParser::ModeCollect, r.in, r.out, kPage, 0);
    s.parser.PlanInto(nullptr);
    fs::remove(r.out);
    return r;
}

class StripPlanned : public ::testing::TestWithParam<WriteCase> {};

// Whatever the page, a copy written from its plan is the copy a second parse writes.
TEST_P(StripPlanned, SameBytesAsParsingAgain) {
    const WriteCase& c = GetParam();
    StripSite s;
    s.Downloaded.insert(c.downloaded.begin(), c.downloaded.end());
    const std::string parsed = s.Write(c.html, c.level);
    TPagePlan plan;
    const std::string planned = writePlanned(s, c.html, c.level, plan);
    if (!planned.empty()) {
        EXPECT_EQ(planned, parsed);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StripPlanned, ::testing::ValuesIn(writeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct PlanCase {
    const char* name;
    std::string html;
    bool planned;  // written from the plan, not parsed again
};

class StripPlan : public ::testing::TestWithParam<PlanCase> {};

// About 700 KB of links and text.
std::string largePage() {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += "<p class=x>" + std::to_string(i) + " <a href=a.html>a</a>\n";
    return html;
}

// Links and text of exactly size bytes.
std::string pageOfSize(size_t size) {
    std::string html;
    for (int i = 0; html.size() + 40 < size; ++i)
        html += "<p class=x>" + std::to_string(i) + " <a href=a.html>a</a>\n";
    html.append(size - html.size(), 't');
    return html;
}

TEST_P(StripPlan, WritesFromThePlanOnlyWhereItHolds) {
    const PlanCase& c = GetParam();
    StripSite s;
    s.Downloaded = {"http://h/a.html", "http://h/i/b.png"};
    const std::string parsed = s.Write(c.html, TDialProtection::LowMed);
    TPagePlan plan;
    const std::string planned = writePlanned(s, c.html, TDialProtection::LowMed, plan);
    EXPECT_EQ(!planned.empty(), c.planned);
    if (c.planned) {
        EXPECT_EQ(planned, parsed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripPlan,
    ::testing::Values(
        PlanCase{"PageOfDownloadedLinks",
                 "<!DOCTYPE html>\n<html><head><link rel=\"stylesheet\" href=\"a.html\" />"
                 "<script>var u = 1;</script></head><body>\n<a  HREF='a.html#x' class=r>a</a>"
                 "<a href=\"https://elsewhere.test/\">e</a><img src=i/b.png><a href=\"a.html\">"
                 "<!-- c --></a>&amp; text</body></html>",
                 true},
        PlanCase{"LinkNotDownloadedIsAnAddress", "<a href=\"gone.html\">g</a><a href=a.html>a</a>", true},
        PlanCase{"ObjectNotDownloadedIsGuarded", "<img src=\"gone.png\"><a href=a.html>a</a>", false},
        PlanCase{"BaseChangesEveryLink", "<base href=\"http://h/i/\"><a href=\"../a.html\">a</a>", false},
        PlanCase{"RefreshDependsOnTheList", "<meta http-equiv=refresh content=\"0;url=a.html\">", false},
        PlanCase{"AddressInScript", "<script>location = 'a.html';</script>", false},
        PlanCase{"GuardOfAnEarlierRun", "<a href=\"Vantrel/protected.html#link=ftp://h/f\">f</a>", false},
        // Markup the copy writes otherwise than the page has it, next to plain markup that
        // the plan passes over as the page's bytes.
        // Written out in pieces, not held whole; given up after some are out, it leaves none.
        PlanCase{"LargePage", largePage(), true},
        // Read at once up to one block of 64 KB, in blocks beyond: both ends of the step.
        PlanCase{"PageOfOneBlock", pageOfSize(65536), true},
        PlanCase{"PageOneByteOverABlock", pageOfSize(65537) + "<a href=a.html>", true},
        PlanCase{"LargePageGivenUpAtItsEnd", largePage() + "<img src=\"gone.png\">", false},
        PlanCase{"NearlyPlainMarkup",
                 "<p class=x>1</p><p\tclass=x>2</p ><P class=x>3<p class=x >4<p class= x>5<p class=a'b>6"
                 "<p class=>7<<p>8< p>9</ p>0<p id=x\n>a<p id=\"x\ny\">b<img src=\" i/b.png \">"
                 "<img src=i/b.png alt=`q`><a href=a.html title=\"t\" onclick=\"f()\">c</a>"
                 "<!-- d --><p id=1><!-- e",
                 true},
        // Plain tags passed by between tags the copy changes, a script and text that is no
        // text; and guards of an earlier run behind plain tags.
        PlanCase{"PlainTagsAroundChangedOnes",
                 "<div class=\"a\"><p>x</p><img src=\"gone.png\"><p class=\"b\">y</p></div>"
                 "<script type=\"t\">if (a<b) c='<p class=\"z\">';</script><p class=\"c\">z</p>"
                 "<td class=x>q</td><p class=a'b>r</p><p title=\"Vantrel/protected.html#link=ftp://h/f\">",
                 false},
        PlanCase{"PlainTagsAroundDownloadedLinks",
                 "<div class=\"a\"><p>x</p><a href=\"a.html\">a</a><p class=\"b\">y</p></div>"
                 "<script type=\"t\">if (a<b) c='<p class=\"z\">';</script><p class=\"c\">z</p>"
                 "<td class=x>q</td><p class=a'b>r</p><img class=\"i\" src=\"i/b.png\"></p>",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripParser, PlanOfAChangedPageIsNotUsed) {
    StripSite s;
    s.Downloaded = {"http://h/a.html"};
    TPagePlan plan;
    ASSERT_FALSE(writePlanned(s, "<a href=a.html>a</a>", TDialProtection::None, plan).empty());
    const std::string in = s.dir.path().toStdString() + "/planned.temp";
    s.parser.PlanInto(&plan);
    s.parser.ParsePage(TStripParser::ModeCollect, in, s.site + "index.html", kPage, 0);
    s.parser.PlanInto(nullptr);
    ASSERT_TRUE(plan.Valid);
    writeAll(in, "<a href=b.html>b</a>");  // as long as before
    EXPECT_FALSE(s.parser.WritePlanned(plan, in, s.site + "index.html", kPage, 0));
    writeAll(in, "<a href=a.html>a</a>");
    EXPECT_TRUE(s.parser.WritePlanned(plan, in, s.site + "index.html", kPage, 0));
}

struct ChangeCase {
    const char* name;
    std::string page, changed;
};

class StripPlanOfChangedPage : public ::testing::TestWithParam<ChangeCase> {};

// A page that is not the one scanned, read whole or in blocks, is parsed again: nothing is
// written from the plan, and no temporary copy is left.
TEST_P(StripPlanOfChangedPage, IsNotUsed) {
    const ChangeCase& c = GetParam();
    StripSite s;
    s.Downloaded = {"http://h/a.html"};
    TPagePlan plan;
    const auto [written, in, out] = replanned(s, c.page, plan);
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(plan.Valid);
    writeAll(in, c.changed);
    EXPECT_FALSE(s.parser.WritePlanned(plan, in, out, kPage, 0));
    EXPECT_FALSE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(s.site))
        EXPECT_NE(e.path().filename().string().rfind("index.html", 0), 0u) << e.path();
    writeAll(in, c.page);
    EXPECT_TRUE(s.parser.WritePlanned(plan, in, out, kPage, 0));
}

// A page whose file has become a folder or a pipe is not written from its plan, whether
// its file is to be kept open for a spare or not.
TEST(StripParser, PlanOfAPageThatIsNoFileIsNotUsed) {
    // A pipe opened for reading alone would wait for a writer: only with spares. An empty
    // page is as long as what a failed read gives.
    const struct {
        bool folder, spares;
        const char* page;
    } cases[] = {{true, false, "<a href=a.html>a</a>"},
                 {true, true, "<a href=a.html>a</a>"},
                 {false, true, "<a href=a.html>a</a>"},
                 {true, true, ""},
                 {false, true, ""}};
    for (const auto& [folder, spares, page] : cases) {
        SCOPED_TRACE(std::string(folder ? "folder" : "pipe") + (spares ? ", with spares, " : ", ") + page);
        StripSite s;
        s.Downloaded = {"http://h/a.html"};
        TPagePlan plan;
        const auto [written, in, out] = replanned(s, page, plan);
        ASSERT_TRUE(plan.Valid);
        fs::remove(in);
        if (folder)
            fs::create_directory(in);
        else
            ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
        plat::TSpareFiles kept;
        if (spares) s.parser.Spares = &kept;
        EXPECT_FALSE(s.parser.WritePlanned(plan, in, out, kPage, 0));
        EXPECT_FALSE(fs::exists(out));
    }
}

std::string changedAt(std::string page, size_t at) {
    page[at] = page[at] == 'y' ? 'z' : 'y';
    return page;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripPlanOfChangedPage,
    ::testing::Values(ChangeCase{"Longer", "<a href=a.html>a</a>", "<a href=a.html>a</a> "},
                      ChangeCase{"Shorter", "<a href=a.html>a</a>", "<a href=a.html>a</a"},
                      ChangeCase{"LargeLastByteOther", largePage(),
                                 changedAt(largePage(), largePage().size() - 1)},
                      ChangeCase{"LargeLonger", largePage(), largePage() + "t"},
                      ChangeCase{"LargeShorter", largePage(), largePage().substr(0, largePage().size() - 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// A page one byte other than the one scanned, wherever that byte lies (the hash takes 64
// bytes at a time, then 16, then the bytes after), is parsed again.
TEST(StripParser, PlanOfAPageWithAnyByteOtherIsNotUsed) {
    StripSite s;
    s.Downloaded = {"http://h/a.html"};
    const std::string page = pageOfSize(171);
    TPagePlan plan;
    const auto [written, in, out] = replanned(s, page, plan);
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(plan.Valid);
    for (size_t at = 0; at < page.size(); ++at) {
        writeAll(in, changedAt(page, at));
        EXPECT_FALSE(s.parser.WritePlanned(plan, in, out, kPage, 0)) << "byte " << at;
    }
    writeAll(in, page);
    EXPECT_TRUE(s.parser.WritePlanned(plan, in, out, kPage, 0));
}

// The copy's folder is made when it is not there.
TEST(StripParser, PlannedCopyMakesItsFolder) {
    StripSite s;
    s.Downloaded = {"http://h/a.html"};
    const std::string in = s.dir.path().toStdString() + "/planned.temp";
    const std::string out = s.site + "sub/dir/index.html";
    writeAll(in, "<a href=\"http://h/a.html\">a</a>");
    TPagePlan plan;
    s.parser.PlanInto(&plan);
    s.parser.ParsePage(TStripParser::ModeCollect, in, out, "http://h/sub/dir/index.html", 0);
    s.parser.PlanInto(nullptr);
    ASSERT_TRUE(plan.Valid);
    ASSERT_FALSE(fs::exists(s.site + "sub"));
    ASSERT_TRUE(s.parser.WritePlanned(plan, in, out, "http://h/sub/dir/index.html", 0));
    EXPECT_EQ(readAll(out), "<a href=\"../../a.html\">a</a>");
}

// A page repeats its links; each write of it asks the list again, so a parser that
// writes the same page after a file was downloaded links the copy.
TEST(StripParser, EachWriteAsksTheListAgain) {
    StripSite s;
    const std::string html = "<a href=a.html>1</a><a href=a.html#x>2</a><a href=a.html>3</a>";
    const std::string before =
        "<a href=http://h/a.html>1</a><a href=http://h/a.html#x>2</a><a href=http://h/a.html>3</a>";
    const std::string after = "<a href=a.html>1</a><a href=a.html#x>2</a><a href=a.html>3</a>";
    TPagePlan plan;
    EXPECT_EQ(s.Write(html, TDialProtection::Low), before);
    EXPECT_EQ(writePlanned(s, html, TDialProtection::Low, plan), before);
    s.Downloaded = {"http://h/a.html"};
    EXPECT_EQ(s.Write(html, TDialProtection::Low), after);
    EXPECT_EQ(writePlanned(s, html, TDialProtection::Low, plan), after);
}

// A list that names the local files itself is handed no name, and gives the copy the
// handed name gives; a later write without it (the same parser, the same links) is still
// handed the name.
TEST(StripParser, ListThatNamesLocalFilesGivesTheSameCopy) {
    const std::string html =
        "<a href=a.html>1</a><img src=b/c.png><a href=x.html#y>2</a><a href=a.html#z>3</a>";
    std::string handed;
    {
        StripSite s;
        s.Downloaded = {"http://h/a.html", "http://h/b/c.png"};
        handed = s.Write(html, TDialProtection::Low);
    }
    ASSERT_NE(handed.find("<img src=b/c.png>"), std::string::npos) << handed;
    StripSite s;
    s.Downloaded = {"http://h/a.html", "http://h/b/c.png"};
    const TStripParser::TCheckLinkEvent guessing = s.parser.OnCheckLink;
    std::vector<std::string> names;
    s.parser.CheckLinkNamesLocal = true;
    s.parser.OnCheckLink = [&](TStripParser*, const std::string& url, std::string& local, bool& downloaded) {
        names.push_back(local);
        downloaded = s.Downloaded.count(url) > 0;
        local = downloaded ? UrlToLocalUrl(url, LocalFileAddress(s.site), "http://h/") : std::string();
    };
    EXPECT_EQ(s.Write(html, TDialProtection::Low), handed);
    EXPECT_EQ(names, std::vector<std::string>(3));
    s.parser.CheckLinkNamesLocal = false;
    s.parser.OnCheckLink = guessing;
    EXPECT_EQ(s.Write(html, TDialProtection::Low), handed);
}

struct CollectCase {
    const char* name;
    std::string html;
    std::vector<std::string> found;
};

class StripCollect : public ::testing::TestWithParam<CollectCase> {};

TEST_P(StripCollect, ReportsLinks) {
    StripSite s;
    EXPECT_EQ(s.Collect(GetParam().html), GetParam().found);
}

// A scan that plans the copy, as a site download makes it, passes most tags by unread:
// it must find the same links.
TEST_P(StripCollect, ReportsTheSameLinksWhilePlanning) {
    StripSite s;
    TPagePlan plan;
    s.parser.PlanInto(&plan);
    EXPECT_EQ(s.Collect(GetParam().html), GetParam().found);
    s.parser.PlanInto(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StripCollect,
    ::testing::Values(
        CollectCase{"EveryLinkAttribute",
                    "<body background=b.gif><applet archive=a.jar code=C.class codebase=cb/>"
                    "<object data=o.swf><img dynsrc=v.avi lowsrc=l.gif src=s.gif>"
                    "<embed pluginspage=http://p/ src=e.swf><x url=u.html><a href=h.html>",
                    {"obj http://h/b.gif", "obj http://h/cb/", "obj http://h/C.class", "obj http://h/a.jar",
                     "obj http://h/o.swf", "obj http://h/s.gif", "obj http://h/l.gif", "obj http://h/v.avi",
                     "obj http://h/e.swf", "obj http://p/", "obj http://h/u.html", "href http://h/h.html"}},
        CollectCase{"EmptyLinkIsThePageItself",
                    "<a href=\"\"><img src=\"\"><a href=p.html>",
                    {"href http://h/p.html"}},
        CollectCase{"FragmentMailAndOtherSchemesSkipped",
                    "<a href=#top><a href=mailto:x><a href=ftp://h/f><a href='p.html#s'>",
                    {"href http://h/p.html"}},
        CollectCase{"BaseChangesLaterLinks",
                    "<a href=a.html><base href=http://o/d/><a href=b.html>",
                    {"href http://h/a.html", "href http://o/d/", "href http://o/d/b.html"}},
        CollectCase{
            "SameLinkBeforeAndAfterBase",
            "<a href=a.html><a href=a.html><base href=http://o/d/><a href=a.html>",
            {"href http://h/a.html", "href http://h/a.html", "href http://o/d/", "href http://o/d/a.html"}},
        CollectCase{"ScriptStringsAreHrefs",
                    "<script>x='pic.gif';y=\"hello world\";z='x?a=1'</script><b onclick=\"go('s.html')\">",
                    {"href http://h/pic.gif", "href http://h/x?a=1", "href http://h/s.html"}},
        CollectCase{"MetaRefreshTarget",
                    "<meta http-equiv=refresh content=\"5;URL=http://h/n.html\">",
                    {"href http://h/n.html"}},
        CollectCase{"OptionValueOnlyWhenLinkShaped",
                    "<option value=red><option value=d/x.html>",
                    {"obj http://h/d/x.html"}},
        CollectCase{"GuardedLinksRestoredFirst",
                    "<img vantrelattrwas=\"src\" vantrellinkwas=\"http://h/x.gif\">"
                    "<a href=\"Dial Protected\" onclick=\"x\" vantrelwas=\"http://h/p.html\">",
                    {"obj http://h/x.gif", "href http://h/p.html"}},
        CollectCase{"TabAndBackslashes", "<a href=\"sub\\x\t.html\">", {"href http://h/sub/x.html"}},
        CollectCase{"LongLinksAndScriptsOfOtherAttributes",
                    "<a href=\"chapter/section-one.html#part-2\"><img src=\"pictures/figure-01\t.png\">"
                    "<a href=\"0123456789abcdef#s\"><a href=\"chapter\\section-three\\x.html\">"
                    "<div title=\"JavaScript:go('s.html')\">",
                    {"href http://h/chapter/section-one.html", "obj http://h/pictures/figure-01.png",
                     "href http://h/0123456789abcdef", "href http://h/chapter/section-three/x.html",
                     "href http://h/s.html"}},
        CollectCase{
            "ReferencesDecoded",
            "<a href=\"docs/a&amp;b.html\"><a href='git-web&#45;&#45;browse.html#x'><img src=x&#x2D;y.gif>"
            "<a href=\"p?a=1&copy=2&copy;&nbsp\"><img src=\"a&ampx.gif\">"
            "<meta http-equiv=refresh content=\"0;url=m&amp;n.html\"><b onclick=\"go('c&amp;d.html')\">",
            {"href http://h/docs/a&b.html", "href http://h/git-web--browse.html", "obj http://h/x-y.gif",
             "href http://h/p?a=1&copy=2\u00a9\u00a0", "obj http://h/a&ampx.gif", "href http://h/m&n.html",
             "href http://h/c&d.html"}},
        CollectCase{"ScriptStringsThatAreNoNamesNotReported",
                    "<script>o={s:'.html',v:'3.11',t:'/.txt'};$('.gp').css('font-size','1.2em');u='3.11.html'"
                    "</script><b onclick=\"f('.gp','-0.5')\">",
                    {"href http://h/3.11.html"}},
        CollectCase{"FrameAddressesAreFrames",
                    "<iframe src=f.php><frame src=g.php?x=1><img src=p.gif><a href=a.php>",
                    {"frame http://h/f.php", "frame http://h/g.php?x=1", "obj http://h/p.gif",
                     "href http://h/a.php"}},
        // Tags like the many a scan passes by, each with something it acts on.
        CollectCase{
            "InertLookingTagsThatAreNot",
            "<p class=\"x\">t</p><td background=\"b.gif\"><div class=\"c\" data=\"d.html\">"
            "<p title=\"javascript:go('j.html')\"><span onmouseover=\"f('o.html')\">"
            "<option class=\"x\" value=\"v/x.html\"><base href=\"http://o/\"><td class=x>"
            "<script src=\"s.js\"></script><p id=\"a\" url=\"u.html\"></p>",
            {"obj http://h/b.gif", "obj http://h/d.html", "href http://h/j.html", "href http://h/o.html",
             "obj http://h/v/x.html", "href http://o/", "obj http://o/s.js", "obj http://o/u.html"}},
        CollectCase{"NoLinksInScriptComments",
                    "<script>// don't use old.html's menu\n/* it's 'x.html' */ r=/'/; u='new.html'</script>",
                    {"href http://h/new.html"}}),
    [](const auto& info) { return std::string(info.param.name); });

// One parser serves page after page: a link is resolved against each page's own address.
TEST(StripParser, SameLinkOnAnotherPageResolvesAgainstThatPage) {
    StripSite s;
    s.Collect("<a href=x.html>");
    s.found.clear();
    s.parser.ParsePage(TStripParser::ModeCollect, s.dir.path().toStdString() + "/in.temp", "",
                       "http://h/sub/p.html", 1);
    EXPECT_EQ(s.found, std::vector<std::string>{"href http://h/sub/x.html"});
}

TEST(StripParser, FoundLinksCarryPageIndex) {
    StripSite s;
    s.Collect("<a href=x.html>");
    EXPECT_EQ(s.lastRef, 7);
}

// The parse pool makes a parser for every page, and each takes over what the last one of
// its thread resolved: page after page, whatever the folder, host, spelling or roots, the
// links come out as resolving them against that page gives.
TEST(StripParser, ParserPerPageResolvesAgainstItsOwnPage) {
    QTemporaryDir dir;
    const std::string in = dir.path().toStdString() + "/in.temp";
    const std::vector<std::string> links = {"x.html", "/r.html",    "../u.html", "./s/t.html",
                                            "?q=1",   "//o/v.html", "d/x.html"};
    std::string html;
    for (const std::string& l : links) html += "<a href=\"" + l + "\">";
    writeAll(in, html);
    const char* pages[] = {"http://h/d/p.html",
                           "http://h/e/p.html",
                           "http://h/d/q.html",
                           "http://g/d/p.html",
                           "http://h",
                           "http://h/",
                           "HTTP://h/d/p.html",
                           "http://h/d/p.php?u=/z/w",
                           "http://h/d/p.php?u=/y/w",
                           "http://h/d/p.php?u=/z/k",
                           "file:///C:/s/d/p.html",
                           "file:///C:/s/e/p.html",
                           "http://h/d/p.html",
                           "http://h/d/p.html"};
    const std::string roots[][2] = {{LocalFileAddress(dir.path().toStdString() + "/site/"), "http://h/"},
                                    {LocalFileAddress(dir.path().toStdString() + "/other/"), "http://h/"},
                                    {LocalFileAddress(dir.path().toStdString() + "/site/"), "http://h/d/"}};
    int n = 0;
    for (const char* page : pages) {
        const auto& root = roots[n++ / 3 % 3];
        TStripParser p;
        p.SetLocalRoot(root[0]);
        p.SetRemoteRoot(root[1]);
        std::vector<std::string> found, want;
        p.OnFoundLink = [&found](TStripParser*, const std::string& url, const std::string& local, int, bool) {
            found.push_back(url + " " + local);
        };
        p.ParsePage(TStripParser::ModeCollect, in, "", page, 0);
        for (const std::string& l : links) {
            const std::string url = ResolveRelativeUrl(l, page);
            if (!url.empty()) want.push_back(url + " " + UrlToLocalUrl(url, root[0], root[1]));
        }
        EXPECT_EQ(found, want) << page << " " << root[0] << " " << root[1];
    }
}

// A downloaded file is reached from a page in a folder by the path RelativePath gives,
// whether it lies beside the page, below it, above it or in a folder whose name begins
// like the page's own (in any letter case); parsed again and written from the plan alike.
TEST(StripParser, LinksFromAPageInAFolderAreRelativeToIt) {
    StripSite s;
    const std::vector<std::string> links = {"q.html",      "P.HTML",        "p.html.bak",   "sub/x.html",
                                            "../top.html", "../d.html",     "../dx/y.html", "../D/q.html",
                                            "../d/q.html", "sub/../z.html", "q.html#s"};
    const std::string page = "http://h/d/p.html", out = s.site + "d/p.html";
    std::string html, want;
    for (const std::string& l : links) {
        html += "<a href=\"" + l + "\">";
        const std::string url = ResolveRelativeUrl(l.substr(0, l.find('#')), page);
        s.Downloaded.insert(url);
        const size_t hash = l.find('#');
        const std::string local = UrlToLocalUrl(url, LocalFileAddress(s.site), "http://h/") +
                                  (hash == std::string::npos ? "" : l.substr(hash));
        want += "<a href=\"" + RelativePath(local, LocalFileAddress(out)) + "\">";
    }
    const std::string in = s.dir.path().toStdString() + "/in.temp";
    writeAll(in, html);
    Settings::DialProtection = TDialProtection::Low;
    s.parser.ParsePage(TStripParser::ModeWrite, in, out, page, 0);
    EXPECT_EQ(readAll(out), want);
    TPagePlan plan;
    s.parser.PlanInto(&plan);
    s.parser.ParsePage(TStripParser::ModeCollect, in, out, page, 0);
    s.parser.PlanInto(nullptr);
    fs::remove(out);
    ASSERT_TRUE(s.parser.WritePlanned(plan, in, out, page, 0));
    EXPECT_EQ(readAll(out), want);
}

// Each page's write asks the list for that page, also where the parser before it on this
// thread wrote a page of the same folder with the same link.
TEST(StripParser, ParserPerPageAsksTheListForItsOwnPage) {
    QTemporaryDir dir;
    const std::string site = dir.path().toStdString() + "/site/";
    const std::string in = dir.path().toStdString() + "/in.temp";
    writeAll(in, "<a href=a.html>1</a><a href=a.html#x>2</a><img src=i.png>");
    struct Step {
        const char* page;
        bool downloaded;
        const char* copy;
    };
    const Step steps[] = {
        {"p.html", true, "<a href=a.html>1</a><a href=a.html#x>2</a><img src=http://h/d/i.png>"},
        {"q.html", false,
         "<a href=http://h/d/a.html>1</a><a href=http://h/d/a.html#x>2</a><img src=http://h/d/i.png>"},
        {"p.html", false,
         "<a href=http://h/d/a.html>1</a><a href=http://h/d/a.html#x>2</a><img src=http://h/d/i.png>"},
        {"q.html", true, "<a href=a.html>1</a><a href=a.html#x>2</a><img src=http://h/d/i.png>"},
        {"sub/r.html", true, "<a href=../a.html>1</a><a href=../a.html#x>2</a><img src=http://h/d/i.png>"},
    };
    for (const Step& step : steps) {
        TStripParser p;
        p.SetLocalRoot(LocalFileAddress(site));
        p.SetRemoteRoot("http://h/");
        p.SetProtectedPage(site + "Vantrel/protected.html");
        p.SetDialProtection(TDialProtection::None);
        p.OnCheckLink = [&step](TStripParser*, const std::string& url, std::string&, bool& downloaded) {
            downloaded = step.downloaded && url == "http://h/d/a.html";
        };
        const std::string page = std::string("http://h/d/") + step.page;
        // "sub/r.html" is written as the page of its own folder would be, at the link's folder.
        const std::string out = site + "d/" + step.page;
        const std::string base =
            std::string(step.page).find('/') == std::string::npos ? page : "http://h/d/p.html";
        p.ParsePage(TStripParser::ModeWrite, in, out, base, 0);
        EXPECT_EQ(readAll(out), step.copy) << step.page << " " << step.downloaded;
    }
}

TEST(StripParser, ProtectedLinkRestoredBeforeItIsProcessedAgain) {
    StripSite s;
    std::string out = s.Write("<a href=\"" + P + "ftp://h/f\">", TDialProtection::None);
    EXPECT_EQ(out, "<a href=\"ftp://h/f\">");
}

TEST(StripParser, RestoreThenRewriteAtAnotherLevel) {
    const std::string page =
        "<a href=\"p.html\">p</a><img src=\"i.gif\"><a href=\"ftp://h/f\">"
        "<script>u='x.html'</script><meta http-equiv=refresh content=\"0;url=n.html\">";
    const TDialProtection levels[] = {TDialProtection::None, TDialProtection::Low, TDialProtection::LowMed,
                                      TDialProtection::Medium, TDialProtection::Total};
    for (TDialProtection from : levels) {
        for (TDialProtection to : levels) {
            StripSite direct, twice;
            std::string expected = direct.Write(page, to);
            twice.Write(page, from);
            EXPECT_EQ(twice.Rewrite(twice.site + "index.html", to), expected)
                << int(from) << " -> " << int(to);
        }
    }
}

TEST(StripParser, OutputFileKeptWhenPageCannotBeRead) {
    StripSite s;
    writeAll(s.site + "index.html", "old");
    EXPECT_THROW(
        s.parser.ParsePage(TStripParser::ModeWrite, s.site + "missing.temp", s.site + "index.html", kPage, 0),
        EInOutError);
    EXPECT_EQ(readAll(s.site + "index.html"), "old");
}

TEST(StripParser, ScriptFileRewritten) {
    StripSite s;
    writeAll(s.dir.path().toStdString() + "/s.js",
             "var a='pics/a.gif', b='far.html', c='data:image/png;base64,iVBO/Rw0K.png';");
    s.Downloaded = {"http://h/pics/a.gif"};
    Settings::DialProtection = TDialProtection::Total;
    s.parser.ParseScript(TStripParser::ModeWrite, s.dir.path().toStdString() + "/s.js", s.site + "s.js",
                         "http://h/s.js", 0);
    EXPECT_EQ(readAll(s.site + "s.js"),
              "var a='pics/a.gif', b='far.html', c='data:image/png;base64,iVBO/Rw0K.png';");
}

TEST(StripParser, RedirectTargetReportedAsHref) {
    StripSite s;
    s.parser.Mode = TStripParser::ModeCollect;
    s.parser.PageAddress = "http://h/old/";
    s.parser.RefIndex = 3;
    bool downloaded = false;
    std::string newValue;
    s.parser.ResolveLinkValue(nullptr, -1, downloaded, newValue, "../new.html");
    EXPECT_EQ(s.found, std::vector<std::string>{"href http://h/new.html"});
    EXPECT_EQ(s.lastRef, 3);
}

// Outside a page (no memo of the page's values) a write gives each link its new value
// with its "#" part whole: encoded after an absolute address and a relative one alike.
TEST(StripParser, LinkResolvedOutsideAPageInWriteMode) {
    StripSite s;
    s.Downloaded = {"http://h/d.html"};
    s.parser.Mode = TStripParser::ModeWrite;
    s.parser.PageAddress = "http://h/old/";
    s.parser.PageLocalAddress = LocalFileAddress(s.site + "old/index.html");
    struct Case {
        const char* link;
        const char* value;
        bool downloaded;
    };
    for (const Case& c :
         {Case{"../new.html#a b", "http://h/new.html#a%20b", false},
          Case{"../d.html#x'y", "../d.html#x%27y", true}, Case{"../d.html", "../d.html", true}}) {
        bool downloaded = !c.downloaded;
        std::string newValue = "stale";
        s.parser.ResolveLinkValue(nullptr, -1, downloaded, newValue, c.link);
        EXPECT_EQ(newValue, c.value) << c.link;
        EXPECT_EQ(downloaded, c.downloaded) << c.link;
    }
}

TEST(StripTests, LinkShapes) {
    EXPECT_TRUE(LooksLikeLink("pic.gif"));
    EXPECT_FALSE(LooksLikeLink("hello world"));
    EXPECT_TRUE(LooksLikeLink("x?a=1"));
    EXPECT_FALSE(LooksLikeLink("x? a"));
    EXPECT_TRUE(LooksLikeLink("see HTTP://x"));
    EXPECT_FALSE(LooksLikeLink("a.verylong"));
    // No name before the extension, or a number: a suffix, a selector, a size, a version.
    for (const char* no :
         {".html", ".gp", "/.txt", "a/.htaccess", "1.2em", "3.11", "-0.5", "+12.25px", ".5em"})
        EXPECT_FALSE(LooksLikeLink(no)) << no;
    for (const char* yes : {"div.body", "3.11.html", "whatsnew/2.0.html", "x.html", "1.gif", "a1.2em"})
        EXPECT_TRUE(LooksLikeLink(yes)) << yes;
    EXPECT_TRUE(IsFollowableLink(""));
    EXPECT_TRUE(IsFollowableLink("HTTP://h/"));
    EXPECT_TRUE(IsFollowableLink("c:/x.html"));
    EXPECT_TRUE(IsFollowableLink("a.html#x:y"));
    EXPECT_FALSE(IsFollowableLink("ftp://h/f"));
    EXPECT_FALSE(IsFollowableLink("#top"));
    EXPECT_TRUE(IsMailto("MailTo:x"));
    EXPECT_FALSE(IsMailto("x mailto:"));
}

// A real documentation page: every downloaded link of the copy must lead to a file
// that exists, and the copy is stable under a second rewrite.
TEST(StripParser, RealDocumentationPageBrowsesOffline) {
    const std::string docs = "/usr/share/doc/python3.11/html/";
    ASSERT_TRUE(fs::exists(docs + "library/os.path.html"))
        << "python3.11-doc is not installed (tools/install-deps installs it)";
    StripSite s;
    const std::string remote = "http://docs.test/3/";
    s.parser.SetRemoteRoot(remote);
    s.parser.OnCheckLink = [&](TStripParser*, const std::string& url, std::string& local, bool& downloaded) {
        if (!StartsWithNoCase(url, remote)) return;
        std::string rest = StripQuery(url.substr(remote.size()));
        if (rest.empty() || rest.back() == '/') rest += "index.html";
        if (!fs::is_regular_file(docs + rest)) return;
        fs::create_directories(fs::path(s.site + rest).parent_path());
        fs::copy_file(docs + rest, s.site + rest, fs::copy_options::skip_existing);
        local = s.site + rest;
        downloaded = true;
    };
    writeAll(s.site + "library/os.path.html.temp", readAll(docs + "library/os.path.html"));
    Settings::DialProtection = TDialProtection::Low;
    const std::string out = s.site + "library/os.path.html";
    s.parser.ParsePage(TStripParser::ModeWrite, s.site + "library/os.path.html.temp", out,
                       remote + "library/os.path.html", 0);
    const std::string first = readAll(out);

    // Every relative link of the copy leads to an existing file.
    TParseHTML check;
    int relative = 0;
    std::vector<std::string> broken;
    check.OnTagEnd = [&](TParseHTML*, TTag* tag) {
        for (TAttr* a : *tag) {
            if (a->Name != "href" && a->Name != "src") continue;
            std::string v = a->Value;
            if (v.empty() || v[0] == '#' || v.find(':') != std::string::npos) continue;
            v = v.substr(0, v.find('#'));
            ++relative;
            if (!fs::is_regular_file(fs::path(out).parent_path() / v)) broken.push_back(v);
        }
    };
    check.ParseFile(out);
    EXPECT_GT(relative, 20);
    EXPECT_TRUE(broken.empty()) << broken.front();

    s.parser.ParsePage(TStripParser::ModeWrite, out, out, remote + "library/os.path.html", 0);
    EXPECT_EQ(readAll(out), first);
}

}  // namespace
