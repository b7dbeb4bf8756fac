#pragma once
// One HTTP connection of a session: a server and port. Consecutive requests opened on it
// reuse the open TCP (or TLS) connection while the server keeps it alive.
//
// Threads: a connection and its requests are used by one thread at a time.
#include "platform/inet/InetError.h"

#include <memory>
#include <string>

namespace plat::inet {

class CHttpFile;
class CInternetSession;

namespace detail {
struct SessionCore;
struct ConnectionCore;
}  // namespace detail

// An object path as a request line sends it: blanks, control characters and bytes above 127
// escaped as %XX, everything else as given.
std::string RequestSpelling(const std::string& path);

inline constexpr int HTTP_VERB_POST = 0;
inline constexpr int HTTP_VERB_GET = 1;
inline constexpr int HTTP_VERB_HEAD = 2;

class CHttpConnection {
  public:
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection&) = delete;
    CHttpConnection& operator=(const CHttpConnection&) = delete;

    // A request for object (path and query, "/" when empty) with the verb "GET", "HEAD" or
    // "POST". referer: sent as "Referer" when not empty. acceptTypes: a null-terminated list
    // sent as one "Accept" header (none: the layer's "*/*"). version: "HTTP/1.0" or "HTTP/1.1"
    // (null: 1.1). Redirects are never followed, whatever the flags say. Throws
    // CInternetException (ERROR_INTERNET_INVALID_URL, ERROR_INTERNET_SHUTDOWN).
    std::unique_ptr<CHttpFile> OpenRequest(const std::string& verb, const std::string& object,
                                           const std::string& referer = {}, DWORD_PTR context = 1,
                                           const char** acceptTypes = nullptr, const char* version = nullptr,
                                           DWORD flags = 0x20000000 /* INTERNET_FLAG_EXISTING_CONNECT */);
    std::unique_ptr<CHttpFile> OpenRequest(int verb, const std::string& object,
                                           const std::string& referer = {}, DWORD_PTR context = 1,
                                           const char** acceptTypes = nullptr, const char* version = nullptr,
                                           DWORD flags = 0x20000000);

    const std::string& GetServerName() const;
    INTERNET_PORT GetPort() const;
    bool IsSecure() const;
    DWORD_PTR GetContext() const;

    // Drops the kept-alive connection; requests still open go on to their end.
    void Close();

  private:
    friend class CInternetSession;
    explicit CHttpConnection(std::shared_ptr<detail::ConnectionCore> core);
    std::shared_ptr<detail::ConnectionCore> core_;
};

}  // namespace plat::inet
