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
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace plat {

class TThreadWake;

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
    // The same, but bytes still in the chunk just read are not copied: data points at
    // them, valid until the OnDataAvailable handler returns, whatever it does meanwhile.
    // Other bytes are copied to buf and data points at buf.
    int Receive(void* buf, int maxLen, const char*& data);
    std::string ReceiveStr();
    int64_t RcvdCount() const;  // bytes waiting to be received

    // Ends the session at once (unsent output is dropped).
    void Close();

    TSocketState State() const { return m_state; }
    // The session's descriptor; -1 without one.
    int Handle() const { return m_fd; }
    int LastError() const { return m_lastError; }
    static std::string SocketErrorDesc(int error);

  private:
    struct TLookup;
    struct TAddress;
    void onConnected();
    void onReadable();
    void onWritable();
    void onConnectTimeout();
    void onDisconnected();
    void onError(int error);
    void startLookup(int serial, const std::string& host);
    void takeLookup();
    void lookupResult(int serial, int error, const std::vector<TAddress>& addrs);
    void finishLookup(int serial, int error, const std::string& addr);
    bool connectNext(bool reportFailure);
    void connectFailed(int error);
    void writeRaw(const char* data, size_t len);
    size_t available() const { return m_chunk ? m_chunkLen : m_in.size() - m_inPos; }
    const char* pending() const { return m_chunk ? m_chunk : m_in.data() + m_inPos; }
    size_t takeable(size_t maxLen) const;
    void keepChunk();
    void consumed(size_t n);
    void startSocks();
    void socksRead();
    void socksFail(int error);
    void socksDone();
    void sessionEstablished();
    void fireDataAvailable();
    void fireClosed(int error);
    void resetSocket();
    void closeFd();

    // The session: a non-blocking descriptor watched by the window thread's loop, what
    // arrived and was not taken yet (from m_inPos on), what waits to be written.
    int m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_connectTimer = nullptr;
    std::string m_in;
    size_t m_inPos = 0;
    // While a read is handed out: its bytes not taken yet, in onReadable's own chunk (m_in
    // is then empty). What the handler leaves is moved to m_in.
    const char* m_chunk = nullptr;
    size_t m_chunkLen = 0;
    std::string m_out;
    uint64_t m_generation = 0;      // counts sessions: a handler may end one mid-event
    std::vector<TAddress> m_addrs;  // of the host being connected to, tried in turn
    size_t m_nextAddr = 0;
    uint16_t m_connectPort = 0;
    TSocketState m_state = TSocketState::Closed;
    int m_lastError = 0;
    std::string m_dnsResult;
    std::shared_ptr<TLookup> m_lookup;          // the name lookup running for this socket
    std::unique_ptr<TThreadWake> m_lookupWake;  // made with the first lookup by name
    int m_lookupSerial = 0;
    bool m_connectAfterLookup = false;
    bool m_delivering = false;
    // This descriptor has sent before; its no-delay option is set (from the second send on).
    bool m_sent = false, m_noDelay = false;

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
