/*
 * Pins down how character references in attribute values are decoded and how plain text is encoded
 * for them, with one table row per decoding rule and a final check that decoding undoes encoding.
 */
#include "vantrel/engine/html/CharRefs.h"

#include <gtest/gtest.h>

namespace {

struct DecodeRow {
    // Becomes the test's name suffix through the generator below, so it must be unique in the
    // table and hold only letters, digits or underscores.
    const char* name;
    const char* in;
    const char* want;
};

class DecodeAttrCharRefsTest : public testing::TestWithParam<DecodeRow> {};

TEST_P(DecodeAttrCharRefsTest, DecodesAsBrowsersDo) {
    EXPECT_EQ(DecodeAttrCharRefs(GetParam().in), GetParam().want);
}

// Without its semicolon a legacy name is decoded before "-" but kept before "=" or a letter, so
// the query "?a=1&copy=2" survives. Number 150 gives U+2013 by Windows-1252, while 129, unassigned
// there, stays U+0081.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeAttrCharRefsTest,
    testing::Values(DecodeRow{"NoReference", "a/b.html", "a/b.html"},
                    DecodeRow{"CommonNames", "&amp;&lt;&gt;&quot;&apos;&nbsp;", "&<>\"'\u00a0"},
                    DecodeRow{"NameFromTheFullList", "&hellip;&NotEqualTilde;", "\u2026\u2242\u0338"},
                    DecodeRow{"Decimal", "git-web&#45;&#45;browse.html", "git-web--browse.html"},
                    DecodeRow{"Hex", "x&#x2d;y&#X2F;z", "x-y/z"},
                    DecodeRow{"NumericWithoutSemicolon", "a&#45b", "a-b"},
                    DecodeRow{"NumericWithoutDigits", "a&#;b&#xg", "a&#;b&#xg"},
                    DecodeRow{"ZeroSurrogateAndTooLarge", "&#0;&#xD800;&#x110000;", "\ufffd\ufffd\ufffd"},
                    DecodeRow{"HugeNumberStaysBounded", "&#99999999999999999999;x", "\ufffdx"},
                    DecodeRow{"C1AsWindows1252", "&#150;&#x80;&#129;", "\u2013\u20ac\u0081"},
                    DecodeRow{"LegacyNameWithoutSemicolon", "&amp-&copy", "&-\u00a9"},
                    DecodeRow{"LegacyNameBeforeEqualsKept", "?a=1&copy=2&amp=3", "?a=1&copy=2&amp=3"},
                    DecodeRow{"LegacyNameBeforeLetterKept", "&ampx&notit;", "&ampx&notit;"},
                    DecodeRow{"NewNameNeedsSemicolon", "&hellip &hellip;", "&hellip \u2026"},
                    DecodeRow{"UnknownName", "&bogus;&;&", "&bogus;&;&"},
                    DecodeRow{"LetterCaseMatters", "&AMP;&Amp;", "&&Amp;"}),
    [](const testing::TestParamInfo<DecodeRow>& i) { return std::string(i.param.name); });

TEST(EncodeAttrText, MarkupCharactersBecomeReferences) {
    EXPECT_EQ(EncodeAttrText("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#39;f");
    // The input already holds a reference: its "&" is encoded to give "&amp;amp;", and one
    // decoding must strip just one level.
    EXPECT_EQ(DecodeAttrCharRefs(EncodeAttrText("x&amp;y'\"<>")), "x&amp;y'\"<>");
}

}  // namespace
