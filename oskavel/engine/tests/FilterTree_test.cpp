/*
 * Checks filter trees from their text form to their decision: a text is read into a root node, the
 * root is evaluated against a fake object, and the tree is written back and described.
 * Table-driven tests cover the filter types row by row, and single tests cover tree order, limits
 * and caches. Dialog tests replace the real dialogs with a scripted runner, which is shared by all
 * nodes, so one script at a time may be installed. The threaded tests pin down who may evaluate a
 * node while it is being configured or tested elsewhere.
 */
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/engine/tests/FakeFilterObject.h"
#include "oskavel/engine/tests/FilterTreeText.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Dialogs answered by a script: the function sees and edits the values, and says OK.
struct ScriptedDialogs {
    explicit ScriptedDialogs(std::function<bool(CFilterDlgData&)> answer) {
        CFilterNode::SetDialogRunner([this, answer](QObject* parent, CFilterDlgData& d) {
            lastParent = parent;
            // Copied before the answer edits the values, so seen holds what the filter put into
            // the dialog, not what came out of it.
            seen = d;
            return answer(d);
        });
    }
    // The runner captured this object, so it has to be taken out before the object goes.
    ~ScriptedDialogs() { CFilterNode::SetDialogRunner(nullptr); }
    CFilterDlgData seen;
    QObject* lastParent = nullptr;
};

constexpr plat::TDateTime kFilterDate = 36951.0;  // the date in the rows' texts

struct EvalRow {
    const char* name;
    const char* filter;  // own text of the root's one child
    // A plain function pointer, which a lambda converts to only if it captures nothing; all that a
    // row changes must go through the parameter.
    void (*setup)(FakeObject&);
    bool passes;
};

class FilterEvaluate : public testing::TestWithParam<EvalRow> {};

TEST_P(FilterEvaluate, Decides) {
    auto root = TreeFromText(std::string("{") + GetParam().filter + "}");
    // An empty root passes everything, so a text that failed to parse would satisfy each row that
    // expects true. The count makes sure the filter under test is really there.
    ASSERT_EQ(root->GetChildCount(), 1);
    FakeObject object;
    GetParam().setup(object);
    std::string reason;
    EXPECT_EQ(root->Evaluate(&object, reason), GetParam().passes);
}

// Builds a row whose trailing arguments become the body of its setup. They may be several
// statements separated by semicolons, or nothing at all, in which case the cast keeps the unused
// parameter from causing a warning.
#define ROW(name, filter, passes, ...) \
    EvalRow {                          \
        name, filter,                  \
            [](FakeObject& o) {        \
                (void)o;               \
                __VA_ARGS__;           \
            },                         \
            passes                     \
    }

// The number before the first semicolon picks the filter type. Missing facts mostly pass, such as
// a length of 0 or no date, since they may become known later in the download. Size limits are
// strict on both sides: against 51200, a length of 51199 is smaller and 51200 is not. The time
// limit is inclusive: 20 seconds admits 20000 ms and refuses 20001. An older negative size reads
// as unsigned 32-bit, so -1 means 4294967295 and 4294967294 is still below it. With a depth number
// of 0 the filter tests for depth 1 exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterEvaluate,
    testing::Values(
        ROW("NoFilterChild", "0;", true), ROW("SmallerUnknownLength", "1;1,51200", true, o.length = 0),
        ROW("SmallerAtLimit", "1;1,51200", false, o.length = 51200),
        ROW("SmallerBelowLimit", "1;1,51200", true, o.length = 51199),
        ROW("LargerUnknownLengthPasses", "1;0,1000", true, o.length = 0),
        ROW("LargerAtLimit", "1;0,1000", false, o.length = 1000),
        ROW("LargerAbove", "1;0,1000", true, o.length = 1001),
        ROW("SmallerThan5Gb", "1;1,5368709120", true, o.length = 4294967296ull),
        ROW("LegacyNegativeIs4Gb", "1;1,-1", true, o.length = 4294967294ull),
        ROW("SinceWithoutDate", "2;0,36951.000000", true, o.hasDate = false),
        ROW("BeforeWithoutDate", "2;1,36951.000000", true, o.hasDate = false),
        ROW("SinceLater", "2;0,36951.000000", true, o.hasDate = true; o.lastModified = kFilterDate + 1),
        ROW("SinceEarlier", "2;0,36951.000000", false, o.hasDate = true; o.lastModified = kFilterDate - 1),
        ROW("BeforeEarlier", "2;1,36951.000000", true, o.hasDate = true; o.lastModified = kFilterDate - 1),
        ROW("BeforeSameDay", "2;1,36951.000000", false, o.hasDate = true; o.lastModified = kFilterDate),
        ROW("HtmlModeUnknownKind", "3;1", true, o.kind = KindUnknown),
        ROW("BinaryModeUnknownKind", "3;0", true, o.kind = KindUnknown),
        ROW("HtmlModeFlash", "3;1", false, o.kind = KindFlash),
        ROW("BinaryModeFlash", "3;0", true, o.kind = KindFlash),
        ROW("HtmlModeHtml", "3;1", true, o.kind = KindHtml),
        ROW("MimeSubstring", "4;text/html;image/png", true, o.mime = "text/htm"),
        ROW("MimeEmpty", "4;text/html;image/png", true, o.mime = ""),
        ROW("MimeOther", "4;text/html;image/png", false, o.mime = "image/gif"),
        ROW("MimeWithParametersAndCase", "4;text/html;image/png", true, o.mime = "Text/HTML; charset=UTF-8"),
        ROW("UrlExcludeRoot", "5;1;%root%", false, o.url = "http://www.example.org/x"),
        ROW("UrlExcludeRootElsewhere", "5;1;%root%", true, o.url = "http://other.org/x"),
        // "%root%" is the root's address as stored: only addresses that hold it whole pass.
        ROW("UrlRootIsTheRootsAddress", "5;0;%root%", true, o.rootUrl = "http://www.example.org/a/index.html";
            o.url = "http://www.example.org/a/index.html?x=1"),
        ROW("UrlRootIsNotItsFolder", "5;0;%root%", false, o.rootUrl = "http://www.example.org/a/index.html";
            o.url = "http://www.example.org/a/b/c.html"),
        ROW("UrlRootInCapitalsIsTheRoot", "5;0;%ROOT%", true, o.rootUrl = "http://host/a/";
            o.url = "http://host/a/b.html"),
        ROW("UrlRootComparesLetterCase", "5;0;%root%", false, o.rootUrl = "http://host/A/";
            o.url = "http://host/a/b.html"),
        // "%rootfolder%": the root and what is below its folder, also when the root is a page.
        ROW("UrlRootFolderOfAPageRoot", "5;0;%rootfolder%", true, o.rootUrl = "http://host/docs/index.html";
            o.url = "http://host/docs/sub/c.html"),
        ROW("UrlRootFolderAboveIt", "5;0;%rootfolder%", false, o.rootUrl = "http://host/docs/index.html";
            o.url = "http://host/out.html"),
        ROW("UrlRootFolderHoldingItElsewhere", "5;0;%rootfolder%", false, o.rootUrl = "http://host/docs/";
            o.url = "http://other/?from=http://host/docs/"),
        ROW("UrlRootFolderEndsBeforeTheQuery", "5;0;%rootfolder%", true,
            o.rootUrl = "http://host/d/a.cgi?p=/x/";
            o.url = "http://host/d/b.html"),
        ROW("UrlRootFolderOfAServerRoot", "5;0;%rootfolder%", true, o.rootUrl = "http://host";
            o.url = "http://host/a.html"),
        ROW("UrlRootFolderTheRootItself", "5;0;%rootfolder%", true, o.rootUrl = "http://host";
            o.url = "http://host"),
        ROW("UrlIncludeEmptyList", "5;0;", false),
        // The entry is lower-cased, the address compared as it is.
        ROW("UrlEntryInCapitalsMatchesSmallLetters", "5;0;CGI-bin", true, o.url = "http://h/cgi-bin/run"),
        ROW("UrlCapitalsInTheAddressDoNotMatch", "5;0;cgi-bin", false, o.url = "http://h/Cgi-Bin/run"),
        ROW("UrlExcludeComparesLetterCase", "5;1;cgi-bin", true, o.url = "http://h/CGI-BIN/run"),
        ROW("ExtIncludeUpperCase", "8;0;.jpg,.gif", true, o.plainPath = "/a/b.GIF"),
        ROW("ExtIncludeNoExtension", "8;0;.jpg,.gif", false, o.plainPath = "/a/b"),
        ROW("ExtIncludeDotInFolder", "8;0;.jpg,.gif", false, o.plainPath = "/a.b/c"),
        ROW("ExtExcludeNoExtension", "8;1;.jpg,.gif", true, o.plainPath = "/a/b"),
        ROW("ExtExcludeListed", "8;1;.jpg,.gif", false, o.plainPath = "/a/b.jpg"),
        ROW("ExtIncludeEmptyList", "8;0;", false, o.plainPath = "/a/b.jpg"),
        ROW("DepthLessThan2AtDepth0", "6;2;1", true, o.depth = 0),
        ROW("DepthLessThan2AtDepth1", "6;2;1", true, o.depth = 1),
        ROW("DepthLessThan2AtDepth2", "6;2;1", false, o.depth = 2),
        ROW("DepthRootLinksAtDepth1", "6;0;1", true, o.depth = 1),
        ROW("DepthRootLinksAtDepth0", "6;0;1", false, o.depth = 0),
        ROW("DepthRootLinksAtDepth2", "6;0;1", false, o.depth = 2),
        ROW("DepthNotRootLinksAtDepth1", "6;0;0", false, o.depth = 1),
        ROW("DepthNotRootLinksAtDepth2", "6;0;0", true, o.depth = 2),
        ROW("DepthGreaterThan2AtDepth3", "6;2;0", true, o.depth = 3),
        ROW("DepthGreaterThan2AtDepth2", "6;2;0", false, o.depth = 2),
        ROW("TimeAtLimit", "7;20", true, o.elapsedMs = 20000),
        ROW("TimeAbove", "7;20", false, o.elapsedMs = 20001),
        ROW("ServerCaseDiffers", "9;0;1", true, o.server = "WWW.Example.ORG"),
        ROW("ServerOther", "9;0;1", false, o.server = "other.org"),
        ROW("ServerHopsNoMoreThan1", "9;1;1", true, o.hops = 1),
        ROW("ServerHopsAbove1", "9;1;1", false, o.hops = 2),
        ROW("ServerHopsAtLeast2", "9;2;0", true, o.hops = 2),
        ROW("ServerHopsBelow2", "9;2;0", false, o.hops = 1),
        ROW("AgeRecent", "10;7", true, o.hasDate = true; o.lastModified = plat::Now() - 3),
        ROW("AgeOld", "10;7", false, o.hasDate = true; o.lastModified = plat::Now() - 10),
        ROW("AgeWithoutDate", "10;7", true, o.hasDate = false),
        ROW("KeywordNoBuffer", "11;0;download;0", true, o.kind = KindHtml),
        ROW("KeywordBinaryWithBuffer", "11;0;download;0", false, o.kind = KindBinary; o.Read("download")),
        ROW("KeywordIgnoreCaseCapitals", "11;0;DOWNLOAD;0", true, o.kind = KindHtml;
            o.Read("a download here")),
        ROW("KeywordMatchCaseMisses", "11;1;Download;0", false, o.kind = KindHtml; o.Read("a download here")),
        ROW("KeywordMissing", "11;0;download;0", false, o.kind = KindHtml; o.Read("nothing")),
        ROW("KeywordNotMissing", "11;0;download;1", true, o.kind = KindHtml; o.Read("nothing")),
        ROW("KeywordNotFound", "11;0;download;1", false, o.kind = KindHtml; o.Read("download"))),
    [](const testing::TestParamInfo<EvalRow>& i) { return std::string(i.param.name); });

TEST(FilterTree, EmptyRootPassesOnlyChildFailingGivesItsReason) {
    FakeObject object;
    object.length = 60000;
    std::string reason;
    EXPECT_TRUE(TreeFromText("")->Evaluate(&object, reason));
    EXPECT_EQ(reason, "");
    // A null object is accepted here because the empty root has no child that would look at it.
    EXPECT_TRUE(TreeFromText("")->Evaluate(nullptr, reason));
    EXPECT_FALSE(TreeFromText("{1;1,51200}")->Evaluate(&object, reason));
    // 60000 is not below 51200, so the only child fails. Evaluate puts "Filtered: " before the
    // bare reason that the node itself gives.
    EXPECT_EQ(reason, "Filtered: Too big.");
}

// The object is on another server, at depth 1 and binary. Of the two siblings the server test
// fails and the depth test passes, and one passing sibling is enough. Nested nodes must all pass
// along the way down, so the same depth test no longer helps once an HTML test hangs below it.
TEST(FilterTree, ChildrenAreAlternativesChainsAreConjunctions) {
    FakeObject object;
    object.server = "other.org";
    object.depth = 1;
    object.kind = KindBinary;
    std::string reason;
    // Either on the root's server or at depth 1.
    EXPECT_TRUE(TreeFromText("{9;0;1}{6;0;1}")->Evaluate(&object, reason));
    // Depth 1 and HTML: the chain fails at its second node, and the reason names it.
    EXPECT_FALSE(TreeFromText("{6;0;1{3;1}}")->Evaluate(&object, reason));
    EXPECT_EQ(reason, "Filtered: Binary object.");
}

TEST(FilterTree, SinceHandsItsDateToTheObject) {
    FakeObject object;
    object.hasDate = true;
    object.lastModified = kFilterDate + 5;
    std::string reason;
    EXPECT_TRUE(TreeFromText("{2;0,36951.000000}")->Evaluate(&object, reason));
    // The object receives the filter's own date, 36951, and not its last modified date of 36956.
    // Its field started at 0, so the first date offered is taken.
    EXPECT_DOUBLE_EQ(object.ifModifiedSince, kFilterDate);
}

// ---- own texts

struct TextRow {
    const char* name;
    const char* in;
    // Differs from the input where an older or untidy form is read and the current form is
    // written.
    const char* out;  // the tree written back
};

class FilterOwnText : public testing::TestWithParam<TextRow> {};

TEST_P(FilterOwnText, ReadsAndWritesBack) {
    auto root = TreeFromText(GetParam().in);
    EXPECT_EQ(root->ToText(), GetParam().out);
    // What the program writes reads back the same.
    EXPECT_EQ(TreeFromText(root->ToText())->ToText(), GetParam().out);
}

// Several rows show how doubtful input is settled. Only the empty entry after the last comma is
// dropped, so "a,,b," becomes "a,,b". A keyword may hold semicolons, because the last field is
// split off from the end: "a;b;0" gives the keyword "a;b" and the flag 0, while "word" without a
// flag gets 0. Siblings are written in the order of their descriptions, so "Links at a depth"
// comes before "Objects smaller". A type that cannot be read ends its list, and the valid sibling
// after it is lost too.
INSTANTIATE_TEST_SUITE_P(
    Types, FilterOwnText,
    testing::Values(TextRow{"NoFilter", "{0;}", "{0;}"}, TextRow{"Size", "{1;1,51200}", "{1;1,51200}"},
                    TextRow{"SizeAbove4Gb", "{1;0,107374182400}", "{1;0,107374182400}"},
                    TextRow{"SizeOlderNegative", "{1;0,-2147483648}", "{1;0,2147483648}"},
                    TextRow{"Date", "{2;0,36951.000000}", "{2;0,36951.000000}"},
                    TextRow{"DateWithTime", "{2;1,36951.250000}", "{2;1,36951.250000}"},
                    TextRow{"DateOlderCommaDecimal", "{2;1,36951,500000}", "{2;1,36951.500000}"},
                    TextRow{"ObjectType", "{3;1}", "{3;1}"}, TextRow{"ObjectTypeNoNumber", "{3;}", "{3;0}"},
                    TextRow{"Mime", "{4;text/html;image/gif}", "{4;text/html;image/gif}"},
                    TextRow{"Url", "{5;1;cgi-bin,%root%}", "{5;1;cgi-bin,%root%}"},
                    TextRow{"UrlOlderWithoutExclude", "{5;cgi-bin}", "{5;1;cgi-bin}"},
                    TextRow{"UrlTrailingComma", "{5;0;a,,b,}", "{5;0;a,,b}"},
                    TextRow{"Depth", "{6;2;1}", "{6;2;1}"}, TextRow{"DownloadTime", "{7;20}", "{7;20}"},
                    TextRow{"Extension", "{8;0;.jpg,.gif}", "{8;0;.jpg,.gif}"},
                    TextRow{"ServerDepth", "{9;0;1}", "{9;0;1}"}, TextRow{"Age", "{10;7}", "{10;7}"},
                    TextRow{"Keyword", "{11;0;download;0}", "{11;0;download;0}"},
                    TextRow{"KeywordTwoWordsNot", "{11;0;two words;1}", "{11;0;two words;1}"},
                    TextRow{"KeywordOlderForm", "{11;1;word}", "{11;1;word;0}"},
                    TextRow{"KeywordWithSemicolon", "{11;0;a;b;0}", "{11;0;a;b;0}"},
                    TextRow{"Nested", "{9;0;1{6;2;1}{8;1;.exe}}", "{9;0;1{6;2;1}{8;1;.exe}}"},
                    TextRow{"SiblingsInDescriptionOrder", "{1;1,100}{1;1,200}{6;2;1}",
                            "{6;2;1}{1;1,100}{1;1,200}"},
                    TextRow{"UnknownTypeEndsTheList", "{99;x}{9;0;1}", ""},
                    TextRow{"NoTypeNumberEndsTheList", "{x}{9;0;1}", ""}),
    [](const testing::TestParamInfo<TextRow>& i) { return std::string(i.param.name); });

TEST(FilterOwnText, ParsedValues) {
    auto root = TreeFromText("{11;0;two words;1}{11;1;word}");
    ASSERT_EQ(root->GetChildCount(), 2);
    auto* a = dynamic_cast<CKeywordFilter*>(root->GetChild(0));
    auto* b = dynamic_cast<CKeywordFilter*>(root->GetChild(1));
    ASSERT_TRUE(a && b);
    // Children are sorted by description, not by their place in the text, so the two are told
    // apart by keyword before their fields are checked.
    if (a->m_keyword != "two words") std::swap(a, b);
    EXPECT_EQ(a->m_matchCase, 0);
    EXPECT_EQ(a->m_keyword, "two words");
    EXPECT_EQ(a->m_not, 1);
    EXPECT_EQ(b->m_matchCase, 1);
    EXPECT_EQ(b->m_keyword, "word");
    EXPECT_EQ(b->m_not, 0);

    // A size text that does not parse keeps the node with both values 0.
    root = TreeFromText("{1;abc}");
    auto* size = dynamic_cast<CSizeFilter*>(root->GetChild(0));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->m_mode, 0);
    EXPECT_EQ(size->m_size, 0u);
}

// A filter text of many siblings, as a hostile profile or clipboard may hold: each child at
// its sorted place, equal descriptions with the later one first.
TEST(FilterOwnText, WideSiblingLists) {
    constexpr int kCount = 200000;
    std::string equal, distinct;
    for (int i = 0; i < kCount; ++i) {
        equal += "{3;1}";
        // 37 shares no factor with 200000, so i * 37 % kCount takes each value from 0 to 199999
        // once, in a scattered order. The largest product is 7399963, well within an int.
        distinct += "{1;1," + std::to_string(i * 37 % kCount) + "}";
    }
    CNoFilter root;
    ASSERT_TRUE(LoadFilterTree(root, equal));
    ASSERT_EQ(root.GetChildCount(), kCount);
    // All the children are alike here, so this shows that none was lost or altered; the order is
    // checked with the distinct sizes below.
    EXPECT_EQ(root.ToText(), equal);

    // Loads into the root that still holds the first list. The count afterwards also proves that
    // the old children were replaced and not added to.
    ASSERT_TRUE(LoadFilterTree(root, distinct));
    ASSERT_EQ(root.GetChildCount(), kCount);
    // Where in the text each child came from: i * 37 % kCount is unique, so its size says.
    std::vector<int> position(kCount);
    // Turns the formula round, from size back to place in the text: i = 1 wrote the size 37, so
    // position[37] is 1.
    for (int i = 0; i < kCount; ++i) position[static_cast<size_t>(i * 37 % kCount)] = i;
    const CSizeFilter* previous = nullptr;
    int checked = 0;
    for (const CTreeNode* child : root.GetChildren()) {
        const auto* size = dynamic_cast<const CSizeFilter*>(child);
        ASSERT_NE(size, nullptr);
        ASSERT_EQ(size->GetParent(), &root);
        if (previous) {
            // Compares the shown texts and not the sizes, since the tree sorts by text. Sizes are
            // rounded for display, so different ones can read the same: 51200 and 51201 both come
            // out as 50.0Kb, and then the place in the text decides.
            const std::string before = previous->GetText(), text = size->GetText();
            ASSERT_LE(before, text);
            if (before == text) {
                ASSERT_GT(position[previous->m_size], position[size->m_size]) << "the later one first";
            }
        }
        previous = size;
        ++checked;
    }
    EXPECT_EQ(checked, kCount);
}

TEST(FilterOwnText, DefaultTreeAndDeepText) {
    CNoFilter root;
    // An empty text is a success that yields the default filter, the links on the root's server.
    // It does not leave an empty root, which would let everything pass.
    EXPECT_TRUE(LoadFilterTree(root, ""));
    ASSERT_EQ(root.GetChildCount(), 1);
    auto* server = dynamic_cast<CServerDepthFilter*>(root.GetChild(0));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->m_n, 0);
    EXPECT_EQ(server->m_mode, 1);
    EXPECT_EQ(root.ToText(), "{9;0;1}");

    // Loading replaces the children; hostile nesting is cut, not followed.
    std::string deep;
    // Opens 100000 levels and closes none. The load reports failure but keeps the upper part of
    // the tree, which is why the root still has one child and that child has one of its own.
    for (int i = 0; i < 100000; ++i) deep += "{0;";
    EXPECT_FALSE(LoadFilterTree(root, deep));
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(root.GetChild(0)->GetChildCount(), 1);
}

TEST(FilterOwnText, KeywordKeptTo500Characters) {
    // The keyword is cut after the fields have been separated: of its 600 letters 500 stay, and
    // the flag behind them is still read as 1.
    auto root = TreeFromText("{11;0;" + std::string(600, 'k') + ";1}");
    auto* k = dynamic_cast<CKeywordFilter*>(root->GetChild(0));
    ASSERT_TRUE(k);
    EXPECT_EQ(k->m_keyword, std::string(500, 'k'));
    EXPECT_EQ(k->m_not, 1);
}

// ---- descriptions, reasons, tips, names

struct DescRow {
    const char* name;
    const char* filter;
    const char* description;
    // The bare reason, without the "Filtered: " that Evaluate adds.
    const char* reason;
};

// Dates read in the user's format; here the German one, so a fixed format shows.
class FilterDescription : public testing::TestWithParam<DescRow> {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_P(FilterDescription, Texts) {
    auto root = TreeFromText(std::string("{") + GetParam().filter + "}");
    auto* node = dynamic_cast<CFilterNode*>(root->GetChild(0));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetDescription(), GetParam().description);
    // The tree's display text has to equal the description, because sibling order and what the
    // user sees both rest on it.
    EXPECT_EQ(node->GetText(), GetParam().description);
    std::string reason;
    node->GetFailureReason(reason);
    EXPECT_EQ(reason, GetParam().reason);
}

// Numbers are scaled for reading: 51200 / 1024 gives 50.0Kb, 1073741824 is 1024 cubed and gives
// 1.0Gb, and 90 seconds become 1m 30s. In lists the last two entries are joined by "or" and the
// ones before by commas. The placeholders appear as 'Root URL' and 'Root folder'. A number of 0
// changes the wording of the depth and server filters, as it selects a special case and not a
// limit.
INSTANTIATE_TEST_SUITE_P(
    Types, FilterDescription,
    testing::Values(
        DescRow{"NoFilter", "0;", "All objects", "No info."},
        DescRow{"Smaller", "1;1,51200", "Objects smaller than 50.0Kb", "Too big."},
        DescRow{"Larger", "1;0,1073741824", "Objects larger than 1.0Gb", "Too small."},
        DescRow{"Since", "2;0,36951.000000", "Objects modified since 01.03.01",
                "Object not modified since 01.03.01"},
        DescRow{"Before", "2;1,36951.000000", "Objects modified before 01.03.01",
                "Object not modified before 01.03.01"},
        DescRow{"Html", "3;1", "HTML pages", "Binary object."},
        DescRow{"Binary", "3;0", "Binary objects", "HTML object."},
        DescRow{"Mime", "4;text/html;image/gif", "Objects of type text/html;image/gif",
                "Unwanted MIME type."},
        DescRow{"UrlExclude", "5;1;a,%root%,c", "URLs not containing 'a', 'Root URL' or 'c'",
                "URL contents."},
        DescRow{"UrlInclude", "5;0;cgi", "URLs containing 'cgi'", "URL contents."},
        DescRow{"UrlRootFolder", "5;0;%rootfolder%", "URLs containing 'Root folder'", "URL contents."},
        DescRow{"DepthLess", "6;2;1", "Links at a depth less than 2", "Too deep."},
        DescRow{"DepthGreater", "6;2;0", "Links at a depth greater than 2", "Not deep enough."},
        DescRow{"DepthRootLinks", "6;0;1", "Links the root page", "Too deep."},
        DescRow{"DepthNotRootLinks", "6;0;0", "Links not the root page", "Not deep enough."},
        DescRow{"Time", "7;90", "Objects with a download time greater than 1m 30s", "Download time."},
        DescRow{"ExtExclude", "8;1;.jpg,.gif", "Not file extensions of '.jpg' or '.gif'",
                "Unwanted file extension."},
        DescRow{"ExtInclude", "8;0;.png", "File extensions of '.png'", "Unwanted file extension."},
        DescRow{"ServerSame", "9;0;1", "Links on this server", "Server depth."},
        DescRow{"ServerNoMore", "9;2;1", "Objects no more than 2 servers 'away' from the root",
                "Server depth."},
        DescRow{"ServerAtLeast", "9;2;0", "Objects at least 2 servers 'away' from the root", "Server depth."},
        DescRow{"Age", "10;7", "Objects modified in the last 7 days",
                "Object not modified in the last 7 days"},
        DescRow{"Keyword", "11;0;free;0", "Pages containing the phrase 'free'",
                "Keyword free not found in page."},
        DescRow{"KeywordNot", "11;0;free;1", "Pages not containing the phrase 'free'",
                "Keyword free found in page."}),
    [](const testing::TestParamInfo<DescRow>& i) { return std::string(i.param.name); });

// Each tip joins the descriptions from the root down to the node with "and", which is just the
// condition an object must meet to get through that node.
TEST(FilterTree, TipTextNamesTheChainFromTheRoot) {
    auto root = TreeFromText("{9;0;1{3;1}}");
    auto* server = dynamic_cast<CFilterNode*>(root->GetChild(0));
    auto* html = dynamic_cast<CFilterNode*>(server->GetChild(0));
    EXPECT_EQ(root->GetTipText(), "All objects");
    EXPECT_EQ(server->GetTipText(), "All objects and Links on this server");
    EXPECT_EQ(html->GetTipText(), "All objects and Links on this server and HTML pages");
}

TEST(FilterTree, TypesNamesAndImages) {
    const char* names[] = {"No filter",
                           "Object size",
                           "Date last modified",
                           "HTML / Binary file",
                           "Mime Type",
                           "URLs or parts of URLS",
                           "Crawl Depth",
                           "Download time",
                           "File Extensions",
                           "Servers from Root",
                           "Days since last modified",
                           "Keywords"};
    for (int type = 0; type < kFilterTypeCount; ++type) {
        // The caller owns what CreateFilter returns, so the node is held by a smart pointer until
        // the round ends.
        std::unique_ptr<CFilterNode> node(CreateFilter(type));
        ASSERT_TRUE(node) << type;
        EXPECT_EQ(node->GetType(), type);
        EXPECT_EQ(GetFilterTypeName(type), names[type]);
        // Starts from -1, which is neither expected value, so both must have been written by the
        // call.
        int image = -1, selected = -1;
        node->GetImages(image, selected);
        EXPECT_EQ(image, 0);
        EXPECT_EQ(selected, 1);
    }
    // Valid types run from 0 to 11. One step outside on either side gives null, and an unknown
    // type has an empty name.
    EXPECT_EQ(CreateFilter(-1), nullptr);
    EXPECT_EQ(CreateFilter(12), nullptr);
    EXPECT_EQ(GetFilterTypeName(12), "");
}

// ---- size conversion and configuration

struct SizeRow {
    const char* name;
    std::uint64_t bytes;
    double value;
    // 0 counts bytes, 1 Kb and 2 Mb.
    int unit;
};

class SizeConversion : public testing::TestWithParam<SizeRow> {};

TEST_P(SizeConversion, ToDialogAndBack) {
    double value = -1;
    int unit = -1;
    CSizeFilter::SizeToDialog(GetParam().bytes, value, unit);
    EXPECT_DOUBLE_EQ(value, GetParam().value);
    EXPECT_EQ(unit, GetParam().unit);
    // Feeds the computed pair back, so confirming a dialog without a change must not alter the
    // stored size.
    EXPECT_EQ(CSizeFilter::SizeFromDialog(value, unit), GetParam().bytes);
}

// The next unit is used only above its threshold: 1024 bytes stay 1024 bytes, 1536 become 1.5 Kb,
// and 1048576 are still 1024 Kb. Zero is the exception and is shown in Kb. Dividing by 1024 is
// exact in a double, so even 1537 bytes come back whole.
INSTANTIATE_TEST_SUITE_P(Table, SizeConversion,
                         testing::Values(SizeRow{"Zero", 0, 0, 1}, SizeRow{"OneByte", 1, 1, 0},
                                         SizeRow{"Exactly1Kb", 1024, 1024, 0},
                                         SizeRow{"Above1Kb", 1536, 1.5, 1},
                                         SizeRow{"Exactly1Mb", 1048576, 1024, 1},
                                         SizeRow{"Above1Mb", 1572864, 1.5, 2},
                                         SizeRow{"OddBytes", 1537, 1537.0 / 1024, 1},
                                         SizeRow{"DialogMaximum", 99999ull * 1048576, 99999, 2}),
                         [](const testing::TestParamInfo<SizeRow>& i) { return std::string(i.param.name); });

TEST(SizeConversion, TypedValuesDropTheFraction) {
    EXPECT_EQ(CSizeFilter::SizeFromDialog(1.1, 1), 1126u);  // 1126.4
    EXPECT_EQ(CSizeFilter::SizeFromDialog(0.5, 0), 0u);
    // A negative entry becomes 0; converted directly to the unsigned result it would not be a
    // usable size.
    EXPECT_EQ(CSizeFilter::SizeFromDialog(-3, 2), 0u);
}

TEST(FilterConfigure, SizeDialogConfirmedUnchangedKeepsBytes) {
    ScriptedDialogs dialogs([](CFilterDlgData&) { return true; });
    CSizeFilter size;
    size.m_size = 1536;
    // A null owner still opens the dialog here, unlike AddChildOfType, where a missing window
    // means that none is shown.
    EXPECT_TRUE(size.ConfigureLocked(nullptr));
    EXPECT_EQ(dialogs.seen.dialogId, 178);
    EXPECT_DOUBLE_EQ(dialogs.seen.size, 1.5);
    EXPECT_EQ(dialogs.seen.unit, 1);
    EXPECT_EQ(size.m_size, 1536u);
}

TEST(FilterConfigure, AddChildOfTypeCancelledOrUnknownAddsNothing) {
    ScriptedDialogs dialogs([](CFilterDlgData& d) {
        d.n = 3;
        d.modeText = "at least";
        // The values are edited in either case, so only the returned answer separates a cancelled
        // dialog from a confirmed one. The size dialog has the number 178 and is therefore
        // cancelled.
        return d.dialogId == 176;  // only the depth dialog is confirmed
    });
    CNoFilter root;
    QObject window;
    EXPECT_EQ(root.AddChildOfType(FilterSize, &window), nullptr);
    // No filter has this type, so there is nothing to configure and null comes back just as for a
    // cancelled dialog.
    EXPECT_EQ(root.AddChildOfType(42, &window), nullptr);
    EXPECT_EQ(root.GetChildCount(), 0);
    auto* depth = dynamic_cast<CDepthFilter*>(root.AddChildOfType(FilterDepth, &window));
    ASSERT_TRUE(depth);
    EXPECT_EQ(depth->m_n, 3);
    // The text "at least" chosen in the dialog is stored as mode 0, while the default mode 1 was
    // shown as "no more than".
    EXPECT_EQ(depth->m_mode, 0);
    EXPECT_EQ(dialogs.seen.modeText, "no more than");  // the default mode went in
    // Without a window no dialog runs.
    EXPECT_NE(root.AddChildOfType(FilterSize, nullptr), nullptr);
    EXPECT_EQ(root.GetChildCount(), 2);
}

// OK with no type is taken over but does not confirm the filter (one being added is dropped).
TEST(FilterConfigure, EmptyMimeListTakenButNotConfirmed) {
    ScriptedDialogs dialogs([](CFilterDlgData& d) {
        d.mimeList.clear();
        return true;
    });
    CMimeTypeFilter mime;
    mime.m_list = "text/html";
    // The result is false although the emptied list has been stored, so a caller must not take
    // false to mean that the filter is unchanged.
    EXPECT_FALSE(mime.ConfigureLocked(nullptr));
    EXPECT_EQ(mime.m_list, "");
    CNoFilter root;
    QObject window;
    // The same answer for a filter being added: its false result makes the parent drop the new
    // node.
    EXPECT_EQ(root.AddChildOfType(FilterMimeType, &window), nullptr);
    EXPECT_EQ(root.GetChildCount(), 0);
}

TEST(FilterConfigure, TextsThatWouldChangeTheTreeRefused) {
    // A comma would split one entry into two, and a brace would open or close a node when the text
    // is read back. One bad entry refuses the whole list, including the good "ok" beside it, and
    // the old entries stay.
    for (const char* bad : {"a,b", "x{", "}"}) {
        ScriptedDialogs dialogs([bad](CFilterDlgData& d) {
            d.entries = {"ok", bad};
            return true;
        });
        CUrlFilter url;
        url.m_entries = {"kept"};
        EXPECT_FALSE(url.ConfigureLocked(nullptr)) << bad;
        EXPECT_EQ(url.m_entries, std::vector<std::string>{"kept"});
    }
    ScriptedDialogs dialogs([](CFilterDlgData& d) {
        d.keyword = "a}b";
        return true;
    });
    CKeywordFilter keyword;
    EXPECT_FALSE(keyword.ConfigureLocked(nullptr));
    EXPECT_EQ(keyword.m_keyword, "");
    // The second argument says whether a comma counts as a separator. It does for lists of
    // entries; elsewhere commas and semicolons can be stored and only braces stand in the way.
    EXPECT_TRUE(CFilterNode::IsStorableText("a,b;c", false));
    EXPECT_FALSE(CFilterNode::IsStorableText("a,b", true));
}

TEST(FilterConfigure, KeywordDialogHasNoOwnerAndIgnoreCaseInverts) {
    ScriptedDialogs dialogs([](CFilterDlgData& d) {
        d.ignoreCase = 0;
        d.keyword = "Exact";
        return true;
    });
    CKeywordFilter keyword;
    QObject window;
    EXPECT_TRUE(keyword.ConfigureLocked(&window));
    EXPECT_EQ(dialogs.lastParent, nullptr);
    // The filter stores "match case" and the dialog asks "ignore case". The default 0 therefore
    // goes in as 1, and the 0 that comes back is stored as 1.
    EXPECT_EQ(dialogs.seen.ignoreCase, 1);
    EXPECT_EQ(keyword.m_matchCase, 1);
    EXPECT_EQ(keyword.m_keyword, "Exact");
}

// A worker that tests a node waits while the node's dialog is open.
TEST(FilterConfigure, DialogHoldsTheNodeAgainstWorkers) {
    // One promise reports that the dialog is open, the other lets it close, so the order of the
    // two threads does not hang on timing.
    std::promise<void> dialogOpen, closeDialog;
    std::shared_future<void> close = closeDialog.get_future().share();
    ScriptedDialogs dialogs([&](CFilterDlgData& d) {
        dialogOpen.set_value();
        close.wait();
        d.n = 5;
        return true;
    });
    auto root = TreeFromText("{6;2;1}");
    auto* depth = dynamic_cast<CDepthFilter*>(root->GetChild(0));
    std::thread window([&] { depth->ConfigureLocked(nullptr); });
    // The worker may start only once the dialog holds the node; started earlier it could finish
    // its test before the dialog opens.
    dialogOpen.get_future().wait();
    std::atomic<bool> done{false};
    bool passed = false;
    std::thread worker([&] {
        FakeObject object;
        // Depth 4 fails against the stored limit of 2 and passes against the dialog's 5, so the
        // result tells which of the two the worker saw.
        object.depth = 4;
        std::string reason;
        passed = root->Evaluate(&object, reason);
        done = true;
    });
    // Gives the worker time to reach the node. done is atomic because it is read while the worker
    // runs, whereas passed is read only after the join.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    closeDialog.set_value();
    window.join();
    worker.join();
    EXPECT_TRUE(passed);  // tested with the dialog's N of 5
}

// The dialog's own thread goes on handling messages while the dialog is open; one of them
// may test the node it holds (a batch's next crawl queueing its root), and must not hang.
TEST(FilterConfigure, DialogThreadMayTestTheNodeItHolds) {
    auto root = TreeFromText("{6;2;1}");
    auto* depth = dynamic_cast<CDepthFilter*>(root->GetChild(0));
    bool passed = false;
    ScriptedDialogs dialogs([&](CFilterDlgData& d) {
        FakeObject object;
        object.depth = 1;
        std::string reason;
        // Runs on the thread that already holds the node for its dialog, so the hold has to admit
        // its own thread again. Depth 1 passes under the old limit of 2; the new 5 is stored after
        // the script returns.
        passed = root->Evaluate(&object, reason);
        d.n = 5;
        return true;
    });
    std::thread window([&] { depth->ConfigureLocked(nullptr); });
    window.join();
    EXPECT_TRUE(passed);
    EXPECT_EQ(depth->m_n, 5);
}

// Workers test one node at the same time: none waits for another's test to end.
TEST(FilterEvaluate, WorkersTestOneNodeAtOnce) {
    // Each test waits (up to a limit) until the other worker is inside a test too.
    struct MeetingObject : FakeObject {
        std::atomic<int>* inside;
        std::atomic<bool>* met;
        // The depth filter calls this in the middle of its test, which makes it the place to wait
        // for the other worker. If tests excluded each other, the second would never arrive, and
        // the five-second limit turns that into a failed check and not a hang.
        int GetDepth() const override {
            ++*inside;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // met is looked at as well as the count, because the first worker to see both may
            // leave and lower the count before the other one looks again.
            while (inside->load() < 2 && !*met && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            if (inside->load() >= 2) *met = true;
            --*inside;
            return depth;
        }
    };
    auto root = TreeFromText("{6;2;1}");
    std::atomic<int> inside{0};
    std::atomic<bool> met{false};
    auto test = [&] {
        MeetingObject object;
        object.inside = &inside;
        object.met = &met;
        std::string reason;
        EXPECT_TRUE(root->Evaluate(&object, reason));
    };
    std::thread a(test), b(test);
    a.join();
    b.join();
    EXPECT_TRUE(met);
}

// ---- keyword search across reads

TEST(KeywordFilter, FoundAcrossTheJoinOfTwoReads) {
    auto root = TreeFromText("{11;0;download;0}");
    FakeObject page;
    page.kind = KindHtml;
    std::string reason;
    page.Read("<p>free down");
    // The first chunk ends in "down", which is no match yet, but its end is kept. Joined with the
    // "LOAD" that begins the next chunk it makes the word, with letter case ignored.
    EXPECT_FALSE(root->Evaluate(&page, reason));
    page.Read("LOAD here</p>");
    EXPECT_TRUE(root->Evaluate(&page, reason));
    page.Read("nothing more");
    EXPECT_TRUE(root->Evaluate(&page, reason));  // found once, found for the rest
}

TEST(KeywordFilter, JoinOnlyWithTheChunkJustBefore) {
    auto root = TreeFromText("{11;1;download;0}");
    FakeObject page;
    page.kind = KindHtml;
    std::string reason;
    page.Read("down");
    EXPECT_FALSE(root->Evaluate(&page, reason));
    // The page is read again from its start (a retry): the old end does not join.
    page.bytesRead = 0;
    page.Read("load");
    EXPECT_FALSE(root->Evaluate(&page, reason));
    // Another page's end never joins this one.
    FakeObject other;
    other.kind = KindHtml;
    // The totals are made to fit on purpose: this chunk starts at 4, just where the first page's
    // "down" ended. Only the object differs, so the kept end must belong to one object and not
    // merely to a position.
    other.bytesRead = 4;
    other.Read("load");
    EXPECT_FALSE(root->Evaluate(&other, reason));
}

TEST(KeywordFilter, ResetForgetsFoundPages) {
    auto root = TreeFromText("{11;0;free;0}");
    FakeObject page;
    page.kind = KindHtml;
    std::string reason;
    page.Read("free");
    EXPECT_TRUE(root->Evaluate(&page, reason));
    page.Read("other");
    EXPECT_TRUE(root->Evaluate(&page, reason));
    // Called on the root, it must reach the keyword node below. With the earlier find forgotten,
    // only the current chunk "other" is left to search, and it does not hold the word.
    root->ResetCaches();
    EXPECT_FALSE(root->Evaluate(&page, reason));
}

}  // namespace
