/*
 * Takes URLs apart and resolves links against a base, converts between HTTP date text, calendar
 * fields and Unix seconds, and holds the process-wide connected state. The URL and date functions
 * work only on their arguments; the one piece of changing shared state is an atomic that sessions
 * read to learn whether the user works offline. Formatting a date runs through Unix seconds and
 * back, which normalizes its fields, while parsing checks the fields directly and uses the day
 * count only for the weekday.
 */
#include "platform/inet/InetUrl.h"

#include "platform/inet/Uri.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace plat::inet {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) {
        // The cast matters: std::tolower is undefined for negative values, which a plain char
        // holds for bytes from 0x80 up where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

struct ServiceEntry {
    const char* scheme;
    DWORD service;
    INTERNET_PORT port;
};

// Schemes must be in lower case here, since AfxParseURL lowers the URL's scheme before comparing.
// Port 0 equals INTERNET_INVALID_PORT_NUMBER and marks services that have no default port.
constexpr ServiceEntry kServices[] = {
    {"http", AFX_INET_SERVICE_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", AFX_INET_SERVICE_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"ftp", AFX_INET_SERVICE_FTP, INTERNET_DEFAULT_FTP_PORT},
    {"gopher", AFX_INET_SERVICE_GOPHER, 70},
    {"file", AFX_INET_SERVICE_FILE, 0},
    {"news", AFX_INET_SERVICE_NEWS, 119},
    {"nntp", AFX_INET_SERVICE_NNTP, 119},
    {"telnet", AFX_INET_SERVICE_TELNET, 23},
    {"mailto", AFX_INET_SERVICE_MAILTO, 0},
};

// Refuses blanks, control characters and a few delimiters; bytes from 0x80 up pass. An empty
// string also passes, so the caller tests for that itself.
bool ValidServerChars(const std::string& s) {
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7F || c == '\\' || c == '<' || c == '>' || c == '"') {
            return false;
        }
    }
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. A "%" without two
// hex digits after it, or one that stands for a control character, is copied as it is.
std::string Decode(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]);
            const int lo = HexValue(s[i + 2]);
            const int v = hi * 16 + lo;
            if (hi >= 0 && lo >= 0 && v >= 0x20 && v != 0x7F) {
                out += static_cast<char>(v);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Leaves "%" alone so that escapes already present are not escaped twice: "a b%20c" becomes
// "a%20b%20c". Bytes from 0x80 up are also kept.
std::string Encode(const std::string& s, bool spacesOnly) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        const bool escape = c == ' ' || (!spacesOnly && (c < 0x20 || c == 0x7F));
        if (escape) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so that the leap day is the last day of its year and month lengths
    // follow one formula. January and February therefore belong to the year before: 1970-01-01 is
    // counted in 1969, with era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 -
    // 719468 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based year and 400-year eras of 146097 days.
// The last step gives January and February back to the following calendar year.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday comes first so that an index here equals wDayOfWeek.
const char* const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                 "thursday", "friday", "saturday"};

// False for an empty string, so a true result means std::stoi and std::stol find digits to
// convert. It also keeps out the signs and leading blanks that those functions would accept.
bool AllDigits(const std::string& s) {
    if (s.empty()) {
        return false;
    }
    for (unsigned char c : s) {
        if (!std::isdigit(c)) {
            return false;
        }
    }
    return true;
}

std::atomic<DWORD> g_connectedState{INTERNET_STATE_CONNECTED};

}  // namespace

bool AfxParseURL(const std::string& url, DWORD& serviceType, std::string& server, std::string& object,
                 INTERNET_PORT& port) {
    serviceType = AFX_INET_SERVICE_UNK;
    server.clear();
    object.clear();
    port = INTERNET_INVALID_PORT_NUMBER;
    const std::string scheme = SchemeOf(url);
    if (scheme.empty() || url.compare(scheme.size(), 3, "://") != 0) {
        return false;
    }
    for (const auto& s : kServices) {
        if (Lower(scheme) == s.scheme) {
            serviceType = s.service;
            port = s.port;
        }
    }
    const size_t start = scheme.size() + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) {
        end = url.size();
    }
    std::string authority = url.substr(start, end - start);
    // The last "@" ends the user part, so a password that itself holds an "@" does not spill into
    // the server name.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    std::string portText;
    // A bracketed address contains colons of its own, so the port is looked for only after the
    // "]". Without brackets the first colon ends the server, and "::1" fails because its server
    // would be empty.
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) {
            return false;
        }
        server = authority.substr(0, close + 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                return false;
            }
            portText = rest.substr(1);
        }
    } else {
        const size_t colon = authority.find(':');
        server = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (!ValidServerChars(server) || (server.empty() && serviceType != AFX_INET_SERVICE_FILE)) {
        server.clear();
        return false;
    }
    if (!portText.empty()) {
        if (!AllDigits(portText) || portText.size() > 5) {
            return false;
        }
        const long p = std::stol(portText);
        if (p < 1 || p > 65535) {
            return false;
        }
        port = static_cast<INTERNET_PORT>(p);
    }
    object = url.substr(end);
    if (object.empty() || object[0] != '/') {
        object = "/" + object;  // not insert(): GCC 12 warns falsely (-Wrestrict) on it
    }
    return true;
}

bool InternetCombineUrl(const std::string& base, const std::string& relative, std::string& result,
                        DWORD flags, size_t maxLength) {
    const UriParts b = SplitUri(base);
    if (b.scheme.empty()) {
        return false;
    }
    // Leading and trailing blanks, and tabs and line breaks anywhere, are not part of a link.
    std::string rel;
    for (char c : relative) {
        if (c != '\t' && c != '\r' && c != '\n') {
            rel += c;
        }
    }
    const size_t first = rel.find_first_not_of(' ');
    rel =
        first == std::string::npos ? std::string() : rel.substr(first, rel.find_last_not_of(' ') - first + 1);

    const bool meta = (flags & ICU_NO_META) == 0;
    // Applies to each path taken from the link, alone or merged with the base's; a base path
    // reused whole is not run through it.
    auto dots = [meta](const std::string& p) { return meta ? RemoveDotSegments(p) : p; };
    const UriParts r = SplitUri(rel);
    UriParts t;
    if (!r.scheme.empty()) {
        t = r;
        t.path = dots(r.path);
    } else {
        t.scheme = b.scheme;
        if (r.hasAuthority) {
            t.hasAuthority = true;
            t.authority = r.authority;
            t.path = dots(r.path);
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        } else {
            t.hasAuthority = b.hasAuthority;
            t.authority = b.authority;
            // An empty path points at the base document itself, so the base's query stays unless
            // the link brings its own. The fragment always comes from the link.
            if (r.path.empty()) {
                t.path = b.path;
                t.hasQuery = r.hasQuery || b.hasQuery;
                t.query = r.hasQuery ? r.query : b.query;
            } else {
                if (r.path[0] == '/') {
                    t.path = dots(r.path);
                } else if (b.hasAuthority && b.path.empty()) {
                    t.path = dots("/" + r.path);
                } else {
                    // Replaces everything after the last slash of the base path: "/a/b" with
                    // "../c" is joined to "/a/../c" before the dot segments are removed.
                    const size_t slash = b.path.rfind('/');
                    t.path = dots((slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                                  r.path);
                }
                t.hasQuery = r.hasQuery;
                t.query = r.query;
            }
        }
        t.hasFragment = r.hasFragment;
        t.fragment = r.fragment;
    }
    std::string out = JoinUri(t);
    // Encoding comes before decoding. With both active a space ends up as a space again, while a
    // control character is escaped and stays so, because Decode leaves such escapes alone.
    if ((flags & ICU_NO_ENCODE) == 0) {
        out = Encode(out, (flags & ICU_ENCODE_SPACES_ONLY) != 0);
    }
    if (flags & ICU_DECODE) {
        out = Decode(out);
    }
    // The limit applies to the final text, escapes included. On failure result keeps its old
    // value.
    if (maxLength != 0 && out.size() > maxLength) {
        return false;
    }
    result = std::move(out);
    return true;
}

// Splits the text at blanks, commas and hyphens and recognizes each token by its shape, not its
// position, which lets one loop read all three forms. The weekday name is accepted without being
// compared with the date. On failure time is left unchanged.
bool InternetTimeToSystemTime(const std::string& text, SYSTEMTIME& time) {
    if (text.size() > 64) {
        return false;
    }
    std::vector<std::string> tokens;
    std::string cur;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '-' || c == '\t') {
            if (!cur.empty()) {
                tokens.push_back(cur);
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) {
        tokens.push_back(cur);
    }
    int day = -1, month = -1, year = -1, hour = -1, minute = -1, second = -1;
    for (const std::string& raw : tokens) {
        const std::string tok = Lower(raw);
        if (tok.find(':') != std::string::npos) {
            if (hour >= 0 || tok.size() != 8 || tok[2] != ':' || tok[5] != ':' ||
                !AllDigits(tok.substr(0, 2)) || !AllDigits(tok.substr(3, 2)) ||
                !AllDigits(tok.substr(6, 2))) {
                return false;
            }
            hour = std::stoi(tok.substr(0, 2));
            minute = std::stoi(tok.substr(3, 2));
            second = std::stoi(tok.substr(6, 2));
            continue;
        }
        if (AllDigits(tok)) {
            // Four digits are the year; otherwise the first short number is the day and a second
            // one a two-digit year. In "06-Nov-94" 06 is the day and 94 gives 1994, while 69 would
            // give 2069.
            if (tok.size() == 4 && year < 0) {
                year = std::stoi(tok);
            } else if (tok.size() <= 2 && day < 0) {
                day = std::stoi(tok);
            } else if (tok.size() == 2 && year < 0) {
                const int yy = std::stoi(tok);
                year = yy < 70 ? 2000 + yy : 1900 + yy;
            } else {
                return false;
            }
            continue;
        }
        if (tok == "gmt" || tok == "utc" || tok == "z") {
            continue;
        }
        bool known = false;
        for (int m = 0; m < 12; ++m) {
            if (tok == kMonths[m] && month < 0) {
                month = m + 1;
                known = true;
            }
        }
        for (int d = 0; d < 7 && !known; ++d) {
            known = tok == kDays[d] || tok == kLongDays[d];
        }
        if (!known) {
            return false;
        }
    }
    // The month must be tested before DaysInMonth runs, since a missing month is still -1 and
    // would index outside its table. Testing hour is enough to prove a time was found, as the
    // three time fields are set together.
    if (day < 1 || month < 1 || year < 1601 || year > 30827 || hour < 0 || hour > 23 || minute > 59 ||
        second > 60 || day > DaysInMonth(year, month)) {
        return false;
    }
    time = {};
    time.wYear = static_cast<std::uint16_t>(year);
    time.wMonth = static_cast<std::uint16_t>(month);
    time.wDay = static_cast<std::uint16_t>(day);
    time.wHour = static_cast<std::uint16_t>(hour);
    time.wMinute = static_cast<std::uint16_t>(minute);
    // A leap second is accepted but stored as 59.
    time.wSecond = static_cast<std::uint16_t>(second == 60 ? 59 : second);
    const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Day 0, 1970-01-01, was a Thursday, hence the 4. Adding 7 keeps dates before 1970 from giving
    // a negative remainder: day -1 gives (-1 + 11) % 7 = 3, Wednesday.
    time.wDayOfWeek = static_cast<std::uint16_t>(((days % 7) + 7 + 4) % 7);
    return true;
}

// The round trip through seconds carries overflowing fields onward and recomputes the weekday, so
// the caller's wDayOfWeek is ignored: 30 February 2023 prints as 2 March. Returns an empty string
// when the year falls outside the supported range.
std::string InternetTimeFromSystemTime(const SYSTEMTIME& t) {
    SYSTEMTIME n;
    if (!UnixToSystemTime(SystemTimeToUnix(t), n)) {
        return {};
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04u %02u:%02u:%02u GMT", kDayNames[n.wDayOfWeek % 7], n.wDay,
                  kMonthNames[(n.wMonth - 1) % 12], n.wYear, n.wHour, n.wMinute, n.wSecond);
    return buf;
}

std::int64_t SystemTimeToUnix(const SYSTEMTIME& t) {
    // A month outside 1-12 counts as January and day 0 as the first; larger days, hours, minutes
    // and seconds simply add up into the following units.
    const unsigned month = t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth : 1;
    const unsigned day = t.wDay >= 1 ? t.wDay : 1;
    return DaysFromCivil(t.wYear, month, day) * 86400 + t.wHour * 3600LL + t.wMinute * 60LL + t.wSecond;
}

bool UnixToSystemTime(std::int64_t seconds, SYSTEMTIME& time) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a day borrowed: -1 becomes day -1
    // with 86399 seconds, 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    if (y < 1601 || y > 30827) {
        return false;
    }
    time = {};
    time.wYear = static_cast<std::uint16_t>(y);
    time.wMonth = static_cast<std::uint16_t>(m);
    time.wDay = static_cast<std::uint16_t>(d);
    time.wHour = static_cast<std::uint16_t>(rest / 3600);
    time.wMinute = static_cast<std::uint16_t>(rest % 3600 / 60);
    time.wSecond = static_cast<std::uint16_t>(rest % 60);
    time.wDayOfWeek = static_cast<std::uint16_t>(((days % 7) + 7 + 4) % 7);
    return true;
}

DWORD InternetQueryConnectedState() { return g_connectedState.load(); }

void InternetSetConnectedState(const INTERNET_CONNECTED_INFO& info) {
    g_connectedState.store(info.dwConnectedState);
}

// Returns true even when the user works offline; that shows only in the flags. A null pointer is
// allowed.
bool InternetGetConnectedState(DWORD* flags) {
    const bool offline = (InternetQueryConnectedState() & INTERNET_STATE_DISCONNECTED_BY_USER) != 0;
    if (flags) {
        *flags = INTERNET_CONNECTION_LAN | (offline ? INTERNET_CONNECTION_OFFLINE : 0);
    }
    return true;
}

}  // namespace plat::inet
