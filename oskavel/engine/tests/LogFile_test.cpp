/*
 * Writes through the free logging functions, then compares the bytes on disk with the lines taken
 * from the queue. The log file, the queue and the information switch are shared by the whole
 * process, so the fixture resets them before and after each of its tests. A test closes its log
 * before it reads the file. The parameterised cases settle which lines reach the queue and the
 * file; the later tests cover appending, control characters, a failed open, threads and the URL
 * log.
 */
#include "oskavel/engine/base/LogFile.h"

#include "platform/core/DateTime.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Splits at CR LF and fails the test if text remains after the last one. For "a\r\nb\r\n", from
// goes 0, 3, 6 and ends at the size. A bare LF stays inside its line, so a wrong line end shows up
// in the caller's comparison. Empty text gives no lines and passes.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size()) << "every line ends with CR LF";
    return lines;
}

// Removes what it returns, so a second call in a test sees only lines logged since the first.
std::vector<std::string> Drain() {
    std::vector<std::string> lines;
    while (LogLineQueue().GetCount() > 0) lines.push_back(LogLineQueue().Take(true));
    return lines;
}

class LogFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CloseLogFile();
        LogLineQueue().RemoveAll();
        SetLogInformationLines(false);
        // Time stamps come in the user's formats; here the German ones, so a fixed one shows.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // The log is closed here because dir_ is destroyed after TearDown and takes the folder with
    // it.
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        CloseLogFile();
        LogLineQueue().RemoveAll();
        SetLogInformationLines(false);
    }
    std::string Path(const std::string& rel) const { return dir_.path().toStdString() + "/" + rel; }
    QTemporaryDir dir_;
};

struct LineCase {
    const char* name;
    const char* text;
    bool information;
    bool informationOn;
    bool queued;
    const char* fileText;  // null: nothing written
};

class LogLineTest : public LogFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LogLineTest, QueuesAndWrites) {
    const LineCase& c = GetParam();
    ASSERT_TRUE(OpenLogFile(Path("run.log")));
    SetLogInformationLines(c.informationOn);
    LogLine(c.text, c.information);
    CloseLogFile();
    EXPECT_EQ(Drain(), c.queued ? std::vector<std::string>{c.text} : std::vector<std::string>{});
    const std::vector<std::string> lines = Lines(testfiles::readIfAny(Path("run.log")));
    if (!c.fileText) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    // "<short date> <time with seconds>: text" in the user's formats.
    const std::regex form(R"(\d{2}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}: (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, form)) << lines[0];
    EXPECT_EQ(m[1].str(), c.fileText);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineTest,
    ::testing::Values(LineCase{"Ordinary", "Download complete", false, false, true, "Download complete"},
                      LineCase{"InformationDropped", "a redirected to b", true, false, false, nullptr},
                      LineCase{"InformationKept", "a redirected to b", true, true, true, "a redirected to b"},
                      LineCase{"EmptyOnlyQueued", "", false, false, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogFileTest, AppendsToExistingFileWithCrLf) {
    // The file must end up with three lines: the old one untouched at index 0, then the two new
    // ones.
    testfiles::Write(Path("run.log"), "old line\r\n");
    ASSERT_TRUE(OpenLogFile(Path("run.log")));
    LogLine("one");
    LogLine("two");
    CloseLogFile();
    const std::vector<std::string> lines = Lines(testfiles::Read(Path("run.log")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "old line");
    EXPECT_TRUE(lines[2].ends_with(": two")) << lines[2];
}

TEST_F(LogFileTest, ControlCharactersNeverStartALine) {
    // A text from outside (an address, a server's answer) cannot add lines of its own.
    ASSERT_TRUE(OpenLogFile(Path("run.log")));
    // Each control character becomes one space, so \x7f and \t before the bracket leave two. The
    // queue and the file must get the same blanked text.
    LogLine("Read file in 0.1s (http://h/a?x\nEndStatus = forged\rEndStatus = again\x7f\t)");
    CloseLogFile();
    const std::string blanked = "Read file in 0.1s (http://h/a?x EndStatus = forged EndStatus = again  )";
    EXPECT_EQ(Drain(), std::vector<std::string>{blanked});
    const std::vector<std::string> lines = Lines(testfiles::Read(Path("run.log")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(": " + blanked)) << lines[0];
}

TEST_F(LogFileTest, UnopenableFileReachesTheLogBarOnly) {
    // These folders do not exist, so opening fails, and the failure is reported as a queued line
    // that names the path.
    const std::string path = Path("no/such/folder/run.log");
    EXPECT_FALSE(OpenLogFile(path));
    EXPECT_FALSE(IsLogFileOpen());
    EXPECT_EQ(Drain(), std::vector<std::string>{"Error - unable to open logfile (" + path + ")"});
}

TEST_F(LogFileTest, EmptyPathIsTheApplicationLogInTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is saved here and put back below. The
    // check in between is an EXPECT, which lets the test run on to that restore.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path().toStdString());
    EXPECT_TRUE(OpenLogFile(""));
    LogLine("x");
    CloseLogFile();
    std::filesystem::current_path(cwd);
    const std::string app = QCoreApplication::applicationName().toStdString();
    EXPECT_TRUE(testfiles::Exists(Path((app.empty() ? "Oskavel" : app) + ".log")));
}

TEST_F(LogFileTest, EightThreadsGiveWholeLines) {
    constexpr int kThreads = 8, kLines = 1000;
    ASSERT_TRUE(OpenLogFile(Path("threads.log")));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogLine("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                        std::string(40, 'x'));
        });
    for (auto& th : threads) th.join();
    CloseLogFile();

    const std::vector<std::string> lines = Lines(testfiles::Read(Path("threads.log")));
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    const std::regex form(R"(\d{2}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}: thread (\d) line (\d+) x{40})");
    // The line count alone would miss one line written twice and another lost. The set of
    // "thread/line" keys, such as "3/17", must also reach 8 * 1000 = 8000.
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        seen.insert(m[1].str() + "/" + m[2].str());
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
    EXPECT_EQ(Drain().size(), size_t(kThreads * kLines));
}

// Lines of this log end with a bare LF, and CR and LF inside an address are dropped, not blanked:
// "b\r\nc.html" becomes "bc.html". Opening the log again appends to it.
TEST_F(LogFileTest, UrlLogOneAddressPerLine) {
    ASSERT_TRUE(OpenUrlLog(dir_.path().toStdString()));
    WriteUrlLog("http://s/a.html");
    WriteUrlLog("http://s/b\r\nc.html");
    CloseUrlLog();
    EXPECT_EQ(testfiles::Read(Path(kUrlLogName)), "http://s/a.html\nhttp://s/bc.html\n");
    ASSERT_TRUE(OpenUrlLog(dir_.path().toStdString()));
    WriteUrlLog("http://s/c.html");
    CloseUrlLog();
    EXPECT_EQ(testfiles::Read(Path(kUrlLogName)), "http://s/a.html\nhttp://s/bc.html\nhttp://s/c.html\n");
}

// Take(false) leaves the first string in place, so "a" comes back twice. Take(true) on an empty
// list gives an empty string.
TEST(CLockedStringList, TakeWithoutRemoving) {
    CLockedStringList list;
    EXPECT_EQ(list.Take(true), "");
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(list.Take(false), "a");
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Take(true), "a");
    EXPECT_EQ(list.Take(true), "b");
    EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
