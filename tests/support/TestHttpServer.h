#pragma once
// A scripted HTTP server on 127.0.0.1 for tests, running on threads of its own (one
// accepting, one per connection) so it answers while the test's main thread sits in
// the clients' event loop or waits.
//
// Replies are set per path: whole bodies with an added Content-Length, HTTP/1.0
// replies delimited by closing, bodies sent in slow pieces, bodies cut off after some
// bytes, raw bytes with no header at all (at once or in parts with pauses between,
// optionally holding the connection afterwards), a stalled reply that never comes, or
// a handler that builds the reply from the request. Every request is recorded as it
// arrived (request line, headers in order, raw bytes).
//
// Handlers run on the server's connection threads. Unknown paths get 404.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string requestLine;  // "GET /a HTTP/1.0"
    std::string method, target, version;
    HttpHeaders headers;  // in the order sent, names as sent
    std::string body;
    std::string raw;     // the bytes of this request as received, head and body
    int connection = 0;  // 1 for the first connection accepted, 2 for the next...

    // The first header of this name (any letter case), or "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    // The target without scheme and authority (a proxy request's absolute form).
    std::string Path() const;
};

struct HttpReply {
    std::string status = "HTTP/1.1 200 OK";  // the whole status line, without CR LF
    HttpHeaders headers;
    std::string body;
    // Content-Length is added unless a header gives it, Transfer-Encoding is set, or the
    // reply is delimited by closing the connection.
    bool closeDelimited = false;
    bool raw = false;                // send body only: no status line, no header
    size_t cutAfter = SIZE_MAX;      // body bytes sent before closing the connection
    size_t pieceSize = 0;            // > 0: body sent in pieces of this size...
    int pieceDelayMs = 0;            // ...with this pause before each piece
    int delayMs = 0;                 // pause before anything is sent
    bool stall = false;              // send nothing, keep the connection until the peer or
                                     // the server goes
    bool close = false;              // close after this reply even if the client keeps alive
    std::vector<std::string> parts;  // raw bytes sent one part after another (no header)...
    int partGapMs = 0;               // ...with this pause between parts
    bool hold = false;               // after a raw reply: keep the connection, read nothing
                                     // more, until the peer or the server goes
    bool reset = false;              // after cutAfter bytes: reset the connection (no clean end)
    bool ranges = false;             // "Range: bytes=N-" (and a matching If-Range) gets 206
                                     // with the body from N
    bool endless = false;            // the body sent again and again until the peer goes
                                     // (delimited by closing, no length)

    // Builders.
    static HttpReply Ok(std::string body, std::string contentType = "text/html");
    static HttpReply Status(int code, std::string reason, std::string body = {});
    // An HTTP/1.0 reply delimited by closing the connection.
    static HttpReply Http10(int code, std::string reason, std::string body,
                            std::string contentType = "text/html");
    static HttpReply Redirect(int code, std::string location);
    static HttpReply Raw(std::string bytes);
    static HttpReply RawParts(std::vector<std::string> parts, int gapMs);
    static HttpReply Stall();
    HttpReply& Header(std::string name, std::string value);
    HttpReply& CutAfter(size_t bodyBytes);
    HttpReply& Slow(size_t piece, int delayMs);
    HttpReply& Delay(int ms);
    HttpReply& Close();
    HttpReply& Hold();
    HttpReply& ResetAfter(size_t bodyBytes);
    HttpReply& Endless();
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

class TestHttpServer {
  public:
    TestHttpServer();  // listening on 127.0.0.1 at an ephemeral port
    explicit TestHttpServer(HttpHandler any) : TestHttpServer() { OnAny(std::move(any)); }
    ~TestHttpServer();  // stops, cutting every open connection
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Host() const;  // "127.0.0.1:port"
    std::string Base() const { return "http://" + Host(); }
    std::string Url(const std::string& path = "/") const;  // "http://127.0.0.1:port/path"

    // The reply for a path (exact target first, then the path without its query).
    void On(const std::string& path, HttpReply reply);
    void On(const std::string& path, HttpHandler handler);
    // The reply for any path without one of its own (default: 404).
    void OnAny(HttpHandler handler);

    std::vector<HttpRequest> Requests() const;
    size_t RequestCount() const;
    int Connections() const;
    // Waits until n requests have arrived, running the calling thread's event loop
    // meanwhile (the clients under test live there). False on timeout.
    bool WaitForRequests(size_t n, int timeoutMs = 5000);
    // Waits until n connections have been closed (by either side). False on timeout.
    bool WaitForClosedConnections(int n, int timeoutMs = 5000);

    void Stop();

  private:
    struct Conn;
    void acceptLoop();
    void serve(std::shared_ptr<Conn> c);
    HttpReply replyFor(const HttpRequest& r);
    static void answerRange(HttpReply& reply, const HttpRequest& r);
    bool send(Conn& c, const HttpReply& reply, bool& keepOpen, bool requestKeepsAlive);
    bool sendAll(Conn& c, const char* p, size_t n);
    bool pause(int ms);  // false when stopping
    void holdUntilGone(Conn& c);
    bool waitFor(const std::function<bool()>& done, int timeoutMs);

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, HttpHandler> routes_;
    HttpHandler any_;
    std::vector<HttpRequest> requests_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> workers_;
    int accepted_ = 0;
    int closed_ = 0;
};

}  // namespace testsupport
