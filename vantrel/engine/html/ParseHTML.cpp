#include "vantrel/engine/html/ParseHTML.h"

#include "vantrel/engine/base/CaseTable.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace {

constexpr TCharSet kBlanks = TCharSet::Range(0, 32);
constexpr TCharSet kCloseNameEnd = kBlanks | TCharSet::Of(">");
constexpr TCharSet kTagNameEnd = kBlanks | TCharSet::Of("<>");
constexpr TCharSet kAttrNameEnd = kBlanks | TCharSet::Of("=>");
constexpr TCharSet kUnquotedValueEnd = kBlanks | TCharSet::Of(">");
constexpr TCharSet kDoubleQuotedEnd = TCharSet::Of("\"\n\r");
constexpr TCharSet kSingleQuotedEnd = TCharSet::Of("'\n\r");
constexpr TCharSet kScriptStop = TCharSet::Of("\"'-</");
// Inside script comments and regular expression literals quotes open no string; "-" and
// "<" still stop for the end of the script, which a browser finds there too.
constexpr TCharSet kLineCommentStop = TCharSet::Of("\n\r-<");
constexpr TCharSet kBlockCommentStop = TCharSet::Of("*-<");
constexpr TCharSet kRegexStop = TCharSet::Of("/\\[]\n\r-<");
constexpr TCharSet kDoubleStringStop = TCharSet::Of("\"\n\f\r\\");
constexpr TCharSet kSingleStringStop = TCharSet::Of("'\n\f\r\\");

bool IsAt(const char* got, size_t n, const char* want) {
    return n == std::strlen(want) && std::memcmp(got, want, n) == 0;
}

// Whether a "/" after this script text begins a regular expression rather than a
// division: at the start, after an operator or opening bracket, or after a keyword
// that takes an expression.
bool RegexMayFollow(std::string_view text) {
    size_t e = text.size();
    while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    if (e == 0) return true;
    const char last = text[e - 1];
    if (std::strchr("(,=:[!&|?{};+-*%~^<>", last)) return true;
    auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$';
    };
    size_t b = e;
    while (b > 0 && e - b < 12 && word(text[b - 1])) --b;
    if (b == e || (b > 0 && word(text[b - 1]))) return false;
    static const char* const kKeywords[] = {"return", "typeof", "instanceof", "in", "of",   "new",   "delete",
                                            "void",   "throw",  "case",       "do", "else", "yield", "await"};
    const std::string_view w = text.substr(b, e - b);
    for (const char* k : kKeywords)
        if (w == k) return true;
    return false;
}

bool hasUpper(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c - 'A') < 26) return true;
    return false;
}

// Sources whose held bytes can be read in place (the others take the general reads).
template <class S>
constexpr bool kInPlace = std::is_same_v<S, TFileSource> || std::is_same_v<S, TStringSource>;

// Copies a short run into a string that most often has room for it already (appending
// costs less than the general assign).
inline void copyInto(std::string& to, std::string_view v) {
    to.clear();
    to.append(v.data(), v.size());
}

// A run up to the first character of the set: a view of the source's own bytes where the
// run ends inside what the source holds (valid until the next read), else collected in buf.
template <class S>
[[gnu::always_inline]] inline std::string_view runUntil(S& s, const TCharSet& set, TBuffer& buf) {
    if constexpr (kInPlace<S>) {
        const std::string_view w = s.Window();
        const size_t k = set.Find(w.data(), w.size());
        if (k < w.size() || std::is_same_v<S, TStringSource>) {
            s.Skip(k);
            return std::string_view(w.data(), k);
        }
    }
    buf.Clear();
    s.FillUntil(buf, set);
    return buf.View();
}

// The same for a name, noting whether it has a capital.
template <class S>
[[gnu::always_inline]] inline std::string_view nameUntil(S& s, const TCharSet& set, TBuffer& buf,
                                                         bool& capital) {
    if constexpr (kInPlace<S>) {
        const std::string_view w = s.Window();
        const size_t k = set.FindNotingCapitals(w.data(), w.size(), capital);
        if (k < w.size() || std::is_same_v<S, TStringSource>) {
            s.Skip(k);
            return std::string_view(w.data(), k);
        }
    }
    buf.Clear();
    s.FillUntil(buf, set);
    capital = hasUpper(buf.View());
    return buf.View();
}

// Whether the source's next characters are these, looked at in place where it holds them.
template <class S>
[[gnu::always_inline]] inline bool nextAre(S& s, const char (&want)[5]) {
    if constexpr (kInPlace<S>) {
        const std::string_view w = s.Window();
        if (w.size() >= 4) return std::memcmp(w.data(), want, 4) == 0;
    }
    // Step back over exactly what was read, so that near the end of the input there is no
    // jump backwards.
    char ahead[4];
    size_t n = s.Read(ahead, 4);
    s.Back(n);
    return IsAt(ahead, n, want);
}

}  // namespace

// ---- TTag

TTag::TTag(std::string name) : name_(std::move(name)) { LowerCaseInPlace(name_); }

TTag::~TTag() = default;

void TTag::SetName(std::string name) {
    LowerCaseInPlace(name);
    if (name == name_) return;
    std::string old = std::move(name_);
    name_ = std::move(name);
    if (list_) list_->Renamed(this, old);
}

TAttr* TTag::AddAttr(std::string name, std::string value, bool hasValue, char quote) {
    auto* a = new TAttr;
    if (name.empty() || name[0] != '"') LowerCaseInPlace(name);
    a->Name = std::move(name);
    a->Value = std::move(value);
    a->HasValue = hasValue;
    a->Quote = quote;
    Add(a);
    return a;
}

TAttr* TTag::InsertAttr(int index, std::string name, std::string value, bool hasValue, char quote) {
    auto a = std::make_unique<TAttr>();
    LowerCaseInPlace(name);
    a->Name = std::move(name);
    a->Value = std::move(value);
    a->HasValue = hasValue;
    a->Quote = quote;
    TAttr* raw = a.get();
    Insert(index, a.release());
    return raw;
}

TAttr* TTag::FindAttrExact(const std::string& name) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (*it && (*it)->Name == name) return *it;
    return nullptr;
}

TAttr* TTag::FindAttr(const std::string& name) const { return FindAttrExact(LowerCase(name)); }

// ---- TTagList

TTagList::~TTagList() {
    for (TTag* t : slots_) delete t;
    for (TTag* t : spareTags_) delete t;
    for (TTag* t : namedSpares_) delete t;
    for (TAttr* a : spareAttrs_) delete a;
}

void TTagList::Clear() {
    std::vector<TTag*> old;
    old.swap(slots_);
    live_ = 0;
    // The names stay known for the next page (most pages use the same few dozen), unless a
    // page brought a great many.
    if (byName_.size() > kMaxKeptNames) {
        for (CacheEntry& e : cache_) e.bucket = nullptr;
        byName_.clear();
        script_ = nullptr;
    } else {
        for (auto& [name, v] : byName_) v.clear();
    }
    for (TTag* t : old)
        if (t) Recycle(t);
    slots_.swap(old);
    slots_.clear();
    indexed_ = 0;
    ShrinkSpares();
}

std::vector<uint32_t>* TTagList::Bucket(std::string_view lower, bool create) const {
    CacheEntry& e = cache_[CacheSlot(lower)];
    if (e.bucket && TTagList::SameName(e.name, lower)) return e.bucket;
    auto it = byName_.find(lower);
    if (it == byName_.end()) {
        if (!create) return nullptr;
        auto& self = const_cast<TTagList&>(*this);
        auto made = self.byName_.emplace(std::string(lower), std::vector<uint32_t>()).first;
        if (made->first == "script") self.script_ = &made->second;
        it = made;
    }
    e.name.assign(lower);
    e.bucket = const_cast<std::vector<uint32_t>*>(&it->second);
    return e.bucket;
}

void TTagList::SpareAttr(TAttr* a) noexcept {
    if (spareAttrs_.size() >= kMaxSpareAttrs) {
        delete a;
        return;
    }
    // Huge strings are not kept for the next tag.
    if (a->Name.capacity() > kMaxSpareCapacity) a->Name = std::string();
    if (a->Value.capacity() > kMaxSpareCapacity) a->Value = std::string();
    if (a->Name.capacity() > kKeptCapacity || a->Value.capacity() > kKeptCapacity) largeSpares_ = true;
    try {
        // Room for every spare there may be, at once: then a spare is kept without a check.
        if (spareAttrs_.capacity() < kKeptAttrs) spareAttrs_.reserve(kKeptAttrs);
        spareAttrs_.push_back(a);
    } catch (...) {
        delete a;
    }
}

void TTagList::KeepTag(TTag* tag) noexcept {
    if (spareTags_.size() >= kMaxSpareTags || tag->items_.capacity() > kMaxSpareCapacity) {
        delete tag;
        return;
    }
    if (tag->name_.capacity() > kMaxSpareCapacity) tag->name_ = std::string();
    try {
        if (spareTags_.capacity() < kMaxSpareTags) spareTags_.reserve(kMaxSpareTags);
        spareTags_.push_back(tag);
    } catch (...) {
        delete tag;
    }
}

void TTagList::ShrinkSpares() {
    if (!largeSpares_ && spareAttrs_.size() <= kKeptAttrs) return;
    largeSpares_ = false;
    while (spareAttrs_.size() > kKeptAttrs) {
        delete spareAttrs_.back();
        spareAttrs_.pop_back();
    }
    for (TAttr* a : spareAttrs_) {
        if (a->Name.capacity() > kKeptCapacity) a->Name = std::string();
        if (a->Value.capacity() > kKeptCapacity) a->Value = std::string();
    }
    for (TTag* t : spareTags_)
        if (t->name_.capacity() > kKeptCapacity) t->name_ = std::string();
    for (TTag* t : namedSpares_)
        if (t && t->name_.capacity() > kKeptCapacity) t->name_ = std::string();
}

void TTagList::NameSpare(TTag* tag, std::string_view name, bool hasUpper) {
    try {
        copyInto(tag->name_, name);
    } catch (...) {
        delete tag;
        throw;
    }
    if (hasUpper) LowerCaseInPlace(tag->name_);
}

TTag* TTagList::AddNameSlow(std::string_view name, bool hasUpper) {
    TTag* tag;
    if (spareTags_.empty()) {
        tag = new TTag;
    } else {
        tag = spareTags_.back();
        spareTags_.pop_back();
        SpillAttrs(tag, 0);
    }
    if (hasUpper || !SameName(tag->name_, name)) NameSpare(tag, name, hasUpper);
    auto slot = static_cast<uint32_t>(slots_.size());
    tag->bucket_ = nullptr;
    tag->unmade_ = 0;
    try {
        slots_.push_back(tag);
    } catch (...) {
        delete tag;
        throw;
    }
    tag->list_ = this;
    tag->slot_ = slot;
    ++live_;
    if (SameName(tag->name_, "script")) CatchUp();
    return tag;
}

TTag* TTagList::Add(std::string name) {
    auto tag = std::make_unique<TTag>(std::move(name));
    CatchUp();
    auto slot = static_cast<uint32_t>(slots_.size());
    auto it = byName_.find(std::string_view(tag->name_));
    if (it == byName_.end()) {
        it = byName_.emplace(tag->name_, std::vector<uint32_t>()).first;
        if (it->first == "script") script_ = &it->second;
    }
    it->second.push_back(slot);
    tag->list_ = this;
    tag->slot_ = slot;
    tag->bucket_ = &it->second;
    slots_.push_back(tag.get());
    ++live_;
    indexed_ = slots_.size();
    return tag.release();
}

void TTagList::CatchUp() const {
    auto& self = const_cast<TTagList&>(*this);
    for (; self.indexed_ < slots_.size(); ++self.indexed_) {
        TTag* t = slots_[self.indexed_];
        if (!t) continue;
        std::vector<uint32_t>* bucket = Bucket(t->name_, true);
        bucket->push_back(t->slot_);
        t->bucket_ = bucket;
    }
}

TTag* TTagList::FindOlder(std::string_view lower) const {
    CatchUp();
    auto* bucket = Bucket(lower, false);
    if (!bucket || bucket->empty()) return nullptr;
    return slots_[bucket->back()];
}

TTag* TTagList::Find(std::string_view name) const {
    std::string lower(name);
    LowerCaseInPlace(lower);
    return FindLower(lower);
}

void TTagList::RemoveSlot(uint32_t slot, std::vector<uint32_t>* bucket) {
    if (!bucket) {
        // Not in a bucket yet.
    } else if (!bucket->empty() && bucket->back() == slot) {
        bucket->pop_back();
    } else {
        auto pos = std::find(bucket->rbegin(), bucket->rend(), slot);
        if (pos != bucket->rend()) bucket->erase(std::next(pos).base());
    }
    TTag* tag = slots_[slot];
    slots_[slot] = nullptr;
    --live_;
    DropHoles();
    indexed_ = std::min(indexed_, slots_.size());
    Recycle(tag);
}

void TTagList::DropHoles() {
    while (!slots_.empty() && !slots_.back()) slots_.pop_back();
    // Removed slots are reclaimed once they outnumber the open tags.
    if (slots_.size() - live_ > 64 && slots_.size() - live_ > live_) Compact();
}

bool TTagList::Remove(std::string_view name) {
    std::string lower(name);
    LowerCaseInPlace(lower);
    CatchUp();
    auto it = byName_.find(std::string_view(lower));
    if (it == byName_.end() || it->second.empty()) return false;
    RemoveSlot(it->second.back(), &it->second);
    return true;
}

void TTagList::Renamed(TTag* tag, const std::string& oldName) {
    CatchUp();
    auto old = byName_.find(std::string_view(oldName));
    if (old != byName_.end()) {
        auto& v = old->second;
        v.erase(std::remove(v.begin(), v.end(), tag->slot_), v.end());
    }
    auto it = byName_.find(std::string_view(tag->name_));
    if (it == byName_.end()) {
        it = byName_.emplace(tag->name_, std::vector<uint32_t>()).first;
        if (it->first == "script") script_ = &it->second;
    }
    // A tag not yet in a bucket was just put into its new name's by CatchUp: once is enough,
    // or closing it would leave its slot behind for the next tag there to be taken for it.
    auto& v = it->second;
    const auto at = std::lower_bound(v.begin(), v.end(), tag->slot_);
    if (at == v.end() || *at != tag->slot_) v.insert(at, tag->slot_);
    tag->bucket_ = &v;
}

void TTagList::Compact() {
    size_t n = 0;
    for (TTag* t : slots_)
        if (t) slots_[n++] = t;
    slots_.resize(n);
    for (auto& [name, v] : byName_) v.clear();
    for (size_t i = 0; i < n; ++i) {
        TTag* t = slots_[i];
        t->slot_ = static_cast<uint32_t>(i);
        auto& v = byName_[t->name_];
        if (t->name_ == "script") script_ = &v;
        v.push_back(t->slot_);
        t->bucket_ = &v;
    }
    indexed_ = n;
}

TTag* TTagList::GetTag(int index) {
    if (index < 0 || static_cast<size_t>(index) >= live_) throw EListError(index);
    if (slots_.size() != live_) Compact();
    return slots_[static_cast<size_t>(index)];
}

// ---- TParseHTML

// Marks one parse: refuses a nested one and leaves no source behind, also when a
// handler throws.
class TParseHTML::ParseScope {
  public:
    explicit ParseScope(TParseHTML& p) : p_(p) {
        if (p_.parsing_) throw std::logic_error("TParseHTML: a parse is already running");
        p_.parsing_ = true;
    }
    ~ParseScope() {
        p_.src_ = nullptr;
        p_.ownSource_.reset();
        p_.current_ = nullptr;
        p_.parsing_ = false;
        // Large runs are not kept between parses; small ones keep their storage for the next.
        for (TBuffer* b :
             {&p_.run_, &p_.text_, &p_.script_, &p_.content_, &p_.scratch_, &p_.name_, &p_.value_})
            if (b->Capacity() > TTagList::kMaxSpareCapacity) b->TakeString();
        if (p_.lower_.capacity() > TTagList::kMaxSpareCapacity) p_.lower_ = std::string();
        p_.OpenTags.ShrinkSpares();
    }

  private:
    TParseHTML& p_;
};

TParseHTML::TParseHTML(QObject* Owner) : QObject(Owner) {}

TParseHTML::~TParseHTML() = default;

const char* TParseHTML::ErrorMessage(int Code) {
    switch (Code) {
    case 1: return "Text after closing tag";
    case 2: return "Unterminated comment";
    case 3: return "Unterminated script";
    case 4: return "Unterminated string in a script";
    case 5: return "Closing found but tag isn't open";
    case 6: return "Unterminated tag";
    case 7: return "Unterminated string in attribute string";
    default: return "Unknown HTML syntax error";
    }
}

void TParseHTML::Error(int code, std::string_view s) {
    if (OnError) OnError(this, code, ErrorMessage(code), std::string(s));
}

void TParseHTML::ParseFile(const std::string& FileName) {
    ParseScope scope(*this);
    auto src = std::make_unique<TFileSource>(kFileBlockSize);
    src->Open(FileName);
    ownSource_ = std::move(src);
    src_ = ownSource_.get();
    Run();
}

void TParseHTML::ParseString(std::string S) {
    ParseScope scope(*this);
    ownSource_ = std::make_unique<TStringSource>(std::move(S));
    src_ = ownSource_.get();
    Run();
}

void TParseHTML::ParseSource(TSource& Source) {
    ParseScope scope(*this);
    src_ = &Source;
    Run();
}

void TParseHTML::ParseScriptString(const std::string& S) {
    ParseScope scope(*this);
    ownSource_ = std::make_unique<TStringSource>(S);
    src_ = ownSource_.get();
    ParseScriptSection();
}

void TParseHTML::ParseScriptFile(const std::string& FileName) {
    ParseScope scope(*this);
    auto src = std::make_unique<TFileSource>(kFileBlockSize);
    src->Open(FileName);
    ownSource_ = std::move(src);
    src_ = ownSource_.get();
    ParseScriptSection();
}

void TParseHTML::SkipBlanks() { src_->SkipWhile(kBlanks); }

namespace {
// Where a source stands, for telling which bytes a tag took; a source of another class
// does not say (plain forms are then never reported).
constexpr uint64_t kNoOffset = UINT64_MAX;
uint64_t offsetOf(TFileSource& s) { return s.Offset(); }
uint64_t offsetOf(TStringSource& s) { return s.Pos() - 1; }
uint64_t offsetOf(TSource&) { return kNoOffset; }
}  // namespace

template <class S>
void TParseHTML::RunIn(S& s) {
    OpenTags.Clear();
    retained_ = 0;
    while (!s.Eof()) {
        // Text: everything up to the next "<" (most often none, between two tags).
        bool text = true;
        if constexpr (kInPlace<S>) {
            const std::string_view w = s.Window();
            text = w.empty() || w[0] != '<';
        }
        if constexpr (kInPlace<S>) {
            if (text && TextFilter) {
                const std::string_view w = s.Window();
                const void* lt = std::memchr(w.data(), '<', w.size());
                if (lt) {
                    const auto n = static_cast<size_t>(static_cast<const char*>(lt) - w.data());
                    const uint64_t at = offsetOf(s);
                    if (at != kNoOffset && TextFilter(TagFilterContext, at, std::string_view(w.data(), n))) {
                        s.Skip(n);
                        text = false;
                    }
                }
            }
        }
        if (text) {
            run_.Clear();  // keeps its storage: most pages have thousands of runs
            s.FillUntilChar(run_, '<');
            if (run_.Length() > 0) {
                if (OnText) OnText(this);
                if (OnTextDone) OnTextDone(this, run_.Str());
            }
        }
        if (s.Eof()) break;
        // At "<": a comment or a tag; with the next bytes at hand, told apart and read in
        // place where it can be.
        if constexpr (kInPlace<S>) {
            const std::string_view w = s.Window();
            if (w.size() >= 4) {
                const char* const b = w.data();
                const char* const e = b + w.size();
                if (b[1] == '!' && b[2] == '-' && b[3] == '-')
                    ParseCommentIn(s);
                else if (!(b[1] == '/' ? FastCloseIn(s, b, e) : FastTagIn(s, b, e)))
                    ParseTagIn(s);
                continue;
            }
        }
        if (nextAre(s, "<!--"))
            ParseCommentIn(s);
        else
            ParseTagIn(s);
    }
}

[[gnu::always_inline]] inline void TParseHTML::ForgetRetained(TTag* tag) {
    size_t cost = 1 + static_cast<size_t>(tag->Count()) + tag->unmade_;
    retained_ -= std::min(retained_, cost);
}

namespace {

// Copies a run into the string's own storage; a huge one collected in buf is handed over,
// so that it is not held twice, unless buf must keep it.
void Store(std::string_view run, TBuffer& buf, std::string& to, bool keep = false) {
    if (!keep && run.size() > TTagList::kMaxSpareCapacity && run.data() == buf.Data())
        to = buf.TakeString();
    else
        copyInto(to, run);
}

// An attribute being read: given back for reuse unless a tag took it.
struct TAttrHold {
    TTagList& list;
    TAttr* a;
    ~TAttrHold() {
        if (a) list.SpareAttr(a);
    }
};

}  // namespace

void TParseHTML::AddAttribute(TAttr*& held) {
    TAttr* a = held;
    if (current_->Count() < kMaxAttrsPerTag) {
        held = nullptr;
        current_->Add(a);
        if (OnAttrDone) OnAttrDone(this, a);
        return;
    }
    // A tag with this many attributes is hostile: report the rest, keep none of them.
    if (!attrsDropped_) {
        attrsDropped_ = true;
        Error(8, "Too many attributes");
    }
    if (OnAttrDone) OnAttrDone(this, a);
}

namespace {

// Skips blanks (bytes up to 32): 0 when there were none, 1 for a single space, 2 for
// anything else.
template <class S>
[[gnu::always_inline]] inline int skipBlanksCounted(S& s) {
    if constexpr (kInPlace<S>) {
        const std::string_view w = s.Window();
        if (w.size() >= 2) {
            if (static_cast<unsigned char>(w[0]) > ' ') return 0;
            if (w[0] == ' ' && static_cast<unsigned char>(w[1]) > ' ') {
                s.Skip(1);
                return 1;
            }
        }
    }
    if (s.Eof() || static_cast<unsigned char>(s.Peek()) > ' ') return 0;
    const char c = s.ReadChar();
    if (c == ' ' && (s.Eof() || static_cast<unsigned char>(s.Peek()) > ' ')) return 1;
    s.SkipWhile(kBlanks);
    return 2;
}

// Passes over n characters that were looked at in place.
template <class S>
[[gnu::always_inline]] inline void skipSeen(S& s, size_t n) {
    if constexpr (kInPlace<S>)
        s.Skip(n);
    else
        while (n-- > 0) s.ReadChar();
}

// An attribute written name="value" (or with single quotes) that ends inside what the
// source holds, looked at in place without moving: its name, value and quote.
struct TQuotedAttr {
    std::string_view name, value;
    char quote;
    bool capital;  // in the name
};
template <class S>
[[gnu::always_inline]] inline bool quotedAttrAt(S& s, TQuotedAttr& at) {
    if constexpr (kInPlace<S>) {
        const std::string_view w = s.Window();
        const size_t n = kAttrNameEnd.FindNotingCapitals(w.data(), w.size(), at.capital);
        if (n + 2 >= w.size() || w[n] != '=') return false;
        const char q = w[n + 1];
        if (q != '"' && q != '\'') return false;
        const std::string_view rest(w.data() + n + 2, w.size() - n - 2);
        const size_t k = (q == '"' ? kDoubleQuotedEnd : kSingleQuotedEnd).Find(rest.data(), rest.size());
        if (k >= rest.size() || rest[k] != q) return false;
        at.name = std::string_view(w.data(), n);
        at.value = std::string_view(rest.data(), k);
        at.quote = q;
        return true;
    }
    return false;
}

// What a byte is to a tag read in place, as bits: one table look-up per byte instead of
// a set test per class.
enum : uint8_t {
    kcBlank = 1,  // bytes up to 32
    kcGt = 2,
    kcLt = 4,
    kcEq = 8,
    kcUpper = 16,
};
constexpr std::array<uint8_t, 256> kClasses = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c <= 32; ++c) t[c] |= kcBlank;
    for (unsigned c = 'A'; c <= 'Z'; ++c) t[c] |= kcUpper;
    t['>'] |= kcGt;
    t['<'] |= kcLt;
    t['='] |= kcEq;
    return t;
}();
[[gnu::always_inline]] inline uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

// Passes over the blanks at p: 0 when there were none, 1 for a single space, 2 for
// anything else (as skipBlanksCounted).
[[gnu::always_inline]] inline int passBlanks(const char*& p, const char* e) {
    if (p == e || !(classOf(*p) & kcBlank)) return 0;
    const bool space = *p++ == ' ';
    if (p == e || !(classOf(*p) & kcBlank)) return space ? 1 : 2;
    while (p < e && (classOf(*p) & kcBlank)) ++p;
    return 2;
}

// Passes over bytes up to the first of a class, gathering the classes passed.
[[gnu::always_inline]] inline const char* passUntil(const char* p, const char* e, uint8_t stop,
                                                    uint8_t& seen) {
    uint8_t c;
    while (p < e && !((c = classOf(*p)) & stop)) {
        seen |= c;
        ++p;
    }
    return p;
}

// The end of a name or an unquoted value: its first blank, ">" or the given byte (one
// 16-byte look for most, which are short); notes whether a capital comes before it.
[[gnu::always_inline]] inline const char* nameEnd(const char* p, const char* e, char stop, bool& capital) {
    uint8_t seen = 0;
#if defined(__SSE2__)
    if (e - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ends = _mm_or_si128(
            _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(32)), v),
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8(stop))));
        // Signed: bytes from 128 up are below "A" here.
        const unsigned caps = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)))));
        if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(ends))) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(m));
            capital = (caps & ((1u << at) - 1)) != 0;
            return p + at;
        }
        if (caps) seen = kcUpper;
        p += 16;
    }
#endif
    const uint8_t stops = kcBlank | kcGt | (stop == '<' ? kcLt : stop == '=' ? kcEq : 0);
    p = passUntil(p, e, stops, seen);
    capital = seen & kcUpper;
    return p;
}

// The end of a quoted value: its quote or a line end, whichever comes first; e when none.
[[gnu::always_inline]] inline const char* quotedEnd(const char* p, const char* e, char q) {
#if defined(__SSE2__)
    const __m128i vq = _mm_set1_epi8(q), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, vq), _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
    }
#endif
    while (p < e && *p != q && *p != '\n' && *p != '\r') ++p;
    return p;
}

}  // namespace

template <class S>
bool TParseHTML::FastCloseIn(S& s, const char* b, const char* e) {
    if (OnTagStart || OnTag) return false;
    const char* const name = b + 2;
    bool capital = false;
    const char* const end = nameEnd(name, e, '>', capital);
    const char* p = end;
    while (p < e && (classOf(*p) & kcBlank)) ++p;
    // Anything after the name but blanks, and a tag cut by what the source holds, take
    // the long way.
    if (p == e || *p != '>') return false;
    current_ = nullptr;
    start_ = offsetOf(s);
    plain_ = false;
    // The name is looked up where it lies.
    const std::string_view written(name, static_cast<size_t>(end - name));
    std::string_view lower = written;
    if (capital) {
        lower_.assign(lower);
        LowerCaseInPlace(lower_);
        lower = lower_;
    }
    // Where the long way stands when it looks the tag up.
    s.Skip(static_cast<size_t>(end - b));
    if (TTag* open = OpenTags.FindLower(lower)) {
        ForgetRetained(open);
        if (p == end && !capital && OpenTags.TakeNewest(open)) {
            // The text is the name of the tag it closes, which is reported from there
            // instead of copied; the tag is recycled after.
            try {
                // Asked before the source moves on, which may read the next block over b.
                const bool passed =
                    CloseFilter && start_ != kNoOffset &&
                    CloseFilter(TagFilterContext, start_, std::string_view(b, size_t(p - b) + 1));
                s.Skip(1);
                if (!passed) {
                    plain_ = true;
                    if (OnCloseTagRead) OnCloseTagRead(this, open->name_);
                }
            } catch (...) {
                OpenTags.Recycle(open);
                throw;
            }
            OpenTags.Recycle(open);
            return true;
        }
        OpenTags.RemoveTag(open);
    } else {
        Error(5, written);
    }
    if (CloseFilter && start_ != kNoOffset &&
        CloseFilter(TagFilterContext, start_, std::string_view(b, size_t(p - b) + 1))) {
        s.Skip(static_cast<size_t>(p - end) + 1);
        return true;
    }
    // The text reported; often the same as the last closing tag's. Taken before the source
    // moves on, which may read the next block over it.
    const std::string_view text(name, static_cast<size_t>(p - name));
    if (!TTagList::SameName(text_.View(), text)) {
        text_.Clear();
        text_.Append(text.data(), text.size());
    }
    s.Skip(static_cast<size_t>(p - end) + 1);
    plain_ = true;
    if (OnCloseTagRead) OnCloseTagRead(this, text_.Str());
    return true;
}

template <class S>
bool TParseHTML::FastTagIn(S& s, const char* const b, const char* const e) {
    // Handlers of a tag's inner events are called as it is read: the long way.
    if (OnTagStart || OnTag || OnTagRead || OnAttr || OnParameter || OnAttrDone || OnTagDone) return false;

    // First find the whole tag and its attributes without touching anything.
    const char* const name = b + 1;
    bool nameCapital = false;
    const char* p = nameEnd(name, e, '<', nameCapital);
    const size_t nameLen = static_cast<size_t>(p - name);
    // An empty name (also blanks or another "<" after the "<") takes the long way.
    if (p == e || nameLen == 0 || nameLen > TTagList::kMaxSpareCapacity) return false;
    bool plain = !nameCapital;
    int blanks = passBlanks(p, e);
    int n = 0;
    for (;;) {
        if (p == e) return false;
        if (*p == '>') break;
        if (n == kFastAttrs) return false;
        plain = plain && blanks == 1;
        TAttrSpan& a = spans_[n++];
        a.name = p;
        if (*p == '"') {
            // A name in double quotes (a doctype's) is kept as written, quotes included, up to
            // the next quote wherever it is.
            const void* close = std::memchr(p + 1, '"', static_cast<size_t>(e - p - 1));
            if (!close) return false;
            p = static_cast<const char*>(close) + 1;
            a.capital = false;
        } else {
            p = nameEnd(p, e, '=', a.capital);
        }
        a.nameLen = static_cast<uint32_t>(p - a.name);
        plain = plain && !a.capital;
        blanks = passBlanks(p, e);
        if (p == e || *p != '=') {
            a.value = p;
            a.valueLen = 0;
            a.hasValue = false;
            a.quote = '\0';
            continue;
        }
        plain = plain && blanks == 0;
        ++p;
        plain = passBlanks(p, e) == 0 && plain;
        if (p == e) return false;
        const char q = *p;
        if (q == '"' || q == '\'') {
            a.value = ++p;
            p = quotedEnd(p, e, q);
            // A value broken by a line end is an error the long way reports.
            if (p == e || *p != q) return false;
            a.valueLen = static_cast<uint32_t>(p - a.value);
            a.quote = q;
            ++p;
        } else {
            a.value = p;
            bool ignored = false;
            p = nameEnd(p, e, '>', ignored);
            if (p == e) return false;
            a.valueLen = static_cast<uint32_t>(p - a.value);
            a.quote = '\0';
        }
        a.hasValue = true;
        blanks = passBlanks(p, e);
    }
    plain = plain && blanks == 0;

    const uint64_t at = offsetOf(s);
    const size_t length = static_cast<size_t>(p - b) + 1;
    // A tag the owner passes by is opened with its attributes only counted.
    const bool passed =
        TagFilter && plain && at != kNoOffset &&
        TagFilter(TagFilterContext, TTagPeek{std::string_view(name, nameLen), spans_, n, at, at + length});

    // Then make it, as the long way would have.
    start_ = at;
    TTag* tag = passed ? OpenPassed(name, nameLen, n) : MakeTag(name, nameLen, nameCapital, n);
    s.Skip(length);
    if (!passed) {
        plain_ = plain;
        if (OnTagEnd) OnTagEnd(this, tag);
        plain_ = false;
    }
    AfterTagIn(s, tag);
    return true;
}

TTag* TParseHTML::OpenPassed(const char* name, size_t nameLen, int attrs) {
    current_ = nullptr;
    plain_ = false;
    current_ = OpenTags.AddName(std::string_view(name, nameLen), false);
    current_->unmade_ = static_cast<uint32_t>(attrs);
    attrsDropped_ = false;
    return current_;
}

TTag* TParseHTML::MakeTag(const char* name, size_t nameLen, bool capital, int attrs) {
    current_ = nullptr;
    plain_ = false;
    current_ = OpenTags.AddName<true>(std::string_view(name, nameLen), capital);
    attrsDropped_ = false;
    std::vector<TAttr*>& items = current_->items_;
    const auto count = static_cast<size_t>(attrs);
    // The attributes the spare tag kept are this tag's first ones.
    if (items.size() > count) OpenTags.SpillAttrs(current_, count);
    const size_t kept = items.size();
    size_t i = 0;
    try {
        for (; i < count; ++i) {
            const TAttrSpan& at = spans_[i];
            TAttr* a;
            if (i < kept) {
                a = items[i];
            } else {
                TAttrHold hold{OpenTags, OpenTags.NewAttr()};
                items.push_back(hold.a);
                a = hold.a;
                hold.a = nullptr;
            }
            // A spare attribute is most often one just freed with the same name, and a copy
            // costs more than a look.
            const std::string_view n(at.name, at.nameLen), v(at.value, at.valueLen);
            if (at.capital || !TTagList::SameName(a->Name, n)) {
                copyInto(a->Name, n);
                if (at.capital) LowerCaseInPlace(a->Name);
            }
            if (!TTagList::SameName(a->Value, v)) copyInto(a->Value, v);
            a->HasValue = at.hasValue;
            a->Quote = at.quote;
        }
    } catch (...) {
        // The tag keeps the attributes made; the one being made and any after go back.
        OpenTags.SpillAttrs(current_, i);
        throw;
    }
    return current_;
}

template <class S>
[[gnu::always_inline]] inline void TParseHTML::AfterTagIn(S& s, TTag* tag) {
    const bool inScript = EnableScripts && OpenTags.ScriptOpen();
    const size_t cost = 1 + tag->items_.size() + tag->unmade_;
    if (retained_ + cost > kMaxRetained) {
        // Past the budget a tag is reported but not kept open.
        current_ = nullptr;
        OpenTags.RemoveTag(tag);
    } else {
        retained_ += cost;
    }
    if (inScript) ParseScriptSectionIn(s);
}

template <class S>
void TParseHTML::ParseTagIn(S& s) {
    current_ = nullptr;
    start_ = offsetOf(s);
    plain_ = false;
    bool plain = start_ != kNoOffset;
    if (OnTagStart) OnTagStart(this);
    int lts = 0;
    while (s.Peek() == '<') {
        s.ReadChar();
        ++lts;
    }
    plain = plain && lts == 1;
    if (OnTag) OnTag(this);
    plain = skipBlanksCounted(s) == 0 && plain;

    if (s.Peek() == '/') {
        // Closing tag: its name, the blanks after it, and anything else up to ">".
        s.ReadChar();
        bool upper = false;
        const std::string_view name = nameUntil(s, kCloseNameEnd, text_, upper);
        if (name.data() != text_.Data()) {
            text_.Clear();
            text_.Append(name.data(), name.size());
        }
        std::string_view lower = text_.View();
        if (upper) {
            lower_.assign(lower);
            LowerCaseInPlace(lower_);
            lower = lower_;
        }
        if (TTag* open = OpenTags.FindLower(lower)) {
            ForgetRetained(open);
            OpenTags.RemoveTag(open);
        } else {
            Error(5, text_.View());
        }
        if (s.Peek() != '>') s.FillWhile(text_, kBlanks);
        // Also at the end of the input: a cut closing tag is both text after it and unterminated.
        if (s.Peek() != '>') {
            s.FillUntilChar(text_, '>');
            if (s.Peek() == '>') {
                text_.Append(">", 1);
                s.ReadChar();
                s.FillUntilChar(text_, '>');
            }
            Error(1, text_.View());
        }
        if (s.Peek() == '>') {
            s.ReadChar();
            plain_ = plain;
        } else {
            Error(6, "");
        }
        if (OnCloseTagRead) OnCloseTagRead(this, text_.Str());
        return;
    }

    // Opening tag. Names and values are read in place where the source holds them and
    // copied once, into the tag and its attributes.
    bool upper = false;
    std::string_view name = nameUntil(s, kTagNameEnd, name_, upper);
    if (!name.empty() && OnTagRead) {
        if (name.data() != name_.Data()) {
            name_.Clear();
            name_.Append(name.data(), name.size());
        }
        OnTagRead(this, name_.Str());
    }
    plain = plain && !name.empty() && !upper;
    if (name.size() > TTagList::kMaxSpareCapacity)
        current_ = OpenTags.Add(name.data() == name_.Data() ? name_.TakeString() : std::string(name));
    else
        current_ = OpenTags.AddName(name, upper);
    int blanks = skipBlanksCounted(s);
    attrsDropped_ = false;
    while (!s.Eof() && s.Peek() != '>') {
        if (OnAttr) OnAttr(this);
        plain = plain && blanks == 1;
        TAttrHold hold{OpenTags, OpenTags.NewAttr()};
        TAttr* a = hold.a;
        if (s.Peek() == '"') {
            // A name written in double quotes is kept as written, quotes included.
            s.ReadChar();
            name_.Clear();
            name_.Append("\"", 1);
            s.FillUntilChar(name_, '"');
            if (s.Peek() == '"') {
                s.ReadChar();
                name_.Append("\"", 1);
            }
            Store(name_.View(), name_, a->Name, bool(OnParameter));
        } else if (TQuotedAttr at; quotedAttrAt(s, at)) {
            // The common form, read in place; the source moves as the long way below does.
            plain = plain && !at.capital;
            copyInto(a->Name, at.name);
            if (at.capital) LowerCaseInPlace(a->Name);
            skipSeen(s, at.name.size() + 1);
            if (OnParameter) {
                name_.Clear();
                name_.Append(at.name.data(), at.name.size());
                OnParameter(this, name_.Str());
            }
            copyInto(a->Value, at.value);
            a->HasValue = true;
            a->Quote = at.quote;
            skipSeen(s, at.value.size() + 2);
            AddAttribute(hold.a);
            blanks = skipBlanksCounted(s);
            continue;
        } else {
            bool upper = false;
            const std::string_view v = nameUntil(s, kAttrNameEnd, name_, upper);
            plain = plain && !upper;
            // The name as written, for OnParameter.
            if (OnParameter && v.data() != name_.Data()) {
                name_.Clear();
                name_.Append(v.data(), v.size());
            }
            Store(v, name_, a->Name, bool(OnParameter));
            if (upper) LowerCaseInPlace(a->Name);
        }
        blanks = skipBlanksCounted(s);
        if (s.Peek() == '=') {
            plain = plain && blanks == 0;
            s.ReadChar();
            plain = skipBlanksCounted(s) == 0 && plain;
            if (OnParameter) OnParameter(this, name_.Str());
            char quote = s.Peek();
            if (quote == '"' || quote == '\'') {
                s.ReadChar();
                Store(runUntil(s, quote == '"' ? kDoubleQuotedEnd : kSingleQuotedEnd, value_), value_,
                      a->Value);
                if (s.Peek() == quote && !s.Eof()) {
                    s.ReadChar();
                } else {
                    plain = false;
                    std::string detail(1, quote);
                    detail += a->Value;
                    Error(7, detail);
                }
            } else {
                quote = '\0';
                Store(runUntil(s, kUnquotedValueEnd, value_), value_, a->Value);
            }
            a->HasValue = true;
            a->Quote = quote;
            AddAttribute(hold.a);
            blanks = skipBlanksCounted(s);
        } else {
            a->Value.clear();
            a->HasValue = false;
            a->Quote = '\0';
            AddAttribute(hold.a);
        }
    }
    plain = plain && blanks == 0 && !attrsDropped_ && !s.Eof();
    TTag* tag = current_;
    if (OnTagDone) OnTagDone(this, tag);
    if (s.Peek() == '>') {
        s.ReadChar();
        plain_ = plain;
    } else {
        Error(6, "");
    }
    if (OnTagEnd) OnTagEnd(this, tag);
    plain_ = false;
    AfterTagIn(s, tag);
}

template <class S>
void TParseHTML::ParseCommentIn(S& s) {
    start_ = offsetOf(s);
    plain_ = false;
    if (OnCommentStart) OnCommentStart(this);
    char skip[4];
    s.Read(skip, 4);
    if (OnComment) OnComment(this);
    text_.Clear();
    for (;;) {
        s.FillUntilChar(text_, '-');
        if (s.Eof()) {
            const std::string& comment = text_.Str();
            if (OnCommentDone) OnCommentDone(this, comment);
            if (OnCommentEnd) OnCommentEnd(this, comment);
            Error(2, "");
            return;
        }
        char ahead[3];
        size_t n = s.Read(ahead, 3);
        if (IsAt(ahead, n, "-->")) {
            const std::string& comment = text_.Str();
            // "-->" was read ahead; the done event comes before it counts as consumed.
            if (OnCommentDone) OnCommentDone(this, comment);
            plain_ = start_ != kNoOffset;
            if (OnCommentEnd) OnCommentEnd(this, comment);
            plain_ = false;
            return;
        }
        s.Back(n - 1);
        text_.Append("-", 1);
    }
}

template <class S>
bool TParseHTML::IsScriptEndIn(S& s) {
    // Blanks, "<", blanks, then "/script" in any case; everything read is stepped back
    // over, so the closing tag is left for Run.
    scratch_.Clear();
    s.FillWhile(scratch_, kBlanks);
    size_t readCount = scratch_.Length();
    bool found = false;
    if (!s.Eof() && s.Peek() == '<') {
        s.ReadChar();
        ++readCount;
        scratch_.Clear();
        s.FillWhile(scratch_, kBlanks);
        readCount += scratch_.Length();
        char word[7];
        size_t n = s.Read(word, 7);
        readCount += n;
        found = n == 7 && SameTextAscii(std::string_view(word, 7), "/script");
    }
    scratch_.Clear();
    s.Back(readCount);
    return found;
}

template <class S>
void TParseHTML::ParseScriptSectionIn(S& s) {
    if (OnScriptStart) OnScriptStart(this);
    script_.Clear();
    s.FillWhile(script_, kBlanks);
    {
        char ahead[4];
        size_t n = s.Read(ahead, 4);
        if (IsAt(ahead, n, "<!--"))
            script_.Append(ahead, 4);
        else
            s.Back(n);
    }
    if (OnScript) OnScript(this);
    size_t sectionStart = 0;
    auto section = [&] { return std::string(script_.View().substr(sectionStart)); };
    auto whole = [&] { return std::string(script_.View()); };

    // Comments and regular expressions are script text like any other; they are told
    // apart only so that a quote inside them ("// don't") opens no string.
    enum class In { Code, LineComment, BlockComment, Regex };
    In in = In::Code;
    bool inClass = false;  // inside "[...]" of a regular expression, where "/" ends nothing
    for (;;) {
        s.FillUntil(script_, in == In::Code           ? kScriptStop
                             : in == In::LineComment  ? kLineCommentStop
                             : in == In::BlockComment ? kBlockCommentStop
                                                      : kRegexStop);
        const bool atEnd = s.Eof();
        const char c = s.Peek();

        if (!atEnd && in != In::Code && c != '-' && c != '<') {
            if (c == '\n' || c == '\r') {
                in = In::Code;  // the line end is read as code
                continue;
            }
            s.ReadChar();
            script_.Append(&c, 1);
            if (in == In::BlockComment) {
                if (!s.Eof() && s.Peek() == '/') {
                    s.ReadChar();
                    script_.Append("/", 1);
                    in = In::Code;
                }
            } else if (c == '\\') {
                if (!s.Eof() && s.Peek() != '\n' && s.Peek() != '\r') {
                    const char esc = s.ReadChar();
                    script_.Append(&esc, 1);
                }
            } else if (c == '[') {
                inClass = true;
            } else if (c == ']') {
                inClass = false;
            } else if (c == '/' && !inClass) {
                in = In::Code;
            }
            continue;
        }

        if (!atEnd && c == '/') {
            const bool regex = RegexMayFollow(script_.View());
            s.ReadChar();
            script_.Append("/", 1);
            const char next = s.Eof() ? '\0' : s.Peek();
            if (next == '/' || next == '*') {
                s.ReadChar();
                script_.Append(&next, 1);
                in = next == '/' ? In::LineComment : In::BlockComment;
            } else if (regex) {
                in = In::Regex;
                inClass = false;
            }
            continue;
        }

        if (!atEnd && (c == '"' || c == '\'')) {
            // A string: its content is reported by itself, escapes as written.
            if (OnScriptSectionDone) OnScriptSectionDone(this, section());
            if (OnScriptStringStart) OnScriptStringStart(this);
            s.ReadChar();
            script_.Append(&c, 1);
            if (OnScriptString) OnScriptString(this);
            content_.Clear();
            const TCharSet& stop = c == '"' ? kDoubleStringStop : kSingleStringStop;
            for (;;) {
                s.FillUntil(content_, stop);
                if (s.Eof() || s.Peek() != '\\') break;
                char esc = s.ReadChar();
                content_.Append(&esc, 1);
                if (!s.Eof()) {
                    esc = s.ReadChar();
                    content_.Append(&esc, 1);
                }
            }
            const bool closed = !s.Eof() && s.Peek() == c;
            stringClosed_ = closed;
            if (!closed) {
                Error(4, "");
                if (s.Eof()) Error(3, "");
            }
            script_.Append(content_.Data(), content_.Length());
            std::string content = content_.TakeString();
            if (OnScriptStringDone) OnScriptStringDone(this, content, c);
            if (closed) {
                s.ReadChar();
                script_.Append(&c, 1);
            }
            if (OnScriptStringEnd) OnScriptStringEnd(this, content, c);
            sectionStart = script_.Length();
            if (s.Eof()) return;  // cut off by the end: no end events
            continue;
        }

        if (!atEnd && c == '-') {
            char ahead[3];
            size_t n = s.Read(ahead, 3);
            if (IsAt(ahead, n, "-->") && IsScriptEndIn(s)) {
                script_.Append("-->", 3);
                if (OnScriptEnd) OnScriptEnd(this, whole());
                if (OnScriptSectionDone) OnScriptSectionDone(this, section());
                if (OnScriptDone) OnScriptDone(this, whole());
                s.SkipWhile(kBlanks);
                return;
            }
            s.Back(n - 1);
            script_.Append("-", 1);
            continue;
        }

        // At "<" or at the end of the input.
        if (IsScriptEndIn(s) || atEnd) {
            if (OnScriptSectionDone) OnScriptSectionDone(this, section());
            std::string text = whole();
            if (OnScriptEnd) OnScriptEnd(this, text);
            if (OnScriptDone) OnScriptDone(this, text);
            if (atEnd) Error(3, "");
            return;
        }
        s.ReadChar();
        script_.Append("<", 1);
    }
}

// The entry points find out which source they read once, so that the tokenizer's many
// small reads are direct calls the compiler can inline.
namespace {
template <class F>
void withSource(TSource& src, F&& f) {
    if (auto* file = dynamic_cast<TFileSource*>(&src))
        f(*file);
    else if (auto* text = dynamic_cast<TStringSource*>(&src))
        f(*text);
    else
        f(src);
}
}  // namespace

void TParseHTML::Run() {
    withSource(*src_, [this](auto& s) { RunIn(s); });
}

void TParseHTML::ParseTag() {
    withSource(*src_, [this](auto& s) { ParseTagIn(s); });
}

void TParseHTML::ParseComment() {
    withSource(*src_, [this](auto& s) { ParseCommentIn(s); });
}

void TParseHTML::ParseScriptSection() {
    withSource(*src_, [this](auto& s) { ParseScriptSectionIn(s); });
}

bool TParseHTML::IsScriptEnd() {
    bool end = false;
    withSource(*src_, [this, &end](auto& s) { end = IsScriptEndIn(s); });
    return end;
}
