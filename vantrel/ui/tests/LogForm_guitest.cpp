#include "vantrel/ui/LogForm.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/base/Log.h"

#include <gtest/gtest.h>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

TEST(LogFormTest, MemoShowsOnlyLinesWrittenWhileVisible) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/Log.log";
    TLog log(path);
    TLogForm form(log);
    EXPECT_EQ(form.windowTitle(), "Event Log");
    auto* lines = form.findChild<QPlainTextEdit*>("Lines");
    auto* hide = form.findChild<QPushButton*>("Button1");
    ASSERT_TRUE(lines && hide);
    EXPECT_EQ(lines->toPlainText(), "Lines");
    EXPECT_EQ(hide->text(), "Hide");

    log.Add("while hidden");
    EXPECT_EQ(lines->toPlainText(), "Lines");
    form.show();
    log.Add("while shown");
    EXPECT_EQ(lines->toPlainText(), "Lines\nwhile shown");

    hide->click();
    EXPECT_FALSE(form.isVisible());
    log.Add("hidden again");
    EXPECT_EQ(lines->toPlainText(), "Lines\nwhile shown");

    std::string data;
    ASSERT_TRUE(plat::ReadWholeFile(path, data));
    EXPECT_EQ(data, "while hidden\r\nwhile shown\r\nhidden again\r\n");
}

TEST(LogFormTest, LogOutlivesItsForm) {
    TLog log;
    { TLogForm form(log); }
    EXPECT_NO_THROW(log.Add("after the window is gone"));
}

}  // namespace
