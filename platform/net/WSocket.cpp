#include "platform/net/WSocket.h"

#include "platform/net/SocketError.h"

#include "platform/core/ErrorText.h"
#include "platform/core/Text.h"
#include "platform/core/ThreadWake.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plat {

struct TWSocket::TAddress {
    sockaddr_storage sa{};
    socklen_t len = 0;
};

// A name lookup runs on a thread of its own, leaves its result here and wakes the socket;
// the socket forgets it (owner = null) when cancelled or destroyed, so no result arrives
// late. The wake, not a queued call, carries it so that the thread checker can follow it.
struct TWSocket::TLookup {
    std::mutex m;
    TWSocket* owner = nullptr;
    int serial = 0;
    bool done = false;
    int error = 0;
    std::vector<TAddress> addrs;
};

namespace {

// A handler's exception must not leave the socket's event.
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

// A connection attempt that has not completed in this time tries the next address.
constexpr int kConnectTimeoutMs = 30000;
// Bytes read in one go before the loop gets a turn again. A chunk holds most small files
// whole; room beyond kKeepIn is given back once drained.
constexpr size_t kReadChunk = 64 * 1024, kReadPerEvent = 1024 * 1024, kKeepIn = 16 * 1024;
// The least segment size every IPv4 path carries (RFC 1122).
constexpr size_t kOneSmallSegment = 536;

std::string StripBrackets(const std::string& host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// A numeric IPv4 or IPv6 address, no resolver asked.
template <class Addr>
bool ParseNumeric(const std::string& host, Addr& out) {
    // A dotted quad, the usual case, without the resolver's allocations.
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr = v4;
        out.sa = {};
        std::memcpy(&out.sa, &sa, sizeof sa);
        out.len = socklen_t(sizeof sa);
        return true;
    }
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    std::memcpy(&out.sa, res->ai_addr, res->ai_addrlen);
    out.len = socklen_t(res->ai_addrlen);
    freeaddrinfo(res);
    return true;
}

template <class Addr>
std::string AddressText(const Addr& a) {
    char buf[NI_MAXHOST];
    if (a.sa.ss_family == AF_INET) {
        // Dotted decimal written here: the C library's goes through sprintf, for every
        // connection.
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a.sa);
        const auto* b = reinterpret_cast<const unsigned char*>(&v4->sin_addr.s_addr);
        char* p = buf;
        for (int i = 0; i < 4; ++i) {
            if (i) *p++ = '.';
            const unsigned v = b[i];
            if (v >= 100) *p++ = char('0' + v / 100);
            if (v >= 10) *p++ = char('0' + v / 10 % 10);
            *p++ = char('0' + v % 10);
        }
        return std::string(buf, size_t(p - buf));
    }
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&a.sa), a.len, buf, sizeof buf, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return std::string();
    return buf;
}

template <class Addr>
void SetPort(Addr& a, uint16_t port) {
    if (a.sa.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&a.sa)->sin_port = htons(port);
    else if (a.sa.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&a.sa)->sin6_port = htons(port);
}

// Looked-up names are kept for a minute, as a resolver cache would: a site's files all
// name the same host.
template <class Addr>
struct TLookupCache {
    struct TEntry {
        std::vector<Addr> addrs;
        std::chrono::steady_clock::time_point when;
    };
    std::mutex m;
    std::unordered_map<std::string, TEntry> entries;

    bool Find(const std::string& host, std::vector<Addr>& out) {
        std::lock_guard<std::mutex> lock(m);
        auto it = entries.find(host);
        if (it == entries.end()) return false;
        if (std::chrono::steady_clock::now() - it->second.when > std::chrono::seconds(60)) {
            entries.erase(it);
            return false;
        }
        out = it->second.addrs;
        return true;
    }
    void Put(const std::string& host, const std::vector<Addr>& addrs) {
        std::lock_guard<std::mutex> lock(m);
        if (entries.size() > 1000) entries.clear();
        entries[host] = {addrs, std::chrono::steady_clock::now()};
    }
};

template <class Addr>
TLookupCache<Addr>& LookupCache() {
    // Never destroyed: a lookup thread may still finish while the process ends.
    static auto* cache = new TLookupCache<Addr>;
    return *cache;
}

// Every address of a host name, in the resolver's order, each once; 0 or a Winsock error.
template <class Addr>
int Resolve(const std::string& host, std::vector<Addr>& out) {
    const std::string key = LowerCase(host);
    if (LookupCache<Addr>().Find(key, out)) return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    if (rc != 0) {
        bool notFound = rc == EAI_NONAME || rc == EAI_FAIL;
#ifdef EAI_NODATA
        notFound = notFound || rc == EAI_NODATA;
#endif
        return notFound ? WSAHOST_NOT_FOUND : WSANO_DATA;
    }
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET && p->ai_family != AF_INET6) continue;
        Addr a;
        std::memcpy(&a.sa, p->ai_addr, p->ai_addrlen);
        a.len = socklen_t(p->ai_addrlen);
        bool dup = false;
        for (const Addr& b : out) dup = dup || (b.len == a.len && std::memcmp(&b.sa, &a.sa, a.len) == 0);
        if (!dup) out.push_back(a);
    }
    freeaddrinfo(res);
    if (out.empty()) return WSAHOST_NOT_FOUND;
    LookupCache<Addr>().Put(key, out);
    return 0;
}

// Closing a TCP socket is among the dearest calls of a session: the end of the connection
// is sent inside the call and, on loopback, the peer's side of it is handled there too. The
// sockets' thread (one thread runs every session of a run) so hands its descriptors to a
// thread of their own, which closes them a few at a time: when kBatch wait, when the
// sockets' thread is about to sleep, or kLatest after the first of them at the latest.
class TSocketCloser {
  public:
    static TSocketCloser& Instance() {
        // Never destroyed: a socket may close during exit; the process closes what is left.
        static TSocketCloser* closer = new TSocketCloser;
        return *closer;
    }
    void Close(int fd) {
        WakeBeforeSleep();
        bool wake;
        {
            std::lock_guard<std::mutex> g(M);
            // Far behind (it never is): this one is closed here.
            if (Queue.size() >= kMaxQueued) {
                ::close(fd);
                return;
            }
            Queue.push_back(fd);
            wake = Queue.size() == 1 || Queue.size() == kBatch;
        }
        if (wake) Cv.notify_one();
    }

  private:
    static constexpr size_t kBatch = 8, kMaxQueued = 256;
    static constexpr std::chrono::milliseconds kLatest{5};

    TSocketCloser() {
        std::thread([this] { Loop(); }).detach();
    }

    // Once per thread that closes sockets under an event loop: its next wait for events
    // wakes the closer for what it handed over meanwhile.
    void WakeBeforeSleep() {
        thread_local bool hooked = false;
        if (hooked) return;
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        if (!d) return;
        hooked = true;
        QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, d, [this] {
            {
                std::lock_guard<std::mutex> g(M);
                if (Queue.empty()) return;
                Now = true;
            }
            Cv.notify_one();
        });
    }
    void Loop() {
        std::vector<int> mine;
        std::unique_lock<std::mutex> lk(M);
        for (;;) {
            Cv.wait(lk, [this] { return !Queue.empty(); });
            Cv.wait_for(lk, kLatest, [this] { return Now || Queue.size() >= kBatch; });
            Now = false;
            mine.swap(Queue);
            lk.unlock();
            for (int fd : mine) ::close(fd);
            mine.clear();
            lk.lock();
        }
    }

    std::mutex M;
    std::condition_variable Cv;
    std::vector<int> Queue;
    bool Now = false;  // the sockets' thread is about to sleep
};

}  // namespace

TWSocket::TWSocket(QObject* parent) : QObject(parent) {}

TWSocket::~TWSocket() {
    if (m_lookup) {
        std::lock_guard<std::mutex> lock(m_lookup->m);
        m_lookup->owner = nullptr;
    }
    closeFd();
}

std::string TWSocket::SocketErrorDesc(int error) { return plat::SocketErrorDesc(error); }

// ---- name lookup ----------------------------------------------------------

void TWSocket::startLookup(int serial, const std::string& host) {
    TAddress literal;
    if (ParseNumeric(host, literal)) {
        // Numeric addresses need no resolver; the result still comes as an event.
        std::vector<TAddress> addrs{literal};
        QMetaObject::invokeMethod(
            this, [this, serial, addrs = std::move(addrs)] { lookupResult(serial, 0, addrs); },
            Qt::QueuedConnection);
        return;
    }
    if (host.empty()) {
        QMetaObject::invokeMethod(
            this, [this, serial] { lookupResult(serial, WSAHOST_NOT_FOUND, {}); }, Qt::QueuedConnection);
        return;
    }
    if (!m_lookupWake) m_lookupWake = std::make_unique<TThreadWake>([this] { takeLookup(); });
    auto lookup = std::make_shared<TLookup>();
    lookup->owner = this;
    lookup->serial = serial;
    m_lookup = lookup;
    std::thread([lookup, host] {
        std::vector<TAddress> addrs;
        const int error = Resolve(host, addrs);
        std::lock_guard<std::mutex> lock(lookup->m);
        lookup->error = error;
        lookup->addrs = std::move(addrs);
        lookup->done = true;
        if (TWSocket* owner = lookup->owner) owner->m_lookupWake->Post();
    }).detach();
}

void TWSocket::takeLookup() {
    const std::shared_ptr<TLookup> lookup = m_lookup;
    if (!lookup) return;
    int serial = 0, error = 0;
    std::vector<TAddress> addrs;
    {
        std::lock_guard<std::mutex> lock(lookup->m);
        if (!lookup->done) return;  // a wake left over from a cancelled lookup
        serial = lookup->serial;
        error = lookup->error;
        addrs = std::move(lookup->addrs);
    }
    lookupResult(serial, error, addrs);
}

void TWSocket::DnsLookup(const std::string& host) {
    CancelDnsLookup();
    m_dnsResult.clear();
    m_state = TSocketState::DnsLookup;
    startLookup(++m_lookupSerial, StripBrackets(host));
}

void TWSocket::lookupResult(int serial, int error, const std::vector<TAddress>& addrs) {
    if (serial != m_lookupSerial) return;
    m_lookup.reset();
    if (m_connectAfterLookup) {
        m_connectAfterLookup = false;
        if (m_state != TSocketState::Connecting) return;
        if (error) return connectFailed(WSAHOST_NOT_FOUND);
        m_addrs = addrs;
        m_nextAddr = 0;
        connectNext(true);
        return;
    }
    if (error || addrs.empty()) return finishLookup(serial, error ? error : WSAHOST_NOT_FOUND, "");
    const TAddress* pick = &addrs.front();
    for (const TAddress& a : addrs)
        if (a.sa.ss_family == AF_INET) {
            pick = &a;
            break;
        }
    finishLookup(serial, 0, AddressText(*pick));
}

void TWSocket::finishLookup(int serial, int error, const std::string& addr) {
    if (serial != m_lookupSerial) return;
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
    if (m_lookup) {
        std::lock_guard<std::mutex> lock(m_lookup->m);
        m_lookup->owner = nullptr;
    }
    m_lookup.reset();
    ++m_lookupSerial;
    if (m_state == TSocketState::DnsLookup) m_state = TSocketState::Closed;
}

// ---- connecting -----------------------------------------------------------

void TWSocket::closeFd() {
    if (m_readNotifier) m_readNotifier->setEnabled(false);
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
    if (m_fd >= 0) TSocketCloser::Instance().Close(m_fd);
    m_fd = -1;
}

void TWSocket::resetSocket() {
    ++m_generation;
    if (m_connectTimer) m_connectTimer->stop();
    closeFd();
    m_in.clear();
    m_inPos = 0;
    m_chunk = nullptr;
    m_chunkLen = 0;
    m_out.clear();
    m_addrs.clear();
    m_nextAddr = 0;
    if (m_connectAfterLookup) CancelDnsLookup();
    m_connectAfterLookup = false;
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
    m_connectPort = port;
    host = StripBrackets(host);
    TAddress literal;
    if (ParseNumeric(host, literal)) {
        m_addrs = {literal};
        if (connectNext(false)) return;
        // The outcome comes as an event, never from inside Connect.
        const uint64_t gen = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, gen] {
                if (gen == m_generation && m_state == TSocketState::Connecting)
                    connectFailed(m_lastError ? m_lastError : WSAECONNREFUSED);
            },
            Qt::QueuedConnection);
        return;
    }
    m_connectAfterLookup = true;
    startLookup(++m_lookupSerial, host);
}

// Starts connecting to the next address of the host; the write notifier tells the end.
// When no address is left, reports the failure (or only returns false when told not to).
bool TWSocket::connectNext(bool reportFailure) {
    while (m_nextAddr < m_addrs.size()) {
        TAddress a = m_addrs[m_nextAddr++];
        SetPort(a, m_connectPort);
        closeFd();
        m_fd = ::socket(a.sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        m_sent = m_noDelay = false;
        if (m_fd < 0) {
            m_lastError = WinsockErrorFromErrno(errno);
            continue;
        }
        if (!m_readNotifier) {
            m_readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
            m_writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
            m_connectTimer = new QTimer(this);
            m_connectTimer->setSingleShot(true);
            connect(m_readNotifier, &QSocketNotifier::activated, this, &TWSocket::onReadable);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &TWSocket::onWritable);
            connect(m_connectTimer, &QTimer::timeout, this, &TWSocket::onConnectTimeout);
        }
        m_readNotifier->setSocket(m_fd);
        m_writeNotifier->setSocket(m_fd);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&a.sa), a.len) != 0 && errno != EINPROGRESS) {
            m_lastError = WinsockErrorFromErrno(errno);
            ::close(m_fd);
            m_fd = -1;
            continue;
        }
        m_writeNotifier->setEnabled(true);
        m_connectTimer->start(kConnectTimeoutMs);
        return true;
    }
    if (reportFailure) connectFailed(m_lastError ? m_lastError : WSAECONNREFUSED);
    return false;
}

void TWSocket::onConnectTimeout() {
    if (m_state != TSocketState::Connecting) return;
    closeFd();
    m_lastError = WSAETIMEDOUT;
    connectNext(true);
}

void TWSocket::connectFailed(int error) { socksFail(error); }

void TWSocket::onConnected() {
    if (m_state != TSocketState::Connecting) return;
    m_connectTimer->stop();
    m_readNotifier->setEnabled(true);
    if (!m_out.empty()) m_writeNotifier->setEnabled(true);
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
    if (m_state == TSocketState::Connected && available() > 0) fireDataAvailable();
}

// ---- SOCKS ----------------------------------------------------------------

void TWSocket::startSocks() {
    std::string out;
    if (m_socks4) {
        in_addr ip{};
        const bool numeric = ::inet_pton(AF_INET, m_targetHost.c_str(), &ip) == 1;
        if (!numeric && !m_socks4a) {
            m_socks = SocksPhase::Resolve;
            startLookup(++m_lookupSerial, m_targetHost);
            return;
        }
        out += char(4);
        out += char(1);
        out += char(m_targetPort >> 8);
        out += char(m_targetPort & 0xFF);
        uint32_t v4 = numeric ? ntohl(ip.s_addr) : 1u;  // 0.0.0.1 asks the server to resolve (4A)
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
    writeRaw(out.data(), out.size());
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
        const size_t avail = available();
        if (m_socks4) {
            if (m_socks != SocksPhase::Request || avail < 8) return;
            char r[8];
            std::memcpy(r, m_in.data() + m_inPos, 8);
            consumed(8);
            if (r[0] != 0 && r[0] != 4) return socksFail(socksVersionError);
            const unsigned char cd = static_cast<unsigned char>(r[1]);
            if (cd == 90) return socksDone();
            return socksFail(cd == 92 || cd == 93 ? socksIdentdFailed : socksRejectedOrFailed);
        }
        switch (m_socks) {
        case SocksPhase::Greeting: {
            if (avail < 2) return;
            char r[2];
            std::memcpy(r, m_in.data() + m_inPos, 2);
            consumed(2);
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
                writeRaw(out.data(), out.size());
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
            std::memcpy(r, m_in.data() + m_inPos, 2);
            consumed(2);
            if (r[1] != 0) return socksFail(socksAuthenticationFailed);
            m_socks = SocksPhase::Request;
            break;
        }
        case SocksPhase::Request: {
            if (avail < 5) return;
            char h[5];
            std::memcpy(h, m_in.data() + m_inPos, 5);
            const unsigned char atyp = static_cast<unsigned char>(h[3]);
            size_t need = 0;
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
            consumed(need);
            return socksDone();
        }
        default: return;
        }
        // Greeting accepted without authentication, or authentication passed:
        // ask for the connection to the target.
        std::string out("\x05\x01\x00", 3);
        in_addr ip4{};
        in6_addr ip6{};
        if (::inet_pton(AF_INET, m_targetHost.c_str(), &ip4) == 1) {
            out += char(1);
            out.append(reinterpret_cast<const char*>(&ip4), 4);  // network order already
        } else if (::inet_pton(AF_INET6, StripBrackets(m_targetHost).c_str(), &ip6) == 1) {
            out += char(4);
            out.append(reinterpret_cast<const char*>(&ip6), 16);
        } else {
            if (m_targetHost.size() > 255) return socksFail(socksHostTooLong);
            out += char(3);
            out += char(m_targetHost.size());
            out += m_targetHost;
        }
        out += char(m_targetPort >> 8);
        out += char(m_targetPort & 0xFF);
        writeRaw(out.data(), out.size());
    }
}

// ---- data -----------------------------------------------------------------

void TWSocket::consumed(size_t n) {
    if (m_chunk) {
        m_chunk += n;
        m_chunkLen -= n;
        return;
    }
    m_inPos += n;
    if (m_inPos >= m_in.size()) {
        // A handler that let much pile up once does not keep its room for the session.
        if (m_in.capacity() > kKeepIn)
            std::string().swap(m_in);
        else
            m_in.clear();
        m_inPos = 0;
    } else if (m_inPos > kReadChunk && m_inPos > m_in.size() / 2) {
        m_in.erase(0, m_inPos);
        m_inPos = 0;
    }
}

void TWSocket::writeRaw(const char* data, size_t len) {
    m_out.append(data, len);
    if (m_fd >= 0 && m_state != TSocketState::Connecting) m_writeNotifier->setEnabled(true);
}

void TWSocket::onWritable() {
    if (m_fd < 0) return;
    if (m_state == TSocketState::Connecting) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            m_connectTimer->stop();
            closeFd();
            m_lastError = WinsockErrorFromErrno(err);
            connectNext(true);
            return;
        }
        const uint64_t gen = m_generation;
        onConnected();
        if (gen != m_generation || m_fd < 0) return;
        // What the connected handler queued goes out now, the socket being writable,
        // rather than one loop turn later.
        if (m_out.empty()) {
            m_writeNotifier->setEnabled(false);
            return;
        }
    }
    while (!m_out.empty()) {
        // Nagle's rule holds back a small segment only while data sent before is not yet
        // acknowledged: a session's first send that fits one segment of the smallest size
        // goes at once anyway (a whole GET request), so only what follows needs the option.
        if (!m_noDelay && (m_sent || m_out.size() > kOneSmallSegment)) {
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_noDelay = true;
        }
        m_sent = true;
        const ssize_t n = ::send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // A peer that went away ends the session as its close does.
            if (errno == EPIPE || errno == ECONNRESET) return onDisconnected();
            return onError(WinsockErrorFromErrno(errno));
        }
        m_out.erase(0, size_t(n));
    }
    m_writeNotifier->setEnabled(false);
    if (m_state == TSocketState::Connected) Invoke(OnDataSent, 0);
}

void TWSocket::onReadable() {
    if (m_fd < 0) return;
    const uint64_t gen = m_generation;
    // One chunk at a time, each handed out before the next is read: the input buffer
    // stays about one chunk long however fast the peer sends.
    char chunk[kReadChunk];
    size_t got = 0;
    while (got < kReadPerEvent) {
        const ssize_t n = ::recv(m_fd, chunk, kReadChunk, 0);
        if (n > 0) {
            got += size_t(n);
            // With nothing left over, the handler takes the bytes from the chunk itself.
            keepChunk();
            if (m_state == TSocketState::Connected && m_in.empty()) {
                m_chunk = chunk;
                m_chunkLen = size_t(n);
                fireDataAvailable();
                keepChunk();
            } else {
                m_in.append(chunk, size_t(n));
                if (m_state == TSocketState::SocksHandshake)
                    socksRead();
                else if (m_state == TSocketState::Connected)
                    fireDataAvailable();
            }
            if (gen != m_generation || m_fd < 0) return;
            if (size_t(n) < kReadChunk) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n == 0 || errno == ECONNRESET) {
            // The peer's close (a reset is taken as one, as before).
            m_readNotifier->setEnabled(false);
            onDisconnected();
        } else {
            onError(WinsockErrorFromErrno(errno));
        }
        return;
    }
}

void TWSocket::keepChunk() {
    // Before the chunk goes (or a read nested in a handler appends behind it).
    if (!m_chunk) return;
    const char* const p = m_chunk;
    const size_t n = m_chunkLen;
    m_chunk = nullptr;
    m_chunkLen = 0;
    m_in.assign(p, n);
    m_inPos = 0;
}

void TWSocket::fireDataAvailable() {
    // The handler may take only part of what is there, so keep offering it while the
    // handler makes progress.
    if (m_delivering) return;
    m_delivering = true;
    while (m_state == TSocketState::Connected) {
        const size_t before = available();
        if (before == 0) break;
        if (LineMode && before < size_t(LineLimit) && std::memchr(pending(), '\n', before) == nullptr) break;
        Invoke(OnDataAvailable, 0);
        if (available() == before) break;
    }
    m_delivering = false;
}

size_t TWSocket::takeable(size_t maxLen) const {
    size_t n = std::min(available(), maxLen);
    if (LineMode) {
        const void* eol = std::memchr(pending(), '\n', n);
        if (eol) n = size_t(static_cast<const char*>(eol) - pending()) + 1;
    }
    return n;
}

int TWSocket::Receive(void* buf, int maxLen) {
    if (maxLen <= 0) return 0;
    const size_t n = takeable(size_t(maxLen));
    if (n > 0) std::memcpy(buf, pending(), n);
    consumed(n);
    return int(n);
}

int TWSocket::Receive(void* buf, int maxLen, const char*& data) {
    data = static_cast<const char*>(buf);
    if (maxLen <= 0) return 0;
    const size_t n = takeable(size_t(maxLen));
    // The chunk lives in onReadable's frame, so a Close or reset in the handler leaves
    // these bytes where they are.
    if (m_chunk)
        data = m_chunk;
    else if (n > 0)
        std::memcpy(buf, pending(), n);
    consumed(n);
    return int(n);
}

std::string TWSocket::ReceiveStr() {
    const size_t n = takeable(available());
    std::string s(pending(), n);
    consumed(n);
    return s;
}

int64_t TWSocket::RcvdCount() const { return int64_t(available()); }

int TWSocket::Send(const void* data, int len) {
    if (m_state != TSocketState::Connected || len < 0) return -1;
    if (len == 0) return 0;
    writeRaw(static_cast<const char*>(data), size_t(len));
    return len;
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
    if (m_state == TSocketState::Closed) return;
    if (m_state == TSocketState::Connected) {
        // The peer ended the session: hand out what it sent before the end.
        fireDataAvailable();
        if (m_state == TSocketState::Connected) {
            // What the handler left unread stays readable; the descriptor goes.
            ++m_generation;
            closeFd();
            m_out.clear();
            fireClosed(m_lastError);
        }
        return;
    }
    // Closed during the SOCKS handshake or before connecting.
    const int err = m_state == TSocketState::SocksHandshake ? int(socksProtocolError) : int(WSAECONNRESET);
    socksFail(err);
}

void TWSocket::onError(int error) {
    if (m_state == TSocketState::Connecting || m_state == TSocketState::SocksHandshake) {
        socksFail(error);
        return;
    }
    if (m_state == TSocketState::Connected) {
        m_lastError = error;
        fireDataAvailable();
        if (m_state == TSocketState::Connected) {
            m_state = TSocketState::Closed;
            resetSocket();
            Invoke(OnSessionClosed, m_lastError);
        }
    }
}

}  // namespace plat
