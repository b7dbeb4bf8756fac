#pragma once
// Letter case of 8-bit text: only A-Z and a-z have a case; every other byte (including
// 128-255, whose meaning depends on a page's character set) is left as it is.
#include <array>
#include <string>
#include <string_view>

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

inline bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}
