#pragma once
// Engine text for Qt, and the letter case and blanks of 8-bit text.
//
// Engine texts are bytes (std::string): UTF-8 where valid, else Latin-1, so no byte is lost
// on screen. Letter case is ASCII's only: A-Z and a-z have a case; every other byte
// (including 128-255, whose meaning depends on a page's character set) is left as it is,
// whatever the process locale.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class QString;

namespace plat {

// The bytes as UTF-8 when they are valid UTF-8 (a byte order mark is kept), else as Latin-1.
QString ToQString(std::string_view bytes);
// Qt text as engine bytes: UTF-8.
std::string FromQString(const QString& text);

inline constexpr std::array<unsigned char, 256> kLowerCaseTable = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}();

inline char LowerChar(char c) { return static_cast<char>(kLowerCaseTable[static_cast<unsigned char>(c)]); }

inline void LowerCaseInPlace(std::string& s) {
    for (char& c : s) c = LowerChar(c);
}

inline std::string LowerCase(std::string s) {
    LowerCaseInPlace(s);
    return s;
}

// Long texts (names, schemes, local paths compared in the page scan) pass equal bytes
// eight at a time.
bool SameTextAsciiLong(std::string_view a, std::string_view b);

inline bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() >= 16) return SameTextAsciiLong(a, b);
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

// Whether a and b are the same bytes: for the short texts names and links are, a word at a
// time inline, which beats both a byte loop and a call.
[[gnu::always_inline]] inline bool SameBytes(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* const p = a.data();
    const char* const q = b.data();
    auto word64 = [](const char* x) {
        uint64_t w;
        std::memcpy(&w, x, sizeof w);
        return w;
    };
    auto word32 = [](const char* x) {
        uint32_t w;
        std::memcpy(&w, x, sizeof w);
        return w;
    };
    if (n >= 8) {
        // The last word overlaps the one before it where n is no multiple of 8.
        for (size_t i = 0; i + 8 < n; i += 8)
            if (word64(p + i) != word64(q + i)) return false;
        return word64(p + n - 8) == word64(q + n - 8);
    }
    if (n >= 4) return ((word32(p) ^ word32(q)) | (word32(p + n - 4) ^ word32(q + n - 4))) == 0;
    // Up to three bytes: the first, the middle and the last are all of them.
    return n == 0 || ((p[0] ^ q[0]) | (p[n / 2] ^ q[n / 2]) | (p[n - 1] ^ q[n - 1])) == 0;
}

// The text without the given characters at either end.
std::string TrimBlanks(const std::string& s, std::string_view blanks = " \t");

}  // namespace plat
