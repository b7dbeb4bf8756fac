#pragma once
// Day-count date-times: days since 1899-12-30 as a double, the time of day as the fraction
// (0.5 = noon). Before the epoch the whole part counts back and the fraction still runs
// forward through the day: -1.25 is 1899-12-29 06:00. Values carry no zone; the programs
// keep local time in them, as before.
//
// Texts use FormatSettings(), fixed and locale-free by default ("yyyy-mm-dd", "hh:nn:ss") so
// files and logs read the same on every machine; a program may set other formats at start.
#include "platform/core/NumText.h"

#include <chrono>
#include <cstdint>
#include <string>

class QDateTime;

namespace plat {

using TDateTime = double;

// Day count of 1970-01-01.
inline constexpr double UnixDateDelta = 25569.0;
inline constexpr double MSecsPerDay = 86400000.0;

struct TFormatSettings {
    char DateSeparator = '-';
    // The decimal separator of values shown to the user (the grids' typed values);
    // files always use ".".
    char DecimalSeparator = '.';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "yyyy-mm-dd";
    std::string LongDateFormat = "dddd, d mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    int TwoDigitYearCenturyWindow = 50;  // "yy" years within 50 years of now
};
// The process-wide formats; set them once at start, before threads run.
TFormatSettings& FormatSettings();

// Calendar parts. Encode raises EConvertError for values out of range (years 1..9999).
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
// date + time with the sign rule above.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// The parts, to the nearest millisecond.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime dt);

// The wall clock of the programs. Every read of the time goes through it, so a test can
// set the time (tests/support/ScriptedUi.h does).
class TClockSource {
  public:
    virtual ~TClockSource() = default;
    virtual std::chrono::system_clock::time_point Now() = 0;
};
// The source's time, the system clock's while none is set; any thread.
std::chrono::system_clock::time_point WallClock();
// Sets the source (not owned; null: the system clock); returns the previous. For tests:
// the programs run on the system clock.
TClockSource* SetClockSource(TClockSource* source);

// Local time, of WallClock().
TDateTime Now();
TDateTime Date();                                     // today at 00:00
TDateTime DateTimeFromQDateTime(const QDateTime& t);  // in local time
QDateTime DateTimeToQDateTime(TDateTime dt);          // read as local time
TDateTime UnixToLocalDateTime(std::int64_t unixSeconds);
std::int64_t LocalDateTimeToUnix(TDateTime dt);
// Universal time, no zone applied.
TDateTime UnixToDateTime(std::int64_t unixSeconds);
std::int64_t DateTimeToUnix(TDateTime dt);

// Text. FormatDateTime knows c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz t tt am/pm a/p ampm "/" ":" and quoted text ('...' or "..."); "m" right after
// an hour means minutes.
std::string FormatDateTime(const std::string& format, TDateTime dt);
std::string DateToStr(TDateTime dt);      // short date
std::string TimeToStr(TDateTime dt);      // long time
std::string DateTimeToStr(TDateTime dt);  // short date, and " " + long time unless midnight

// Reading in the order of ShortDateFormat; the separator may be "-", "/" or "."; a missing
// year is this year; a two-digit year follows TwoDigitYearCenturyWindow. Times are
// h:n[:s[.z]] with an optional AM/PM. false or EConvertError on anything else.
bool TryStrToDate(const std::string& text, TDateTime& out);
bool TryStrToTime(const std::string& text, TDateTime& out);
bool TryStrToDateTime(const std::string& text, TDateTime& out);  // date [blank time]
TDateTime StrToDate(const std::string& text);
TDateTime StrToTime(const std::string& text);
TDateTime StrToDateTime(const std::string& text);

}  // namespace plat
