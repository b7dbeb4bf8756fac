#pragma once
// URL cracking and combining, Internet (HTTP) dates, and the process-wide connected
// (offline) state of the Internet session layer.
#include "platform/inet/InetError.h"

#include <cstdint>
#include <string>

namespace plat::inet {

// Service types of a cracked URL.
inline constexpr DWORD AFX_INET_SERVICE_FTP = 1;
inline constexpr DWORD AFX_INET_SERVICE_GOPHER = 2;
inline constexpr DWORD AFX_INET_SERVICE_HTTP = 3;
inline constexpr DWORD AFX_INET_SERVICE_UNK = 0x1000;
inline constexpr DWORD AFX_INET_SERVICE_HTTPS = 0x1008;
inline constexpr DWORD AFX_INET_SERVICE_FILE = 0x1009;
inline constexpr DWORD AFX_INET_SERVICE_MAILTO = 0x100A;
inline constexpr DWORD AFX_INET_SERVICE_NEWS = 0x100D;
inline constexpr DWORD AFX_INET_SERVICE_NNTP = 0x100E;
inline constexpr DWORD AFX_INET_SERVICE_TELNET = 0x1010;

inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// Splits "scheme://[user[:password]@]server[:port][/object]" into the service type, the
// server, the object (path, query and fragment; "/" when empty) and the port (the
// service's default when none is given). A text without "scheme://", an empty or
// malformed server, or a port outside 1-65535 gives false. Schemes other than the known
// ones parse with AFX_INET_SERVICE_UNK. Bracketed IPv6 servers keep their brackets.
bool AfxParseURL(const std::string& url, DWORD& serviceType, std::string& server, std::string& object,
                 INTERNET_PORT& port);

// Flags of InternetCombineUrl.
inline constexpr DWORD ICU_NO_ENCODE = 0x20000000;  // leave unsafe characters as they are
inline constexpr DWORD ICU_DECODE = 0x10000000;     // decode %XX escapes in the result
inline constexpr DWORD ICU_NO_META = 0x08000000;    // leave "." and ".." segments alone
inline constexpr DWORD ICU_ENCODE_SPACES_ONLY = 0x04000000;
inline constexpr DWORD ICU_BROWSER_MODE = 0x02000000;

// Resolves relative against base (RFC 3986 section 5.2; a relative text that carries its own
// scheme stands alone). Without ICU_NO_ENCODE, spaces and control characters are escaped
// (only spaces with ICU_ENCODE_SPACES_ONLY). ICU_DECODE decodes escapes except those of
// control characters (%00-%1F, %7F), which stay escaped so no NUL or line break is made
// out of a page's text. False when base is not an absolute URL or the result is longer than
// maxLength characters (0: no limit).
bool InternetCombineUrl(const std::string& base, const std::string& relative, std::string& result,
                        DWORD flags = 0, size_t maxLength = 0);

// A calendar time in UTC.
struct SYSTEMTIME {
    std::uint16_t wYear = 0;
    std::uint16_t wMonth = 0;      // 1-12
    std::uint16_t wDayOfWeek = 0;  // 0 Sunday
    std::uint16_t wDay = 0;
    std::uint16_t wHour = 0;
    std::uint16_t wMinute = 0;
    std::uint16_t wSecond = 0;
    std::uint16_t wMilliseconds = 0;
};

// An HTTP date in any of the three forms of RFC 9110 section 5.6.7 (IMF-fixdate, RFC 850,
// asctime); false for anything else, an impossible date or a year outside 1601-30827.
bool InternetTimeToSystemTime(const std::string& text, SYSTEMTIME& time);
// The IMF-fixdate form, "Sun, 06 Nov 1994 08:49:37 GMT" (English names, always GMT).
std::string InternetTimeFromSystemTime(const SYSTEMTIME& time);
// Seconds since 1970-01-01 UTC, and back (false before 1601 or after 30827).
std::int64_t SystemTimeToUnix(const SYSTEMTIME& time);
bool UnixToSystemTime(std::int64_t seconds, SYSTEMTIME& time);

// The connected state of the whole process (the "work offline" switch). Sessions made while
// it has INTERNET_STATE_DISCONNECTED_BY_USER take the offline flag; a request of an offline
// session fails with ERROR_FILE_NOT_FOUND, since there is no cache to answer from.
inline constexpr DWORD INTERNET_STATE_CONNECTED = 0x1;
inline constexpr DWORD INTERNET_STATE_DISCONNECTED = 0x2;
inline constexpr DWORD INTERNET_STATE_DISCONNECTED_BY_USER = 0x10;
inline constexpr DWORD ISO_FORCE_DISCONNECTED = 0x1;

struct INTERNET_CONNECTED_INFO {
    DWORD dwConnectedState = INTERNET_STATE_CONNECTED;
    DWORD dwFlags = 0;
};

DWORD InternetQueryConnectedState();
void InternetSetConnectedState(const INTERNET_CONNECTED_INFO& info);

// The kinds of connection. This system has no dial-up, so a permanent (LAN) connection is
// reported.
inline constexpr DWORD INTERNET_CONNECTION_MODEM = 0x1;
inline constexpr DWORD INTERNET_CONNECTION_LAN = 0x2;
inline constexpr DWORD INTERNET_CONNECTION_PROXY = 0x4;
inline constexpr DWORD INTERNET_CONNECTION_MODEM_BUSY = 0x8;
inline constexpr DWORD INTERNET_CONNECTION_OFFLINE = 0x20;
bool InternetGetConnectedState(DWORD* flags);

}  // namespace plat::inet
