#pragma once
// One HTTP request and its reply: request headers, sending, queries of the reply's status
// and headers, and the body read as a stream.
//
// The body is pulled: Read returns what has arrived (at most the count asked for), waiting
// only while nothing has; at most kMaxBufferedBody bytes are held ahead of the reader, the
// transfer pauses beyond that. The first kRewindBytes of the body stay at hand, so a reader
// may look at the first bytes and Seek back to 0.
//
// Reply headers are outside input: at most kMaxReplyHeaderBytes and kMaxReplyHeaderLines;
// beyond that the reply fails with ERROR_HTTP_INVALID_SERVER_RESPONSE. Names are matched
// ignoring case; numbers and dates are checked before they are handed out.
//
// Errors of the network (time-out, refused connection, a reply cut short, a cancel) are
// thrown as CInternetException by pointer; queries that find nothing return false.
//
// Threads: used by one thread; Abort may be called from any thread.
#include "platform/inet/InetError.h"
#include "platform/inet/InetUrl.h"

#include <memory>
#include <string>

namespace plat::inet {

namespace detail {
struct RequestCore;
struct ConnectionCore;
}  // namespace detail

using UINT = unsigned;

// AddRequestHeaders modifiers.
inline constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
inline constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
inline constexpr DWORD HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA = 0x40000000;
inline constexpr DWORD HTTP_ADDREQ_FLAG_COALESCE = HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA;
inline constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// QueryInfo levels (the header a level names), and the flags that may be or-ed in.
inline constexpr DWORD HTTP_QUERY_MIME_VERSION = 0;
inline constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
inline constexpr DWORD HTTP_QUERY_CONTENT_TRANSFER_ENCODING = 2;
inline constexpr DWORD HTTP_QUERY_CONTENT_ID = 3;
inline constexpr DWORD HTTP_QUERY_CONTENT_DESCRIPTION = 4;
inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_CONTENT_LANGUAGE = 6;
inline constexpr DWORD HTTP_QUERY_ALLOW = 7;
inline constexpr DWORD HTTP_QUERY_PUBLIC = 8;
inline constexpr DWORD HTTP_QUERY_DATE = 9;
inline constexpr DWORD HTTP_QUERY_EXPIRES = 10;
inline constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
inline constexpr DWORD HTTP_QUERY_MESSAGE_ID = 12;
inline constexpr DWORD HTTP_QUERY_URI = 13;
inline constexpr DWORD HTTP_QUERY_DERIVED_FROM = 14;
inline constexpr DWORD HTTP_QUERY_COST = 15;
inline constexpr DWORD HTTP_QUERY_LINK = 16;
inline constexpr DWORD HTTP_QUERY_PRAGMA = 17;
inline constexpr DWORD HTTP_QUERY_VERSION = 18;           // "HTTP/1.1" of the status line
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;       // "200"
inline constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;       // "OK"
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;       // lines separated by a zero byte
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;  // lines each ended by CR LF, then CR LF
inline constexpr DWORD HTTP_QUERY_CONNECTION = 23;
inline constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 29;
inline constexpr DWORD HTTP_QUERY_FORWARDED = 30;
inline constexpr DWORD HTTP_QUERY_LOCATION = 33;
inline constexpr DWORD HTTP_QUERY_ORIG_URI = 34;
inline constexpr DWORD HTTP_QUERY_REFERER = 35;
inline constexpr DWORD HTTP_QUERY_RETRY_AFTER = 36;
inline constexpr DWORD HTTP_QUERY_SERVER = 37;
inline constexpr DWORD HTTP_QUERY_WWW_AUTHENTICATE = 40;
inline constexpr DWORD HTTP_QUERY_PROXY_AUTHENTICATE = 41;
inline constexpr DWORD HTTP_QUERY_ACCEPT_RANGES = 42;
inline constexpr DWORD HTTP_QUERY_SET_COOKIE = 43;
inline constexpr DWORD HTTP_QUERY_CONTENT_DISPOSITION = 47;
inline constexpr DWORD HTTP_QUERY_CACHE_CONTROL = 49;
inline constexpr DWORD HTTP_QUERY_CONTENT_BASE = 50;
inline constexpr DWORD HTTP_QUERY_CONTENT_LOCATION = 51;
inline constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 53;
inline constexpr DWORD HTTP_QUERY_ETAG = 54;
inline constexpr DWORD HTTP_QUERY_TRANSFER_ENCODING = 63;
inline constexpr DWORD HTTP_QUERY_MAX = 70;
inline constexpr DWORD HTTP_QUERY_CUSTOM = 65535;  // the header named by the value passed in
inline constexpr DWORD HTTP_QUERY_FLAG_REQUEST_HEADERS = 0x80000000;
inline constexpr DWORD HTTP_QUERY_FLAG_SYSTEMTIME = 0x40000000;
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

// ErrorDlg flags.
inline constexpr DWORD FLAGS_ERROR_UI_FILTER_FOR_ERRORS = 0x01;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS = 0x02;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_GENERATE_DATA = 0x04;
inline constexpr DWORD FLAGS_ERROR_UI_FLAGS_NO_UI = 0x08;

class CHttpFile {
  public:
    static constexpr size_t kMaxBufferedBody = 64 * 1024;
    static constexpr size_t kRewindBytes = 64;
    static constexpr size_t kMaxReplyHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxReplyHeaderLines = 256;

    enum SeekPosition { begin = 0, current = 1, end = 2 };

    ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // One or more "Name: value" lines (CR LF or LF between them). Modifiers as above; the
    // default adds a header only when the request has none of that name. False, with
    // nothing added, when a line is not a valid header (no name, a name with separators,
    // a control character in the value).
    bool AddRequestHeaders(const std::string& headers, DWORD modifiers = HTTP_ADDREQ_FLAG_ADD_IF_NEW);

    // Sends the request (again, after a 401 or 407 answered by ErrorDlg) and waits for the
    // reply's header. headers: added for this request, replacing ones of the same name.
    // Returns true when a reply header came; throws CInternetException otherwise
    // (ERROR_INTERNET_CANNOT_CONNECT, ERROR_INTERNET_NAME_NOT_RESOLVED,
    // ERROR_INTERNET_TIMEOUT, ERROR_HTTP_INVALID_SERVER_RESPONSE, the certificate errors,
    // ERROR_FILE_NOT_FOUND offline, ERROR_INTERNET_OPERATION_CANCELLED).
    bool SendRequest(const std::string& headers = {}, const void* optional = nullptr,
                     DWORD optionalLength = 0);

    bool QueryInfoStatusCode(DWORD& statusCode) const;
    // The value of a level's header (the first one, or the *index-th; *index then moves to
    // the next). HTTP_QUERY_CUSTOM: value holds the header name on the way in.
    // HTTP_QUERY_FLAG_REQUEST_HEADERS asks the request's headers instead.
    bool QueryInfo(DWORD level, std::string& value, DWORD* index = nullptr) const;
    // With HTTP_QUERY_FLAG_NUMBER: a plain decimal number below 2^32 (anything else: false).
    bool QueryInfo(DWORD level, DWORD& value, DWORD* index = nullptr) const;
    // With HTTP_QUERY_FLAG_SYSTEMTIME: an HTTP date (anything else: false).
    bool QueryInfo(DWORD level, SYSTEMTIME& value, DWORD* index = nullptr) const;
    // Content-Length as a 64-bit number; false when absent or not a plain decimal number.
    bool QueryContentLength(std::uint64_t& length) const;

    // Up to count bytes of the body; 0 at its end. A body cut short (closed before its
    // Content-Length or its last chunk) throws ERROR_INTERNET_CONNECTION_ABORTED, a silent
    // peer ERROR_INTERNET_TIMEOUT after the receive time-out.
    UINT Read(void* buffer, UINT count);
    // The next line of the body without its CR LF; false at the end of the body. A line
    // longer than maxLength is handed out in pieces of maxLength.
    bool ReadString(std::string& line, size_t maxLength = 64 * 1024);
    // Moves the read position: forward by reading past, back only within the first
    // kRewindBytes while no more has been read. Returns the new position; throws
    // ERROR_INTERNET_INVALID_OPERATION for a position out of reach.
    std::uint64_t Seek(std::int64_t offset, UINT from = begin);
    // Body bytes that can be read at once without waiting.
    DWORD GetLength();

    // INTERNET_OPTION_RECEIVE_TIMEOUT, _SEND_TIMEOUT, _CONNECT_TIMEOUT for this request.
    bool SetOption(DWORD option, DWORD value);

    // The credentials prompt after a 401 or 407 reply: ERROR_INTERNET_FORCE_RETRY when the
    // session's prompt gave credentials (send the request again), else ERROR_CANCELLED.
    DWORD ErrorDlg(void* parent = nullptr, DWORD error = ERROR_INTERNET_INCORRECT_PASSWORD,
                   DWORD flags = FLAGS_ERROR_UI_FLAGS_GENERATE_DATA | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS,
                   void** data = nullptr);

    // Whether the last SendRequest failed before any connection was made: None, or Server
    // (refused, name not found, connect time-out), or Network (this machine's network is
    // unreachable or down).
    ConnectFailure GetConnectFailure() const;

    // Ends a wait of this request from any thread (ERROR_INTERNET_OPERATION_CANCELLED).
    void Abort();
    void Close();

    const std::string& GetVerb() const;
    const std::string& GetObject() const;
    std::string GetFileURL() const;  // "http://server:port/object"

  private:
    friend class CHttpConnection;
    explicit CHttpFile(std::shared_ptr<detail::RequestCore> core);
    std::shared_ptr<detail::RequestCore> core_;
};

}  // namespace plat::inet
