/*
 * Checks the Base64 codec in both directions with tables of cases, and the protected form in which
 * credential tokens are stored. The first table holds regular text that must survive the round
 * trip; the second holds odd input for decoding alone, such as missing or misplaced padding,
 * blanks and bytes with the top bit set.
 */
#include "oskavel/engine/base/Base64Codec.h"

#include <gtest/gtest.h>

namespace {

// The name becomes the end of the test's name, so it must be unique within its table. The plain
// text is a std::string because it may hold a zero byte; such a case has to pass its length.
struct VectorCase {
    const char* name;
    std::string plain;
    const char* encoded;
};

class Base64VectorTest : public ::testing::TestWithParam<VectorCase> {};

TEST_P(Base64VectorTest, EncodesAndDecodes) {
    CBase64Codec codec;
    EXPECT_EQ(codec.Encode(GetParam().plain), GetParam().encoded);
    std::string decoded;
    EXPECT_TRUE(codec.Decode(GetParam().encoded, decoded));
    EXPECT_EQ(decoded, GetParam().plain);
}

// RFC 4648, section 10, and bytes outside ASCII.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Base64VectorTest,
    ::testing::Values(VectorCase{"Empty", "", ""}, VectorCase{"f", "f", "Zg=="},
                      VectorCase{"fo", "fo", "Zm8="}, VectorCase{"foo", "foo", "Zm9v"},
                      VectorCase{"foob", "foob", "Zm9vYg=="}, VectorCase{"fooba", "fooba", "Zm9vYmE="},
                      VectorCase{"foobar", "foobar", "Zm9vYmFy"},
                      VectorCase{"ZeroByteInside", std::string("a\0b", 3), "YQBi"},
                      VectorCase{"HighBytes", "\xff\xfe\x80", "//6A"},
                      VectorCase{"Credentials", "user:pass word", "dXNlcjpwYXNzIHdvcmQ="}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CBase64Codec, EncodeBytesLengths) {
    CBase64Codec codec;
    EXPECT_EQ(codec.EncodeBytes(nullptr, 5), "");
    EXPECT_EQ(codec.EncodeBytes("abcd", 0), "");
    EXPECT_EQ(codec.EncodeBytes("abcd", 4), "YWJjZA==");
    // 33333 full groups of three bytes and one byte left over make 33334 groups of four
    // characters, 133336 in all, so long output has no line breaks.
    const std::string big(100000, '\x07');
    EXPECT_EQ(codec.EncodeBytes(big.data(), big.size()).size(), 133336u);
}

struct DecodeCase {
    const char* name;
    std::string text;
    bool ok;
    std::string bytes;  // what the output holds afterwards
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, Decodes) {
    CBase64Codec codec;
    // Old content must be gone even when nothing is decoded. On failure the two forms differ: the
    // output keeps the bytes before the stop, "foo" for "Zm9v YmFy", while the returning form
    // gives an empty string.
    std::string out = "stale";
    EXPECT_EQ(codec.Decode(GetParam().text, out), GetParam().ok);
    EXPECT_EQ(out, GetParam().bytes);
    EXPECT_EQ(codec.Decode(GetParam().text), GetParam().ok ? GetParam().bytes : "");
}

// One character carries 6 bits, too few for a byte, yet counts as success. Without its top bit
// \xc1 is 'A', value 0, so four of them give three zero bytes; \xbd becomes '='.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64DecodeTest,
    ::testing::Values(DecodeCase{"Empty", "", true, ""}, DecodeCase{"OneCharacterNoByte", "Z", true, ""},
                      DecodeCase{"PaddingOptional", "Zm8", true, "fo"},
                      DecodeCase{"PaddingInsideSkipped", "Zm=9v", true, "foo"},
                      DecodeCase{"SpaceStops", "Zm9v YmFy", false, "foo"},
                      DecodeCase{"LineBreakStops", "Zm9v\r\nYmFy", false, "foo"},
                      DecodeCase{"TopBitIgnored", "Zm9v\xc1\xc1\xc1\xc1", true, std::string("foo\0\0\0", 6)},
                      DecodeCase{"TopBitPadding", "Zg\xbd\xbd", true, "f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CredentialToken, StoredOnlyProtected) {
    CBase64Codec codec;
    const std::string token = codec.Encode("user:secret");
    const std::string stored = ProtectCredentialToken(token);
    EXPECT_EQ(stored.find(token), std::string::npos) << "the stored form must not hold the token";
    EXPECT_EQ(ReadCredentialToken(stored), token);
    EXPECT_EQ(ReadCredentialToken(token), token) << "the older plain form is still read";
    EXPECT_EQ(ProtectCredentialToken(""), "");
    // The result is empty: neither part of the token nor the cut text itself, as the plain form
    // would be returned.
    EXPECT_EQ(ReadCredentialToken(stored.substr(0, stored.size() - 4)), "") << "a cut token does not open";
}

}  // namespace
