/*
 * Decides whether a URL is taken by testing it, its media type and its size against a list of
 * rules. TFilterList owns the rules; Prepare brings HasHeaderFields and the compiled Program up to
 * date after a change. FilterAccepts splits the URL once, then folds the rule results in list
 * order or, with AdvancedFiltering, runs Program. Parser turns an infix expression such as "1 and
 * not 2" into postfix steps, which RunFilterProgram evaluates on a stack. Rule numbers start at 1
 * and pass over rules marked deleted, so compiling and running must see the same rules.
 */
#include "vantrel/engine/crawl/EvalFilters.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/ParseHTML.h"

#include <cctype>
#include <climits>

namespace {

// The three tables are indexed by enum value, and fromName casts an index back, so the names must
// stay in the order of their enums.
const char* const kKindNames[] = {"Include", "Exclude", "Required"};
const char* const kFieldNames[] = {"File",  "Extension", "Path", "Folder",     "Server",
                                   "Query", "MimeType",  "Size", "EntirePath", "EntireFileName"};
const char* const kMatchNames[] = {"Equal", "NotEqual", "Contains", "NotContains", "Larger", "Smaller"};

// The compare is exact, letter case included. On an unknown name out is not written, so the caller
// keeps the value it had.
template <class T, size_t N>
bool fromName(const char* const (&names)[N], const std::string& name, T& out) {
    for (size_t i = 0; i < N; ++i)
        if (name == names[i]) {
            out = static_cast<T>(i);
            return true;
        }
    return false;
}

// Without the cast, bytes from 128 up would be negative where char is signed and would count as
// blanks.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The media type of a Content-Type value, without parameters ("text/html; charset=x"
// is "text/html"), so rules and the page test see the type itself.
std::string mediaType(const std::string& mime) {
    std::string t = mime.substr(0, mime.find(';'));
    while (!t.empty() && isBlank(t.back())) t.pop_back();
    size_t b = 0;
    while (b < t.size() && isBlank(t[b])) ++b;
    return t.substr(b);
}

// An empty type counts as a page, so the extension rules treat a URL given without a type like
// text/html.
bool isPageType(const std::string& mime) {
    std::string t = LowerCase(mediaType(mime));
    return t.empty() || t == "text/html";
}

std::string withExtension(const std::string& name, const std::string& ext) {
    return ext.empty() ? name : name + "." + ext;
}

// Recursive descent over the expression. Each operand/operator step says what it
// waits for; nesting depth is bounded so hostile input cannot exhaust the stack.
class Parser {
  public:
    Parser(const std::string& s, int rules) : s_(s), rules_(rules) {}

    // Parses the text, then checks the result as a whole. The steps are logged before those
    // checks, so a program they refuse still shows in the log. The program is moved out, so a
    // parser serves for one run.
    TEvalList Run(TLog* log) {
        expression();
        if (log) {
            log->Add("***************");
            for (const auto& e : prog_) {
                switch (e.Op) {
                case eoOperand: log->Add("Push: " + std::to_string(e.Operand)); break;
                case eoNot: log->Add("Not"); break;
                case eoAnd: log->Add("And"); break;
                case eoXor: log->Add("Xor"); break;
                case eoOr: log->Add("Or"); break;
                }
            }
        }
        // The balance is the number of values the program would leave on the stack. "1 and 2"
        // gives 1 + 1 - 1 = 1. In "1 and foo" the word foo emits nothing, so the balance is 1 - 1
        // = 0 and the error points at foo, position 7.
        int balance = 0;
        for (const auto& e : prog_) {
            if (e.Op == eoOperand)
                ++balance;
            else if (e.Op != eoNot)
                --balance;
        }
        if (balance != 1) fail("Syntax error in expression", firstEmpty_ != npos ? firstEmpty_ : s_.size());
        // A missing ")" is reported at the first bracket still open, a stray one at its own place:
        // "(1" gives position 1, "1)" position 2.
        if (opens_ != closes_)
            fail("Brackets do not match", !openAt_.empty() ? openAt_.front() : strayClose_);
        return std::move(prog_);
    }

  private:
    static constexpr size_t npos = std::string::npos;

    [[noreturn]] void fail(const std::string& msg, size_t at) {
        throw EExpressionError(msg, static_cast<int>(std::min(at, s_.size())) + 1);
    }

    void skip() {
        while (i_ < s_.size() && isBlank(s_[i_])) ++i_;
    }

    // Both "(" and "not" recurse, so both count toward the limit; the caller lowers depth_ again
    // once the inner part is parsed.
    void enter() {
        if (++depth_ > kMaxFilterNesting) fail("Expression nested too deeply", i_);
    }

    // Waits for an operator, a ")" or the end, after each operand.
    void expression() {
        operand();
        for (;;) {
            skip();
            if (i_ >= s_.size() || ended_) return;
            if (s_[i_] == ')') {
                ++closes_;
                if (depth_ == 0) {
                    // An outermost ")" ends the compile; the bracket count reports it.
                    if (strayClose_ == npos) strayClose_ = i_;
                    ended_ = true;
                } else if (!openAt_.empty()) {
                    openAt_.pop_back();
                }
                ++i_;
                return;
            }
            // Anything but a letter leaves w empty, so "1 2" fails with an unknown operator "" at
            // position 3.
            size_t start = i_;
            while (i_ < s_.size() && isLetter(s_[i_])) ++i_;
            std::string w = LowerCase(s_.substr(start, i_ - start));
            TEvalOp op;
            if (w == "and")
                op = eoAnd;
            else if (w == "or")
                op = eoOr;
            else if (w == "xor")
                op = eoXor;
            else
                fail("Unknown operator: \"" + w + "\"", start);
            // There is no precedence: an operator is emitted right after its right-hand operand,
            // so chains group from the left. "1 or 2 and 3" becomes 1 2 Or 3 And, which is (1 or
            // 2) and 3.
            operand();
            prog_.push_back({op, 0});
        }
    }

    // Waits for a number, "not", "(" or a word.
    void operand() {
        skip();
        if (i_ >= s_.size()) fail("Syntax error in expression", i_);
        char c = s_[i_];
        size_t start = i_;
        if (isDigit(c)) {
            long long n = 0;
            bool tooLarge = false;
            while (i_ < s_.size() && isDigit(s_[i_])) {
                // Past INT_MAX the value is no longer built up, so n cannot overflow; the
                // remaining digits are still read so that the message shows the whole number.
                if (!tooLarge) {
                    n = n * 10 + (s_[i_] - '0');
                    if (n > INT_MAX) tooLarge = true;
                }
                ++i_;
            }
            std::string text = s_.substr(start, i_ - start);
            if (tooLarge) fail("Error converting expression: \"" + text + "\"", start);
            if (n < 1 || n > rules_) fail("Undeclared filter: \"" + text + "\"", start);
            prog_.push_back({eoOperand, static_cast<int>(n)});
        } else if (c == '(') {
            enter();
            ++opens_;
            openAt_.push_back(i_);
            ++i_;
            expression();
            --depth_;
        } else if (isLetter(c)) {
            while (i_ < s_.size() && isLetter(s_[i_])) ++i_;
            if (LowerCase(s_.substr(start, i_ - start)) == "not") {
                enter();
                // "not" takes just the next operand: "not 1 and 2" means (not 1) and 2, and
                // negating a whole group needs brackets.
                operand();
                --depth_;
                prog_.push_back({eoNot, 0});
            } else if (firstEmpty_ == npos) {
                firstEmpty_ = start;  // a word that is no operand emits nothing
            }
        } else {
            size_t end = start;
            while (end < s_.size() && !isBlank(s_[end])) ++end;
            // The ")" of "()" ends up here too, as an operand is due after "(".
            fail("Unknown item in expression \"" + s_.substr(start, end - start) + "\"", start);
        }
    }

    const std::string& s_;
    int rules_;
    size_t i_ = 0;
    int depth_ = 0;
    bool ended_ = false;
    int opens_ = 0, closes_ = 0;
    std::vector<size_t> openAt_;
    size_t strayClose_ = npos;
    size_t firstEmpty_ = npos;
    TEvalList prog_;
};

// Larger and Smaller never match a text. An empty value is found in any text, so Contains then
// matches and NotContains does not.
bool textMatch(TFilterMatch m, const std::string& text, const std::string& value) {
    switch (m) {
    case fmEqual: return text == value;
    case fmNotEqual: return text != value;
    case fmContains: return text.find(value) != std::string::npos;
    case fmNotContains: return text.find(value) == std::string::npos;
    default: return false;
    }
}

}  // namespace

const char* FilterKindName(TFilterKind k) { return k <= fkRequired ? kKindNames[k] : ""; }
const char* FilterFieldName(TFilterField f) { return f <= ffEntireFileName ? kFieldNames[f] : ""; }
const char* FilterMatchName(TFilterMatch m) { return m <= fmSmaller ? kMatchNames[m] : ""; }
bool FilterKindFromName(const std::string& n, TFilterKind& out) { return fromName(kKindNames, n, out); }
bool FilterFieldFromName(const std::string& n, TFilterField& out) { return fromName(kFieldNames, n, out); }
bool FilterMatchFromName(const std::string& n, TFilterMatch& out) { return fromName(kMatchNames, n, out); }

// --- TFilterItem ---

void TFilterItem::ReadAttribute(const std::string& name, const std::string& value) {
    // Letter case is ignored for the attribute name but not for the kind, field and match values.
    // An unknown value leaves the member as it was; an unknown attribute is skipped.
    std::string n = LowerCase(name);
    if (n == "kind")
        FilterKindFromName(value, Kind);
    else if (n == "field")
        FilterFieldFromName(value, Field);
    else if (n == "match")
        FilterMatchFromName(value, Match);
    else if (n == "value")
        Value = value;
}

void TFilterItem::ReadFromTag(const TTag& tag) {
    for (int i = 0; i < tag.Count(); ++i) {
        const TAttr* a = tag.GetAttr(i);
        if (a) ReadAttribute(a->Name, a->Value);
    }
}

void TFilterItem::Assign(const TFilterItem& other) {
    EditState = other.EditState;
    Kind = other.Kind;
    Field = other.Field;
    Match = other.Match;
    Value = other.Value;
}

std::string TFilterItem::ElementText() const {
    // Values are written without escaping (the reader decodes nothing); a value with a
    // double quote goes between single quotes instead.
    char q = '"';
    // The value say "hi" is written as 'say "hi"'. With both quote characters in it, neither
    // delimiter would work, hence the exception.
    if (Value.find('"') != std::string::npos) {
        if (Value.find('\'') != std::string::npos)
            throw std::runtime_error("Filter value holds both quote characters: " + Value);
        q = '\'';
    }
    return std::string("<filteritem kind=\"") + FilterKindName(Kind) + "\" field=\"" +
           FilterFieldName(Field) + "\" match=\"" + FilterMatchName(Match) + "\" value=" + q + Value + q +
           "></filteritem>";
}

// --- TURLData ---

EvalFilters::TURLData::TURLData(const std::string& url) {
    TUrlParts p = SplitUrl(url);
    Protocol = p.Protocol;
    Host = p.Host;
    Path = p.Path;
    FileName = p.FileName;
    Extension = p.Extension;
    Query = p.Query;
    size_t start = 0;
    // Empty segments are dropped: "/a//b/" gives a and b. After a last segment without "/", start
    // lies past the end and the loop stops.
    while (start < Path.size()) {
        size_t end = Path.find('/', start);
        if (end == std::string::npos) end = Path.size();
        if (end > start) Folders.push_back(Path.substr(start, end - start));
        start = end + 1;
    }
}

// --- TFilterList ---

TFilterList::TFilterList() = default;
TFilterList::~TFilterList() = default;

// An index out of range gives nullptr instead of an exception. The list keeps ownership of the
// item.
TFilterItem* TFilterList::GetItem(int index) const {
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

TFilterItem* TFilterList::Add(std::unique_ptr<TFilterItem> item) {
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

TFilterItem* TFilterList::Add(TFilterKind kind, TFilterField field, TFilterMatch match,
                              const std::string& value) {
    auto item = std::make_unique<TFilterItem>();
    item->Kind = kind;
    item->Field = field;
    item->Match = match;
    item->Value = value;
    return Add(std::move(item));
}

// An index out of range is ignored. Later rules move down one, so numbers in Expression may then
// mean other rules and Program no longer fits.
void TFilterList::Delete(int index) {
    if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

void TFilterList::Clear() { FItems.clear(); }

// Gives the highest number an expression may use, so it must skip the same rules as
// RunFilterProgram does when gathering results.
int TFilterList::CountedRules() const {
    int n = 0;
    for (const auto& it : FItems)
        if (it->EditState != esDeleted) ++n;
    return n;
}

void TFilterList::Prepare() {
    // Deleted rules are never asked, so they do not move the filters to the header.
    HasHeaderFields = false;
    for (const auto& it : FItems)
        if (it->EditState != esDeleted && (it->Field == ffMimeType || it->Field == ffSize))
            HasHeaderFields = true;
    // Comes last because it may throw; HasHeaderFields is then already up to date.
    CompileFilterExpression();
}

void TFilterList::CompileFilterExpression() {
    Program.clear();
    FCompileFailed = false;
    FCompileError.clear();
    // Leaves Program empty without marking a failure. In advanced mode an empty Program makes
    // RunFilterProgram return false, so an empty expression accepts nothing while a rule counts.
    if (!AdvancedFiltering || Expression.empty()) return;
    if (!FLog)
        FLog = std::make_unique<TLog>(LogFileName.empty() ? plat::ProgramFolder("vantrel") + "/filterlog.log"
                                                          : LogFileName);
    try {
        Program = CompileExpression(Expression, CountedRules(), FLog.get());
    } catch (const EExpressionError& e) {
        // Never keep a half-built program: it would be run on a short stack.
        Program.clear();
        FCompileFailed = true;
        FCompileError = e.what();
        throw;
    }
}

void TFilterList::AddFromTag(const TTag& tag) {
    auto item = std::make_unique<TFilterItem>();
    item->ReadFromTag(tag);
    Add(std::move(item));
}

void TFilterList::WriteItems(std::string& out) const {
    std::string error;
    for (const auto& it : FItems) {
        // One rule that cannot be written does not stop the rest: out still gets the others, and
        // the last error is thrown after the loop.
        try {
            out += it->ElementText() + "\r\n";
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) throw std::runtime_error(error);
}

// --- evaluation ---

bool TestFilterItem(const TFilterItem& item, const EvalFilters::TURLData& url, const std::string& mimeType,
                    int sizeKB) {
    bool r = false;
    if (item.Field == ffSize) {
        // A value that is no number counts as 0. Contains and NotContains give true for a size,
        // whereas a text field gives false for a match that does not apply to it.
        int v = StrToIntOrZero(item.Value);
        switch (item.Match) {
        case fmEqual: r = sizeKB == v; break;
        case fmNotEqual: r = sizeKB != v; break;
        case fmLarger: r = sizeKB > v; break;
        case fmSmaller: r = sizeKB < v; break;
        default: r = true; break;
        }
        return r;
    }
    std::string value = LowerCase(item.Value);
    if (item.Field == ffFolder) {
        // Both sides lower-cased, for every match.
        bool any = false;
        // Folders are tested one at a time, so Equal "img" matches "/a/img/" but not "/images/".
        // The Not forms hold when no folder matches, which includes a URL without folders.
        for (const auto& f : url.Folders) {
            std::string lf = LowerCase(f);
            if (item.Match == fmEqual || item.Match == fmNotEqual)
                any = any || lf == value;
            else
                any = any || lf.find(value) != std::string::npos;
        }
        switch (item.Match) {
        case fmEqual:
        case fmContains: return any;
        case fmNotEqual:
        case fmNotContains: return !any;
        default: return false;
        }
    }
    std::string text;
    switch (item.Field) {
    case ffFile: text = url.FileName; break;
    case ffExtension: text = url.Extension; break;
    case ffPath: text = url.Path; break;
    case ffServer: text = url.Host; break;
    case ffQuery: text = url.Query; break;
    case ffMimeType: text = mediaType(mimeType); break;
    case ffEntirePath:
        text = url.Protocol + "://" + url.Host + url.Path + withExtension(url.FileName, url.Extension);
        break;
    case ffEntireFileName: text = withExtension(url.FileName, url.Extension); break;
    default: break;
    }
    r = textMatch(item.Match, LowerCase(text), value);
    if (item.Field == ffExtension) {
        // Extension rules never count against a page.
        bool page = isPageType(mimeType);
        // For a page the extension itself no longer matters: Exclude gives false and the other
        // kinds give true. A Required rule for "jpg" thus lets text/html pass but still stops a
        // png file sent as image/png.
        if (item.Kind == fkExclude) return r && !page;
        return r || page;
    }
    return r;
}

bool RunFilterProgram(const TFilterList& list, const EvalFilters::TURLData& url, const std::string& mimeType,
                      int sizeKB) {
    // Deleted rules leave no gap: with A, B (deleted) and C, number 2 is C. Results go in without
    // regard to Include or Exclude, so the expression itself has to say "not" to keep something
    // out.
    std::vector<bool> results;
    for (int i = 0; i < list.Count(); ++i) {
        const TFilterItem* it = list.GetItem(i);
        if (it->EditState != esDeleted) results.push_back(TestFilterItem(*it, url, mimeType, sizeKB));
    }
    std::vector<bool> stack;
    for (const auto& e : list.Program) {
        switch (e.Op) {
        case eoOperand:
            // Rules deleted since the compile make results shorter; a number that no longer exists
            // refuses the URL.
            if (e.Operand < 1 || e.Operand > static_cast<int>(results.size())) return false;
            stack.push_back(results[static_cast<size_t>(e.Operand - 1)]);
            break;
        case eoNot:
            if (stack.empty()) return false;
            stack.back() = !stack.back();
            break;
        default: {
            // A malformed program (short stack) rejects rather than reading past it.
            if (stack.size() < 2) return false;
            // Must be bool, not auto: back() of a vector<bool> returns a proxy, which pop_back
            // would leave dangling.
            bool b = stack.back();
            stack.pop_back();
            bool a = stack.back();
            stack.back() = e.Op == eoAnd ? (a && b) : e.Op == eoOr ? (a || b) : (a != b);
            break;
        }
        }
    }
    return !stack.empty() && stack.back();
}

bool FilterAccepts(const TFilterList& list, const std::string& url, const std::string& mimeType, int sizeKB) {
    // No counted rules (none at all, or all deleted in the editor): everything is taken.
    if (list.CountedRules() == 0) return true;
    EvalFilters::TURLData data(url);
    if (list.AdvancedFiltering) return RunFilterProgram(list, data, mimeType, sizeKB);
    bool result = false, first = true;
    for (int i = 0; i < list.Count(); ++i) {
        const TFilterItem* it = list.GetItem(i);
        if (it->EditState == esDeleted) continue;
        bool t = TestFilterItem(*it, data, mimeType, sizeKB);
        // The first counted rule sets the starting value, so a list that opens with Exclude takes
        // whatever that rule does not match. After that the order matters: if Include, Exclude and
        // Include all match, the result goes true, false, true, so a later Include brings back
        // what an earlier Exclude dropped.
        if (first) {
            result = it->Kind == fkExclude ? !t : t;
            first = false;
        } else if (it->Kind == fkInclude) {
            result = result || t;
        } else if (it->Kind == fkExclude) {
            result = result && !t;
        } else {
            result = result && t;
        }
    }
    return result;
}

// The parser keeps a reference to expression, which is enough as it lives just for this call. A
// null log turns logging off.
TEvalList CompileExpression(const std::string& expression, int ruleCount, TLog* log) {
    return Parser(expression, ruleCount).Run(log);
}
