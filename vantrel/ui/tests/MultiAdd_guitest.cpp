/*
 * Checks bulk adding of sites from a text list: how lines become sites, how folder names are kept
 * distinct and under the root, and which inputs add nothing or throw. The fixture builds a small
 * category tree; its tests run either the whole list import or the call for a single line, then
 * compare the resulting sites, folders and log lines. A separate table of rows checks the mapping
 * from site name to folder name without a list or a disk.
 */
#include "vantrel/ui/site/Support.h"

#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/site/SiteWizard.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <filesystem>
#include <vector>

namespace {

class MultiAdd : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings and the log callback are global state, so both are put back after the test too,
        // or one test could affect the next.
        Settings::ResetForTests();
        TTreeNode* top = list.AddCategoryNode(nullptr, TSiteList::kRootName);
        business = list.AddCategoryNode(top, "Business");
        GlobalLog().OnLine = [this](const std::string& line) { logLines.push_back(line); };
    }
    void TearDown() override {
        // The callback captured this fixture, and a line logged after its destruction would write
        // to a dead vector.
        GlobalLog().OnLine = nullptr;
        Settings::ResetForTests();
    }
    // Adds from a text file of these bytes under "\Sites\Business" into root.
    void Add(const std::string& text, uint8_t kind = 2) {
        const std::string file = base + "/list.txt";
        testfiles::Write(file, text);
        TSupport support(&list);
        support.AddSitesFromList(wizard, kind, "\\Sites\\Business", root, file);
    }
    // Keeps list order, so comparing the result also checks the order in which sites were added.
    std::vector<std::string> Folders() const {
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i) out.push_back(list.GetSite(i)->Folder);
        return out;
    }

    testsupport::ScriptedUi ui;
    // Members initialise in declaration order: base reads dir and root reads base, so these three
    // must stay in this sequence.
    QTemporaryDir dir;
    std::string base = dir.path().toStdString();
    std::string root = base + "/root";  // no trailing separator: one is added
    TSiteList list;
    TTreeNode* business = nullptr;
    TSiteWizardForm wizard;
    std::vector<std::string> logLines;
};

TEST_F(MultiAdd, TwoEqualLinesAndABlankOneGiveTwoSitesWithDistinctFolders) {
    Add("http://www.name.example/\r\n\r\n   \r\nhttp://www.name.example/\r\n");
    // Stops here on a wrong count, because the loop below indexes sites 0 and 1.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(Folders(), (std::vector<std::string>{root + "/Name/", root + "/Name(2)/"}));
    for (int i = 0; i < 2; ++i) {
        const TSite* s = list.GetSite(i);
        EXPECT_EQ(s->URL, "http://www.name.example/");  // no CR left at its end
        EXPECT_EQ(s->Name, "Name");
        EXPECT_EQ(list.FindNodeByData(s)->Parent(), business);
    }
}

TEST_F(MultiAdd, AFolderOnTheDiskIsNotTakenAndNamesNeverLeaveTheRoot) {
    // The list is still empty, so only this directory can push the first site on to "Name(2)".
    std::filesystem::create_directories(root + "/Name");
    const TSupport::TApplySettings none;
    TSupport support(&list);
    EXPECT_NE(support.AddSiteFromLine(none, "http://www.name.example/", "Name", "\\Sites\\", root + "/"),
              nullptr);
    // Dot names map to an empty folder name, so each of these two calls returns null, logs one
    // line and adds no site.
    EXPECT_EQ(support.AddSiteFromLine(none, "http://x/", "..", "\\Sites\\", root + "/"), nullptr);
    EXPECT_EQ(support.AddSiteFromLine(none, "http://x/", ".", "\\Sites\\", root + "/"), nullptr);
    // The slash becomes "$2F", which leaves one folder directly under the root instead of a step
    // up to its parent.
    EXPECT_NE(support.AddSiteFromLine(none, "http://x/", "../up", "\\Sites\\", root + "/"), nullptr);
    EXPECT_NE(support.AddSiteFromLine(none, "http://x/", "a\\b", "\\Sites\\Nowhere\\", root + "/"), nullptr);
    EXPECT_EQ(Folders(),
              (std::vector<std::string>{root + "/Name(2)/", root + "/..$2Fup/", root + "/a$5Cb/"}));
    EXPECT_EQ(logLines, (std::vector<std::string>{"Multi-add: no folder name for the address http://x/",
                                                  "Multi-add: no folder name for the address http://x/"}));
    // A path that names no category puts the site at the top level.
    EXPECT_EQ(list.FindNodeByData(list.GetSite(2))->Parent(), nullptr);
}

TEST_F(MultiAdd, OnlyTextFilesAddSitesAndAnUnreadableFileIsAnError) {
    // The line itself is valid, so the empty list comes from the kind alone; 2, the default of
    // Add, is the one that adds sites.
    for (uint8_t kind : {0, 1, 3}) Add("http://www.name.example/\r\n", kind);
    EXPECT_EQ(list.Count(), 0);
    TSupport support(&list);
    EXPECT_THROW(support.AddSitesFromList(wizard, 2, "\\Sites", root, base + "/missing.txt"), EInOutError);
}

// The name only labels the test, so it must be unique and use characters valid in a test name. An
// empty folder means the site name is refused.
struct FolderNameRow {
    const char* name;
    const char* siteName;
    const char* folder;
};

class SiteFolderName : public ::testing::TestWithParam<FolderNameRow> {};

TEST_P(SiteFolderName, EscapesSeparatorsAndRefusesDotNames) {
    EXPECT_EQ(FolderNameOfSite(GetParam().siteName), GetParam().folder);
}

// Only a whole name of "." or ".." is refused: "a..b" passes unchanged.
INSTANTIATE_TEST_SUITE_P(Rows, SiteFolderName,
                         ::testing::Values(FolderNameRow{"Plain", "Name", "Name"},
                                           FolderNameRow{"Slash", "a/b", "a$2Fb"},
                                           FolderNameRow{"Backslash", "a\\b", "a$5Cb"},
                                           FolderNameRow{"LeadingSlash", "/etc", "$2Fetc"},
                                           FolderNameRow{"ColonAnywhere", "c:x", "c$3Ax"},
                                           FolderNameRow{"Forbidden", "a?b", "a$3Fb"},
                                           FolderNameRow{"Dot", ".", ""}, FolderNameRow{"DotDot", "..", ""},
                                           FolderNameRow{"Empty", "", ""},
                                           FolderNameRow{"DotsInside", "a..b", "a..b"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
