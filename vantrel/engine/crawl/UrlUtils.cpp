/*
 * Turns links found on pages into absolute addresses, maps addresses to paths below a local
 * folder, and takes addresses apart; apart from one registry lookup it works on text alone. Link
 * resolution runs through resolve, which picks file or web handling from the base and leaves the
 * joining to joinWeb. Mapping to disk removes the remote root and sends the rest through
 * appendConfined, which writes behind the local folder already in the output and never cuts into
 * it. The functions share no mutable state, so they can be called in any order.
 */
#include "vantrel/engine/crawl/UrlUtils.h"

#include "platform/core/Registry.h"
#include "vantrel/engine/base/CaseTable.h"

#include <cctype>
#include <vector>

namespace {

bool endsWith(const std::string& s, char c) { return !s.empty() && s.back() == c; }

// Only the second character is tested, so "C:" and "C:x" count as drive paths as well as "C:/x".
bool isDrivePath(const std::string& s) { return s.size() > 1 && s[1] == ':'; }

std::string replaceAll(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

// substr clamps to the length of s, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Decodes %2E (any case) only, to recognise dot segments written in percent form.
std::string decodeDots(std::string_view seg) {
    // A single pass: "%2e%2E" becomes "..", while "%252E" stays as it is because its decoded form
    // is not looked at again.
    std::string out;
    for (size_t i = 0; i < seg.size(); ++i) {
        if (seg[i] == '%' && i + 2 < seg.size() && seg[i + 1] == '2' && LowerChar(seg[i + 2]) == 'e') {
            out += '.';
            i += 2;
        } else {
            out += seg[i];
        }
    }
    return out;
}

std::string hex2(unsigned char c) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s += digits[c >> 4];
    s += digits[c & 15];
    return s;
}

// The part of an address that lies below the remote root (or, for an address
// elsewhere, everything after "://").
std::string_view restBelowRoot(std::string_view address, std::string_view remoteRoot) {
    if (StartsWithNoCase(address, remoteRoot)) return address.substr(remoteRoot.size());
    size_t p = address.find("://");
    return p == std::string_view::npos ? address : address.substr(p + 3);
}

// Puts root (backslashes as "/") and a separator unless it ends with one.
void appendFolder(std::string& out, std::string_view root) {
    // Only text appended from here on is converted. An empty root adds nothing, not even a
    // separator, so the result stays relative.
    const size_t at = out.size();
    out.append(root);
    for (size_t i = at; i < out.size(); ++i)
        if (out[i] == '\\') out[i] = '/';
    if (out.size() > at && out.back() != '/') out += '/';
}

// Appends ConfineRelativePath(rest) to out.
void appendConfined(std::string& out, std::string_view rest) {
    // Everything before base belongs to the caller and is the floor for "..". For "a/../../b" the
    // first ".." removes "a", the second finds nothing to remove, and the result is "b".
    const size_t base = out.size();
    const size_t n = rest.size();
    // The segments kept are put out joined by "/"; ".." takes the last one back off. "\",
    // "%2F" and "%5C" end a segment as "/" does.
    bool folder = n == 0;
    size_t i = 0;
    // The bound includes n so that a final separator yields one more, empty segment: "a/" gives
    // "a" and then "", which marks the result as a folder.
    while (i <= n) {
        size_t j = i, sep = 0;
        for (; j < n; ++j) {
            const char c = rest[j];
            if (c == '/' || c == '\\') {
                sep = 1;
                break;
            }
            // Both characters after "%" must exist; a cut-off "%2" at the end stays part of the
            // segment.
            if (c == '%' && j + 2 < n) {
                const char a = rest[j + 1], b = LowerChar(rest[j + 2]);
                if ((a == '2' && b == 'f') || (a == '5' && b == 'c')) {
                    sep = 3;
                    break;
                }
            }
        }
        const std::string_view seg = rest.substr(i, j - i);
        const bool last = sep == 0;
        // For the last segment this moves i to n + 1 and ends the loop.
        i = j + (last ? 1 : sep);
        // Empty segments are dropped, so "a//b" becomes "a/b" and a leading separator cannot make
        // the rest absolute.
        if (seg.empty()) {
            if (last) folder = true;
            continue;
        }
        // Only a short segment can be a dot segment, even in percent form.
        if (seg.size() <= 6 && (seg[0] == '.' || seg[0] == '%')) {
            const std::string d = decodeDots(seg);
            if (d == "." || d == "..") {
                if (d == ".." && out.size() > base) {
                    // With one segment kept, the last slash is missing or belongs to the caller's
                    // folder. For "D:/s/" plus "a", base is 5 and the slash is at 4, so the text
                    // is cut to 5 and the folder survives.
                    const size_t slash = out.rfind('/');
                    out.resize(slash == std::string::npos || slash < base ? base : slash);
                }
                if (last) folder = true;
                continue;
            }
        }
        // The first segment gets no separator, because the caller has already ended its folder
        // with one where needed.
        if (out.size() > base) out += '/';
        if (seg.find('\0') == std::string_view::npos) {
            out.append(seg);
        } else {
            // A zero byte would end the name early in system calls that take C strings, so it is
            // written out as visible text.
            for (char c : seg) {
                if (c == '\0')
                    out += "$00";
                else
                    out += c;
            }
        }
    }
    const std::string_view kept(out.data() + base, out.size() - base);
    // A first segment equal to this name in any letter case has its first character replaced by
    // "$" and its hex code: "Vantrel/x" becomes "$56antrel/x". Deeper segments of that name are
    // left alone.
    if (SameTextAscii(kept.substr(0, kept.find('/')), "vantrel")) {
        // Built before the replace, because kept points into out and is invalid once out changes.
        const std::string escaped = "$" + hex2(static_cast<unsigned char>(kept[0]));
        out.replace(base, 1, escaped);
    }
    // If nothing was kept, no slash is added, so ".." alone gives an empty text and not a path to
    // the root.
    if (folder && out.size() > base) out += '/';
}

// Joins a link that is neither a file address nor local to a web base ("scheme://host/path"
// or, without "://", "host/path").
std::string joinWeb(std::string_view link, std::string_view base, bool download) {
    // Text before the first colon counts as the scheme. An "http" link is already absolute and
    // returned unchanged; a "mailto:" link gives an empty string.
    size_t colon = link.find(':');
    if (colon != std::string_view::npos)
        return SameTextAscii(link.substr(0, colon), "http") ? std::string(link) : std::string();

    const size_t p = base.find("://");
    const size_t restAt = p == std::string_view::npos ? 0 : p + 3;
    const std::string_view prefix = base.substr(0, restAt), rest = base.substr(restAt);

    std::string result;
    result.reserve(base.size() + link.size() + 1);
    if (startsWith(link, "//")) {
        // A network-path reference names its own host; it keeps the page's scheme.
        if (prefix.empty())
            result = "http:";
        else
            result.append(prefix.substr(0, prefix.size() - 2));
        result.append(link);
        return result;
    }
    result.append(prefix);
    if (startsWith(link, "/")) {
        size_t q = rest.find('/');
        // A page address that is only a host still has "/" as its root.
        if (q == std::string_view::npos) {
            result.append(rest);
            result += '/';
        } else {
            result.append(rest.substr(0, q + 1));
        }
        result.append(link.substr(1));
        return result;
    }
    // A relative link replaces what follows the last slash: for the base "h/a/p.html" the folder
    // kept is "h/a/".
    size_t q = rest.rfind('/');
    if (q == std::string_view::npos) {
        result.append(rest);
        result += '/';
    } else {
        result.append(rest.substr(0, q + 1));
    }
    // Only for downloads, a dot before the first slash marks the link as starting with a host. The
    // searches for "../" and "./" keep out relative links, whose leading dots also come before a
    // slash.
    size_t dot = link.find('.'), slash = link.find('/');
    if (download && dot != std::string_view::npos && slash != std::string_view::npos && dot < slash &&
        link.find("../") == std::string_view::npos && link.find("./") == std::string_view::npos) {
        // Drops the page's folder that was already appended, leaving just the scheme.
        result.resize(prefix.size());
        result.append(link);  // "host.tld/x.html": an address without its scheme
        return result;
    }
    // The folder one level up; a folder that is only the host (or the root of a local
    // path) stays as it is, so "../" can never climb above it.
    const size_t folderAt = prefix.size();
    auto up = [&result, folderAt] {
        if (result.size() - folderAt < 2) return;
        const size_t s = result.rfind('/', result.size() - 2);
        if (s != std::string::npos && s >= folderAt) result.resize(s + 1);
    };
    size_t i = 0;
    for (size_t s; (s = link.find('/', i)) != std::string_view::npos;) {
        if (link.compare(i, 3, "../") == 0) {
            up();
            i += 3;
        } else if (link.compare(i, 2, "./") == 0) {
            i += 2;
        } else {
            result.append(link.substr(i, s + 1 - i));
            i = s + 1;
        }
    }
    // A final "." or ".." names a folder, as in "../.." (RFC 3986, 5.2.4).
    const std::string_view name = link.substr(i);
    if (name == "..")
        up();
    else if (name != ".")
        result.append(name);
    return result;
}

std::string resolve(const std::string& link, const std::string& pageBase, bool download) {
    std::string made;  // the base when it is not the page's as it is
    bool fileMode;
    if (download) {
        made = NormalizeUrl(pageBase, false);
        fileMode = IsLocalPath(made);
    } else if (StartsWithNoCase(pageBase, "file://")) {
        made = FileAddressToPath(pageBase);
        fileMode = true;
    } else {
        fileMode = (pageBase.size() > 2 && pageBase[1] == ':') || startsWith(pageBase, "/");
    }
    const std::string& base = made.empty() ? pageBase : made;

    // The download controller follows no file address: a page must not reach the files
    // of this machine.
    if (download && StartsWithNoCase(link, "file://")) return {};

    if (!fileMode) {
        if (StartsWithNoCase(link, "file://")) return link;
        return joinWeb(link, base, download);
    }
    // Backslashes in the base are converted only for drive paths; in a path that starts with "/"
    // they may be part of a name.
    const std::string folder = isDrivePath(base) ? replaceAll(base, '\\', '/') : base;
    const std::string l = replaceAll(link, '\\', '/');
    std::string abs;
    if (StartsWithNoCase(l, "file://"))
        abs = FileAddressToPath(l);
    else if (l.size() > 2 && l[1] == ':' && l[2] == '/')
        abs = l;
    else if (startsWith(l, "//"))
        abs = l;  // a UNC-style absolute path
    if (!abs.empty()) return download ? abs : LocalFileAddress(abs);
    // Absolute drive paths are handled above, so a colon here means a scheme or a form like "C:x";
    // anything but "http" gives an empty string.
    size_t colon = l.find(':');
    if (colon != std::string::npos) return SameTextAscii(l.substr(0, colon), "http") ? l : std::string();
    // The scheme is put on so that joinWeb has a fixed prefix which "../" cannot climb past, and
    // its seven characters are then cut off. "/s/a/p.html" with "../b.html" gives "/s/b.html".
    const std::string path = joinWeb(l, "http://" + folder, download).substr(7);
    return download ? path : LocalFileAddress(path);
}

}  // namespace

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

bool IsLocalPath(const std::string& s) { return isDrivePath(s) || startsWith(s, "/"); }

std::string LocalFileAddress(const std::string& path) {
    if (startsWith(path, "/")) return "file://" + path;
    return "file:///" + path;
}

std::string FileAddressToPath(const std::string& address) {
    if (!StartsWithNoCase(address, "file://")) return address;
    std::string t = address.substr(7);
    if (t.size() > 2 && t[0] == '/' && t[2] == ':') return t.substr(1);  // file:///C:/…
    if (startsWith(t, "/") || isDrivePath(t)) return t;
    return "/" + t;
}

std::string UrlExtension(const std::string& s) {
    size_t dot = s.rfind('.');
    if (dot == std::string::npos) return {};
    if (s.find_first_of("\\:", dot + 1) != std::string::npos) return {};
    return s.substr(dot);
}

std::string PathExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return {};
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension.
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > dot) return {};
    return path.substr(dot);
}

std::string NormalizeUrl(const std::string& in, bool addIndex) {
    std::string s = in;
    const char sep = '/';
    size_t searchFrom = 0;
    if (!IsLocalPath(s)) {
        if (s.find("://") == std::string::npos) s = "http://" + s;
    }
    size_t p = s.find("://");
    // Skips the slashes of "://"; otherwise a bare host would seem to have a path and get no root
    // slash.
    if (p != std::string::npos) searchFrom = p + 3;
    if (s.find(sep, searchFrom) == std::string::npos) {
        s += sep;  // a bare host
    } else if (!endsWith(s, sep)) {
        std::string ext = UrlExtension(s);
        if (ext.empty() || ext.find(sep) != std::string::npos) s += sep;  // last segment is a folder
    }
    if (addIndex && s.find('?') == std::string::npos && endsWith(s, sep)) s += "index.html";
    return s;
}

std::string ResolveRelativeUrl(const std::string& link, const std::string& base) {
    return resolve(link, base, false);
}

std::string ResolveDownloadUrl(const std::string& link, const std::string& base) {
    return resolve(link, base, true);
}

std::string ConfineRelativePath(const std::string& rest) {
    std::string out;
    out.reserve(rest.size() + 1);
    appendConfined(out, rest);
    return out;
}

std::string UrlToLocalUrl(const std::string& address, const std::string& localRoot,
                          const std::string& remoteRoot) {
    std::string out;
    out.reserve(localRoot.size() + address.size() + 1);
    appendFolder(out, localRoot);
    appendConfined(out, restBelowRoot(address, remoteRoot));
    return out;
}

std::string UrlToLocalFile(const std::string& address, const std::string& localFolder,
                           const std::string& remoteRoot) {
    std::string result;
    // The extra 11 covers one separator and the ten characters of "index.html".
    result.reserve(localFolder.size() + address.size() + 11);
    result.append(localFolder);
    if (!result.empty() && result.back() != '/' && result.back() != '\\') result += '/';
    appendConfined(result, restBelowRoot(address, remoteRoot));
    if (endsWith(result, '/') || result.empty()) result += "index.html";
    return result;
}

TUrlParts SplitUrl(const std::string& address) {
    TUrlParts u;
    std::string a = address;
    size_t q = a.find('?');
    if (q != std::string::npos) {
        u.Query = a.substr(q + 1);
        a.erase(q);
    }
    size_t p = a.find("://");
    if (p != std::string::npos) {
        u.Protocol = a.substr(0, p);
        size_t from = p + 3;
        if (from < a.size() && a[from] == '/') ++from;  // "file:///"
        a = a.substr(from);
    }
    size_t slash = a.find('/');
    if (slash == std::string::npos) {
        u.Host = a;
        return u;
    }
    u.Host = a.substr(0, slash);
    size_t last = a.rfind('/');
    // Both outer slashes are included; a file directly below the host gives "/".
    u.Path = a.substr(slash, last - slash + 1);
    std::string part = a.substr(last + 1);
    size_t dot = part.rfind('.');
    if (dot == std::string::npos) {
        u.FileName = part;
    } else {
        u.FileName = part.substr(0, dot);
        u.Extension = part.substr(dot + 1);
    }
    return u;
}

std::string SiteNameFromUrl(const std::string& address) {
    std::string a = address;
    if (a.find("://") != std::string::npos) a = a.size() > 7 ? a.substr(7) : std::string();
    std::string first, remainder;
    size_t dot = a.find('.');
    if (dot == std::string::npos) {
        first = a;
    } else {
        first = a.substr(0, dot);
        remainder = a.substr(dot + 1);
    }
    size_t d2 = remainder.find('.');
    if (d2 != std::string::npos) remainder.erase(d2);
    std::string name;
    if (!SameTextAscii(first, "www")) {
        if (first.empty())
            name = remainder;
        else if (remainder.empty() || remainder.find('/') != std::string::npos)
            name = first;
        else
            name = first + "." + remainder;
    } else {
        name = remainder.empty() ? "WebSite" : remainder;
    }
    // The name becomes a folder name: an address with a path but no dotted host
    // ("h/x.html") must not yield a name with a separator in it.
    size_t slash = name.find('/');
    if (slash != std::string::npos && slash > 0) name.erase(slash);
    // toupper is undefined for negative values, so bytes above 127 need the cast.
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string UrlFileName(const std::string& address) {
    size_t p = address.rfind('/');
    return p == std::string::npos ? address : address.substr(p + 1);
}

std::string UrlFolder(const std::string& address) {
    size_t p = address.rfind('/');
    return p == std::string::npos ? std::string() : address.substr(0, p + 1);
}

// A port stays part of the host, and an address without "://" has an empty one.
std::string UrlHost(const std::string& address) {
    size_t p = address.find("://");
    if (p == std::string::npos) return {};
    size_t end = address.find('/', p + 3);
    return address.substr(p + 3, end == std::string::npos ? std::string::npos : end - (p + 3));
}

bool IsOtherHost(const std::string& a, const std::string& b) {
    return !SameTextAscii(UrlHost(a), UrlHost(b));
}

std::string StartFolderOf(const std::string& startAddress) {
    std::string s = startAddress;
    size_t q = s.find('?');
    if (q != std::string::npos)
        s.erase(q);
    else
        s = NormalizeUrl(s, false);
    size_t cut = s.find_last_of("/\\");
    if (cut == std::string::npos) return {};
    s.resize(cut + 1);
    return s;
}

bool IsBelowFolderOf(const std::string& startAddress, const std::string& address) {
    const std::string folder = StartFolderOf(startAddress);
    return !folder.empty() && address.compare(0, folder.size(), folder) == 0;
}

std::string StripQuery(const std::string& address) {
    size_t q = address.find('?');
    return q == std::string::npos ? address : address.substr(0, q);
}

bool HasQuery(const std::string& address) { return address.find('?') != std::string::npos; }

bool IsPageExtension(const std::string& fileName) {
    static const char* const pages[] = {".html", ".htm", ".asp", ".shtml", ".dhtml", ".shm"};
    // Pass the name without its query, since ".html?x" matches no entry.
    std::string ext = LowerCase(UrlExtension(fileName));
    for (const char* p : pages)
        if (ext == p) return true;
    return false;
}

std::string AddFolderBackslash(const std::string& path) {
    // The separator is "/" whatever the platform, and an empty path becomes "/".
    if (endsWith(path, '/')) return path;
    return path + "/";
}

std::string EscapeScriptString(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Both kinds of quote are escaped, so the result fits a literal in either: O'Neil becomes
        // O\'Neil.
        if (c == '"' || c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string MimeTypeOfExtension(const std::string& extension) {
    // The extension names one key directly below the root; a backslash would reach elsewhere.
    if (extension.empty() || extension.find('\\') != std::string::npos) return {};
    // The extension needs its dot, as the keys under this root are named like ".html". A missing
    // key, a value of another type or an exception gives an empty string.
    try {
        plat::TRegistry reg;
        reg.RootKey = plat::HKEY_CLASSES_ROOT;
        if (!reg.OpenKeyReadOnly("\\" + extension)) return {};
        if (reg.GetDataType("Content Type") != plat::RegType::String) return {};
        return reg.ReadString("Content Type");
    } catch (...) {
        return {};
    }
}

void AppendWithoutDotSegments(std::string& out, std::string_view path) {
    // Each kept segment is put out as "/" + segment; ".." takes the last one back off.
    const size_t base = out.size();
    bool trailing = false;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view seg = path.substr(i, j - i);
        const bool last = j >= path.size();
        if (seg == ".") {
            trailing = last;
        } else if (seg == "..") {
            // Every kept segment starts with its own "/", so once out is longer than base the last
            // slash lies at or behind base and the caller's text stays whole.
            if (out.size() > base) out.resize(out.rfind('/'));
            // A final dot segment names a folder, so "/a/b/.." gives "/a/"; in the middle of a
            // path it leaves no mark.
            trailing = last;
        } else if (!(seg.empty() && i == 0)) {
            out += '/';
            out.append(seg);
            trailing = false;
        }
        i = j + 1;
    }
    // The result is at least "/", even for an empty path or one whose segments were all taken
    // back.
    if (trailing || out.size() == base) out += '/';
}

std::string RemoveDotSegments(const std::string& path) {
    std::string r;
    r.reserve(path.size() + 1);
    AppendWithoutDotSegments(r, path);
    return r;
}
