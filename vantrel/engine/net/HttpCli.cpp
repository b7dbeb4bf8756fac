/*
 * Runs one HTTP request at a time over an event-driven socket: name lookup, connection, request
 * header, reply header, then body. StartRequest clears what the last reply left, and FState then
 * says which stage the request is in, so that late lookup and connect events are ignored.
 * DataAvailable splits the reply into header lines and body blocks; a redirect closes the socket
 * and goes back to the lookup. Normal and failed ends pass through SessionClosed, which posts the
 * change to Ready, and that change posts OnRequestDone. Handlers may abort the request, which is
 * why FState is tested again after many of them.
 */
#include "vantrel/engine/net/HttpCli.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/crawl/UrlUtils.h"

#include "platform/net/SocketError.h"

#include <QByteArray>
#include <QDate>
#include <QIODevice>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The platform's string-to-integer conversion: surrounding blanks are not
// allowed, anything that is not a number raises.
int64_t StrToInt64(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // At most 18 digits may follow the sign, so v stays below 10^18 and cannot overflow int64_t.
    // An empty string or a sign alone raises just as a letter does.
    if (i >= s.size() || s.size() - i > 18)
        throw EHttpException("'" + std::string(s) + "' is not a valid integer value", 0);
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            throw EHttpException("'" + std::string(s) + "' is not a valid integer value", 0);
        v = v * 10 + (s[i] - '0');
    }
    return neg ? -v : v;
}

// toBase64 puts no line breaks into its result, so BuildRequest can pass it through SendLine,
// which does not look for any.
std::string Base64(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size())).toBase64().toStdString();
}

// Bytes that may not appear raw in a request line: controls, blank, DEL.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// Bytes that may not stand in a request target: those above and the ones
// URIs exclude (quote, angle brackets, backslash, caret, backquote, braces,
// bar, and every byte of a non-ASCII character). "%" stays: an address's own
// %XX is sent as it is.
bool NeedsTargetEscape(unsigned char c) {
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return true;
    default: return NeedsEscape(c) || c >= 0x80;
    }
}

// Works byte by byte, so a letter of two UTF-8 bytes becomes two %XX groups when its bytes need
// escaping. Escaping a text twice changes nothing more, because neither predicate picks "%" or a
// hex digit.
std::string Escape(const std::string& s, bool (*needs)(unsigned char)) {
    static const char* const kHex = "0123456789ABCDEF";
    if (std::none_of(s.begin(), s.end(), [needs](char c) { return needs(static_cast<unsigned char>(c)); }))
        return s;
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (needs(c)) {
            out += '%';
            // The high four bits come first: a blank, 0x20, is written as %20.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Controls and blanks percent-encoded: an address quoted in a message or a
// file name never carries a line break.
std::string EscapeControls(const std::string& s) { return Escape(s, NeedsEscape); }

// The request target as sent, so that an address from a page or a Location
// value can never split the request line nor reach the server malformed.
std::string EscapeTarget(const std::string& path) { return Escape(path, NeedsTargetEscape); }

}  // namespace

// ---- address helpers ------------------------------------------------------

void SplitHttpUrl(const std::string& url, std::string& scheme, std::string& user, std::string& password,
                  std::string& host, std::string& port, std::string& path) {
    // All outputs are cleared first, so a part the address lacks comes back empty. url is read
    // after this, so it must not be the same string as one of the outputs.
    scheme.clear();
    user.clear();
    password.clear();
    host.clear();
    port.clear();
    path.clear();
    if (url.empty()) return;
    std::string rest;
    const size_t sep = url.find("://");
    if (sep != std::string::npos) {
        scheme = url.substr(0, sep);
        rest = url.substr(sep + 3);
    } else if (url[0] == '/') {
        scheme = "http";
        // "/a/b.htm" has no host and gives only a path, while "//h/a" goes on to be split into
        // host h and path /a.
        if (url.size() < 2 || url[1] != '/') {
            path = url;
            return;
        }
        rest = url.substr(2);
    } else if (StartsWithNoCase(url, "http:")) {
        scheme = "http";
        // "http:/a/b.htm" has no "://" and names no host: everything from index 5 on, here
        // /a/b.htm, is the path.
        if (url.size() > 6 && url[6] != '/') {
            path = url.substr(5);
            return;
        }
        rest = url.size() > 6 ? url.substr(6) : std::string();
    } else if (StartsWithNoCase(url, "mailto:")) {
        scheme = "mailto";
        rest = url.substr(url.find(':') + 1);
    } else {
        rest = url;
    }
    const size_t slash = rest.find('/');
    std::string hostPart = rest;
    if (slash != std::string::npos) {
        path = rest.substr(slash);
        hostPart = rest.substr(0, slash);
    }
    // The last colon is a port's only when it stands after the last "@". In "u:p@h:81" the colon
    // at 5 follows the "@" at 3, which gives host h and port 81. In "u:p@h" the only colon is at 1
    // and belongs to the credentials. Taking the last "@" lets a password contain one.
    const size_t c = hostPart.rfind(':');
    const size_t d = hostPart.rfind('@');
    if (c == std::string::npos && d == std::string::npos) {
        host = hostPart;
        return;
    }
    if (c != std::string::npos && (d == std::string::npos || c > d)) {
        port = hostPart.substr(c + 1);
        const size_t hb = d == std::string::npos ? 0 : d + 1;
        host = hostPart.substr(hb, c - hb);
        if (d == std::string::npos) return;
    } else {
        host = hostPart.substr(d + 1);
    }
    // Reached only when there is an "@", so d is a valid position. The first colon ends the user
    // name, which leaves later ones to the password: "u:a:b" gives user u and password a:b.
    const std::string cred = hostPart.substr(0, d);
    const size_t p = cred.find(':');
    if (p == std::string::npos) {
        user = cred;
    } else {
        user = cred.substr(0, p);
        password = cred.substr(p + 1);
    }
}

// Calls fn for each line that has a colon and passes over the others, such as a plain status line.
// The whole line is lower-cased, value included, so this does not suit values whose case matters.
// Both views point into a buffer that the next line overwrites: fn must copy what it wants to
// keep.
void ForEachHeaderField(const std::vector<std::string>& header,
                        const std::function<void(std::string_view name, std::string_view value)>& fn) {
    std::string line;  // one buffer for the whole header
    for (const std::string& raw : header) {
        const size_t colon = raw.find(':');
        if (colon == std::string::npos) continue;
        line.resize(raw.size());
        std::transform(raw.begin(), raw.end(), line.begin(), LowerChar);
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        const std::string_view l(line);
        fn(l.substr(0, colon), l.substr(v));
    }
}

// dateTime counts days from 30 December 1899, with the time of day as its fraction, and is written
// without any time zone conversion. 25569.75 gives "Thu, 01 Jan 1970 18:00:00"; BuildRequest adds
// the zone. The day and month names come from the tables here, so the text does not depend on the
// locale.
std::string HttpDateText(double dateTime) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const double dayPart = std::floor(dateTime);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(dayPart));
    int64_t ms = static_cast<int64_t>(std::llround((dateTime - dayPart) * 86400000.0));
    // A fraction just short of a full day can round up to 86400000 ms. Holding it at the last
    // millisecond prints 23:59:59 where the hour would otherwise be 24.
    if (ms >= 86400000) ms = 86399999;
    const int secs = int(ms / 1000);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %2.2d %s %4.4d %2.2d:%2.2d:%2.2d", kDays[date.dayOfWeek() - 1],
                  date.day(), kMonths[date.month() - 1], date.year(), secs / 3600, (secs / 60) % 60,
                  secs % 60);
    return buf;
}

// With a base path of /a/b.htm and query ?x=1, "../c.htm" is joined to the base's directory as
// /a/../c.htm and becomes /c.htm, while "?y=2" keeps the path and gives /a/b.htm?y=2. An empty
// location gives the base unchanged.
std::string ResolveHttpLocation(const std::string& base, const std::string& location) {
    // RFC 3986 section 5.2 reference resolution, keeping the bytes of both.
    size_t b = 0, e = location.size();
    while (b < e && (location[b] == ' ' || location[b] == '\t')) ++b;
    while (e > b && (location[e - 1] == ' ' || location[e - 1] == '\t')) --e;
    const std::string loc = location.substr(b, e - b);
    if (loc.empty()) return base;
    const size_t colon = loc.find(':');
    // A colon ends a scheme only if everything before it is made of scheme characters. "a/b:c" has
    // a slash there, so it is resolved as a relative path.
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(loc[0]))) {
        bool schemeChars = true;
        for (size_t i = 0; i < colon; ++i) {
            const unsigned char ch = static_cast<unsigned char>(loc[i]);
            if (!std::isalnum(ch) && ch != '+' && ch != '-' && ch != '.') schemeChars = false;
        }
        if (schemeChars) return loc;
    }
    std::string scheme = "http", rest = base;
    const size_t sep = base.find("://");
    if (sep != std::string::npos) {
        scheme = base.substr(0, sep);
        rest = base.substr(sep + 3);
    }
    // A location that starts with two slashes brings its own host and takes only the scheme from
    // the base.
    if (loc.rfind("//", 0) == 0) return scheme + ":" + loc;
    const size_t authEnd = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, authEnd);
    std::string basePath = authEnd == std::string::npos ? std::string() : rest.substr(authEnd);
    const size_t baseQuery = basePath.find_first_of("?#");
    std::string baseQueryText;
    if (baseQuery != std::string::npos) {
        baseQueryText = basePath.substr(baseQuery);
        basePath = basePath.substr(0, baseQuery);
    }
    // A base such as "h?x=1" has no path. The slash put in its place gives the merge below a
    // directory to build on.
    if (basePath.empty()) basePath = "/";
    const std::string prefix = scheme + "://" + authority;
    if (loc[0] == '#') {
        // A fragment alone names the same document, so the base comes back with its query and
        // without any fragment: "#top" on /a/b.htm?x=1 gives /a/b.htm?x=1. When there is no "#",
        // find returns npos and substr keeps the whole query.
        const size_t hash = baseQueryText.find('#');
        return prefix + basePath + baseQueryText.substr(0, hash);
    }
    if (loc[0] == '?') return prefix + basePath + loc;
    const size_t q = loc.find_first_of("?#");
    std::string locPath = loc.substr(0, q);
    const std::string locQuery = q == std::string::npos ? std::string() : loc.substr(q);
    // locPath has at least one character here, because locations that are empty or start with "?"
    // or "#" have returned above. The base path is kept up to and including its last slash.
    if (locPath[0] != '/') locPath = basePath.substr(0, basePath.rfind('/') + 1) + locPath;
    return prefix + RemoveDotSegments(locPath) + locQuery;
}

// ---- THttpCli ---------------------------------------------------------------

THttpCli::THttpCli(QObject* owner) : QObject(owner), FSocket(new plat::TWSocket(this)) {
    FSocket->OnSessionClosed = [this](int e) { SessionClosed(e); };
    FSocket->OnDataAvailable = [this](int e) { DataAvailable(e); };
    FSocket->OnSessionConnected = [this](int e) { SessionConnected(e); };
    FSocket->OnDataSent = [this](int e) { SendData(e); };
    FSocket->OnDnsLookupDone = [this](int e) { LookupDone(e); };
}

THttpCli::~THttpCli() {
    // The callbacks capture this. They are emptied first so that a socket event during destruction
    // cannot call into an object that is being taken apart.
    FSocket->OnSessionClosed = nullptr;
    FSocket->OnDataAvailable = nullptr;
    FSocket->OnSessionConnected = nullptr;
    FSocket->OnDataSent = nullptr;
    FSocket->OnDnsLookupDone = nullptr;
}

void THttpCli::SetMultiThreaded(bool value) {
    FMultiThreaded = value;
    FSocket->MultiThreaded = value;
}

void THttpCli::Get() { StartRequest(THttpRequest::Get); }
void THttpCli::Post() { StartRequest(THttpRequest::Post); }
void THttpCli::Head() { StartRequest(THttpRequest::Head); }

void THttpCli::PostMessage(int msg) {
    // The serial is taken when the message is posted, not when it runs. Abort and StartRequest
    // raise FSerial, which lets WndProc recognise a message that belongs to an earlier request.
    // The queued call also means that an end is not reported from inside the socket callback that
    // caused it, and Qt drops the call if this object is destroyed first.
    const unsigned serial = FSerial;
    QMetaObject::invokeMethod(
        this, [this, msg, serial] { WndProc(msg, serial); }, Qt::QueuedConnection);
}

void THttpCli::WndProc(int msg, unsigned serial) {
    switch (msg) {
    case 1025:  // WM_HTTPCLI_DONE
        if (OnRequestDone) OnRequestDone(this, FRequestKind, FRequestDoneError);
        break;
    case 1026:  // WM_HTTPCLI_READY
        // Without the serial test, a Ready message left over from an aborted request would end the
        // one started after it.
        if (serial == FSerial) SetState(THttpClientState::Ready);
        break;
    case 1027:  // WM_HTTPCLI_RELOCATE
        // Second half of a redirect, posted by RelocationClosed. If the request was aborted in
        // between, the redirect is not followed.
        if (serial == FSerial && FState != THttpClientState::Ready && FState != THttpClientState::Aborting)
            StartLookup();
        break;
    default: break;
    }
}

void THttpCli::SetState(THttpClientState state) {
    // Setting the current state again does nothing. Abort relies on this: it sets Ready itself
    // while a Ready message is still queued, and the end is reported once. FState is stored before
    // the handlers run, so a caller must test it again afterwards, as a handler may have called
    // Abort.
    if (state == FState) return;
    FState = state;
    DoStateChange();
    // Without a handler the message would do nothing but wake the thread.
    if (state == THttpClientState::Ready && OnRequestDone) PostMessage(1025);
}

// Example: credentials given for a:80 are left out of the request after a redirect to b:80, and
// sent again if a further redirect leads back to a:80.
bool THttpCli::SendCredentialsHere() const { return !FAuthOrigin.empty() && FAuthOrigin == FCurrentOrigin; }

// Checks an address and derives from it where to connect, what to ask for, the Host value and the
// local document name. Every refusal returns before the first member is written, so FNewLocation
// still names the last accepted address. reason is set on each refusal and otherwise left alone,
// which lets HeaderEnded test it in place of the result.
bool THttpCli::ApplyAddress(const std::string& url, bool redirect, std::string& reason) {
    std::string scheme, user, pass, host, port, path;
    SplitHttpUrl(url, scheme, user, pass, host, port, path);
    if (!scheme.empty() && LowerCase(scheme) != "http") {
        // Plain HTTP only: an https: address is never sent in clear.
        reason = "Protocol \"" + scheme + "\" is not supported (" + url + ")";
        return false;
    }
    // Host and port are refused rather than escaped: BuildRequest writes them into the Host line
    // without AppendValue, and a line break there would start a new field.
    for (const std::string* part : {&host, &port})
        for (unsigned char c : *part)
            if (NeedsEscape(c)) {
                reason = "Invalid host name in address (" + EscapeControls(url) + ")";
                return false;
            }
    // Two forms of the same path: the local name keeps its non-ASCII bytes, while the request
    // target has them escaped as well.
    const std::string docPath = EscapeControls(path);
    path = EscapeTarget(path);
    // Port 80 is written out, so that "h" and "h:80" are one origin and one entry in FVisited.
    const std::string origin = LowerCase(host) + ":" + (port.empty() ? "80" : port);
    const std::string key = origin + (path.empty() ? "/" : path);
    if (redirect) {
        if (host.empty()) {
            reason = "Redirected to an address without a host (" + url + ")";
            return false;
        }
        if (FVisited.count(key)) {
            reason = "Redirect loop at " + url;
            return false;
        }
    }
    // The first address is entered too, so a redirect straight back to it already counts as a
    // loop.
    FVisited.insert(key);
    if (!user.empty()) {
        Username = user;
        Password = pass;
    }
    // Site credentials go only to the server they were given for; a
    // redirect elsewhere drops them unless the new address carries its own.
    if (!redirect || !user.empty()) FAuthOrigin = origin;
    FCurrentOrigin = origin;
    // Name-based servers on another port need it to tell their sites apart.
    FHostHeader = port.empty() || port == "80" ? host : host + ":" + port;
    FLocalDocName = docPath;
    if (!FUseProxy) {
        FRequestPath = path;
        FConnectHost = host;
        FConnectPort = port.empty() ? "80" : port;
    } else {
        // A proxy needs the whole address in the request line, not just the path. The socket then
        // connects to the proxy's host, on the port given inside Proxy or, failing that, on
        // ProxyPort. FHostHeader still names the real server.
        FRequestPath = (scheme.empty() ? std::string("http") : scheme) + "://" + host +
                       (port.empty() ? std::string() : ":" + port) + (path.empty() ? std::string("/") : path);
        std::string ps, pu, pp, ph, pport, ppath;
        SplitHttpUrl(Proxy, ps, pu, pp, ph, pport, ppath);
        FConnectHost = ph;
        FConnectPort = pport.empty() ? ProxyPort : pport;
    }
    if (FRequestPath.empty()) FRequestPath = "/";
    // "/a/file.zip?x=1" gives file.zip and "/dir/" gives dir. An empty path or a lone slash has no
    // name to offer and gets document.htm.
    if (!FLocalDocName.empty() && FLocalDocName != "/") {
        if (FLocalDocName.back() == '/') FLocalDocName.pop_back();
        const size_t slash = FLocalDocName.rfind('/');
        if (slash != std::string::npos) FLocalDocName = FLocalDocName.substr(slash + 1);
        if (FLocalDocName.size() > 255) FLocalDocName.resize(255);
        const size_t q = FLocalDocName.find('?');
        if (q != std::string::npos) FLocalDocName.resize(q);
    } else {
        FLocalDocName = "document.htm";
    }
    // Kept as the base for a relative Location in the reply, and quoted in error messages.
    FNewLocation = url;
    return true;
}

void THttpCli::StartRequest(THttpRequest kind) {
    // Only Ready accepts a request. Both tests come before anything is changed, so a refused call
    // leaves a running request and the last reply as they were.
    if (FState != THttpClientState::Ready) throw EHttpException("HTTP component is busy", 1);
    if (kind == THttpRequest::Post && !PostStream)
        throw EHttpException("HTTP component has nothing to post", 2);
    // The lines' strings are kept for the next reply's lines, in their order: a server
    // sends the same fields of about the same length each time.
    for (auto line = FReplyHeader.rbegin(); line != FReplyHeader.rend(); ++line)
        FHeaderSpare.push_back(std::move(*line));
    FReplyHeader.clear();
    FRequestKind = kind;
    FRequestDoneError = 0;
    FEnd = TFetchEnd::Done;
    // Makes every message still queued for the previous request stale. This has to come before
    // SetState, which runs handlers.
    ++FSerial;
    FSocket->OnSessionClosed = [this](int e) { SessionClosed(e); };
    SetState(THttpClientState::Starting);
    FLocalDocName.clear();
    FReplyCode = 0;
    FReplyReason.clear();
    FReceivedCount = 0;
    FSentCount = 0;
    FHeaderLines = 0;
    FBodyBlockCount = 0;
    FReplyLength = -1;
    FReplyType.clear();
    FSendingPost = false;
    FRelocating = false;
    FLocationValue.clear();
    DropBuffer();  // nothing of an earlier, aborted reply may leak into this one
    FBodyComplete = false;
    FInterim = false;
    FConditional = false;
    FTransferChunked = false;
    FChunked = false;
    FRedirectCount = 0;
    FVisited.clear();
    FAuthOrigin.clear();
    FCurrentOrigin.clear();
    FNextLineHandler = LineHandler::None;
    // URL itself stays as the user set it; redirects move FNewLocation only.
    FNewLocation = URL;
    FUseProxy = !Proxy.empty();
    std::string reason;
    // With no usable address no socket is opened, so nothing would raise a close event and
    // SessionClosed is called by hand. The end still travels through the message queue and reaches
    // OnRequestDone after Get, Post or Head has returned.
    if (!ApplyAddress(URL, false, reason)) {
        SetEnd(TFetchEnd::Unsupported, httperrScheme, reason);
        SessionClosed(0);
        return;
    }
    StartLookup();
}

// Entered for the first address and again for each redirect, so a redirect to another host is
// resolved afresh. FConnectHost is the proxy's name when one is used.
void THttpCli::StartLookup() {
    FResolvedAddress.clear();
    SetState(THttpClientState::Lookup);
    FSocket->DnsLookup(FConnectHost);
}

void THttpCli::LookupDone(int error) {
    // An answer that arrives after Abort finds another state and is dropped.
    if (FState != THttpClientState::Lookup) return;
    if (error) {
        SetEnd(TFetchEnd::CantResolve, uint16_t(error), "can't resolve hostname to IP address");
        SessionClosed(error);
        return;
    }
    FResolvedAddress = FSocket->DnsResult();
    SetState(THttpClientState::Connecting);
    // The state handler may have aborted the request; connecting now would open a connection that
    // no request is waiting for.
    if (FState != THttpClientState::Connecting) return;
    FSocket->Addr = FResolvedAddress;
    FSocket->Port = FConnectPort;
    FSocket->Proto = "tcp";
    try {
        // Connect throws when the attempt cannot be made at all. An attempt that starts and then
        // fails is reported later, through the error argument of SessionConnected.
        FSocket->Connect();
    } catch (const plat::ESocketException&) {
        const int n = FSocket->LastError();
        SetEnd(TFetchEnd::CantConnect, uint16_t(n),
               "can't connect: " + plat::SocketErrorDesc(n) + " (Error #" + std::to_string(n) + ")");
        CloseSocket();
        SessionClosed(n);
    }
}

void THttpCli::SessionConnected(int error) {
    if (FState != THttpClientState::Connecting) return;
    if (error) {
        SetEnd(TFetchEnd::SocketError, uint16_t(error),
               plat::SocketErrorDesc(error) + " (Error #" + std::to_string(error) + ")");
        SessionClosed(error);
        return;
    }
    FConnected = true;
    SetState(THttpClientState::Connected);
    DoSessionConnected();
    // The request is sent only if both handlers, for the connection and for the state change, have
    // left it running.
    if (FState != THttpClientState::Connected) return;
    FNextLineHandler = LineHandler::Header;
    SetState(THttpClientState::WaitingHeader);
    if (FState != THttpClientState::WaitingHeader) return;
    switch (FRequestKind) {
    case THttpRequest::Get: BuildRequest("GET", "1.0"); break;
    case THttpRequest::Head: BuildRequest("HEAD", "1.0"); break;
    case THttpRequest::Post:
        // The header goes out first. FSendingPost is set only after that, so a data-sent event for
        // the header cannot start the body early. The direct call to SendData sends the first
        // block, and later data-sent events bring the rest.
        BuildRequest("POST", "1.0");
        DoSendBegin();
        FSendingPost = true;
        SendData(0);
        break;
    default: break;
    }
}

void THttpCli::KeepHeaderLine(const std::string& line) {
    if (FHeaderSpare.empty()) {
        FReplyHeader.push_back(line);
        return;
    }
    // StartRequest put the spare strings in backwards, so back() is the one that held the earliest
    // line. assign then reuses its room.
    FReplyHeader.push_back(std::move(FHeaderSpare.back()));
    FHeaderSpare.pop_back();
    FReplyHeader.back().assign(line);
}

// Adds text without looking for line breaks. BuildRequest therefore uses it only for fixed text,
// numbers, dates and Base64; text set by the user goes through SendField.
void THttpCli::SendLine(const std::string& text) {
    FRequestBuffer += text;
    EndLine(FRequestBuffer.size() - text.size());
}

void THttpCli::EndLine(size_t begin) {
    // OnCommand gets the line without its line end. begin is where the line starts in the buffer,
    // which already holds the lines before it.
    if (OnCommand) OnCommand(this, FRequestBuffer.substr(begin));
    FRequestBuffer += "\r\n";
}

void THttpCli::AppendValue(std::string_view value) {
    // A header value never carries a line break of its own.
    const size_t at = FRequestBuffer.size();
    FRequestBuffer.append(value);
    // Only the value just added is searched and changed; the line ends of earlier lines must stay.
    // Each CR or LF becomes one blank, so a value "a\r\nb" is sent as "a", two blanks and "b" on
    // the same line.
    if (value.find('\r') == std::string_view::npos && value.find('\n') == std::string_view::npos) return;
    for (size_t i = at; i < FRequestBuffer.size(); ++i)
        if (FRequestBuffer[i] == '\r' || FRequestBuffer[i] == '\n') FRequestBuffer[i] = ' ';
}

void THttpCli::SendField(std::string_view name, std::string_view value) {
    const size_t begin = FRequestBuffer.size();
    FRequestBuffer.append(name);
    AppendValue(value);
    EndLine(begin);
}

// Collects the whole request header in FRequestBuffer and hands it to the socket in one call. It
// runs once per connection, so each redirect builds a new header from the members as they then
// stand. Optional fields are left out when their member is empty.
void THttpCli::BuildRequest(const std::string& method, const std::string& version) {
    FRequestBuffer.clear();
    DoRequestHeaderBegin();
    const bool post = FRequestKind == THttpRequest::Post;
    // Each line is put together where it goes, not from pieces of its own.
    FRequestBuffer.append(method).append(" ").append(FRequestPath).append(" HTTP/").append(version);
    EndLine(0);
    if (!Sender.empty()) SendField("From: ", Sender);
    if (!Accept.empty()) SendField("Accept: ", Accept);
    if (!Reference.empty()) SendField("Referer: ", Reference);
    if (post && !ContentTypePost.empty()) SendField("Content-Type: ", ContentTypePost);
    if (!Agent.empty()) SendField("User-Agent: ", Agent);
    // The host text needs no AppendValue, because ApplyAddress has refused any address with a
    // blank or control in its host or port.
    const size_t host = FRequestBuffer.size();
    FRequestBuffer.append("Host: ").append(FHostHeader);
    EndLine(host);
    if (NoCache) SendLine("Pragma: no-cache");
    if (post) SendLine("Content-Length: " + std::to_string(PostStream ? PostStream->size() : 0));
    // Remembered for HeaderEnded, which accepts a 304 only as the answer to a request that carried
    // a condition.
    FConditional = ModifiedSince != 0;
    if (FConditional) SendLine("If-Modified-Since: " + HttpDateText(ModifiedSince) + " GMT");
    if (!Username.empty() && SendCredentialsHere())
        SendLine("Authorization: Basic " + Base64(Username + ":" + Password));
    if (FUseProxy && !ProxyUsername.empty())
        SendLine("Proxy-Authorization: Basic " + Base64(ProxyUsername + ":" + ProxyPassword));
    if (!Cookie.empty()) SendField("Cookie: ", Cookie);
    // One end is enough: begin 100 and no end give "bytes=100-". Both members are cleared once
    // written, because ProcessHeaderLine stores the reply's Content-Range in the same two; what
    // they hold afterwards is the server's answer and not the question.
    if (!ContentRangeBegin.empty() || !ContentRangeEnd.empty()) {
        const size_t begin = FRequestBuffer.size();
        FRequestBuffer.append("Range: bytes=");
        AppendValue(ContentRangeBegin);
        FRequestBuffer.append("-");
        AppendValue(ContentRangeEnd);
        EndLine(begin);
        ContentRangeBegin.clear();
        ContentRangeEnd.clear();
    }
    FAcceptRanges.clear();
    DoRequestHeaderEnd();
    SendLine("");
    std::string out;
    // The text is moved out of the member before it is sent, so a request built during the call
    // cannot overwrite the bytes on their way.
    out.swap(FRequestBuffer);
    if (SendBytes(out.data(), int(out.size())) < 0) CloseSocket();
    // Its room serves the next request, unless one was built meanwhile.
    if (FRequestBuffer.capacity() < out.capacity()) {
        out.clear();
        FRequestBuffer.swap(out);
    }
}

void THttpCli::SendData(int) {
    // Data-sent events also come for the request header and for requests without a body; they stop
    // here.
    if (!FSendingPost) return;
    char buf[8193];
    // One block per data-sent event, so a large PostStream is never held in memory as a whole. A
    // read that gives nothing ends the body.
    const qint64 n = PostStream ? PostStream->read(buf, sizeof buf) : 0;
    if (n > 0) {
        FSentCount += n;
        DoSendData(buf, int(n));
        if (SendBytes(buf, int(n)) < 0) CloseSocket();
    } else {
        FSendingPost = false;
        DoSendEnd();
    }
}

// Records the end but does not bring it about: the caller still has to close the socket or call
// SessionClosed. The 404 replaces any status the server sent, so only FEnd tells an end of the
// client's own from a server's 404.
void THttpCli::SetEnd(TFetchEnd end, uint16_t error, const std::string& reason) {
    FEnd = end;
    FRequestDoneError = error;
    FReplyCode = 404;
    FReplyReason = reason;
}

void THttpCli::FailRequest(TFetchEnd end, uint16_t error, const std::string& reason) {
    SetEnd(end, error, reason);
    FNextLineHandler = LineHandler::None;
    // Also tells HeaderLine, and through it DataAvailable, to leave the rest of the current block
    // alone.
    DropBuffer();
    FSocket->OnSessionClosed = [this](int e) { SessionClosed(e); };
    // An open connection reports its own close, so SessionClosed runs once in either branch. With
    // the connection already gone no such event is to be expected, and it is called directly.
    if (SessionOpen())
        CloseSocket();  // fires SessionClosed
    else {
        CloseSocket();
        SessionClosed(0);
    }
}

void THttpCli::DataAvailable(int) {
    try {
        // As much as the socket holds is taken at once, so that a small reply's header
        // and body, or a block of a body, reach the body stream in one write.
        char block[kHttpBodyBlockSize];
        const char* data = block;
        // Body blocks skip FBuffer altogether. data starts at block but is passed by reference, so
        // Receive can set it to point elsewhere; the code below reads through data, not block.
        if (FState == THttpClientState::WaitingBody) {
            const int n = ReceiveBytes(block, kHttpBodyBlockSize, data);
            if (n <= 0 || FRequestKind == THttpRequest::None) return;
            if (FNextLineHandler == LineHandler::None) {
                PostMessage(1026);
                return;
            }
            DispatchBodyBlock(data, size_t(n));
            return;
        }
        if (int(FBuffer.size()) >= kHttpRecvBufferSize)
            throw EHttpException("HTTP line too long (" + FNewLocation + ")", 4);
        const int n = ReceiveBytes(block, kHttpBodyBlockSize, data);
        if (n <= 0 || FRequestKind == THttpRequest::None) return;
        // Header: one line per LF (a CR before it is dropped), read where it lies; only a
        // line the read ends inside waits in FBuffer for the rest.
        const char* p = data;
        const char* const end = data + n;
        // A line begun in an earlier read is completed first. With "Content-Le" waiting and "ngth:
        // 5\r\nX" just read, 9 bytes are added, the line is handled and p is left at X.
        if (!FBuffer.empty()) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const size_t take = size_t((lf ? lf + 1 : end) - p);
            const size_t size = FBuffer.size() + take;
            // A line may fill the limit exactly if its LF is included. At that length without an
            // LF it is already too long.
            if (size > size_t(kHttpRecvBufferSize) || (!lf && size == size_t(kHttpRecvBufferSize)))
                throw EHttpException("HTTP line too long (" + FNewLocation + ")", 4);
            FBuffer.append(p, take);
            p += take;
            if (!lf) return;
            // False means that the reply ended inside the handler, by a redirect, a failure or an
            // abort, so the bytes after this line are not wanted. FBuffer is released only after
            // the call, because the handler reads the line from it.
            if (!HeaderLine(FBuffer.data(), FBuffer.size())) return;
            ReleaseBuffer();
        }
        // The state is tested on each turn because the empty line changes it to WaitingBody, and
        // what follows must not be split into lines.
        while (FState == THttpClientState::WaitingHeader && p < end) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            if (!lf) break;
            if (!HeaderLine(p, size_t(lf + 1 - p))) return;
            p = lf + 1;
        }
        if (FState == THttpClientState::WaitingBody) {
            // Bytes after the header's empty line are the first body block, handed on
            // from where they are.
            if (p < end) DispatchBodyBlock(p, size_t(end - p));
            CutErrorReply();
            return;
        }
        if (FState != THttpClientState::WaitingHeader)
            return;  // ended (aborted, failed): the rest is dropped
        // What remains has no LF and is the start of a line. It is copied, since block does not
        // outlive this call.
        FBuffer.assign(p, size_t(end - p));
        if (int(FBuffer.size()) >= kHttpRecvBufferSize)
            throw EHttpException("HTTP line too long (" + FNewLocation + ")", 4);
    } catch (const std::exception& e) {
        // Parsing errors from the header and from chunk framing arrive here and fail the request.
        // If a handler has aborted it meanwhile, the end is already recorded and must not be
        // replaced.
        if (FState != THttpClientState::Ready && FState != THttpClientState::Aborting)
            FailRequest(TFetchEnd::ProtocolError, httperrBadReply, e.what());
    }
}

bool THttpCli::HeaderLine(const char* line, size_t len) {
    // One whole line, its LF included; false when its handler ended the reply.
    if (len > size_t(kHttpRecvBufferSize))
        throw EHttpException("HTTP line too long (" + FNewLocation + ")", 4);
    // len counts the LF, so e starts just before it and moves back once more over a CR. "A\r\n"
    // gives "A"; "\r\n" gives e = 0, the empty line that ends the header.
    size_t e = len - 1;
    if (e > 0 && line[e - 1] == '\r') --e;
    FLastLine.assign(line, e);
    // FState alone cannot show that a redirect has ended this reply, since it stays WaitingHeader
    // throughout. Every such end calls DropBuffer, so a changed count is the signal.
    const uint64_t drops = FBufferDrops;
    if (FState == THttpClientState::WaitingHeader && FNextLineHandler == LineHandler::Header) {
        ProcessHeaderLine(std::string_view(line, len));
    } else if (FState == THttpClientState::WaitingHeader) {
        PostMessage(1026);
    }
    return drops == FBufferDrops;
}

void THttpCli::DropBuffer() {
    FBuffer.clear();
    // Counted even when the buffer was already empty, as it is for a line read straight from the
    // block.
    ++FBufferDrops;
}

void THttpCli::ReleaseBuffer() {
    // A header line of unusual length does not keep that room.
    if (FBuffer.capacity() > size_t(2 * kHttpRecvBufferSize))
        std::string().swap(FBuffer);
    else
        FBuffer.clear();
}

void THttpCli::ProcessHeaderLine(std::string_view raw) {
    // One line of the reply header in FLastLine (raw: the same with its line end).
    if (FHeaderLines == 0) DoHeaderBegin();
    // Lines of interim replies and empty lines count as well, so a server that keeps sending 100
    // replies reaches the limit too. The count starts again only with a new request or a redirect.
    if (++FHeaderLines > kHttpMaxHeaderLines)
        throw EHttpException("HTTP header too long (" + FNewLocation + ")", 5);
    if (FState != THttpClientState::WaitingHeader) return;
    const std::string& line = FLastLine;
    if (StartsWithNoCase(line, "<html>")) {
        // No header at all: the reply is an HTML page, this line included.
        if (FReplyType.empty()) FReplyType = "text/html";
        HeaderEnded(true);
        // The line is passed on with its line end, so the saved page has the bytes the server
        // sent. HeaderEnded has to come first, as it moves the state to WaitingBody.
        if (FState == THttpClientState::WaitingBody) DispatchBodyBlock(raw.data(), raw.size());
        return;
    }
    if (line.empty()) {
        if (FInterim)
            FInterim = false;  // the real reply follows
        else
            HeaderEnded(false);
        return;
    }
    if (line.rfind("HTTP/1.0", 0) == 0 || line.rfind("HTTP/1.1", 0) == 0) {
        // "HTTP/1.x", a blank, exactly three digits, then a blank and the reason or nothing.
        const size_t blank = line.find(' ', 9);
        const std::string code =
            line.size() > 9 && line[8] == ' '
                ? line.substr(9, blank == std::string::npos ? std::string::npos : blank - 9)
                : std::string();
        if (code.size() != 3)
            throw EHttpException(
                "Invalid HTTP status code '" + EscapeControls(code) + "' (" + FNewLocation + ")", 4);
        for (char ch : code)
            if (ch < '0' || ch > '9') throw EHttpException("'" + code + "' is not a valid integer value", 0);
        const int status = std::stoi(code);
        // An interim reply (100 Continue and the like) is passed over with its fields.
        FInterim = status < 200;
        if (FInterim) return;
        KeepHeaderLine(line);
        FReplyCode = status;
        FReplyReason = line.size() > 13 ? line.substr(13) : std::string();
    } else if (FInterim) {
        return;
    } else {
        KeepHeaderLine(line);
        const size_t colon = line.find(':');
        // A line without a colon is kept in FReplyHeader and reported, but sets nothing.
        if (colon != std::string::npos) {
            // Names are matched in place: most lines of a reply are none of these.
            const std::string_view name(line.data(), colon);
            size_t v = colon + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
            const std::string_view value = std::string_view(line).substr(v);
            if (SameTextAscii(name, "location")) {
                FRelocating = true;
                FLocationValue = value;
            } else if (SameTextAscii(name, "content-length")) {
                // A length that is not a number raises and fails the request, because the end of
                // the body could not be told from it. A negative one is refused as well: -1 in
                // FReplyLength means that no length was given.
                const int64_t len = StrToInt64(value);
                if (len < 0)
                    throw EHttpException("'" + std::string(value) + "' is not a valid integer value", 0);
                FReplyLength = len;
            } else if (SameTextAscii(name, "content-range")) {
                const size_t dash = value.find('-');
                const size_t slash = value.find('/');
                if (dash != std::string::npos && dash >= 6) {
                    ContentRangeBegin = value.substr(6, dash - 6);
                    ContentRangeEnd = value.substr(
                        dash + 1, slash == std::string::npos ? std::string::npos : slash - dash - 1);
                }
            } else if (SameTextAscii(name, "accept-ranges")) {
                FAcceptRanges = value;
            } else if (SameTextAscii(name, "content-type")) {
                FReplyType = LowerCase(std::string(value));
            } else if (SameTextAscii(name, "www-authenticate")) {
                FAuthenticateList.emplace_back(value);
            } else if (SameTextAscii(name, "set-cookie")) {
                bool accept = true;
                DoCookie(std::string(value), accept);
            } else if (SameTextAscii(name, "transfer-encoding")) {
                // Only the last coding frames the body.
                std::string last = LowerCase(std::string(value.substr(value.rfind(',') + 1)));
                while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.erase(0, 1);
                while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.pop_back();
                // "gzip, chunked" is chunked and "chunked, gzip" is not. Without a comma rfind
                // gives npos, and npos + 1 is 0, so the whole value is taken.
                FTransferChunked = last == "chunked";
            }
        }
    }
    // Runs once for each line that was kept, the status line included, with the line still in
    // FLastLine. Interim replies and the empty line do not get here.
    if (OnHeaderData) OnHeaderData(this);
}

void THttpCli::CutErrorReply() {
    // The rest of an error reply is not awaited. Closing only after its
    // header keeps the server's status even when the header came in pieces.
    if (FState != THttpClientState::WaitingBody || FReplyCode < 400 || FBodyComplete) return;
    // Set before closing, so that SessionClosed does not report the cut body as BodyIncomplete in
    // place of the server's status.
    FBodyComplete = true;
    if (SessionOpen()) CloseSocket();
}

void THttpCli::HeaderEnded(bool noHeader) {
    if (!noHeader && FReplyCode == 304 && !FConditional) {
        // Not modified since what? Nothing was asked; there is no copy to keep.
        FailRequest(TFetchEnd::ProtocolError, httperrBadReply,
                    "Not Modified (304) to a request without a condition (" + FNewLocation + ")");
        return;
    }
    if (FRelocating && !noHeader && FReplyCode >= 300 && FReplyCode < 400) {
        ++FRedirectCount;
        // Resolved against the address of the reply at hand, not against URL, so a chain of
        // relative redirects is followed step by step.
        const std::string target = ResolveHttpLocation(FNewLocation, FLocationValue);
        std::string reason;
        if (FRedirectCount > kHttpMaxRedirects)
            reason = "Too many redirects (more than " + std::to_string(kHttpMaxRedirects) + ")";
        else
            ApplyAddress(target, true, reason);
        if (!reason.empty()) {
            FailRequest(TFetchEnd::RedirectFailed, httperrRedirect, reason);
            return;
        }
        // After 300 to 303 a POST goes on as a GET without a body; statuses above 303 keep the
        // method.
        if (FRequestKind == THttpRequest::Post && FReplyCode <= 303) FRequestKind = THttpRequest::Get;
        DoHeaderEnd();
        // Makes HeaderLine return false, so that the body of the redirect reply is not read as
        // more header lines.
        DropBuffer();
        FHeaderLines = 0;
        FBodyBlockCount = 0;
        // The next reply is judged on its own header.
        FReplyLength = -1;
        FReplyType.clear();
        FReceivedCount = 0;
        FTransferChunked = false;
        // Has to be swapped before the close. SessionClosed would post Ready and end the request
        // here, while RelocationClosed posts the lookup of the new address.
        FSocket->OnSessionClosed = [this](int e) { RelocationClosed(e); };
        CloseSocket();
        return;
    }
    FRelocating = false;
    // A page sent for setup.exe is named setup.htm. Three characters are cut, so the dot stays.
    if (!noHeader && FLocalDocName.size() >= 4 &&
        LowerCase(FLocalDocName.substr(FLocalDocName.size() - 4)) == ".exe" && FReplyType == "text/html")
        FLocalDocName = FLocalDocName.substr(0, FLocalDocName.size() - 3) + "htm";
    // Replies to HEAD and those with status 204 or 304 have no body, so a chunked coding announced
    // in them is not waited for.
    FChunked = FTransferChunked && !noHeader && FRequestKind != THttpRequest::Head && FReplyCode != 204 &&
               FReplyCode != 304;
    if (FChunked) {
        FReplyLength = -1;  // the framing, not a Content-Length, tells where the body ends
        FChunkState = ChunkState::Size;
        FChunkLeft = 0;
        FChunkLine.clear();
        FTrailerLines = 0;
    }
    SetState(THttpClientState::WaitingBody);
    FNextLineHandler = LineHandler::Body;
    DoHeaderEnd();
    // A length of 0 means that nothing more will come, so the connection is closed here and not
    // left for the server to close. The state is tested because the handler in DoHeaderEnd may
    // have aborted.
    if (FState == THttpClientState::WaitingBody && !noHeader && FReplyLength == 0 &&
        FRequestKind != THttpRequest::Head) {
        FBodyComplete = true;
        CloseSocket();
    }
}

void THttpCli::DispatchBodyBlock(const char* data, size_t len) {
    if (FState != THttpClientState::WaitingBody) return;
    std::string decoded;
    bool framingFault = false;
    if (FChunked) {
        try {
            DecodeChunks(data, len, decoded);
        } catch (const EHttpException&) {
            // The rest of an error reply is not awaited, so how much of its body came with
            // its header is chance: a fault in that part ends the body, not the request,
            // and what was decoded before it is kept.
            if (FReplyCode < 400) throw;
            framingFault = true;
        }
        // From here on data and len mean the decoded bytes, held in decoded until this method
        // returns.
        data = decoded.data();
        len = decoded.size();
    }
    // The last chunk can arrive in the same block as body bytes. These are delivered first, and
    // the connection is closed after them.
    const bool lastChunk = FChunked && (FChunkState == ChunkState::Done || framingFault);
    // A block may hold nothing but framing, such as a size line. There is nothing to deliver then,
    // and the next block is awaited unless the body has ended.
    if (len == 0 && FChunked) {
        if (lastChunk) {
            FBodyComplete = true;
            CloseSocket();
        }
        return;
    }
    const bool bounded = FReplyLength >= 0 && FRequestKind != THttpRequest::Head;
    if (bounded) {
        // Bytes past Content-Length are not part of this body.
        const int64_t remaining = FReplyLength - FReceivedCount;
        if (remaining <= 0) return;
        // With a length of 100, 90 bytes received and 25 more arriving, 10 are kept; the count
        // then reaches 100 and the connection is closed below.
        if (int64_t(len) > remaining) len = size_t(remaining);
    }
    if (FNextLineHandler != LineHandler::Body) {
        PostMessage(1026);
        return;
    }
    FBodyBlock = std::string_view(data, len);
    // FBodyBlock only views bytes owned by the callers or by decoded. The destructor empties it on
    // every way out, exceptions included, so that it never outlives them.
    struct TForget {
        std::string_view& block;
        ~TForget() { block = {}; }
    } forget{FBodyBlock};
    ReceiveBodyBlock();
    // The handlers that saw the block may have aborted; closing here is only for a request still
    // running.
    if (FState == THttpClientState::WaitingBody &&
        (lastChunk || (bounded && FReceivedCount >= FReplyLength))) {
        FBodyComplete = true;
        CloseSocket();
    }
}

// Appends the body bytes to out and drops the framing. "5\r\nhello\r\n0\r\n\r\n" goes Size, Data
// with 5 bytes left, DataEnd, Size, Trailer, Done. The place reached is kept in members between
// calls, so a block may end anywhere, even inside a size line. Bytes after Done are ignored.
void THttpCli::DecodeChunks(const char* data, size_t len, std::string& out) {
    const char* p = data;
    const char* const end = data + len;
    while (p < end && FChunkState != ChunkState::Done) {
        if (FChunkState == ChunkState::Data) {
            const size_t take = size_t(std::min<int64_t>(FChunkLeft, end - p));
            out.append(p, take);
            p += take;
            FChunkLeft -= int64_t(take);
            if (FChunkLeft == 0) FChunkState = ChunkState::DataEnd;
            continue;
        }
        // A line: a chunk's size, the line end after its data, or a trailer field.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const size_t take = size_t((lf ? lf : end) - p);
        const size_t cap =
            FChunkState == ChunkState::Trailer ? size_t(kHttpRecvBufferSize) : kHttpMaxChunkLine;
        // The part left from earlier blocks is counted too, so a line sent in small pieces meets
        // the same limit.
        if (FChunkLine.size() + take > cap)
            throw EHttpException("Malformed chunked body: line too long (" + FNewLocation + ")", 4);
        FChunkLine.append(p, take);
        p += take;
        // The unfinished line stays in FChunkLine, and the next block continues it.
        if (!lf) break;
        ++p;
        if (!FChunkLine.empty() && FChunkLine.back() == '\r') FChunkLine.pop_back();
        ChunkLineEnded();
        FChunkLine.clear();
    }
}

void THttpCli::ChunkLineEnded() {
    const auto bad = [this](const char* what) {
        return EHttpException(std::string("Malformed chunked body: ") + what + " (" + FNewLocation + ")", 4);
    };
    const std::string& line = FChunkLine;
    switch (FChunkState) {
    case ChunkState::DataEnd:
        // After the announced number of bytes only a line end may follow; anything else means that
        // size and data do not agree.
        if (!line.empty()) throw bad("no line end after a chunk");
        FChunkState = ChunkState::Size;
        break;
    case ChunkState::Trailer:
        // Trailer fields are read over; the empty line ends the body.
        if (line.empty())
            FChunkState = ChunkState::Done;
        else if (++FTrailerLines > kHttpMaxHeaderLines)
            throw bad("too many trailer lines");
        break;
    default: {
        size_t i = 0;
        int64_t size = 0;
        int digits = 0;
        for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
            // Leading zeros are not counted: "000A" is one digit with the value 10. Fifteen hex
            // digits are 60 bits, so size cannot overflow int64_t.
            if (size > 0 || line[i] != '0') ++digits;
            if (digits > 15) throw bad("chunk size too large");
            size = size * 16 + (std::isdigit(static_cast<unsigned char>(line[i]))
                                    ? line[i] - '0'
                                    : std::tolower(static_cast<unsigned char>(line[i])) - 'a' + 10);
        }
        if (i == 0) throw bad("no chunk size");
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i < line.size() && line[i] != ';') throw bad("bad chunk size");  // ";" starts ignored extensions
        FChunkLeft = size;
        // A size of 0 marks the last chunk. It has no data and no line end after data, so the
        // trailer follows directly.
        FChunkState = size == 0 ? ChunkState::Trailer : ChunkState::Data;
        break;
    }
    }
}

void THttpCli::ReceiveBodyBlock() {
    // OnDocBegin waits for the first block with bytes in it, so an empty body raises neither
    // OnDocBegin nor OnDocEnd. If its handler aborts, the block is neither written nor counted.
    if (FBodyBlockCount == 0) {
        DoDocBegin();
        if (FState != THttpClientState::WaitingBody) return;
    }
    ++FBodyBlockCount;
    // For a chunked body this counts decoded bytes, without the framing.
    FReceivedCount += int64_t(FBodyBlock.size());
    if (BodyStream) {
        const qint64 w = BodyStream->write(FBodyBlock.data(), qint64(FBodyBlock.size()));
        // A short write throws, so a body with a gap in it is not carried on as if it were whole.
        if (w != qint64(FBodyBlock.size())) throw std::runtime_error(BodyStream->errorString().toStdString());
    }
    DoDocData(FBodyBlock.data(), int(FBodyBlock.size()));
}

void THttpCli::CloseSocket() {
    // The close event can run inside Close, so when this returns the request may already have
    // passed through SessionClosed or RelocationClosed.
    FSocket->Close();
    FConnected = false;
}

int THttpCli::ReceiveBytes(char* buffer, int maxLen, const char*& data) {
    return FSocket->Receive(buffer, maxLen, data);
}

// While a reply is read the socket is either connected or closed.
bool THttpCli::SessionOpen() const { return FSocket->State() == plat::TSocketState::Connected; }

int THttpCli::SendBytes(const char* data, int len) { return FSocket->Send(data, len); }

void THttpCli::RelocationClosed(int) {
    FConnected = false;
    FRelocating = false;
    FLocationValue.clear();
    // Put back before anything else can close the socket, so that the end of the next connection
    // counts as the end of the request.
    FSocket->OnSessionClosed = [this](int e) { SessionClosed(e); };
    if (OnLocationChange) OnLocationChange(this);
    // The lookup is started by a message and not from here, where the socket is still reporting
    // its close.
    PostMessage(1027);
}

void THttpCli::SessionClosed(int) {
    FConnected = false;
    // FRequestDoneError is tested so that a failure already recorded keeps its own text. With a
    // Content-Length of 1000 and 500 bytes received, the server's 200 is replaced by
    // BodyIncomplete. A reply with neither a length nor chunks ends by closing and is taken as it
    // came.
    if (FState == THttpClientState::WaitingBody && !FBodyComplete && FRequestDoneError == 0 &&
        FRequestKind != THttpRequest::Head && FReplyLength >= 0 && FReceivedCount < FReplyLength &&
        FReplyCode != 204 && FReplyCode != 304) {
        // A body shorter than its Content-Length is a failure, never a success.
        SetEnd(TFetchEnd::BodyIncomplete, httperrBodyIncomplete,
               "Connection closed after " + std::to_string(FReceivedCount) + " of " +
                   std::to_string(FReplyLength) + " bytes of the body");
    } else if (FState == THttpClientState::WaitingBody && FChunked && !FBodyComplete &&
               FRequestDoneError == 0 &&
               (FChunkState == ChunkState::Size || FChunkState == ChunkState::Data ||
                FChunkState == ChunkState::DataEnd)) {
        // Trailer is not among the states tested: the chunk of size 0 has arrived by then, and the
        // body is whole even if its trailer is cut.
        SetEnd(TFetchEnd::BodyIncomplete, httperrBodyIncomplete,
               "Connection closed after " + std::to_string(FReceivedCount) +
                   " bytes of a chunked body, before its last chunk");
    }
    // Raised for a cut or aborted body too, so that every OnDocBegin gets its OnDocEnd.
    if (FBodyBlockCount > 0) DoDocEnd();
    PostMessage(1026);
}

void THttpCli::Abort(TFetchEnd end) {
    // With no request running there is no end to report; at most a leftover connection is closed.
    if (FState == THttpClientState::Ready) {
        if (FSocket->State() != plat::TSocketState::Closed) CloseSocket();
        return;
    }
    const THttpClientState old = FState;
    // Entered before the cleanup, so SessionClosed no longer finds WaitingBody and cannot replace
    // the abort with BodyIncomplete. The old state is kept because the steps below depend on it.
    SetState(THttpClientState::Aborting);
    if (old == THttpClientState::Lookup) FSocket->CancelDnsLookup();
    SetEnd(end, httperrAborted, kAbortedReason);
    FNextLineHandler = LineHandler::None;
    DropBuffer();
    ++FSerial;  // messages already posted for this request no longer apply
    FSocket->OnSessionClosed = [this](int e) { SessionClosed(e); };
    // During the lookup there is no connection whose close would raise the event, so SessionClosed
    // is called directly.
    if (old == THttpClientState::Lookup)
        SessionClosed(0);
    else
        CloseSocket();
    // Set at once and not through the queued message, so the object is Ready when Abort returns.
    // OnRequestDone still comes later, from the queue.
    SetState(THttpClientState::Ready);
}

// ---- events -------------------------------------------------------------------

void THttpCli::DoStateChange() {
    // This wrapper and those below do nothing when no handler is set.
    if (OnStateChange) OnStateChange(this);
}
void THttpCli::DoCookie(const std::string& data, bool& accept) {
    if (OnCookie) OnCookie(this, data, accept);
}
void THttpCli::DoSessionConnected() {
    if (OnSessionConnected) OnSessionConnected(this);
}
void THttpCli::DoRequestHeaderBegin() {
    if (OnRequestHeaderBegin) OnRequestHeaderBegin(this);
}
void THttpCli::DoRequestHeaderEnd() {
    if (OnRequestHeaderEnd) OnRequestHeaderEnd(this);
}
void THttpCli::DoHeaderBegin() {
    if (OnHeaderBegin) OnHeaderBegin(this);
}
void THttpCli::DoHeaderEnd() {
    if (OnHeaderEnd) OnHeaderEnd(this);
}
void THttpCli::DoDocBegin() {
    if (OnDocBegin) OnDocBegin(this);
}
void THttpCli::DoDocData(const char* buffer, int len) {
    // buffer points into the block being dispatched and is valid only during the call; a handler
    // must copy what it wants to keep.
    if (OnDocData) OnDocData(this, buffer, len);
}
void THttpCli::DoDocEnd() {
    if (OnDocEnd) OnDocEnd(this);
}
void THttpCli::DoSendBegin() {
    if (OnSendBegin) OnSendBegin(this);
}
void THttpCli::DoSendData(const char* buffer, int len) {
    // Runs before the block is given to the socket, with FSentCount already including it.
    if (OnSendData) OnSendData(this, buffer, len);
}
void THttpCli::DoSendEnd() {
    // Comes for an empty PostStream as well, with no OnSendData before it.
    if (OnSendEnd) OnSendEnd(this);
}
