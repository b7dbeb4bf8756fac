// "FileList.dat" read back through the tokenizer: round trips, quotes, damaged files.
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include "tests/support/NoFileRights.h"
#include "tests/support/TestFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <charconv>
#include <fstream>

#include "platform/core/Paths.h"
#include "vantrel/engine/store/FileList.h"

namespace {

using testfiles::readIfAny;

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next line can already read it. Binary mode stores the bytes as given, and an existing file is
// replaced.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Gives each test its own folder, log and list. Members are destroyed in reverse order, so log
// outlives the list whose callback writes to it, and the folder goes last.
struct DatFixture : ::testing::Test {
    QTemporaryDir dir;
    std::vector<std::string> log;
    TFileList list;
    DatFixture() {
        // Tests that read with a second list give it a callback on the same log, so the lines of
        // both lists end up together.
        list.SetLog([this](const std::string& l) { log.push_back(l); });
    }
    std::string Path(const std::string& name) { return dir.path().toStdString() + "/" + name; }
    // Matches anywhere in a line, so a test can name the telling part and leave out what the
    // reader puts around it.
    bool Logged(const std::string& part) const {
        for (auto& l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Uses EXPECT throughout, so one run reports all the fields that differ. InProgress is left
    // out because it is not stored.
    void ExpectSame(const TFileData& a, const TFileData& b) {
        EXPECT_EQ(a.URL, b.URL);
        EXPECT_EQ(a.Destination, b.Destination);
        EXPECT_EQ(a.Status, b.Status);
        EXPECT_EQ(a.Retries, b.Retries);
        EXPECT_EQ(a.Level, b.Level);
        EXPECT_EQ(a.ServerHops, b.ServerHops);
        EXPECT_EQ(a.SubServerLevel, b.SubServerLevel);
        // A date such as 45000.142857142857 keeps ten decimals in 15 digits, so rounding moves it
        // by at most 5e-11 of a day, well inside the tolerance.
        EXPECT_NEAR(a.FileDate, b.FileDate, 1e-9);  // 15 significant digits: well below a second
        EXPECT_EQ(a.FileSize, b.FileSize);
        EXPECT_EQ(a.FileType, b.FileType);
        EXPECT_EQ(a.StatusCode, b.StatusCode);
        EXPECT_EQ(a.ReasonPhrase, b.ReasonPhrase);
        EXPECT_EQ(a.Referer, b.Referer);
        // Masks both sides, so a difference in other flag bits does not count.
        EXPECT_EQ(a.FileFlags & ffNewExtension, b.FileFlags & ffNewExtension);
        EXPECT_EQ(a.RedirectsTo, b.RedirectsTo);
        EXPECT_EQ(a.RedirectsTo2, b.RedirectsTo2);
        EXPECT_EQ(a.HasFile, b.HasFile);
        EXPECT_EQ(a.SocketError, b.SocketError);
        EXPECT_EQ(a.NewFile, b.NewFile);
    }
};

}  // namespace

// Derives the fields from the status number, so that neighbouring entries differ and a value read
// into the wrong field or entry shows up.
TEST_F(DatFixture, EveryStatusAndFieldRoundTrips) {
    for (int s = 0; s < kFileStatusCount; ++s) {
        int i = list.Add("http://h/f" + std::to_string(s), "/site/f" + std::to_string(s), s, s % 3, s % 2,
                         s - 1, s % 2 ? ffNewExtension : 0);
        TFileData* r = list.GetEntry(i);
        r->Status = static_cast<TFileStatus>(s);
        r->Retries = s % 4;
        // Most sevenths have no finite decimal or binary form, so these dates are rounded when
        // written; the first entry covers a date of zero.
        r->FileDate = s ? 45000.0 + s / 7.0 : 0;
        // Starts at -1 and goes on with 999 and 1999, so a negative size is stored too.
        r->FileSize = s * 1000 - 1;
        r->FileType = s % 2 ? "text/html; charset=iso-8859-1" : "";
        r->StatusCode = s ? 200 + s : 0;
        r->ReasonPhrase = s % 3 ? "Reason " + std::to_string(s) : "";
        // Every fifth entry has no redirect; the others point to the next entry, and the modulo
        // keeps the last one inside the list.
        r->RedirectsTo = s % 5 == 0 ? -1 : (s + 1) % kFileStatusCount;
        r->RedirectsTo2 = s == 7 ? 3 : -1;
        r->HasFile = s % 2 == 0;
        r->SocketError = s == 13 ? 10060 : 0;
        r->NewFile = s == 4;
        r->InProgress = true;  // not stored
    }
    // The path names the .cfg form, yet the list goes to FileList.dat beside it, and LoadFromFile
    // given the same .cfg path reads that file back.
    list.SaveToFile(Path("FileList.cfg"));
    TFileList back;
    back.SetLog([this](const std::string& l) { log.push_back(l); });
    back.LoadFromFile(Path("FileList.cfg"));
    ASSERT_EQ(back.Count(), list.Count());
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(*back.GetEntry(i), *list.GetEntry(i));
        EXPECT_FALSE(back.GetEntry(i)->InProgress);
        // Addresses and destinations are unique here, so each lookup must lead to the entry's own
        // position; this shows that reading also builds both indexes.
        EXPECT_EQ(back.IndexOfURL(list.GetEntry(i)->URL), i);
        EXPECT_EQ(back.IndexOfDestination(list.GetEntry(i)->Destination), i);
    }
    // Comparing the whole log proves that saving logged nothing and that reading had no complaint
    // beyond its one opening line.
    EXPECT_EQ(log, std::vector<std::string>{"Read filelist: " + Path("FileList.dat")});
    EXPECT_EQ(back.KeptAsidePath(), "");
    // Written again, the file is the same byte for byte.
    back.WriteFileListHTML(Path("again.dat"));
    // Rounded dates do not break this: decimal text of 15 significant digits survives the way
    // through a double and back unchanged.
    EXPECT_EQ(readIfAny(Path("again.dat")), readIfAny(Path("FileList.dat")));
}

// A file of zero bytes is a valid list without entries, not a damaged one, so the result is true.
TEST_F(DatFixture, EmptyFileGivesAnEmptyList) {
    WriteAll(Path("FileList.dat"), "");
    EXPECT_TRUE(list.ReadFileList(Path("FileList.dat")));
    EXPECT_EQ(list.Count(), 0);
}

// Mixes upper and lower case names, both line endings, missing attributes and odd values in three
// entries that the writer would not produce in this form.
TEST_F(DatFixture, ReaderDefaultsAndLenientValues) {
    WriteAll(Path("FileList.dat"),
             "<file url=\"http://h/\" destination=\"/s/i.html\"></file>\r\n"
             "<FILE URL=\"http://h/b\" FileDate=\"45000,5\" filedate2=\"\" Status=\"6\" NewExtension=\"yes\" "
             "NoFile=\"TRUE\" NewFile=\"\" ContinueThisGo=\"1\" HumanStatus=\"Anything\"></FILE>\r\n"
             "<file url=\"http://h/c\" FileDate2=\"20240229123000\" Retries=\"x\" Colour=\"red\"></file>\n");
    // A false result does not mean lost entries: all three are in the list, and just the value
    // that failed falls back to its default.
    EXPECT_FALSE(list.ReadFileList(Path("FileList.dat")));  // a value did not convert
    ASSERT_EQ(list.Count(), 3);
    const TFileData* a = list.GetEntry(0);
    // An entry without a Status counts as Success, with size 0 and a file. Add starts differently,
    // with NewWaiting, size -1 and no file.
    EXPECT_EQ(a->Status, TFileStatus::Success);
    EXPECT_EQ(a->FileSize, 0);
    EXPECT_TRUE(a->HasFile);
    EXPECT_EQ(a->Referer, -1);
    EXPECT_EQ(a->RedirectsTo, -1);
    const TFileData* b = list.GetEntry(1);
    // The comma is taken as a decimal point, and the empty filedate2 that follows must not wipe
    // out the date already read.
    EXPECT_DOUBLE_EQ(b->FileDate, 45000.5);
    // The number decides; the HumanStatus text beside it, here "Anything", has no effect.
    EXPECT_EQ(b->Status, TFileStatus::TooOld);
    EXPECT_EQ(b->FileFlags, 0);  // only "true" sets it
    EXPECT_TRUE(b->HasFile);     // only "true" clears it
    EXPECT_TRUE(b->NewFile);     // whatever its value
    const TFileData* c = list.GetEntry(2);
    // FileDate2 holds year, month, day, hour, minute and second in a row: 29 February 2024 is day
    // 45351, and 12:30 is 12.5/24 of a day.
    EXPECT_DOUBLE_EQ(c->FileDate, 45351.0 + 12.5 / 24);
    EXPECT_EQ(c->Retries, 0);
    EXPECT_TRUE(Logged("FileList.EVTagDone: 'x' is not a valid integer value"));
    // Attribute names are lowered before they are compared, so "Colour" is logged as "colour".
    EXPECT_TRUE(Logged("ReadFile: Unknown attr: colour"));
    // These two names are recognised and skipped, so they must not be logged as unknown.
    EXPECT_FALSE(Logged("Unknown attr: continuethisgo"));
    EXPECT_FALSE(Logged("Unknown attr: humanstatus"));
}

// The reader assumes a file and size 0 where nothing is said, so the writer has to state the
// missing file and the size of -1 for a fresh entry to survive.
TEST_F(DatFixture, AddedEntryReadsBackWithoutAFile) {
    list.Add("http://h/", "/s/i.html", 0, 0, 0, -1, 0);
    list.WriteFileListHTML(Path("FileList.dat"));
    TFileList back;
    back.SetLog([](const std::string&) {});
    back.ReadFileList(Path("FileList.dat"));
    ASSERT_EQ(back.Count(), 1);
    EXPECT_FALSE(back.GetEntry(0)->HasFile);
    EXPECT_EQ(back.GetEntry(0)->FileSize, -1);
    EXPECT_EQ(back.GetEntry(0)->Status, TFileStatus::NewWaiting);
}

// Add refuses a second entry with the same address, but the reader takes both, since dropping one
// would shift the positions that Referer and RedirectsTo refer to.
TEST_F(DatFixture, DuplicateKeysInTheFileKeepTheFirstEntry) {
    WriteAll(Path("FileList.dat"),
             "<file URL=\"http://h/a\" Destination=\"/s/x\"></file>\r\n"
             "<file URL=\"http://h/a\" Destination=\"/s/x\"></file>\r\n");
    EXPECT_TRUE(list.ReadFileList(Path("FileList.dat")));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexOfURL("http://h/a"), 0);
    EXPECT_EQ(list.IndexOfDestination("/s/x"), 0);
    list.SetDestination(0, "/s/y");  // the key passes on to the second
    EXPECT_EQ(list.IndexOfDestination("/s/x"), 1);
}

// The three values are raw, as they stand in memory; reason is used for both ReasonPhrase and
// FileType.
struct QuoteCase {
    const char* name;
    const char* url;
    const char* destination;
    const char* reason;
    // GoogleTest finds this friend through the argument's type and prints the case name instead of
    // the struct's bytes.
    friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }
};

class QuotedValues : public DatFixture, public ::testing::WithParamInterface<QuoteCase> {};

// Puts the case between two plain entries. If a quote in it ended a value too early, the last
// entry would be spoilt or lost as well.
TEST_P(QuotedValues, ReadBackExactly) {
    const QuoteCase& c = GetParam();
    list.Add("http://h/first", "/s/first", 0, 0, 0, -1, 0);
    int i = list.Add(c.url, c.destination, 1, 0, 0, 0, 0);
    list.GetEntry(i)->ReasonPhrase = c.reason;
    list.GetEntry(i)->FileType = c.reason;
    list.Add("http://h/last", "/s/last", 0, 0, 0, -1, 0);  // everything after must survive too
    list.WriteFileListHTML(Path("FileList.dat"));
    TFileList back;
    back.SetLog([this](const std::string& l) { log.push_back(l); });
    EXPECT_TRUE(back.ReadFileList(Path("FileList.dat")));
    ASSERT_EQ(back.Count(), 3);
    ExpectSame(*back.GetEntry(1), *list.GetEntry(1));
    EXPECT_EQ(back.GetEntry(2)->URL, "http://h/last");
    EXPECT_EQ(back.IndexOfURL(c.url), 1);
    EXPECT_EQ(back.IndexOfDestination(c.destination), 1);
    EXPECT_EQ(log.size(), 1u);  // only "Read filelist: "
}

// In EntityLookalikes the address already contains entity text and must come back undecoded, while
// the reason has both kinds of quote, so its own "&amp;" must survive encoding and decoding.
INSTANTIATE_TEST_SUITE_P(
    Values, QuotedValues,
    ::testing::Values(
        QuoteCase{"DoubleQuote", "http://h/a\"b.html", "/s/say \"hi\".html", "He said \"no\""},
        QuoteCase{"SingleQuote", "http://h/it's.html", "/s/it's here.html", "Don't"},
        QuoteCase{"BothQuotes", "http://h/a\"b'c.html", "/s/\"quoted\" and 'single'.html", "\"x\" 'y'"},
        QuoteCase{"AngleBracketsAndBlanks", "http://h/a b<c>d.html", "/s/a  b <c> d.html", "> < \t >"},
        QuoteCase{"EntityLookalikes", "http://h/?a=1&amp;b=&quot;", "/s/&quot;'\".html", "&amp; \" ' &#10;"},
        QuoteCase{"LineBreaks", "http://h/x", "/s/x", "line\r\nbreak\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file's date is written as std::to_chars writes it in general form with 15 significant
// digits, for every kind of value.
TEST_F(DatFixture, FileDatesAreWrittenInGeneralFormWith15Digits) {
    // Covers zero, fixed and exponent form, a negative value, the smallest and largest doubles and
    // the edge of 15 digits. 1e-5 becomes "1e-05", and 999999999999999.9 rounds up to "1e+15".
    const double dates[] = {0,
                            45000.5,
                            46373.9095569213,
                            1.0 / 3,
                            1e-5,
                            1e20,
                            123456789012345.678,
                            -2.5,
                            5e-324,
                            1.7976931348623157e308,
                            1e15,
                            999999999999999.9};
    for (double d : dates) {
        // Add throws on a repeated address, so the running count makes each one unique; the shared
        // destination is allowed.
        const int i = list.Add("http://h/" + std::to_string(list.Count()), "/s/f", 0, 0, 0, -1, 0);
        list.GetEntry(i)->FileDate = d;
    }
    list.WriteFileListHTML(Path("FileList.dat"));
    const std::string text = readIfAny(Path("FileList.dat"));
    size_t at = 0;
    for (double d : dates) {
        char expected[64];
        // to_chars writes no terminating zero, so the text's length has to come from the returned
        // pointer.
        const auto r = std::to_chars(expected, expected + sizeof expected, d, std::chars_format::general, 15);
        const std::string attr = " FileDate=\"" + std::string(expected, size_t(r.ptr - expected)) + "\"";
        // Searches on from the previous match, which the increment below steps past, so each date
        // is checked against its own entry in order.
        at = text.find(" FileDate=\"", at);
        ASSERT_NE(at, std::string::npos) << d;
        // The expected text includes the closing quote, so a number with extra digits fails as
        // well.
        EXPECT_EQ(text.substr(at, attr.size()), attr) << d;
        ++at;
    }
}

TEST_F(DatFixture, FilesWrittenTheOldWayStillLoad) {
    // Values as the older writer put them, never encoded: "&quot;" stays as written.
    WriteAll(
        Path("FileList.dat"),
        "<file URL=\"http://h/?q=&quot;x&quot;\"\r\n HumanStatus=\"Success\"\r\n StatusCode=\"200\"\r\n"
        " ReasonPhrase=\"OK\" Destination=\"/s/a-enc.html\" Status=\"2\" Retries=\"0\" Level=\"0\" "
        "ServerHops=\"0\" SubServerLevel=\"0\" FileDate=\"44927.5\" FileSize=\"10\" FileType=\"text/html\" "
        "Referer=\"-1\" RedirectsTo=\"-1\" RedirectsTo2=\"-1\"></file>\r\n");
    EXPECT_TRUE(list.ReadFileList(Path("FileList.dat")));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetEntry(0)->URL, "http://h/?q=&quot;x&quot;");
    // Only an attribute name that ends in "-enc" marks an encoded value; the same letters inside a
    // value mean nothing.
    EXPECT_EQ(list.GetEntry(0)->Destination, "/s/a-enc.html");
    EXPECT_EQ(list.GetEntry(0)->FileSize, 10);
}

// Damaged files: every good entry is loaded, the problem is logged, and the file is kept
// aside before anything can overwrite it.
struct DamageCase {
    const char* name;
    const char* tail;  // follows two good entries
    int loaded;        // entries expected in all
    // Part of a line that has to be in the log.
    const char* logged;
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
};

class DamagedFile : public DatFixture, public ::testing::WithParamInterface<DamageCase> {};

// Lets the writer produce two good entries, appends the damage and then follows the file through a
// load, a save and a second damaged load.
TEST_P(DamagedFile, LoadsWhatItCanAndKeepsTheFileAside) {
    const DamageCase& c = GetParam();
    list.Add("http://h/1", "/s/1", 0, 0, 0, -1, 0);
    list.Add("http://h/2", "/s/2", 0, 0, 0, 0, 0);
    list.WriteFileListHTML(Path("FileList.dat"));
    const std::string damaged = readIfAny(Path("FileList.dat")) + c.tail;
    WriteAll(Path("FileList.dat"), damaged);

    TFileList back;
    back.SetLog([this](const std::string& l) { log.push_back(l); });
    back.LoadFromFile(Path("FileList.cfg"));
    EXPECT_EQ(back.Count(), c.loaded);
    // Each case loads at least two entries, so position 1 exists and must be the second good one.
    EXPECT_EQ(back.GetEntry(1)->URL, "http://h/2");
    EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(log);
    // Stops here on a mismatch, because the checks below read the kept copy under this name.
    ASSERT_EQ(back.KeptAsidePath(), Path("FileList.dat.bad"));
    EXPECT_EQ(readIfAny(Path("FileList.dat.bad")), damaged);
    // Saving replaces the damaged list; the copy stays.
    back.SaveToFile(Path("FileList.cfg"));
    EXPECT_EQ(readIfAny(Path("FileList.dat.bad")), damaged);
    // A second damaged read keeps a second copy, not over the first.
    WriteAll(Path("FileList.dat"), damaged);
    TFileList third;
    third.SetLog([](const std::string&) {});
    third.LoadFromFile(Path("FileList.cfg"));
    // The name ending in ".bad" is taken by the first copy, so the next one gets ".bad1".
    EXPECT_EQ(third.KeptAsidePath(), Path("FileList.dat.bad1"));
}

// An entry counts once its opening tag is complete: Unbalanced never closes its two and still
// gives four, while CutOffInAValue has a whole address but no end of tag and stays at two. A value
// that cannot be decoded, as in BadEncoding, does not cost the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFile,
    ::testing::Values(
        DamageCase{"CutOffInAValue", "<file URL=\"http://h/3\"\r\n HumanStatus=\"Succ", 2,
                   "Entry left out: http://h/3"},
        DamageCase{"CutOffInATag", "<file URL=\"http://h/3\" Status=\"2\"", 2, "Unterminated tag"},
        DamageCase{"Junk", "\x01\x02 garbage here <file URL=\"http://h/3\"></file>", 3,
                   "Text outside an entry"},
        DamageCase{"UnknownTag", "<html><file URL=\"http://h/3\"></file></html>", 3, "Unknown tag: html"},
        DamageCase{"Unbalanced", "<file URL=\"http://h/3\">\r\n<file URL=\"http://h/4\">", 4,
                   "tags left open"},
        DamageCase{"ClosingTagCutOff", "<file URL=\"http://h/3\"></file", 3, "Text after closing tag"},
        DamageCase{"StrayClosing", "</file></file>", 2, "Closing found but tag isn't open"},
        DamageCase{"BadEncoding", "<file URL-enc=\"http://h/&bogus;\"></file>", 3,
                   "not a valid encoded value"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatFixture, UnreadableListIsNeverOverwritten) {
    list.Add("http://h/1", "/s/1", 0, 0, 0, -1, 0);
    list.WriteFileListHTML(Path("FileList.dat"));
    // Read before the rights are taken away, to compare with the moved file at the end.
    const std::string good = readIfAny(Path("FileList.dat"));
    ::chmod(Path("FileList.dat").c_str(), 0);
    testsupport::NoFileRights asUser;
    // A process with enough rights opens the file despite mode 0, and the test would then prove
    // nothing, so it is skipped.
    if (int fd = ::open(Path("FileList.dat").c_str(), O_RDONLY); fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "running with rights to read anything";
    }
    TFileList back;
    back.SetLog([this](const std::string& l) { log.push_back(l); });
    // A file that cannot be read cannot be copied either, but renaming needs rights on the folder
    // and not on the file.
    EXPECT_FALSE(back.ReadFileList(Path("FileList.dat")));
    EXPECT_EQ(back.Count(), 0);
    // Moved aside as it stands.
    EXPECT_EQ(back.KeptAsidePath(), Path("FileList.dat.bad"));
    ::chmod(Path("FileList.dat.bad").c_str(), 0644);
    EXPECT_EQ(readIfAny(Path("FileList.dat.bad")), good);
}

TEST_F(DatFixture, DamagedListThatCannotBeKeptAsideIsNotReplaced) {
    QDir(dir.path()).mkdir("ro");
    const std::string path = Path("ro/FileList.dat");
    // The second entry breaks off inside its address, so the file is damaged with one good entry
    // in front.
    WriteAll(path, "<file URL=\"http://h/1\"></file><file URL=\"http://h/2");
    ::chmod(Path("ro").c_str(), 0555);  // no copy, no move, no temp file beside it
    testsupport::NoFileRights asUser;
    // Creating a file shows whether the folder's mode binds this process. If not, the probe is
    // removed and the folder made writable again, so that it can be cleaned up.
    if (int fd = ::open(Path("ro/probe").c_str(), O_WRONLY | O_CREAT, 0644); fd >= 0) {
        ::close(fd);
        ::unlink(Path("ro/probe").c_str());
        ::chmod(Path("ro").c_str(), 0755);
        GTEST_SKIP() << "running with rights to write anywhere";
    }
    EXPECT_FALSE(list.ReadFileList(path));
    EXPECT_EQ(list.Count(), 1);
    // An empty path after a failed read means that no copy exists; the list has to remember this
    // for the write below.
    EXPECT_EQ(list.KeptAsidePath(), "");
    ::chmod(Path("ro").c_str(), 0755);  // now a write could succeed, but the list refuses
    EXPECT_THROW(list.WriteFileListHTML(path), EFileListError);
    EXPECT_EQ(readIfAny(path), "<file URL=\"http://h/1\"></file><file URL=\"http://h/2");
}

TEST_F(DatFixture, DamagedListWithNoFreeNameBesideItIsNotReplaced) {
    const std::string path = Path("FileList.dat");
    const std::string damaged = "<file URL=\"http://h/1\"></file><file URL=\"http://h/2";
    WriteAll(path, damaged);
    // Takes all thousand names, from ".bad" and ".bad1" up to ".bad999".
    for (int n = 0; n < 1000; ++n) WriteAll(path + ".bad" + (n ? std::to_string(n) : ""), "older copy");
    EXPECT_FALSE(list.ReadFileList(path));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.KeptAsidePath(), "");
    // The folder is writable here, so the refusal comes from the missing copy alone.
    EXPECT_THROW(list.WriteFileListHTML(path), EFileListError);
    EXPECT_EQ(readIfAny(path), damaged);
    // The last name tried must not be overwritten for want of a free one.
    EXPECT_EQ(readIfAny(path + ".bad999"), "older copy");
}
