#pragma once
// TParseHTML: an event-driven tokenizer for HTML pages and for our own tag-shaped files
// ("Sites.dat", "FileList.dat", the news lists). It reads a character source once and
// reports text, tags with their attributes, closing tags, comments and, with
// EnableScripts, the inside of script elements. It builds no tree: the only structure
// kept is OpenTags, the tags opened and not yet closed.
//
// It is lenient: no input stops it. Each problem goes to OnError (code, message, detail)
// and parsing goes on at the next character. Character references are not decoded: text,
// names and values arrive as written; tag and attribute names are lower-cased (ASCII).
// In scripts, a quote inside a comment or a regular expression literal opens no string.
//
// Handlers receive tags and attributes that belong to OpenTags. They may change names,
// values and attribute lists, but must copy what they want to keep: a later closing tag
// or the next parse frees them.
//
// Memory stays bounded on hostile input: OpenTags keeps at most kMaxRetained tags and
// attributes (later tags are still reported but not kept open), and a tag keeps at most
// kMaxAttrsPerTag attributes (later ones are reported through OnAttrDone, then dropped,
// with error 8).
//
// One parse at a time per tokenizer; one thread.
#include "platform/core/Text.h"
#include "vantrel/engine/base/ObjectList.h"
#include "vantrel/engine/html/CharSource.h"

#include <QObject>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TParseHTML;
class TTagList;

class TAttr {
  public:
    std::string Name;       // lower-cased, except a name written with a leading double quote
    std::string Value;      // as written, without its quotes
    bool HasValue = false;  // written with "="
    char Quote = '\0';      // '"' or '\'' around the value; '\0' unquoted or absent
};

class TTag : public TObjectList<TAttr> {
  public:
    TTag() = default;
    explicit TTag(std::string name);
    ~TTag() override;

    const std::string& Name() const { return name_; }
    // Stores the name lower-cased (an open tag stays findable under its new name).
    void SetName(std::string name);

    // Appends an attribute; the name is lower-cased unless it begins with a double quote.
    TAttr* AddAttr(std::string name, std::string value, bool hasValue, char quote);
    // Inserts an attribute at index; the name is always lower-cased.
    TAttr* InsertAttr(int index, std::string name, std::string value, bool hasValue, char quote);
    // The last attribute with exactly this name, after lower-casing it; nullptr when none.
    TAttr* FindAttr(const std::string& name) const;
    // The same without lower-casing.
    TAttr* FindAttrExact(const std::string& name) const;
    TAttr* GetAttr(int index) const { return Get(index); }

  private:
    friend class TTagList;
    friend class TParseHTML;
    std::string name_;
    // Attributes read but not made (a tag passed by TagFilter): they count as kept open.
    uint32_t unmade_ = 0;
    TTagList* list_ = nullptr;  // the open list holding this tag, if any
    uint32_t slot_ = 0;
    std::vector<uint32_t>* bucket_ = nullptr;  // list_'s slots of open tags with this name, once it is in one
};

// The tags opened and not yet closed, newest last. Finding and removing by name cost
// the same however many tags are open.
class TTagList {
  public:
    // Strings longer than this are not kept for reuse.
    static constexpr size_t kMaxSpareCapacity = 4096;

    TTagList() = default;
    ~TTagList();
    TTagList(const TTagList&) = delete;
    TTagList& operator=(const TTagList&) = delete;

    int Count() const { return static_cast<int>(live_); }
    // Creates a tag with the lower-cased name and appends it.
    TTag* Add(std::string name);
    // The newest tag with this name (compared lower-cased), or nullptr.
    TTag* Find(std::string_view name) const;
    // Deletes (and frees) the newest tag with this name; false when there is none.
    bool Remove(std::string_view name);
    // The tag at index, oldest first; throws EListError out of range.
    TTag* GetTag(int index);
    // Removes every tag; of the storage kept for reuse only a small reserve stays.
    void Clear();
    // Takes over an attribute no tag holds, to be reused (or freed).
    void SpareAttr(TAttr* a) noexcept;

  private:
    friend class TTag;
    friend class TParseHTML;
    struct NameHash {
        // Tag names are short; FNV-1a beats a general-purpose hash here.
        using is_transparent = void;
        size_t operator()(std::string_view s) const {
            uint64_t h = 14695981039346656037ull;
            for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
            return static_cast<size_t>(h);
        }
    };
    using Index = std::unordered_map<std::string, std::vector<uint32_t>, NameHash, std::equal_to<>>;

    // Whether two names (or short values) are the same bytes.
    [[gnu::always_inline]] static bool SameName(std::string_view a, std::string_view b) {
        return plat::SameBytes(a, b);
    }
    // Mostly the newest tag is the one closed (the last slot is never a removed one). Kept
    // inline: the compiler leaves it a call since the comparison grew.
    [[gnu::always_inline]] TTag* FindLower(std::string_view lower) const {
        if (!slots_.empty() && SameName(slots_.back()->name_, lower)) return slots_.back();
        return FindOlder(lower);
    }
    TTag* FindOlder(std::string_view lower) const;
    // Add for the parser: the name is copied into a recycled tag (lower-cased when it has a
    // capital). With keepAttrs the tag may come with the attributes it kept as a spare, for
    // the caller to reuse or spill; else it comes with none.
    template <bool keepAttrs = false>
    [[gnu::always_inline]] TTag* AddName(std::string_view name, bool hasUpper) {
        if (slots_.size() == slots_.capacity()) return AddNameSlow(name, hasUpper);
        // The last tag of this name closed is most often there still, with the attributes
        // this one has; else the spare closed last is renamed.
        TTag*& named = namedSpares_[NamedSlot(name)];
        TTag* tag = named;
        if (tag && SameName(tag->name_, name)) {
            named = nullptr;
        } else {
            if (spareTags_.empty()) return AddNameSlow(name, hasUpper);
            tag = spareTags_.back();
            spareTags_.pop_back();
            if (hasUpper || !SameName(tag->name_, name)) NameSpare(tag, name, hasUpper);
        }
        if (!keepAttrs && !tag->items_.empty()) SpillAttrs(tag, 0);
        // The tag goes into its name's bucket only when a look-up needs it: most tags are
        // closed while they are the newest, which is found without one.
        tag->bucket_ = nullptr;
        tag->unmade_ = 0;
        tag->list_ = this;
        tag->slot_ = static_cast<uint32_t>(slots_.size());
        slots_.push_back(tag);  // has room: cannot throw
        ++live_;
        // Whether a script is open is asked after every tag.
        if (SameName(tag->name_, "script")) CatchUp();
        return tag;
    }
    TTag* AddNameSlow(std::string_view name, bool hasUpper);
    // Gives a spare tag taken for a new one its name; frees the tag when that fails.
    static void NameSpare(TTag* tag, std::string_view name, bool hasUpper);
    // A blank attribute, recycled where one is spare; the caller adds it to a tag.
    [[gnu::always_inline]] TAttr* NewAttr() {
        if (spareAttrs_.empty()) return new TAttr;
        TAttr* a = spareAttrs_.back();
        spareAttrs_.pop_back();
        return a;
    }
    // The slots of open tags with this lower-cased name; nullptr when none was ever open.
    std::vector<uint32_t>* Bucket(std::string_view lower, bool create) const;
    // Inline: it runs at nearly every closing tag.
    [[gnu::always_inline]] void Recycle(TTag* tag) {
        tag->list_ = nullptr;
        tag->bucket_ = nullptr;
        if (tag->items_.capacity() <= kMaxSpareCapacity && tag->name_.capacity() <= kMaxSpareCapacity) {
            // A few small attributes stay with the spare tag: the next tag made from it is
            // often one like it, and takes them back in place without passing them round.
            if (!KeepsAttrs(tag->items_)) SpillAttrs(tag, 0);
            // The newest spare of a name is kept by the name; the one it displaces is spare
            // for any name.
            std::swap(namedSpares_[NamedSlot(tag->name_)], tag);
            if (!tag) return;
            if (spareTags_.size() < spareTags_.capacity()) {
                spareTags_.push_back(tag);  // has room: cannot throw
                return;
            }
        }
        SpillAttrs(tag, 0);
        KeepTag(tag);
    }
    static constexpr size_t kAttrsKeptInTag = 4;
    static bool KeepsAttrs(const std::vector<TAttr*>& items) {
        if (items.size() > kAttrsKeptInTag) return false;
        for (const TAttr* a : items)
            if (!a || a->Name.capacity() > kKeptCapacity || a->Value.capacity() > kKeptCapacity) return false;
        return true;
    }
    // Spares a tag's attributes from index from on. Last first, so that the next tag takes
    // them back in the order written: a tag like this one then finds its names in place.
    void SpillAttrs(TTag* tag, size_t from) noexcept {
        std::vector<TAttr*>& items = tag->items_;
        for (size_t i = items.size(); i-- > from;)
            if (items[i]) KeepAttr(items[i]);
        if (from < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(from), items.end());
    }
    // Spares an attribute of a tag being freed: where there is room and its strings are
    // small, at once.
    void KeepAttr(TAttr* a) noexcept {
        const size_t capacity = std::max(a->Name.capacity(), a->Value.capacity());
        if (spareAttrs_.size() < spareAttrs_.capacity() && capacity <= kKeptCapacity) {
            spareAttrs_.push_back(a);  // has room: cannot throw
        } else if (spareAttrs_.size() < spareAttrs_.capacity() && capacity <= kMaxSpareCapacity) {
            // Kept, but not past this parse.
            largeSpares_ = true;
            spareAttrs_.push_back(a);
        } else {
            SpareAttr(a);
        }
    }
    void KeepTag(TTag* tag) noexcept;
    // Whether a tag named "script" is open, without a look-up.
    bool ScriptOpen() const { return script_ && !script_->empty(); }
    // Removes this open tag; the newest, in no bucket yet, at once.
    void RemoveTag(TTag* tag) {
        if (tag->list_ != this) return;
        if (!TakeNewest(tag)) {
            RemoveSlot(tag->slot_, tag->bucket_);
            return;
        }
        Recycle(tag);
    }
    // Takes the newest open tag, when in no bucket yet, out of the list as RemoveTag does,
    // but leaves it whole for the caller to Recycle; false (and nothing done) for another.
    bool TakeNewest(TTag* tag) {
        if (tag->bucket_ || tag->slot_ + 1 != slots_.size()) return false;
        slots_.pop_back();
        --live_;
        if (!slots_.empty() && !slots_.back()) DropHoles();
        if (indexed_ > slots_.size()) indexed_ = slots_.size();
        return true;
    }
    // Pops the removed slots at the end, and reclaims the others once they outnumber the
    // open tags.
    void DropHoles();
    // bucket: the slot's, or nullptr when it is not in one yet.
    void RemoveSlot(uint32_t slot, std::vector<uint32_t>* bucket);
    // Puts the tags not yet in their name's bucket there.
    void CatchUp() const;
    void Renamed(TTag* tag, const std::string& oldName);
    void Compact();
    // Between parses: spares past a small reserve are freed, so that a tokenizer kept for
    // the next page does not hold what one hostile page needed.
    void ShrinkSpares();

    std::vector<TTag*> slots_;  // nullptr where a tag was removed
    size_t indexed_ = 0;        // the slots below are in their names' buckets, those from here on not yet
    size_t live_ = 0;
    Index byName_;                             // name -> slots of open tags with that name, oldest first
    std::vector<uint32_t>* script_ = nullptr;  // the bucket of "script" (nodes never move)
    // Recent look-ups: a page uses few names, and most tags open and close in pairs.
    struct CacheEntry {
        std::string name;
        std::vector<uint32_t>* bucket = nullptr;
    };
    static constexpr size_t kCacheSize = 256;
    // Where a name sits in the cache: its length and three of its bytes tell a page's few
    // dozen names apart well enough, for less than hashing every byte.
    static size_t CacheSlot(std::string_view s) {
        const size_t n = s.size();
        if (n == 0) return 0;
        const auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(s[i])); };
        return (n * 7 + b(0) * 5 + b(n - 1) * 3 + b(n / 2)) & (kCacheSize - 1);
    }
    mutable CacheEntry cache_[kCacheSize];
    // Freed tags and attributes kept for reuse with their strings' storage, so a page's
    // thousands of tags cost no allocations once the first few are made.
    static constexpr size_t kMaxSpareTags = 256;
    // Names kept known from one parse to the next.
    static constexpr size_t kMaxKeptNames = 1024;
    static constexpr size_t kMaxSpareAttrs = 4096;
    std::vector<TTag*> spareTags_;
    static constexpr size_t kNamedSpares = 64;
    // Its first and last bytes and its length tell a page's common tag names apart.
    static size_t NamedSlot(std::string_view name) {
        const size_t n = name.size();
        if (n == 0) return 0;
        const auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(name[i])); };
        return (b(0) + n * 5 + b(n - 1) * 3) & (kNamedSpares - 1);
    }
    TTag* namedSpares_[kNamedSpares] = {};
    std::vector<TAttr*> spareAttrs_;
    static constexpr size_t kKeptAttrs = 1024, kKeptCapacity = 256;
    bool largeSpares_ = false;  // spares beyond what is kept between parses
};

class TParseHTML : public QObject {
  public:
    using TNotifyEvent = std::function<void(TParseHTML* Sender)>;
    using TParseEvent = std::function<void(TParseHTML* Sender, const std::string& S)>;
    using TAttrEvent = std::function<void(TParseHTML* Sender, TAttr* Attr)>;
    using TTagEvent = std::function<void(TParseHTML* Sender, TTag* Tag)>;
    using TScriptStringEvent = std::function<void(TParseHTML* Sender, const std::string& S, char QuoteChar)>;
    using TParseErrorEvent =
        std::function<void(TParseHTML* Sender, int Code, const std::string& Msg, const std::string& S)>;

    static constexpr size_t kMaxRetained = size_t(1) << 18;
    // ParseFile reads in larger blocks than a TFileSource's default: the results are the
    // same at any block size, and 512-byte reads spend a fifth of the time in the kernel.
    static constexpr size_t kFileBlockSize = 64 * 1024;
    static constexpr int kMaxAttrsPerTag = 1 << 16;

    explicit TParseHTML(QObject* Owner = nullptr);
    ~TParseHTML() override;

    // Parses a file. An unreadable file throws EInOutError before any event.
    void ParseFile(const std::string& FileName);
    // Reads S as the inside of a script element.
    void ParseScriptString(const std::string& S);
    // Reads a file (a ".js") as the inside of a script element.
    void ParseScriptFile(const std::string& FileName);
    // Parses a page held in memory, as ParseFile does a file.
    void ParseString(std::string S);
    // Parses from the caller's source (not taken over).
    void ParseSource(TSource& Source);

    // During OnScriptStringDone: whether the closing quote follows. A string broken by a
    // line end has none, and nothing may be added for it when the script is copied.
    bool ScriptStringClosed() const { return stringClosed_; }

    // During OnTagEnd, OnCloseTagRead and OnCommentEnd: whether the markup was written in
    // its plain form, so that putting it out again from what was reported gives its bytes:
    // one "<", no blank after it, a lower-case name; before each attribute one space, a
    // lower-case name (or one in double quotes) and, with a value, "=" and the value in
    // the quotes it had, closed, or in none; no blanks around "=" or before ">", and the
    // ">". A comment is plain when it was closed. Never when reading a source of another
    // class than TFileSource or TStringSource.
    bool WrittenPlain() const { return plain_; }
    // During the same events: the offset in the source of the markup's first "<".
    uint64_t MarkupStart() const { return start_; }

    // The message of an error code.
    static const char* ErrorMessage(int Code);

    // An attribute of a tag as it lies in the source.
    struct TAttrSpan {
        const char* name;
        const char* value;
        uint32_t nameLen, valueLen;
        bool capital, hasValue;
        char quote;
        std::string_view Name() const { return {name, nameLen}; }
        std::string_view Value() const { return {value, valueLen}; }
    };
    // An opening tag in its plain form (see WrittenPlain), read whole where it lies, before
    // it is made: its name and attributes' names are lower-case already.
    struct TTagPeek {
        std::string_view Name;
        const TAttrSpan* Attrs;
        int Count;
        uint64_t Start, End;  // offsets of its "<" and of the byte after its ">"
        const TAttrSpan* begin() const { return Attrs; }
        const TAttrSpan* end() const { return Attrs + Count; }
    };
    // Optional, for an owner with nothing to do for most tags: shown such a tag first. When
    // it returns true, the tag is opened without its attributes (a client looking at
    // OpenTags finds none there) and OnTagEnd is not fired for it. A plain call: it is
    // asked at nearly every tag of a page.
    using TTagFilter = bool (*)(void* Context, const TTagPeek& Tag);
    TTagFilter TagFilter = nullptr;
    // The same for text that lies whole in what the source holds, and for a closing tag
    // read in its plain form ("<" to ">"), given by its offset and its bytes (there for the
    // call only): when it returns true, OnText and OnTextDone, or OnCloseTagRead, are not
    // fired.
    using TSpanFilter = bool (*)(void* Context, uint64_t Start, std::string_view Bytes);
    TSpanFilter TextFilter = nullptr;
    TSpanFilter CloseFilter = nullptr;
    void* TagFilterContext = nullptr;  // passed to each of the three

    TTagList OpenTags;
    bool EnableScripts = false;

    TNotifyEvent OnTagStart;     // a "<" begins a tag
    TNotifyEvent OnTag;          // after the "<" characters
    TParseEvent OnTagRead;       // the tag name as written
    TParseEvent OnCloseTagRead;  // a closing tag's text: name, blanks after it, any rest
    TNotifyEvent OnAttr;         // an attribute begins
    TParseEvent OnParameter;     // the attribute name as written, when "=" follows
    TAttrEvent OnAttrDone;       // the new attribute
    TTagEvent OnTagDone;         // the tag with all attributes, before its ">"
    TTagEvent OnTagEnd;          // the same tag, after its ">"
    TNotifyEvent OnText;
    TParseEvent OnTextDone;  // the text between two tags, as written
    TNotifyEvent OnCommentStart;
    TNotifyEvent OnComment;     // after "<!--"
    TParseEvent OnCommentDone;  // the comment's text without "<!--" and "-->"
    TParseEvent OnCommentEnd;   // the same, after "-->" was consumed
    TNotifyEvent OnScriptStart;
    TNotifyEvent OnScript;
    TParseEvent OnScriptDone;  // the whole script text read
    TParseEvent OnScriptEnd;   // the whole script text read
    TNotifyEvent OnScriptStringStart;
    TNotifyEvent OnScriptString;            // after the opening quote
    TScriptStringEvent OnScriptStringDone;  // the string's content (escapes as written), its quote
    TScriptStringEvent OnScriptStringEnd;   // the same, after the closing quote
    TParseEvent OnScriptSectionDone;        // the script text between two strings
    TParseErrorEvent OnError;

  protected:
    virtual void SkipBlanks();
    virtual void Run();
    virtual void ParseComment();
    virtual void ParseScriptSection();
    virtual void ParseTag();

  private:
    class ParseScope;
    void Error(int code, std::string_view s);
    bool IsScriptEnd();
    // The same for a source of a known class.
    template <class S>
    void RunIn(S& s);
    template <class S>
    void ParseTagIn(S& s);
    // A tag at b that lies whole in what the source holds (up to e), read there at once;
    // false (nothing read, nothing reported) where it does not, or where the long way has
    // more to report.
    template <class S>
    bool FastTagIn(S& s, const char* b, const char* e);
    template <class S>
    bool FastCloseIn(S& s, const char* b, const char* e);
    // Opens the tag FastTagIn found: its name, and its attributes in spans_.
    TTag* MakeTag(const char* name, size_t nameLen, bool capital, int attrs);
    // The same for a tag the filter passed (its name is lower-case): its attributes are
    // only counted.
    TTag* OpenPassed(const char* name, size_t nameLen, int attrs);
    // After a tag's ">": keeps it open within the budget, reads a script's inside.
    template <class S>
    void AfterTagIn(S& s, TTag* tag);
    template <class S>
    void ParseCommentIn(S& s);
    template <class S>
    void ParseScriptSectionIn(S& s);
    template <class S>
    bool IsScriptEndIn(S& s);
    // Adds the attribute read to the current tag (past the limit only reports it), taking it
    // from held.
    void AddAttribute(TAttr*& held);
    void ForgetRetained(TTag* tag);

    // The attributes found by FastTagIn, where they lie in the source.
    // A tag with more attributes takes the long way.
    static constexpr int kFastAttrs = 32;
    TAttrSpan spans_[kFastAttrs];

    TSource* src_ = nullptr;
    std::unique_ptr<TSource> ownSource_;
    TTag* current_ = nullptr;
    bool parsing_ = false;
    bool attrsDropped_ = false;
    bool stringClosed_ = false;
    bool plain_ = false;
    uint64_t start_ = 0;
    size_t retained_ = 0;
    TBuffer run_;        // the text between two tags
    TBuffer text_;       // closing tag and comment text
    TBuffer script_;     // the script text of one script section
    TBuffer content_;    // a script string's content
    TBuffer scratch_;    // characters read ahead and stepped back over
    TBuffer name_;       // a tag or attribute name
    TBuffer value_;      // an attribute value
    std::string lower_;  // a closing tag's name, lower-cased
};
