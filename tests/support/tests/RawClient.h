#pragma once
// A plain blocking client for checking the test servers byte for byte.
#include <QHostAddress>
#include <QTcpSocket>
#include <string>

namespace testsupport {

struct RawExchange {
    std::string bytes;    // everything received
    bool closed = false;  // the server closed the connection
};

// Sends request and reads until the server closes (or want bytes have come, or a
// second passes without anything).
inline RawExchange Exchange(QTcpSocket& s, const std::string& request, size_t want = SIZE_MAX) {
    RawExchange r;
    s.write(request.data(), qint64(request.size()));
    s.waitForBytesWritten(1000);
    while (r.bytes.size() < want) {
        if (!s.waitForReadyRead(1000)) break;
        r.bytes += s.readAll().toStdString();
    }
    r.bytes += s.readAll().toStdString();
    r.closed = s.state() == QAbstractSocket::UnconnectedState;
    return r;
}

inline RawExchange Exchange(uint16_t port, const std::string& request) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(2000)) return {};
    return Exchange(s, request);
}

}  // namespace testsupport
