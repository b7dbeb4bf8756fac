/*
 * Implements the session object, which holds the settings its connections start from and can stop
 * its running requests, together with the libcurl setup and error mapping beneath it. A session
 * keeps its state in a shared core guarded by one lock. GetHttpConnection copies context and
 * timeouts out of it into a new connection core, and requests enter themselves in the session's
 * set so that Close can reach them from another thread. Once closed, a session hands out no more
 * connections.
 */
#include "platform/inet/InternetSession.h"

#include "platform/inet/HttpConnection.h"
#include "platform/inet/InetCore.h"
#include "platform/inet/InetUrl.h"

#include <cctype>
#include <cstring>
#include <mutex>

namespace plat::inet {

namespace detail {

// libcurl's global setup must finish before other calls into it and is not thread-safe in every
// build, so call_once makes competing threads wait for a single run.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Several libcurl codes share one session error. Certificate failures arrive under a single code,
// so their cause is read from the error text; a null buffer counts as an empty text.
DWORD InternetErrorFromCurl(CURLcode code, const char* errorBuffer) {
    const std::string text = errorBuffer ? errorBuffer : "";
    switch (code) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:  // also a reply without a status line (HTTP/0.9)
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_PEER_FAILED_VERIFICATION:
        // The first match decides, and the comparison is case-sensitive. "unable to get local
        // issuer certificate" passes the name, date and revocation tests and gives
        // ERROR_INTERNET_INVALID_CA; wording that matches nothing gives the general
        // ERROR_INTERNET_SEC_CERT_ERRORS.
        if (text.find("subject") != std::string::npos || text.find("match") != std::string::npos) {
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        }
        if (text.find("expired") != std::string::npos || text.find("not yet valid") != std::string::npos) {
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        }
        if (text.find("revoked") != std::string::npos) {
            return ERROR_INTERNET_SEC_CERT_REVOKED;
        }
        if (text.find("issuer") != std::string::npos || text.find("self-signed") != std::string::npos ||
            text.find("self signed") != std::string::npos) {
            return ERROR_INTERNET_INVALID_CA;
        }
        return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
    }
}

// The set holds plain pointers and does not own the requests. A request must be unregistered
// before it is destroyed, because Close follows these pointers while it holds the same lock.
void SessionCore::Register(RequestCore* r) {
    std::lock_guard<std::mutex> g(lock);
    requests.insert(r);
}

void SessionCore::Unregister(RequestCore* r) {
    std::lock_guard<std::mutex> g(lock);
    requests.erase(r);
}

// Either handle may be null if libcurl cannot create it. The constructor does not throw for that;
// GetHttpConnection checks both.
ConnectionCore::ConnectionCore() {
    EnsureCurl();
    multi = curl_multi_init();
    easy = curl_easy_init();
}

ConnectionCore::~ConnectionCore() {
    // The easy handle goes before the multi handle, the order libcurl asks for.
    if (easy) {
        curl_easy_cleanup(easy);
    }
    if (multi) {
        curl_multi_cleanup(multi);
    }
    std::fill(password.begin(), password.end(), '\0');
}

}  // namespace detail

namespace {

// "http=host:port", "http://host:port" or "host:port" to libcurl's "host:port" form.
std::string ProxyForCurl(std::string name) {
    const size_t space = name.find_first_of(" ;");
    if (space != std::string::npos) {
        name.erase(space);
    }
    if (name.compare(0, 5, "http=") == 0) {
        name.erase(0, 5);
    }
    return name;
}

std::string BypassForCurl(const std::string& list) {
    std::string out, item;
    auto flush = [&] {
        if (item == "<local>") {
            item = "localhost,127.0.0.1,::1";
        }
        if (!item.empty()) {
            out += (out.empty() ? "" : ",") + item;
        }
        item.clear();
    };
    for (char c : list) {
        if (c == ';' || c == ',' || c == ' ' || c == '\t') {
            flush();
        } else {
            item += c;
        }
    }
    // The last item has no separator after it, so it is still waiting here.
    flush();
    return out;
}

// Colons are allowed so that a bare IPv6 address gets through to the bracketing step in
// GetHttpConnection.
bool ValidServerName(const std::string& s) {
    if (s.empty() || s.size() > 255) {
        return false;
    }
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F || std::strchr("/\\?#@<>\"'`{}|^%", c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CInternetSession::CInternetSession(const std::string& agent, DWORD_PTR context, DWORD accessType,
                                   const std::string& proxyName, const std::string& proxyBypass, DWORD flags)
    : core_(std::make_shared<detail::SessionCore>()) {
    detail::EnsureCurl();
    core_->agent = agent;
    core_->context = context;
    core_->accessType = accessType;
    core_->proxy = ProxyForCurl(proxyName);
    core_->bypass = BypassForCurl(proxyBypass);
    core_->flags = flags;
    // The offline switch is recorded at creation: turning it off later does not clear this flag,
    // so the session stays offline.
    if (InternetQueryConnectedState() & INTERNET_STATE_DISCONNECTED_BY_USER) {
        core_->flags |= INTERNET_FLAG_OFFLINE;
    }
}

CInternetSession::~CInternetSession() { Close(); }

// The send options share one value, as do the receive options, so setting either name changes
// both. Connections receive a copy when they are made, and a later change does not alter that
// copy.
bool CInternetSession::SetOption(DWORD option, DWORD value) {
    std::lock_guard<std::mutex> g(core_->lock);
    auto& t = core_->timeouts;
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: t.connectMs = value; return true;
    case INTERNET_OPTION_CONNECT_RETRIES: t.connectRetries = value; return true;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: t.sendMs = value; return true;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: t.receiveMs = value; return true;
    default: return false;
    }
}

bool CInternetSession::QueryOption(DWORD option, DWORD& value) const {
    std::lock_guard<std::mutex> g(core_->lock);
    const auto& t = core_->timeouts;
    switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT: value = t.connectMs; return true;
    case INTERNET_OPTION_CONNECT_RETRIES: value = t.connectRetries; return true;
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: value = t.sendMs; return true;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: value = t.receiveMs; return true;
    // This value belongs to the whole process, not the session; SetOption does not accept it.
    case INTERNET_OPTION_CONNECTED_STATE: value = InternetQueryConnectedState(); return true;
    default: return false;
    }
}

std::unique_ptr<CHttpConnection> CInternetSession::GetHttpConnection(const std::string& server,
                                                                     INTERNET_PORT port,
                                                                     const std::string& user,
                                                                     const std::string& password) {
    // Without flags, port 443 is what makes the connection secure; port 0 ends up as 80.
    return GetHttpConnection(server, DWORD{0}, port, user, password);
}

std::unique_ptr<CHttpConnection> CInternetSession::GetHttpConnection(const std::string& server, DWORD flags,
                                                                     INTERNET_PORT port,
                                                                     const std::string& user,
                                                                     const std::string& password) {
    DWORD_PTR context;
    detail::Timeouts timeouts;
    {
        // Everything needed from the session is copied in one short lock. If the session is
        // closed, the throw releases the lock on its way out.
        std::lock_guard<std::mutex> g(core_->lock);
        context = core_->context;
        timeouts = core_->timeouts;
        if (core_->closed) {
            ThrowInternetException(context, ERROR_INTERNET_SHUTDOWN);
        }
    }
    std::string host = server;
    const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
    if (!bracketed && !ValidServerName(host)) {
        ThrowInternetException(context, ERROR_INTERNET_INVALID_URL);
    }
    // The port must come in its own argument, since any colon here marks the name as an address:
    // "::1" becomes "[::1]". Servers from AfxParseURL already carry brackets and are not wrapped
    // again.
    if (!bracketed && host.find(':') != std::string::npos) {
        host = "[" + host + "]";  // a bare IPv6 address
    }
    auto core = std::make_shared<detail::ConnectionCore>();
    if (!core->multi || !core->easy) {
        ThrowInternetException(context, ERROR_INTERNET_OUT_OF_HANDLES);
    }
    core->session = core_;
    core->server = host;
    // Must be settled before the port, whose default depends on it: the secure flag with port 0
    // gives 443, and with 8443 it keeps 8443.
    core->secure = (flags & INTERNET_FLAG_SECURE) != 0 || port == INTERNET_DEFAULT_HTTPS_PORT;
    core->port = port != 0 ? port : (core->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    core->user = user;
    core->password = password;
    core->context = context;
    core->timeouts = timeouts;
    return std::unique_ptr<CHttpConnection>(new CHttpConnection(std::move(core)));
}

// Does not wait for the requests or free them, and may be called again, as the destructor does.
// Holding the lock keeps requests from unregistering during the loop.
void CInternetSession::Close() {
    std::lock_guard<std::mutex> g(core_->lock);
    core_->closed = true;
    for (detail::RequestCore* r : core_->requests) {
        // The mark is set before the wakeup so that a thread leaving its wait can find it.
        // curl_multi_wakeup is the libcurl multi call meant for use from another thread.
        r->aborted = true;
        if (r->conn && r->conn->multi) {
            curl_multi_wakeup(r->conn->multi);
        }
    }
}

DWORD_PTR CInternetSession::GetContext() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->context;
}

std::string CInternetSession::GetAgent() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return core_->agent;
}

// Reads the process state as well as the session's own flag, so a session made online counts as
// offline for as long as the switch is on.
bool CInternetSession::IsOffline() const {
    std::lock_guard<std::mutex> g(core_->lock);
    return (core_->flags & INTERNET_FLAG_OFFLINE) != 0 ||
           (InternetQueryConnectedState() & INTERNET_STATE_DISCONNECTED_BY_USER) != 0;
}

// Replaces the earlier prompt under the lock, so that code reading it under the same lock sees
// either the old one or the new one whole.
void CInternetSession::SetCredentialPrompt(CredentialPrompt prompt) {
    std::lock_guard<std::mutex> g(core_->lock);
    core_->prompt = std::move(prompt);
}

}  // namespace plat::inet
