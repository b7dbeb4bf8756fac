/*
 * Converts between calendar fields, text, Unix seconds and a TDateTime, a double whose whole part
 * counts days from 1899-12-30 and whose fraction is the time of day. Decoding goes through split,
 * which limits the range and rounds to the millisecond, so date and time parts agree. Encoding
 * checks its fields and joins them in ComposeDateTime. Formatting and parsing both read the shared
 * FormatSettings, so a change there affects both. The current time comes from WallClock, which a
 * replaceable clock source can override.
 */
#include "platform/core/DateTime.h"

#include "platform/core/Text.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <ctime>
#include <vector>

namespace plat {

namespace {

// Indexed by DayOfWeek minus 1, so Sunday has to stay first.
const char* const kShortDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDay[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonth[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

// Days from 1970-01-01 to a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the end.
    y -= m <= 2;
    // Division truncates toward zero; taking off 399 first makes it round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here, and the 153 / 5 term gives the days before each month. For 1970-01-01
    // the year is 1969 and the month 10, so doy is 306, doe is 135080, and 4 * 146097 + 135080 -
    // 719468 is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out of the day count before dividing by 365. Day 0 gives doe 135080 and
    // yoe 369; with era 4 that is the March-based year 1969.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the next calendar year, undoing the shift in daysFromCivil.
    y = static_cast<int>(yy + (m <= 2));
}

// Whole day number and milliseconds into the day, rounded to the millisecond. A moment
// outside the years 1 to 9999 (a damaged or hostile value) counts as the nearest of them,
// so no day number or count of seconds derived from it can overflow.
void split(TDateTime dt, std::int64_t& day, std::int64_t& ms) {
    // Infinity and NaN count as day 0, since a cast to an integer would be undefined for them.
    if (!std::isfinite(dt)) dt = 0;
    constexpr TDateTime kFirstDay = -693593.0;           // 0001-01-01
    constexpr TDateTime kLastMoment = 2958465.99999999;  // 9999-12-31, the day's last millisecond
    // Below zero the fraction still runs forward within its day, so the last moment of the first
    // day is kFirstDay minus the fraction.
    dt = std::clamp(dt, kFirstDay - 0.99999999, kLastMoment);
    double whole = std::trunc(dt);
    day = static_cast<std::int64_t>(whole);
    // The absolute value makes -1.25 mean day -1 at 06:00, not a quarter day before it.
    ms = std::llround(std::fabs(dt - whole) * MSecsPerDay);
    // Rounding can reach a full day: 1.999999999 rounds to 86400000 ms and becomes day 2 at 0 ms.
    // Without this step the hour would decode as 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        day += 1;
    }
}

// width is a minimum: 7 at width 2 gives "07", but 123 stays "123".
std::string pad(int v, int width) {
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// word has to be in lower case, because only the characters of s are lowered.
bool startsWithNoCase(const std::string& s, size_t at, const char* word) {
    for (size_t i = 0; word[i]; ++i) {
        if (at + i >= s.size()) return false;
        if (LowerChar(s[at + i]) != word[i]) return false;
    }
    return true;
}

// Scans the whole format before any output, because the marker usually follows the hour it
// affects. Quoted text is skipped, so a literal "am/pm" in quotes does not switch to the 12-hour
// clock.
bool hasAmPm(const std::string& f) {
    char quote = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (quote) {
            if (f[i] == quote) quote = 0;
        } else if (f[i] == '\'' || f[i] == '"') {
            quote = f[i];
        } else if (startsWithNoCase(f, i, "am/pm") || startsWithNoCase(f, i, "a/p") ||
                   startsWithNoCase(f, i, "ampm")) {
            return true;
        }
    }
    return false;
}

void format(std::string& out, const std::string& f, TDateTime dt, int depth) {
    if (depth > 2) return;  // c, ddddd and t expand to formats; never recurse further
    const TFormatSettings& fs = FormatSettings();
    int y, mo, d, h, n, s, z;
    DecodeDateTime(dt, y, mo, d, h, n, s, z);
    const bool twelve = hasAmPm(f);
    // Remembers that the last field was an hour, so that a following "mm" means minutes.
    // Separators and literal characters leave it set, which is why "hh:mm" works.
    bool afterHour = false;
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        char lc = LowerChar(c);
        // Counts equal letters regardless of case. A branch may lower run to the part it used, and
        // the rest is then read as a new field.
        size_t run = 1;
        while (i + run < f.size() && LowerChar(f[i + run]) == lc) ++run;
        if (c == '\'' || c == '"') {
            size_t end = f.find(c, i + 1);
            // An unclosed quote takes the rest of the format as literal text.
            if (end == std::string::npos) end = f.size();
            out += f.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // Handled ahead of the switch because these markers are made of different letters, which a
        // run of equal ones cannot capture.
        if (lc == 'a') {
            bool pm = h >= 12;
            if (startsWithNoCase(f, i, "am/pm")) {
                // The output is cut from the format itself and so keeps its case: "AM/PM" gives
                // "PM" after noon, "am/pm" gives "pm".
                std::string w = f.substr(i + (pm ? 3 : 0), 2);
                out += w;
                i += 5;
                continue;
            }
            if (startsWithNoCase(f, i, "a/p")) {
                out += f[i + (pm ? 2 : 0)];
                i += 3;
                continue;
            }
            if (startsWithNoCase(f, i, "ampm")) {
                out += pm ? fs.TimePMString : fs.TimeAMString;
                i += 4;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        switch (lc) {
        case 'c':
            format(out, fs.ShortDateFormat, dt, depth + 1);
            // At exact midnight the time is left out and only the date is written.
            if (h || n || s || z) {
                out += ' ';
                format(out, fs.LongTimeFormat, dt, depth + 1);
            }
            run = 1;
            break;
        case 'd':
            if (run == 1 || run == 2)
                out += pad(d, static_cast<int>(run));
            else if (run == 3)
                out += kShortDay[DayOfWeek(dt) - 1];
            else if (run == 4)
                out += kLongDay[DayOfWeek(dt) - 1];
            else if (run == 5)
                format(out, fs.ShortDateFormat, dt, depth + 1);
            else
                format(out, fs.LongDateFormat, dt, depth + 1);
            // Six letters is the longest form; a seventh d starts a new field.
            if (run > 6) run = 6;
            afterHour = false;
            break;
        case 'm':
            // "hh:mm" gives minutes and "mm/dd" the month. Three or more letters always mean a
            // month name, even after an hour.
            if (afterHour && run <= 2) {
                out += pad(n, static_cast<int>(run));
            } else if (run <= 2) {
                out += pad(mo, static_cast<int>(run));
            } else if (run == 3) {
                out += kShortMonth[mo - 1];
            } else {
                out += kLongMonth[mo - 1];
                run = 4;
            }
            afterHour = false;
            break;
        case 'y':
            out += run <= 2 ? pad(y % 100, 2) : pad(y, 4);
            run = run <= 2 ? run : 4;
            afterHour = false;
            break;
        case 'h': {
            int hh = h;
            if (twelve) {
                // Hour 0 becomes 12, and 13 becomes 1.
                hh = h % 12;
                if (hh == 0) hh = 12;
            }
            run = run > 2 ? 2 : run;
            out += pad(hh, static_cast<int>(run));
            afterHour = true;
            break;
        }
        case 'n':
            run = run > 2 ? 2 : run;
            out += pad(n, static_cast<int>(run));
            afterHour = false;
            break;
        case 's':
            run = run > 2 ? 2 : run;
            out += pad(s, static_cast<int>(run));
            afterHour = false;
            break;
        case 'z':
            run = run >= 3 ? 3 : 1;
            out += pad(z, static_cast<int>(run));
            break;
        case 't':
            run = run > 2 ? 2 : run;
            format(out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, dt, depth + 1);
            break;
        case '/':
            // A slash stands for the configured separator, as the colon does for times; to get the
            // character itself, the format has to quote it.
            out += fs.DateSeparator;
            run = 1;
            break;
        case ':':
            out += fs.TimeSeparator;
            run = 1;
            break;
        default:
            out += c;
            run = 1;
            break;
        }
        i += run;
    }
}

// Uses Now, so a clock source set through SetClockSource also decides the default year of parsed
// dates.
int thisYear() {
    int y = 0, m = 0, d = 0;
    DecodeDate(Now(), y, m, d);
    return y;
}

bool allDigits(const std::string& s) {
    // Nine digits at most keeps the value below the int limit, so the stoi calls that follow
    // cannot throw. Refusing an empty part also rejects doubled separators such as "1//2".
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// One shared object, returned by reference: a change applies to every later call in the program
// that formats or parses with it.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

// 2000 is a leap year, 1900 is not.
bool IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return days[m - 1] + (m == 2 && IsLeapYear(y) ? 1 : 0);
}

// On failure out is left as it was. The day count from 1970 is moved by UnixDateDelta to the 1899
// origin, so 1970-01-01 gives exactly UnixDateDelta.
bool TryEncodeDate(int y, int m, int d, TDateTime& out) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    out = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) +
          UnixDateDelta;
    return true;
}

TDateTime EncodeDate(int y, int m, int d) {
    TDateTime r;
    if (!TryEncodeDate(y, m, d, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& out) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
    // The fraction of a day: 06:00 is 21600000 ms, which gives 0.25.
    out = ((h * 3600.0 + n * 60.0 + s) * 1000.0 + ms) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
    TDateTime r;
    if (!TryEncodeTime(h, n, s, ms, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

// Uses only the whole part of date and the fraction of time. For a negative date the fraction is
// subtracted, since split reads it forward: -2 and 0.25 give -2.25, which decodes as day -2 at
// 06:00.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    double d = std::trunc(date), t = std::fabs(time - std::trunc(time));
    return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime dt, int& y, int& m, int& d) {
    std::int64_t day, ms;
    split(dt, day, ms);
    civilFromDays(day - static_cast<std::int64_t>(UnixDateDelta), y, m, d);
}

// Peels off the units from the smallest up: 3723004 ms leaves 4 ms, then 3 s, 2 min and 1 h.
void DecodeTime(TDateTime dt, int& h, int& n, int& s, int& ms) {
    std::int64_t day, t;
    split(dt, day, t);
    ms = static_cast<int>(t % 1000);
    t /= 1000;
    s = static_cast<int>(t % 60);
    t /= 60;
    n = static_cast<int>(t % 60);
    h = static_cast<int>(t / 60);
}

void DecodeDateTime(TDateTime dt, int& y, int& mo, int& d, int& h, int& n, int& s, int& ms) {
    DecodeDate(dt, y, mo, d);
    DecodeTime(dt, h, n, s, ms);
}

// Returns 1 for Sunday to 7 for Saturday. Day 0 gives (0 + 6) % 7 = 6 and so 7, day 1 gives 1. The
// added 7 keeps the remainder from being negative for days before 1899-12-30.
int DayOfWeek(TDateTime dt) {
    std::int64_t day, ms;
    split(dt, day, ms);
    // Day 0 (1899-12-30) was a Saturday.
    std::int64_t w = ((day + 6) % 7 + 7) % 7;  // 0 = Sunday
    return static_cast<int>(w) + 1;
}

TDateTime DateTimeFromQDateTime(const QDateTime& t) {
    QDateTime local = t.toLocalTime();
    QDate d = local.date();
    QTime tm = local.time();
    TDateTime date, time;
    // An invalid QDateTime has year 0 and ends here too, so 0 stands for "no usable date" as well
    // as for day 0.
    if (!TryEncodeDate(d.year(), d.month(), d.day(), date)) return 0;
    TryEncodeTime(tm.hour(), tm.minute(), tm.second(), tm.msec(), time);
    return ComposeDateTime(date, time);
}

QDateTime DateTimeToQDateTime(TDateTime dt) {
    int y, mo, d, h, n, s, ms;
    DecodeDateTime(dt, y, mo, d, h, n, s, ms);
    // Built without a zone, so Qt takes the fields as local time.
    return QDateTime(QDate(y, mo, d), QTime(h, n, s, ms));
}

namespace {
// Null means the system clock.
std::atomic<TClockSource*> clockSource{nullptr};
}  // namespace

std::chrono::system_clock::time_point WallClock() {
    // Acquire pairs with the exchange in SetClockSource, so a thread that sees the new pointer
    // also sees the object set up behind it.
    TClockSource* source = clockSource.load(std::memory_order_acquire);
    return source ? source->Now() : std::chrono::system_clock::now();
}

// Returns the previous source so a caller can put it back. The pointer is not owned here: the
// object has to live as long as it is installed or in use.
TClockSource* SetClockSource(TClockSource* source) {
    return clockSource.exchange(source, std::memory_order_acq_rel);
}

TDateTime Now() {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(WallClock().time_since_epoch()).count();
    // localtime_r takes the zone as tzset last read it; QDateTime read the zone file again
    // on every call, a system call each time the clock is read (a site copy reads it for
    // every file).
    std::int64_t secs = ms / 1000, msec = ms % 1000;
    // Before 1970 the remainder is negative: -1 ms gives second 0 and -1, which is turned into
    // second -1 and 999 ms.
    if (msec < 0) {
        --secs;
        msec += 1000;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(ms));
    TDateTime date, time;
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date)) return 0;
    // tm_sec may be 60 in a leap second. TryEncodeTime would refuse it and leave time unset, so it
    // counts as 59.
    TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(msec), time);
    return ComposeDateTime(date, time);
}

TDateTime Date() { return std::trunc(Now()); }

// Shifts into local time, unlike UnixToDateTime, which does the same count without any zone.
// LocalDateTimeToUnix is the way back for this one, DateTimeToUnix for the other.
TDateTime UnixToLocalDateTime(std::int64_t secs) {
    return DateTimeFromQDateTime(QDateTime::fromSecsSinceEpoch(secs));
}

std::int64_t LocalDateTimeToUnix(TDateTime dt) { return DateTimeToQDateTime(dt).toSecsSinceEpoch(); }

TDateTime UnixToDateTime(std::int64_t secs) { return static_cast<double>(secs) / 86400.0 + UnixDateDelta; }

std::int64_t DateTimeToUnix(TDateTime dt) {
    std::int64_t day, ms;
    split(dt, day, ms);
    // Milliseconds are dropped, not rounded up to the next second.
    return (day - static_cast<std::int64_t>(UnixDateDelta)) * 86400 + ms / 1000;
}

std::string FormatDateTime(const std::string& f, TDateTime dt) {
    std::string out;
    format(out, f, dt, 0);
    return out;
}

std::string DateToStr(TDateTime dt) { return FormatDateTime(FormatSettings().ShortDateFormat, dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime(FormatSettings().LongTimeFormat, dt); }
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }

// Splits the text at separators, then gives the numbers to year, month and day in the order the
// short date format has them. The usual separators are accepted as well as the configured one. out
// is written only when the date exists.
bool TryStrToDate(const std::string& text, TDateTime& out) {
    std::string t = TrimBlanks(text);
    std::vector<std::string> parts(1);
    for (char c : t) {
        if (c == '-' || c == '/' || c == '.' || c == FormatSettings().DateSeparator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    // Two parts mean month and day in the current year.
    if (parts.size() < 2 || parts.size() > 3) return false;
    for (const auto& p : parts)
        if (!allDigits(p)) return false;
    // Field order from the short date format.
    const std::string& f = FormatSettings().ShortDateFormat;
    size_t py = f.find_first_of("yY"), pm = f.find_first_of("mM"), pd = f.find_first_of("dD");
    // Sorting by position gives the field order: "dd/mm/yyyy" puts d at 0, m at 3 and y at 6. A
    // letter missing from the format has position npos and goes last.
    std::vector<std::pair<size_t, char>> order = {{py, 'y'}, {pm, 'm'}, {pd, 'd'}};
    std::sort(order.begin(), order.end());
    int y = thisYear(), m = 0, d = 0;
    bool yearGiven = parts.size() == 3;
    size_t k = 0;
    int yearDigits = 4;
    for (const auto& [pos, field] : order) {
        if (field == 'y' && !yearGiven) continue;
        int v = std::stoi(parts[k]);
        if (field == 'y') {
            y = v;
            // The digits typed are counted, not the value, so "0005" stays the year 5 while "05"
            // gets a century.
            yearDigits = static_cast<int>(parts[k].size());
        } else if (field == 'm') {
            m = v;
        } else {
            d = v;
        }
        ++k;
    }
    if (yearGiven && yearDigits <= 2) {
        int window = FormatSettings().TwoDigitYearCenturyWindow;
        // Places a short year in the 100 years that start at base. In 2024 with a window of 50,
        // base is 1974: 80 becomes 1980, while 30 becomes 1930, lies before base and moves to
        // 2030. With a window of 0 the current century is kept.
        int base = thisYear() - window;
        y += base / 100 * 100;
        if (window > 0 && y < base) y += 100;
    }
    return TryEncodeDate(y, m, d, out);
}

bool TryStrToTime(const std::string& text, TDateTime& out) {
    std::string t = TrimBlanks(text);
    int ampm = 0;  // 1 am, 2 pm
    auto endsWith = [&](const std::string& w) {
        // An empty marker in the settings would match any text, so it is refused.
        if (w.empty() || t.size() < w.size()) return false;
        for (size_t i = 0; i < w.size(); ++i)
            if (LowerChar(t[t.size() - w.size() + i]) != LowerChar(w[i])) return false;
        return true;
    };
    const TFormatSettings& fs = FormatSettings();
    // The configured markers are tried before plain "am" and "pm", and only the first match is cut
    // off.
    for (const auto& [word, kind] : {std::pair{fs.TimeAMString, 1},
                                     {fs.TimePMString, 2},
                                     {std::string("am"), 1},
                                     {std::string("pm"), 2}}) {
        if (!ampm && endsWith(word)) {
            ampm = kind;
            t = TrimBlanks(t.substr(0, t.size() - word.size()));
        }
    }
    std::vector<std::string> parts(1);
    for (char c : t) {
        if (c == ':' || c == fs.TimeSeparator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() < 2 || parts.size() > 3) return false;
    int ms = 0;
    if (parts.size() == 3) {
        size_t dot = parts[2].find_first_of(".,");
        if (dot != std::string::npos) {
            std::string frac = parts[2].substr(dot + 1);
            parts[2].resize(dot);
            if (!allDigits(frac)) return false;
            // Padded on the right and cut to three digits: ".5" is 500 ms, and ".1234" is 123 ms.
            frac = (frac + "000").substr(0, 3);
            ms = std::stoi(frac);
        }
    }
    for (const auto& p : parts)
        if (!allDigits(p)) return false;
    int h = std::stoi(parts[0]), n = std::stoi(parts[1]), s = parts.size() == 3 ? std::stoi(parts[2]) : 0;
    if (ampm) {
        // With a marker only 1 to 12 are hours. 12 am becomes 0, 12 pm becomes 12 and 1 pm becomes
        // 13.
        if (h < 1 || h > 12) return false;
        h %= 12;
        if (ampm == 2) h += 12;
    }
    return TryEncodeTime(h, n, s, ms, out);
}

// A text without a blank is tried as a date, then as a time, which gives a value on day 0. With a
// blank, the first word has to be a date and all the rest a time, so "5:30 pm" can follow the date
// with its own blank. out changes only on success.
bool TryStrToDateTime(const std::string& text, TDateTime& out) {
    std::string t = TrimBlanks(text);
    size_t blank = t.find(' ');
    TDateTime d, tm = 0;
    if (blank == std::string::npos) {
        if (TryStrToDate(t, d)) {
            out = d;
            return true;
        }
        if (TryStrToTime(t, tm)) {
            out = tm;
            return true;
        }
        return false;
    }
    if (!TryStrToDate(t.substr(0, blank), d) || !TryStrToTime(t.substr(blank + 1), tm)) return false;
    out = ComposeDateTime(d, tm);
    return true;
}

// The throwing form of TryStrToDate; the error quotes the text as it was passed in, before
// trimming.
TDateTime StrToDate(const std::string& text) {
    TDateTime r;
    if (!TryStrToDate(text, r)) throw EConvertError("'" + text + "' is not a valid date");
    return r;
}

TDateTime StrToTime(const std::string& text) {
    TDateTime r;
    if (!TryStrToTime(text, r)) throw EConvertError("'" + text + "' is not a valid time");
    return r;
}

TDateTime StrToDateTime(const std::string& text) {
    TDateTime r;
    if (!TryStrToDateTime(text, r)) throw EConvertError("'" + text + "' is not a valid date and time");
    return r;
}

}  // namespace plat
