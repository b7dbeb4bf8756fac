#pragma once
// TWSocket: an asynchronous, event-driven TCP socket for the window thread.
//
// Everything happens in events: DnsLookup -> OnDnsLookupDone, Connect ->
// OnSessionConnected, received bytes -> OnDataAvailable (the handler calls
// Receive), all output written -> OnDataSent, connection ended ->
// OnSessionClosed. Errors are Winsock-style numbers (SocketError.h).
//
// Optional SOCKS 4, 4A or 5 (with user/password): when SocksServer is set,
// Connect goes to the SOCKS server and OnSessionConnected fires once the
// handshake has reached Addr:Port through it.
//
// Handlers may call any operation of the socket, Close included, but must not
// destroy it (use deleteLater). Close fires OnSessionClosed before it returns
// when a session was open; a connection that never opened reports only its
// OnSessionConnected error.
#include <QObject>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class QTcpSocket;
class QHostInfo;

namespace plat {

class ESocketException : public std::runtime_error {
  public:
    ESocketException(const std::string& msg, int code) : std::runtime_error(msg), ErrorCode(code) {}
    int ErrorCode;
};

enum class TSocketState : uint8_t { Closed, DnsLookup, Connecting, SocksHandshake, Connected };

class TWSocket : public QObject {
    Q_OBJECT
  public:
    using TNotify = std::function<void(int error)>;

    explicit TWSocket(QObject* parent = nullptr);
    ~TWSocket() override;

    // Events (each optional).
    TNotify OnDnsLookupDone;
    TNotify OnSessionConnected;
    TNotify OnSessionClosed;
    TNotify OnDataAvailable;
    TNotify OnDataSent;

    // Where Connect goes. Addr is a numeric address or a host name.
    std::string Addr;
    std::string Port;
    std::string Proto = "tcp";
    bool MultiThreaded = false;  // kept for callers; every event runs on the owner's thread

    // SOCKS: empty SocksServer = direct connection. SocksLevel "4", "4A" or "5".
    std::string SocksServer;
    std::string SocksPort = "1080";
    std::string SocksLevel = "5";
    bool SocksAuthentication = false;
    std::string SocksUsercode;
    std::string SocksPassword;

    // Line mode: OnDataAvailable fires only once a whole line (ended by LF) is
    // buffered, or when LineLimit bytes are buffered without one; Receive then
    // hands out one line at a time, its line end included.
    bool LineMode = false;
    int64_t LineLimit = 65536;

    // Starts an asynchronous lookup; OnDnsLookupDone(error) follows, and
    // DnsResult() holds the first address found.
    void DnsLookup(const std::string& host);
    void CancelDnsLookup();
    const std::string& DnsResult() const { return m_dnsResult; }

    // Starts connecting; raises ESocketException (and sets LastError) when the
    // address, port or protocol cannot be used.
    void Connect();

    // Queues bytes for sending; returns the count queued, -1 when not connected.
    int Send(const void* data, int len);
    int SendStr(const std::string& s) { return Send(s.data(), static_cast<int>(s.size())); }

    // Takes at most maxLen received bytes (one line in line mode); 0 when none.
    int Receive(void* buf, int maxLen);
    std::string ReceiveStr();
    int64_t RcvdCount() const;  // bytes waiting to be received

    // Ends the session at once (unsent output is dropped).
    void Close();

    TSocketState State() const { return m_state; }
    int LastError() const { return m_lastError; }
    static std::string SocketErrorDesc(int error);

  private:
    void onConnected();
    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void onError();
    void lookupResult(int serial, const QHostInfo& info);
    void finishLookup(int serial, int error, const std::string& addr);
    void startSocks();
    void socksRead();
    void socksFail(int error);
    void socksDone();
    void sessionEstablished();
    void fireDataAvailable();
    void fireClosed(int error);
    void resetSocket();
    static int mapQtError(int qtError);

    QTcpSocket* m_sock = nullptr;
    TSocketState m_state = TSocketState::Closed;
    int m_lastError = 0;
    std::string m_dnsResult;
    int m_lookupId = -1;
    int m_lookupSerial = 0;
    bool m_inClose = false;
    bool m_delivering = false;

    // SOCKS handshake.
    enum class SocksPhase : uint8_t {
        None,
        Resolve,
        Greeting,
        Auth,
        Request,
        Done
    } m_socks = SocksPhase::None;
    std::string m_socksIn;
    std::string m_targetHost;
    uint16_t m_targetPort = 0;
    bool m_socks4 = false, m_socks4a = false;
};

}  // namespace plat
