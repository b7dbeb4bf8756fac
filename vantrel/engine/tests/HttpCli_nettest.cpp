// The HTTP/1.0 client against scripted loopback servers.
#include "vantrel/engine/net/HttpCli.h"

#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QTcpServer>

#include <atomic>

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::TestHttpServer;
using testsupport::WaitFor;

namespace {

// The smallest complete reply: the length ends the body after two bytes, so the client need not
// wait for the connection to close.
HttpReply AnswerOk(const HttpRequest&) {
    return HttpReply::Raw("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

// Wires a client to a buffer and records its events in the order they fire. The handlers capture
// this, so a Harness must stay where it was built. Tests replace or add handlers on cli when they
// need to see more.
struct Harness {
    THttpCli cli;
    QBuffer body;
    std::vector<std::string> events;
    int doneCount = 0;
    // Starts at a value other than 0, so the 0 expected after a success can only have come from
    // OnRequestDone.
    uint16_t doneError = 0xFFFF;
    bool replyHeaderEnded = false;  // the header of a reply that is not a redirect was read to its end

    Harness() {
        body.open(QIODevice::ReadWrite);
        cli.BodyStream = &body;
        cli.OnRequestDone = [this](THttpCli*, THttpRequest, uint16_t e) {
            ++doneCount;
            doneError = e;
        };
        cli.OnHeaderEnd = [this](THttpCli* c) {
            events.push_back("HeaderEnd");
            // HeaderEnd fires for the header of a redirect as well, so the event alone says too
            // little; the state tells whether a body is to follow.
            if (c->State() == THttpClientState::WaitingBody) replyHeaderEnded = true;
        };
        cli.OnDocBegin = [this](THttpCli*) { events.push_back("DocBegin"); };
        cli.OnDocEnd = [this](THttpCli*) { events.push_back("DocEnd"); };
        cli.OnLocationChange = [this](THttpCli* c) { events.push_back("Location " + c->NewLocation()); };
    }
    // Starts the request and runs the event loop until OnRequestDone has been counted. doneCount
    // is not reset here: a test that uses the Harness again must set it to 0 first, or the wait is
    // over at once with the previous request's count.
    bool Get(const std::string& url) {
        cli.URL = url;
        cli.Get();
        return WaitFor([this] { return doneCount > 0; });
    }
    // Returns the whole buffer, not just the last reply. Text of an earlier request stays in it
    // until a test clears it.
    std::string Body() const { return body.data().toStdString(); }
};

}  // namespace

TEST(HttpCliRequest, HeaderOrderAndContent) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    h.cli.Sender = "me@example.org";
    h.cli.Reference = "http://ref/page.html";
    h.cli.Agent = "Vantrel/1.42";
    h.cli.NoCache = true;
    // A date is a count of days with the time as a fraction. 8:49:37 is 28800 + 2940 + 37 = 31777
    // seconds, divided by the 86400 of a day, and it has to come out to the exact second in
    // If-Modified-Since below.
    h.cli.ModifiedSince = 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0;  // 6 Nov 1994 08:49:37
    h.cli.Username = "ann";
    h.cli.Password = "s3cret";
    h.cli.ProxyUsername = "px";  // no proxy: never sent
    h.cli.Cookie = "a=1";
    h.cli.ContentRangeBegin = "100";
    h.cli.ContentRangeEnd = "199";
    ASSERT_TRUE(h.Get(srv.Base() + "/dir/page.html?q=1"));
    ASSERT_EQ(srv.RequestCount(), 1u);
    // The raw bytes are compared as a whole, so the order of the fields, their spacing and the
    // absence of further ones are all checked. A Proxy-Authorization line would show up here as a
    // difference.
    EXPECT_EQ(srv.Requests()[0].raw,
              std::string() +
                  "GET /dir/page.html?q=1 HTTP/1.0\r\n"
                  "From: me@example.org\r\n"
                  "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
                  "Referer: http://ref/page.html\r\n"
                  "User-Agent: Vantrel/1.42\r\n"
                  "Host: " +
                  srv.Host() +
                  "\r\n"
                  "Pragma: no-cache\r\n"
                  "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                  "Authorization: Basic YW5uOnMzY3JldA==\r\n"
                  "Cookie: a=1\r\n"
                  "Range: bytes=100-199\r\n"
                  "\r\n");
    // The range goes out with this request and is then cleared, so it can't slip into the next
    // one. The reply has no Content-Range that would fill it again.
    EXPECT_TRUE(h.cli.ContentRangeBegin.empty());
    EXPECT_EQ(h.cli.ReplyCode(), 200);
    EXPECT_EQ(h.Body(), "ok");
    EXPECT_EQ(h.doneError, 0);
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::Done);
    EXPECT_EQ(h.cli.State(), THttpClientState::Ready);
}

TEST(HttpCliRequest, AClientUsedAgainSendsAndReadsEachExchangeOnItsOwn) {
    // Every request line reaches OnCommand whole, and a reply's header holds its own lines
    // only, whatever the reply before held.
    std::atomic<int> replies{0};
    // Much longer than the "X: b" that stands in its place in the second reply, so bytes left over
    // in a reused line buffer would show.
    const std::string longLine = "X-Long: " + std::string(100, 'a');
    TestHttpServer srv([&](const HttpRequest&) {
        // The counter is raised before the comparison, so the first request sees 1 and gets the
        // long header; later ones get the short one.
        return ++replies == 1 ? HttpReply::Raw("HTTP/1.0 200 OK\r\n" + longLine +
                                               "\r\nServer: first\r\nContent-Length: 2\r\n\r\nok")
                              : HttpReply::Raw("HTTP/1.0 200 OK\r\nX: b\r\nContent-Length: 2\r\n\r\nok");
    });
    Harness h;
    std::vector<std::string> lines;
    h.cli.OnCommand = [&](THttpCli*, const std::string& line) { lines.push_back(line); };
    // A line break in a property must not start a new header line. CR and LF each turn into a
    // space, which gives the two spaces in "A  B" below.
    h.cli.Agent = "A\r\nB";
    ASSERT_TRUE(h.Get(srv.Base() + "/one"));
    EXPECT_EQ(h.cli.ReplyHeader(),
              (std::vector<std::string>{"HTTP/1.0 200 OK", longLine, "Server: first", "Content-Length: 2"}));
    // Both records are cleared between the exchanges: the count so that Get waits again, the lines
    // so that only the second request is compared.
    h.doneCount = 0;
    lines.clear();
    ASSERT_TRUE(h.Get(srv.Base() + "/two"));
    EXPECT_EQ(h.cli.ReplyHeader(),
              (std::vector<std::string>{"HTTP/1.0 200 OK", "X: b", "Content-Length: 2"}));
    // OnCommand gets each line without its line end. The empty string at the end is the blank line
    // that closes the header.
    const std::vector<std::string> sent{"GET /two HTTP/1.0",
                                        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                                        "User-Agent: A  B", "Host: " + srv.Host(), ""};
    EXPECT_EQ(lines, sent);
    ASSERT_EQ(srv.RequestCount(), 2u);
    std::string raw;
    // Putting CRLF after each line seen by OnCommand must give exactly what the server received,
    // so nothing goes out that the event did not show.
    for (const std::string& line : sent) raw += line + "\r\n";
    EXPECT_EQ(srv.Requests()[1].raw, raw);
}

TEST(HttpCliRequest, UserPasswordAndPortFromAddress) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    // Username and Password are left unset; the name and password in the address are enough to
    // produce the Authorization field, and they stay out of the Host field.
    ASSERT_TRUE(h.Get("http://joe:pw@127.0.0.1:" + std::to_string(srv.Port()) + "/x"));
    ASSERT_EQ(srv.RequestCount(), 1u);
    EXPECT_EQ(srv.Requests()[0].Header("Host"), srv.Host());  // a port other than 80 is part of it
    EXPECT_EQ(srv.Requests()[0].Header("Authorization"), "Basic am9lOnB3");
    EXPECT_EQ(h.cli.ConnectPort(), std::to_string(srv.Port()));
}

TEST(HttpCliRequest, ProxyGetsFullAddressAndOnlyProxyCredentials) {
    TestHttpServer proxy(AnswerOk);
    Harness h;
    h.cli.Proxy = "127.0.0.1";
    h.cli.ProxyPort = std::to_string(proxy.Port());
    h.cli.ProxyUsername = "pu";
    h.cli.ProxyPassword = "pp";
    // Only the proxy on the loopback address is contacted, so the site's name never has to
    // resolve. The request line carries the full address because the proxy has to know where to
    // go.
    ASSERT_TRUE(h.Get("http://site.example:8080/a/b.html"));
    ASSERT_EQ(proxy.RequestCount(), 1u);
    const HttpRequest r = proxy.Requests()[0];
    EXPECT_EQ(r.requestLine, "GET http://site.example:8080/a/b.html HTTP/1.0");
    EXPECT_EQ(r.Header("Host"), "site.example:8080");
    EXPECT_EQ(r.Header("Proxy-Authorization"), "Basic cHU6cHA=");
    EXPECT_FALSE(r.HasHeader("Authorization"));
    // The name comes from the last part of the path in the requested address, with or without a
    // proxy.
    EXPECT_EQ(h.cli.LocalDocName(), "b.html");
}

TEST(HttpCliRequest, HostNamesPort80Bare) {
    TestHttpServer proxy(AnswerOk);
    Harness h;
    // The proxy's port can also be written into Proxy itself, in place of ProxyPort.
    h.cli.Proxy = "127.0.0.1:" + std::to_string(proxy.Port());
    ASSERT_TRUE(h.Get("http://site.example/a"));
    h.doneCount = 0;
    ASSERT_TRUE(h.Get("http://site.example:80/b"));
    ASSERT_EQ(proxy.RequestCount(), 2u);
    EXPECT_EQ(proxy.Requests()[0].Header("Host"), "site.example");
    // The address goes to the proxy as it was written, with its ":80", while the Host field leaves
    // port 80 out whether it was written or implied.
    EXPECT_EQ(proxy.Requests()[1].requestLine, "GET http://site.example:80/b HTTP/1.0");
    EXPECT_EQ(proxy.Requests()[1].Header("Host"), "site.example");
}

TEST(HttpCliRequest, TargetIsPercentEncodedWhereBytesMayNotStand) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    // An existing %XX and a stray % are sent as they are; so is everything a URI allows.
    ASSERT_TRUE(h.Get(srv.Base() + "/a b\"<>\\^`{|}\x01\x7F\xC3\xA9/%41%zz/~!$&'()*+,;=:@?q=x y"));
    ASSERT_EQ(srv.RequestCount(), 1u);
    // A space becomes %20 and the two bytes of the accented letter become %C3%A9, one escape per
    // byte. %41 is neither decoded to "A" nor encoded again to %2541, and %zz passes although it
    // is no valid escape. The query follows the same rules as the path.
    EXPECT_EQ(srv.Requests()[0].requestLine,
              "GET /a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%01%7F%C3%A9/%41%zz/~!$&'()*+,;=:@?q=x%20y HTTP/1.0");
}

TEST(HttpCliRequest, ProxyPortDefaultsTo80) {
    // No request is made; these are the values a new client starts with.
    THttpCli cli;
    EXPECT_EQ(cli.ProxyPort, "80");
    EXPECT_EQ(cli.Agent, "Mozilla/3.0 (compatible)");
    EXPECT_EQ(cli.ContentTypePost, "application/x-www-form-urlencoded");
}

TEST(HttpCliRequest, PostSendsBodyWithLength) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    QBuffer post;
    post.setData("a=1&b=2");
    // The client reads the body from this stream, so it must be open before Post is called.
    post.open(QIODevice::ReadOnly);
    h.cli.PostStream = &post;
    h.cli.URL = srv.Base() + "/form";
    h.cli.Post();
    ASSERT_TRUE(WaitFor([&] { return h.doneCount > 0; }));
    ASSERT_EQ(srv.RequestCount(), 1u);
    EXPECT_EQ(srv.Requests()[0].requestLine, "POST /form HTTP/1.0");
    EXPECT_EQ(srv.Requests()[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // The seven bytes of "a=1&b=2". The content type above is the client's default, since the test
    // sets none.
    EXPECT_EQ(srv.Requests()[0].Header("Content-Length"), "7");
    EXPECT_EQ(srv.Requests()[0].body, "a=1&b=2");
}

TEST(HttpCliRequest, BusyAndNothingToPostRaise) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    h.cli.URL = srv.Base() + "/";
    try {
        // PostStream is not set. The refusal must leave the client idle, because the Get further
        // down has to start normally on the same object.
        h.cli.Post();
        FAIL();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_STREQ(e.what(), "HTTP component has nothing to post");
    }
    // Returns with the request still under way, as its answer comes in through the event loop. The
    // second Get therefore meets a busy client.
    h.cli.Get();
    try {
        h.cli.Get();
        FAIL();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode, 1);
        EXPECT_STREQ(e.what(), "HTTP component is busy");
    }
    // The refused call must not disturb the running request, which still comes to its end.
    ASSERT_TRUE(WaitFor([&] { return h.doneCount > 0; }));
}

// ---- replies ------------------------------------------------------------------

struct ReplyCase {
    const char* name;
    // Pieces the server sends one after another with a pause between them, so that lines, field
    // names and chunk sizes are split across reads.
    std::vector<std::string> parts;
    int code;
    // Only the start of the reason is compared, so an empty text here accepts whatever reason the
    // client reports.
    const char* reasonStart;  // "{base}" stands for the server's address
    const char* body;
    const char* type;
    TFetchEnd end = TFetchEnd::Done;
    std::vector<std::string> next = {};  // the reply to the requests after the first, when set
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure message;
// without it the object would be dumped as raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class HttpCliReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(HttpCliReply, EndsAsExpected) {
    const ReplyCase& c = GetParam();
    std::atomic<int> served{0};  // the handler runs on the server's threads
    TestHttpServer srv([&](const HttpRequest&) {
        // served++ gives 0 for the first request, which always gets parts. Later requests get next
        // when the case has one, as the redirect cases do, and parts again otherwise.
        return HttpReply::RawParts(served++ && !c.next.empty() ? c.next : c.parts, 20);
    });
    Harness h;
    ASSERT_TRUE(h.Get(srv.Base() + "/page.exe"));
    EXPECT_EQ(h.cli.ReplyCode(), c.code);
    std::string reason = c.reasonStart;
    // The server's port is only known at run time, so the table holds a marker instead. 6 is the
    // length of "{base}".
    if (const size_t at = reason.find("{base}"); at != std::string::npos) reason.replace(at, 6, srv.Base());
    // rfind with position 0 can only match at the very start, which makes it a prefix test. The
    // full reason is printed when it fails.
    EXPECT_EQ(h.cli.ReplyReason().rfind(reason, 0), 0u) << h.cli.ReplyReason();
    EXPECT_EQ(int(h.cli.EndCode()), int(c.end));
    EXPECT_EQ(h.Body(), c.body);
    EXPECT_EQ(h.cli.ReplyType(), c.type);
    EXPECT_EQ(h.cli.State(), THttpClientState::Ready);
    // A reply read to its end had its header read to the end, never cut short.
    if (c.end == TFetchEnd::Done) {
        EXPECT_TRUE(h.replyHeaderEnded);
    }
}

// Well past the limit of 8192 bytes for a line. The cases at the limit count the field name and
// the line end: 7 for "X-Big: " plus 8183 plus 2 for CRLF is 8192 and passes, 8184 gives 8193 and
// fails. In pieces, 4000 + 4183 is the same 8183. A line that reaches 8192 bytes with no end in
// sight, 7 + 4000 + 4185, is refused as well.
static const std::string kLong(9000, 'x');
// Chunk sizes are hexadecimal: in the Chunked case the size "10", itself split between two reads,
// means the 16 bytes "0123456789abcdef" after the 5 of "hello". What follows ";" on a size line is
// skipped, and trailer lines after the last chunk don't reach the body. That case also sends
// Content-Length: 3, which must not cut the chunked body.
static const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
// A line here has at most 16 bytes with its line end, far below the limit for one line, so only
// the length of the header as a whole can stop the client.
static std::string ManyLines() {
    std::string s = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 1100; ++i) s += "X-Filler: " + std::to_string(i) + "\r\n";
    return s + "\r\nbody";
}

// Whole bodies end at their length, at the last chunk or at the close of the connection. When the
// length promises more than arrives, the bytes received are kept and the end is BodyIncomplete, as
// with "abc" for 10 bytes. A status must be three digits without a sign, and replies with 100 or
// 102 are skipped together with their fields. In the error chunk case the size 2 takes "he" from
// "hello"; "ll" stands where a line end belongs, which ends the body but leaves the server's 400
// in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpCliReply,
    ::testing::Values(
        ReplyCase{"WithLength",
                  {"HTTP/1.0 200 OK\r\nContent-Type: Text/HTML\r\nContent-Length: 5\r\n\r\nhello"},
                  200,
                  "OK",
                  "hello",
                  "text/html"},
        ReplyCase{"SplitEverywhere",
                  {"HTTP/1.1 2", "00 Fine\r", "\nContent-Len", "gth: 6\r\n\r", "\nab", "cdef"},
                  200,
                  "Fine",
                  "abcdef",
                  ""},
        // Lines in pieces: one continued over three reads, one finished with the rest of
        // the header and the body in one read, a body block per read.
        ReplyCase{"LineInThreeReads",
                  {"HTTP/1.0 2", "00 O", "K\r\nContent-Length: 2\r\n\r\nok"},
                  200,
                  "OK",
                  "ok",
                  ""},
        ReplyCase{"HeaderEndAndBodyAfterAPiece",
                  {"HTTP/1.0 200 OK\r\nContent-Le", "ngth: 5\r\nContent-Type: text/plain\r\n\r\nhello"},
                  200,
                  "OK",
                  "hello",
                  "text/plain"},
        ReplyCase{"BodyBlockPerRead",
                  {"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n", "ab", "cd", "ef"},
                  200,
                  "OK",
                  "abcdef",
                  ""},
        ReplyCase{"RedirectAndItsBodyInOneRead",
                  {"HTTP/1.0 302 Found\r\nLocation: /next.html\r\nContent-Length: 4\r\n\r\nmove"},
                  200,
                  "OK",
                  "ok",
                  "",
                  TFetchEnd::Done,
                  {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
        ReplyCase{"LfOnlyLines", {"HTTP/1.0 200 OK\nContent-Length: 3\n\nabc"}, 200, "OK", "abc", ""},
        // Field names in any letter case: the length still cuts the body.
        ReplyCase{"FieldNamesInAnyCase",
                  {"HTTP/1.0 200 OK\r\ncontent-TYPE: Text/Plain\r\nCONTENT-LENGTH:\t4\r\n\r\nabcdef"},
                  200,
                  "OK",
                  "abcd",
                  "text/plain"},
        ReplyCase{"NoHeaderHtml",
                  {"<HTML><body>x</body>\r\n", "</HTML>\r\n"},
                  0,
                  "",
                  "<HTML><body>x</body>\r\n</HTML>\r\n",
                  "text/html"},
        ReplyCase{
            "CloseDelimited", {"HTTP/1.0 200 OK\r\n\r\nfirst ", "second"}, 200, "OK", "first second", ""},
        ReplyCase{"BodyShorterThanLength",
                  {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
                  404,
                  "Connection closed after 3 of 10 bytes",
                  "abc",
                  "",
                  TFetchEnd::BodyIncomplete},
        ReplyCase{
            "BodyLongerIsCut", {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef"}, 200, "OK", "abc", ""},
        ReplyCase{"EmptyBody", {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, 200, "OK", "", ""},
        ReplyCase{"LineTooLong",
                  {"HTTP/1.0 200 OK\r\nX-Big: " + kLong + "\r\n\r\n"},
                  404,
                  "HTTP line too long ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        // The longest header line is 8192 bytes with its line end, however the reply is read.
        ReplyCase{"LineAtTheLimit",
                  {"HTTP/1.0 200 OK\r\nX-Big: " + std::string(8183, 'x') + "\r\nContent-Length: 2\r\n\r\nok"},
                  200,
                  "OK",
                  "ok",
                  ""},
        // The same limit for a line begun in one read and ended in the next.
        ReplyCase{"LineAtTheLimitInPieces",
                  {"HTTP/1.0 200 OK\r\nX-Big: " + std::string(4000, 'x'), std::string(4183, 'x') + "\r",
                   "\nContent-Length: 2\r\n\r\nok"},
                  200,
                  "OK",
                  "ok",
                  ""},
        ReplyCase{"LineOneOverTheLimitInPieces",
                  {"HTTP/1.0 200 OK\r\nX-Big: " + std::string(4000, 'x'),
                   std::string(4184, 'x') + "\r\nContent-Length: 2\r\n\r\nok"},
                  404,
                  "HTTP line too long ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{
            "LineAtTheLimitWithoutItsEnd",
            {"HTTP/1.0 200 OK\r\nX-Big: " + std::string(4000, 'x'), std::string(4185, 'x'), "\r\n\r\nok"},
            404,
            "HTTP line too long ({base}/page.exe)",
            "",
            "",
            TFetchEnd::ProtocolError},
        ReplyCase{"LineOneOverTheLimit",
                  {"HTTP/1.0 200 OK\r\nX-Big: " + std::string(8184, 'x') + "\r\nContent-Length: 2\r\n\r\nok"},
                  404,
                  "HTTP line too long ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"LineTooLongAfterARedirect",
                  {"HTTP/1.0 302 Found\r\nLocation: /next.html\r\n\r\n"},
                  404,
                  "HTTP line too long ({base}/next.html)",
                  "",
                  "",
                  TFetchEnd::ProtocolError,
                  {"HTTP/1.0 200 OK\r\nX-Big: " + kLong + "\r\n\r\n"}},
        ReplyCase{"HeaderTooLong",
                  {ManyLines()},
                  404,
                  "HTTP header too long ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"BadLength",
                  {"HTTP/1.0 200 OK\r\nContent-Length: 12x\r\n\r\nabc"},
                  404,
                  "'12x' is not a valid",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"BadStatus",
                  {"HTTP/1.0 2x0 OK\r\n\r\nabc"},
                  404,
                  "'2x0' is not a valid",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"ErrorStatus", {"HTTP/1.0 403 Forbidden\r\n\r\n"}, 403, "Forbidden", "", ""},
        // An error header in pieces is still the server's answer; what came with its end is kept.
        ReplyCase{"ErrorHeaderInPieces",
                  {"HTTP/1.0 403 Forb", "idden\r\nContent-Type: text/html\r\n", "Content-Length: 4\r\n",
                   "\r\nnope"},
                  403,
                  "Forbidden",
                  "nope",
                  "text/html"},
        ReplyCase{"ServerErrorHeaderInPieces",
                  {"HTTP/1.1 500 Internal", " Server Error\r\n", "Content-Type: text/plain\r\n", "\r\n"},
                  500,
                  "Internal Server Error",
                  "",
                  "text/plain"},
        ReplyCase{"InterimRepliesPassedOver",
                  {"HTTP/1.1 100 Cont", "inue\r\nContent-Type: text/x-interim\r\n\r",
                   "\nHTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 O", "K\r\nContent-Length: 2\r\n", "\r\nok"},
                  200,
                  "OK",
                  "ok",
                  ""},
        ReplyCase{"StatusSigned",
                  {"HTTP/1.0 -2", "00 OK\r\n\r\nabc"},
                  404,
                  "Invalid HTTP status code '-200' ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"StatusTwoDigits",
                  {"HTTP/1.1 20 OK\r", "\n\r\nabc"},
                  404,
                  "Invalid HTTP status code '20' ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"StatusFourDigits",
                  {"HTTP/1.1 200", "0 OK\r\n\r\nabc"},
                  404,
                  "Invalid HTTP status code '2000' ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"NotModifiedUnasked",
                  {"HTTP/1.0 304 Not Mod", "ified\r\nContent-Type: text/html\r\n\r", "\n<a href=x>"},
                  404,
                  "Not Modified (304) to a request without a condition ({base}/page.exe)",
                  "",
                  "text/html",
                  TFetchEnd::ProtocolError},
        ReplyCase{
            "Chunked",
            {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked \r\nContent-Length: 3\r\n\r\n5\r", "\nhel",
             "lo\r", "\n1", "0 ;name=\"v\"\r\n0123456789abcdef\r\n0\r\nX-Tra", "iler: t\r\n", "\r\n"},
            200,
            "OK",
            "hello0123456789abcdef",
            ""},
        ReplyCase{"ChunkedEndsAtItsLastChunk",
                  {kChunkedHead + "2\r\nab\r\n0\r\n\r\nnot body", "neither"},
                  200,
                  "OK",
                  "ab",
                  ""},
        ReplyCase{"ChunkedCutBeforeLastChunk",
                  {kChunkedHead + "5\r\nhel", "lo\r\n"},
                  404,
                  "Connection closed after 5 bytes of a chunked body",
                  "hello",
                  "",
                  TFetchEnd::BodyIncomplete},
        ReplyCase{"ChunkWithoutSize",
                  {kChunkedHead + "zz\r\nabc\r\n0\r\n\r\n"},
                  404,
                  "Malformed chunked body: no chunk size ({base}/page.exe)",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"ChunkDataTooLong",
                  {kChunkedHead + "3\r\nabcX\r\n0\r\n\r\n"},
                  404,
                  "Malformed chunked body: no line end after a chunk",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        ReplyCase{"ChunkSizeLineTooLong",
                  {kChunkedHead + "1;" + std::string(2000, 'e'), "\r\nx\r\n0\r\n\r\n"},
                  404,
                  "Malformed chunked body: line too long",
                  "",
                  "",
                  TFetchEnd::ProtocolError},
        // An error reply is cut after its header: a fault in the part of its chunked body
        // that came along ends that body, as when none came along, and the answer stands.
        ReplyCase{"ErrorChunkCutShortWithItsHeader",
                  {"HTTP/1.1 400 OK\r\nTransfer-Encoding: chunked\r\n\r\n2;x=1\r\nhello\r\n0\r\n\r\n"},
                  400,
                  "OK",
                  "he",
                  ""},
        ReplyCase{"ErrorChunkCutShortAfterItsHeader",
                  {"HTTP/1.1 400 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "2;x=1\r\nhello\r\n0\r\n\r\n"},
                  400,
                  "OK",
                  "",
                  ""},
        ReplyCase{"ChunkSizeTooLarge",
                  {kChunkedHead + "00001000000000000000\r\nx"},
                  404,
                  "Malformed chunked body: chunk size too large",
                  "",
                  "",
                  TFetchEnd::ProtocolError}),
    [](const auto& info) { return std::string(info.param.name); });

// The document was asked for as .EXE but arrives as text/html, so its local name gets .htm. The
// test for .exe ignores letter case.
TEST(HttpCliReplyFields, ExeBecomesHtmAndRangeIsRead) {
    TestHttpServer srv([](const HttpRequest&) {
        return HttpReply::Raw(
            "HTTP/1.0 206 Partial\r\nContent-Type: text/html\r\nContent-Range: bytes 100-199/1000\r\n"
            "Accept-Ranges: bytes\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 1\r\n\r\nz");
    });
    Harness h;
    // Stays false because the reply sets no cookie, so the handler should not be called with an
    // accepting default.
    bool cookieSeen = false;
    h.cli.OnCookie = [&](THttpCli*, const std::string& d, bool& accept) {
        cookieSeen = accept;
        (void)d;
    };
    ASSERT_TRUE(h.Get(srv.Base() + "/setup.EXE"));
    EXPECT_EQ(h.cli.LocalDocName(), "setup.htm");
    // Both ends of the range are taken from "bytes 100-199/1000" in the reply. The request had
    // none, so the values can't be left over from it.
    EXPECT_EQ(h.cli.ContentRangeBegin, "100");
    EXPECT_EQ(h.cli.ContentRangeEnd, "199");
    EXPECT_EQ(h.cli.AcceptRanges(), "bytes");
    ASSERT_EQ(h.cli.AuthenticateList().size(), 1u);
    EXPECT_EQ(h.cli.AuthenticateList()[0], "Basic realm=\"x\"");
    EXPECT_FALSE(cookieSeen);
    // The status line counts as a header line: one plus five fields. The blank line that ends the
    // header is not kept.
    EXPECT_EQ(h.cli.ReplyHeader().size(), 6u);
}

TEST(HttpCliReplyFields, FolderAddressGivesDocumentHtm) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    ASSERT_TRUE(h.Get(srv.Base() + "/"));
    // An address that ends in "/" has no last part to take a name from, so a fixed name is used.
    EXPECT_EQ(h.cli.LocalDocName(), "document.htm");
}

TEST(HttpCliReplyFields, EventsInOrder) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    std::vector<THttpClientState> states;
    // The handler asks the client for its state, so the new state must be in place before the
    // event fires.
    h.cli.OnStateChange = [&](THttpCli* c) { states.push_back(c->State()); };
    ASSERT_TRUE(h.Get(srv.Base() + "/"));
    EXPECT_EQ(h.events, (std::vector<std::string>{"HeaderEnd", "DocBegin", "DocEnd"}));
    using S = THttpClientState;
    // The complete path of one plain request. Lookup is passed through even for a numeric address,
    // and the initial Ready is not reported because it is no change.
    EXPECT_EQ(states, (std::vector<S>{S::Starting, S::Lookup, S::Connecting, S::Connected, S::WaitingHeader,
                                      S::WaitingBody, S::Ready}));
}

// ---- failures of the client itself ---------------------------------------------

TEST(HttpCliFailure, NameDoesNotResolve) {
    Harness h;
    // The top-level name "invalid" is reserved and never resolves, so the test doesn't depend on
    // the network it runs in. The failure arrives through OnRequestDone like any other end, and
    // Get does not throw.
    ASSERT_TRUE(h.Get("http://no-such-host.invalid/"));
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    EXPECT_EQ(h.cli.ReplyReason(), "can't resolve hostname to IP address");
    EXPECT_EQ(h.doneError, 11001);
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::CantResolve);
}

TEST(HttpCliFailure, RefusedPort) {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The number has to be read before close, since the
    // server has no port afterwards.
    probe.listen(QHostAddress::LocalHost, 0);
    const std::string port = std::to_string(probe.serverPort());
    probe.close();  // nothing listens there now
    Harness h;
    ASSERT_TRUE(h.Get("http://127.0.0.1:" + port + "/"));
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    EXPECT_EQ(h.cli.ReplyReason(), "Connection refused (Error #10061)");
    // The handler gets the bare error number that also stands in the reason text, while ReplyCode
    // stays at the general 404.
    EXPECT_EQ(h.doneError, 10061);
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::SocketError);
}

TEST(HttpCliFailure, BadPortCannotConnect) {
    Harness h;
    // 99999 is above 65535, the highest port there is. The attempt fails before any connection
    // exists, which is why the end is CantConnect and not the SocketError of a refused port.
    ASSERT_TRUE(h.Get("http://127.0.0.1:99999/"));
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    EXPECT_EQ(h.cli.ReplyReason(), "can't connect: Invalid argument (Error #10022)");
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::CantConnect);
}

TEST(HttpCliFailure, HttpsRefusedNeverSent) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    // A plain HTTP server listens on this very port, so a client that went ahead regardless would
    // be noticed. The count of connections shows that it stops before connecting, not merely
    // before sending.
    ASSERT_TRUE(h.Get("https://127.0.0.1:" + std::to_string(srv.Port()) + "/secret"));
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    EXPECT_NE(h.cli.ReplyReason().find("\"https\" is not supported"), std::string::npos);
    EXPECT_EQ(h.doneError, httperrScheme);
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::Unsupported);
    EXPECT_EQ(srv.Connections(), 0);
}

// ---- abort ----------------------------------------------------------------------

TEST(HttpCliAbort, WhileConnecting) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    bool stateSeen = false;
    // Abort is called from inside the client's own event. Abort itself changes the state and so
    // enters this handler again; the check for Connecting keeps that second call from aborting
    // once more.
    h.cli.OnStateChange = [&](THttpCli* c) {
        if (c->State() == THttpClientState::Connecting) {
            c->Abort();
            stateSeen = true;
        }
    };
    h.cli.URL = srv.Base() + "/";
    h.cli.Get();
    ASSERT_TRUE(WaitFor([&] { return stateSeen; }));
    // State and reason are already final when the handler has run, without waiting for
    // OnRequestDone.
    EXPECT_EQ(h.cli.State(), THttpClientState::Ready);
    EXPECT_EQ(h.cli.ReplyReason(), "Connection aborted on request");
    ASSERT_TRUE(WaitFor([&] { return h.doneCount > 0; }));
    EXPECT_EQ(h.doneError, httperrAborted);
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::Aborted);
    // Lets messages of the dropped connection arrive. None of them may report a second end or move
    // the client out of Ready.
    testsupport::Pump(50);
    EXPECT_EQ(h.doneCount, 1);
    EXPECT_EQ(h.cli.State(), THttpClientState::Ready);
}

TEST(HttpCliAbort, InLookupAndThenReuse) {
    TestHttpServer srv(AnswerOk);
    Harness h;
    h.cli.URL = srv.Base() + "/";
    h.cli.Get();
    // Get has gone as far as the look-up, whose result needs the event loop. No loop runs between
    // here and Abort, so the request is certain to be cut in this state.
    EXPECT_EQ(h.cli.State(), THttpClientState::Lookup);
    h.cli.Abort();
    EXPECT_EQ(h.cli.State(), THttpClientState::Ready);
    // A new request right away is not disturbed by the aborted one's messages.
    ASSERT_TRUE(h.Get(srv.Base() + "/"));
    // The end of the aborted request is counted too and may be the one that let Get return. Only
    // with two ends counted and the client idle does the reply belong to the second request.
    ASSERT_TRUE(WaitFor([&] { return h.cli.State() == THttpClientState::Ready && h.doneCount >= 2; }));
    EXPECT_EQ(h.cli.ReplyCode(), 200);
    EXPECT_EQ(h.Body(), "ok");
}

TEST(HttpCliAbort, WhileReadingBody) {
    TestHttpServer srv([](const HttpRequest&) {
        // The header promises 100 bytes and the two pieces bring 11, so the body can't end by
        // itself. The long pause before "second" keeps the connection open while the handler
        // aborts.
        return HttpReply::RawParts({"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nfirst", "second"}, 3000);
    });
    Harness h;
    bool inHandler = false;
    // Starts at the state a body handler runs in, so Ready can only have been read after Abort.
    THttpClientState after = THttpClientState::WaitingBody;
    int stateChanges = 0;
    h.cli.OnStateChange = [&](THttpCli*) { ++stateChanges; };
    h.cli.OnDocData = [&](THttpCli* c, const char*, int) {
        inHandler = true;
        const int before = stateChanges;
        c->Abort();
        after = c->State();
        // The count is compared around the call, which shows that OnStateChange has fired before
        // Abort returns and not later from the event loop.
        EXPECT_GT(stateChanges, before);  // fired inside Abort
    };
    h.cli.URL = srv.Base() + "/";
    h.cli.Get();
    ASSERT_TRUE(WaitFor([&] { return h.doneCount > 0; }));
    EXPECT_TRUE(inHandler);
    EXPECT_EQ(after, THttpClientState::Ready);
    // The server's 200 had been read, but an abort replaces it: a body cut short must not look
    // like a good answer.
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    EXPECT_EQ(h.doneError, httperrAborted);
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::Aborted);
}

// A client aborted in its body handler, on the block that came with the header, reads its
// next reply whole and nothing of the one it left.
TEST(HttpCliAbort, InItsBodyHandlerThenReused) {
    std::atomic<int> served{0};
    TestHttpServer srv([&](const HttpRequest&) {
        // The first header is split inside "Content-Length" and its end shares a read with
        // "first". At the abort the client thus holds a header pieced together from two reads and
        // a body 95 bytes short, and neither may affect the next reply.
        if (served++ == 0)
            return HttpReply::RawParts({"HTTP/1.0 200 OK\r\nContent-Le", "ngth: 100\r\n\r\nfirst", "second"},
                                       30);
        return HttpReply::RawParts({"HTTP/1.0 200 OK\r\nContent-", "Length: 2\r\n\r\nok"}, 30);
    });
    Harness h;
    std::vector<std::string> blocks;
    h.cli.OnDocData = [&](THttpCli* c, const char* data, int len) {
        blocks.emplace_back(data, size_t(len));
        // Only the first block aborts; the block of the second request has to pass through to the
        // end.
        if (blocks.size() == 1) c->Abort();
    };
    ASSERT_TRUE(h.Get(srv.Base() + "/a"));
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::Aborted);
    h.doneCount = 0;
    h.body.buffer().clear();
    // Emptying the array does not move the buffer's position. Without the seek the next body would
    // be written where the old one stopped.
    h.body.seek(0);
    ASSERT_TRUE(h.Get(srv.Base() + "/b"));
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::Done);
    // "second" is missing: nothing the first server still sent reached the handler after the
    // abort.
    EXPECT_EQ(blocks, (std::vector<std::string>{"first", "ok"}));
    EXPECT_EQ(h.Body(), "ok");
}

// ---- redirects ------------------------------------------------------------------

TEST(HttpCliRedirect, RelativeLocationKeepsHostAndPort) {
    TestHttpServer srv([](const HttpRequest& r) {
        // The spaces around the target make the match cover all of it, so a wrongly resolved
        // address falls through to the final reply and shows in the checks below.
        if (r.requestLine.find(" /a/b/start ") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: ../new?x=1\r\n\r\n");
        if (r.requestLine.find(" /a/new?x=1 ") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 301 Moved\r\nLocation: /final\r\n\r\n");
        return HttpReply::Raw("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndone");
    });
    Harness h;
    ASSERT_TRUE(h.Get(srv.Base() + "/a/b/start"));
    EXPECT_EQ(h.cli.ReplyCode(), 200);
    EXPECT_EQ(h.Body(), "done");
    // NewLocation holds the last target in full. "../new?x=1" from /a/b/start leads to /a/new?x=1,
    // and "/final" replaces that path and its query while host and port stay.
    EXPECT_EQ(h.cli.NewLocation(), srv.Base() + "/final");
    // Two redirects make three requests, the first one included.
    EXPECT_EQ(h.cli.RedirectCount(), 2);
    ASSERT_EQ(srv.RequestCount(), 3u);
    EXPECT_EQ(srv.Requests()[2].requestLine, "GET /final HTTP/1.0");
    // The header of a redirect is reported as ended before its target is, and the target is
    // already resolved to a full address at that point.
    EXPECT_EQ(h.events.front(), "HeaderEnd");
    EXPECT_EQ(h.events[1], "Location " + srv.Base() + "/a/new?x=1");
}

TEST(HttpCliRedirect, AbsoluteLocationUsesItsOwnPortAndDropsSiteCredentials) {
    TestHttpServer other(AnswerOk);
    // Both servers run on the same host and differ only in their port, the smallest difference
    // that should hold the credentials back.
    const std::string target = other.Base() + "/there";
    TestHttpServer first([&](const HttpRequest&) {
        return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: " + target + "\r\n\r\n");
    });
    Harness h;
    h.cli.Username = "ann";
    h.cli.Password = "pw";
    ASSERT_TRUE(h.Get(first.Base() + "/here"));
    EXPECT_EQ(h.cli.ReplyCode(), 200);
    ASSERT_EQ(first.RequestCount(), 1u);
    ASSERT_EQ(other.RequestCount(), 1u);
    EXPECT_TRUE(first.Requests()[0].HasHeader("Authorization"));
    EXPECT_FALSE(other.Requests()[0].HasHeader("Authorization"));  // another port is another site
    EXPECT_EQ(h.cli.ConnectPort(), std::to_string(other.Port()));
}

TEST(HttpCliRedirect, LoopIsDetected) {
    TestHttpServer srv([](const HttpRequest& r) {
        // The two addresses point at each other. The client asks for /one and /two and recognises
        // /one when it comes up again, so the third request is never sent.
        return HttpReply::Raw(std::string("HTTP/1.0 302 Found\r\nLocation: ") +
                              (r.requestLine.find("/one") != std::string::npos ? "/two" : "/one") +
                              "\r\n\r\n");
    });
    Harness h;
    ASSERT_TRUE(h.Get(srv.Base() + "/one"));
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    // Only the start is fixed, because the reason goes on with an address that contains the port.
    EXPECT_EQ(h.cli.ReplyReason().rfind("Redirect loop at", 0), 0u) << h.cli.ReplyReason();
    EXPECT_EQ(srv.RequestCount(), 2u);
    EXPECT_EQ(h.doneError, httperrRedirect);
    EXPECT_EQ(h.cli.EndCode(), TFetchEnd::RedirectFailed);
}

TEST(HttpCliRedirect, ChainIsBounded) {
    TestHttpServer srv([](const HttpRequest& r) {
        const size_t p = r.requestLine.find("/n");
        // p + 2 skips "/n", and stoi stops at the space before "HTTP/1.0". Each reply leads to a
        // new number, so the loop check never applies and only the limit can end the chain.
        const int n = std::stoi(r.requestLine.substr(p + 2));
        return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: /n" + std::to_string(n + 1) + "\r\n\r\n");
    });
    Harness h;
    ASSERT_TRUE(h.Get(srv.Base() + "/n0"));
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    EXPECT_EQ(h.cli.ReplyReason(), "Too many redirects (more than 20)");
    // /n0 and the 20 redirects followed make 21 requests, /n0 to /n20. The redirect in the last
    // reply is the one refused.
    EXPECT_EQ(srv.RequestCount(), 21u);
}

TEST(HttpCliRedirect, LocationCannotSplitTheRequest) {
    TestHttpServer srv([](const HttpRequest& r) {
        // The CR inside the value has no LF after it, so it does not end the header line and
        // becomes part of the target.
        if (r.requestLine.find("/start") != std::string::npos)
            return HttpReply::Raw("HTTP/1.0 302 Found\r\nLocation: /a b\rX-Injected: 1\r\n\r\n");
        return HttpReply::Raw("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    Harness h;
    // The same attempt through a property of the client. This value is sent again after the
    // redirect, so it is checked on the second request.
    h.cli.Reference = "http://ref/\r\nX-Other: 2";
    ASSERT_TRUE(h.Get(srv.Base() + "/start"));
    ASSERT_EQ(srv.RequestCount(), 2u);
    // In the target the CR is kept but encoded, as %0D; in a header field it turns into a space.
    // Either way the text stays on one line and no field of its own appears.
    EXPECT_EQ(srv.Requests()[1].requestLine, "GET /a%20b%0DX-Injected:%201 HTTP/1.0");
    EXPECT_EQ(srv.Requests()[1].Header("Referer"), "http://ref/  X-Other: 2");
    EXPECT_FALSE(srv.Requests()[1].HasHeader("X-Other"));
}

TEST(HttpCliRedirect, ToHttpsIsRefused) {
    TestHttpServer srv([](const HttpRequest&) {
        return HttpReply::Raw("HTTP/1.0 301 Moved\r\nLocation: https://127.0.0.1/secure\r\n\r\n");
    });
    Harness h;
    // The scheme is checked for each target and not only for the address the caller gave. The one
    // request counted is the plain one that was answered with the redirect.
    ASSERT_TRUE(h.Get(srv.Base() + "/"));
    EXPECT_EQ(h.cli.ReplyCode(), 404);
    EXPECT_NE(h.cli.ReplyReason().find("\"https\" is not supported"), std::string::npos);
    EXPECT_EQ(srv.RequestCount(), 1u);
}

TEST(HttpCliRedirect, LocationOnNonRedirectStatusIsIgnored) {
    TestHttpServer srv([](const HttpRequest&) {
        // A 201 may name the new resource in Location, but that is no redirect: the client keeps
        // the reply's own body and sends nothing more.
        return HttpReply::Raw("HTTP/1.0 201 Created\r\nLocation: /elsewhere\r\nContent-Length: 2\r\n\r\nhi");
    });
    Harness h;
    ASSERT_TRUE(h.Get(srv.Base() + "/"));
    EXPECT_EQ(h.cli.ReplyCode(), 201);
    EXPECT_EQ(h.Body(), "hi");
    EXPECT_EQ(srv.RequestCount(), 1u);
}

// ---- pure helpers ----------------------------------------------------------------

struct SplitCase {
    const char* name;
    const char* url;
    // What each output should hold. A part the address lacks comes back empty, the port included:
    // no 80 is filled in at this level.
    const char *scheme, *user, *pass, *host, *port, *path;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }
class SplitHttpUrlTest : public ::testing::TestWithParam<SplitCase> {};
TEST_P(SplitHttpUrlTest, Parts) {
    const SplitCase& c = GetParam();
    std::string s, u, p, h, po, pa;
    SplitHttpUrl(c.url, s, u, p, h, po, pa);
    EXPECT_EQ(s, c.scheme);
    EXPECT_EQ(u, c.user);
    EXPECT_EQ(p, c.pass);
    EXPECT_EQ(h, c.host);
    EXPECT_EQ(po, c.port);
    EXPECT_EQ(pa, c.path);
}
// A text without a scheme is read by its first character: "/a/b" is a path and counts as http,
// while "host/p" starts with a host and leaves the scheme empty. After "http:" without slashes
// comes a relative path and no host. In the mailto address "me" lands in the user part and "x.org"
// in the host.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitHttpUrlTest,
    ::testing::Values(SplitCase{"Empty", "", "", "", "", "", "", ""},
                      SplitCase{"Full", "http://u:p@h:81/x/y", "http", "u", "p", "h", "81", "/x/y"},
                      SplitCase{"UserOnly", "http://u@h/", "http", "u", "", "h", "", "/"},
                      SplitCase{"PortOnly", "http://h:8080", "http", "", "", "h", "8080", ""},
                      SplitCase{"PathOnly", "/a/b", "http", "", "", "", "", "/a/b"},
                      SplitCase{"NoScheme", "host/p", "", "", "", "host", "", "/p"},
                      SplitCase{"HttpColonRelative", "http:page.html", "http", "", "", "", "", "page.html"},
                      SplitCase{"Mailto", "mailto:me@x.org", "mailto", "me", "", "x.org", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpHelpers, ResolveLocation) {
    const std::string b = "http://h:81/a/b/c?q";
    EXPECT_EQ(ResolveHttpLocation(b, "/x"), "http://h:81/x");
    // The last part of the base path and its query give way to the new name: /a/b/c?q becomes
    // /a/b/d.
    EXPECT_EQ(ResolveHttpLocation(b, "d"), "http://h:81/a/b/d");
    // ".." takes off b and "." changes nothing, so d/e ends up under /a/.
    EXPECT_EQ(ResolveHttpLocation(b, "../d/./e"), "http://h:81/a/d/e");
    // The base has two folders, a and b, and four steps up are asked for. The surplus ones stop at
    // the root.
    EXPECT_EQ(ResolveHttpLocation(b, "../../../.."), "http://h:81/");
    // A bare query keeps the whole path, including the last part c, and replaces only the old
    // query.
    EXPECT_EQ(ResolveHttpLocation(b, "?z"), "http://h:81/a/b/c?z");
    // Two slashes start a new host. Only the scheme comes from the base; its port 81 is dropped
    // with its host.
    EXPECT_EQ(ResolveHttpLocation(b, "//o/p"), "http://o/p");
    EXPECT_EQ(ResolveHttpLocation(b, "http://o:9/"), "http://o:9/");
    // A base without any path still needs a "/" between host and name.
    EXPECT_EQ(ResolveHttpLocation("http://h", "x"), "http://h/x");
}

TEST(HttpHelpers, DateText) {
    // Half a day is noon. The text has no zone here, although the If-Modified-Since line ends in
    // GMT.
    EXPECT_EQ(HttpDateText(34644.0 + 0.5), "Sun, 06 Nov 1994 12:00:00");
    // Day 2 is 1 January 1900, so day 0 is 30 December 1899. That fixes the origin the other dates
    // are counted from.
    EXPECT_EQ(HttpDateText(2.0), "Mon, 01 Jan 1900 00:00:00");
}
