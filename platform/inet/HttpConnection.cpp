/*
 * Turns a connection to one server and port into requests. OpenRequest checks the session and the
 * verb, fills a fresh RequestCore with the escaped path, the cleaned referer and a copy of the
 * connection's time-outs, gives it an easy handle and registers it with the session before
 * wrapping it in a CHttpFile. The requests share the connection's multi handle, which is where
 * libcurl keeps the open TCP or TLS connection. The session's lock guards its closed flag and the
 * replacement of that multi handle in Close.
 */
#include "platform/inet/HttpConnection.h"

#include "platform/inet/HttpFile.h"
#include "platform/inet/InetCore.h"

#include <cctype>

namespace plat::inet {

// Spaces and control characters of an object path are escaped so the request line stays
// one line, and bytes above 127 as browsers send them, since not every server takes them
// bare; everything else goes out as given.
std::string RequestSpelling(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7F) {
            out += '%';
            // The high half comes first: a blank (0x20) goes out as %20 and byte 0xE9 as %E9. A
            // '%' already in the path is left alone, so a path escaped beforehand is not escaped
            // twice.
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

namespace {

// Makes the path absolute after escaping: "" becomes "/", "a b" becomes "/a%20b" and "?x=1"
// becomes "/?x=1".
std::string SafeObject(const std::string& object) {
    std::string out = RequestSpelling(object);
    if (out.empty() || out[0] != '/') {
        out.insert(0, "/");
    }
    return out;
}

}  // namespace

CHttpConnection::CHttpConnection(std::shared_ptr<detail::ConnectionCore> core) : core_(std::move(core)) {}

CHttpConnection::~CHttpConnection() = default;

std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(const std::string& verb, const std::string& object,
                                                        const std::string& referer, DWORD_PTR context,
                                                        const char** acceptTypes, const char* version,
                                                        DWORD flags) {
    {
        std::lock_guard<std::mutex> g(core_->session->lock);
        if (core_->session->closed) {
            ThrowInternetException(context, ERROR_INTERNET_SHUTDOWN);
        }
    }
    std::string v = verb.empty() ? std::string("GET") : verb;
    for (char& c : v) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (v != "GET" && v != "HEAD" && v != "POST") {
        ThrowInternetException(context, ERROR_INTERNET_INVALID_OPERATION);
    }
    auto r = std::make_shared<detail::RequestCore>();
    r->conn = core_;
    r->session = core_->session;
    r->verb = v;
    r->object = SafeObject(object);
    // Control characters are dropped, line breaks among them, so the referer cannot end its header
    // line early.
    for (char c : referer) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            r->referer += c;
        }
    }
    r->http10 = version && std::string(version) == "HTTP/1.0";
    r->flags = flags;
    r->context = context;
    r->timeouts = core_->timeouts;
    // The first request borrows the connection's own easy handle. One opened while that is lent
    // gets a handle of its own, and ownsEasy tells CHttpFile::Close whether to free the handle or
    // give it back.
    if (!core_->easyLent) {
        r->easy = core_->easy;
        core_->easyLent = true;
    } else {
        r->easy = curl_easy_init();
        r->ownsEasy = true;
        if (!r->easy) {
            ThrowInternetException(context, ERROR_INTERNET_OUT_OF_HANDLES);
        }
    }
    if (acceptTypes && acceptTypes[0]) {
        std::string accept;
        // The list ends at a null pointer; "text/html" and "image/png" become the single value
        // "text/html, image/png".
        for (const char** a = acceptTypes; *a; ++a) {
            accept += (accept.empty() ? "" : ", ") + std::string(*a);
        }
        r->headers.emplace_back("Accept", accept);
    }
    core_->session->Register(r.get());
    return std::unique_ptr<CHttpFile>(new CHttpFile(std::move(r)));
}

std::unique_ptr<CHttpFile> CHttpConnection::OpenRequest(int verb, const std::string& object,
                                                        const std::string& referer, DWORD_PTR context,
                                                        const char** acceptTypes, const char* version,
                                                        DWORD flags) {
    // A number other than the POST and HEAD constants means GET.
    const char* name = verb == HTTP_VERB_POST ? "POST" : verb == HTTP_VERB_HEAD ? "HEAD" : "GET";
    return OpenRequest(std::string(name), object, referer, context, acceptTypes, version, flags);
}

const std::string& CHttpConnection::GetServerName() const { return core_->server; }

INTERNET_PORT CHttpConnection::GetPort() const { return core_->port; }

bool CHttpConnection::IsSecure() const { return core_->secure; }

DWORD_PTR CHttpConnection::GetContext() const { return core_->context; }

void CHttpConnection::Close() {
    // A fresh multi handle forgets the kept-alive connection; a lent easy handle stays
    // with its request.
    std::lock_guard<std::mutex> g(core_->session->lock);  // Abort reads the multi handle
    // With a transfer still attached nothing is replaced: libcurl wants the easy handles removed
    // before their multi handle is cleaned up, and Detach needs the handle the transfer was added
    // to.
    if (core_->inMulti == 0 && core_->multi) {
        curl_multi_cleanup(core_->multi);
        core_->multi = curl_multi_init();
    }
}

}  // namespace plat::inet
