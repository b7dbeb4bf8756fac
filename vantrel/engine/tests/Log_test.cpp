/*
 * Checks when the log truncates, appends, opens and closes its file, by adding lines and reading
 * the file back from a temporary folder. Much of it turns on two states: Started, which decides
 * whether the next line truncates, and Opened, which tells whether the file is held between lines.
 * The line callback is checked apart from the file, since it must run even when nothing can be
 * written.
 */
#include "vantrel/engine/base/Log.h"

#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>
#include "tests/support/ScopedEnv.h"

namespace {

// The read's result is not checked; a failure shows up in the caller's text comparison.
std::string ReadFile(const std::string& path) {
    std::string data;
    plat::ReadWholeFile(path, data);
    return data;
}

// gtest builds a new fixture for each test, so no test sees another's files.
class LogTest : public ::testing::Test {
  protected:
    std::string Path(const char* name) const { return dir.path().toStdString() + "/" + name; }
    QTemporaryDir dir;
};

TEST_F(LogTest, FirstLineTruncatesOldFileLaterLinesAppend) {
    const std::string path = Path("Log.log");
    ASSERT_TRUE(plat::AtomicWriteFile(path, "left from the last run\r\n"));
    TLog log(path);
    log.Add("one");
    EXPECT_EQ(ReadFile(path), "one\r\n");
    EXPECT_TRUE(log.Started());
    EXPECT_FALSE(log.Opened());  // closed after each line by default
    log.Add("two");
    EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");

    // A new instance over the same file starts it afresh.
    TLog again(path);
    again.Add("three");
    EXPECT_EQ(ReadFile(path), "three\r\n");
}

TEST_F(LogTest, KeepsFileOpenWithoutCloseEachLine) {
    const std::string path = Path("keep.log");
    TLog log(path);
    log.SetCloseEachLine(false);
    log.Add("a");
    EXPECT_TRUE(log.Opened());
    log.Add("b");
    EXPECT_EQ(ReadFile(path), "a\r\nb\r\n");  // unbuffered: on disk at once
    // Turning this on must close the held file at once; the next line then reopens it and appends,
    // because the log has already started.
    log.SetCloseEachLine(true);
    EXPECT_FALSE(log.Opened());
    log.Add("c");
    EXPECT_EQ(ReadFile(path), "a\r\nb\r\nc\r\n");
}

TEST_F(LogTest, EmptyFileNameWritesNothingButStillReportsTheLine) {
    TLog log;
    std::vector<std::string> shown;
    log.OnLine = [&](const std::string& l) { shown.push_back(l); };
    EXPECT_NO_THROW(log.Add("x"));
    EXPECT_FALSE(log.Started());
    EXPECT_EQ(shown, std::vector<std::string>{"x"});
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(LogTest, LineIsDroppedWhenFileCannotBeOpened) {
    // The parent folder does not exist, so opening the file fails.
    TLog log(Path("missing-folder/Log.log"));
    std::vector<std::string> shown;
    log.OnLine = [&](const std::string& l) {
        shown.push_back(l);
        throw std::runtime_error("window trouble");  // must not escape either
    };
    EXPECT_NO_THROW(log.Add("lost"));
    EXPECT_FALSE(log.Opened());
    // A failed open must not count as the first line, or the later one would not be treated as
    // starting the file.
    EXPECT_FALSE(log.Started());
    EXPECT_EQ(shown.size(), 1u);

    // Once the folder exists the next line creates the file anew.
    ASSERT_TRUE(QDir(dir.path()).mkdir("missing-folder"));
    // The callback is still set and throws again here, yet the line must reach the file.
    log.Add("kept");
    EXPECT_EQ(ReadFile(Path("missing-folder/Log.log")), "kept\r\n");
}

// Only an instance's first line starts a file afresh; a file named later is appended to.
TEST_F(LogTest, NamingAnotherFileAfterTheFirstLineAppendsToIt) {
    const std::string first = Path("first.log"), second = Path("second.log");
    ASSERT_TRUE(plat::AtomicWriteFile(first, "old first\r\n"));
    ASSERT_TRUE(plat::AtomicWriteFile(second, "old second\r\n"));
    TLog log(Path("unused.log"));
    log.SetFileName(first);  // nothing written yet: the first line still truncates
    log.SetCloseEachLine(false);
    log.Add("1");
    // Renaming closes the held file but leaves Started true, which is why "old second" survives
    // the next line.
    log.SetFileName(second);
    EXPECT_FALSE(log.Opened());
    EXPECT_TRUE(log.Started());
    log.Add("2");
    log.Add("3");
    EXPECT_EQ(ReadFile(first), "1\r\n");
    EXPECT_EQ(ReadFile(second), "old second\r\n2\r\n3\r\n");
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("unused.log"))));
}

TEST_F(LogTest, GlobalLogWritesLogLogInProgramFolder) {
    testsupport::ScopedEnv home("VANTREL_HOME", dir.path().toStdString());
    // Drops any global log left from before, so that the next use takes its folder from the
    // variable set above.
    ResetGlobalLog();
    GlobalLog().Add("started");
    EXPECT_EQ(GlobalLog().FileName(), Path("Log.log"));
    EXPECT_EQ(ReadFile(Path("Log.log")), "started\r\n");
    ResetGlobalLog();
}

}  // namespace
