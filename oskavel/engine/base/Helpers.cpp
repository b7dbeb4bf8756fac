#include "oskavel/engine/base/Helpers.h"

#include "platform/inet/Uri.h"

#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/core/WinError.h"

#include <QDateTime>
#include <QLocale>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Section(const std::string& section) { return std::string(kOskavelRegistryKey) + "\\" + section; }

}  // namespace

// ---- folders, names, file times ----

bool CreatePathFolders(const std::string& path) {
    // Most files of a copy go into a folder an earlier file made: one look instead of a
    // refused mkdir for every folder on the way.
    size_t last = 0;
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/' && path[i - 1] != '/') last = i;
    if (last > 0 && plat::FolderExists(path.substr(0, last))) return true;
    std::string deepest;
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/' || path[i - 1] == '/') continue;
        deepest = path.substr(0, i);
        ::mkdir(deepest.c_str(), 0777);  // an existing folder is fine; the test below decides
    }
    return deepest.empty() || plat::FolderExists(deepest);
}

void FlipSlashes(std::string& text, bool toForward) {
    const char from = toForward ? '\\' : '/';
    const char to = toForward ? '/' : '\\';
    for (char& c : text)
        if (c == from) c = to;
}

void SanitizeFileName(std::string& name) {
    name = plat::TrimBlanks(name, " \t\r\n");
    for (char& c : name) {
        switch (c) {
        case '"': c = '\''; break;
        case '*': c = 'x'; break;
        case '/':
        case '\\': c = '-'; break;
        case ':': c = ';'; break;
        case '<': c = '{'; break;
        case '>': c = '}'; break;
        case '?': c = ' '; break;
        case '|': c = '!'; break;
        // A NUL would end the path the system sees, dropping what follows (".url" too).
        case '\0': c = ' '; break;
        default: break;
        }
    }
}

std::string GetDesktopFolder() {
    return plat::FromQString(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

bool SetFileTimes(const std::string& path, FileTime time) {
    if (time == FileTime{} || !plat::FileExists(path)) return false;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    timespec ts[2];
    ts[0].tv_sec = static_cast<time_t>(ns / 1000000000);
    ts[0].tv_nsec = static_cast<long>(ns % 1000000000);
    if (ts[0].tv_nsec < 0) {
        ts[0].tv_nsec += 1000000000;
        --ts[0].tv_sec;
    }
    ts[1] = ts[0];
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

bool GetFileWriteTime(const std::string& path, FileTime& time) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    time = FileTime(std::chrono::duration_cast<FileTime::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return true;
}

// ---- URLs ----

namespace {

using plat::inet::JoinUri;
using plat::inet::RemoveDotSegments;
using plat::inet::SchemeOf;
using plat::inet::SplitUri;
using UrlParts = plat::inet::UriParts;

int DefaultPort(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    if (scheme == "ftp") return 21;
    if (scheme == "gopher") return 70;
    return 0;
}

bool KnownScheme(const std::string& scheme) {
    static const char* const kSchemes[] = {"http", "https",  "ftp",  "gopher",     "file",  "mailto", "news",
                                           "nntp", "telnet", "wais", "javascript", "about", "data"};
    for (const char* s : kSchemes)
        if (scheme == s) return true;
    return false;
}

enum class Crack { NotUrl, Malformed, Ok };

// One try of the URL parser. NotUrl: no known scheme in front, so a retry with one may help.
Crack CrackUrl(const std::string& url, std::string& scheme, std::string& server, std::string& object,
               int& port) {
    UrlParts u = SplitUri(url);
    if (!u.HasScheme()) return Crack::NotUrl;
    const std::string s = plat::LowerCase(u.scheme);
    if (!KnownScheme(s)) return Crack::NotUrl;
    const int defaultPort = DefaultPort(s);
    std::string path = u.path;
    if (u.hasQuery) path += "?" + u.query;
    std::string host;
    int p = defaultPort;
    if (defaultPort != 0) {  // a scheme with a server part
        if (!u.hasAuthority) return Crack::Malformed;
        const size_t at = u.authority.rfind('@');
        host = u.authority.substr(at == std::string::npos ? 0 : at + 1);
        size_t colon = std::string::npos;
        if (!host.empty() && host[0] == '[') {
            const size_t close = host.find(']');
            if (close == std::string::npos) return Crack::Malformed;
            if (close + 1 < host.size()) {
                if (host[close + 1] != ':') return Crack::Malformed;
                colon = close + 1;
            }
        } else {
            colon = host.find(':');
        }
        if (colon != std::string::npos) {
            const std::string digits = host.substr(colon + 1);
            host.erase(colon);
            if (!digits.empty()) {
                if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
                    return Crack::Malformed;
                p = std::stoi(digits);
                if (p < 1 || p > 65535) return Crack::Malformed;
            }
        }
        if (host.empty()) return Crack::Malformed;
        if (path.empty() || path[0] != '/') path.insert(0, "/");
    }
    scheme = s;
    server = host;
    object = path;
    port = p;
    return Crack::Ok;
}

}  // namespace

bool ParseUrl(std::string& url, std::string& server, std::string& object, int* port) {
    std::string scheme;
    int p = 0;
    Crack result = CrackUrl(url, scheme, server, object, p);
    // Only a text without a known scheme is tried again: "http://s:99999/" stays malformed.
    for (const char* prefix : {"http://", "https://"}) {
        if (result != Crack::NotUrl) break;
        const std::string tried = prefix + url;
        if (CrackUrl(tried, scheme, server, object, p) == Crack::Ok) {
            result = Crack::Ok;
            url = tried;
        }
    }
    if (result != Crack::Ok) return false;
    if (port) *port = p;
    return scheme == "http" || scheme == "https";
}

bool IsSameUrl(const std::string& a, const std::string& b) {
    std::string ua = a, ub = b, serverA, serverB, objectA, objectB;
    int portA = 0, portB = 0;
    if (!ParseUrl(ua, serverA, objectA, &portA) || !ParseUrl(ub, serverB, objectB, &portB)) return false;
    return portA == portB && plat::SameTextAscii(serverA, serverB) && plat::SameTextAscii(objectA, objectB);
}

namespace {

// The parts of a base address. The links of one page are combined with the same two bases
// (its address and its local path) over and over: the last two splits of each thread are kept.
const UrlParts& splitBase(const std::string& base) {
    struct Split {
        bool used = false;
        std::string text;
        UrlParts parts;
    };
    thread_local Split kept[2];
    thread_local int older = 0;
    for (const Split& k : kept)
        if (k.used && k.text == base) return k.parts;
    Split& k = kept[older];
    older ^= 1;
    k.used = true;
    k.text = base;
    k.parts = SplitUri(base);
    return k.parts;
}

}  // namespace

namespace {

// link resolved against base, as written: nothing decoded (local paths are combined too).
// Whether RemoveDotSegments would give path back as it is: no "." or ".." segment in it.
bool withoutDotSegments(std::string_view path) {
    return (path.empty() || path[0] != '.') && path.find("/.") == std::string::npos;
}

// The length of the scheme SchemeOf gives, without making its text: 0 when there is none.
size_t schemeLength(std::string_view url) {
    auto letter = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    if (url.empty() || !letter(static_cast<unsigned char>(url[0]))) return 0;
    size_t i = 1;
    while (i < url.size()) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') break;
        ++i;
    }
    return i < url.size() && url[i] == ':' ? i : 0;
}

// Where the path of a reference ends: at its "?" or "#", else at its end.
size_t pathEnd(std::string_view link) {
    size_t cut = 0;
    while (cut < link.size() && link[cut] != '?' && link[cut] != '#') ++cut;
    return cut;
}

// withoutDotSegments of a reference's path (up to its "?" or "#"), in one walk.
bool pathWithoutDotSegments(std::string_view link) {
    if (!link.empty() && link[0] == '.') return false;
    // Only a "." after a "/" starts one, and a path has few dots: the first such "/." decides,
    // by whether the path ended before it.
    for (size_t dot = link.find('.', 1); dot != std::string::npos; dot = link.find('.', dot + 1)) {
        if (link[dot - 1] != '/') continue;
        const std::string_view before = link.substr(0, dot - 1);
        return before.find('?') != std::string::npos || before.find('#') != std::string::npos;
    }
    return true;
}

bool combineReference(const std::string& base, const std::string& link, std::string& out) {
    // Most links are a path relative to the base, without a scheme or server: the result is
    // put together in place, as the parts below would join it.
    if (!link.empty() && link[0] != '?' && link[0] != '#' && link.compare(0, 2, "//") != 0 &&
        schemeLength(link) == 0) {
        const size_t cut = pathEnd(link);
        const UrlParts& b = splitBase(base);
        // The path is put together where it ends up, after the scheme and server.
        out.clear();
        out.reserve(b.scheme.size() + b.authority.size() + b.path.size() + link.size() + 4);
        if (!b.scheme.empty()) {
            out += b.scheme;
            out += ':';
        }
        if (b.hasAuthority) {
            out += "//";
            out += b.authority;
        }
        const size_t pathStart = out.size();
        if (link[0] == '/') {
            out.append(link, 0, cut);
        } else if (b.hasAuthority && b.path.empty()) {
            out += '/';
            out.append(link, 0, cut);
        } else {
            const size_t slash = b.path.rfind('/');
            const size_t keep = slash == std::string::npos ? 0 : slash + 1;
            out.append(b.path, 0, keep);
            out.append(link, 0, cut);
        }
        if (!withoutDotSegments(std::string_view(out).substr(pathStart))) {
            std::string path = RemoveDotSegments(out.substr(pathStart));
            out.resize(pathStart);
            out += path;
        }
        out.append(link, cut, std::string::npos);
        return !out.empty();
    }
    const UrlParts r = SplitUri(link);
    UrlParts t;
    if (r.HasScheme()) {
        t = r;
        t.path = RemoveDotSegments(r.path);
    } else {
        const UrlParts& b = splitBase(base);
        t.scheme = b.scheme;
        if (r.hasAuthority) {
            t.authority = r.authority;
            t.hasAuthority = true;
            t.path = RemoveDotSegments(r.path);
            t.query = r.query;
            t.hasQuery = r.hasQuery;
        } else {
            t.authority = b.authority;
            t.hasAuthority = b.hasAuthority;
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.hasQuery ? r.query : b.query;
                t.hasQuery = r.hasQuery || b.hasQuery;
            } else {
                if (r.path[0] == '/') {
                    t.path = RemoveDotSegments(r.path);
                } else {
                    std::string merged;
                    if (b.hasAuthority && b.path.empty()) {
                        merged = "/" + r.path;
                    } else {
                        const size_t slash = b.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                                 r.path;
                    }
                    t.path = RemoveDotSegments(merged);
                }
                t.query = r.query;
                t.hasQuery = r.hasQuery;
            }
        }
        t.fragment = r.fragment;
        t.hasFragment = r.hasFragment;
    }
    out = JoinUri(t);
    return !out.empty();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether an escaped byte may stand as itself in an address without changing what it names:
// letters, digits, "-", "_", "~", the blank and every byte above 127 (a request spells them
// escaped again). Delimiters ("/", "?", "#", "&", "=", "+"...), "%" itself, "." (two of them
// would make a parent folder of a name) and controls stay escaped.
bool decodesSafely(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '~' || c == ' ' || c >= 0x80;
}

}  // namespace

namespace {

// false when url is in its canonical form already (most are), else true with that form in out.
bool canonicalForm(const std::string& url, std::string& out) {
    const std::string_view scheme = std::string_view(url).substr(0, schemeLength(url));
    if (!plat::SameTextAscii(scheme, "http") && !plat::SameTextAscii(scheme, "https")) return false;
    size_t hostStart = scheme.size() + 1;
    if (url.compare(hostStart, 2, "//") != 0) return false;
    hostStart += 2;
    size_t rest = hostStart;
    while (rest < url.size() && url[rest] != '/' && url[rest] != '?' && url[rest] != '#') ++rest;
    // A user part before the host: only the text between "//" and the path can hold it.
    const size_t at = std::string_view(url).substr(hostStart, rest - hostStart).rfind('@');
    if (at != std::string::npos) hostStart += at + 1;
    const size_t hash = url.find('#', rest);
    const size_t end = hash == std::string::npos ? url.size() : hash;
    auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // Most addresses are in that form already.
    if (std::none_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(scheme.size()), isUpper) &&
        std::none_of(url.begin() + static_cast<std::ptrdiff_t>(hostStart),
                     url.begin() + static_cast<std::ptrdiff_t>(rest), isUpper) &&
        url.find('%', rest) >= end)
        return false;
    out.assign(url, 0, rest);
    for (size_t i = 0; i < scheme.size(); ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    for (size_t i = hostStart; i < rest; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    for (size_t i = rest; i < end; ++i) {
        const int high = url[i] == '%' && i + 2 < end ? hexValue(url[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(url[i + 2]) : -1;
        if (low < 0) {
            out += url[i];
            continue;
        }
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (decodesSafely(byte)) {
            out += static_cast<char>(byte);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[high];
            out += kHex[low];
        }
        i += 2;
    }
    out.append(url, end, std::string::npos);
    return true;
}

}  // namespace

std::string CanonicalUrl(const std::string& url) {
    std::string out;
    return canonicalForm(url, out) ? out : url;
}

bool CombineUrl(const std::string& base, const std::string& link, std::string& out) {
    if (!combineReference(base, link, out)) return false;
    std::string canonical;
    if (canonicalForm(out, canonical)) out.swap(canonical);
    return true;
}

void MakeRelativeLink(const std::string& base, std::string& link) {
    if (base.empty()) return;
    // One full local path against another, as every rewritten link is: combining gives the
    // link back as it stands.
    const bool asItStands = base[0] == '/' && base.compare(0, 2, "//") != 0 && !link.empty() &&
                            link[0] == '/' && link.compare(0, 2, "//") != 0 && pathWithoutDotSegments(link);
    if (!asItStands) {
        std::string combined;
        if (!combineReference(base, link, combined)) return;
        link.swap(combined);
    }
    if (link.size() >= 7 && plat::SameTextAscii(std::string_view(link).substr(0, 7), "file://"))
        link.erase(0, 7);

    size_t lastSep = std::string::npos;
    const size_t limit = std::min(base.size(), link.size());
    // The start both have alike, a word at a time (a page and the files it links share the save
    // folder's path), and its last separator; the walk goes on from where they differ.
    size_t same = 0;
    while (same + 8 <= limit && std::memcmp(base.data() + same, link.data() + same, 8) == 0) same += 8;
    while (same < limit && base[same] == link[same]) ++same;
    for (size_t i = same; i-- > 0;)
        if (IsSep(base[i])) {
            lastSep = i;
            break;
        }
    for (size_t i = same; i < limit; ++i) {
        if (IsSep(base[i]) && IsSep(link[i])) {
            lastSep = i;
        } else if (base[i] != link[i]) {
            break;
        }
    }
    if (lastSep == std::string::npos) return;

    std::string prefix;
    for (size_t i = lastSep + 1; i < base.size(); ++i) {
        if (!IsSep(base[i])) continue;
        if (!prefix.empty()) prefix += '/';
        prefix += "..";
    }
    if (prefix.empty() && lastSep != 0)
        link.erase(0, lastSep + 1);
    else
        link.replace(0, lastSep, prefix);
}

// ---- tag text ----

bool FindHtmlAttribute(const std::string& name, const std::string& tag, std::string& value) {
    size_t start = 0, end = 0;
    return FindHtmlAttribute(name, tag, value, start, end);
}

namespace {

// Walks a tag's name=value pairs in order, handing each to visit(name, value start, value
// end) until it returns true. A quoted value is skipped whole; a quote that is never closed
// ends the walk (the rest of the text is inside it).
template <class Visit>
void walkHtmlAttributes(const std::string& tag, Visit&& visit) {
    const size_t n = tag.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && (IsBlank(tag[i]) || tag[i] == '<')) ++i;
        if (i >= n) break;
        size_t j = i;
        while (j < n && !IsBlank(tag[j]) && tag[j] != '=') ++j;
        const std::string_view name = std::string_view(tag).substr(i, j - i);
        size_t k = j;
        while (k < n && IsBlank(tag[k])) ++k;
        if (k >= n || tag[k] != '=') {
            // A name without a value (or the tag's own name).
            i = j == i ? j + 1 : j;
            continue;
        }
        ++k;
        while (k < n && IsBlank(tag[k])) ++k;
        size_t valueStart, valueEnd;
        if (k < n && (tag[k] == '"' || tag[k] == '\'')) {
            const size_t close = tag.find(tag[k], k + 1);
            if (close == std::string::npos) return;
            valueStart = k + 1;
            valueEnd = close;
            i = close + 1;
        } else {
            valueStart = k;
            valueEnd = k;
            while (valueEnd < n && !IsBlank(tag[valueEnd])) ++valueEnd;
            i = valueEnd;
        }
        if (visit(name, valueStart, valueEnd)) return;
    }
}

}  // namespace

bool FindHtmlAttribute(const std::string& name, const std::string& tag, std::string& value, size_t& start,
                       size_t& end) {
    value.clear();
    bool found = false;
    walkHtmlAttributes(tag, [&](std::string_view attribute, size_t valueStart, size_t valueEnd) {
        if (attribute.empty() || !plat::SameTextAscii(attribute, name)) return false;
        value = tag.substr(valueStart, valueEnd - valueStart);
        start = valueStart;
        end = valueEnd;
        found = !value.empty();
        return true;
    });
    return found;
}

void CHtmlTagAttributes::Read(const std::string& tag) {
    tag_ = &tag;
    list_.clear();
    walkHtmlAttributes(tag, [&](std::string_view name, size_t valueStart, size_t valueEnd) {
        list_.push_back({static_cast<size_t>(name.data() - tag.data()), name.size(), valueStart, valueEnd});
        return false;
    });
}

bool CHtmlTagAttributes::Find(std::string_view name, std::string& value, size_t& start, size_t& end) const {
    value.clear();
    for (const Entry& e : list_) {
        if (e.nameLength == 0 ||
            !plat::SameTextAscii(std::string_view(*tag_).substr(e.name, e.nameLength), name))
            continue;
        value.assign(*tag_, e.valueStart, e.valueEnd - e.valueStart);
        start = e.valueStart;
        end = e.valueEnd;
        return !value.empty();
    }
    return false;
}

bool CHtmlTagAttributes::Find(std::string_view name, std::string& value) const {
    size_t start = 0, end = 0;
    return Find(name, value, start, end);
}

void ReplaceAll(std::string& text, const std::string& find, const std::string& replacement) {
    if (find.empty()) return;
    const std::string needle = plat::LowerCase(find);
    std::string lower = plat::LowerCase(text);
    std::string out;
    size_t from = 0;
    for (size_t at; (at = lower.find(needle, from)) != std::string::npos; from = at + needle.size()) {
        out.append(text, from, at - from);
        out += replacement;
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text.swap(out);
}

namespace {

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character a reference names (its text between "&" and ";"); false when it names none.
bool referencedCharacter(std::string_view name, std::uint32_t& c) {
    static const std::pair<const char*, std::uint32_t> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) return false;
        std::uint32_t v = 0;
        for (char d : digits) {
            int x;
            if (d >= '0' && d <= '9')
                x = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                x = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                x = d - 'A' + 10;
            else
                return false;
            v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(x);
        }
        c = v;
        return true;
    }
    for (const auto& [n, ch] : kNamed)
        if (name == n) {
            c = ch;
            return true;
        }
    return false;
}

// A reference without its ";" at the start of rest (the text after "&"): its length and
// character, or 0.
size_t unterminatedReference(std::string_view rest, std::uint32_t& c) {
    if (rest.size() >= 2 && rest[0] == '#') {
        const bool hex = rest[1] == 'x' || rest[1] == 'X';
        size_t end = hex ? 2 : 1;
        while (end < rest.size() && end < 10 &&
               (hex ? std::isxdigit(static_cast<unsigned char>(rest[end])) != 0
                    : std::isdigit(static_cast<unsigned char>(rest[end])) != 0))
            ++end;
        if (end == (hex ? 2u : 1u) || !referencedCharacter(rest.substr(0, end), c)) return 0;
        return end;
    }
    for (const char* name : {"amp", "lt", "gt", "quot", "nbsp"}) {
        const std::string_view n(name);
        if (rest.substr(0, n.size()) != n) continue;
        if (rest.size() > n.size() &&
            (std::isalnum(static_cast<unsigned char>(rest[n.size()])) || rest[n.size()] == '='))
            return 0;
        return referencedCharacter(n, c) ? n.size() : 0;
    }
    return 0;
}

}  // namespace

std::string DecodeCharacterReferences(const std::string& text) {
    if (text.find('&') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            const size_t semi = text.find(';', i + 1);
            std::uint32_t c = 0;
            if (semi != std::string::npos && semi - i <= 11 &&
                referencedCharacter(std::string_view(text).substr(i + 1, semi - i - 1), c)) {
                appendUtf8(out, c);
                i = semi;
                continue;
            }
            // Browsers also read a reference whose ";" is missing: a number ends at its last
            // digit ("&#32b" is " b"); the older names ("&amp") only where no letter, digit or
            // "=" follows, so that "?a=1&lt=2" keeps its query.
            const size_t len = unterminatedReference(std::string_view(text).substr(i + 1), c);
            if (len > 0) {
                appendUtf8(out, c);
                i += len;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void DecodeHtmlEntities(std::string& text) {
    static const struct {
        const char* entity;
        char ch;
    } kEntities[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    if (text.find('&') == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& e : kEntities) {
                const size_t len = std::char_traits<char>::length(e.entity);
                if (plat::SameTextAscii(std::string_view(text).substr(i, len), e.entity)) {
                    out += e.ch;
                    i += len;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    text.swap(out);
}

// ---- HTTP dates ----

std::string FormatHttpDate(std::int64_t unixSeconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm g;
    if (!gmtime_r(&t, &g)) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[g.tm_wday], g.tm_mday,
                  kMonths[g.tm_mon], g.tm_year + 1900, g.tm_hour, g.tm_min, g.tm_sec);
    return buf;
}

bool AppendIfModifiedSince(plat::TDateTime localDate, std::string& headers) {
    // The date is local time; the header wants GMT.
    headers += "If-Modified-Since: " + FormatHttpDate(plat::LocalDateTimeToUnix(localDate)) + "\r\n";
    return true;
}

// ---- shortcuts ----

bool WriteInternetShortcut(const std::string& folder, const std::string& name, const std::string& url) {
    std::string file = name;
    SanitizeFileName(file);
    std::string target;
    for (char c : url)
        if (c != '\r' && c != '\n') target += c;
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/') dir += '/';
    if (!CreatePathFolders(dir)) return false;
    return plat::AtomicWriteFile(dir + file + ".url", "[InternetShortcut]\r\nURL=" + target + "\r\n", nullptr,
                                 0644, false);
}

bool ResolveShortcut(const std::string& path, std::string& target) {
    constexpr size_t kMaxTarget = 512;
    constexpr off_t kMaxShortcutFile = 64 * 1024;  // anything larger is not a shortcut
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n > 0 && static_cast<size_t>(n) < kMaxTarget) {
            target.assign(buf, static_cast<size_t>(n));
            return true;
        }
        if (::stat(path.c_str(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxShortcutFile) return false;
    plat::TIniFile ini(path);
    std::string url = ini.ReadString("InternetShortcut", "URL", "");
    if (url.empty()) url = ini.ReadString("Desktop Entry", "URL", "");
    if (url.empty()) return false;
    target = url.substr(0, kMaxTarget);
    return true;
}

// ---- registry ----

long DeleteRegistryTree(plat::RegRoot root, const std::string& key, const std::string& subkey) {
    if (subkey.empty()) return plat::ERROR_BADKEY;
    const std::string path = key.empty() ? subkey : key + "\\" + subkey;
    return plat::Registry().DeleteTree(root, path);
}

void WriteStringList(const std::string& section, const std::vector<std::string>& list) {
    plat::RegistryStore& store = plat::Registry();
    const std::string path = Section(section);
    // Clearing first: a shorter list must not leave the tail of an earlier one behind.
    store.DeleteTree(plat::HKEY_CURRENT_USER, path, plat::RegSave::Later);
    if (!list.empty()) {
        store.CreateKey(plat::HKEY_CURRENT_USER, path, plat::RegSave::Later);
        for (size_t i = 0; i < list.size(); ++i)
            if (!list[i].empty())
                store.SetValue(plat::HKEY_CURRENT_USER, path, std::to_string(i),
                               plat::RegValue::String(list[i]), plat::RegSave::Later);
    }
    store.Flush();
}

long ReadStringList(const std::string& section, std::vector<std::string>* names,
                    std::vector<std::string>* data) {
    constexpr size_t kMax = 256;
    if (names) names->clear();
    if (data) data->clear();
    std::vector<std::pair<std::string, plat::RegValue>> values;
    plat::Registry().EnumValues(plat::HKEY_CURRENT_USER, Section(section), values);
    for (const auto& [name, value] : values) {
        if (names) names->push_back(name.substr(0, kMax));
        if (data) data->push_back(value.data.substr(0, kMax));
    }
    return 0;
}

std::string GetIeUserAgent() {
    plat::RegValue v;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER,
                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                    "User Agent", v) != plat::ERROR_SUCCESS ||
        v.type != plat::RegType::String)
        return {};
    return v.data.substr(0, 300);
}

// ---- dates for the user ----

std::string UserDateText(plat::TDateTime dt) {
    return plat::FromQString(QLocale().toString(plat::DateTimeToQDateTime(dt).date(), QLocale::ShortFormat));
}

std::string UserDateTimeText(plat::TDateTime dt) {
    const QLocale locale;
    // The long time format holds the seconds; its zone name ("t") says nothing in a log.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    const QDateTime t = plat::DateTimeToQDateTime(dt);
    return plat::FromQString(locale.toString(t.date(), QLocale::ShortFormat) + " " +
                             locale.toString(t.time(), format));
}
