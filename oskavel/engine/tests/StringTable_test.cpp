#include "oskavel/engine/base/StringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FormatRow {
    const char* name;
    unsigned id;
    std::vector<std::string> args;
    const char* text;
};

class StringTableFormat : public ::testing::TestWithParam<FormatRow> {};

TEST_P(StringTableFormat, FillsTheFieldsInOrder) {
    EXPECT_EQ(FormatResString(GetParam().id, GetParam().args), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringTableFormat,
    ::testing::Values(
        FormatRow{"Retrying",
                  kStrRetrying,
                  {"/a", "Timed out", "3"},
                  "Retrying /a - Timed out (3 attempts remaining)"},
        FormatRow{"NoFields", kStrTimeLimit, {}, "Time limit exceeded."},
        FormatRow{"PrecisionField", 41458, {"0.25", "http://h/"}, "Read file in 0.25s (http://h/)"},
        // An argument is text, never a format: its own fields stay as they are.
        FormatRow{"ArgumentNotRead", kStrErrorConnecting, {"h%s", "%d"}, "Error connecting to h%s - %d"},
        FormatRow{"MissingArgumentEmpty", kStrTimedOutConnecting, {}, "Timed out connecting to "},
        FormatRow{"UnknownNumber", 1, {"x"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringTable, OneTextPerNumber) {
    // The variant the program uses, where the table once held two.
    EXPECT_EQ(LoadResString(41485), "No URL Selected");
    EXPECT_EQ(LoadResString(42449), "No URL selected");
    EXPECT_EQ(LoadResString(kStrPending), "%d pending");
    EXPECT_EQ(LoadResString(0), "");
}

}  // namespace
