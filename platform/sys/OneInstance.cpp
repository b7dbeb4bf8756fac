/*
 * Lets one process own a folder and passes the parameters of later starts to it. Check tries the
 * lock file first: the winner listens on the socket, a loser sends its parameters as one counted
 * message and waits for a single acknowledging byte. Accept, run by the event loop of the owner,
 * gathers the bytes, decodes them, answers and then raises the event. Both sides cut the
 * parameters, so the limits hold whatever the sender did.
 */
#include "platform/sys/OneInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>

namespace plat {

namespace {

// Ample for real messages: ten parameters of 1200 bytes, each led by "1200:", after "10\n" make
// 12053 bytes.
constexpr size_t kMaxMessage = 64 * 1024;
constexpr char kAck = 'K';

// A decimal count followed by sep; false while more is needed or when it is no count.
bool readCount(const std::string& data, size_t& pos, char sep, size_t& value, bool& bad) {
    value = 0;
    size_t digits = 0;
    while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
        // Six digits give at most 999999, so value cannot overflow; a seventh digit makes the
        // message bad.
        if (++digits > 6) {
            bad = true;
            return false;
        }
        value = value * 10 + size_t(data[pos] - '0');
        ++pos;
    }
    // Running out of data is not an error: "12" may still become "123:", so the caller waits for
    // more.
    if (pos >= data.size()) return false;
    if (digits == 0 || data[pos] != sep) {
        bad = true;
        return false;
    }
    ++pos;
    return true;
}

}  // namespace

TOneInstance::TOneInstance(const std::string& folder, QObject* parent)
    : QObject(parent),
      socketPath_(folder + "/instance.sock"),
      lock_(QString::fromStdString(folder + "/instance.lock")) {
    // Never stale by age: only a dead owner frees the lock.
    lock_.setStaleLockTime(0);
}

TOneInstance::~TOneInstance() {
    if (server_) server_->close();
}

// Length is counted in UTF-16 units after decoding from the local encoding, so a cut does not
// count bytes. A parameter that fits keeps its original bytes instead of being converted back and
// forth.
std::vector<std::string> TOneInstance::CutParameters(const std::vector<std::string>& params) {
    std::vector<std::string> out;
    for (const std::string& p : params) {
        if (int(out.size()) == kMaxParams) break;
        const QString text = QString::fromLocal8Bit(p);
        out.push_back(text.size() > kMaxParamLength ? text.left(kMaxParamLength).toLocal8Bit().toStdString()
                                                    : p);
    }
    return out;
}

// {"a", "bc"} becomes "2\n1:a2:bc" and an empty list "0\n". Lengths are in bytes, so a parameter
// may itself hold colons or line feeds.
std::string TOneInstance::Encode(const std::vector<std::string>& params) {
    std::string out = std::to_string(params.size()) + "\n";
    for (const std::string& p : params) out += std::to_string(p.size()) + ":" + p;
    return out;
}

// Starts from the first byte at each call, so the caller passes everything received so far. On
// false with bad unset, params may hold a partial list that must not be used.
bool TOneInstance::Decode(const std::string& data, std::vector<std::string>& params, bool& bad) {
    bad = false;
    params.clear();
    size_t pos = 0, count = 0;
    if (!readCount(data, pos, '\n', count, bad)) return false;
    for (size_t i = 0; i < count; ++i) {
        size_t len = 0;
        if (!readCount(data, pos, ':', len, bad)) return false;
        // Refuses more than 1200 bytes, four for each of 300 characters, as soon as the length is
        // read, without waiting for the text.
        if (len > size_t(kMaxParamLength) * 4) {
            bad = true;
            return false;
        }
        if (data.size() - pos < len) return false;
        params.push_back(data.substr(pos, len));
        pos += len;
    }
    params = CutParameters(params);
    return true;
}

TOneInstance::TOutcome TOneInstance::Check(const std::vector<std::string>& params) {
    if (lock_.tryLock(0)) {
        Listen();
        return TOutcome::First;
    }
    if (HandOver(CutParameters(params))) return TOutcome::HandedOver;
    // No answer: carry on only when the owner is gone (its lock is then stale).
    if (lock_.tryLock(0)) {
        Listen();
        return TOutcome::First;
    }
    return TOutcome::OwnerBusy;
}

// Call only while holding the lock: the socket file is removed unconditionally, and without the
// lock it could belong to a live instance.
bool TOneInstance::Listen() {
    // A socket file left by a crashed owner would refuse the listen.
    QLocalServer::removeServer(QString::fromStdString(socketPath_));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TOneInstance::Accept);
    return server_->listen(QString::fromStdString(socketPath_));
}

bool TOneInstance::HandOver(const std::vector<std::string>& params) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath_));
    if (!socket.waitForConnected(WaitMs)) return false;
    const std::string msg = Encode(params);
    socket.write(msg.data(), qint64(msg.size()));
    if (!socket.waitForBytesWritten(WaitMs)) return false;
    QElapsedTimer t;
    t.start();
    // WaitMs bounds this whole loop, not each pass: with 10000 ms allowed and 4000 gone, the next
    // wait gets 6000.
    while (socket.bytesAvailable() < 1) {
        const int left = WaitMs - int(t.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left)) return false;
    }
    char c = 0;
    return socket.read(&c, 1) == 1 && c == kAck;
}

void TOneInstance::Accept() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        // Shared by the handler's calls, since a message may arrive in several pieces; it is freed
        // together with the connection.
        auto buffer = std::make_shared<std::string>();
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s, buffer] {
            const QByteArray chunk = s->readAll();
            buffer->append(chunk.constData(), size_t(chunk.size()));
            std::vector<std::string> params;
            bool bad = false;
            const bool done = Decode(*buffer, params, bad);
            if (bad || buffer->size() > kMaxMessage) {
                s->abort();
                return;
            }
            if (!done) return;
            // Emptied so that further bytes on this socket do not decode the same message again.
            buffer->clear();
            // The answer goes out before the event, so a slow handler does not keep the later
            // start waiting until it times out.
            s->write(&kAck, 1);
            s->flush();
            s->disconnectFromServer();
            if (OnInstanceStarted) OnInstanceStarted(params);
        });
    }
}

}  // namespace plat
