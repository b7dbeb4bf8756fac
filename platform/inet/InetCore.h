#pragma once
// Private state behind CInternetSession, CHttpConnection and CHttpFile. Each public object
// holds its core by shared pointer, so a request outlives the connection or session
// object that made it without dangling.
#include "platform/inet/InternetSession.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace plat::inet::detail {

// curl_global_init, once per process, before the first handle.
void EnsureCurl();

// The error number of a libcurl result (errorBuffer: the text libcurl left, for the
// certificate errors that share one result code).
DWORD InternetErrorFromCurl(CURLcode code, const char* errorBuffer);

struct Timeouts {
    DWORD connectMs = 60000;
    DWORD sendMs = 30000;
    DWORD receiveMs = 30000;
    DWORD connectRetries = 5;
};

struct RequestCore;

struct SessionCore {
    mutable std::mutex lock;
    std::string agent;
    DWORD_PTR context = 1;
    DWORD accessType = PRE_CONFIG_INTERNET_ACCESS;
    std::string proxy;   // libcurl form, "host:port"
    std::string bypass;  // libcurl form, "a,b"
    DWORD flags = 0;
    Timeouts timeouts;
    bool closed = false;
    CredentialPrompt prompt;
    std::set<RequestCore*> requests;  // open requests, for Close

    void Register(RequestCore* r);
    void Unregister(RequestCore* r);
};

struct ConnectionCore {
    ConnectionCore();
    ~ConnectionCore();
    std::shared_ptr<SessionCore> session;
    std::string server;
    INTERNET_PORT port = 80;
    bool secure = false;
    std::string user, password;  // Basic credentials for every request, when set
    DWORD_PTR context = 1;
    Timeouts timeouts;
    CURLM* multi = nullptr;  // holds the kept-alive connections
    CURL* easy = nullptr;    // lent to one request at a time
    bool easyLent = false;
    int inMulti = 0;  // requests attached to multi
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestCore {
    ~RequestCore();
    std::shared_ptr<ConnectionCore> conn;
    std::shared_ptr<SessionCore> session;
    CURL* easy = nullptr;
    bool ownsEasy = false;  // made for this request because the connection's was lent
    bool inMulti = false;
    bool closed = false;
    std::atomic<bool> aborted{false};

    std::string verb, object, referer;
    bool http10 = false;
    DWORD flags = 0;
    DWORD_PTR context = 1;
    Timeouts timeouts;
    HeaderList headers;  // request headers in order
    std::string postData;
    std::string user, password, proxyUser, proxyPassword;  // from ErrorDlg

    // Reply.
    bool sent = false;
    bool headersDone = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    DWORD failError = 0;                                   // set by our callbacks when they stop the transfer
    ConnectFailure connectFailure = ConnectFailure::None;  // of the last send
    std::string failDetail;
    int status = 0;
    std::string httpVersion, statusText;
    std::vector<std::string> rawLines;  // status line and header lines as received
    HeaderList replyHeaders;
    size_t headerBytes = 0;
    size_t headerLines = 0;
    std::string body;  // received, not yet read: body[bodyPos..]
    size_t bodyPos = 0;
    bool paused = false;
    std::string head;            // the first kRewindBytes bytes handed out
    std::uint64_t consumed = 0;  // bytes taken out of the stream
    std::uint64_t position = 0;  // read position (below consumed after a Seek back)
    std::chrono::steady_clock::time_point lastActivity;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* serverHeaders = nullptr;
    curl_slist* proxyHeaders = nullptr;

    size_t Buffered() const { return body.size() - bodyPos; }
};

}  // namespace plat::inet::detail
