#pragma once
// URL filters: a site's rules that decide, per address, whether a file is
// downloaded. Plain mode combines the rules one after another by their kind;
// advanced mode compiles the user's boolean expression over rule numbers into a
// postfix program (logged to "filterlog.log") and runs it on a stack.
//
// Window-thread objects. The compiler and the evaluator never throw for bad input
// other than EExpressionError from Prepare/CompileFilterExpression.
#include "vantrel/engine/base/Log.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TTag;

enum TFilterKind : uint8_t { fkInclude = 0, fkExclude = 1, fkRequired = 2 };
enum TFilterField : uint8_t {
    ffFile = 0,
    ffExtension = 1,
    ffPath = 2,
    ffFolder = 3,
    ffServer = 4,
    ffQuery = 5,
    ffMimeType = 6,
    ffSize = 7,
    ffEntirePath = 8,
    ffEntireFileName = 9,
};
enum TFilterMatch : uint8_t {
    fmEqual = 0,
    fmNotEqual = 1,
    fmContains = 2,
    fmNotContains = 3,
    fmLarger = 4,
    fmSmaller = 5
};

// Stored names as written to and read from "Sites.dat".
const char* FilterKindName(TFilterKind k);
const char* FilterFieldName(TFilterField f);
const char* FilterMatchName(TFilterMatch m);
// Exact (case-sensitive) name → value; false when the name is unknown.
bool FilterKindFromName(const std::string& name, TFilterKind& out);
bool FilterFieldFromName(const std::string& name, TFilterField& out);
bool FilterMatchFromName(const std::string& name, TFilterMatch& out);

// Edit states of a rule while the site wizard edits a site.
enum : uint8_t { esSaved = 0, esAdded = 1, esDeleted = 2 };

class TFilterItem {
  public:
    uint8_t EditState = esSaved;  // esDeleted rules take no part in evaluation or numbering
    TFilterKind Kind = fkInclude;
    TFilterField Field = ffFile;
    TFilterMatch Match = fmEqual;
    std::string Value;  // compared without regard to letter case; for Size, kilobytes

    // Sets the fields from a FilterItem tag's "Kind", "Field", "Match" and "Value";
    // missing attributes and unknown names leave a field as it was.
    void ReadFromTag(const TTag& tag);
    // The same for one attribute (name compared without regard to letter case).
    void ReadAttribute(const std::string& name, const std::string& value);
    void Assign(const TFilterItem& other);
    // The rule's line in the site file (without line end). Throws std::runtime_error
    // for a value that holds both quote characters (it could not be read back).
    std::string ElementText() const;
};

// A compile error: message as shown to the user, and the 1-based position in the
// expression where it was found.
class EExpressionError : public std::runtime_error {
  public:
    EExpressionError(const std::string& msg, int position) : std::runtime_error(msg), Position(position) {}
    int Position;
};

namespace EvalFilters {
// An address split for filtering.
class TURLData {
  public:
    explicit TURLData(const std::string& url);
    std::string Protocol, Host, Path, FileName, Extension, Query;
    std::vector<std::string> Folders;  // the non-empty segments of Path
};
}  // namespace EvalFilters

enum TEvalOp : uint8_t { eoOperand = 0, eoNot = 1, eoAnd = 2, eoXor = 3, eoOr = 4 };
struct TEvalItem {
    TEvalOp Op = eoOperand;
    int Operand = 0;  // rule number (1-based among counted rules) for eoOperand
    bool operator==(const TEvalItem&) const = default;
};
using TEvalList = std::vector<TEvalItem>;

class TFilterList {
  public:
    TFilterList();
    ~TFilterList();
    TFilterList(const TFilterList&) = delete;
    TFilterList& operator=(const TFilterList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TFilterItem* GetItem(int index) const;  // nullptr when out of range
    TFilterItem* Add(std::unique_ptr<TFilterItem> item);
    TFilterItem* Add(TFilterKind kind, TFilterField field, TFilterMatch match, const std::string& value);
    void Delete(int index);
    void Clear();
    // Rules not in the deleted state.
    int CountedRules() const;

    bool AdvancedFiltering = false;
    std::string Expression;
    bool HasHeaderFields = false;  // some counted rule tests the MIME type or the size
    TEvalList Program;             // the compiled expression

    // Recomputes HasHeaderFields and compiles the expression; EExpressionError on a
    // compile error (the program is then empty and CompileFailed() is true).
    void Prepare();
    void CompileFilterExpression();
    // The last compile failed: advanced mode then rejects every address, and a
    // download should report CompileError() instead of running with the list.
    bool CompileFailed() const { return FCompileFailed; }
    const std::string& CompileError() const { return FCompileError; }

    void AddFromTag(const TTag& tag);
    // Appends every rule's line with CR LF. Lines that cannot be written are left
    // out and reported by a std::runtime_error after the others were written.
    void WriteItems(std::string& out) const;

    // The log of compiled programs; created at the first compile, kept for the
    // list's life. Its file is "filterlog.log" in the program folder unless
    // LogFileName is set before the first compile.
    std::string LogFileName;
    TLog* Log() const { return FLog.get(); }

  private:
    std::vector<std::unique_ptr<TFilterItem>> FItems;
    std::unique_ptr<TLog> FLog;
    bool FCompileFailed = false;
    std::string FCompileError;
};

// One rule against a split address.
bool TestFilterItem(const TFilterItem& item, const EvalFilters::TURLData& url, const std::string& mimeType,
                    int sizeKB);
// Runs the list's program; false for an empty or malformed program.
bool RunFilterProgram(const TFilterList& list, const EvalFilters::TURLData& url, const std::string& mimeType,
                      int sizeKB);
// The entry point: true when the file at url is to be downloaded.
bool FilterAccepts(const TFilterList& list, const std::string& url, const std::string& mimeType, int sizeKB);

// Compiles an expression over ruleCount rules into a postfix program. After the
// parse and before the final checks (one value left on the stack, brackets that
// match) the program is written to log when one is given. Throws EExpressionError.
// Nesting of brackets and "not" is limited to kMaxFilterNesting levels.
constexpr int kMaxFilterNesting = 200;
TEvalList CompileExpression(const std::string& expression, int ruleCount, TLog* log);
