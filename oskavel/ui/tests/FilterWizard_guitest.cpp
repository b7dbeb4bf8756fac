/*
 * Tests the filter wizard at two levels. Some tests set the answers directly on the page objects
 * of a sheet that is not shown, let BuildWizardFilter turn them into a tree, and compare its text
 * or evaluate it against fake objects. Others walk through the pages with the sheet's own buttons,
 * or run the modal RunFilterWizard from start to end with scripted steps. Answers to message boxes
 * have to be queued before the step that opens the box.
 */
#include "oskavel/ui/filters/FilterWizard.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/KnownFileTypes.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/engine/tests/FakeFilterObject.h"
#include "oskavel/ui/controls/DragTreeCtrl.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/filters/SavedFilters.h"
#include "oskavel/ui/options/OptionControls.h"
#include "oskavel/ui/tests/DialogTest.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

using dialogtest::Open;
using dialogtest::SetText;
using dialogtest::Steps;

namespace {

class FilterWizardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Deletes the whole key, so a test cannot see filters saved by an earlier one;
        // CancelChangesNothing relies on starting with none.
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        ResetKnownFileTypes();
    }
    void TearDown() override { SetUp(); }
    // Looks at the button itself, so a test sees what the user would see and not merely what a
    // page reports.
    static bool NextEnabled(CFilterWizardSheet& sheet) {
        return sheet.button(QWizard::NextButton)->isEnabled();
    }
    testsupport::ScriptedUi ui;
};

// ---- construction

struct BuildRow {
    // Ends up in the test's name through the generator at the end of the table, so it must be
    // unique and made of letters and digits.
    const char* name;
    std::function<void(CFilterWizardSheet&)> answer;  // the answers, as the pages keep them
    const char* text;                                 // the tree built
};

class WizardBuildTest : public FilterWizardTest, public ::testing::WithParamInterface<BuildRow> {};

TEST_P(WizardBuildTest, AnswersBecomeAChain) {
    CFilterWizardSheet sheet;
    GetParam().answer(sheet);
    CNoFilter root;
    // Starts from a tree that is not empty, because a build that appended would then leave {3;1}
    // in the text. The row that expects an empty text needs this too: an untouched empty root
    // would pass it without any work.
    LoadFilterTree(root, "{3;1}");  // replaced whole
    BuildWizardFilter(root, sheet);
    EXPECT_EQ(root.ToText(), GetParam().text);
}

// In the expected texts a nested node is a further condition, while nodes side by side are
// alternatives. The untouched answers give {9;0;1} for the server with {6;3;1} for the depth
// inside it.
INSTANTIATE_TEST_SUITE_P(
    FilterWizard, WizardBuildTest,
    ::testing::Values(BuildRow{"Defaults", [](CFilterWizardSheet&) {}, "{9;0;1{6;3;1}}"},
                      BuildRow{"SubFoldersPhraseAgeBinaryLimit",
                               [](CFilterWizardSheet& s) {
                                   // The folder rule takes the place of {9;0;1}, although the
                                   // server answer on page 3 still has its default.
                                   s.m_page2->m_subFoldersOnly = true;
                                   s.m_page4->m_phrases = {"cgi"};
                                   // Mode 2 uses the day count and gives {10;30}. Mode 1, in the
                                   // last row, uses the date instead.
                                   s.m_page5->m_mode = 2;
                                   s.m_page5->m_days = 30;
                                   s.m_page8->m_binaryLimit = true;
                                   // An index into the size choices, not a size: 1 stands for 50K,
                                   // so 50 * 1024 = 51200. The limit hangs under {3;0}, and the
                                   // bare {3;1} beside it keeps letting pages of any length
                                   // through.
                                   s.m_page8->m_binarySize = 1;
                               },
                               "{5;0;%rootfolder%{5;1;cgi{10;30{6;3;1{3;0{1;1,51200}}{3;1}}}}}"},
                      BuildRow{"AnyServerEverything",
                               [](CFilterWizardSheet& s) {
                                   s.m_page3->m_rootServerOnly = false;
                                   // Depth 0 adds no depth node. With the server rule off as well,
                                   // no condition is left and the tree is empty.
                                   s.m_page7->m_depth = 0;
                               },
                               ""},
                      BuildRow{"RootPageOnlyWithHtmlLimit",
                               [](CFilterWizardSheet& s) {
                                   // Depth 1 is written as {6;2;1}, so the number in the node is
                                   // not the answer itself.
                                   s.m_page7->m_depth = 1;
                                   s.m_page8->m_htmlLimit = true;
                                   // Index 0 of the HTML sizes is 5K, or 5120 bytes. This time the
                                   // limit sits under {3;1} and {3;0} stays bare.
                                   s.m_page8->m_htmlSize = 0;
                               },
                               "{9;0;1{6;2;1{3;0}{3;1{1;1,5120}}}}"},
                      BuildRow{"BothLimits",
                               [](CFilterWizardSheet& s) {
                                   s.m_page8->m_htmlLimit = true;
                                   // Index 3 is 500K for HTML, 500 * 1024 = 512000, under {3;1}.
                                   s.m_page8->m_htmlSize = 3;
                                   s.m_page8->m_binaryLimit = true;
                                   // Index 2 is 100K for binaries, 100 * 1024 = 102400, under
                                   // {3;0}. The two lists have their own scales, so the indexes
                                   // cannot be compared.
                                   s.m_page8->m_binarySize = 2;
                               },
                               "{9;0;1{6;3;1{3;0{1;1,102400}}{3;1{1;1,512000}}}}"},
                      BuildRow{"SelectedTypesAndDate",
                               [](CFilterWizardSheet& s) {
                                   s.m_page5->m_mode = 1;
                                   // The date is a floating-point day number and is written with
                                   // six decimals.
                                   s.m_page5->m_date = 36951.0;
                                   s.m_page6->m_allTypes = false;
                                   // The list goes into one node with its own semicolon kept, so
                                   // {4;text/html;image/gif} is a single condition naming two
                                   // types.
                                   s.m_page6->m_types = "text/html;image/gif";
                               },
                               "{9;0;1{2;0,36951.000000{4;text/html;image/gif{6;3;1}}}}"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what a built tree lets through

TEST_F(FilterWizardTest, ThirtyDaysAndA50KBinaryLimitBehaveAsBuilt) {
    CFilterWizardSheet sheet;
    // Server and depth rules are switched off so that the result depends on age and length alone;
    // the fake objects below are given no addresses.
    sheet.m_page3->m_rootServerOnly = false;
    sheet.m_page7->m_depth = 0;
    sheet.m_page5->m_mode = 2;
    sheet.m_page5->m_days = 30;
    sheet.m_page8->m_binaryLimit = true;
    sheet.m_page8->m_binarySize = 1;  // 50K
    CNoFilter built;
    BuildWizardFilter(built, sheet);
    CNoFilter readBack;
    // The second tree comes from the text of the first, so a value lost in writing or reading
    // would make the two disagree.
    LoadFilterTree(readBack, built.ToText());

    struct Case {
        const char* name;
        ObjectKind kind;
        std::uint64_t length;
        double ageDays;
        bool passes;
    };
    // The binary limit is exclusive: 51199 bytes pass and 51200 do not. The page of 10000000 bytes
    // shows that the limit leaves HTML alone, and the small page of 31 days shows that age is
    // checked for HTML too.
    const Case cases[] = {{"RecentBigPage", KindHtml, 10000000, 3, true},
                          {"RecentSmallBinary", KindBinary, 51199, 29, true},
                          {"RecentBinaryAtLimit", KindBinary, 51200, 1, false},
                          {"RecentBigBinary", KindBinary, 60000, 1, false},
                          {"OldPage", KindHtml, 100, 31, false}};
    for (CNoFilter* root : {&built, &readBack}) {
        for (const Case& c : cases) {
            FakeObject o;
            o.kind = c.kind;
            o.length = c.length;
            o.hasDate = true;
            // Dates count in days, so subtracting 3 means three days ago.
            o.lastModified = plat::Now() - c.ageDays;
            std::string reason;
            EXPECT_EQ(root->Evaluate(&o, reason), c.passes)
                << c.name << (root == &built ? " as built" : " read back") << ": " << reason;
        }
    }
}

// Sub-directories only: the addresses below the root's folder pass, for a folder and for a
// page as the root, also once the tree is saved and read back.
TEST_F(FilterWizardTest, SubFoldersOnlyAdmitsAddressesBelowTheRoot) {
    CFilterWizardSheet sheet;
    sheet.m_page2->m_subFoldersOnly = true;
    // No depth node is built, which leaves the folder rule as the single condition under test.
    sheet.m_page7->m_depth = 0;
    CNoFilter built;
    BuildWizardFilter(built, sheet);
    CNoFilter readBack;
    LoadFilterTree(readBack, built.ToText());
    struct Case {
        const char* root;
        const char* url;
        bool passes;
    };
    for (CNoFilter* root : {&built, &readBack})
        for (const Case& c : {Case{"http://host/a/", "http://host/a/b/page.html", true},
                              Case{"http://host/a/", "http://host/b/page.html", false},
                              Case{"http://host/a/index.html", "http://host/a/index.html", true},
                              Case{"http://host/a/index.html", "http://host/a/b.html", true},
                              Case{"http://host/a/index.html", "http://host/a/sub/c.html", true},
                              Case{"http://host/a/index.html", "http://host/b.html", false}}) {
            FakeObject o;
            o.rootUrl = c.root;
            o.url = c.url;
            std::string reason;
            EXPECT_EQ(root->Evaluate(&o, reason), c.passes)
                << c.root << " " << c.url << (root == &built ? " as built" : " read back");
        }
}

// ---- pages

TEST_F(FilterWizardTest, NavigationSkipsPage3BothWaysAndChecksTheAnswers) {
    CFilterWizardSheet sheet;
    // The sheet has to be shown, since the last checks ask whether the Finish button is visible,
    // and a child of a hidden window never is.
    sheet.show();
    sheet.restart();
    EXPECT_EQ(sheet.windowTitle(), "Wizard");
    EXPECT_FALSE(NextEnabled(sheet)) << "no name yet";
    SetText(&sheet, 1124, "Mine");
    EXPECT_TRUE(NextEnabled(sheet));
    sheet.next();
    ASSERT_EQ(sheet.currentId(), CFilterWizardSheet::Page2);
    // Sub-folders replace the server rule in the built tree, so page 3 with its server choice is
    // passed over in both directions.
    sheet.m_page2->m_subFolders->click();
    sheet.next();
    EXPECT_EQ(sheet.currentId(), CFilterWizardSheet::Page4);
    sheet.back();
    EXPECT_EQ(sheet.currentId(), CFilterWizardSheet::Page2);
    sheet.m_page2->m_anyFolder->click();
    sheet.next();
    EXPECT_EQ(sheet.currentId(), CFilterWizardSheet::Page3);
    sheet.next();

    // Phrases: one that begins an entry is not added again.
    CFilterWizardPage4& phrases = *sheet.m_page4;
    EXPECT_FALSE(phrases.m_add->isEnabled());
    EXPECT_FALSE(phrases.m_delete->isEnabled());
    // The comparison ignores case: "CGI" and "cg" both begin "cgi-bin" and are dropped, which
    // leaves "cgi-bin" and "admin".
    for (const char* p : {"cgi-bin", "CGI", "cg", "admin"}) {
        phrases.m_edit->setText(p);
        phrases.m_add->click();
    }
    phrases.m_list->setCurrentRow(0);  // admin
    phrases.m_delete->click();
    // The check works one way. "cgi-bin/x" is longer than the entry it starts with, so it is
    // added.
    phrases.AddPhrase("cgi-bin/x");
    // Leaving the page copies the list into m_phrases, which is what the builder reads.
    sheet.next();
    EXPECT_EQ(phrases.m_phrases, (std::vector<std::string>{"cgi-bin", "cgi-bin/x"}));

    // Days out of range keep the wizard on the page.
    CFilterWizardPage5& age = *sheet.m_page5;
    age.m_last->click();
    EXPECT_TRUE(age.m_daysEdit->isEnabled());
    EXPECT_FALSE(age.m_picker->isEnabled());
    SetText(&sheet, 1134, "0");
    // Queued first, because the message box opens inside next() and wants its answer there.
    ui.AnswerBox(plat::IDOK);
    sheet.next();
    EXPECT_EQ(sheet.currentId(), CFilterWizardSheet::Page5);
    ui.AnswerBox(plat::IDOK);
    // QWizard does not validate a page on the way back, so this check is the sheet's own; it is
    // tested through the button the user would click.
    sheet.button(QWizard::BackButton)->click();
    EXPECT_EQ(sheet.currentId(), CFilterWizardSheet::Page5) << "Back checks the days too";
    SetText(&sheet, 1134, "30");
    sheet.button(QWizard::BackButton)->click();
    EXPECT_EQ(sheet.currentId(), CFilterWizardSheet::Page4);
    sheet.next();
    sheet.next();

    // Only selected types with nothing ticked: no Next.
    CFilterWizardPage6& types = *sheet.m_page6;
    ASSERT_EQ(sheet.currentId(), CFilterWizardSheet::Page6);
    EXPECT_TRUE(NextEnabled(sheet));
    types.m_selected->click();
    // Clears whatever is ticked, so that the single tick below decides whether Next comes back.
    types.m_list->RunCommand(CFileTypeCheckList::UncheckAll);
    EXPECT_FALSE(NextEnabled(sheet));
    types.m_list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(NextEnabled(sheet));
    sheet.next();
    EXPECT_EQ(types.m_types, "text/html");
    sheet.next();
    CFilterWizardPage8& limits = *sheet.m_page8;
    EXPECT_FALSE(limits.m_binaryList->isEnabled());
    limits.m_binaryCheck->click();
    EXPECT_TRUE(limits.m_binaryList->isEnabled());
    sheet.next();
    EXPECT_EQ(sheet.currentId(), CFilterWizardSheet::Page9);
    EXPECT_TRUE(sheet.button(QWizard::FinishButton)->isVisible());
    EXPECT_TRUE(sheet.button(QWizard::BackButton)->isEnabled());
}

TEST_F(FilterWizardTest, FinishReplacesTheTreeSavesItAndRefreshesTheBar) {
    CCrawlEngine engine;
    LoadFilterTree(engine.GetFilterRoot(), "{3;1}");
    CFilterBar bar(&engine.GetFilterRoot());
    WriteSavedFilter("Mine", "{3;0}");
    // No is for the first question about the existing name and Yes for the second; the order
    // matters.
    ui.AnswerBox(plat::IDNO).AnswerBox(plat::IDYES);
    // Set up before RunFilterWizard is called, because that call runs the sheet modally and does
    // not return until the steps have closed it.
    auto steps = Steps({[] {
        auto* sheet = Open<CFilterWizardSheet>();
        SetText(sheet, 1124, "Mine");
        sheet->next();  // 41561: No
        EXPECT_EQ(sheet->currentId(), CFilterWizardSheet::Page1);
        sheet->next();  // 41561: Yes
        while (sheet->currentId() != CFilterWizardSheet::Page9) sheet->next();
        sheet->accept();
    }});
    ASSERT_TRUE(RunFilterWizard(engine, &bar));
    EXPECT_EQ(engine.GetFilterRoot().ToText(), "{9;0;1{6;3;1}}");
    EXPECT_EQ(ReadSavedFilter("Mine"), "{9;0;1{6;3;1}}");
    const auto boxes = ui.CallsOf(testsupport::UiCall::MessageBox);
    // Exactly two boxes: once the user has agreed on page 1, finishing does not ask again.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, kFilterExists);
    // The first row of the model is the top of the tree, and the new server rule is its first
    // child.
    const QModelIndex top = bar.m_tree->model()->index(0, 0);
    EXPECT_EQ(bar.m_tree->model()->index(0, 0, top).data().toString(), "Links on this server");
}

TEST_F(FilterWizardTest, CancelChangesNothing) {
    CCrawlEngine engine;
    LoadFilterTree(engine.GetFilterRoot(), "{3;1}");
    auto steps = Steps({[] {
        auto* sheet = Open<CFilterWizardSheet>();
        SetText(sheet, 1124, "New");
        sheet->next();
        sheet->reject();
    }});
    // No bar is passed, and a cancelled wizard reports false.
    EXPECT_FALSE(RunFilterWizard(engine, nullptr));
    EXPECT_EQ(engine.GetFilterRoot().ToText(), "{3;1}");
    // The name typed on page 1 must not reach the saved filters unless the wizard is finished.
    EXPECT_TRUE(ReadSavedFilters().empty());
}

}  // namespace
