/*
 * Runs wholly on the Qt event loop, so a test has to turn that loop, with WaitFor or Pump, before
 * anything is received or sent. Each connection gathers bytes until one full request is there,
 * stores it in requests, asks the handler for a reply and sends the parts on a timer.
 */
#pragma once
// A scripted loopback HTTP server for the client's tests: records each request
// and answers it with the bytes the test gives, in parts, optionally stalling
// or keeping the connection open.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsrv {

struct Request {
    std::string raw;   // header bytes as received, empty line included
    std::string body;  // bytes after the header (by Content-Length)
    std::string line;  // request line
    // Ignores case in the name and returns the first match, or an empty string if there is none.
    // The value is taken from two characters past the colon: in "Content-Length: 12" the colon is
    // at 14, so it starts at 16.
    std::string Header(const std::string& name) const {
        std::string lname;
        for (char c : name) lname += char(std::tolower(static_cast<unsigned char>(c)));
        size_t pos = raw.find("\r\n");
        while (pos != std::string::npos && pos + 2 < raw.size()) {
            size_t end = raw.find("\r\n", pos + 2);
            std::string l = raw.substr(pos + 2, end - pos - 2);
            size_t c = l.find(':');
            if (c != std::string::npos) {
                std::string n;
                for (char ch : l.substr(0, c)) n += char(std::tolower(static_cast<unsigned char>(ch)));
                if (n == lname) return l.substr(c + 2);
            }
            pos = end;
        }
        return "";
    }
    // Unlike Header, compares the name in the case given. The line break before and the colon
    // after keep "Length" from matching "Content-Length".
    bool Has(const std::string& name) const { return raw.find("\r\n" + name + ":") != std::string::npos; }
};

struct Reply {
    // Raw bytes, status line and headers included; the server adds nothing. With no parts and
    // close set, the client is just disconnected.
    std::vector<std::string> parts;  // sent one after another
    int gapMs = 0;                   // pause between parts
    bool close = true;               // close after the last part
};

inline Reply Text(const std::string& all) { return Reply{{all}, 0, true}; }

class MiniHttpServer : public QObject {
  public:
    using Handler = std::function<Reply(const Request&)>;
    explicit MiniHttpServer(Handler h = nullptr) : handler(std::move(h)) {
        // Port 0 lets the system pick a free port, which port() then reports.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) accept(s);
        });
    }
    uint16_t port() const { return server.serverPort(); }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }

    Handler handler;
    std::vector<Request> requests;
    int connections = 0;

  private:
    void accept(QTcpSocket* s) {
        ++connections;
        // Shared so that both outlive this call and keep their state between readyRead signals,
        // which may each bring only a piece of the request.
        auto buf = std::make_shared<std::string>();
        auto done = std::make_shared<bool>(false);
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, buf, done] {
            *buf += s->readAll().toStdString();
            // One request is answered per connection, even when the reply leaves it open.
            if (*done) return;
            size_t end = buf->find("\r\n\r\n");
            if (end == std::string::npos) return;
            Request r;
            r.raw = buf->substr(0, end + 4);
            r.line = r.raw.substr(0, r.raw.find("\r\n"));
            std::string cl = r.Header("Content-Length");
            size_t want = cl.empty() ? 0 : std::stoul(cl);
            // Waits for the whole body: a 40-byte header (end at 36) with Content-Length 5 needs
            // 45 bytes.
            if (buf->size() < end + 4 + want) return;
            r.body = buf->substr(end + 4, want);
            *done = true;
            // Stored before the handler runs, so a handler can count the current request too.
            requests.push_back(r);
            Reply rep = handler ? handler(r) : Text("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
            sendParts(s, std::make_shared<Reply>(rep), 0);
        });
    }
    void sendParts(QTcpSocket* s, std::shared_ptr<Reply> rep, size_t i) {
        // The client may have gone during the pause between parts.
        if (s->state() != QAbstractSocket::ConnectedState) return;
        if (i < rep->parts.size()) {
            s->write(rep->parts[i].data(), qint64(rep->parts[i].size()));
            // Pushes this part out now, so that it is not merged with the next one.
            s->flush();
        }
        if (i + 1 < rep->parts.size()) {
            // Turns null if the socket is deleted before the timer fires.
            QPointer<QTcpSocket> ps(s);
            QTimer::singleShot(rep->gapMs, this, [this, ps, rep, i] {
                if (ps) sendParts(ps, rep, i + 1);
            });
            return;
        }
        // Qt closes the connection only after the pending bytes are written.
        if (rep->close) s->disconnectFromHost();
    }
    QTcpServer server;
};

// Runs the event loop until cond holds (false when it never did).
inline bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        // The condition is tested before the time, so one that already holds succeeds without
        // running any events.
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Runs events for the full time with no early exit, which suits checking that nothing more
// happens.
inline void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace testsrv
