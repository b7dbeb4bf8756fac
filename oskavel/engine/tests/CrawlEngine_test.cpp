// The crawl engine without workers: the visited-URL map, redirects, settings, request
// headers, totals and summary, the worker status table and saved filters.
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/OutputFile.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/crawl/ThreadStatus.h"
#include "platform/core/Registry.h"

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Atomic because RegisterLink deletes surplus objects on whichever thread called it.
std::atomic<int> g_deleted{0};

// Counts destructions, which shows whether RegisterLink threw away a duplicate or kept the object
// it was given.
class CountedLink : public CLinkNode {
  public:
    explicit CountedLink(const std::string& url) { Init(url, 1); }
    ~CountedLink() override { ++g_deleted; }
};

class CrawlEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousLinkEngine = SetLinkEngine(&engine);
        g_deleted = 0;
        engine.GetLinkMap().RemoveAll();
        engine.ClearRedirects();
    }
    void TearDown() override {
        // The map holds plain pointers and RemoveAll does not delete what they point to. Each test
        // frees its own objects, and emptying the map keeps their addresses from reaching the next
        // test.
        engine.GetLinkMap().RemoveAll();
        SetLinkEngine(previousLinkEngine);
    }

    CCrawlEngine& engine = GetCrawlEngine();
    CLinkEngine* previousLinkEngine = nullptr;
};

// ---- visited-URL map ----

struct MapCase {
    const char* name;
    const char* known;     // registered first
    const char* redirect;  // known redirected here ("" = none)
    const char* found;     // the address a page links to
    bool sameObject;       // found gives the known object
};

class UrlMapTest : public CrawlEngineTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(UrlMapTest, RegisterGivesTheKnownObject) {
    const MapCase& c = GetParam();
    CLinkNode* first = new CountedLink(c.known);
    // RegisterLink takes the pointer by reference. For a new address it stores the object and
    // returns true. For a known one it deletes the object passed in, points the variable at the
    // known object and returns false.
    ASSERT_TRUE(engine.RegisterLink(first));
    if (*c.redirect) {
        // The map entry was made under the old address and SetUrl does not move it. RecordRedirect
        // is what makes the object reachable under the new address too.
        first->SetUrl(c.redirect);
        engine.RecordRedirect(c.known, c.redirect);
    }
    std::string target = c.found;
    // The same string is input and output. With no redirect recorded it must stay as it was,
    // because the result is ignored and the string is used next.
    engine.FindRedirect(target, target);
    CLinkNode* second = new CountedLink(target);
    const bool stored = engine.RegisterLink(second);
    if (c.sameObject) {
        EXPECT_FALSE(stored);
        // second now equals first, so the single delete at the end frees the one object left. In
        // the other branch both exist and second is deleted on its own.
        EXPECT_EQ(second, first);
        EXPECT_EQ(g_deleted, 1);
    } else {
        EXPECT_TRUE(stored);
        EXPECT_NE(second, first);
        EXPECT_EQ(g_deleted, 0);
        delete second;
    }
    delete first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlMapTest,
    ::testing::Values(MapCase{"SameAddress", "http://h/a", "", "http://h/a", true},
                      MapCase{"FoundWithFragment", "http://h/a", "", "http://h/a#part", true},
                      MapCase{"KnownWithFragment", "http://h/a#top", "", "http://h/a#end", true},
                      MapCase{"CaseMatters", "http://h/a", "", "http://h/A", false},
                      MapCase{"LinkToRedirectedAddress", "http://h/old", "http://h/new", "http://h/old",
                              true},
                      MapCase{"LinkToRedirectTarget", "http://h/old", "http://h/new", "http://h/new#x", true},
                      MapCase{"OtherAddress", "http://h/a", "", "http://h/b", false}),
    [](const auto& info) { return std::string(info.param.name); });

class StringSource : public CLinkNode::CBodySource {
  public:
    explicit StringSource(std::string text) : text_(std::move(text)) {}
    unsigned Read(char* buffer, unsigned count) override {
        // Gives at most what is left, then 0 at the end. A 10-byte text read 4 bytes at a time
        // returns 4, 4, 2 and 0.
        const size_t n = std::min<size_t>(count, text_.size() - at_);
        std::copy_n(text_.data() + at_, n, buffer);
        at_ += n;
        return static_cast<unsigned>(n);
    }

  private:
    std::string text_;
    size_t at_ = 0;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CrawlEngineTest, RedirectsRecordedSinceTheLastPassGetTheirLinksMended) {
    QTemporaryDir dir;
    // The folder belongs to the shared engine, so it is remembered here and put back at the end,
    // before later tests use it.
    const std::string folderBefore = engine.GetSaveDirectory();
    engine.SetSaveDirectory(dir.path().toStdString() + "/");
    auto page = std::make_unique<CLinkNode>();
    ASSERT_TRUE(page->Init("http://h/page.html", 0));
    CLinkNode* registered = page.get();
    ASSERT_TRUE(engine.RegisterLink(registered));
    StringSource source("<a href=\"old.html\">old.html</a>");
    COutputFile out;
    ASSERT_TRUE(out.Open(page->GetLocalPath(),
                         COutputFile::modeCreate | COutputFile::modeWrite | COutputFile::typeBinary));
    // Scanning writes the page to the file and also registers the address it links to, which is
    // how the child can be looked up afterwards.
    ASSERT_TRUE(page->ScanHtmlPage(source, &out));
    // Closed before the file is read back and rewritten, so that all its bytes are on disk.
    ASSERT_TRUE(out.Close());
    CLinkNode* child = engine.FindLink("http://h/old.html");
    ASSERT_NE(child, nullptr);

    // The address changes without a recorded redirect, so the first UpdateMovedLinks must leave
    // the file alone. Only the recorded redirect starts a pass.
    child->SetUrl("http://h/new.html");
    engine.UpdateMovedLinks();  // no redirect recorded: no pass
    EXPECT_EQ(FileText(page->GetLocalPath()), "<a href=\"old.html\">old.html</a>");
    engine.RecordRedirect("http://h/old.html", "http://h/new.html");
    engine.UpdateMovedLinks();
    // The href is rewritten while the same words in the link's text stay, so the pass works on the
    // recorded link and not by replacing text.
    EXPECT_EQ(FileText(page->GetLocalPath()), "<a href=\"new.html\">old.html</a>");

    // The map still points at the page and its child. It is emptied before the page goes out of
    // scope.
    engine.GetLinkMap().RemoveAll();
    engine.SetSaveDirectory(folderBefore);
}

TEST_F(CrawlEngineTest, AliasesReachEveryAddressOfTheMap) {
    // Enough addresses that aliases join keys of every part of the map.
    CLinkMap& map = engine.GetLinkMap();
    std::vector<std::unique_ptr<CLinkNode>> objects;
    for (int i = 0; i < 100; ++i) {
        objects.push_back(std::make_unique<CountedLink>("http://h/o" + std::to_string(i)));
        map.SetAt(UrlMapKey(objects.back()->GetUrl()), objects.back().get());
    }
    CountedLink taken("http://h/taken");
    // Occupies n7 in advance, so that the loop meets one alias whose address already has an
    // object. That object must stay and be returned.
    map.SetAt(UrlMapKey("http://h/n7"), &taken);
    for (int i = 0; i < 100; ++i) {
        const std::string known = UrlMapKey("http://h/o" + std::to_string(i));
        const std::string second = UrlMapKey("http://h/n" + std::to_string(i));
        // An address stored already keeps its object.
        CLinkNode* expected = i == 7 ? &taken : objects[static_cast<size_t>(i)].get();
        EXPECT_EQ(map.AddAlias(known, second), expected) << i;
        EXPECT_EQ(engine.FindLink("http://h/n" + std::to_string(i) + "#x"), expected) << i;
    }
    // The first address is unknown but the second is stored, so the second's object comes back.
    // When neither is known the result is null and no entry is made.
    EXPECT_EQ(map.AddAlias(UrlMapKey("http://h/unknown"), UrlMapKey("http://h/n3")), objects[3].get());
    EXPECT_EQ(map.AddAlias(UrlMapKey("http://h/unknown"), UrlMapKey("http://h/none")), nullptr);
    EXPECT_EQ(engine.FindLink("http://h/none"), nullptr);
    // 100 objects, the one taken address and 99 new aliases make 200 entries, since n7 was there
    // already.
    EXPECT_EQ(map.GetCount(), 200);
    const std::vector<CLinkNode*> listed = map.GetObjects();
    // An object reachable by several addresses is listed once: 100 objects plus taken. The list is
    // ordered by pointer value.
    EXPECT_EQ(listed.size(), 101u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_NE(std::find(listed.begin(), listed.end(), &taken), listed.end());

    // Aliases made both ways at once between the same addresses finish.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // For i = 1 this pairs o1 with o10. Odd threads pass the pair one way round and
                // even threads the other, so code that locked two parts of the map in argument
                // order could block forever.
                const std::string a = UrlMapKey("http://h/o" + std::to_string(i % 100));
                const std::string b = UrlMapKey("http://h/o" + std::to_string((i * 7 + 3) % 100));
                if (t % 2)
                    map.AddAlias(a, b);
                else
                    map.AddAlias(b, a);
            }
        });
    for (auto& thread : threads) thread.join();
    // Every address used by the threads was stored before, so the aliases add no entries.
    EXPECT_EQ(map.GetCount(), 200);
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(engine.FindLink("http://h/o1"), nullptr);
}

TEST_F(CrawlEngineTest, RedirectsAreFoundOnlyUntilCleared) {
    std::string target;
    EXPECT_FALSE(engine.FindRedirect("http://h/old", target));
    engine.RecordRedirect("http://h/old", "http://h/new");
    // The fragment is ignored in the lookup, and the target comes back as it was recorded.
    ASSERT_TRUE(engine.FindRedirect("http://h/old#part", target));
    EXPECT_EQ(target, "http://h/new");
    EXPECT_FALSE(engine.FindRedirect("http://h/other", target));
    engine.ClearRedirects();
    EXPECT_FALSE(engine.FindRedirect("http://h/old", target));
}

// The default filter keeps the crawl on the root's server, told apart by name without regard
// to letter case, and follows the root when it moves to another server.
TEST_F(CrawlEngineTest, TheRootsServerFilterFollowsTheRoot) {
    // The filter tree belongs to the shared engine. It is saved as text here and loaded again at
    // the end.
    const std::string before = engine.GetFilterRoot().ToText();
    ASSERT_TRUE(LoadFilterTree(engine.GetFilterRoot(), ""));
    auto* root = new CLinkNode;
    ASSERT_TRUE(root->Init("http://Example.org/", 0));
    struct Holder : CTreeNode {
        std::string GetText() const override { return "document"; }
    } holder;  // a plain node above the root, as a document has
    ASSERT_TRUE(holder.AddChild(root));
    auto* page = new CLinkNode;
    ASSERT_TRUE(page->Init("http://example.ORG/a.html", 1));
    ASSERT_TRUE(root->AddChild(page));
    auto* other = new CLinkNode;
    ASSERT_TRUE(other->Init("http://other.org/b.html", 2));
    // Two levels below the root, so the check must climb past its parent to find the root's
    // server.
    ASSERT_TRUE(page->AddChild(other));
    auto passes = [&](CLinkNode* node) {
        std::string reason;
        return engine.PassesFilter(*node, reason);
    };
    EXPECT_TRUE(passes(root));
    EXPECT_TRUE(passes(page));
    EXPECT_FALSE(passes(other));
    // The filter is not loaded again after the move, and yet both answers flip. The root's server
    // is therefore read at each check and not stored with the filter.
    root->SetUrl("http://other.org/");
    EXPECT_FALSE(passes(page));
    EXPECT_TRUE(passes(other));
    other->SetUrl("http://EXAMPLE.org/c.html");
    root->SetUrl("http://example.org/");
    EXPECT_TRUE(passes(other));
    ASSERT_TRUE(LoadFilterTree(engine.GetFilterRoot(), before));
}

TEST_F(CrawlEngineTest, EightWorkersRegisteringOneAddressMakeOneObject) {
    for (int round = 0; round < 50; ++round) {
        // Drops the entry of the object deleted at the end of the previous round, which would
        // otherwise count as the known one.
        engine.GetLinkMap().RemoveAll();
        g_deleted = 0;
        // Each thread writes its own element, and the vector is read after the joins, so no lock
        // is needed.
        std::vector<CLinkNode*> got(8);
        std::atomic<int> stored{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                CLinkNode* node = new CountedLink("http://h/same#" + std::to_string(i));
                while (!go) std::this_thread::yield();
                if (engine.RegisterLink(node)) ++stored;
                got[static_cast<size_t>(i)] = node;
            });
        // Threads spin until this is set, so that their RegisterLink calls overlap as closely as
        // possible rather than running one by one as threads are created.
        go = true;
        for (auto& t : threads) t.join();
        ASSERT_EQ(stored, 1);
        // One object is stored, and the other seven are deleted by the calls that lost. Every
        // caller's pointer must then name the survivor.
        ASSERT_EQ(g_deleted, 7);
        for (CLinkNode* node : got) ASSERT_EQ(node, got[0]);
        ASSERT_EQ(engine.FindLink("http://h/same"), got[0]);
        delete got[0];
    }
}

// ---- settings, headers, texts ----

TEST_F(CrawlEngineTest, DefaultsAndCopiedSettings) {
    // A separate engine, so that defaults are not hidden by settings which other tests gave the
    // shared one.
    CCrawlEngine other;
    EXPECT_EQ(other.GetOptionFlags(), 16434397u);
    // The same value as the decimal number above, so a new engine starts with exactly the default
    // flags.
    EXPECT_EQ(CCrawlEngine::GetDefaultOptionFlags(), 0xFAC4DDu);
    EXPECT_EQ(other.GetThreads(), 2);
    EXPECT_EQ(other.GetMaxTotalTime(), 1800);
    EXPECT_EQ(other.GetRetries(), 4);
    EXPECT_EQ(other.GetGetRightThreshold(), 250);
    EXPECT_EQ(other.GetStopState(), StopRunning);

    SettingsBlock s;
    s.optionFlags = 0x8;
    s.username = "u";
    s.proxyUsername = "pu";
    // The password strings must come back exactly as given. SetSettings and CopySettings carry
    // them without converting them.
    s.password = "cDpx";
    s.proxyPassword = "cHA6eA==";
    s.threads = 7;
    s.saveFileTypes = "text/html;image/gif";
    s.maxTotalTime = 60;
    s.saveDirectory = "/tmp/x";
    s.userAgent = "Agent";
    s.objectDelay = 3;
    s.logFile = "/tmp/x.log";
    other.SetSettings(s);
    other.SetSoundFile("ding.wav");
    CCrawlEngine copy;
    copy.CopySettings(other);
    const SettingsBlock c = copy.GetSettings();
    EXPECT_EQ(c.optionFlags, 0x8u);
    EXPECT_EQ(c.username, "u");
    EXPECT_EQ(c.proxyUsername, "pu");
    EXPECT_EQ(c.password, "cDpx");
    EXPECT_EQ(c.proxyPassword, "cHA6eA==");
    EXPECT_EQ(c.threads, 7);
    EXPECT_EQ(c.saveFileTypes, "text/html;image/gif");
    EXPECT_EQ(c.maxTotalTime, 60);
    EXPECT_EQ(c.saveDirectory, "/tmp/x");
    EXPECT_EQ(c.userAgent, "Agent");
    EXPECT_EQ(c.objectDelay, 3);
    EXPECT_EQ(c.logFile, "/tmp/x.log");
    EXPECT_EQ(copy.GetSoundFile(), "");  // not part of the block

    // The thread count is held between 1 and 30, so 99 becomes 30 and 0 becomes 1.
    s.threads = 99;
    copy.SetSettings(s);
    EXPECT_EQ(copy.GetThreads(), 30);
    s.threads = 0;
    copy.SetSettings(s);
    EXPECT_EQ(copy.GetThreads(), 1);
}

TEST_F(CrawlEngineTest, OptionBits) {
    CCrawlEngine e;
    EXPECT_TRUE(e.TestOption(OptGentleStop));
    // ToggleOption returns the state after the change, hence false for an option that was on.
    EXPECT_FALSE(e.ToggleOption(OptGentleStop));
    EXPECT_FALSE(e.TestOption(OptGentleStop));
    EXPECT_TRUE(e.ToggleOption(OptGentleStop));
    e.SetOption(OptTimeLimit, true);
    // Bit 0x200 is not among the defaults, so setting the time limit adds exactly that bit and
    // clearing it gives the default number back.
    EXPECT_EQ(e.GetOptionFlags(), 16434397u | 0x200u);
    e.SetOption(OptTimeLimit, false);
    EXPECT_EQ(e.GetOptionFlags(), 16434397u);
}

struct AgentCase {
    const char* name;
    const char* agent;
    const char* headers;
};

class RequestHeaderTest : public ::testing::TestWithParam<AgentCase> {};

TEST_P(RequestHeaderTest, Block) {
    CCrawlEngine e;
    SettingsBlock s;
    s.userAgent = GetParam().agent;
    e.SetSettings(s);
    // The header block has to be built after the settings are written, since the agent text comes
    // from them.
    e.BuildRequestHeaders();
    EXPECT_EQ(e.GetRequestHeaders(), GetParam().headers);
}

// In the last case the carriage return and the line feed each become a space, which gives the two
// spaces in "Bot  Cookie: x". The whole text stays inside the User-Agent line.
INSTANTIATE_TEST_SUITE_P(Agents, RequestHeaderTest,
                         ::testing::Values(AgentCase{"Empty", "", "Accept: */*\r\nUser-Agent: Oskavel\r\n"},
                                           AgentCase{"Given", "Bot/1.0",
                                                     "Accept: */*\r\nUser-Agent: Bot/1.0\r\n"},
                                           AgentCase{"LineBreakCannotAddAHeader", "Bot\r\nCookie: x",
                                                     "Accept: */*\r\nUser-Agent: Bot  Cookie: x\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CrawlEngineTest, QueueTextAndBatch) {
    CCrawlEngine e;
    // With no crawl running the text counts the resume list, even when that list is empty.
    EXPECT_EQ(e.GetQueueText(), "0 to resume");
    CountedLink a("http://h/a"), b("http://h/b"), c("http://h/c");
    e.AddToResumeList(&a);
    e.AddToResumeList(&b);
    e.AddToResumeList(&c);
    EXPECT_EQ(e.GetQueueText(), "3 to resume");
    e.ClearResumeList();

    e.SetBatchList({"http://one/", "two.oskv"});
    std::string url;
    ASSERT_TRUE(e.NextBatchUrl(url));
    EXPECT_EQ(url, "http://one/");
    ASSERT_TRUE(e.NextBatchUrl(url));
    EXPECT_EQ(url, "two.oskv");
    EXPECT_FALSE(e.NextBatchUrl(url));
    // With false the list is kept and reading starts again at its first entry. With true the list
    // itself is emptied, so the next call finds nothing.
    e.ResetBatch(false);
    ASSERT_TRUE(e.NextBatchUrl(url));
    EXPECT_EQ(url, "http://one/");
    e.ResetBatch(true);
    EXPECT_FALSE(e.NextBatchUrl(url));
}

TEST_F(CrawlEngineTest, NothingStartsWhenDiallingIsRefusedOrTheRootIsExcluded) {
    CCrawlEngine e;
    CountedLink root("http://h/"), a("http://h/a"), b("http://h/b");
    e.AddToResumeList(&a);
    e.AddToResumeList(&b);
    // The refusal has to come before the resume list is used up: both objects must still be on it,
    // in order, and no worker may have been started.
    e.SetDialer([] { return false; });
    EXPECT_FALSE(e.StartCrawl(&root));
    EXPECT_EQ(e.GetResumeList(), (std::vector<CLinkNode*>{&a, &b}));
    EXPECT_EQ(e.GetQueue().GetRunningCount(), 0);

    e.SetDialer({});
    // A remaining resume list would be queued in place of the root, and the root's exclusion would
    // not be put to the test.
    e.ClearResumeList();
    root.SetIncluded(false);
    EXPECT_FALSE(e.StartCrawl(&root));
    EXPECT_EQ(e.GetQueue().GetCount(), 0);
    EXPECT_EQ(e.FindLink("http://h/"), &root);  // the root is known even when not fetched
}

TEST_F(CrawlEngineTest, NotificationsRunAtOnceOnTheWindowThreadAndQueuedFromOthers) {
    CCrawlEngine e;
    QObject window;
    std::vector<int> hints;
    e.NotifyViews(HintObjectChanged, nullptr);  // no window: nothing
    e.SetNotifyWindow(&window, [&](int hint, CLinkNode*) { hints.push_back(hint); });
    // Sent from the window's own thread, so the callback has run by the time the call returns and
    // the hint can be checked without an event loop.
    e.NotifyViews(HintObjectChanged, nullptr);
    EXPECT_EQ(hints, std::vector<int>{HintObjectChanged});
    // Joining shows that both calls returned without waiting for the window thread, which is
    // blocked in join at that moment. A call that waited for delivery would hang here.
    std::thread([&] {
        e.NotifyViews(HintChildAdded, nullptr);
        e.NotifyViews(HintCrawlFinished, nullptr);
    }).join();
    EXPECT_EQ(hints.size(), 1u);  // not before the window thread's event loop runs
    QCoreApplication::processEvents();
    EXPECT_EQ(hints, (std::vector<int>{HintObjectChanged, HintChildAdded, HintCrawlFinished}));
    // The hint is on its way but not delivered when the window is cleared, so it must be discarded
    // and the count stays at 3.
    std::thread([&] { e.NotifyViews(HintChildAdded, nullptr); }).join();
    e.SetNotifyWindow(nullptr, nullptr);  // cleared before delivery: dropped
    QCoreApplication::processEvents();
    EXPECT_EQ(hints.size(), 3u);
}

// A crawl's workers send thousands of notifications: they reach the window thread merged
// into few hand-offs, every one of them and in the order sent.
TEST_F(CrawlEngineTest, WorkerNotificationsArriveAllAndInOrder) {
    CCrawlEngine e;
    QObject window;
    std::vector<int> hints;
    e.SetNotifyWindow(&window, [&](int hint, CLinkNode*) { hints.push_back(hint); });
    // Filled by the worker alone and compared after the join, so it needs no lock.
    std::vector<int> sent;
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            const int hint = i % 2 ? HintChildAdded : HintObjectChanged;
            sent.push_back(hint);
            e.NotifyViews(hint, nullptr);
            // The pauses let the window thread catch up. The next hint then has to start a new
            // hand-off, while the hints between pauses pile up and are merged.
            if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        sent.push_back(HintCrawlFinished);
        e.NotifyViews(HintCrawlFinished, nullptr);
    });
    // The deadline turns a lost final hint into a failed comparison instead of an endless loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((hints.empty() || hints.back() != HintCrawlFinished) && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    EXPECT_EQ(hints, sent);
    e.SetNotifyWindow(nullptr, nullptr);
}

TEST_F(CrawlEngineTest, UrlLogGetsEachNewAddressOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(engine.OpenUrlLog(dir.path().toStdString()));
    CLinkNode* a = new CountedLink("http://h/a");
    CLinkNode* b = new CountedLink("http://h/b#x");
    // Equal to the first address apart from the fragment, so it is not logged. RegisterLink
    // deletes it and points the variable at a, which is why a and b alone are deleted below.
    CLinkNode* again = new CountedLink("http://h/a#y");
    EXPECT_TRUE(engine.RegisterLink(a));
    EXPECT_TRUE(engine.RegisterLink(b));
    EXPECT_FALSE(engine.RegisterLink(again));
    // Closing the log first makes sure its lines are in the file before it is read.
    CloseUrlLog();
    std::ifstream in(dir.path().toStdString() + "/oskavel_url.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Lines keep the address as the page gave it: the fragment of b is written, although the map
    // ignores it.
    EXPECT_EQ(text, "http://h/a\nhttp://h/b#x\n");
    delete a;
    delete b;
}

// ---- totals ----

TEST(TransferStatsTest, ZeroTotalsGiveZeroRates) {
    CTransferStats stats;
    EXPECT_EQ(stats.GetRate(), 0.0);
    EXPECT_EQ(stats.FormatSummary(),
              "0 links processed, 0 binary, 0 html. 0 failed, 0 skipped (unchanged), 0b downloaded in 0.0s. "
              "Data transfer rate: 0b/sec.");
    stats.AddTransfer(5000, 0);  // bytes but no read time yet
    EXPECT_EQ(stats.GetRate(), 0.0);
    // Dividing by the zero read time would put "nan" or "inf" into the text shown to the user.
    EXPECT_EQ(stats.FormatSummary().find("nan"), std::string::npos);
    EXPECT_EQ(stats.FormatSummary().find("inf"), std::string::npos);
}

TEST(TransferStatsTest, SummaryAndRateRing) {
    CTransferStats stats;
    // The argument tells whether the object was binary, so these three calls make one binary and
    // two html links.
    stats.CountProcessed(false);
    stats.CountProcessed(true);
    stats.CountProcessed(false);
    stats.CountFailed();
    stats.CountSkipped();
    stats.AddTransfer(2048, 1000);
    EXPECT_EQ(
        stats.FormatSummary(),
        "3 links processed, 1 binary, 2 html. 1 failed, 1 skipped (unchanged), 2.0Kb downloaded in 1.0s. "
        "Data transfer rate: 2.0Kb/sec.");
    // The first sample is 2048 bytes in 1000 ms, which is 2048 bytes a second.
    EXPECT_DOUBLE_EQ(stats.GetRate(), 2048.0);
    stats.AddTransfer(1000, 100);  // under 350 ms since the sample: no new one
    EXPECT_DOUBLE_EQ(stats.GetRate(), 2048.0);
    stats.AddTransfer(0, 400);  // now 1000 bytes in 500 ms since the sample
    // The second sample is 1000 bytes in 100 + 400 = 500 ms, or 2000 bytes a second. The rate is
    // the mean of the two samples, 2024.
    EXPECT_DOUBLE_EQ(stats.GetRate(), (2048.0 + 2000.0) / 2);
}

TEST(TransferStatsTest, NextCrawlSamplesAfresh) {
    CTransferStats stats;
    stats.AddTransfer(100000, 10000);
    EXPECT_DOUBLE_EQ(stats.GetRate(), 10000.0);
    // Reset must also clear the totals at which the last sample was taken. Measured from the old
    // 100000 bytes, the 1000 bytes that follow would give a negative difference.
    stats.Reset();
    EXPECT_EQ(stats.GetRate(), 0.0);
    stats.AddTransfer(1000, 500);  // below the last crawl's sample
    // 1000 bytes in 500 ms.
    EXPECT_DOUBLE_EQ(stats.GetRate(), 2000.0);
}

TEST(TransferStatsTest, ConcurrentUpdatesLoseNothing) {
    CTransferStats stats;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                stats.AddTransfer(1, 1);
                stats.CountProcessed(i % 2 == 0);
            }
        });
    for (auto& t : threads) t.join();
    // 8 threads with 10000 calls of 1 byte and 1 ms give 80000. Whole numbers of this size are
    // exact in a double, so a single lost update would show.
    EXPECT_EQ(stats.GetBytes(), 80000.0);
    EXPECT_EQ(stats.GetElapsed(), 80000.0);
    EXPECT_EQ(stats.GetLinksProcessed(), 80000);
    // Even values of i count as binary, which is half of each thread's 10000 calls.
    EXPECT_EQ(stats.GetBinary(), 40000);
}

TEST(TickCountTest, SixtyFourBitsAndSteady) {
    // Milliseconds of the steady clock: neither a wall clock (which a test or the user may
    // set) nor a 32-bit count that wraps after 49 days.
    static_assert(sizeof(GetTickCount64()) == 8);
    const std::int64_t a = GetTickCount64();
    // Read straight after the first value. Both clocks must agree to within 5 ms, so they share
    // the same starting point and not just the same speed.
    const std::int64_t steady = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t b = GetTickCount64();
    EXPECT_LE(std::abs(steady - a), 5);
    EXPECT_GE(b - a, 20);
    // The wide upper bound allows for a busy machine but still catches a count in a finer unit
    // than milliseconds.
    EXPECT_LT(b - a, 2000);
}

// ---- worker status table ----

TEST(ThreadStatusTest, CollectTellsChangesOnce) {
    CThreadStatusTable table;
    // Starts with a text of its own to show that Collect leaves the output alone when it returns
    // false.
    std::vector<std::string> out{"untouched"};
    EXPECT_FALSE(table.Collect(out));
    EXPECT_EQ(out, std::vector<std::string>{"untouched"});
    // Indexes count from 0 and the shown numbers from 1, so index 0 appears as "1:".
    table.Set(0, "Initialising thread");
    table.Set(1, "Downloading /a");
    EXPECT_TRUE(table.Collect(out));
    EXPECT_EQ(out, (std::vector<std::string>{"1: Initialising thread", "2: Downloading /a"}));
    EXPECT_FALSE(table.Collect(out));
}

TEST(ThreadStatusTest, GapsInWorkerIndexesStayInsideTheArray) {
    CThreadStatusTable table;
    // Setting index 4 first makes the table grow to five rows. Rows that were never set come out
    // as empty texts without a number.
    table.Set(4, "Thread ended");
    table.Set(1, "Requesting x...");
    std::vector<std::string> out;
    ASSERT_TRUE(table.Collect(out));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[1], "2: Requesting x...");
    EXPECT_EQ(out[4], "5: Thread ended");
    EXPECT_EQ(out[0], "");
    // Clearing the last row counts as a change. Empty rows at the end are left out, so the output
    // shrinks from five to two, while the empty row 0 stays to keep the positions right.
    table.Set(4, "");
    ASSERT_TRUE(table.Collect(out));
    EXPECT_EQ(out, (std::vector<std::string>{"", "2: Requesting x..."}));
}

TEST(ThreadStatusTest, OnlyWorkersSetTexts) {
    // The index -1 marks this thread as no worker, so its SetThreadStatus call below must not
    // touch the table.
    SetStatusTlsIndex(-1);
    ThreadStatusTable().RemoveAll();
    std::vector<std::string> out;
    // Takes any change still waiting after RemoveAll, so that a true result later could come only
    // from the call under test.
    ThreadStatusTable().Collect(out);
    SetThreadStatus("not a worker");
    EXPECT_FALSE(ThreadStatusTable().Collect(out));
    std::thread([] {
        SetStatusTlsIndex(2);
        SetThreadStatus("Downloading /x");
    }).join();
    ASSERT_TRUE(ThreadStatusTable().Collect(out));
    EXPECT_EQ(out.back(), "3: Downloading /x");
    // The index set inside the thread belongs to that thread and does not show here.
    EXPECT_EQ(GetStatusTlsIndex(), -1);
    ThreadStatusTable().RemoveAll();
}

// A numbered status of a link object reaches the worker's row as the table's text.
TEST(ThreadStatusTest, TheEnginesNumberedStatusIsTheTablesText) {
    SetStatusTlsIndex(-1);
    ThreadStatusTable().RemoveAll();
    CCrawlEngine engine;
    std::thread([&engine] {
        SetStatusTlsIndex(0);
        // Called through the base class CLinkEngine, with a string number in place of a text.
        static_cast<CLinkEngine&>(engine).SetWorkerStatusRes(kStrReceivedResponse);
    }).join();
    std::vector<std::string> out;
    ASSERT_TRUE(ThreadStatusTable().Collect(out));
    // Compared with the string table and then with the literal text, so that a wrong entry in the
    // table is noticed too.
    EXPECT_EQ(out.back(), "1: " + LoadResString(kStrReceivedResponse));
    EXPECT_EQ(out.back(), "1: Received response");
    ThreadStatusTable().RemoveAll();
}

// ---- saved filters ----

void SaveFilter(const std::string& name, const std::string& text) {
    const std::string key = std::string(kOskavelRegistryKey) + "\\Saved Filters";
    // The key is created first so that the value has a place to go, whichever test saves a filter
    // first.
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, key);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, key, name, plat::RegValue::String(text));
}

std::string LastFilterName() {
    plat::RegValue v;
    // The result of the query is ignored: if no name has been stored, the data of a newly made
    // value is returned.
    plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, std::string(kOskavelRegistryKey) + "\\General",
                                "Last Filter Name", v);
    return v.data;
}

TEST(LoadSavedFilterTest, GoodTextReplacesTheTree) {
    CCrawlEngine e;
    // Starts from a different tree, so the test can tell replacing it from adding to it.
    LoadFilterTree(e.GetFilterRoot(), "{9;0;1}");
    SaveFilter("Pages", "{6;0;2}{5;0;1;a,b}");
    ASSERT_TRUE(e.LoadSavedFilter("Pages"));
    std::string text;
    e.GetFilterRoot().ToText(text);
    // The expected text comes from loading the same string into a separate root, so the comparison
    // does not depend on how ToText writes a tree.
    CNoFilter expected;
    LoadFilterTree(expected, "{6;0;2}{5;0;1;a,b}");
    EXPECT_EQ(text, expected.ToText());
    EXPECT_EQ(LastFilterName(), "Pages");
}

struct BadFilterCase {
    const char* name;
    const char* saved;  // nullptr: no such value
};

class LoadSavedFilterRefusedTest : public ::testing::TestWithParam<BadFilterCase> {};

TEST_P(LoadSavedFilterRefusedTest, TreeUnchanged) {
    CCrawlEngine e;
    LoadFilterTree(e.GetFilterRoot(), "{9;0;1}");
    const std::string before = e.GetFilterRoot().ToText();
    // Each case gets a name of its own, such as "BadEmpty", so the unknown case cannot find a
    // value saved by another one.
    const std::string name = std::string("Bad") + GetParam().name;
    if (GetParam().saved) SaveFilter(name, GetParam().saved);
    EXPECT_FALSE(e.LoadSavedFilter(name));
    EXPECT_EQ(e.GetFilterRoot().ToText(), before);
    // A refused filter must not be remembered as the last one used either.
    EXPECT_NE(LastFilterName(), name);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadSavedFilterRefusedTest,
                         ::testing::Values(BadFilterCase{"Unknown", nullptr}, BadFilterCase{"Empty", ""},
                                           BadFilterCase{"NoBraces", "garbage"},
                                           BadFilterCase{"NoTypeNumber", "{abc}"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadSavedFilterTest, HostileDepthKeepsTheTree) {
    CCrawlEngine e;
    LoadFilterTree(e.GetFilterRoot(), "{9;0;1}");
    const std::string before = e.GetFilterRoot().ToText();
    std::string deep;
    // 200 filters, each opened inside the one before and all closed afterwards. The braces
    // balance, so it is the depth that gets the text refused, and the old tree must survive the
    // attempt.
    for (int i = 0; i < 200; ++i) deep += "{6;0;2";
    for (int i = 0; i < 200; ++i) deep += "}";
    SaveFilter("Deep", deep);
    EXPECT_FALSE(e.LoadSavedFilter("Deep"));
    EXPECT_EQ(e.GetFilterRoot().ToText(), before);
}

}  // namespace
