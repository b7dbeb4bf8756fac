#include "platform/core/NumText.h"

#include "platform/core/Text.h"

#include <locale.h>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace plat {

namespace {

std::string trimmed(const std::string& s) { return TrimBlanks(s, " \t\r\n"); }

}  // namespace

namespace {

using u128 = unsigned __int128;

constexpr u128 pow10u128(int k) {
    u128 r = 1;
    while (k-- > 0) r *= 10;
    return r;
}

// "%.15g" of a finite v whose rounded decimal exponent is -4 to 14, the form without an
// exponent that file dates and day counts take; 0 for any other v (printf writes it).
// Exact: the binary value times a power of ten is rounded in 128-bit integers, half to
// even, as the C library rounds its exact decimal expansion.
size_t fastGeneral15(double v, char* buf) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    const bool negative = bits >> 63;
    const int biased = int((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    char* p = buf;
    if (negative) *p++ = '-';
    if (biased == 0 && fraction == 0) {
        *p++ = '0';
        return size_t(p - buf);
    }
    // Subnormals, and above 2^50 (beyond 1e15) or below 2^-20 (under 1e-6): printf.
    if (biased == 0 || biased > 1023 + 50 || biased < 1023 - 20) return 0;
    const uint64_t mantissa = fraction | (uint64_t(1) << 52);
    const int shift = 1075 - biased;  // v = mantissa / 2^shift, 2 <= shift <= 72
    static constexpr u128 kMin = pow10u128(14), kMax = pow10u128(15);
    int x = int(std::floor(std::log10(std::fabs(v))));
    u128 q = 0;
    for (int tries = 0;; ++tries) {
        if (tries == 3 || x < -6 || x > 14) return 0;
        const int k = 14 - x;  // 0 ... 20: mantissa * 10^k stays below 2^120
        const u128 scaled = u128(mantissa) * pow10u128(k);
        // x is the exponent of the exact value; only then are its 15 digits rounded.
        if (scaled < kMin << shift) {
            --x;
            continue;
        }
        if (scaled >= kMax << shift) {
            ++x;
            continue;
        }
        q = scaled >> shift;
        const u128 rest = scaled & ((u128(1) << shift) - 1), half = u128(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
        if (q == kMax) {  // 9.99...95 rounds up to the next power of ten
            q = kMin;
            ++x;
        }
        break;
    }
    if (x > 14) return 0;
    if (x < -4) return 0;
    char digits[15];
    uint64_t d = uint64_t(q);
    for (int i = 14; i >= 0; --i, d /= 10) digits[i] = char('0' + d % 10);
    int last = 14;  // trailing zeros of the fraction are not written
    while (last > 0 && last > x && digits[last] == '0') --last;
    if (x >= 0) {
        for (int i = 0; i <= x; ++i) *p++ = digits[i];
        if (last > x) {
            *p++ = '.';
            for (int i = x + 1; i <= last; ++i) *p++ = digits[i];
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = x; i < -1; ++i) *p++ = '0';
        for (int i = 0; i <= last; ++i) *p++ = digits[i];
    }
    return size_t(p - buf);
}

}  // namespace

size_t FormatGeneral15(double v, char* buf) {
    // printf's own digit generation costs thousands of instructions a number; a file list
    // writes a date per entry.
    if (const size_t n = fastGeneral15(v, buf)) return n;
    // The C locale for this thread's call only: the program runs in the user's locale.
    static thread_local const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    int n = -1;
    if (cLocale) {
        const locale_t before = ::uselocale(cLocale);
        n = std::snprintf(buf, kGeneral15Size, "%.15g", v);
        ::uselocale(before);
    }
    if (n <= 0 || size_t(n) >= kGeneral15Size)
        n = int(std::to_chars(buf, buf + kGeneral15Size, v, std::chars_format::general, 15).ptr - buf);
    return size_t(n);
}

std::string FloatToStrDot(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[kGeneral15Size];
    const size_t n = FormatGeneral15(v, buf);
    std::string s(buf, size_t(n));
    // "1e+20" -> "1E20", "1e-05" -> "1E-5": the class library's form.
    size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        bool neg = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
        s = mant + "E" + (neg ? "-" : "") + exp;
    }
    return s;
}

bool StrToFloatAny(const std::string& text, double& out) {
    std::string s = trimmed(text);
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    std::string body = s.substr(i);
    if (body.empty() ||
        !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.' || body[0] == ','))
        return false;  // also refuses a second sign, "inf" and "nan"
    int seps = 0;
    for (char& c : body) {
        if (c == ',') c = '.';
        if (c == '.') ++seps;
    }
    if (seps > 1) return false;
    double v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return false;
    out = neg ? -v : v;
    return true;
}

double StrToFloatDef(const std::string& text, double def) {
    double v;
    return StrToFloatAny(text, v) ? v : def;
}

double StrToFloat(const std::string& text) {
    double v;
    if (!StrToFloatAny(text, v)) throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

bool TryStrToInt64(const std::string& text, std::int64_t& out) {
    std::string s = trimmed(text);
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size()) return false;
    std::uint64_t mag = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), mag, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    constexpr std::uint64_t maxPos = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (neg) {
        if (mag > maxPos + 1) return false;
        out = mag == maxPos + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
    } else {
        if (mag > maxPos) return false;
        out = static_cast<std::int64_t>(mag);
    }
    return true;
}

bool TryStrToInt(const std::string& text, int& out) {
    std::int64_t v;
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

int StrToIntDef(const std::string& text, int def) {
    int v;
    return TryStrToInt(text, v) ? v : def;
}

int StrToInt(const std::string& text) {
    int v;
    if (!TryStrToInt(text, v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

}  // namespace plat
