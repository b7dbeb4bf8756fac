/*
 * Turns object addresses into stable local file names and back, with no stored table. NameTag
 * hashes an address and WithNameTag puts that tag into the last name; on the way back SplitNameTag
 * takes it out and TaggedNameCandidates lists the addresses the rest could have come from, while
 * ReadPlainName answers directly for untagged names. Reading and writing must agree on tagPlace,
 * the tag length and the root's scheme and port, otherwise names already saved stop resolving. The
 * root's parsed origin is the only state kept between calls, one copy per thread.
 */
#include "oskavel/engine/crawl/LocalNames.h"

#include "oskavel/engine/base/Helpers.h"
#include "platform/core/Text.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cctype>

namespace localnames {

namespace {

// Shared by NameTag and SplitNameTag. With another length, names saved earlier would no longer
// split.
constexpr size_t kTagDigits = 8;

struct Origin {
    std::string scheme, server, object;
    // 0 stands for the scheme's own port when passed on to baseOf.
    int port = 0;
    bool valid = false;
};

int defaultPort(const std::string& scheme) { return scheme == "https" ? 443 : 80; }

Origin originOf(const std::string& url) {
    Origin o;
    std::string copy = url;
    o.valid = ParseUrl(copy, o.server, o.object, &o.port);
    o.scheme = plat::LowerCase(copy.substr(0, 8)).rfind("https://", 0) == 0 ? "https" : "http";
    return o;
}

// The same for the crawl's root, which every name is made and read against: the last one
// worked out on the thread is kept.
const Origin& rootOriginOf(const std::string& rootUrl) {
    thread_local std::string keptFor;
    thread_local Origin kept;
    // Tells "nothing worked out yet" from an empty root address, which would equal the initial
    // keptFor and skip the parse.
    thread_local bool any = false;
    if (!any || keptFor != rootUrl) {
        kept = originOf(rootUrl);
        keptFor = rootUrl;
        any = true;
    }
    // The reference is to the thread's single slot, so a later call with another root changes what
    // an earlier caller still holds.
    return kept;
}

std::string baseOf(const std::string& scheme, const std::string& server, int port) {
    std::string base = scheme + "://" + server;
    // The default port is left out so that both spellings of a base come out alike: https with 443
    // or 0 gives no suffix, https with 8443 gives ":8443".
    if (port != 0 && port != defaultPort(scheme)) base += ":" + std::to_string(port);
    return base;
}

// The folder of an object path ("/a/b.html?x" -> "/a/").
std::string folderOf(const std::string& object) {
    const std::string path = object.substr(0, object.find('?'));
    const size_t slash = path.rfind('/');
    // The result ends in "/" in both cases, so a name can be appended directly.
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

// The cast matters: the cctype functions are undefined for negative char values, which bytes of
// UTF-8 names can be.
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
// Lower case only, as QByteArray::toHex writes it; a tag retyped in capitals is not recognised.
bool isHexDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'); }

// Where a tag goes into a file name: before a short extension, else at the end.
size_t tagPlace(const std::string& leaf) {
    const size_t dot = leaf.rfind('.');
    // A leading dot is no extension (".profile"), and what follows the dot must be 1 to 5
    // characters. "view.php_id=3" has 8 after its dot, so its tag goes at the end;
    // "view.php_id=3.html" gets it before ".html".
    if (dot == std::string::npos || dot == 0 || leaf.size() - dot - 1 < 1 || leaf.size() - dot - 1 > 5)
        return leaf.size();
    return std::all_of(leaf.begin() + static_cast<std::ptrdiff_t>(dot) + 1, leaf.end(), isAlnum)
               ? dot
               : leaf.size();
}

// Whether a name may be one numbered because another object had it first ("same(2).txt").
bool mayBeNumbered(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    const std::string stem = name.substr(0, dot);
    const size_t open = stem.rfind('(');
    // At least one digit is needed between the brackets: "same(2)" has 7 characters with "(" at 4
    // and passes, "same()" has 6 and fails.
    if (open == std::string::npos || stem.size() < open + 3 || stem.back() != ')') return false;
    return std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(open) + 1, stem.end() - 1,
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::vector<std::string> segmentsOf(const std::string& relative) {
    std::vector<std::string> out;
    size_t start = 0;
    // "<=" keeps the empty segment after a trailing slash: "a/" gives "a" and "", and an empty
    // string gives one empty segment. ReadPlainName relies on this to refuse such paths.
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        out.push_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string blanksEscaped(std::string path) {
    ReplaceAll(path, " ", "%20");
    return path;
}

// A folder's own file name stands for the folder.
std::string folderForDefault(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string leaf = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // The comparison is exact, so "Default.html" stays a file of its own. A bare "default.html"
    // yields an empty string, to which the callers add the folder.
    if (leaf != "default.html") return path;
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1);
}

const char* const kTypedExtensions[] = {"html", "htm", "shtml", "xhtml", "css",  "js",  "mjs", "png",
                                        "gif",  "jpg", "jpeg",  "svg",   "webp", "ico", "bmp", "avif"};

}  // namespace

std::string NameTag(const std::string& url, const std::string& rootUrl) {
    // The fragment is cut first, since it points inside an object and must not give the same
    // object two tags.
    std::string key = CanonicalUrl(url.substr(0, url.find('#')));
    // The scheme and port that plain names stand for are left out, so that a site's names
    // stay when it moves to another port.
    const Origin o = originOf(key);
    const Origin& root = rootOriginOf(rootUrl);
    if (o.valid && root.valid) {
        const bool rootServer = plat::SameTextAscii(o.server, root.server);
        const int port = rootServer ? root.port : defaultPort(root.scheme);
        if (o.scheme == root.scheme && o.port == port) key = plat::LowerCase(o.server) + o.object;
    }
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256).toHex();
    return hash.left(kTagDigits).toStdString();
}

std::string WithNameTag(const std::string& relative, const std::string& tag) {
    const size_t slash = relative.rfind('/');
    const size_t leafStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t at = leafStart + tagPlace(relative.substr(leafStart));
    return relative.substr(0, at) + "~" + tag + relative.substr(at);
}

bool SplitNameTag(const std::string& relative, std::string& tag, std::string& untagged) {
    const size_t slash = relative.rfind('/');
    const size_t leafStart = slash == std::string::npos ? 0 : slash + 1;
    // The last "~" in the whole path is taken; when it lies in a folder name, the file itself has
    // no tag.
    const size_t tilde = relative.rfind('~');
    if (tilde == std::string::npos || tilde < leafStart || relative.size() < tilde + 1 + kTagDigits)
        return false;
    const size_t end = tilde + 1 + kTagDigits;
    if (!std::all_of(relative.begin() + static_cast<std::ptrdiff_t>(tilde) + 1,
                     relative.begin() + static_cast<std::ptrdiff_t>(end), isHexDigit))
        return false;
    // Written before the final check, so untagged may have changed even when the result is false;
    // tag is set only on success.
    untagged = relative.substr(0, tilde) + relative.substr(end);
    // Only where a tag is put: what follows it is the extension it was put before.
    const std::string leaf = untagged.substr(leafStart);
    // In "view.php_id=3~1a2b3c4d.html" the "~" is at 13 and the joined "view.php_id=3.html" has
    // its tag place at 13, so it is accepted. "a~1a2b3c4db.html" joins to "ab.html", whose place
    // is 2 and not 1, so it is refused.
    if (leafStart + tagPlace(leaf) != tilde) return false;
    tag = relative.substr(tilde + 1, kTagDigits);
    return true;
}

bool ReadPlainName(const std::string& relative, const std::string& rootUrl, bool keepLayout,
                   std::string& address) {
    const Origin& root = rootOriginOf(rootUrl);
    if (!root.valid || relative.empty()) return false;
    const std::vector<std::string> segments = segmentsOf(relative);
    // Folders are tested as strictly as the file name: one doubtful segment makes the whole path
    // unreadable as plain.
    for (const std::string& s : segments)
        if (s.empty() || s.find('~') != std::string::npos || mayBeNumbered(s)) return false;
    std::string base, path;
    if (keepLayout) {
        // The first segment is the server, so a path of one segment names no object here.
        if (segments.size() < 2) return false;
        const std::string& server = segments.front();
        base = plat::SameTextAscii(server, root.server) ? baseOf(root.scheme, server, root.port)
                                                        : baseOf(root.scheme, server, 0);
        // Keeps the slash after the server, so path can follow the base directly.
        path = relative.substr(server.size());
    } else {
        if (segments.size() != 1) return false;
        base = baseOf(root.scheme, root.server, root.port);
        path = folderOf(root.object) + relative;
    }
    address = base + blanksEscaped(folderForDefault(path));
    return true;
}

std::vector<std::string> TaggedNameCandidates(const std::string& untagged, const std::string& rootUrl,
                                              bool keepLayout, const std::string& pageUrl) {
    std::vector<std::string> out;
    const Origin& root = rootOriginOf(rootUrl);
    const Origin page = originOf(pageUrl);
    if (!root.valid || untagged.empty()) return out;
    // The bases and the path below them.
    std::vector<std::string> bases;
    std::string path;
    std::vector<std::string> folders;
    if (keepLayout) {
        const size_t cut = untagged.find('/');
        if (cut == std::string::npos) return out;
        const std::string server = untagged.substr(0, cut);
        const std::string other = root.scheme == "https" ? "http" : "https";
        // Repeats the next base when the root uses its default port; duplicates are not removed
        // from the result.
        if (plat::SameTextAscii(server, root.server)) bases.push_back(baseOf(root.scheme, server, root.port));
        bases.push_back(baseOf(root.scheme, server, 0));
        bases.push_back(baseOf(other, server, 0));
        if (page.valid && plat::SameTextAscii(server, page.server))
            bases.push_back(baseOf(page.scheme, server, page.port));
        path = untagged.substr(cut);
        // One empty folder lets the final loops run once, because path already holds the folders.
        folders.push_back("");
    } else {
        if (untagged.find('/') != std::string::npos) return out;
        bases.push_back(baseOf(root.scheme, root.server, root.port));
        if (page.valid) bases.push_back(baseOf(page.scheme, page.server, page.port));
        path = untagged;
        // The folders of the page and of the start, each with its parents.
        for (const Origin* o : {&page, &root}) {
            if (!o->valid) continue;
            // "/a/b/" gives "/a/b/", "/a/" and "/". The search starts at size - 2 to step over the
            // closing slash, and the break at "/" comes before that subtraction could wrap.
            for (std::string f = folderOf(o->object); !f.empty();) {
                folders.push_back(f);
                if (f == "/") break;
                f = f.substr(0, f.rfind('/', f.size() - 2) + 1);
            }
        }
    }
    // The path as named, and without a type extension put last.
    std::vector<std::string> paths{path};
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    // The dot must lie in the last name; one in a folder ("/v1.html/x") is no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string ext = path.substr(dot + 1);
        for (const char* typed : kTypedExtensions)
            if (plat::SameTextAscii(ext, typed)) paths.push_back(path.substr(0, dot));
    }
    std::vector<std::string> spellings;
    for (const std::string& p : paths) {
        const std::string folder = folderForDefault(p);
        for (const std::string& q :
             folder == p ? std::vector<std::string>{p} : std::vector<std::string>{folder, p}) {
            spellings.push_back(q);
            // A query's "?" is a "_" in the name.
            int tried = 0;
            // One "_" at a time is changed, as the name does not show which was the "?". The limit
            // of 32 applies to each spelling and bounds the list for names full of underscores.
            for (size_t at = q.find('_'); at != std::string::npos && tried < 32;
                 at = q.find('_', at + 1), ++tried)
                spellings.push_back(q.substr(0, at) + "?" + q.substr(at + 1));
        }
    }
    for (const std::string& folder : folders)
        for (const std::string& base : bases)
            for (const std::string& s : spellings) out.push_back(base + folder + blanksEscaped(s));
    return out;
}

std::string TypeExtensionOf(const std::string& mime, const std::string& pathExt) {
    // Parameters are dropped before comparing: "text/html; charset=utf-8" becomes "text/html".
    std::string type = plat::LowerCase(mime.substr(0, mime.find(';')));
    type = plat::TrimBlanks(type);
    auto oneOf = [&](std::initializer_list<const char*> exts) {
        for (const char* e : exts)
            if (plat::SameTextAscii(pathExt, e)) return true;
        return false;
    };
    if (type == "text/html" || type == "application/xhtml+xml")
        return oneOf({"html", "htm", "shtml", "xhtml"}) ? pathExt : std::string("html");
    if (type == "text/css") return "css";
    if (type == "application/javascript" || type == "text/javascript" || type == "application/x-javascript" ||
        type == "application/ecmascript" || type == "text/ecmascript")
        return oneOf({"js", "mjs"}) ? pathExt : std::string("js");
    return pathExt;
}

}  // namespace localnames
