#include "platform/net/WSocket.h"

#include "platform/net/SocketError.h"

#include "platform/core/ErrorText.h"
#include "platform/core/Text.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QtGlobal>

#include <cstring>

namespace plat {

namespace {

// A handler's exception must not leave the socket's Qt slot.
void Invoke(const TWSocket::TNotify& fn, int error) {
    if (!fn) return;
    try {
        fn(error);
    } catch (const std::exception& e) {
        qWarning("socket event handler raised: %s", e.what());
    } catch (...) {
        qWarning("socket event handler raised an unknown exception");
    }
}

bool ParsePort(const std::string& s, uint16_t& port) {
    if (s.empty() || s.size() > 5) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    port = uint16_t(v);
    return true;
}

}  // namespace

TWSocket::TWSocket(QObject* parent) : QObject(parent), m_sock(new QTcpSocket(this)) {
    connect(m_sock, &QTcpSocket::connected, this, &TWSocket::onConnected);
    connect(m_sock, &QTcpSocket::readyRead, this, &TWSocket::onReadyRead);
    connect(m_sock, &QTcpSocket::bytesWritten, this, &TWSocket::onBytesWritten);
    connect(m_sock, &QTcpSocket::disconnected, this, &TWSocket::onDisconnected);
    connect(m_sock, &QTcpSocket::errorOccurred, this, &TWSocket::onError);
}

TWSocket::~TWSocket() {
    if (m_lookupId != -1) QHostInfo::abortHostLookup(m_lookupId);
    m_inClose = true;
    m_sock->abort();
}

std::string TWSocket::SocketErrorDesc(int error) { return plat::SocketErrorDesc(error); }

int TWSocket::mapQtError(int qtError) {
    return WinsockErrorFromSocketError(QAbstractSocket::SocketError(qtError));
}

// ---- name lookup ----------------------------------------------------------

void TWSocket::DnsLookup(const std::string& host) {
    CancelDnsLookup();
    m_dnsResult.clear();
    m_state = TSocketState::DnsLookup;
    const int serial = ++m_lookupSerial;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(name))) {
        // Numeric addresses need no resolver; the result still comes as an event.
        std::string addr = literal.toString().toStdString();
        QMetaObject::invokeMethod(
            this, [this, serial, addr] { finishLookup(serial, 0, addr); }, Qt::QueuedConnection);
        return;
    }
    if (name.empty()) {
        QMetaObject::invokeMethod(
            this, [this, serial] { finishLookup(serial, WSAHOST_NOT_FOUND, ""); }, Qt::QueuedConnection);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(QString::fromStdString(name), this,
                                       [this, serial](const QHostInfo& info) { lookupResult(serial, info); });
}

void TWSocket::lookupResult(int serial, const QHostInfo& info) {
    if (serial != m_lookupSerial) return;
    m_lookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        finishLookup(serial, info.error() == QHostInfo::HostNotFound ? WSAHOST_NOT_FOUND : WSANO_DATA, "");
        return;
    }
    QHostAddress pick = info.addresses().first();
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            pick = a;
            break;
        }
    finishLookup(serial, 0, pick.toString().toStdString());
}

void TWSocket::finishLookup(int serial, int error, const std::string& addr) {
    if (serial != m_lookupSerial) return;
    m_lookupId = -1;
    if (m_state == TSocketState::DnsLookup) m_state = TSocketState::Closed;
    if (m_socks == SocksPhase::Resolve) {
        // SOCKS 4 needs a numeric address of the target.
        if (error) {
            socksFail(WSAHOST_NOT_FOUND);
            return;
        }
        m_targetHost = addr;
        m_state = TSocketState::SocksHandshake;
        startSocks();
        return;
    }
    m_dnsResult = addr;
    m_lastError = error;
    Invoke(OnDnsLookupDone, error);
}

void TWSocket::CancelDnsLookup() {
    if (m_lookupId != -1) QHostInfo::abortHostLookup(m_lookupId);
    m_lookupId = -1;
    ++m_lookupSerial;
    if (m_state == TSocketState::DnsLookup) m_state = TSocketState::Closed;
}

// ---- connecting -----------------------------------------------------------

void TWSocket::resetSocket() {
    m_inClose = true;
    m_sock->abort();
    m_inClose = false;
    m_socks = SocksPhase::None;
    m_socksIn.clear();
}

void TWSocket::Connect() {
    if (m_state == TSocketState::Connecting || m_state == TSocketState::Connected ||
        m_state == TSocketState::SocksHandshake) {
        m_lastError = WSAEINPROGRESS;
        throw ESocketException("Connect: socket is already in use", m_lastError);
    }
    if (LowerCase(Proto) != "tcp") {
        m_lastError = WSAEPROTONOSUPPORT;
        throw ESocketException("Connect: protocol \"" + Proto + "\" not supported", m_lastError);
    }
    uint16_t port = 0;
    if (!ParsePort(Port, port)) {
        m_lastError = WSAEINVAL;
        throw ESocketException("Connect: invalid port \"" + Port + "\"", m_lastError);
    }
    if (Addr.empty()) {
        m_lastError = WSAEINVAL;
        throw ESocketException("Connect: no address", m_lastError);
    }
    std::string host = Addr;
    if (!SocksServer.empty()) {
        const std::string level = LowerCase(SocksLevel);
        if (level != "4" && level != "4a" && level != "5") {
            m_lastError = socksLevelError;
            throw ESocketException("Connect: SOCKS level \"" + SocksLevel + "\" not supported", m_lastError);
        }
        uint16_t sp = 0;
        if (!ParsePort(SocksPort, sp)) {
            m_lastError = WSAEINVAL;
            throw ESocketException("Connect: invalid SOCKS port \"" + SocksPort + "\"", m_lastError);
        }
        m_socks4 = level != "5";
        m_socks4a = level == "4a";
        m_targetHost = Addr;
        m_targetPort = port;
        host = SocksServer;
        port = sp;
    }
    resetSocket();
    if (!SocksServer.empty()) m_socks = SocksPhase::Greeting;
    m_lastError = 0;
    m_state = TSocketState::Connecting;
    QHostAddress literal;
    if (literal.setAddress(QString::fromStdString(host)))
        m_sock->connectToHost(literal, port);
    else
        m_sock->connectToHost(QString::fromStdString(host), port);
}

void TWSocket::onConnected() {
    if (m_state != TSocketState::Connecting) return;
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_socks != SocksPhase::None) {
        m_state = TSocketState::SocksHandshake;
        startSocks();
        return;
    }
    sessionEstablished();
}

void TWSocket::sessionEstablished() {
    m_state = TSocketState::Connected;
    Invoke(OnSessionConnected, 0);
    if (m_state == TSocketState::Connected && m_sock->bytesAvailable() > 0) fireDataAvailable();
}

// ---- SOCKS ----------------------------------------------------------------

void TWSocket::startSocks() {
    std::string out;
    if (m_socks4) {
        QHostAddress ip;
        const bool numeric = ip.setAddress(QString::fromStdString(m_targetHost)) &&
                             ip.protocol() == QAbstractSocket::IPv4Protocol;
        if (!numeric && !m_socks4a) {
            m_socks = SocksPhase::Resolve;
            const int serial = ++m_lookupSerial;
            m_lookupId =
                QHostInfo::lookupHost(QString::fromStdString(m_targetHost), this,
                                      [this, serial](const QHostInfo& info) { lookupResult(serial, info); });
            return;
        }
        out += char(4);
        out += char(1);
        out += char(m_targetPort >> 8);
        out += char(m_targetPort & 0xFF);
        uint32_t v4 = numeric ? ip.toIPv4Address() : 1u;  // 0.0.0.1 asks the server to resolve (4A)
        out += char(v4 >> 24);
        out += char((v4 >> 16) & 0xFF);
        out += char((v4 >> 8) & 0xFF);
        out += char(v4 & 0xFF);
        out += SocksUsercode;
        out += char(0);
        if (!numeric) {
            out += m_targetHost;
            out += char(0);
        }
        m_socks = SocksPhase::Request;
    } else {
        if (SocksAuthentication)
            out = std::string("\x05\x02\x00\x02", 4);
        else
            out = std::string("\x05\x01\x00", 3);
        m_socks = SocksPhase::Greeting;
    }
    m_sock->write(out.data(), qint64(out.size()));
}

void TWSocket::socksFail(int error) {
    m_lastError = error;
    m_state = TSocketState::Closed;
    resetSocket();
    Invoke(OnSessionConnected, error);
}

void TWSocket::socksDone() {
    m_socks = SocksPhase::Done;
    sessionEstablished();
}

void TWSocket::socksRead() {
    // Each phase waits for the whole reply of the server before acting; bytes
    // after the last reply stay in the socket as session data.
    for (;;) {
        const qint64 avail = m_sock->bytesAvailable();
        if (m_socks4) {
            if (m_socks != SocksPhase::Request || avail < 8) return;
            char r[8];
            m_sock->read(r, 8);
            if (r[0] != 0 && r[0] != 4) return socksFail(socksVersionError);
            const unsigned char cd = static_cast<unsigned char>(r[1]);
            if (cd == 90) return socksDone();
            return socksFail(cd == 92 || cd == 93 ? socksIdentdFailed : socksRejectedOrFailed);
        }
        switch (m_socks) {
        case SocksPhase::Greeting: {
            if (avail < 2) return;
            char r[2];
            m_sock->read(r, 2);
            if (r[0] != 5) return socksFail(socksVersionError);
            const unsigned char method = static_cast<unsigned char>(r[1]);
            std::string out;
            if (method == 0) {
                m_socks = SocksPhase::Request;
            } else if (method == 2 && SocksAuthentication) {
                if (SocksUsercode.size() > 255 || SocksPassword.size() > 255)
                    return socksFail(socksAuthenticationFailed);
                out += char(1);
                out += char(SocksUsercode.size());
                out += SocksUsercode;
                out += char(SocksPassword.size());
                out += SocksPassword;
                m_sock->write(out.data(), qint64(out.size()));
                m_socks = SocksPhase::Auth;
                continue;
            } else {
                return socksFail(socksAuthMethodError);
            }
            break;
        }
        case SocksPhase::Auth: {
            if (avail < 2) return;
            char r[2];
            m_sock->read(r, 2);
            if (r[1] != 0) return socksFail(socksAuthenticationFailed);
            m_socks = SocksPhase::Request;
            break;
        }
        case SocksPhase::Request: {
            if (avail < 5) return;
            char h[5];
            m_sock->peek(h, 5);
            const unsigned char atyp = static_cast<unsigned char>(h[3]);
            qint64 need = 0;
            if (atyp == 1)
                need = 4 + 4 + 2;
            else if (atyp == 4)
                need = 4 + 16 + 2;
            else if (atyp == 3)
                need = 4 + 1 + static_cast<unsigned char>(h[4]) + 2;
            else if (h[1] == 0)
                return socksFail(socksUnknownAddressType);
            if (h[0] != 5) return socksFail(socksVersionError);
            const unsigned char rep = static_cast<unsigned char>(h[1]);
            if (rep != 0) {
                static const int map[] = {0,
                                          socksGeneralFailure,
                                          socksConnectionNotAllowed,
                                          socksNetUnreachable,
                                          socksHostUnreachable,
                                          socksConnectionRefused,
                                          socksTtlExpired,
                                          socksUnknownCommand,
                                          socksUnknownAddressType};
                return socksFail(rep <= 8 ? map[rep] : socksGeneralFailure);
            }
            if (avail < need) return;
            std::string skip(size_t(need), '\0');
            m_sock->read(skip.data(), need);
            return socksDone();
        }
        default: return;
        }
        // Greeting accepted without authentication, or authentication passed:
        // ask for the connection to the target.
        std::string out("\x05\x01\x00", 3);
        QHostAddress ip;
        if (ip.setAddress(QString::fromStdString(m_targetHost))) {
            if (ip.protocol() == QAbstractSocket::IPv4Protocol) {
                uint32_t v4 = ip.toIPv4Address();
                out += char(1);
                out += char(v4 >> 24);
                out += char((v4 >> 16) & 0xFF);
                out += char((v4 >> 8) & 0xFF);
                out += char(v4 & 0xFF);
            } else {
                Q_IPV6ADDR v6 = ip.toIPv6Address();
                out += char(4);
                out.append(reinterpret_cast<const char*>(&v6), 16);
            }
        } else {
            if (m_targetHost.size() > 255) return socksFail(socksHostTooLong);
            out += char(3);
            out += char(m_targetHost.size());
            out += m_targetHost;
        }
        out += char(m_targetPort >> 8);
        out += char(m_targetPort & 0xFF);
        m_sock->write(out.data(), qint64(out.size()));
    }
}

// ---- data -----------------------------------------------------------------

void TWSocket::onReadyRead() {
    if (m_state == TSocketState::SocksHandshake) {
        socksRead();
        return;
    }
    if (m_state == TSocketState::Connected) fireDataAvailable();
}

void TWSocket::fireDataAvailable() {
    // Qt signals new data once; the handler may take only part of it, so keep
    // offering it while the handler makes progress.
    if (m_delivering) return;
    m_delivering = true;
    while (m_state == TSocketState::Connected) {
        const qint64 before = m_sock->bytesAvailable();
        if (before <= 0) break;
        if (LineMode && !m_sock->canReadLine() && before < LineLimit) break;
        Invoke(OnDataAvailable, 0);
        if (m_sock->bytesAvailable() == before) break;
    }
    m_delivering = false;
}

int TWSocket::Receive(void* buf, int maxLen) {
    if (maxLen <= 0) return 0;
    qint64 n;
    if (LineMode) {
        QByteArray line = m_sock->readLine(maxLen);
        n = line.size();
        if (n > 0) std::memcpy(buf, line.constData(), size_t(n));
    } else {
        n = m_sock->read(static_cast<char*>(buf), maxLen);
    }
    return n < 0 ? 0 : int(n);
}

std::string TWSocket::ReceiveStr() {
    QByteArray b = LineMode ? m_sock->readLine() : m_sock->readAll();
    return b.toStdString();
}

int64_t TWSocket::RcvdCount() const { return m_sock->bytesAvailable(); }

int TWSocket::Send(const void* data, int len) {
    if (m_state != TSocketState::Connected || len < 0) return -1;
    if (len == 0) return 0;
    return int(m_sock->write(static_cast<const char*>(data), len));
}

void TWSocket::onBytesWritten() {
    if (m_state == TSocketState::Connected && m_sock->bytesToWrite() == 0) Invoke(OnDataSent, 0);
}

// ---- closing --------------------------------------------------------------

void TWSocket::fireClosed(int error) {
    m_state = TSocketState::Closed;
    Invoke(OnSessionClosed, error);
}

void TWSocket::Close() {
    if (m_state == TSocketState::DnsLookup) CancelDnsLookup();
    if (m_socks == SocksPhase::Resolve) CancelDnsLookup();
    const bool wasOpen = m_state == TSocketState::Connected;
    m_state = TSocketState::Closed;
    resetSocket();
    if (wasOpen) fireClosed(0);
}

void TWSocket::onDisconnected() {
    if (m_inClose || m_state == TSocketState::Closed) return;
    if (m_state == TSocketState::Connected) {
        // The peer ended the session: hand out what it sent before the end.
        fireDataAvailable();
        if (m_state == TSocketState::Connected) fireClosed(m_lastError);
        return;
    }
    // Closed during the SOCKS handshake or before connecting.
    const int err = m_state == TSocketState::SocksHandshake ? int(socksProtocolError) : int(WSAECONNRESET);
    socksFail(err);
}

void TWSocket::onError() {
    if (m_inClose) return;
    const auto e = m_sock->error();
    if (m_state == TSocketState::Connecting || m_state == TSocketState::SocksHandshake) {
        if (e == QAbstractSocket::RemoteHostClosedError && m_state == TSocketState::SocksHandshake)
            return;  // onDisconnected reports it
        socksFail(mapQtError(int(e)));
        return;
    }
    if (m_state == TSocketState::Connected) {
        if (e == QAbstractSocket::RemoteHostClosedError) return;  // an orderly end; onDisconnected follows
        m_lastError = mapQtError(int(e));
        fireDataAvailable();
        if (m_state == TSocketState::Connected) {
            m_state = TSocketState::Closed;
            resetSocket();
            Invoke(OnSessionClosed, m_lastError);
        }
    }
}

}  // namespace plat
