#pragma once
// Free helpers shared by the crawler: URL splitting and comparison, relative links for saved
// pages, attribute and entity reading in tag text, folder, file-name, file-time and shortcut
// helpers, and the registry string lists. None keeps state between calls; texts are bytes.
// Thread rules: any thread (the registry store has its own lock).
#include "platform/core/DateTime.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// The application's key in the current user's hive.
inline constexpr const char* kOskavelRegistryKey = "Software\\Corradine\\Oskavel";

// A file's time; the zero value (FileTime{}) means "no time".
using FileTime = std::chrono::system_clock::time_point;

// ---- folders, names, file times ----

// Creates every missing folder along path ("/" separates; the text after the last "/" is a
// file name and is not created, so a path ending in "/" has its last folder created too).
// true only when every folder of the path exists afterwards.
bool CreatePathFolders(const std::string& path);
// toForward: every "\" becomes "/"; else every "/" becomes "\".
void FlipSlashes(std::string& text, bool toForward);
// Trims blanks, then " -> '  * -> x  / and \ -> -  : -> ;  < -> {  > -> }  ? and NUL -> space
// | -> !
void SanitizeFileName(std::string& name);
// The user's desktop folder.
std::string GetDesktopFolder();
// Sets the last-access and last-write times of an existing file (a local file system keeps no
// settable creation time). A zero time does nothing and gives false.
bool SetFileTimes(const std::string& path, FileTime time);
bool GetFileWriteTime(const std::string& path, FileTime& time);

// ---- dates for the user ----

// The date part of a local date-time in the user's short date format (QLocale's default,
// which is the system's unless the program sets another).
std::string UserDateText(plat::TDateTime dt);
// Date and time of day (with seconds, without a time zone) in the user's formats.
std::string UserDateTimeText(plat::TDateTime dt);

// ---- URLs ----

// Splits an absolute URL: server, object (path with query, "/" when empty) and port (the
// scheme's default when none is given). A text without a known scheme is tried again with
// "http://" and then "https://" in front; when that parses, url becomes the prefixed text.
// true only for http and https; the port is set whenever the URL parsed.
bool ParseUrl(std::string& url, std::string& server, std::string& object, int* port = nullptr);
// Both parse, the ports are equal, and server and object are equal ignoring ASCII case.
bool IsSameUrl(const std::string& a, const std::string& b);
// link resolved against base (RFC 3986, section 5.2; nothing encoded); false when either is
// unusable. Long addresses are kept whole. A base without a scheme is a local path. An http
// or https result comes in its CanonicalUrl form.
bool CombineUrl(const std::string& base, const std::string& link, std::string& out);
// The one spelling of an http or https address that all its spellings share, so that one
// resource is one object: scheme and host in lower case, and the escapes of letters, digits,
// "-", "_", "~", the blank and bytes above 127 decoded in path and query (a request escapes
// them again); the escapes of delimiters, "%", "." and controls stay, with upper-case digits.
// The anchor is left as written; any other text comes back unchanged.
std::string CanonicalUrl(const std::string& url);
// Rewrites link (resolved against base) relative to base, for links in saved pages: a link
// to .../a/b/d/e.html from .../a/b/c.html becomes d/e.html, to .../a/y.html ../y.html.
// Folders compare exactly: the file system tells letter case apart.
void MakeRelativeLink(const std::string& base, std::string& link);

// ---- tag text ----

// The value of attribute name (lower case) in a tag's text: the name=value pairs are walked
// in order and a quoted value is skipped whole, so "datasrc=x src=y" finds y and
// "alt='src=a' src=b" finds b. start and end are the value's first position and the position
// after it. true when the value is not empty.
bool FindHtmlAttribute(const std::string& name, const std::string& tag, std::string& value);
bool FindHtmlAttribute(const std::string& name, const std::string& tag, std::string& value, size_t& start,
                       size_t& end);
// The name=value pairs of one tag's text, walked once, for a tag whose attributes are looked
// up one after another: Find gives what FindHtmlAttribute gives on the same text. The tag
// must outlive the list and not change under it (Read it again after a change).
class CHtmlTagAttributes {
  public:
    void Read(const std::string& tag);
    bool Find(std::string_view name, std::string& value, size_t& start, size_t& end) const;
    bool Find(std::string_view name, std::string& value) const;
    // Whether any pair has one of the names (any case).
    template <size_t N>
    bool HasAnyOf(const std::string_view (&names)[N]) const {
        for (const Entry& e : list_)
            for (std::string_view name : names)
                if (plat::SameTextAscii(std::string_view(*tag_).substr(e.name, e.nameLength), name))
                    return true;
        return false;
    }

    // For each of the names, the pair Find(name) would give (its number), or npos; false
    // when the tag has none of them. One walk over the pairs for all the names.
    template <size_t N>
    bool FirstOf(const std::string_view (&names)[N], size_t (&first)[N]) const {
        bool any = false;
        for (size_t i = 0; i < N; ++i) first[i] = std::string::npos;
        for (size_t k = list_.size(); k-- > 0;) {
            const Entry& e = list_[k];
            if (e.nameLength == 0) continue;
            const std::string_view name = std::string_view(*tag_).substr(e.name, e.nameLength);
            for (size_t i = 0; i < N; ++i)
                if (plat::SameTextAscii(name, names[i])) {
                    first[i] = k;
                    any = true;
                }
        }
        return any;
    }
    // The pairs in the tag's order, and the name of the one numbered entry.
    size_t Count() const { return list_.size(); }
    std::string_view NameView(size_t entry) const {
        const Entry& e = list_[entry];
        return std::string_view(*tag_).substr(e.name, e.nameLength);
    }
    // The value of the pair numbered entry, as it stands in the tag.
    std::string_view ValueView(size_t entry) const {
        const Entry& e = list_[entry];
        return std::string_view(*tag_).substr(e.valueStart, e.valueEnd - e.valueStart);
    }
    // What Find gives for the pair numbered entry.
    bool ValueOf(size_t entry, std::string& value, size_t& start, size_t& end) const {
        const Entry& e = list_[entry];
        value.assign(*tag_, e.valueStart, e.valueEnd - e.valueStart);
        start = e.valueStart;
        end = e.valueEnd;
        return !value.empty();
    }

  private:
    struct Entry {
        size_t name, nameLength, valueStart, valueEnd;
    };
    const std::string* tag_ = nullptr;
    std::vector<Entry> list_;
};
// Replaces every occurrence of find (ignoring ASCII case) from left to right; the search goes
// on after each replacement, so a replacement is never searched again.
void ReplaceAll(std::string& text, const std::string& find, const std::string& replacement);
// &quot; &amp; &lt; &gt; (any case) in one pass: "&amp;lt;" becomes "&lt;", not "<".
void DecodeHtmlEntities(std::string& text);
// The text of an attribute value as a browser reads it: named references (&amp; &lt; &gt;
// &quot; &apos; &nbsp;), decimal (&#47;) and hexadecimal (&#x2F;) ones, each ended by ";",
// become their characters (UTF-8); anything else stays as written. As in a browser, a number
// without its ";" ends at its last digit, and &amp; &lt; &gt; &quot; &nbsp; without it count
// where no letter, digit or "=" follows.
std::string DecodeCharacterReferences(const std::string& text);

// ---- HTTP dates ----

// "Sun, 06 Nov 1994 08:49:37 GMT": RFC 1123 in GMT, English names whatever the locale.
std::string FormatHttpDate(std::int64_t unixSeconds);
// Appends "If-Modified-Since: <date>\r\n"; localDate is a local day-count time, sent as GMT.
bool AppendIfModifiedSince(plat::TDateTime localDate, std::string& headers);

// ---- shortcuts ----

// Writes folder/name.url, an Internet Shortcut to url; folders are created, the name is
// cleaned (SanitizeFileName) so it cannot leave the folder, line breaks in url are dropped.
bool WriteInternetShortcut(const std::string& folder, const std::string& name, const std::string& url);
// The target of a shortcut file: a symbolic link's target, else the "URL" entry of an
// Internet Shortcut (".url", section "InternetShortcut") or of a link entry (".desktop",
// section "Desktop Entry"); at most 512 bytes. true when a target was found.
bool ResolveShortcut(const std::string& path, std::string& target);

// ---- registry ----

// Deletes key\subkey with all its subkeys. An empty subkey is ERROR_BADKEY (1010).
long DeleteRegistryTree(plat::RegRoot root, const std::string& key, const std::string& subkey);
// Stores list in the application's section as values "0", "1", ... (empty elements keep
// their number but are not written). The section is cleared first, so no value of an
// earlier, longer list is left behind; an empty list removes the section.
void WriteStringList(const std::string& section, const std::vector<std::string>& list);
// Every value of the section in the store's order: names and data (each cut to 256 bytes).
// Either array may be null. Returns 0.
long ReadStringList(const std::string& section, std::vector<std::string>* names,
                    std::vector<std::string>* data);
// The user's "User Agent" of the Internet settings key (at most 300 bytes), or "".
std::string GetIeUserAgent();
