/*
 * Feeds robots files from a fake server through the fetch, the rule parser and the per-server
 * cache, and checks which paths come out allowed. The table cases cover parsing and path matching.
 * The fetch cases cover what is cached when the file is missing, the connection fails, the body
 * breaks off or the body never ends. The last two run several threads against one cache, where a
 * single request has to serve every worker asking for that server.
 */
#include "oskavel/engine/filter/RobotsCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A server's robots file served in chunks of a given size; counts the requests.
class FakeRobots : public CRobotsSource {
  public:
    FakeRobots(int status, std::string body, std::size_t chunk = 4096)
        : m_status(status), m_body(std::move(body)), m_chunk(chunk) {}

    // The count rises before the delay and before the throw, so another thread can see a request
    // under way and a failed connection counts as asked. Resetting the position lets a repeated
    // request serve the body from its start.
    int OpenRobotsRequest() override {
        ++opens;
        m_pos = 0;
        if (openDelay.count()) std::this_thread::sleep_for(openDelay);
        if (failOpen) throw std::runtime_error("cannot connect");
        return m_status;
    }
    // Returns 0 once the body is used up, which marks its end. The break is tested only on entry,
    // so a chunk may run past failAfter; with chunk size 1 it falls exactly there.
    std::size_t ReadRobotsBody(char* buf, std::size_t size) override {
        if (failAfter && m_pos >= failAfter) throw std::runtime_error("connection reset");
        // The index wraps round the body, so for a non-zero size and chunk this never returns 0
        // and the reader must stop by itself.
        if (endless) {
            std::size_t n = std::min(size, m_chunk);
            for (std::size_t i = 0; i < n; ++i) buf[i] = m_body[(m_pos + i) % m_body.size()];
            m_pos += n;
            return n;
        }
        std::size_t n = std::min({size, m_chunk, m_body.size() - m_pos});
        std::memcpy(buf, m_body.data() + m_pos, n);
        m_pos += n;
        return n;
    }

    // Atomic because workers on several threads raise and read it.
    std::atomic<int> opens{0};
    std::chrono::milliseconds openDelay{0};
    bool failOpen = false;
    std::size_t failAfter = 0;  // bytes served before the connection breaks; 0 never
    bool endless = false;       // the body repeats for ever

  private:
    int m_status;
    std::string m_body;
    std::size_t m_chunk;
    std::size_t m_pos = 0;
};

struct RobotsRow {
    const char* name;
    // Only the pointer is held, so the text must outlive the tests: a literal, or one of the
    // constants below.
    const char* body;
    const char* path;
    bool allowed;
};

class RobotsTable : public testing::TestWithParam<RobotsRow> {};

// Every row is also fed in small chunks, so a rule split between two reads still counts.
TEST_P(RobotsTable, DecidesThePath) {
    for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(4096)}) {
        // A new cache for each chunk size; a shared one would answer from the first pass and leave
        // the other sizes untested.
        CRobotsCache cache;
        FakeRobots server(200, GetParam().body, chunk);
        EXPECT_EQ(IsAllowedByRobots(cache, "www.example.org", GetParam().path, server), GetParam().allowed)
            << "chunk " << chunk;
    }
}

// One character longer than kRobotsMaxLine even before the "disallow: " prefix. It must stay
// defined ahead of kLong, which is built from it.
const std::string kLongPath = "/" + std::string(kRobotsMaxLine, 'a');
const std::string kLong = "disallow: " + kLongPath + "\n";

// Matching goes by whole segments: "/private" blocks "/private/x" but not "/privateer.html", and
// "/a" does not block "/a?x=1", whose first segment is "a?x=1". In DeeperRuleKeepsSlash the later
// "/a/b" must not narrow the earlier "/", so "/a/c" stays blocked. OverlongLineSkipped expects
// true because a rule that is too long is dropped, not cut to fit.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RobotsTable,
    testing::Values(
        RobotsRow{"StarAgentCgiBinBlocked", "User-agent: *\nDisallow: /cgi-bin/\n", "/cgi-bin/test", false},
        RobotsRow{"StarAgentOtherPathAllowed", "User-agent: *\nDisallow: /cgi-bin/\n", "/index.html", true},
        RobotsRow{"SegmentsComparedWhole", "User-agent: *\nDisallow: /private\n", "/privateer.html", true},
        RobotsRow{"FolderWithoutSlashBlocksBelow", "User-agent: *\nDisallow: /private\n", "/private/x",
                  false},
        RobotsRow{"FolderWithSlashBlocksBelow", "User-agent: *\nDisallow: /private/\n", "/private/a/b",
                  false},
        RobotsRow{"OtherRobotsRecordIgnored",
                  "User-agent: otherbot\nDisallow: /a\n\nUser-agent: *\nDisallow: /b\n", "/a/x", true},
        RobotsRow{"SecondRecordApplies",
                  "User-agent: otherbot\nDisallow: /a\n\nUser-agent: *\nDisallow: /b\n", "/b/x", false},
        RobotsRow{"OwnAgentNamed", "User-agent: Oskavel/8.0\nDisallow: /own\n", "/own/page", false},
        RobotsRow{"RulesBeforeAnyAgentApply", "Disallow: /early\n", "/early", false},
        RobotsRow{"SlashWithoutBlankBlocksAll", "User-agent: *\nDisallow:/\n", "/anything/at/all", false},
        RobotsRow{"SlashBlocksRoot", "User-agent: *\nDisallow: /\n", "/", false},
        RobotsRow{"EmptyDisallowAllowsAll", "User-agent: *\nDisallow:\n", "/x", true},
        RobotsRow{"StarPathBlocksAll", "User-agent: *\nDisallow: *\n", "/x", false},
        RobotsRow{"RuleLowerCased", "User-agent: *\nDisallow: /Private\n", "/private/x", false},
        RobotsRow{"PathLowerCased", "User-agent: *\nDisallow: /private\n", "/PRIVATE/x", false},
        RobotsRow{"BackslashSeparates", "User-agent: *\nDisallow: /a/b\n", "\\a\\b\\c", false},
        RobotsRow{"DeeperRuleKeepsSlash", "User-agent: *\nDisallow: /\nDisallow: /a/b\n", "/a/c", false},
        RobotsRow{"CommentIgnored", "User-agent: * # all robots\nDisallow: /tmp # scratch\n", "/tmp/x",
                  false},
        RobotsRow{"CommentOnlyLine", "# Disallow: /\nUser-agent: *\n", "/x", true},
        RobotsRow{"CarriageReturnLines", "User-agent: *\rDisallow: /cr\r", "/cr/x", false},
        RobotsRow{"CrLfLines", "User-agent: *\r\nDisallow: /crlf\r\n", "/crlf", false},
        RobotsRow{"LastLineWithoutEnd", "User-agent: *\nDisallow: /last", "/last", false},
        RobotsRow{"QueryIsPartOfSegment", "User-agent: *\nDisallow: /a\n", "/a?x=1", true},
        RobotsRow{"OverlongLineSkipped", kLong.c_str(), kLongPath.c_str(), true},
        RobotsRow{"AllowLinesIgnored", "User-agent: *\nAllow: /\nDisallow: /no\n", "/no", false}),
    [](const testing::TestParamInfo<RobotsRow>& i) { return std::string(i.param.name); });

TEST(RobotsRules, SplitFirstSegment) {
    std::string_view rest = "unchanged";
    // An empty path leaves rest untouched, so a caller cannot rely on rest being set in that case.
    EXPECT_EQ(CRobotsRules::SplitFirstSegment("", rest), "");
    EXPECT_EQ(rest, "unchanged");
    // The rest keeps its separator and can be passed in again: "/a/b" gives "a" and "/b", then "b"
    // and "". Only one leading separator is taken, so "//b" gives an empty segment first.
    EXPECT_EQ(CRobotsRules::SplitFirstSegment("/a/b", rest), "a");
    EXPECT_EQ(rest, "/b");
    EXPECT_EQ(CRobotsRules::SplitFirstSegment("a\\b", rest), "a");
    EXPECT_EQ(rest, "\\b");
    EXPECT_EQ(CRobotsRules::SplitFirstSegment("//b", rest), "");
    EXPECT_EQ(rest, "/b");
    EXPECT_EQ(CRobotsRules::SplitFirstSegment("/last", rest), "last");
    EXPECT_EQ(rest, "");
}

TEST(RobotsRules, DeepPathNeedsNoRecursion) {
    std::string path;
    // 200000 levels, deep enough that a stack frame per level could exhaust the stack in adding,
    // in looking up or in destroying the tree.
    for (int i = 0; i < 200000; ++i) path += "/s";
    CRobotsRules rules;
    rules.AddPath(path);
    EXPECT_TRUE(rules.IsDisallowed(path + "/x"));
    // Leaves the rule's path at the second level; being on the way to a disallowed path does not
    // block it.
    EXPECT_FALSE(rules.IsDisallowed("/s/t"));
}

TEST(RobotsFetch, MissingFileAskedOncePerServer) {
    CRobotsCache cache;
    FakeRobots server(404, "User-agent: *\nDisallow: /\n");
    // Alternates the case of the host name, so one request for 50 calls also shows that names are
    // compared without regard to case. The body would block everything if the 404 status were
    // ignored.
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(IsAllowedByRobots(cache, i % 2 ? "WWW.Example.org" : "www.example.org", "/page", server));
    }
    EXPECT_EQ(server.opens, 1);
    RobotsRulesPtr rules;
    // Find returning true with a null pointer means the server was asked and has no rules; false
    // means it has not been asked.
    EXPECT_TRUE(cache.Find("www.EXAMPLE.org", rules));
    EXPECT_EQ(rules, nullptr);

    cache.Clear();  // a new root: the server is asked again
    EXPECT_FALSE(cache.Find("www.example.org", rules));
    EXPECT_TRUE(IsAllowedByRobots(cache, "www.example.org", "/page", server));
    EXPECT_EQ(server.opens, 2);
}

TEST(RobotsFetch, FileWithoutOwnRulesGivesNone) {
    CRobotsCache cache;
    FakeRobots server(200, "User-agent: otherbot\nDisallow: /\n");
    // Null stands for no rules that concern this robot, and it is cached like any other answer, as
    // the single request below shows.
    EXPECT_EQ(FetchRobotsRules(cache, server, "h"), nullptr);
    EXPECT_TRUE(IsAllowedByRobots(cache, "h", "/x", server));
    EXPECT_EQ(server.opens, 1);
}

TEST(RobotsFetch, ConnectFailureCachedAsNoRules) {
    CRobotsCache cache;
    FakeRobots server(200, "Disallow: /\n");
    // The exception must not reach the caller. The body would block "/x", so an allowed path shows
    // that nothing of it was used.
    server.failOpen = true;
    EXPECT_TRUE(IsAllowedByRobots(cache, "h", "/x", server));
    EXPECT_TRUE(IsAllowedByRobots(cache, "h", "/y", server));
    EXPECT_EQ(server.opens, 1);
}

TEST(RobotsFetch, BrokenBodyKeepsWholeLinesReadBefore) {
    CRobotsCache cache;
    std::string body = "User-agent: *\nDisallow: /first\nDisallow: /second\n";
    FakeRobots server(200, body, 1);
    // "/second" starts at offset 41, so the break comes after 44 bytes, with "Disallow: /se" read.
    // That unfinished line must not become a rule, unlike a last line whose body ends normally.
    server.failAfter = body.find("/second") + 3;  // broken inside "/second"
    EXPECT_FALSE(IsAllowedByRobots(cache, "h", "/first", server));
    EXPECT_TRUE(IsAllowedByRobots(cache, "h", "/se", server));
    EXPECT_TRUE(IsAllowedByRobots(cache, "h", "/second", server));
}

TEST(RobotsFetch, EndlessBodyStopsAtTheCap) {
    CRobotsCache cache;
    FakeRobots server(200, "disallow: /x\n");
    // The rule read before the cap still counts, so stopping there is not treated as a failed
    // fetch.
    server.endless = true;
    EXPECT_FALSE(IsAllowedByRobots(cache, "h", "/x", server));
    EXPECT_EQ(server.opens, 1);
}

// A worker waiting for another worker's fetch of the same server gives up the wait when the
// crawl is being stopped, and says so; the fetching worker still stores its answer.
TEST(RobotsFetch, AStopEndsTheWaitForAnotherWorkersFetch) {
    CRobotsCache cache;
    FakeRobots slow(200, "User-agent: *\nDisallow: /private\n");
    slow.openDelay = std::chrono::milliseconds(3000);
    // The loop below waits for the open count to rise, so the second fetch is sure to find this
    // one under way and not become the asker itself.
    std::thread fetching([&] { FetchRobotsRules(cache, slow, "slow.example.org"); });
    RobotsRulesPtr known;
    while (slow.opens.load() == 0) std::this_thread::yield();

    // Its own source, so that only the waiting worker sees the stop while the fetching one runs
    // on.
    struct Stoppable : FakeRobots {
        using FakeRobots::FakeRobots;
        bool StopRequested() const override { return stop.load(); }
        std::atomic<bool> stop{false};
    } waiting(200, "");
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        waiting.stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchRobotsRules(cache, waiting, "slow.example.org"), nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_TRUE(waiting.waitStopped.load());
    EXPECT_EQ(waiting.opens.load(), 0) << "the server is not asked twice";
    // The stop comes after about 200 ms and the other fetch takes 3000, so 1500 tells a wait that
    // was given up from one that ran its course.
    EXPECT_LT(waited, std::chrono::milliseconds(1500)) << "the wait outlasted the stop";
    // The answer is stored by this thread, so it has to finish before the cache is searched.
    fetching.join();
    EXPECT_TRUE(cache.Find("slow.example.org", known));
    EXPECT_FALSE(slow.waitStopped.load());
}

// Eight workers meet a new server at once: one of them asks it, the others wait for that
// answer; meanwhile the entry is replaced and the trees in use stay valid.
TEST(RobotsFetch, EightWorkersMeetNewServer) {
    CRobotsCache cache;
    FakeRobots server(200, "User-agent: *\nDisallow: /private\n");
    // Keeps the first request open long enough for the other workers to arrive during it.
    server.openDelay = std::chrono::milliseconds(100);
    std::atomic<int> denied{0}, wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The shared pointer keeps this tree alive while the replacer puts another in the
                // cache.
                RobotsRulesPtr rules = FetchRobotsRules(cache, server, "new.example.org");
                if (!rules || !rules->IsDisallowed("/private/a")) ++wrong;
                if (rules && rules->IsDisallowed("/privateer.html")) ++wrong;
                if (!IsAllowedByRobots(cache, "new.example.org", "/private", server)) ++denied;
            }
        });
    }
    // Replace the server's rules while the workers test them.
    std::thread replacer([&] {
        // Waits for the first stored answer; storing earlier could spare the workers their
        // request, and the count of 1 would not hold.
        RobotsRulesPtr first;
        while (!cache.Find("new.example.org", first)) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
            // A new tree for each store, so one that a worker is reading is not altered. It holds
            // the same rule, so the answers agree whichever tree a worker gets.
            auto rules = std::make_shared<CRobotsRules>();
            rules->AddPath("/private");
            cache.Store("new.example.org", rules);
        }
    });
    for (auto& t : workers) t.join();
    replacer.join();
    EXPECT_EQ(server.opens, 1);
    EXPECT_EQ(wrong, 0);
    // All 1600 checks must be refused; one made while the entry was missing or empty would be
    // allowed and lower the count.
    EXPECT_EQ(denied, 8 * 200);
}

}  // namespace
