/*
 * Runs a small HTTP server on loopback sockets that answers from scripted replies, including ones
 * that stall, break off or reset. The acceptor thread gives each connection a worker running
 * serve, which parses a request, records it, gets a reply from replyFor, lets answerRange shorten
 * it if the reply allows, and passes it to send; the outcome decides whether the connection
 * carries another request. One lock guards routes, records, counters and the stopping flag, and is
 * released while handlers run and bytes are sent or received. Stopping wakes the blocked threads
 * and joins the acceptor before the workers.
 */
#include "tests/support/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

// Checked before each further read, so a buffered head can exceed this by up to one chunk before
// serve gives the connection up.
constexpr size_t kMaxHead = 64 * 1024;
// A larger Content-Length is clipped to this rather than refused.
constexpr size_t kMaxBody = 16 * 1024 * 1024;

std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    // A trailing CR is dropped as well as blanks, though a leading one is not looked for.
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool hasHeader(const HttpHeaders& h, const std::string& name) {
    const std::string n = lower(name);
    return std::any_of(h.begin(), h.end(), [&](auto& p) { return lower(p.first) == n; });
}

std::string reasonLine(const char* version, int code, const std::string& reason) {
    return std::string(version) + " " + std::to_string(code) + " " + reason;
}

}  // namespace

// ---- request ----

std::string HttpRequest::Header(const std::string& name) const {
    const std::string n = lower(name);
    for (auto& [k, v] : headers)
        if (lower(k) == n) return v;
    return {};
}

bool HttpRequest::HasHeader(const std::string& name) const { return hasHeader(headers, name); }

std::string HttpRequest::Path() const {
    const size_t scheme = target.find("://");
    if (scheme == std::string::npos || target[0] == '/') return target;
    const size_t slash = target.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : target.substr(slash);
}

// ---- reply builders ----

HttpReply HttpReply::Ok(std::string body, std::string contentType) {
    HttpReply r;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    return r;
}

HttpReply HttpReply::Status(int code, std::string reason, std::string body) {
    HttpReply r;
    r.status = reasonLine("HTTP/1.1", code, reason);
    r.body = std::move(body);
    return r;
}

HttpReply HttpReply::Http10(int code, std::string reason, std::string body, std::string contentType) {
    HttpReply r;
    r.status = reasonLine("HTTP/1.0", code, reason);
    r.headers.emplace_back("Content-Type", std::move(contentType));
    r.body = std::move(body);
    // Makes send leave out Content-Length and refuse keep-alive, so the end of the connection
    // marks the end of the body.
    r.closeDelimited = true;
    return r;
}

HttpReply HttpReply::Redirect(int code, std::string location) {
    HttpReply r = Status(code, code == 301 ? "Moved Permanently" : "Found");
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpReply HttpReply::Raw(std::string bytes) {
    HttpReply r;
    r.raw = true;
    r.body = std::move(bytes);
    return r;
}

HttpReply HttpReply::RawParts(std::vector<std::string> parts, int gapMs) {
    HttpReply r;
    r.raw = true;
    r.parts = std::move(parts);
    r.partGapMs = gapMs;
    return r;
}

HttpReply HttpReply::Stall() {
    HttpReply r;
    r.stall = true;
    return r;
}

HttpReply& HttpReply::Header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}
HttpReply& HttpReply::ResetAfter(size_t bodyBytes) {
    // Shares cutAfter with CutAfter, so whichever of the two is called last sets the limit. A
    // limit beyond the body sends all of it and then resets.
    cutAfter = bodyBytes;
    reset = true;
    return *this;
}

HttpReply& HttpReply::Endless() {
    endless = true;
    closeDelimited = true;
    return *this;
}

HttpReply& HttpReply::CutAfter(size_t bodyBytes) {
    cutAfter = bodyBytes;
    return *this;
}
HttpReply& HttpReply::Slow(size_t piece, int delay) {
    pieceSize = piece;
    pieceDelayMs = delay;
    return *this;
}
HttpReply& HttpReply::Delay(int ms) {
    delayMs = ms;
    return *this;
}
HttpReply& HttpReply::Close() {
    close = true;
    return *this;
}
HttpReply& HttpReply::Hold() {
    hold = true;
    return *this;
}

// ---- server ----

struct TestHttpServer::Conn {
    // Shared by the worker and the server's connection list. Entries stay in that list after the
    // connection ends, so open must be checked before fd is used from outside the worker.
    int fd = -1;
    int id = 0;
    bool open = true;    // guarded by the server's lock; only the worker closes fd
    // Set in send and read in serve, both on the connection's own worker, so it needs no lock.
    bool reset = false;  // closed with a reset, not a clean end
};

TestHttpServer::TestHttpServer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("test server: socket failed");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers in parallel tests do not collide;
    // getsockname then reads back the choice.
    a.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses listenFd_ at once and clients need port_ to be known.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() { Stop(); }

void TestHttpServer::Stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        // A repeated call, such as the destructor's after an explicit Stop, finds the acceptor
        // already joined and has nothing left to do.
        if (stopping_ && !acceptor_.joinable()) return;
        stopping_ = true;
        // Wakes the blocked accept and every blocked read; the threads close their fds.
        if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
        for (auto& c : conns_)
            if (c->open) ::shutdown(c->fd, SHUT_RDWR);
    }
    // Cuts short the workers waiting in pause, which no socket shutdown would wake.
    changed_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    // The acceptor is gone by now, so no more workers can be added. They are moved out and joined
    // without the lock, since each worker takes it to mark its connection closed; joining under it
    // would deadlock.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> g(lock_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    // Closed only after the join, because the acceptor passes this descriptor to accept without
    // holding the lock.
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

std::string TestHttpServer::Host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string TestHttpServer::Url(const std::string& path) const {
    return "http://" + Host() + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void TestHttpServer::On(const std::string& path, HttpReply reply) {
    // Each request gets its own copy of the stored reply, so the changes answerRange makes do not
    // carry over to the next request.
    On(path, HttpHandler([reply](const HttpRequest&) { return reply; }));
}

void TestHttpServer::On(const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> g(lock_);
    // A second call for the same path replaces the first handler.
    routes_[path] = std::move(handler);
}

void TestHttpServer::OnAny(HttpHandler handler) {
    std::lock_guard<std::mutex> g(lock_);
    any_ = std::move(handler);
}

std::vector<HttpRequest> TestHttpServer::Requests() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
}

size_t TestHttpServer::RequestCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_.size();
}

int TestHttpServer::Connections() const {
    std::lock_guard<std::mutex> g(lock_);
    return accepted_;
}

// The condition is called with the lock held, so it must read the members directly; calling
// RequestCount or another locking method from it would deadlock.
bool TestHttpServer::waitFor(const std::function<bool()>& done, int timeoutMs) {
    auto check = [&] {
        std::lock_guard<std::mutex> g(lock_);
        return done();
    };
    if (check()) return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        // The clients under test need this thread's loop to make progress.
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        bool ok = false;
        QTimer poll;
        // Polls instead of waiting on the condition variable, which would block the very loop the
        // clients depend on.
        poll.setInterval(2);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if ((ok = check()) || clock.elapsed() >= timeoutMs) loop.quit();
        });
        poll.start();
        loop.exec();
        // Checks once more, as the loop may have ended at the timeout or by other means just
        // before the condition came true.
        return ok || check();
    }
    std::unique_lock<std::mutex> g(lock_);
    // Other threads have no loop to serve and can sleep until a worker signals a recorded request
    // or a closed connection.
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), done);
}

bool TestHttpServer::WaitForRequests(size_t n, int timeoutMs) {
    return waitFor([&] { return requests_.size() >= n; }, timeoutMs);
}

bool TestHttpServer::WaitForClosedConnections(int n, int timeoutMs) {
    return waitFor([&] { return closed_ >= n; }, timeoutMs);
}

void TestHttpServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> g(lock_);
        // Tested before the error case because Stop makes accept fail too. A connection accepted
        // just as Stop ran is closed here, since Stop has already gone through the list and would
        // not cut it.
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Without Nagle's algorithm small pieces leave at once, so the scripted pauses between
        // them are not blurred by the kernel joining them.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_shared<Conn>();
        c->fd = fd;
        c->id = ++accepted_;
        conns_.push_back(c);
        workers_.emplace_back([this, c] { serve(c); });
    }
}

bool TestHttpServer::pause(int ms) {
    if (ms <= 0) return true;
    std::unique_lock<std::mutex> g(lock_);
    // The wait yields the value of stopping_, hence the negation: running out of time means carry
    // on. Signals for requests or closed connections only recheck the flag and do not shorten the
    // pause.
    return !changed_.wait_for(g, std::chrono::milliseconds(ms), [&] { return stopping_; });
}

bool TestHttpServer::sendAll(Conn& c, const char* p, size_t n) {
    while (n > 0) {
        // With MSG_NOSIGNAL a vanished peer gives an error here instead of a SIGPIPE that would
        // end the test process. A send may take only part of the bytes, so the loop moves on by
        // what was accepted.
        const ssize_t w = ::send(c.fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Keeps the connection silently until the peer gives up or the server stops.
void TestHttpServer::holdUntilGone(Conn& c) {
    char sink[4096];
    for (;;) {
        pollfd p{c.fd, POLLIN, 0};
        // The 50 ms limit bounds how long a stop can go unnoticed.
        const int r = ::poll(&p, 1, 50);
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stopping_) return;
        }
        // Bytes from the peer are read and thrown away; left unread they would keep poll returning
        // at once and hide the end of the stream behind them.
        if (r > 0 && ::recv(c.fd, sink, sizeof sink, 0) <= 0) return;
    }
}

// A whole-body reply turned into the part a "Range: bytes=N-" request asks for, as a server
// that honours ranges answers; an If-Range that is not the reply's Last-Modified gets it whole.
void TestHttpServer::answerRange(HttpReply& reply, const HttpRequest& r) {
    const std::string range = r.Header("Range");
    // Handles just the open-ended form: "bytes=4-" passes, while "bytes=4-9" and an absent header
    // leave the reply whole.
    if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return;
    const std::string ifRange = r.Header("If-Range");
    std::string modified;
    for (auto& [k, v] : reply.headers)
        if (lower(k) == "last-modified") modified = v;
    if (!ifRange.empty() && ifRange != modified) return;
    // Takes what lies between "bytes=" and the final dash: "bytes=4-" has 8 characters, so one is
    // taken, "4". With a 10-byte body the header below becomes "bytes 4-9/10".
    const size_t from = std::stoul(range.substr(6, range.size() - 7));
    if (from >= reply.body.size()) return;
    reply.status = "HTTP/1.1 206 Partial Content";
    reply.Header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                      std::to_string(reply.body.size() - 1) + "/" +
                                      std::to_string(reply.body.size()));
    reply.body.erase(0, from);
    // The cut is counted from the start of the full body, so it shifts with the range: a cut after
    // 10 with a range from 4 leaves 6 bytes, and a range from 12 leaves none. SIZE_MAX means no
    // cut and must stay as it is.
    if (reply.cutAfter != SIZE_MAX) reply.cutAfter = reply.cutAfter > from ? reply.cutAfter - from : 0;
}

HttpReply TestHttpServer::replyFor(const HttpRequest& r) {
    // The handler is copied under the lock and called after it is released, so it may itself call
    // On or Requests, and a slow one does not hold up other connections.
    HttpHandler h;
    {
        std::lock_guard<std::mutex> g(lock_);
        const std::string path = r.Path();
        auto it = routes_.find(path);
        // For "/a?x=1" the route "/a?x=1" wins if set, otherwise "/a" is tried.
        if (it == routes_.end()) it = routes_.find(path.substr(0, path.find('?')));
        if (it != routes_.end())
            h = it->second;
        else
            h = any_;
    }
    if (!h) return HttpReply::Status(404, "Not Found", "not found");
    return h(r);
}

bool TestHttpServer::send(Conn& c, const HttpReply& reply, bool& keepOpen, bool requestKeepsAlive) {
    // Stays false on every path but the last, so serve closes the connection after stalled,
    // part-wise, endless, held or reset replies.
    keepOpen = false;
    if (!pause(reply.delayMs)) return false;
    if (reply.stall) {
        holdUntilGone(c);
        return false;
    }
    if (!reply.parts.empty()) {
        for (size_t i = 0; i < reply.parts.size(); ++i) {
            if (i > 0 && !pause(reply.partGapMs)) return false;
            if (!sendAll(c, reply.parts[i].data(), reply.parts[i].size())) return false;
        }
        if (reply.hold) holdUntilGone(c);
        return !reply.hold;
    }
    std::string head;
    if (!reply.raw) {
        head = reply.status + "\r\n";
        for (auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
        // The length is that of the full body, not of the part left by cutAfter, so a client sees
        // a cut reply end short of what was promised.
        if (!reply.closeDelimited && !hasHeader(reply.headers, "Content-Length") &&
            !hasHeader(reply.headers, "Transfer-Encoding"))
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        head += "\r\n";
    }
    const size_t n = std::min(reply.cutAfter, reply.body.size());
    if (!sendAll(c, head.data(), head.size())) return false;
    if (reply.endless) {
        // Repeats the whole body, ignoring cutAfter and pieceSize, until a send fails or the
        // server stops. An empty body ends at once instead of spinning.
        while (!reply.body.empty()) {
            if (!pause(reply.pieceDelayMs)) return false;
            if (!sendAll(c, reply.body.data(), reply.body.size())) return false;
        }
        return false;
    }
    if (reply.pieceSize > 0) {
        // A 10-byte body in pieces of 4 goes out as 4, 4 and 2. The pause also comes before the
        // first piece, so the head travels ahead alone.
        for (size_t at = 0; at < n; at += reply.pieceSize) {
            if (!pause(reply.pieceDelayMs)) return false;
            if (!sendAll(c, reply.body.data() + at, std::min(reply.pieceSize, n - at))) return false;
        }
    } else if (!sendAll(c, reply.body.data(), n)) {
        return false;
    }
    if (reply.hold) {
        holdUntilGone(c);
        return false;
    }
    if (reply.reset) {
        if (!pause(200)) return false;  // the peer has what was sent before the reset
        // Lingering switched on with a time of zero makes close send a reset instead of an orderly
        // end. The flag on the connection then keeps serve from half-closing first.
        const linger now{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        c.reset = true;
        return false;
    }
    // Another request can follow only if the client can tell where this reply ended, so raw, cut
    // and close-delimited replies, and any status line not HTTP/1.1, end the connection.
    keepOpen = requestKeepsAlive && !reply.close && !reply.closeDelimited && !reply.raw &&
               n == reply.body.size() && reply.status.rfind("HTTP/1.1", 0) == 0;
    return true;
}

void TestHttpServer::serve(std::shared_ptr<Conn> c) {
    // Lives across requests: bytes read past the end of one request stay here and start the next,
    // so pipelined requests work.
    std::string buf;
    char chunk[16384];
    auto readMore = [&]() -> bool {
        for (;;) {
            const ssize_t r = ::recv(c->fd, chunk, sizeof chunk, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            buf.append(chunk, size_t(r));
            return true;
        }
    };
    for (;;) {
        // Waits for the end of a request head (blank line; bare LF accepted).
        size_t headEnd = std::string::npos, sepLen = 0;
        for (;;) {
            // The earlier blank line wins, so a "\n\n" inside a body does not move the end of a
            // head closed by CRLF pairs.
            size_t crlf = buf.find("\r\n\r\n"), lf = buf.find("\n\n");
            if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) {
                headEnd = crlf;
                sepLen = 4;
            } else if (lf != std::string::npos) {
                headEnd = lf;
                sepLen = 2;
            }
            if (headEnd != std::string::npos || buf.size() > kMaxHead || !readMore()) break;
        }
        if (headEnd == std::string::npos) break;  // closed, or a head beyond the cap

        HttpRequest req;
        const std::string head = buf.substr(0, headEnd);
        size_t pos = 0;
        bool first = true;
        while (pos <= head.size()) {
            size_t e = head.find('\n', pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            pos = e + 1;
            if (first) {
                req.requestLine = line;
                // The target lies between the first and last space, so "GET /a b HTTP/1.1" yields
                // "/a b". With a single space, as in "GET /a", the version stays empty and the
                // connection is not kept alive.
                const size_t s1 = line.find(' '), s2 = line.rfind(' ');
                req.method = line.substr(0, s1);
                if (s1 != std::string::npos && s2 > s1) {
                    req.target = line.substr(s1 + 1, s2 - s1 - 1);
                    req.version = line.substr(s2 + 1);
                } else if (s1 != std::string::npos) {
                    req.target = line.substr(s1 + 1);
                }
                first = false;
                continue;
            }
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                req.headers.emplace_back(trim(line), "");
            else
                req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        }
        size_t consumed = headEnd + sepLen;
        const std::string cl = req.Header("Content-Length");
        size_t bodyLen = 0;
        for (char ch : cl) {
            // Stops at the first non-digit, so "12abc" counts as 12, and once past the cap, so a
            // very long number cannot overflow. No header gives a length of 0.
            if (ch < '0' || ch > '9' || bodyLen > kMaxBody) break;
            bodyLen = bodyLen * 10 + size_t(ch - '0');
        }
        bodyLen = std::min(bodyLen, kMaxBody);
        while (buf.size() < consumed + bodyLen && readMore()) {
        }
        // A peer that closes early leaves fewer bytes than announced; the request is then recorded
        // with the body that did arrive.
        const size_t take = std::min(bodyLen, buf.size() - consumed);
        req.body = buf.substr(consumed, take);
        consumed += take;
        req.raw = buf.substr(0, consumed);
        buf.erase(0, consumed);
        req.connection = c->id;
        {
            // Recorded before the reply is built, so a test waiting for requests can go on while
            // the answer is delayed or stalled.
            std::lock_guard<std::mutex> g(lock_);
            requests_.push_back(req);
        }
        changed_.notify_all();

        const bool keepAlive =
            req.version == "HTTP/1.1" && lower(req.Header("Connection")).find("close") == std::string::npos;
        bool keepOpen = false;
        HttpReply reply = replyFor(req);
        if (reply.ranges) answerRange(reply, req);
        if (!send(*c, reply, keepOpen, keepAlive) || !keepOpen) break;
    }
    // Half-close and let the peer read what was sent before the socket goes, so the end
    // of a reply (or its cut) arrives as a clean end of stream, not a reset.
    if (!c->reset) ::shutdown(c->fd, SHUT_WR);
    // Gives the peer at most about a second, 20 waits of 50 ms, to close its side, discarding what
    // it still sends. Closing with unread input would make the kernel reset the connection.
    for (int i = 0; i < 20 && !c->reset; ++i) {
        pollfd p{c->fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && ::recv(c->fd, chunk, sizeof chunk, 0) <= 0) break;
        std::lock_guard<std::mutex> g(lock_);
        if (stopping_) break;
    }
    {
        // Closing and clearing open happen under one lock, so Stop cannot shut down a descriptor
        // number that has since been reused for something else.
        std::lock_guard<std::mutex> g(lock_);
        ::close(c->fd);
        c->open = false;
        ++closed_;
    }
    changed_.notify_all();
}

}  // namespace testsupport
