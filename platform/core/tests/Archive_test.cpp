/*
 * Checks the byte format and the error causes of CArchive. The tests write values into one
 * archive, compare Data() with the expected bytes and read them back through a second archive
 * built from that data. Failures are provoked with shortened or forged input, and causeOf turns
 * the exception into a cause code that can be compared.
 */
#include "platform/core/Archive.h"

#include <gtest/gtest.h>
#include <functional>

using namespace plat;

namespace {

// Gives none when f returns normally; an exception of another type passes through and fails the
// test.
int causeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    return CArchiveException::none;
}

struct LengthCase {
    const char* name;
    size_t length;
    std::string prefix;
};
// Found by the test framework through argument-dependent lookup, so a failure shows the case name
// instead of the raw struct.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class ArchiveStringLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ArchiveStringLength, WritesThePrefixAndReadsBack) {
    const LengthCase& c = GetParam();
    std::string text(c.length, 'x');
    // As 7 is odd, i * 7 runs through all 256 byte values before repeating, so the longer texts
    // also hold zeros and bytes that look like a prefix.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
    CArchive out;
    // The extra byte shows that the reader stops exactly at the end of the text: a wrong length
    // would give another value or leave bytes over.
    out << text << std::uint8_t(0x5A);
    ASSERT_EQ(out.Data().substr(0, c.prefix.size()), c.prefix);
    ASSERT_EQ(out.Data().size(), c.prefix.size() + c.length + 1);

    CArchive in(out.Data());
    std::string back;
    std::uint8_t after = 0;
    in >> back >> after;
    EXPECT_EQ(back, text);
    EXPECT_EQ(after, 0x5A);
    EXPECT_EQ(in.Remaining(), 0u);

    // Cut anywhere inside the prefix or the characters: an archive error, nothing consumed.
    const std::string whole = c.prefix + text;
    // Short cases repeat some cuts or reach the full size, which is no truncation and is skipped.
    // For Empty the whole is 1 byte, so cut 0 is what remains.
    for (size_t cut : {size_t(0), size_t(1), c.prefix.size() - 1, c.prefix.size(), whole.size() - 1}) {
        if (cut >= whole.size()) continue;
        CArchive shortIn(whole.substr(0, cut));
        EXPECT_EQ(causeOf([&] { shortIn.ReadString(); }), CArchiveException::endOfFile) << "cut at " << cut;
        EXPECT_EQ(shortIn.Position(), 0u);
    }
}

// The prefix grows at 255 and at 65534. 254 is the single byte FE; 255 is FF and then FF 00, low
// byte first; 70000 is 0x11170, so FF FF FF is followed by 70 11 01 00. 65534 already takes the
// long form, since its short form FF FE FF is the marker refused in the next test. Prefixes
// holding zero bytes need the explicit size, or the string would end at the first zero.
INSTANTIATE_TEST_SUITE_P(
    Archive, ArchiveStringLength,
    ::testing::Values(LengthCase{"Empty", 0, std::string("\x00", 1)}, LengthCase{"Len254", 254, "\xFE"},
                      LengthCase{"Len255", 255, std::string("\xFF\xFF\x00", 3)},
                      LengthCase{"Len65533", 65533, "\xFF\xFD\xFF"},
                      LengthCase{"Len65534", 65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
                      LengthCase{"Len65535", 65535, std::string("\xFF\xFF\xFF\xFF\xFF\x00\x00", 7)},
                      LengthCase{"Len70000", 70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Archive, RefusesMarkersAndLyingLengths) {
    CArchive wide(std::string("\xFF\xFE\xFF\x03", 4));
    EXPECT_EQ(causeOf([&] { wide.ReadString(); }), CArchiveException::genericException);
    CArchive wide64(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7));
    EXPECT_EQ(causeOf([&] { wide64.ReadString(); }), CArchiveException::genericException);
    // A 32-bit length of 2 GB over three bytes of data.
    CArchive lying(
        std::string("\xFF\xFF\xFF\x00\x00\x00\x80"
                    "abc",
                    10));
    // The literal above is split because a, b and c are hex digits and would otherwise join the
    // \x80 escape. The failed read must also give back the 7 prefix bytes, so all 10 remain.
    EXPECT_EQ(causeOf([&] { lying.ReadString(); }), CArchiveException::endOfFile);
    EXPECT_EQ(lying.Position(), 0u);
    EXPECT_EQ(lying.Remaining(), 10u);
}

TEST(Archive, NumbersAreLittleEndian) {
    CArchive out;
    out << std::uint16_t(0x0102) << std::int32_t(-2) << std::uint64_t(0x0102030405060708ull) << 1.5
        << std::int8_t(-1) << 0.25f;
    // Low byte first throughout: -2 is FE FF FF FF, 1.5 is 0x3FF8000000000000 and 0.25f is
    // 0x3E800000. The size is summed field by field, 27 in all, because the data contains zeros.
    EXPECT_EQ(out.Data(), std::string("\x02\x01"
                                      "\xFE\xFF\xFF\xFF"
                                      "\x08\x07\x06\x05\x04\x03\x02\x01"
                                      "\x00\x00\x00\x00\x00\x00\xF8\x3F"
                                      "\xFF"
                                      "\x00\x00\x80\x3E",
                                      2 + 4 + 8 + 8 + 1 + 4));
    CArchive in(out.Data());
    std::uint16_t w;
    std::int32_t i;
    std::uint64_t q;
    double d;
    std::int8_t b;
    float f;
    in >> w >> i >> q >> d >> b >> f;
    EXPECT_EQ(w, 0x0102);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(q, 0x0102030405060708ull);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(f, 0.25f);
    // At the end of the data the two ways of reading differ: ReadByte throws, while Read into a
    // buffer reports 0 bytes.
    EXPECT_EQ(causeOf([&] { in.ReadByte(); }), CArchiveException::endOfFile);
    char buf[4];
    EXPECT_EQ(in.Read(buf, 4), 0u);
}

// A profile-shaped record cut at every byte: each read either gives its value or an archive
// error; it never reads past the end.
TEST(Archive, TruncatedRecordFailsCleanlyAtEveryByte) {
    // The 20-character text has a 1-byte prefix and the 300-character one a 3-byte prefix, so the
    // record is 2 + 21 + 303 + 4 + 8 = 338 bytes and cuts fall inside both prefix forms. Even at
    // 337 the final double is incomplete, so no cut may succeed.
    CArchive out;
    out << std::uint16_t(8) << std::string("http://example.test/") << std::string(300, 'f') << std::int32_t(7)
        << 2.5;
    const std::string full = out.Data();
    for (size_t cut = 0; cut < full.size(); ++cut) {
        CArchive in(full.substr(0, cut));
        int cause = causeOf([&] {
            std::uint16_t schema;
            std::string url, filter;
            std::int32_t n;
            double d;
            in >> schema >> url >> filter >> n >> d;
        });
        EXPECT_EQ(cause, CArchiveException::endOfFile) << "cut at " << cut;
    }
}

// A default-constructed archive writes and one built from a string reads; using either the other
// way round must throw.
TEST(Archive, WrongDirectionIsAnError) {
    CArchive out;
    EXPECT_EQ(causeOf([&] { out.ReadByte(); }), CArchiveException::writeOnly);
    CArchive in(std::string("x"));
    EXPECT_EQ(causeOf([&] { in.WriteByte(1); }), CArchiveException::readOnly);
    // Needs no archive: an exception built with a file name must keep it.
    EXPECT_EQ(CArchiveException(CArchiveException::badSchema, "a.oskv").m_strFileName, "a.oskv");
}

}  // namespace
