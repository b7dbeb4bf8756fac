/*
 * Checks that the log window adds a line only while it is visible, whereas the log file takes the
 * lines in both states. The form is built on a TLog and follows it until the form is destroyed.
 */
#include "vantrel/ui/windows/LogForm.h"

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
    // The memo starts with its own name as text, and later lines are added below it.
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
    // The file holds the hidden lines too and ends each with CR LF, while the memo's text uses LF
    // alone.
    ASSERT_TRUE(plat::ReadWholeFile(path, data));
    EXPECT_EQ(data, "while hidden\r\nwhile shown\r\nhidden again\r\n");
}

TEST(LogFormTest, LinesThatAreNoUtf8ShowAsLatin1) {
    TLog log;
    TLogForm form(log);
    form.show();
    // A lone E9 byte is not valid UTF-8 and is read as Latin-1; C3 A9 in the next line is the
    // UTF-8 form of the same letter, so both show alike.
    log.Add("Saved caf\xe9.html");
    log.Add("Saved caf\xc3\xa9.html");
    auto* lines = form.findChild<QPlainTextEdit*>("Lines");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->toPlainText(),
              QString::fromStdU16String(u"Lines\nSaved caf\u00e9.html\nSaved caf\u00e9.html"));
}

TEST(LogFormTest, LogOutlivesItsForm) {
    TLog log;
    { TLogForm form(log); }
    // The log must no longer call the form once that is destroyed.
    EXPECT_NO_THROW(log.Add("after the window is gone"));
}

}  // namespace
