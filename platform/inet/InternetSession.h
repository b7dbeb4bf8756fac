#pragma once
// The Internet session: the agent text, the proxy settings, the offline flag and the
// time-outs that every connection made on it takes over. Requests run over libcurl with
// redirects off (callers follow them themselves) and certificate checks on.
//
// Threads: a session may be shared by several threads; each thread makes its own
// connections (GetHttpConnection is safe to call at once from many threads). A connection
// and its requests belong to the thread that uses them; only CHttpFile::Abort and
// CInternetSession::Close may be called from another thread, and they end any wait of the
// requests concerned with ERROR_INTERNET_OPERATION_CANCELLED.
//
// Trusted authorities: the system's. The environment setting INET_CA_BUNDLE names a PEM
// file of further authorities to trust (tests point it at their own authority); it is
// read when a request is sent.
//
// Proxy: PRE_CONFIG_INTERNET_ACCESS takes the system's settings, which here are the
// http_proxy, https_proxy and no_proxy environment settings; loopback servers are always
// reached directly. INTERNET_OPEN_TYPE_PROXY takes "host:port" (or "http=host:port") and a
// bypass list separated by ";", "," or blanks, where "<local>" means the loopback names.
#include "platform/inet/InetError.h"

#include <functional>
#include <memory>
#include <string>

namespace plat::inet {

class CHttpConnection;

namespace detail {
struct SessionCore;
}

inline constexpr DWORD PRE_CONFIG_INTERNET_ACCESS = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

// Session and request flags.
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_RAW_DATA = 0x40000000;
inline constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
inline constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr DWORD INTERNET_FLAG_OFFLINE = 0x01000000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTH = 0x00040000;
inline constexpr DWORD INTERNET_FLAG_CACHE_IF_NET_FAIL = 0x00010000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000;  // not honoured
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000;    // not honoured
inline constexpr DWORD INTERNET_FLAG_HYPERLINK = 0x00000400;
inline constexpr DWORD INTERNET_FLAG_NO_UI = 0x00000200;
inline constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

// Options (SetOption/QueryOption). Time-outs are in milliseconds. A receive time-out of 0
// means no limit; a connect time-out of 0 means libcurl's own (300 s). The send time-outs
// are kept for callers that set them; requests here carry no bodies worth timing.
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
inline constexpr DWORD INTERNET_OPTION_CONNECT_RETRIES = 3;
inline constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
inline constexpr DWORD INTERNET_OPTION_DATA_SEND_TIMEOUT = 7;
inline constexpr DWORD INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;
inline constexpr DWORD INTERNET_OPTION_CONNECTED_STATE = 50;

// What a credentials prompt is asked for after a 401 or 407 reply (CHttpFile::ErrorDlg).
struct CredentialRequest {
    std::string server;
    INTERNET_PORT port = 0;
    bool proxy = false;    // 407: the proxy asks
    std::string realm;     // from the challenge, printable characters only, at most 256
    bool refused = false;  // this request carried an answer already, and was refused again
    std::string user;      // the user name of that refused answer, for the prompt to offer again
};

// Answers a CredentialRequest: true with user and password to send the request again.
using CredentialPrompt =
    std::function<bool(const CredentialRequest&, std::string& user, std::string& password)>;

class CInternetSession {
  public:
    // agent: the default "User-Agent" (none when empty). context: handed to exceptions.
    // flags: INTERNET_FLAG_OFFLINE makes every request fail with ERROR_FILE_NOT_FOUND; so
    // does the process-wide offline state (InternetSetConnectedState).
    explicit CInternetSession(const std::string& agent = {}, DWORD_PTR context = 1,
                              DWORD accessType = PRE_CONFIG_INTERNET_ACCESS,
                              const std::string& proxyName = {}, const std::string& proxyBypass = {},
                              DWORD flags = 0);
    virtual ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // Connections made afterwards take the new value. False for an unknown option.
    bool SetOption(DWORD option, DWORD value);
    bool QueryOption(DWORD option, DWORD& value) const;

    // A connection to server:port; nothing goes over the network until a request is sent.
    // Port 0 means 80, or 443 with INTERNET_FLAG_SECURE; port 443 alone also means HTTPS.
    // Names other than plain ASCII host names and IP addresses (bare or bracketed IPv6) are
    // refused; an international name must come in its ASCII (punycode) form.
    // User and password, when given, are sent as Basic credentials with every request.
    // Throws CInternetException: ERROR_INTERNET_INVALID_URL for an empty or malformed
    // server, ERROR_INTERNET_SHUTDOWN after Close.
    std::unique_ptr<CHttpConnection> GetHttpConnection(const std::string& server, INTERNET_PORT port = 0,
                                                       const std::string& user = {},
                                                       const std::string& password = {});
    std::unique_ptr<CHttpConnection> GetHttpConnection(const std::string& server, DWORD flags,
                                                       INTERNET_PORT port, const std::string& user = {},
                                                       const std::string& password = {});

    // Ends every open request of the session (any thread) and refuses new connections.
    void Close();

    DWORD_PTR GetContext() const;
    std::string GetAgent() const;
    bool IsOffline() const;  // the session's flag or the process-wide offline state

    // The prompt CHttpFile::ErrorDlg asks (none: ErrorDlg answers ERROR_CANCELLED).
    void SetCredentialPrompt(CredentialPrompt prompt);

  private:
    std::shared_ptr<detail::SessionCore> core_;
};

}  // namespace plat::inet
