#pragma once
// Plain functions on addresses held as 8-bit text: completing typed addresses,
// resolving links against their page, mapping addresses below a site's remote root
// to local files, splitting an address for the filters, and small tests.
//
// None keeps state and none throws. Scheme names and address prefixes compare
// without regard to letter case. Addresses are not percent-decoded, hosts are not
// case-folded and ports get no special handling.
//
// Local paths: "/" is the separator. A text is a local path when it is absolute:
// it begins with "/" (which covers "//server/share" too) or its second character is
// ":" (a drive path, as still found in older stored lists). The file address of a
// local path P is "file://" + P for "/…" and "file:///" + P for a drive path.
#include <string>
#include <string_view>

// Completes an address typed by the user (or a local folder); AddIndex appends
// "index.html" to an address that ends with its separator and has no query.
std::string NormalizeUrl(const std::string& s, bool addIndex);

// Resolves a link found in the page at base. Returns "" for schemes other than
// http and for relative links that hold a ":".
std::string ResolveRelativeUrl(const std::string& link, const std::string& base);

// The download controller's variant: base is completed first, a link such as
// "host.tld/x.html" is taken for an address without scheme, links in a local page
// resolve to a local path (not a file address), and a file address gives "".
std::string ResolveDownloadUrl(const std::string& link, const std::string& base);

// Maps an address below remoteRoot to a file address below localRoot.
std::string UrlToLocalUrl(const std::string& address, const std::string& localRoot,
                          const std::string& remoteRoot);

// Maps an address below remoteRoot to a file path below localFolder; a folder
// address gets "index.html". The result never leaves localFolder and never lands
// in its bookkeeping folder (see ConfineRelativePath).
std::string UrlToLocalFile(const std::string& address, const std::string& localFolder,
                           const std::string& remoteRoot);

// Makes a path taken from an address safe to place below a site folder:
// "\" and the percent forms of ".", "/" and "\" are taken for what they stand for,
// empty and "." segments go, ".." removes the segment before it and never climbs
// above the start, NUL bytes become "$00", and a first segment naming the
// bookkeeping folder ("Vantrel", any letter case) gets its first letter escaped
// ("$56antrel") so that downloaded files never mix with the site's own records.
// A trailing separator is kept (a folder). The result never begins with "/".
std::string ConfineRelativePath(const std::string& rest);

// RFC 3986 5.2.4 on an absolute path: "." and ".." segments resolved, never above "/";
// a final "." or ".." leaves a trailing "/".
std::string RemoveDotSegments(const std::string& path);
// The same, appended to out.
void AppendWithoutDotSegments(std::string& out, std::string_view path);

struct TUrlParts {
    std::string Protocol, Host, Path, FileName, Extension, Query;
};
// Splits an address into protocol, host, path (with its first and last "/"),
// file name, extension (without dot) and query (without "?").
TUrlParts SplitUrl(const std::string& address);

// Default name of a new site made from its address ("http://www.name.tld" → "Name").
std::string SiteNameFromUrl(const std::string& address);

std::string UrlFileName(const std::string& address);
std::string UrlFolder(const std::string& address);
std::string UrlHost(const std::string& address);
bool IsOtherHost(const std::string& a, const std::string& b);
bool IsBelowFolderOf(const std::string& startAddress, const std::string& address);
// The folder text IsBelowFolderOf compares with ("" when there is none).
std::string StartFolderOf(const std::string& startAddress);
std::string StripQuery(const std::string& address);
bool HasQuery(const std::string& address);
bool IsPageExtension(const std::string& fileName);

// Extension of an address or file name, with its dot: the text from the last "."
// provided no "\" or ":" follows it. A "/" does not end the search, so
// "http://h.k/dir" has the extension ".k/dir" (callers rely on that: an extension
// holding "/" means the last segment is a folder).
std::string UrlExtension(const std::string& s);
// Extension of a local path, with its dot: after the last "/" only.
std::string PathExtension(const std::string& path);

// "Content Type" of the extension's key under HKEY_CLASSES_ROOT; "" on any failure.
std::string MimeTypeOfExtension(const std::string& extension);

// Ensures a final "/" ("" becomes "/").
std::string AddFolderBackslash(const std::string& path);
// Backslash-escapes double quotes, single quotes and backslashes for a script string.
std::string EscapeScriptString(const std::string& s);

// Local path helpers shared with the file helpers.
bool IsLocalPath(const std::string& s);
std::string LocalFileAddress(const std::string& path);  // path → file address
// A file address ("file://…") → its local path; any other text is returned as is.
std::string FileAddressToPath(const std::string& address);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
