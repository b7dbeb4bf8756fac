#include "FakeLinkEngine.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/OutputFile.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A body handed out in the given chunks, so a test decides where the chunk borders fall.
class ChunkSource : public CLinkNode::CBodySource {
  public:
    explicit ChunkSource(std::vector<std::string> chunks) : chunks_(std::move(chunks)) {}
    unsigned Read(char* buffer, unsigned count) override {
        if (next_ >= chunks_.size()) return 0;
        const std::string& c = chunks_[next_++];
        EXPECT_LE(c.size(), count);
        std::copy(c.begin(), c.end(), buffer);
        return static_cast<unsigned>(c.size());
    }

  private:
    std::vector<std::string> chunks_;
    size_t next_ = 0;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LinkBodyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testfiles::testFolder("oskavel-body");
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine.saveDir = dir.string();
        ASSERT_TRUE(page.Init("http://127.0.0.1/dir/page.html", 0));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Scans the chunks into the page's local file; the saved bytes.
    std::string Scan(const std::vector<std::string>& chunks, bool* result = nullptr) {
        ChunkSource source(chunks);
        COutputFile out;
        EXPECT_TRUE(out.Open(page.GetLocalPath(),
                             COutputFile::modeCreate | COutputFile::modeWrite | COutputFile::typeBinary));
        const bool ok = page.ScanHtmlPage(source, &out);
        if (result) *result = ok;
        out.Close();
        return ReadAll(page.GetLocalPath());
    }
    std::map<std::string, std::uint32_t> Children() const {
        std::map<std::string, std::uint32_t> found;
        for (int i = 0; i < page.GetChildCount(); ++i) {
            auto* child = static_cast<CLinkNode*>(page.GetChild(i));
            found[child->GetUrl()] = child->GetFlags() & (kLinkEmbedded | kLinkFlashParam);
        }
        return found;
    }

    MapEngine engine;
    fs::path dir;
    CLinkNode page;
};

// The fixture page, cut in three chunks: the title runs over the first border, a tag over the
// second. Line ends are CR LF and must not be doubled.
const std::vector<std::string> kFixture = {
    "<html><head><title>Fish &amp; Ch",
    "ips</title><base href=\"http://127.0.0.1/dir/sub/\">\r\n"
    "<body><img src=\"pic.gif\" onclick=\"http://127.0.0.1/big.jpg\">\r\n"
    "<a href=\"x.html#a\">x</a> <a href=\"#top\">top</a> <a href=\"x.html\">again</a>\r\n"
    "<a href=\"mailto:me@example.com\">m</a> <a href=\"javascript:go('y.html')\">j</a>\r\n"
    "<img src=\"p2.gif\" onmouseover=\"swap('p3.gif')\">\r\n"
    "<param name=\"movie\" value=\"anim.swf\">\r\n"
    "<a hr",
    "ef=\"split.html\">s</a>\r\n"
    "<meta name=\"robots\" content=\"nofollow\">\r\n"
    "<a href=\"after.html\">no</a> <img src=\"late.gif\"></body></html>\r\n",
};

std::string Joined(const std::vector<std::string>& chunks) {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(LinkBodyTest, FixturePageGivesChildrenFlagsAndSavedBytes) {
    bool ok = false;
    const std::string saved = Scan(kFixture, &ok);
    EXPECT_TRUE(ok);

    const std::map<std::string, std::uint32_t> expected = {
        {"http://127.0.0.1/dir/sub/", 0},
        {"http://127.0.0.1/dir/sub/pic.gif", kLinkEmbedded},
        {"http://127.0.0.1/big.jpg", 0},  // onclick: no embedding flag
        {"http://127.0.0.1/dir/sub/x.html", 0},
        {"http://127.0.0.1/dir/sub/p2.gif", kLinkEmbedded},
        {"http://127.0.0.1/dir/sub/anim.swf", kLinkEmbedded | kLinkFlashParam},
        {"http://127.0.0.1/dir/sub/split.html", 0},
    };
    EXPECT_EQ(Children(), expected);
    EXPECT_EQ(page.GetPendingChildren(), 7);
    EXPECT_EQ(page.GetBaseUrl(), "http://127.0.0.1/dir/sub/");
    EXPECT_EQ(page.GetTitle(), "Fish & Ch");  // cut at the chunk border
    EXPECT_NE(page.GetInfoText().find("'NoFollow' HTML tag prohibits Oskavel from following links on page "
                                      "http://127.0.0.1/dir/page.html."),
              std::string::npos);
    EXPECT_TRUE(page.HasFlag(kLinkSaved));

    // Links rewritten relative to the base's local copy, the base relative to the page;
    // everything else byte for byte.
    std::string want = Joined(kFixture);
    want = Replaced(want, "href=\"http://127.0.0.1/dir/sub/\"", "href=\"sub/default.html\"");
    want = Replaced(want, "onclick=\"http://127.0.0.1/big.jpg\"", "onclick=\"../../big.jpg\"");
    EXPECT_EQ(saved, want);
}

// A link's raw bytes above 127 are read in the page's charset (a byte-order mark first, then
// the reply's type, then a meta tag; UTF-8 where the bytes are UTF-8, else windows-1252) and
// its path is taken in UTF-8, as a browser asks for it; its query keeps the page's bytes. The
// saved link writes the name escaped, so it means the same in any charset.
struct CharsetCase {
    const char* name;
    const char* mime;
    std::string page;
    std::string child;  // the child's address below http://127.0.0.1/dir/
    std::string saved;  // the link as the saved page has it
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class LinkCharsetTest : public LinkBodyTest, public ::testing::WithParamInterface<CharsetCase> {};

TEST_P(LinkCharsetTest, RawBytesReadInThePageCharsetAndSavedEscaped) {
    const CharsetCase& c = GetParam();
    page.SetMimeType(c.mime);
    const std::string saved = Scan({c.page});
    ASSERT_EQ(page.GetChildCount(), 1);
    EXPECT_EQ(static_cast<CLinkNode*>(page.GetChild(0))->GetUrl(), "http://127.0.0.1/dir/" + c.child);
    EXPECT_NE(saved.find("href=\"" + c.saved + "\""), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, LinkCharsetTest,
    ::testing::Values(
        CharsetCase{"Latin1Header", "text/html; charset=ISO-8859-1", "<a href=\"th\xe9.html\">",
                    "th\xc3\xa9.html", "th%C3%A9.html"},
        CharsetCase{"Latin1ReadAsWindows1252", "text/html; charset=latin1", "<a href=\"\x80.html\">",
                    "\xe2\x82\xac.html", "%E2%82%AC.html"},
        CharsetCase{"EscapesAskedAsTheyStand", "text/html; charset=iso-8859-1", "<a href=\"caf%C3%A9.html\">",
                    "caf\xc3\xa9.html", "caf%C3%A9.html"},
        CharsetCase{"Utf8PageWithALatin1Escape", "text/html; charset=utf-8", "<a href=\"old%E9.html\">",
                    "old\xe9.html", "old%E9.html"},
        CharsetCase{"ReferenceIsACharacterNotBytes", "text/html; charset=iso-8859-1",
                    "<a href=\"caf&#233;.html\">", "caf\xc3\xa9.html", "caf%C3%A9.html"},
        CharsetCase{"QueryKeepsThePageBytes", "text/html; charset=iso-8859-1",
                    "<a href=\"q\xe9.txt?x=\xe9\">", "q\xc3\xa9.txt?x=\xe9", "q%C3%A9.txt_x=%E9~b41ccf28"},
        CharsetCase{"ByteOrderMarkBeforeTheHeader", "text/html; charset=iso-8859-1",
                    "\xef\xbb\xbf<a href=\"th\xc3\xa9.html\">", "th\xc3\xa9.html", "th%C3%A9.html"},
        CharsetCase{"HeaderBeforeTheMetaTag", "text/html; charset=utf-8",
                    "<meta charset=\"iso-8859-1\"><a href=\"th\xc3\xa9.html\">", "th\xc3\xa9.html",
                    "th%C3%A9.html"},
        CharsetCase{"MetaCharset", "text/html", "<meta charset='windows-1252'><a href=\"th\xe9.html\">",
                    "th\xc3\xa9.html", "th%C3%A9.html"},
        CharsetCase{
            "MetaContentType", "text/html",
            "<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html;charset=koi8-r\"><a href=\"\xc1.html\">",
            "\xd0\xb0.html", "%D0%B0.html"},
        CharsetCase{"UnlabelledUtf8", "text/html", "<a href=\"th\xc3\xa9.html\">", "th\xc3\xa9.html",
                    "th%C3%A9.html"},
        CharsetCase{"UnlabelledOtherBytes", "text/html", "<a href=\"th\xe9.html\">", "th\xc3\xa9.html",
                    "th%C3%A9.html"},
        CharsetCase{"UnknownLabelIsNoLabel", "text/html; charset=x-no-such", "<a href=\"th\xe9.html\">",
                    "th\xc3\xa9.html", "th%C3%A9.html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkBodyTest, StripTagsKeepsOnlyTheText) {
    engine.SetOption(kOptStripTags, true);
    const std::string saved = Scan({"<p>One <b>two</b></p>\r\n<a hr", "ef=\"a.html\">three</a>"});
    EXPECT_EQ(saved, "One two\r\nthree");
    EXPECT_EQ(page.GetChildCount(), 1);
}

TEST_F(LinkBodyTest, BareCarriageReturnsGetALineFeedWhenAsked) {
    engine.SetOption(kOptKeepBareCr, false);
    EXPECT_EQ(Scan({"a\rb\r\nc\r", "d"}), "a\r\nb\r\nc\r\nd");
}

TEST_F(LinkBodyTest, WithoutRewritingLinksStayAsFound) {
    engine.SetOption(kOptRewriteLinks, false);
    const std::string page1 = "<a href=\"http://127.0.0.1/other/y.html\">y</a>";
    EXPECT_EQ(Scan({page1}), page1);
    EXPECT_EQ(page.GetChildCount(), 1);
}

TEST_F(LinkBodyTest, LongLinksAreKeptWhole) {
    const std::string path = "/" + std::string(700, 'p') + ".html";
    Scan({"<a href=\"" + path + "\">long</a>"});
    ASSERT_EQ(page.GetChildCount(), 1);
    EXPECT_EQ(static_cast<CLinkNode*>(page.GetChild(0))->GetUrl(), "http://127.0.0.1" + path);
}

TEST_F(LinkBodyTest, LinkThatCannotBeCombinedIsDropped) {
    // Without an address to combine with, "www.other.example/x" taken as it stands would be
    // read as a server name.
    CLinkNode unparsed;
    std::string text = "unchanged";
    EXPECT_EQ(unparsed.AddChildLink("www.other.example/x", text), nullptr);
    EXPECT_EQ(text, "");
    EXPECT_EQ(unparsed.GetChildCount(), 0);
}

TEST_F(LinkBodyTest, BlanksAroundALinkAreDropped) {
    // As a browser reads them: " http://..." names the other server, not a path below the page.
    const std::string saved =
        Scan({"<a href=\" http://127.0.0.2/x/\">o</a><a href=\"\tp2.html \">p</a>"
              "<a href=\" javascript:go()\">j</a><a href=\" #top\">t</a>"});
    const std::map<std::string, std::uint32_t> expected = {{"http://127.0.0.2/x/", 0},
                                                           {"http://127.0.0.1/dir/p2.html", 0}};
    EXPECT_EQ(Children(), expected);
    // A value that already names its local copy is left as it is, blanks and all.
    EXPECT_EQ(saved,
              "<a href=\"../../127.0.0.2/x/default.html\">o</a><a href=\"\tp2.html \">p</a>"
              "<a href=\" javascript:go()\">j</a><a href=\" #top\">t</a>");
}

TEST_F(LinkBodyTest, RewrittenLinksStayOneValueOfTheTag) {
    // A decoded "%20" makes a local name with a blank: written back bare it would split the
    // value. Names that keep a "%" get it escaped, so the link still names that file; an "&"
    // is written as a reference, as a browser reads it back.
    const std::string saved =
        Scan({"<frame src=a%20b.html?x=1&amp;%20y=2 name=f><a href='q.html?t=%27%3E'>q</a><img "
              "src=\"100%25.gif\">"});
    // The names keep their type's extension last after the query.
    EXPECT_EQ(saved,
              "<frame src=a%20b.html_x=1&amp;%20y=2~e0ccccae.html name=f><a "
              "href='q.html_t=%2527%253E~434766d3.html'>q</a>"
              "<img src=\"100%2525.gif\">");
    std::set<std::string> names;
    for (int i = 0; i < page.GetChildCount(); ++i)
        names.insert(fs::path(static_cast<CLinkNode*>(page.GetChild(i))->GetLocalPath()).filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a b.html_x=1& y=2~e0ccccae.html",
                                            "q.html_t=%27%3E~434766d3.html", "100%25.gif"}));
}

TEST_F(LinkBodyTest, LinksToObjectsRedirectedAfterThePageWasReadAreMended) {
    const std::string before =
        "<a href=\"old.html\">old.html</a> <a href='old.html#part'>p</a> <a href=old.html>bare</a>\r\n"
        "<img src=\"pic.gif\" alt=\"old.html\"> old.html <a href=\"sub\">folder</a>\r\n"
        "<a href=\"a.html\">chain</a> <a href=\"away.html\">away</a>\r\n"
        "<meta name=\"robots\" content=\"nofollow\"><a href=\"old.html\">not followed</a>";
    EXPECT_EQ(Scan({before}), before);
    auto child = [&](const std::string& path) { return engine.FindLink("http://127.0.0.1/dir/" + path); };
    ASSERT_TRUE(child("old.html") && child("sub") && child("a.html") && child("away.html"));
    EXPECT_FALSE(page.HasMovedLinks());

    // As the redirects set them: a page, a folder without its slash, a chain, and an object a
    // filter then keeps out.
    child("old.html")->SetUrl("http://127.0.0.1/dir/new.html");
    child("sub")->SetUrl("http://127.0.0.1/dir/sub/");
    CLinkNode* chain = child("a.html");
    chain->SetUrl("http://127.0.0.1/dir/b.html");
    chain->SetUrl("http://127.0.0.1/c.html");
    child("away.html")->SetUrl("http://elsewhere.invalid/away.html");
    child("away.html")->SetFlags(kLinkFiltered);
    const FileTime stamp = FileTime(std::chrono::seconds(978307200));
    ASSERT_TRUE(SetFileTimes(page.GetLocalPath(), stamp));
    ASSERT_TRUE(page.HasMovedLinks());

    EXPECT_TRUE(page.UpdateMovedLinks());
    // Only link values change: the page's text, other attributes and what follows a
    // nofollow stay as they were.
    const std::string after =
        "<a href=\"new.html\">old.html</a> <a href='new.html#part'>p</a> <a href=new.html>bare</a>\r\n"
        "<img src=\"pic.gif\" alt=\"old.html\"> old.html <a href=\"sub/default.html\">folder</a>\r\n"
        "<a href=\"../c.html\">chain</a> <a href=\"http://elsewhere.invalid/away.html\">away</a>\r\n"
        "<meta name=\"robots\" content=\"nofollow\"><a href=\"old.html\">not followed</a>";
    EXPECT_EQ(ReadAll(page.GetLocalPath()), after);
    FileTime now{};
    ASSERT_TRUE(GetFileWriteTime(page.GetLocalPath(), now));
    EXPECT_EQ(now, stamp);  // still current against the server's time
    EXPECT_FALSE(fs::exists(dir / "127.0.0.1/dir/.page.html.partial"));
    EXPECT_FALSE(page.HasMovedLinks());

    // A second move of the chain's end is mended from the name written the first time.
    chain->SetUrl("http://127.0.0.1/dir/d.html");
    EXPECT_TRUE(page.UpdateMovedLinks());
    EXPECT_EQ(ReadAll(page.GetLocalPath()), Replaced(after, "../c.html", "d.html"));
}

// The pass writes the page as it goes: a page it cannot write stays as it was and the
// failure is logged; a page where no link value turns out to change is not rewritten.
TEST_F(LinkBodyTest, MendingThatCannotWriteOrChangesNothingLeavesThePage) {
    const std::string before = "<a href=\"old.html\">a</a> <a href=\"other.html\">b</a>";
    EXPECT_EQ(Scan({before}), before);
    const std::string partial = COutputFile::PartialPathFor(page.GetLocalPath());
    const FileTime stamp = FileTime(std::chrono::seconds(978307200));
    ASSERT_TRUE(SetFileTimes(page.GetLocalPath(), stamp));
    auto unchanged = [&](const std::string& text) {
        FileTime now{};
        EXPECT_EQ(ReadAll(page.GetLocalPath()), text);
        EXPECT_TRUE(GetFileWriteTime(page.GetLocalPath(), now));
        EXPECT_EQ(now, stamp);
        EXPECT_FALSE(fs::is_regular_file(partial));
    };

    CLinkNode* old = engine.FindLink("http://127.0.0.1/dir/old.html");
    ASSERT_NE(old, nullptr);
    old->SetUrl("http://127.0.0.1/dir/new.html");
    ASSERT_TRUE(page.HasMovedLinks());
    fs::create_directory(partial);  // the temporary name is taken: nothing can be written
    LogLineQueue().RemoveAll();
    EXPECT_FALSE(page.UpdateMovedLinks());
    EXPECT_NE(LogLineQueue().Take(false).find("Failed to update the links of"), std::string::npos);
    unchanged(before);
    fs::remove(partial);

    // The saved page no longer names the moved object (edited meanwhile): nothing to write.
    const std::string edited = "<a href=\"other.html\">b</a>";
    { std::ofstream(page.GetLocalPath(), std::ios::binary | std::ios::trunc) << edited; }
    ASSERT_TRUE(SetFileTimes(page.GetLocalPath(), stamp));
    EXPECT_TRUE(page.UpdateMovedLinks());
    unchanged(edited);
}

// The pass reads a page in 64 KB blocks: a link tag and a script's end tag cut by a
// block's end are mended (or kept) as in a page read whole.
TEST_F(LinkBodyTest, MendingALargePageAcrossItsReadBlocks) {
    constexpr size_t kBlock = 64 * 1024;
    const std::string link = "<a href=\"old.html\">";
    std::string before = std::string(kBlock - 5, 'x') + link + "y";
    before += "<script>" + link;
    before += std::string(2 * kBlock - 4 - before.size(), 's') + "</script>";
    before += "<p>" + link + "</a>" + std::string(kBlock, 'z') + "<b>tail";
    std::vector<std::string> chunks;  // as a request hands a body out
    for (size_t at = 0; at < before.size(); at += 4000) chunks.push_back(before.substr(at, 4000));
    EXPECT_EQ(Scan(chunks), before);
    CLinkNode* old = engine.FindLink("http://127.0.0.1/dir/old.html");
    ASSERT_NE(old, nullptr);
    old->SetUrl("http://127.0.0.1/dir/new.html");
    EXPECT_TRUE(page.UpdateMovedLinks());
    std::string after = before;
    const std::string moved = "<a href=\"new.html\">";
    after.replace(kBlock - 5, link.size(), moved);  // before the script
    const size_t last = after.rfind(link);          // after it; the one inside stays
    after.replace(last, link.size(), moved);
    EXPECT_EQ(ReadAll(page.GetLocalPath()), after);
}

// A page that names an object again after others keeps that name once, and every place
// that names it is mended.
TEST_F(LinkBodyTest, RepeatedLinksAfterOthersAreAllMended) {
    const std::string before =
        "<a href=\"old.html\">1</a><a href=\"b.html\">b</a><img src=\"old.html\">"
        "<a href=\"c.html\">c</a><a href=\"old.html#end\">2</a>";
    EXPECT_EQ(Scan({before}), before);
    CLinkNode* old = engine.FindLink("http://127.0.0.1/dir/old.html");
    ASSERT_NE(old, nullptr);
    old->SetUrl("http://127.0.0.1/dir/new/x.html");
    ASSERT_TRUE(page.HasMovedLinks());
    EXPECT_TRUE(page.UpdateMovedLinks());
    const std::string after =
        "<a href=\"new/x.html\">1</a><a href=\"b.html\">b</a><img src=\"new/x.html\">"
        "<a href=\"c.html\">c</a><a href=\"new/x.html#end\">2</a>";
    EXPECT_EQ(ReadAll(page.GetLocalPath()), after);
    old->SetUrl("http://127.0.0.1/y.html");
    EXPECT_TRUE(page.UpdateMovedLinks());
    EXPECT_EQ(ReadAll(page.GetLocalPath()),
              "<a href=\"../y.html\">1</a><a href=\"b.html\">b</a><img src=\"../y.html\">"
              "<a href=\"c.html\">c</a><a href=\"../y.html#end\">2</a>");
}

// What a saved page's links to a child say after the pass, by what became of the child.
struct EndedChildCase {
    const char* name;
    LinkStatus status;
    bool fileInCopy;  // the child's local file exists (a copy from an earlier crawl)
    bool filtered;    // a filter kept it out once its header was read
    bool toAddress;   // the links name the child's address afterwards
};

class EndedChildTest : public LinkBodyTest, public ::testing::WithParamInterface<EndedChildCase> {};

TEST_P(EndedChildTest, LinksNameTheFileOnlyWhereTheCopyHasOne) {
    const EndedChildCase& c = GetParam();
    const std::string before = "<a href=\"c.html\">c.html</a> <img src=\"c.html#x\" alt=\"c.html\"> c.html";
    EXPECT_EQ(Scan({before}), before);
    CLinkNode* child = engine.FindLink("http://127.0.0.1/dir/c.html");
    ASSERT_NE(child, nullptr);
    child->SetStatus(c.status);
    if (c.filtered) child->SetFlags(kLinkFiltered);
    if (c.fileInCopy) std::ofstream(child->GetLocalPath()) << "earlier";
    EXPECT_EQ(page.HasMovedLinks(), c.toAddress);

    EXPECT_TRUE(page.UpdateMovedLinks());
    const std::string address = "http://127.0.0.1/dir/c.html";
    EXPECT_EQ(ReadAll(page.GetLocalPath()), c.toAddress
                                                ? "<a href=\"" + address + "\">c.html</a> <img src=\"" +
                                                      address + "#x\" alt=\"c.html\"> c.html"
                                                : before);
    EXPECT_FALSE(page.HasMovedLinks());
}

INSTANTIATE_TEST_SUITE_P(
    Children, EndedChildTest,
    ::testing::Values(EndedChildCase{"FailedWithoutFile", kStatusFailed, false, false, true},
                      EndedChildCase{"FailedWithEarlierCopy", kStatusFailed, true, false, false},
                      EndedChildCase{"KeptOutByItsHeader", kStatusFailed, false, true, true},
                      EndedChildCase{"NotTriedYet", kStatusPending, false, false, false},
                      EndedChildCase{"Saved", kStatusComplete, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A page read after its child failed is saved as the mending makes a page read before, and
// needs no mending itself until the child is saved after all.
TEST_F(LinkBodyTest, APageReadAfterItsChildFailedNamesTheAddressAtOnce) {
    const std::string before =
        "<a href=\"it's.html#part\">gone</a> <img src=\"it's.html\" alt=\"it's.html\">";
    Scan({before});
    CLinkNode* child = engine.FindLink("http://127.0.0.1/dir/it's.html");
    ASSERT_NE(child, nullptr);
    child->SetStatus(kStatusFailed);
    ASSERT_TRUE(page.UpdateMovedLinks());
    const std::string away = ReadAll(page.GetLocalPath());
    ASSERT_EQ(away,
              "<a href=\"http://127.0.0.1/dir/it%27s.html#part\">gone</a> "
              "<img src=\"http://127.0.0.1/dir/it%27s.html\" alt=\"it's.html\">");

    CLinkNode later;
    ASSERT_TRUE(later.Init("http://127.0.0.1/dir/later.html", 0));
    {
        ChunkSource source({before});
        COutputFile out;
        ASSERT_TRUE(out.Open(later.GetLocalPath(),
                             COutputFile::modeCreate | COutputFile::modeWrite | COutputFile::typeBinary));
        ASSERT_TRUE(later.ScanHtmlPage(source, &out));
        out.Close();
    }
    EXPECT_EQ(ReadAll(later.GetLocalPath()), away);
    EXPECT_FALSE(later.HasMovedLinks());

    std::ofstream(child->GetLocalPath()) << "here now";
    child->SetStatus(kStatusComplete);
    ASSERT_TRUE(later.HasMovedLinks());
    EXPECT_TRUE(later.UpdateMovedLinks());
    EXPECT_EQ(
        ReadAll(later.GetLocalPath()),
        "<a href=\"it_s~99cdeca8.html#part\">gone</a> <img src=\"it_s~99cdeca8.html\" alt=\"it's.html\">");
}

TEST_F(LinkBodyTest, LinksToAFailedChildLeadBackToItsFileOnceItIsSaved) {
    const std::string before = "<a href=\"it's.html#part\">gone</a> <a href=\"it's.html\">again</a>";
    Scan({before});
    CLinkNode* child = engine.FindLink("http://127.0.0.1/dir/it's.html");
    ASSERT_NE(child, nullptr);
    const std::string local =
        "<a href=\"it_s~99cdeca8.html#part\">gone</a> <a href=\"it_s~99cdeca8.html\">again</a>";
    ASSERT_EQ(ReadAll(page.GetLocalPath()), local);
    const FileTime stamp = FileTime(std::chrono::seconds(978307200));
    ASSERT_TRUE(SetFileTimes(page.GetLocalPath(), stamp));

    child->SetStatus(kStatusFailed);
    EXPECT_TRUE(page.UpdateMovedLinks());
    // The address stays one value of the tag.
    const std::string away =
        "<a href=\"http://127.0.0.1/dir/it%27s.html#part\">gone</a> "
        "<a href=\"http://127.0.0.1/dir/it%27s.html\">again</a>";
    EXPECT_EQ(ReadAll(page.GetLocalPath()), away);
    FileTime now{};
    ASSERT_TRUE(GetFileWriteTime(page.GetLocalPath(), now));
    EXPECT_EQ(now, stamp);

    // A resume queues it again: until it is tried the links keep the address that works.
    child->SetStatus(kStatusPending);
    EXPECT_FALSE(page.HasMovedLinks());
    // Saved by the resumed crawl.
    std::ofstream(child->GetLocalPath()) << "here now";
    child->SetStatus(kStatusComplete);
    ASSERT_TRUE(page.HasMovedLinks());
    EXPECT_TRUE(page.UpdateMovedLinks());
    EXPECT_EQ(ReadAll(page.GetLocalPath()), local);
    ASSERT_TRUE(GetFileWriteTime(page.GetLocalPath(), now));
    EXPECT_EQ(now, stamp);
}

TEST_F(LinkBodyTest, MendingThatCannotBeSavedWholeKeepsThePage) {
    // Smaller than the stream's buffer, so only the flush at the close meets the size limit.
    const std::string before = "<a href=\"old.html\">old</a>" + std::string(3000, ' ');
    EXPECT_EQ(Scan({before.substr(0, 4000)}), before);
    engine.FindLink("http://127.0.0.1/dir/old.html")->SetUrl("http://127.0.0.1/dir/new.html");
    ASSERT_TRUE(page.HasMovedLinks());
    testsupport::FileSizeLimit limit(2048);
    ASSERT_TRUE(limit.Active());
    const bool mended = page.UpdateMovedLinks();
    limit.Lift();
    EXPECT_FALSE(mended);
    EXPECT_EQ(ReadAll(page.GetLocalPath()), before) << "the page as it was, not a part of the new one";
    EXPECT_FALSE(fs::exists(COutputFile::PartialPathFor(page.GetLocalPath())));
}

TEST_F(LinkBodyTest, TagThatNeverEndsIsCopiedAsText) {
    // Past the longest tag the scan holds, the text goes to the copy as it is, byte for byte;
    // what follows its ">" is read as a page again.
    const std::string open = "<a href=\"x.html";
    const std::string filler(CLinkNode::kMaxTagText + 100, 'w');
    const std::string rest = "\">x</a><a href=\"y.html\">y</a>";
    std::vector<std::string> chunks;
    const std::string page = open + filler + rest;
    for (size_t at = 0; at < page.size(); at += 4000) chunks.push_back(page.substr(at, 4000));
    engine.SetOption(kOptRewriteLinks, false);
    EXPECT_EQ(Scan(chunks), page);
    const std::map<std::string, std::uint32_t> expected = {{"http://127.0.0.1/dir/y.html", 0}};
    EXPECT_EQ(Children(), expected);
}

// A "<" in the text of a script or style element starts no tag: the element's end tag and
// all after it are saved as served, and the script's own strings are no links. Fed split at
// every position, with and without added line feeds (the scan's two ways through a chunk).
class ScriptTextTest : public LinkBodyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ScriptTextTest, EndsAtItsEndTagAndKeepsEveryByte) {
    engine.SetOption(kOptKeepBareCr, GetParam());
    const std::string served =
        "<p><SCRIPT>document.write(\"<img src=\\\"rw1\\\"\");</SCRIPT ><a href=\"a.html\">a</a>"
        "<style type=\"text/css\">p<a{}</styles></style><script>if (a</b) x='</scrip<';</script/>"
        "<a href=\"b.html\">b</a><script src=\"s.js\">var t = '<a href=\"in.html\">';</sCrIpT>"
        "<script>cut at the end </scr";
    const std::map<std::string, std::uint32_t> expected = {{"http://127.0.0.1/dir/a.html", 0},
                                                           {"http://127.0.0.1/dir/b.html", 0},
                                                           {"http://127.0.0.1/dir/s.js", kLinkEmbedded}};
    for (size_t cut = 0; cut < served.size(); ++cut) {
        const std::vector<std::string> chunks =
            cut == 0 ? std::vector<std::string>{served}
                     : std::vector<std::string>{served.substr(0, cut), served.substr(cut)};
        ASSERT_EQ(Scan(chunks), served) << "cut at " << cut;
        ASSERT_EQ(Children(), expected) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(LineFeeds, ScriptTextTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AsServed" : "AddedAfterBareCr"; });

TEST_F(LinkBodyTest, ABaseMidPageChangesWhatTheSameLinkNamesAfterIt) {
    Scan({"<a href=\"x.html\">1</a><a href=\"x.html#a\">2</a><base href=\"http://127.0.0.1/other/\">",
          "<a href=\"x.html#b\">3</a><a href=\"x.html\">4</a>"});
    const std::map<std::string, std::uint32_t> expected = {{"http://127.0.0.1/dir/x.html", 0},
                                                           {"http://127.0.0.1/other/", 0},
                                                           {"http://127.0.0.1/other/x.html", 0}};
    EXPECT_EQ(Children(), expected);
}

// The link attributes are found wherever a tag's pairs put them: right after a quoted value,
// in any case, with blanks or line breaks around the "=", but never inside another value.
// Fed split at every position, with and without added line feeds.
class TagPairsTest : public LinkBodyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TagPairsTest, LinkNamesAreFoundOnlyWhereAPairHasThem) {
    engine.SetOption(kOptKeepBareCr, GetParam());
    const std::string served =
        "<a title=\"x\"href=\"p2.html\">2</a><A HREF = 'p3.html'>3</A>"
        "<span title=\"src=p4.html\" class=\"pre\">4</span><img alt=a\r\nsrc=p5.gif>"
        "<a\rhref=\"p6.html\" data-x=1>6</a><code class=\"literal\">code=p7.html</code>";
    // A bare CR gets its line feed in the tag as in the text.
    const std::string saved = GetParam() ? served : Replaced(served, "<a\rhref", "<a\r\nhref");
    const std::map<std::string, std::uint32_t> expected = {{"http://127.0.0.1/dir/p2.html", 0},
                                                           {"http://127.0.0.1/dir/p3.html", 0},
                                                           {"http://127.0.0.1/dir/p5.gif", kLinkEmbedded},
                                                           {"http://127.0.0.1/dir/p6.html", 0}};
    for (size_t cut = 0; cut < served.size(); ++cut) {
        const std::vector<std::string> chunks =
            cut == 0 ? std::vector<std::string>{served}
                     : std::vector<std::string>{served.substr(0, cut), served.substr(cut)};
        ASSERT_EQ(Scan(chunks), saved) << "cut at " << cut;
        ASSERT_EQ(Children(), expected) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(LineFeeds, TagPairsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "AsServed" : "AddedAfterBareCr"; });

// An <object>'s "data" is fetched as an embedded object and its link rewritten like any
// other; the name means nothing on other tags, and a "data-" pair is another name.
TEST_F(LinkBodyTest, AnObjectsDataIsFetchedWithThePage) {
    const std::string served =
        "<object type=\"image/svg+xml\" data=\"http://127.0.0.1/dir/d.svg\" width=\"100%\"></object>"
        "<OBJECT\r\nDATA='e.svg'></OBJECT><div data=\"f.svg\">f</div><objects data=\"g.svg\"></objects>"
        "<object data-x=\"h.svg\" data=\"\"></object>";
    const std::map<std::string, std::uint32_t> expected = {{"http://127.0.0.1/dir/d.svg", kLinkEmbedded},
                                                           {"http://127.0.0.1/dir/e.svg", kLinkEmbedded}};
    const std::string saved = Scan({served});
    EXPECT_EQ(Children(), expected);
    EXPECT_EQ(saved, Replaced(served, "data=\"http://127.0.0.1/dir/d.svg\"", "data=\"d.svg\""));
}

TEST_F(LinkBodyTest, AbortedCrawlStopsAtTheChunkBorder) {
    engine.onNotify = [this](int hint, CLinkNode*) {
        if (hint == kHintChildAdded) engine.stopState = 2;
    };
    bool ok = true;
    const std::string saved = Scan({"<a href=\"a.html\">a</a>", "<a href=\"b.html\">b</a>"}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(page.GetChildCount(), 1);
    EXPECT_EQ(saved, "");  // the refused chunk is not written
}

TEST_F(LinkBodyTest, TheViewsLearnOfAChildWithItsFilterVerdict) {
    engine.filter = [](CLinkNode& link, std::string& reason) {
        if (link.GetUrl().find("out") == std::string::npos) return true;
        reason = "Filtered: out";
        return false;
    };
    std::vector<std::string> seen;
    engine.onNotify = [&](int hint, CLinkNode* link) {
        if (hint == kHintChildAdded)
            seen.push_back(link->GetUrl() + (link->HasFlag(kLinkFiltered) ? " filtered" : " passes"));
    };
    Scan({"<a href=\"in.html\">in</a><a href=\"out.html\">out</a>"});
    EXPECT_EQ(seen, (std::vector<std::string>{"http://127.0.0.1/dir/in.html passes",
                                              "http://127.0.0.1/dir/out.html filtered"}));
}

TEST_F(LinkBodyTest, ANewChildIsFilteredOnceAKnownOneAgainAtEachLink) {
    std::map<std::string, int> tested;
    engine.filter = [&](CLinkNode& link, std::string& reason) {
        ++tested[link.GetUrl()];
        if (link.GetUrl().find("out") == std::string::npos) return true;
        reason = "Filtered: out";
        return false;
    };
    Scan(
        {"<a href=\"in.html\">in</a><a href=\"out.html\">out</a><a href=\"known.html\">k</a>"
         "<a href=\"known.html#again\">k</a>"});
    EXPECT_EQ(tested, (std::map<std::string, int>{{"http://127.0.0.1/dir/in.html", 1},
                                                  {"http://127.0.0.1/dir/out.html", 1},
                                                  {"http://127.0.0.1/dir/known.html", 2}}));
}

TEST_F(LinkBodyTest, QueueChildrenEnqueuesInTreeOrderOrKeepsThemForResume) {
    Scan({"<a href=\"b.html\">b</a><a href=\"a.html\">a</a>"});
    page.QueueChildren();
    ASSERT_EQ(engine.queue.size(), 2u);
    EXPECT_EQ(engine.queue[0], page.GetChild(0));
    EXPECT_EQ(engine.queue[1], page.GetChild(1));
    EXPECT_EQ(engine.statuses.back(), "Downloading links from 'http://127.0.0.1/dir/page.html'");

    CLinkNode excluded;
    excluded.Init("http://127.0.0.1/e.html", 0);
    excluded.ClearFlags(kLinkIncluded);
    std::string text;
    excluded.AddChildLink("c.html", text);
    excluded.QueueChildren();
    EXPECT_EQ(engine.queue.size(), 2u);
}

TEST_F(LinkBodyTest, ProgressHasNoTimeFigureAtZeroPercent) {
    page.SetLength(1000);
    page.SetBytesRead(0);
    page.SetElapsedMs(9000);
    EXPECT_EQ(page.FormatProgress(), "Reading /dir/page.html (0%)");
    page.SetBytesRead(500);
    EXPECT_NE(page.FormatProgress().find("50% - "), std::string::npos) << page.FormatProgress();
    page.SetLength(0);
    EXPECT_EQ(page.FormatProgress().rfind("Reading /dir/page.html (", 0), 0u);
}

}  // namespace
