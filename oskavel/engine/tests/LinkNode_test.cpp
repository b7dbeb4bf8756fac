/*
 * Checks how a link node turns an address into a server, a label and a local file name, and how
 * pending counts, filtering and inclusion travel between a node and its parent. Tests on the
 * common fixture get an emptied save folder and a fake engine; they steer nodes by changing the
 * engine's options, save folder or filter, and then read the node's getters. Two tests swap a
 * global engine or icon source for a local one and must put the former back. Status texts and
 * content sniffing are static functions, checked from tables without an engine.
 */
#include "oskavel/engine/crawl/LinkNode.h"
#include "FakeLinkEngine.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class LinkNodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testfiles::testFolder("oskavel-link");
        // A run that was cut short may have left files here, and a node that finds a local file
        // takes its time from it. Removing a folder that does not exist is no error.
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine.saveDir = dir.string();
    }
    // Runs after a failed ASSERT too, since that only leaves the test body.
    void TearDown() override { fs::remove_all(dir); }

    // A root at url with children made from the urls (owned by the root).
    std::unique_ptr<CLinkNode> Root(const std::string& url) { return MakeRootLink(url); }
    // The pointer is borrowed: it is valid no longer than the root that owns the tree.
    CLinkNode* Child(CLinkNode& parent, const std::string& url) { return MakeChildLink(parent, url); }

    // A fixture member, so it outlives the nodes that a test body holds as locals.
    FakeLinkEngine engine;
    fs::path dir;
};

// ---- local paths ----

struct LocalPathCase {
    const char* name;
    const char* text;
    // Value for kOptKeepLayout. When false, just the last segment is used: "srv/dir/x.gif" is
    // saved as "x.gif".
    bool keepLayout;
    const char* expected;  // below the save folder; null: refused
};

// LinkNodeTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class MakeLocalPathTest : public LinkNodeTest, public ::testing::WithParamInterface<LocalPathCase> {};

TEST_P(MakeLocalPathTest, StaysBelowTheSaveFolder) {
    const LocalPathCase& c = GetParam();
    engine.SetOption(kOptKeepLayout, c.keepLayout);
    CLinkNode link;
    const bool ok = link.MakeLocalPath(c.text);
    if (!c.expected) {
        EXPECT_FALSE(ok);
        // A refusal must also leave the path empty, so that nobody picks up a half-built name.
        EXPECT_EQ(link.GetLocalPath(), "");
        return;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(link.GetLocalPath(), dir.string() + "/" + c.expected);
    const std::string normal = fs::path(link.GetLocalPath()).lexically_normal().string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test on
    // the path with ".." resolved. The closing slash keeps a sibling folder whose name merely
    // begins the same from passing.
    EXPECT_EQ(normal.rfind(dir.string() + "/", 0), 0u) << normal;
}

// Escapes are decoded before segments are judged, so "%2e%2e" and ".." both end as "__", and a
// backslash separates like a slash. Single dots and empty segments vanish; "./." therefore has
// nothing left and is refused, while "srv/a/" ends in a folder and gets default.html. The
// control-character literal is split because the "b" would otherwise be read as a further hex
// digit of \x7f.
const LocalPathCase kLocalPathCases[] = {
    {"Plain", "srv/a/b.html", true, "srv/a/b.html"},
    {"FolderGetsDefault", "srv/a/", true, "srv/a/default.html"},
    {"QueryKeptAsUnderscore", "srv/p?x=1?y", true, "srv/p_x=1_y"},
    {"BlankDecoded", "srv/a%20b.html", true, "srv/a b.html"},
    {"SpecialCharacters", "srv/a*b|c<d>e\"f'g", true, "srv/a_b_c_d_e_f_g"},
    {"DotDotNeutralised", "srv/../../etc/passwd", true, "srv/__/__/etc/passwd"},
    {"EncodedDotDot", "srv/%2e%2e/%2E%2e/x", true, "srv/__/__/x"},
    {"EncodedDot", "srv/%2e/x", true, "srv/x"},
    {"BackslashDotDot", "srv/a\\..\\..\\b", true, "srv/a/__/__/b"},
    {"DotAndEmptySegmentsDropped", "srv/./a//b", true, "srv/a/b"},
    {"LeadingSlash", "/abs/path", true, "abs/path"},
    {"ControlCharacters",
     "srv/a\x01\x1f\x7f"
     "b",
     true, "srv/a___b"},
    {"OnlyDotDot", "..", true, "__"},
    {"FlatKeepsName", "srv/dir/x.gif", false, "x.gif"},
    {"FlatFolderIsDefault", "srv/dir/", false, "default.html"},
    {"FlatDotDot", "srv/dir/..", false, "__"},
    {"Empty", "", true, nullptr},
    {"OnlyDots", "./.", true, nullptr},
};

// The names become part of the test names, so each must be unique and hold just letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, MakeLocalPathTest, ::testing::ValuesIn(kLocalPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkNodeTest, NoSaveFolderNoLocalPath) {
    // Undoes what SetUp set: the text below would be accepted if there were a folder to put it in.
    engine.saveDir.clear();
    CLinkNode link;
    EXPECT_FALSE(link.MakeLocalPath("srv/a.html"));
    EXPECT_EQ(link.GetLocalPath(), "");
}

TEST_F(LinkNodeTest, SetUrlSplitsAndNamesTheLocalFile) {
    CLinkNode link;
    ASSERT_TRUE(link.Init("http://Host:8080/dir/page.html?q=1#top", 2));
    EXPECT_EQ(link.GetServer(), "Host");
    EXPECT_EQ(link.GetPort(), 8080);
    EXPECT_EQ(link.GetObjectPath(), "/dir/page.html?q=1");  // the fragment is never sent
    EXPECT_EQ(link.GetPlainPath(), "/dir/page.html");
    EXPECT_EQ(link.GetUrlAsFound(), "http://Host:8080/dir/page.html?q=1#top");
    // "?" becomes "_", and the page's extension stays last so that a browser takes it as one;
    // the name no longer reads back as the address, so it carries the address's tag.
    EXPECT_EQ(link.GetLocalPath(), dir.string() + "/Host/dir/page.html_q=1~46c18468.html");
    EXPECT_EQ(link.GetLabel(), "Host/dir/page.html?q=1");
    EXPECT_EQ(link.GetFlags(), std::uint32_t(kLinkIncluded));
    EXPECT_EQ(link.GetRetriesLeft(), 4);

    // A name that reads back as its address is kept as it is; the anchor is no part of it.
    CLinkNode plain;
    ASSERT_TRUE(plain.Init("http://Host:8080/dir/page.html#top", 0));
    EXPECT_EQ(plain.GetLocalPath(), dir.string() + "/Host/dir/page.html");

    CLinkNode bare;
    EXPECT_TRUE(bare.Init("example.com/", 0));
    EXPECT_EQ(bare.GetUrl(), "http://example.com/");
    EXPECT_FALSE(bare.SetUrl("ftp://example.com/x"));
    // The refused text is stored all the same, so after a failed SetUrl the address and the server
    // can belong to different URLs. Callers have to look at the result.
    EXPECT_EQ(bare.GetUrl(), "ftp://example.com/x");
    EXPECT_EQ(bare.GetServer(), "example.com");  // unchanged by a failed parse
}

// ---- local times and If-Modified-Since ----

TEST_F(LinkNodeTest, LocalFileTimeAndIfModifiedSince) {
    fs::create_directories(dir / "srv");
    // The temporary stream closes at the end of this statement. Were it still open, its late write
    // could replace the time set below.
    std::ofstream(dir / "srv" / "a.html") << "x";
    const auto when = std::chrono::system_clock::from_time_t(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
    ASSERT_TRUE(SetFileTimes((dir / "srv" / "a.html").string(), when));

    // Resuming objects of unknown kind: the local time is known, no date to send.
    CLinkNode resumed;
    resumed.Init("http://srv/a.html", 1);
    EXPECT_EQ(resumed.GetLocalTime(), when);
    plat::TDateTime date = 0;
    DateStatus status;
    EXPECT_FALSE(resumed.GetIfModifiedSince(date, status));

    engine.SetOption(kOptResume, false);
    CLinkNode link;
    link.Init("http://srv/a.html", 1);
    ASSERT_TRUE(link.GetIfModifiedSince(date, status));
    std::string headers;
    link.AppendIfModifiedSince(headers);
    EXPECT_EQ(headers, "");  // only for a local-copy read
    link.SetFlags(kLinkLocalCopy);
    link.AppendIfModifiedSince(headers);
    EXPECT_EQ(headers, "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n");

    // The later date wins.
    link.SetIfModifiedSince(date - 1);
    plat::TDateTime after = 0;
    link.GetIfModifiedSince(after, status);
    EXPECT_EQ(after, date);
    link.SetIfModifiedSince(date + 1);
    link.GetIfModifiedSince(after, status);
    EXPECT_EQ(after, date + 1);

    // The file is still on disk with its time set; with saving off the node reports no local time
    // at all.
    engine.SetOption(kOptSave, false);
    CLinkNode unsaved;
    unsaved.Init("http://srv/a.html", 1);
    EXPECT_EQ(unsaved.GetLocalTime(), FileTime{});
}

// ---- labels, pending counts, hops ----

TEST_F(LinkNodeTest, LabelsShowTitleAndPendingCount) {
    auto root = Root("http://srv/");
    CLinkNode* child = Child(*root, "http://srv/a.html");
    EXPECT_EQ(root->GetLabel(), "srv/");
    // Counted on the child and on its parent, so the matching false call below has to bring both
    // labels back.
    child->AdjustPendingCount(true);
    EXPECT_EQ(child->GetLabel(), "srv/a.html (1)");
    EXPECT_EQ(root->GetLabel(), "srv/ (1)");
    child->AdjustPendingCount(false);
    EXPECT_EQ(root->GetLabel(), "srv/");

    root->SetTitle("Home");
    root->UpdateLabel();
    EXPECT_EQ(root->GetLabel(), "Home");
    engine.SetOption(kOptLabelByTitle, false);
    // The tree has two nodes but the result is 1: the root goes from "Home" back to its address,
    // while the untitled child's label stays the same.
    EXPECT_EQ(root->RelabelTree(), 1);
    EXPECT_EQ(root->GetLabel(), "srv/");

    CLinkNode empty;
    EXPECT_EQ(empty.GetLabel(), "No URL selected");
}

// Eight threads add 1000 each to one page, and each addition also reaches the root. A lost update
// on either node would leave its count below 8000.
TEST_F(LinkNodeTest, PendingCountsOfManyWorkersLoseNothing) {
    auto root = Root("http://srv/");
    CLinkNode* page = Child(*root, "http://srv/a.html");
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) page->AdjustPendingCount(true);
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(page->GetPendingChildren(), 8000);
    EXPECT_EQ(root->GetPendingChildren(), 8000);
    EXPECT_EQ(root->GetLabel(), "srv/ (8000)");
}

TEST_F(LinkNodeTest, TextsAreReadWholeWhileReplaced) {
    CLinkNode link;
    // The two addresses differ in server, letter and length (211 and 313 characters), so a mixture
    // of them equals neither.
    const std::string a = "http://srv/" + std::string(200, 'a');
    const std::string b = "http://other/" + std::string(300, 'b');
    link.Init(a, 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) link.SetUrl(i % 2 ? a : b);
        done = true;
    });
    int torn = 0;
    while (!done) {
        // Address and label come from two separate calls with a possible SetUrl in between, so
        // each is compared with both candidates and not with the other.
        const std::string url = link.GetUrl();
        const std::string label = link.GetLabel();
        if (url != a && url != b) ++torn;
        if (label != a.substr(7) && label != b.substr(7)) ++torn;
    }
    // The writer uses the local link, and destroying a thread that was not joined would end the
    // program.
    writer.join();
    EXPECT_EQ(torn, 0);
}

TEST_F(LinkNodeTest, ServerHopsCountServerChanges) {
    auto root = Root("http://a/");
    CLinkNode* b = Child(*root, "http://b/x");
    CLinkNode* b2 = Child(*b, "http://b/y");
    CLinkNode* a = Child(*b2, "http://a/z");
    // The servers run a, b, b, a. Staying on b costs nothing, leaving a and coming back to it
    // costs one each, hence 2.
    EXPECT_EQ(a->GetServerHops(), 2);
    EXPECT_EQ(b2->GetServerHops(), 1);
    EXPECT_EQ(root->GetServerHops(), 0);
    EXPECT_EQ(a->GetRootUrl(), "http://a/");
    EXPECT_EQ(a->GetRootServer(), "a");

    // A deep chain is walked without recursion.
    CLinkNode* deep = a;
    // Starts on server a and alternates c, a, c, so each of the 5000 new links is one more change
    // on top of the 2 before.
    for (int i = 0; i < 5000; ++i) deep = Child(*deep, i % 2 ? "http://a/d" : "http://c/d");
    EXPECT_EQ(deep->GetServerHops(), 2 + 5000);
}

// ---- filtering ----

TEST_F(LinkNodeTest, FilterSetsReasonAndRefilterClearsPendingOnly) {
    bool pass = false;
    // Captures pass by reference, so flipping it later changes the verdict. The reason is written
    // even when the link passes, which is why the info text is checked to be empty after
    // refiltering.
    engine.filter = [&](CLinkNode&, std::string& reason) {
        reason = "Too deep";
        return pass;
    };
    auto root = Root("http://srv/");
    CLinkNode* pending = Child(*root, "http://srv/a");
    CLinkNode* done = Child(*root, "http://srv/b");
    pending->AdjustPendingCount(true);
    done->AdjustPendingCount(true);
    root->ApplyFilter();  // the root always passes
    EXPECT_FALSE(root->HasFlag(kLinkFiltered));
    pending->ApplyFilter();
    done->ApplyFilter();
    pending->ApplyFilter();  // already filtered: counted once
    EXPECT_TRUE(pending->HasFlag(kLinkFiltered));
    EXPECT_EQ(pending->GetInfoText(), "Too deep");
    EXPECT_FALSE(pending->IsDownloadable());
    // The root stood at 2, one from each child. Each link gives its one back when first filtered;
    // a second deduction for the repeated call would make this -1.
    EXPECT_EQ(root->GetPendingChildren(), 0);

    done->SetStatus(kStatusComplete);
    pass = true;
    EXPECT_TRUE(root->RefilterPending());
    EXPECT_FALSE(pending->HasFlag(kLinkFiltered));
    EXPECT_EQ(pending->GetInfoText(), "");
    EXPECT_TRUE(pending->IsDownloadable());
    EXPECT_TRUE(done->HasFlag(kLinkFiltered));  // not pending: left as it is
    // From 0 back to 1: the released link is counted again, the completed one is not.
    EXPECT_EQ(root->GetPendingChildren(), 1);
}

TEST_F(LinkNodeTest, VisibilityOverlayAndInclusion) {
    auto root = Root("http://srv/");
    CLinkNode* child = Child(*root, "http://srv/a");
    EXPECT_EQ(child->GetOverlay(), 0);
    child->SetStatus(kStatusComplete);
    EXPECT_EQ(child->GetOverlay(), 2);
    child->SetStatus(kStatusFailed);
    EXPECT_EQ(child->GetOverlay(), 3);
    child->SetFlags(kLinkUnchanged);
    EXPECT_EQ(child->GetOverlay(), 5);
    // Has to go before the inclusion check below, which expects the same overlay 5 and would
    // otherwise pass because of this flag.
    child->ClearFlags(kLinkUnchanged);

    root->SetIncluded(false);
    // The call was made on the root; the child follows its parent both ways.
    EXPECT_FALSE(child->HasFlag(kLinkIncluded));
    EXPECT_EQ(child->GetOverlay(), 5);
    root->SetIncluded(true);
    EXPECT_TRUE(child->HasFlag(kLinkIncluded));

    child->SetFlags(kLinkFiltered);
    EXPECT_TRUE(child->IsVisible());
    engine.SetOption(kOptShowFiltered, false);
    EXPECT_FALSE(child->IsVisible());
    EXPECT_TRUE(root->IsVisible());
}

TEST_F(LinkNodeTest, QueueMarkRefusesASecondQueueing) {
    // The crawl's own queueing, on a queue that is stopped so that nothing is fetched.
    CCrawlEngine crawl;
    // The checks below are EXPECT and not ASSERT: leaving early would skip the restore and keep
    // the global engine pointing at a destroyed local.
    CLinkEngine* previous = SetLinkEngine(&crawl);
    crawl.StopCrawl(true);
    {
        auto root = Root("http://srv/");
        EXPECT_TRUE(crawl.Enqueue(root.get()));
        EXPECT_FALSE(crawl.Enqueue(root.get()));
        root->SetStatus(kStatusReading);
        // A change of status does not lift the mark; ReleaseQueueClaim does.
        EXPECT_FALSE(crawl.Enqueue(root.get()));
        EXPECT_EQ(crawl.GetQueue().GetCount(), 1);
        root->ReleaseQueueClaim();
        EXPECT_TRUE(crawl.Enqueue(root.get()));
        // Releasing the claim does not take out the earlier entry, so the same link is now queued
        // twice.
        EXPECT_EQ(crawl.GetQueue().GetCount(), 2);
        EXPECT_TRUE(crawl.GetQueue().WaitForThreads(5000));
        // The queue was given bare pointers to the root, which is destroyed at the end of this
        // block, so it is emptied first.
        crawl.GetQueue().Clear();
    }
    SetLinkEngine(previous);
}

struct IconSource : CLinkIconSource {
    std::vector<std::pair<std::string, bool>> asked;
    int GetIconIndex(const std::string& path, bool open) override {
        asked.emplace_back(path, open);
        // Two different answers show which query filled which image.
        return open ? 7 : 6;
    }
};

TEST_F(LinkNodeTest, ImagesComeFromTheIconSource) {
    auto link = Root("http://srv/a.gif?x=1");
    int image = -1, selected = -1;
    link->GetImages(image, selected);
    EXPECT_EQ(image, 0);
    IconSource icons;
    CLinkIconSource* previous = SetLinkIconSource(&icons);
    link->GetImages(image, selected);
    // Restored before the checks, since the ASSERT below may return while the global still points
    // at the local source.
    SetLinkIconSource(previous);
    EXPECT_EQ(image, 7);
    EXPECT_EQ(selected, 6);
    ASSERT_EQ(icons.asked.size(), 2u);
    // The query string is cut off, so the path ends in its extension.
    EXPECT_EQ(icons.asked[0].first, "/a.gif");
}

TEST_F(LinkNodeTest, OpenInShellFileAddressOrHttpOnly) {
    testsupport::ScriptedUi ui;
    auto link = Root("http://srv/a b.html");
    // The answer has to be waiting before OpenInShell puts up its box.
    ui.AnswerBox(plat::IDOK);
    EXPECT_FALSE(link->OpenInShell(true));
    auto boxes = ui.CallsOf(testsupport::UiCall::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The local file:\n\n" + link->GetLocalPath() +
                                 "\n\ncould not be found. Try re-running the download with different filter "
                                 "settings to ensure this URL is included.");

    fs::create_directories(dir / "srv");
    std::ofstream(dir / "srv" / "a b.html") << "x";
    EXPECT_TRUE(link->OpenInShell(true));
    EXPECT_TRUE(link->OpenInShell(false));
    link->SetUrl("javascript:alert(1)");
    // Refused without reaching the shell, as the count of 2 below confirms.
    EXPECT_FALSE(link->OpenInShell(false));
    auto shell = ui.CallsOf(testsupport::UiCall::ShellExecute);
    ASSERT_EQ(shell.size(), 2u);
    // The local path is turned into a file address with its blank escaped, whereas the web address
    // is handed over as it was found.
    EXPECT_EQ(shell[0].text, "file://" + dir.string() + "/srv/a%20b.html");
    EXPECT_EQ(shell[1].text, "http://srv/a b.html");
}

// ---- status texts and kinds ----

struct StatusTextCase {
    unsigned code;
    const char* text;
};

class HttpStatusTextTest : public ::testing::TestWithParam<StatusTextCase> {};

// Codes with a known name give that name. Others are classed by their hundreds, with a leading
// blank and the number: 418 gives " Request error, 418". Codes such as 99 and 700 fall outside the
// classes.
TEST_P(HttpStatusTextTest, NameOrClass) {
    EXPECT_EQ(CLinkNode::HttpStatusText(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpStatusTextTest,
    ::testing::Values(
        StatusTextCase{203, "HTTP_STATUS_PARTIAL"}, StatusTextCase{204, "HTTP_STATUS_NO_CONTENT"},
        StatusTextCase{300, "HTTP_STATUS_AMBIGUOUS"}, StatusTextCase{404, "HTTP_STATUS_NOT_FOUND"},
        StatusTextCase{407, "HTTP_STATUS_PROXY_AUTH_REQ"}, StatusTextCase{410, "HTTP_STATUS_GONE"},
        StatusTextCase{504, "HTTP_STATUS_GATEWAY_TIMEOUT"}, StatusTextCase{201, " Success, 201"},
        StatusTextCase{305, " Information, 305"}, StatusTextCase{418, " Request error, 418"},
        StatusTextCase{599, " Server error, 599"}, StatusTextCase{99, " Unknown, 99"},
        StatusTextCase{700, " Unknown, 700"}),
    [](const auto& info) { return std::to_string(info.param.code); });

struct SniffCase {
    const char* name;
    std::string bytes;
    ObjectKind kind;
    const char* mime;
};

class SniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTest, FirstThreeBytes) {
    // Starts at a value that no row expects, so the function has to write a kind even for empty
    // input.
    ObjectKind kind = KindUnknown;
    std::string mime;
    CLinkNode::SniffBytes(GetParam().bytes, kind, mime);
    EXPECT_EQ(kind, GetParam().kind);
    EXPECT_EQ(mime, GetParam().mime);
}

// Three bytes decide, and letter case is ignored for the HTML mark: "<hT" is enough, "<h" is too
// short and "<body" does not match. What is not recognised is reported as binary.
INSTANTIATE_TEST_SUITE_P(
    Table, SniffTest,
    ::testing::Values(SniffCase{"Html", "<html>", KindHtml, "text/html"},
                      SniffCase{"HtmlAnyCase", "<HTML", KindHtml, "text/html"},
                      SniffCase{"Head", "<hT", KindHtml, "text/html"},
                      SniffCase{"Flash", "FWS\x06", KindFlash, "application/x-shockwave-flash"},
                      SniffCase{"CompressedFlash", "CWS\x06", KindFlash, "application/x-shockwave-flash"},
                      SniffCase{"Short", "<h", KindBinary, "binary"},
                      SniffCase{"Empty", "", KindBinary, "binary"},
                      SniffCase{"OtherTag", "<body", KindBinary, "binary"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkNodeTest, SniffLocalFileRewinds) {
    const fs::path file = dir / "movie";
    std::ofstream(file, std::ios::binary) << "FWS\x05rest";
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Has no address, so the kind can come from the file's bytes alone.
    CLinkNode link;
    link.SniffObjectKind(f);
    EXPECT_EQ(link.GetKind(), KindFlash);
    EXPECT_EQ(link.GetMimeType(), "application/x-shockwave-flash");
    // The position is back at the start, so that whoever reads the file next gets it whole.
    EXPECT_EQ(std::ftell(f), 0);
    std::fclose(f);
}

TEST_F(LinkNodeTest, RequestFlagsFollowTheCacheOption) {
    EXPECT_EQ(GetRequestFlags(), 0x24610400u);
    engine.SetOption(kOptWriteInternetCache, true);
    // The two values differ in the single bit 0x04000000, which is set while the option is off.
    EXPECT_EQ(GetRequestFlags(), 0x20610400u);
}

}  // namespace
