/*
 * Exercises character sets, the growable buffer and the string and file text sources. Small cases
 * pin the edges: empty text, a NUL inside the text, block boundaries, stepping back and having no
 * file. The last test then drives a string source and a file source over the same text with one
 * random sequence of operations and compares value, place and end after each step. The random
 * generators have fixed seeds, so a failure comes back at the same step.
 */
#include "vantrel/engine/html/CharSource.h"

#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include <random>

namespace {

// Both ends belong to the range, so NUL, tab, line ends and the space (32) count as blanks here.
const TCharSet kBlanks = TCharSet::Range(0, 32);

class FileFixture : public ::testing::Test {
  protected:
    // A failed write marks the test as failed but still returns the path. Calls without a name
    // share "in.txt", so a second one writes to the first one's path.
    std::string Write(const std::string& text, const char* name = "in.txt") {
        std::string path = dir.path().toStdString() + "/" + name;
        EXPECT_TRUE(plat::AtomicWriteFile(path, text));
        return path;
    }
    QTemporaryDir dir;
};

TEST(CharSetTest, MembershipUnionAndComplement) {
    // Being constexpr, the set is built by the compiler: Of, Range and | must stay usable at
    // compile time or the build breaks.
    constexpr TCharSet s = TCharSet::Of("<>") | TCharSet::Range(0, 32);
    static_assert(s.Contains('<') && s.Contains('\0') && s.Contains(' ') && !s.Contains('a'));
    // Bytes from 0x80 up are negative where char is signed; a lookup indexing by plain char would
    // go wrong here.
    EXPECT_TRUE((~s).Contains('\xff'));
    EXPECT_FALSE((~s).Contains('>'));
    EXPECT_TRUE(TCharSet().With('\x80').Contains('\x80'));
}

// Find looks at 16 bytes at a time where the set allows; it must find what a byte by
// byte look finds, wherever the member lies and however long the run.
TEST(CharSetTest, FindIsTheFirstMember) {
    // NUL needs the string_view with its length, as a plain literal would stop at the NUL and give
    // an empty set. The last set is empty, so Find has to run to the end.
    const TCharSet sets[] = {kBlanks,
                             kBlanks | TCharSet::Of("=>"),
                             TCharSet::Of("\"\n\r"),
                             TCharSet::Of("\"'-</"),
                             TCharSet::Of("\x80\xff"),
                             TCharSet::Of(std::string_view("\0", 1)),
                             ~TCharSet::Of("x"),
                             TCharSet()};
    std::mt19937 rng(7);
    // The letter x is in none of the sets above, and 8 of the 24 letters are x, which lengthens
    // the runs Find has to cross.
    const char alphabet[] = "xxxxxxxxab=\"'\n\r <>-/\t\x80\xff\x01";
    for (const TCharSet& set : sets) {
        for (int i = 0; i < 3000; ++i) {
            std::string text(rng() % 48, 'x');
            for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
            if (rng() % 4 == 0) text.push_back('\0');
            // from may equal the size, so Find is also tried on zero bytes, and on starts at odd
            // addresses.
            const size_t from = text.empty() ? 0 : rng() % (text.size() + 1);
            size_t want = from;
            while (want < text.size() && !set.Contains(text[want])) ++want;
            // Find counts from the pointer it gets and returns the length when nothing matches:
            // with size 20, from 5 and no member it gives 15, and want is 20.
            ASSERT_EQ(from + set.Find(text.data() + from, text.size() - from), want) << text;
        }
    }
}

TEST(BufferTest, AppendGrowTakeString) {
    TBuffer b;
    b.Append("abc", 3);
    EXPECT_GE(b.Capacity(), 3u);
    // Positions count from 1: place 2 of "hello" is the 'e', and 100 characters are cut to the 4
    // left, so "abc" grows to 7.
    b.AppendFromString("hello", 2, 100);  // cut to what the string holds
    EXPECT_EQ(b.View(), "abcello");
    b.AppendFromString("xy", 3, 1);  // start past the end adds nothing
    EXPECT_EQ(b.Length(), 7u);
    EXPECT_EQ(b.TakeString(), "abcello");
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.TakeString(), "");
}

TEST(StringSourceTest, EmptyTextIsAtEndAtOnce) {
    TStringSource s;
    EXPECT_TRUE(s.Eof());
    s.SetText("");
    EXPECT_TRUE(s.Eof());
    EXPECT_EQ(s.Peek(), '\0');
    EXPECT_EQ(s.ReadUntil(kBlanks), "");
    EXPECT_EQ(s.ReadChar(), '\0');
    EXPECT_EQ(s.ReadString(3), "");
}

TEST(StringSourceTest, ReadUntilCharStopsBeforeIt) {
    TStringSource s("ab<cd");
    EXPECT_EQ(s.ReadUntilChar('<'), "ab");
    EXPECT_EQ(s.Peek(), '<');
    EXPECT_FALSE(s.Eof());
    EXPECT_EQ(s.ReadUntilChar('x'), "<cd");
    EXPECT_TRUE(s.Eof());
}

TEST(StringSourceTest, BackPastStartStopsAtFirstCharacter) {
    TStringSource s("abcdef");
    s.ReadString(2);
    // Pos is the place of the next character, counted from 1: after two reads it is 3. Going back
    // 10 from there is held at 1.
    EXPECT_EQ(s.Pos(), 3u);
    s.Back(10);
    EXPECT_EQ(s.Pos(), 1u);
    EXPECT_EQ(s.Peek(), 'a');
}

TEST(StringSourceTest, NulByteLooksLikeEndButEofTellsThemApart) {
    TStringSource s(std::string("a\0b", 3));
    s.ReadChar();
    EXPECT_EQ(s.Peek(), '\0');
    EXPECT_FALSE(s.Eof());
    EXPECT_EQ(s.ReadChar(), '\0');
    EXPECT_EQ(s.ReadChar(), 'b');
    EXPECT_TRUE(s.Eof());
}

TEST_F(FileFixture, FileOfExactlyOneBlockIsAtEndAfterItsLastCharacter) {
    std::string text(512, 'x');
    TFileSource f;
    f.Open(Write(text));
    for (int i = 0; i < 511; ++i) ASSERT_EQ(f.ReadChar(), 'x');
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(f.ReadChar(), 'x');
    // The end must show with the 512th character itself; a loop that asks Eof would otherwise read
    // one '\0' too many.
    EXPECT_TRUE(f.Eof());
    EXPECT_EQ(f.Peek(), '\0');
    EXPECT_EQ(f.ReadChar(), '\0');
}

TEST_F(FileFixture, ReadWhileAcrossBlockBoundaryReturnsWholeRun) {
    // The blanks lie at offsets 500 to 599, so with blocks of 512 bytes the run takes 12 from one
    // block and 88 from the next.
    std::string text = std::string(500, 'a') + std::string(100, ' ') + "z";
    TFileSource f;
    f.Open(Write(text));
    EXPECT_EQ(f.ReadWhile(TCharSet::Of("a")).size(), 500u);
    EXPECT_EQ(f.ReadWhile(kBlanks), std::string(100, ' '));
    EXPECT_EQ(f.ReadChar(), 'z');
    EXPECT_TRUE(f.Eof());
}

TEST_F(FileFixture, BackAcrossBlocksRereadsAndResetStartsOver) {
    std::string text;
    // 512 is no multiple of 26, so text from a neighbouring block of that size would show
    // different letters.
    for (int i = 0; i < 2000; ++i) text += char('a' + i % 26);
    TFileSource f;
    f.Open(Write(text));
    EXPECT_EQ(f.ReadString(1500), text.substr(0, 1500));
    f.Back(1200);
    EXPECT_EQ(f.ReadString(10), text.substr(300, 10));
    f.ReadUntilChar('#');  // to the end
    EXPECT_TRUE(f.Eof());
    // Stepping back from the end clears Eof; the read of 5 that follows gets the 3 characters
    // left.
    f.Back(3);
    EXPECT_FALSE(f.Eof());
    EXPECT_EQ(f.ReadString(5), text.substr(1997));
    f.Reset();
    EXPECT_EQ(f.Peek(), 'a');
}

TEST_F(FileFixture, ErrorsAreInOutErrors) {
    TFileSource f;
    EXPECT_THROW(f.Open(dir.path().toStdString() + "/none"), EInOutError);
    EXPECT_FALSE(f.IsOpen());
    f.Open(Write("abc"));
    f.ReadChar();
    // One character was read, so two back would lie before the file. The file source throws here,
    // where the string source stops at the first character.
    EXPECT_THROW(f.Back(2), EInOutError);
}

TEST(FileSourceTest, WithoutFileDoesNothing) {
    TFileSource f;
    TBuffer b;
    EXPECT_TRUE(f.Eof());
    EXPECT_FALSE(f.FillUntil(b, kBlanks));
    EXPECT_FALSE(f.SkipTo(kBlanks));
    EXPECT_EQ(f.ReadChar(), '\0');
    EXPECT_EQ(f.Read(nullptr, 0), 0u);
    EXPECT_NO_THROW(f.Back(5));
}

// The file source, whatever its block size, must give exactly what the string source
// gives on the same text, operation by operation; block size 0 stands for the file's
// bytes held in memory already (OpenBytes).
class SameAsStringSource : public FileFixture, public ::testing::WithParamInterface<size_t> {};

TEST_P(SameAsStringSource, RandomOperations) {
    std::mt19937 rng(1234);
    std::string text;
    const char alphabet[] = "ab <>=\"'-\n\0x";
    // sizeof counts past the NUL inside the alphabet, which strlen would not; minus 1 drops the
    // closing one.
    for (int i = 0; i < 3000; ++i) text += alphabet[rng() % (sizeof alphabet - 1)];
    const std::string path = Write(text);
    TStringSource s(text);
    TFileSource f(GetParam() == 0 ? 512 : GetParam());
    if (GetParam() == 0)
        f.OpenBytes(path, text.data(), text.size());
    else
        f.Open(path);
    const TCharSet sets[] = {kBlanks, TCharSet::Of("<>"), TCharSet::Of("\"'-<"), ~TCharSet::Of("x")};
    size_t pos = 0;  // characters consumed, to keep Back within the file
    for (int step = 0; step < 4000; ++step) {
        const TCharSet& set = sets[rng() % 4];
        const int op = static_cast<int>(rng() % 9);
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
        case 0: ASSERT_EQ(s.ReadChar(), f.ReadChar()); break;
        case 1: ASSERT_EQ(s.Peek(), f.Peek()); break;
        case 2: {
            size_t n = rng() % 9;
            ASSERT_EQ(s.ReadString(n), f.ReadString(n));
            break;
        }
        case 3: ASSERT_EQ(s.ReadUntil(set), f.ReadUntil(set)); break;
        case 4: ASSERT_EQ(s.ReadWhile(set), f.ReadWhile(set)); break;
        case 5: {
            char c = alphabet[rng() % 8];
            ASSERT_EQ(s.ReadUntilChar(c), f.ReadUntilChar(c));
            break;
        }
        // What the skips return is not compared; a difference in how far they went shows in the
        // checks after the switch.
        case 6:
            s.SkipTo(set);
            f.SkipTo(set);
            break;
        case 7:
            s.SkipWhile(set);
            f.SkipWhile(set);
            break;
        case 8: {
            // The two sources differ on a step before the start, so n is capped at pos. Up to 699,
            // it can leave even a block of 512.
            size_t n = std::min<size_t>(rng() % 700, pos);
            s.Back(n);
            f.Back(n);
            break;
        }
        }
        pos = s.Pos() - 1;
        ASSERT_EQ(f.Offset(), std::min(pos, text.size()));
        ASSERT_EQ(s.Eof(), f.Eof());
        ASSERT_EQ(s.Peek(), f.Peek());
        // Starting over at one end in four leaves further operations to run at the end, or to step
        // back from it.
        if (s.Eof() && rng() % 4 == 0) {
            s.Reset();
            f.Reset();
            pos = 0;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, SameAsStringSource, ::testing::Values(1, 2, 3, 7, 64, 512, 0),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so the
                             // parameter is spelt out.
                             return info.param == 0 ? std::string("inMemory")
                                                    : "block" + std::to_string(info.param);
                         });

}  // namespace
