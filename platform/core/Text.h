#pragma once
// Engine text for Qt, and the letter case and blanks of 8-bit text.
//
// Engine texts are bytes (std::string): UTF-8 where valid, else Latin-1, so no byte is lost
// on screen. Letter case is ASCII's only: A-Z and a-z have a case; every other byte
// (including 128-255, whose meaning depends on a page's character set) is left as it is,
// whatever the process locale.
#include <array>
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

// The text without the given characters at either end.
std::string TrimBlanks(const std::string& s, std::string_view blanks = " \t");

}  // namespace plat
