/*
 * Runs the filter configuration dialogs through their control ids and checks what they accept,
 * refuse and write back. Most tests fill the fixture's data, build a dialog with Make, work its
 * controls and call accept, after which the results are read from the same data. Where a message
 * box is expected, its answer is queued before the step that raises it. The last test instead
 * opens a dialog through a filter node, with a second thread testing that node meanwhile.
 */
#include "oskavel/ui/filters/FilterDialogs.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/KnownFileTypes.h"
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/engine/tests/FakeFilterObject.h"
#include "oskavel/ui/options/OptionControls.h"
#include "oskavel/ui/tests/DialogTest.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <future>

using dialogtest::Ctl;
using dialogtest::Open;
using dialogtest::SetText;

namespace {

class FilterDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        ResetKnownFileTypes();
    }
    void TearDown() override {
        // The runner is static, so one left by a test would reach the tests after it.
        CFilterNode::SetDialogRunner({});
        SetUp();
    }
    // The data must be filled in before this call, because InitDialog loads the controls from it.
    // The dialog is not run modally here, so InitDialog is called by hand and accept later returns
    // straight to the test.
    std::unique_ptr<CFilterConfigDlg> Make(int id) {
        data.dialogId = id;
        auto dlg = CreateFilterDialog(nullptr, data);
        EXPECT_NE(dlg, nullptr);
        dlg->InitDialog();
        return dlg;
    }
    static QPushButton* Ok(QWidget* dlg) { return dlg->findChild<QPushButton*>("IDOK"); }
    // Enters a word as a user would, so the dialog's own checks decide whether it reaches the
    // list.
    static void Add(QWidget* dlg, const char* text) {
        SetText(dlg, 1047, text);
        Ctl<QPushButton>(dlg, 1049)->click();
    }
    static std::vector<std::string> Entries(QWidget* dlg) {
        std::vector<std::string> out;
        auto* list = Ctl<CUrlDropList>(dlg, 1046);
        for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
        return out;
    }

    // Shared by the dialogs of one test; a second Make starts from what the first dialog wrote.
    CFilterDlgData data;
    testsupport::ScriptedUi ui;
};

// ---- ranges

struct RangeRow {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    int dialogId;
    int editId;
    const char* text;
    bool accepted;
};

class RangeTest : public FilterDialogTest, public ::testing::WithParamInterface<RangeRow> {};

TEST_P(RangeTest, OutOfRangeKeepsTheDialogOpen) {
    const RangeRow& row = GetParam();
    // Only a refused value raises a box, so an accepted row queues no answer.
    if (!row.accepted) ui.AnswerBox(plat::IDOK);
    auto dlg = Make(row.dialogId);
    SetText(dlg.get(), row.editId, row.text);
    dlg->accept();
    EXPECT_EQ(dlg->result() == QDialog::Accepted, row.accepted);
    if (!row.accepted) {
        ASSERT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 1u);
        // A result of 0 from rfind with start 0 means the text begins with these words.
        EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox)[0].text.rfind("Please enter", 0), 0u);
    }
}

// The rows sit on both sides of each upper limit: 365 days pass and 366 do not, 200 passes and 201
// does not, 99999 passes and 100000 does not. Sizes may have decimals.
INSTANTIATE_TEST_SUITE_P(FilterDialogs, RangeTest,
                         ::testing::Values(RangeRow{"Days365", 204, 1007, "365", true},
                                           RangeRow{"Days366", 204, 1007, "366", false},
                                           RangeRow{"DaysNegative", 204, 1007, "-1", false},
                                           RangeRow{"DaysNotANumber", 204, 1007, "seven", false},
                                           RangeRow{"Depth200", 176, 1104, "200", true},
                                           RangeRow{"Depth201", 176, 1104, "201", false},
                                           RangeRow{"ServerDepth201", 181, 1104, "201", false},
                                           RangeRow{"Size99999", 178, 1108, "99999", true},
                                           RangeRow{"SizeWithDecimals", 178, 1108, "1.5", true},
                                           RangeRow{"Size100000", 178, 1108, "100000", false},
                                           RangeRow{"Seconds200", 182, 1104, "200", true},
                                           RangeRow{"Seconds201", 182, 1104, "201", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- word lists

TEST_F(FilterDialogTest, UrlWordsAreAddedOnceIgnoringCase) {
    data.entries = {"cgi"};
    auto dlg = Make(179);
    EXPECT_EQ(dlg->windowTitle(), "URL Filter Configuration");
    EXPECT_EQ(Ctl<QCheckBox>(dlg.get(), 1111)->text(), "Exclude URLs containing these words");
    // "Cgi" equals the listed "cgi" when case is ignored, and the empty word is dropped, so only
    // "admin" is new.
    Add(dlg.get(), "Cgi");
    Add(dlg.get(), "");
    Add(dlg.get(), "admin");
    // In the order they were given.
    EXPECT_EQ(Entries(dlg.get()), (std::vector<std::string>{"cgi", "admin"}));
    dlg->accept();
    EXPECT_EQ(data.entries, (std::vector<std::string>{"cgi", "admin"}));
}

TEST_F(FilterDialogTest, ExtensionsGetTheirDotAndLowerCase) {
    auto dlg = Make(183);
    // Without entries there is nothing to accept, so OK starts disabled.
    EXPECT_FALSE(Ok(dlg.get())->isEnabled());
    Add(dlg.get(), "JPG");
    Add(dlg.get(), ".");
    Add(dlg.get(), "");
    Add(dlg.get(), ".GIF");
    // "JPG" gains a dot and "GIF" only loses its capitals. A lone dot is kept as an entry, while
    // empty text adds nothing.
    EXPECT_EQ(Entries(dlg.get()), (std::vector<std::string>{".jpg", ".", ".gif"}));
    EXPECT_TRUE(Ok(dlg.get())->isEnabled());
}

TEST_F(FilterDialogTest, EntriesTheFilterTextCannotHoldAreRefused) {
    auto dlg = Make(179);
    // The filter text uses commas and braces as its own punctuation, so a word holding one could
    // not be told from the structure around it.
    for (const char* bad : {"a,b", "{x", "y}"}) {
        ui.AnswerBox(plat::IDOK);
        Add(dlg.get(), bad);
    }
    EXPECT_TRUE(Entries(dlg.get()).empty());
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 3u);
}

TEST_F(FilterDialogTest, RemovingTheLastEntryDisablesOk) {
    data.entries = {"cgi"};
    auto dlg = Make(179);
    auto* list = Ctl<CUrlDropList>(dlg.get(), 1046);
    EXPECT_TRUE(Ok(dlg.get())->isEnabled());
    Ctl<QPushButton>(dlg.get(), 1048)->click();  // nothing selected: nothing removed
    EXPECT_EQ(list->count(), 1);
    // Remove acts on the selected row, so the same click that did nothing before now takes the
    // entry out.
    list->setCurrentRow(0);
    EXPECT_EQ(Ctl<QLineEdit>(dlg.get(), 1047)->text(), "cgi") << "a selected entry goes to the edit";
    Ctl<QPushButton>(dlg.get(), 1048)->click();
    EXPECT_EQ(list->count(), 0);
    EXPECT_FALSE(Ok(dlg.get())->isEnabled());
    Add(dlg.get(), "bin");
    EXPECT_TRUE(Ok(dlg.get())->isEnabled());
}

// ---- the other dialogs

TEST_F(FilterDialogTest, MimeTypesOkTakesTheTickedTypesOrNone) {
    data.mimeList = "text/html";
    auto dlg = Make(177);
    auto* list = Ctl<CFileTypeCheckList>(dlg.get(), 1000);
    // Unlike the word lists, this dialog accepts an empty choice, so OK stays enabled with nothing
    // ticked.
    EXPECT_TRUE(Ok(dlg.get())->isEnabled());
    list->RunCommand(CFileTypeCheckList::UncheckAll);
    EXPECT_TRUE(Ok(dlg.get())->isEnabled());
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(data.mimeList, "");
    // The new dialog starts from the empty list just stored. The old one is destroyed by the
    // assignment, so the list pointer must be fetched again.
    dlg = Make(177);
    list = Ctl<CFileTypeCheckList>(dlg.get(), 1000);
    // Row 3 is ticked before row 0, yet the result lists text/html first: the order is that of the
    // rows, not of the clicks.
    list->item(3)->setCheckState(Qt::Checked);  // image/gif
    list->item(0)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Ok(dlg.get())->isEnabled());
    dlg->accept();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(data.mimeList, "text/html;image/gif");
}

TEST_F(FilterDialogTest, ObjectTypeRadiosFollowTheMode) {
    data.mode = 0;
    auto dlg = Make(180);
    EXPECT_TRUE(Ctl<QRadioButton>(dlg.get(), 1109)->isChecked());
    Ctl<QRadioButton>(dlg.get(), 1110)->click();
    dlg->accept();
    EXPECT_EQ(data.mode, 1);
}

TEST_F(FilterDialogTest, DepthListIsSortedAndShowsTheMode) {
    data.modeText = "at least";
    data.n = 4;
    auto dlg = Make(176);
    auto* mode = Ctl<QComboBox>(dlg.get(), 1112);
    // The rows are in alphabetical order, so a row number says nothing about the mode; the current
    // one is found by its text.
    EXPECT_EQ(mode->itemText(0), "at least");
    EXPECT_EQ(mode->itemText(1), "no more than");
    EXPECT_EQ(mode->currentText(), "at least");
    EXPECT_EQ(Ctl<QLineEdit>(dlg.get(), 1104)->text(), "4");
}

TEST_F(FilterDialogTest, KeywordHoldsWhatTheTextStoresAndNoBraces) {
    auto dlg = Make(218);
    auto* edit = Ctl<QLineEdit>(dlg.get(), 1148);
    EXPECT_EQ(edit->maxLength(), 500);
    // QLineEdit cuts text set from code at maxLength too, so 500 of the 600 characters remain.
    edit->setText(QString(600, 'k'));
    EXPECT_EQ(edit->text().size(), 500);
    ui.AnswerBox(plat::IDOK);
    edit->setText("a{b");
    dlg->accept();
    // The refusal leaves the dialog usable, and the same one is corrected and accepted below.
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    edit->setText("download");
    Ctl<QCheckBox>(dlg.get(), 1147)->setChecked(false);
    dlg->accept();
    EXPECT_EQ(data.keyword, "download");
    EXPECT_EQ(data.ignoreCase, 0);
}

// ---- as the filters' configure operation

TEST_F(FilterDialogTest, SizesAbove4GbAndTheNodeLockedWhileOpen) {
    InstallFilterDialogs();
    CNoFilter root;
    CFilterNode* size = root.AddChildOfType(FilterSize, nullptr);
    ASSERT_NE(size, nullptr);
    // Declared outside the step because the future of std::async waits for its worker when
    // destroyed. Inside the step it would wait before accept is reached, while the worker waits
    // for the dialog to close.
    std::future<bool> tested;
    // Set up before ConfigureLocked, which does not return until the dialog closes; the step runs
    // while it is open.
    testsupport::ModalSteps steps({[&] {
        auto* dlg = Open<CSizeFilterDlg>();
        ASSERT_NE(dlg, nullptr);
        // Static because the worker still uses the object after the step has returned.
        static FakeObject object;
        object.length = 1;
        // A worker testing the node waits while its dialog is open.
        tested = std::async(std::launch::async, [&] {
            std::string reason;
            return size->Evaluate(&object, reason);
        });
        // A timeout shows that the worker is still held up. It needs std::launch::async above,
        // since a deferred task would report a different status.
        EXPECT_EQ(tested.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        Ctl<QComboBox>(dlg, 1101)->setCurrentIndex(1);  // smaller
        Ctl<QComboBox>(dlg, 1103)->setCurrentIndex(2);  // Mb
        SetText(dlg, 1108, "99999");
        dlg->accept();
    }});
    ASSERT_TRUE(size->ConfigureLocked(nullptr));
    // Once the dialog closes the worker goes on with the new settings, and a length of 1 is
    // smaller than 99999 Mb.
    EXPECT_TRUE(tested.get());
    std::string own;
    size->GetOwnText(own);
    // 99999 * 1048576 = 104856551424, which is beyond 32 bits, so the size must be kept in a wider
    // type.
    EXPECT_EQ(own, "1;1,104856551424");
}

}  // namespace
