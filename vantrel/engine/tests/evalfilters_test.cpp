/*
 * Checks how a list of rules decides whether a URL, with its MIME type and size, is accepted,
 * first one rule at a time and then as whole lists. Rules go in through Add, Prepare turns the
 * current state of the list into what the decision needs, and FilterAccepts gives the verdict, so
 * a changed rule state or Expression counts after another Prepare. In plain mode the rules act in
 * list order; with AdvancedFiltering set, Expression is compiled into a postfix Program. Further
 * tests call the compiler and the evaluator directly, read the log of compiled steps, and send
 * rules through their stored text form and back.
 */
#include "vantrel/engine/crawl/EvalFilters.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/html/ParseHTML.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace {

// Fields stand in the order of the arguments of TFilterList::Add, so a table row can write a rule
// as a plain brace list. The value is text even for a Size rule, as in "100".
struct RuleSpec {
    TFilterKind kind;
    TFilterField field;
    TFilterMatch match;
    const char* value;
};

// Appends and leaves Prepare to the caller. The order of the rules matters twice: plain mode
// applies them in this order, and expressions refer to them by number, the first being 1.
void fill(TFilterList& list, std::initializer_list<RuleSpec> rules) {
    for (const auto& r : rules) list.Add(r.kind, r.field, r.match, r.value);
}

// --- single rules -------------------------------------------------------------

struct ItemRow {
    // Becomes the last part of the test name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char* name;
    RuleSpec rule;
    const char* url;
    const char* mime;
    // Compared as a number with the value of a Size rule: 50 against "100" meets fmSmaller, 200
    // does not.
    int sizeKB;
    bool want;
};

class FilterItemTest : public testing::TestWithParam<ItemRow> {};

// With a single rule the verdict shows what its kind does on its own. A matching Exclude rejects
// and otherwise the URL stays accepted; an Include that does not match rejects. The extension rows
// show an exception for pages: a text/html item stays accepted even if its extension is excluded
// or not the included one.
TEST_P(FilterItemTest, Accepts) {
    const auto& r = GetParam();
    TFilterList list;
    fill(list, {r.rule});
    list.Prepare();
    EXPECT_EQ(FilterAccepts(list, r.url, r.mime, r.sizeKB), r.want);
}

// The zip rows share one rule and differ in URL and type: application/zip is rejected, while an
// empty type or text/html is accepted, whatever the letter case or charset suffix. A Size value
// that is no number counts as 0, so size 1 is larger than "lots". Comparisons that make no sense
// for a field have fixed results: Contains on Size is true, Larger on a text field is false. File
// drops just the last extension, so f.x.html gives "f.x", and EntirePath leaves out the query.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterItemTest,
    testing::Values(
        ItemRow{"ExcludeZip",
                {fkExclude, ffExtension, fmEqual, "zip"},
                "http://h/a.zip",
                "application/zip",
                0,
                false},
        ItemRow{"ExcludeZipKeepsPage",
                {fkExclude, ffExtension, fmEqual, "zip"},
                "http://h/a.html",
                "application/zip",
                0,
                true},
        ItemRow{
            "ExcludeZipUnknownType", {fkExclude, ffExtension, fmEqual, "zip"}, "http://h/a.zip", "", 0, true},
        ItemRow{"ExcludeZipHtmlType",
                {fkExclude, ffExtension, fmEqual, "zip"},
                "http://h/a.zip",
                "text/html",
                0,
                true},
        ItemRow{"ExcludeZipHtmlWithCharset",
                {fkExclude, ffExtension, fmEqual, "zip"},
                "http://h/a.zip",
                "Text/HTML; charset=utf-8",
                0,
                true},
        ItemRow{"IncludeExtensionPageAlwaysIn",
                {fkInclude, ffExtension, fmEqual, "gif"},
                "http://h/a.asp",
                "text/html",
                0,
                true},
        ItemRow{"SizeSmallerAccepts",
                {fkRequired, ffSize, fmSmaller, "100"},
                "http://h/a.gif",
                "image/gif",
                50,
                true},
        ItemRow{"SizeSmallerRejects",
                {fkRequired, ffSize, fmSmaller, "100"},
                "http://h/a.gif",
                "image/gif",
                200,
                false},
        ItemRow{"SizeZeroAccepts", {fkRequired, ffSize, fmSmaller, "100"}, "http://h/a.gif", "", 0, true},
        ItemRow{"SizeBadValueIsZero", {fkInclude, ffSize, fmLarger, "lots"}, "http://h/a.gif", "", 1, true},
        ItemRow{
            "SizeContainsAlwaysTrue", {fkInclude, ffSize, fmContains, "5"}, "http://h/a.gif", "", 1, true},
        ItemRow{"MimeContainsImage",
                {fkInclude, ffMimeType, fmContains, "image"},
                "http://h/a.gif",
                "image/gif",
                1,
                true},
        ItemRow{"MimeContainsRejectsHtml",
                {fkInclude, ffMimeType, fmContains, "image"},
                "http://h/a.html",
                "text/html",
                1,
                false},
        ItemRow{"MimeEqualIgnoresParameters",
                {fkInclude, ffMimeType, fmEqual, "text/html"},
                "http://h/a",
                "text/html; charset=utf-8",
                1,
                true},
        ItemRow{
            "ServerIgnoresCase", {fkInclude, ffServer, fmEqual, "WWW.H.K"}, "http://www.h.k/a", "", 0, true},
        ItemRow{"TextLargerNeverMatches", {fkInclude, ffFile, fmLarger, "a"}, "http://h/b.gif", "", 0, false},
        ItemRow{
            "FileWithoutExtension", {fkInclude, ffFile, fmEqual, "f.x"}, "http://h/d/f.x.html", "", 0, true},
        ItemRow{"PathFolders", {fkInclude, ffPath, fmEqual, "/a/b/"}, "http://h/a/b/x.gif", "", 0, true},
        ItemRow{"QueryContains", {fkInclude, ffQuery, fmContains, "id="}, "http://h/p.asp?ID=3", "", 0, true},
        ItemRow{"EntirePath",
                {fkInclude, ffEntirePath, fmEqual, "http://h/d/x.gif"},
                "http://h/d/x.gif?q=1",
                "",
                0,
                true},
        ItemRow{"EntirePathOfFolder",
                {fkInclude, ffEntirePath, fmEqual, "http://h/d/"},
                "http://h/d/",
                "",
                0,
                true},
        ItemRow{"EntireFileName",
                {fkInclude, ffEntireFileName, fmNotEqual, "x.gif"},
                "http://h/d/X.GIF",
                "",
                0,
                false},
        ItemRow{"FolderEqual", {fkInclude, ffFolder, fmEqual, "TMP"}, "http://h/a/tmp/x.gif", "", 0, true},
        ItemRow{
            "FolderNotEqual", {fkInclude, ffFolder, fmNotEqual, "tmp"}, "http://h/a/tmp/x.gif", "", 0, false},
        // Both sides of Folder Contains compare in lower case.
        ItemRow{"FolderContainsMixedCase",
                {fkInclude, ffFolder, fmContains, "Temp"},
                "http://h/MyTemp/x.gif",
                "",
                0,
                true},
        ItemRow{"FolderNotContains",
                {fkInclude, ffFolder, fmNotContains, "temp"},
                "http://h/MyTEMP/x.gif",
                "",
                0,
                false},
        ItemRow{"FolderLargerNever", {fkInclude, ffFolder, fmLarger, "a"}, "http://h/b/x.gif", "", 0, false}),
    [](const testing::TestParamInfo<ItemRow>& i) { return std::string(i.param.name); });

// --- lists in plain mode --------------------------------------------------------

TEST(PlainMode, OrderOfRulesMatters) {
    TFilterList list;
    // The Include accepts server h and the later Exclude takes folder tmp out again. So /a/x.gif
    // passes, /tmp/x.gif is accepted by the first rule and then rejected by the second, and server
    // k fails at the first rule.
    fill(list, {{fkInclude, ffServer, fmEqual, "h"}, {fkExclude, ffFolder, fmEqual, "tmp"}});
    list.Prepare();
    // Server and Folder can both be read from the URL, so no rule here needs header data.
    EXPECT_FALSE(list.HasHeaderFields);
    EXPECT_TRUE(FilterAccepts(list, "http://h/a/x.gif", "", 0));
    EXPECT_FALSE(FilterAccepts(list, "http://h/tmp/x.gif", "", 0));
    EXPECT_FALSE(FilterAccepts(list, "http://k/a/x.gif", "", 0));

    TFilterList reversed;
    // Same rules, other order: /tmp/x.gif is rejected first, then the Include matches server h and
    // accepts it again. The later matching rule wins.
    fill(reversed, {{fkExclude, ffFolder, fmEqual, "tmp"}, {fkInclude, ffServer, fmEqual, "h"}});
    reversed.Prepare();
    EXPECT_TRUE(FilterAccepts(reversed, "http://h/tmp/x.gif", "", 0));
}

TEST(PlainMode, NoCountedRulesAcceptsEverything) {
    TFilterList empty;
    empty.Prepare();
    EXPECT_TRUE(FilterAccepts(empty, "http://h/x", "", 0));
    // Advanced mode with no rules accepts as well, although no expression is set. With one counted
    // rule the same missing expression rejects, as EmptyExpressionRejectsAndProgramIsEmpty shows.
    empty.AdvancedFiltering = true;
    empty.Prepare();
    EXPECT_TRUE(FilterAccepts(empty, "http://h/x", "", 0));

    // Every rule deleted in the editor: the same as no rules (not "reject all").
    TFilterList deleted;
    // Either rule would reject the URL below if it still counted: its server is not "nothing", and
    // 500 is not smaller than 1.
    fill(deleted, {{fkInclude, ffServer, fmEqual, "nothing"}, {fkRequired, ffSize, fmSmaller, "1"}});
    // Deleting is a mark on the item. The item stays in the list and in Count(), so the loop bound
    // does not change while it runs.
    for (int i = 0; i < deleted.Count(); ++i) deleted.GetItem(i)->EditState = esDeleted;
    deleted.Prepare();
    // The Size rule alone would set this flag; a deleted rule must not.
    EXPECT_FALSE(deleted.HasHeaderFields);
    EXPECT_TRUE(FilterAccepts(deleted, "http://h/x", "", 500));
}

TEST(PlainMode, DeletedRulesAreSkippedAndRenumbered) {
    TFilterList list;
    fill(list, {{fkInclude, ffServer, fmEqual, "gone"}, {fkInclude, ffServer, fmEqual, "h"}});
    // The mark has to be set before Prepare, which numbers the rules that are left. Item 1 then
    // becomes filter 1 in the expression, and its esAdded state does not keep it from counting.
    list.GetItem(0)->EditState = esDeleted;
    list.GetItem(1)->EditState = esAdded;
    list.AdvancedFiltering = true;
    list.Expression = "1";
    list.Prepare();
    EXPECT_TRUE(FilterAccepts(list, "http://h/x", "", 0));
    // Two items are stored but one counts, so filter 2 is undeclared and Prepare must throw.
    list.Expression = "2";
    EXPECT_THROW(list.Prepare(), EExpressionError);
}

// --- advanced mode ----------------------------------------------------------------

// Three rules whose results for "http://h/a/x.gif" are set by the row: a rule that
// matches tests Server = h, one that does not tests Server = nothing.
struct ExprRow {
    const char* name;
    const char* expr;
    // Wanted results of filters 1, 2 and 3. All three rules are added even if the expression names
    // fewer.
    bool r1, r2, r3;
    bool want;
};

class ExpressionTest : public testing::TestWithParam<ExprRow> {};

TEST_P(ExpressionTest, Evaluates) {
    const auto& r = GetParam();
    // Declared before the list and so destroyed after it: the folder outlives the list that logs
    // into it.
    QTemporaryDir dir;
    TFilterList list;
    // Must be set before Prepare, which writes the compiled steps to the log. Left unset, the log
    // goes to the program folder.
    list.LogFileName = dir.path().toStdString() + "/filterlog.log";
    for (bool b : {r.r1, r.r2, r.r3}) list.Add(fkInclude, ffServer, fmEqual, b ? "h" : "nothing");
    list.AdvancedFiltering = true;
    list.Expression = r.expr;
    list.Prepare();
    // A list whose expression failed to compile rejects too, so without this check a row that
    // wants false could pass for the wrong reason.
    EXPECT_FALSE(list.CompileFailed());
    EXPECT_EQ(FilterAccepts(list, "http://h/a/x.gif", "", 0), r.want);
}

// "1 or 2 and 3" with true, true, false pins the order: read left to right it is (1 or 2) and 3,
// which is false, while a stronger "and" would give true. In Nested, (1 or 2) is true, but (3 or
// not 2) is false or false, so the whole is false. The blank after \x01 in the control character
// row is needed, since the compiler would otherwise read \x012 as a single character.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionTest,
    testing::Values(ExprRow{"AndOfBracket", "1 and (2 or 3)", false, true, true, false},
                    ExprRow{"LeftToRight", "1 or 2 and 3", true, true, false, false},
                    ExprRow{"NotTrue", "not 1", true, false, false, false},
                    ExprRow{"NotFalse", "NOT 1", false, false, false, true},
                    ExprRow{"Xor", "1 xor 2", true, true, false, false},
                    ExprRow{"XorDiffer", "1 XOR 3", true, true, false, true},
                    ExprRow{"NoBlanks", "(1)or(2)", false, true, false, true},
                    ExprRow{"NotOfBracket", "not(1 and 2)", true, true, false, false},
                    ExprRow{"DoubleNot", "not not 3", false, false, true, true},
                    ExprRow{"ControlCharsAreBlanks", "\t1\r\nand\x01 2", true, true, false, true},
                    ExprRow{"Nested", "((1 or 2) and (3 or not 2))", false, true, false, false}),
    [](const testing::TestParamInfo<ExprRow>& i) { return std::string(i.param.name); });

TEST(AdvancedMode, EmptyExpressionRejectsAndProgramIsEmpty) {
    TFilterList list;
    fill(list, {{fkInclude, ffServer, fmEqual, "h"}});
    list.AdvancedFiltering = true;
    // An expression that was never set is no error: Prepare returns normally, leaves no program,
    // and the list rejects. An expression made of blanks does throw, see the Blank row of the
    // compile errors.
    list.Prepare();
    EXPECT_TRUE(list.Program.empty());
    EXPECT_FALSE(list.CompileFailed());
    EXPECT_FALSE(FilterAccepts(list, "http://h/x", "", 0));
}

TEST(AdvancedMode, HeaderFieldsAreFound) {
    TFilterList list;
    // Size cannot be read from the URL, unlike Server and Folder, so one such rule is enough to
    // set the flag.
    fill(list, {{fkRequired, ffSize, fmSmaller, "100"}});
    list.Prepare();
    EXPECT_TRUE(list.HasHeaderFields);
}

// --- compile errors ------------------------------------------------------------------

struct ErrRow {
    const char* name;
    const char* expr;
    const char* message;
    // Counts characters from 1. In "1 or 3" the unknown filter 3 stands at 6; an operand missing
    // at the end is reported one past the text, so the five characters of "1 and" give 6.
    int position;
};

class CompileErrorTest : public testing::TestWithParam<ErrRow> {};

TEST_P(CompileErrorTest, ReportsWithPosition) {
    const auto& r = GetParam();
    QTemporaryDir dir;
    TFilterList list;
    list.LogFileName = dir.path().toStdString() + "/filterlog.log";
    // Two rules make 1 and 2 valid and 3 the first number out of range.
    fill(list, {{fkInclude, ffServer, fmEqual, "h"}, {fkInclude, ffFile, fmEqual, "x"}});
    list.AdvancedFiltering = true;
    list.Expression = r.expr;
    try {
        list.Prepare();
        // Records a failure without leaving the test, so the checks after the catch block still
        // run.
        ADD_FAILURE() << "no error for " << r.expr;
    } catch (const EExpressionError& e) {
        EXPECT_EQ(std::string(e.what()), r.message);
        EXPECT_EQ(e.Position, r.position);
    }
    // Nothing half-built is kept, and the list rejects instead of guessing.
    EXPECT_TRUE(list.Program.empty());
    // The exception is gone once caught, so the list itself keeps the failure and its message for
    // later callers.
    EXPECT_TRUE(list.CompileFailed());
    EXPECT_EQ(list.CompileError(), r.message);
    // The URL is on server h and matches rule 1, so the rejection comes from the failed compile
    // and not from the rules.
    EXPECT_FALSE(FilterAccepts(list, "http://h/x.gif", "", 0));
}

// The position is where the offending item starts: an unclosed bracket is reported at the opening
// one, an extra closing bracket at itself. An operator that is not a word, or a number in its
// place, is named as empty text in the message. A number too large to convert has its own message,
// different from that of an undeclared filter.
INSTANTIATE_TEST_SUITE_P(Table, CompileErrorTest,
                         testing::Values(ErrRow{"MissingOperand", "1 and", "Syntax error in expression", 6},
                                         ErrRow{"Blank", "   ", "Syntax error in expression", 4},
                                         ErrRow{"Zero", "0", "Undeclared filter: \"0\"", 1},
                                         ErrRow{"TooHigh", "1 or 3", "Undeclared filter: \"3\"", 6},
                                         ErrRow{"Ampersand", "1 & 2", "Unknown operator: \"\"", 3},
                                         ErrRow{"WordOperator", "1 foo 2", "Unknown operator: \"foo\"", 3},
                                         ErrRow{"TwoNumbers", "1 2", "Unknown operator: \"\"", 3},
                                         ErrRow{"OpenBracket", "(1 and 2", "Brackets do not match", 1},
                                         ErrRow{"ExtraClose", "1 and 2) or 1", "Brackets do not match", 8},
                                         ErrRow{"WordOperand", "foo and 1", "Syntax error in expression", 1},
                                         ErrRow{"UnknownItem", "1 and #x y",
                                                "Unknown item in expression \"#x\"", 7},
                                         ErrRow{"NumberTooLarge", "99999999999",
                                                "Error converting expression: \"99999999999\"", 1},
                                         ErrRow{"EmptyBrackets", "()", "Unknown item in expression \")\"", 2},
                                         ErrRow{"NotAlone", "not", "Syntax error in expression", 4}),
                         [](const testing::TestParamInfo<ErrRow>& i) { return std::string(i.param.name); });

TEST(CompileErrors, DeepNestingIsRefusedNotCrashed) {
    // Input this deep must end in an exception and not use up the call stack.
    std::string deep(100000, '(');
    EXPECT_THROW(CompileExpression(deep + "1", 1, nullptr), EExpressionError);
    std::string nots;
    // A run of "not" nests without any bracket, so the limit has to hold for it too.
    for (int i = 0; i < 50000; ++i) nots += "not ";
    EXPECT_THROW(CompileExpression(nots + "1", 1, nullptr), EExpressionError);
    // One level below the limit still compiles. Brackets leave no step of their own, so the
    // program is just the one operand.
    std::string ok = std::string(kMaxFilterNesting - 1, '(') + "1" + std::string(kMaxFilterNesting - 1, ')');
    EXPECT_EQ(CompileExpression(ok, 1, nullptr).size(), 1u);
}

// Programs are put in by hand, without Prepare, to reach states that a successful compile does not
// leave behind. The evaluator must give false for them and not read outside its stack or the rule
// list.
TEST(Evaluator, ShortStackHasADefinedResult) {
    TFilterList list;
    fill(list, {{fkInclude, ffServer, fmEqual, "h"}});
    list.AdvancedFiltering = true;
    EvalFilters::TURLData url("http://h/x");
    // "And" finds one value where it needs two; the next program has a "not" with no value at all.
    list.Program = {{eoOperand, 1}, {eoAnd, 0}};
    EXPECT_FALSE(RunFilterProgram(list, url, "", 0));
    list.Program = {{eoNot, 0}};
    EXPECT_FALSE(RunFilterProgram(list, url, "", 0));
    // Operand numbers start at 1 and the list has one rule, so 7 points past its end.
    list.Program = {{eoOperand, 7}};
    EXPECT_FALSE(RunFilterProgram(list, url, "", 0));
    // The counterpart that must succeed: it shows that the false results above come from the
    // broken programs, not from the rule or the URL.
    list.Program = {{eoOperand, 1}};
    EXPECT_TRUE(RunFilterProgram(list, url, "", 0));
}

// --- filterlog.log -------------------------------------------------------------------

std::string readFile(const std::string& path) {
    std::string s;
    plat::ReadWholeFile(path, s);
    return s;
}

TEST(FilterLog, EachCompileWritesItsProgram) {
    QTemporaryDir dir;
    std::string log = dir.path().toStdString() + "/filterlog.log";
    // Text from an earlier run. It is missing from the log expected below, so the first compile of
    // a list replaces the file.
    ASSERT_TRUE(plat::AtomicWriteFile(log, "old run\r\n"));
    TFilterList list;
    list.LogFileName = log;
    fill(list, {{fkInclude, ffServer, fmEqual, "h"},
                {fkInclude, ffFile, fmEqual, "x"},
                {fkInclude, ffFile, fmEqual, "y"}});
    list.AdvancedFiltering = true;
    list.Expression = "1 and (2 or not 3)";
    list.Prepare();
    // Operands come before their operator: 1, 2 and 3 are pushed, Not turns 3 round, Or joins that
    // with 2, And joins the result with 1. The number is used by operands alone; operators carry
    // 0.
    EXPECT_EQ(list.Program,
              (TEvalList{{eoOperand, 1}, {eoOperand, 2}, {eoOperand, 3}, {eoNot, 0}, {eoOr, 0}, {eoAnd, 0}}));
    EXPECT_EQ(readFile(log), "***************\r\nPush: 1\r\nPush: 2\r\nPush: 3\r\nNot\r\nOr\r\nAnd\r\n");

    // A later compile of the same list appends; a failing count check still logs its
    // steps, a parse error logs nothing.
    list.Expression = "foo xor 2";
    EXPECT_THROW(list.Prepare(), EExpressionError);
    list.Expression = "1 and";
    EXPECT_THROW(list.Prepare(), EExpressionError);
    EXPECT_EQ(readFile(log),
              "***************\r\nPush: 1\r\nPush: 2\r\nPush: 3\r\nNot\r\nOr\r\nAnd\r\n"
              "***************\r\nPush: 2\r\nXor\r\n");
}

TEST(FilterLog, DefaultsToTheProgramFolder) {
    TFilterList list;
    fill(list, {{fkInclude, ffServer, fmEqual, "h"}});
    list.AdvancedFiltering = true;
    list.Expression = "1";
    list.Prepare();
    // Asserted, because the next line would otherwise go through a null pointer.
    ASSERT_NE(list.Log(), nullptr);
    EXPECT_EQ(list.Log()->FileName(), plat::ProgramFolder("vantrel") + "/filterlog.log");
}

// --- stored form ------------------------------------------------------------------------

TEST(StoredForm, ElementLinesAndAttributes) {
    TFilterList list;
    fill(list, {{fkExclude, ffFolder, fmNotContains, "tmp"},
                {fkRequired, ffEntireFileName, fmEqual, "say \"hi\""}});
    std::string out;
    // The value with double quotes is written between single quotes, as the text has no escape for
    // them. Each element also gets its closing tag, which the reader needs to end up with no open
    // tags.
    list.WriteItems(out);
    EXPECT_EQ(
        out,
        "<filteritem kind=\"Exclude\" field=\"Folder\" match=\"NotContains\" value=\"tmp\"></filteritem>\r\n"
        "<filteritem kind=\"Required\" field=\"EntireFileName\" match=\"Equal\" value='say "
        "\"hi\"'></filteritem>\r\n");

    // With both kinds of quote inside, neither can enclose the value, so this item cannot be
    // written.
    list.Add(fkInclude, ffFile, fmEqual, "both \" and '");
    list.Add(fkInclude, ffFile, fmEqual, "after");
    // WriteItems appends to the string it gets, so the earlier output has to go first.
    out.clear();
    EXPECT_THROW(list.WriteItems(out), std::runtime_error);
    EXPECT_NE(out.find("value=\"after\""), std::string::npos);  // the others are still written

    TFilterItem item;
    // Attribute names ignore letter case, unlike the names of kinds, fields and matches in the
    // values. An unknown attribute, such as "other" below, changes nothing.
    item.ReadAttribute("KIND", "Required");
    item.ReadAttribute("field", "Size");
    item.ReadAttribute("match", "smaller");  // names compare exactly: left as it was
    item.ReadAttribute("value", "12");
    item.ReadAttribute("other", "x");
    EXPECT_EQ(item.Kind, fkRequired);
    EXPECT_EQ(item.Field, ffSize);
    EXPECT_EQ(item.Match, fmEqual);
    EXPECT_EQ(item.Value, "12");
    TFilterItem copy;
    item.EditState = esAdded;
    // Assign takes over the edit state along with the rule.
    copy.Assign(item);
    EXPECT_EQ(copy.EditState, esAdded);
    EXPECT_EQ(copy.Value, "12");
}

TEST(StoredForm, WrittenItemsReadBackThroughTheTokenizer) {
    TFilterList list;
    fill(list, {{fkExclude, ffFolder, fmNotContains, "tmp"},
                {fkRequired, ffSize, fmSmaller, "100"},
                {fkInclude, ffEntireFileName, fmEqual, "say \"hi\""}});
    // WriteItems adds to this text, so the rules end up inside the site element, and the parser
    // has to pick them out by tag name.
    std::string text = "<site name=\"x\">\r\n";
    list.WriteItems(text);
    text += "</site>\r\n";

    TFilterList back;
    TParseHTML parser;
    // Must be set before ParseString, which calls it as tags are completed. It holds references to
    // local variables, so they have to live until parsing is done.
    parser.OnTagDone = [&](TParseHTML*, TTag* tag) {
        if (tag->Name() == "filteritem") back.AddFromTag(*tag);
    };
    parser.ParseString(text);
    EXPECT_EQ(parser.OpenTags.Count(), 0);  // the site file reader refuses unclosed tags
    // Asserted so that the loop does not ask for items that were not read back.
    ASSERT_EQ(back.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.GetItem(i)->Kind, list.GetItem(i)->Kind) << i;
        EXPECT_EQ(back.GetItem(i)->Field, list.GetItem(i)->Field) << i;
        EXPECT_EQ(back.GetItem(i)->Match, list.GetItem(i)->Match) << i;
        EXPECT_EQ(back.GetItem(i)->Value, list.GetItem(i)->Value) << i;
    }
}

}  // namespace
