/*
 * Carries one HTTP request from its headers to the last body byte on top of libcurl's multi
 * interface. SendRequest configures the easy handle and pumps the transfer until the reply header
 * is complete; Read then pumps it further whenever its buffer is empty. During the pumping libcurl
 * calls OnHeader and OnBody, which fill the shared RequestCore that the query and read methods
 * look at. Errors found in a callback are stored there and thrown once libcurl has returned. Abort
 * may come from another thread, so it sets a flag and wakes the waiting pump.
 */
#include "platform/inet/HttpFile.h"

#include "platform/inet/InetCore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat::inet {

namespace {

using Clock = std::chrono::steady_clock;
using detail::RequestCore;

// Header names of the query levels; null where a level is not a header.
const char* const kLevelNames[HTTP_QUERY_MAX + 1] = {"Mime-Version",
                                                     "Content-Type",
                                                     "Content-Transfer-Encoding",
                                                     "Content-ID",
                                                     "Content-Description",
                                                     "Content-Length",
                                                     "Content-Language",
                                                     "Allow",
                                                     "Public",
                                                     "Date",
                                                     "Expires",
                                                     "Last-Modified",
                                                     "Message-ID",
                                                     "URI",
                                                     "Derived-From",
                                                     "Cost",
                                                     "Link",
                                                     "Pragma",
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     nullptr,
                                                     "Connection",
                                                     "Accept",
                                                     "Accept-Charset",
                                                     "Accept-Encoding",
                                                     "Accept-Language",
                                                     "Authorization",
                                                     "Content-Encoding",
                                                     "Forwarded",
                                                     "From",
                                                     "If-Modified-Since",
                                                     "Location",
                                                     "Orig-URI",
                                                     "Referer",
                                                     "Retry-After",
                                                     "Server",
                                                     "Title",
                                                     "User-Agent",
                                                     "WWW-Authenticate",
                                                     "Proxy-Authenticate",
                                                     "Accept-Ranges",
                                                     "Set-Cookie",
                                                     "Cookie",
                                                     nullptr,
                                                     "Refresh",
                                                     "Content-Disposition",
                                                     "Age",
                                                     "Cache-Control",
                                                     "Content-Base",
                                                     "Content-Location",
                                                     "Content-MD5",
                                                     "Content-Range",
                                                     "ETag",
                                                     "Host",
                                                     "If-Match",
                                                     "If-None-Match",
                                                     "If-Range",
                                                     "If-Unmodified-Since",
                                                     "Max-Forwards",
                                                     "Proxy-Authorization",
                                                     "Range",
                                                     "Transfer-Encoding",
                                                     "Upgrade",
                                                     "Vary",
                                                     "Via",
                                                     "Warning",
                                                     "Expect",
                                                     "Proxy-Connection",
                                                     "Unless-Modified-Since"};
// kLevelNames has no header name at this level; asked about the request, QueryInfo answers it with
// the verb.
constexpr DWORD kRequestMethodLevel = 45;
constexpr DWORD kLevelMask = 0x0FFFFFFF;

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter b.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Zero needs its own test: strchr also finds the terminating null of the list and would accept it
// as a token character.
bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

std::string Trim(const std::string& s) {
    // Once one character that is not blank is found, the search from the end must succeed too, so
    // the length cannot underflow.
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return {};
    }
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// An empty text is refused explicitly, since all_of holds for an empty range. Signs and blanks are
// refused as well, so callers trim first.
bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Control characters of a reply header value become blanks (a tab stays).
std::string CleanValue(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

[[noreturn]] void Fail(RequestCore& r, DWORD error, std::string detail = {});

// Takes the transfer out of the multi handle if it is in there, so calling it twice does no harm.
// The connection's count goes down with it; CHttpConnection::Close relies on that count before it
// replaces the multi handle.
void Detach(RequestCore& r) {
    if (r.inMulti) {
        curl_multi_remove_handle(r.conn->multi, r.easy);
        r.inMulti = false;
        --r.conn->inMulti;
    }
}

// A failed request stays failed: later reads throw the same error at once.
void Fail(RequestCore& r, DWORD error, std::string detail) {
    Detach(r);
    // With done set, Pump does not run the transfer again, and ThrowEnd finds failError when the
    // next Read comes.
    r.done = true;
    r.failError = error;
    r.failDetail = detail;
    ThrowInternetException(r.context, error, std::move(detail));
}

// libcurl calls this once per header line, with the line end included. Returning anything but len
// stops the transfer; failError is set before that, so the real cause is reported and not
// libcurl's general write error.
size_t OnHeader(char* p, size_t size, size_t n, void* ud) {
    auto& r = *static_cast<RequestCore*>(ud);
    const size_t len = size * n;
    r.lastActivity = Clock::now();
    if (r.aborted) {
        r.failError = ERROR_INTERNET_OPERATION_CANCELLED;
        return 0;
    }
    std::string line(p, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    if (r.headersDone) {
        return len;  // trailers of a chunked body: not part of the reply header
    }
    // Both counts run on across 1xx replies, as a new status line does not reset them. An endless
    // row of interim replies therefore reaches the limit too.
    r.headerBytes += len;
    if (++r.headerLines > CHttpFile::kMaxReplyHeaderLines ||
        r.headerBytes > CHttpFile::kMaxReplyHeaderBytes) {
        r.failError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        r.failDetail = "reply header too large";
        return 0;
    }
    if (line.compare(0, 5, "HTTP/") == 0) {
        // A status line starts a reply header (a 1xx reply is followed by the real one).
        r.rawLines.clear();
        r.replyHeaders.clear();
        // In "HTTP/1.1 404 Not Found" the blank is at 8, the code is the three characters from 9,
        // position 12 must be a blank and the text starts at 13. A line that ends right after the
        // code passes with an empty text. Without a blank the code is empty, so the check fails
        // before sp is used in a sum.
        const size_t sp = line.find(' ');
        const std::string code = sp == std::string::npos ? std::string() : line.substr(sp + 1, 3);
        if (!AllDigits(code) || code.size() != 3 || (line.size() > sp + 4 && line[sp + 4] != ' ')) {
            r.failError = ERROR_HTTP_INVALID_SERVER_RESPONSE;
            r.failDetail = "bad status line";
            return 0;
        }
        r.httpVersion = line.substr(0, sp);
        r.status = std::atoi(code.c_str());
        r.statusText = line.size() > sp + 5 ? CleanValue(line.substr(sp + 5)) : std::string();
        r.rawLines.push_back(CleanValue(line));
        return len;
    }
    if (line.empty()) {
        // A blank line ends the header just for a final status. After "100 Continue" headersDone
        // stays false and the next status line starts over; a blank line before any status line is
        // ignored.
        if (r.status >= 200 || r.status == 0) {
            r.headersDone = r.status != 0;
        }
        return len;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !r.replyHeaders.empty()) {
        // An obsolete folded line continues the value before it.
        r.replyHeaders.back().second += " " + CleanValue(Trim(line));
        r.rawLines.push_back(CleanValue(line));
        return len;
    }
    r.rawLines.push_back(CleanValue(line));
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        return len;  // not a header line; kept in the raw text only
    }
    const std::string name = line.substr(0, colon);
    // A name with other characters, such as a blank before the colon, stays out of replyHeaders,
    // though its line is already in the raw text.
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
        return len;
    }
    r.replyHeaders.emplace_back(name, CleanValue(Trim(line.substr(colon + 1))));
    return len;
}

constexpr size_t kBodyRoom = CHttpFile::kMaxBufferedBody + CURL_MAX_WRITE_SIZE;

// Appends to the buffer that Read empties. The unread bytes are those from bodyPos to the end of
// body; the bytes before bodyPos have been handed out already.
size_t OnBody(char* p, size_t size, size_t n, void* ud) {
    auto& r = *static_cast<RequestCore*>(ud);
    const size_t len = size * n;
    r.lastActivity = Clock::now();
    if (r.aborted) {
        r.failError = ERROR_INTERNET_OPERATION_CANCELLED;
        // The result has to differ from len to stop the transfer, so an empty write is answered
        // with 1 where 0 would mean success.
        return len == 0 ? 1 : 0;
    }
    // A full buffer pauses the transfer, and libcurl delivers the same bytes again after Read
    // resumes it. An empty buffer takes a write of whatever size, or a write above the limit would
    // be paused for ever.
    if (r.Buffered() > 0 && r.Buffered() + len > CHttpFile::kMaxBufferedBody) {
        r.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // With everything read the buffer starts again at the front, which costs no copy and keeps its
    // capacity.
    if (r.bodyPos == r.body.size()) {
        r.body.clear();
        r.bodyPos = 0;
    }
    // Room for what may be held ahead of the reader and one more write, made once: a buffer
    // grown step by step copies the body again at every step. What was read goes only when
    // the room is needed.
    if (r.body.capacity() < kBodyRoom) r.body.reserve(kBodyRoom);
    if (r.bodyPos > 0 && r.body.size() + len > r.body.capacity()) {
        r.body.erase(0, r.bodyPos);
        r.bodyPos = 0;
    }
    r.body.append(p, len);
    return len;
}

// The multi handle is shared by the requests of a connection, so a message fetched here may belong
// to another request than the one being pumped. Messages are handed out once, which is why each
// result is stored with its owner.
void CollectDone(CURLM* multi) {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
        if (m->msg != CURLMSG_DONE) {
            continue;
        }
        RequestCore* owner = nullptr;
        // The owner is the RequestCore that Configure set as CURLOPT_PRIVATE.
        curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&owner));
        if (owner) {
            owner->done = true;
            owner->result = m->data.result;
        }
    }
}

// Runs the transfer until ready() holds or it ends; throws on a cancel or when the peer
// stays silent beyond the receive time-out (connecting has libcurl's own time-out).
template <class Ready>
void Pump(RequestCore& r, Ready ready) {
    // Idle time counts from here at the earliest. A caller that pauses for a minute between two
    // reads would otherwise time out at once, because lastActivity is a minute old.
    const auto waitStart = Clock::now();
    while (!ready() && !r.done) {
        if (r.aborted) {
            Fail(r, ERROR_INTERNET_OPERATION_CANCELLED);
        }
        int running = 0;
        const CURLMcode mc = curl_multi_perform(r.conn->multi, &running);
        if (mc != CURLM_OK) {
            Fail(r, ERROR_INTERNET_INTERNAL_ERROR, curl_multi_strerror(mc));
        }
        CollectDone(r.conn->multi);
        // Checked again before the poll, since the transfer may just have brought what was wanted
        // and waiting would only delay the caller.
        if (ready() || r.done) {
            break;
        }
        if (r.aborted) {
            Fail(r, ERROR_INTERNET_OPERATION_CANCELLED);
        }
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(r.easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        const auto now = Clock::now();
        long waitMs = 100;
        // The pretransfer time stays zero until the connection and its handshakes are done, so the
        // receive time-out does not cut into connecting. A receiveMs of 0 switches this time-out
        // off.
        if (pretransfer > 0 && r.timeouts.receiveMs > 0) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  now - std::max(r.lastActivity, waitStart))
                                  .count();
            if (idle >= static_cast<long long>(r.timeouts.receiveMs)) {
                Fail(r, ERROR_INTERNET_TIMEOUT);
            }
            // The wait ends when the time-out is due: with receiveMs 30000 and 29960 ms idle it is
            // 40 ms instead of 100.
            waitMs = std::min<long>(waitMs, static_cast<long>(r.timeouts.receiveMs - idle));
        }
        // Abort's wakeup ends this wait early. At least 1 ms is asked for, so a nearly expired
        // time-out does not turn the loop into a busy one.
        curl_multi_poll(r.conn->multi, nullptr, 0, static_cast<int>(std::max<long>(waitMs, 1)), nullptr);
    }
}

bool IsLoopback(const std::string& host) {
    return SameName(host, "localhost") || host.compare(0, 4, "127.") == 0 || host == "[::1]";
}

// The pointers are set to null afterwards because Configure, Close and the destructor all come
// through here, often for the same request.
void FreeLists(RequestCore& r) {
    curl_slist_free_all(r.serverHeaders);
    curl_slist_free_all(r.proxyHeaders);
    r.serverHeaders = r.proxyHeaders = nullptr;
}

// Clears what an earlier send left behind, but keeps the verb, headers, post data and credentials,
// so a repeated send asks the same thing again. The aborted flag stays as well: a cancel between
// two attempts is not lost.
void ResetReply(RequestCore& r) {
    r.headersDone = r.done = r.paused = false;
    r.result = CURLE_OK;
    r.failError = 0;
    r.connectFailure = ConnectFailure::None;
    r.failDetail.clear();
    r.status = 0;
    r.httpVersion.clear();
    r.statusText.clear();
    r.rawLines.clear();
    r.replyHeaders.clear();
    r.headerBytes = r.headerLines = 0;
    r.body.clear();
    r.bodyPos = 0;
    r.head.clear();
    r.consumed = r.position = 0;
    r.errorBuffer[0] = '\0';
}

void Configure(RequestCore& r) {
    CURL* e = r.easy;
    const auto& c = *r.conn;
    // The reset drops the options of an earlier send or an earlier borrower of the handle,
    // including their pointers. It comes before FreeLists so that the handle no longer refers to
    // the lists being freed.
    curl_easy_reset(e);
    FreeLists(r);
    std::string agent;
    DWORD access;
    std::string proxy, bypass;
    {
        // The settings are copied under the lock and used after it is released, so another thread
        // may change the session meanwhile.
        std::lock_guard<std::mutex> g(r.session->lock);
        agent = r.session->agent;
        access = r.session->accessType;
        proxy = r.session->proxy;
        bypass = r.session->bypass;
    }
    const std::string url =
        std::string(c.secure ? "https://" : "http://") + c.server + ":" + std::to_string(c.port) + r.object;
    // libcurl copies string options, so url and the other local strings may go when this function
    // returns. The error buffer and the header lists are not copied and have to live as long as
    // the transfer, which is why they belong to r.
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &r);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // the callers follow redirects themselves
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, r.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.errorBuffer);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeouts.connectMs));
    // Without this the proxy's own "200" to a CONNECT would reach OnHeader and be taken for the
    // server's reply.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("INET_CA_BUNDLE"); ca && *ca) {
        curl_easy_setopt(e, CURLOPT_CAINFO, ca);
    }
    if (!agent.empty()) {
        curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    }
    if (!r.referer.empty()) {
        curl_easy_setopt(e, CURLOPT_REFERER, r.referer.c_str());
    }
    if (r.verb == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.verb == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes; without it
        // libcurl would stop at the first zero byte of the data.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.postData.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, r.postData.c_str());
    }
    // An empty proxy string turns proxies off, even those named in environment variables. With
    // INTERNET_OPEN_TYPE_PRECONFIG and a host that is not loopback the option stays unset, and
    // libcurl looks at the environment.
    if (access == INTERNET_OPEN_TYPE_DIRECT ||
        (access == INTERNET_OPEN_TYPE_PRECONFIG && IsLoopback(c.server))) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    } else if (access == INTERNET_OPEN_TYPE_PROXY) {
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
        if (!bypass.empty()) {
            curl_easy_setopt(e, CURLOPT_NOPROXY, bypass.c_str());
        }
    }
    // User and password are chosen as a pair, both by whether the request has a user, so a user
    // given for this request is not sent with the connection's password.
    const std::string& user = !r.user.empty() ? r.user : c.user;
    const std::string& password = !r.user.empty() ? r.password : c.password;
    if (!user.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, password.c_str());
    }
    if (!r.proxyUser.empty()) {
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
    }
    // Proxy headers go to the proxy only, never to the server at the end of a tunnel.
    for (const auto& [name, value] : r.headers) {
        // libcurl reads "Name:" without a value as an order to leave that header out; "Name;"
        // sends it with an empty value.
        const std::string line = name + (value.empty() ? ";" : ": " + value);
        const bool forProxy = SameName(name, "Proxy-Authorization") || SameName(name, "Proxy-Connection");
        curl_slist*& list = forProxy ? r.proxyHeaders : r.serverHeaders;
        list = curl_slist_append(list, line.c_str());
    }
    if (r.verb == "POST") {
        // Here the form without a value is wanted: it keeps libcurl from adding "Expect:
        // 100-continue" and waiting for an interim reply before a larger body.
        r.serverHeaders = curl_slist_append(r.serverHeaders, "Expect:");
    }
    // Set after the loop because the first append creates the list, and its start is not known
    // before.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.serverHeaders);
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, r.proxyHeaders);
}

// A detail stored by a callback comes first. Otherwise libcurl's message is used for TLS and
// certificate errors, and other errors get no detail.
std::string DetailFor(const RequestCore& r, DWORD error) {
    if (!r.failDetail.empty()) {
        return r.failDetail;
    }
    const bool tls =
        (error >= ERROR_INTERNET_SEC_CERT_DATE_INVALID && error <= ERROR_INTERNET_SEC_CERT_ERRORS) ||
        error == ERROR_INTERNET_SECURITY_CHANNEL_ERROR || error == ERROR_INTERNET_SEC_CERT_REVOKED;
    return tls ? std::string(r.errorBuffer) : std::string();
}

// Whether a failed send never had a connection: a refusal, an unknown name or a connect
// time-out, or a network that is unreachable from here.
ConnectFailure ConnectFailureOf(RequestCore& r, DWORD error) {
    if (error != ERROR_INTERNET_CANNOT_CONNECT && error != ERROR_INTERNET_NAME_NOT_RESOLVED &&
        error != ERROR_INTERNET_TIMEOUT) {
        return ConnectFailure::None;
    }
    // A connect time above zero means the TCP connection was made, so an error such as a time-out
    // came later and is not a connect failure.
    curl_off_t connected = 0;
    curl_easy_getinfo(r.easy, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected > 0) {
        return ConnectFailure::None;
    }
    long osError = 0;
    curl_easy_getinfo(r.easy, CURLINFO_OS_ERRNO, &osError);
    return osError == ENETUNREACH || osError == ENETDOWN ? ConnectFailure::Network : ConnectFailure::Server;
}

// Returns normally when the transfer ended well, so a caller still has to report the end of the
// body itself. An error stored by a callback outranks libcurl's result, which would just say that
// the callback refused the data.
void ThrowEnd(RequestCore& r) {
    const DWORD error = r.failError ? r.failError : detail::InternetErrorFromCurl(r.result, r.errorBuffer);
    if (error != 0) {
        Fail(r, error, DetailFor(r, error));
    }
}

void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

// The realm of a Basic challenge, printable characters only.
std::string RealmOf(const std::string& challenge) {
    // The search runs on a lowercase copy of equal length, so its position also fits the original,
    // from which the realm is taken with its case kept.
    std::string lower = challenge;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    size_t at = lower.find("realm=");
    if (at == std::string::npos) {
        return {};
    }
    at += 6;
    std::string realm;
    // Basic realm="Site A", charset="UTF-8" gives Site A: a quoted realm ends at the next quote,
    // an unquoted one at a comma or blank. At most 256 characters are kept.
    const bool quoted = at < challenge.size() && challenge[at] == '"';
    for (size_t i = at + (quoted ? 1 : 0); i < challenge.size() && realm.size() < 256; ++i) {
        const char c = challenge[i];
        if (quoted ? c == '"' : (c == ',' || c == ' ')) {
            break;
        }
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            realm += c;
        }
    }
    return realm;
}

}  // namespace

detail::RequestCore::~RequestCore() { FreeLists(*this); }

CHttpFile::CHttpFile(std::shared_ptr<detail::RequestCore> core) : core_(std::move(core)) {}

CHttpFile::~CHttpFile() { Close(); }

bool CHttpFile::AddRequestHeaders(const std::string& text, DWORD modifiers) {
    // Lines are collected here first and applied after the last one has passed, so a false return
    // leaves the request's headers as they were. Blank lines are skipped, and an empty text
    // succeeds without adding anything.
    detail::HeaderList parsed;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            return false;
        }
        const std::string name = line.substr(0, colon);
        const std::string value = Trim(line.substr(colon + 1));
        if (!std::all_of(name.begin(), name.end(),
                         [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
            return false;
        }
        // A carriage return inside a line is refused here as well; just one directly before the
        // line feed was taken off above.
        for (unsigned char c : value) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) {
                return false;
            }
        }
        parsed.emplace_back(name, value);
    }
    auto& headers = core_->headers;
    for (auto& [name, value] : parsed) {
        // A named copy: clang before 16 does not let a lambda capture a structured binding.
        const std::string& wanted = name;
        auto it = std::find_if(headers.begin(), headers.end(),
                               [&](const auto& h) { return SameName(h.first, wanted); });
        const bool exists = it != headers.end();
        // The flags are tested in this order, so REPLACE wins over the rest. REPLACE alone changes
        // or, with an empty value, removes an existing header; together with ADD it also creates a
        // missing one. Without any of the tested flags a second header of the same name is
        // appended.
        if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
            if (exists) {
                if (value.empty()) {
                    headers.erase(it);
                } else {
                    it->second = value;
                }
            } else if (modifiers & HTTP_ADDREQ_FLAG_ADD) {
                headers.emplace_back(name, value);
            }
        } else if (modifiers & HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA) {
            if (exists) {
                it->second += ", " + value;
            } else {
                headers.emplace_back(name, value);
            }
        } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
            if (!exists) {
                headers.emplace_back(name, value);
            }
        } else {
            headers.emplace_back(name, value);
        }
    }
    return true;
}

// Returns true once the final reply header is in; the body may still be on its way. It can be
// called again on the same object, for example after ErrorDlg has taken new credentials, and then
// replaces the earlier reply.
bool CHttpFile::SendRequest(const std::string& headers, const void* optional, DWORD optionalLength) {
    auto& r = *core_;
    if (r.closed) {
        ThrowInternetException(r.context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
    bool offline;
    bool closed;
    {
        // The flags are read under the lock, but the throws come after it is released.
        std::lock_guard<std::mutex> g(r.session->lock);
        offline = (r.session->flags & INTERNET_FLAG_OFFLINE) != 0;
        closed = r.session->closed;
    }
    if (closed) {
        ThrowInternetException(r.context, ERROR_INTERNET_SHUTDOWN);
    }
    if (r.aborted) {
        ThrowInternetException(r.context, ERROR_INTERNET_OPERATION_CANCELLED);
    }
    if (offline || (InternetQueryConnectedState() & INTERNET_STATE_DISCONNECTED_BY_USER)) {
        ThrowInternetException(r.context, ERROR_FILE_NOT_FOUND);
    }
    if (!headers.empty() && !AddRequestHeaders(headers, HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
        ThrowInternetException(r.context, ERROR_HTTP_INVALID_HEADER);
    }
    // Without new data the earlier postData stays, so a repeated POST sends the same body again.
    if (optional && optionalLength) {
        r.postData.assign(static_cast<const char*>(optional), optionalLength);
    }
    // The value counts attempts, not repeats: 3 means three tries in all, and 0 still means one.
    const DWORD attempts = std::max<DWORD>(1, r.timeouts.connectRetries);
    for (DWORD attempt = 1;; ++attempt) {
        // The old transfer must leave the multi handle before its state is cleared and its options
        // are set anew.
        Detach(r);
        ResetReply(r);
        Configure(r);
        if (curl_multi_add_handle(r.conn->multi, r.easy) != CURLM_OK) {
            ThrowInternetException(r.context, ERROR_INTERNET_INTERNAL_ERROR);
        }
        r.inMulti = true;
        ++r.conn->inMulti;
        r.sent = true;
        r.lastActivity = Clock::now();
        Pump(r, [&r] { return r.headersDone; });
        if (r.headersDone) {
            return true;
        }
        DWORD error = r.failError ? r.failError : detail::InternetErrorFromCurl(r.result, r.errorBuffer);
        // A transfer that ended without an error but also without a complete header, such as one
        // with interim replies alone, counts as an invalid reply.
        if (error == 0) {
            error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        }
        // Just a failure to connect is tried again; other errors, an unknown host name among them,
        // end the loop at the first attempt.
        if (error == ERROR_INTERNET_CANNOT_CONNECT && attempt < attempts && !r.aborted) {
            continue;
        }
        // Has to be worked out before Fail, which throws and does not return here.
        r.connectFailure = ConnectFailureOf(r, error);
        Fail(r, error, DetailFor(r, error));
    }
}

bool CHttpFile::QueryInfoStatusCode(DWORD& statusCode) const {
    if (!core_->headersDone) {
        return false;
    }
    statusCode = static_cast<DWORD>(core_->status);
    return true;
}

// For HTTP_QUERY_CUSTOM value goes in as the header name and comes back as the header's value.
// When no header is found value stays unchanged. Reply levels give false until the reply header is
// complete, while request levels can be asked before sending.
bool CHttpFile::QueryInfo(DWORD level, std::string& value, DWORD* index) const {
    const auto& r = *core_;
    const bool request = (level & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
    const DWORD base = level & kLevelMask & 0xFFFF;
    if (!request && !r.headersDone) {
        return false;
    }
    const detail::HeaderList& list = request ? r.headers : r.replyHeaders;
    if (base == HTTP_QUERY_RAW_HEADERS || base == HTTP_QUERY_RAW_HEADERS_CRLF) {
        // Each line ends with the separator and one more closes the text: an empty line in the
        // CRLF form, two nulls in the other.
        const std::string sep = base == HTTP_QUERY_RAW_HEADERS ? std::string(1, '\0') : std::string("\r\n");
        std::string text;
        if (request) {
            text = r.verb + " " + r.object + (r.http10 ? " HTTP/1.0" : " HTTP/1.1") + sep;
            for (const auto& [n, v] : list) {
                text += n + ": " + v + sep;
            }
        } else {
            for (const std::string& line : r.rawLines) {
                text += line + sep;
            }
        }
        value = text + sep;
        return true;
    }
    if (!request) {
        switch (base) {
        case HTTP_QUERY_VERSION: value = r.httpVersion; return true;
        case HTTP_QUERY_STATUS_CODE: value = std::to_string(r.status); return true;
        case HTTP_QUERY_STATUS_TEXT: value = r.statusText; return true;
        default: break;
        }
    } else if (base == kRequestMethodLevel) {
        value = r.verb;
        return true;
    }
    std::string name;
    if (base == HTTP_QUERY_CUSTOM) {
        name = value;
    } else if (base <= HTTP_QUERY_MAX && kLevelNames[base]) {
        name = kLevelNames[base];
    } else {
        return false;
    }
    // index counts from 0 among headers of the same name and moves on after a hit, so a loop with
    // one index variable walks through all "Set-Cookie" headers until the result is false.
    DWORD wanted = index ? *index : 0;
    for (const auto& [n, v] : list) {
        // The count goes down for headers with the wanted name alone, because && skips the second
        // test for the others.
        if (SameName(n, name) && wanted-- == 0) {
            value = v;
            if (index) {
                ++*index;
            }
            return true;
        }
    }
    return false;
}

bool CHttpFile::QueryInfo(DWORD level, DWORD& value, DWORD* index) const {
    std::string text;
    if (!QueryInfo(level & ~(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_SYSTEMTIME), text, index)) {
        return false;
    }
    text = Trim(text);
    // Ten digits are enough for 4294967295, the largest DWORD. 4294967296 has ten as well and is
    // caught by the range check below.
    if (!AllDigits(text) || text.size() > 10) {
        return false;
    }
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<DWORD>(v);
    return true;
}

bool CHttpFile::QueryInfo(DWORD level, SYSTEMTIME& value, DWORD* index) const {
    std::string text;
    if (!QueryInfo(level & ~(HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_SYSTEMTIME), text, index)) {
        return false;
    }
    return InternetTimeToSystemTime(Trim(text), value);
}

bool CHttpFile::QueryContentLength(std::uint64_t& length) const {
    std::string first;
    bool found = false;
    for (const auto& [n, v] : core_->replyHeaders) {
        if (!core_->headersDone || !SameName(n, "Content-Length")) {
            continue;
        }
        const std::string t = Trim(v);
        // Any 19 digits fit into 64 bits. Repeated lengths are compared as text: "10" twice is
        // accepted, "10" and "010" are not.
        if (!AllDigits(t) || t.size() > 19 || (found && t != first)) {
            return false;  // not a number, too large, or two lengths that disagree
        }
        first = t;
        found = true;
    }
    if (!found) {
        return false;
    }
    length = std::strtoull(first.c_str(), nullptr, 10);
    return true;
}

// Returns what is there, which may be less than count, and waits only when nothing is buffered.
// For a count above zero, 0 means the body has ended.
UINT CHttpFile::Read(void* buffer, UINT count) {
    auto& r = *core_;
    if (r.closed || !r.sent) {
        ThrowInternetException(r.context, ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    }
    if (count == 0) {
        return 0;
    }
    char* out = static_cast<char*>(buffer);
    // position is where the caller reads and consumed is how much was ever taken from the buffer.
    // They differ after a Seek back, which Seek allows just while head still holds everything
    // consumed.
    if (r.position < r.consumed) {
        // After a Seek back: the kept first bytes again.
        const auto take = static_cast<UINT>(std::min<std::uint64_t>(count, r.consumed - r.position));
        std::memcpy(out, r.head.data() + r.position, take);
        r.position += take;
        return take;
    }
    for (;;) {
        if (r.Buffered() > 0) {
            const auto take = static_cast<UINT>(std::min<size_t>(count, r.Buffered()));
            std::memcpy(out, r.body.data() + r.bodyPos, take);
            // The first kRewindBytes of the body are kept here, so a caller can look at the start
            // and then go back to it.
            if (r.head.size() < kRewindBytes) {
                r.head.append(out, std::min<size_t>(take, kRewindBytes - r.head.size()));
            }
            r.bodyPos += take;
            r.consumed += take;
            r.position = r.consumed;
            if (r.bodyPos == r.body.size()) {
                r.body.clear();
                r.bodyPos = 0;
            }
            // Resuming waits until less than half is buffered, or a reader taking small pieces
            // would make the transfer pause and resume at nearly every read. The flag is cleared
            // before the call because curl_easy_pause may deliver data at once, and OnBody may
            // then pause again.
            if (r.paused && r.inMulti && r.Buffered() < kMaxBufferedBody / 2) {
                r.paused = false;
                curl_easy_pause(r.easy, CURLPAUSE_CONT);
            }
            return take;
        }
        // Reached with an empty buffer, so bytes that arrived before a failure are handed out
        // first and the error follows.
        if (r.done) {
            ThrowEnd(r);
            return 0;
        }
        Pump(r, [&r] { return r.Buffered() > 0; });
    }
}

bool CHttpFile::ReadString(std::string& line, size_t maxLength) {
    line.clear();
    bool any = false;
    char c;
    // A line longer than maxLength comes in pieces: "abcd" with a limit of 3 gives "abc", then
    // "d". A limit of 0 counts as 1, so each call makes progress.
    while (line.size() < std::max<size_t>(maxLength, 1) && Read(&c, 1) == 1) {
        any = true;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return true;
        }
        line += c;
    }
    // A last line without a line feed still gives true; the call after it reads nothing and gives
    // false.
    return any;
}

std::uint64_t CHttpFile::Seek(std::int64_t offset, UINT from) {
    auto& r = *core_;
    std::int64_t target;
    if (from == begin) {
        target = offset;
    } else if (from == current) {
        target = static_cast<std::int64_t>(r.position) + offset;
    } else {
        ThrowInternetException(r.context, ERROR_INTERNET_INVALID_OPERATION);
    }
    if (target < 0) {
        ThrowInternetException(r.context, ERROR_INTERNET_INVALID_OPERATION);
    }
    const auto t = static_cast<std::uint64_t>(target);
    // Going back works while the whole part read so far fits into head. Once more than that is
    // consumed, even a target inside head is refused, because reading on from there would run into
    // bytes no longer kept. A target equal to consumed needs no kept bytes and is accepted.
    if (t <= r.consumed) {
        if (t < r.consumed && r.consumed > r.head.size()) {
            ThrowInternetException(r.context, ERROR_INTERNET_INVALID_OPERATION);
        }
        r.position = t;
        return r.position;
    }
    // Forward means reading and discarding. position is moved to consumed first, so that Read
    // delivers new bytes and not kept ones. If the body ends early the returned position is
    // smaller than the one asked for.
    r.position = r.consumed;
    char scratch[4096];
    while (r.consumed < t) {
        const auto want = static_cast<UINT>(std::min<std::uint64_t>(sizeof scratch, t - r.consumed));
        if (Read(scratch, want) == 0) {
            break;
        }
    }
    return r.position;
}

// Tells how many bytes can be read without waiting, not the length of the whole body: those in the
// buffer plus those to be repeated after a Seek back.
DWORD CHttpFile::GetLength() {
    auto& r = *core_;
    if (!r.sent || r.closed) {
        return 0;
    }
    // With an empty buffer the transfer gets one turn that does not wait, so data already at the
    // socket is counted. A 0 can mean that nothing has arrived yet.
    if (r.inMulti && !r.done && r.Buffered() == 0) {
        int running = 0;
        curl_multi_perform(r.conn->multi, &running);
        CollectDone(r.conn->multi);
    }
    return static_cast<DWORD>(std::min<std::uint64_t>(r.Buffered() + (r.consumed - r.position), 0xFFFFFFFFu));
}

bool CHttpFile::SetOption(DWORD option, DWORD value) {
    // The time-outs are this request's own copy, so the connection and its other requests keep
    // theirs. Connect values take effect with the next SendRequest; the receive time-out is read
    // by Pump on every round.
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

// Asks the session's prompt for credentials after a 401 (server) or 407 (proxy) and stores them in
// the request. It sends nothing itself: ERROR_INTERNET_FORCE_RETRY tells the caller to call
// SendRequest again, where Configure picks them up.
DWORD CHttpFile::ErrorDlg(void*, DWORD, DWORD, void**) {
    auto& r = *core_;
    if (!r.headersDone || (r.status != 401 && r.status != 407)) {
        return ERROR_CANCELLED;
    }
    CredentialPrompt prompt;
    {
        // The prompt is copied and called after the lock is released, so the session is not
        // blocked while a user types.
        std::lock_guard<std::mutex> g(r.session->lock);
        prompt = r.session->prompt;
    }
    if (!prompt) {
        return ERROR_CANCELLED;
    }
    CredentialRequest ask;
    ask.server = r.conn->server;
    ask.port = r.conn->port;
    ask.proxy = r.status == 407;
    std::string challenge;
    // Takes the first challenge header of the reply. If there is none, challenge stays empty and
    // so does the realm.
    QueryInfo(ask.proxy ? HTTP_QUERY_PROXY_AUTHENTICATE : HTTP_QUERY_WWW_AUTHENTICATE, challenge);
    ask.realm = RealmOf(challenge);
    ask.user = ask.proxy ? r.proxyUser : r.user;
    // A user name already stored in the request means that an earlier answer was sent and refused,
    // which the prompt can show.
    ask.refused = !ask.user.empty();
    std::string user, password;
    if (!prompt(ask, user, password) || user.empty()) {
        Wipe(password);
        return ERROR_CANCELLED;
    }
    if (ask.proxy) {
        Wipe(r.proxyPassword);
        r.proxyUser = std::move(user);
        r.proxyPassword = std::move(password);
    } else {
        Wipe(r.password);
        r.user = std::move(user);
        r.password = std::move(password);
    }
    return ERROR_INTERNET_FORCE_RETRY;
}

ConnectFailure CHttpFile::GetConnectFailure() const { return core_->connectFailure; }

void CHttpFile::Abort() {
    auto& r = *core_;
    // The flag is set before the wakeup, so a pump that wakes finds it. The transfer itself is
    // ended by the thread that runs it, in Pump or in a callback.
    r.aborted = true;
    std::lock_guard<std::mutex> g(r.session->lock);
    if (!r.closed && r.conn->multi) {
        curl_multi_wakeup(r.conn->multi);
    }
}

// Ends the request, finished or not. The first call does the work and later ones return at once,
// so the destructor can follow an explicit Close.
void CHttpFile::Close() {
    auto& r = *core_;
    if (r.closed) {
        return;
    }
    r.session->Unregister(&r);
    {
        // Abort may be looking at closed and the multi handle.
        std::lock_guard<std::mutex> g(r.session->lock);
        r.closed = true;
    }
    // The order matters: the transfer leaves the multi handle first, and then the lists it was
    // using and the handle itself can go.
    Detach(r);
    FreeLists(r);
    if (r.ownsEasy) {
        curl_easy_cleanup(r.easy);
    } else {
        // The lent handle goes back for the connection's next request. Its options still point
        // into this one until Configure resets them.
        r.conn->easyLent = false;
    }
    r.easy = nullptr;
    Wipe(r.password);
    Wipe(r.proxyPassword);
    for (auto& [name, value] : r.headers) {
        if (SameName(name, "Authorization") || SameName(name, "Proxy-Authorization")) {
            Wipe(value);
        }
    }
}

const std::string& CHttpFile::GetVerb() const { return core_->verb; }

const std::string& CHttpFile::GetObject() const { return core_->object; }

std::string CHttpFile::GetFileURL() const {
    const auto& c = *core_->conn;
    return std::string(c.secure ? "https://" : "http://") + c.server + ":" + std::to_string(c.port) +
           core_->object;
}

}  // namespace plat::inet
