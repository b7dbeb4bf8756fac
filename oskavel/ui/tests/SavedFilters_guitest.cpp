/*
 * Runs the commands and dialogs for saved filters against the real registry wrapper, with the
 * user's part played by a script. A test queues the answers for file and message boxes in `ui`, or
 * steps for a dialog, before it calls the command that asks for them. It then checks the registry,
 * the written file or the recorded boxes. The fixture clears the program's registry key around
 * each test, so stored filters and remembered names do not leak from one test to the next.
 */
#include "oskavel/ui/filters/SavedFilters.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/tests/DialogTest.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include "oskavel/ui/controls/DragTreeCtrl.h"

using dialogtest::Open;
using dialogtest::Steps;
using SavedList = std::vector<std::pair<std::string, std::string>>;

namespace {

class SavedFiltersTest : public ::testing::Test {
  protected:
    void SetUp() override { plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey); }
    void TearDown() override { SetUp(); }
    static std::string ReadFile(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
    // The ASSERT macro returns from a void function only, so it works here but not in ReadFile,
    // which returns a string and uses EXPECT. A failure ends this helper, not the calling test.
    static void WriteFile(const QString& path, const std::string& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content.data(), qint64(content.size()));
    }
    QTemporaryDir dir;
    testsupport::ScriptedUi ui;
};

TEST_F(SavedFiltersTest, ExportWipeImportRestoresEveryFilter) {
    WriteSavedFilter("Server only", "{9;0;1}");
    // A filter without text is stored but not exported: the expected file below has two lines for
    // three saved filters.
    WriteSavedFilter("Empty", "");
    WriteSavedFilter("Pictures", "{4;image/gif;image/jpeg{1;1,51200}}");
    const QString path = dir.path() + "/filters.txt";
    ui.AnswerFile(path.toStdString());
    FilterExportCommand(nullptr);
    EXPECT_EQ(ReadFile(path), "Server only={9;0;1}\r\nPictures={4;image/gif;image/jpeg{1;1,51200}}\r\n");
    EXPECT_EQ(ReadGeneralString("Last Filter Export"), path.toStdString());
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::SaveFile).size(), 1u);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::SaveFile)[0].value, GetDesktopFolder() + "/*.txt");

    // Only the filters are removed, so what ReadSavedFilters returns below can come from nothing
    // but the imported file.
    plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER,
                                std::string(kOskavelRegistryKey) + "\\Saved Filters");
    ui.AnswerFile(path.toStdString());
    FilterImportCommand(nullptr);
    EXPECT_EQ(ReadSavedFilters(),
              (SavedList{{"Server only", "{9;0;1}"}, {"Pictures", "{4;image/gif;image/jpeg{1;1,51200}}"}}));
    EXPECT_EQ(ReadGeneralString("Last Filter Import"), path.toStdString());
}

TEST_F(SavedFiltersTest, ImportSkipsLinesItCannotTake) {
    std::string deep;
    // Builds one filter nested 100 levels deep with balanced braces, so its depth is what makes
    // the import refuse it.
    for (int i = 0; i < 100; ++i) deep += "{3;1";
    deep += std::string(100, '}');
    WriteSavedFilter("Kept", "{3;0}");
    WriteSavedFilter("Replaced", "{3;0}");
    int skipped = -1;
    // Lines may end in CRLF, in a bare LF as after "Replaced", or at the end of the text as for
    // "Last". "Two=a=b" splits at the first equals sign, giving the name "Two" and the text "a=b".
    // Four of the seven lines store nothing but `skipped` is 2, so it is not simply the number of
    // lines left out.
    const int written = ImportSavedFilters(
        "no equals sign\r\n=nameless\r\nReplaced={9;0;1}\nTwo=a=b\r\n\r\nDeep=" + deep + "\r\nLast={6;3;1}",
        skipped);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(skipped, 2);
    // Importing an existing name overwrites its text and keeps its place; new names follow in file
    // order.
    EXPECT_EQ(ReadSavedFilters(),
              (SavedList{{"Kept", "{3;0}"}, {"Replaced", "{9;0;1}"}, {"Two", "a=b"}, {"Last", "{6;3;1}"}}));
}

TEST_F(SavedFiltersTest, FileFailuresAreShown) {
    ui.AnswerBox(plat::IDOK);
    FilterExportCommand(nullptr);  // nothing saved
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox)[0].text, "There are no saved filters to export!");

    WriteSavedFilter("A", "{9;0;1}");
    // The parent folders do not exist, so the same path fails for writing and for reading.
    const std::string unwritable = (dir.path() + "/missing/folder/filters.txt").toStdString();
    ui.AnswerFile(unwritable).AnswerBox(plat::IDOK);
    FilterExportCommand(nullptr);
    // The chosen path is remembered even when the export to it fails.
    EXPECT_EQ(ReadGeneralString("Last Filter Export"), unwritable);
    ui.AnswerFile(unwritable).AnswerBox(plat::IDOK);
    FilterImportCommand(nullptr);
    const auto boxes = ui.CallsOf(testsupport::UiCall::MessageBox);
    ASSERT_EQ(boxes.size(), 3u);
    // Searching backwards from position 0 can match only there, so this tests for a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(boxes[1].text.rfind("The filters could not be exported to " + unwritable, 0), 0u);
    EXPECT_EQ(boxes[2].text.rfind("The filters could not be imported from " + unwritable, 0), 0u);

    const QString deepFile = dir.path() + "/deep.txt";
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "{3;1";
    WriteFile(deepFile, "Deep=" + deep + std::string(100, '}') + "\r\n");
    ui.AnswerFile(deepFile.toStdString()).AnswerBox(plat::IDOK);
    FilterImportCommand(nullptr);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 4u) << "skipped lines are reported";
}

TEST_F(SavedFiltersTest, SaveNeedsANameWithoutEqualsAndAsksBeforeOverwriting) {
    CCrawlEngine engine;
    // The engine's tree differs from the text stored as "Mine", so the final check can tell
    // whether the overwrite took place.
    LoadFilterTree(engine.GetFilterRoot(), "{6;3;1}");
    WriteSavedFilter("Mine", "{9;0;1}");
    WriteGeneralString("Last Filter Name", "Mine");
    // One answer per box, in order: OK for the name with an equals sign, No to the first overwrite
    // question, Yes to the second.
    ui.AnswerBox(plat::IDOK).AnswerBox(plat::IDNO).AnswerBox(plat::IDYES);
    auto steps = Steps({[] {
                            auto* dlg = Open<CSaveFilterDlg>();
                            EXPECT_EQ(dlg->m_edit->text(), "Mine");
                            dlg->m_edit->setText("");
                            EXPECT_FALSE(dlg->findChild<QPushButton*>("IDOK")->isEnabled());
                            dlg->m_edit->setText("a=b");
                            dlg->accept();  // refused with a message
                            dlg->m_edit->setText("Mine");
                            dlg->accept();  // 41561: No
                            EXPECT_TRUE(dlg->isVisible());
                        },
                        [] { Open<CSaveFilterDlg>()->accept(); }});  // 41561: Yes
    FilterSaveCommand(nullptr, engine);
    EXPECT_EQ(ReadSavedFilter("Mine"), "{6;3;1}");
    const auto boxes = ui.CallsOf(testsupport::UiCall::MessageBox);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].text, kFilterExists);
    // The type mask strips icon and default button bits, leaving the button set.
    EXPECT_EQ(boxes[1].flags & plat::MB_TYPEMASK, plat::MB_YESNO);
}

TEST_F(SavedFiltersTest, DeletingTheLastSavedFilterLeavesClose) {
    WriteSavedFilter("A", "{9;0;1}");
    WriteSavedFilter("B", "{3;1}");
    CSelectFilterDlg dlg;
    ASSERT_EQ(dlg.m_list->count(), 2);
    EXPECT_FALSE(dlg.m_ok->isEnabled());
    dlg.m_list->setCurrentRow(0);
    EXPECT_TRUE(dlg.m_delete->isEnabled());
    dlg.OnDelete();
    ASSERT_EQ(dlg.m_list->count(), 1);
    EXPECT_TRUE(dlg.m_list->item(0)->isSelected()) << "the entry now at the deleted one's place";
    // Works without choosing a row again because the first deletion selected the remaining entry.
    dlg.OnDelete();
    EXPECT_EQ(dlg.m_list->count(), 0);
    EXPECT_FALSE(dlg.m_ok->isEnabled());
    EXPECT_FALSE(dlg.m_delete->isEnabled());
    EXPECT_EQ(dlg.m_cancel->text(), "&Close");
    // Each deletion reaches the registry at once; the dialog was not accepted.
    EXPECT_TRUE(ReadSavedFilters().empty());
}

TEST_F(SavedFiltersTest, LoadReplacesTheTreeAndRefreshesTheBar) {
    CCrawlEngine engine;
    WriteSavedFilter("Pages", "{3;1}");
    // The bar is built on the tree before the load, so it has to be refreshed to show the new
    // filter.
    CFilterBar bar(&engine.GetFilterRoot());
    auto steps = Steps({[] {
        auto* dlg = Open<CSelectFilterDlg>();
        dlg->m_list->setCurrentRow(0);
        dlg->accept();
    }});
    FilterLoadCommand(nullptr, engine, &bar);
    EXPECT_EQ(engine.GetFilterRoot().ToText(), "{3;1}");
    EXPECT_EQ(ReadGeneralString("Last Filter Name"), "Pages");
    const QModelIndex top = bar.m_tree->model()->index(0, 0);
    EXPECT_EQ(bar.m_tree->model()->index(0, 0, top).data().toString(), "HTML pages");
}

}  // namespace
