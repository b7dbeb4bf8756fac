// The news lists ("News.dat", "NewNews.dat"), the name checks, the merge and the purge.
// The fetch itself runs against a loopback server in news_nettest.cpp.
#include "vantrel/engine/news/News.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/base/Log.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <algorithm>
#include <tuple>

namespace {

using testfiles::Exists;
using testfiles::Read;
using testfiles::Write;

// Fixture without a server: the tests write an index to disk and call the merge or the purge
// directly. Each TInfo is local to its test, so it is gone before the vectors its callbacks fill
// and before the temporary folder.
struct NewsFiles : ::testing::Test {
    QTemporaryDir tmp;
    std::string root = tmp.path().toStdString();
    std::string folder = root + "/news";  // the news folder; root holds files outside it
    std::vector<std::string> log, removed, added;

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder))); }

    // The clock is fixed so that expiry does not depend on the day of the run. Dates count in days
    // with the time as the fraction, so the default 46000.5 is noon.
    std::unique_ptr<TInfo> Make(double now = 46000.5) {
        auto info = std::make_unique<TInfo>(folder);
        info->Clock = [now] { return now; };
        info->OnLog = [this](const std::string& l) { log.push_back(l); };
        info->OnRemoveCategory = [this](TInfo*, const std::string& p, const std::string& n) {
            removed.push_back(p + n);
        };
        info->OnAddCategory = [this](TInfo*, const std::string& p, const std::string& n,
                                     const std::string& f) { added.push_back(p + n + "=" + f); };
        return info;
    }
    // What the program's own log file holds.
    static std::string ReadLogLog() {
        std::string text;
        plat::ReadWholeFile(GlobalLog().FileName(), text);
        return text;
    }
};

// Values go in unquoted. The comma in "type=delete," belongs to the value: a list of types is
// written with a comma after each one, as in "file,news,".
std::string InfoLine(const std::string& attrs) { return "<info " + attrs + "></info>\r\n"; }

}  // namespace

// ---- list files ------------------------------------------------------------------------

TEST(InfoList, WritesEveryFieldAndReadsItBack) {
    TInfoList list;
    list.State = lsFetchFiles;
    // Items holds plain pointers. The tests hand each new item to the list and do not delete it
    // themselves.
    auto* a = new TInfoItem;
    a->State = isWaitingProcessing;
    // Types are bit flags, so one item can carry several.
    a->Types = itFile | itNews;
    a->Retries = 2;
    a->RemoteFile = "http://h/n/a.html";
    a->LocalFile = "news/a.html";
    a->Expires = plat::EncodeDate(2027, 1, 5);
    a->CategoryPath = "\\Sites\\News\\";
    a->CategoryName = "Say \"hi\" & 'bye'";  // both quotes: written encoded
    a->ReleaseVersion = 150;
    a->BetaVersion = 7;
    list.Items.Add(a);
    auto* b = new TInfoItem;  // empty fields and a zero date
    b->State = isFailed;
    b->LocalFile = "b.gif";
    list.Items.Add(b);

    // The expected text of the second item ends right after expires: an empty category and zero
    // versions are left out, while an empty type or remotefile is written as "". Its zero date
    // appears as 18991230, the day that counts as 0.
    const std::string text = list.SaveToText();
    // The space in the search text matters: without it the search would stop at the header itself,
    // which starts with "<infolist".
    EXPECT_EQ(text.substr(0, text.find("<info ")), "<infolist fetchfiles></infolist>\r\n");
    // Values as they are, without quotes; only an empty one is quoted (it would not read back).
    EXPECT_NE(text.find("<info state=Failed type=\"\" retries=0 remotefile=\"\" localfile=b.gif "
                        "expires=18991230></info>\r\n"),
              std::string::npos)
        << text;
    // The match ends at the word CategoryName, so the test does not fix how the quotes are
    // encoded; the round trip below proves that the value survives.
    EXPECT_NE(
        text.find("<info state=waitingprocessing type=file,news, retries=2 remotefile=http://h/n/a.html "
                  "localfile=news/a.html expires=20270105 CategoryPath=\\Sites\\News\\ CategoryName"),
        std::string::npos)
        << text;

    TInfoList back;
    std::string problem;
    ASSERT_TRUE(back.LoadFromText(text, &problem)) << problem;
    EXPECT_EQ(back.State, lsFetchFiles);
    ASSERT_EQ(back.Count(), 2);
    const TInfoItem* r = back.Item(0);
    EXPECT_EQ(r->State, isWaitingProcessing);
    EXPECT_EQ(r->Types, itFile | itNews);
    EXPECT_EQ(r->Retries, 2);
    EXPECT_EQ(r->RemoteFile, a->RemoteFile);
    EXPECT_EQ(r->LocalFile, a->LocalFile);
    EXPECT_EQ(r->Expires, a->Expires);
    EXPECT_EQ(r->CategoryPath, a->CategoryPath);
    EXPECT_EQ(r->CategoryName, a->CategoryName);
    EXPECT_EQ(r->ReleaseVersion, 150);
    EXPECT_EQ(r->BetaVersion, 7);
    EXPECT_EQ(back.Item(1)->State, isFailed);
    EXPECT_EQ(back.Item(1)->Expires, 0);
    // Saving what was read gives the same bytes, so repeated loads and saves neither encode a
    // value twice nor add fields.
    EXPECT_EQ(back.SaveToText(), text);
}

TEST(InfoList, ListStateReadsBack) {
    // A new list is idle already, so the idle round proves little; the other two show that the
    // state really travels through the text.
    for (uint8_t s : {lsIdle, lsFetchIndex, lsFetchFiles}) {
        TInfoList list, back;
        list.State = s;
        ASSERT_TRUE(back.LoadFromText(list.SaveToText()));
        EXPECT_EQ(back.State, s);
    }
}

// Bad values must not make the load fail: each falls back to a default and the item stays. Names
// of types, states and attributes match in any case, and unknown attributes and tags are passed
// over.
TEST(InfoList, ReadsTheUnquotedFormAndOddValues) {
    const std::string text =
        "<infolist fetchindex></infolist>\r\n" +
        InfoLine(
            "state=Processed type=File,NEWS,delete, retries=3 remotefile=http://h/a.html localfile=a.html "
            "expires=20261231 CategoryPath=\\Sites\\ CategoryName=Maker ReleaseVersion=143 BetaVersion=2 "
            "extra=1") +
        InfoLine("state=downloading retries=x releaseversion=12a expires=18991230") +
        InfoLine("state=waitingprocessing expires=00001231") + InfoLine("state=nonsense expires=2026") +
        InfoLine("state=FAILED expires=abcdefgh") + "<other a=b></other>\r\n";
    TInfoList list;
    std::string problem;
    ASSERT_TRUE(list.LoadFromText(text, &problem)) << problem;
    EXPECT_EQ(list.State, lsFetchIndex);
    // Five, as the "other" tag makes no item.
    ASSERT_EQ(list.Count(), 5);
    const TInfoItem* a = list.Item(0);
    EXPECT_EQ(a->State, isProcessed);
    EXPECT_EQ(a->Types, itFile | itNews | itDelete);
    EXPECT_EQ(a->Retries, 3);
    EXPECT_EQ(a->RemoteFile, "http://h/a.html");
    EXPECT_EQ(a->Expires, plat::EncodeDate(2026, 12, 31));
    EXPECT_EQ(a->CategoryPath, "\\Sites\\");
    EXPECT_EQ(a->CategoryName, "Maker");
    EXPECT_EQ(a->ReleaseVersion, 143);
    EXPECT_EQ(a->BetaVersion, 2);
    EXPECT_EQ(list.Item(1)->State, isQueued);  // downloading is queued again
    EXPECT_EQ(list.Item(1)->Retries, 0);
    // A number with a letter behind it counts as 0, not as the 12 in front.
    EXPECT_EQ(list.Item(1)->ReleaseVersion, 0);
    // 18991230 is day 0, which stands for no expiry.
    EXPECT_EQ(list.Item(1)->Expires, 0);
    EXPECT_EQ(list.Item(2)->State, isWaitingProcessing);
    EXPECT_EQ(list.Item(2)->Expires, 0);       // year 0
    EXPECT_EQ(list.Item(3)->State, isQueued);  // unknown name keeps the state
    // Four digits are no full date of year, month and day, so it reads as none.
    EXPECT_EQ(list.Item(3)->Expires, 0);
    EXPECT_EQ(list.Item(4)->State, isFailed);
    EXPECT_EQ(list.Item(4)->Expires, 0);
}

// A missing file is not damage: on a first start there is none yet, so the load reports success
// and leaves an idle, empty list.
TEST(InfoList, MissingFileIsAnEmptyList) {
    TInfoList list;
    EXPECT_TRUE(list.LoadFromFile("/nonexistent/News.dat"));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.State, lsIdle);
}

TEST(InfoList, IndexOfLocalFileIgnoresCase) {
    TInfoList list;
    for (const char* n : {"a.html", "News/B.html", "news/b.html"}) {
        auto* it = new TInfoItem;
        it->LocalFile = n;
        list.Items.Add(it);
    }
    // Entries 1 and 2 both match when case is ignored, and the first one is returned.
    EXPECT_EQ(list.IndexOfLocalFile("NEWS/b.HTML"), 1);
    EXPECT_EQ(list.IndexOfLocalFile("c.html"), -1);
}

TEST_F(NewsFiles, DamagedStateFileIsReportedKeptAsideAndLosesNothing) {
    const std::string good = InfoLine(
        "state=Processed remotefile=http://h/a.html localfile=a.html "
        "expires=18991230 ReleaseVersion=150");
    // The second entry breaks off inside a quoted value. The header and the first entry are whole
    // and must survive.
    const std::string damaged =
        "<infolist fetchfiles></infolist>\r\n" + good +
        "<info state=Queued remotefile=\"http://h/b.html localfile=b.html";  // cut off
    const std::string path = folder + "/News.dat";
    Write(path, damaged);
    {
        // The block ends the life of info before the file is read back, because its destruction
        // writes the list.
        auto info = Make();
        // False reports the damage only; the entries before it are loaded all the same.
        EXPECT_FALSE(info->LoadState(path));
        EXPECT_FALSE(info->LoadProblem().empty());
        ASSERT_EQ(info->List.Count(), 1);
        EXPECT_EQ(info->List.Item(0)->LocalFile, "a.html");
        EXPECT_EQ(info->List.State, lsFetchFiles);
        // The copy holds the damaged bytes unchanged, made before the save on destruction replaces
        // the original.
        EXPECT_EQ(Read(path + ".bad"), damaged);
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log[0].find("damaged"), std::string::npos);
    }
    // Saved again on the way out; the damaged original stays beside it.
    EXPECT_EQ(Read(path + ".bad"), damaged);
    TInfoList back;
    ASSERT_TRUE(back.LoadFromFile(path));
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Item(0)->State, isProcessed);
    EXPECT_EQ(back.State, lsFetchFiles);
    // A second damaged load never replaces the first copy.
    Write(path, damaged);
    // The file was rewritten in good form above, so the damage was put back first. As ".bad" is
    // taken, the second copy goes to ".bad1".
    auto again = Make();
    again->LoadState(path);
    EXPECT_EQ(Read(path + ".bad"), damaged);
    EXPECT_EQ(Read(path + ".bad1"), damaged);
}

// ---- local and remote names from the server ------------------------------------------

struct NameCase {
    // Becomes part of the test name, where googletest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* local;
    // True when the name must be accepted.
    bool ok;
};
class NewsLocalName : public ::testing::TestWithParam<NameCase> {};
// NewsLocalNameProblem returns the reason for refusing a name, and an empty string when the name
// is fine, so emptiness is what gets compared.
TEST_P(NewsLocalName, IsConfinedToTheNewsFolder) {
    EXPECT_EQ(NewsLocalNameProblem(GetParam().local).empty(), GetParam().ok) << GetParam().local;
}
// The pairs show where the lines run. "a/.." is refused although it stays inside the folder, since
// any parent step is. "News.dat" is refused but "n/data.dat" is not, so the ending alone decides
// nothing. Reserved names match in any case and with a ".bad" ending and number, while
// "HTML/msg2.html" shows that the html subfolder as a whole is not closed.
INSTANTIATE_TEST_SUITE_P(
    Names, NewsLocalName,
    ::testing::Values(
        NameCase{"plain", "news1.html", true}, NameCase{"subfolder", "news/2026/a.gif", true},
        NameCase{"empty", "", false}, NameCase{"absolute", "/etc/passwd", false},
        NameCase{"parent", "../outside.html", false}, NameCase{"parent_inside", "a/../../b.html", false},
        NameCase{"parent_last", "a/..", false}, NameCase{"dot", "./a.html", false},
        NameCase{"drive", "C:/Windows/a.html", false}, NameCase{"drive_relative", "C:a.html", false},
        NameCase{"backslash", "..\\a.html", false}, NameCase{"unc", "\\\\server\\share\\a", false},
        NameCase{"folder", "news/", false}, NameCase{"double_slash", "a//b.html", false},
        NameCase{"control", "a\nb.html", false}, NameCase{"own_list", "News.dat", false},
        NameCase{"own_sites", "SITES.DAT", false}, NameCase{"own_backup", "Sites.bak", false},
        NameCase{"own_log", "Log.log", false}, NameCase{"dat_in_subfolder", "n/data.dat", true},
        NameCase{"protection_page", "html/protected.html", false},
        NameCase{"report_template", "HTML/WhatsNew.html", false},
        NameCase{"report_stylesheet", "html/whatsnew.css", false}, NameCase{"splash", "splashf.jpg", false},
        NameCase{"kept_aside", "Sites.dat.bad", false}, NameCase{"kept_aside_n", "News.dat.BAD12", false},
        NameCase{"welcome_page", "HTML/msg2.html", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NewsRemoteFile, OnlyPlainHttp) {
    EXPECT_TRUE(IsNewsRemoteFile("http://news.host/a.html"));
    EXPECT_TRUE(IsNewsRemoteFile("HTTP://news.host/a.html"));
    for (const char* bad : {"", "http://", "https://h/a", "file:///etc/passwd", "ftp://h/a", "javascript:x",
                            "http://h/a b", "http://h/a\r\nX-Evil: 1", "/info/a.html"})
        EXPECT_FALSE(IsNewsRemoteFile(bad)) << bad;
}

// ---- merge -------------------------------------------------------------------------------

TEST_F(NewsFiles, MergeKeepsOnlyNewerReleasesAndTakesOverNamesakes) {
    auto info = Make();
    // All stored items get release 150 and their own remote address, so the result shows which
    // entry an item's address came from.
    auto add = [&](const char* local, uint8_t state, const char* category = "") {
        auto* it = new TInfoItem;
        it->LocalFile = local;
        it->State = state;
        it->RemoteFile = std::string("http://h/") + local;
        it->ReleaseVersion = 150;
        it->CategoryName = category;
        info->List.Items.Add(it);
    };
    add("done.html", isProcessed);
    add("failed.html", isFailed);
    add("stays.html", isProcessed);
    // Of the seven entries, release 142 and the one without a release, which counts as 0, are too
    // old, and two more fail the name checks. That leaves new.html at 143, the lowest release kept
    // here, and the namesakes of done.html and failed.html.
    const std::string index =
        "<infolist></infolist>\r\n" +
        InfoLine("remotefile=http://h/old.html localfile=old.html ReleaseVersion=142") +
        InfoLine("remotefile=http://h/none.html localfile=none.html") +
        InfoLine("remotefile=http://h/new.html localfile=new.html ReleaseVersion=143") +
        InfoLine("remotefile=http://h/done2.html localfile=DONE.html ReleaseVersion=160 CategoryName=X") +
        InfoLine("remotefile=http://h/f.html localfile=failed.html ReleaseVersion=160") +
        InfoLine("remotefile=http://h/outside.html localfile=../outside.html ReleaseVersion=160") +
        InfoLine("remotefile=file:///etc/passwd localfile=passwd.html ReleaseVersion=160");
    Write(info->IndexFile(), index);
    info->MergeIndex(info->IndexFile());

    std::vector<std::string> got;
    for (const TInfoItem* it : info->List.Items)
        got.push_back(it->LocalFile + ":" + InfoStateName(it->State) + ":" + it->RemoteFile);
    // A namesake replaces the stored item: it gets the new name and address but the old state, so
    // DONE.html is not fetched again and failed.html is not retried. The old entry leaves its
    // place and the new one is appended in the order of the index, which is why stays.html, not
    // named in the index, now comes first.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "stays.html:Processed:http://h/stays.html", "new.html:Queued:http://h/new.html",
                       "DONE.html:Processed:http://h/done2.html", "failed.html:Failed:http://h/f.html"}));
}

TEST_F(NewsFiles, ControlBytesOfADamagedIndexReachTheLogEscaped) {
    auto info = Make();
    // Text outside any tag is the damage here. The space after \x7f also ends that escape in C++;
    // a hex digit in its place would be read as part of the number.
    Write(info->IndexFile(), "<infolist></infolist>\r\nbad\x1b[2J\x07\x7f text\r\n");
    info->MergeIndex(info->IndexFile());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(std::none_of(log[0].begin(), log[0].end(), [](char c) {
        // The cast is needed because char may be signed: a byte from 0x80 up would be negative and
        // wrongly pass as a control byte.
        return static_cast<unsigned char>(c) < ' ' || c == 0x7f;
    })) << log[0];
    // The backslashes are real characters in the log: byte 0x1B becomes the four characters \x1B.
    // The line end is escaped too, so one damaged index cannot spread over several log lines.
    EXPECT_NE(log[0].find("bad\\x1B[2J\\x07\\x7F text\\x0D\\x0A"), std::string::npos) << log[0];
}

// Without a listener of its own the news writes to the program's "Log.log", which stays plain
// text: bytes above 0x7F of a damaged index are escaped as its control bytes are.
TEST_F(NewsFiles, HighBytesOfADamagedIndexReachLogLogEscaped) {
    auto info = Make();
    // With no listener set, the text goes to the program's own log file.
    info->OnLog = nullptr;
    // The log file may already hold lines from other tests, so only what is added after this point
    // is examined.
    const std::string before = ReadLogLog();
    Write(info->IndexFile(), "<infolist></infolist>\r\nbad\xE9\xFF\x80\x7f text\r\n");
    info->MergeIndex(info->IndexFile());
    const std::string written = ReadLogLog().substr(before.size());
    EXPECT_NE(written.find("bad\\xE9\\xFF\\x80\\x7F text"), std::string::npos) << written;
    // Only bytes from 0x7F up are looked for, since the log file's own line ends are control
    // bytes.
    EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x7f;
    })) << written;
}

TEST_F(NewsFiles, IndexWithOnlyOldReleasesChangesNothingButExpiredItems) {
    // Half a day into the tenth, so the item that expires on the ninth is past its day and the one
    // with 0 has none.
    auto info = Make(plat::EncodeDate(2026, 6, 10) + 0.5);
    for (auto [local, expires] :
         {std::pair{"keep.html", 0.0}, std::pair{"gone.html", plat::EncodeDate(2026, 6, 9)}}) {
        auto* it = new TInfoItem;
        it->LocalFile = local;
        it->State = isProcessed;
        it->Expires = expires;
        it->ReleaseVersion = 150;
        info->List.Items.Add(it);
    }
    const std::string before = info->List.SaveToText();
    Write(info->IndexFile(),
          "<infolist></infolist>\r\n" +
              InfoLine("remotefile=http://h/keep.html localfile=keep.html ReleaseVersion=142") +
              InfoLine("remotefile=http://h/x.html localfile=x.html ReleaseVersion=100"));
    // Both entries are older than the merge accepts, so keep.html is not taken over by its
    // namesake at 142. Expired items are still removed, even when the index brings nothing usable.
    info->MergeIndex(info->IndexFile());
    ASSERT_EQ(info->List.Count(), 1);
    EXPECT_EQ(info->List.Item(0)->LocalFile, "keep.html");
    EXPECT_EQ(info->List.Item(0)->State, isProcessed);
}

TEST_F(NewsFiles, OversizedIndexIsNotMergedAndChangesNothing) {
    // A hostile server could send an index of any size; it is never read into memory.
    auto info = Make();
    // Lowered so that a few dozen entries are enough to pass it.
    info->MaxIndexSize = 4096;
    // Release 200 and clean names would be merged, so only the size can keep this entry out of the
    // list.
    const std::string item = InfoLine("remotefile=http://h/new.html localfile=new.html ReleaseVersion=200");
    std::string index = "<infolist></infolist>\r\n";
    while (index.size() <= 4096) index += item;
    Write(info->IndexFile(), index);
    info->MergeIndex(info->IndexFile());
    EXPECT_EQ(info->List.Count(), 0);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("too large") != std::string::npos; }));

    // Within the limit the same index is merged.
    Write(info->IndexFile(), "<infolist></infolist>\r\n" + item);
    info->MergeIndex(info->IndexFile());
    EXPECT_EQ(info->List.Count(), 1);
}

TEST_F(NewsFiles, DeleteItemRemovesTheFileAndBookmarkButNothingOutside) {
    auto info = Make();
    auto* old = new TInfoItem;
    old->LocalFile = "promo/offer.html";
    old->State = isProcessed;
    old->CategoryPath = "\\Sites\\Offers\\";
    old->CategoryName = "Offer";
    old->ReleaseVersion = 150;
    info->List.Items.Add(old);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/promo")));
    Write(folder + "/promo/offer.html", "offer");
    Write(root + "/victim.html", "victim");
    Write(folder + "/Sites.dat", "sites");
    // Delete entries work without a ReleaseVersion, although an ordinary entry without one is
    // dropped. The first one still matches the stored item despite its capitals.
    Write(info->IndexFile(),
          "<infolist></infolist>\r\n" + InfoLine("type=delete, localfile=PROMO/offer.html") +
              InfoLine("type=delete, localfile=promo/offer.html") +  // nothing left to remove
              InfoLine("type=delete, localfile=../victim.html") +
              InfoLine("type=delete, localfile=Sites.dat") +
              InfoLine("type=delete, localfile=" + root + "/victim.html"));
    info->MergeIndex(info->IndexFile());

    // The delete entries are carried out and not kept as items.
    EXPECT_EQ(info->List.Count(), 0);
    EXPECT_FALSE(Exists(folder + "/promo/offer.html"));
    // Exactly one call: the second delete finds no item any more, so the bookmark is not removed
    // twice.
    EXPECT_EQ(removed, (std::vector<std::string>{"\\Sites\\Offers\\Offer"}));
    EXPECT_EQ(Read(root + "/victim.html"), "victim");
    EXPECT_EQ(Read(folder + "/Sites.dat"), "sites");
}

// Entries are handled in the order of the index. The delete takes the stored item away first, so
// the entry after it finds no namesake whose Processed state it could take over and starts as
// queued. Without the delete, the new version would count as processed and not be fetched.
TEST_F(NewsFiles, DeleteThenNewVersionOfTheSameFileIsFetchedAgain) {
    auto info = Make();
    auto* old = new TInfoItem;
    old->LocalFile = "a.html";
    old->State = isProcessed;
    old->ReleaseVersion = 150;
    info->List.Items.Add(old);
    Write(info->IndexFile(), "<infolist></infolist>\r\n" + InfoLine("type=delete, localfile=a.html") +
                                 InfoLine("remotefile=http://h/a2.html localfile=a.html ReleaseVersion=160"));
    info->MergeIndex(info->IndexFile());
    ASSERT_EQ(info->List.Count(), 1);
    EXPECT_EQ(info->List.Item(0)->RemoteFile, "http://h/a2.html");
    EXPECT_EQ(info->List.Item(0)->State, isQueued);
}

// ---- purge ---------------------------------------------------------------------------------

TEST_F(NewsFiles, PurgeRemovesItemsOnlyAfterTheirDay) {
    const double today = plat::EncodeDate(2026, 6, 10);
    // Six in the evening of the tenth. The item that expires that same day must stay, so whole
    // days are compared, not times.
    auto info = Make(today + 0.75);
    struct Row {
        const char* local;
        double expires;
        bool kept;
    };
    // Kept are 0 and 1.0, both treated as no date, and any date from today on. The last row is
    // expired but has a name outside the folder, so it leaves the list while its file must stay.
    const Row rows[] = {{"never.html", 0, true},
                        {"zero_stamp.html", 1.0, true},
                        {"yesterday.html", today - 1, false},
                        {"today.html", today, true},
                        {"tomorrow.html", today + 1, true},
                        {"../outside.html", today - 1, false}};
    Write(root + "/outside.html", "outside");
    for (const Row& r : rows) {
        auto* it = new TInfoItem;
        it->LocalFile = r.local;
        it->Expires = r.expires;
        it->CategoryPath = "\\Sites\\";
        it->CategoryName = r.local;
        info->List.Items.Add(it);
        // Only names the check accepts get a file, so the test itself writes nothing outside the
        // folder through LocalPath.
        if (NewsLocalNameProblem(r.local).empty()) Write(info->LocalPath(r.local), "x");
    }
    info->PurgeExpired();
    std::vector<std::string> kept;
    for (const TInfoItem* it : info->List.Items) kept.push_back(it->LocalFile);
    EXPECT_EQ(kept,
              (std::vector<std::string>{"never.html", "zero_stamp.html", "today.html", "tomorrow.html"}));
    for (const Row& r : rows)
        if (NewsLocalNameProblem(r.local).empty()) {
            EXPECT_EQ(Exists(info->LocalPath(r.local)), r.kept) << r.local;
        }
    // The last row is reported before the third, so the purge walks the list from the end. The
    // bookmark goes even where the file may not be touched.
    EXPECT_EQ(removed, (std::vector<std::string>{"\\Sites\\../outside.html", "\\Sites\\yesterday.html"}));
    EXPECT_EQ(Read(root + "/outside.html"), "outside");
}

TEST_F(NewsFiles, ShowCategoriesNamesEveryItemWithAPathInsideTheFolder) {
    auto info = Make();
    // The state plays no part: a failed and a queued item are both shown. An empty path leaves an
    // item out, and so does a local name that leads outside the folder. The tuple turns each
    // literal into a const char*, so entries with texts of different length still have one type.
    for (auto [path, state, local] :
         {std::tuple{"\\Sites\\A\\", isFailed, "f.html"}, std::tuple{"", isProcessed, "f.html"},
          std::tuple{"\\Sites\\B\\", isQueued, "f.html"},
          std::tuple{"\\Sites\\C\\", isFailed, "../../etc/passwd"}}) {
        auto* it = new TInfoItem;
        it->CategoryPath = path;
        it->CategoryName = "n";
        it->LocalFile = local;
        it->State = state;
        info->List.Items.Add(it);
    }
    info->ShowCategories();
    EXPECT_EQ(added, (std::vector<std::string>{"\\Sites\\A\\n=f.html", "\\Sites\\B\\n=f.html"}));
}
