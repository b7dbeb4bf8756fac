/*
 * Checks date-times held as a count of days, where 0 is 1899-12-30 and the fraction is the time of
 * day, and the conversions between numbers and text that such values are stored with. The
 * parameterized suites send one table row at a time through encode, write, read and decode, so a
 * new case needs just a row. Other tests compare the code with an outside reference: Qt for local
 * time and printf for fifteen-digit numbers. Format settings, clock source, TZ and locale are
 * shared by the process, so a test that changes one keeps the old value and puts it back.
 */
#include "platform/core/DateTime.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <QDateTime>
#include <bit>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

using namespace plat;

namespace {

struct DateCase {
    const char* name;
    int y, mo, d, h, n, s, ms;
    double days;  // the expected day count (NAN: only the round trip is checked)
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class DateRoundTrip : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateRoundTrip, EncodesAndDecodesTheSameParts) {
    const DateCase& c = GetParam();
    TDateTime dt = ComposeDateTime(EncodeDate(c.y, c.mo, c.d), EncodeTime(c.h, c.n, c.s, c.ms));
    // NAN compares unequal to everything, itself included, so rows without an expected count must
    // skip this comparison.
    if (!std::isnan(c.days)) {
        EXPECT_DOUBLE_EQ(dt, c.days);
    }
    int y, mo, d, h, n, s, ms;
    DecodeDateTime(dt, y, mo, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, n, s, ms}),
              (std::vector<int>{c.y, c.mo, c.d, c.h, c.n, c.s, c.ms}));
    // Written with "." and read back (also with ",") it is the same moment to the millisecond.
    std::string text = FloatToStrDot(dt);
    // A comma here would mean the locale leaked into the text. It would also hide whether the swap
    // below tests anything.
    EXPECT_EQ(text.find(','), std::string::npos);
    std::string comma = text;
    for (char& ch : comma)
        if (ch == '.') ch = ',';
    double back = 0;
    // Stops on failure, since decoding the untouched 0 would report the epoch and hide the real
    // cause.
    ASSERT_TRUE(StrToFloatAny(comma, back)) << comma;
    DecodeDateTime(back, y, mo, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, n, s, ms}),
              (std::vector<int>{c.y, c.mo, c.d, c.h, c.n, c.s, c.ms}));
}

// Below zero the fraction still counts forward from midnight. 1899-12-29 is day -1 and 06:00 is a
// quarter of a day, which gives -1.25 and not -0.75. Year 1 starts at -693593, the lowest whole
// day in use.
INSTANTIATE_TEST_SUITE_P(
    DateTime, DateRoundTrip,
    ::testing::Values(DateCase{"Epoch", 1899, 12, 30, 0, 0, 0, 0, 0.0},
                      DateCase{"BeforeEpochTimeRunsForward", 1899, 12, 29, 6, 0, 0, 0, -1.25},
                      DateCase{"UnixEpoch", 1970, 1, 1, 0, 0, 0, 0, 25569.0},
                      DateCase{"Y2kNoon", 2000, 1, 1, 12, 0, 0, 0, 36526.5},
                      DateCase{"LeapDayLastMillisecond", 2000, 2, 29, 23, 59, 59, 999, NAN},
                      DateCase{"FirstYear", 1, 1, 1, 0, 0, 0, 0, -693593.0},
                      DateCase{"LastDay", 9999, 12, 31, 23, 59, 59, 0, NAN}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DateTime, RefusesImpossibleParts) {
    TDateTime dt;
    // 1900 divides by 100 but not by 400, so it has no 29 February; 2000, in the table above,
    // does.
    EXPECT_FALSE(TryEncodeDate(1900, 2, 29, dt));
    EXPECT_FALSE(TryEncodeDate(2023, 13, 1, dt));
    // Hour 24 is refused rather than read as midnight of the next day.
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, dt));
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    // Days of the week count from 1 for Sunday, so Monday is 2 and Saturday, the weekday of day 0,
    // is 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);  // a Monday
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
}

TEST(DateTime, MomentsOutsideTheYearsOneTo9999CountAsTheNearestEnd) {
    // A damaged date filter or profile value must decode, not overflow.
    int y, mo, d, h, n, s, ms;
    // 5e22 is far above the largest 64-bit integer (about 9.2e18). Converting it to a whole day
    // before limiting it would be undefined behaviour.
    DecodeDateTime(5e22, y, mo, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, n, s, ms}), (std::vector<int>{9999, 12, 31, 23, 59, 59, 999}));
    DecodeDateTime(-5e22, y, mo, d, h, n, s, ms);
    EXPECT_EQ((std::vector<int>{y, mo, d}), (std::vector<int>{1, 1, 1}));
    // Because the fraction runs forward below zero, the lowest number is the end of 0001-01-01,
    // not its start. 0.99999999 of a day is 86399.999 seconds, so both sides fall in the last
    // second of that day.
    EXPECT_EQ(DateTimeToUnix(-9.3e18), DateTimeToUnix(-693593.99999999));
    EXPECT_EQ(DayOfWeek(1e300), DayOfWeek(EncodeDate(9999, 12, 31)));
}

// FormatSettings() gives access to settings shared by the whole process. The fixture copies them
// before each test body and puts them back afterwards, also when an assertion ends the test early,
// so a changed date order can't reach other tests.
class DateTextTest : public ::testing::Test {
  protected:
    TFormatSettings saved = FormatSettings();
    void TearDown() override { FormatSettings() = saved; }
};

TEST_F(DateTextTest, FormatsAndReadsBack) {
    TDateTime dt = ComposeDateTime(EncodeDate(2023, 3, 7), EncodeTime(14, 5, 9, 250));
    EXPECT_EQ(DateToStr(dt), "2023-03-07");
    EXPECT_EQ(TimeToStr(dt), "14:05:09");
    EXPECT_EQ(DateTimeToStr(dt), "2023-03-07 14:05:09");
    // A value at midnight is written without its time part.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2023, 3, 7)), "2023-03-07");
    // "mm" means minutes here because it follows an hour, while "mmm" is the month name. "am/pm"
    // turns "h" into the twelve-hour clock, so 14 becomes 2, and text in single or double quotes
    // is copied without the quotes.
    EXPECT_EQ(FormatDateTime("ddd, d mmm yyyy h:mm:ss.zzz am/pm 'at' \"q\"", dt),
              "Tue, 7 Mar 2023 2:05:09.250 pm at q");
    // "nn" is minutes wherever it stands, and without "am/pm" the hour stays 14.
    EXPECT_EQ(FormatDateTime("dddd mmmm yy hh:nn", dt), "Tuesday March 23 14:05");

    TDateTime back;
    // The default text drops the 250 milliseconds, so the texts are compared here. The next
    // reading spells the milliseconds out and must give back the same number.
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(dt), back));
    EXPECT_EQ(DateTimeToStr(back), DateTimeToStr(dt));
    ASSERT_TRUE(TryStrToDateTime("2023-03-07 2:05:09.250 PM", back));
    EXPECT_DOUBLE_EQ(back, dt);

    // The changed settings steer reading as well as writing. From here on the day comes first, so
    // "1/2/05" is 1 February, and dots are still accepted although the separator is now a slash.
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    FormatSettings().DateSeparator = '/';
    EXPECT_EQ(DateToStr(dt), "07/03/2023");
    ASSERT_TRUE(TryStrToDate("31.12.2023", back));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", back), "2023-12-31");
    ASSERT_TRUE(TryStrToDate("1/2/05", back));  // two-digit year within the century window
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", back), "2005-02-01");
}

TEST_F(DateTextTest, RejectsBadText) {
    TDateTime dt;
    // These fail for different reasons: nothing or a lone number, a day the month lacks, a minute
    // or hour out of range, an hour above 12 with PM, a fourth time part, trailing words and an
    // empty date part.
    for (const char* bad : {"", "2023", "2023-02-30", "2023-1-x", "12:60", "25:00", "13:00 PM", "1:2:3:4",
                            "2023-03-07 noon", "2023--03"})
        EXPECT_FALSE(TryStrToDateTime(bad, dt)) << bad;
    EXPECT_THROW(StrToDate("x"), EConvertError);
}

TEST(DateTime, LocalAndUnixTimes) {
    EXPECT_DOUBLE_EQ(UnixToDateTime(0), 25569.0);
    // 1700000000 seconds are 19675 days and 80000 seconds, a fraction that a double can't hold
    // exactly. Cutting instead of rounding on the way back could lose a second.
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1700000000)), 1700000000);
    const std::int64_t t = 1700000000;
    EXPECT_EQ(LocalDateTimeToUnix(UnixToLocalDateTime(t)), t);
    QDateTime local = QDateTime::fromSecsSinceEpoch(t);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", UnixToLocalDateTime(t)),
              local.toString("yyyy-MM-dd HH:mm:ss").toStdString());
    // The two clocks are read one after the other, so this allows up to an hour. Exact equality is
    // checked below with a fixed clock.
    EXPECT_LT(std::fabs(Now() - DateTimeFromQDateTime(QDateTime::currentDateTime())), 1.0 / 24);
}

// Now gives the local time of the clock exactly as the zone rules do, around a summer-time
// change and before 1970 included, in zones set the way a program may set them.
TEST(DateTime, NowIsTheClockInLocalTime) {
    struct Fixed : TClockSource {
        std::int64_t ms = 0;
        std::chrono::system_clock::time_point Now() override {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
        }
    } clock;
    // The installed clock lives on this test's stack, so the previous source must be back before
    // the function ends.
    TClockSource* before = SetClockSource(&clock);
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned. Afterwards the
    // pointer serves just to tell whether TZ was set.
    const std::string old = saved ? saved : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata"}) {
        setenv("TZ", zone, 1);
        // The C library takes over a changed TZ at this call.
        tzset();
        // The second and third moments are the last millisecond before and the first of summer
        // time in Berlin: 01:59:59.999 is followed by 03:00:00.000. -86399001 is 1969-12-31
        // 00:00:00.999 UTC. Its seconds must be rounded down to -86400 with 999 ms left over, as
        // rounding toward zero would leave a negative millisecond part.
        for (const std::int64_t ms : {INT64_C(1700000000123), INT64_C(1711846799999), INT64_C(1711846800000),
                                      INT64_C(1730595600500), INT64_C(-86399001), INT64_C(0)}) {
            clock.ms = ms;
            EXPECT_DOUBLE_EQ(Now(), DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(ms)))
                << zone << " " << ms;
        }
    }
    // An unset TZ means the system's zone but an empty one means UTC, so a variable that was
    // missing has to be removed, not set to "".
    if (saved)
        setenv("TZ", old.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    SetClockSource(before);
}

struct FloatCase {
    const char* name;
    const char* text;
    bool ok;
    double value;
};
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatText : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatText, ReadsDotOrComma) {
    // The start value shows that a refused text leaves the output alone: the second check expects
    // -99 again.
    double v = -99;
    EXPECT_EQ(StrToFloatAny(GetParam().text, v), GetParam().ok);
    EXPECT_DOUBLE_EQ(v, GetParam().ok ? GetParam().value : -99);
}

// Either separator is a decimal mark and there is no grouping, so "1,000.5" is refused instead of
// guessed at. "inf", "nan" and "0x10" are forms strtod would take, which is why they have rows of
// their own.
INSTANTIATE_TEST_SUITE_P(
    NumText, FloatText,
    ::testing::Values(FloatCase{"Dot", "45000.5", true, 45000.5},
                      FloatCase{"Comma", "45000,5", true, 45000.5},
                      FloatCase{"BlanksSignExponent", " -1.5E3 ", true, -1500},
                      FloatCase{"LeadingSeparator", ",25", true, 0.25}, FloatCase{"Plus", "+2", true, 2},
                      FloatCase{"Empty", "", false, 0}, FloatCase{"TwoSeparators", "1,000.5", false, 0},
                      FloatCase{"Infinity", "inf", false, 0}, FloatCase{"NotANumber", "nan", false, 0},
                      FloatCase{"DoubleSign", "--1", false, 0}, FloatCase{"CutExponent", "1e", false, 0},
                      FloatCase{"InnerBlank", "1 2", false, 0}, FloatCase{"Hex", "0x10", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumText, WritesShortestWithDot) {
    EXPECT_EQ(FloatToStrDot(0.1), "0.1");
    EXPECT_EQ(FloatToStrDot(2), "2");
    EXPECT_EQ(FloatToStrDot(-0.5), "-0.5");
    EXPECT_EQ(FloatToStrDot(45000.25), "45000.25");
    // Exponents are written with a capital E, no plus sign and no padding, where printf would give
    // "1e+20".
    EXPECT_EQ(FloatToStrDot(1e20), "1E20");
    EXPECT_EQ(FloatToStrDot(1.5e-7), "1.5E-7");
    // The sum is 0.30000000000000004 as a double. Fifteen significant digits round that to 0.3, so
    // text read back need not give the identical bits.
    EXPECT_EQ(FloatToStrDot(0.1 + 0.2), "0.3");
}

namespace {

// What "%.15g" writes in the C locale, the text FormatGeneral15 must give for every double.
std::string cGeneral15(double v) {
    // Made at the first call and kept for the life of the program, as building a locale for each
    // of the many random values would be slow.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    // uselocale switches the calling thread alone, unlike setlocale, and returns what was in force
    // so that it can be restored.
    const locale_t before = ::uselocale(c);
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.15g", v);
    ::uselocale(before);
    return std::string(buf, size_t(n));
}

std::string general15(double v) {
    char buf[kGeneral15Size];
    // FormatGeneral15 returns the length it wrote, so the string does not depend on a terminating
    // zero.
    return std::string(buf, FormatGeneral15(v, buf));
}

}  // namespace

TEST(NumText, General15IsPrintfsTextAtTheEdges) {
    // "%.15g" chooses its form from the exponent after rounding: plain from -4 to 14, otherwise
    // with an exponent. So 999999999999999.4 stays plain, while 999999999999999.5 rounds up to
    // 1e+15. Likewise the double just below 1e-4 rounds to 0.0001 and stays plain, but
    // 9.99999999999999e-5 needs its exponent.
    const double cases[] = {0,
                            -0.0,
                            1,
                            -1,
                            0.1,
                            2.5,
                            1e-4,
                            1e-5,
                            9.99999999999999e-5,
                            0.000123456789012345678,
                            1e14,
                            1e15,
                            999999999999999.4,
                            999999999999999.5,
                            99999999999999.95,
                            99999999999999.94,
                            123456789012345.5,  // a tie at the 15th digit: to even (down)
                            123456789012346.5,  // to even (up)
                            12345678901234.25,
                            12345678901234.75,
                            0.5,
                            45000.5,
                            46373.9095569213,
                            1.0 / 3,
                            2.0 / 3,
                            std::nextafter(1e14, 0.0),
                            std::nextafter(1e-4, 0.0),
                            std::nextafter(1e-4, 1.0),
                            std::nextafter(1.0, 0.0),
                            std::nextafter(10.0, 0.0),
                            9.5367431640625e-7,
                            1e20,
                            5e-324,
                            1.7976931348623157e308,
                            std::ldexp(1.0, 50),
                            std::ldexp(1.0, 51),
                            std::ldexp(1.0, -20)};
    for (double v : cases) EXPECT_EQ(general15(v), cGeneral15(v)) << cGeneral15(v);
}

TEST(NumText, General15IsPrintfsTextForRandomDoubles) {
    // The fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937_64 rng(20261218);
    auto check = [](double v) {
        // Random bits also form infinities and NANs, which are passed over as successes.
        if (!std::isfinite(v)) return true;
        const std::string want = cGeneral15(v), got = general15(v);
        EXPECT_EQ(got, want) << std::hexfloat << v;
        return got == want;
    };
    int failed = 0;
    // The limit is tested once per round of six checks, so a broken formatter ends the loop after
    // at most 15 failures instead of flooding the log.
    for (int i = 0; i < 200000 && failed < 10; ++i) {
        // Any bit pattern; then the range the fast form takes (about 2^-21 to 2^52).
        failed += !check(std::bit_cast<double>(rng()));
        // Stored exponents 1000 to 1075 less the bias of 1023 give powers from 2^-23 to 2^52. The
        // fraction bits and the sign are drawn separately below.
        const uint64_t exponent = 1000 + rng() % 76;
        failed += !check(std::bit_cast<double>((exponent << 52) | (rng() & ((uint64_t(1) << 52) - 1)) |
                                               (rng() & 1 ? uint64_t(1) << 63 : 0)));
        // Day counts at whole seconds and milliseconds, as file dates are.
        const double day = double(rng() % 80000);
        failed += !check(day + double(rng() % 86400) / 86400.0);
        failed += !check(day + double(rng() % 86400000) / 86400000.0);
        // Halves and quarters just past 15 digits: exact ties.
        failed += !check(double(100000000000000 + rng() % 900000000000000) + 0.5);
        // The added part is 0.25 or 0.75 after a 14-digit whole number, so the 15th digit is the
        // first decimal and the rest is an exact half. Ties go to the even digit: .25 becomes .2
        // and .75 becomes .8.
        failed +=
            !check(double(10000000000000 + rng() % 90000000000000) + 0.25 * double(1 + 2 * (rng() & 1)));
    }
    EXPECT_EQ(failed, 0);
}

// The program runs in the user's locale (the event loop sets it); the texts keep the dot.
TEST(NumText, WritesTheDotInAnyLocale) {
    // Copied at once, since a later setlocale call may overwrite the string it returned.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // The same locale goes by two spellings on different systems. A failed call changes nothing,
    // so skipping here needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale here";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    // Both texts are made while the German locale holds, but they are checked after it is
    // restored, so a failing check can't leave it on for later tests.
    const std::string written = FloatToStrDot(45000.25), small = FloatToStrDot(1.5e-7);
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_STREQ(probe, "0,5");  // the locale is in force
    EXPECT_EQ(written, "45000.25");
    EXPECT_EQ(small, "1.5E-7");
}

TEST(NumText, IntegersReportFailure) {
    int v = 0;
    std::int64_t w = 0;
    EXPECT_TRUE(TryStrToInt(" -7 ", v));
    EXPECT_EQ(v, -7);
    EXPECT_TRUE(TryStrToInt("$1F", v));
    EXPECT_EQ(v, 31);
    EXPECT_TRUE(TryStrToInt("0x1f", v));
    EXPECT_EQ(v, 31);
    // The lowest int has a magnitude one above the highest (2147483648 against 2147483647), so a
    // reader that builds a positive int and then negates it would overflow.
    EXPECT_TRUE(TryStrToInt("-2147483648", v));
    EXPECT_EQ(v, INT32_MIN);
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", w));
    EXPECT_EQ(w, INT64_MIN);
    v = 5;
    // Blanks are allowed around a number but not after its sign. 2147483648 fits 64 bits but not
    // an int, and the last text exceeds 64 bits too. None of these may touch v, which is checked
    // after the loop.
    for (const char* bad : {"", "+", "0x", "$", "12abc", "2147483648", "1.0", "- 1", "9223372036854775808"})
        EXPECT_FALSE(TryStrToInt(bad, v)) << bad;
    EXPECT_EQ(v, 5);
    EXPECT_EQ(StrToIntDef("x", 3), 3);
    EXPECT_THROW(StrToInt("x"), EConvertError);
}

}  // namespace
