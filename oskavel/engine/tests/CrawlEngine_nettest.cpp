// Crawls on worker threads: the queue's order and slots, stop and resume, the time limit,
// the delay countdown, connection reuse, a refused first connection, a download that throws,
// the request headers a real object sends, and a saved page's link to an object that fails
// and is saved by the resumed crawl, against the loopback test server.
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/crawl/ThreadStatus.h"
#include "platform/inet/HttpConnection.h"
#include "platform/inet/InternetSession.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestHttpServer.h"

#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using testsupport::HttpReply;
using testsupport::TestHttpServer;
using testsupport::WaitFor;

namespace {

// A file that cannot be opened gives an empty string rather than an exception, so a missing file
// shows up as a failed text comparison.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A gate the test opens; workers wait at it inside a download.
class Gate {
  public:
    // Nothing sets open_ back to false, so once the gate is open every later Wait returns at once.
    // Workers that reach it after the test has moved on are not held.
    void Open() {
        std::lock_guard<std::mutex> g(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts the caller before it blocks and wakes the test that may sit in WaitForWaiting. Both
    // kinds of waiter share one condition variable, which is why notify_all and predicates are
    // used.
    void Wait() {
        std::unique_lock<std::mutex> g(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(g, [this] { return open_; });
    }
    // waiting_ is not lowered when a worker leaves, so n means arrivals since the gate was made,
    // not workers held right now. Returns false if fewer than n arrive within ms milliseconds.
    bool WaitForWaiting(int n, int ms = 5000) {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return waiting_ >= n; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// An object whose download the test scripts; it records the order of downloads.
class ScriptedLink : public CLinkNode {
  public:
    // An empty action stands for a download that succeeds. The embedded flag has to be set before
    // the object is queued, since the queue places objects by it.
    ScriptedLink(const std::string& url, std::function<bool(ScriptedLink&)> action, bool embedded = false)
        : action_(std::move(action)) {
        Init(url, 1);
        if (embedded) SetFlags(kLinkEmbedded);
    }
    // Runs on a worker thread. The connection and port are noted before the action so that the
    // action can read them. When the action throws, the status and the release below are skipped,
    // which is the state ThrowingDownloadFreesItsSlotAndTheCrawlFinishes hands to the engine.
    bool Download(plat::inet::CHttpConnection& connection) override {
        connection_ = &connection;
        port_ = connection.GetPort();
        const bool ok = action_ ? action_(*this) : true;
        SetStatus(ok ? kStatusComplete : kStatusFailed);
        // The claim is given up after the action, so an attempt to queue this object again while
        // it is being read is still refused.
        ReleaseQueueClaim();
        return ok;
    }
    plat::inet::CHttpConnection* connection_ = nullptr;  // compared only: it may be gone
    // Copied as a number so that it can be checked after the crawl, when the connection object may
    // no longer exist.
    int port_ = 0;

  private:
    std::function<bool(ScriptedLink&)> action_;
};

class CrawlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Link objects must reach this engine even after a test that set its own.
        previousLinkEngine = SetLinkEngine(&engine);
        // The engine is shared with the tests that ran before, so queue, resume list, address map
        // and stop state are emptied here as well as in TearDown.
        engine.GetQueue().Clear();
        engine.ClearResumeList();
        engine.GetLinkMap().RemoveAll();
        engine.ResetStopState();
        SettingsBlock s;
        // With one worker the download order is fixed, which the tests comparing Order() with a
        // full list depend on. Tests that need two workers write their own settings.
        s.threads = 1;
        engine.SetSettings(s);
        // Notifications from workers are delivered on the window's thread by its event loop, so
        // finished needs no lock, but it grows only while the test lets events run.
        engine.SetNotifyWindow(&window, [this](int hint, CLinkNode*) {
            if (hint == HintCrawlFinished) ++finished;
        });
        while (LogLineQueue().GetCount() > 0) LogLineQueue().Take(true);
    }
    void TearDown() override {
        // The order matters. Workers must be gone before the objects they use, and pending
        // notifications are delivered while the callback is still set. The callback captures this
        // fixture, so it is removed before the fixture dies.
        EXPECT_TRUE(engine.GetQueue().WaitForThreads(10000));
        testsupport::Pump(50);
        engine.SetNotifyWindow(nullptr, nullptr);
        engine.GetQueue().Clear();
        engine.ClearResumeList();
        engine.GetLinkMap().RemoveAll();
        engine.ResetStopState();
        SetLinkEngine(previousLinkEngine);
    }

    // A detached object of the test that records its download.
    ScriptedLink* Link(const std::string& name, std::function<bool(ScriptedLink&)> action = {},
                       bool embedded = false) {
        // Name and action are captured by value because the lambda lives in the link object and
        // runs long after Link has returned.
        auto record = [this, name, action](ScriptedLink& self) {
            {
                // The lock covers the push alone. Held across the action, it would keep a second
                // worker from ever reaching a gate, and Order() would block while the first one
                // waits there.
                std::lock_guard<std::mutex> g(orderLock);
                order.push_back(name);
            }
            return action ? action(self) : true;
        };
        // The vector may grow while the engine holds raw pointers, so each object has its own
        // allocation. There is no lock: an action may call Link on the worker while the test
        // thread does nothing but wait.
        links.push_back(std::make_unique<ScriptedLink>(server.Url("/" + name), record, embedded));
        return links.back().get();
    }
    std::vector<std::string> Order() {
        std::lock_guard<std::mutex> g(orderLock);
        return order;
    }
    // Empties the log queue, so each call gives just the lines written since the previous one.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        while (LogLineQueue().GetCount() > 0) lines.push_back(LogLineQueue().Take(true));
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // n is the total since SetUp, not the number of new notices: a test that runs a second crawl
    // has to wait for 2.
    bool WaitFinished(int n = 1) {
        return WaitFor([&] { return finished >= n; }, 10000);
    }
    // Drops the leading slash of the path, so an object made by Link("A") with path "/A" gives "A"
    // again.
    std::vector<std::string> Names(const std::vector<CLinkNode*>& nodes) {
        std::vector<std::string> names;
        for (CLinkNode* n : nodes) names.push_back(n->GetPlainPath().substr(1));
        return names;
    }

    TestHttpServer server;
    CCrawlEngine& engine = GetCrawlEngine();
    CLinkEngine* previousLinkEngine = nullptr;
    QObject window;
    int finished = 0;
    std::mutex orderLock;
    std::vector<std::string> order;
    // Owns the scripted objects. Queue and resume list hold plain pointers to them, and the
    // members are destroyed after TearDown has emptied both.
    std::vector<std::unique_ptr<ScriptedLink>> links;
};

// The gate keeps the only worker inside root, so the other four stay queued. A and B go to the
// back, C to the front, then D in front of C: [A], [A,B], [C,A,B], [D,C,A,B].
TEST_F(CrawlTest, EmbeddedObjectsGoFirstMostRecentFirst) {
    Gate gate;
    ScriptedLink* root = Link("root", [&](ScriptedLink&) {
        gate.Wait();
        return true;
    });
    ASSERT_TRUE(engine.StartCrawl(root));
    ASSERT_TRUE(gate.WaitForWaiting(1));
    EXPECT_TRUE(engine.Enqueue(Link("A")));
    EXPECT_TRUE(engine.Enqueue(Link("B")));
    EXPECT_TRUE(engine.Enqueue(Link("C", {}, true)));
    EXPECT_TRUE(engine.Enqueue(Link("D", {}, true)));
    EXPECT_EQ(Names(engine.GetQueue().GetObjects()), (std::vector<std::string>{"D", "C", "A", "B"}));
    EXPECT_EQ(engine.GetQueueText(), "4 pending");
    EXPECT_EQ(engine.GetQueue().GetRunningCount(), 1);
    gate.Open();
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Order(), (std::vector<std::string>{"root", "D", "C", "A", "B"}));
    // Leaves time for a second finished notice to arrive, which would make the count below 2.
    testsupport::Pump(100);
    EXPECT_EQ(finished, 1);
}

TEST_F(CrawlTest, QueuedOrReadingObjectIsNotQueuedTwice) {
    Gate gate;
    ScriptedLink* root = Link("root", [&](ScriptedLink&) {
        gate.Wait();
        return true;
    });
    ASSERT_TRUE(engine.StartCrawl(root));
    ASSERT_TRUE(gate.WaitForWaiting(1));
    EXPECT_FALSE(engine.Enqueue(root));  // being read
    ScriptedLink* a = Link("A");
    EXPECT_TRUE(engine.Enqueue(a));
    EXPECT_FALSE(engine.Enqueue(a));  // queued
    // Root has left the queue but is still claimed by the worker, so A alone is counted.
    EXPECT_EQ(engine.GetQueue().GetCount(), 1);
    gate.Open();
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Order(), (std::vector<std::string>{"root", "A"}));
}

TEST_F(CrawlTest, ThreeObjectsWithTwoThreadsStartTwoWorkersInSlotsZeroAndOne) {
    SettingsBlock s;
    s.threads = 2;
    engine.SetSettings(s);
    Gate gate;
    auto wait = [&](ScriptedLink&) {
        gate.Wait();
        return true;
    };
    ASSERT_TRUE(engine.StartCrawl(Link("root", wait)));
    EXPECT_TRUE(engine.Enqueue(Link("A", wait)));
    EXPECT_TRUE(engine.Enqueue(Link("B", wait)));
    // Two arrivals prove that both workers have taken an object, so the third must still be queued
    // and the count of 1 below cannot change until the gate opens.
    ASSERT_TRUE(gate.WaitForWaiting(2));
    EXPECT_EQ(engine.GetQueue().GetRunningCount(), 2);
    EXPECT_TRUE(engine.GetQueue().IsSlotUsed(0));
    EXPECT_TRUE(engine.GetQueue().IsSlotUsed(1));
    EXPECT_EQ(engine.GetQueue().GetCount(), 1);
    gate.Open();
    ASSERT_TRUE(WaitFinished());
    // Two workers may record their names in either order, so the number of downloads is compared
    // and not the sequence.
    EXPECT_EQ(Order().size(), 3u);
    // Nothing waits between the finished notice and these checks, so a worker has to give up its
    // slot before the notice goes out.
    EXPECT_EQ(engine.GetQueue().GetRunningCount(), 0);
    EXPECT_FALSE(engine.GetQueue().IsSlotUsed(0));
    EXPECT_FALSE(engine.GetQueue().IsSlotUsed(1));
}

TEST_F(CrawlTest, StopKeepsTheQueueInOrderAndResumeQueuesIt) {
    Gate gate;
    ScriptedLink* root = Link("root", [&](ScriptedLink&) {
        gate.Wait();
        return true;
    });
    ASSERT_TRUE(engine.StartCrawl(root));
    EXPECT_TRUE(Has(Lines(), "Starting download at " + server.Url("/root") + "..."));
    ASSERT_TRUE(gate.WaitForWaiting(1));
    for (const char* name : {"A", "B", "C", "D", "E"}) engine.Enqueue(Link(name));
    // The five waiting objects move to the resume list at once, while root is still held at the
    // gate. Root is not interrupted and does not join the list.
    engine.StopCrawl(false);
    EXPECT_EQ(engine.GetStopState(), StopStopping);
    EXPECT_EQ(Names(engine.GetResumeList()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(engine.GetQueueText(), "5 to resume");
    EXPECT_TRUE(engine.GetQueue().IsStopped());
    gate.Open();  // the object being read finishes
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Order(), std::vector<std::string>{"root"});
    EXPECT_EQ(root->GetStatus(), kStatusComplete);
    // Lets the first crawl's worker end before the stop state goes back to running, so that it
    // cannot take part in the second crawl.
    ASSERT_TRUE(engine.GetQueue().WaitForThreads(5000));

    engine.ResetStopState();
    // With a resume list present, StartCrawl queues that list and not the object it is given. Root
    // therefore appears once in the final order.
    ASSERT_TRUE(engine.StartCrawl(root));
    EXPECT_TRUE(Has(Lines(), "Resuming download."));
    EXPECT_EQ(engine.GetResumeCount(), 0);
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_EQ(Order(), (std::vector<std::string>{"root", "A", "B", "C", "D", "E"}));
}

// Three ways lead to an abort: a forced stop, a second stop while the first is still in progress,
// and a plain stop with the gentle option off. ResetStopState between them makes each start from a
// running engine.
TEST_F(CrawlTest, StopForcedTwiceOrWithoutGentleOptionAborts) {
    engine.StopCrawl(true);
    EXPECT_EQ(engine.GetStopState(), StopAborted);
    engine.ResetStopState();
    engine.StopCrawl(false);
    EXPECT_EQ(engine.GetStopState(), StopStopping);
    engine.StopCrawl(false);
    EXPECT_EQ(engine.GetStopState(), StopAborted);
    engine.ResetStopState();
    engine.SetOption(OptGentleStop, false);
    engine.StopCrawl(false);
    EXPECT_EQ(engine.GetStopState(), StopAborted);
}

TEST_F(CrawlTest, TimeLimitKeepsTheFirstLateObjectForResuming) {
    SettingsBlock s;
    s.threads = 1;
    // A limit of zero makes even the first object late, so root is put on the resume list without
    // being downloaded and the crawl still reports its end.
    s.maxTotalTime = 0;
    s.optionFlags = kDefaultOptionFlags | OptTimeLimit;
    engine.SetSettings(s);
    ScriptedLink* root = Link("root");
    ASSERT_TRUE(engine.StartCrawl(root));
    ASSERT_TRUE(WaitFinished());
    EXPECT_TRUE(Order().empty());
    EXPECT_EQ(engine.GetResumeList(), std::vector<CLinkNode*>{root});
    EXPECT_TRUE(Has(Lines(), "Time limit exceeded."));
    EXPECT_NE(engine.GetStopState(), StopRunning);
}

// The same zero limit as in the test before, but without OptTimeLimit in the flags, so root is
// downloaded and nothing is kept for resuming.
TEST_F(CrawlTest, TimeLimitIsIgnoredWhileItsOptionIsOff) {
    SettingsBlock s;
    s.threads = 1;
    s.maxTotalTime = 0;
    engine.SetSettings(s);
    ASSERT_TRUE(engine.StartCrawl(Link("root")));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Order(), std::vector<std::string>{"root"});
    EXPECT_EQ(engine.GetResumeCount(), 0);
}

TEST_F(CrawlTest, FailedDownloadIsKeptForResumingAndTheWorkerGoesOn) {
    ScriptedLink* root = Link("root", [&](ScriptedLink&) {
        // Queued from inside root's own download, so A is waiting by the time root reports
        // failure. The worker must go on to A instead of ending with the failed object.
        engine.Enqueue(Link("A"));
        return false;
    });
    ASSERT_TRUE(engine.StartCrawl(root));
    ASSERT_TRUE(WaitFinished());
    EXPECT_EQ(Order(), (std::vector<std::string>{"root", "A"}));
    EXPECT_EQ(engine.GetResumeList(), std::vector<CLinkNode*>{root});
}

TEST_F(CrawlTest, DelayCountsDownWithOneWorkerOnly) {
    SettingsBlock s;
    s.threads = 1;
    s.objectDelay = 2;
    engine.SetSettings(s);
    // Drops texts left by earlier workers, which would otherwise be collected as the first
    // samples.
    ThreadStatusTable().RemoveAll();
    ASSERT_TRUE(engine.StartCrawl(Link("root")));
    std::vector<std::string> seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::vector<std::string> texts;
            // Collect returns true just when something changed, so the polling gathers the
            // successive texts of the single worker's row.
            if (ThreadStatusTable().Collect(texts) && !texts.empty()) seen.push_back(texts[0]);
            return finished >= 1;
        },
        10000));
    const auto first = std::find_if(seen.begin(), seen.end(), [](const std::string& t) {
        return t.find("Waiting") != std::string::npos;
    });
    ASSERT_NE(first, seen.end());
    // With a delay of 2 the first waiting text expected already says 1s, not 2s.
    EXPECT_EQ(*first, "1: Waiting between objects (1s remaining)...");
    EXPECT_EQ(seen.back(), "1: Thread ended");

    // Two workers allowed: no pause.
    s.threads = 2;
    engine.SetSettings(s);
    ThreadStatusTable().RemoveAll();
    seen.clear();
    ASSERT_TRUE(engine.StartCrawl(Link("two")));
    ASSERT_TRUE(WaitFor(
        [&] {
            std::vector<std::string> texts;
            // Either of two rows could hold a text now, so every row is gathered, not just the
            // first.
            if (ThreadStatusTable().Collect(texts)) seen.insert(seen.end(), texts.begin(), texts.end());
            return finished >= 2;
        },
        10000));
    for (const std::string& t : seen) EXPECT_EQ(t.find("Waiting"), std::string::npos) << t;
}

TEST_F(CrawlTest, ConnectionKeptWhileServerAndPortStay) {
    TestHttpServer other;
    std::vector<plat::inet::CHttpConnection*> seen;
    auto note = [&](ScriptedLink& self) {
        // Written on the worker without a lock, which is enough because one worker runs all three
        // downloads and the test reads the vector after the crawl has finished.
        seen.push_back(self.connection_);
        return true;
    };
    ScriptedLink* root = Link("root", [&](ScriptedLink& self) {
        note(self);
        engine.Enqueue(Link("same", note));
        // The second server listens on another port, so this object cannot use the connection that
        // served root and "same".
        links.push_back(std::make_unique<ScriptedLink>(other.Url("/elsewhere"), note));
        engine.Enqueue(links.back().get());
        return true;
    });
    ASSERT_TRUE(engine.StartCrawl(root));
    ASSERT_TRUE(WaitFinished());
    ASSERT_EQ(seen.size(), 3u);
    // Only the kept connection is compared by pointer. A new connection might be allocated at the
    // address of a freed one, so the move to the other server is checked by port.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(root->port_, server.Port());
    EXPECT_EQ(links.back()->port_, other.Port());
}

TEST(DownloadWorkerTest, ConnectComparesServerIgnoringCaseAndPortAndScheme) {
    CDownloadWorker worker(0, nullptr, false, 0);
    // Names under .invalid are reserved and do not resolve, so a Connect that succeeds here has
    // prepared a connection object without reaching a server.
    ASSERT_TRUE(worker.Connect("Example.invalid", 8080));
    plat::inet::CHttpConnection* first = worker.GetConnection();
    ASSERT_TRUE(worker.Connect("example.INVALID", 8080));
    EXPECT_EQ(worker.GetConnection(), first);
    ASSERT_TRUE(worker.Connect("example.invalid", 8081));
    EXPECT_EQ(worker.GetConnection()->GetPort(), 8081);
    ASSERT_TRUE(worker.Connect("example.invalid", 8081, true));
    EXPECT_TRUE(worker.GetConnection()->IsSecure());
    ASSERT_TRUE(worker.Connect("other.invalid", 8081, true));
    EXPECT_EQ(worker.GetConnection()->GetServerName(), "other.invalid");
    EXPECT_NE(GetSessionAgentText().find("Oskavel v"), std::string::npos);
    EXPECT_EQ(worker.GetSession()->GetAgent(), GetSessionAgentText());
}

TEST_F(CrawlTest, ThrowingDownloadFreesItsSlotAndTheCrawlFinishes) {
    testsupport::ScriptedUi ui;
    // The answer is scripted before the crawl starts, so the error box does not wait for a user.
    ui.AnswerBox(plat::IDOK);
    ScriptedLink* root = Link("root", [](ScriptedLink&) -> bool { throw std::runtime_error("boom"); });
    ASSERT_TRUE(engine.StartCrawl(root));
    ASSERT_TRUE(WaitFinished());
    // The box is waited for separately, because it need not have been shown by the time the
    // finished notice arrives.
    ASSERT_TRUE(WaitFor([&] { return !ui.CallsOf(testsupport::UiCall::MessageBox).empty(); }));
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox)[0].text, "Unhandled error in Download thread.");
    EXPECT_EQ(engine.GetQueue().GetRunningCount(), 0);
    EXPECT_FALSE(engine.GetQueue().IsSlotUsed(0));
    EXPECT_EQ(engine.GetResumeList(), std::vector<CLinkNode*>{root});
    ASSERT_TRUE(engine.GetQueue().WaitForThreads(5000));

    // The next crawl still gets its worker, and the object can be queued again.
    engine.ClearResumeList();
    ASSERT_TRUE(engine.StartCrawl(Link("next")));
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_EQ(Order(), (std::vector<std::string>{"root", "next"}));
    EXPECT_EQ(finished, 2);
}

// ---- real objects against the test server ----

TEST_F(CrawlTest, RefusedFirstConnectionEndsTheCrawlWithOneFinished) {
    std::string url;
    {
        // The server lives just long enough to give an address on a port that was in use a moment
        // ago, so the connection is refused.
        TestHttpServer gone;
        url = gone.Url("/start");
    }  // nothing listens there any more
    CLinkNode root;
    ASSERT_TRUE(root.Init(url, 0));
    CLinkNode later;
    ASSERT_TRUE(later.Init(url + "2", 1));
    SettingsBlock s;
    s.threads = 2;
    engine.SetSettings(s);
    ASSERT_TRUE(engine.StartCrawl(&root));
    // The result is not checked: root may already have failed and aborted the crawl by now. Either
    // way the object has to end up on the resume list.
    engine.Enqueue(&later);
    ASSERT_TRUE(WaitFinished());
    testsupport::Pump(300);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(engine.GetStopState(), StopAborted);
    const std::vector<CLinkNode*> resume = engine.GetResumeList();
    EXPECT_NE(std::find(resume.begin(), resume.end(), &root), resume.end());
    EXPECT_NE(std::find(resume.begin(), resume.end(), &later), resume.end());
}

TEST_F(CrawlTest, LinkToAnObjectThatFailedNamesItsAddressUntilAResumeSavesIt) {
    // Atomic so that the handler sees the switch whichever thread it runs on.
    std::atomic<bool> there{false};
    server.On("/page", HttpReply::Ok("<html><body><a href=\"gone.html\">gone</a></body></html>"));
    server.On("/gone.html", [&](const testsupport::HttpRequest&) {
        return there ? HttpReply::Ok("<html>back</html>") : HttpReply::Status(404, "Not Found");
    });
    QTemporaryDir folder;
    SettingsBlock s;
    s.threads = 1;
    s.saveDirectory = folder.path().toStdString() + "/";
    engine.SetSettings(s);
    CLinkNode root;
    ASSERT_TRUE(root.Init(server.Url("/page"), 0));
    ASSERT_TRUE(engine.StartCrawl(&root));
    ASSERT_TRUE(WaitFinished());
    ASSERT_TRUE(engine.GetQueue().WaitForThreads(10000));
    CLinkNode* gone = engine.FindLink(server.Url("/gone.html"));
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->GetStatus(), kStatusFailed);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(gone->GetLocalPath())));
    // The failed object has no local file, so the saved page carries its full address in place of
    // the relative link.
    EXPECT_EQ(FileText(root.GetLocalPath()),
              "<html><body><a href=\"" + server.Url("/gone.html") + "\">gone</a></body></html>");

    there = true;
    // Root succeeded and is not on the list, so the second crawl fetches the failed object alone.
    // Root's file must change because its link is mended, not because the page is read again.
    ASSERT_EQ(engine.GetResumeList(), std::vector<CLinkNode*>{gone});
    ASSERT_TRUE(engine.StartCrawl(&root));
    ASSERT_TRUE(WaitFinished(2));
    ASSERT_TRUE(engine.GetQueue().WaitForThreads(10000));
    EXPECT_EQ(gone->GetStatus(), kStatusComplete);
    EXPECT_EQ(FileText(gone->GetLocalPath()), "<html>back</html>");
    EXPECT_EQ(FileText(root.GetLocalPath()), "<html><body><a href=\"gone.html\">gone</a></body></html>");
}

TEST_F(CrawlTest, RequestCarriesTheEngineHeaders) {
    server.On("/page", HttpReply::Ok("<html><body>hi</body></html>"));
    SettingsBlock s;
    s.threads = 1;
    // No agent is given, so the header below must carry the built-in name.
    s.userAgent = "";
    engine.SetSettings(s);
    CLinkNode root;
    ASSERT_TRUE(root.Init(server.Url("/page"), 0));
    ASSERT_TRUE(engine.StartCrawl(&root));
    ASSERT_TRUE(WaitFinished());
    const auto requests = server.Requests();
    // Looked up by path, so the test does not depend on how many requests the server has recorded.
    auto page = std::find_if(requests.begin(), requests.end(),
                             [](const testsupport::HttpRequest& r) { return r.Path() == "/page"; });
    ASSERT_NE(page, requests.end());
    EXPECT_EQ(page->method, "GET");
    EXPECT_EQ(page->Header("Accept"), "*/*");
    EXPECT_EQ(page->Header("User-Agent"), "Oskavel");
    EXPECT_FALSE(page->HasHeader("Referer"));
    EXPECT_FALSE(page->HasHeader("Authorization"));
    EXPECT_FALSE(page->HasHeader("Proxy-Authorization"));
}

}  // namespace
