// Fuzzes Vantrel's HTTP client with the bytes a server sends, through the client's own
// receive path: byte 0 picks the request (bit 0 HEAD, bit 1 conditional, bit 2 through a
// proxy), the rest is what the server sends on each connection until it closes, two NUL
// bytes starting the next connection's (a redirect's next reply). Each connection's bytes
// are fed whole, one byte at a time, and in two pieces split at many points; every way must
// give the same result. Each run must end once,
// hand on exactly the body it stored, never send a request line the reply put together, and
// never report a short body as complete once the header was read.
#include "fuzz/FuzzFail.h"
#include "vantrel/engine/net/HttpCli.h"

#include <QBuffer>
#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int code = 0;
    std::string reason;
    std::vector<std::string> header;
    std::string body;
    int end = 0;
    uint16_t error = 0;
    int64_t length = -1;
    std::vector<std::string> requests;
};

// The client with scripted connections: the n-th connection reads the n-th reply (none past
// the last), at most chunk bytes per read, and its first reads stop at split.
class FeedCli : public THttpCli {
  public:
    FeedCli(const std::vector<std::string>& replies, size_t chunk, size_t split)
        : replies_(replies), chunk_(chunk), split_(split) {}

    void StartLookup() override { SetState(THttpClientState::Lookup); }
    int ReceiveBytes(char* buffer, int maxLen, const char*& data) override {
        data = buffer;
        size_t n = std::min(size_t(maxLen), data_.size() - pos_);
        n = std::min(n, chunk_);
        if (split_ > pos_) n = std::min(n, split_ - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return int(n);
    }
    bool SessionOpen() const override { return open_; }
    int SendBytes(const char* data, int len) override {
        if (!open_) return -1;
        sent.back().append(data, size_t(len));
        return len;
    }
    void CloseSocket() override {
        const bool was = open_;
        open_ = false;
        THttpCli::CloseSocket();
        if (was) FireClosed();
    }

    // The lookup ends and the connection opens, as the socket reports it.
    void Connect() {
        SetState(THttpClientState::Connecting);
        if (State() != THttpClientState::Connecting) return;
        open_ = true;
        data_ = connections_ < replies_.size() ? replies_[connections_] : std::string();
        ++connections_;
        pos_ = 0;
        sent.emplace_back();
        SessionConnected(0);
    }
    // One read event of the socket.
    void Arrive() { DataAvailable(0); }
    // The server closes: what it sent is handed out first, as the socket does.
    void PeerCloses() {
        if (!open_) return;
        size_t guard = 0;
        while (open_ && pos_ < data_.size()) {
            DataAvailable(0);
            if (++guard > data_.size() + 2) Fail("the client does not take what was sent");
        }
        if (!open_) return;
        open_ = false;
        FireClosed();
    }
    bool HasInput() const { return pos_ < data_.size(); }
    bool Open() const { return open_; }

    std::vector<std::string> sent;

  private:
    void FireClosed() {
        const plat::TWSocket::TNotify fn = Socket()->OnSessionClosed;  // the handler may replace itself
        if (fn) fn(0);
    }

    const std::vector<std::string>& replies_;
    size_t connections_ = 0;
    std::string data_;
    size_t chunk_;
    size_t split_;
    size_t pos_ = 0;
    bool open_ = false;
};

void Settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
}

Outcome Run(unsigned flags, const std::vector<std::string>& replies, size_t size, size_t chunk,
            size_t split) {
    FeedCli cli(replies, chunk, split);
    QBuffer stored;
    stored.open(QIODevice::ReadWrite);
    cli.BodyStream = &stored;
    cli.URL = "http://127.0.0.1:8080/dir/page.html?q=1";
    if (flags & 2) cli.ModifiedSince = 34644.5;
    if (flags & 4) cli.Proxy = "127.0.0.1:3128";
    int done = 0;
    bool headerEnded = false;  // the header of the reply that is not a redirect was read to its end
    std::string handed;
    cli.OnHeaderEnd = [&](THttpCli* c) {
        if (c->State() == THttpClientState::WaitingBody) headerEnded = true;
    };
    cli.OnRequestDone = [&](THttpCli*, THttpRequest, uint16_t) { ++done; };
    cli.OnDocData = [&](THttpCli*, const char* buffer, int len) { handed.append(buffer, size_t(len)); };
    if (flags & 1)
        cli.Head();
    else
        cli.Get();
    for (int steps = 0; cli.State() != THttpClientState::Ready; ++steps) {
        if (steps > int(size) + 100) Fail("the request does not end");
        if (cli.State() == THttpClientState::Lookup)
            cli.Connect();
        else if (cli.Open() && cli.HasInput())
            cli.Arrive();
        else
            cli.PeerCloses();
        Settle();
    }
    Settle();
    if (done != 1) Fail("the request did not end exactly once");

    Outcome o;
    o.code = cli.ReplyCode();
    o.reason = cli.ReplyReason();
    o.header = cli.ReplyHeader();
    o.body = stored.data().toStdString();
    o.end = int(cli.EndCode());
    o.error = cli.RequestDoneError();
    o.length = cli.ReplyLength();
    o.requests = cli.sent;
    if (o.body != handed) Fail("the stored body is not what was handed on");
    if (cli.ReceivedCount() != int64_t(o.body.size())) Fail("the received count is not the body's size");
    for (const std::string& r : o.requests) {
        // Exactly one empty line, at the end, and every line ended by CR LF: nothing from a
        // reply (a Location) may add a line to the next request.
        if (r.empty()) continue;
        if (r.size() < 4 || r.find("\r\n\r\n") != r.size() - 4) Fail("a request holds an empty line");
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] == '\r' && (i + 1 >= r.size() || r[i + 1] != '\n')) Fail("a request holds a lone CR");
            if (r[i] == '\n' && (i == 0 || r[i - 1] != '\r')) Fail("a request holds a lone LF");
        }
    }
    const bool bounded = o.length >= 0 && !(flags & 1);
    if (bounded && int64_t(o.body.size()) > o.length) Fail("more body than its Content-Length");
    // A header cut short also ends as Done; the workers tell it by the header's end.
    if (o.end == int(TFetchEnd::Done) && headerEnded && bounded && int64_t(o.body.size()) < o.length &&
        o.code < 400 && o.code != 204 && o.code != 304)
        Fail("a short body counts as complete");
    return o;
}

void Compare(const Outcome& a, const Outcome& b) {
    if (a.code != b.code || a.reason != b.reason || a.header != b.header || a.end != b.end ||
        a.error != b.error || a.requests != b.requests)
        Fail("the outcome depends on how the reply was split");
    // An error reply is cut after its header: only the bytes that came with it are kept.
    if (a.code >= 400) {
        const std::string& shorter = a.body.size() < b.body.size() ? a.body : b.body;
        const std::string& longer = a.body.size() < b.body.size() ? b.body : a.body;
        if (longer.compare(0, shorter.size(), shorter) != 0) Fail("an error body differs by the split");
    } else if (a.body != b.body) {
        Fail("the body depends on how the reply was split");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 20000) return 0;
    const unsigned flags = data[0];
    const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string> replies;
    size_t longest = 0;
    for (size_t from = 0;;) {
        const size_t next = all.find(std::string(2, '\0'), from);
        replies.push_back(all.substr(from, next == std::string::npos ? std::string::npos : next - from));
        longest = std::max(longest, replies.back().size());
        if (next == std::string::npos) break;
        from = next + 2;
    }
    const Outcome whole = Run(flags, replies, size, kHttpRecvBufferSize, 0);
    Compare(whole, Run(flags, replies, size, 1, 0));
    // One byte at a time splits at every point at once; two pieces as well at every point of a
    // short reply, at a spread of points of a longer one.
    const size_t step = longest <= 32 ? 1 : longest / 8;
    for (size_t split = 1; split < longest; split += step)
        Compare(whole, Run(flags, replies, size, kHttpRecvBufferSize, split));
    return 0;
}
