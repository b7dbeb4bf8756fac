// The multi-connection downloader and its connections against loopback servers.
#include "vantrel/engine/net/Downloader.h"
#include "vantrel/engine/net/HttpCli2.h"
#include "vantrel/engine/net/HttpFile.h"

#include "platform/core/DateTime.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/crawl/EvalFilters.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::TestHttpServer;
using testsupport::WaitFor;

namespace {

// An unopenable file yields "<missing>" and not an empty string, so a comparison shows in its
// failure message whether the file was absent or merely empty.
std::string ReadFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}
// ASSERT_TRUE needs a void function and returns only from this helper: after a failed open the
// calling test goes on with the failure recorded. The QFile destructor closes the file, so the
// data is written out by the time the helper returns.
void WriteFile(const std::string& path, const std::string& data) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data.data(), qint64(data.size()));
}
// Only the final files: no temporary file may stay behind.
QStringList Entries(const QTemporaryDir& d) { return QDir(d.path()).entryList(QDir::Files, QDir::Name); }

// A scripted client of the downloader: it hands out its queue front to back and records what comes
// back. The callbacks capture this, so a Consumer must stay at its address and must not be copied
// while the downloader can still call it.
struct Consumer {
    TDownloadClient* client = nullptr;
    std::deque<TURLData> queue;
    std::vector<TDownloadResult> results;
    std::vector<std::string> started;
    std::string name;

    Consumer(TDownloader& d, const std::string& n, int priority) : name(n) {
        client = d.AddClient();
        client->SetPriority(priority);
        // With an empty queue found keeps the value it came with, which is how a consumer says it
        // has no work. Setting it to true is what makes data count.
        client->SetOnGetNextFile([this](TDownloadClient*, TURLData& data, bool& found) {
            if (queue.empty()) return;
            data = queue.front();
            queue.pop_front();
            started.push_back(data.URL);
            found = true;
        });
        client->SetOnFileDone([this](TDownloadClient*, const TDownloadResult& r) { results.push_back(r); });
    }
    // The index is not used for the download itself; it returns in TDownloadResult::FileIndex, so
    // a test can match a result to its entry.
    void Add(const std::string& url, const std::string& local, int index) {
        TURLData d;
        d.URL = url;
        d.LocalFile = local;
        d.FileIndex = index;
        queue.push_back(d);
    }
};

// The body repeats the requested path, so the saved content proves which URL landed in which file.
// The path is cut out between the 4 characters of "GET " and the last space: in "GET /low1
// HTTP/1.0" that space is at 9, so 9 - 4 = 5 characters give "/low1". Another method name would
// shift the cut.
testsupport::HttpHandler Files() {
    return [](const HttpRequest& r) {
        const std::string path = r.requestLine.substr(4, r.requestLine.rfind(' ') - 4);
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test: "/missing" and "/missing2" both get the 404.
        if (path.rfind("/missing", 0) == 0)
            return HttpReply::Raw("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!");
        const std::string body = "body of " + path;
        return HttpReply::Raw("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body);
    };
}

}  // namespace

// With a single slot the order of completion is the order of service. The lower number goes first,
// so low is served last although it was added first, and a consumer's queue is emptied before the
// next consumer gets a turn.
TEST(Downloader, ServesConsumersByPriorityWithOneSlot) {
    TestHttpServer srv(Files());
    QTemporaryDir dir;
    TDownloader d;
    Consumer low(d, "low", 5);
    Consumer high(d, "high", 1);
    Consumer high2(d, "high2", 1);  // same priority: asked after the first
    std::vector<std::string> order;
    for (Consumer* c : {&low, &high, &high2}) {
        for (int i = 0; i < 2; ++i)
            c->Add(srv.Base() + "/" + c->name + std::to_string(i),
                   dir.filePath(QString::fromStdString(c->name + std::to_string(i))).toStdString(), i);
        // This replaces the callback set in the Consumer constructor, so it has to fill results
        // itself. The pointer c is captured by value because the loop variable changes with each
        // pass.
        c->client->SetOnFileDone([c, &order](TDownloadClient*, const TDownloadResult& r) {
            c->results.push_back(r);
            order.push_back(c->name + std::to_string(r.FileIndex));
        });
    }
    // The slot is created only after all three queues are filled. Created earlier, it could find
    // just the low-priority consumer with work and start there.
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return order.size() == 6; }));
    // "high20" is file 0 of consumer high2, not file 20 of high.
    EXPECT_EQ(order, (std::vector<std::string>{"high0", "high1", "high20", "high21", "low0", "low1"}));
    for (Consumer* c : {&low, &high, &high2})
        for (const auto& r : c->results) {
            EXPECT_EQ(r.Status, TFileStatus::Success);
            EXPECT_EQ(r.ReplyCode, 200);
        }
    EXPECT_EQ(ReadFile(dir.filePath("low1").toStdString()), "body of /low1");
    EXPECT_EQ(Entries(dir).size(), 6);
    EXPECT_EQ(d.SlotCount(), 1);
    // The slot itself remains, but it no longer counts as working for a client once that client's
    // files are done.
    EXPECT_EQ(high.client->Slots.Count(), 0);
}

// The local file cannot be created, and that has to show before the network is touched: the server
// sees no connection at all. The result still carries the index of the entry, 7.
TEST(Downloader, MissingFolderIsCreateError) {
    TestHttpServer srv(Files());
    QTemporaryDir dir;
    TDownloader d;
    Consumer c(d, "c", 1);
    c.Add(srv.Base() + "/a", dir.filePath("no/such/folder/a").toStdString(), 7);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return !c.results.empty(); }));
    EXPECT_EQ(c.results[0].Status, TFileStatus::CreateError);
    EXPECT_EQ(c.results[0].FileIndex, 7);
    EXPECT_EQ(srv.Connections(), 0);
}

// The redirect is followed, which the second request proves, and the target replies with a good
// 200. The file still ends as Aborted, and the three bytes "new" must not replace the existing
// copy.
TEST(Downloader, RedirectEndsAbortedEvenWhenTheTargetAnswers) {
    TestHttpServer srv([](const HttpRequest& r) {
        if (r.requestLine.find("/old") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: /new\r\n\r\n");
        return HttpReply::Raw("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nnew");
    });
    QTemporaryDir dir;
    const std::string local = dir.filePath("f").toStdString();
    WriteFile(local, "previous");
    TDownloader d;
    Consumer c(d, "c", 1);
    c.Add(srv.Base() + "/old", local, 1);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return !c.results.empty(); }));
    EXPECT_EQ(c.results[0].Status, TFileStatus::Aborted);
    EXPECT_EQ(srv.RequestCount(), 2u);
    EXPECT_EQ(ReadFile(local), "previous");
    EXPECT_EQ(Entries(dir), QStringList{"f"});
}

// The loopback server plays the proxy, so far.example is never contacted. The request line must
// hold the whole URL and not just the path, since a proxy learns the target host from it. The
// proxy is set before SetThreadCount because this test covers slots created afterwards.
TEST(Downloader, ProxySetBeforeSlotsReachesNewConnections) {
    TestHttpServer proxy(Files());
    QTemporaryDir dir;
    TDownloader d;
    d.SetProxy("127.0.0.1");
    d.SetProxyPort(std::to_string(proxy.Port()));
    Consumer c(d, "c", 1);
    c.Add("http://far.example/x.txt", dir.filePath("x").toStdString(), 1);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return !c.results.empty(); }));
    ASSERT_EQ(proxy.RequestCount(), 1u);
    EXPECT_EQ(proxy.Requests()[0].requestLine, "GET http://far.example/x.txt HTTP/1.0");
    EXPECT_EQ(c.results[0].Status, TFileStatus::Success);
}

// The 404 reply has a body of its own, "no!", which must not end up in the local file. The second
// half shows that the same slot and the same local path still work after a failure.
TEST(Downloader, FailuresKeepThePreviousCopy) {
    TestHttpServer srv(Files());
    QTemporaryDir dir;
    const std::string local = dir.filePath("page").toStdString();
    WriteFile(local, "previous");
    TDownloader d;
    Consumer c(d, "c", 1);
    c.Add(srv.Base() + "/missing", local, 1);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return !c.results.empty(); }));
    EXPECT_EQ(c.results[0].Status, TFileStatus::Failed);
    EXPECT_EQ(c.results[0].ReplyCode, 404);
    EXPECT_EQ(ReadFile(local), "previous");
    // No call wakes the downloader here: the entry is only queued, and the idle slot has to find
    // it by asking again.
    c.Add(srv.Base() + "/fresh", local, 2);
    ASSERT_TRUE(WaitFor([&] { return c.results.size() == 2; }));
    EXPECT_EQ(c.results[1].Status, TFileStatus::Success);
    EXPECT_EQ(ReadFile(local), "body of /fresh");
    EXPECT_EQ(Entries(dir), QStringList{"page"});
}

// The 200000-byte body is far beyond the 16384-byte limit, so writing starts well and fails
// midway. The old copy must survive that, and the partial data must be removed.
TEST(Downloader, FailedWriteIsStreamErrorAndLeavesNoHalfFile) {
    const std::string big(200000, 'b');
    TestHttpServer srv([&](const HttpRequest&) {
        return HttpReply::Raw("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
                              "\r\n\r\n" + big);
    });
    QTemporaryDir dir;
    const std::string local = dir.filePath("big").toStdString();
    // Written before the limit is in force; only the download has to run into it.
    WriteFile(local, "previous");
    TDownloader d;
    Consumer c(d, "c", 1);
    c.Add(srv.Base() + "/big", local, 1);
    // A file size limit makes every write past 16 KB fail, as a full disk would.
    testsupport::FileSizeLimit limit(16384);
    ASSERT_TRUE(limit.Active());
    d.SetThreadCount(1);
    const bool ended = WaitFor([&] { return !c.results.empty(); });
    // Lifted as soon as the wait ends and before the first assertion, which may leave the test, so
    // the checks and their output run without the limit.
    limit.Lift();
    ASSERT_TRUE(ended);
    EXPECT_EQ(c.results[0].Status, TFileStatus::StreamError);
    // 1006 is set on the client side, as the server answered 200. The reason is the system's text
    // for a write beyond the file size limit.
    EXPECT_EQ(c.results[0].ReplyCode, 1006);
    EXPECT_EQ(c.results[0].ReplyReason, "File too large");
    EXPECT_EQ(ReadFile(local), "previous");
    EXPECT_EQ(Entries(dir), QStringList{"big"});
}

// The header promises 10 bytes but only "ab" arrives, the rest being held back for 60000 ms. The
// connection is therefore open and silent when the 150 ms limit runs out, and the two bytes
// received must not remain on disk.
TEST(Downloader, SilentConnectionTimesOut) {
    TestHttpServer srv([](const HttpRequest&) {
        return HttpReply::RawParts({"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nab", "cdefghij"}, 60000);
    });
    QTemporaryDir dir;
    TDownloader d;
    // Set before SetThreadCount, so the limit is in place when the slot starts its first file.
    d.SetTimeOutMs(150);
    Consumer c(d, "c", 1);
    c.Add(srv.Base() + "/slow", dir.filePath("slow").toStdString(), 1);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return !c.results.empty(); }));
    EXPECT_EQ(c.results[0].Status, TFileStatus::TimedOut);
    EXPECT_EQ(c.results[0].ReplyCode, 1005);
    EXPECT_EQ(c.results[0].ReplyReason, "Timed out");
    EXPECT_TRUE(Entries(dir).isEmpty());
}

// Stop is synchronous: the result callback runs inside it, so a caller needs no further event loop
// turn to learn the outcome. The slot's connection must be idle again when Stop returns.
TEST(Downloader, StopReportsAbortedInsideStop) {
    TestHttpServer srv([](const HttpRequest&) {
        return HttpReply::RawParts({"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nab", "cdefghij"}, 60000);
    });
    QTemporaryDir dir;
    TDownloader d;
    Consumer c(d, "c", 1);
    c.Add(srv.Base() + "/slow", dir.filePath("slow").toStdString(), 3);
    bool gotData = false;
    d.SetThreadCount(1);
    // Slot 0 exists only after SetThreadCount, and the hook has to be in place before WaitFor runs
    // the event loop that delivers data. Waiting for the first body bytes makes Stop hit a
    // transfer in progress, not one still connecting.
    d.Slot(0)->Http->OnData = [&](THttpCli*, const char*, int) { gotData = true; };
    ASSERT_TRUE(WaitFor([&] { return gotData; }));
    c.client->Stop();
    ASSERT_EQ(c.results.size(), 1u);  // reported before Stop returned
    EXPECT_EQ(c.results[0].Status, TFileStatus::Aborted);
    // This 404 does not come from the server, which sent 200; it is the code the client gives an
    // aborted request. The reply reason tells it apart from a real "Not Found".
    EXPECT_EQ(c.results[0].ReplyCode, 404);
    EXPECT_EQ(c.results[0].ReplyReason, "Connection aborted on request");
    EXPECT_EQ(c.results[0].FileIndex, 3);
    EXPECT_FALSE(d.Slot(0)->Http->IsBusy());
    EXPECT_EQ(d.Slot(0)->Http->State(), THttpClientState::Ready);
}

// Calls 1 to 3 throw, call 4 hands out the file, and later calls find nothing. A throwing callback
// must neither end the asking nor produce a result, so exactly one result is expected, with index
// 7 and not 42.
TEST(Downloader, NextFileExceptionReportsNothingAndIsAskedAgain) {
    TestHttpServer srv(Files());
    QTemporaryDir dir;
    TDownloader d;
    std::vector<std::string> log;
    d.OnLog = [&](const std::string& l) { log.push_back(l); };
    Consumer c(d, "c", 1);
    int asked = 0;
    // Replaces the queue-driven callback of Consumer, so its queue and started list play no part
    // in this test.
    c.client->SetOnGetNextFile([&](TDownloadClient*, TURLData& data, bool& found) {
        data.FileIndex = 42;  // half filled when it raises: must not come back as a result
        if (++asked <= 3) throw std::runtime_error("list is broken");
        if (asked > 4) return;
        data.URL = srv.Base() + "/ok";
        data.LocalFile = dir.filePath("ok").toStdString();
        data.FileIndex = 7;
        found = true;
    });
    d.SetThreadCount(1);
    // Asked again on later ticks, without a wake.
    ASSERT_TRUE(WaitFor([&] { return !c.results.empty(); }));
    // Leaves time for at least a fifth call after the file is done. That call sets index 42
    // without setting found, and must not add a second result.
    testsupport::Pump(50);
    EXPECT_GT(asked, 4);
    ASSERT_EQ(c.results.size(), 1u);
    EXPECT_EQ(c.results[0].Status, TFileStatus::Success);
    EXPECT_EQ(c.results[0].FileIndex, 7);
    ASSERT_EQ(log.size(), 1u);  // the same failure three times in a row
    EXPECT_NE(log[0].find("list is broken"), std::string::npos);
}

// The User-Agent line a consumer's request carries.
struct AgentCase {
    const char* name;
    const char* own;  // the consumer's agent
    bool reinsert;    // put back among the consumers after setting it
    const char* sent;
};
// GoogleTest finds this overload by argument type and prints the case name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }

class DownloaderAgent : public ::testing::TestWithParam<AgentCase> {};

// A client gets the downloader's agent when it is added, and the test then overwrites it with the
// case's value. An empty value must fall back to the downloader's agent when the request is sent,
// while a non-empty one is sent as it stands.
TEST_P(DownloaderAgent, RequestCarries) {
    const AgentCase& p = GetParam();
    TestHttpServer srv(Files());
    QTemporaryDir dir;
    TDownloader d;
    d.SetUserAgent("Vantrel/1.42");
    Consumer c(d, "c", 1);
    c.client->UserAgent = p.own;
    // Changing the priority moves the client to a new place in the list; the agent it sends must
    // not depend on that.
    if (p.reinsert) c.client->SetPriority(2);
    c.Add(srv.Base() + "/a", dir.filePath("a").toStdString(), 1);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return c.results.size() == 1; }));
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].Header("User-Agent"), p.sent);
}

INSTANTIATE_TEST_SUITE_P(Agents, DownloaderAgent,
                         ::testing::Values(AgentCase{"EmptyReinserted", "", true, "Vantrel/1.42"},
                                           AgentCase{"EmptyInPlace", "", false, "Vantrel/1.42"},
                                           AgentCase{"OwnReinserted", "Own/1.0", true, "Own/1.0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- header decisions ----------------------------------------------------------

struct DecisionCase {
    const char* name;
    const char* header;  // reply header lines after the status line
    // In days with the time of day as a fraction, like kNov1994; 0 means there is no earlier copy
    // to compare with.
    double prevDate;
    // Compared with the Content-Length in units of 1024 bytes, where 0 switches the limit off.
    // With maxKB 1 a length of 2048 is too large; with minKB 2 a length of 10 is too small.
    int maxKB, minKB;
    // 15 lets through the types used in the cases, while 1 refuses image/png.
    TFileTypeClasses types;
    TFileStatus expected;
};
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class DownloaderDecision : public ::testing::TestWithParam<DecisionCase> {};

// Each case varies only the reply header and the limits. Status and disk content are checked
// together, because the local copy may change only on Success.
TEST_P(DownloaderDecision, EndsWithStatus) {
    const DecisionCase& p = GetParam();
    // The body is 10 bytes in every case, whatever length the header announces. The 2048 and
    // 5000000000 cases can therefore end as TooLarge only through the announced number, not
    // through data received.
    TestHttpServer srv([&](const HttpRequest&) {
        return HttpReply::RawParts({std::string("HTTP/1.0 200 OK\r\n") + p.header + "\r\n", "0123456789"}, 0);
    });
    QTemporaryDir dir;
    const std::string local = dir.filePath("f").toStdString();
    WriteFile(local, "previous");
    TDownloader d;
    Consumer c(d, "c", 1);
    TURLData data;
    data.URL = srv.Base() + "/f";
    data.LocalFile = local;
    data.PrevDate = p.prevDate;
    data.MaxKB = p.maxKB;
    data.MinKB = p.minKB;
    data.FileTypes = p.types;
    c.queue.push_back(data);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return !c.results.empty(); }));
    EXPECT_EQ(int(c.results[0].Status), int(p.expected)) << c.results[0].ReplyReason;
    EXPECT_EQ(ReadFile(local), p.expected == TFileStatus::Success ? "0123456789" : "previous");
}

// The whole part counts days and the fraction is the time of day: 08:49:37 is 31777 of 86400
// seconds, about 0.3678.
static const double kNov1994 = 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0;

// The date cases sit on the boundary: the same second counts as not modified, one second later is
// taken, and a date in another format is ignored. PastFourGiB guards against 32-bit lengths:
// 5000000000 would wrap to 705032704 and slip under the limit of 4000000 KB, which is 4096000000
// bytes. HTML is exempt from the minimum size, and a reply without a Content-Type passes the type
// check.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloaderDecision,
    ::testing::Values(
        DecisionCase{"Plain", "Content-Type: text/plain\r\n", 0, 0, 0, 15, TFileStatus::Success},
        DecisionCase{"NotModified", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", kNov1994, 0, 0, 15,
                     TFileStatus::TooOld},
        DecisionCase{"Modified", "Last-Modified: Sun, 06 Nov 1994 08:49:38 GMT\r\n", kNov1994, 0, 0, 15,
                     TFileStatus::Success},
        DecisionCase{"OtherDateFormatNeverTooOld", "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT\r\n",
                     kNov1994, 0, 0, 15, TFileStatus::Success},
        DecisionCase{"TooLarge", "Content-Length: 2048\r\n", 0, 1, 0, 15, TFileStatus::TooLarge},
        DecisionCase{"PastFourGiB", "Content-Length: 5000000000\r\n", 0, 4000000, 0, 15,
                     TFileStatus::TooLarge},
        DecisionCase{"UnderTheLimit", "Content-Length: 10\r\n", 0, 4000000, 0, 15, TFileStatus::Success},
        DecisionCase{"TooSmall", "Content-Type: image/gif\r\nContent-Length: 10\r\n", 0, 0, 2, 15,
                     TFileStatus::TooSmall},
        DecisionCase{"SmallHtmlTaken", "Content-Type: text/html\r\nContent-Length: 10\r\n", 0, 0, 2, 15,
                     TFileStatus::Success},
        DecisionCase{"WrongType", "Content-Type: image/png\r\n", 0, 0, 0, 1, TFileStatus::WrongType},
        DecisionCase{"NoTypeAlwaysTaken", "", 0, 0, 0, 1, TFileStatus::Success}),
    [](const auto& info) { return std::string(info.param.name); });

// A body without a length that runs past the cap ends TooLarge while it arrives and
// leaves the previous copy.
TEST(DownloaderBodyCap, BodyPastTheCapEndsTooLarge) {
    // The header has no Content-Length, so nothing can be refused up front; the 65536 body bytes
    // have to be counted against the cap of 4096 as they come in.
    TestHttpServer srv([&](const HttpRequest&) {
        return HttpReply::RawParts({"HTTP/1.0 200 OK\r\n\r\n", std::string(64 * 1024, 'x')}, 0);
    });
    QTemporaryDir dir;
    const std::string local = dir.filePath("f").toStdString();
    WriteFile(local, "previous");
    TDownloader d;
    Consumer c(d, "c", 1);
    TURLData data;
    data.URL = srv.Base() + "/f";
    data.LocalFile = local;
    data.MaxBodyBytes = 4096;
    c.queue.push_back(data);
    // The queue already holds its own copy of the first entry, so changing data here affects only
    // the second one.
    data.MaxBodyBytes = 0;  // the same body without a cap is taken whole
    c.queue.push_back(data);
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return c.results.size() == 2; }));
    EXPECT_EQ(int(c.results[0].Status), int(TFileStatus::TooLarge));
    EXPECT_EQ(int(c.results[1].Status), int(TFileStatus::Success));
    // The size belongs to the second, uncapped download, which replaced the file after the first
    // had been refused.
    EXPECT_EQ(ReadFile(local).size(), 64u * 1024);
}

// The server picks the type from the URL, but the filter looks at the Content-Type header, so the
// decision can be made only once the reply header is in. The text file after it shows that a
// refusal does not hold up the queue.
TEST(DownloaderFilters, HeaderFiltersRefuseByType) {
    TestHttpServer srv([](const HttpRequest& r) {
        const bool png = r.requestLine.find(".png") != std::string::npos;
        return HttpReply::Raw(std::string("HTTP/1.0 200 OK\r\nContent-Type: ") +
                              (png ? "image/png" : "text/plain") + "\r\nContent-Length: 2\r\n\r\nok");
    });
    QTemporaryDir dir;
    TFilterList filters;
    filters.LogFileName = dir.filePath("filterlog.log").toStdString();
    filters.Add(fkExclude, ffMimeType, fmEqual, "image/png");
    filters.Prepare();
    // Checks that Prepare noticed a filter on a header field; if it had not, the rest of the test
    // would say little about header filtering.
    ASSERT_TRUE(filters.HasHeaderFields);
    TDownloader d;
    Consumer c(d, "c", 1);
    for (const char* name : {"a.png", "b.txt"}) {
        TURLData data;
        data.URL = srv.Base() + "/" + name;
        data.LocalFile = dir.filePath(name).toStdString();
        // The entry holds just a pointer, so the list must outlive the downloads. Here it is
        // declared before the downloader and thus destroyed after it.
        data.Filters = &filters;
        c.queue.push_back(data);
    }
    d.SetThreadCount(1);
    ASSERT_TRUE(WaitFor([&] { return c.results.size() == 2; }));
    EXPECT_EQ(c.results[0].Status, TFileStatus::FilteredOut);
    EXPECT_EQ(c.results[1].Status, TFileStatus::Success);
    EXPECT_FALSE(QFile::exists(dir.filePath("a.png")));
}

// An unknown month and plain garbage both give 0 and raise nothing. That is also the "no date"
// value, so an unreadable Last-Modified cannot make a file look too old.
TEST(DownloaderDates, Rfc1123) {
    EXPECT_DOUBLE_EQ(HttpFile::ReadRfc1123Date("Sun, 06 Nov 1994 08:49:37 GMT"), kNov1994);
    EXPECT_EQ(HttpFile::ReadRfc1123Date("Sun, 06 Xyz 1994 08:49:37 GMT"), 0);
    EXPECT_EQ(HttpFile::ReadRfc1123Date("garbage"), 0);
}

// Setting the default reaches clients that were added earlier, unless they have an agent of their
// own, and clients added later start with it.
TEST(DownloaderUserAgent, DefaultFollowsUnlessSet) {
    TDownloader d;
    TDownloadClient* a = d.AddClient();
    TDownloadClient* b = d.AddClient();
    b->UserAgent = "Own/1.0";
    d.SetUserAgent("Vantrel/1.42");
    EXPECT_EQ(a->UserAgent, "Vantrel/1.42");
    EXPECT_EQ(b->UserAgent, "Own/1.0");
    EXPECT_EQ(d.AddClient()->UserAgent, "Vantrel/1.42");
    // The downloader owns its clients, so a must not be used after this. Three had been added,
    // counting the unnamed one, so two remain with b in front.
    d.RemoveClient(a);
    ASSERT_EQ(d.Clients.size(), 2u);
    EXPECT_EQ(d.Clients[0].get(), b);
}

// ---- the connection on its own ---------------------------------------------------

namespace {
// A body stream that takes 4 bytes and then fails, as on a full disk. Counted in bytes, not
// writes: on a loaded machine both parts of the reply may arrive in one read.
class FailingDevice : public QIODevice {
  public:
    // QIODevice refuses writes while it is closed, so without this open writeData would never be
    // reached.
    FailingDevice() { open(QIODevice::WriteOnly); }
    qint64 taken = 0;

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    // A write is taken whole or refused whole. If "abcd" and "efgh" come separately, the first
    // fits and the second would make 8; if all 8 bytes come at once, that single write is refused.
    // Both ways the transfer fails.
    qint64 writeData(const char*, qint64 len) override {
        if (taken + len <= 4) {
            taken += len;
            return len;
        }
        // Set before returning -1, since this text is what the test expects to find in WriteError.
        setErrorString("No space left on device");
        return -1;
    }
};
}  // namespace

// The server does nothing wrong and sends all 8 bytes; the failure comes from the body stream
// alone. The connection has to end by itself, keeping the stream's error text.
TEST(HttpCli2, FailedWriteAbortsWithTheWriteError) {
    TestHttpServer srv([](const HttpRequest&) {
        return HttpReply::RawParts({"HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\nabcd", "efgh"}, 30);
    });
    THTTPCli2 cli;
    FailingDevice dev;
    cli.BodyStream = &dev;
    bool done = false;
    cli.OnRequestDone = [&](THttpCli*, THttpRequest, uint16_t) { done = true; };
    cli.URL = srv.Base() + "/";
    cli.Get();
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_EQ(cli.WriteError, "No space left on device");
    EXPECT_EQ(cli.ReplyCode(), 404);
    EXPECT_EQ(cli.ReplyReason(), "Connection aborted on request");
    // Reply code and reason are the same as for an abort on request, so the end code and
    // WriteError are what identify a failed write.
    EXPECT_EQ(cli.EndCode(), TFetchEnd::WriteFailed);
}

// Abort is called from inside the connection's own state callback, the hardest moment for it: the
// connection is still being set up and Start may be further up the call stack. It must still
// report once, before returning, and leave the object ready for use.
TEST(MyHttp, AbortWhileConnectingEndsIdleWithDoneInsideAbort) {
    TestHttpServer srv(Files());
    QTemporaryDir dir;
    HttpFile::TMyHTTP http;
    int done = 0;
    http.OnDone = [&](THttpCli*) { ++done; };
    http.URL = srv.Base() + "/x";
    http.LocalFile = dir.filePath("x").toStdString();
    bool aborted = false;
    http.OnStateChange = [&](THttpCli* c) {
        if (c->State() == THttpClientState::Connecting && !aborted) {
            // Set before the call, because Abort changes the state and can enter this callback
            // again.
            aborted = true;
            http.Abort();
            EXPECT_EQ(done, 1);  // reported before Abort returned
            EXPECT_FALSE(http.IsBusy());
        }
    };
    http.Start();
    ASSERT_TRUE(WaitFor([&] { return aborted; }));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(http.Result, TFileStatus::Aborted);
    EXPECT_EQ(http.State(), THttpClientState::Ready);
    // Gives late socket events a chance to arrive; the count of 1 afterwards shows that none of
    // them reports the end a second time.
    testsupport::Pump(50);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(Entries(dir).isEmpty());
}
