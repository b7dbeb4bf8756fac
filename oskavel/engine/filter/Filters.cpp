/*
 * Tests crawled objects against one criterion per class and turns that criterion into a
 * description, a dialog and a stored text. GetOwnText lets the base write the "type;" prefix and
 * appends the parameters; ParseParams receives them without that prefix and must read them in the
 * same order. Configure copies the members into a CFilterDlgData, runs the dialog and takes values
 * back only after OK. Test and Configure use the same members unguarded here and rely on the node
 * lock their callers hold; the keyword filter adds a lock for the page results it collects while
 * testing. Facts the server has not sent yet, such as length, date or MIME type, generally let an
 * object pass, because it is tested again later.
 */
#include "oskavel/engine/filter/Filters.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/SizeText.h"
#include "oskavel/engine/filter/FilterText.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

using filtertext::Expect;
using filtertext::LeadingInt;
using filtertext::Number;
using filtertext::ReadDouble;
using filtertext::ReadInt;

namespace {

constexpr std::uint64_t kKb = 1024;
constexpr std::uint64_t kMb = 1024 * 1024;

std::string FormatSize(double bytes) {
    CSizeText text;
    return text.FormatSize(bytes);
}

// Both dialogs with a list reject entries that the filter text could not hold.
bool AllStorable(const std::vector<std::string>& entries) {
    // With listEntry true a comma is refused as well, since CUrlFilter::ParseParams splits on it:
    // an entry "a,b" would read back as two entries.
    for (const std::string& e : entries)
        if (!CFilterNode::IsStorableText(e, true)) return false;
    return true;
}

}  // namespace

// ---- 0: no filter

std::string CNoFilter::GetDescription() const { return "All objects"; }
void CNoFilter::GetFailureReason(std::string& reason) const { reason = "No info."; }
bool CNoFilter::Test(CFilterSubject*) { return true; }
// True although nothing is asked, because false means a cancelled dialog and AddChildOfType would
// then give no node.
bool CNoFilter::Configure(QObject*) { return true; }
bool CNoFilter::ParseParams(const std::string&) { return true; }

// ---- 1: object size

std::string CSizeFilter::GetDescription() const {
    return std::string("Objects ") + (m_mode == 1 ? "smaller" : "larger") + " than " +
           FormatSize(static_cast<double>(m_size));
}

// Names what was wrong with the object, so it is the opposite of the wanted side: mode 1 keeps
// smaller objects and therefore rejects with "Too big."
void CSizeFilter::GetFailureReason(std::string& reason) const {
    reason = m_mode == 1 ? "Too big." : "Too small.";
}

bool CSizeFilter::Test(CFilterSubject* object) {
    std::uint64_t length = object->GetLength();
    // Both comparisons are strict, so a length equal to m_size fails in either mode. An unknown
    // length of 0 passes here too as long as m_size is above 0.
    if (m_mode == 1) return length < m_size;
    // The length is 0 until the reply says it, as when the object is queued: an unknown
    // length passes, as an unknown date does, and the body read tests it again.
    return length == 0 || length > m_size;
}

// Picks the largest unit whose size the value exceeds: 1536 bytes become 1.5 with unit 1. The
// comparisons are strict, so exactly 1024 bytes stay 1024 with unit 0, and exactly 1 Mb shows as
// 1024 Kb.
void CSizeFilter::SizeToDialog(std::uint64_t bytes, double& value, int& unit) {
    if (bytes > kMb) {
        value = static_cast<double>(bytes) / kMb;
        unit = 2;
    } else if (bytes > kKb) {
        value = static_cast<double>(bytes) / kKb;
        unit = 1;
    } else if (bytes >= 1) {
        value = static_cast<double>(bytes);
        unit = 0;
    } else {
        // Zero has no natural unit; it is offered as 0 Kb, the same unit that CFilterDlgData
        // starts with.
        value = 0;
        unit = 1;
    }
}

std::uint64_t CSizeFilter::SizeFromDialog(double value, int unit) {
    double factor = unit == 2 ? double(kMb) : unit == 1 ? double(kKb) : 1.0;
    double bytes = value * factor;
    // Written as a negation so that NaN ends up here together with zero and negative values;
    // converting those to an unsigned integer would be undefined or meaningless.
    if (!(bytes > 0)) return 0;
    // Converting a double of 2^64 (about 1.845e19) or more to 64 bits is undefined, so values are
    // capped a little below that limit.
    if (bytes >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
    // A hair above the product keeps a value such as 1.1 Kb typed as text from losing a
    // byte to rounding; the fraction is then dropped.
    return static_cast<std::uint64_t>(std::floor(bytes * (1 + 1e-12)));
}

bool CSizeFilter::Configure(QObject* parent) {
    CFilterDlgData data;
    data.dialogId = 178;
    data.comparison = m_mode;
    SizeToDialog(m_size, data.size, data.unit);
    if (!RunDialog(parent, data)) return false;
    m_mode = data.comparison;
    m_size = SizeFromDialog(data.size, data.unit);
    return true;
}

// Mode comes first, then the size in bytes: "larger than 1536 bytes" is stored as "1;0,1536",
// where the leading 1 is the filter type.
void CSizeFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    out += Number(m_mode) + "," + Number(m_size);
}

bool CSizeFilter::ParseParams(const std::string& ownText) {
    std::string_view s = ownText;
    int mode = 0;
    std::int64_t size = 0;
    if (ReadInt(s, mode) && Expect(s, ',')) {
        // Keeps the start of the size, because a successful ReadInt moves s on. A size above the
        // signed 64-bit range fails the first read and is read again from here as unsigned.
        std::string_view digits = s;
        std::uint64_t big = 0;
        if (ReadInt(s, size) && size >= std::numeric_limits<std::int32_t>::min()) {
            // Older texts printed sizes as signed 32-bit numbers, so above 2 Gb they are
            // negative.
            m_mode = mode;
            // Adding 2^32 undoes the wrap of a 32-bit number: -2147483648 becomes 2147483648 and
            // -1 becomes 4294967295.
            m_size =
                size < 0 ? static_cast<std::uint64_t>(size + (std::int64_t(1) << 32)) : std::uint64_t(size);
            return true;
        }
        if (ReadInt(digits, big)) {
            m_mode = mode;
            m_size = big;
            return true;
        }
    }
    // Unreadable text resets the filter to "larger than 0 bytes" instead of leaving the earlier
    // values, unlike the date and depth filters.
    m_mode = 0;
    m_size = 0;
    return false;
}

// ---- 2: date last modified

CDateFilter::CDateFilter() : m_date(plat::Now()) {}

std::string CDateFilter::GetDescription() const {
    return std::string("Objects modified ") + (m_mode == 1 ? "before" : "since") + " " + UserDateText(m_date);
}

void CDateFilter::GetFailureReason(std::string& reason) const {
    reason =
        std::string("Object not modified ") + (m_mode == 1 ? "before" : "since") + " " + UserDateText(m_date);
}

// An object without a date passes. Otherwise both comparisons are strict, so a date equal to
// m_date fails in either mode.
bool CDateFilter::Test(CFilterSubject* object) {
    plat::TDateTime modified = 0;
    if (!object->GetLastModified(modified)) return true;
    if (m_mode == 1) return modified < m_date;
    // Only the "since" mode passes its date on for a conditional request. The object keeps the
    // later of the dates it is given, so several date filters on one path do not weaken each
    // other.
    object->SetIfModifiedSince(m_date);
    return modified > m_date;
}

bool CDateFilter::Configure(QObject* parent) {
    CFilterDlgData data;
    data.dialogId = 205;
    data.date = m_date;
    if (!RunDialog(parent, data)) return false;
    // The dialog carries no mode, so "before" or "since" stays as it was.
    m_date = data.date;
    return true;
}

void CDateFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    // The date is counted in days, so six decimals keep it to about a tenth of a second.
    out += Number(m_mode) + "," + filtertext::Fixed6(m_date);
}

bool CDateFilter::ParseParams(const std::string& ownText) {
    std::string_view s = ownText;
    int mode = 0;
    double date = 0;
    // The first comma ends the mode and a later one may be a decimal separator: "0,45000,5" gives
    // mode 0 and date 45000.5. Members are assigned only after everything has been read, so a bad
    // text changes nothing.
    if (!ReadInt(s, mode) || !Expect(s, ',') || !ReadDouble(s, date)) return false;
    m_mode = mode;
    m_date = date;
    return true;
}

// ---- 3: HTML or binary

std::string CObjectTypeFilter::GetDescription() const {
    return m_mode == 1 ? "HTML pages" : "Binary objects";
}

void CObjectTypeFilter::GetFailureReason(std::string& reason) const {
    reason = m_mode == 1 ? "Binary object." : "HTML object.";
}

bool CObjectTypeFilter::Test(CFilterSubject* object) {
    ObjectKind kind = object->GetKind();
    if (kind == KindUnknown) return true;
    // Every known kind other than HTML counts as binary, Flash included.
    return kind == KindHtml ? m_mode == 1 : m_mode == 0;
}

bool CObjectTypeFilter::Configure(QObject* parent) {
    CFilterDlgData data;
    data.dialogId = 180;
    data.mode = m_mode;
    if (!RunDialog(parent, data)) return false;
    m_mode = data.mode;
    return true;
}

void CObjectTypeFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    out += Number(m_mode);
}

bool CObjectTypeFilter::ParseParams(const std::string& ownText) {
    // Text without a leading number gives mode 0, binary objects, and is still accepted.
    m_mode = LeadingInt<int>(ownText);
    return true;
}

// ---- 4: MIME type

std::string CMimeTypeFilter::GetDescription() const { return "Objects of type " + m_list; }
void CMimeTypeFilter::GetFailureReason(std::string& reason) const { reason = "Unwanted MIME type."; }

bool CMimeTypeFilter::Test(CFilterSubject* object) {
    // A Content-Type may carry parameters ("text/html; charset=utf-8") and any letter case;
    // the list holds bare lower-case types.
    std::string type = object->GetMimeType();
    if (std::size_t semi = type.find(';'); semi != std::string::npos) type.resize(semi);
    type = plat::LowerCase(plat::TrimBlanks(type));
    if (type.empty()) return true;
    // The list is one text joined by ";", so a type is looked up by searching that text. It is
    // lower-cased again here because ParseParams stores the list as written. With an empty list
    // every known type fails.
    return plat::LowerCase(m_list).find(type) != std::string::npos;
}

bool CMimeTypeFilter::Configure(QObject* parent) {
    CFilterDlgData data;
    data.dialogId = 177;
    data.mimeList = m_list;
    if (!RunDialog(parent, data) || !IsStorableText(data.mimeList, false)) return false;
    // OK with no type ticked takes the empty list over, but does not count as a confirmed
    // filter: one being added is dropped again.
    m_list = plat::LowerCase(data.mimeList);
    return !m_list.empty();
}

void CMimeTypeFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    out += m_list;
}

bool CMimeTypeFilter::ParseParams(const std::string& ownText) {
    // The parameters are taken whole, since the ";" between the types belongs to the list.
    m_list = ownText;
    return true;
}

// ---- 5: URL words

std::string RootFolderOf(const std::string& url) {
    std::string base = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = base.find("://");
    const std::size_t pathStart = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (pathStart == std::string::npos) return base + "/";
    return base.substr(0, base.rfind('/') + 1);
}

std::string CUrlFilter::EntryList() const {
    std::string out;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Only the last entry is joined with "or": three entries read "'a', 'b' or 'c'".
        if (i > 0) out += i + 1 == m_entries.size() ? " or " : ", ";
        const std::string& e = m_entries[i];
        out += "'" +
               (e == kRootEntry         ? std::string("Root URL")
                : e == kRootFolderEntry ? "Root folder"
                                        : e) +
               "'";
    }
    return out;
}

std::string CUrlFilter::GetDescription() const {
    return std::string("URLs ") + (m_exclude == 1 ? "not " : "") + "containing " + EntryList();
}

void CUrlFilter::GetFailureReason(std::string& reason) const { reason = "URL contents."; }

bool CUrlFilter::Test(CFilterSubject* object) {
    // Entries are kept as typed and lower-cased only here; the address is compared as stored,
    // letter case and all, and "%root%" stands for the root's address as stored.
    const std::string url = object->GetUrl();
    bool matched = false;
    for (const std::string& raw : m_entries) {
        std::string entry = plat::LowerCase(raw);
        if (entry == kRootFolderEntry) {
            const std::string rootUrl = object->GetRootUrl();
            if (url == rootUrl || url.rfind(RootFolderOf(rootUrl), 0) == 0) {
                matched = true;
                break;
            }
            continue;
        }
        if (entry == kRootEntry) entry = object->GetRootUrl();
        if (url.find(entry) != std::string::npos) {
            matched = true;
            break;
        }
    }
    // With no entries nothing matches, so an excluding filter passes every object and an including
    // one passes none.
    return m_exclude == 1 ? !matched : matched;
}

// Shared with CExtensionFilter, which only passes another dialog number. One entry that cannot be
// stored refuses the whole dialog, and this is checked before any member changes.
bool CUrlFilter::ConfigureEntries(QObject* parent, int dialogId) {
    CFilterDlgData data;
    data.dialogId = dialogId;
    data.entries = m_entries;
    data.exclude = m_exclude;
    if (!RunDialog(parent, data)) return false;
    if (!AllStorable(data.entries)) return false;
    m_entries = data.entries;
    m_exclude = data.exclude;
    return true;
}

bool CUrlFilter::Configure(QObject* parent) { return ConfigureEntries(parent, 179); }

void CUrlFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    // The exclude flag is closed by ";" and the entries follow, separated by commas:
    // "5;1;ads,banner" is a URL filter that rejects both words.
    out += Number(m_exclude) + ";";
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (i > 0) out += ',';
        out += m_entries[i];
    }
}

bool CUrlFilter::ParseParams(const std::string& ownText) {
    std::string_view rest = ownText;
    // Only the first ";" separates, so later ones stay in the entries: "1;a;b" gives exclude 1 and
    // the single entry "a;b". Without any ";" the whole text is the entry list and m_exclude keeps
    // its value.
    if (std::size_t semi = rest.find(';'); semi != std::string_view::npos) {
        m_exclude = LeadingInt<int>(rest.substr(0, semi));
        rest.remove_prefix(semi + 1);
    }
    for (;;) {
        std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) break;
        m_entries.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    // The last entry has no comma behind it. An empty rest is skipped, so neither an empty list
    // nor a trailing comma adds an empty entry, which would be found in every address.
    if (!rest.empty()) m_entries.emplace_back(rest);
    return true;
}

// ---- 8: file extensions

std::string CExtensionFilter::PathExtension(const std::string& plainPath) {
    // Walks back from the end to index 1, so a dot at the very start does not begin an extension.
    // The result includes the dot: "/a.tar.GZ" gives ".gz". A separator met first means there is
    // none, as in "/v1.2/readme".
    for (std::size_t i = plainPath.size(); i-- > 1;) {
        char c = plainPath[i];
        if (c == '.') return plat::LowerCase(plainPath.substr(i));
        if (c == '/' || c == ':' || c == '\\') break;
    }
    return {};
}

std::string CExtensionFilter::GetDescription() const {
    return std::string(m_exclude == 1 ? "Not file" : "File") + " extensions of " + EntryList();
}

void CExtensionFilter::GetFailureReason(std::string& reason) const { reason = "Unwanted file extension."; }

bool CExtensionFilter::Test(CFilterSubject* object) {
    std::string path = object->GetPlainPath();
    if (std::size_t cut = path.find_first_of("?#@"); cut != std::string::npos) path.resize(cut);
    std::string ext = PathExtension(path);
    bool matched = false;
    for (const std::string& entry : m_entries) {
        // The extension is compared as a whole and with its dot, so entries must carry the dot
        // too: "gif" does not match ".gif".
        if (plat::SameTextAscii(ext, entry)) {
            matched = true;
            break;
        }
    }
    return m_exclude == 1 ? !matched : matched;
}

bool CExtensionFilter::Configure(QObject* parent) { return ConfigureEntries(parent, 183); }

// ---- 6: crawl depth

std::string CDepthFilter::GetDescription() const {
    if (m_n > 0)
        return std::string("Links at a depth ") + (m_mode == 1 ? "less" : "greater") + " than " + Number(m_n);
    return std::string("Links ") + (m_mode == 1 ? "" : "not ") + "the root page";
}

void CDepthFilter::GetFailureReason(std::string& reason) const {
    reason = m_mode == 1 ? "Too deep." : "Not deep enough.";
}

bool CDepthFilter::Test(CFilterSubject* object) {
    int d = object->GetDepth();
    if (m_n == 0) return m_mode == 1 ? d == 1 : d != 1;
    return m_mode == 1 ? d < m_n : d > m_n;
}

// Shared with CServerDepthFilter. The mode travels as the dialog's own wording, and the answer is
// compared with the same literal, so the texts here and in the dialog must stay identical; any
// other text means mode 0.
bool CDepthFilter::ConfigureDepth(QObject* parent, int dialogId) {
    CFilterDlgData data;
    data.dialogId = dialogId;
    data.n = m_n;
    data.modeText = m_mode == 1 ? "no more than" : "at least";
    if (!RunDialog(parent, data)) return false;
    m_n = data.n;
    m_mode = data.modeText == "no more than" ? 1 : 0;
    return true;
}

bool CDepthFilter::Configure(QObject* parent) { return ConfigureDepth(parent, 176); }

void CDepthFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    // The number comes before the mode here, the reverse of the size and date filters, and the
    // separator is ";". In the default tree's "9;0;1" the number is 0 and the mode 1.
    out += Number(m_n) + ";" + Number(m_mode);
}

bool CDepthFilter::ParseParams(const std::string& ownText) {
    std::string_view s = ownText;
    int n = 0, mode = 0;
    // All parts are read into locals first, so a text that breaks off after the number leaves the
    // filter unchanged.
    if (!ReadInt(s, n) || !Expect(s, ';') || !ReadInt(s, mode)) return false;
    m_n = n;
    m_mode = mode;
    return true;
}

// ---- 9: servers from the root

std::string CServerDepthFilter::GetDescription() const {
    if (m_n == 0) return "Links on this server";
    return std::string("Objects ") + (m_mode == 1 ? "no more than " : "at least ") + Number(m_n) +
           " servers 'away' from the root";
}

void CServerDepthFilter::GetFailureReason(std::string& reason) const { reason = "Server depth."; }

bool CServerDepthFilter::Test(CFilterSubject* object) {
    // With 0 the mode is ignored and only the server names are compared. This differs from
    // counting hops: an object reached from the root's server through another one and back has two
    // hops, yet it passes.
    if (m_n == 0) return object->IsOnRootServerName();
    int hops = object->GetServerHops();
    // Both limits are inclusive: with 2 servers, mode 1 passes 0 to 2 hops and mode 0 passes 2 or
    // more.
    return m_mode == 1 ? hops <= m_n : hops >= m_n;
}

bool CServerDepthFilter::Configure(QObject* parent) { return ConfigureDepth(parent, 181); }

// ---- 7: download time

std::string CDownloadTimeFilter::GetDescription() const {
    CSizeText text;
    return "Objects with a download time greater than " + text.FormatDuration(static_cast<double>(m_seconds));
}

void CDownloadTimeFilter::GetFailureReason(std::string& reason) const { reason = "Download time."; }

bool CDownloadTimeFilter::Test(CFilterSubject* object) {
    // The elapsed time is in milliseconds and the limit in seconds: with a limit of 20, 19999 ms
    // pass and 20001 ms fail.
    return object->GetElapsedMs() * 0.001 <= static_cast<double>(m_seconds);
}

bool CDownloadTimeFilter::Configure(QObject* parent) {
    CFilterDlgData data;
    data.dialogId = 182;
    data.seconds = static_cast<int>(m_seconds);
    if (!RunDialog(parent, data)) return false;
    m_seconds = data.seconds;
    return true;
}

void CDownloadTimeFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    out += Number(m_seconds);
}

bool CDownloadTimeFilter::ParseParams(const std::string& ownText) {
    // Text without a leading number is accepted as a limit of 0 seconds.
    m_seconds = LeadingInt<long>(ownText);
    return true;
}

// ---- 10: days since last modified

CAgeFilter::CAgeFilter() { SetDays(m_days); }

// Sets both members together, so the number of days and the date derived from it cannot drift
// apart. The date is fixed at this moment and does not move on while a crawl runs.
void CAgeFilter::SetDays(int days) {
    m_days = days;
    m_date = plat::Now() - days;
}

std::string CAgeFilter::GetDescription() const {
    return "Objects modified in the last " + Number(m_days) + " days";
}

void CAgeFilter::GetFailureReason(std::string& reason) const {
    reason = "Object not modified in the last " + Number(m_days) + " days";
}

bool CAgeFilter::Configure(QObject* parent) {
    CFilterDlgData data;
    data.dialogId = 204;
    data.days = m_days;
    if (!RunDialog(parent, data)) return false;
    SetDays(data.days);
    return true;
}

void CAgeFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    // Only the number of days is stored. The date is computed again on reading, so "10;7" means
    // seven days before the text is loaded.
    out += Number(m_days);
}

bool CAgeFilter::ParseParams(const std::string& ownText) {
    std::string_view s = ownText;
    int days = 0;
    if (!ReadInt(s, days)) return false;
    SetDays(days);
    return true;
}

// ---- 11: keywords

std::string CKeywordFilter::GetDescription() const {
    return std::string("Pages") + (m_not == 1 ? " not" : "") + " containing the phrase '" + m_keyword + "'";
}

void CKeywordFilter::GetFailureReason(std::string& reason) const {
    reason = "Keyword " + m_keyword + (m_not == 0 ? " not" : "") + " found in page.";
}

void CKeywordFilter::ResetCaches() {
    // The subtree is reset before the cache lock is taken, so this node's cache lock is not held
    // while its children take theirs.
    CFilterNode::ResetCaches();
    std::lock_guard cache(m_cacheLock);
    // Results are keyed by the object's address in memory, so an entry left from an earlier crawl
    // could be taken for a new object at the same address.
    m_found.clear();
    m_pending.clear();
}

bool CKeywordFilter::Test(CFilterSubject* object) {
    std::string_view chunk = object->GetReadChunk();
    // Without body data there is nothing to search, so the object passes until its first chunk
    // arrives.
    if (chunk.empty()) return true;
    // Once there is data, anything not known to be HTML fails, even when the filter asks for pages
    // without the phrase.
    if (object->GetKind() != KindHtml) return false;

    // Workers hold the node's lock only for reading and may be here together, so the two maps need
    // a lock of their own.
    std::lock_guard cache(m_cacheLock);
    // A hit counts for the rest of the page: later chunks are not searched again.
    bool found = m_found.count(object) != 0;
    if (!found) {
        std::uint64_t end = object->GetBytesRead();
        std::uint64_t start = end >= chunk.size() ? end - chunk.size() : 0;
        // The end of the previous chunk goes in front, so a keyword cut by the read is whole.
        std::string text;
        auto pending = m_pending.find(object);
        // The tail is used only when it ends exactly where this chunk begins. After a first chunk
        // of 100 bytes the stored end is 100; a second of 50 bytes has end 150 and start 100, so
        // they join. If the same chunk is tested twice, the positions differ and the tail is left
        // out.
        if (pending != m_pending.end() && pending->second.end == start) text = pending->second.tail;
        text.append(chunk);
        std::string keyword = m_keyword;
        if (m_matchCase == 0) {
            plat::LowerCaseInPlace(text);
            plat::LowerCaseInPlace(keyword);
        }
        found = text.find(keyword) != std::string::npos;
        if (found) {
            m_found[object] = true;
            if (pending != m_pending.end()) m_pending.erase(pending);
        } else if (keyword.size() > 1) {
            // A one-byte keyword cannot be cut, so it needs no tail. When the length is known and
            // reached, no further chunk follows and the tail is dropped.
            std::uint64_t length = object->GetLength();
            if (length != 0 && end >= length) {
                if (pending != m_pending.end()) m_pending.erase(pending);
            } else {
                // Bounds the memory for pages whose end is never seen. Clearing drops the tails of
                // all other pages as well, so a keyword cut at their next chunk border is missed.
                if (pending == m_pending.end() && m_pending.size() >= kMaxPendingPages) m_pending.clear();
                Pending& p = m_pending[object];
                // One byte less than the keyword is enough to complete any cut. The text already
                // includes the earlier tail, so small chunks add up: for "needle", the chunks "n",
                // "ee" and "dle" leave the tails "n" and "nee", and the third completes the word.
                std::size_t keep = std::min(text.size(), keyword.size() - 1);
                p.tail = text.substr(text.size() - keep);
                p.end = end;
            }
        }
    }
    // The answer covers the page as read so far: until the phrase turns up, a filter that wants it
    // fails and a "not" filter passes.
    return found ? m_not == 0 : m_not == 1;
}

bool CKeywordFilter::Configure(QObject*) {
    // The keyword dialog belongs to the main window, not to the caller's window.
    CFilterDlgData data;
    data.dialogId = 218;
    data.ignoreCase = m_matchCase == 0 ? 1 : 0;
    data.keyword = m_keyword;
    if (!RunDialog(nullptr, data)) return false;
    if (!IsStorableText(data.keyword, false)) return false;
    // The dialog asks for "ignore case" while the member holds the opposite. m_not is not part of
    // the dialog and keeps its value.
    m_matchCase = data.ignoreCase ? 0 : 1;
    m_keyword = data.keyword.substr(0, kMaxKeyword);
    return true;
}

void CKeywordFilter::GetOwnText(std::string& out) const {
    CFilterNode::GetOwnText(out);
    out += Number(m_matchCase) + ";" + m_keyword.substr(0, kMaxKeyword) + ";" + Number(m_not);
}

bool CKeywordFilter::ParseParams(const std::string& ownText) {
    std::string_view s = ownText;
    int matchCase = 0;
    if (!ReadInt(s, matchCase) || !Expect(s, ';')) return false;
    m_matchCase = matchCase;
    // The keyword lies between the first and the last ";", so it may contain some itself:
    // "0;a;b;1" gives the keyword "a;b" and m_not 1.
    std::size_t last = s.rfind(';');
    if (last == std::string_view::npos) {
        // The older form "matchcase;keyword".
        m_keyword = std::string(s.substr(0, kMaxKeyword));
        m_not = 0;
        return true;
    }
    m_keyword = std::string(s.substr(0, std::min(last, kMaxKeyword)));
    m_not = LeadingInt<int>(s.substr(last + 1));
    return true;
}
