// Sessions, connections and requests against the scripted loopback server.
#include "platform/inet/HttpConnection.h"
#include "platform/inet/HttpFile.h"
#include "platform/inet/InternetSession.h"

#include "tests/support/TestHttpServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace plat::inet;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::TestHttpServer;

namespace {

// What one GET brought: the status, the body, and the error number where one was thrown
// (while sending or while reading the body).
struct Outcome {
    DWORD status = 0;
    std::string body;
    DWORD sendError = 0;
    DWORD readError = 0;
    DWORD againError = 0;  // a further Read after a failed one
    std::string errorText;
};

// The exceptions are thrown as pointers, so each handler owns what it caught. The number and the
// text are copied out before Delete, after which e must not be touched.
DWORD Caught(CInternetException* e, std::string* text = nullptr) {
    const DWORD n = e->m_dwError;
    if (text) {
        *text = e->GetErrorMessage();
    }
    e->Delete();
    return n;
}

// Reads until Read returns 0, which marks the end of the body. A failure in between leaves as an
// exception, and the bytes gathered so far are lost with it.
std::string ReadAll(CHttpFile& f, UINT chunk = 4095) {
    std::string body;
    std::vector<char> buf(chunk);
    while (const UINT n = f.Read(buf.data(), chunk)) {
        EXPECT_LE(n, chunk);
        body.append(buf.data(), n);
    }
    return body;
}

// Sends one GET and turns thrown errors into fields of the Outcome, so that tests can compare
// them. A time-out of 0 sets nothing and leaves the request with what it got from its connection.
// When sending fails, the status stays 0 and the body empty.
Outcome Get(CHttpConnection& c, const std::string& path, DWORD receiveTimeoutMs = 0) {
    Outcome o;
    auto f = c.OpenRequest("GET", path);
    if (receiveTimeoutMs) {
        f->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, receiveTimeoutMs);
    }
    try {
        f->SendRequest();
    } catch (CInternetException* e) {
        o.sendError = Caught(e, &o.errorText);
        return o;
    }
    f->QueryInfoStatusCode(o.status);
    try {
        // If ReadAll throws, this assignment never happens: the body stays empty although the
        // status is already set.
        o.body = ReadAll(*f);
    } catch (CInternetException* e) {
        o.readError = Caught(e, &o.errorText);
        // Reads once more after the failure, to record whether the error is reported again instead
        // of looking like a normal end. againError stays 0 if this Read does not throw.
        try {
            char c;
            f->Read(&c, 1);
        } catch (CInternetException* again) {
            o.againError = Caught(again);
        }
    }
    return o;
}

// One session for all tests that need no settings of their own. The direct access type keeps the
// proxy settings of the environment out of the tests. No test may Close it or change its options,
// since the tests after it use the same object.
CInternetSession& Direct() {
    static CInternetSession session("inet-test", 1, INTERNET_OPEN_TYPE_DIRECT);
    return session;
}

// Builds a chunked body with sizes in hex: {"abc", "de"} gives "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n".
// With last false the closing zero chunk is left out, so the client can tell that the body was cut
// short.
std::string Chunked(const std::vector<std::string>& parts, bool last = true) {
    std::string s;
    char size[16];
    for (const auto& p : parts) {
        std::snprintf(size, sizeof size, "%zx\r\n", p.size());
        s += size + p + "\r\n";
    }
    return last ? s + "0\r\n\r\n" : s;
}

HttpReply WithManyHeaders(int n) {
    HttpReply r = HttpReply::Ok("x");
    for (int i = 0; i < n; ++i) {
        r.Header("X-H" + std::to_string(i), "v");
    }
    return r;
}

// One scripted reply and what Get must make of it. An error of 0 means none is expected. The
// status counts only when sending succeeds, the body only when reading succeeds too, so rows that
// fail leave those fields at 0 or "".
struct ReplyCase {
    const char* name;
    HttpReply reply;
    DWORD status;
    std::string body;
    DWORD sendError;
    DWORD readError;
    DWORD timeoutMs;
};
// GoogleTest finds this by its name and argument type and uses it to print the parameter; without
// it a failing row would be shown as raw bytes.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class Replies : public ::testing::TestWithParam<ReplyCase> {};

}  // namespace

TEST_P(Replies, GiveTheirStatusBodyOrError) {
    const ReplyCase& c = GetParam();
    TestHttpServer server;
    server.On("/r", c.reply);
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    const Outcome o = Get(*conn, "/r", c.timeoutMs);
    EXPECT_EQ(o.sendError, c.sendError) << o.errorText;
    EXPECT_EQ(o.readError, c.readError) << o.errorText;
    // Rows without a read error have 0 on both sides, so the check holds for them as well.
    EXPECT_EQ(o.againError, c.readError);  // a failed body stays failed
    if (!c.sendError) {
        EXPECT_EQ(o.status, c.status);
    }
    if (!c.sendError && !c.readError) {
        EXPECT_EQ(o.body, c.body);
    }
    // Each row has a server of its own, so the count of 1 also shows that failed and timed-out
    // requests are not sent a second time.
    EXPECT_EQ(server.RequestCount(), 1u);  // redirects are never followed
}

// A fault in the status line or the headers must show while sending, with no status; a fault in
// the body shows only while reading, when the 200 is already known. "HeaderInPieces" breaks the
// reply inside the status code, inside a header name and between the CR and LF that end a header
// line, so the parser must carry its state from one piece to the next. "InterimReplyFirst" must
// give the 201, not the 100 before it. The row names become test names, so they must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, Replies,
    ::testing::Values(
        ReplyCase{"Ok", HttpReply::Ok("hello"), 200, "hello", 0, 0, 0},
        ReplyCase{"NotFound", HttpReply::Status(404, "Not Found", "nf"), 404, "nf", 0, 0, 0},
        ReplyCase{"NotModified", HttpReply::Status(304, "Not Modified"), 304, "", 0, 0, 0},
        ReplyCase{"ServiceUnavailable", HttpReply::Status(503, "Busy", "later"), 503, "later", 0, 0, 0},
        ReplyCase{"Unauthorized",
                  HttpReply::Status(401, "Unauthorized").Header("WWW-Authenticate", "Basic realm=\"r\""), 401,
                  "", 0, 0, 0},
        ReplyCase{"RedirectNotFollowed", HttpReply::Redirect(302, "/elsewhere"), 302, "", 0, 0, 0},
        ReplyCase{"Http10CloseDelimited", HttpReply::Http10(200, "OK", "abc"), 200, "abc", 0, 0, 0},
        ReplyCase{"Chunked", HttpReply::Ok(Chunked({"abc", "de"})).Header("Transfer-Encoding", "chunked"),
                  200, "abcde", 0, 0, 0},
        ReplyCase{
            "HeaderInPieces",
            HttpReply::RawParts({"HTTP/1.1 2", "00 OK\r\nContent-Len", "gth: 3\r", "\n\r\nab", "c"}, 20), 200,
            "abc", 0, 0, 0},
        ReplyCase{"InterimReplyFirst",
                  HttpReply::Raw(
                      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok"),
                  201, "ok", 0, 0, 0},
        ReplyCase{"LargeBodyStreamed", HttpReply::Ok(std::string(300000, 'z')), 200, std::string(300000, 'z'),
                  0, 0, 0},
        ReplyCase{"ClosedMidBody", HttpReply::Ok(std::string(1000, 'x')).CutAfter(300), 200, "", 0,
                  ERROR_INTERNET_CONNECTION_ABORTED, 0},
        ReplyCase{"ChunkedClosedMidBody",
                  HttpReply::Ok(Chunked({"abc"}, false)).Header("Transfer-Encoding", "chunked").Close(), 200,
                  "", 0, ERROR_INTERNET_CONNECTION_ABORTED, 0},
        ReplyCase{"SlowBodyWithinTheTimeout", HttpReply::Ok("0123456789").Slow(3, 60), 200, "0123456789", 0,
                  0, 1000},
        ReplyCase{"SilentBodyTimesOut", HttpReply::Ok(std::string(100, 'y')).Slow(10, 3000), 200, "", 0,
                  ERROR_INTERNET_TIMEOUT, 300},
        ReplyCase{"SilentServerTimesOut", HttpReply::Stall(), 0, "", ERROR_INTERNET_TIMEOUT, 0, 300},
        ReplyCase{"HugeHeaderRefused", HttpReply::Ok("x").Header("X-Big", std::string(70000, 'a')), 0, "",
                  ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0},
        ReplyCase{"TooManyHeadersRefused", WithManyHeaders(300), 0, "", ERROR_HTTP_INVALID_SERVER_RESPONSE, 0,
                  0},
        ReplyCase{"NoStatusLine", HttpReply::Raw("<html>no header</html>"), 0, "",
                  ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0},
        ReplyCase{"BadStatusCode", HttpReply::Raw("HTTP/1.1 2x0 OK\r\n\r\n"), 0, "",
                  ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0},
        ReplyCase{"NothingAtAll", HttpReply::Raw(""), 0, "", ERROR_HTTP_INVALID_SERVER_RESPONSE, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Queries, HeadersNumbersAndDatesAreCheckedBeforeTheyAreHandedOut) {
    TestHttpServer server;
    // "last-modified" is sent in small letters to show that names are matched without regard to
    // case. 4294967296 is 2^32, one more than a DWORD can hold, and Link comes twice for the index
    // queries below.
    server.On("/q", HttpReply::Ok("body")
                        .Header("last-modified", "Sun, 06 Nov 1994 08:49:37 GMT")
                        .Header("Expires", "not a date")
                        .Header("Location", "/moved")
                        .Header("Retry-After", "4294967296")
                        .Header("X-Count", "42")
                        .Header("Link", "a")
                        .Header("Link", "b"));
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest(HTTP_VERB_GET, "/q");
    ASSERT_TRUE(f->SendRequest());

    std::string s;
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_CONTENT_TYPE, s));
    EXPECT_EQ(s, "text/html");
    EXPECT_FALSE(f->QueryInfo(HTTP_QUERY_CONTENT_LOCATION, s));
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_LOCATION, s));
    EXPECT_EQ(s, "/moved");
    // For HTTP_QUERY_CUSTOM the string goes both ways: it brings the header's name in and takes
    // its value out, so it must be set again before each such query.
    s = "x-count";
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_CUSTOM, s));
    EXPECT_EQ(s, "42");
    // The index picks one of several headers with the same name and moves on with each hit: the
    // first call gives "a", the second "b", and the third finds nothing more and returns false.
    DWORD index = 0;
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_LINK, s, &index));
    EXPECT_EQ(s, "a");
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_LINK, s, &index));
    EXPECT_EQ(s, "b");
    EXPECT_FALSE(f->QueryInfo(HTTP_QUERY_LINK, s, &index));
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, s));
    // The raw block opens with the status line and closes with the empty line that ends the
    // headers, hence the four last characters.
    EXPECT_EQ(s.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(s.find("\r\nLocation: /moved\r\n"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 4), "\r\n\r\n");

    DWORD n = 0;
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, n));
    EXPECT_EQ(n, 4u);
    // The 7 is a marker: neither of the two failing number queries may write to n, which is
    // checked after both.
    n = 7;
    EXPECT_FALSE(f->QueryInfo(HTTP_QUERY_RETRY_AFTER | HTTP_QUERY_FLAG_NUMBER, n));  // beyond 32 bits
    EXPECT_FALSE(f->QueryInfo(HTTP_QUERY_CONTENT_TYPE | HTTP_QUERY_FLAG_NUMBER, n));
    EXPECT_EQ(n, 7u);
    std::uint64_t length = 0;
    ASSERT_TRUE(f->QueryContentLength(length));
    EXPECT_EQ(length, 4u);

    SYSTEMTIME t;
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, t));
    EXPECT_EQ(t.wYear, 1994);
    EXPECT_EQ(t.wHour, 8);
    // The header is there but its text is no date, so the query fails instead of giving a made-up
    // time.
    EXPECT_FALSE(f->QueryInfo(HTTP_QUERY_EXPIRES | HTTP_QUERY_FLAG_SYSTEMTIME, t));
    // The body is still complete: the queries above take nothing from it.
    EXPECT_EQ(ReadAll(*f), "body");
}

TEST(Queries, FoldedLinesJoinAndControlCharactersBecomeBlanks) {
    TestHttpServer server;
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows;
    // written together, the "b" would become part of the character's number.
    server.On("/f", HttpReply::Raw("HTTP/1.1 200 OK\r\nX-Folded: one\r\n  two\r\nX-Ctl: a\x01"
                                   "b\r\n"
                                   "Content-Length: 0\r\n\r\n"));
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/f");
    ASSERT_TRUE(f->SendRequest());
    std::string v = "x-folded";
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_CUSTOM, v));
    // The line break and the two blanks after it shrink to a single blank.
    EXPECT_EQ(v, "one two");
    v = "X-Ctl";
    ASSERT_TRUE(f->QueryInfo(HTTP_QUERY_CUSTOM, v));
    EXPECT_EQ(v, "a b");
}

TEST(Queries, NothingIsAnsweredBeforeTheReplyCame) {
    TestHttpServer server;
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/q");
    DWORD status = 0;
    std::string s;
    EXPECT_FALSE(f->QueryInfoStatusCode(status));
    EXPECT_FALSE(f->QueryInfo(HTTP_QUERY_CONTENT_TYPE, s));
    // The queries answer with false when there is no reply yet, but Read throws, because its 0
    // would mean the end of a body.
    try {
        char c;
        f->Read(&c, 1);
        ADD_FAILURE();
    } catch (CInternetException* e) {
        EXPECT_EQ(Caught(e), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
}

TEST(RequestHeaders, AddedOnceInOrderAndCheckedForInjection) {
    TestHttpServer server;
    server.On("/h", HttpReply::Ok("ok"));
    // This agent text must lose against the User-Agent line that the request adds for itself.
    CInternetSession session("Session Agent", 1, INTERNET_OPEN_TYPE_DIRECT);
    auto conn = session.GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/h", "http://127.0.0.1/parent.html");
    const std::string block = "Accept: */*\r\nUser-Agent: Oskavel\r\n";
    EXPECT_TRUE(f->AddRequestHeaders(block));
    EXPECT_TRUE(f->AddRequestHeaders(block));  // the second time adds nothing
    EXPECT_TRUE(f->AddRequestHeaders("Authorization: Basic dTpw\r\n"));
    EXPECT_TRUE(
        f->AddRequestHeaders("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\nRange: bytes=10-\r\n"));
    // Accepted here, but held back when sending, since this session has no proxy; the check on the
    // received headers below shows it.
    EXPECT_TRUE(f->AddRequestHeaders("Proxy-Authorization: Basic cHg6cHc=\r\n"));
    // One bad line refuses the whole block: the good "X-Ok" line before it must not reach the
    // server either.
    EXPECT_FALSE(f->AddRequestHeaders("X-Ok: 1\r\nBad Name: x\r\n"));
    // The length of 10 is needed: built from the bare literal, the string would end at the NUL and
    // look like a valid header.
    EXPECT_FALSE(f->AddRequestHeaders(std::string("X-Nul: a\0b", 10)));
    EXPECT_FALSE(f->AddRequestHeaders("NoColon"));
    ASSERT_TRUE(f->SendRequest());
    EXPECT_EQ(ReadAll(*f), "ok");

    ASSERT_EQ(server.RequestCount(), 1u);
    const HttpRequest r = server.Requests()[0];
    EXPECT_EQ(r.requestLine, "GET /h HTTP/1.1");
    EXPECT_EQ(r.Header("Accept"), "*/*");
    EXPECT_EQ(r.Header("User-Agent"), "Oskavel");  // the request's own agent wins
    EXPECT_EQ(r.Header("Referer"), "http://127.0.0.1/parent.html");
    EXPECT_EQ(r.Header("Authorization"), "Basic dTpw");
    EXPECT_EQ(r.Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(r.Header("Range"), "bytes=10-");
    EXPECT_FALSE(r.HasHeader("X-Ok"));
    EXPECT_FALSE(r.HasHeader("Proxy-Authorization"));  // no proxy: not sent to the server
    // A look-up by name cannot tell one Accept line from two, so the list itself is counted to
    // prove that the repeated block added nothing.
    int accepts = 0;
    for (const auto& h : r.headers) {
        accepts += h.first == "Accept";
    }
    EXPECT_EQ(accepts, 1);
}

TEST(RequestHeaders, SessionAgentAndVersion10) {
    TestHttpServer server;
    server.On("/a", HttpReply::Ok("ok"));
    CInternetSession session("Oskavel v7.0 - http://example.invalid/", 1, INTERNET_OPEN_TYPE_DIRECT);
    auto conn = session.GetHttpConnection("127.0.0.1", server.Port());
    // Nothing sets a User-Agent on this request, so the session's text is used, and the empty
    // third argument leaves the Referer out.
    auto f = conn->OpenRequest("GET", "/a", "", 1, nullptr, "HTTP/1.0");
    ASSERT_TRUE(f->SendRequest());
    const HttpRequest r = server.Requests().at(0);
    EXPECT_EQ(r.requestLine, "GET /a HTTP/1.0");
    EXPECT_EQ(r.Header("User-Agent"), "Oskavel v7.0 - http://example.invalid/");
    EXPECT_FALSE(r.HasHeader("Referer"));
}

TEST(RequestHeaders, BlanksAndControlsInTheObjectAreEscaped) {
    TestHttpServer server;
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    // Sent as it stands, the line break would end the request line and turn the rest into a header
    // of its own. Escaped, it all stays inside the target: the blanks become %20, CR and LF become
    // %0D%0A, and the colon is kept.
    auto f = conn->OpenRequest("GET", "/a b\r\nX-Injected: 1");
    ASSERT_TRUE(f->SendRequest());
    const HttpRequest r = server.Requests().at(0);
    EXPECT_EQ(r.target, "/a%20b%0D%0AX-Injected:%201");
    EXPECT_FALSE(r.HasHeader("X-Injected"));
}

namespace {

// Lets a request in only with the expected credentials and otherwise answers 401. The realm holds
// a control character, which must have become a blank by the time the prompt sees it.
HttpReply NeedsBasic(const HttpRequest& r) {
    if (r.Header("Authorization") == "Basic dXNlcjpzZWNyZXQ=") {  // user:secret
        return HttpReply::Ok("inside");
    }
    return HttpReply::Status(401, "Unauthorized")
        .Header("WWW-Authenticate", "Basic realm=\"Members\x01only\"");
}

}  // namespace

TEST(Credentials, APromptAnsweringGivesForceRetryAndTheResendGetsIn) {
    TestHttpServer server(NeedsBasic);
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    CredentialRequest asked;
    // The lambda keeps references to this test's locals, so asked is declared before the session's
    // prompt is set and must live as long as the prompt can be called.
    session.SetCredentialPrompt([&](const CredentialRequest& q, std::string& user, std::string& password) {
        asked = q;
        user = "user";
        password = "secret";
        return true;
    });
    auto conn = session.GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/p");
    ASSERT_TRUE(f->SendRequest());
    DWORD status = 0;
    f->QueryInfoStatusCode(status);
    ASSERT_EQ(status, 401u);
    // ErrorDlg sends nothing itself. It asks the prompt, keeps the answer for this request and
    // returns the retry code; the caller must then call SendRequest again on the same object.
    ASSERT_EQ(f->ErrorDlg(), ERROR_INTERNET_FORCE_RETRY);
    EXPECT_EQ(asked.realm, "Members only");
    EXPECT_FALSE(asked.proxy);
    ASSERT_TRUE(f->SendRequest());
    f->QueryInfoStatusCode(status);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(ReadAll(*f), "inside");
}

TEST(Credentials, NoPromptOrARefusalCancels) {
    TestHttpServer server(NeedsBasic);
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    auto conn = session.GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/p");
    ASSERT_TRUE(f->SendRequest());
    // Without a prompt and with one that says no, the caller gets the same answer, so it needs
    // only one way to give up. ErrorDlg can be called twice on the same reply.
    EXPECT_EQ(f->ErrorDlg(), ERROR_CANCELLED);
    session.SetCredentialPrompt([](const CredentialRequest&, std::string&, std::string&) { return false; });
    EXPECT_EQ(f->ErrorDlg(), ERROR_CANCELLED);
}

TEST(Credentials, ConnectionCredentialsGoWithEveryRequest) {
    TestHttpServer server(NeedsBasic);
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    auto conn = session.GetHttpConnection("127.0.0.1", server.Port(), "user", "secret");
    // Get sends just once and no prompt is set, so the right body shows that the credentials went
    // out with the first attempt, and with the second request as well.
    EXPECT_EQ(Get(*conn, "/1").body, "inside");
    EXPECT_EQ(Get(*conn, "/2").body, "inside");
}

TEST(Proxy, RequestsGoToTheProxyWithTheProxyHeadersAndLoopbackCanBypass) {
    // This server only plays the proxy: it answers every request itself and passes none on. It
    // echoes the target so that the test can see in which form the address arrived.
    TestHttpServer proxy([](const HttpRequest& r) {
        if (r.Header("Proxy-Authorization") != "Basic cHg6cHc=") {
            return HttpReply::Status(407, "Proxy Authentication Required")
                .Header("Proxy-Authenticate", "Basic realm=\"gate\"");
        }
        return HttpReply::Ok("via proxy " + r.target);
    });
    TestHttpServer origin;
    origin.On("/direct", HttpReply::Ok("direct"));
    // Only the loopback names are exempt from the proxy, so one session can show both ways.
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_PROXY,
                             "http=127.0.0.1:" + std::to_string(proxy.Port()), "<local>");
    // This name need not resolve: it is handed to the proxy inside the request, and the test
    // machine never connects to it.
    auto far = session.GetHttpConnection("far.example", 8080);
    auto f = far->OpenRequest("GET", "/x?y");
    ASSERT_TRUE(f->SendRequest());
    DWORD status = 0;
    f->QueryInfoStatusCode(status);
    EXPECT_EQ(status, 407u);
    CredentialRequest asked;
    // Set after the first send, which shows that ErrorDlg uses the session's present prompt and
    // not one copied when the connection or the request was made.
    session.SetCredentialPrompt([&](const CredentialRequest& q, std::string& u, std::string& p) {
        asked = q;
        u = "px";
        p = "pw";
        return true;
    });
    ASSERT_EQ(f->ErrorDlg(), ERROR_INTERNET_FORCE_RETRY);
    EXPECT_TRUE(asked.proxy);
    EXPECT_EQ(asked.realm, "gate");
    ASSERT_TRUE(f->SendRequest());
    f->QueryInfoStatusCode(status);
    EXPECT_EQ(status, 200u);
    // A proxy gets the full URL with the port as its target, where a server reached directly gets
    // only the path, as in "GET /h HTTP/1.1" above.
    EXPECT_EQ(ReadAll(*f), "via proxy http://far.example:8080/x?y");

    // A header block's own Proxy-Authorization reaches the proxy too.
    auto g = far->OpenRequest("GET", "/z");
    g->AddRequestHeaders("Proxy-Authorization: Basic cHg6cHc=\r\n");
    ASSERT_TRUE(g->SendRequest());
    EXPECT_EQ(ReadAll(*g), "via proxy http://far.example:8080/z");

    auto near = session.GetHttpConnection("127.0.0.1", origin.Port());
    EXPECT_EQ(Get(*near, "/direct").body, "direct");
    // The request arrived at the origin itself, so it did not take the way through the proxy.
    EXPECT_EQ(origin.RequestCount(), 1u);
}

TEST(Failures, ARefusedConnectionIs12029WithItsText) {
    uint16_t port;
    {
        TestHttpServer gone;
        port = gone.Port();
    }
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    // Must come before GetHttpConnection, because a connection takes over the session's options
    // when it is made.
    session.SetOption(INTERNET_OPTION_CONNECT_RETRIES, 1);
    auto conn = session.GetHttpConnection("127.0.0.1", port);  // nothing on the network yet
    const Outcome o = Get(*conn, "/");
    EXPECT_EQ(o.sendError, ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(o.errorText, "A connection with the server could not be established");
}

TEST(Failures, BadServerNamesAndClosedSessionsAreRefusedAtOnce) {
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    // Empty, with a blank, with a path, with a user name, and with a line break that would start a
    // header. The error must come when the connection is asked for, not when a request is sent.
    for (const char* bad : {"", "a b", "h/x", "user@h", "h\r\nX: 1"}) {
        try {
            session.GetHttpConnection(bad, 80);
            ADD_FAILURE() << bad;
        } catch (CInternetException* e) {
            EXPECT_EQ(Caught(e), ERROR_INTERNET_INVALID_URL) << bad;
        }
    }
    // Comes last, since after Close even a valid server name is refused, and with a different
    // error.
    session.Close();
    try {
        session.GetHttpConnection("127.0.0.1", 80);
        ADD_FAILURE();
    } catch (CInternetException* e) {
        EXPECT_EQ(Caught(e), ERROR_INTERNET_SHUTDOWN);
    }
}

TEST(Failures, OfflineRequestsFailWithoutTouchingTheNetwork) {
    TestHttpServer server;
    CInternetSession offline("t", 1, INTERNET_OPEN_TYPE_DIRECT, "", "", INTERNET_FLAG_OFFLINE);
    auto conn = offline.GetHttpConnection("127.0.0.1", server.Port());
    EXPECT_EQ(Get(*conn, "/").sendError, ERROR_FILE_NOT_FOUND);

    // Made while still online, to show that the process-wide state is looked at when a request is
    // sent and not when the connection is made.
    auto online = Direct().GetHttpConnection("127.0.0.1", server.Port());
    InternetSetConnectedState({INTERNET_STATE_DISCONNECTED_BY_USER, ISO_FORCE_DISCONNECTED});
    EXPECT_EQ(Get(*online, "/").sendError, ERROR_FILE_NOT_FOUND);
    // This state belongs to the whole process; left offline, it would make the requests of all
    // later tests fail.
    InternetSetConnectedState({INTERNET_STATE_CONNECTED, 0});
    // Nothing is scripted for "/", so the server's 404 proves that the request got through. The
    // count of 1 shows that the two offline requests never arrived.
    EXPECT_EQ(Get(*online, "/").status, 404u);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(Connections, ConsecutiveRequestsReuseOneConnection) {
    TestHttpServer server;
    server.On("/robots.txt", HttpReply::Status(404, "Not Found"));
    server.On("/a", HttpReply::Ok("a"));
    server.On("/b", HttpReply::Ok("b"));
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    EXPECT_EQ(Get(*conn, "/robots.txt").status, 404u);
    EXPECT_EQ(Get(*conn, "/a").body, "a");
    EXPECT_EQ(Get(*conn, "/b").body, "b");
    // Three requests, one of them with a 404 reply, and still a single network connection: an
    // error status must not cost the connection.
    EXPECT_EQ(server.Connections(), 1);

    // A request left half read does not spoil the next one.
    server.On("/big", HttpReply::Ok(std::string(500000, 'q')));
    {
        // The inner block destroys the request with all but 10 of its 500000 bytes unread before
        // the next one starts. Only the next reply is checked here, not whether the network
        // connection was kept.
        auto f = conn->OpenRequest("GET", "/big");
        ASSERT_TRUE(f->SendRequest());
        char buf[10];
        EXPECT_EQ(f->Read(buf, sizeof buf), 10u);
    }
    EXPECT_EQ(Get(*conn, "/a").body, "a");
}

TEST(Streaming, ReadsAreBoundedAndTheBufferAheadIsCapped) {
    TestHttpServer server;
    std::string big(2 * 1024 * 1024, '\0');
    // The letters repeat every 26 bytes, which does not divide a power of two, so a lost or
    // doubled block of such a size shows up in the final comparison.
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + i % 26);
    }
    server.On("/big", HttpReply::Ok(big, "application/octet-stream"));
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/big");
    ASSERT_TRUE(f->SendRequest());
    // For about 200 ms nothing is read while the server goes on sending, so the buffer can fill;
    // the largest length seen is kept.
    size_t most = 0;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        most = std::max<size_t>(most, f->GetLength());
    }
    EXPECT_GT(most, 0u);
    // libcurl hands over at most CURL_MAX_WRITE_SIZE bytes at a time and a piece is taken whole,
    // so the buffer may pass its limit by one such piece. The check before this one makes sure
    // that anything was buffered at all.
    EXPECT_LE(most, CHttpFile::kMaxBufferedBody + CURL_MAX_WRITE_SIZE);
    EXPECT_EQ(ReadAll(*f), big);
}

TEST(Streaming, PeekThenSeekBackReadStringAndSkipForward) {
    TestHttpServer server;
    server.On("/v", HttpReply::Ok("7.5\r\nsecond line\nthird" + std::string(200, '.') + "END"));
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/v");
    ASSERT_TRUE(f->SendRequest());
    char sig[3];
    ASSERT_EQ(f->Read(sig, 3), 3u);
    EXPECT_EQ(std::string(sig, 3), "7.5");
    // Going back works here because the request keeps the first bytes of the body, so a caller can
    // look at a signature and then read from the start.
    EXPECT_EQ(f->Seek(0, CHttpFile::begin), 0u);
    std::string line;
    // Lines come without their ending, whether that is CR LF as here or a lone LF as in the next
    // one.
    ASSERT_TRUE(f->ReadString(line));
    EXPECT_EQ(line, "7.5");
    ASSERT_TRUE(f->ReadString(line));
    EXPECT_EQ(line, "second line");
    // "7.5" with CR LF is 5 bytes, "second line" with LF 12, "third" 5, and then 200 dots: 222.
    // The position is 17 after two lines, so 205 bytes are read and dropped.
    EXPECT_EQ(f->Seek(5 + 12 + 5 + 200, CHttpFile::begin), 222u);  // forward: read past
    // The zeros supply the terminator that EXPECT_STREQ needs after the three bytes read.
    char end[4] = {};
    EXPECT_EQ(f->Read(end, 3), 3u);
    EXPECT_STREQ(end, "END");
    try {
        f->Seek(0, CHttpFile::begin);  // beyond the kept first bytes
        ADD_FAILURE();
    } catch (CInternetException* e) {
        EXPECT_EQ(Caught(e), ERROR_INTERNET_INVALID_OPERATION);
    }
    // The body was read to its end, and the refused Seek must not have moved the position, so
    // there is no further line.
    EXPECT_FALSE(f->ReadString(line));
}

TEST(Cancel, AbortFromAnotherThreadEndsAWaitingSend) {
    TestHttpServer server;
    server.On("/stall", HttpReply::Stall());
    auto conn = Direct().GetHttpConnection("127.0.0.1", server.Port());
    auto f = conn->OpenRequest("GET", "/stall");
    std::thread stopper([&] {
        // The pause gives SendRequest time to be waiting for the reply, so that Abort has to break
        // off a wait already going on.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        f->Abort();
    });
    const auto start = std::chrono::steady_clock::now();
    DWORD error = 0;
    try {
        f->SendRequest();
    } catch (CInternetException* e) {
        error = Caught(e);
    }
    // Joined before the checks, because the thread uses f by reference and must be done with it
    // before f is destroyed.
    stopper.join();
    EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Cancel, ClosingTheSessionEndsEveryReadingRequest) {
    TestHttpServer server;
    server.On("/slow", HttpReply::Ok(std::string(1000, 's')).Slow(1, 100));
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    // Both counters are changed by several workers at once, so they must be atomic.
    std::atomic<int> cancelled{0};
    std::atomic<int> reading{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&] {
            auto conn = session.GetHttpConnection("127.0.0.1", server.Port());
            auto f = conn->OpenRequest("GET", "/slow");
            try {
                f->SendRequest();
                // Counted only after SendRequest returned, so once all three are in, Close meets
                // requests that are reading their bodies, not ones still sending.
                ++reading;
                ReadAll(*f);
            } catch (CInternetException* e) {
                // Adds 1 for the expected error and 0 for others, so the final 3 means that each
                // worker ended by being cancelled.
                cancelled += Caught(e) == ERROR_INTERNET_OPERATION_CANCELLED;
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    // The 5 seconds keep the test from hanging if a worker fails before it gets to reading; the
    // count of cancelled workers then shows it.
    while (reading < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    session.Close();
    // The workers use the session and the counters by reference, so all must have ended before the
    // results are read and the locals go away.
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(cancelled, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST(Threads, EightWorkersShareOneSessionEachWithItsOwnConnection) {
    // The reply repeats the path and the worker's own header, so a reply or a header that ended up
    // with another thread's request would show in the text.
    TestHttpServer server(
        [](const HttpRequest& r) { return HttpReply::Ok("page " + r.target + " " + r.Header("X-W")); });
    CInternetSession session("t", 1, INTERNET_OPEN_TYPE_DIRECT);
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        // w is copied because the loop changes it while the threads run; the rest is shared by
        // reference.
        workers.emplace_back([&, w] {
            auto conn = session.GetHttpConnection("127.0.0.1", server.Port());
            for (int i = 0; i < 25; ++i) {
                const std::string path = "/w" + std::to_string(w) + "/" + std::to_string(i);
                auto f = conn->OpenRequest("GET", path);
                f->AddRequestHeaders("X-W: " + std::to_string(w) + "\r\n");
                f->SendRequest();
                good += ReadAll(*f) == "page " + path + " " + std::to_string(w);
            }
        });
    }
    for (auto& t : workers) {
        t.join();
    }
    EXPECT_EQ(good, 200);
    // 8 workers with 25 requests each make the 200 good replies above, but only 8 network
    // connections: each worker reuses its own.
    EXPECT_EQ(server.Connections(), 8);
}
