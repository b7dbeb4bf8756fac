// One object's request against the loopback test server: status handling, redirects,
// retries, credentials and the plain body step, driven by a one-worker loop.
#include "FakeLinkEngine.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/DownloadQueue.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "platform/inet/HttpConnection.h"
#include "platform/inet/InternetSession.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace plat::inet;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::TestHttpServer;

namespace {

// The search goes on behind the inserted text, so a replacement that itself holds the searched
// text is not replaced again. The searched text must not be empty: it would be found at each new
// position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Reads in binary mode, so "\r\n" and zero bytes come back as they are on disk. A file that cannot
// be opened gives an empty string, so a missing copy shows up as a text difference and not as an
// error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture plays the part of the crawl's worker loop on the test's own thread. Links made by
// Root belong to the test; the queue, resumeList and the engine's records hold plain pointers to
// links, so a link must live as long as the test looks at these.
class LinkRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testfiles::testFolder("oskavel-request");
        // The folder goes before it is made again: files left by a run that ended before TearDown
        // would otherwise be taken for saved copies, and the local copy and resume tests would see
        // them.
        fs::remove_all(dir);
        fs::create_directories(dir);
        engine.saveDir = dir.string();
        // Tests compare the log with exact lists of lines, so information lines are switched off,
        // and lines that an earlier test left in the shared queue are dropped.
        SetLogInformationLines(false);
        LogLineQueue().RemoveAll();
        // Milliseconds. A reply that never comes ends as a time-out after five seconds instead of
        // holding up the whole run.
        session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 5000);
    }
    void TearDown() override { fs::remove_all(dir); }

    // What a worker does: take, connect to the object's server, download; failures are kept.
    void Crawl(CLinkNode* first) {
        // A failed ASSERT leaves only this function, not the test that called it; the test then
        // goes on and its own expectations fail as well.
        ASSERT_TRUE(engine.Enqueue(first));
        // The bound of 50 links ends a crawl that keeps queuing new work. Links still queued at
        // that point stay in engine.queue.
        for (int guard = 0; !engine.queue.empty() && guard < 50; ++guard) {
            // The link is taken off the queue before its download, because a download adds the
            // link's children to the same queue.
            CLinkNode* link = engine.queue.front();
            engine.queue.pop_front();
            auto& connection = connections[{link->GetServer(), link->GetPort()}];
            if (!connection)
                connection = sessionInUse->GetHttpConnection(link->GetServer(),
                                                             static_cast<INTERNET_PORT>(link->GetPort()));
            // A false return covers a failed link as well as one left pending by a stopped crawl;
            // a test tells them apart by the link's status.
            if (!link->Download(*connection)) resumeList.push_back(link);
        }
    }
    // The session of a download worker of a crawl engine, made as the program makes it, with
    // the engine's credentials prompt: the crawl then runs on it.
    void UseWorkerSessionAsking(plat::inet::CredentialPrompt prompt) {
        crawlEngine.SetCredentialPrompt(std::move(prompt));
        worker = std::make_unique<CDownloadWorker>(0, &crawlEngine.GetQueue(), false, 0);
        ASSERT_TRUE(worker->OpenSession());
        // The time-out from SetUp was set on the fixture's own session, so the worker's session
        // needs it set again.
        worker->GetSession()->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 5000);
        sessionInUse = worker->GetSession();
    }
    std::unique_ptr<CLinkNode> Root(const std::string& url) { return MakeRootLink(url); }
    CLinkNode* Child(CLinkNode& parent, const std::string& url) { return MakeChildLink(parent, url); }
    // Taking the lines empties the queue, so a second call returns only what was logged since the
    // first. Tests that look at the lines more than once keep the returned vector.
    static std::vector<std::string> Logs() {
        std::vector<std::string> lines;
        while (LogLineQueue().GetCount() > 0) lines.push_back(LogLineQueue().Take(true));
        return lines;
    }
    // Requests of a server other than its robots file.
    static std::vector<HttpRequest> ObjectRequests(const TestHttpServer& s) {
        std::vector<HttpRequest> out;
        // The crawl asks for the robots file by itself; leaving it out lets a test count requests
        // and use index 0 for the first request of an object.
        for (auto& r : s.Requests())
            if (r.Path() != "/robots.txt") out.push_back(r);
        return out;
    }

    FakeLinkEngine engine;
    TestHttpServer server;
    CInternetSession session{"Oskavel test"};
    CCrawlEngine crawlEngine;                 // only its settings and queue, for a worker's session
    std::unique_ptr<CDownloadWorker> worker;  // made by UseWorkerSessionAsking
    // Not owned. It points to the fixture's session until UseWorkerSessionAsking puts the worker's
    // session here.
    CInternetSession* sessionInUse = &session;
    // Declared after the sessions, and so destroyed before them: members go in reverse order, and
    // a connection must not outlive the session it came from.
    std::map<std::pair<std::string, int>, std::unique_ptr<CHttpConnection>> connections;
    // Links whose Download returned false, in the order they were tried. The pointers are not
    // owned.
    std::vector<CLinkNode*> resumeList;
    fs::path dir;
};

// ---- the status table ----

struct StatusCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters and
    // digits.
    const char* name;
    std::function<void(TestHttpServer&)> serve;  // "@" in texts below is the server's base
    LinkStatus status;
    // Compared whole with the link's info text after "@" is replaced; an empty text means that the
    // link must end with no info at all.
    const char* info;
    // The complete log in order, not a selection: an extra line fails the case too.
    std::vector<std::string> logs;
    int processed, failed, skipped;
    // The path the link's address has at the end, after redirects were followed. It stays the
    // first path where no redirect was taken.
    const char* finalPath;
    std::vector<std::pair<std::string, std::string>> redirects;  // paths
    // Requests for objects only, with retries and the steps of a redirect each counted; the robots
    // file is not.
    size_t requests;
};

class LinkStatusTest : public LinkRequestTest, public ::testing::WithParamInterface<StatusCase> {};

// Each row runs a crawl of a single root at /a on a fresh server, then compares the link, the log,
// the engine's counters and the server's own record of requests. A change in behaviour usually
// shows in several of these at once.
TEST_P(LinkStatusTest, StatusInfoLogAndCounters) {
    const StatusCase& c = GetParam();
    const std::string base = server.Base();
    auto at = [&](const std::string& t) { return replaceAll(t, "@", base); };
    // The replies are registered before the crawl starts. The rows could not hold full addresses
    // themselves, as the server's port is known only here.
    c.serve(server);
    auto root = Root(base + "/a");
    Crawl(root.get());

    EXPECT_EQ(root->GetStatus(), c.status);
    EXPECT_EQ(root->GetInfoText(), at(c.info));
    std::vector<std::string> logs;
    for (auto& l : c.logs) logs.push_back(at(l));
    EXPECT_EQ(Logs(), logs);
    EXPECT_EQ(engine.processed.load(), c.processed);
    EXPECT_EQ(engine.failed.load(), c.failed);
    EXPECT_EQ(engine.skipped.load(), c.skipped);
    EXPECT_EQ(root->GetUrl(), base + c.finalPath);
    std::vector<std::pair<std::string, std::string>> redirects;
    // The table holds paths; both ends get the server's base here, which is why a redirect to
    // another server cannot be written as a row.
    for (auto& [from, to] : c.redirects) redirects.emplace_back(base + from, base + to);
    EXPECT_EQ(engine.redirects, redirects);
    EXPECT_EQ(ObjectRequests(server).size(), c.requests);
    // The claim on the link is given up on success and on failure alike; a link that stayed
    // claimed could not be queued by a resumed crawl.
    EXPECT_FALSE(root->IsClaimed());
    // Only a failed row hands its link back for a resumed crawl. A completed one must not be
    // there, or it would be fetched twice.
    EXPECT_EQ(resumeList.size(), c.status == kStatusFailed ? 1u : 0u);
    // Fatal, because back() on an empty container is undefined.
    ASSERT_FALSE(engine.hints.empty());
    EXPECT_EQ(engine.hints.back(), kHintObjectChanged);
}

// Captures by copy: the path and the reply are parameters that are gone by the time the returned
// function runs.
std::function<void(TestHttpServer&)> always(std::string path, HttpReply reply) {
    return [=](TestHttpServer& s) { s.On(path, reply); };
}

// Builds the expected lines counting down with both ends included: from 4 to 0 gives five lines,
// from 4 to 3 gives two. The path in the text is fixed to /a, the one the status rows use.
std::vector<std::string> retrying(const std::string& what, int from, int to) {
    std::vector<std::string> lines;
    for (int n = from; n >= to; --n)
        lines.push_back("Retrying /a - " + what + " (" + std::to_string(n) + " attempts remaining)");
    return lines;
}

// In the 503 row each of the five requests logs a line, from 4 remaining down to 0, so the line
// with 0 follows the last request and nothing is sent after it. The endless redirect ends after
// five requests as well, with all five steps recorded. A redirect to a file address ends like one
// without a Location: one request, no step recorded, no log line.
const StatusCase kStatusCases[] = {
    {"Ok200",
     always("/a", HttpReply::Ok("<p>hi</p>")),
     kStatusComplete,
     "Saved as 127.0.0.1/a~d3d723a6.html",
     {},
     1,
     0,
     0,
     "/a",
     {},
     1},
    {"Partial203",
     always("/a", HttpReply::Status(203, "Non-Authoritative Information", "x")),
     kStatusComplete,
     "Saved as 127.0.0.1/a",  // the status text stays in the log
     {"Partial content returned. Retry...?", "Status: HTTP_STATUS_PARTIAL - @/a"},
     1,
     0,
     0,
     "/a",
     {},
     1},
    {"NoContent204",
     always("/a", HttpReply::Status(204, "No Content")),
     kStatusComplete,
     "Downloaded 127.0.0.1/a",  // nothing to write
     {"Status: HTTP_STATUS_NO_CONTENT - @/a"},
     1,
     0,
     0,
     "/a",
     {},
     1},
    // Not modified since a time the request never named: nothing came to save.
    {"NotModified304",
     always("/a", HttpReply::Status(304, "Not Modified")),
     kStatusFailed,
     "Status:  Information, 304 - @/a",
     {"Status:  Information, 304 - @/a"},
     0,
     1,
     0,
     "/a",
     {},
     1},
    {"NotFound404",
     always("/a", HttpReply::Status(404, "Not Found", "nope")),
     kStatusFailed,
     "Status: HTTP_STATUS_NOT_FOUND - @/a",
     {"Status: HTTP_STATUS_NOT_FOUND - @/a"},
     0,
     1,
     0,
     "/a",
     {},
     1},
    {"ServerError500",
     always("/a", HttpReply::Status(500, "Internal Server Error")),
     kStatusFailed,
     "Status: HTTP_STATUS_SERVER_ERROR - @/a",
     {"Status: HTTP_STATUS_SERVER_ERROR - @/a"},
     0,
     1,
     0,
     "/a",
     {},
     1},
    {"Unavailable503FiveTimes",
     always("/a", HttpReply::Status(503, "Service Unavailable")),
     kStatusFailed,
     "",
     retrying("Service temporarily unavailable", 4, 0),
     0,
     1,
     0,
     "/a",
     {},
     5},
    {"Unavailable503ThenOk",
     [](TestHttpServer& s) {
         // The counter lives as long as the handler that holds it, since this function has
         // returned when the first request arrives. Copies of the handler share the same count,
         // and it is atomic so that the count holds on whatever thread the handler runs.
         auto count = std::make_shared<std::atomic<int>>(0);
         s.On("/a", [count](const HttpRequest&) {
             // Requests 1 and 2 get a 503 and request 3 gets the body. That makes the row's two
             // retry lines, with 4 and 3 remaining, and its three requests.
             return ++*count <= 2 ? HttpReply::Status(503, "Service Unavailable") : HttpReply::Ok("ok");
         });
     },
     kStatusComplete,
     "Saved as 127.0.0.1/a~d3d723a6.html",
     retrying("Service temporarily unavailable", 4, 3),
     1,
     0,
     0,
     "/a",
     {},
     3},
    {"RedirectChain",
     [](TestHttpServer& s) {
         // Three different redirect codes in a row, each followed in the same download: four
         // requests, three recorded steps, and a file named after the last address, not the first.
         s.On("/a", HttpReply::Redirect(301, s.Url("/b")));
         s.On("/b", HttpReply::Redirect(302, s.Url("/c")));
         s.On("/c", HttpReply::Redirect(303, s.Url("/d")));
         s.On("/d", HttpReply::Ok("end"));
     },
     kStatusComplete,
     "Saved as 127.0.0.1/d~88c8296d.html",
     {},
     1,
     0,
     0,
     "/d",
     {{"/a", "/b"}, {"/b", "/c"}, {"/c", "/d"}},
     4},
    {"RedirectWithoutLocation",
     always("/a", HttpReply::Status(301, "Moved Permanently")),
     kStatusFailed,
     "Redirection with no destination.",
     {},
     0,
     1,
     0,
     "/a",
     {},
     1},
    {"LowerCaseLocation",
     [](TestHttpServer& s) {
         // HTTP header names do not depend on letter case, so this must act just like "Location".
         s.On("/a", HttpReply::Status(301, "Moved Permanently").Header("location", s.Url("/b")));
         s.On("/b", HttpReply::Ok("b"));
     },
     kStatusComplete,
     "Saved as 127.0.0.1/b~554abd36.html",
     {},
     1,
     0,
     0,
     "/b",
     {{"/a", "/b"}},
     2},
    {"RelativeLocation",
     [](TestHttpServer& s) {
         // Resolved against the address that sent it: "dir/b?x=1" from /a becomes /dir/b?x=1. The
         // handler below is registered without the query and still answers, and the saved name has
         // "_" in place of "?".
         s.On("/a", HttpReply::Status(302, "Found").Header("Location", "dir/b?x=1"));
         s.On("/dir/b", HttpReply::Ok("b"));
     },
     kStatusComplete,
     "Saved as 127.0.0.1/dir/b_x=1~24d6b4d5.html",
     {},
     1,
     0,
     0,
     "/dir/b?x=1",
     {{"/a", "/dir/b?x=1"}},
     2},
    {"TooManyRedirects",
     always("/a", HttpReply::Redirect(302, "/a")),
     kStatusFailed,
     "too many redirects",
     {},
     0,
     1,
     0,
     "/a",
     {{"/a", "/a"}, {"/a", "/a"}, {"/a", "/a"}, {"/a", "/a"}, {"/a", "/a"}},
     5},
    {"RedirectToOtherScheme",
     always("/a", HttpReply::Redirect(301, "file:///etc/passwd")),
     kStatusFailed,
     "Redirection with no destination.",
     {},
     0,
     1,
     0,
     "/a",
     {},
     1},
};

// The name generator puts the row's name into the test's name, so a failing case can be read and
// run by name instead of by index.
INSTANTIATE_TEST_SUITE_P(Table, LinkStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures outside the status switch ----

TEST_F(LinkRequestTest, TimeOutRetriedWhileRetriesLast) {
    // One retry means two attempts, and each attempt logs its own line: 1 remaining, then 0
    // remaining.
    engine.retries = 1;
    // Shorter than the five seconds of SetUp, as the stalled reply costs the full wait on each
    // attempt. It is set before Crawl makes the connection.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
    server.On("/a", HttpReply::Stall());
    auto root = Root(server.Url("/a"));
    Crawl(root.get());
    EXPECT_EQ(root->GetStatus(), kStatusFailed);
    EXPECT_EQ(Logs(), (std::vector<std::string>{"Retrying /a - Timed out (1 attempts remaining)",
                                                "Retrying /a - Timed out (0 attempts remaining)"}));
    EXPECT_EQ(engine.failed.load(), 1);
    // A server that answers too slowly fails the object only; the crawl is stopped for a root
    // whose server cannot be reached at all, as the next test shows.
    EXPECT_TRUE(engine.stops.empty());
}

TEST_F(LinkRequestTest, RefusedConnectionStopsTheCrawl) {
    std::string url;
    {
        // The server lives only in this block. Its port is closed afterwards, so the address kept
        // in url leads to a refused connection.
        TestHttpServer gone;
        url = gone.Url("/a");
    }
    // The root's own server: nothing more can come, so the crawl stops and the root waits,
    // uncounted, for the resumed crawl.
    auto root = Root(url);
    Crawl(root.get());
    // Pending and not failed, although Download returned false: the link is kept in resumeList and
    // can be queued again, and the failed counter stays at 0.
    EXPECT_EQ(root->GetStatus(), kStatusPending);
    const auto logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_FALSE(root->GetInfoText().empty());
    // The end of the line is the system's own error text, which differs between platforms, so it
    // is taken from the link after a check that it is not empty.
    EXPECT_EQ(logs[0], "Error connecting to 127.0.0.1 - " + root->GetInfoText());
    // Exactly one stop, called with true.
    EXPECT_EQ(engine.stops, std::vector<bool>{true});
    EXPECT_EQ(engine.failed.load(), 0);
    EXPECT_EQ(resumeList, std::vector<CLinkNode*>{root.get()});
}

TEST_F(LinkRequestTest, RefusedConnectionOfAnotherServerFailsOnlyItsObject) {
    std::string url;
    {
        TestHttpServer gone;
        url = gone.Url("/b");
    }
    server.On("/a", HttpReply::Ok("<html><body>a</body></html>"));
    auto root = Root(server.Url("/a"));
    // The child is attached by hand, as the page's own body holds no link. It stands on the closed
    // server while its root's server works.
    CLinkNode* away = Child(*root, url);
    Crawl(root.get());  // the page's children follow it into the queue
    EXPECT_EQ(root->GetStatus(), kStatusComplete);
    // Unlike a root in the same state, the child is failed and counted, because the rest of the
    // crawl can go on without it.
    EXPECT_EQ(away->GetStatus(), kStatusFailed);
    EXPECT_TRUE(engine.stops.empty()) << "one dead server does not end the crawl";
    EXPECT_EQ(engine.failed.load(), 1);
    const auto logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Error connecting to 127.0.0.1 - " + away->GetInfoText());
}

TEST_F(LinkRequestTest, RobotsDenialFailsWithoutRequest) {
    // The rule covers paths that start with /private, so /private/x?y is refused. The log line
    // names the path without its query.
    server.On("/robots.txt", HttpReply::Ok("User-agent: *\nDisallow: /private\n", "text/plain"));
    auto root = Root(server.Url("/private/x?y"));
    Crawl(root.get());
    EXPECT_EQ(root->GetStatus(), kStatusFailed);
    EXPECT_EQ(Logs(), std::vector<std::string>{
                          "Access denied to /private/x on 127.0.0.1 (robots.txt file prohibits access)"});
    // Only the robots file was asked for. The denial still counts as a failed object, as the
    // counter below shows.
    EXPECT_TRUE(ObjectRequests(server).empty());
    EXPECT_EQ(engine.failed.load(), 1);
}

TEST_F(LinkRequestTest, UnknownErrorIsLoggedAndFails) {
    int calls = 0;
    // The filter is called three times for one object, and the exception comes on the third call,
    // when a reply is already there. The count is captured by reference and must outlive the
    // crawl, which it does as a local of this test.
    engine.filter = [&](CLinkNode&, std::string&) -> bool {
        if (++calls == 3) throw std::runtime_error("broken filter");  // the one after the reply
        return true;
    };
    server.On("/a", HttpReply::Ok("a"));
    auto root = Root(server.Url("/"));
    CLinkNode* child = Child(*root, server.Url("/a"));
    Crawl(child);
    // Exactly three calls also shows that the object is not tried again after the exception.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(child->GetStatus(), kStatusFailed);
    EXPECT_EQ(Logs(), std::vector<std::string>{"A serious unknown error occurred (exception)."});
    EXPECT_EQ(engine.failed.load(), 1);
    // The exception must not skip the release of the claim, or the link would stay locked for
    // later crawls.
    EXPECT_FALSE(child->IsClaimed());
}

TEST_F(LinkRequestTest, ExcludedObjectIsNotFetched) {
    auto root = Root(server.Url("/"));
    CLinkNode* child = Child(*root, server.Url("/a"));
    child->SetIncluded(false);
    // Download is called directly here, without the queue, so that the refusal seen is the one
    // made by Download itself.
    auto connection = session.GetHttpConnection("127.0.0.1", server.Port());
    EXPECT_FALSE(child->Download(*connection));
    EXPECT_EQ(child->GetInfoText(), "URL removed from download by user.");
    // Left pending and uncounted: an object taken out by the user is neither done nor failed.
    EXPECT_EQ(child->GetStatus(), kStatusPending);
    // This counts all requests, so not even the robots file was asked for.
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(engine.failed.load(), 0);
}

TEST_F(LinkRequestTest, LocalCopyReadWithoutRequest) {
    fs::create_directories(dir / "127.0.0.1");
    // A copy of unknown kind: what it starts with makes it a page, whose links are followed.
    std::ofstream(dir / "127.0.0.1" / "a") << "<html><a href=\"b.gif\">b</a></html>";
    // The stream is a temporary that closes at the end of the statement, so the whole text is on
    // disk before the crawl reads it.
    std::ofstream(dir / "127.0.0.1" / "b.gif") << "GIF89a";
    engine.SetOption(kOptReadLocalCopy, true);
    auto root = Root(server.Url("/a"));
    Crawl(root.get());
    EXPECT_EQ(root->GetStatus(), kStatusComplete);
    EXPECT_TRUE(root->HasFlag(kLinkLocalCopy));
    EXPECT_TRUE(root->HasFlag(kLinkUnchanged));
    EXPECT_EQ(root->GetKind(), KindHtml);
    // Fatal, because the child is taken by index below.
    ASSERT_EQ(root->GetChildCount(), 1);
    auto* child = static_cast<CLinkNode*>(root->GetChild(0));
    EXPECT_EQ(child->GetUrl(), server.Url("/b.gif"));
    EXPECT_EQ(child->GetStatus(), kStatusComplete);
    EXPECT_EQ(server.RequestCount(), 0u);
    // Both objects count as processed, the page and the picture it links to, but only the picture
    // counts as skipped: the page had to be read for its links.
    EXPECT_EQ(engine.processed.load(), 2);
    EXPECT_EQ(engine.skipped.load(), 1) << "the picture's copy is taken as it is";
    EXPECT_EQ(root->GetInfoText(), "Read local file " + (dir / "127.0.0.1" / "a").string());
    // Reading a local copy must leave it as it was, with the link still written as in the saved
    // text.
    EXPECT_EQ(ReadFile((dir / "127.0.0.1" / "a").string()), "<html><a href=\"b.gif\">b</a></html>");
}

TEST_F(LinkRequestTest, TypeNotToSaveIsReadButNotSaved) {
    engine.saveTypes = "text/html";
    server.On("/a.gif", HttpReply::Ok("GIF89a", "image/gif"));
    auto link = Root(server.Url("/a.gif"));
    Crawl(link.get());
    EXPECT_EQ(link->GetStatus(), kStatusComplete);
    EXPECT_FALSE(fs::exists(link->GetLocalPath()));
    // An object that was read but not written says "Downloaded", where a saved one says "Saved
    // as".
    EXPECT_EQ(link->GetInfoText(), "Downloaded 127.0.0.1/a.gif");
}

TEST_F(LinkRequestTest, ObjectBeingReadIsNotQueuedAgain) {
    server.On("/a", HttpReply::Ok("body"));
    auto root = Root(server.Url("/a"));
    std::vector<bool> requeued;
    // The notification comes in the middle of the download, on the same thread, which gives a
    // chance to queue a link that is being read.
    engine.onNotify = [&](int, CLinkNode* link) {
        if (link->GetStatus() == kStatusReading) requeued.push_back(engine.Enqueue(link));
    };
    Crawl(root.get());
    // One element means that the reading state was announced once, and false means that the queue
    // refused the link. Had it been accepted, the server would have seen a second request.
    EXPECT_EQ(requeued, std::vector<bool>{false});
    EXPECT_EQ(ObjectRequests(server).size(), 1u);
    EXPECT_EQ(root->GetStatus(), kStatusComplete);
    EXPECT_FALSE(root->IsClaimed());
}

// ---- response details ----

TEST_F(LinkRequestTest, HostileRedirectCannotLeaveTheSaveFolder) {
    // The target mixes plain parent steps with percent-encoded ones ("%2e" is a dot, "%2f" a
    // slash). Decoding after the path was checked, or decoding only some of them, would let the
    // file land above the server's folder.
    server.On("/a", HttpReply::Redirect(302, "/x/%2e%2e/%2E%2E/..%2f..%2f/../../../evil"));
    // Answers whatever path the redirect is turned into, so the outcome depends on where the file
    // is put and not on a 404.
    server.OnAny([](const HttpRequest&) { return HttpReply::Ok("payload", "application/x-unknown"); });
    auto root = Root(server.Url("/a"));
    Crawl(root.get());
    ASSERT_EQ(root->GetStatus(), kStatusComplete);
    const std::string path = root->GetLocalPath();
    // Resolves the ".." steps in the text alone, without looking at the disk, so a path that
    // climbs out cannot pass by its first characters.
    const std::string normal = fs::path(path).lexically_normal().string();
    // rfind with position 0 can match only at the start, so a result of 0 means that the path
    // begins with the server's folder.
    EXPECT_EQ(normal.rfind(dir.string() + "/127.0.0.1/", 0), 0u) << path;
    EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(dir.parent_path() / "evil"));
}

TEST_F(LinkRequestTest, LengthBeyond32Bits) {
    // The filter refuses the object on its announced length, before any body is read.
    engine.filter = [](CLinkNode& link, std::string& reason) {
        reason = "Too large";
        // The announced 5,000,000,000 is over the limit of 4,500,000,000 and is refused. Cut to 32
        // bits it would be 705,032,704, which is under the limit, and the object would pass.
        return link.GetLength() < 4'500'000'000u;
    };
    // The announced length does not fit the one-byte body; the refusal comes first, so the
    // difference never matters.
    server.On("/big", HttpReply::Ok("x").Header("Content-Length", "5000000000"));
    auto root = Root(server.Url("/"));
    CLinkNode* big = Child(*root, server.Url("/big"));
    Crawl(big);
    EXPECT_EQ(big->GetLength(), 5'000'000'000u);
    EXPECT_TRUE(big->HasFlag(kLinkFiltered));
    EXPECT_EQ(big->GetInfoText(), "Too large");
    EXPECT_EQ(big->GetBytesRead(), 0u);
}

TEST_F(LinkRequestTest, BodySavedWithTypeLengthAndTime) {
    const std::string body(10000, 'x');
    server.On("/dir/a.html", HttpReply::Ok(body, "text/html; charset=utf-8")
                                 .Header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"));
    // The root is crawled through all steps: the header gives type, length and time, the body goes
    // to disk, and the file then takes the server's time.
    auto root = Root(server.Url("/dir/a.html"));
    Crawl(root.get());
    ASSERT_EQ(root->GetStatus(), kStatusComplete);
    EXPECT_EQ(root->GetKind(), KindHtml);
    // The type is kept with its charset parameter, while the kind is found from the type alone.
    EXPECT_EQ(root->GetMimeType(), "text/html; charset=utf-8");
    EXPECT_EQ(root->GetLength(), body.size());
    EXPECT_EQ(root->GetBytesRead(), body.size());
    EXPECT_TRUE(root->HasFlag(kLinkSaved));
    const fs::path saved = dir / "127.0.0.1" / "dir" / "a.html";
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
    FileTime written{};
    ASSERT_TRUE(GetFileWriteTime(saved.string(), written));
    // 784111777 seconds after 1970 is the Last-Modified time above, 08:49:37 GMT on 6 November
    // 1994. The resume tests depend on this stamp, as they compare a copy's time with the
    // server's.
    EXPECT_EQ(written, std::chrono::system_clock::from_time_t(784111777));
    EXPECT_EQ(root->GetServerTime(), written);
    EXPECT_EQ(engine.bytes, double(body.size()));

    // A type outside the Save File Types list is read but not saved.
    engine.saveTypes = "image/gif;image/png";
    server.On("/b.html", HttpReply::Ok("b"));
    auto other = Root(server.Url("/b.html"));
    Crawl(other.get());
    EXPECT_EQ(other->GetStatus(), kStatusComplete);
    EXPECT_FALSE(other->HasFlag(kLinkSaved));
    EXPECT_FALSE(fs::exists(dir / "127.0.0.1" / "b.html"));
}

TEST_F(LinkRequestTest, BodyCutShortKeepsTheEarlierCopy) {
    fs::create_directories(dir / "127.0.0.1");
    std::ofstream(dir / "127.0.0.1" / "a.html") << "earlier copy";
    // The server announces 20000 bytes and ends the body after 5000.
    server.On("/a.html", HttpReply::Ok(std::string(20000, 'n')).CutAfter(5000));
    auto root = Root(server.Url("/a.html"));
    Crawl(root.get());
    EXPECT_EQ(root->GetStatus(), kStatusFailed);
    const auto logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    // Only the start of the line is compared, since what follows the dash is the error's own text.
    EXPECT_EQ(logs[0].rfind("Error downloading " + server.Url("/a.html") + " - ", 0), 0u) << logs[0];
    std::ifstream in(dir / "127.0.0.1" / "a.html", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier copy");
    // The new body is collected in a hidden file beside the copy, which is why the earlier copy
    // can survive. Here that file is gone as well.
    EXPECT_FALSE(fs::exists(dir / "127.0.0.1" / ".a.html.partial"));
    EXPECT_TRUE(engine.stops.empty());
}

TEST_F(LinkRequestTest, KindFromContentType) {
    // A movie's types start a movie (a cut one here); a body of the generic type that is no
    // movie goes on as a binary body.
    const std::vector<std::tuple<std::string, std::string, ObjectKind, std::string>> cases = {
        {"/plain", "text/plain", KindHtml, "data"},
        {"/octet", "application/octet-stream", KindFlash, "FWS\x05...."},
        {"/flash", "Application/X-Shockwave-Flash", KindFlash, "FWS\x05...."},
        {"/archive", "application/octet-stream", KindBinary, "PK\x03\x04data"},
        {"/gif", "image/gif", KindBinary, "data"},
    };
    // The status is left out of the checks, because the cut movies cannot be read to their end.
    // What counts is the kind chosen, which for the generic type depends on the body's first
    // bytes.
    for (auto& [path, type, kind, body] : cases) {
        server.On(path, HttpReply::Ok(body, type));
        auto link = Root(server.Url(path));
        Crawl(link.get());
        EXPECT_EQ(link->GetKind(), kind) << path;
        // The type is kept as the server wrote it, including its capitals, although it is compared
        // without regard to case.
        EXPECT_EQ(link->GetMimeType(), type) << path;
    }
    // A Flash parameter is sniffed from its first bytes.
    server.On("/movie", HttpReply::Ok("FWS\x05....", "image/gif"));
    auto movie = Root(server.Url("/movie"));
    // The flag must be set before the crawl, as it decides how the reply is looked at. It makes
    // the body count for more than the server's "image/gif".
    movie->SetFlags(kLinkFlashParam);
    Crawl(movie.get());
    EXPECT_EQ(movie->GetKind(), KindFlash);
    EXPECT_EQ(movie->GetMimeType(), "application/x-shockwave-flash");
    // The body has 8 bytes: "FWS", the version byte and four dots. A sniff that used them up would
    // leave fewer for the reader.
    EXPECT_EQ(movie->GetBytesRead(), 8u);  // sniffing gave the bytes back
}

TEST_F(LinkRequestTest, OnlyContentLocationNamesTheRealAddress) {
    // Resolved against the object's address, "real?x" from /a gives /real?x on the same server.
    // The link takes this address, saves under its name, and the change is recorded like a
    // redirect.
    server.On("/a", HttpReply::Ok("a").Header("Content-Location", "real?x"));
    // A 200 reply with Referer, Link and Location headers; none of them may change the address.
    server.On("/b", HttpReply::Ok("b")
                        .Header("Referer", server.Url("/fake"))
                        .Header("Link", "<" + server.Url("/fake") + ">")
                        .Header("Location", server.Url("/fake")));
    // Content-Location on another server is ignored, or a reply could place its body under a
    // server it did not come from.
    server.On("/c", HttpReply::Ok("c").Header("Content-Location", "http://elsewhere.example/c"));
    auto a = Root(server.Url("/a"));
    auto b = Root(server.Url("/b"));
    auto c = Root(server.Url("/c"));
    Crawl(a.get());
    Crawl(b.get());
    Crawl(c.get());
    EXPECT_EQ(a->GetUrl(), server.Url("/real?x"));
    EXPECT_EQ(a->GetLocalPath(), dir.string() + "/127.0.0.1/real_x~02ed9a29.html");
    EXPECT_EQ(b->GetUrl(), server.Url("/b"));
    EXPECT_EQ(c->GetUrl(), server.Url("/c"));
    EXPECT_EQ(engine.redirects,
              (std::vector<std::pair<std::string, std::string>>{{server.Url("/a"), server.Url("/real?x")}}));
}

TEST_F(LinkRequestTest, RequestHeaders) {
    server.On("/", HttpReply::Ok("root"));
    server.On("/a", HttpReply::Ok("a"));
    auto root = Root(server.Url("/"));
    // The child is attached before the crawl, so the root's download queues it although the body
    // "root" holds no link.
    Child(*root, server.Url("/a"));
    Crawl(root.get());  // the root's download queues its child
    const auto requests = ObjectRequests(server);
    ASSERT_EQ(requests.size(), 2u);
    // The root was found on no page and so names none; the child names the page it hangs under.
    EXPECT_FALSE(requests[0].HasHeader("Referer"));
    EXPECT_EQ(requests[1].Header("Referer"), server.Url("/"));
    EXPECT_EQ(requests[1].Header("Accept"), "*/*");
    // The session was opened as "Oskavel test", so this value shows that the request sends its own
    // agent name.
    EXPECT_EQ(requests[1].Header("User-Agent"), "Oskavel");
    EXPECT_FALSE(requests[1].HasHeader("Authorization"));
}

// A 304 that answers the request's own If-Modified-Since leaves the object unchanged (a copy
// read without resuming asks with the copy's time).
TEST_F(LinkRequestTest, NotModifiedToItsOwnConditionIsUnchanged) {
    // With resuming on, the copy's time would not be sent as a condition, and the 304 would count
    // as a failure, as in the status table.
    engine.SetOption(kOptResume, false);
    server.On("/p.html", HttpReply::Status(304, "Not Modified"));
    const fs::path local = dir / "127.0.0.1" / "p.html";
    fs::create_directories(local.parent_path());
    std::ofstream(local, std::ios::binary) << "<p>saved</p>";
    // The time is set after the writing stream has closed, because a later write would replace it
    // with the present time.
    ASSERT_TRUE(SetFileTimes(local.string(), FileTime{std::chrono::seconds(784111777)}));
    auto page = Root(server.Url("/p.html"));
    // Marks the link as one that has a copy on disk, which here is set by hand since no crawl has
    // found it.
    page->SetFlags(kLinkLocalCopy);
    auto connection =
        session.GetHttpConnection(page->GetServer(), static_cast<INTERNET_PORT>(page->GetPort()));
    // Only the request step runs, without Enqueue or Download, so the flag and the text below come
    // from the handling of the 304 itself.
    EXPECT_TRUE(page->RequestObject(*connection));
    EXPECT_TRUE(page->HasFlag(kLinkUnchanged));
    EXPECT_EQ(page->GetInfoText(), "Received response - file unchanged");
    EXPECT_EQ(engine.skipped.load(), 1);
    const auto requests = ObjectRequests(server);
    ASSERT_EQ(requests.size(), 1u);
    // The file's time written back as an HTTP date, the same one as in the body test above.
    EXPECT_EQ(requests[0].Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

// ---- credentials ----

TEST_F(LinkRequestTest, CredentialsReachOnlyTheirOwnServer) {
    TestHttpServer other;
    engine.password = "dTpw";  // u:p
    engine.proxyPassword = "cHg6cHc=";
    server.On("/", HttpReply::Ok("root"));
    server.On("/same", HttpReply::Ok("same"));
    // The redirect starts on the server that the password belongs to and ends on the other one, so
    // the header has to be dropped between the two requests of a single download.
    server.On("/away", HttpReply::Redirect(302, other.Url("/landed")));
    other.OnAny([](const HttpRequest&) { return HttpReply::Ok("other"); });

    auto root = Root(server.Url("/"));
    CLinkNode* same = Child(*root, server.Url("/same"));
    CLinkNode* otherPort = Child(*root, other.Url("/x"));
    // The same server and port under another name. The password goes by the name, so this request
    // must come without it.
    CLinkNode* otherName = Child(*root, "http://localhost:" + std::to_string(server.Port()) + "/named");
    CLinkNode* away = Child(*root, server.Url("/away"));
    Crawl(root.get());  // the root's download queues its children
    // A link that was never tried would send no header and pass the checks below unnoticed, so
    // each must have left the pending state.
    for (CLinkNode* link : {same, otherPort, otherName})
        EXPECT_NE(link->GetStatus(), kStatusPending) << link->GetUrl();

    for (auto& r : ObjectRequests(server)) {
        if (r.Path() == "/named")
            EXPECT_FALSE(r.HasHeader("Authorization")) << r.Path();
        else
            EXPECT_EQ(r.Header("Authorization"), "Basic dTpw") << r.Path();
        // A proxy password is set, but these requests go to the server directly, so the header
        // must not appear.
        EXPECT_FALSE(r.HasHeader("Proxy-Authorization")) << r.Path();
    }
    const auto elsewhere = ObjectRequests(other);
    ASSERT_EQ(elsewhere.size(), 2u);  // /x and the redirect's /landed
    for (auto& r : elsewhere) {
        EXPECT_FALSE(r.HasHeader("Authorization")) << r.Path();
        EXPECT_FALSE(r.HasHeader("Proxy-Authorization")) << r.Path();
    }
    EXPECT_EQ(away->GetUrl(), other.Url("/landed"));
    EXPECT_EQ(away->GetStatus(), kStatusComplete);
}

struct PromptCase {
    const char* name;
    // Whether the engine may ask for credentials at all.
    bool askOption;
    // What the prompt returns: true for an answer given, false for a cancelled one.
    bool promptGives;
    LinkStatus status;
    int prompts;
    // Two when the answer is sent in a second request, one when the first refusal is final.
    size_t requests;
};

class CredentialPromptTest : public LinkRequestTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(CredentialPromptTest, Answer401) {
    const PromptCase& c = GetParam();
    engine.SetOption(kOptAskCredentials, c.askOption);
    int prompts = 0;
    // User and password are filled in even when the prompt returns false, so the cancelled case
    // shows that the return value decides and not the texts.
    UseWorkerSessionAsking([&](const CredentialRequest& q, std::string& user, std::string& password) {
        ++prompts;
        EXPECT_EQ(q.server, "127.0.0.1");
        user = "u";
        password = "p";
        return c.promptGives;
    });
    server.On("/a", [](const HttpRequest& r) {
        // The server lets in only the pair the prompt gives, so a completed link means that the
        // answer was sent back correctly.
        if (r.Header("Authorization") == "Basic dTpw") return HttpReply::Ok("secret");
        return HttpReply::Status(401, "Unauthorized").Header("WWW-Authenticate", "Basic realm=\"r\"");
    });
    auto root = Root(server.Url("/a"));
    Crawl(root.get());
    EXPECT_EQ(root->GetStatus(), c.status);
    EXPECT_EQ(prompts, c.prompts);
    EXPECT_EQ(ObjectRequests(server).size(), c.requests);
    // A refused login writes no log line, unlike a 404; the reason is found only in the link's
    // info text.
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(engine.failed.load(), c.status == kStatusFailed ? 1 : 0);
    // A refused prompt leaves the object its reason.
    if (c.status == kStatusFailed)
        EXPECT_EQ(root->GetInfoText(), "Status: HTTP_STATUS_DENIED - " + server.Url("/a"));
}

// With the option off the prompt would give an answer, yet it is not called: no prompts, one
// request, and a failed link.
INSTANTIATE_TEST_SUITE_P(Table, CredentialPromptTest,
                         ::testing::Values(PromptCase{"PromptGivesPassword", true, true, kStatusComplete, 1,
                                                      2},
                                           PromptCase{"PromptCancelled", true, false, kStatusFailed, 1, 1},
                                           PromptCase{"PromptOptionOff", false, true, kStatusFailed, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The answer given for a server and realm is kept for the crawl: the realm's other pages get
// in without a prompt. A kept answer the server refuses is asked for again, once.
TEST_F(LinkRequestTest, KeptAnswerServesTheRealmAndIsAskedAgainWhenRefused) {
    const char* const answers[] = {"old", "new"};
    int prompts = 0;
    UseWorkerSessionAsking([&](const CredentialRequest& q, std::string& user, std::string& password) {
        EXPECT_EQ(q.realm, "r");
        user = "u";
        // The first prompt answers "old" and the second "new". The index stops at 1, so an
        // unexpected third prompt fails the count below instead of reading past the array.
        password = answers[std::min(prompts++, 1)];
        return true;
    });
    auto gate = [](const HttpRequest& r) {
        if (r.Header("Authorization") == "Basic dTpuZXc=") return HttpReply::Ok("in");  // u:new
        return HttpReply::Status(401, "Unauthorized").Header("WWW-Authenticate", "Basic realm=\"r\"");
    };
    // The three paths share one gate and one realm. /a uses up both prompts, since "old" is
    // refused and "new" accepted; /b and /c must then get in with the kept answer.
    for (const char* path : {"/a", "/b", "/c"}) server.On(path, gate);
    auto root = Root(server.Url("/a"));
    CLinkNode* b = Child(*root, server.Url("/b"));
    CLinkNode* c = Child(*root, server.Url("/c"));
    Crawl(root.get());
    EXPECT_EQ(root->GetStatus(), kStatusComplete);
    EXPECT_EQ(b->GetStatus(), kStatusComplete);
    EXPECT_EQ(c->GetStatus(), kStatusComplete);
    EXPECT_EQ(prompts, 2) << "the first answer was refused; the second serves the realm";
}

TEST_F(LinkRequestTest, EndlessCredentialRequestsEnd) {
    int prompts = 0;
    // The prompt never gives up, so only the link's own limit can end the exchange.
    UseWorkerSessionAsking([&](const CredentialRequest&, std::string& user, std::string& password) {
        ++prompts;
        user = "u";
        password = "wrong";
        return true;
    });
    server.On("/a", HttpReply::Status(401, "Unauthorized").Header("WWW-Authenticate", "Basic realm=\"r\""));
    auto root = Root(server.Url("/a"));
    Crawl(root.get());
    EXPECT_EQ(root->GetStatus(), kStatusFailed);
    EXPECT_EQ(prompts, CLinkNode::kMaxCredentialResends);
    // One more than the number of prompts: the first request goes out without an answer, and each
    // prompt adds one request.
    EXPECT_EQ(ObjectRequests(server).size(), size_t(CLinkNode::kMaxCredentialResends) + 1);
}

// ---- body readers ----

TEST_F(LinkRequestTest, EmptyBinaryBodyIsComplete) {
    server.On("/empty.gif", HttpReply::Ok("", "image/gif"));
    auto link = Root(server.Url("/empty.gif"));
    Crawl(link.get());
    // No bytes are what the server announced, so this is a complete object and not a broken
    // transfer, and it is not kept for another try.
    EXPECT_EQ(link->GetStatus(), kStatusComplete);
    EXPECT_TRUE(resumeList.empty());
    EXPECT_EQ(ObjectRequests(server).size(), 1u);
}

TEST_F(LinkRequestTest, PageLinksBecomeQueuedChildren) {
    server.On("/p.html", HttpReply::Ok("<a href=\"q.html\">q</a>\r\n<a href=\"mailto:x@y\">m</a>"));
    server.On("/q.html", HttpReply::Ok("end"));
    auto page = Root(server.Url("/p.html"));
    Crawl(page.get());
    // Two links stand on the page, but the mail address makes no child.
    ASSERT_EQ(page->GetChildCount(), 1);
    auto* child = static_cast<CLinkNode*>(page->GetChild(0));
    EXPECT_EQ(child->GetUrl(), server.Url("/q.html"));
    EXPECT_EQ(child->GetStatus(), kStatusComplete);
    // The saved page is byte for byte what was sent, including the "\r\n".
    EXPECT_EQ(ReadFile(page->GetLocalPath()), "<a href=\"q.html\">q</a>\r\n<a href=\"mailto:x@y\">m</a>");
}

// A small uncompressed movie whose one action opens target.
std::string Movie(const std::string& target) {
    std::string action;
    // The code of the action that opens an address, followed by a 16-bit length with its low byte
    // first.
    action += '\x83';
    // Two texts, each ended by a zero byte: the address and an empty window name.
    const std::string args = target + '\0' + '\0';
    action += static_cast<char>(args.size() & 0xFF);
    action += static_cast<char>(args.size() >> 8);
    action += args;
    action += '\0';
    std::string tags;
    // A tag code in the upper ten bits and the length in the lower six. For "next.html" the action
    // has 15 bytes, so the header is 12 * 64 + 15 = 783, written as the bytes 0F 03.
    const unsigned header = (12u << 6) | static_cast<unsigned>(action.size());  // DoAction, short form
    tags += static_cast<char>(header & 0xFF);
    tags += static_cast<char>(header >> 8);
    tags += action;
    // The length is given because the text consists of zero bytes and would otherwise be taken as
    // empty.
    tags += std::string("\0\0", 2);  // End
    std::string movie =
        std::string("FWS\x06", 4) + std::string(4, '\0') + std::string("\x00\x00\x0C\x01\x00", 5);
    movie += tags;
    const auto size = static_cast<std::uint32_t>(movie.size());
    // Fills in the size field, bytes 4 to 7, low byte first, which was left as zeros until the
    // whole length was known. For "next.html" the movie has 13 + 19 = 32 bytes, so the field
    // becomes 20 00 00 00.
    for (int i = 0; i < 4; ++i) movie[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return movie;
}

TEST_F(LinkRequestTest, MovieLinksBecomeChildren) {
    server.On("/m.swf", HttpReply::Ok(Movie("next.html"), "application/x-shockwave-flash"));
    server.On("/next.html", HttpReply::Ok("end"));
    auto movie = Root(server.Url("/m.swf"));
    Crawl(movie.get());
    EXPECT_EQ(movie->GetKind(), KindFlash);
    EXPECT_EQ(movie->GetStatus(), kStatusComplete);
    ASSERT_EQ(movie->GetChildCount(), 1);
    EXPECT_EQ(static_cast<CLinkNode*>(movie->GetChild(0))->GetUrl(), server.Url("/next.html"));
    // Only the signature of the saved file is compared, enough to show that the movie itself was
    // written.
    EXPECT_EQ(ReadFile(movie->GetLocalPath()).substr(0, 3), "FWS");
}

TEST_F(LinkRequestTest, CompressedMovieFailsAndKeepsNoCopy) {
    // "CWS" marks a compressed movie. The length of 16 is given because the text holds zero bytes
    // and would end at the first of them.
    server.On("/c.swf", HttpReply::Ok(std::string("CWS\x06\x10\x00\x00\x00xxxxxxxx", 16),
                                      "application/x-shockwave-flash"));
    auto movie = Root(server.Url("/c.swf"));
    Crawl(movie.get());
    EXPECT_EQ(movie->GetStatus(), kStatusFailed);
    // A movie that cannot be read must leave nothing under its own name, or a later crawl could
    // take it for a good copy.
    EXPECT_FALSE(fs::exists(movie->GetLocalPath()));
}

// A generic type sends a body to the movie reader; one that is no movie is saved whole.
TEST_F(LinkRequestTest, OctetStreamThatIsNoMovieIsSavedWhole) {
    const std::string body = "PK\x03\x04 an archive, not a movie";
    server.On("/a.bin", HttpReply::Ok(body, "application/octet-stream"));
    auto link = Root(server.Url("/a.bin"));
    Crawl(link.get());
    EXPECT_EQ(link->GetStatus(), kStatusComplete);
    std::ifstream in(link->GetLocalPath(), std::ios::binary);
    // The bytes that the movie reader took to look at the signature must be in the file too, or
    // the copy would start in the middle.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
}

struct ResumeCase {
    const char* name;
    const char* partial;  // what a body cut short left beside the copy ("": nothing)
    const char* whole;    // the copy under its own name ("": none)
    // When false, the files are stamped one hour after the server's time, which makes them differ
    // from it.
    bool stampedCurrent;  // stamped with the server's time
    bool ranges;          // the server honours range requests
    // What must stand under the object's own name at the end, whether continued, replaced or kept.
    const char* expected;
    bool resumed;
    // 1 only where the copy on disk was current and was taken in place of the server's body.
    int skipped;
    const char* info;  // "@" stands for the local file
    size_t bodyBytes;  // bytes the server sent of its body
};

class ResumeTest : public LinkRequestTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(ResumeTest, OnlyACurrentPartialCopyIsContinued) {
    const ResumeCase& c = GetParam();
    const std::string body = "0123456789";
    const std::string lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    // Set anew by each request, so it holds the last reply's size. It counts what the server
    // offers, not what the link reads: a current whole copy is skipped although the reply carried
    // 10 bytes.
    size_t sent = 0;
    server.On("/r.zip", [&](const HttpRequest& r) {
        HttpReply whole = HttpReply::Ok(body, "application/zip").Header("Last-Modified", lastModified);
        const std::string range = r.Header("Range");
        // The rest is sent only if ranges are honoured, a range was asked for, and If-Range names
        // exactly the present Last-Modified. In the other cases the whole body goes out with
        // status 200, as HTTP asks for.
        if (!c.ranges || range.rfind("bytes=", 0) != 0 || r.Header("If-Range") != lastModified) {
            sent = body.size();
            return whole;
        }
        // For "bytes=5-" the text after the sixth character is "5-", and the number ends at the
        // dash: 5. The reply then holds "56789" with the range 5-9/10, and sent is 5.
        const size_t from = std::stoul(range.substr(6));
        HttpReply part = HttpReply::Status(206, "Partial Content", body.substr(from));
        part.Header("Content-Type", "application/zip").Header("Last-Modified", lastModified);
        part.Header("Content-Range", "bytes " + std::to_string(from) + "-9/10");
        sent = body.size() - from;
        return part;
    });
    const fs::path local = dir / "127.0.0.1" / "r.zip";
    const fs::path partial = dir / "127.0.0.1" / ".r.zip.partial";
    fs::create_directories(local.parent_path());
    const FileTime lastModifiedTime{std::chrono::seconds(784111777)};
    const FileTime stamp = c.stampedCurrent ? lastModifiedTime : lastModifiedTime + std::chrono::hours(1);
    for (const auto& [file, text] : {std::pair{local, c.whole}, std::pair{partial, c.partial}}) {
        // A case that names no text for a file leaves that file out altogether, instead of making
        // an empty one.
        if (!*text) continue;
        std::ofstream(file, std::ios::binary) << text;
        // Stamped after the stream has closed, since writing would change the time again.
        ASSERT_TRUE(SetFileTimes(file.string(), stamp));
    }

    auto link = Root(server.Url("/r.zip"));
    Crawl(link.get());
    EXPECT_EQ(link->GetStatus(), kStatusComplete) << link->GetInfoText();
    EXPECT_EQ(ReadFile(local.string()), c.expected);
    EXPECT_FALSE(fs::exists(partial)) << "the part is used up or dropped";
    EXPECT_EQ(link->HasFlag(kLinkResumed), c.resumed);
    EXPECT_EQ(engine.skipped.load(), c.skipped);
    EXPECT_EQ(link->GetInfoText(), replaceAll(c.info, "@", local.string()));
    EXPECT_EQ(sent, c.bodyBytes);
    const auto requests = ObjectRequests(server);
    ASSERT_FALSE(requests.empty());
    // Only a part stamped with a time is continued, and only a body of that time.
    EXPECT_EQ(requests[0].Header("Range"),
              *c.partial ? "bytes=" + std::to_string(strlen(c.partial)) + "-" : "");
    if (c.resumed) {
        // The five bytes already on disk count as read, so a resumed object shows its full size
        // and not only what came this time.
        EXPECT_EQ(link->GetBytesRead(), 10u);
        EXPECT_EQ(link->GetLength(), 10u);
    }
}

// Where a part and a whole copy both exist, the part is continued and the finished file replaces
// the old copy. The texts "xxxxx" and "abcdefghij" share nothing with the body, so a wrong mix of
// old and new bytes shows at once.
const ResumeCase kResumeCases[] = {
    {"CurrentPartialAsksForTheRest", "01234", "", true, true, "0123456789", true, 0,
     "Resumed as 127.0.0.1/r.zip", 5},
    {"RangesIgnoredStartOver", "01234", "", true, false, "0123456789", false, 0, "Saved as 127.0.0.1/r.zip",
     10},
    {"StalePartialStartsOver", "xxxxx", "", false, true, "0123456789", false, 0, "Saved as 127.0.0.1/r.zip",
     10},
    {"PartialNeverTouchesTheCopy", "01234", "old", true, true, "0123456789", true, 0,
     "Resumed as 127.0.0.1/r.zip", 5},
    {"CurrentWholeCopyIsSkipped", "", "abcdefghij", true, true, "abcdefghij", false, 1, "Read local file @",
     10},
    {"StaleWholeCopyIsReplaced", "", "abcdefghij", false, true, "0123456789", false, 0,
     "Saved as 127.0.0.1/r.zip", 10},
};
INSTANTIATE_TEST_SUITE_P(Table, ResumeTest, ::testing::ValuesIn(kResumeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 206 that does not continue the saved part is no body of this object: the part goes and
// the whole body is asked for again.
TEST_F(LinkRequestTest, PartialReplyElsewhereStartsOver) {
    const std::string lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    server.On("/r.zip", [&](const HttpRequest& r) {
        // The part holds 5 bytes, so the link asks from 5, but the reply starts at 2. Appended as
        // it is, it would give the 13 bytes "0123423456789".
        if (r.HasHeader("Range"))
            return HttpReply::Status(206, "Partial Content", "23456789")
                .Header("Content-Range", "bytes 2-9/10")
                .Header("Last-Modified", lastModified);
        return HttpReply::Ok("0123456789", "application/zip").Header("Last-Modified", lastModified);
    });
    const fs::path partial = dir / "127.0.0.1" / ".r.zip.partial";
    fs::create_directories(partial.parent_path());
    std::ofstream(partial, std::ios::binary) << "01234";
    // The part carries the server's time, so only the wrong range can be the reason to start over.
    ASSERT_TRUE(SetFileTimes(partial.string(), FileTime{std::chrono::seconds(784111777)}));
    auto link = Root(server.Url("/r.zip"));
    Crawl(link.get());
    EXPECT_EQ(link->GetStatus(), kStatusComplete) << link->GetInfoText();
    EXPECT_EQ(ReadFile((dir / "127.0.0.1" / "r.zip").string()), "0123456789");
    // The first request has the range, the second goes without it and gets the whole body.
    EXPECT_EQ(ObjectRequests(server).size(), 2u);
    EXPECT_FALSE(link->HasFlag(kLinkResumed));
}

// A page whose saved copy has the server's time is read from that copy: its links are found
// there, and its body is not read again.
TEST_F(LinkRequestTest, CurrentPageIsReadFromItsCopy) {
    const std::string lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    server.On("/p.html", HttpReply::Ok("<a href=\"new.html\">new</a>").Header("Last-Modified", lastModified));
    const fs::path local = dir / "127.0.0.1" / "p.html";
    fs::create_directories(local.parent_path());
    // The copy links to saved.html and the server's page to new.html, so the child's address tells
    // which of the two was read.
    std::ofstream(local, std::ios::binary) << "<a href=\"saved.html\">saved</a>";
    ASSERT_TRUE(SetFileTimes(local.string(), FileTime{std::chrono::seconds(784111777)}));
    auto page = Root(server.Url("/p.html"));
    // The steps of Crawl are done by hand for the page alone: its child, which the server does not
    // have, stays in the queue and is not tried.
    ASSERT_TRUE(engine.Enqueue(page.get()));
    auto& connection = connections[{page->GetServer(), page->GetPort()}];
    connection = session.GetHttpConnection(page->GetServer(), static_cast<INTERNET_PORT>(page->GetPort()));
    engine.queue.pop_front();
    ASSERT_TRUE(page->Download(*connection));
    EXPECT_EQ(page->GetStatus(), kStatusComplete);
    ASSERT_EQ(page->GetChildCount(), 1);
    EXPECT_EQ(static_cast<CLinkNode*>(page->GetChild(0))->GetUrl(), server.Url("/saved.html"));
    EXPECT_EQ(ReadFile(local.string()), "<a href=\"saved.html\">saved</a>");
    EXPECT_EQ(page->GetInfoText(), "Read local file " + local.string());
}

TEST_F(LinkRequestTest, BodyCutShortLeavesTheSavedCopyAlone) {
    // The server ends the body after 4 of 10 bytes. The page test above covers the same rule; here
    // it is a binary body, which goes through another reader.
    server.On("/cut.zip", HttpReply::Ok("0123456789", "application/zip").CutAfter(4));
    const fs::path local = dir / "127.0.0.1" / "cut.zip";
    fs::create_directories(local.parent_path());
    std::ofstream(local, std::ios::binary) << "old copy";
    auto link = Root(server.Url("/cut.zip"));
    Crawl(link.get());
    EXPECT_NE(link->GetStatus(), kStatusComplete);
    EXPECT_EQ(ReadFile(local.string()), "old copy");
}

TEST_F(LinkRequestTest, SavedRootGetsAShortcutNamedAfterItsTitle) {
    server.On("/t.html", HttpReply::Ok("<title>A/B: Home</title>"));
    server.On("/u.html", HttpReply::Ok("no title"));
    auto titled = Root(server.Url("/t.html"));
    Crawl(titled.get());
    auto untitled = Root(server.Url("/u.html"));
    Crawl(untitled.get());
    std::vector<std::string> shortcuts;
    // Only the top of the save folder is searched, as shortcuts stand there and not in the
    // server's folder with the pages.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".url") shortcuts.push_back(e.path().filename().string());
    // A directory is listed in no fixed order. Sorted, the name made from "A/B: Home" comes before
    // "Untitled", so the indexes below are known.
    std::sort(shortcuts.begin(), shortcuts.end());
    ASSERT_EQ(shortcuts.size(), 2u);
    EXPECT_EQ(shortcuts[1], "Untitled page on 127.0.0.1.url");
    // The shortcut's name is not compared, since "/" cannot stand in a file name and has to be
    // changed. Its content must lead to the saved page on disk.
    EXPECT_NE(ReadFile((dir / shortcuts[0]).string()).find(titled->GetLocalPath()), std::string::npos);
}

}  // namespace
