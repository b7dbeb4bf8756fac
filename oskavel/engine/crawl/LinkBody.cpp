// The body step of one object: the body is read in chunks and saved to the local file when
// saving is on and its type is to be saved; pages are scanned for links on the way, which
// become children and are rewritten to relative local links in the saved copy.
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/OutputFile.h"
#include "oskavel/engine/base/SizeText.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/GetRight.h"
#include "oskavel/engine/crawl/LinkNode.h"

#include "oskavel/engine/crawl/LocalNames.h"
#include "oskavel/engine/crawl/SwfLinkRewriter.h"
#include "platform/core/Text.h"
#include "platform/inet/HttpFile.h"
#include "platform/ui/core/UiServices.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <unordered_map>

namespace {

// Whether the ";" list names type (its parameters left out); an empty list names all.
bool isTypeToSave(const std::string& list, std::string type) {
    if (list.empty()) return true;
    const size_t semi = type.find(';');
    if (semi != std::string::npos) type.erase(semi);
    type = plat::TrimBlanks(type);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = plat::TrimBlanks(list.substr(start, end - start));
        if (!entry.empty() && plat::SameTextAscii(entry, type)) return true;
        start = end + 1;
    }
    return false;
}

// The attributes that hold links, in the order a tag is searched; the first three embed.
constexpr std::string_view kLinkAttributes[] = {"background", "dynsrc",  "src",        "href",
                                                "action",     "usemap",  "url",        "archive",
                                                "code",       "onclick", "onmouseover"};
constexpr size_t kEmbeddingAttributes = 3;
constexpr size_t kFirstEventHandler = 9;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && plat::SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// A link value names another scheme ("mailto:", "javascript:"...): it is left as it is.
bool hasOtherScheme(std::string_view value) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    const std::string_view scheme = value.substr(0, colon);
    return !plat::SameTextAscii(scheme, "http") && !plat::SameTextAscii(scheme, "https");
}

// Browsers drop the blanks around a link value (href=" https://x/"): kept, they would make a
// relative link of an address on another server.
constexpr std::string_view kLinkBlanks = " \t\n\f\r";

std::string_view trimmedLinkView(std::string_view value) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    // Most values have no blank at either end.
    if (!value.empty() && !blank(value.front()) && !blank(value.back())) return value;
    const size_t first = value.find_first_not_of(kLinkBlanks);
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(kLinkBlanks) - first + 1);
}

std::string trimLinkBlanks(const std::string& value) { return std::string(trimmedLinkView(value)); }

// The same in place: most values have no blanks to drop, and so need no copy.
void trimLinkBlanksInPlace(std::string& value) {
    const std::string_view trimmed = trimmedLinkView(value);
    if (trimmed.size() == value.size()) return;
    if (trimmed.empty()) {
        value.clear();
        return;
    }
    value.erase(static_cast<size_t>(trimmed.data() + trimmed.size() - value.data()));
    value.erase(0, static_cast<size_t>(trimmed.data() - value.data()));
}

// A local file's relative name as it stands in a tag: the characters that would end or split
// the attribute value (blanks, quotes, angle brackets), and "%" itself, are percent-encoded,
// so that a file named after a decoded "%20" is still one value and still names its file. The
// anchor after "#" is the page's own text and keeps its escapes. An address (isAddress) keeps
// every "%": they are escapes there already. Bytes above 127 are escaped in names and
// addresses alike: raw, a browser would read them in the saved page's charset, escaped they
// name the same file (or address) in every charset.
// Every link of every page is tested byte by byte: one look-up per byte, not six compares.
using ByteTable = std::array<bool, 256>;

template <class Keep>
constexpr ByteTable byteTable(Keep keep) {
    ByteTable t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = keep(static_cast<unsigned char>(c));
    return t;
}

bool allBytesIn(std::string_view text, const ByteTable& table) {
    for (const char ch : text)
        if (!table[static_cast<unsigned char>(ch)]) return false;
    return true;
}

bool needsLinkEncoding(std::string_view text) {
    static constexpr ByteTable kPlain = byteTable([](unsigned char c) {
        return c > ' ' && c < 0x7f && c != '"' && c != '\'' && c != '<' && c != '>' && c != '&' && c != '%';
    });
    return !allBytesIn(text, kPlain);
}

std::string encodeLinkText(const std::string& text, bool isAddress = false, bool inHtml = true) {
    static const char kHex[] = "0123456789ABCDEF";
    // Most names hold nothing to encode.
    if (!needsLinkEncoding(text)) return text;
    std::string out;
    out.reserve(text.size());
    const size_t hash = isAddress ? 0 : text.find('#');
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool inPath = i < hash;
        // In a tag an "&" starts a character reference: a browser reads the value decoded.
        if (c == '&' && inHtml) {
            out += "&amp;";
        } else if (c <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>' || c == 0x7f ||
                   (inPath && c == '%') || ((inPath || isAddress) && c > 0x7f)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool hasHighBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7f; });
}

// The decoder's name for a charset label as browsers read the label: the Latin-1 and ASCII
// labels mean windows-1252, and a page that says it is UTF-16 is read as UTF-8.
std::string charsetName(std::string label) {
    label = plat::LowerCase(plat::TrimBlanks(label));
    if (label.size() >= 2 && (label.front() == '"' || label.front() == '\'')) label = label.substr(1);
    if (!label.empty() && (label.back() == '"' || label.back() == '\'')) label.pop_back();
    static const char* const kWindows1252[] = {
        "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
        "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
        "us-ascii",       "windows-1252", "x-cp1252"};
    for (const char* name : kWindows1252)
        if (label == name) return "windows-1252";
    if (label == "utf8" || label == "unicode-1-1-utf-8" || label.rfind("utf-16", 0) == 0) return "utf-8";
    return label;
}

// The value of "charset=" in a Content-Type or a meta tag's content; "" when none.
std::string charsetParameter(const std::string& text) {
    const std::string lower = plat::LowerCase(text);
    const size_t at = lower.find("charset");
    if (at == std::string::npos) return {};
    size_t i = lower.find_first_not_of(" \t", at + 7);
    if (i == std::string::npos || lower[i] != '=') return {};
    i = lower.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos) return {};
    const size_t end = lower.find_first_of("; \t", lower[i] == '"' || lower[i] == '\'' ? i + 1 : i);
    return charsetName(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
}

// The charset a browser reads a page in: its byte-order mark, else the reply's Content-Type,
// else a meta tag among its first bytes; "" when none names one.
std::string pageCharset(const std::string& contentType, std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") return "utf-8";
    std::string charset = charsetParameter(contentType);
    if (!charset.empty()) return charset;
    // As a browser's look ahead: the first 1024 bytes.
    const std::string text(head.substr(0, 1024));
    const std::string lower = plat::LowerCase(text);
    CHtmlTagAttributes attributes;
    for (size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at + 5)) {
        const size_t close = text.find('>', at);
        const std::string tag =
            text.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1);
        attributes.Read(tag);
        std::string value;
        if (attributes.Find("charset", value) && !value.empty()) return charsetName(value);
        if (attributes.Find("http-equiv", value) &&
            plat::SameTextAscii(plat::TrimBlanks(value), "content-type") &&
            attributes.Find("content", value) && !(charset = charsetParameter(value)).empty())
            return charset;
    }
    return {};
}

// A link value with its raw bytes above 127 before the query read as a browser reads them:
// decoded by the page's charset and taken in UTF-8, in which a request escapes them. The query
// and the anchor keep the page's bytes (a browser sends a query in the page's charset). A page
// that names no charset is taken as UTF-8 where its bytes are UTF-8, else as windows-1252.
std::string linkPathInUtf8(const std::string& value, const std::string& charset) {
    const size_t end = std::min(value.find('?'), value.find('#'));
    const std::string path = value.substr(0, end);
    if (!hasHighBytes(path)) return value;
    const QByteArray bytes = QByteArray::fromStdString(path);
    std::string name = charset;
    // UTF-8 comes back as it was only where it was UTF-8 to begin with.
    if (name.empty() || !QStringDecoder(name.c_str()).isValid())
        name = QString::fromUtf8(bytes).toUtf8() == bytes ? "utf-8" : "windows-1252";
    QStringDecoder decode(name.c_str());
    const QString text = decode(bytes);
    return text.toUtf8().toStdString() + (end == std::string::npos ? std::string() : value.substr(end));
}

// The bytes above 127 of an address escaped, so that reading it as a page's link text again
// changes nothing.
std::string escapeHighBytes(const std::string& text) {
    if (!hasHighBytes(text)) return text;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c > 0x7f) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// A link value as a browser reads it: its raw bytes in the page's charset, its character
// references decoded, its tabs and line breaks dropped (a browser's address parser takes them
// out wherever they are), and the characters a request line cannot carry as they are (quotes,
// angle brackets, controls) percent-encoded.
std::string linkAddressText(const std::string& raw, const std::string& charset) {
    static const char kHex[] = "0123456789ABCDEF";
    auto plain = [](char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return c >= 0x20 && c != 0x7f && c != '"' && c != '<' && c != '>' && c != '&';
    };
    const std::string value = linkPathInUtf8(raw, charset);
    // Most values hold nothing to decode or encode.
    if (std::all_of(value.begin(), value.end(), plain)) return value;
    std::string out;
    for (const char ch : DecodeCharacterReferences(value)) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c < 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Whether linkAddressText gives raw back as it stands: nothing to decode, drop or encode, and
// no byte above 127 to read in a charset. Most values are such.
bool readsAsWritten(std::string_view raw) {
    static constexpr ByteTable kAsWritten = byteTable([](unsigned char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '<' && c != '>' && c != '&';
    });
    return allBytesIn(raw, kAsWritten);
}

// linkAddressText's result: raw itself when it reads as written, else the text made in scratch.
const std::string& linkAddressRef(const std::string& raw, const std::string& charset, std::string& scratch) {
    if (readsAsWritten(raw)) return raw;
    scratch = linkAddressText(raw, charset);
    return scratch;
}

bool hasHttpScheme(const std::string& url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

// The names a tag is asked for: the link attributes in their order, then "name", "content"
// and an object's "data".
constexpr size_t kNameAttribute = std::size(kLinkAttributes);
constexpr size_t kContentAttribute = kNameAttribute + 1;
constexpr size_t kDataAttribute = kContentAttribute + 1;
constexpr size_t kTagNameCount = kDataAttribute + 1;

// The number of a pair's name among those names (any case), or npos. Asked for every pair of
// every tag: most names are told apart by their length alone.
constexpr std::string_view kTagNames[kTagNameCount] = {kLinkAttributes[0],  kLinkAttributes[1],
                                                       kLinkAttributes[2],  kLinkAttributes[3],
                                                       kLinkAttributes[4],  kLinkAttributes[5],
                                                       kLinkAttributes[6],  kLinkAttributes[7],
                                                       kLinkAttributes[8],  kLinkAttributes[9],
                                                       kLinkAttributes[10], "name",
                                                       "content",           "data"};

size_t tagNameNumber(std::string_view name) {
    static constexpr std::uint32_t kLengths = [] {
        std::uint32_t bits = 0;
        for (std::string_view n : kTagNames) bits |= std::uint32_t{1} << n.size();
        return bits;
    }();
    if (name.size() >= 32 || !((kLengths >> name.size()) & 1)) return std::string::npos;
    for (size_t i = 0; i < kTagNameCount; ++i)
        if (plat::SameTextAscii(name, kTagNames[i])) return i;
    return std::string::npos;
}

// Whether a pair of the tag may have one of those names. A pair's name ends where blanks and
// its "=" follow, so it is the end of the text before some "=" and its blanks: a tag where no
// such text ends with one of the names (most do not: <span class="pre">) has no such pair,
// and need not be walked.
bool mayHaveTagNames(std::string_view tag) {
    // The blanks of a tag's pairs (CHtmlTagAttributes).
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // The names by their last letter: most texts end with a letter none of them ends with.
    static constexpr std::array<std::uint16_t, 256> kEndingIn = [] {
        std::array<std::uint16_t, 256> t{};
        for (size_t i = 0; i < kTagNameCount; ++i) {
            const auto last = static_cast<unsigned char>(kTagNames[i].back());
            t[last] |= static_cast<std::uint16_t>(1u << i);
            t[last - 32] |= static_cast<std::uint16_t>(1u << i);
        }
        return t;
    }();
    for (size_t eq = tag.find('='); eq != std::string::npos; eq = tag.find('=', eq + 1)) {
        size_t end = eq;
        while (end > 0 && blank(tag[end - 1])) --end;
        if (end == 0) continue;
        for (unsigned names = kEndingIn[static_cast<unsigned char>(tag[end - 1])]; names;
             names &= names - 1) {
            const std::string_view name = kTagNames[std::countr_zero(names)];
            if (end >= name.size() && plat::SameTextAscii(tag.substr(end - name.size(), name.size()), name))
                return true;
        }
    }
    return false;
}

// For each of those names, the first pair of the tag that has it (what Find gives), or npos.
void findTagNames(const CHtmlTagAttributes& attributes, size_t (&first)[kTagNameCount]) {
    std::fill(std::begin(first), std::end(first), std::string::npos);
    for (size_t k = 0; k < attributes.Count(); ++k) {
        const size_t i = tagNameNumber(attributes.NameView(k));
        if (i != std::string::npos && first[i] == std::string::npos) first[i] = k;
    }
}

bool isRobotsNoFollow(const CHtmlTagAttributes& attributes, const size_t (&first)[kTagNameCount]) {
    return first[kNameAttribute] != std::string::npos &&
           plat::SameTextAscii(attributes.ValueView(first[kNameAttribute]), "robots") &&
           first[kContentAttribute] != std::string::npos &&
           plat::SameTextAscii(attributes.ValueView(first[kContentAttribute]), "nofollow");
}

// Whether the tag's text (without its angle brackets) is an <object> start tag.
bool isObjectTag(std::string_view tag) {
    constexpr std::string_view kObject = "object";
    if (!startsWithNoCase(tag, kObject)) return false;
    if (tag.size() == kObject.size()) return true;
    const char next = tag[kObject.size()];
    return next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/';
}

// Hands each link value of a tag, in the order a tag is searched, to rewrite(value, child
// flags, event handler); a value it reports rewritten takes the old one's place in the tag.
// A tag without link attributes may still be a movie parameter. attributes holds the tag's
// pairs as they are on entry; they are read again after each rewrite.
// first: where the pairs of those names are (findTagNames), renewed here after each rewrite.
// value: the caller's room for the value in hand, kept from tag to tag so that a value does
// not cost an allocation of its own.
template <class Rewrite>
void rewriteLinkValues(std::string& tag, CHtmlTagAttributes& attributes, size_t (&first)[kTagNameCount],
                       std::string& value, Rewrite&& rewrite) {
    bool anyLink = false;
    // The pair of the name numbered i, where it has a value: handed to rewrite, and put
    // back into the tag when rewritten.
    auto handle = [&](size_t i, std::uint32_t flags, bool eventHandler) {
        size_t begin = 0, end = 0;
        if (first[i] == std::string::npos || !attributes.ValueOf(first[i], value, begin, end)) return;
        anyLink = true;
        if (!rewrite(value, flags, eventHandler)) return;
        tag.replace(begin, end - begin, value);
        attributes.Read(tag);
        findTagNames(attributes, first);
    };
    for (size_t a = 0; a < std::size(kLinkAttributes); ++a)
        handle(a, a < kEmbeddingAttributes ? std::uint32_t{kLinkEmbedded} : 0u, a >= kFirstEventHandler);
    // An object's "data" is what the page shows in its place (a diagram, a document): a copy
    // without it shows an empty box where the live page has a picture.
    if (first[kDataAttribute] != std::string::npos && isObjectTag(tag))
        handle(kDataAttribute, std::uint32_t{kLinkEmbedded}, false);
    if (anyLink) return;
    if (first[kNameAttribute] != std::string::npos &&
        plat::SameTextAscii(attributes.ValueView(first[kNameAttribute]), "movie")) {
        size_t begin = 0, end = 0;
        if (attributes.Find("value", value, begin, end) && !value.empty() &&
            rewrite(value, std::uint32_t{kLinkEmbedded | kLinkFlashParam}, false)) {
            tag.replace(begin, end - begin, value);
            attributes.Read(tag);
        }
    }
}

// The relative link from reference to a local file, as it is written into a tag (or, not
// inHtml, into a movie).
std::string relativeLocalLink(const std::string& reference, std::string local, bool inHtml = true) {
    MakeRelativeLink(reference, local);
    if (!needsLinkEncoding(local)) return local;
    return encodeLinkText(local, false, inHtml);
}

// Whether a saved page's link to child is to name the child's address, not a local file: a
// filter keeps the child out of the copy, or it failed and the copy has no file of it (a copy
// from an earlier crawl, which a failed read leaves in place, still serves). A child not tried yet
// keeps what the link says (namesAddress): a resume fetches it under its local name.
bool linkNamesAddress(const CLinkNode& child, bool namesAddress) {
    if (child.HasFlag(kLinkFiltered)) return true;
    switch (child.GetStatus()) {
    case kStatusFailed: {
        const std::string local = child.GetLocalPath();
        std::error_code error;
        return local.empty() || !std::filesystem::is_regular_file(local, error);
    }
    case kStatusPending:
    case kStatusRequeued: return namesAddress;
    default: return false;
    }
}

// The body as the server sends it. An object still arriving after the longest time one object
// may take fails: a server that trickles a byte now and then never trips the idle time-out,
// and a body without end would fill the disk.
class CRequestSource final : public CLinkNode::CBodySource {
  public:
    CRequestSource(plat::inet::CHttpFile& request, std::int64_t startTick, int maxSeconds)
        : request_(request), startTick_(startTick), maxSeconds_(maxSeconds) {}
    unsigned Read(char* buffer, unsigned count) override {
        const unsigned n = request_.Read(buffer, count);
        if (n > 0 && maxSeconds_ > 0 && plat::TickCount() - startTick_ > std::int64_t{maxSeconds_} * 1000)
            throw CLinkNode::EBodyTooSlow{maxSeconds_};
        return n;
    }

  private:
    plat::inet::CHttpFile& request_;
    std::int64_t startTick_;
    int maxSeconds_;
};

// A saved copy read instead of the network.
class CFileSource final : public CLinkNode::CBodySource {
  public:
    explicit CFileSource(std::FILE* file) : file_(file) {}
    unsigned Read(char* buffer, unsigned count) override {
        const size_t n = std::fread(buffer, 1, count, file_);
        if (n == 0 && std::ferror(file_)) throw std::runtime_error("the local copy cannot be read");
        return static_cast<unsigned>(n);
    }

  private:
    std::FILE* file_;
};

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// The text with its percent escapes decoded.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The text of a script or style element is no markup to a browser: a "<" in it starts no
// tag, and only the element's own end tag ends it. The end tag's name ("/script") when tag
// opens such an element, else null. A "/" ending the start tag does not close the element.
// The first a in [p, end), or the first CR before it when the text has any, else end.
const char* findStop(const char* p, const char* end, char a, bool anyCr) {
    const char* first = static_cast<const char*>(std::memchr(p, a, static_cast<size_t>(end - p)));
    const char* stop = first ? first : end;
    if (!anyCr) return stop;
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
    return cr ? cr : stop;
}

// Appends [from, to): by length, which costs less than the iterator form.
void appendRun(std::string& text, const char* from, const char* to) {
    text.append(from, static_cast<size_t>(to - from));
}

bool endsTagName(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; }

const char* rawTextEndTag(std::string_view tag) {
    // Asked at every tag: most are told apart by their first two letters (<span>, <a>).
    if (tag.size() < 5 || plat::LowerChar(tag[0]) != 's') return nullptr;
    const char second = plat::LowerChar(tag[1]);
    const std::string_view name = second == 'c' ? "script" : second == 't' ? "style" : "";
    if (name.empty() || tag.size() < name.size() || !plat::SameTextAscii(tag.substr(0, name.size()), name) ||
        (tag.size() > name.size() && !endsTagName(tag[name.size()])))
        return nullptr;
    return name.size() == 6 ? "/script" : "/style";
}

// Where the end tag ("<" + endTag, any case, then a blank, "/" or ">") of a script or style
// element's text that starts at from begins; npos when the text runs to the end.
size_t findRawTextEnd(const std::string& text, size_t from, const char* endTag) {
    const size_t n = std::strlen(endTag);
    for (size_t at = text.find('<', from); at != std::string::npos; at = text.find('<', at + 1)) {
        if (at + 1 + n < text.size() &&
            plat::SameTextAscii(std::string_view(text).substr(at + 1, n), endTag) &&
            (text[at + 1 + n] == '>' || endsTagName(text[at + 1 + n])))
            return at;
    }
    return std::string::npos;
}

std::string escapeAmpersands(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

// What the links of the page being scanned on this thread are resolved against, read once per
// page instead of once per link: its address, its base, the file its rewritten links are
// relative to and its own local path. Only the page's own scan changes them (its base tag), and
// the scan renews them then.
struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

struct ScanBases {
    const CLinkNode* page = nullptr;
    std::string url, base, reference, localPath;
    // The addresses the page's relative links combine to, by the link's part before its "#":
    // a page names few files, many times and at many anchors.
    std::unordered_map<std::string, std::string, StringHash, std::equal_to<>> combined;
};
thread_local ScanBases* t_scanBases = nullptr;

ScanBases* scanBasesOf(const CLinkNode* page) {
    return t_scanBases && t_scanBases->page == page ? t_scanBases : nullptr;
}

// CombineUrl (base, link, address), through the page's addresses for a path relative to the
// page: such a link combines as its part before "#" does, followed by the rest as written
// (the anchor keeps its spelling).
bool combineForPage(ScanBases* scan, const std::string& base, const std::string& link, std::string& address) {
    if (!scan || link.empty() || link[0] == '?' || link[0] == '#' || link.compare(0, 2, "//") == 0 ||
        link.find(':') != std::string::npos)
        return CombineUrl(base, link, address);
    const std::string_view path = std::string_view(link).substr(0, link.find('#'));
    auto known = scan->combined.find(path);
    if (known == scan->combined.end()) {
        std::string combined;
        if (!CombineUrl(base, std::string(path), combined)) return CombineUrl(base, link, address);
        known = scan->combined.emplace(std::string(path), std::move(combined)).first;
    }
    address.assign(known->second);
    address.append(link, path.size(), std::string::npos);
    return true;
}

}  // namespace

bool CLinkNode::copyLinkAddress(const std::string& decoded, std::string& address) const {
    CLinkEngine& engine = LinkEngine();
    // Left absolute when the copy was written (not saved, or failed): taken as it is.
    if (startsWithNoCase(decoded, "http://") || startsWithNoCase(decoded, "https://") ||
        decoded.compare(0, 2, "//") == 0) {
        address = decoded;
        return true;
    }
    const size_t hash = decoded.find('#');
    const std::string anchor = hash == std::string::npos ? std::string() : decoded.substr(hash);
    const std::string name = percentDecoded(decoded.substr(0, hash));
    // A relative local name never starts with "/" nor holds these characters: the value is the
    // page's own link, kept as the server wrote it (its object is not saved).
    if (name.empty() || name[0] == '/' || name.find_first_of("?*'\"<>|\\") != std::string::npos) {
        const std::string base = GetBaseUrl();
        return CombineUrl(base.empty() ? GetUrl() : base, decoded, address);
    }
    namespace fs = std::filesystem;
    const std::string saveFolder = engine.GetSaveDirectory();
    std::string folder = fs::path(saveFolder).lexically_normal().string();
    if (folder.empty()) return false;
    if (folder.back() != '/') folder += '/';
    const std::string reference = linkReference();
    const std::string file =
        fs::path(reference.substr(0, reference.rfind('/') + 1) + name).lexically_normal().string();
    if (file.size() <= folder.size() || file.compare(0, folder.size(), folder) != 0) return false;
    const std::string relative = file.substr(folder.size());
    // Names are made from the address alone: a tagged name is the address whose tag it
    // carries (one of this process, or one its spellings give), a plain one reads back as its
    // address. A numbered name ("x(2)", a file and a folder of one name) means what it
    // means in this process only.
    const bool keepLayout = engine.TestOption(kOptKeepLayout);
    std::string root = engine.GetNamingRoot();
    if (root.empty()) root = GetUrl();
    std::string tag, untagged, url;
    if (localnames::SplitNameTag(relative, tag, untagged)) {
        if (engine.FindNameTag(tag, url) && localnames::NameTag(url, root) == tag) {
            address = url + anchor;
            return true;
        }
        for (const std::string& candidate :
             localnames::TaggedNameCandidates(untagged, root, keepLayout, GetUrl()))
            if (localnames::NameTag(candidate, root) == tag)
                return CombineUrl(GetUrl(), candidate + anchor, address);
        return false;
    }
    std::string plain;
    if (localnames::ReadPlainName(relative, root, keepLayout, plain))
        return CombineUrl(GetUrl(), plain + anchor, address);
    if (engine.FindLocalPathOwner(saveFolder + (saveFolder.back() == '/' ? "" : "/") + relative, url)) {
        address = url + anchor;
        return true;
    }
    return false;
}

bool CLinkNode::MapCopyLink(std::string& value) {
    // A copy saved without rewritten links holds the page's own links.
    if (!HasFlag(kLinkLocalCopy) || !LinkEngine().TestOption(kOptRewriteLinks)) return true;
    std::string address;
    if (copyLinkAddress(trimLinkBlanks(linkAddressText(value, linkCharset_)), address)) {
        value = escapeAmpersands(escapeHighBytes(address));
        return true;
    }
    if (copyLinks_ == CopyLinks::Known) copyLinks_ = CopyLinks::Unknown;
    return false;
}

bool CLinkNode::IsResumableKind() const {
    // A page whose links are rewritten is not saved as the server sends it, so its saved part
    // is no prefix of the body.
    if (GetKind() == KindBinary) return true;
    // The generic type (application/octet-stream) comes as a movie's kind; a part that does
    // not start as a movie was read as a binary body and goes on as one.
    if (GetKind() != KindFlash) return false;
    std::ifstream part(COutputFile::PartialPathFor(GetLocalPath()), std::ios::binary);
    char head[3] = {};
    if (!part.read(head, sizeof head)) return false;
    const std::string_view start(head, sizeof head);
    return start != "FWS" && start != "CWS";
}

bool CLinkNode::readLocalCopy(std::FILE* copy, bool countSkipped) {
    CLinkEngine& engine = LinkEngine();
    SetFlags(kLinkLocalCopy | kLinkUnchanged);
    ReadLocalFileTime();
    if (GetKind() == KindUnknown) SniffObjectKind(copy);
    // The generic type comes as a movie's kind: a copy that is no movie was saved as the
    // binary body it is.
    if (GetKind() == KindFlash) {
        char head[3] = {};
        const size_t got = std::fread(head, 1, sizeof head, copy);
        std::fseek(copy, 0, SEEK_SET);
        if (std::string_view(head, got) != "FWS") SetKind(KindBinary);
    }
    // A binary copy has nothing to find in it.
    if (GetKind() == KindBinary) {
        if (countSkipped) engine.CountTransfer(LinkTransferCount::Skipped);
        SetInfoText("File unchanged");
        setSavedInfoText();
        return true;
    }
    CFileSource source(copy);
    const bool ok = GetKind() == KindFlash ? ReadFlashBody(source, nullptr) : ScanHtmlPage(source, nullptr);
    if (ok) {
        logReadTime();
        setSavedInfoText();
    }
    return ok;
}

bool CLinkNode::ReadObjectBody() {
    plat::inet::CHttpFile* request = GetRequest();
    CLinkEngine& engine = LinkEngine();
    SetStatus(kStatusReading);
    engine.NotifyViews(kHintObjectChanged, this);
    const std::int64_t start = plat::TickCount();
    SetStartTick(start);
    SetBytesRead(0);
    SetTitle("");

    const std::string path = GetLocalPath();
    const bool saving = engine.TestOption(kOptSave) && !path.empty();
    const std::int64_t have = saving ? fileSize(path) : -1;
    // The saved copy stands in for the body: read from it on purpose (the option to use local
    // files), unchanged since it was saved (304), or current by its time when the body cannot
    // be continued. Its links are found all the same.
    if (saving && have > 0 && resumeFrom_ == 0) {
        const bool fromRequest = request != nullptr;
        const bool unchanged = HasFlag(kLinkUnchanged);
        bool useCopy = HasFlag(kLinkLocalCopy) || unchanged;
        if (!useCopy && fromRequest && copyLinks_ == CopyLinks::Known && engine.TestOption(kOptResume) &&
            IsLocalCopyCurrent()) {
            const auto length = static_cast<std::int64_t>(GetLength());
            // A page's copy differs from the body by its rewritten links; any other copy is
            // the body itself only when it has its whole length.
            useCopy = GetKind() == KindHtml || (length > 0 && have == length);
        }
        std::unique_ptr<std::FILE, FileCloser> copy(useCopy ? std::fopen(path.c_str(), "rb") : nullptr);
        if (copy) {
            // An unchanged page has no other body: links the copy cannot tell are passed over.
            if (unchanged && copyLinks_ != CopyLinks::Known) copyLinks_ = CopyLinks::PassOver;
            const bool read = readLocalCopy(copy.get(), !unchanged || !fromRequest);
            if (read || copyLinks_ != CopyLinks::Unknown || !fromRequest || unchanged) {
                closeRequest();
                return read;
            }
            // The body is still to come: the page is read from it instead.
            ClearFlags(kLinkLocalCopy | kLinkUnchanged);
            copyLinks_ = CopyLinks::PassOver;
            SetBytesRead(0);
            SetTitle("");
        }
    }
    if (!request) {
        // Unchanged with no copy to read: nothing more to do.
        if (HasFlag(kLinkUnchanged) || HasFlag(kLinkLocalCopy)) {
            setSavedInfoText();
            return true;
        }
        return false;
    }
    const bool toSave = saving && isTypeToSave(engine.GetSaveFileTypes(), GetMimeType());
    const bool resume = toSave && resumeFrom_ > 0;
    // A large body goes to the outside download manager when the user asked for it and it is
    // installed: into the copy, or into the manager's own folder when the user chose that; when
    // it is not running or does not answer, the object fails: its body is the manager's to read.
    if (engine.TestOption(kOptSave) && engine.TestOption(kOptGetRight) && IsGetRightInstalled() &&
        GetLength() > static_cast<std::uint64_t>(std::max(engine.GetGetRightThreshold(), 0)) * 1024) {
        if (HandToGetRight(GetUrl(), engine.TestOption(kOptGetRightFolder) ? std::string() : path)) {
            SetFlags(kLinkGetRight);
            LogLine(FormatResString(kStrSubmittedToGetRight, {GetUrl()}), true);
            return true;
        }
        const std::string text = LoadResString(kStrGetRightNotFound);
        SetInfoText(text);
        LogLine(text, true);
        closeRequest();
        return false;
    }
    std::unique_ptr<COutputFile> file;
    // A copy that cannot be made: the body is still read (its links are found), but the
    // object fails with the reason.
    std::string notOpened;
    if (toSave) {
        // Pages too are written byte for byte: their line ends are already the server's.
        file = std::make_unique<COutputFile>();
        std::string error;
        unsigned mode = COutputFile::modeCreate | COutputFile::modeWrite | COutputFile::typeBinary;
        if (resume) mode |= COutputFile::modeNoTruncate;
        if (!file->Open(path, mode, &error)) {
            if (error.size() > 256) error.resize(256);
            notOpened = FormatResString(kStrOutputFileFailed, {GetPlainPath(), error});
            LogLine(notOpened);
            file.reset();
        }
    }
    if (resumeFrom_ > 0) {
        // The rest of the body follows what is saved; without the saved part it is no body.
        if (!resume || !file || file->GetLength() != static_cast<std::int64_t>(resumeFrom_) ||
            !file->SeekToEnd()) {
            if (file) file->Discard();
            std::remove(COutputFile::PartialPathFor(path).c_str());
            if (Retry(-1)) SetStatus(kStatusRequeued);
            return false;
        }
        SetBytesRead(resumeFrom_);
        SetFlags(kLinkResumed);
    }
    bool ok = false;
    CRequestSource source(*request, start, engine.GetMaxObjectTime());
    try {
        if (GetKind() == KindHtml)
            ok = ScanHtmlPage(source, file.get());
        else if (GetKind() == KindFlash)
            ok = ReadFlashBody(source, file.get());
        else
            ok = ReadBinaryBody(source, file.get());
    } catch (...) {
        keepOrDropPartial(file.get());
        throw;
    }
    // A page read whole keeps its links even when its copy could not be made.
    linksFound_ = ok;
    auto saveFailed = [&] {
        // The file's error names the path already.
        std::string why = file->ErrorText();
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
        const std::string text = "Failed to save " + path + " (" + why + ")";
        SetInfoText(text);
        LogLine(text);
    };
    // A body cut short never replaces a complete copy.
    if (!ok || (file && file->Failed())) {
        if (file && file->Failed()) saveFailed();
        keepOrDropPartial(file.get());
        return false;
    }
    // Complete only once the copy is whole on disk under its name with the server's time.
    if (file && !file->CloseAndStamp(GetServerTime())) {
        saveFailed();
        return false;
    }
    if (!notOpened.empty()) {
        SetInfoText(notOpened);
        return false;
    }
    logReadTime();
    if (!GetParent() && HasFlag(kLinkSaved) && !HasFlag(kLinkGetRight))
        WriteRootShortcut(engine.GetSaveDirectory());
    setSavedInfoText();
    return true;
}

void CLinkNode::logReadTime() const {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%0.2f", static_cast<double>(GetElapsedMs()) / 1000.0);
    LogLine(FormatResString(kStrReadFileIn, {seconds, GetUrl()}), true);
}

void CLinkNode::keepOrDropPartial(COutputFile* file) {
    if (!file || !file->IsOpen()) return;
    // What arrived of a body that can be continued stays beside the copy, stamped with the
    // server's time, for a later crawl to ask the rest of; a write that failed keeps nothing,
    // and neither does a body a filter stopped (no crawl asks for its rest).
    if (!file->Failed() && !HasFlag(kLinkFiltered) && LinkEngine().TestOption(kOptResume) &&
        IsResumableKind() && GetServerTime() != FileTime{}) {
        file->KeepPartial(GetServerTime());
        return;
    }
    file->Discard();
}

// The request step's status texts (203, 204...) stay in the log; the info text ends with what
// the body step did.
void CLinkNode::setSavedInfoText() {
    CLinkEngine& engine = LinkEngine();
    if (!engine.TestOption(kOptSave) || HasFlag(kLinkGetRight)) return;
    const std::string local = GetLocalPath();
    if (HasFlag(kLinkLocalCopy)) {
        SetInfoText(FormatResString(kStrReadLocalFile, {local}));
        return;
    }
    std::string folder = engine.GetSaveDirectory(), relative = local;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    MakeRelativeLink(folder, relative);
    if (HasFlag(kLinkResumed))
        SetInfoText(FormatResString(kStrResumedAs, {relative}));
    else if (!HasFlag(kLinkUnchanged))
        SetInfoText(FormatResString(HasFlag(kLinkSaved) ? kStrSavedAs : kStrDownloaded, {relative}));
}

bool CLinkNode::ReadBinaryBody(CBodySource& request, COutputFile* output) {
    CLinkEngine& engine = LinkEngine();
    const std::int64_t start = GetStartTick();
    std::uint64_t total = 0;
    bool result = true;
    for (;;) {
        const unsigned n = request.Read(GetReadBuffer(), static_cast<unsigned>(kReadBufferSize - 1));
        // An empty body is a complete one.
        if (n == 0) break;
        SetReadChunkSize(n);
        AddBytesRead(n);
        total += n;
        SetElapsedMs(static_cast<std::uint32_t>(plat::TickCount() - start));
        if (output) {
            if (!output->Write(GetReadBuffer(), n)) {
                result = false;
                break;
            }
            SetFlags(kLinkSaved);
        }
        ApplyFilter();
        if (!IsDownloadable() || engine.GetStopState() == 2) {
            result = false;
            break;
        }
        engine.SetWorkerStatus(FormatProgress());
    }
    SetElapsedMs(static_cast<std::uint32_t>(plat::TickCount() - start));
    // What a saved copy gives was not downloaded.
    if (!HasFlag(kLinkLocalCopy))
        engine.AddTransferTime(static_cast<double>(GetElapsedMs()), static_cast<double>(total));
    return result;
}

namespace {

class CRequestSwfInput final : public CSwfInput {
  public:
    explicit CRequestSwfInput(CLinkNode::CBodySource& request) : request_(request) {}
    size_t Read(void* buffer, size_t count) override {
        return request_.Read(static_cast<char*>(buffer),
                             static_cast<unsigned>(std::min<size_t>(count, 1u << 20)));
    }

  private:
    CLinkNode::CBodySource& request_;
};

// Movie links are found, filtered and rewritten like the links of a page.
class CMovieLinks final : public CSwfLinkOwner {
  public:
    explicit CMovieLinks(CLinkNode& movie) : movie_(movie) {}
    std::string ResolveMovieLink(const std::string& url) override {
        std::string value = url;
        bool rewritten = false;
        if (!movie_.MapCopyLink(value)) return url;
        movie_.ResolveChildLink(value, rewritten);
        return rewritten ? value : url;
    }

  private:
    CLinkNode& movie_;
};

}  // namespace

bool CLinkNode::ReadFlashBody(CBodySource& request, COutputFile* output) {
    CLinkEngine& engine = LinkEngine();
    const std::int64_t start = GetStartTick();
    linkCharset_.clear();
    CRequestSwfInput input(request);
    CMovieLinks links(*this);
    CSwfLinkRewriter swf(&links, &input, output);
    if (!swf.ReadHeader()) {
        const std::string& consumed = swf.ConsumedBytes();
        SetBytesRead(consumed.size());
        // A compressed movie cannot have its links rewritten: the object fails. Anything else
        // came here only for its generic type (application/octet-stream: archives, programs)
        // and is kept whole as a binary body instead of being lost.
        if (consumed.compare(0, 3, "CWS") == 0) return false;
        if (consumed.compare(0, 3, "FWS") != 0) SetKind(KindBinary);
        if (output && !consumed.empty()) {
            if (!output->Write(consumed.data(), consumed.size())) return false;
            SetFlags(kLinkSaved);
        }
        return ReadBinaryBody(request, output);
    }
    bool result = true;
    for (;;) {
        const int more = swf.ProcessTag();
        SetBytesRead(swf.TotalRead());
        SetElapsedMs(static_cast<std::uint32_t>(plat::TickCount() - start));
        if (output && !output->Failed()) SetFlags(kLinkSaved);
        if (!more) break;
        ApplyFilter();
        if (!IsDownloadable() || engine.GetStopState() == 2 ||
            (HasFlag(kLinkLocalCopy) && copyLinks_ == CopyLinks::Unknown)) {
            result = false;
            break;
        }
        engine.SetWorkerStatus(FormatProgress());
    }
    // A movie cut short is not a complete body.
    if (result && !swf.IsComplete()) result = false;
    if (output && output->Failed()) result = false;
    if (!HasFlag(kLinkLocalCopy))
        engine.AddTransferTime(static_cast<double>(GetElapsedMs()), static_cast<double>(swf.TotalRead()));
    return result;
}

bool CLinkNode::ScanHtmlPage(CBodySource& source, COutputFile* output) {
    CLinkEngine& engine = LinkEngine();
    const bool stripTags = engine.TestOption(kOptStripTags);
    const bool addLineFeeds = !engine.TestOption(kOptKeepBareCr);
    const bool fromLocalCopy = HasFlag(kLinkLocalCopy);
    std::vector<char> ownBuffer;
    char* buffer = GetReadBuffer();
    if (!buffer) {
        ownBuffer.assign(kReadBufferSize, 0);
        buffer = ownBuffer.data();
    }
    const unsigned chunkMax = static_cast<unsigned>(kReadBufferSize - 1);
    const std::int64_t start = GetStartTick() ? GetStartTick() : plat::TickCount();
    auto readChunk = [&]() {
        const unsigned n = source.Read(buffer, chunkMax);
        buffer[n] = 0;
        SetReadChunkSize(n);
        AddBytesRead(n);
        SetElapsedMs(static_cast<std::uint32_t>(plat::TickCount() - start));
        return n;
    };

    // A page read again is written afresh, with the names its links get now.
    {
        std::lock_guard lock(textLock_);
        linkedNames_.clear();
    }
    ScanBases bases;
    bases.page = this;
    bases.url = GetUrl();
    bases.base = GetBaseUrl();
    bases.reference = linkReference();
    bases.localPath = GetLocalPath();
    struct BasesInForce {
        ScanBases* outer;
        explicit BasesInForce(ScanBases* b) : outer(t_scanBases) { t_scanBases = b; }
        ~BasesInForce() { t_scanBases = outer; }
    } basesInForce(&bases);
    // Carried from one chunk to the next.
    std::string tag;
    bool insideTag = false;
    // A tag longer than any real one ("<a href=..." and no ">" in sight) is no tag: its text so
    // far and the rest up to its ">" go to the copy as they are, so the page costs no more
    // memory whatever it holds.
    bool overlongTag = false;
    bool noFollow = false;
    bool previousCr = false;  // carried too: a bare CR at a chunk's end still gets its line feed
    // Inside the text of a script or style element: the end tag that ends it ("/script"), and
    // what has been seen of that end tag so far ("</scr"), not yet copied.
    const char* rawEnd = nullptr;
    std::string rawSeen;
    std::string title;
    std::string out;
    bool result = true;
    linkCharset_.clear();
    bool charsetRead = false;
    for (unsigned n = readChunk(); n > 0; n = readChunk()) {
        // The raw bytes of its links are read in the charset the page's start names.
        if (!charsetRead) {
            linkCharset_ = pageCharset(GetMimeType(), std::string_view(buffer, n));
            charsetRead = true;
        }
        out.clear();
        out.reserve(n + n / 2);
        if (!fromLocalCopy)
            engine.AddTransferTime(0, static_cast<double>(n));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A title is looked for per chunk: one cut by the chunk border keeps its first part.
        bool insideTitle = false;
        std::string_view expected = "title";
        // The end of a tag whose text is text: the tag carried so far, or the chunk's own bytes
        // when the whole tag lies in the chunk. false when the page is not to be read on.
        // framed: text stands in the chunk between its "<" and ">".
        auto endTag = [&](std::string_view text, bool framed) {
            insideTag = false;
            // Only a tag where a link name may stand is handled (HandleHtmlTag passes over any
            // other), and only it needs to be a text of its own.
            if (!noFollow && mayHaveTagNames(text)) {
                if (text.data() != tag.data()) tag.assign(text);
                handleTagLinks(tag, noFollow);
                text = tag;
                framed = false;
            }
            rawEnd = rawTextEndTag(text);
            // A copy whose links cannot all be told is not read on.
            if (fromLocalCopy && copyLinks_ == CopyLinks::Unknown) return false;
            if (!stripTags && framed) {
                appendRun(out, text.data() - 1, text.data() + text.size() + 1);
            } else if (!stripTags) {
                const size_t at = out.size();
                out.resize(at + text.size() + 2);
                char* to = out.data() + at;
                to[0] = '<';
                std::memcpy(to + 1, text.data(), text.size());
                to[text.size() + 1] = '>';
            }
            if (plat::SameTextAscii(text, expected)) {
                insideTitle = !insideTitle;
                expected = insideTitle ? "/title" : "title";
                if (!insideTitle) {
                    DecodeHtmlEntities(title);
                    SetTitle(title);
                } else {
                    title.clear();
                }
            }
            tag.clear();
            return true;
        };
        // A tag grown too long: its text so far and c go to the copy as they are.
        auto becomeOverlong = [&](char c) {
            if (!stripTags) {
                out += '<';
                out += tag;
                if (addLineFeeds && previousCr && c != '\n') out += '\n';
                out += c;
            }
            tag.clear();
            tag.shrink_to_fit();
            insideTag = false;
            overlongTag = true;
        };
        if (!addLineFeeds) {
            // No characters to add: the text between the "<" and ">" that matter moves in runs.
            const char* const endOfChunk = buffer + n;
            for (const char* p = buffer; p < endOfChunk && result;) {
                const size_t left = static_cast<size_t>(endOfChunk - p);
                if (overlongTag) {
                    const char* close = static_cast<const char*>(std::memchr(p, '>', left));
                    const char* next = close ? close + 1 : endOfChunk;
                    if (!stripTags) appendRun(out, p, next);
                    if (close) overlongTag = false;
                    p = next;
                } else if (rawEnd && rawSeen.empty()) {
                    const char* open = static_cast<const char*>(std::memchr(p, '<', left));
                    const char* stop = open ? open : endOfChunk;
                    appendRun(out, p, stop);
                    if (open) rawSeen = '<';
                    p = open ? open + 1 : endOfChunk;
                } else if (rawEnd) {
                    // p is taken (the end tag goes on, or begins) or looked at again.
                    const size_t matched = rawSeen.size() - 1;
                    const unsigned char c = static_cast<unsigned char>(*p);
                    if (matched < std::strlen(rawEnd)) {
                        if (std::tolower(c) == rawEnd[matched]) {
                            rawSeen += *p;
                            ++p;
                            continue;
                        }
                    } else if (c == '>' || endsTagName(*p)) {
                        tag.assign(rawSeen, 1);
                        rawSeen.clear();
                        rawEnd = nullptr;
                        insideTag = true;
                        continue;
                    }
                    out += rawSeen;
                    rawSeen.clear();
                } else if (insideTag) {
                    const char* close = static_cast<const char*>(std::memchr(p, '>', left));
                    const size_t run = static_cast<size_t>((close ? close : endOfChunk) - p);
                    const size_t room = tag.size() < kMaxTagText ? kMaxTagText - tag.size() : 0;
                    // A whole tag in the chunk is read where it stands.
                    if (close && tag.empty() && run <= room) {
                        if (!endTag(std::string_view(p, run), p > buffer)) result = false;
                        p = close + 1;
                        continue;
                    }
                    const size_t take = std::min(run, room);
                    tag.append(p, take);
                    p += take;
                    if (p == endOfChunk) break;
                    if (*p == '>') {
                        if (!endTag(tag, false)) result = false;
                    } else {
                        becomeOverlong(*p);
                    }
                    ++p;
                } else {
                    const char* open = static_cast<const char*>(std::memchr(p, '<', left));
                    const char* stop = open ? open : endOfChunk;
                    appendRun(out, p, stop);
                    if (insideTitle) appendRun(title, p, stop);
                    if (open) insideTag = true;
                    p = open ? open + 1 : endOfChunk;
                }
            }
        } else {
            const char* const endOfChunk = buffer + n;
            // Most pages end their lines with a line feed alone: no CR to look for in them.
            const bool anyCr = std::memchr(buffer, '\r', n) != nullptr;
            for (unsigned i = 0; i < n; ++i) {
                // A run without a CR and without the character that ends the state moves at
                // once; that character (and any after a CR) is looked at below, one by one.
                if (!previousCr && rawSeen.empty()) {
                    const char* const p = buffer + i;
                    if (overlongTag) {
                        const char* stop = findStop(p, endOfChunk, '>', anyCr);
                        if (!stripTags) appendRun(out, p, stop);
                        i += static_cast<unsigned>(stop - p);
                    } else if (insideTag) {
                        const char* stop = findStop(p, endOfChunk, '>', anyCr);
                        const size_t room = tag.size() < kMaxTagText ? kMaxTagText - tag.size() : 0;
                        // A whole tag in the chunk is read where it stands; the "for" steps
                        // over its ">".
                        if (stop < endOfChunk && *stop == '>' && tag.empty() &&
                            static_cast<size_t>(stop - p) <= room) {
                            i += static_cast<unsigned>(stop - p);
                            if (!endTag(std::string_view(p, static_cast<size_t>(stop - p)), p > buffer)) {
                                result = false;
                                break;
                            }
                            continue;
                        }
                        const size_t take = std::min(static_cast<size_t>(stop - p), room);
                        tag.append(p, take);
                        i += static_cast<unsigned>(take);
                    } else {
                        const char* stop = findStop(p, endOfChunk, '<', anyCr);
                        appendRun(out, p, stop);
                        if (insideTitle && !rawEnd) appendRun(title, p, stop);
                        i += static_cast<unsigned>(stop - p);
                    }
                    if (i >= n) break;
                }
                const char c = buffer[i];
                if (rawEnd && !rawSeen.empty()) {
                    const size_t matched = rawSeen.size() - 1;
                    if (matched < std::strlen(rawEnd) &&
                        std::tolower(static_cast<unsigned char>(c)) == rawEnd[matched]) {
                        rawSeen += c;
                        previousCr = false;
                        continue;
                    }
                    if (matched == std::strlen(rawEnd) && (c == '>' || endsTagName(c))) {
                        // The element's end tag: c is read as part of it below.
                        tag.assign(rawSeen, 1);
                        rawEnd = nullptr;
                        insideTag = true;
                    } else {
                        out += rawSeen;  // no end tag after all: text, and c is looked at anew
                    }
                    rawSeen.clear();
                }
                if (overlongTag) {
                    if (previousCr && c != '\n' && !stripTags) out += '\n';
                    if (!stripTags) out += c;
                    if (c == '>') overlongTag = false;
                } else if (insideTag) {
                    if (c == '>') {
                        if (!endTag(tag, false)) {
                            result = false;
                            break;
                        }
                    } else if (tag.size() >= kMaxTagText) {
                        becomeOverlong(c);
                    } else {
                        if (previousCr && c != '\n') tag += '\n';
                        tag += c;
                    }
                } else if (rawEnd) {
                    if (previousCr && c != '\n') out += '\n';
                    if (c == '<')
                        rawSeen = '<';
                    else
                        out += c;
                } else if (c == '<') {
                    insideTag = true;
                } else {
                    if (previousCr && c != '\n') out += '\n';
                    out += c;
                    if (insideTitle) title += c;
                }
                previousCr = (c == '\r');
            }
        }
        if (!result) break;
        if (insideTitle && !title.empty()) {
            DecodeHtmlEntities(title);
            SetTitle(title);
        }
        ApplyFilter();
        if (!IsDownloadable() || engine.GetStopState() == 2) {
            result = false;
            break;
        }
        // A copy the disk does not take is given up (the file keeps its error), but the page
        // is read on: its links are still to be found.
        if (output && !out.empty()) {
            if (output->Write(out.data(), out.size()))
                SetFlags(kLinkSaved);
            else
                output = nullptr;
        }
        engine.SetWorkerStatus(FormatProgress());
    }
    if (!fromLocalCopy) engine.AddTransferTime(static_cast<double>(GetElapsedMs()), 0);
    compactLinkedNames();
    // A page that ended inside a tag keeps the tag's text in the copy, and one that ended in
    // what looked like the start of a script's end tag keeps that text.
    if (result && insideTag && !stripTags && output) {
        const std::string rest = "<" + tag;
        if (output->Write(rest.data(), rest.size())) SetFlags(kLinkSaved);
    }
    if (result && !rawSeen.empty() && output && output->Write(rawSeen.data(), rawSeen.size()))
        SetFlags(kLinkSaved);
    return result;
}

void CLinkNode::HandleHtmlTag(std::string& tag, bool& noFollow) {
    // Every attribute looked at below needs a value: most tags (closing tags, <p>) have none,
    // and most others none of the names looked for.
    if (noFollow || !mayHaveTagNames(tag)) return;
    handleTagLinks(tag, noFollow);
}

void CLinkNode::handleTagLinks(std::string& tag, bool& noFollow) {
    // One list per thread, kept: its room is reused from tag to tag.
    thread_local CHtmlTagAttributes attributes;
    attributes.Read(tag);
    size_t first[kTagNameCount];
    findTagNames(attributes, first);
    if (isRobotsNoFollow(attributes, first)) {
        const std::string text = FormatResString(kStrNoFollow, {GetUrl()});
        SetInfoText(text);
        LogLine(text);
        noFollow = true;
        return;
    }
    // Kept, as the attributes are.
    thread_local std::string valueRoom;
    rewriteLinkValues(tag, attributes, first, valueRoom,
                      [&](std::string& value, std::uint32_t flags, bool eventHandler) {
                          return AddChildFromAttribute(value, tag, flags, eventHandler);
                      });
}

bool CLinkNode::AddChildFromAttribute(std::string& value, const std::string& tag, std::uint32_t flags,
                                      bool eventHandler) {
    trimLinkBlanksInPlace(value);
    // The checks look at the value as a browser reads it ("&#106;avascript:" is script).
    std::string decodedText;
    const std::string_view decoded = trimmedLinkView(linkAddressRef(value, linkCharset_, decodedText));
    if (decoded.empty() || decoded[0] == '#') return false;
    // Script in an event handler stays as it is; only a plain address there is a link.
    if (eventHandler && !startsWithNoCase(decoded, "http://") && !startsWithNoCase(decoded, "https://"))
        return false;
    if (hasOtherScheme(decoded)) return false;
    if (!MapCopyLink(value)) return false;
    const bool isBase = startsWithNoCase(tag, "base ");
    std::string address;
    // A browser keeps the page's own address as the base when the base does not parse
    // ("http://" names no server): the page's links must not be lost to it.
    if (isBase && !CombineUrl(GetUrl(), trimLinkBlanks(linkAddressText(value, linkCharset_)), address))
        address.clear();
    if (isBase && !address.empty()) {
        std::string parsed = address, server, object;
        if (!hasHttpScheme(address) || !ParseUrl(parsed, server, object)) address.clear();
    }
    bool rewritten = false;
    if (CLinkNode* child = ResolveChildLink(value, rewritten)) child->SetFlags(flags);
    // Set after the base's own link, which is relative to the page; every later link of the
    // page is resolved against the base, and rewritten relative to the base's local copy.
    if (isBase && !address.empty()) {
        SetBaseUrl(address);
        if (t_scanBases && t_scanBases->page == this) {
            t_scanBases->base = GetBaseUrl();
            t_scanBases->reference = linkReference();
            t_scanBases->combined.clear();
        }
    }
    return rewritten;
}

// The file the page's rewritten links are relative to: the local copy of its base when it
// has one (a browser resolves them against the rewritten base), else the page itself.
std::string CLinkNode::linkReference() const {
    const std::string base = GetBaseUrl();
    if (!base.empty()) {
        CLinkNode probe;
        if (probe.Init(base, 0) && !probe.GetLocalPath().empty()) return probe.GetLocalPath();
    }
    return GetLocalPath();
}

CLinkNode* CLinkNode::ResolveChildLink(std::string& value, bool& rewritten) {
    rewritten = false;
    // Compared with the value as the page has it: one that reads as the local name only once
    // decoded (a line break dropped) is written anew all the same.
    const bool decodes = !readsAsWritten(value);
    std::string asWrittenCopy;
    if (decodes) {
        asWrittenCopy = value;
        value = linkAddressText(asWrittenCopy, linkCharset_);
    }
    const std::string& asWritten = decodes ? asWrittenCopy : value;
    // The child's local name: room kept from link to link (it ends up as the value, whose
    // room it takes in turn), so that a known link costs no allocation for it.
    thread_local std::string local;
    std::uint32_t generation = 0;
    bool added = false;
    CLinkNode* child = AddChildLink(value, local, &generation, &added);
    if (!child) return nullptr;
    // A new child was filtered when it was registered; a known one is looked at again.
    if (!added) child->ApplyFilter();
    // Known already, it may sit under a page that failed and so never queues it: this body,
    // once read whole, queues it as well.
    if (!added && child != this && child->GetStatus() == kStatusPending) {
        std::lock_guard lock(textLock_);
        if (linkedKnown_.empty() || linkedKnown_.back() != child) linkedKnown_.push_back(child);
    }
    if (!child->HasFlag(kLinkFiltered) && LinkEngine().TestOption(kOptRewriteLinks) && !local.empty()) {
        const ScanBases* scan = scanBasesOf(this);
        std::string referenceCopy, localPathCopy;
        const std::string& reference = scan ? scan->reference : (referenceCopy = linkReference());
        const std::string& ownPath = scan ? scan->localPath : (localPathCopy = GetLocalPath());
        // Failed already, with no file in the copy: the link names the address at once, as the
        // mending when the crawl ends would make it, so the page need not be read again.
        if (GetKind() != KindFlash && linkNamesAddress(*child, false)) {
            const std::string plain = child->GetLocalPath();
            if (plain.find('#') == std::string::npos && local.compare(0, plain.size(), plain) == 0 &&
                (local.size() == plain.size() || local[plain.size()] == '#')) {
                const std::string address = encodeLinkText(child->GetUrl(), true);
                local = address + local.substr(plain.size());
                rewritten = (local != asWritten);
                value = local;
                rememberLinkedName(child, generation, reference != ownPath, address);
                child->linkedByAddress_ = true;
                return child;
            }
        }
        local = relativeLocalLink(reference, std::move(local), GetKind() != KindFlash);
        rewritten = (local != asWritten);
        value.swap(local);
        // The child may still be redirected and saved under another name, or fail; the page is
        // then mended when the crawl ends. A movie's links are not looked at again.
        if (GetKind() != KindFlash) {
            rememberLinkedName(child, generation, reference != ownPath);
            if (child->GetStatus() == kStatusFailed) LinkEngine().LinkTargetsChanged();
        }
    }
    return child;
}

// What most local names of a copy fit in.
constexpr size_t kNameRoom = 160;

CLinkNode* CLinkNode::AddChildLink(const std::string& rawLink, std::string& localText,
                                   std::uint32_t* generation, bool* added) {
    localText.clear();
    if (added) *added = false;
    const std::string_view trimmed = trimmedLinkView(rawLink);
    if (trimmed.empty()) return nullptr;
    std::string trimmedCopy;
    const std::string& link = trimmed.size() == rawLink.size() ? rawLink : (trimmedCopy = trimmed);
    // A link that cannot be combined with the page's address is dropped: taken as it stands
    // it would be read as a server name.
    std::string address;
    ScanBases* scan = scanBasesOf(this);
    std::string baseCopy, urlCopy;
    const std::string& base = scan ? scan->base : (baseCopy = GetBaseUrl());
    const std::string& pageUrl = !base.empty() ? base : scan ? scan->url : (urlCopy = GetUrl());
    if (!combineForPage(scan, pageUrl, link, address)) return nullptr;
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://")) return nullptr;
    std::string anchor;
    const size_t hash = address.rfind('#');
    if (hash != std::string::npos) {
        anchor = address.substr(hash + 1);
        address.erase(hash);
    }
    std::string target;
    const bool redirected = LinkEngine().FindRedirect(address, target);
    if (redirected) address = target;
    // Most links of a site name objects already known: those need no new object (and no look
    // at the disk for its local file) only to be deleted again by the registration. A combined
    // address is in its canonical form already.
    CLinkNode* child = !redirected && address.find('#') == std::string::npos
                           ? LinkEngine().FindCanonicalLink(address)
                           : LinkEngine().FindLink(address);
    if (child) {
        // Room for the name and its anchor at once: the anchor must not move the name again.
        if (hash != std::string::npos) localText.reserve(kNameRoom + 1 + anchor.size());
        // The name and its count in one step: a redirect on another worker may come between.
        const std::uint32_t count = child->GetLocalPathGeneration(&localText);
        if (generation) *generation = count;
        if (!localText.empty() && hash != std::string::npos) {
            localText += '#';
            localText += anchor;
        }
        return child;
    }
    child = new CLinkNode;
    if (!child->Init(address, GetDepth() + 1)) {
        delete child;
        return nullptr;
    }
    const bool registered = RegisterChild(child);
    if (added) *added = registered;
    const std::uint32_t count = child->GetLocalPathGeneration(&localText);
    if (generation) *generation = count;
    if (!localText.empty() && hash != std::string::npos) {
        localText += '#';
        localText += anchor;
    }
    return child;
}

bool CLinkNode::RegisterChild(CLinkNode*& child) {
    CLinkEngine& engine = LinkEngine();
    if (!engine.RegisterLink(child)) return false;
    {
        // Not across the notification: sent on the window thread, it is handled at once.
        std::lock_guard g(linkTreeLock());
        AddChild(child);
    }
    if (!HasFlag(kLinkFiltered)) child->AdjustPendingCount(true);
    // The views learn of the child with its filter verdict: both panes decide from it whether
    // they show the child, each at its own moment, and must not see it change in between.
    child->ApplyFilter();
    engine.NotifyViews(kHintChildAdded, child);
    return true;
}

std::string CLinkNode::FormatProgress() const {
    const std::uint64_t read = GetBytesRead();
    const std::uint64_t length = GetLength();
    std::string figure;
    CSizeText sizes;
    if (length > 0 && length >= read) {
        const std::uint64_t p = read * 100 / length;
        std::string remaining;
        // Nothing to estimate from while nothing is read.
        if (GetElapsedMs() >= 5001 && p > 0) {
            const double seconds = static_cast<double>(GetElapsedMs()) / static_cast<double>(p) *
                                   static_cast<double>(100 - p) / 1000.0;
            if (static_cast<std::uint64_t>(seconds) != 0)
                remaining = " - " + sizes.FormatDuration(seconds) + " remaining";
        }
        figure = std::to_string(p) + "%" + remaining;
    } else {
        figure = sizes.FormatSize(static_cast<double>(read));
    }
    const std::string name = HasFlag(kLinkLocalCopy) ? GetLocalPath() : GetPlainPath();
    return "Reading " + name + " (" + figure + ")";
}

void CLinkNode::WriteRootShortcut(const std::string& folder) {
    std::string name = GetTitle();
    SanitizeFileName(name);
    if (name.empty()) name = "Untitled page on " + GetServer();
    std::string dir = folder.empty() ? GetDesktopFolder() : folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // A shortcut of that name that opens another page (another root of the same title) is
    // kept: this one takes the next free number, as local files do.
    std::string unique = name;
    std::string target;
    for (int n = 2; n < 1000 && ResolveShortcut(dir + unique + ".url", target) && target != GetLocalPath();
         ++n)
        unique = name + "(" + std::to_string(n) + ")";
    WriteInternetShortcut(dir, unique, GetLocalPath());
}

bool CLinkNode::IsLocalCopyCurrent() const {
    if (HasFlag(kLinkUnchanged)) return true;
    const FileTime local = GetLocalTime();
    const FileTime server = GetServerTime();
    if (local == FileTime{} || server == FileTime{}) return false;
    const auto apart = local > server ? local - server : server - local;
    return apart < std::chrono::seconds(2);
}

void CLinkNode::QueueChildren() {
    std::vector<CLinkNode*> known;
    {
        std::lock_guard lock(textLock_);
        known.swap(linkedKnown_);
    }
    if ((GetChildCount() == 0 && known.empty()) || !HasFlag(kLinkIncluded)) return;
    ApplyFilter();
    if (HasFlag(kLinkFiltered)) return;
    CLinkEngine& engine = LinkEngine();
    const std::string text = FormatResString(kStrDownloadingLinks, {GetUrl()});
    LogLine(text, true);
    engine.SetWorkerStatus(text);
    for (CTreeNode* node : GetChildren()) {
        auto* child = static_cast<CLinkNode*>(node);
        if (engine.GetStopState() == 0)
            engine.Enqueue(child);
        else
            engine.AddToResumeList(child);
    }
    // Linked objects first found elsewhere: queued (or kept) too while still waiting; one that
    // is queued or read already is not taken twice.
    for (CLinkNode* link : known) {
        if (link->GetStatus() != kStatusPending || link->IsClaimed()) continue;
        if (engine.GetStopState() == 0)
            engine.Enqueue(link);
        else
            engine.AddToResumeList(link);
    }
}

bool CLinkNode::HasMovedLinks() const {
    if (GetKind() == KindFlash) return false;
    for (const LinkedName& name : linkedNames()) {
        const bool namesAddress = !name.address.empty();
        if (name.child->GetLocalPathGeneration() != name.generation ||
            linkNamesAddress(*name.child, namesAddress) != namesAddress)
            return true;
    }
    return false;
}

namespace {
// The block the link mending reads a saved page in.
constexpr size_t kMendBlock = 64 * 1024;
}  // namespace

bool CLinkNode::UpdateMovedLinks() {
    if (GetKind() == KindFlash) return true;
    std::vector<LinkedName> names = linkedNames();
    const std::string path = GetLocalPath();
    const std::string baseReference = linkReference();
    // What each link that has to change says in the page -> what it is to say now.
    std::map<std::string, std::string> moved;
    for (LinkedName& name : names) {
        std::string now;
        const std::uint32_t generation = name.child->GetLocalPathGeneration(&now);
        const bool namedAddress = !name.address.empty();
        const bool namesAddress = linkNamesAddress(*name.child, namedAddress);
        if (generation == name.generation && namesAddress == namedAddress) continue;
        const std::string& reference = name.viaBase ? baseReference : path;
        const std::string from =
            namedAddress ? name.address
                         : relativeLocalLink(reference, name.child->GetFormerLocalPath(name.generation));
        // Where the copy has no file the address still works.
        const std::string to =
            namesAddress ? encodeLinkText(name.child->GetUrl(), true) : relativeLocalLink(reference, now);
        if (from != to) moved.emplace(from, to);
        name.generation = generation;
        name.address = namesAddress ? to : std::string();
        // Saved later, the child brings its links back to its file.
        if (namesAddress) name.child->linkedByAddress_ = true;
    }
    auto forget = [&] {
        std::lock_guard lock(textLock_);
        linkedNames_ = std::move(names);
    };
    if (moved.empty() || path.empty()) {
        forget();
        return true;
    }
    // Read a block at a time and written as it is mended: the largest page of a site (an
    // index of megabytes) is never held whole at the very end of the crawl.
    std::ifstream in(path, std::ios::binary);
    if (!in) {  // not saved after all: nothing to mend
        forget();
        return true;
    }
    // The copy keeps its time, so that it still counts as current against the server's.
    FileTime stamp{};
    GetFileWriteTime(path, stamp);
    COutputFile file;
    std::string error;
    // Written to the file's temporary name; dropped again when no link changed. A file that
    // cannot be opened is a failure only when a link had to change.
    const bool opened =
        file.Open(path, COutputFile::modeCreate | COutputFile::modeWrite | COutputFile::typeBinary, &error);
    // The page goes out in pieces of a tag or so: gathered into blocks, not written each.
    struct Output {
        COutputFile& file;
        bool opened;
        std::string block;
        void append(const std::string& from, size_t at, size_t count) {
            if (opened) block.append(from, at, count);
            spill();
        }
        Output& operator+=(const std::string& piece) {
            if (opened) block += piece;
            spill();
            return *this;
        }
        Output& operator+=(char c) {
            if (opened) block += c;
            return *this;
        }
        void spill() {
            if (block.size() >= kMendBlock) flush();
        }
        void flush() {
            if (opened && !block.empty()) file.Write(block.data(), block.size());
            block.clear();
        }
    } out{file, opened, {}};
    // Whatever ends the pass early leaves the page as it was.
    struct DropUnlessKept {
        COutputFile& file;
        bool kept = false;
        ~DropUnlessKept() {
            if (!kept) file.Discard();
        }
    } drop{file};
    // The page is split into tags as the scanner split it: text outside tags holds no "<", and
    // only link values inside tags are looked at, never the page's text.
    bool changed = false, noFollow = false;
    // The page's text from at on is what is still to be done; keep is the first byte that a
    // search has to see again once the next block is in (the rest before it is copied out).
    std::string text;
    size_t at = 0;
    auto more = [&](size_t keep) {
        out.append(text, at, keep - at);
        text.erase(0, keep);
        at = 0;
        const size_t had = text.size();
        text.resize(had + kMendBlock);
        in.read(text.data() + had, static_cast<std::streamsize>(kMendBlock));
        const auto got = in.gcount();
        text.resize(had + static_cast<size_t>(std::max<std::streamsize>(got, 0)));
        return got > 0;
    };
    std::string tag, valueRoom;
    CHtmlTagAttributes attributes;
    for (;;) {
        size_t open, close;
        for (;;) {
            open = text.find('<', at);
            close = open == std::string::npos ? open : text.find('>', open + 1);
            if (close != std::string::npos || !more(open == std::string::npos ? text.size() : open)) break;
        }
        if (close == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        const std::string_view served(text.data() + open + 1, close - open - 1);
        // A base keeps its value: the page's other links were made relative to it. A tag with
        // no link to change is copied as it stands, with the text before it.
        if (noFollow || !mayHaveTagNames(served) || startsWithNoCase(served, "base ")) {
            out.append(text, at, close + 1 - at);
            at = close + 1;
        } else {
            out.append(text, at, open - at);
            tag.assign(served);
            attributes.Read(tag);
            size_t first[kTagNameCount];
            findTagNames(attributes, first);
            if (isRobotsNoFollow(attributes, first))
                noFollow = true;
            else
                rewriteLinkValues(
                    tag, attributes, first, valueRoom, [&](std::string& value, std::uint32_t, bool) {
                        const size_t hash = value.find('#');
                        const auto it = moved.find(value.substr(0, hash));
                        if (it == moved.end()) return false;
                        value = it->second + (hash == std::string::npos ? std::string() : value.substr(hash));
                        changed = true;
                        return true;
                    });
            out += '<';
            out += tag;
            out += '>';
            at = close + 1;
        }
        // A script's or style's text holds no tags: it is copied up to its end tag. (A tag's
        // name is the same rewritten or not: only values after an "=" change.)
        if (const char* endTag = rawTextEndTag(served)) {
            // An end tag cut by the block's end is looked for again: its last bytes stay.
            const size_t room = std::strlen(endTag) + 2;
            size_t end;
            for (;;) {
                end = findRawTextEnd(text, at, endTag);
                if (end != std::string::npos ||
                    !more(std::max(at, text.size() > room ? text.size() - room : size_t(0))))
                    break;
            }
            out.append(text, at, end == std::string::npos ? std::string::npos : end - at);
            if (end == std::string::npos) break;
            at = end;
        }
    }
    if (!changed) {
        forget();
        return true;
    }
    out.flush();
    drop.kept = true;
    if (!opened || !file.CloseAndStamp(stamp)) {
        if (error.empty()) error = file.ErrorText();
        LogLine("Failed to update the links of " + path + " (" + error + ").");
        return false;
    }
    forget();
    return true;
}
