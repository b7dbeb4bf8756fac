#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/base/CaseTable.h"

#include "platform/core/Paths.h"
#include "suite_version.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/EvalFilters.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <sodium.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

const char* const kFolderNotDeletedText =
    "Folder could not be deleted fully.  Some non-Vantrel files are also in the directory";

namespace {

std::string withSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

bool sodiumReady() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string hashHex(const std::string& text) {
    unsigned char h[crypto_generichash_BYTES_MIN];
    sodiumReady();
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                       0);
    std::string out;
    for (size_t i = 0; i < 8; ++i) out += HexByte(h[i]);
    return out;
}

// A short extension worth keeping on a shortened name ("" when none or too long).
std::string keptExtension(const std::string& name) {
    std::string ext = PathExtension(name);
    return ext.size() <= 16 ? ext : std::string();
}

// Over-long names get a prefix of themselves, "~" and a hash of the whole name,
// so that two long names stay apart and a name is always shortened the same way.
std::string shortenSegment(const std::string& seg) {
    if (seg.size() <= kMaxLocalSegment) return seg;
    const std::string ext = keptExtension(seg);
    const std::string tail = "~" + hashHex(seg) + ext;
    return seg.substr(0, kMaxLocalSegment - tail.size()) + tail;
}

std::string shortenRelative(const std::string& rel) {
    // No name in it can be too long, nor the whole.
    if (rel.size() <= kMaxLocalSegment) return rel;
    std::vector<std::string> segs;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        segs.push_back(shortenSegment(rel.substr(start, end - start)));
        start = end + 1;
    }
    std::string joined;
    for (size_t i = 0; i < segs.size(); ++i) joined += (i ? "/" : "") + segs[i];
    if (joined.size() <= kMaxLocalRelative) return joined;
    // Too deep: the leading folders that fit stay, the rest becomes one name.
    const std::string tail = "~" + hashHex(rel) + keptExtension(segs.back());
    std::string out;
    for (size_t i = 0; i + 1 < segs.size(); ++i) {
        if (out.size() + segs[i].size() + 1 + tail.size() > kMaxLocalRelative) break;
        out += segs[i] + "/";
    }
    return out + tail;
}

// A path that DeleteSiteFolder may delete: below the (real) site folder, no "."
// or ".." or empty segment, and no folder on the way that leads elsewhere.
bool isBelow(const std::string& path, const std::string& folder, const std::string& realFolder,
             bool allowBookkeeping) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    const std::string rel = path.substr(folder.size());
    size_t start = 0;
    bool first = true;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const std::string seg = rel.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (first && !allowBookkeeping && SameTextAscii(seg, "vantrel")) return false;
        first = false;
        start = end + 1;
    }
    const std::string parent = path.substr(0, path.rfind('/'));
    char buf[PATH_MAX];
    if (!::realpath(parent.c_str(), buf)) return false;
    const std::string realParent = withSlash(buf);
    return realParent.compare(0, realFolder.size(), realFolder) == 0;
}

}  // namespace

namespace {

// Found links go through these once or twice each, so they work in place, on views,
// and look for two characters in one pass (find_first_of asks memchr at every byte).
size_t findEither(std::string_view a, char x, char y, size_t from = 0) {
    for (size_t i = from; i < a.size(); ++i)
        if (a[i] == x || a[i] == y) return i;
    return std::string_view::npos;
}

bool extensionless(std::string_view a) {
    const size_t dot = a.rfind('.');
    return dot == std::string_view::npos || findEither(a, '\\', ':', dot + 1) != std::string_view::npos;
}

void completeFolderInPlace(std::string& a) {
    if (a.empty() || a.find('?') != std::string::npos || a.back() == '/') return;
    if (extensionless(a)) a += '/';
}

// Where a final index name begins, or npos.
size_t indexNameAt(std::string_view a) {
    size_t at = a.size();
    while (at > 0 && a[at - 1] != '/' && a[at - 1] != '\\') --at;
    const std::string_view last = a.substr(at);
    return SameTextAscii(last, "index.html") || SameTextAscii(last, "index.htm") ? at
                                                                                 : std::string_view::npos;
}

}  // namespace

std::string StripIndexName(const std::string& address) {
    const size_t at = indexNameAt(address);
    return at == std::string::npos ? address : address.substr(0, at);
}

void CompleteFolderAddressInPlace(std::string& address) { completeFolderInPlace(address); }

std::string CompleteFolderAddress(const std::string& address) {
    std::string a = address;
    completeFolderInPlace(a);
    return a;
}

std::string NormalizeAddress(const std::string& in) {
    const std::string_view a = std::string_view(in).substr(0, in.find('#'));
    const size_t sep = a.find("://");
    if (sep == std::string_view::npos) return std::string(a);
    std::string out;
    out.reserve(a.size() + 1);
    out.append(a.substr(0, sep));
    LowerCaseInPlace(out);
    const bool http = out == "http";
    out += "://";
    const std::string_view rest = a.substr(sep + 3);
    const size_t pathStart = findEither(rest, '/', '?');
    std::string_view authority = rest.substr(0, pathStart);
    const std::string_view tail =
        pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out.append(authority.substr(0, at + 1));
        authority.remove_prefix(at + 1);
    }
    const size_t hostStart = out.size();
    for (char c : authority) out += LowerChar(c);
    const std::string_view host = std::string_view(out).substr(hostStart);
    if (http && host.size() >= 3 && host.substr(host.size() - 3) == ":80")
        out.resize(out.size() - 3);
    else if (!host.empty() && host.back() == ':')
        out.pop_back();
    const size_t q = tail.find('?');
    const std::string_view path = tail.substr(0, q);
    AppendWithoutDotSegments(out, path.empty() ? std::string_view("/") : path);
    if (q != std::string_view::npos) out.append(tail.substr(q));
    return out;
}

namespace {

// The rest of AddressKey after NormalizeAddress.
void keyInPlace(std::string& a) {
    completeFolderInPlace(a);
    if (a.find('?') == std::string::npos) {
        const size_t at = indexNameAt(a);
        if (at != std::string::npos) a.resize(at);
    }
}

// Whether NormalizeAddress gives the address back as it is, for the common spelling of a
// found link only: "http://", no "#" and no blank anywhere, a host in lower case that ends
// in neither ":" nor ":80", a path and no "." or ".." segment in it. Such an address is
// its own normal form and is not normalized again; anything else takes the long way.
bool isNormalHttp(std::string_view a) {
    const char* s = a.data();
    const size_t n = a.size();
    if (n < 8 || a.compare(0, 7, "http://") != 0) return false;
    if (std::memchr(s, '#', n) || std::memchr(s, ' ', n)) return false;
    // One pass over the authority: where it ends, where its host begins (after the last
    // "@": the user part keeps its case) and whether the host has a capital.
    static constexpr std::array<uint8_t, 256> kClass = [] {
        std::array<uint8_t, 256> t{};
        t['/'] = t['?'] = 1;
        for (int c = 'A'; c <= 'Z'; ++c) t[c] = 2;
        t['@'] = 3;
        return t;
    }();
    size_t i = 7, hostStart = 7;
    bool upper = false;
    for (; i < n; ++i) {
        const uint8_t k = kClass[static_cast<unsigned char>(s[i])];
        if (k == 0) continue;
        if (k == 1) break;
        upper = k == 2 || (upper && k != 3);
        if (k == 3) hostStart = i + 1;
    }
    if (upper || i == n || s[i] == '?') return false;
    const std::string_view host = a.substr(hostStart, i - hostStart);
    if (!host.empty() && host.back() == ':') return false;
    if (host.size() >= 3 && host.substr(host.size() - 3) == ":80") return false;
    // A "." or ".." segment of the path starts with a dot right after a "/"; the query is
    // taken as it stands.
    const void* q = std::memchr(s + i, '?', n - i);
    const size_t end = q ? size_t(static_cast<const char*>(q) - s) : n;
    for (size_t k = i; k < end;) {
        const void* dot = std::memchr(s + k, '.', end - k);
        if (!dot) break;
        k = size_t(static_cast<const char*>(dot) - s);
        if (s[k - 1] == '/') {
            const size_t after = k + 1 < end && s[k + 1] == '.' ? k + 2 : k + 1;
            if (after == end || s[after] == '/') return false;
        }
        ++k;
    }
    return true;
}

// AddressKey of what NormalizeAddress gave: normalizing it again changes it only where
// its host still ends in ":" or, on http, in ":80".
std::string keyOfNormal(const std::string& normal) {
    const size_t sep = normal.find("://");
    bool again = false;
    if (sep != std::string::npos) {
        const std::string_view rest = std::string_view(normal).substr(sep + 3);
        std::string_view host = rest.substr(0, findEither(rest, '/', '?'));
        host.remove_prefix(host.rfind('@') + 1);  // npos + 1 is 0
        again = (!host.empty() && host.back() == ':') ||
                (host.size() >= 3 && host.substr(host.size() - 3) == ":80" &&
                 std::string_view(normal).substr(0, sep) == "http");
    }
    std::string a = again ? NormalizeAddress(normal) : normal;
    keyInPlace(a);
    return a;
}

}  // namespace

namespace {

// Where the next byte of s[k, n) lies that a key depends on (". ? : \\" and a blank), or n.
// Sixteen bytes a step: most of a path holds none of them.
size_t nextPathStop(const char* s, size_t k, size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        const __m128i dot = _mm_set1_epi8('.'), query = _mm_set1_epi8('?'), blank = _mm_set1_epi8(' '),
                      colon = _mm_set1_epi8(':'), back = _mm_set1_epi8('\\');
        const auto stops = [&](size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
            const __m128i m =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dot), _mm_cmpeq_epi8(v, query)),
                             _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, colon)),
                                          _mm_cmpeq_epi8(v, back)));
            return static_cast<unsigned>(_mm_movemask_epi8(m));
        };
        for (; k + 16 <= n; k += 16)
            if (const unsigned m = stops(k)) return k + static_cast<size_t>(__builtin_ctz(m));
        // The rest: the last sixteen bytes, those before k shifted out.
        if (k < n)
            if (const unsigned m = stops(n - 16) >> (16 - (n - k)))
                return k + static_cast<size_t>(__builtin_ctz(m));
        return n;
    }
#endif
    for (; k < n; ++k) {
        const char c = s[k];
        if (c == '.' || c == '?' || c == ' ' || c == ':' || c == '\\') return k;
    }
    return n;
}

}  // namespace

bool QuickAddressKey(std::string_view address, std::string& buffer, std::string_view& key) {
    // One pass over the address (cut before its "#") checks what isNormalHttp checks;
    // the key is then the address itself, a part of it, or it and a "/".
    const char* s = address.data();
    const void* hash = std::memchr(s, '#', address.size());
    const size_t n = hash ? size_t(static_cast<const char*>(hash) - s) : address.size();
    if (n < 8 || std::memcmp(s, "http://", 7) != 0) return false;
    // Nearly every link of a site names the server of the one before it: an authority
    // found good is compared as a whole, not read again byte by byte.
    thread_local std::string goodAuthority;  // "http://" + authority + "/"
    size_t i = goodAuthority.size();
    if (i == 0 || n < i || std::memcmp(s, goodAuthority.data(), i) != 0) {
        // 1 ends the authority, 2 a capital, 3 "@" (the host begins after the last one), 4 a blank.
        static constexpr std::array<uint8_t, 256> kHost = [] {
            std::array<uint8_t, 256> t{};
            t['/'] = t['?'] = 1;
            for (int c = 'A'; c <= 'Z'; ++c) t[c] = 2;
            t['@'] = 3;
            t[' '] = 4;
            return t;
        }();
        size_t hostStart = 7;
        bool upper = false;
        for (i = 7; i < n; ++i) {
            const uint8_t k = kHost[static_cast<unsigned char>(s[i])];
            if (k == 0) continue;
            if (k == 1 || k == 4) break;
            upper = k == 2 || (upper && k != 3);
            if (k == 3) hostStart = i + 1;
        }
        if (upper || i == n || s[i] != '/') return false;
        const std::string_view host(s + hostStart, i - hostStart);
        if (!host.empty() && host.back() == ':') return false;
        if (host.size() >= 3 && host.substr(host.size() - 3) == ":80") return false;
        ++i;
        goodAuthority.assign(s, i);
    }
    // The path: no blank, no "." or ".." segment; a query ends it and is taken as it stands.
    // Where its last "." is, and whether a ":" or "\\" follows it, tell an extension.
    size_t lastDot = 0, lastStop = 0;  // 0: none (the path begins after "http://")
    for (size_t k = i; (k = nextPathStop(s, k, n)) < n; ++k) {
        const char c = s[k];
        if (c == '.') {
            lastDot = k;
            if (s[k - 1] == '/') {
                const size_t after = k + 1 < n && s[k + 1] == '.' ? k + 2 : k + 1;
                if (after == n || s[after] == '/' || s[after] == '?') return false;
            }
        } else if (c == ':' || c == '\\') {
            lastStop = k;
        } else if (c == ' ') {
            return false;
        } else {
            if (std::memchr(s + k, ' ', n - k)) return false;
            key = std::string_view(s, n);
            return true;
        }
    }
    const std::string_view a(s, n);
    if (a.back() != '/' && (lastDot ? lastStop > lastDot : extensionless(a))) {
        buffer.assign(a);
        buffer += '/';
        key = buffer;
        return true;
    }
    // A final index name is the last nine or ten bytes after a separator.
    key = a;
    const char last = a.back() | 0x20;
    const size_t len = last == 'l' ? 10 : 9;
    if ((last == 'l' || last == 'm') && n > len + 7) {
        const size_t at = n - len;
        if ((s[at - 1] == '/' || s[at - 1] == '\\') &&
            SameTextAscii(a.substr(at), std::string_view("index.html", len)))
            key = a.substr(0, at);
    }
    return true;
}

int ListedIndexOfLink(const TFileList& list, std::string_view address) {
    thread_local std::string buffer;
    std::string_view key;
    return QuickAddressKey(address, buffer, key) ? list.IndexOfKey(key) : -1;
}

std::string AddressKey(const std::string& address) {
    if (isNormalHttp(address)) {
        std::string a = address;
        keyInPlace(a);
        return a;
    }
    // A blank is spelt "%20", as admission lists it, so a link read with a blank (from a
    // character reference) finds the entry its own fetch was booked under.
    std::string a = NormalizeAddress(address);
    for (size_t at = a.find(' '); at != std::string::npos; at = a.find(' ', at + 3)) a.replace(at, 1, "%20");
    keyInPlace(a);
    return a;
}

namespace {

// IsBelowFolderOf(NormalizeAddress(start), address), the start's folder worked out once per
// start address, not once per new link.
bool belowStartFolder(const std::string& start, const std::string& address) {
    thread_local std::string lastStart, folder;
    if (lastStart.empty() || lastStart != start) {
        folder = StartFolderOf(NormalizeAddress(start));
        lastStart = start;
    }
    return !folder.empty() && address.compare(0, folder.size(), folder) == 0;
}

}  // namespace

std::string ConfineLocalName(const std::string& name, const std::string& siteFolder) {
    const std::string folder = withSlash(siteFolder);
    std::string rel = name;
    if (!folder.empty() && name.compare(0, folder.size(), folder) == 0) rel = name.substr(folder.size());
    // Anything else (an absolute path elsewhere, a relative one) is taken as a
    // path below the site folder.
    std::string confined = ConfineRelativePath(rel);
    if (confined.empty() || confined.back() == '/') confined += "index.html";
    return folder + shortenRelative(confined);
}

bool UrlToLocalName(const TFileList& list, const std::string& address, std::string& localName,
                    const std::string& siteFolder) {
    std::string n = localName;
    // A file address names a local path; keep its leading "/".
    if (StartsWithNoCase(n, "file:")) n = FileAddressToPath(n);
    n = n.substr(0, n.find('#'));
    const bool addressHasQuery = HasQuery(address.substr(0, address.find('#')));
    bool fromQuery = false;
    size_t q = n.find('?');
    // ".." inside a query can eat the "?" of the caller's path; such a name is still
    // a query name and must not pass for the plain file it now looks like.
    if (q == std::string::npos && addressHasQuery) {
        n += '?';
        q = n.size() - 1;
    }
    if (q != std::string::npos) {
        n = n.substr(0, q) + "." + std::to_string(list.Count()) + ".html";
        fromQuery = true;
    }
    // Most names hold no "%": nothing to change then.
    if (n.find('%') != std::string::npos) {
        std::string t;
        t.reserve(n.size());
        for (size_t i = 0; i < n.size(); ++i) {
            if (n[i] == '%') {
                if (n.compare(i, 3, "%20") == 0) {
                    t += ' ';
                    i += 2;
                } else {
                    t += '$';
                }
            } else {
                t += n[i];
            }
        }
        n = std::move(t);
    }
    if (PathExtension(n).empty() && !addressHasQuery) {
        n = AddFolderBackslash(n);
        if (n.back() == '/') n += "index.html";
    }
    n = EscapeFileName(n);
    localName = ConfineLocalName(n, siteFolder);
    return fromQuery;
}

int AdmitLink(const TSite& site, TFileList& list, const std::string& address, std::string& localName,
              int32_t referrer, bool followed, int32_t primaryLimit, int32_t serverLimit, int32_t otherLimit,
              uint16_t& refused, uint16_t& accepted, bool nameListed, bool framed) {
    refused = 0;
    accepted = 0;
    try {
        if (!SameTextAscii(std::string_view(address).substr(0, address.find(':')), "http")) {
            refused = arNotHttp;
            return -1;
        }
        // The name depends on the list's count only, which the look-up leaves alone.
        bool newExtension = nameListed && UrlToLocalName(list, address, localName, site.Folder);

        // Most found links are listed already and spelt as their key is: they are looked up
        // without a copy beyond the key, kept in a buffer of this thread.
        std::string normal;
        const bool asGiven = isNormalHttp(address);
        if (!asGiven) {
            std::string spaced;
            spaced.reserve(address.size() + 7);
            if (!(address.size() > 1 && address[1] == ':') && address.find("://") == std::string::npos)
                spaced = "http://";
            for (char c : address) {
                if (c == ' ')
                    spaced += "%20";
                else
                    spaced += c;
            }
            normal = NormalizeAddress(spaced);
        }
        const std::string& addr = asGiven ? address : normal;
        thread_local std::string keyBuffer;
        std::string& key = keyBuffer;
        if (asGiven) {
            key.assign(addr);
            keyInPlace(key);
        } else {
            key = keyOfNormal(addr);
        }
        const int listed = list.IndexOfURL(key);
        if (listed >= 0) {
            refused = arListed;
            return listed;
        }

        const TFileData* ref = nullptr;
        if (referrer >= 0 && referrer < list.Count()) ref = list.GetEntry(referrer);
        const bool otherServer = ref && IsOtherHost(addr, ref->URL);
        if (!nameListed) newExtension = UrlToLocalName(list, address, localName, site.Folder);

        // What a frame shows is a page, whatever its name ("frame.php"): never a picture
        // that the other servers' setting for graphics would let in.
        const bool page = framed || IsPageExtension(StripQuery(addr));
        const bool hasExtension = !UrlExtension(UrlLastSegment(addr)).empty();
        const bool nonPageFile = !page && hasExtension;
        if (otherServer) {
            if (site.GraphicServers || !nonPageFile)
                accepted |= aaOtherServer;
            else
                refused |= arOtherServerFile;
        } else if (nonPageFile) {
            accepted |= aaFile;
        } else if (!site.PrimaryOnlySubs || belowStartFolder(site.URL, addr)) {
            accepted |= aaFolder;
        } else {
            refused |= arOutsideFolder;
        }

        int32_t level = 0, hops = 0, sub = 0;
        if (ref) {
            level = followed ? ref->Level + 1 : ref->Level;
            if (otherServer) {
                hops = ref->ServerHops + 1;
                sub = 0;
            } else {
                hops = ref->ServerHops;
                sub = ref->ServerHops != 0 ? ref->SubServerLevel + 1 : 0;
            }
        }

        // The type an extension stands for is read (from the registry, which another
        // process may change at any time) only where it can decide: when the site leaves a
        // class of files out, or its filters are asked below.
        const bool filtersAsked = ref && !list.IsRootRedirect(referrer) && !site.Filters.HasHeaderFields &&
                                  site.Filters.CountedRules() > 0;
        std::string mime;
        if ((site.FileTypes & kAllFileTypeClasses) != kAllFileTypeClasses || filtersAsked) {
            const std::string ext = PathExtension(localName);
            if (!ext.empty()) mime = MimeTypeOfExtension(ext);
            if (mime.empty()) mime = UFileTypes::FileTypeTable().MimeTypeOf(ext);
        }
        if (ClassAccepts(mime, site.FileTypes))
            accepted |= aaFileType;
        else
            refused |= arFileType;

        if (followed) {
            if (level < primaryLimit)
                accepted |= aaPrimaryDepth;
            else
                refused |= arPrimaryDepth;
            if (hops <= serverLimit)
                accepted |= aaServerDepth;
            else
                refused |= arServerDepth;
            if (sub <= otherLimit)
                accepted |= aaOtherDepth;
            else
                refused |= arOtherDepth;
        } else {
            accepted |= aaPrimaryDepth;
            // A page shown inside another (a frame) is a visit to its server all the same:
            // one on a server the site leaves out is not fetched.
            if (otherServer && !nonPageFile && hops > serverLimit) refused |= arServerDepth;
        }

        if (!ref || list.IsRootRedirect(referrer)) {
            accepted = aaRoot;
        } else if (!site.Filters.HasHeaderFields) {
            if (FilterAccepts(site.Filters, key, mime, 0))
                accepted |= aaFilters;
            else
                refused |= arFiltered;
        }

        if (refused) return -1;
        // Two entries never share one local file: a fetch of the one would overwrite, or a
        // failure of it delete, the other's copy. Another address whose name is held (an
        // escaped or shortened name, an imported file listed under the address its name
        // gave) gets the list's count before its extension, as a query name does.
        if (list.IndexOfDestination(localName) >= 0) {
            const size_t slash = localName.rfind('/');
            size_t dot = localName.rfind('.');
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                dot = localName.size();
            localName.insert(dot, "." + std::to_string(list.Count()));
            if (list.IndexOfDestination(localName) >= 0) return -1;
        }
        return list.Add(key, localName, level, hops, sub, referrer, newExtension ? ffNewExtension : 0);
    } catch (const std::exception&) {
        // A link that cannot be handled is not taken; the crawl goes on.
        return -1;
    }
}

namespace {

// The final name of e; given tells that its last extension is one given here (the mark
// FinalLocalName stores).
std::string finalName(const TFileData& e, bool& given) {
    given = false;
    const std::string& received = e.FileType.str();
    std::string type = received.substr(0, received.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    type = LowerCase(type);
    const std::string& name = e.Destination;
    const std::string ext = PathExtension(name);
    const bool renamed = e.FileFlags & ffNewExtension;
    auto give = [&](const std::string& newExt) {
        if (renamed) return name.substr(0, name.size() - ext.size()) + newExt;
        given = true;
        return name + newExt;
    };
    if (type == "text/html") {
        if (ext != ".html" && ext != ".htm") return give(".html");
        return name;
    }
    if (type == "image/gif" && UFileTypes::FileTypeTable().MimeTypeOf(ext) == "image/gif") return name;
    if (type == "image/gif" || type == "image/jpeg") {
        const std::string x = UFileTypes::MimeTable().ExtensionOf(type);
        if (x.empty() || ext == "." + x) return name;
        return give("." + x);
    }
    // A query name ends in ".html" whatever it holds; a stylesheet, script or image so
    // named would be misread or refused when the copy is opened from disk.
    if (renamed && ext == ".html" && !type.empty() && type != "application/octet-stream") {
        const std::string x = UFileTypes::MimeTable().ExtensionOf(type);
        if (!x.empty() && x != "html" && x != "htm") return give("." + x);
    }
    return name;
}

}  // namespace

std::string FinalLocalName(TFileData* entry) {
    if (!entry) return {};
    bool given = false;
    std::string name = finalName(*entry, given);
    if (given) entry->FileFlags |= ffNewExtension;
    return name;
}

std::string FinalLocalNameOf(const TFileData& entry) {
    bool given = false;
    return finalName(entry, given);
}

std::string BuildUserAgent(int choice, const std::string& customText) {
    // The version query of this platform names no Windows release: it counts as the
    // unknown platform, which these texts give as Windows 95.
    switch (choice) {
    case 1: return "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)";
    case 2: return "Mozilla/4.04 [en] (Win95; I)";
    case 3: return customText;
    default:
        return "Vantrel/" +
               (Settings::VersionText.empty() ? std::string(VANTREL_VERSION_TEXT) : Settings::VersionText);
    }
}

bool DeleteSiteFolder(const std::string& folderIn, const std::function<void(const std::string&)>& inform) {
    namespace fs = std::filesystem;
    const std::string folder = withSlash(folderIn);
    char buf[PATH_MAX];
    if (folder.empty() || !::realpath(folder.c_str(), buf)) return true;  // nothing there
    const std::string realFolder = withSlash(buf);
    // Never sweep a whole file system, the home folder or the root that new sites go
    // below: a site may have been given one of them as its folder.
    auto realOf = [&buf](const std::string& path) {
        return !path.empty() && ::realpath(path.c_str(), buf) ? withSlash(buf) : std::string();
    };
    const char* home = std::getenv("HOME");
    if (realFolder == "/" || realFolder == realOf(home ? home : "") ||
        realFolder == realOf(Settings::DefaultRoot)) {
        if (inform) inform(kFolderNotDeletedText);
        return false;
    }
    const std::string work = folder + "Vantrel/";
    auto remove = [&](const std::string& path, bool bookkeeping) {
        if (isBelow(path, folder, realFolder, bookkeeping)) DeleteFileNotify(path);
    };

    try {
        TFileList list;
        list.SetLog([](const std::string&) {});
        list.LoadFromFile(work + "FileList.cfg");
        list.RebaseDestinations(folder);
        for (int i = 0; i < list.Count(); ++i) {
            const std::string& d = list.GetEntry(i)->Destination;
            remove(d, false);
            remove(d + ".temp", false);
            const size_t slash = d.rfind('/');
            if (slash != std::string::npos && d.compare(slash + 1, std::string::npos, "index.html") == 0) {
                const std::string htm = d.substr(0, slash + 1) + "index.htm";
                remove(htm, false);
                remove(htm + ".temp", false);
            }
        }
    } catch (const std::exception&) {
        // A list that cannot be read deletes no downloaded file; the rest goes on.
    }

    static const char* const kOwnFiles[] = {
        "FileList.cfg",  "FileList.dat",  "Strip.log",     "Parse.log", "Recover.log",
        "Segments.dat",  "LinkList.dat",  "whatsnew.html", "Site.vtr",  "protected.html",
        "StripList.dat", "StripList.$$$", "whatsnew.css"};
    for (const char* n : kOwnFiles) remove(work + n, true);
    RemoveDirNotify(folder + "Vantrel");

    // Folders in their real letter case, deepest first (a folder sorts before
    // everything inside it). Linked folders are not followed.
    std::vector<std::string> folders;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_symlink(e2)) continue;
        if (it->is_directory(e2)) folders.push_back(it->path().string());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (isBelow(*it, folder, realFolder, true)) RemoveDirNotify(*it);
    RemoveDirNotify(folder.substr(0, folder.size() - 1));

    struct stat st;
    if (::lstat(folder.c_str(), &st) == 0) {
        if (inform) inform(kFolderNotDeletedText);
        return false;
    }
    return true;
}

void InstallProtectedPage(const std::string& bookFolder, const std::string& htmlFolder) {
    const std::string target = bookFolder + "protected.html";
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) return;
    ForceDirectoriesNotify(bookFolder);
    std::string data;
    if (plat::ReadWholeFile(htmlFolder + "protected.html", data))
        plat::AtomicWriteFile(target, data, nullptr, 0644, false);
}

std::string RandomIdentifier() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
    if (!sodiumReady()) throw std::runtime_error("No random source");
    std::string out;
    for (int i = 0; i < 15; ++i) out += kChars[randombytes_uniform(sizeof kChars - 1)];
    return out;
}
