// The scripted HTTP test server, checked with a plain socket client.
#include "tests/support/TestHttpServer.h"
#include "tests/support/tests/RawClient.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace testsupport;

namespace {

// HTTP/1.0 without keep-alive: the rows below expect the server to close after the reply, which is
// also what ends Exchange.
const std::string kGet10 = "GET /r HTTP/1.0\r\nHost: x\r\n\r\n";

// One row of the table: a scripted reply and what a client must receive for it. The name becomes
// the last part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct ReplyCase {
    const char* name;
    HttpReply reply;
    std::string expected;  // the exact bytes on the wire
};
// GoogleTest finds this through the argument's namespace, so it must stay beside ReplyCase.
// Without it a failing row would be printed as a dump of the object's bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyForms : public ::testing::TestWithParam<ReplyCase> {};

}  // namespace

// Runs once per row with a fresh server. The whole stream is compared, so the order and spelling
// of the headers count as much as the body.
TEST_P(ReplyForms, ArriveAsScriptedThenTheConnectionCloses) {
    TestHttpServer server;
    server.On("/r", GetParam().reply);
    const RawExchange r = Exchange(server.Port(), kGet10);
    EXPECT_EQ(r.bytes, GetParam().expected);
    EXPECT_TRUE(r.closed);
}

// Several rows pin down replies that are deliberately malformed: CutOffMidBody still announces
// 1000 bytes but delivers 300, and OddStatusAndLyingLength announces 10 for a body of 3. The rows
// with pauses or slow pieces expect the same bytes as an unbroken send, since timing must not
// alter the content.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyForms,
    ::testing::Values(
        ReplyCase{"WholeWithContentLength", HttpReply::Ok("hello"),
                  "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\n\r\nhello"},
        ReplyCase{"Http10CloseDelimited", HttpReply::Http10(200, "OK", "abc", "text/plain"),
                  "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nabc"},
        ReplyCase{"CutOffMidBody", HttpReply::Ok(std::string(1000, 'x')).CutAfter(300),
                  "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" +
                      std::string(300, 'x')},
        ReplyCase{"RawWithoutHeader", HttpReply::Raw("<html>no header</html>"), "<html>no header</html>"},
        ReplyCase{"RawPartsWithPauses", HttpReply::RawParts({"HTTP/1.0 2", "00 OK\r\n", "\r\nab"}, 20),
                  "HTTP/1.0 200 OK\r\n\r\nab"},
        ReplyCase{"SlowPieces", HttpReply::Ok("0123456789", "text/plain").Slow(3, 5),
                  "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 10\r\n\r\n"
                  "0123456789"},
        ReplyCase{"OddStatusAndLyingLength",
                  HttpReply::Status(299, "Odd Thing", "abc").Header("Content-Length", "10"),
                  "HTTP/1.1 299 Odd Thing\r\nContent-Length: 10\r\n\r\nabc"},
        ReplyCase{"Redirect", HttpReply::Redirect(302, "/elsewhere").Header("Set-Cookie", "a=1"),
                  "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nSet-Cookie: a=1\r\n"
                  "Content-Length: 0\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a client must notice: fewer body bytes than Content-Length, then end of stream.
TEST(TestHttpServer, CutOffReplyIsSeenAsCutOff) {
    TestHttpServer server;
    server.On("/big", HttpReply::Ok(std::string(5000, 'b')).CutAfter(1234));
    // An HTTP/1.1 request would normally leave the connection open, so the close checked below
    // comes from the cut.
    const RawExchange r = Exchange(server.Port(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
    const size_t headEnd = r.bytes.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_NE(r.bytes.find("Content-Length: 5000"), std::string::npos);
    // The 4 is the blank line's "\r\n\r\n". With the head used for Ok replies, headEnd is 62 and
    // the total 1300, leaving 1300 - 62 - 4 = 1234 body bytes.
    EXPECT_EQ(r.bytes.size() - headEnd - 4, 1234u);
    EXPECT_TRUE(r.closed);
}

// Sends two requests on separate connections and checks the parsed fields as well as the raw
// bytes, so that tests of a client can rely on either.
TEST(TestHttpServer, RecordsEachRequestAsSent) {
    TestHttpServer server;
    server.On("/page", HttpReply::Ok("p"));
    // The same header appears twice in different case, to show that the record keeps duplicates,
    // their order and their spelling.
    const std::string sent =
        "GET /page?x=1 HTTP/1.0\r\nUser-Agent: Agent/1\r\nReferer: http://a/\r\n"
        "Accept: */*\r\nX-Dup: 1\r\nx-dup: 2\r\n\r\n";
    const RawExchange r = Exchange(server.Port(), sent);
    EXPECT_NE(r.bytes.find("\r\n\r\np"), std::string::npos) << "the query falls back to the path";
    // The target is a full URL, the form sent to a proxy, and Path() must reduce it to "/form".
    // Content-Length 7 matches "a=1&b=2" exactly.
    const std::string post = "POST http://example.test/form HTTP/1.0\r\nContent-Length: 7\r\n\r\na=1&b=2";
    Exchange(server.Port(), post);

    ASSERT_TRUE(server.WaitForRequests(2));
    const auto reqs = server.Requests();
    // Must be an ASSERT: the lines below index the list and would read past its end if a request
    // were missing.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].requestLine, "GET /page?x=1 HTTP/1.0");
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/page?x=1");
    EXPECT_EQ(reqs[0].version, "HTTP/1.0");
    const HttpHeaders want = {{"User-Agent", "Agent/1"},
                              {"Referer", "http://a/"},
                              {"Accept", "*/*"},
                              {"X-Dup", "1"},
                              {"x-dup", "2"}};
    EXPECT_EQ(reqs[0].headers, want);
    // Lookup by name ignores case and gives the first of the duplicates, hence "1" and not "2".
    EXPECT_EQ(reqs[0].Header("x-DUP"), "1");
    EXPECT_EQ(reqs[0].raw, sent);
    EXPECT_EQ(reqs[1].Path(), "/form");
    EXPECT_EQ(reqs[1].body, "a=1&b=2");
    EXPECT_EQ(reqs[1].raw, post);
    // Each Exchange by port opens its own socket, so the second request arrives on connection 2.
    EXPECT_EQ(reqs[1].connection, 2);
}

TEST(TestHttpServer, KeepsHttp11ConnectionsOpenForTheNextRequest) {
    TestHttpServer server;
    server.On("/a", HttpReply::Ok("A", "text/plain"));
    server.On("/b", HttpReply::Ok("BB", "text/plain"));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(s.waitForConnected(2000));
    const std::string replyA = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1\r\n\r\nA";
    // The server keeps this connection open, so the expected size is passed to end the read;
    // without it Exchange would wait for a second of silence.
    EXPECT_EQ(Exchange(s, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", replyA.size()).bytes, replyA);
    // Connection: close asks the server to end the connection, so this read needs no size and
    // stops at the close.
    const RawExchange b = Exchange(s, "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(b.bytes.find("\r\n\r\nBB"), std::string::npos);
    EXPECT_TRUE(b.closed);
    const auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].connection, reqs[1].connection);
    // Both requests must have used one connection; a server that made the client reconnect would
    // count two.
    EXPECT_EQ(server.Connections(), 1);
}

TEST(TestHttpServer, HandlersBuildRepliesAndUnknownPathsGet404) {
    TestHttpServer server;
    // The handler chooses by path but echoes the target, so the reply shows that it was built from
    // the request it answers.
    server.OnAny([](const HttpRequest& r) {
        return r.Path() == "/missing" ? HttpReply::Status(404, "Not Found")
                                      : HttpReply::Ok("you asked " + r.target, "text/plain");
    });
    EXPECT_NE(Exchange(server.Port(), "GET /echo HTTP/1.0\r\n\r\n").bytes.find("you asked /echo"),
              std::string::npos);
    EXPECT_EQ(Exchange(server.Port(), "GET /missing HTTP/1.0\r\n\r\n").bytes.rfind("HTTP/1.1 404", 0), 0u);
    // A server with nothing scripted must answer 404 by itself, so a client asking for an
    // unexpected path gets a reply and does not hang.
    TestHttpServer plain;
    EXPECT_EQ(Exchange(plain.Port(), "GET /x HTTP/1.0\r\n\r\n").bytes.rfind("HTTP/1.1 404 Not Found", 0), 0u);
}

// The client under test runs on this thread's event loop; waiting must keep it going.
TEST(TestHttpServer, WaitingRunsTheClientsEventLoop) {
    TestHttpServer server;
    server.On("/q", HttpReply::Ok("queued").Slow(2, 5));
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(QString::fromStdString(server.Url("/q")))));
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_EQ(server.Requests()[0].target, "/q");
    // The reply may have finished while WaitForRequests ran the event loop. Its finished signal
    // would then be past, and a loop started now would never quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(reply->readAll().toStdString(), "queued");
    delete reply;
}

// A stalled reply holds the client until the server stops; stopping never hangs.
TEST(TestHttpServer, StopCutsAStalledReply) {
    TestHttpServer server;
    server.On("/hang", HttpReply::Stall());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(s.waitForConnected(2000));
    s.write("GET /hang HTTP/1.0\r\n\r\n");
    s.waitForBytesWritten(1000);
    // Waiting until the request is recorded makes the silence checked next the stall itself, and
    // not a request still on its way.
    ASSERT_TRUE(server.WaitForRequests(1));
    EXPECT_FALSE(s.waitForReadyRead(100));
    server.Stop();
    EXPECT_TRUE(server.WaitForClosedConnections(1));
    // The result is ignored because the socket may already be disconnected, in which case this
    // call returns false; the state below is what counts.
    s.waitForDisconnected(2000);
    EXPECT_EQ(s.state(), QAbstractSocket::UnconnectedState);
    // Nothing may have been sent before the cut, not even a status line.
    EXPECT_EQ(s.readAll().size(), 0);
}

// A held raw reply: its bytes come, then the connection stays open, silent, until Stop.
TEST(TestHttpServer, HeldRawReplyKeepsTheConnection) {
    TestHttpServer server;
    server.On("/held", HttpReply::RawParts({"HTTP/1.0 200 OK\r\n"}, 0).Hold());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.Port());
    ASSERT_TRUE(s.waitForConnected(2000));
    // 17 is the length of "HTTP/1.0 200 OK\r\n", 15 characters and the line end, so Exchange
    // returns as soon as the scripted part is in.
    const RawExchange r = Exchange(s, "GET /held HTTP/1.0\r\n\r\n", 17);
    EXPECT_EQ(r.bytes, "HTTP/1.0 200 OK\r\n");
    EXPECT_FALSE(r.closed);
    // Silence alone could also follow a close, so the state is checked as well to show that the
    // connection is still held.
    EXPECT_FALSE(s.waitForReadyRead(300));
    EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState);
    server.Stop();
    // The held connection must be counted as closed once Stop has run, so a held reply cannot
    // outlast its server.
    EXPECT_TRUE(server.WaitForClosedConnections(1));
}
