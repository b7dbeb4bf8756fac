#pragma once
// TStripParser: the link collector and rewriter of one downloaded page (or script file).
//
// Collect mode (0) reports every link of the page, resolved to an absolute address,
// through OnFoundLink; nothing is written. Write mode (1) writes a copy of the page in
// which links to downloaded files point to their local copy by a relative path and every
// other link stays absolute or is guarded by dial protection (SetDialProtection, else the
// setting "DialProtection" as it is when a page starts):
//   Low     links that are not http/file go through the site's "protected.html"
//   LowMed  objects that were not downloaded are disabled ("vantrelattrwas"/"vantrellinkwas")
//   Medium  addresses in scripts that were not downloaded go through "protected.html"
//   Total   hrefs that were not downloaded become "Dial Protected" with a confirmation
// Guarded links of an earlier write run are restored before a page is processed again,
// so rewriting a rewritten page gives the same bytes.
//
// A link value is read as a browser reads it, character references decoded; a value
// the rewrite changes is written with "&", "<", ">" and quotes as references again, one
// it leaves alone keeps its bytes. So does script text: only rewritten strings change.
//
// Addresses written into the copy never carry quotes, blanks, "<", ">" or "`" (they are
// percent-encoded), so an address cannot end the attribute or script string it is put
// in; the confirmation script escapes the address for its script string as well.
//
// The copy is built in memory and written under a temporary name that is renamed over
// the output, so a failed run leaves the previous file as it was (also when the page is
// rewritten in place). Read and write errors throw EInOutError.
//
// A parser handles one page at a time and is used by one thread at a time; it touches
// no shared state but the events it calls. A site download keeps one on the window thread
// (for redirect targets and runs without parse threads) and makes a fresh one for every
// page that its parse pool scans or rewrites; re-processing uses one, page after page, on
// the window thread. A parser used off the window thread must be given its dial
// protection: the setting is the window thread's.
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/store/Site.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plat {
class TSpareFiles;
}

// Tests of link-shaped text.
bool LooksLikeLink(const std::string& s);
bool IsFollowableLink(const std::string& s);
bool IsMailto(const std::string& s);
// Percent-encodes the characters that would end an attribute value or a script string
// (blanks, control characters, quotes, "<", ">", "`", "\"); "%" is left alone so that the
// text is stable when encoded again.
std::string SafeAddressText(const std::string& address);
std::string SafeAddressText(std::string&& address);
// Escapes text for a single- or double-quoted script string that sits inside an HTML
// attribute: backslash, quotes, "&", "<", ">" and line ends become \xNN forms.
std::string EscapeScriptInAttribute(const std::string& s);

// "file://" + the program folder + "/html/protected.html", and the same passed through
// EscapeScriptString; only used to recognise guarded links of older copies.
const std::string& ProtectedPageAddress();
const std::string& ProtectedPageAddressEscaped();

// What the collect pass of a page keeps so that its rewrite needs no second tokenizer
// pass: the copy as write mode makes it, told as pieces of the page's own bytes (most of
// a page is copied as it is), short literal pieces (where the rewrite changes bytes that
// do not depend on the file list) and holes, the link values whose rewrite asks the file
// list. A page whose copy depends on the list in any other way (a base, a refresh, an
// address in a script) gets no plan. About a dozen bytes per link; freed once written.
struct TPagePlan {
    // Between pieces the page's bytes are copied as they are, and after the last one.
    enum : uint8_t {
        HoleInPage,     // a link value: the page's bytes [Start, Start + Length)
        Skip,           // the page's bytes [Start, Start + Length) are left out
        Literal,        // Literals [Start, Start + Length) are put out
        HoleInLiteral,  // a link value: Literals [Start, Start + Length)
    };
    struct TPiece {
        uint32_t Start = 0;
        uint32_t Length : 24 = 0;
        uint32_t Kind : 2 = HoleInPage;
        uint32_t Quote : 2 = 0;  // a hole's quote: 0 none, 1 '"', 2 '\''
        uint32_t Href : 1 = 0;   // a hole in an "href"
    };
    static constexpr size_t kMaxPiece = (size_t(1) << 24) - 1;
    bool Valid = false;
    std::vector<TPiece> Pieces;
    std::string Literals;
    // What the page and the rewrite must still be for the plan to hold.
    size_t PageSize = 0, PageHash = 0;
    std::string ProtectedRel;
    TDialProtection Level = TDialProtection::None;
};

class TPlanReader;

// A copy written whole that has no name yet: a spare file under its pending-write name, or
// an unnamed file. Dropped (closed, and the spare removed) unless named.
struct TUnnamedCopy {
    int Fd = -1;
    std::string Spare;  // "" for an unnamed file
    std::string Path;   // the name it gets

    TUnnamedCopy() = default;
    TUnnamedCopy(TUnnamedCopy&& o) noexcept
        : Fd(std::exchange(o.Fd, -1)), Spare(std::exchange(o.Spare, {})), Path(std::move(o.Path)) {}
    TUnnamedCopy& operator=(TUnnamedCopy&& o) noexcept;
    ~TUnnamedCopy() { Drop(); }
    // Gives it its name, over an older copy in one step; throws EInOutError (and drops it).
    void Name();
    void Drop();
};

class TStripParser {
  public:
    using TFoundLinkEvent = std::function<void(TStripParser* Sender, const std::string& Url,
                                               const std::string& LocalUrl, int RefIndex, bool IsHref)>;
    using TCheckLinkEvent = std::function<void(TStripParser* Sender, const std::string& Url,
                                               std::string& Local, bool& Downloaded)>;

    enum : uint8_t { ModeCollect = 0, ModeWrite = 1 };

    TStripParser();
    ~TStripParser();
    TStripParser(const TStripParser&) = delete;
    TStripParser& operator=(const TStripParser&) = delete;

    void SetProtectedPage(const std::string& Path) { ProtectedPage = Path; }
    void SetLocalRoot(const std::string& FileAddress) { LocalRoot = FileAddress; }
    void SetRemoteRoot(const std::string& Address) { RemoteRoot = Address; }
    // The dial protection of every page from now on, instead of the setting.
    void SetDialProtection(TDialProtection Level) {
        fixedLevel_ = Level;
        hasFixedLevel_ = true;
    }

    void ParsePage(uint8_t Mode, const std::string& InFile, const std::string& OutFile,
                   const std::string& PageAddress, int RefIndex);
    void ParseScript(uint8_t Mode, const std::string& InFile, const std::string& OutFile,
                     const std::string& PageAddress, int RefIndex);
    // Collect mode: ParsePage also fills plan (Valid only when the page can be written from
    // it); OutFile must then be the name the copy gets. nullptr: no plan.
    void PlanInto(TPagePlan* plan) { plan_ = plan; }
    // With a plan: the page's bytes as its InFile holds them, held by the caller, so that
    // the page is not read back from its file. nullptr: the file is read.
    void ReadPageFrom(const std::string* bytes) { pageBytes_ = bytes; }
    // Write mode from a plan: writes OutFile as ParsePage would and returns true, or writes
    // nothing and returns false when the plan does not hold (the page changed, the setup
    // changed, a link needs more than a new value); the caller then parses the page.
    bool WritePlanned(const TPagePlan& plan, const std::string& InFile, const std::string& OutFile,
                      const std::string& PageAddress, int RefIndex);
    // With Spares, after WritePlanned wrote a copy: InFile, still open for reading and
    // writing (at its start), and its size, so that it is kept as a spare without being
    // opened again.
    // -1 when there is none. The descriptor is the caller's; one not taken is closed with
    // the parser or at the next page.
    int TakePageFile(int64_t& size) {
        size = pageFileSize_;
        return std::exchange(pageFile_, -1);
    }
    // With Spares and NameLater, WritePlanned leaves its copy unnamed, for this: the caller
    // names it (on another thread, so that one thread changes the folder's names). An empty
    // one (Fd -1) when the copy was named already.
    TUnnamedCopy TakeCopy() { return std::move(copy_); }
    bool NameLater = false;

    // Resolves one link: the attribute at attrIndex of tag, or bareValue when tag is null.
    // Collect mode reports it; write mode asks OnCheckLink and gives the new value.
    void ResolveLinkValue(TTag* Tag, int AttrIndex, bool& Downloaded, std::string& NewValue,
                          const std::string& BareValue = {});

    TFoundLinkEvent OnFoundLink;
    // While OnFoundLink runs: the link is a frame's or an iframe's "src", a page shown in
    // the page whatever its extension.
    bool LinkInFrame = false;
    TCheckLinkEvent OnCheckLink;
    // OnCheckLink gives the local name of every link it finds downloaded and never reads the
    // one it is handed: the write then works out no local name of its own for it.
    bool CheckLinkNamesLocal = false;
    // A relative link read against the page's own local file names a file of the copy
    // when the page is itself a copy written earlier: its links to renamed local files
    // (query names, new extensions, escaped or shortened names) are no server address.
    // Fired with that file's path (as a browser opening the page from disk reads it) for
    // a relative link of a page without a base: in write mode when OnCheckLink did not
    // find the link, in collect mode before the link is reported. The handler sets
    // Downloaded when the path is a file of the copy, and Local to its name; such a link
    // stays local in write mode and is not reported in collect mode. Optional: only
    // passes over earlier copies bind it.
    TCheckLinkEvent OnCheckLocalFile;
    // Where the copies written go when set: into spare files of their folders, renamed
    // over their names (the caller's, shared by the writers of one pass).
    plat::TSpareFiles* Spares = nullptr;

    // State of the page being handled.
    uint8_t Mode = ModeCollect;
    std::string InFile;
    std::string PageLocalAddress;
    std::string PageAddress;
    int RefIndex = -1;
    std::string BaseHref;
    std::string ProtectedRel;
    std::string LocalRoot;
    std::string RemoteRoot;
    std::string ProtectedPage;

  private:
    void DropPageFile();
    int pageFile_ = -1;  // see TakePageFile
    TUnnamedCopy copy_;  // see TakeCopy
    int64_t pageFileSize_ = -1;
    void Run(bool script, uint8_t mode, const std::string& inFile, const std::string& outFile,
             const std::string& pageAddress, int refIndex);
    // Sets the page state shared by parsing and writing from a plan.
    void StartPage(uint8_t mode, const std::string& inFile, const std::string& outFile,
                   const std::string& pageAddress, int refIndex);
    // Whether text is put out: write mode, or collect mode making a plan.
    bool Writing() const { return Mode == ModeWrite || planning_; }
    // The value a link attribute of the copy gets (as written into the attribute).
    std::string LinkAttrValue(TTag* tag, int index, const std::string& address, bool& downloaded,
                              std::string& newValue);
    // The copy put out since the last checkpoint stands for the page up to sourcePos; same:
    // it is known to be the page's bytes there.
    void Checkpoint(size_t sourcePos, bool same = false) {
        // Mostly nothing differs: asked at every tag and text, this much stays inline.
        if (!dependent_ && sourcePos >= planSource_ && holes_.empty() &&
            (same || (sourcePos == planSource_ && output_.empty()))) {
            planSource_ = sourcePos;
            output_.clear();
            return;
        }
        CheckpointApart(sourcePos, same);
    }
    void CheckpointApart(size_t sourcePos, bool same);
    struct THole;
    // A piece of the plan; a start or length a piece cannot hold makes the copy dependent_.
    void AddPiece(uint8_t kind, size_t start, size_t length, const THole* h);
    void WritePlanTo(const std::string& outFile);
    // Where text goes now: the script being rewritten, the copy, or nowhere.
    std::string* Sink();
    void Emit(std::string_view s);
    void Emit(std::string_view a, std::string_view b, std::string_view c);
    void TagEnd(TTag* tag) {
        // Most tags hold nothing a copy changes: no link, script or guard.
        if (!Inert(tag))
            TagEndActing(tag);
        else if (Writing() && !asWritten_)
            WriteTag(tag);
    }
    void TagEndActing(TTag* tag);
    // Whether the tag holds nothing the copy changes or the scan reports (no link, script,
    // refresh, base or guard); clears asWritten_ where WriteTag would requote a value.
    bool Inert(TTag* tag);
    // The scan's TagFilter: a plain tag where the plan stands that Inert passes, and that
    // the plan then passes over, without the tag being made.
    static bool PassesUnmade(void* self, const TParseHTML::TTagPeek& tag);
    // The same for text and closing tags.
    static bool PassesText(void* self, uint64_t start, std::string_view bytes);
    static bool PassesClose(void* self, uint64_t start, std::string_view bytes);
    // Whether the plan stands at start with nothing pending, so that the page's bytes from
    // there are the copy's. Asked by the filters only, which the page's own tokenizer calls
    // while planning, never while an attribute's script is collected.
    bool PlanAt(uint64_t start) const {
        return start == planSource_ && output_.empty() && holes_.empty() && !dependent_;
    }
    // Inert over a tag's name and attributes, made or not; requote: WriteTag would put
    // quotes around a value.
    template <class Attrs>
    bool InertAttrs(std::string_view tagName, const Attrs& attrs, bool& requote) const;
    // Whether v may begin with a guard of an earlier run (false: surely not).
    bool MayBeGuarded(std::string_view v) const;
    void WriteTag(TTag* tag);
    // For a plain tag (asWritten_) with holes while planning: puts its holes where its
    // values lie in the page and returns true, or false (nothing kept) when the page's
    // bytes there are not the tag as read.
    bool PlainHoles(TTag* tag);
    // Whether anything changed.
    bool UndoProtection(TTag* tag);
    // newValue is the address, attrValue the same as it is written into an attribute.
    void ProtectLink(TTag* tag, int index, const std::string& newValue, const std::string& attrValue);
    void MetaRefresh(TTag* tag);
    std::string RewriteScript(const std::string& value);
    void ScriptString(const std::string& s, char quote, bool closed);
    // OnCheckLocalFile for the link value v (fragment off) of the page; false when the
    // link is no relative one or names no file of the copy. The file is named by v
    // without its query, as a browser opening the page from disk reads it; query gets
    // that query ("?..."), or "" when v has none.
    bool NamesCopyFile(const std::string& v, std::string& local, std::string* query = nullptr);
    // What a link made relative to the page asks of PageLocalAddress: its last "/" and
    // whether it holds a "\\". Taken once a page; outside a page (PageLocalAddress set by
    // the caller) each time.
    struct TPageName {
        size_t Slash = std::string::npos;
        bool Backslash = false;
    };
    static TPageName NameOf(const std::string& page);
    TPageName PageName() const { return inPage_ ? pageName_ : NameOf(PageLocalAddress); }
    TPageName pageName_;
    // Removes the guard of an earlier run from value; false when it had none.
    bool StripProtectionPrefix(std::string& value);

    // The first letters (lower case) a guarded value of this page can begin with.
    std::array<bool, 256> guardFirsts_{};
    TDialProtection level_ = TDialProtection::None;
    TDialProtection fixedLevel_ = TDialProtection::None;
    bool hasFixedLevel_ = false;
    std::string output_;
    bool outputOpen_ = false;
    std::string scriptBuffer_;
    bool collectScript_ = false;
    static constexpr size_t kMemoLimit = 4096;
    // link value -> what it resolves to under Base (the folder of a web base, else the
    // whole base) and the roots. Pages of one folder resolve their links alike: a parser
    // made for a page takes over the memo the last one of its thread left. Its texts lie
    // in two buffers, so that it is made and dropped without an allocation per link.
    struct TMemoTable {
        struct TSpan {
            uint32_t At = 0, Size = 0;
        };
        struct TEntry {
            TSpan Key, Resolved, Local;  // in Text; Local is worked out only where asked for
            uint64_t Hash = 0;
            bool HasLocal = false;
            // What OnCheckLink said of it while writing the page numbered CheckedOn, and the
            // new value without "#" part worked out for the page ValueOn (in PageText).
            uint64_t CheckedOn = 0, ValueOn = 0;
            bool Downloaded = false;
            bool FragmentAppends = false;  // a "#" part only goes after Value
            TSpan Checked, CopyQuery, Value;
        };
        std::string Base, LocalRoot, RemoteRoot;
        uint64_t CheckedFor = 0;  // the page for which Base and the roots were compared
        std::string Text;
        std::string PageText;  // what the page PageOf put down
        uint64_t PageOf = 0;
        std::vector<TEntry> Entries;
        std::vector<uint32_t> Slots;  // entry index + 1, 0 free; a power of two in size

        std::string_view View(TSpan s, const std::string& in) const { return {in.data() + s.At, s.Size}; }
        TSpan Put(std::string& in, std::string_view t) {
            TSpan s{uint32_t(in.size()), uint32_t(t.size())};
            in.append(t);
            return s;
        }
        TEntry* Find(std::string_view key, uint64_t hash);
        TEntry& Add(std::string_view key, uint64_t hash);
        void Clear();
        size_t Bytes() const {
            return Text.capacity() + PageText.capacity() + Entries.capacity() * sizeof(TEntry) +
                   Slots.capacity() * sizeof(uint32_t);
        }
    };
    // The memo a parser of this thread gave back, for the next one.
    static std::unique_ptr<TMemoTable>& SpareMemo();
    static constexpr size_t kKeptMemoBytes = 1024 * 1024;  // a larger memo is not passed on
    std::unique_ptr<TMemoTable> memo_;
    uint64_t pageStamp_ = 0;  // the page being handled, unique among all parsers
    // ResolveLinkValue's work, reused link after link.
    std::string raw_, key_, fragment_, local_, url_, checked_, copyQuery_;
    bool inPage_ = false;  // between the start and the end of a page
    // Planning: the copy is put out as write mode would with every link left as it is,
    // and where it departs from the page is worked out at the end.
    TPagePlan* plan_ = nullptr;
    const std::string* pageBytes_ = nullptr;
    bool planning_ = false;
    bool dependent_ = false;  // the copy depends on the file list beyond link values
    std::string planRel_;     // ProtectedRel as the write will have it
    std::vector<TAttr*> tagHoles_;
    bool asWritten_ = false;  // the tag being ended is plain and starts where the plan stands
    size_t tagEnd_ = 0;       // where the tag being ended ends in the page
    struct THole {
        size_t At, Length;
        char Quote;
        bool Href;
    };
    std::vector<THole> holes_;  // in the copy since the last checkpoint
    size_t planSource_ = 0;     // where the last checkpoint left the page
    TPlanReader* planReader_ = nullptr;
    bool sameBytes_ = false;  // the tokenizer reads the bytes planReader_ holds
};
