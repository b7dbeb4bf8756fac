/*
 * Tests the rewriting of links inside Flash movies by comparing the saved copy byte for byte with
 * a movie assembled here. Small helpers build bit fields, tags and actions; a test feeds the input
 * through ChunkedInput, lets MapOwner answer the link queries and reads the copy back from a
 * temporary directory. ReadHeader has to accept the movie first, then ProcessTag is called until
 * it returns 0, and IsComplete tells whether the End tag was reached. Further groups cover link
 * texts that do not fit, damaged movies, a failing output and the limits of the bit writer.
 */
#include "oskavel/engine/crawl/SwfLinkRewriter.h"

#include "oskavel/engine/crawl/SwfBits.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// --- movie building blocks, written out by hand so the expected bytes do not come from the
// code under test ---

std::string U16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// Low half first, and U16 puts the low byte first, so a length of 14 becomes 0E 00 00 00.
std::string U32(std::uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

// n-bit two's complement field as '0'/'1' text.
std::string F(std::int64_t v, int n) {
    // The cast to unsigned keeps the two's complement pattern of a negative value and makes the
    // shift well defined. Bits above n are dropped: F(-20, 6) gives 101100, which is 64 - 20 = 44.
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += ((static_cast<std::uint64_t>(v) >> i) & 1) ? '1' : '0';
    return s;
}

// '0'/'1' text (spaces ignored) to bytes, most significant bit first, padded with zeros.
std::string Bits(const std::string& text) {
    std::string out;
    int n = 0;
    unsigned byte = 0;
    for (char c : text) {
        if (c == ' ') continue;
        byte = byte << 1 | (c == '1');
        if (++n == 8) {
            out += static_cast<char>(byte);
            n = 0;
            byte = 0;
        }
    }
    // Moves the leftover bits to the top of the last byte. "00001 0 0 0 0" has nine bits and
    // becomes 08 00. As each call pads its own end, a structure that starts on a byte boundary
    // needs its own Bits call, while fields sharing bytes must go into one.
    if (n) out += static_cast<char>(byte << (8 - n));
    return out;
}

// The tag header packs the type above a 6-bit length, so type 12 with a one-byte body is 12 << 6 |
// 1 = 0x0301. A length of 63 is not possible here, because that value marks the long form.
std::string Short(unsigned type, const std::string& body) {
    EXPECT_LT(body.size(), 63u);
    return U16(type << 6 | static_cast<unsigned>(body.size())) + body;
}
// Long form is valid for a body of any size, including one that would fit the short header. The
// tests rely on this to choose a form the rewriter has to change or keep.
std::string Long(unsigned type, const std::string& body) {
    return U16(type << 6 | 0x3F) + U32(static_cast<std::uint32_t>(body.size())) + body;
}
std::string Tag(unsigned type, const std::string& body) {
    return body.size() < 63 ? Short(type, body) : Long(type, body);
}
// The action's 16-bit length counts both texts and their two zero bytes: for "x" and "t" it is 1 +
// 1 + 2 = 4. The action code and the length field are not included.
std::string GetUrl(const std::string& url, const std::string& target) {
    return "\x83" + U16(static_cast<unsigned>(url.size() + target.size() + 2)) + url + '\0' + target + '\0';
}
// Built with a count, because a string made from the literal "\0" would stop at the zero and be
// empty.
const std::string kEnd = std::string(1, '\0');
// Field size 1 and four zero fields. A matching copy therefore also shows that an all-zero frame
// rectangle keeps a field size of 1 when it is written again.
const std::string kMinimalRect = Bits("00001 0 0 0 0");

// A movie whose length field holds its real size.
std::string Movie(const std::string& rect, const std::string& tags) {
    // After the eight bytes of signature and length come the rectangle, the frame rate and the
    // frame count. With kMinimalRect and no tags that makes 8 + 2 + 2 + 2 = 14 bytes.
    const std::string rest = rect + U16(0x0C00) + U16(1) + tags;
    // The length field counts the whole file, including the signature and itself, hence the 8.
    return "FWS\x06" + U32(static_cast<std::uint32_t>(8 + rest.size())) + rest;
}

// Hands out at most chunk bytes per call, even when more are asked for and available, so the
// reader has to put a field together from several short reads.
class ChunkedInput : public CSwfInput {
  public:
    ChunkedInput(std::string data, size_t chunk) : data_(std::move(data)), chunk_(chunk) {}
    size_t Read(void* buffer, size_t count) override {
        // At the end of the data the third term is 0 and Read returns 0. The subtraction cannot
        // wrap, since pos_ grows by no more than what is left.
        const size_t n = std::min({count, chunk_, data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    std::string data_;
    size_t chunk_;
    size_t pos_ = 0;
};

// Answers from a table and logs each query in order. A link that is not in the table comes back as
// it was, which stands for "leave it alone", and the log shows whether the rewriter asked at all.
class MapOwner : public CSwfLinkOwner {
  public:
    std::string ResolveMovieLink(const std::string& url) override {
        seen.push_back(url);
        auto it = map.find(url);
        return it == map.end() ? url : it->second;
    }
    std::map<std::string, std::string> map;
    std::vector<std::string> seen;
};

// What one run of Rewrite leaves behind. calls counts the ProcessTag calls that returned something
// other than 0, so the final one is not in it.
struct Result {
    bool header = false;
    bool complete = false;
    int calls = 0;
    std::string output;
    std::string consumed;
};

class SwfTest : public ::testing::Test {
  protected:
    // Runs the rewriter to its end (a bounded number of calls) and returns the saved copy.
    Result Rewrite(const std::string& movie, size_t chunk = 4096, CSwfLinkOwner* owner = nullptr,
                   const std::string& afterEnd = {}) {
        Result r;
        const std::string path = dir_.path().toStdString() + "/movie.swf";
        COutputFile out;
        EXPECT_TRUE(
            out.Open(path, COutputFile::modeCreate | COutputFile::modeReadWrite | COutputFile::typeBinary));
        ChunkedInput in(movie, chunk);
        CSwfLinkRewriter swf(owner, &in, &out);
        r.header = swf.ReadHeader();
        // Taken before any tag is processed, so for a refused movie it holds what the header check
        // read from the input.
        r.consumed = swf.ConsumedBytes();
        // ProcessTag returns 0 at the End tag and also when a movie is cut short, so IsComplete is
        // needed to tell the two apart. The limit of 1000 calls turns an endless movie into a
        // failed test instead of a hang.
        if (r.header) {
            while (swf.ProcessTag() != 0 && r.calls < 1000) ++r.calls;
            EXPECT_LT(r.calls, 1000) << "the movie never ended";
            EXPECT_EQ(swf.ProcessTag(), 0) << "a finished movie stays finished";
            // Applies to cut movies as well: whatever lengths their tags claim, the input has to
            // be read to its last byte.
            EXPECT_EQ(swf.TotalRead(), movie.size());
        }
        r.complete = swf.IsComplete();
        // Written at the file position the rewriter left behind, with no seek in between.
        if (!afterEnd.empty()) out.WriteString(afterEnd);
        EXPECT_TRUE(out.Close());
        r.output = testfiles::Read(path);
        if (r.output == "<missing>") r.output.clear();  // an empty copy is not kept
        return r;
    }
    QTemporaryDir dir_;
};

// --- the fixture movie: every decoded tag, copied tags in both header forms, a PlaceObject2 ---

struct Fixture {
    // Both strings are whole movies, each with a length field that matches its own size.
    std::string input, expected;
};

// Builds input and expected output side by side: the pieces added to in have their counterpart in
// out, in the same order. A new tag must be added to both and counted in the tests that use the
// fixture.
Fixture MakeFixture() {
    const std::string a = "http://example.test/a.html", b = "http://example.test/b.html";
    const std::string c = "http://example.test/c.html", d = "http://example.test/d.html";
    const std::string e = "http://example.test/e.html", mail = "mailto:x@example.test";
    Fixture f;
    std::string in, out;

    // Copied tags: a 62-byte body that came in long form goes out short, 63 bytes stay long.
    const std::string body62(62, 'x'), body63(63, 'y');
    in += Short(9, "\xFF\x80\x00") + Long(2, body62) + Long(2, body63);
    out += Short(9, "\xFF\x80\x00") + Short(2, body62) + Long(2, body63);

    // PlaceObject2 with wide MATRIX and CXFORMWITHALPHA fields: not decoded, copied as it is.
    const std::string place =
        "\x0E" + U16(1) + U16(1) +
        Bits("1 10100" + F(0x10000, 20) + F(0x10000, 20) + "0 01010" + F(0, 10) + F(0, 10)) +
        Bits("1 1 1111" + F(1, 15) + F(2, 15) + F(3, 15) + F(4, 15) + F(5, 15) + F(6, 15) + F(7, 15) +
             F(8, 15));
    in += Short(26, place);
    out += Short(26, place);

    // DoAction in short form: GetURL mapped to a longer text, Push with data, Stop.
    const std::string push = "\x96" + U16(4) + std::string("\0hi\0", 4);
    in += Short(12, GetUrl(a, "_blank") + push + "\x07" + kEnd);
    // A rewritten tag is expected in long form whatever its size: this body has 53 bytes and would
    // fit the short header. Copied tags differ, as they take the shortest form.
    out += Long(12, GetUrl("../local/example.test/long/a.html", "_blank") + push + "\x07" + kEnd);

    // DefineButton2 with two button records and two condition records.
    const std::string rec1In =
        "\x0F" + U16(1) + U16(1) +
        Bits("1 10100" + F(0x10000, 20) + F(0x10000, 20) + "0 01010" + F(0, 10) + F(0, 10)) +
        Bits("1 0 1111" + F(10, 15) + F(-20, 15) + F(0, 15) + F(0, 15));
    // A scale of 0x10000 is 1.0 in 16.16 fixed point, so the scale pair is dropped and the zero
    // translation shrinks to size 0. The colour terms share one size: -20 needs five bits and a
    // sign, so all four go from 15 bits to 6.
    const std::string rec1Out = "\x0F" + U16(1) + U16(1) + Bits("0 0 00000") +
                                Bits("1 0 0110" + F(10, 6) + F(-20, 6) + F(0, 6) + F(0, 6));
    const std::string rec2In = "\x01" + U16(2) + U16(2) +
                               Bits("1 10011" + F(0x8000, 19) + F(-0x10000, 19) + "1 01100" + F(100, 12) +
                                    F(-100, 12) + "10000" + F(200, 16) + F(-1, 16)) +
                               Bits("0 1 1100" + F(256, 12) + F(128, 12) + F(0, 12) + F(-256, 12));
    // Field sizes follow the magnitude plus a sign bit. 0x10000 takes 17 bits, so the scale pair
    // gets 18, although -0x10000 alone would fit 17 in two's complement. In the same way 100 gives
    // 8, 200 gives 9 and 256 gives 10.
    const std::string rec2Out = "\x01" + U16(2) + U16(2) +
                                Bits("1 10010" + F(0x8000, 18) + F(-0x10000, 18) + "1 01000" + F(100, 8) +
                                     F(-100, 8) + "01001" + F(200, 9) + F(-1, 9)) +
                                Bits("0 1 1010" + F(256, 10) + F(128, 10) + F(0, 10) + F(-256, 10));
    // Builds the same button body for input and output, so the offsets follow from the sizes of
    // the parts. Each offset counts from its own first byte, hence the 2 added for the field
    // itself, and 0 marks the last condition. Narrower records and a shorter link change both
    // offsets, which the rewriter must recompute.
    auto button2 = [&](const std::string& r1, const std::string& r2, const std::string& urlB) {
        const std::string cond1 = U16(0x0008) + GetUrl(urlB, "") + kEnd;
        const std::string cond2 = U16(0x0010) + GetUrl(mail, "") + "\x06" + kEnd;
        const std::string records = r1 + r2 + kEnd;
        return U16(7) + std::string(1, '\0') + U16(static_cast<unsigned>(2 + records.size())) + records +
               U16(static_cast<unsigned>(2 + cond1.size())) + cond1 + U16(0) + cond2;
    };
    in += Tag(34, button2(rec1In, rec2In, b));
    out += Long(34, button2(rec1Out, rec2Out, "sub/b.html"));

    // DefineButton2 without actions keeps ActionOffset 0; an empty colour transform gets Nbits 1.
    in += Tag(34, U16(6) + std::string(1, '\0') + U16(0) + "\x01" + U16(4) + U16(4) + Bits("0 0 00000") +
                      Bits("0 0 0000") + kEnd);
    out += Long(34, U16(6) + std::string(1, '\0') + U16(0) + "\x01" + U16(4) + U16(4) + Bits("0 0 00000") +
                        Bits("0 0 0001") + kEnd);

    // DefineButton: its MATRIX narrowed, its GetURL rewritten.
    in += Tag(7, U16(5) + "\x0F" + U16(3) + U16(3) + Bits("0 0 01000" + F(20, 8) + F(0, 8)) + kEnd +
                     GetUrl(e, "") + kEnd);
    // 20 takes five bits and a sign, so both translation fields shrink from 8 bits to 6.
    out += Long(7, U16(5) + "\x0F" + U16(3) + U16(3) + Bits("0 0 00110" + F(20, 6) + F(0, 6)) + kEnd +
                       GetUrl("e.html", "") + kEnd);

    // DefineSprite: the nested DoAction is rewritten, the nested DefineButton copied unchanged.
    const std::string nestedButton = Short(7, U16(9) + kEnd + GetUrl(d, "") + kEnd);
    in += Tag(39, U16(8) + U16(1) + Short(12, GetUrl(c, "_self") + kEnd) + nestedButton + Short(1, "") +
                      Short(0, ""));
    // The nested DoAction changes its size, so the length of the sprite around it has to be
    // written anew too. The nested button keeps its old link, and the owner must not be asked
    // about it.
    out += Long(39, U16(8) + U16(1) + Long(12, GetUrl("c.html", "_self") + kEnd) + nestedButton +
                        Short(1, "") + Short(0, ""));

    in += Short(1, "") + Short(0, "");
    out += Short(1, "") + Short(0, "");

    // Frame size 0..11000 x 0..8000 with 16-bit fields in, 15-bit fields out.
    f.input = Movie(Bits("10000" + F(0, 16) + F(11000, 16) + F(0, 16) + F(8000, 16)), in);
    // 11000 is below 2^14 and takes 14 bits plus a sign, which sets the size for all four fields.
    f.expected = Movie(Bits("01111" + F(0, 15) + F(11000, 15) + F(0, 15) + F(8000, 15)), out);
    return f;
}

// The mailto link and d.html have no entry on purpose: the first is asked for and kept, the second
// must not turn up in the log.
MapOwner FixtureOwner() {
    MapOwner o;
    o.map = {{"http://example.test/a.html", "../local/example.test/long/a.html"},
             {"http://example.test/b.html", "sub/b.html"},
             {"http://example.test/c.html", "c.html"},
             {"http://example.test/e.html", "e.html"}};
    return o;
}

// The parameter is the largest number of bytes one Read returns.
class SwfFixture : public SwfTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SwfFixture, RewritesByteForByte) {
    const Fixture f = MakeFixture();
    MapOwner owner = FixtureOwner();
    const Result r = Rewrite(f.input, GetParam(), &owner);
    ASSERT_TRUE(r.header);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.calls, 10);  // tags before the End tag
    EXPECT_EQ(r.output, f.expected);
    // Reads the length field from the copy itself, so a wrong length shows up even if the expected
    // movie had the same mistake.
    EXPECT_EQ(r.output.substr(4, 4), U32(static_cast<std::uint32_t>(r.output.size())));
    // Links are asked for in the order of the tags. e.html comes before c.html because the sprite
    // follows the button, and d.html is absent.
    EXPECT_EQ(owner.seen,
              (std::vector<std::string>{"http://example.test/a.html", "http://example.test/b.html",
                                        "mailto:x@example.test", "http://example.test/e.html",
                                        "http://example.test/c.html"}));
}

// Size 1 splits each multi-byte field, 3 and 7 put the cuts at uneven places, and 4096 is more
// than the whole movie.
INSTANTIATE_TEST_SUITE_P(ReadSizes, SwfFixture, ::testing::Values(1, 3, 7, 4096),
                         [](const auto& info) { return "Chunk" + std::to_string(info.param); });

// The final length is known only after the last tag, so the field near the start is filled in
// late. If the file position stayed there, TAIL would overwrite the beginning of the movie instead
// of following it.
TEST_F(SwfTest, OutputStaysAtItsEndAfterTheLengthPatch) {
    const Fixture f = MakeFixture();
    MapOwner owner = FixtureOwner();
    const Result r = Rewrite(f.input, 4096, &owner, "TAIL");
    EXPECT_EQ(r.output, f.expected + "TAIL");
}

// A null output is allowed. The walk through the tags, including those nested in the sprite, must
// still put all five links to the owner.
TEST_F(SwfTest, WithoutOutputLinksAreStillFound) {
    const Fixture f = MakeFixture();
    MapOwner owner = FixtureOwner();
    ChunkedInput in(f.input, 5);
    CSwfLinkRewriter swf(&owner, &in, nullptr);
    ASSERT_TRUE(swf.ReadHeader());
    int calls = 0;
    while (swf.ProcessTag() && calls < 100) ++calls;
    EXPECT_TRUE(swf.IsComplete());
    EXPECT_EQ(owner.seen.size(), 5u);
}

// --- GetURL texts: no length cap on what is read, a text the action cannot hold is not used ---

struct UrlCase {
    // url stands in the movie, mapped is the owner's answer, and written is what the copy must
    // hold. Where written equals url again, the answer was turned down.
    const char* name;
    std::string url, mapped, written;
};

class SwfGetUrl : public SwfTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(SwfGetUrl, RewritesTheAction) {
    const UrlCase& c = GetParam();
    MapOwner owner;
    owner.map[c.url] = c.mapped;
    const Result r =
        Rewrite(Movie(kMinimalRect, Tag(12, GetUrl(c.url, "t") + kEnd) + Short(0, "")), 4096, &owner);
    // ASSERT, because seen[0] below would be out of bounds if the owner had not been asked.
    ASSERT_EQ(owner.seen.size(), 1u);
    EXPECT_EQ(owner.seen[0], c.url);
    // The tag is expected in long form even when its link stays the same, since it was decoded and
    // written anew.
    EXPECT_EQ(r.output, Movie(kMinimalRect, Long(12, GetUrl(c.written, "t") + kEnd) + Short(0, "")));
}

// 20 + 10000 = 10020 characters, which still fits the action's 16-bit length. The 70000 characters
// further down exceed its 65535, and a zero byte inside an answer would end the text early, so in
// both cases the old link stays.
const std::string kLongUrl = "http://example.test/" + std::string(10000, 'p');
INSTANTIATE_TEST_SUITE_P(Texts, SwfGetUrl,
                         ::testing::Values(UrlCase{"Shorter", "http://example.test/x", "x", "x"},
                                           UrlCase{"Longer", "x", "local/x.html", "local/x.html"},
                                           UrlCase{"UrlPastFourThousand", kLongUrl, "p.html", "p.html"},
                                           UrlCase{"MappedToLongText", "x", kLongUrl, kLongUrl},
                                           UrlCase{"TooLongForTheAction", "x", std::string(70000, 'q'), "x"},
                                           UrlCase{"MappedWithZeroByte", "x", std::string("a\0b", 3), "x"},
                                           UrlCase{"EmptyUrl", "", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- malformed movies: each ends, keeps what it can, never rewrites a tag it could not read ---

struct BadCase {
    const char* name;
    std::string input;
    bool header;                      // ReadHeader accepts it
    bool complete;                    // the End tag is reached
    bool copied;                      // the copy equals the input (else nothing is written)
    size_t kept = std::string::npos;  // bytes a refused movie keeps (all it had by default)
};

class SwfMalformed : public SwfTest, public ::testing::WithParamInterface<BadCase> {};

// Runs each movie with single-byte and with large reads, because a cut can fall differently into
// the two. The copy must equal the input including its length field, so a movie without an End tag
// keeps the length it claimed.
TEST_P(SwfMalformed, EndsAndKeepsTheBytes) {
    const BadCase& c = GetParam();
    for (size_t chunk : {size_t{1}, size_t{4096}}) {
        MapOwner owner;
        const Result r = Rewrite(c.input, chunk, &owner);
        EXPECT_EQ(r.header, c.header) << chunk;
        EXPECT_EQ(r.complete, c.complete) << chunk;
        EXPECT_EQ(r.output, c.copied ? c.input : std::string()) << chunk;
        // A refused movie keeps every byte it took, so the body can still be stored whole.
        if (!c.header) {
            // substr with npos takes the whole input. Where kept is 8, the movie is refused after
            // those eight bytes and nothing further is read.
            EXPECT_EQ(r.consumed, c.input.substr(0, c.kept)) << chunk;
        }
        // Some of these tags hold a well-formed GetURL next to the damage. The owner must not hear
        // of it, so a tag has to be read as a whole before its links are resolved.
        EXPECT_TRUE(owner.seen.empty()) << chunk;
    }
}

const std::string kHead = Movie(kMinimalRect, "");  // header only; length field 14
std::string Cut(std::string s, size_t n) { return s.substr(0, n); }
// Adds the End tag, so damage inside one of the given tags does not keep the movie from being
// complete.
std::string Body(const std::string& tags) { return Movie(kMinimalRect, tags + Short(0, "")); }

// Rows with complete false run out of bytes before the End tag. In the Body rows the outer tag
// length is sound and just the content is broken, so the walk goes on behind it. Examples: the
// wrong button offset is 9 where 2 + 1 = 3 would be right, the action of length 200 has four bytes
// of text, and the nested tag claims 30 bytes while 14 follow.
INSTANTIATE_TEST_SUITE_P(
    Movies, SwfMalformed,
    ::testing::Values(
        BadCase{"ZeroLength", "", false, false, false},
        BadCase{"SevenBytes", Cut(kHead, 7), false, false, false},
        BadCase{"Compressed", "CWS\x06" + U32(40) + std::string(32, 'z'), false, false, false, 8},
        BadCase{"NotAMovie", "<html><body>not a movie</body></html>", false, false, false, 8},
        BadCase{"CutInsideRect", "FWS\x06" + U32(30) + Bits("10000" + F(0, 16)), false, false, false},
        BadCase{"CutBeforeFrameCount", Cut(kHead, 12), false, false, false},
        BadCase{"NoTags", kHead, true, false, true},
        BadCase{"CutTagHeader", kHead + "\x40", true, false, true},
        BadCase{"CutLongLength", kHead + U16(2 << 6 | 0x3F) + "\x10\x00", true, false, true},
        BadCase{"CopiedTagPastEnd", kHead + Short(1, "") + Long(2, std::string(100, 'b')).substr(0, 6 + 40),
                true, false, true},
        BadCase{"HugeCopiedTag", kHead + U16(2 << 6 | 0x3F) + U32(0xFFFFFFFF) + "abc", true, false, true},
        BadCase{"HugeDoAction", kHead + U16(12 << 6 | 0x3F) + U32(0xFFFFFFF0) + GetUrl("http://h/", ""), true,
                false, true},
        BadCase{"DoActionPastEnd", kHead + U16(12 << 6 | 0x3F) + U32(100) + GetUrl("http://h/", "") + kEnd,
                true, false, true},
        BadCase{"StringWithoutTerminator", Body(Short(12, "\x83" + U16(5) + "abcde" + kEnd)), true, true,
                true},
        BadCase{"TargetWithoutTerminator", Body(Short(12, "\x83" + U16(5) + std::string("ab\0de", 5) + kEnd)),
                true, true, true},
        BadCase{"ActionLengthPastTag", Body(Short(12, "\x83" + U16(200) + std::string("a\0b\0", 4) + kEnd)),
                true, true, true},
        BadCase{"ActionListWithoutEnd", Body(Short(12, "\x07\x06" + GetUrl("http://h/", ""))), true, true,
                true},
        BadCase{"EmptyDoAction", Body(Short(12, "")), true, true, true},
        BadCase{"ButtonRecordPastTag", Body(Short(7, U16(1) + "\x0F" + U16(1))), true, true, true},
        BadCase{"Button2OffsetWrong",
                Body(Short(34, U16(1) + std::string(1, '\0') + U16(9) + kEnd + U16(0) + U16(0) +
                                   GetUrl("http://h/", "") + kEnd)),
                true, true, true},
        BadCase{"Button2SizeWrong",
                Body(Short(34, U16(1) + std::string(1, '\0') + U16(3) + kEnd + U16(40) + U16(0) +
                                   GetUrl("http://h/", "") + kEnd + U16(0) + U16(0) + kEnd)),
                true, true, true},
        BadCase{"Button2FilterList",
                Body(Short(34, U16(1) + std::string(1, '\0') + U16(0) + "\x11" + U16(1) + U16(1) +
                                   std::string(4, '\0') + kEnd)),
                true, true, true},
        BadCase{"SpriteNestedPastSprite",
                Body(Short(39, U16(1) + U16(1) + U16(12 << 6 | 30) + GetUrl("http://h/", ""))), true, true,
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// The broken tag's own length is still right, so the rewriter can step over it and reach the good
// one behind it. The action claims three bytes, "abc", with no zero byte to end a text. The copied
// tag stays in short form while the rewritten ones become long.
TEST_F(SwfTest, BrokenNestedDoActionIsCopiedAndTheRestOfTheSpriteRewritten) {
    MapOwner owner;
    owner.map["http://h/"] = "h.html";
    const std::string broken = Short(12, "\x83" + U16(3) + "abc" + kEnd);
    const Result r = Rewrite(
        Body(Short(39, U16(1) + U16(1) + broken + Short(12, GetUrl("http://h/", "") + kEnd) + Short(0, ""))),
        4096, &owner);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.output, Body(Long(39, U16(1) + U16(1) + broken + Long(12, GetUrl("h.html", "") + kEnd) +
                                          Short(0, ""))));
}

// The body is 15 bytes over the limit: 14 for GetURL and one for the end mark. Its link is valid,
// so an empty log shows that the size alone kept it from being decoded.
TEST_F(SwfTest, ActionTagAboveTheDecodeLimitIsCopiedUnchanged) {
    MapOwner owner;
    const std::string actions =
        GetUrl("http://h/", "") + std::string(CSwfLinkRewriter::kMaxDecodedTag, '\x07') + kEnd;
    const std::string movie = Body(Long(12, actions));
    const Result r = Rewrite(movie, 1 << 20, &owner);
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(owner.seen.empty());
    // Compared with == inside EXPECT_TRUE, so a failure does not print two whole movies.
    EXPECT_TRUE(r.output == movie);
}

// A copy that cannot be written stops the movie instead of reading on.
class LimitedOutput : public COutputFile {
  public:
    // A write that does not fit is refused as a whole: nothing reaches the file and left stays as
    // it is. Smaller writes before it still succeed.
    bool Write(const void* data, size_t count) override {
        if (left < count) return Fail("disk full");
        left -= count;
        return COutputFile::Write(data, count);
    }
    // Enough for the 14-byte header, so ReadHeader succeeds, but not for the 10000-byte tag that
    // follows.
    size_t left = 2000;
};

TEST_F(SwfTest, WriteFailureEndsTheMovie) {
    LimitedOutput out;
    ASSERT_TRUE(
        out.Open(dir_.path().toStdString() + "/m.swf", COutputFile::modeCreate | COutputFile::modeReadWrite));
    ChunkedInput in(Body(Long(2, std::string(10000, 'c')) + Short(1, "")), 4096);
    // No owner is passed, as the movie holds no links.
    CSwfLinkRewriter swf(nullptr, &in, &out);
    ASSERT_TRUE(swf.ReadHeader());
    EXPECT_EQ(swf.ProcessTag(), 0);
    EXPECT_FALSE(swf.IsComplete());
    EXPECT_TRUE(out.Failed());
    // The tag body alone has 10000 bytes, so a smaller total shows that it is copied in pieces and
    // that reading stops after the failed write.
    EXPECT_LT(swf.TotalRead(), 10000u);
}

// The widest negative field values need every bit of the widest field, not one more.
TEST(SwfBits, WidestNegativeValuesFitTheirSizeField) {
    // The size fields have 5 bits for the rectangle and 4 for the colour transform, so they hold
    // at most 31 and 15. Magnitude plus sign would ask for 32 bits for 2^30 and 16 for 2^14, which
    // those fields cannot store; in two's complement the negative values fit 31 and 15 exactly.
    CSwfBitWriter w;
    WriteSwfRect(w, SwfRect{-(1 << 30), 0, 0, 0});
    SwfCxformWithAlpha c;
    c.hasAddTerms = true;
    c.redAdd = -(1 << 14);
    WriteSwfCxformWithAlpha(w, c);
    const std::string& d = w.Data();
    CSwfBitReader r(reinterpret_cast<const std::uint8_t*>(d.data()), d.size());
    const SwfRect rect = ReadSwfRect(r);
    EXPECT_EQ(rect.xMin, -(1 << 30));
    const SwfCxformWithAlpha back = ReadSwfCxformWithAlpha(r);
    EXPECT_EQ(back.redAdd, -(1 << 14));
    // Reader and writer must also agree on the padding between the two structures, or the second
    // would be read from the wrong bit and the end would not be met exactly.
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(r.Remaining(), 0u);
    // The top five bits of the first byte are the rectangle's field size.
    EXPECT_EQ(static_cast<std::uint8_t>(d[0]) >> 3, 31);
}

}  // namespace
