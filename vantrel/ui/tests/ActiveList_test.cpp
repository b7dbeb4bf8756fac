/*
 * Checks how the list of paused sites is read back from active.dat, a text file with one number
 * per line and -1 as its end mark. Each table row writes such a file, lets TPausedSites load it,
 * and compares the numbers kept and the lines sent to the global log. A separate test covers a
 * folder without the file.
 */
#include "vantrel/ui/site/ActiveList.h"

#include "tests/support/TestFiles.h"
#include "vantrel/engine/base/Log.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <vector>

namespace {

struct ActiveRow {
    const char* name;
    std::string text;
    std::vector<int32_t> numbers;
    const char* logLine;  // "" none
};

class ActiveListFile : public ::testing::TestWithParam<ActiveRow> {
  protected:
    void SetUp() override {
        GlobalLog().OnLine = [this](const std::string& line) { lines.push_back(line); };
    }
    // The hook captures this fixture, so it must be gone from the global log before the fixture
    // is.
    void TearDown() override { GlobalLog().OnLine = nullptr; }

    QTemporaryDir dir;
    std::vector<std::string> lines;
};

TEST_P(ActiveListFile, LoadsTheNumbersBeforeTheEndMarkAndLogsAMalformedFile) {
    const ActiveRow& row = GetParam();
    testfiles::Write(dir.filePath("active.dat").toStdString(), row.text);
    // The constructor does the loading, so the file has to be written and the log hook set before
    // this line.
    TPausedSites paused(dir.path().toStdString());
    EXPECT_EQ(std::vector<int32_t>(paused.ActiveList.begin(), paused.ActiveList.end()), row.numbers);
    EXPECT_EQ(lines, std::string(row.logLine).empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{row.logLine});
}

// Numbers read before a fault are kept: "3, x, 7" gives 3 alone. 4294967296 is 2 to the power of
// 32, one more than 32 bits can hold, and must be refused, not wrapped to 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, ActiveListFile,
    ::testing::Values(
        ActiveRow{"EndedByMinusOne", "3\r\n7\r\n-1\r\n", {3, 7}, ""},
        ActiveRow{"NoEndMark", "3\r\n7\r\n", {3, 7}, "Error in active list file format"},
        ActiveRow{"Empty", "", {}, ""}, ActiveRow{"OnlyEndMark", "-1", {}, ""},
        ActiveRow{"MinusOneInTheMiddleIsSkipped", "3\n-1\n7\n-1\n", {3, 7}, ""},
        ActiveRow{"BlanksAndSign", " 3 \n+7\n-1\n", {3, 7}, ""},
        ActiveRow{"NotANumberStopsTheReading", "3\nx\n7\n-1\n", {3}, "Error in active list file format"},
        ActiveRow{"EmptyLine", "3\n\n-1\n", {3}, "Error in active list file format"},
        ActiveRow{"Beyond32Bits", "4294967296\n-1\n", {}, "Error in active list file format"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActiveList, AMissingFileLoadsNothingWithoutALogLine) {
    QTemporaryDir dir;
    std::vector<std::string> lines;
    GlobalLog().OnLine = [&](const std::string& line) { lines.push_back(line); };
    TActiveList list;
    // An entry put in beforehand shows whether Load empties the list when there is no file.
    list.Add(9);
    list.Load(dir.path().toStdString());
    GlobalLog().OnLine = nullptr;
    EXPECT_EQ(list.Count(), 1);  // untouched: nothing was read
    EXPECT_TRUE(lines.empty());
}

}  // namespace
