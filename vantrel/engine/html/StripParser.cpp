#include "vantrel/engine/html/StripParser.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/CharRefs.h"
#include "vantrel/engine/store/Settings.h"

#include <sys/stat.h>
#include <cerrno>
#include <string_view>

namespace {

constexpr const char* kLinkWas = "vantrellinkwas";
constexpr const char* kAttrWas = "vantrelattrwas";
constexpr const char* kWas = "vantrelwas";
constexpr const char* kDialProtected = "Dial Protected";
constexpr const char* kLinkMark = "#link=";

const char* const kLinkAttrs[] = {"archive", "background", "code",        "codebase", "data", "dynsrc",
                                  "href",    "lowsrc",     "pluginspage", "src",      "url"};

struct TMaybeLink {
    const char* Tag;
    const char* Attr;
};
const TMaybeLink kMaybeLinks[] = {{"option", "value"}};

// Names and schemes are compared often, per attribute; these never copy.
bool equalsNoCase(std::string_view a, std::string_view b) { return SameTextAscii(a, b); }

bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

bool containsNoCase(const std::string& s, std::string_view part) {
    if (part.empty()) return true;
    for (size_t i = 0; i + part.size() <= s.size(); ++i)
        if (SameTextAscii(std::string_view(s).substr(i, part.size()), part)) return true;
    return false;
}

void trimBlanks(std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    if (e < s.size()) s.erase(e);
    if (b > 0) s.erase(0, b);
}

// The address an attribute value stands for, read as a browser reads it.
std::string attrAddress(const std::string& value) {
    std::string address = DecodeAttrCharRefs(value);
    trimBlanks(address);
    return address;
}

bool isLinkAttr(const TTag* tag, const TAttr& a) {
    const std::string_view name = a.Name;
    if (name.size() >= 3 && name.size() <= 11)
        for (const char* n : kLinkAttrs)
            if (equalsNoCase(name, n)) return true;
    if (!tag) return false;
    for (const auto& m : kMaybeLinks)
        if (equalsNoCase(tag->Name(), m.Tag) && equalsNoCase(name, m.Attr)) return LooksLikeLink(a.Value);
    return false;
}

bool needsQuotes(std::string_view v) {
    if (v.empty()) return true;
    for (char c : v)
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '"' || c == '\'' ||
            c == '>' || c == '`')
            return true;
    return false;
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

bool LooksLikeLink(const std::string& s) {
    if (containsNoCase(s, "http://") || containsNoCase(s, "file:///")) return true;
    std::string ext = UrlExtension(s);
    if (ext.size() >= 3 && ext.size() <= 5 && ext.find('/') == std::string::npos) return true;
    size_t q = s.find('?');
    return q != std::string::npos && s.find(' ', q) == std::string::npos;
}

bool IsFollowableLink(const std::string& s) {
    size_t colon = s.find(':');
    if (colon != std::string::npos && colon != 1 && colon >= 2) {
        size_t hash = s.find('#');
        std::string_view scheme = std::string_view(s).substr(0, colon);
        if ((hash == std::string::npos || colon < hash) && !equalsNoCase(scheme, "http") &&
            !equalsNoCase(scheme, "file"))
            return false;
    }
    return s.empty() || s[0] != '#';
}

bool IsMailto(const std::string& s) {
    size_t colon = s.find(':');
    return colon != std::string::npos && equalsNoCase(std::string_view(s).substr(0, colon + 1), "mailto:");
}

std::string SafeAddressText(const std::string& address) {
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\') {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string EscapeScriptInAttribute(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < ' ' || c == '\\' || c == '"' || c == '\'' || c == '&' || c == '<' || c == '>') {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

const std::string& ProtectedPageAddress() {
    static const std::string address =
        LocalFileAddress(plat::ProgramFolder("vantrel") + "/html/protected.html");
    return address;
}

const std::string& ProtectedPageAddressEscaped() {
    static const std::string escaped = EscapeScriptString(ProtectedPageAddress());
    return escaped;
}

TStripParser::TStripParser() = default;
TStripParser::~TStripParser() = default;

void TStripParser::ParsePage(uint8_t mode, const std::string& inFile, const std::string& outFile,
                             const std::string& pageAddress, int refIndex) {
    Run(false, mode, inFile, outFile, pageAddress, refIndex);
}

void TStripParser::ParseScript(uint8_t mode, const std::string& inFile, const std::string& outFile,
                               const std::string& pageAddress, int refIndex) {
    Run(true, mode, inFile, outFile, pageAddress, refIndex);
}

void TStripParser::Run(bool script, uint8_t mode, const std::string& inFile, const std::string& outFile,
                       const std::string& pageAddress, int refIndex) {
    Mode = mode;
    InFile = inFile;
    PageAddress = pageAddress;
    RefIndex = refIndex;
    BaseHref.clear();
    outputOpen_ = false;
    output_.clear();
    collectScript_ = false;
    scriptBuffer_.clear();
    level_ = hasFixedLevel_ ? fixedLevel_ : Settings::DialProtection;
    if (Mode == ModeWrite) ProtectedRel = RelativePath(ProtectedPage, outFile);

    TParseHTML parser;
    parser.EnableScripts = true;
    parser.OnTextDone = [this](TParseHTML*, const std::string& s) { Emit(s); };
    parser.OnTagEnd = [this](TParseHTML*, TTag* tag) { TagEnd(tag); };
    parser.OnCloseTagRead = [this](TParseHTML*, const std::string& s) { Emit("</", s, ">"); };
    parser.OnCommentEnd = [this](TParseHTML*, const std::string& s) { Emit("<!--", s, "-->"); };
    parser.OnScriptStringDone = [this](TParseHTML* p, const std::string& s, char q) {
        ScriptString(s, q, p->ScriptStringClosed());
    };
    parser.OnScriptSectionDone = [this](TParseHTML*, const std::string& s) { Emit(s); };

    if (Mode == ModeWrite) {
        outputOpen_ = true;
        // The copy is about as long as the page; growing it step by step copies it again and again.
        struct stat st;
        if (::stat(inFile.c_str(), &st) == 0 && st.st_size > 0)
            output_.reserve(static_cast<size_t>(st.st_size) + static_cast<size_t>(st.st_size) / 8 + 256);
    }
    PageLocalAddress =
        StartsWithNoCase(outFile, "file:///") || !IsLocalPath(outFile) ? outFile : LocalFileAddress(outFile);
    if (!StartsWithNoCase(PageLocalAddress, "file://")) PageLocalAddress = "file:///" + PageLocalAddress;

    struct Closer {
        TStripParser* p;
        ~Closer() {
            p->outputOpen_ = false;
            p->collectScript_ = false;
        }
    } closer{this};
    if (script)
        parser.ParseScriptFile(inFile);
    else
        parser.ParseFile(inFile);

    if (Mode == ModeWrite) {
        std::string err;
        size_t slash = outFile.rfind('/');
        if (slash != std::string::npos && slash > 0) ForceDirectoriesNotify(outFile.substr(0, slash));
        if (!plat::AtomicWriteFile(outFile, output_, &err, 0644, false))
            throw EInOutError("Cannot write " + outFile + ": " + err, errno ? errno : 5);
    }
    output_.clear();
}

std::string* TStripParser::Sink() {
    if (collectScript_) return &scriptBuffer_;
    return outputOpen_ ? &output_ : nullptr;
}

void TStripParser::Emit(std::string_view s) {
    if (std::string* out = Sink()) out->append(s);
}

void TStripParser::Emit(std::string_view a, std::string_view b, std::string_view c) {
    if (std::string* out = Sink()) {
        out->append(a);
        out->append(b);
        out->append(c);
    }
}

bool TStripParser::StripProtectionPrefix(std::string& value) const {
    for (const std::string* prefix :
         {&ProtectedPageAddress(), &ProtectedPageAddressEscaped(), &ProtectedRel}) {
        if (prefix->empty() || !startsNoCase(value, *prefix)) continue;
        // Only a value that carries the guarded address is ours; a plain link to a page
        // of that name stays as it is.
        std::string_view rest = std::string_view(value).substr(prefix->size());
        if (!startsNoCase(rest, kLinkMark)) continue;
        value.erase(0, prefix->size() + std::char_traits<char>::length(kLinkMark));
        return true;
    }
    return false;
}

void TStripParser::ResolveLinkValue(TTag* tag, int attrIndex, bool& downloaded, std::string& newValue,
                                    const std::string& bareValue) {
    TAttr* attr = tag ? tag->GetAttr(attrIndex) : nullptr;
    const std::string raw = attr ? attrAddress(attr->Value) : bareValue;
    std::string v;
    v.reserve(raw.size());
    for (char c : raw)
        if (c != '\t') v += c == '\\' ? '/' : c;

    std::string fragment;
    size_t hash = v.find('#');
    if (hash != std::string::npos) {
        fragment = v.substr(hash);
        v.erase(hash);
    }
    bool isBaseHref = tag && tag->Name() == "base" && attr && equalsNoCase(attr->Name, "href");
    // Pages repeat the same links (menus, indexes); resolving is pure, so it is done once per
    // value and base. The memo is bounded and forgotten when the base or the roots change.
    const std::string& base = BaseHref.empty() ? PageAddress : BaseHref;
    if (base != memoBase_ || LocalRoot != memoLocalRoot_ || RemoteRoot != memoRemoteRoot_ ||
        memo_.size() >= kMemoLimit) {
        memo_.clear();
        memoBase_ = base;
        memoLocalRoot_ = LocalRoot;
        memoRemoteRoot_ = RemoteRoot;
    }
    auto hit = memo_.find(v);
    if (hit == memo_.end()) {
        std::string resolved = ResolveRelativeUrl(v, base);
        std::string localOf =
            resolved.empty() ? std::string() : UrlToLocalUrl(resolved, LocalRoot, RemoteRoot);
        hit = memo_.emplace(v, std::make_pair(std::move(resolved), std::move(localOf))).first;
    }
    std::string url = hit->second.first;
    if (url.empty()) {
        // Not an address we can follow (a scheme hidden behind a relative form): leave it.
        downloaded = false;
        newValue = raw;
        return;
    }
    std::string local = hit->second.second;

    if (Mode == ModeCollect) {
        bool isHref = !attr || equalsNoCase(attr->Name, "href");
        if (OnFoundLink) OnFoundLink(this, url, local, RefIndex, isHref);
    } else {
        downloaded = false;
        if (startsNoCase(url, "file://")) {
            downloaded = true;
            local = url;
        }
        if (OnCheckLink) OnCheckLink(this, url, local, downloaded);
        local += fragment;
        if (!startsNoCase(local, "file://"))
            local = IsLocalPath(local) ? LocalFileAddress(local) : "file:///" + local;
        // A file address outside the site stays absolute: made relative, a later rewrite
        // would resolve it against the page's web address and lose it.
        bool foreignFile = startsNoCase(url, "file://") && !startsNoCase(url, LocalRoot);
        if (!downloaded || isBaseHref || foreignFile)
            newValue = SafeAddressText(url + fragment);
        else
            newValue = SafeAddressText(RelativePath(local, PageLocalAddress));
    }
    if (isBaseHref) BaseHref = url;
}

void TStripParser::UndoProtection(TTag* tag) {
    // A base that was downloaded stays disabled: the links of the copy were made relative
    // to the page itself, and restoring the base would resolve them against it.
    if (tag->Name() == "base") return;
    std::string saved;
    char savedQuote = '"';
    for (int i = tag->Count() - 1; i >= 0; --i) {
        TAttr* a = tag->GetAttr(i);
        StripProtectionPrefix(a->Value);
        const std::string_view name = a->Name;
        if (equalsNoCase(name, kLinkWas) || equalsNoCase(name, kWas)) {
            saved = a->Value;
            savedQuote = a->Quote;
            tag->Delete(i);
            continue;
        }
        if (saved.empty()) continue;
        if (equalsNoCase(name, "onclick")) {
            tag->Delete(i);
        } else if (equalsNoCase(name, kAttrWas)) {
            // The restored link keeps the quote it had, so a second rewrite writes the
            // same bytes as the first.
            a->Name = LowerCase(a->Value);
            a->Value = saved;
            a->Quote = savedQuote;
            a->HasValue = true;
            saved.clear();
        } else if (a->Value == kDialProtected) {
            a->Value = saved;
            saved.clear();
        }
    }
}

void TStripParser::ProtectLink(TTag* tag, int index, const std::string& newValue,
                               const std::string& attrValue) {
    TAttr* a = tag->GetAttr(index);
    bool href = equalsNoCase(a->Name, "href");
    if (!href && level_ >= TDialProtection::LowMed) {
        tag->InsertAttr(index + 1, kLinkWas, attrValue, true, a->Quote);
        a = tag->GetAttr(index);
        a->Value = LowerCase(a->Name);
        a->Name = kAttrWas;
        a->Quote = '"';
        a->HasValue = true;
    } else if (href && level_ == TDialProtection::Total) {
        std::string shown = EscapeScriptInAttribute(newValue);
        std::string script =
            "if(confirm('Vantrel Dial Protection\\n\\nAre you sure you want to open the page " + shown +
            "?\\n\\n(To alter dial protection settings open Options|options in Vantrel)')) {href='" + shown +
            "'}else{href='javascript:void(0)'}";
        a->Value = kDialProtected;
        a->Quote = '"';
        tag->InsertAttr(index + 1, kWas, attrValue, true, '"');
        tag->InsertAttr(index + 1, "onclick", script, true, '"');
    }
}

void TStripParser::MetaRefresh(TTag* tag) {
    TAttr* content = tag->FindAttr("content");
    if (!content) return;
    size_t eq = content->Value.find('=');
    if (eq == std::string::npos) return;
    std::string head = content->Value.substr(0, eq + 1);
    // A target guarded by an earlier run is restored first, like any other link.
    std::string target = content->Value.substr(eq + 1);
    StripProtectionPrefix(target);
    const std::string address = DecodeAttrCharRefs(target);
    bool downloaded = false;
    std::string newValue;
    ResolveLinkValue(nullptr, -1, downloaded, newValue, address);
    if (Mode != ModeWrite) return;
    content = tag->FindAttr("content");
    const std::string value = newValue == address ? target : EncodeAttrText(newValue);
    if (downloaded)
        content->Value = head + value;
    else
        content->Value = head + ProtectedRel + kLinkMark + value;
}

std::string TStripParser::RewriteScript(const std::string& value) {
    TParseHTML parser;
    parser.EnableScripts = true;
    parser.OnScriptStringDone = [this](TParseHTML* p, const std::string& s, char q) {
        ScriptString(s, q, p->ScriptStringClosed());
    };
    parser.OnScriptSectionDone = [this](TParseHTML*, const std::string& s) { Emit(s); };
    bool wasCollecting = collectScript_;
    std::string wasBuffer = std::move(scriptBuffer_);
    collectScript_ = true;
    scriptBuffer_.clear();
    try {
        parser.ParseScriptString(value);
    } catch (...) {
        collectScript_ = wasCollecting;
        scriptBuffer_ = std::move(wasBuffer);
        throw;
    }
    std::string result = std::move(scriptBuffer_);
    collectScript_ = wasCollecting;
    scriptBuffer_ = std::move(wasBuffer);
    return result;
}

void TStripParser::ScriptString(const std::string& in, char quote, bool closed) {
    const std::string_view q(&quote, quote ? 1 : 0);
    if (!closed) {
        // No string after all (a quote in text the tokenizer could not tell from code):
        // copied as it is, without a closing quote it never had.
        if (Mode == ModeWrite) Emit(q, in, {});
        return;
    }
    std::string s = in;
    StripProtectionPrefix(s);
    // The script of an attribute was written with character references, like any value.
    const bool inAttribute = collectScript_;
    const std::string address = inAttribute ? DecodeAttrCharRefs(s) : s;
    if (LooksLikeLink(address)) {
        bool downloaded = false;
        std::string newValue;
        ResolveLinkValue(nullptr, -1, downloaded, newValue, address);
        if (Mode != ModeWrite) return;
        const std::string value = newValue == address ? s : inAttribute ? EncodeAttrText(newValue) : newValue;
        if (downloaded || level_ < TDialProtection::Medium)
            Emit(q, value, q);
        else
            Emit(q, ProtectedRel + kLinkMark + value, q);
    } else if (Mode == ModeWrite) {
        Emit(q, s, q);
    }
}

void TStripParser::TagEnd(TTag* tag) {
    UndoProtection(tag);
    bool isMeta = tag->Name() == "meta";
    bool isBase = tag->Name() == "base";
    for (int i = tag->Count() - 1; i >= 0; --i) {
        TAttr* a = tag->GetAttr(i);
        const std::string_view name = a->Name;
        if (isMeta && equalsNoCase(name, "http-equiv") && equalsNoCase(a->Value, "refresh")) {
            MetaRefresh(tag);
            continue;
        }
        if (startsNoCase(a->Value, "javascript:")) {
            std::string v = RewriteScript(a->Value);
            if (Mode == ModeWrite) tag->GetAttr(i)->Value = v;
            continue;
        }
        if (startsNoCase(name, "on")) {
            std::string v = RewriteScript(a->Value);
            if (Mode == ModeWrite) tag->GetAttr(i)->Value = v;
            continue;
        }
        if (!isLinkAttr(tag, *a)) continue;
        trimBlanks(a->Value);
        const std::string address = attrAddress(a->Value);
        if (IsFollowableLink(address)) {
            bool downloaded = false;
            std::string newValue;
            ResolveLinkValue(tag, i, downloaded, newValue);
            if (Mode != ModeWrite) continue;
            a = tag->GetAttr(i);
            // A value the rewrite leaves as it was keeps its bytes, references as written.
            const std::string attrValue = newValue == address ? a->Value : EncodeAttrText(newValue);
            bool baseHref = isBase && equalsNoCase(a->Name, "href");
            if (downloaded && baseHref) {
                tag->InsertAttr(i + 1, kLinkWas, attrValue, true, a->Quote);
                a = tag->GetAttr(i);
                a->Value = LowerCase(a->Name);
                a->Name = kAttrWas;
                a->Quote = '"';
            } else {
                a->Value = attrValue;
                // A base href that was not downloaded is left out of the copy; guarding it
                // would only leave stray attributes behind.
                if (!downloaded && !baseHref) ProtectLink(tag, i, newValue, attrValue);
            }
        } else if (Mode == ModeWrite && !IsMailto(address) && !address.empty() && address[0] != '#' &&
                   level_ != TDialProtection::None) {
            a->Value = ProtectedRel + kLinkMark + a->Value;
        }
    }
    if (Mode == ModeWrite) WriteTag(tag);
}

void TStripParser::WriteTag(TTag* tag) {
    std::string* sink = Sink();
    if (!sink) return;
    std::string& out = *sink;
    out += '<';
    out += tag->Name();
    bool isBase = tag->Name() == "base";
    std::string escaped;
    for (TAttr* a : *tag) {
        if (isBase && equalsNoCase(a->Name, "href")) continue;
        out += ' ';
        out += a->Name;
        if (!a->HasValue) continue;
        out += '=';
        char q = a->Quote;
        std::string_view v = a->Value;
        // A value that holds blanks, quotes or ">" must be quoted, with a quote it does not
        // hold, or the page is no longer well formed.
        if (q == '\0' && needsQuotes(v)) q = v.find('"') == std::string::npos ? '"' : '\'';
        if (q != '\0' && v.find(q) != std::string::npos) {
            char other = q == '"' ? '\'' : '"';
            if (v.find(other) == std::string::npos) {
                q = other;
            } else {
                escaped.clear();
                for (char c : v) {
                    if (c == q)
                        escaped += q == '"' ? "&#34;" : "&#39;";
                    else
                        escaped += c;
                }
                v = escaped;
            }
        }
        if (q) out += q;
        out += v;
        if (q) out += q;
    }
    out += '>';
}
