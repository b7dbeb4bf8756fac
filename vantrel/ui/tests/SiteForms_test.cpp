// The add-site forms' rules without their widgets: names and folders from an address,
// the presets, the expression rewriting of the filter page and the folder move.
#include "tests/support/NoFileRights.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/crawl/EvalFilters.h"
#include "vantrel/engine/store/Site.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/site/FilterRows.h"
#include "vantrel/ui/site/SiteFolderMove.h"
#include "vantrel/ui/site/SiteNaming.h"
#include "vantrel/ui/site/SitePresets.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// --- NameFromURL ---------------------------------------------------------------------

struct NameRow {
    // The label becomes the last part of the test's name, so it must be unique within its table
    // and made of letters, digits and underscores.
    const char* label;
    const char* address;
    const char* name;
};
class NameFromUrlTable : public testing::TestWithParam<NameRow> {};

TEST_P(NameFromUrlTable, Gives) { EXPECT_EQ(NameFromURL(GetParam().address), GetParam().name); }

// A www with no label behind it falls back to "WebSite", with or without its dot, while an empty
// address gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    Rows, NameFromUrlTable,
    testing::Values(NameRow{"WwwLabelTld", "http://www.name.tld", "Name"},
                    NameRow{"TwoLabels", "http://ab.com", "Ab.com"},
                    NameRow{"BareWww", "http://www", "WebSite"}, NameRow{"WwwOnlyWithDot", "www.", "WebSite"},
                    NameRow{"FourLabels", "http://one.two.three.four", "One.two"},
                    // A longer scheme left "/" of "://" in the name; a path went into it.
                    NameRow{"LongerScheme", "https://www.name.tld", "Name"},
                    NameRow{"PathDropped", "http://ab.com/docs/index.html", "Ab.com"},
                    NameRow{"PathAfterWww", "http://www.name.tld/x.y/z", "Name"},
                    NameRow{"NoScheme", "www.name.tld", "Name"},
                    NameRow{"UpperWww", "http://WWW.Name.tld", "Name"},
                    NameRow{"LeadingDot", "http://.com", "Com"}, NameRow{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// --- folders from names -----------------------------------------------------------------

class SiteFolders : public testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so nothing is written below an empty
    // path. root carries no trailing slash because the tests build their expected paths as root +
    // "/Name".
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString() + "/Sites";
        fs::create_directories(root);
    }
    // QTemporaryDir removes its tree when the fixture is destroyed, so what one test creates can't
    // take a folder name in the next.
    QTemporaryDir dir;
    std::string root;
};

// The steps build on each other: the disk holds nothing, then Name, then Name and Name(2), and the
// result moves from Name to Name(2) to Name(3).
TEST_F(SiteFolders, RootNameAndUniqueSuffixes) {
    // The third argument asks for a free folder name. With {} as the last one there is no check
    // against other sites, so the disk alone decides.
    EXPECT_EQ(SiteFolderFromName("Name", root, true, {}), root + "/Name");
    EXPECT_EQ(SiteFolderFromName("Name", root + "/", true, {}), root + "/Name");
    fs::create_directories(root + "/Name");
    EXPECT_EQ(SiteFolderFromName("Name", root, true, {}), root + "/Name(2)");
    EXPECT_EQ(SiteFolderFromName("Name", root, false, {}), root + "/Name");  // import: not made unique
    // A file of that name blocks the folder as well.
    testfiles::writeAll(root + "/Name(2)", "x");
    EXPECT_EQ(SiteFolderFromName("Name", root, true, {}), root + "/Name(3)");
}

TEST_F(SiteFolders, EmptyRootGivesTheBareNameNotMadeUnique) {
    // Uniqueness is asked for here too, yet without a root the name comes back as it is.
    EXPECT_EQ(SiteFolderFromName("Name", "", true, {}), "Name");
    // The colon is 3A in hex and is written as $3A, so escaping does not depend on a root being
    // set.
    EXPECT_EQ(SiteFolderFromName("ab:c", "", true, {}), "ab$3Ac");
}

TEST_F(SiteFolders, EscapedBeforeMadeUnique) {
    // The escaped name is what goes to the disk, so that is the one that must be free.
    fs::create_directories(root + "/ab$3Ac");
    // "ab:c" first turns into "ab$3Ac", which exists, and so gets "(2)". A check on the raw name
    // would find it free and hand out the folder already in use.
    EXPECT_EQ(SiteFolderFromName("ab:c", root, true, {}), root + "/ab$3Ac(2)");
}

TEST_F(SiteFolders, UniqueAgainstTheSitesOfTheList) {
    TSiteList list;
    TSite* other = list.NewSite();
    other->SetFolder(root + "/Name/");  // not on the disk yet: never downloaded
    TSite* self = list.NewSite();
    // The check gets the full candidate path and leaves self out, so a site can keep its own
    // folder when its name is worked out again.
    auto taken = [&](const std::string& f) { return FolderOfAnotherSite(&list, self, f); };
    // Nothing called Name is on the disk, so the suffix comes from the list alone. The other
    // site's folder was stored with a trailing slash and still matches.
    EXPECT_EQ(SiteFolderFromName("Name", root, true, taken), root + "/Name(2)");
    self->SetFolder(root + "/Mine");  // the site's own folder does not count
    EXPECT_EQ(SiteFolderFromName("Mine", root, true, taken), root + "/Mine");
    EXPECT_FALSE(FolderOfAnotherSite(&list, self, root + "/name"));  // letter case tells folders apart
    // Without a list there is no other site to collide with, so the answer is false.
    EXPECT_FALSE(FolderOfAnotherSite(nullptr, self, root + "/Name"));
}

// --- presets ------------------------------------------------------------------------------

struct RangeRow {
    const char* label;
    TRangeControls before;
    TRangePreset pressed;
    TRangeControls after;
};
class RangePresets : public testing::TestWithParam<RangeRow> {};

TEST_P(RangePresets, SetTheDepthControls) {
    // The preset changes the controls in place, so it works on a copy of the row, whose "after"
    // part is then compared field by field.
    TRangeControls c = GetParam().before;
    ApplyRangePreset(GetParam().pressed, c);
    EXPECT_EQ(c.PrimaryLimited, GetParam().after.PrimaryLimited);
    EXPECT_EQ(c.PrimaryDepth, GetParam().after.PrimaryDepth);
    EXPECT_EQ(c.Others, GetParam().after.Others);
    // And the controls then read as the preset pressed (Custom: as they were).
    if (GetParam().pressed != TRangePreset::Custom) {
        EXPECT_EQ(RangePresetOf(c), GetParam().pressed);
    }
}

// Single turns {false, 7, true} into {true, 1, false}: limit on, depth forced to 1, others
// cleared. Whole switches the limit off but leaves the 5 standing, so the number is still there if
// the limit is switched on again.
INSTANTIATE_TEST_SUITE_P(
    Rows, RangePresets,
    testing::Values(
        RangeRow{"SingleFromWholeWithOthers", {false, 7, true}, TRangePreset::Single, {true, 1, false}},
        RangeRow{"WholeKeepsTheDepthValue", {true, 5, true}, TRangePreset::Whole, {false, 5, false}},
        RangeRow{"CustomChangesNothing", {true, 5, true}, TRangePreset::Custom, {true, 5, true}}),
    [](const auto& info) { return std::string(info.param.label); });

// The depth counts only while its limit is on: {false, 2, false} is Whole in spite of the 2. With
// the others included the state reads as Custom, whatever the depth says.
TEST(RangePresetOf, ReadsTheControls) {
    EXPECT_EQ(RangePresetOf({true, 1, false}), TRangePreset::Single);
    EXPECT_EQ(RangePresetOf({true, 2, false}), TRangePreset::Custom);
    EXPECT_EQ(RangePresetOf({false, 2, false}), TRangePreset::Whole);
    EXPECT_EQ(RangePresetOf({false, 1, true}), TRangePreset::Custom);
}

struct TypeRow {
    const char* label;
    TTypeControls controls;
    TTypePreset preset;
};
class TypePresets : public testing::TestWithParam<TypeRow> {};

TEST_P(TypePresets, ControlsReadAsThePreset) {
    EXPECT_EQ(TypePresetOf(GetParam().controls), GetParam().preset);
    // Custom stands for any state that fits no preset, so there is no single set of controls that
    // pressing it could be compared with.
    if (GetParam().preset == TTypePreset::Custom) return;
    // Pressing the preset from a mixed state gives exactly these controls.
    TTypeControls c{true, false, true, false, true, true};
    // The mixed state starts with both size boxes set, so the preset has to clear Smaller itself,
    // and Larger as well for All and Text.
    ApplyTypePreset(GetParam().preset, c);
    EXPECT_EQ(TypePresetOf(c), GetParam().preset);
    EXPECT_EQ(c.Graphics, GetParam().controls.Graphics);
    EXPECT_EQ(c.Larger, GetParam().controls.Larger);
    EXPECT_FALSE(c.Smaller);
}

// The size boxes are part of the match: the text class alone reads as Text, but the same class
// with a size limit reads as Custom.
INSTANTIATE_TEST_SUITE_P(
    Rows, TypePresets,
    testing::Values(TypeRow{"All", {true, true, true, true, false, false}, TTypePreset::All},
                    TypeRow{"NoLarge", {true, true, true, true, true, false}, TTypePreset::NoLarge},
                    TypeRow{"TextOnly", {true, false, false, false, false, false}, TTypePreset::Text},
                    TypeRow{"NoLargeWithSmaller", {true, true, true, true, true, true}, TTypePreset::Custom},
                    TypeRow{"TextWithLimit", {true, false, false, false, true, false}, TTypePreset::Custom},
                    TypeRow{"SomeClasses", {true, true, false, true, false, false}, TTypePreset::Custom}),
    [](const auto& info) { return std::string(info.param.label); });

// A limit and its switch share one number: a negative value is a limit switched off that still
// remembers its size. Whole site therefore turns 3 into -3, and Normal turns 250 into -250.
TEST(AddSitePresets, ActOnTheSite) {
    TSite s(0);
    s.SetPrimaryDepth(3);
    ApplyAddSiteRange(s, arWholeSite);
    EXPECT_EQ(s.PrimaryDepth, -3);
    ApplyAddSiteRange(s, arSinglePage);
    EXPECT_EQ(s.PrimaryDepth, 1);
    ApplyAddSiteRange(s, arCustom);
    EXPECT_EQ(s.PrimaryDepth, 1);
    // Zero has no negative, so switching this limit off needs a value of its own. Plain negation
    // would give 0 again, which reads as on.
    s.SetPrimaryDepth(0);
    ApplyAddSiteRange(s, arWholeSite);
    EXPECT_FALSE(TSite::LimitIsOn(s.PrimaryDepth));  // off at 0, not left on

    s.SetMaxFileSize(250);
    ApplyAddSiteSpeed(s, asNormal);
    EXPECT_EQ(s.FileTypes, kAllFileTypeClasses);
    EXPECT_EQ(s.MaxFileSize, -250);
    ApplyAddSiteSpeed(s, asFast);
    EXPECT_EQ(s.MaxFileSize, kFastMaxFileSize);  // whatever "LargeFile" says
    // Express narrows the types to class bit 1 and leaves the size limit off, with 100 as the
    // remembered number.
    ApplyAddSiteSpeed(s, asExpress);
    EXPECT_EQ(s.FileTypes, 1);
    EXPECT_EQ(s.MaxFileSize, -100);
}

struct AddRangeRow {
    const char* label;
    // Negative depths are limits switched off; 0 and above are limits switched on.
    int primary, server, other;
    int item;
};
class AddSiteRangeOfTable : public testing::TestWithParam<AddRangeRow> {};

TEST_P(AddSiteRangeOfTable, Shows) {
    TSite s(0);
    s.SetPrimaryDepth(GetParam().primary);
    s.SetServerDepth(GetParam().server);
    s.SetOtherDepth(GetParam().other);
    EXPECT_EQ(AddSiteRangeOf(s), GetParam().item);
}

// A server depth of 0 is switched on, so {1, 0, -1} shows Custom although a primary depth of 1
// alone would show the single page. A primary depth of 2 still shows as whole site; 3 is the first
// that doesn't.
INSTANTIATE_TEST_SUITE_P(Rows, AddSiteRangeOfTable,
                         testing::Values(AddRangeRow{"DepthTwoIsWhole", 2, -1, -1, arWholeSite},
                                         AddRangeRow{"DepthThreeIsCustom", 3, -1, -1, arCustom},
                                         AddRangeRow{"DepthOneIsSingle", 1, -1, -1, arSinglePage},
                                         AddRangeRow{"UnlimitedIsWhole", -1, -1, -1, arWholeSite},
                                         AddRangeRow{"OtherServersAreCustom", 1, 0, -1, arCustom},
                                         AddRangeRow{"OtherDepthIsCustom", -1, -1, 2, arCustom}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(AddSiteSpeedOf, ReadsTheSite) {
    TSite s(0);
    // A new site already has its size limit off at 100, and this reads as Normal. The steps below
    // change one value at a time on the same site.
    EXPECT_EQ(AddSiteSpeedOf(s), asNormal);  // all classes, -100
    s.SetMaxFileSize(100);
    EXPECT_EQ(AddSiteSpeedOf(s), asFast);
    // A limit switched on at 0 is neither off nor the fast size, so no speed fits it.
    s.SetMaxFileSize(0);
    EXPECT_EQ(AddSiteSpeedOf(s), asCustom);
    // The size limit is still on at 0 from the step before. With class 1 alone the speed reads as
    // Express all the same, so the size does not stop that match.
    s.SetFileTypes(1);
    EXPECT_EQ(AddSiteSpeedOf(s), asExpress);
    s.SetFileTypes(3);
    EXPECT_EQ(AddSiteSpeedOf(s), asCustom);
}

// --- the filter page's expression ---------------------------------------------------------

struct ExprRow {
    const char* label;
    const char* before;
    int a, b;  // RenumberExpression(a, b); b 0: RemoveFromExpression(a)
    const char* after;
};
class ExpressionRewrite : public testing::TestWithParam<ExprRow> {};

TEST_P(ExpressionRewrite, Gives) {
    const ExprRow& r = GetParam();
    // Filter numbers in an expression start at 1, so 0 is free to mark the rows that delete a rule
    // instead of swapping two numbers.
    EXPECT_EQ(r.b ? RenumberExpression(r.before, r.a, r.b) : RemoveFromExpression(r.before, r.a), r.after);
}

// Renumbering swaps the two numbers in one go: "(2 or 3) and not 3" becomes "(3 or 2) and not 2".
// Replacing 2 by 3 and then 3 by 2 would turn them all into 2. Deleting rule 1 from "(1 or 2)and
// 10" lowers the higher numbers by one, giving "([deleted] or 1)and 9". Twenty digits don't fit a
// 64-bit integer, so such a run is copied as text.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExpressionRewrite,
    testing::Values(ExprRow{"MoveThreeUp", "1 and 2 or 3", 3, 2, "1 and 3 or 2"},
                    ExprRow{"MoveOneDown", "1 and 2 or 3", 1, 2, "2 and 1 or 3"},
                    ExprRow{"SwapBothWays", "(2 or 3) and not 3", 2, 3, "(3 or 2) and not 2"},
                    ExprRow{"DigitsRunWhole", "12 and 1", 1, 2, "12 and 2"},
                    ExprRow{"LeadingZeroIsOtherText", "01 and 1", 1, 2, "01 and 2"},
                    ExprRow{"NoDigits", "and or", 1, 2, "and or"},
                    ExprRow{"DeleteTwo", "1 and 2 or 3", 2, 0, "1 and [deleted] or 2"},
                    ExprRow{"DeleteFirst", "(1 or 2)and 10", 1, 0, "([deleted] or 1)and 9"},
                    ExprRow{"DeleteLast", "1 and 3", 3, 0, "1 and [deleted]"},
                    ExprRow{"HugeNumberCopied", "99999999999999999999 or 2", 1, 0,
                            "99999999999999999999 or 1"},
                    ExprRow{"EmptyExpression", "", 1, 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The first argument is the row index from 0, shown as index + 1. The last one switches on the
// numbering that an expression refers to.
TEST(DescribeFilter, RowTexts) {
    TFilterItem r;
    r.Kind = fkInclude;
    r.Field = ffExtension;
    r.Match = fmEqual;
    r.Value = "gif";
    EXPECT_EQ(DescribeFilter(0, r, false), "Include when extension equals \"gif\"");
    // With numbering on, an include rule loses its verb, while an exclude rule keeps it, as the
    // size row below shows.
    EXPECT_EQ(DescribeFilter(2, r, true), "3) When extension equals \"gif\"");
    r.Kind = fkRequired;
    EXPECT_EQ(DescribeFilter(0, r, false), "Require that extension equals \"gif\"");
    r.Kind = fkExclude;
    r.Field = ffSize;
    r.Match = fmSmaller;
    r.Value = "5";
    EXPECT_EQ(DescribeFilter(0, r, true), "1) Exclude when size is smaller then 5Kb");
    // 9 lies outside the known kinds. The text then starts with "(Unknown)" and has no number even
    // though numbering is on.
    r.Kind = static_cast<TFilterKind>(9);
    r.Field = ffMimeType;
    r.Match = fmNotContains;
    r.Value = "text";
    EXPECT_EQ(DescribeFilter(0, r, true), "(Unknown) mime-type doesn't contain \"text\"");
}

// --- moving a site's copy --------------------------------------------------------------------

class FolderMove : public testing::Test {
  protected:
    // One file lies at the top and one in a subfolder, so a move that missed the deeper level
    // would be noticed.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        base = dir.path().toStdString();
        from = base + "/old/Site";
        testfiles::writeAll(from + "/index.html", "page");
        testfiles::writeAll(from + "/Vantrel/FileList.dat", "list");
    }
    QTemporaryDir dir;
    std::string base, from;
    std::string error;
};

TEST_F(FolderMove, RenamesIntoANewParentWithoutNesting) {
    const std::string to = base + "/new/deeper/Site";
    // Neither new nor new/deeper exists yet, so the move has to make the parents first. Both paths
    // end in a slash, which must not change where the folder lands.
    ASSERT_TRUE(MoveSiteFolder(from + "/", to + "/", error)) << error;
    EXPECT_EQ(testfiles::Read(to + "/index.html"), "page");
    EXPECT_EQ(testfiles::Read(to + "/Vantrel/FileList.dat"), "list");
    EXPECT_FALSE(fs::exists(to + "/Site"));  // the old folder is not put inside the new one
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(FolderMove, IntoAnEmptyFolder) {
    fs::create_directories(base + "/empty");
    ASSERT_TRUE(MoveSiteFolder(from, base + "/empty", error)) << error;
    EXPECT_EQ(testfiles::Read(base + "/empty/index.html"), "page");
}

// A refusal must leave both sides alone: the source keeps its page, the target keeps its own file,
// and nothing is merged into it.
TEST_F(FolderMove, NonEmptyTargetRefusedAndNothingMoves) {
    testfiles::writeAll(base + "/full/mine.txt", "mine");
    EXPECT_FALSE(MoveSiteFolder(from, base + "/full", error));
    EXPECT_NE(error.find("is not empty"), std::string::npos) << error;
    EXPECT_EQ(testfiles::Read(from + "/index.html"), "page");
    EXPECT_EQ(testfiles::Read(base + "/full/mine.txt"), "mine");
    EXPECT_FALSE(fs::exists(base + "/full/index.html"));
}

TEST_F(FolderMove, ForcedFailureKeepsTheOldFolderAndMakesNoParents) {
    // Mode bits don't hold back a process running as root, so the test needs those rights dropped
    // for the chmod calls to have an effect. Where that can't be done it is skipped.
    testsupport::NoFileRights rights;
    if (!rights.Active()) GTEST_SKIP() << "file rights cannot be dropped here";
    fs::create_directories(base + "/locked");
    // Mode 0555 takes away the write right, so no entry can be made inside locked and creating the
    // parent "a" fails.
    ASSERT_EQ(::chmod((base + "/locked").c_str(), 0555), 0);
    EXPECT_FALSE(MoveSiteFolder(from, base + "/locked/a/Site", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(testfiles::Read(from + "/index.html"), "page");
    ::chmod((base + "/locked").c_str(), 0755);
    EXPECT_FALSE(fs::exists(base + "/locked/a"));

    // The parent exists but the rename is refused: the made parent goes again.
    ASSERT_EQ(::chmod((base + "/old").c_str(), 0555), 0);
    // Renaming also takes the entry out of the old parent, which is read-only now. The new parent
    // could be made, so this failure comes one step later than the first.
    EXPECT_FALSE(MoveSiteFolder(from, base + "/made/Site", error));
    ::chmod((base + "/old").c_str(), 0755);
    EXPECT_EQ(testfiles::Read(from + "/index.html"), "page");
    EXPECT_FALSE(fs::exists(base + "/made"));
}

// Moving a folder onto itself counts as done, also when the two paths differ by a trailing slash.
// A target inside the source is refused, and a missing source leaves no target behind.
TEST_F(FolderMove, SameFolderAndIntoItselfAndMissingSource) {
    EXPECT_TRUE(MoveSiteFolder(from, from + "/", error));
    EXPECT_EQ(testfiles::Read(from + "/index.html"), "page");
    EXPECT_FALSE(MoveSiteFolder(from, from + "/inner/Site", error));
    EXPECT_EQ(testfiles::Read(from + "/index.html"), "page");
    EXPECT_FALSE(MoveSiteFolder(base + "/none", base + "/elsewhere", error));
    EXPECT_FALSE(fs::exists(base + "/elsewhere"));
}

}  // namespace
