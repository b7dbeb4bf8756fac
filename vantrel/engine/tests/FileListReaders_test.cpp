// The quick reader of "FileList.dat" against the tokenizer-only reader: whatever the
// file holds, both must give the same entries, indexes, log lines, result and kept copy.
#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <random>

#include "platform/core/Paths.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/FileListFile.h"

namespace {

using testfiles::readIfAny;

// The string's own length counts, so data with zero bytes in it is written whole.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Holds what one reading leaves behind, in values that can be compared after the list and its
// files are gone. The defaulted comparison takes in a new field by itself; ExpectSameReading needs
// a line added for it.
struct TOutcome {
    bool ok = false;
    std::string entries;  // as the writer puts them
    // What a lookup of each entry's own address and name returns. Two entries with the same
    // address give 0 and 0, so this shows which duplicate holds the key.
    std::vector<int> byAddress, byName;
    std::vector<std::string> log;
    // The content of the kept copy, not its path; empty if none was made.
    std::string keptAside;

    bool operator==(const TOutcome&) const = default;
};

// Runs the same bytes through both readers and compares the outcomes. Which reader works is a
// setting outside the list, so it has to be put back after use.
struct ReaderFixture : ::testing::Test {
    // On a memory file system where there is one: a damaged list is copied aside with a
    // sync each time, and these tests read hundreds of them.
    QTemporaryDir dir{QFileInfo("/dev/shm").isWritable() ? "/dev/shm/filelist-readers-XXXXXX"
                                                         : QDir::tempPath() + "/filelist-readers-XXXXXX"};
    // Built from dir, which therefore has to be declared before it.
    std::string path = dir.path().toStdString() + "/FileList.dat";

    // Puts the setting back even if a reading was left through an exception, so later tests get
    // the quick reader again.
    ~ReaderFixture() override { FileListDetail::SetGeneralReaderOnly(false); }

    // Reads data through one reader and leaves the folder as it was.
    TOutcome Read(const std::string& data, bool generalOnly) {
        WriteAll(path, data);
        FileListDetail::SetGeneralReaderOnly(generalOnly);
        TOutcome o;
        TFileList list;
        list.SetLog([&](const std::string& l) { o.log.push_back(l); });
        o.ok = list.ReadFileList(path);
        FileListDetail::SetGeneralReaderOnly(false);
        for (int i = 0; i < list.Count(); ++i) {
            const TFileData& r = *list.GetEntry(i);
            // Turning the entries back into the writer's text compares all that is stored in one
            // string.
            TFileList::AppendEntryText(o.entries, r);
            o.byAddress.push_back(list.IndexOfURL(r.URL));
            o.byName.push_back(list.IndexOfDestination(r.Destination));
        }
        // Removing the kept copy frees its name, so the second reading meets the same folder as
        // the first and picks the same name.
        if (!list.KeptAsidePath().empty()) {
            o.keptAside = readIfAny(list.KeptAsidePath());
            std::remove(list.KeptAsidePath().c_str());
        }
        std::remove(path.c_str());
        return o;
    }

    // Compares field by field instead of the whole struct, so a failure names the part in which
    // the readers differ.
    void ExpectSameReading(const std::string& data) {
        const TOutcome quick = Read(data, false), general = Read(data, true);
        EXPECT_EQ(quick.ok, general.ok);
        EXPECT_EQ(quick.entries, general.entries);
        EXPECT_EQ(quick.byAddress, general.byAddress);
        EXPECT_EQ(quick.byName, general.byName);
        EXPECT_EQ(quick.log, general.log);
        EXPECT_EQ(quick.keptAside, general.keptAside);
    }

    // A list with every shape of entry the writer makes, as written.
    static std::string Sample(int n) {
        TFileList list;
        list.SetLog([](const std::string&) {});
        for (int i = 0; i < n; ++i) {
            std::string url = "http://h" + std::to_string(i % 3) + "/p-" + std::to_string(i) + ".html";
            // Every seventh address has double quotes and another seventh has both kinds, so
            // plain, single-quoted and encoded values all occur.
            if (i % 7 == 3) url += "?q=\"x\"";
            if (i % 7 == 5) url += "?a='1'&b=\"2\"";
            list.Add(url, "/s/p-" + std::to_string(i % 50) + ".html", i % 4, i % 2, 0, i - 1,
                     i % 3 == 0 ? ffNewExtension : 0);
            TFileData* r = list.GetEntry(i);
            // Odd entries are filled in like downloaded ones; even ones stay as Add leaves them,
            // without a file.
            if (i % 2) {
                r->Status = static_cast<TFileStatus>(i % 20);  // 19 has no stored name
                r->HasFile = true;
                r->FileDate = 45000.25 + i;
                r->FileType = "text/html";
                r->ReasonPhrase = i % 5 ? "OK" : "line\r\nbreak";
            }
            r->SocketError = i % 11 == 0 ? 10060 : 0;
            r->NewFile = i % 13 == 0;
        }
        std::string out;
        for (int i = 0; i < list.Count(); ++i) TFileList::AppendEntryText(out, *list.GetEntry(i));
        return out;
    }
};

// States no expected results: the general reader sets the standard, and the quick one has to match
// it even in its complaints.
TEST_F(ReaderFixture, FixturesOfTheOtherTestsReadTheSame) {
    const std::string good = Sample(12);
    // Ranges from small departures from the written form, such as a tab, two blanks, an unquoted
    // value or a byte order mark, to real damage.
    const char* pieces[] = {
        "",
        "\r\n",
        "\r\n\r\n",
        "<file url=\"http://h/\" destination=\"/s/i.html\"></file>\r\n"
        "<FILE URL=\"http://h/b\" FileDate=\"45000,5\" filedate2=\"\" Status=\"6\" NewExtension=\"yes\" "
        "NoFile=\"TRUE\" NewFile=\"\" ContinueThisGo=\"1\" HumanStatus=\"Anything\"></FILE>\r\n"
        "<file url=\"http://h/c\" FileDate2=\"20240229123000\" Retries=\"x\" Colour=\"red\"></file>\n",
        "<file URL=\"http://h/a\" Destination=\"/s/x\"></file>\r\n<file URL=\"http://h/a\" "
        "Destination=\"/s/x\"></file>\r\n",
        "<file URL=\"http://h/?q=&quot;x&quot;\"\r\n HumanStatus=\"Success\"\r\n StatusCode=\"200\"\r\n"
        " ReasonPhrase=\"OK\" Destination=\"/s/a-enc.html\" Status=\"2\" FileDate=\"44927.5\"></file>\r\n",
        "<file URL=\"http://h/3\"\r\n HumanStatus=\"Succ",
        "<file URL=\"http://h/3\" Status=\"2\"",
        "\x01\x02 garbage here <file URL=\"http://h/3\"></file>",
        "<html><file URL=\"http://h/3\"></file></html>",
        "<file URL=\"http://h/3\">\r\n<file URL=\"http://h/4\">",
        "</file></file>",
        "<file URL-enc=\"http://h/&bogus;\"></file>",
        "<file URL=\"a\" Status=\"300\" Level=\" 7 \" FileSize=\"+5\" Referer=\"1e3\"></file>\r\n",
        "<file URL=\"a\"></file>\r\n<!-- note -->\r\n<file URL=\"b\"></file>",
        "<file URL=\"a\" -enc=\"x\" a-enc=\"&amp;\"></file>",
        "\xEF\xBB\xBF<file URL=\"a\"></file>",
        "<file URL=\"a\"\tStatus=\"3\"></file>\r\n<file  URL=\"b\"></file>\r\n<file URL=b></file>",
    };
    for (const char* p : pieces) {
        const std::string piece = p;
        SCOPED_TRACE(piece);
        ExpectSameReading(piece);
        ExpectSameReading(good + piece);  // after entries taken quickly
        // The second run of good entries repeats the addresses and names of the first, so this
        // also checks duplicates and how reading goes on after the piece.
        ExpectSameReading(good + piece + good);
    }
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end.
    const std::string nul("<file URL=\"a\0z\"></file>\r\n", 25);
    ExpectSameReading(good + nul + good);
}

// Random damage to a written list: cuts, and bytes put in, dropped or changed, drawn
// mostly from the file's own syntax.
TEST_F(ReaderFixture, RandomlyDamagedListsReadTheSame) {
    const std::string good = Sample(8);
    // The fixed seed repeats the same damage on each run with the same standard library; the trace
    // prints the data for the cases where that is not enough.
    std::mt19937 rng(20261215);
    const std::string alphabet = std::string("<>\"'= /\r\n-&;#xX19aF") + std::string("\0\xFF\t", 3);
    // Draws from 0 to n - 1, so n must not be zero; the edit loop stops on empty data for this
    // reason.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 800; ++round) {
        std::string data = good;
        const int edits = 1 + static_cast<int>(pick(4));
        for (int e = 0; e < edits && !data.empty(); ++e) {
            const size_t at = pick(data.size());
            switch (pick(5)) {
            // A cut at 0 leaves nothing, which ends the edits of this round.
            case 0: data.resize(at); break;
            case 1: data.insert(at, 1, alphabet[pick(alphabet.size())]); break;
            case 2: data.erase(at, 1 + pick(3)); break;
            case 3: data[at] = alphabet[pick(alphabet.size())]; break;
            // Copies up to 40 bytes of the good list into the middle of itself, which gives nested
            // tags and repeated attributes.
            case 4: data.insert(at, good.substr(pick(good.size()), 1 + pick(40))); break;
            }
        }
        SCOPED_TRACE(::testing::PrintToString(data));
        ExpectSameReading(data);
        // One failing round is enough; the others would bury its output.
        if (HasFailure()) break;
    }
}

// Lists larger than the quick reader's block, so that entries and damage fall across
// its reads.
struct LargeCase {
    const char* name;
    int entries;
    size_t longValue;  // bytes of one local name in the middle; 0 for none
    const char* tail;
    friend void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }
};

class LargeList : public ReaderFixture, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeList, ReadsTheSame) {
    const LargeCase& c = GetParam();
    TFileList list;
    for (int i = 0; i < c.entries; ++i) {
        // Name and address together exceed 350 bytes, so 6000 entries come to more than two
        // million bytes.
        std::string name = "/s/" + std::to_string(i) + std::string(200, 'n');
        if (c.longValue && i == c.entries / 2) name.append(c.longValue, 'L');
        list.Add("http://h/" + std::to_string(i) + std::string(150, 'u'), name, 1, 0, 0, i - 1, 0);
    }
    list.WriteFileListHTML(path);
    const std::string data = readIfAny(path) + c.tail;
    const TOutcome quick = Read(data, false);
    EXPECT_EQ(quick, Read(data, true));
    // Two readers that both gave up early would still agree, so this makes sure that the written
    // entries were really read.
    EXPECT_GE(static_cast<int>(quick.byAddress.size()), c.entries);
}

// 3 << 20 is 3145728 bytes in a single value, given to entry 25 of 50, so entries lie on both
// sides of the long one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LargeList,
    ::testing::Values(LargeCase{"Regular", 6000, 0, ""},
                      LargeCase{"EntryLongerThanAReadBlock", 50, 3 << 20, ""},
                      LargeCase{"DamageAfterManyBlocks", 6000, 0, "<file URL=\"http://h/x\" Status=\"2"},
                      LargeCase{"JunkAfterManyBlocks", 6000, 0, "junk<file URL=\"http://h/y\"></file>\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
