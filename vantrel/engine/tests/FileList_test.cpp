// The file list: statuses, hash indexes, list operations and its two file forms.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>

#include <climits>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/Paths.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/FileListFile.h"
#include "vantrel/engine/store/HashTable.h"
#include "vantrel/engine/store/SharedText.h"

namespace {

using testfiles::readIfAny;

void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Works like the fixture for the .dat tests, with log declared before the list that writes to it
// through the callback.
struct ListFixture : ::testing::Test {
    QTemporaryDir dir;
    std::vector<std::string> log;
    TFileList list;
    ListFixture() {
        list.SetLog([this](const std::string& l) { log.push_back(l); });
    }
    std::string Path(const std::string& name) { return dir.path().toStdString() + "/" + name; }
    // Searching backwards from position 0 can match at the start alone, so the text has to open
    // the line.
    bool Logged(const std::string& prefix) const {
        for (auto& l : log)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

}  // namespace

TEST(FileStatus, NamesTextsAndDescriptions) {
    EXPECT_STREQ(FileStatusStoredName(TFileStatus::NewWaiting), "NewWaiting");
    EXPECT_STREQ(FileStatusText(TFileStatus::OldWaiting), "Queued, waiting");
    EXPECT_STREQ(FileStatusText(TFileStatus::StreamError), "Disk error");
    EXPECT_STREQ(FileStatusDescription(TFileStatus::CreateError),
                 "There was an error creating a component I needed to use");
    // A number without a status gives an empty text instead of reading past the table.
    EXPECT_STREQ(FileStatusStoredName(static_cast<TFileStatus>(19)), "");
    // Going from number to name and back must return the same number, which also proves that no
    // two statuses share a stored name.
    for (int i = 0; i < kFileStatusCount; ++i) {
        TFileStatus s;
        ASSERT_TRUE(FileStatusFromStoredName(FileStatusStoredName(static_cast<TFileStatus>(i)), s));
        EXPECT_EQ(static_cast<int>(s), i);
    }
    // A file that was too old to be taken again counts as downloaded; an aborted one does not.
    EXPECT_TRUE(IsDownloaded(TFileStatus::TooOld));
    EXPECT_FALSE(IsDownloaded(TFileStatus::Aborted));
}

// The hash stays within 28 bits however long the key is, and bytes above 127 must not make it
// negative or larger.
TEST(HashTable, ElfHashAndNextPrime) {
    EXPECT_EQ(ElfHash(""), 0u);
    EXPECT_EQ(ElfHash("a"), 97u);
    EXPECT_LT(ElfHash(std::string(1000, '\xff')), 1u << 28);
    // The result is the smallest prime not below the argument, so a prime such as 4099 is returned
    // unchanged.
    EXPECT_EQ(NextPrime(1000), 1009u);
    EXPECT_EQ(NextPrime(2019), 2027u);
    EXPECT_EQ(NextPrime(2), 2u);
    EXPECT_EQ(NextPrime(4099), 4099u);
    EXPECT_EQ(NextPrime(4100), 4111u);
    // 16801801 has no divisor below 4099, so the search has to try the square root itself and not
    // stop just short of it.
    EXPECT_EQ(NextPrime(16801801u), 16801819u);  // 4099 squared is no prime
    EXPECT_EQ(NextPrime(16801803u), 16801803u);  // above the limit: returned as it is
}

// Every byte counts, also in a last word that overlaps the one before, and so does the length.
TEST(HashTable, WordHashSeesEveryByte) {
    // Collects the hash of each length from 0 to 24; 25 different values prove that length matters
    // even when all bytes are equal.
    std::set<uint32_t> lengths;
    for (size_t n = 0; n <= 24; ++n) {
        const std::string key(n, 'a');
        lengths.insert(WordHash(key));
        for (size_t i = 0; i < n; ++i) {
            // Changes a single byte at each position in turn, including those that two overlapping
            // words both read.
            std::string other = key;
            other[i] = 'b';
            EXPECT_NE(WordHash(other), WordHash(key)) << n << " " << i;
        }
    }
    EXPECT_EQ(lengths.size(), 25u);
    // The view ends before the X, so the hash must not take in bytes that lie beyond the key in
    // memory.
    EXPECT_EQ(WordHash(std::string_view("page-1.htmlX", 11)), WordHash("page-1.html"));
}

// Two thirds of 1009 is 672.67, so 672 keys still fit and the 673rd makes the table grow to 2027,
// the next prime above twice its size.
TEST(HashTable, GrowsBeforeTwoThirdsFull) {
    ThtHashTableLinear t(1000, ElfHash);
    EXPECT_EQ(t.Capacity(), 1009u);
    for (int i = 0; i < 672; ++i) t.Insert("key" + std::to_string(i), i);
    EXPECT_EQ(t.Capacity(), 1009u);
    t.Insert("key672", 672);
    EXPECT_EQ(t.Capacity(), 2027u);
    for (int i = 0; i < 673; ++i) {
        // Starts from a value that was never stored, so a lookup that reports success without
        // setting it is noticed.
        int32_t v = -5;
        ASSERT_TRUE(t.Find("key" + std::to_string(i), v));
        EXPECT_EQ(v, i);
    }
    int32_t v = 7;
    EXPECT_FALSE(t.Find("nope", v));
    // A failed lookup sets the value to 0 instead of leaving the caller's 7.
    EXPECT_EQ(v, 0);
    // A repeated key is refused after growing as well; Update is the way to change a stored value.
    EXPECT_THROW(t.Insert("key5", 1), std::runtime_error);
}

TEST(HashTable, RemovedSlotsAreReusedAndNeverFillTheTable) {
    ThtHashTableLinear t(3, nullptr);  // no hash function: every key probes from slot 0
    std::vector<std::string> disposed;
    t.OnDisposeItem = [&](std::string_view k, int32_t) { disposed.emplace_back(k); };
    // Far more rounds than the table has slots: if removed slots stayed used up, it would fill or
    // grow, and a search would find no empty slot to end at.
    for (int round = 0; round < 200; ++round) {
        std::string k = "k" + std::to_string(round);
        t.Insert(k, round);
        ASSERT_TRUE(t.Remove(k));
    }
    EXPECT_EQ(t.Count(), 0u);
    t.Insert("a", 1);
    // Collides with "a" because all keys start at slot 0, so Update and Find have to probe past
    // the first entry.
    t.Insert("b", 2);
    EXPECT_TRUE(t.Update("b", 3));
    int32_t v;
    ASSERT_TRUE(t.Find("b", v));
    EXPECT_EQ(v, 3);
    t.Clear();
    // Only the two keys present at Clear are reported, so the 200 removals before it did not call
    // the handler.
    EXPECT_EQ(disposed, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(t.Find("a", v));
}

TEST_F(ListFixture, AddInitialisesAndIndexes) {
    // The part from "#" on is cut before storing, and of the two flags passed in just
    // ffNewExtension is kept.
    EXPECT_EQ(list.Add("http://h/a#frag", "/s/a.html", 1, 2, 3, -1, ffNewExtension | ffReprocessed), 0);
    const TFileData* r = list.GetEntry(0);
    EXPECT_EQ(r->URL, "http://h/a");
    EXPECT_EQ(r->Status, TFileStatus::NewWaiting);
    EXPECT_EQ(r->FileSize, -1);
    EXPECT_EQ(r->FileFlags, ffNewExtension);
    EXPECT_FALSE(r->HasFile);
    EXPECT_EQ(r->RedirectsTo, -1);
    EXPECT_EQ(list.IndexOfURL("http://h/a#other"), 0);
    EXPECT_EQ(list.IndexOfURL("http://h/a"), 0);
    EXPECT_EQ(list.IndexOfURL("http://H/a"), -1);
    EXPECT_EQ(list.IndexOfDestination("/s/a.html"), 0);
    EXPECT_THROW(list.GetEntry(1), std::out_of_range);
}

// The fragment is cut before the check, so "#x" does not make the address a new one.
TEST_F(ListFixture, DuplicateAddressIsRefusedWithoutAppending) {
    list.Add("http://h/a", "/s/a", 0, 0, 0, -1, 0);
    EXPECT_THROW(list.Add("http://h/a#x", "/s/b", 0, 0, 0, -1, 0), EFileListError);
    EXPECT_EQ(list.Count(), 1);
    // The refusal has to come before either index is touched, or "/s/b" would lead to an entry
    // that does not exist.
    EXPECT_EQ(list.IndexOfDestination("/s/b"), -1);
}

// Several entries may share a destination, and the index then names one holder. These steps check
// where the key goes when the holder or another sharer is renamed.
TEST_F(ListFixture, RenamesKeepBothIndexesInStep) {
    list.Add("http://h/0", "/s/same", 0, 0, 0, -1, 0);
    list.Add("http://h/1", "/s/same", 0, 0, 0, -1, 0);
    list.Add("http://h/2", "/s/same", 0, 0, 0, -1, 0);
    EXPECT_EQ(list.IndexOfDestination("/s/same"), 0);
    list.SetDestination(0, "/s/zero");
    EXPECT_EQ(list.IndexOfDestination("/s/zero"), 0);
    EXPECT_EQ(list.IndexOfDestination("/s/same"), 1);  // passes to the lowest remaining
    // Entry 2 does not hold the key, so its renaming leaves entry 1 in place; when entry 1 goes
    // too, nobody is left and the key disappears.
    list.SetDestination(2, "/s/two");
    list.SetDestination(1, "/s/one");
    EXPECT_EQ(list.IndexOfDestination("/s/same"), -1);
    EXPECT_EQ(list.IndexOfDestination("/s/two"), 2);
    list.SetDestination(2, "/s/zero");  // a key held by another stays with it
    EXPECT_EQ(list.IndexOfDestination("/s/zero"), 0);
    // Once the holder lets go of "/s/zero", entry 2, which has waited with the same name, takes
    // the key over.
    list.SetDestination(0, "/s/z");
    EXPECT_EQ(list.IndexOfDestination("/s/zero"), 2);

    list.SetURL(1, "http://h/moved#x");
    EXPECT_EQ(list.GetEntry(1)->URL, "http://h/moved");
    EXPECT_EQ(list.IndexOfURL("http://h/moved"), 1);
    EXPECT_EQ(list.IndexOfURL("http://h/1"), -1);

    // Starts with the values a reader assumes for missing fields, Success and size 0, and not with
    // those of Add.
    TFileData* n = list.NewEntry();
    EXPECT_EQ(n->Status, TFileStatus::Success);
    EXPECT_EQ(n->FileSize, 0);
    EXPECT_EQ(n->Referer, -1);
    EXPECT_EQ(list.IndexOfURL(""), -1);  // not indexed until filled
    // The new entry is at position 3, and setting its address and name is what puts it into the
    // indexes.
    list.SetURL(3, "http://h/new");
    list.SetDestination(3, "/s/new");
    EXPECT_EQ(list.IndexOfURL("http://h/new"), 3);
    EXPECT_EQ(list.IndexOfDestination("/s/new"), 3);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.IndexOfURL("http://h/0"), -1);
    EXPECT_EQ(list.IndexOfDestination("/s/z"), -1);
}

// 5000 entries share 700 names, so each name has seven or eight users. Renaming in ascending order
// hits the current holder every time, so the key is handed on until the last user is gone.
TEST_F(ListFixture, ManyRenamesStayConsistent) {
    const int n = 5000;
    for (int i = 0; i < n; ++i)
        list.Add("http://h/" + std::to_string(i), "/s/" + std::to_string(i % 700), 0, 0, 0, -1, 0);
    for (int i = 0; i < n; ++i) list.SetDestination(i, "/final/" + std::to_string(i));
    // Checks every 97th entry, 52 in all, as a sample.
    for (int i = 0; i < n; i += 97) {
        EXPECT_EQ(list.IndexOfDestination("/final/" + std::to_string(i)), i);
        EXPECT_EQ(list.IndexOfURL("http://h/" + std::to_string(i)), i);
    }
    EXPECT_EQ(list.IndexOfDestination("/s/3"), -1);
}

TEST_F(ListFixture, RedirectChains) {
    list.Add("http://h/", "/s/index.html", 0, 0, 0, -1, 0);  // 0 root, aborted by a redirect
    list.Add("http://h/b", "/s/b.html", 0, 0, 0, 0, 0);      // 1 Success
    list.Add("http://h/c", "/s/c.html", 0, 0, 0, 0, 0);      // 2 Failed
    list.GetEntry(0)->Status = TFileStatus::Aborted;
    // The root has two redirect targets, a failed one in RedirectsTo and a good one in
    // RedirectsTo2; resolving has to arrive at the good one.
    list.GetEntry(0)->RedirectsTo = 2;
    list.GetEntry(0)->RedirectsTo2 = 1;
    list.GetEntry(1)->Status = TFileStatus::Success;
    list.GetEntry(2)->Status = TFileStatus::Failed;
    EXPECT_EQ(list.ResolveRedirects(list.GetEntry(0)), list.GetEntry(1));
    EXPECT_EQ(list.GetRootFile(), "/s/b.html");
    // Both targets count as redirects of the root, even the failed one; the root itself and -1 do
    // not.
    EXPECT_TRUE(list.IsRootRedirect(1));
    EXPECT_TRUE(list.IsRootRedirect(2));
    EXPECT_FALSE(list.IsRootRedirect(0));
    EXPECT_FALSE(list.IsRootRedirect(-1));

    TFileList chain;
    // Each of the 103 entries leads to the next. The end is 102 steps from entry 0, which is
    // beyond the bound, but 100 steps from entry 2, which is still reached.
    for (int i = 0; i < 103; ++i) {
        chain.Add("http://c/" + std::to_string(i), "/c/" + std::to_string(i), 0, 0, 0, -1, 0);
        chain.GetEntry(i)->Status = TFileStatus::Aborted;
        chain.GetEntry(i)->RedirectsTo = i + 1;
    }
    chain.GetEntry(102)->Status = TFileStatus::Success;
    chain.GetEntry(102)->RedirectsTo = -1;
    EXPECT_EQ(chain.ResolveRedirects(chain.GetEntry(0)), nullptr);
    EXPECT_EQ(chain.ResolveRedirects(chain.GetEntry(2)), chain.GetEntry(102));
    // A loop ends at the depth bound.
    chain.GetEntry(102)->RedirectsTo = 0;
    chain.GetEntry(102)->Status = TFileStatus::Aborted;
    EXPECT_EQ(chain.ResolveRedirects(chain.GetEntry(0)), nullptr);
    // A position outside the list gives false and not the exception that GetEntry raises.
    EXPECT_FALSE(chain.IsRootRedirect(500));
    TFileList empty;
    EXPECT_EQ(empty.GetRootFile(), "");
}

TEST_F(ListFixture, WritesTheFourLineForm) {
    list.Add("http://h/a", "/s/a.html", 1, 0, 0, -1, ffNewExtension);
    list.Add("http://h/b", "/s/b.gif", 2, 1, 1, 0, 0);
    TFileData* b = list.GetEntry(1);
    b->Status = TFileStatus::Success;
    b->StatusCode = 200;
    b->ReasonPhrase = "OK";
    b->FileDate = 45000.5;
    b->FileSize = 1234;
    b->FileType = "image/gif";
    b->HasFile = true;
    b->SocketError = 10061;
    b->NewFile = true;
    b->RedirectsTo2 = 0;
    list.SaveToFile(Path("FileList.cfg"));
    // Status has the number and HumanStatus the stored name. NewExtension, NoFile, SocketError and
    // NewFile appear only where they apply, while the other attributes are written even when empty
    // or zero.
    EXPECT_EQ(
        readIfAny(Path("FileList.dat")),
        "<file URL=\"http://h/a\"\r\n"
        " HumanStatus=\"NewWaiting\"\r\n"
        " StatusCode=\"0\"\r\n"
        " ReasonPhrase=\"\" Destination=\"/s/a.html\" Status=\"0\" Retries=\"0\" Level=\"1\" "
        "ServerHops=\"0\" "
        "SubServerLevel=\"0\" FileDate=\"0\" FileSize=\"-1\" FileType=\"\" Referer=\"-1\" "
        "NewExtension=\"true\" "
        "RedirectsTo=\"-1\" RedirectsTo2=\"-1\" NoFile=\"true\"></file>\r\n"
        "<file URL=\"http://h/b\"\r\n"
        " HumanStatus=\"Success\"\r\n"
        " StatusCode=\"200\"\r\n"
        " ReasonPhrase=\"OK\" Destination=\"/s/b.gif\" Status=\"2\" Retries=\"0\" Level=\"2\" "
        "ServerHops=\"1\" "
        "SubServerLevel=\"1\" FileDate=\"45000.5\" FileSize=\"1234\" FileType=\"image/gif\" Referer=\"0\" "
        "RedirectsTo=\"-1\" RedirectsTo2=\"0\" SocketError=\"10061\" NewFile=\"true\"></file>\r\n");
}

// Every field at its longest, every value encoded: the entry's text fits the room made
// for it and reads back the same.
TEST_F(ListFixture, LongestEntryReadsBackTheSame) {
    // Encoded, each quote takes the six bytes of "&quot;", so 300 of them grow to 1800.
    const std::string quotes(300, '"');
    list.Add("http://h/" + quotes + "\r\n", "/s/" + quotes + "\n.html", INT32_MIN, INT32_MIN, INT32_MIN,
             INT32_MIN, ffNewExtension);
    TFileData* e = list.GetEntry(0);
    e->Status = TFileStatus::Failed;
    e->StatusCode = INT32_MIN;
    e->ReasonPhrase = quotes + "&\r";
    // With both signs, 15 digits, the point and a three-digit exponent, the date's text has 22
    // characters.
    e->FileDate = -1.23456789012345e-300;
    // INT32_MIN is the longest 32-bit number in decimal, 11 characters with its sign.
    e->Retries = e->FileSize = e->RedirectsTo = e->RedirectsTo2 = e->SocketError = INT32_MIN;
    e->FileType = quotes + "'\n";
    e->NewFile = true;
    list.SaveToFile(Path("FileList.cfg"));
    TFileList back;
    back.LoadFromFile(Path("FileList.cfg"));
    ASSERT_EQ(back.Count(), 1);
    const TFileData* b = back.GetEntry(0);
    EXPECT_EQ(b->URL, e->URL);
    EXPECT_EQ(b->Destination, e->Destination);
    EXPECT_EQ(b->ReasonPhrase.str(), e->ReasonPhrase.str());
    EXPECT_EQ(b->FileType.str(), e->FileType.str());
    // Exact equality holds here because the literal has no more than the 15 digits that are
    // written.
    EXPECT_EQ(b->FileDate, e->FileDate);
    for (int32_t v : {b->StatusCode, b->Retries, b->Level, b->ServerHops, b->SubServerLevel, b->FileSize,
                      b->Referer, b->RedirectsTo, b->RedirectsTo2, b->SocketError})
        EXPECT_EQ(v, INT32_MIN);
    EXPECT_TRUE(b->NewFile);
    EXPECT_EQ(b->FileFlags & ffNewExtension, ffNewExtension);
}

// A list of many write blocks is the text of its entries one after the other, none lost or
// doubled where one block ends, and reads back entry for entry.
TEST_F(ListFixture, ListOfManyBlocksIsItsEntriesInOrder) {
    std::string want;
    for (int i = 0; i < 700; ++i) {
        // Tails of 0 to 399 bytes vary the length of the entries, so block ends fall at different
        // places within them.
        const std::string tail(size_t(i % 400), char('a' + i % 26));
        list.Add("http://h/" + std::to_string(i) + tail, "/s/" + std::to_string(i) + ".html", 1, 0, 0, -1, 0);
        TFileList::AppendEntryText(want, *list.GetEntry(i));
    }
    // 4 << 16 is 262144 bytes; without this check a shorter list could pass without crossing a
    // block end.
    ASSERT_GT(want.size(), size_t(4) << 16);  // several blocks
    list.SaveToFile(Path("FileList.cfg"));
    EXPECT_EQ(readIfAny(Path("FileList.dat")), want);
    TFileList back;
    back.LoadFromFile(Path("FileList.cfg"));
    ASSERT_EQ(back.Count(), 700);
    for (int i = 0; i < 700; i += 99) EXPECT_EQ(back.GetEntry(i)->URL, list.GetEntry(i)->URL) << i;
}

TEST_F(ListFixture, EmptyListWritesAnEmptyFileAndRemovesTheOlderForm) {
    // Leaves a file of the older form in place, which saving has to remove: the new list stands in
    // its stead, even when empty.
    WriteAll(Path("FileList.cfg"), "URL=http://h/\r\n");
    list.SaveToFile(Path("FileList.cfg"));
    EXPECT_EQ(readIfAny(Path("FileList.dat")), "");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("FileList.cfg"))));
    // The exact listing also catches a temporary file left behind by the save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"FileList.dat"});  // no temp left
}

// The folder does not exist, so the file cannot be created. The caller gets an exception, and the
// log a line that begins with the writer's name.
TEST_F(ListFixture, UnwritableTargetIsReportedAndLogged) {
    EXPECT_THROW(list.SaveToFile(Path("missing/FileList.cfg")), EFileListError);
    EXPECT_TRUE(Logged("WriteFileListHTML: "));
}

TEST(TagValue, PicksAQuoteOrEncodes) {
    struct Case {
        std::string value, written;
    };
    // Double quotes are the rule, single ones serve a value that contains double quotes, and a
    // value with both is encoded and marked by "-enc" on its name. An apostrophe can stay as it is
    // there, since the encoded value stands in double quotes.
    const Case cases[] = {
        {"plain <b> & x", " a=\"plain <b> & x\""},
        {"say \"hi\"", " a='say \"hi\"'"},
        {"it's", " a=\"it's\""},
        {"both \" and '", " a-enc=\"both &quot; and '\""},
        {"a&b\"'\r\n", " a-enc=\"a&amp;b&quot;'&#13;&#10;\""},
    };
    for (auto& c : cases) {
        std::string out;
        TagValue::AppendAttr(out, "a", c.value);
        EXPECT_EQ(out, c.written) << c.value;
    }
    std::string_view name = "a-enc";
    std::string decoded;
    // The name is changed in place: decoding takes off the "-enc" ending, so the caller can
    // compare the plain name afterwards.
    ASSERT_TRUE(TagValue::Decode(name, "a&amp;b&quot;'&#13;&#10;", decoded));
    EXPECT_EQ(name, "a");
    EXPECT_EQ(decoded, "a&b\"'\r\n");
    name = "a";
    ASSERT_TRUE(TagValue::Decode(name, "&quot;", decoded));
    EXPECT_EQ(decoded, "&quot;");  // old files are never encoded
    name = "a-enc";
    // An entity that is not known makes decoding fail instead of passing through as text.
    EXPECT_FALSE(TagValue::Decode(name, "&bogus;", decoded));
}

// The older KEY=value form.
TEST_F(ListFixture, ReadsTheOlderForm) {
    // A URL line opens an entry, and the lines up to the next one belong to it. The second entry
    // uses other letter case and bare line feeds, and the third repeats the first one's
    // destination.
    WriteAll(Path("FileList.cfg"),
             "URL=http://h/\r\n"
             "DESTINATION=/s/index.html\r\n"
             "STATUS=2\r\n"
             "RETRIES=1\r\n"
             "LEVEL=0\r\n"
             "SERVERHOPS=0\r\n"
             "SUBSERVERLEVEL=0\r\n"
             "FILEDATE=36526,25\r\n"
             "FILESIZE=2048\r\n"
             "FILETYPE=text/html\r\n"
             "STATUSCODE=200\r\n"
             "REASONPHRASE=OK=fine\r\n"
             "REFERER=-1\r\n"
             "url=http://h/b.gif\n"
             "Destination=/s/b.gif\n"
             "FileDate2=20000101060000\n"
             "Referer=0\n"
             "URL=http://h/index.html\r\n"
             "DESTINATION=/s/index.html\r\n");
    // There is no FileList.dat in the folder, so the older file is read.
    list.LoadFromFile(Path("FileList.cfg"));
    ASSERT_EQ(list.Count(), 3);
    const TFileData* a = list.GetEntry(0);
    EXPECT_EQ(a->URL, "http://h/");
    EXPECT_EQ(a->Status, TFileStatus::Success);
    EXPECT_EQ(a->Retries, 1);
    // 36526,25 is six in the morning on 1 January 2000, the same moment that the second entry
    // gives as 20000101060000.
    EXPECT_DOUBLE_EQ(a->FileDate, 36526.25);
    EXPECT_EQ(a->FileSize, 2048);
    EXPECT_EQ(a->FileType, "text/html");
    // A line is split at its first "=", so the value may contain more of them.
    EXPECT_EQ(a->ReasonPhrase, "OK=fine");
    EXPECT_EQ(a->Referer, -1);
    // This form does not assume a file, whereas an entry in FileList.dat has one unless NoFile
    // says otherwise.
    EXPECT_FALSE(a->HasFile);
    const TFileData* b = list.GetEntry(1);
    EXPECT_EQ(b->Status, TFileStatus::Success);  // no STATUS line
    EXPECT_EQ(b->FileSize, 0);
    EXPECT_DOUBLE_EQ(b->FileDate, 36526.25);
    EXPECT_EQ(b->Referer, 0);
    EXPECT_EQ(list.IndexOfURL("http://h/b.gif"), 1);
    // The third entry has the same destination, and the first keeps the key.
    EXPECT_EQ(list.IndexOfDestination("/s/index.html"), 0);
}

struct OlderFormCase {
    const char* name;
    const char* text;
    friend void PrintTo(const OlderFormCase& c, std::ostream* os) { *os << c.name; }
};
class OlderFormErrors : public ListFixture, public ::testing::WithParamInterface<OlderFormCase> {};

// Unlike damage in FileList.dat, a bad line here ends the load with an exception, but the file is
// kept aside in the same way.
TEST_P(OlderFormErrors, RaiseAndKeepTheFileAside) {
    const std::string text = GetParam().text;
    WriteAll(Path("FileList.cfg"), text);
    try {
        list.LoadFromFile(Path("FileList.cfg"));
        FAIL() << "no error";
    } catch (const EFileListError& e) {
        // The message names the file and not the line, whatever was wrong with it.
        EXPECT_EQ(std::string(e.what()), "Error in file: " + Path("FileList.cfg"));
    }
    EXPECT_EQ(readIfAny(Path("FileList.cfg.bad")), text);
    // The entries before the bad line are kept.
    EXPECT_EQ(list.Count(), text.rfind("URL=http://h/ok\r\nSTATUS=2\r\nURL", 0) == 0 ? 1 : 0);
}

// An entry joins the list when the next URL line arrives. In NoEquals and UnknownKey the second
// URL has completed the first entry, so one is kept; in EmptyLine the bad line comes while the
// first is still open, so none is.
INSTANTIATE_TEST_SUITE_P(
    Lines, OlderFormErrors,
    ::testing::Values(OlderFormCase{"FieldBeforeUrl", "DESTINATION=/s/x\r\nURL=http://h/\r\n"},
                      OlderFormCase{"NoEquals", "URL=http://h/ok\r\nSTATUS=2\r\nURL=http://h/2\r\njunk\r\n"},
                      OlderFormCase{"EmptyLine", "URL=http://h/ok\r\nSTATUS=2\r\n\r\nURL=http://h/2\r\n"},
                      OlderFormCase{"UnknownKey",
                                    "URL=http://h/ok\r\nSTATUS=2\r\nURL=http://h/2\r\nREDIRECTSTO=1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// With neither form present, loading returns quietly and does not clear the list first.
TEST_F(ListFixture, MissingFilesLeaveTheListUnchanged) {
    list.Add("http://h/", "/s/i", 0, 0, 0, -1, 0);
    list.LoadFromFile(Path("FileList.cfg"));
    EXPECT_EQ(list.Count(), 1);
}

TEST(SharedText, DistinctTextsBeyondThePoolAreHeldAlone) {
    const TSharedText html = "text/html";
    // Pooled before the flood, so that the end of the test can check that it is still found in a
    // full pool.
    ASSERT_TRUE(html.Pooled());
    // A server that sends a new content type with every reply.
    constexpr int kTexts = 1000000;
    std::vector<TSharedText> texts;
    texts.reserve(kTexts);
    for (int i = 0; i < kTexts; ++i) texts.emplace_back("application/x-" + std::to_string(i));
    // The pool is limited both in the number of texts and in their bytes, and a million different
    // texts must stay within both.
    EXPECT_LE(TSharedText::PoolTexts(), TSharedText::kMaxPoolTexts);
    EXPECT_LE(TSharedText::PoolBytes(), TSharedText::kMaxPoolBytes);
    // By the last text the pool takes no more, so this one owns its text alone.
    EXPECT_FALSE(texts.back().Pooled());
    // Counts mismatches instead of expecting each text, so a fault gives one failure and not up to
    // a million.
    int wrong = 0;
    for (int i = 0; i < kTexts; ++i)
        if (texts[size_t(i)].str() != "application/x-" + std::to_string(i)) ++wrong;
    EXPECT_EQ(wrong, 0);
    // Texts held alone copy, move and compare like pooled ones.
    TSharedText copy = texts.back();
    EXPECT_EQ(copy, texts.back());
    EXPECT_FALSE(copy == texts.front());
    TSharedText moved = std::move(copy);
    EXPECT_EQ(moved.str(), "application/x-999999");
    // The source is the object's own text, so the assignment must not release the old text before
    // it has taken the new one.
    moved = moved.str();  // from its own text
    EXPECT_EQ(moved.str(), "application/x-999999");
    moved = texts.front();
    EXPECT_EQ(moved, texts.front());
    // A text pooled before stays shared.
    const TSharedText again = "text/html";
    EXPECT_TRUE(again.Pooled());
    // Equality has to hold between texts made at different times, before and after the pool filled
    // up.
    EXPECT_EQ(again, html);
}

// Checks the comparisons with another shared text, a literal and a std::string, and the conversion
// to one.
TEST(SharedText, ReadsAndComparesLikeAString) {
    TSharedText a = "text/html";
    std::string s = "text/html";
    TSharedText b = s;
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a == "text/html");
    EXPECT_TRUE(a == s);
    EXPECT_FALSE(a == "text/plain");
    EXPECT_EQ(a.str().substr(0, 4), "text");
    // An empty view must give an empty text whose str() can still be called.
    b = std::string_view("");
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.str(), "");
    const std::string& ref = a;
    EXPECT_EQ(ref.size(), 9u);
}

// A copy restored into another folder with its list: the entries below the folder the list
// was made in are read as below the one it lies in now; the old folder is the one that
// explains where the files are, however deep it lies.
TEST(RebaseDestinations, EntriesOfTheOldFolderLieInTheNewOne) {
    QTemporaryDir dir;
    const std::string moved = dir.path().toStdString() + "/restored/";
    // Creates three of the listed files and leaves out b.html, which stands for one that was
    // deleted.
    for (const char* f : {"index.html", "docs/a.html", "copy/x.html"}) testfiles::writeAll(moved + f, "x");
    TFileList list;
    // The old folder's own name ("copy") is also a folder of the site, and the list holds
    // a name outside the old folder that must stay as it is.
    list.Add("http://h/", "/home/u/sites/copy/index.html", 0, 0, 0, -1, 0);
    list.Add("http://h/docs/a.html", "/home/u/sites/copy/docs/a.html", 0, 0, 0, -1, 0);
    list.Add("http://h/copy/x.html", "/home/u/sites/copy/copy/x.html", 0, 0, 0, -1, 0);
    list.Add("http://h/b.html", "/home/u/sites/copy/b.html", 0, 0, 0, -1, 0);
    list.Add("http://h/other", "/elsewhere/other.html", 0, 0, 0, -1, 0);
    // Taking "/home/u/sites/" as the old folder would put the first file at copy/index.html, which
    // does not exist here; "/home/u/sites/copy/" matches all three files that do.
    EXPECT_EQ(list.RebaseDestinations(moved), "/home/u/sites/copy/");
    EXPECT_EQ(list.GetEntry(0)->Destination, moved + "index.html");
    EXPECT_EQ(list.GetEntry(2)->Destination, moved + "copy/x.html");
    // A file that is gone moves with the rest.
    EXPECT_EQ(list.GetEntry(3)->Destination, moved + "b.html");
    EXPECT_EQ(list.GetEntry(4)->Destination, "/elsewhere/other.html");
    // The index has to follow the new names, and the old ones must no longer be found.
    EXPECT_EQ(list.IndexOfDestination(moved + "docs/a.html"), 1);
    EXPECT_EQ(list.IndexOfDestination("/home/u/sites/copy/docs/a.html"), -1);
    // Read again, it is where it lies: nothing to move.
    EXPECT_EQ(list.RebaseDestinations(moved), "");
}

TEST(RebaseDestinations, ListOfThisFolderOrOfNoFileHereStaysAsItIs) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/s/";
    testfiles::writeAll(folder + "index.html", "x");
    TFileList list;
    list.Add("http://h/", folder + "index.html", 0, 0, 0, -1, 0);
    // The entry already points into this folder, so there is no old folder to report.
    EXPECT_EQ(list.RebaseDestinations(folder), "");
    TFileList foreign;
    foreign.Add("http://h/", "/old/place/gone.html", 0, 0, 0, -1, 0);
    // None of the list's files is found below the folder, so nothing shows where the old folder
    // ended, and the entry keeps its name.
    EXPECT_EQ(foreign.RebaseDestinations(folder), "");
    EXPECT_EQ(foreign.GetEntry(0)->Destination, "/old/place/gone.html");
}
