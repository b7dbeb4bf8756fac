/*
 * Drives the status window over log files in a temporary folder and checks when it shows or hides,
 * which page it opens on and what its buttons do to the files. The usual path is to write the
 * files with Put, build the form on the folder, call LoadLogs and then SetAutoHide, and click the
 * form's own buttons. The files must be in place before LoadLogs, because the tests expect the
 * lists and the visibility to follow from them.
 */
#include "vantrel/ui/windows/V2Status.h"

#include "tests/support/NoFileRights.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <optional>

namespace {

using testsupport::UiCall;

class StatusWindow : public ::testing::Test {
  protected:
    std::string File(const char* name) const { return dir.filePath(name).toStdString(); }
    // No text means no file at all, while an empty text writes an empty file, so a test can tell a
    // missing log from an empty one.
    void Put(const char* name, const std::optional<std::string>& text) {
        if (text) testfiles::Write(File(name), *text);
    }
    QStringList Lines(const QListWidget* list) const {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }

    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
    // Built by each test once its files are written. As the last member it is destroyed first,
    // while the folder and the scripted ui still exist.
    std::optional<TV2Status> form;
};

struct StartRow {
    const char* name;
    std::optional<std::string> errors;
    std::optional<std::string> autoLog;
    bool shown;
    const char* page;  // objectName of the current page when shown
};

class StatusWindowStart : public StatusWindow, public ::testing::WithParamInterface<StartRow> {};

TEST_P(StatusWindowStart, ShowsItselfOnThePageWithText) {
    const StartRow& row = GetParam();
    Put("Errors.txt", row.errors);
    Put("AutoLog.txt", row.autoLog);
    form.emplace(nullptr, dir.path().toStdString());
    form->LoadLogs();
    form->SetAutoHide(true);
    EXPECT_EQ(form->isVisible(), row.shown);
    if (row.shown) {
        EXPECT_EQ(form->Pages->currentWidget()->objectName(), row.page);
    }
}

// The pages that nothing fills carry only the texts they were designed with: the grids'
// titles, the buttons; the parsing page has no text at all.
TEST_F(StatusWindow, ThePagesNothingFillsShowNoMadeUpText) {
    form.emplace(nullptr, dir.path().toStdString());
    QWidget* parsing = form->Pages->widget(2);
    // Comes before the page is used: if the tabs were reordered or fewer, index 2 would give
    // another page or a null pointer.
    ASSERT_EQ(form->Pages->tabText(2), "Parsing");
    for (const QLabel* label : parsing->findChildren<QLabel*>())
        EXPECT_TRUE(label->text().isEmpty()) << label->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, StatusWindowStart,
                         ::testing::Values(StartRow{"NoFiles", std::nullopt, std::nullopt, false, ""},
                                           StartRow{"EmptyFiles", "", "", false, ""},
                                           StartRow{"ErrorsOnly", "e1\r\n", std::nullopt, true, "ErrorPage"},
                                           StartRow{"BothHaveText", "e1\r\n", "a1\r\n", true, "ErrorPage"},
                                           StartRow{"AutoLogOnly", "", "a1\r\na2", true, "AutoLog"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusWindow, ClearingErrorsDeletesTheirFileAndHidesOnlyWhenTheLogIsEmptyToo) {
    Put("Errors.txt", "e1\r\ne2\n");
    Put("AutoLog.txt", "a1\r\n");
    form.emplace(nullptr, dir.path().toStdString());
    form->LoadLogs();
    form->SetAutoHide(true);
    EXPECT_EQ(Lines(form->ErrorList), (QStringList{"e1", "e2"}));
    EXPECT_EQ(Lines(form->AutoList), (QStringList{"a1"}));

    // The log still has a line, so auto hide must wait; the second clear further down leaves both
    // lists empty and hides the window.
    form->ClearErrors->click();
    EXPECT_FALSE(testfiles::Exists(File("Errors.txt")));
    EXPECT_EQ(testfiles::Read(File("AutoLog.txt")), "a1\r\n");
    EXPECT_TRUE(form->isVisible());

    form->ClearLog->click();
    EXPECT_FALSE(testfiles::Exists(File("AutoLog.txt")));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(StatusWindow, WithoutAutoHideClearingKeepsItShownAndShowingOpensOnThreads) {
    Put("Errors.txt", "e1\r\n");
    form.emplace(nullptr, dir.path().toStdString());
    int visibilityEvents = 0;
    // Set before LoadLogs so that the first showing is counted. With the hide and the show further
    // down that makes 3, and the clear adds none.
    form->OnVisibleChange = [&](TV2Status*) { ++visibilityEvents; };
    form->LoadLogs();
    form->SetAutoHide(false);
    form->ClearErrors->click();
    EXPECT_TRUE(form->isVisible());
    form->hide();
    form->show();
    EXPECT_EQ(form->Pages->currentWidget(), form->ThreadsPage);
    EXPECT_EQ(visibilityEvents, 3);
}

TEST_F(StatusWindow, DetailsButtonsToggleTheSizeAndEveryCaption) {
    form.emplace(nullptr, dir.path().toStdString());
    const QSize compact = form->size();
    EXPECT_EQ(compact, form->CompactSize());
    // One button enlarges and a different one shrinks: the four buttons share one state, and a
    // click on one must update the captions of all.
    form->ExpandLog->click();
    EXPECT_EQ(form->size(), QSize(TV2Status::kExpandedWidth, TV2Status::kExpandedHeight));
    for (QPushButton* b : {form->Details1, form->Details2}) EXPECT_EQ(b->text(), "<< Details");
    for (QPushButton* b : {form->ExpandErrors, form->ExpandLog}) EXPECT_EQ(b->text(), "Collapse");
    form->Details2->click();
    EXPECT_EQ(form->size(), compact);
    for (QPushButton* b : {form->Details1, form->Details2}) EXPECT_EQ(b->text(), "Details >>");
    for (QPushButton* b : {form->ExpandErrors, form->ExpandLog}) EXPECT_EQ(b->text(), "Expand");
}

TEST_F(StatusWindow, AListThatCannotBeSavedIsReportedAndTheFileKept) {
    // A process that ignores file rights, as root does, could still write after the chmod below,
    // and the expected failure would not come.
    testsupport::NoFileRights rights;
    if (!rights.Active()) GTEST_SKIP() << "file rights cannot be dropped here";
    Put("Errors.txt", "e1\r\n");
    Put("AutoLog.txt", "a1\r\n");
    form.emplace(nullptr, dir.path().toStdString());
    form->LoadLogs();
    // Mode 0500 takes away the right to write in the folder, which creating or deleting a file in
    // it needs. It comes after LoadLogs, so that loading is not affected.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0500), 0);
    ui.Answer(plat::mrOk);
    form->ClearLog->click();
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    // The rights are given back before the ASSERT below can leave the test early, so that the
    // temporary folder can still be deleted.
    const auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Errors.txt"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(testfiles::Read(File("AutoLog.txt")), "a1\r\n");
}

}  // namespace
