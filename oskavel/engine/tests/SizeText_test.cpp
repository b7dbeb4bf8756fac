/*
 * Checks the short texts made from byte counts and from seconds. Two tables of value and expected
 * text feed one parameterized test each, with rows on both sides of the steps where the unit or
 * the number of decimals changes. A last test switches the C locale and shows that the returned
 * reference follows the object's latest text.
 */
#include "oskavel/engine/base/SizeText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

struct TextCase {
    const char* name;
    double value;
    const char* text;
};
// gtest finds this through the argument's namespace and prints the row's name on a failure;
// without it the raw bytes of the struct would be shown.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
std::string RowName(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }

class FormatSizeTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatSizeTest, Formats) {
    CSizeText t;
    EXPECT_EQ(t.FormatSize(GetParam().value), GetParam().text);
}

// Texts with one decimal are rounded, whole numbers are cut: 1500 / 1024 = 1.46 gives 1.5Kb, while
// 524287 / 1024 = 511.999 gives 511Kb. Mb starts at half a unit, 524288 = 512 * 1024, and so does
// Gb; one byte below that step, 536870911 rounds up to 512.0Mb.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FormatSizeTest,
    ::testing::Values(TextCase{"Zero", 0, "0b"}, TextCase{"FractionCut", 12.9, "12b"},
                      TextCase{"LastBytes", 1023, "1023b"}, TextCase{"FirstKb", 1024, "1.0Kb"},
                      TextCase{"KbOneDecimal", 1500, "1.5Kb"}, TextCase{"LastKbDecimal", 101277, "98.9Kb"},
                      TextCase{"FirstWholeKb", 101278, "98Kb"}, TextCase{"WholeKb", 150000, "146Kb"},
                      TextCase{"LastKb", 524287, "511Kb"}, TextCase{"FirstMb", 524288, "0.5Mb"},
                      TextCase{"Mb", 600000, "0.6Mb"}, TextCase{"LastMb", 536870911, "512.0Mb"},
                      TextCase{"FirstGb", 536870912, "0.5Gb"}, TextCase{"Gb", 1073741824, "1.0Gb"},
                      TextCase{"HugeGb", 5e12, "4656.6Gb"}),
    RowName);

class FormatDurationTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatDurationTest, Formats) {
    CSizeText t;
    EXPECT_EQ(t.FormatDuration(GetParam().value), GetParam().text);
}

// 1e30 seconds exceed a signed 64-bit integer, and the expected text is 2^63 - 1 seconds split up:
// 106751991167300 days and 15 hours. What is left below the smaller unit is dropped, so 3725 loses
// its 5 seconds.
INSTANTIATE_TEST_SUITE_P(
    Durations, FormatDurationTest,
    ::testing::Values(TextCase{"Zero", 0, "0.0s"}, TextCase{"Half", 0.5, "0.5s"},
                      TextCase{"OneSecondKeepsDecimal", 1.0, "1.0s"}, TextCase{"AboveOneCut", 1.9, "1s"},
                      TextCase{"SecondsCut", 59.9, "59s"}, TextCase{"OneMinute", 60, "1m 0s"},
                      TextCase{"Minutes", 125.7, "2m 5s"}, TextCase{"LastMinute", 3599, "59m 59s"},
                      TextCase{"OneHour", 3600, "1h 0m"}, TextCase{"Hours", 3725, "1h 2m"},
                      TextCase{"OneDay", 86400, "1dy 0hr"}, TextCase{"Days", 90000, "1dy 1hr"},
                      TextCase{"OutOfRangeHeld", 1e30, "106751991167300dy 15hr"}),
    RowName);

TEST(CSizeText, TextLivesUntilNextCallAndIgnoresLocale) {
    // A locale with "," as decimal separator must not change the texts.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string this one returned.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale (tools/install-deps makes it)";
    // A failed ASSERT leaves the test early; the destructor then still resets the locale for the
    // tests that follow.
    struct Restore {
        std::string saved;
        ~Restore() { std::setlocale(LC_NUMERIC, saved.c_str()); }
    } restore{saved};
    char comma[16];
    // Proves that the comma is in force; otherwise the checks below would pass without testing
    // anything about locales.
    std::snprintf(comma, sizeof comma, "%.1f", 1.5);
    ASSERT_STREQ(comma, "1,5") << "the locale is not in force";
    CSizeText t;
    const std::string& text = t.FormatSize(1500);
    EXPECT_EQ(text, "1.5Kb");
    t.FormatDuration(0.5);
    EXPECT_EQ(text, "0.5s");  // the same object, now holding the newer text
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
