#include "vantrel/ui/DownloadForm.h"

#include "platform/ui/IdleEvent.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/Settings.h"
#include "vantrel/engine/Site.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <memory>

namespace {

QString LabelText(QWidget& form, const char* name) {
    auto* label = form.findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

QPushButton* Button(QWidget& form, const char* name) { return form.findChild<QPushButton*>(name); }

// Client sizes and where each button sits: all three right-aligned 4 px from the edge.
void ExpectButtonsRightAligned(QWidget& form) {
    for (const char* name : {"Cancel", "Details", "Help"}) {
        QPushButton* b = Button(form, name);
        ASSERT_TRUE(b) << name;
        EXPECT_EQ(b->x() + b->width(), form.width() - 4) << name;
    }
}

TEST(DownloadFormTest, ControlsCaptionsAndWindowKind) {
    TDownloadForm form;
    EXPECT_EQ(form.objectName(), "Download");
    EXPECT_EQ(form.windowTitle(), "Vantrel");
    EXPECT_EQ(form.size(), QSize(470, 309));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // single border: not resizable
    // Its own task-bar entry: a top-level window with no parent.
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.parentWidget(), nullptr);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);

    const std::pair<const char*, const char*> labels[] = {
        {"Message", "Message"}, {"Label1", "Bytes received:"}, {"Rcvd", "0"},
        {"Label2", "Speed:"},   {"Label3", "Files:"},          {"Label4", "To-Do:"}};
    for (const auto& [name, text] : labels) EXPECT_EQ(LabelText(form, name), text) << name;
    for (const char* name : {"kbps", "FileCount", "FilesToDo"})
        EXPECT_TRUE(form.findChild<QLabel*>(name)) << name;

    ASSERT_TRUE(Button(form, "Cancel") && Button(form, "Details") && Button(form, "Help"));
    EXPECT_EQ(Button(form, "Cancel")->text(), "&Pause");
    EXPECT_TRUE(Button(form, "Cancel")->isDefault());
    EXPECT_EQ(Button(form, "Details")->text(), "&Details >>");
    EXPECT_EQ(Button(form, "Help")->text(), "&Help");

    auto* grid = form.findChild<QTableWidget*>("States");
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->columnCount(), 4);
    const char* titles[] = {"Attempt", "State", "%", "Address"};
    const int widths[] = {47, 49, 29, 323};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), titles[c]);
        EXPECT_EQ(grid->columnWidth(c), widths[c]);
    }

    // The memo sits below the visible area.
    auto* info = form.findChild<QPlainTextEdit*>("Info");
    ASSERT_TRUE(info);
    EXPECT_GE(info->y(), form.height());
}

TEST(DownloadFormTest, DetailsExpandsToTheGridAndCollapsesToTheButtons) {
    TDownloadForm form;
    QPushButton* details = Button(form, "Details");
    QPushButton* help = Button(form, "Help");
    auto* grid = form.findChild<QTableWidget*>("States");
    ASSERT_TRUE(details && help && grid);
    const QSize collapsed(258, help->y() + help->height() + 4);
    const QSize expanded(grid->x() + grid->width() + 4, grid->y() + grid->height() + 4);
    EXPECT_EQ(expanded, QSize(470, 309));

    form.DetailsClick(false);  // as the run start does
    EXPECT_EQ(form.size(), collapsed);
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(details->text(), "&Details >>");
    ExpectButtonsRightAligned(form);
    // Collapsed, the counters are still inside the window.
    for (const char* name : {"Label4", "FilesToDo", "Rcvd"})
        EXPECT_LE(form.findChild<QLabel*>(name)->geometry().bottom(), form.height()) << name;

    details->click();
    EXPECT_EQ(form.size(), expanded);
    EXPECT_EQ(details->text(), "<< &Details");
    ExpectButtonsRightAligned(form);

    details->click();
    EXPECT_EQ(form.size(), collapsed);
    EXPECT_EQ(details->text(), "&Details >>");

    details->click();
    form.DetailsClick(false);  // without a sender it always collapses
    EXPECT_EQ(form.size(), collapsed);
    EXPECT_EQ(details->text(), "&Details >>");
    ExpectButtonsRightAligned(form);
}

TEST(DownloadFormTest, HelpOpensItsTopic) {
    testsupport::ScriptedUi ui;
    TDownloadForm form;
    Button(form, "Help")->click();
    const auto calls = ui.CallsOf(testsupport::UiCall::Help);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].helpContext, 110);
}

}  // namespace
