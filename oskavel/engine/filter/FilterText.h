#pragma once
// Numbers of the filters' own texts. std::to_chars and std::from_chars ignore the process
// locale (a Qt program switches to the user's at start), so a text written under one
// number format reads back under any other.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace filtertext {

inline void SkipBlanks(std::string_view& s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

template <typename T>
std::string Number(T v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// "%f": six decimals.
inline std::string Fixed6(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    return std::string(buf, r.ptr);
}

// A decimal integer at the front of s after blanks and an optional sign, consumed. false
// (s unchanged) when there are no digits or the value does not fit.
template <typename T>
bool ReadInt(std::string_view& s, T& out) {
    std::string_view t = s;
    SkipBlanks(t);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    T v{};
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc()) return false;
    out = v;
    s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()));
    return true;
}

// The leading integer of s, 0 when there is none.
template <typename T>
T LeadingInt(std::string_view s) {
    T v{};
    return ReadInt(s, v) ? v : T{};
}

// A number with decimals at the front of s, "." or "," as the separator (an older text
// written under a comma locale), consumed.
inline bool ReadDouble(std::string_view& s, double& out) {
    std::string_view t = s;
    SkipBlanks(t);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::string copy(t.substr(0, 64));
    std::size_t digits = !copy.empty() && copy[0] == '-' ? 1 : 0;
    while (digits < copy.size() && copy[digits] >= '0' && copy[digits] <= '9') ++digits;
    if (digits > 0 && copy[digits - 1] != '-' && digits < copy.size() && copy[digits] == ',')
        copy[digits] = '.';
    double v = 0;
    auto r = std::from_chars(copy.data(), copy.data() + copy.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc()) return false;
    out = v;
    s.remove_prefix(static_cast<std::size_t>(t.data() - s.data()) +
                    static_cast<std::size_t>(r.ptr - copy.data()));
    return true;
}

inline bool Expect(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

}  // namespace filtertext
