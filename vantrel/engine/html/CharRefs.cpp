/*
 * Turns the character references in an attribute value into UTF-8, and writes text back with five
 * markup characters as references. Decoding copies what precedes the first "&" and then tries a
 * numeric or a named reference at each "&" it reaches. Both readers append to the same output and
 * return the input length they used; 0 means they appended nothing and the "&" is plain text. The
 * pass runs once and does not look at its own output again, so "&amp;lt;" becomes "&lt;". The
 * encoding functions share one append loop.
 */
#include "vantrel/engine/html/CharRefs.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct TNamedRef {
    const char* Name;
    const char* Chars;
};

// Must stay sorted by Name in plain byte order, because findNamed searches it by halves. A name
// with its ";" and the same name without it are separate entries.
const TNamedRef kNamedRefs[] = {
#include "vantrel/engine/html/CharRefNames.inc"
};

// Exact and case-sensitive. lower_bound gives the first entry not below name, which may be a
// different one, so equality is tested before its text is returned; null means no such entry.
const char* findNamed(std::string_view name) {
    auto it =
        std::lower_bound(std::begin(kNamedRefs), std::end(kNamedRefs), name,
                         [](const TNamedRef& r, std::string_view n) { return std::string_view(r.Name) < n; });
    return it != std::end(kNamedRefs) && name == it->Name ? it->Chars : nullptr;
}

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// What browsers make of the C1 range in a numeric reference (0 where it stays as is).
const uint16_t kWindows1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                   0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Expects a valid code point; numericRef has replaced surrogates and too large values before the
// call. Example: 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A numeric reference at s[i] == '&', s[i + 1] == '#'; returns the length read, 0 when
// no digit follows (then it is no reference).
size_t numericRef(std::string_view s, size_t i, std::string& out) {
    size_t p = i + 2;
    const bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
    if (hex) ++p;
    // Marks where the digits should begin, after any "x", so that "&#;" and "&#x;" are recognised
    // as having none.
    const size_t digits = p;
    uint32_t cp = 0;
    for (; p < s.size(); ++p) {
        int d = hex ? hexValue(s[p]) : (s[p] >= '0' && s[p] <= '9' ? s[p] - '0' : -1);
        if (d < 0) break;
        // Stops adding once the value is past the last code point, while the loop still consumes
        // the remaining digits. The largest result is 0x10FFFF * 16 + 15, which fits 32 bits, so a
        // long run cannot wrap round to a valid character.
        if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    if (p == digits) return 0;
    // The ";" is optional here: "&#65 b" gives "A b".
    if (p < s.size() && s[p] == ';') ++p;
    // Example for the second branch: "&#128;" is 0x80, entry 0 of the table, and becomes 0x20AC;
    // 0x81 has a 0 entry and stays.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    else if (cp >= 0x80 && cp <= 0x9F && kWindows1252[cp - 0x80])
        cp = kWindows1252[cp - 0x80];
    appendUtf8(out, cp);
    return p - i;
}

// A named reference at s[i] == '&'; returns the length read, 0 when it is left as written.
size_t namedRef(std::string_view s, size_t i, std::string& out) {
    size_t end = i + 1;
    while (end < s.size() && isAlnum(s[end])) ++end;
    if (end == i + 1) return 0;
    std::string_view name = s.substr(i + 1, end - i - 1);
    // The spelling with ";" is tried first and consumes the ";". If the table lacks it, the bare
    // name is tried below, and the ";" then stays in the text.
    if (end < s.size() && s[end] == ';') {
        std::string withSemicolon(name);
        withSemicolon += ';';
        if (const char* chars = findNamed(withSemicolon)) {
            out += chars;
            return end + 1 - i;
        }
    }
    // Without ";" only the legacy names count, and in an attribute not before "=" or
    // a letter or digit: the run of letters and digits must be the whole name.
    if (end < s.size() && s[end] == '=') return 0;
    if (const char* chars = findNamed(name)) {
        out += chars;
        return end - i;
    }
    return 0;
}

}  // namespace

std::string DecodeAttrCharRefs(std::string_view value) {
    size_t amp = value.find('&');
    if (amp == std::string_view::npos) return std::string(value);
    std::string out(value.substr(0, amp));
    out.reserve(value.size());
    for (size_t i = amp; i < value.size();) {
        if (value[i] != '&') {
            out += value[i++];
            continue;
        }
        size_t n =
            i + 1 < value.size() && value[i + 1] == '#' ? numericRef(value, i, out) : namedRef(value, i, out);
        // Steps over the "&" alone, so what follows is still examined: in "a&&lt;" the first "&"
        // stays and the second starts a reference, giving "a&<".
        if (n == 0) {
            out += '&';
            ++i;
        } else {
            i += n;
        }
    }
    return out;
}

std::string EncodeAttrText(std::string_view text) {
    std::string out;
    EncodeAttrTextInto(out, text);
    return out;
}

// text must not be a view of out, which is emptied before text is read.
void EncodeAttrTextInto(std::string& out, std::string_view text) {
    out.clear();
    out.reserve(text.size());
    AppendAttrText(out, text);
}

void AppendAttrText(std::string& out, std::string_view text) {
    // Runs between the characters that need a reference go in whole.
    size_t from = 0;
    // from is the start of the run not yet copied. For "a<b" the "<" at 1 sends out "a" and "&lt;"
    // and sets from to 2; the append after the loop adds "b".
    for (size_t i = 0; i < text.size(); ++i) {
        const char* ref;
        switch (text[i]) {
        case '&': ref = "&amp;"; break;
        case '<': ref = "&lt;"; break;
        case '>': ref = "&gt;"; break;
        case '"': ref = "&quot;"; break;
        case '\'': ref = "&#39;"; break;
        default: continue;
        }
        out.append(text.data() + from, i - from);
        out.append(ref);
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}
