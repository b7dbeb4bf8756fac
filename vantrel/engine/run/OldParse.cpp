// The download controller's older page rewriter: a character-level copier of one
// downloaded page that, inside tags and comments, replaces link values by local file
// addresses or dial-protected forms (write mode) or hands the links to the crawl
// admission (collect mode). The site download uses TStripParser; this one serves the
// link test form.
#include "vantrel/engine/run/Download.h"

#include "platform/core/Paths.h"
#include "platform/sys/ShellNotify.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/html/CharSource.h"
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/run/PagePass.h"
#include "vantrel/engine/store/Settings.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Control characters count as blanks too, so tabs and line breaks separate names and values as
// spaces do.
constexpr TCharSet kBlanks = TCharSet::Range(0, 32);
constexpr TCharSet kTagNameEnd = TCharSet::Range(0, 32) | TCharSet::Of("\"'>");
constexpr TCharSet kAttrNameEnd = TCharSet::Range(0, 32) | TCharSet::Of("=>");
constexpr TCharSet kBareValueEnd = TCharSet::Range(0, 32) | TCharSet::Of(">");
constexpr TCharSet kCommentStop = TCharSet::Of("\"'>");

bool SameNoCase(const std::string& a, const char* b) { return LowerCase(a) == b; }

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Values go back between double quotes; one read from single quotes may hold a double
// quote, which would otherwise end the value early and turn the rest into markup.
std::string AttrText(const std::string& s) {
    if (s.find('"') == std::string::npos) return s;
    std::string out;
    for (char c : s) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

// A trailing slash means a folder; a file address has no server behind it to pick the folder's
// page, so "index.html" is added.
std::string FileAddress(const std::string& path) {
    std::string a = LocalFileAddress(path);
    if (!a.empty() && a.back() == '/') a += "index.html";
    return a;
}

// One call of OldParseFile: the output, the source and the base address of a base tag.
class TOldParse {
  public:
    // An OldParseLevel from 0 to 255 overrides the level in the settings; any other value, such as
    // -1, falls back to it. File and PageBase are references, so the caller's strings must outlive
    // this object.
    TOldParse(TDownload& d, TSource& src, const std::string& file, const std::string& base, bool write,
              int32_t referrer, const std::string& protectedPage)
        : D(d),
          Src(src),
          File(file),
          PageBase(base),
          Write(write),
          Referrer(referrer),
          Protected(protectedPage),
          Level(d.OldParseLevel >= 0 && d.OldParseLevel <= 255 ? static_cast<TDialProtection>(d.OldParseLevel)
                                                               : Settings::DialProtection) {}

    std::string Out;

    // Both modes walk the page alike, since Emit drops the output in collect mode. Tags are
    // rebuilt, not copied: one space before each attribute and double quotes around each value,
    // whatever the source had.
    void Run() {
        while (!Src.Eof()) {
            Emit(Src.ReadUntilChar('<'));
            if (Src.Eof()) break;
            Src.ReadChar();
            Emit("<");
            const std::string three = Src.ReadString(3);
            if (three == "!--") {
                Comment();
                continue;
            }
            // At the end of the page fewer than three characters may have been read, so the count
            // given back is the string's size.
            Src.Back(three.size());
            Tag = D.ReadTagName(Src);
            Emit(Tag);
            Attributes();
            Emit(Src.ReadUntilChar('>'));
            if (!Src.Eof()) {
                Src.ReadChar();
                Emit(">");
            }
        }
    }

  private:
    void Emit(const std::string& s) {
        if (Write) Out += s;
    }
    const std::string& Base() const { return BaseHref.empty() ? PageBase : BaseHref; }
    bool InList(const std::string& address) {
        const TFileData* e = D.FileList ? D.FileList->FindByURL(AddressKey(address)) : nullptr;
        return e && e->Status == TFileStatus::Success;
    }
    // Cuts the protected page's address and the six characters of "#link=", so that a value
    // written by an earlier run is not wrapped a second time. A value that ends within those six
    // characters gives "".
    std::string Unprotect(const std::string& v) const {
        if (!Protected.empty() && v.compare(0, Protected.size(), Protected) == 0)
            return v.size() >= Protected.size() + 6 ? v.substr(Protected.size() + 6) : std::string();
        return v;
    }

    // The text starts inside the open href value and closes that quote itself; the last value,
    // vantrelwas, stays open for the quote that Attributes adds. It keeps the plain address, which
    // LinkAttribute reads back in a later write run.
    void Confirmation(const std::string& u) {
        // The address sits in a script string inside a double-quoted attribute.
        const std::string inScript = AttrText(EscapeScriptString(u));
        Emit(
            "Dial Protected\" onclick=\"if(confirm('Vantrel Dial Protection\\n\\nAre you sure you want to "
            "open the page " +
            inScript +
            "?\\n\\n(To alter dial protection settings open Options|Options|General in Vantrel)')) {href='" +
            inScript + "'}else{href='javascript:void(0)'}\" vantrelwas=\"" + AttrText(u));
    }

    void Attributes() {
        std::string name, value;
        bool hasValue = false;
        while (D.ReadAttribute(Src, name, value, hasValue)) {
            Emit(" " + name);
            if (!hasValue) continue;  // a bare name has nothing to rewrite
            Emit("=\"");
            if (TDownload::IsLinkAttribute(name))
                LinkAttribute(name, value);
            else
                Emit(AttrText(value));
            Emit("\"");
        }
    }

    void LinkAttribute(const std::string& name, std::string v) {
        const bool href = SameNoCase(name, "href");
        // "#top" becomes this page's own file address plus "#top", so that a base tag in the page
        // cannot turn it into a link elsewhere.
        if (!v.empty() && v[0] == '#') {
            Emit(AttrText(LocalFileAddress(File) + v));
            return;
        }
        if (Write) {
            if (v == "Dial Protected") {
                // The protected form of an earlier run: its address is in the last of the
                // attributes that follow (onclick, then vantrelwas; or vantrellinkwas).
                std::string n2, v2;
                bool h2 = false;
                // Reading ahead also takes these attributes out of the source; otherwise
                // Attributes would copy the old ones next to the new.
                if (D.ReadAttribute(Src, n2, v2, h2)) {
                    v = v2;
                    if (SameNoCase(n2, "onclick") && D.ReadAttribute(Src, n2, v2, h2)) v = v2;
                }
            }
            v = Unprotect(v);
        }
        for (char& c : v)
            if (c == '\\') c = '/';
        std::string u = ResolveDownloadUrl(v, Base());
        if (u.empty()) {
            Emit(AttrText(v));
            return;
        }
        // The name is derived before LinkValue strips an index name from the address. Write mode
        // needs a file address for the page, collect mode the plain path for AdmitFoundLink.
        std::string local = UrlToLocalFile(u, D.LocalRoot, D.RemoteRoot);
        if (Write) local = FileAddress(local);
        if (TDownload::IsStrippableLink(u)) {
            LinkValue(href, v, u, local);
            return;
        }
        if (!Write) return;
        // These links have no local copy to offer. Those outside http keep their value; from
        // LowMed up an href asks for confirmation and other attributes lead to the protected page,
        // while lower levels get the full address.
        if (!StartsWithNoCase(u, "http"))
            Emit(AttrText(v));
        else if (Level >= TDialProtection::LowMed && href)
            Confirmation(u);
        else if (Level >= TDialProtection::LowMed)
            Emit(AttrText(Protected + "#link=" + u));
        else
            Emit(AttrText(u));
    }

    void LinkValue(bool href, const std::string& v, std::string u, std::string& local) {
        if (SameNoCase(Tag, "base")) {
            // Set in both modes, so that links after the base tag resolve against the same address
            // when collected and when written.
            BaseHref = NormalizeUrl(v, false);
            if (Write) Emit(AttrText(LocalFileAddress(UrlToLocalFile(BaseHref, D.LocalRoot, D.RemoteRoot))));
            return;
        }
        u = StripIndexName(u);
        if (!Write) {
            D.AdmitFoundLink(u, local, href && IsPageExtension(local), Referrer);
            return;
        }
        // A local copy wins at every level. Without one, a value such as src is disabled from
        // LowMed up, as a browser may load it without a click; an href needs a click and is
        // guarded only at Total.
        if (InList(u))
            Emit(AttrText(local));
        else if (!href && Level >= TDialProtection::LowMed)
            Emit("Dial Protected\" vantrellinkwas=\"" + AttrText(u));
        else if (href && Level == TDialProtection::Total)
            Confirmation(u);
        else
            Emit(AttrText(u));
    }

    // Everything is copied as it stands, the kind of quote included, except the quoted strings,
    // which CommentString may rewrite. A ">" inside quotes cannot end the comment, because the
    // string is read up to its own closing quote.
    void Comment() {
        Emit("!--");
        while (!Src.Eof()) {
            const std::string text = Src.ReadUntil(kCommentStop);
            Emit(text);
            if (Src.Eof()) break;
            const char q = Src.ReadChar();
            if (q != '"' && q != '\'') {
                Emit(">");
                // Only a ">" right after "--" ends the comment: in "a > b -->" the first is copied
                // and the scan goes on.
                if (text.size() >= 2 && text.compare(text.size() - 2, 2, "--") == 0) return;
                continue;
            }
            Emit(std::string(1, q));
            CommentString(Src.ReadUntilChar(q));
            if (Src.Eof()) break;
            Src.ReadChar();
            Emit(std::string(1, q));
        }
    }

    void CommentString(std::string s) {
        if (Write) s = Unprotect(s);
        const std::string ext = UrlExtension(s);
        // The length includes the dot, so ".js" (3) and ".html" (5) pass; a string with a shorter
        // or longer extension is copied as ordinary text.
        if (ext.size() < 3 || ext.size() > 5) {
            Emit(s);
            return;
        }
        std::string v = s;
        for (char& c : v)
            if (c == '\\') c = '/';
        std::string u = ResolveDownloadUrl(v, Base());
        if (u.empty()) {  // not an address we could follow
            Emit(s);
            return;
        }
        std::string local = UrlToLocalFile(u, D.LocalRoot, D.RemoteRoot);
        u = StripIndexName(u);
        const bool strippable = TDownload::IsStrippableLink(u);
        if (!Write) {
            if (strippable) D.AdmitFoundLink(u, local, IsPageExtension(local), Referrer);
            return;
        }
        // At Low only addresses on a host other than the page's go through the protected page;
        // from Medium up all those without a local copy do. The host is compared with the page's
        // address, not with that of a base tag.
        if (strippable) {
            if (InList(u))
                Emit(FileAddress(local));
            else if (Level >= TDialProtection::Low &&
                     (Level >= TDialProtection::Medium || IsOtherHost(u, PageBase)))
                Emit(Protected + "#link=" + u);
            else
                Emit(u);
        } else if (Level >= TDialProtection::Medium) {
            Emit(Protected + "#link=" + u);
        } else {
            // The string goes back with its backslashes, which were changed only in the working
            // copy.
            Emit(s);
        }
    }

    TDownload& D;
    TSource& Src;
    const std::string& File;
    const std::string& PageBase;
    const bool Write;
    const int32_t Referrer;
    const std::string Protected;
    const TDialProtection Level;
    std::string BaseHref;
    std::string Tag;
};

}  // namespace

bool TDownload::IsLinkAttribute(const std::string& name) {
    static const char* const kNames[] = {"archive", "background", "code",   "codebase",    "data",
                                         "dynsrc",  "href",       "lowsrc", "pluginspage", "rev",
                                         "src",     "url",        "usemap"};
    const std::string n = LowerCase(name);
    for (const char* k : kNames)
        if (n == k) return true;
    return false;
}

// Accepts http and https addresses and those with a colon as second character, like "c:/x.gif".
// Script endings are compared as prefixes, so ".aspx" is refused through ".asp"; queries and
// "/cgi-bin/" paths are refused as well.
bool TDownload::IsStrippableLink(const std::string& address) {
    if (!StartsWithNoCase(address, "http") && !(address.size() > 1 && address[1] == ':')) return false;
    const std::string ext = LowerCase(UrlExtension(address));
    if (ext.find('/') == std::string::npos)
        for (const char* bad : {".cgi", ".pl", ".asp"})
            if (ext.rfind(bad, 0) == 0) return false;
    return address.find('?') == std::string::npos &&
           LowerCase(address).find("/cgi-bin/") == std::string::npos;
}

// A quoted part belongs to the name with its blanks and ">", so a"b c" is one name. If the line
// ends before the closing quote, the quote is added and the line break stays unread.
std::string TDownload::ReadTagName(TSource& src) {
    std::string name;
    while (!src.Eof()) {
        name += src.ReadUntil(kTagNameEnd);
        const char q = src.Peek();
        if (src.Eof() || (q != '"' && q != '\'')) break;
        src.ReadChar();
        name += q;
        name += src.ReadUntil(TCharSet::Of("\r\n").With(q));
        name += q;
        if (!src.Eof() && src.Peek() == q) src.ReadChar();
    }
    return name;
}

// Returns false at ">" or at the end, leaving the ">" for Run. A true return has consumed at least
// one character, so loops over it end. hasValue tells an empty value from a bare name.
bool TDownload::ReadAttribute(TSource& src, std::string& name, std::string& value, bool& hasValue) {
    name.clear();
    value.clear();
    hasValue = false;
    src.SkipWhile(kBlanks);
    if (src.Eof() || src.Peek() == '>') return false;
    name = src.ReadUntil(kAttrNameEnd);
    src.SkipWhile(kBlanks);
    if (src.Eof() || src.Peek() != '=') return true;
    src.ReadChar();
    hasValue = true;
    src.SkipWhile(kBlanks);
    const char q = src.Peek();
    if (!src.Eof() && (q == '"' || q == '\'')) {
        src.ReadChar();
        value = src.ReadUntilChar(q);
        if (!src.Eof()) src.ReadChar();
    } else {
        value = src.ReadUntil(kBareValueEnd);
    }
    return true;
}

void TDownload::OldParseFile(const std::string& localFile, const std::string& baseAddress, bool write,
                             int32_t referrer) {
    const std::string temp = localFile + ".temp";
    auto notifyCreated = [&](const std::string& path) {
        if (Settings::Notify) plat::ShellNotify(plat::ShellChange::ItemCreated, path);
    };
    if (!IsPageExtension(localFile)) {
        if (!write) return;
        // The new copy replaces the old in one step; without one the old copy stays.
        if (Exists(temp) && std::rename(temp.c_str(), localFile.c_str()) == 0) notifyCreated(localFile);
        return;
    }
    // The result is built whole in memory, so an exception while parsing leaves the old copy
    // untouched.
    std::string out;
    {
        TFileSource src;
        src.Open(temp);  // a missing ".temp" raises to the caller
        const std::string protectedPage =
            HtmlFolder.empty() ? ProtectedPageAddress()
                               : LocalFileAddress(AddFolderBackslash(HtmlFolder) + "protected.html");
        TOldParse run(*this, src, localFile, baseAddress, write, referrer, protectedPage);
        run.Run();
        out = std::move(run.Out);
    }
    if (!write) return;
    std::string err;
    // The write comes before the ".temp" is removed, so a failure leaves the source in place for
    // another run.
    if (!plat::AtomicWriteFile(localFile, out, &err))
        throw EInOutError("Cannot write " + localFile + ": " + err, EIO);
    notifyCreated(localFile);
    if (!DontDeleteTempFiles && ::unlink(temp.c_str()) == 0 && Settings::Notify)
        plat::ShellNotify(plat::ShellChange::ItemDeleted, temp);
    // The twin is copied from the file just written, so this has to follow the write.
    WriteIndexTwin(localFile);
}
