#include "platform/core/Text.h"

#include <gtest/gtest.h>
#include <QString>

using namespace plat;

namespace {

struct BytesCase {
    const char* name;
    std::string bytes;
    std::u16string shown;
    bool utf8;  // valid UTF-8: reads back byte for byte
};
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

// Character for character (fromUtf16 would drop a leading byte order mark).
QString Chars(const std::u16string& s) {
    return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

class ToQStringTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ToQStringTest, ShowsEveryByte) {
    const BytesCase& c = GetParam();
    const QString shown = ToQString(c.bytes);
    EXPECT_EQ(shown, Chars(c.shown));
    if (c.utf8) {
        EXPECT_EQ(FromQString(shown), c.bytes);
    } else {
        // Not UTF-8: one character per byte, Latin-1.
        EXPECT_EQ(shown.size(), qsizetype(c.bytes.size()));
        EXPECT_EQ(shown.toLatin1().toStdString(), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ToQStringTest,
    ::testing::Values(BytesCase{"Ascii", "Site 1: index.html", u"Site 1: index.html", true},
                      BytesCase{"Empty", "", u"", true},
                      BytesCase{"Utf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                u"caf\u00e9 \u20ac \U0001F600", true},
                      BytesCase{"ByteOrderMarkKept", "\xef\xbb\xbfHi", u"\ufeffHi", true},
                      BytesCase{"NulKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
                      BytesCase{"Latin1", "caf\xe9", u"caf\u00e9", false},
                      BytesCase{"Latin1AfterValidUtf8", "\xc3\xa9t\xe9", u"\u00c3\u00a9t\u00e9", false},
                      BytesCase{"Overlong", "/\xc0\xaf", u"/\u00c0\u00af", false},
                      BytesCase{"TruncatedAtEnd", "caf\xc3", u"caf\u00c3", false},
                      BytesCase{"Surrogate", "\xed\xa0\x80", u"\u00ed\u00a0\u0080", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromQString, IsUtf8) {
    EXPECT_EQ(FromQString(Chars(u"caf\u00e9")), "caf\xc3\xa9");
    EXPECT_EQ(FromQString(ToQString("caf\xe9")), "caf\xc3\xa9");
    EXPECT_EQ(FromQString(QString()), "");
}

TEST(LetterCase, OnlyAsciiLettersHaveACase) {
    EXPECT_EQ(LowerCase("Content-TYPE: Text/HTML; Q=0.5"), "content-type: text/html; q=0.5");
    // 128-255 depend on the page's character set: never changed, whatever the locale.
    EXPECT_EQ(LowerCase("\xc9t\xc9 \xe9"), "\xc9t\xc9 \xe9");
    EXPECT_EQ(LowerChar('@'), '@');
    EXPECT_EQ(LowerChar('['), '[');
    EXPECT_TRUE(SameTextAscii("HTTP", "http"));
    EXPECT_FALSE(SameTextAscii("\xc9", "\xe9"));
    EXPECT_FALSE(SameTextAscii("http", "https"));
    // Long texts go eight bytes at a time: a case or byte difference in any word, or in
    // the tail past the last whole word, still counts.
    const std::string longText = "Content-Security-Policy-Report";  // 30 bytes
    EXPECT_TRUE(SameTextAscii(longText, "content-security-policy-report"));
    for (size_t at = 0; at < longText.size(); ++at) {
        std::string other = LowerCase(longText);
        other[at] = other[at] == '-' ? '_' : static_cast<char>(other[at] ^ 0x80);
        EXPECT_FALSE(SameTextAscii(longText, other)) << at;
    }
}

// Every length takes its own path (a byte's, a half word's, whole words with an overlapping
// last one): any one byte other, wherever it lies, makes the texts differ.
TEST(Text, SameBytesSeesEachByte) {
    const std::string text = "abcdefghijklmnopqrstu";
    for (size_t n = 0; n <= text.size(); ++n) {
        const std::string_view a(text.data(), n);
        EXPECT_TRUE(SameBytes(a, std::string(a))) << n;
        EXPECT_FALSE(SameBytes(a, std::string(a) + "x")) << n;
        for (size_t at = 0; at < n; ++at) {
            std::string other(a);
            other[at] ^= 0x20;  // a case difference counts too
            EXPECT_FALSE(SameBytes(a, other)) << n << " at " << at;
        }
    }
}

struct TrimCase {
    const char* name;
    std::string text;
    std::string blanks;
    std::string trimmed;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class TrimBlanksTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimBlanksTest, CutsTheBlanksAtBothEnds) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(c.blanks.empty() ? TrimBlanks(c.text) : TrimBlanks(c.text, c.blanks), c.trimmed);
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimBlanksTest,
                         ::testing::Values(TrimCase{"SpacesAndTabs", " \t a b\t ", "", "a b"},
                                           TrimCase{"LineEndsStayByDefault", "\r\na\r\n", "", "\r\na\r\n"},
                                           TrimCase{"LineEndsWhenAsked", "\r\n a\r\n", " \t\r\n", "a"},
                                           TrimCase{"OnlyBlanks", " \t ", "", ""},
                                           TrimCase{"Empty", "", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
