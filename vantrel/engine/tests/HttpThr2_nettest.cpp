// The site download worker against a scripted loopback server.
#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>

#include "tests/support/EventLoop.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/crawl/EvalFilters.h"
#include "vantrel/engine/net/BodyWriter.h"
#include "vantrel/engine/net/HttpFile.h"
#include "vantrel/engine/net/HttpThr2.h"
#include "vantrel/engine/store/Settings.h"

using HttpThr2::TMyHTTP;
using testsupport::HttpReply;
using testsupport::HttpRequest;

namespace {

// Serves both as the Last-Modified of replies and, parsed, as the previous date given to the
// worker, so the two are equal to the second.
const char* const kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// Builds a reply whose Content-Length fits the body. Each header line in extra must end with its
// own CRLF, as the blank line follows directly. Tests cut the returned string to get a reply that
// promises more bytes than it sends.
std::string Page(const std::string& body, const std::string& type = "text/html",
                 const std::string& extra = "") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}

// The marker lets a comparison tell an absent file from an empty one.
std::string ReadAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

struct WorkerFixture : ::testing::Test {
    QTemporaryDir dir;
    // Declared before the worker, so it is destroyed after it and outlives the worker's
    // connections.
    testsupport::TestHttpServer server;
    TMyHTTP w;
    // A counter and not a flag, so that a second done event for the same file can be noticed.
    int done = 0;
    int busyEvents = 0;
    std::vector<std::string> log;
    std::string temp;
    WorkerFixture() {
        // Every Run downloads to this path until a test changes it, so one run's file is still
        // there when the next begins.
        temp = dir.path().toStdString() + "/a.html.temp";
        w.Setup(3);
        w.OwnSettings = true;
        w.Settings.Agent = "TestAgent/1.0";
        w.Settings.TimeOutMs = 5000;  // only a guard; the time-out test sets its own
        w.OnDone = [this](TMyHTTP*) { ++done; };
        w.OnBusyState = [this](TMyHTTP*) { ++busyEvents; };
        w.OnLog = [this](const std::string& l) { log.push_back(l); };
    }
    // The handler runs later, while the event loop turns. Whatever it captures by reference must
    // live until the run has ended.
    void Serve(testsupport::HttpHandler h) { server.OnAny(std::move(h)); }
    // Downloads one file from the test server and returns when the worker is idle again. Zero for
    // maxKB, minKB or prevDate switches that check off, and the last argument of Start is the file
    // number, 4. A failed assertion leaves only this function, not the calling test, so the
    // caller's checks still run. Tests that need another host, or must look at the worker while it
    // is busy, call Start themselves.
    void Run(const std::string& path, int maxKB = 0, int minKB = 0, double prevDate = 0,
             TFileTypeClasses types = kAllFileTypeClasses) {
        done = 0;
        w.Start(server.Base() + path, temp, maxKB, minKB, prevDate, types, 4);
        ASSERT_TRUE(testsupport::WaitFor([&] { return done > 0; }));
        testsupport::Pump(20);  // a second done event would show here
        EXPECT_EQ(done, 1);
        EXPECT_EQ(w.Busy, 0);
        EXPECT_FALSE(w.IsBusy());
    }
};

TEST_F(WorkerFixture, NormalPage) {
    Serve([](const HttpRequest&) {
        return HttpReply::Raw(Page("hello", "text/html", std::string("Last-Modified: ") + kDate + "\r\n"));
    });
    w.Referer = "http://h/ref.html";
    Run("/a.html");
    EXPECT_EQ(w.Result, TFileStatus::Success);
    EXPECT_EQ(w.ResultCode, 200);
    EXPECT_EQ(w.ResultText, "OK");
    // The number Run passes to Start comes back unchanged, which ties the result to its file.
    EXPECT_EQ(w.FileNo, 4);
    EXPECT_EQ(ReadAll(temp), "hello");
    EXPECT_EQ(w.BytesRcvd, 5);
    EXPECT_EQ(w.ContentLength, 5);
    EXPECT_EQ(w.ContentType, "text/html");
    EXPECT_EQ(w.LastModified, HttpFile::ReadRfc1123Date(kDate));
    EXPECT_TRUE(w.HeaderSeen);
    // A lower bound, as further state events would do no harm.
    EXPECT_GE(busyEvents, 3);  // checking, receiving, idle
    ASSERT_EQ(server.RequestCount(), 1u);
    const HttpRequest r = server.Requests()[0];
    EXPECT_EQ(r.requestLine, "GET /a.html HTTP/1.0");
    EXPECT_EQ(r.Header("User-Agent"), "TestAgent/1.0");
    EXPECT_EQ(r.Header("Referer"), "http://h/ref.html");
    // None of these headers may appear unasked: this run sets no credentials, no previous date and
    // nothing else that would call for them.
    EXPECT_FALSE(r.HasHeader("Authorization"));
    EXPECT_FALSE(r.HasHeader("If-Modified-Since"));
    EXPECT_FALSE(r.HasHeader("Pragma"));
    EXPECT_FALSE(r.HasHeader("Range"));
    EXPECT_FALSE(r.HasHeader("Cookie"));

    // The client is reused for the next file; without a referrer none is sent.
    w.Referer.clear();
    Run("/b.html");
    EXPECT_EQ(w.Result, TFileStatus::Success);
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_FALSE(server.Requests()[1].HasHeader("Referer"));
}

// A small body is kept for the controller as its temporary file holds it, once, and only
// for the file it belongs to: not past the size kept, not for a body cut off, not for the
// next file the worker is given.
TEST_F(WorkerFixture, KeptBodyIsTheTempFileOfThatFileOnly) {
    Serve([](const HttpRequest& r) {
        if (r.requestLine.find("/cut") != std::string::npos)
            return HttpReply::Raw(Page(std::string(40, 'c')).substr(0, 60));
        const bool big = r.requestLine.find("/big") != std::string::npos;
        return HttpReply::Raw(Page(big ? std::string(65, 'x') : std::string("<a href=b.html>b</a>")));
    });
    // The limit is 64 bytes: the 20-byte link page is kept, while the 65-byte page is one byte
    // over and exists only on disk.
    w.KeepBodyUpTo = 64;
    std::string body;
    Run("/a.html");
    ASSERT_EQ(w.Result, TFileStatus::Success);
    ASSERT_TRUE(w.TakeBody(body));
    EXPECT_EQ(body, ReadAll(temp));
    EXPECT_EQ(body, "<a href=b.html>b</a>");
    // Taking the body hands it over, so a second call finds nothing.
    EXPECT_FALSE(w.TakeBody(body));

    Run("/big.html");
    ASSERT_EQ(w.Result, TFileStatus::Success);
    EXPECT_FALSE(w.TakeBody(body));
    EXPECT_EQ(ReadAll(temp), std::string(65, 'x'));

    Run("/cut.html");
    EXPECT_NE(w.Result, TFileStatus::Success);
    EXPECT_FALSE(w.TakeBody(body));

    Run("/a.html");
    // Changing the number is enough to make the kept body invalid, even though no new fetch was
    // started. Otherwise the body of /a.html could be taken for that of file 5.
    w.FileNo = 5;  // the worker is given another file (a local copy is booked through it)
    EXPECT_FALSE(w.TakeBody(body));
}

TEST_F(WorkerFixture, CredentialsOnlyForTheSiteServer) {
    Serve([](const HttpRequest&) { return HttpReply::Raw(Page("x")); });
    w.UserName = "user";
    w.Password = "secret";
    // The credentials go only to the server named here. The path doesn't have to match: /a.html
    // lies outside /start/ and still gets them.
    w.CredentialsURL = server.Base() + "/start/";
    Run("/a.html");
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
    // A file of another server (here: another port) goes without them.
    w.CredentialsURL = "http://127.0.0.1:1/";
    Run("/b.html");
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_FALSE(server.Requests()[1].HasHeader("Authorization"));
    // With no URL to compare with, the user name and password are still set but are not sent.
    w.CredentialsURL.clear();
    Run("/c.html");
    EXPECT_FALSE(server.Requests()[2].HasHeader("Authorization"));
    // The log holds the lines of all three runs, and the password may appear in none of them.
    for (const auto& l : log) EXPECT_EQ(l.find("secret"), std::string::npos);
}

// The test server plays the proxy here. The .invalid domain is reserved and doesn't resolve, so a
// reply can only have come by way of the proxy.
TEST_F(WorkerFixture, ThroughTheProxy) {
    Serve([](const HttpRequest&) { return HttpReply::Raw(Page("x")); });
    w.Settings.UseProxy = true;
    w.Settings.ProxyName = "127.0.0.1";
    w.Settings.ProxyPort = std::to_string(server.Port());
    w.Settings.ProxyUsername = "pu";
    w.Settings.ProxyPassword = "pp";
    w.Start("http://site.invalid/a.html", temp, 0, 0, 0, kAllFileTypeClasses, 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return done > 0; }));
    EXPECT_EQ(w.Result, TFileStatus::Success);
    ASSERT_EQ(server.RequestCount(), 1u);
    // A proxy is given the full URL in the request line, a server only the path, as the direct run
    // below shows.
    EXPECT_EQ(server.Requests()[0].requestLine, "GET http://site.invalid/a.html HTTP/1.0");
    EXPECT_EQ(server.Requests()[0].Header("Proxy-Authorization"), "Basic cHU6cHA=");
    // Switched off, the same worker goes direct and sends no proxy credentials.
    w.Settings.UseProxy = false;
    Run("/b.html");
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(server.Requests()[1].requestLine, "GET /b.html HTTP/1.0");
    EXPECT_FALSE(server.Requests()[1].HasHeader("Proxy-Authorization"));
}

// ---- the end of the header and the reply's status ---------------------------------

struct EndRow {
    // Becomes part of the gtest name, so only letters and digits will do.
    const char* name;
    // The bytes sent as they stand, header included, before the server closes the connection.
    std::string reply;
    // In units of 1024 bytes; 0 means no limit.
    int maxKB, minKB;
    // When set, the worker is told that the file at hand dates from kDate.
    bool prevDate;
    TFileTypeClasses types;
    bool headerFilter;  // a filter on the MIME type refusing image/gif
    TFileStatus want;
    // Not always the server's status: a file that fails without a usable reply gets a code from
    // the worker, such as 1003 for a connection closed within the header.
    int code;
};

// The fixture is already a gtest Test, so only the parameter interface is added to it.
class HeaderEndTest : public WorkerFixture, public ::testing::WithParamInterface<EndRow> {};

// The rows also fix which reason wins when several apply. A 404 or 410 fails the file even if its
// date or type would refuse it. Other error statuses give way: a 503 with an unchanged date is
// TooOld, and a 403 of an unwanted type is WrongType.
TEST_P(HeaderEndTest, Decides) {
    const EndRow& r = GetParam();
    Serve([&](const HttpRequest&) { return HttpReply::Raw(r.reply); });
    // The worker gets only a pointer to this list, and the fixture's worker outlives it. That is
    // why the pointer is set back to null at the end of the test.
    TFilterList filters;
    if (r.headerFilter) {
        filters.Add(fkExclude, ffMimeType, fmEqual, "image/gif");
        filters.Prepare();
        w.Filters = &filters;
    }
    // Each row asks for /f.gif, also those that answer with a page, so the decisions come from the
    // reply's header and not from the name in the URL.
    Run("/f.gif", r.maxKB, r.minKB, r.prevDate ? HttpFile::ReadRfc1123Date(kDate) : 0, r.types);
    EXPECT_EQ(w.Result, r.want);
    EXPECT_EQ(w.ResultCode, r.code);
    // Only a downloaded body keeps its temporary file.
    EXPECT_EQ(Exists(temp), r.want == TFileStatus::Success);
    w.Filters = nullptr;
}

// The same moment as the previous date, so the TooOld row shows that an equal date already counts
// as unchanged.
const std::string kLM = std::string("Last-Modified: ") + kDate + "\r\n";
// A set with one class in it: anything with a known type other than text is refused, while a reply
// without a type is taken.
const uint8_t kText = uint8_t(TFileTypeClass::Text);

// The maximum is inclusive: 1024 bytes pass at 1 KB and 1025 don't. Without a length the header
// can't settle it, so 3000 bytes are refused while they arrive, and the minimum isn't applied:
// 1024 bytes pass with a minimum of 2 KB. Plain text/html is exempt from the minimum. The 503 row
// puts its status over the six characters of "200 OK", which start at offset 9. The last row's
// header takes 65 bytes, so a cut at 80 leaves 15 of the 100 body bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderEndTest,
    testing::Values(
        EndRow{"TooOld", Page("x", "image/gif", kLM), 0, 0, true, kAllFileTypeClasses, false,
               TFileStatus::TooOld, 200},
        EndRow{"NoLastModifiedNeverTooOld", Page("x", "image/gif"), 0, 0, true, kAllFileTypeClasses, false,
               TFileStatus::Success, 200},
        EndRow{"OtherDateFormatNeverTooOld",
               Page("x", "image/gif", "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT\r\n"), 0, 0, true,
               kAllFileTypeClasses, false, TFileStatus::Success, 200},
        EndRow{"AtMaximum", Page(std::string(1024, 'x'), "image/gif"), 1, 0, false, kAllFileTypeClasses,
               false, TFileStatus::Success, 200},
        EndRow{"TooLarge", Page(std::string(1025, 'x'), "image/gif"), 1, 0, false, kAllFileTypeClasses, false,
               TFileStatus::TooLarge, 200},
        EndRow{"NoLengthTooLargeOnceOverTheLimit",
               "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n" + std::string(3000, 'x'), 1, 2, false,
               kAllFileTypeClasses, false, TFileStatus::TooLarge, 200},
        EndRow{"NoLengthAtMaximumNeverTooSmall",
               "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\n" + std::string(1024, 'x'), 1, 2, false,
               kAllFileTypeClasses, false, TFileStatus::Success, 200},
        EndRow{"TooSmall", Page("x", "image/gif"), 0, 1, false, kAllFileTypeClasses, false,
               TFileStatus::TooSmall, 200},
        EndRow{"SmallPageTaken", Page("x", "text/html"), 0, 1, false, kAllFileTypeClasses, false,
               TFileStatus::Success, 200},
        EndRow{"SmallPageWithCharsetTooSmall", Page("x", "text/html; charset=iso-8859-1"), 0, 1, false,
               kAllFileTypeClasses, false, TFileStatus::TooSmall, 200},
        EndRow{"WrongType", Page("x", "image/gif"), 0, 0, false, kText, false, TFileStatus::WrongType, 200},
        EndRow{"NoTypeTaken", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", 0, 0, false, kText, false,
               TFileStatus::Success, 200},
        EndRow{"FilteredOut", Page("x", "image/gif"), 0, 0, false, kAllFileTypeClasses, true,
               TFileStatus::FilteredOut, 200},
        EndRow{"FilterTakesOthers", Page("x", "image/png"), 0, 0, false, kAllFileTypeClasses, true,
               TFileStatus::Success, 200},
        EndRow{"NotFound", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n" + kLM + "\r\n<p>gone</p>",
               0, 0, true, uint8_t(TFileTypeClass::Graphics), false, TFileStatus::Failed, 404},
        EndRow{"Gone", "HTTP/1.0 410 Gone\r\nContent-Type: text/html\r\n" + kLM + "\r\n<p>gone</p>", 0, 0,
               true, kAllFileTypeClasses, false, TFileStatus::Failed, 410},
        EndRow{"ServerErrorOfAnUnchangedFileTooOld",
               Page("busy", "text/plain", kLM).replace(9, 6, "503 Busy"), 0, 0, true, kAllFileTypeClasses,
               false, TFileStatus::TooOld, 503},
        EndRow{
            "ServerError",
            "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\noops",
            0, 0, false, kAllFileTypeClasses, false, TFileStatus::Failed, 500},
        EndRow{"ForbiddenOfWrongTypeIsWrongType",
               "HTTP/1.0 403 Forbidden\r\nContent-Type: text/html\r\n\r\nno", 0, 0, false,
               uint8_t(TFileTypeClass::Graphics), false, TFileStatus::WrongType, 403},
        // Nothing was asked with a condition: a 304 leaves no file to keep or scan.
        EndRow{"NotModifiedUnasked", "HTTP/1.0 304 Not Modified\r\nContent-Type: text/html\r\n\r\n<a href=x>",
               0, 0, false, kAllFileTypeClasses, false, TFileStatus::Failed, 404},
        EndRow{"ClosedBeforeTheHeaderEnds", "HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n", 0, 0, false,
               kAllFileTypeClasses, false, TFileStatus::CantConnect, 1003},
        EndRow{"CutOffBody", Page(std::string(100, 'x'), "image/gif").substr(0, 80), 0, 0, false,
               kAllFileTypeClasses, false, TFileStatus::SocketError, 404}),
    [](const testing::TestParamInfo<EndRow>& i) { return std::string(i.param.name); });

TEST_F(WorkerFixture, CutOffBodyIsRetriedNeverDownloaded) {
    // The header takes 65 bytes, so 25 of the promised 100 body bytes arrive before the connection
    // closes.
    Serve([](const HttpRequest&) { return HttpReply::Raw(Page(std::string(100, 'x')).substr(0, 90)); });
    Run("/a.html");
    EXPECT_EQ(w.Result, TFileStatus::SocketError);  // one of the statuses the controller tries again
    EXPECT_NE(w.ResultText.find("Connection closed after"), std::string::npos) << w.ResultText;
    EXPECT_FALSE(Exists(temp));
}

// The worker must put the status line together across several reads. The first row is split inside
// the word "Forbidden", so deciding on the first piece would book a wrong reason.
TEST_F(WorkerFixture, ErrorHeaderInPiecesBooksTheServersStatus) {
    struct Row {
        std::vector<std::string> parts;
        int code;
        const char* reason;
    };
    const Row rows[] = {
        {{"HTTP/1.0 403 Forb", "idden\r\nContent-Type: text/html\r\n", "\r\n<p>no</p>"}, 403, "Forbidden"},
        {{"HTTP/1.1 500 Internal Server Error\r\n", "Content-Type: text/plain\r\n",
          "Content-Length: 4\r\n\r\n", "oops"},
         500,
         "Internal Server Error"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        Serve([&](const HttpRequest&) { return HttpReply::RawParts(r.parts, 30); });
        Run("/a.html");
        EXPECT_EQ(w.Result, TFileStatus::Failed);
        EXPECT_EQ(w.ResultCode, r.code);
        EXPECT_EQ(w.ResultText, r.reason);
        // Tells an error the server answered with from a connection that failed before a full
        // header came.
        EXPECT_TRUE(w.HeaderSeen);
        EXPECT_FALSE(Exists(temp));
    }
}

TEST_F(WorkerFixture, NothingListensIsCantConnect) {
    // Port 0 lets the system choose a free port. The probe closes at the end of its block, after
    // which nothing listens there and a connection is refused.
    quint16 port;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    done = 0;
    w.Start("http://127.0.0.1:" + std::to_string(port) + "/a.html", temp, 0, 0, 0, kAllFileTypeClasses, 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return done > 0; }));
    EXPECT_EQ(w.Result, TFileStatus::CantConnect);
    // Either code is accepted for a failed connection; the status is the same for both.
    EXPECT_TRUE(w.ResultCode == 1003 || w.ResultCode == 1004) << w.ResultCode;
}

TEST_F(WorkerFixture, TempFileThatCannotBeMadeFails) {
    temp = dir.path().toStdString() + "/no/such/folder/a.temp";
    Run("/a.html");
    EXPECT_EQ(w.Result, TFileStatus::Failed);
    EXPECT_NE(w.ResultText.find("Cannot create"), std::string::npos);
    // The temporary file is made before the server is asked, so a file that can't be stored costs
    // no request. The done event still comes, as Run waits for it.
    EXPECT_EQ(server.RequestCount(), 0u);
}

// A temporary file left from an earlier run is replaced by a new one: a longer or
// read-only one leaves nothing behind, and one that is a link never writes through it.
TEST_F(WorkerFixture, TempFileLeftFromBeforeIsReplaced) {
    Serve([](const HttpRequest&) { return HttpReply::Raw(Page("fresh")); });
    // The target of the link. It must come through the run unchanged.
    const std::string outside = dir.path().toStdString() + "/outside.txt";
    struct Left {
        const char* name;
        bool link;
        // Set on the file that holds the old content. In the read-only row it would stop a worker
        // that opened the old file for writing; replacing the file needs only write access to the
        // folder.
        mode_t mode;
    };
    for (const Left& c :
         {Left{"longer read-only file", false, 0444}, Left{"link to another file", true, 0644}}) {
        SCOPED_TRACE(c.name);
        ::unlink(temp.c_str());
        {
            // In the link row the old content goes to the outside file, and the temporary name is
            // then made a link to it.
            QFile f(QString::fromStdString(c.link ? outside : temp));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Longer than "fresh", so writing over it without truncating would leave a tail that
            // the comparison shows.
            f.write("stale content, longer than the new body");
        }
        ASSERT_EQ(::chmod((c.link ? outside : temp).c_str(), c.mode), 0);
        if (c.link) {
            ASSERT_EQ(::symlink(outside.c_str(), temp.c_str()), 0);
        }
        Run("/a.html");
        EXPECT_EQ(w.Result, TFileStatus::Success);
        EXPECT_EQ(ReadAll(temp), "fresh");
        struct stat st {};
        // lstat looks at the name itself. stat would follow a link and report the regular file
        // behind it.
        ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (c.link) {
            EXPECT_EQ(ReadAll(outside), "stale content, longer than the new body");
        }
    }
}

TEST_F(WorkerFixture, FailedBodyWriteIsStreamError) {
    // Far more than the 16384 bytes the limit allows, so the failure comes in the middle of the
    // body.
    const std::string big(200000, 'b');
    Serve([&](const HttpRequest&) { return HttpReply::Raw(Page(big, "image/gif")); });
    // A file size limit makes every write past 16 KB fail, as a full disk would.
    testsupport::FileSizeLimit limit(16384);
    ASSERT_TRUE(limit.Active());
    w.Start(server.Base() + "/big.gif", temp, 0, 0, 0, kAllFileTypeClasses, 0);
    const bool ended = testsupport::WaitFor([&] { return done > 0; });
    // Lifted before the wait's outcome is asserted, so a test that ends there doesn't leave the
    // limit on.
    limit.Lift();
    ASSERT_TRUE(ended);
    EXPECT_EQ(w.Result, TFileStatus::StreamError);
    EXPECT_EQ(w.ResultCode, 1006);
    // The system's own text for a write past the file size limit.
    EXPECT_EQ(w.ResultText, "File too large");
    EXPECT_FALSE(Exists(temp));
}

// With a body writer, a small body stays with the worker for the controller to have
// written, and a larger one reaches the temporary file whole or not at all: a stale file
// of that name stays until it is replaced, a body that fails or is cut leaves neither
// it nor a name of its own behind, and a body that cannot be written is a stream error.
TEST_F(WorkerFixture, WithAWriterTheTempFileIsWholeOrGone) {
    struct Row {
        const char* name;
        size_t size;
        // Counts from the start of the reply, header included. The header of the 200000-byte body
        // takes 68 bytes, so a cut at 120000 lets 119932 body bytes through.
        size_t cutAfter;  // SIZE_MAX: sent whole
        bool sizeLimit;   // writes past 16 KB fail
        bool noFolder;    // the file's folder is not there
        TFileStatus want;
        // True only for a body within KeepBodyUpTo: it is then taken from the worker and not found
        // in the file.
        bool inMemory;  // the body is left for the controller
    };
    const Row rows[] = {
        {"SmallBody", 5000, SIZE_MAX, false, false, TFileStatus::Success, true},
        {"LargeBody", 200000, SIZE_MAX, false, false, TFileStatus::Success, false},
        {"LargeBodyCut", 200000, 120000, false, false, TFileStatus::SocketError, false},
        {"LargeBodyUnwritable", 200000, SIZE_MAX, true, false, TFileStatus::StreamError, false},
        // A file that cannot be made fails the file, as at the start of a fetch.
        {"LargeBodyWithoutFolder", 200000, SIZE_MAX, false, true, TFileStatus::Failed, false},
    };
    TBodyWriter writer(nullptr);
    w.Writer = &writer;
    // 65536 bytes: the 5000-byte body stays in memory, and the 200000-byte bodies go through the
    // writer.
    w.KeepBodyUpTo = 64 << 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string body(r.size, 'b');
        Serve([&](const HttpRequest&) {
            // Sent in portions, so a large body reaches the worker over several reads and not as
            // one block.
            HttpReply reply =
                HttpReply::Raw(Page(body, "image/gif")
                                   .substr(0, r.cutAfter == SIZE_MAX ? std::string::npos : r.cutAfter))
                    .Slow(30000, 5);
            return reply;
        });
        temp = dir.path().toStdString() + (r.noFolder ? "/gone/a.html.temp" : "/a.html.temp");
        // Old content under the final name shows afterwards who touched the file: still "stale",
        // replaced by the new body, or gone.
        if (!r.noFolder) testfiles::writeAll(temp, "stale");
        testsupport::FileSizeLimit limit;
        // Set only after the old file has been written, and only in the row that needs it.
        if (r.sizeLimit) {
            ASSERT_TRUE(limit.Set(16384));
        }
        Run("/b.gif");
        // A larger body's blocks may still be on their way to disk: its end comes with
        // its commit, as the controller asks for it.
        TFileStatus got = w.Result;
        // Status, code and text are copied because they may be provisional: for a streamed body
        // the commit below can still replace them.
        int32_t code = w.ResultCode;
        std::string text = w.ResultText;
        if (r.want == TFileStatus::Success && !r.inMemory) {
            EXPECT_NE(w.StreamedBody, nullptr);
        }
        // A failed fetch may end without a streamed body, and then the worker's own result stands.
        // Otherwise the test does the controller's part: it hands the body over for commit and
        // waits for the outcome.
        if (w.StreamedBody) {
            writer.Commit(std::move(w.StreamedBody));
            TBodyWrite c;
            ASSERT_TRUE(writer.Take(c, true));
            if (!c.Ok) {
                // A file that couldn't be created is booked as Failed with code 0, a write that
                // broke off as StreamError with code 1006.
                got = c.CreateFailed ? TFileStatus::Failed : TFileStatus::StreamError;
                code = c.CreateFailed ? 0 : 1006;
                text = c.Error;
            }
        }
        // The writer must have finished its work before the limit is lifted and the folder is
        // looked at; otherwise late blocks could escape the limit or a file could still be
        // changing.
        writer.Drain();
        limit.Lift();
        EXPECT_EQ(got, r.want);
        EXPECT_EQ(w.BodyNotWritten, r.inMemory);
        std::string kept;
        // The call must fail for larger bodies, which aren't held in memory, even where the
        // download succeeded.
        EXPECT_EQ(w.TakeBody(kept), r.inMemory);
        if (r.inMemory) {
            EXPECT_TRUE(kept == body);
            EXPECT_EQ(ReadAll(temp), "stale") << "the worker wrote what the writer is to write";
        } else if (r.want == TFileStatus::Success) {
            EXPECT_TRUE(ReadAll(temp) == body);
        } else {
            // Here the stale file must be gone as well, so old content can't pass for the result
            // of this fetch.
            EXPECT_FALSE(Exists(temp));
        }
        if (r.want == TFileStatus::StreamError) {
            EXPECT_EQ(code, 1006);
            EXPECT_EQ(text, "File too large");
        }
        if (r.noFolder) {
            // rfind with position 0 matches only at the start of the text; the system's reason
            // follows the colon.
            EXPECT_EQ(text.rfind("Cannot create " + temp + ": ", 0), 0u) << text;
        }
        // Apart from the temporary file itself nothing may be in the folder. A second name would
        // be a working file left by the writer.
        const std::vector<std::string> names = testfiles::namesIn(dir.path().toStdString());
        EXPECT_LE(names.size(), 1u) << ::testing::PrintToString(names);
    }
}

// ---- redirects ---------------------------------------------------------------------

TEST_F(WorkerFixture, RedirectEndsTheFileAborted) {
    Serve([](const HttpRequest& r) {
        if (r.requestLine.find("/old.html") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: /new.html\r\nContent-Length: 0\r\n\r\n");
        return HttpReply::Raw(Page("new page"));
    });
    std::string reported;
    // The handler gets the full address, although the server sent only a path. As it returns
    // normally, SkipBody stays set and the page at the new address isn't stored under the old
    // file's name: the file ends as Aborted with code 1001.
    w.OnLocation = [&](TMyHTTP*, const std::string& a) { reported = a; };
    Run("/old.html");
    EXPECT_EQ(reported, server.Base() + "/new.html");
    EXPECT_TRUE(w.SkipBody);
    EXPECT_EQ(w.Result, TFileStatus::Aborted);
    EXPECT_EQ(w.ResultCode, 1001);
    EXPECT_FALSE(Exists(temp));
}

TEST_F(WorkerFixture, RedirectToAnEmptyReplyIsNotDownloaded) {
    Serve([](const HttpRequest& r) {
        if (r.requestLine.find("/old.html") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 301 Moved\r\nLocation: /empty.html\r\n\r\n");
        // With an empty body no data arrives at which the transfer could be broken off. The
        // request then ends normally, and the file must still not be booked as a success.
        return HttpReply::Raw("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n");
    });
    w.OnLocation = [](TMyHTTP*, const std::string&) {};
    Run("/old.html");
    EXPECT_EQ(w.Result, TFileStatus::Aborted);
}

TEST_F(WorkerFixture, RedirectWhoseReplyIsJudgedKeepsThatDecision) {
    Serve([](const HttpRequest& r) {
        if (r.requestLine.find("/old.gif") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: /big.gif\r\n\r\n");
        return HttpReply::Raw(Page(std::string(5000, 'x'), "image/gif"));
    });
    w.OnLocation = [](TMyHTTP*, const std::string&) {};
    // The limit is 1 KB and the redirect's target has 5000 bytes. The header of that reply is
    // judged first, and the abort for the redirect must not write over TooLarge.
    Run("/old.gif", 1);
    EXPECT_EQ(w.Result, TFileStatus::TooLarge);
}

TEST_F(WorkerFixture, FailingRedirectHandlerTakesTheBody) {
    Serve([](const HttpRequest& r) {
        if (r.requestLine.find("/old.html") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: /new.html\r\n\r\n");
        return HttpReply::Raw(Page("new page"));
    });
    // An exception from the handler is caught and logged, and SkipBody is then off. The worker
    // goes on and stores the page from the new address as this file's body.
    w.OnLocation = [](TMyHTTP*, const std::string&) { throw std::runtime_error("no room"); };
    Run("/old.html");
    EXPECT_FALSE(w.SkipBody);
    EXPECT_EQ(w.Result, TFileStatus::Success);
    EXPECT_EQ(ReadAll(temp), "new page");
    ASSERT_FALSE(log.empty());
}

// ---- time-out and abort -------------------------------------------------------------

TEST_F(WorkerFixture, SilentServerTimesOut) {
    // One header line arrives and then nothing, with the connection held open, so only the
    // time-out can end the file.
    Serve([](const HttpRequest&) { return HttpReply::RawParts({"HTTP/1.0 200 OK\r\n"}, 0).Hold(); });
    w.Settings.TimeOutMs = 60;
    int32_t codeAtDone = 0;
    std::string textAtDone;
    // Replaces the fixture's handler, so it has to count done itself or Run would wait in vain. It
    // copies the code and text at the moment of the event; reading them after Run would not show
    // whether they were set in time.
    w.OnDone = [&](TMyHTTP* s) {
        ++done;
        codeAtDone = s->ResultCode;
        textAtDone = s->ResultText;
    };
    Run("/a.html");
    EXPECT_EQ(w.Result, TFileStatus::TimedOut);
    // Final already when the done event fires inside the abort.
    EXPECT_EQ(codeAtDone, 1005);
    EXPECT_EQ(textAtDone, "Operation timed out");
    EXPECT_FALSE(Exists(temp));
}

// The time-out counts the silence itself, not timer periods.
TEST_F(WorkerFixture, StalledServerTimesOutAfterTheConfiguredSilence) {
    Serve([](const HttpRequest&) { return HttpReply::Stall(); });
    // A value in milliseconds takes the place of the one in seconds, so it must be 0 for TimeOut
    // to apply.
    w.Settings.TimeOutMs = 0;
    w.Settings.TimeOut = 1;
    QElapsedTimer t;
    t.start();
    Run("/a.html");
    EXPECT_EQ(w.Result, TFileStatus::TimedOut);
    // The bounds lie around one second. Counting whole timer periods could let the silence last up
    // to two, which the upper bound would catch.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LE(t.elapsed(), 1600);
}

// A body that never ends is cut at the site's size limit also without a declared length.
TEST_F(WorkerFixture, EndlessBodyStopsAtTheSizeLimit) {
    Serve([](const HttpRequest&) {
        // 8 MiB, far more than the limit, so the reply doesn't come to its end within the bounds
        // checked below.
        return HttpReply::Http10(200, "OK", std::string(8 << 20, 'x'), "image/gif").Slow(16384, 1);
    });
    Run("/big.gif", 64);
    EXPECT_EQ(w.Result, TFileStatus::TooLarge);
    EXPECT_EQ(w.ResultCode, 200);
    // The limit is 65536 bytes, and it is passed by what arrives before the worker stops. The
    // upper bound of 1 MiB shows that it stops soon after and doesn't read on to the end.
    EXPECT_GT(w.BytesRcvd, 64 * 1024);
    EXPECT_LT(w.BytesRcvd, 1 << 20);
    EXPECT_FALSE(Exists(temp));
}

// A body trickling in keeps the connection busy for ever; the file has a deadline of its own.
TEST_F(WorkerFixture, TricklingBodyEndsAtTheFileTimeLimit) {
    Serve([](const HttpRequest&) {
        // One byte every 50 ms would take 50 seconds for the whole body. At the limit of 700 ms
        // about 14 bytes have arrived.
        return HttpReply::Http10(200, "OK", std::string(1000, 'x'), "image/gif").Slow(1, 50);
    });
    w.Settings.TimeOutMs = 300;  // never reached: every byte is activity
    w.Settings.FileTimeLimitMs = 700;
    QElapsedTimer t;
    t.start();
    Run("/slow.gif");
    EXPECT_EQ(w.Result, TFileStatus::TimedOut);
    EXPECT_EQ(w.ResultCode, 1005);
    EXPECT_EQ(w.ResultText, "File took longer than 700 ms");
    EXPECT_GE(t.elapsed(), 650);
    EXPECT_LE(t.elapsed(), 1500);
    EXPECT_GT(w.BytesRcvd, 0);
    EXPECT_FALSE(Exists(temp));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("File took longer than 700 ms"), std::string::npos) << log.back();
}

TEST_F(WorkerFixture, NoTimeOutWhenSwitchedOff) {
    Serve([](const HttpRequest&) { return HttpReply::Raw(Page("x")); });
    w.Settings.TimeOutMs = 0;
    w.Settings.TimeOut = 0;
    w.Settings.FileTimeLimit = 0;
    // Started directly and not through Run, because the timer has to be looked at before the event
    // loop turns and the file ends.
    w.Start(server.Base() + "/a.html", temp, 0, 0, 0, kAllFileTypeClasses, 0);
    EXPECT_FALSE(w.Timer()->isActive());
    ASSERT_TRUE(testsupport::WaitFor([&] { return done > 0; }));
    EXPECT_EQ(w.Result, TFileStatus::Success);
}

TEST_F(WorkerFixture, AbortMidBody) {
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 20\r\n\r\n";
    // The header and ten of the 20 bytes come at once, the rest 3 seconds later. That pause is the
    // time in which the test aborts.
    Serve([&](const HttpRequest&) { return HttpReply::RawParts({head + "0123456789", "abcdefghij"}, 3000); });
    w.Start(server.Base() + "/a.html", temp, 0, 0, 0, kAllFileTypeClasses, 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return w.BytesRcvd == 10; }));
    EXPECT_EQ(w.Busy, 2);
    EXPECT_TRUE(w.IsBusy());
    w.Abort();
    // The done event fires before Abort returns, so a caller must be ready for its handler to run
    // inside the call.
    EXPECT_EQ(done, 1);  // inside the abort
    EXPECT_FALSE(w.IsBusy());
    EXPECT_EQ(w.Result, TFileStatus::Aborted);
    EXPECT_EQ(w.ResultCode, 1001);
    EXPECT_EQ(w.ResultText, "Connection aborted on request");
    EXPECT_FALSE(Exists(temp));
    w.Abort();  // idle: nothing more
    testsupport::Pump(20);
    EXPECT_EQ(done, 1);
}

TEST_F(WorkerFixture, FailingProgressHandlerEndsTheFile) {
    Serve([](const HttpRequest&) { return HttpReply::Raw(Page("hello")); });
    // The exception must not leave the worker through the event loop. It ends the file as Failed,
    // with the handler's message in the result text and in a single log line.
    w.OnProgress = [](TMyHTTP*, int) { throw std::runtime_error("display gone"); };
    Run("/a.html");
    EXPECT_EQ(w.Result, TFileStatus::Failed);
    EXPECT_NE(w.ResultText.find("display gone"), std::string::npos);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("display gone"), std::string::npos);
    EXPECT_FALSE(Exists(temp));
}

// The handler may delete the worker that calls it, so after firing the event the worker must not
// use its members again.
TEST_F(WorkerFixture, WorkerFreedInsideItsDoneEvent) {
    Serve([](const HttpRequest&) { return HttpReply::Raw(Page("hello")); });
    auto* own = new TMyHTTP();
    own->OwnSettings = true;
    own->Settings.TimeOutMs = 5000;
    bool freed = false;
    own->OnDone = [&](TMyHTTP* s) {
        delete s;
        freed = true;
    };
    own->Start(server.Base() + "/a.html", temp, 0, 0, 0, kAllFileTypeClasses, 0);
    ASSERT_TRUE(testsupport::WaitFor([&] { return freed; }));
    // Gives events still queued for the deleted worker the chance to run, where a late use of it
    // would show.
    testsupport::Pump(20);
}

}  // namespace

TEST(WorkerSettings, FromTheProgramSettings) {
    // The settings are global to the process. They are reset here and again at the end, so neither
    // earlier tests nor later ones are affected by the values.
    Settings::ResetForTests();
    Settings::TimeOut = 7;
    Settings::FileTimeLimit = 600;
    Settings::UseProxy = true;
    Settings::ProxyName = "proxy.invalid";
    Settings::ProxyPort = "3128";
    Settings::ProxyUsername = "pu";
    // Key is the global that ends up as the worker's ProxyPassword.
    Settings::Key = "pp";
    // Referer selects the agent string: 2 gives the built-in browser text checked below, and 3
    // takes CustomReferer.
    Settings::Referer = 2;
    HttpThr2::TWorkerSettings s = HttpThr2::WorkerSettingsFromGlobals();
    EXPECT_EQ(s.TimeOut, 7);
    EXPECT_EQ(s.FileTimeLimit, 600);
    EXPECT_TRUE(s.UseProxy);
    EXPECT_EQ(s.ProxyName, "proxy.invalid");
    EXPECT_EQ(s.ProxyPort, "3128");
    EXPECT_EQ(s.ProxyUsername, "pu");
    EXPECT_EQ(s.ProxyPassword, "pp");
    EXPECT_EQ(s.Agent, "Mozilla/4.04 [en] (Win95; I)");
    Settings::Referer = 3;
    Settings::CustomReferer = "Own agent/2";
    // The settings are collected anew at each call, so the changed globals show up here, while s
    // keeps the values it was given.
    EXPECT_EQ(HttpThr2::WorkerSettingsFromGlobals().Agent, "Own agent/2");
    Settings::ResetForTests();
}
