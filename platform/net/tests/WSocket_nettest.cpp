// The asynchronous socket against loopback peers: plain sessions, line mode,
// errors, and SOCKS 4, 4A and 5 handshakes with a scripted SOCKS server.
#include "platform/net/WSocket.h"

#include "platform/net/SocketError.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using plat::TWSocket;

namespace {

// The socket and the Qt peers live on this thread, so they advance only while events are processed
// here. The condition is tested before the clock, so one that already holds returns true without
// handling an event.
bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A peer that waits for a given number of bytes, answers, and so on; after
// the last step it sends `tail` and closes.
struct ScriptedPeer {
    // The count is of bytes beyond those used up by the steps before, not a running total. An
    // empty reply makes the step only wait.
    struct Step {
        size_t expect;
        std::string reply;
    };
    QTcpServer server;
    std::vector<Step> steps;
    std::string tail;
    // Collected over the peer's whole life, while the step and consumed counters start afresh with
    // each connection. A second connection would count the first one's bytes as its own, so a peer
    // object serves one session.
    std::string received;
    bool closeAtEnd = true;

    ScriptedPeer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            // The counters outlive this handler: the advance lambda is copied into the readyRead
            // connection, and both copies must move the same numbers.
            auto step = std::make_shared<size_t>(0);
            auto consumed = std::make_shared<size_t>(0);
            auto advance = [this, s, step, consumed] {
                // One read may complete several steps, or only part of one. With steps of 3 and 10
                // bytes, 3 received bytes answer the first; the second needs 13 in all, since 13 -
                // 3 = 10.
                while (*step < steps.size() && received.size() - *consumed >= steps[*step].expect) {
                    *consumed += steps[*step].expect;
                    s->write(steps[*step].reply.data(), qint64(steps[*step].reply.size()));
                    ++*step;
                    if (*step == steps.size()) {
                        // The tail follows the last reply without waiting, so the client may get
                        // both in one read. disconnectFromHost closes only after the bytes written
                        // so far have gone out.
                        s->write(tail.data(), qint64(tail.size()));
                        if (closeAtEnd) s->disconnectFromHost();
                    }
                }
            };
            QObject::connect(s, &QTcpSocket::readyRead, [this, s, advance] {
                received += s->readAll().toStdString();
                advance();
            });
            // Lets a first step that expects 0 bytes answer before any input comes. With no steps
            // at all the loop body does not run, so there is neither a tail nor a close.
            advance();
        });
    }
    std::string port() const { return std::to_string(server.serverPort()); }
};

// A socket whose handlers record what happened, for the test to check afterwards. A test that
// replaces a handler also loses its recording and must do its own.
struct Session {
    TWSocket sock;
    std::vector<int> connected, closed;
    std::string data;
    int chunk = 100000;
    Session() {
        sock.OnSessionConnected = [this](int e) { connected.push_back(e); };
        sock.OnSessionClosed = [this](int e) { closed.push_back(e); };
        // Takes at most chunk bytes per event and does not loop, so getting the rest depends on
        // the socket firing the event again while bytes remain.
        sock.OnDataAvailable = [this](int) {
            std::string buf(size_t(chunk), '\0');
            const int n = sock.Receive(buf.data(), chunk);
            data.append(buf.data(), size_t(n));
        };
    }
};

// Builds the string byte by byte so that zeros stay in it; a plain literal converted to
// std::string would end at the first one.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += char(b);
    return s;
}

}  // namespace

// The peer closes right behind 300000 bytes while the handler takes 1000 a call, so at least 300
// calls are needed. The data size is read as soon as the close is seen, which fails if the close
// overtakes buffered bytes.
TEST(WSocket, ReceivesEverythingBeforeTheClose) {
    ScriptedPeer peer;
    peer.steps = {{5, ""}};
    peer.tail = std::string(300000, 'z');
    Session s;
    s.chunk = 1000;  // the handler takes little at a time
    bool sent = false;
    s.sock.OnDataSent = [&](int) { sent = true; };
    s.sock.Addr = "127.0.0.1";
    s.sock.Port = peer.port();
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.connected.empty(); }));
    EXPECT_EQ(s.connected[0], 0);
    EXPECT_EQ(s.sock.SendStr("hello"), 5);
    ASSERT_TRUE(WaitFor([&] { return !s.closed.empty(); }));
    EXPECT_TRUE(sent);
    EXPECT_EQ(s.data.size(), 300000u);
    // Exactly one close event, with error 0 because the peer ended the stream in the normal way.
    EXPECT_EQ(s.closed, std::vector<int>{0});
    EXPECT_EQ(peer.received, "hello");
    EXPECT_EQ(s.sock.State(), plat::TSocketState::Closed);
}

// What the connected handler sends goes out in the same event, and the sent event
// follows the connected one; a handler that closes right after sending sends nothing.
TEST(WSocket, SendFromTheConnectedHandler) {
    for (const bool closeAfter : {false, true}) {
        SCOPED_TRACE(closeAfter ? "closed after sending" : "kept open");
        ScriptedPeer peer;
        peer.steps = {{7, "reply"}};
        Session s;
        std::vector<std::string> events;
        // Replaces the recording handler of Session, so s.connected stays empty here and the wait
        // below goes by the events list.
        s.sock.OnSessionConnected = [&](int e) {
            events.push_back("connected " + std::to_string(e));
            EXPECT_EQ(s.sock.SendStr("request"), 7);
            if (closeAfter) s.sock.Close();
        };
        s.sock.OnDataSent = [&](int) { events.push_back("sent"); };
        s.sock.OnSessionClosed = [&](int) { events.push_back("closed"); };
        s.sock.Addr = "127.0.0.1";
        s.sock.Port = peer.port();
        s.sock.Connect();
        ASSERT_TRUE(WaitFor([&] { return !events.empty() && events.back() == "closed"; }));
        // Handles what is still pending, so a stray sent event or a second closed one would show
        // up in the exact comparisons below.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (closeAfter) {
            EXPECT_EQ(events, (std::vector<std::string>{"connected 0", "closed"}));
            // Send only queued the 7 bytes; Close in the same handler drops them before they are
            // written, so there is no sent event either.
            EXPECT_EQ(peer.received, "");
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"connected 0", "sent", "closed"}));
            EXPECT_EQ(peer.received, "request");
            EXPECT_EQ(s.data, "reply");
        }
    }
}

// A session's first send that fits one smallest segment never waits for an earlier one's
// acknowledgement, so it goes without the no-delay option; everything after it has it.
struct NoDelayRow {
    // The two lists run in parallel: noDelayAfter[i] is the option's expected state once sends[i]
    // is out, so they must have the same length.
    const char* name;
    std::vector<size_t> sends;      // sizes, each sent once the one before is out
    std::vector<int> noDelayAfter;  // TCP_NODELAY after each
};
// GoogleTest finds this overload through the parameter's namespace and prints the case name in its
// messages instead of the object's raw bytes.
void PrintTo(const NoDelayRow& r, std::ostream* os) { *os << r.name; }

class WSocketNoDelay : public ::testing::TestWithParam<NoDelayRow> {};

TEST_P(WSocketNoDelay, IsSetFromTheSecondSendOrForALargeFirst) {
    const NoDelayRow& row = GetParam();
    ScriptedPeer peer;
    size_t total = 0;
    for (size_t n : row.sends) total += n;
    // One byte more than the test sends: for sizes 20, 7 and 5 the step waits for 33 and gets 32.
    // A finished step would make the peer close, and the descriptor read below would be gone.
    peer.steps = {{total + 1, ""}};  // the peer waits on: the session stays open
    Session s;
    int sent = 0;
    s.sock.OnDataSent = [&](int) { ++sent; };
    s.sock.Addr = "127.0.0.1";
    s.sock.Port = peer.port();
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.connected.empty(); }));
    for (size_t i = 0; i < row.sends.size(); ++i) {
        ASSERT_EQ(s.sock.SendStr(std::string(row.sends[i], 'x')), int(row.sends[i]));
        // Waits for this send's own sent event, so that each size goes out as a separate send and
        // the option is read after it took effect.
        ASSERT_TRUE(WaitFor([&] { return sent == int(i) + 1; })) << i;
        int on = -1;
        socklen_t len = sizeof on;
        ASSERT_EQ(::getsockopt(s.sock.Handle(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
        // Compared as true or false, because a set option need not read back as exactly 1.
        EXPECT_EQ(on != 0, row.noDelayAfter[i] != 0) << "after send " << i;
    }
    EXPECT_TRUE(WaitFor([&] { return peer.received.size() == total; }));
}

// 536 and 537 bytes sit on either side of the limit for a first send. SecondSend shows that order
// counts too: 7 bytes turn the option on where 20 bytes sent first did not.
INSTANTIATE_TEST_SUITE_P(Sends, WSocketNoDelay,
                         ::testing::Values(NoDelayRow{"OneRequest", {180}, {0}},
                                           NoDelayRow{"AtTheSegmentSize", {536}, {0}},
                                           NoDelayRow{"LargeFirst", {537}, {1}},
                                           NoDelayRow{"SecondSend", {20, 7, 5}, {0, 1, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WSocket, LineModeHandsOutWholeLines) {
    ScriptedPeer peer;
    // The first step is set off by the "g" sent on connecting, the second by the "n" sent after
    // the first line. "sec" therefore waits in the socket until "ond\n" completes it, which shows
    // that a line is joined across two reads.
    peer.steps = {{1, "first\r\nsec"}, {1, "ond\nthird"}};
    Session s;
    std::vector<std::string> lines;
    s.sock.LineMode = true;
    s.sock.OnDataAvailable = [&](int) {
        char buf[256];
        const int n = s.sock.Receive(buf, sizeof buf);
        lines.emplace_back(buf, size_t(n));
        // After the second line this sends once more, when the peer may already have closed. The
        // result is not checked, as no step waits for that byte.
        s.sock.SendStr("n");
    };
    s.sock.OnSessionConnected = [&](int) { s.sock.SendStr("g"); };
    s.sock.Addr = "127.0.0.1";
    s.sock.Port = peer.port();
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.closed.empty(); }));
    // The unterminated "third" arrives only as the session ends.
    EXPECT_EQ(lines, (std::vector<std::string>{"first\r\n", "second\n"}));
}

// The peer waits for 1000 bytes that do not come, so it keeps the connection open and the close
// event can only stem from the local Close.
TEST(WSocket, CloseFiresClosedAtOnce) {
    ScriptedPeer peer;
    peer.steps = {{1000, ""}};
    Session s;
    s.sock.Addr = "127.0.0.1";
    s.sock.Port = peer.port();
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.connected.empty(); }));
    s.sock.Close();
    // Checked with no event processing after Close, so the handler must have run inside the call.
    // The second Close finds no session and must add no event.
    EXPECT_EQ(s.closed, std::vector<int>{0});
    s.sock.Close();
    EXPECT_EQ(s.closed.size(), 1u);
}

// Closed sockets are closed on a thread of their own, a few at a time: each still reaches
// its peer soon, also when the sockets' thread does not go back to its event loop, and a
// run of sessions leaves no descriptor open.
TEST(WSocket, ClosedSocketsReachTheirPeerSoon) {
    // A plain system socket instead of QTcpServer: the peer's side has to work while no Qt events
    // are handled. Port 0 in the zeroed address lets the system pick a free port, which
    // getsockname then reads back.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 64), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    // Probes each number below 4096; fcntl fails for one that is not open. Descriptors numbered
    // higher would not be counted.
    auto openFds = [] {
        int n = 0;
        for (int fd = 0; fd < 4096; ++fd) n += ::fcntl(fd, F_GETFD) != -1;
        return n;
    };
    // The peer's end of a session sees the close (end of stream) within the time given.
    auto peerSeesEnd = [](int peer, int ms) {
        // poll reports the end of the stream as readable, and recv then returns 0. A timeout, a
        // received byte or a reset connection gives false.
        pollfd p{peer, POLLIN, 0};
        char c;
        return ::poll(&p, 1, ms) == 1 && ::recv(peer, &c, 1, 0) == 0;
    };
    // Sockets of the tests before may still wait for their close: counted once they are gone.
    int before = openFds();
    // Needs five equal counts in a row, 10 ms apart; a change sets the tally back to 0. A count
    // taken too early would include descriptors about to vanish, and the final comparison would
    // fail.
    for (int settled = 0; settled < 5; before = openFds()) {
        ::usleep(10000);
        settled = openFds() == before ? settled + 1 : 0;
    }
    // Each round destroys its Session at the end, so the descriptor count after the loop covers
    // the destructor as well as Close.
    for (int i = 0; i < 20; ++i) {
        Session s;
        s.sock.Addr = "127.0.0.1";
        s.sock.Port = port;
        s.sock.Connect();
        ASSERT_TRUE(WaitFor([&] { return !s.connected.empty(); }));
        // Does not block: the system has already completed the connection and holds it in the
        // listener's queue by the time the client reports it.
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(peer, 0);
        s.sock.Close();
        // No events are handled from here on.
        EXPECT_TRUE(peerSeesEnd(peer, 2000)) << i;
        ::close(peer);
    }
    // The peer can see the end before the last descriptor has left this process's table, so the
    // count gets up to 2 seconds to come back.
    EXPECT_TRUE(WaitFor([&] { return openFds() == before; }, 2000))
        << openFds() << " open, " << before << " before";
    ::close(listener);
}

TEST(WSocketErrors, RefusedLookupAndBadSetup) {
    // Listening and closing again yields a port number that was just free, where a connection is
    // refused at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const std::string port = std::to_string(probe.serverPort());
    probe.close();
    Session s;
    s.sock.Addr = "127.0.0.1";
    s.sock.Port = port;
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.connected.empty(); }));
    EXPECT_EQ(s.connected[0], plat::WSAECONNREFUSED);
    // The connection did not open, so its error comes through the connected event alone.
    EXPECT_TRUE(s.closed.empty());

    // 0 means success, so -1 stands for no answer yet. It must be set again before each lookup, or
    // the wait would accept the previous result.
    int lookup = -1;
    s.sock.OnDnsLookupDone = [&](int e) { lookup = e; };
    // The invalid top-level domain is reserved and does not resolve, so this fails whatever the
    // network.
    s.sock.DnsLookup("no-such-host.invalid");
    ASSERT_TRUE(WaitFor([&] { return lookup != -1; }));
    EXPECT_EQ(lookup, plat::WSAHOST_NOT_FOUND);
    lookup = -1;
    // A numeric address comes back written the usual way, each byte without leading zeros.
    for (const auto& [asked, result] :
         std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "127.0.0.1"},
                                                          {"10.20.3.0", "10.20.3.0"},
                                                          {"192.168.100.255", "192.168.100.255"},
                                                          {"0.0.0.0", "0.0.0.0"},
                                                          {"127.1", "127.0.0.1"}}) {
        lookup = -1;
        s.sock.DnsLookup(asked);
        ASSERT_TRUE(WaitFor([&] { return lookup != -1; })) << asked;
        EXPECT_EQ(lookup, 0) << asked;
        EXPECT_EQ(s.sock.DnsResult(), result) << asked;
    }

    // The port must be a number. Connect raises this error from the call itself instead of through
    // an event, and LastError keeps the same code.
    s.sock.Port = "http";
    try {
        s.sock.Connect();
        FAIL();
    } catch (const plat::ESocketException& e) {
        EXPECT_EQ(e.ErrorCode, plat::WSAEINVAL);
        EXPECT_EQ(s.sock.LastError(), plat::WSAEINVAL);
    }
    EXPECT_EQ(TWSocket::SocketErrorDesc(10061), "Connection refused");
    EXPECT_EQ(TWSocket::SocketErrorDesc(11001), "Host not found");
}

TEST(WSocketErrors, ConnectsByNameAfterItsLookup) {
    ScriptedPeer peer;
    peer.steps = {{1, "pong"}};
    Session s;
    s.sock.Addr = "localhost";
    s.sock.Port = peer.port();
    // Runs for failures too, so it sends only on error 0. It records the result itself, having
    // replaced the handler of Session.
    s.sock.OnSessionConnected = [&](int e) {
        s.connected.push_back(e);
        if (e == 0) s.sock.SendStr("p");
    };
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.closed.empty(); }));
    EXPECT_EQ(s.connected, std::vector<int>{0});
    EXPECT_EQ(s.data, "pong");

    Session bad;
    bad.sock.Addr = "no-such-host.invalid";
    bad.sock.Port = peer.port();
    bad.sock.Connect();
    // While Connect looks up the name itself, the state is already Connecting, not DnsLookup. The
    // lookup's error then arrives through the connected event.
    EXPECT_EQ(bad.sock.State(), plat::TSocketState::Connecting);
    ASSERT_TRUE(WaitFor([&] { return !bad.connected.empty(); }));
    EXPECT_EQ(bad.connected[0], plat::WSAHOST_NOT_FOUND);
    EXPECT_EQ(bad.sock.State(), plat::TSocketState::Closed);
}

// ---- SOCKS -------------------------------------------------------------------------

struct SocksCase {
    // One scripted handshake: each step's byte count is the length of the client message it waits
    // for, so a wrong length stalls the exchange or shows in the comparison with sent.
    const char* name;
    const char* level;
    bool auth;
    const char* target;  // what Addr is
    std::vector<ScriptedPeer::Step> steps;
    std::string sent;  // every byte the client must send
    int error;         // of OnSessionConnected
};
void PrintTo(const SocksCase& c, std::ostream* os) { *os << c.name; }

class WSocketSocks : public ::testing::TestWithParam<SocksCase> {};

TEST_P(WSocketSocks, Handshake) {
    const SocksCase& c = GetParam();
    ScriptedPeer peer;
    peer.steps = c.steps;
    peer.tail = "payload";
    Session s;
    s.sock.Addr = c.target;
    // Appears in the requests as the bytes 0x1F, 0x90: 31 * 256 + 144 = 8080. Nothing connects to
    // this port, as the scripted server only plays the handshake.
    s.sock.Port = "8080";
    s.sock.SocksServer = "127.0.0.1";
    s.sock.SocksPort = peer.port();
    s.sock.SocksLevel = c.level;
    s.sock.SocksAuthentication = c.auth;
    // Set in all cases. The version 4 requests carry the user name even with authentication off,
    // while version 5 sends the pair only when it is on.
    s.sock.SocksUsercode = "user";
    s.sock.SocksPassword = "pass";
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.connected.empty(); }));
    EXPECT_EQ(s.connected[0], c.error) << plat::SocketErrorDesc(s.connected[0]);
    if (c.error == 0) {
        ASSERT_TRUE(WaitFor([&] { return !s.closed.empty(); }));
        EXPECT_EQ(s.data, "payload");  // bytes after the reply are session data
    }
    // The result is ignored on purpose: if bytes are missing after a second, the comparison below
    // fails and prints both strings.
    WaitFor([&] { return peer.received.size() >= c.sent.size(); }, 1000);
    EXPECT_EQ(peer.received, c.sent);
}

// Success reply: version 5, status 0, a reserved byte, address type 1 for IPv4, then four address
// and two port bytes. The request below has the same layout, with command 1 for connect.
static const std::string kV5Ok = B({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
static const std::string kReq5Ip = B({5, 1, 0, 1, 127, 0, 0, 1, 0x1F, 0x90});

INSTANTIATE_TEST_SUITE_P(
    Cases, WSocketSocks,
    ::testing::Values(
        SocksCase{
            "V5NoAuth", "5", false, "127.0.0.1", {{3, B({5, 0})}, {10, kV5Ok}}, B({5, 1, 0}) + kReq5Ip, 0},
        SocksCase{"V5HostName",
                  "5",
                  false,
                  "far.example",
                  {{3, B({5, 0})}, {18, B({5, 0, 0, 3, 3}) + "abc" + B({0, 80})}},
                  B({5, 1, 0}) + B({5, 1, 0, 3, 11}) + "far.example" + B({0x1F, 0x90}),
                  0},
        SocksCase{"V5Password",
                  "5",
                  true,
                  "127.0.0.1",
                  {{4, B({5, 2})}, {11, B({1, 0})}, {10, kV5Ok}},
                  B({5, 2, 0, 2}) + B({1, 4}) + "user" + B({4}) + "pass" + kReq5Ip,
                  0},
        SocksCase{"V5WrongPassword",
                  "5",
                  true,
                  "127.0.0.1",
                  {{4, B({5, 2})}, {11, B({1, 1})}},
                  B({5, 2, 0, 2}) + B({1, 4}) + "user" + B({4}) + "pass",
                  plat::socksAuthenticationFailed},
        SocksCase{"V5NoAcceptableMethod",
                  "5",
                  false,
                  "127.0.0.1",
                  {{3, B({5, 0xFF})}},
                  B({5, 1, 0}),
                  plat::socksAuthMethodError},
        SocksCase{"V5Refused",
                  "5",
                  false,
                  "127.0.0.1",
                  {{3, B({5, 0})}, {10, B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
                  B({5, 1, 0}) + kReq5Ip,
                  plat::socksConnectionRefused},
        SocksCase{"V4",
                  "4",
                  false,
                  "127.0.0.1",
                  {{13, B({0, 90, 0, 0, 0, 0, 0, 0})}},
                  B({4, 1, 0x1F, 0x90, 127, 0, 0, 1}) + "user" + B({0}),
                  0},
        SocksCase{"V4Rejected",
                  "4",
                  false,
                  "127.0.0.1",
                  {{13, B({0, 91, 0, 0, 0, 0, 0, 0})}},
                  B({4, 1, 0x1F, 0x90, 127, 0, 0, 1}) + "user" + B({0}),
                  plat::socksRejectedOrFailed},
        SocksCase{"V4AHostName",
                  "4A",
                  false,
                  "far.example",
                  {{25, B({0, 90, 0, 0, 0, 0, 0, 0})}},
                  B({4, 1, 0x1F, 0x90, 0, 0, 0, 1}) + "user" + B({0}) + "far.example" + B({0}),
                  0},
        SocksCase{"V4ResolvesLocally",
                  "4",
                  false,
                  "localhost",
                  {{13, B({0, 90, 0, 0, 0, 0, 0, 0})}},
                  B({4, 1, 0x1F, 0x90, 127, 0, 0, 1}) + "user" + B({0}),
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

// The server takes the 3-byte version 5 greeting and closes without answering. The TCP connection
// was up but the session was not, so the connected event carries the error and no close event
// follows.
TEST(WSocketSocksErrors, ServerClosesDuringHandshake) {
    ScriptedPeer peer;
    peer.steps = {{3, ""}};
    Session s;
    s.sock.Addr = "127.0.0.1";
    s.sock.Port = "80";
    s.sock.SocksServer = "127.0.0.1";
    s.sock.SocksPort = peer.port();
    s.sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return !s.connected.empty(); }));
    EXPECT_EQ(s.connected[0], plat::socksProtocolError);
    EXPECT_TRUE(s.closed.empty());
}

// ---- reads handed out in place --------------------------------------------

namespace {

// Sends each piece gapMs after the one before (a read each, as a rule), then closes.
struct PacedPeer {
    QTcpServer server;
    std::vector<std::string> pieces;
    explicit PacedPeer(std::vector<std::string> p) : pieces(std::move(p)) {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            // One round more than there are pieces, the last being the close: three pieces go out
            // at 30, 60 and 90 ms and the close follows at 120. The socket is the timers' context,
            // so they do not fire once it is destroyed.
            for (size_t i = 0; i <= pieces.size(); ++i)
                QTimer::singleShot(int(30 * (i + 1)), s, [this, s, i] {
                    if (i < pieces.size())
                        s->write(pieces[i].data(), qint64(pieces[i].size()));
                    else
                        s->disconnectFromHost();
                });
        });
    }
    std::string port() const { return std::to_string(server.serverPort()); }
};

enum class Take { All, ThreeAtATime, PassesOverThree, TwoThenCloses, Lines };

// seen is filled in only where the calls are fixed by lines or by the close. Elsewhere two pieces
// may merge into one read, so only the joined bytes are compared.
struct InPlaceCase {
    const char* name;
    Take take;
    std::vector<std::string> pieces;
    std::vector<std::string> seen;  // what the handler took, call by call; empty: just the bytes
    std::string bytes;
};
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class WSocketInPlace : public ::testing::TestWithParam<InPlaceCase> {};

}  // namespace

TEST_P(WSocketInPlace, HandlerSeesEveryByteOnceInOrder) {
    const InPlaceCase& c = GetParam();
    PacedPeer peer(c.pieces);
    TWSocket sock;
    sock.LineMode = c.take == Take::Lines;
    std::vector<std::string> seen;
    int closed = 0, lent = 0;
    sock.OnSessionClosed = [&](int) { ++closed; };
    sock.OnDataAvailable = [&](int) {
        // Returns without receiving, so the 3 bytes stay in the socket. With "abc" left and "defg"
        // arriving, the next call finds 7 bytes and takes them together, in order.
        if (c.take == Take::PassesOverThree && sock.RcvdCount() == 3) return;
        char buf[1024];
        // A limit of 3 splits "abcde" into "abc" and "de", which needs a second event for one
        // read. A limit of 2 leaves "cd" behind when the handler closes.
        const int max = c.take == Take::ThreeAtATime    ? 3
                        : c.take == Take::TwoThenCloses ? 2
                                                        : int(sizeof buf);
        const char* data = nullptr;
        const int n = sock.Receive(buf, max, data);
        // data equals buf only when the bytes were copied, so this counts the calls that got a
        // pointer into the socket's own chunk.
        if (data != buf) ++lent;
        // The bytes stay where data points while the handler runs, the session closed or not.
        if (c.take == Take::TwoThenCloses) sock.Close();
        seen.emplace_back(data, size_t(n));
    };
    sock.Addr = "127.0.0.1";
    sock.Port = peer.port();
    sock.Connect();
    ASSERT_TRUE(WaitFor([&] { return closed > 0; }));
    // Gives late events a chance to run, so a second close or data delivered after Close would
    // fail the checks below.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::string all;
    for (const std::string& s : seen) all += s;
    EXPECT_EQ(all, c.bytes);
    if (!c.seen.empty()) {
        EXPECT_EQ(seen, c.seen);
    }
    EXPECT_EQ(closed, 1);
    // A fresh session's first read has nothing before it, so it is lent, not copied.
    EXPECT_GT(lent, 0);
    // In line mode the final "g" has no line end, so it is not handed out and still counts as
    // waiting after the session has ended.
    EXPECT_EQ(sock.RcvdCount(), c.take == Take::Lines ? 1 : 0);
}

// In LinesAcrossReads, "cd" waits for "e\n", and the same read also holds "f\n", which must come
// in a call of its own. In ClosedInTheHandler neither the untaken "cd" nor the later "ef" may
// reach the handler.
INSTANTIATE_TEST_SUITE_P(
    Cases, WSocketInPlace,
    ::testing::Values(InPlaceCase{"All", Take::All, {"abc", "defg", "hi"}, {}, "abcdefghi"},
                      InPlaceCase{"ThreeAtATime", Take::ThreeAtATime, {"abcde", "fgh", "i"}, {}, "abcdefghi"},
                      // What the handler leaves waits, and the next read comes after it.
                      InPlaceCase{
                          "LeftThenMore", Take::PassesOverThree, {"abc", "defg", "hi"}, {}, "abcdefghi"},
                      InPlaceCase{"ClosedInTheHandler", Take::TwoThenCloses, {"abcd", "ef"}, {"ab"}, "ab"},
                      InPlaceCase{"LinesAcrossReads",
                                  Take::Lines,
                                  {"ab\ncd", "e\nf\n", "g"},
                                  {"ab\n", "cde\n", "f\n"},
                                  "ab\ncde\nf\n"}),
    [](const auto& info) { return std::string(info.param.name); });
