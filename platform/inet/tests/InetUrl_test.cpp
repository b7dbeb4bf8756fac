// URL cracking and combining, HTTP dates, error numbers and texts.
#include "platform/inet/InetUrl.h"
#include "platform/inet/InetCore.h"
#include "platform/inet/InetError.h"

#include <gtest/gtest.h>

using namespace plat::inet;

namespace {

// One row of the cracking table. When ok is false the expected parts are fillers: the test
// compares them only after a successful crack.
struct CrackCase {
    const char* name;
    const char* url;
    bool ok;
    DWORD service;
    const char* server;
    const char* object;
    INTERNET_PORT port;
};
// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of CrackCase. A failing row is then reported by its name instead of by a dump of the
// struct's bytes.
void PrintTo(const CrackCase& c, std::ostream* os) { *os << c.name; }

class Crack : public ::testing::TestWithParam<CrackCase> {};

}  // namespace

TEST_P(Crack, SplitsOrRefuses) {
    const CrackCase& c = GetParam();
    DWORD service = 0;
    std::string server, object;
    INTERNET_PORT port = 0;
    // ASSERT rather than EXPECT, because the four outputs are worth comparing only once the result
    // itself agrees with the row.
    ASSERT_EQ(AfxParseURL(c.url, service, server, object, port), c.ok);
    if (c.ok) {
        EXPECT_EQ(service, c.service);
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(port, c.port);
    }
}

// The rows fix these rules: user info is dropped, the server keeps its letter case, and query and
// fragment stay in the object, which is "/" when the URL has no path. A URL without a port gets
// the default of its service, such as 80 for http. Port 0 and 65536 are both refused, just outside
// the range 1 to 65535. An empty server is accepted for file, with port 0, but refused for http.
INSTANTIATE_TEST_SUITE_P(
    Rows, Crack,
    ::testing::Values(
        CrackCase{"PathAndQuery", "http://a.b/c?d", true, AFX_INET_SERVICE_HTTP, "a.b", "/c?d", 80},
        CrackCase{"HttpsPortNoPath", "https://h:8443", true, AFX_INET_SERVICE_HTTPS, "h", "/", 8443},
        CrackCase{"UserInfoAndFragment", "HTTP://User:pw@Host:81/x#f", true, AFX_INET_SERVICE_HTTP, "Host",
                  "/x#f", 81},
        CrackCase{"AtInsidePathIsNotUserInfo", "http://h/a@b", true, AFX_INET_SERVICE_HTTP, "h", "/a@b", 80},
        CrackCase{"QueryRightAfterServer", "http://h?q", true, AFX_INET_SERVICE_HTTP, "h", "/?q", 80},
        CrackCase{"Ipv6", "http://[::1]:8080/p", true, AFX_INET_SERVICE_HTTP, "[::1]", "/p", 8080},
        CrackCase{"OtherService", "ftp://f/x", true, AFX_INET_SERVICE_FTP, "f", "/x", 21},
        CrackCase{"FileWithoutServer", "file:///c:/x", true, AFX_INET_SERVICE_FILE, "", "/c:/x", 0},
        CrackCase{"NoScheme", "server/dir/page.html", false, 0, "", "", 0},
        CrackCase{"EmptyServer", "http:///x", false, 0, "", "", 0},
        CrackCase{"PortZero", "http://h:0/", false, 0, "", "", 0},
        CrackCase{"PortTooLarge", "http://h:65536/", false, 0, "", "", 0},
        CrackCase{"PortNotANumber", "http://h:8a/", false, 0, "", "", 0},
        CrackCase{"BlankInServer", "http://a b/", false, 0, "", "", 0},
        CrackCase{"OpaqueScheme", "mailto:x@y", false, 0, "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// One reference to be resolved against kBase. The flags are passed straight through to
// InternetCombineUrl.
struct CombineCase {
    const char* name;
    const char* relative;
    DWORD flags;
    const char* expected;  // null: combining fails
};
void PrintTo(const CombineCase& c, std::ostream* os) { *os << c.name; }

class Combine : public ::testing::TestWithParam<CombineCase> {};

constexpr const char* kBase = "http://a/b/c/d;p?q";

}  // namespace

TEST_P(Combine, ResolvesAgainstTheBase) {
    const CombineCase& c = GetParam();
    // A marker value, so that a refused combination can be shown to leave the output as it was.
    std::string out = "unchanged";
    const bool ok = InternetCombineUrl(kBase, c.relative, out, c.flags, 60);
    if (!c.expected) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(out, "unchanged");
    } else {
        ASSERT_TRUE(ok);
        EXPECT_EQ(out, c.expected);
    }
}

// The reference resolutions of RFC 3986 section 5.4, and the flags.
INSTANTIATE_TEST_SUITE_P(
    Rows, Combine,
    ::testing::Values(
        CombineCase{"OwnScheme", "g:h", 0, "g:h"}, CombineCase{"Sibling", "g", 0, "http://a/b/c/g"},
        CombineCase{"DotSibling", "./g", 0, "http://a/b/c/g"},
        CombineCase{"Folder", "g/", 0, "http://a/b/c/g/"}, CombineCase{"Absolute", "/g", 0, "http://a/g"},
        CombineCase{"NetworkPath", "//g", 0, "http://g"},
        CombineCase{"QueryOnly", "?y", 0, "http://a/b/c/d;p?y"},
        CombineCase{"FragmentOnly", "#s", 0, "http://a/b/c/d;p?q#s"},
        CombineCase{"Empty", "", 0, "http://a/b/c/d;p?q"}, CombineCase{"Dot", ".", 0, "http://a/b/c/"},
        CombineCase{"DotDot", "..", 0, "http://a/b/"}, CombineCase{"UpTwice", "../../g", 0, "http://a/g"},
        CombineCase{"AboveTheTop", "../../../g", 0, "http://a/g"},
        CombineCase{"NoMetaKeepsDots", "../g", ICU_NO_META, "http://a/b/c/../g"},
        CombineCase{"BlanksAndBreaksAroundDropped", "  g\r\n ", 0, "http://a/b/c/g"},
        CombineCase{"SpaceEscaped", "a b", 0, "http://a/b/c/a%20b"},
        CombineCase{"SpaceKeptWithoutEncoding", "a b", ICU_NO_ENCODE, "http://a/b/c/a b"},
        CombineCase{"DecodeKeepsControlEscapes", "%41%00%0a", ICU_NO_ENCODE | ICU_DECODE,
                    "http://a/b/c/A%00%0a"},
        CombineCase{"LongerThanTheLimit", "0123456789012345678901234567890123456789012345678901", 0,
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Combine, NeedsAnAbsoluteBase) {
    std::string out;
    EXPECT_FALSE(InternetCombineUrl("x/y.html", "z.html", out));
    EXPECT_TRUE(InternetCombineUrl("http://h", "z.html", out));
    EXPECT_EQ(out, "http://h/z.html");
}

namespace {

// One date text. Accepted rows must all denote the same moment, because the test compares each of
// them with a single fixed result.
struct DateCase {
    const char* name;
    const char* text;
    bool ok;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class HttpDate : public ::testing::TestWithParam<DateCase> {};

}  // namespace

// Parses the text, then checks the result in three independent ways: formatted back, by weekday
// number and as Unix seconds. Whatever form came in, the formatter writes the fixed-length form
// with a four-digit year.
TEST_P(HttpDate, ReadsTheThreeFormsAndNothingElse) {
    // Left uninitialised on purpose of the flow below: it is read only after the parser has
    // reported success.
    SYSTEMTIME t;
    ASSERT_EQ(InternetTimeToSystemTime(GetParam().text, t), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(InternetTimeFromSystemTime(t), "Sun, 06 Nov 1994 08:49:37 GMT");
        // 0 is Sunday. The row that says "Mon" must also give 0, so the weekday has to come from
        // the date and not from the text.
        EXPECT_EQ(t.wDayOfWeek, 0);
        // 6 November 1994 is day 9075 after 1 January 1970, giving 784080000 seconds; 08:49:37
        // adds 31777.
        EXPECT_EQ(SystemTimeToUnix(t), 784111777);
    }
}

// The two-digit year 94 is read as 1994. The day is checked against its month, so 31 February
// fails instead of rolling over into March. The year 99999 would not fit the 16-bit year field of
// SYSTEMTIME and must be refused, not cut down to another year.
INSTANTIATE_TEST_SUITE_P(
    Rows, HttpDate,
    ::testing::Values(DateCase{"ImfFixdate", "Sun, 06 Nov 1994 08:49:37 GMT", true},
                      DateCase{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", true},
                      DateCase{"Asctime", "Sun Nov  6 08:49:37 1994", true},
                      DateCase{"WrongWeekdayIgnored", "Mon, 06 Nov 1994 08:49:37 GMT", true},
                      DateCase{"ThirtyFirstOfFebruary", "Sun, 31 Feb 1994 08:49:37 GMT", false},
                      DateCase{"HourOutOfRange", "Sun, 06 Nov 1994 25:00:00 GMT", false},
                      DateCase{"NoTime", "Sun, 06 Nov 1994", false},
                      DateCase{"Words", "yesterday at noon", false}, DateCase{"Empty", "", false},
                      DateCase{"HugeYear", "Sun, 06 Nov 99999 08:49:37 GMT", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers the epoch itself, a leap day and the lower end of the range. 951782400 is 11016 whole
// days, which is 29 February 2000: a century year that is a leap year because 400 divides it.
TEST(HttpDate, UnixRoundTripAndRange) {
    SYSTEMTIME t;
    ASSERT_TRUE(UnixToSystemTime(0, t));
    EXPECT_EQ(InternetTimeFromSystemTime(t), "Thu, 01 Jan 1970 00:00:00 GMT");
    ASSERT_TRUE(UnixToSystemTime(951782400, t));  // a leap day
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 29);
    // Twenty thousand million seconds are about 634 years, which leads back to the 1330s, while
    // SYSTEMTIME years start at 1601.
    EXPECT_FALSE(UnixToSystemTime(-20000000000LL, t));  // before 1601
}

TEST(InternetError, TextsAndTheException) {
    EXPECT_EQ(InternetErrorText(ERROR_INTERNET_TIMEOUT), "The operation timed out");
    EXPECT_EQ(InternetErrorText(ERROR_INTERNET_NAME_NOT_RESOLVED),
              "The server name or address could not be resolved");
    EXPECT_EQ(InternetErrorText(ERROR_INTERNET_CANNOT_CONNECT),
              "A connection with the server could not be established");
    // A number without a text of its own still yields a message, one that contains the number.
    EXPECT_EQ(InternetErrorText(12999), "Internet error 12999");

    CInternetException* caught = nullptr;
    try {
        // The arguments are the context, the error number and a detail. The detail comes back in
        // parentheses at the end of the message.
        ThrowInternetException(7, ERROR_INTERNET_INVALID_CA, "self-signed certificate");
    } catch (CInternetException* e) {
        // The exception is thrown as a pointer, so the object outlives the handler and can be
        // examined below. This test then owns it and has to call Delete.
        caught = e;
    }
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught->m_dwError, ERROR_INTERNET_INVALID_CA);
    EXPECT_EQ(caught->m_dwContext, 7u);
    EXPECT_EQ(caught->GetErrorMessage(),
              "The certificate authority is invalid or incorrect (self-signed certificate)");
    // Eight bytes hold seven characters and the terminator, hence "The cer". A shortened message
    // still counts as success; only a buffer of size 0, with no room even for the terminator,
    // makes the call fail.
    char small[8];
    EXPECT_TRUE(caught->GetErrorMessage(small, sizeof small));
    EXPECT_STREQ(small, "The cer");
    EXPECT_FALSE(caught->GetErrorMessage(small, 0));
    caught->Delete();
}

// libcurl reports a wrong host name and an untrusted issuer with the same code,
// CURLE_PEER_FAILED_VERIFICATION. The mapping therefore has to look at the message text to tell
// them apart, and these rows pin the wordings it must recognise.
TEST(InternetError, LibcurlResultsMapOntoTheNumbersCallersTest) {
    using detail::InternetErrorFromCurl;
    EXPECT_EQ(InternetErrorFromCurl(CURLE_OPERATION_TIMEDOUT, ""), ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_COULDNT_RESOLVE_HOST, ""), ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_COULDNT_CONNECT, ""), ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_PARTIAL_FILE, ""), ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                    "SSL: no alternative certificate subject name matches target host name"),
              ERROR_INTERNET_SEC_CERT_CN_INVALID);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                    "SSL certificate problem: self-signed certificate"),
              ERROR_INTERNET_INVALID_CA);
    EXPECT_EQ(InternetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                    "SSL certificate problem: unable to get local issuer certificate"),
              ERROR_INTERNET_INVALID_CA);
}

// The state belongs to the process, so the order matters: go offline, check, then go back online
// before the test ends. Without that last step, sessions made by later tests in the same process
// would start offline.
TEST(ConnectedState, OfflineIsProcessWideAndSessionsTakeItOver) {
    InternetSetConnectedState({INTERNET_STATE_DISCONNECTED_BY_USER, ISO_FORCE_DISCONNECTED});
    EXPECT_TRUE(InternetQueryConnectedState() & INTERNET_STATE_DISCONNECTED_BY_USER);
    DWORD flags = 0;
    // The return value is true even while offline; the offline state is told by the flag bit.
    EXPECT_TRUE(InternetGetConnectedState(&flags));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_OFFLINE);
    {
        // The session is given no offline flag of its own, so what it reports can only come from
        // the process state set above.
        CInternetSession session("t");
        EXPECT_TRUE(session.IsOffline());
    }
    InternetSetConnectedState({INTERNET_STATE_CONNECTED, 0});
    EXPECT_FALSE(InternetQueryConnectedState() & INTERNET_STATE_DISCONNECTED_BY_USER);
    CInternetSession session("t");
    EXPECT_FALSE(session.IsOffline());
    EXPECT_FALSE(CInternetSession("t", 1, PRE_CONFIG_INTERNET_ACCESS, "", "", 0).IsOffline());
    // The reverse case: the process is online again, and the flag alone puts this one session
    // offline.
    EXPECT_TRUE(
        CInternetSession("t", 1, PRE_CONFIG_INTERNET_ACCESS, "", "", INTERNET_FLAG_OFFLINE).IsOffline());
}
