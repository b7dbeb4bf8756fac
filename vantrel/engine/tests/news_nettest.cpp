// The news fetch against a loopback news server: schedule, index, items, retries,
// stops, and hostile names from the index.
#include "vantrel/engine/news/News.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <algorithm>

using testsupport::HttpReply;
using testsupport::TestHttpServer;

namespace {

// Runs the Qt event loop until the condition holds, because sockets and timers of this thread move
// only while events are processed. The condition is tested before the clock, so one that is
// already true returns at once without handling any event. A false result means the time ran out,
// so callers wrap the call in ASSERT_TRUE.
bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
// Runs the event loop for a fixed time, for checks that something does not happen, where no
// condition could end the wait.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
using testfiles::Exists;
using testfiles::Read;
using testfiles::Write;
std::string InfoLine(const std::string& attrs) { return "<info " + attrs + "></info>\r\n"; }

// Fixture with the news folder one level below the temporary root, so that a file written outside
// the folder shows up in root. The order of members matters: root and folder are built from those
// above them, and info comes last so that it is destroyed first, while the vectors its callbacks
// fill and the folder it may save into still exist.
struct NewsFetch : ::testing::Test {
    TestHttpServer srv;
    QTemporaryDir tmp;
    std::string root = tmp.path().toStdString();
    std::string folder = root + "/prog";
    std::vector<std::string> log, added, removed;
    std::vector<std::vector<std::string>> news;
    std::unique_ptr<TInfo> info;

    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        info = Make();
    }
    // Builds a TInfo wired to the loopback server and to the vectors of the fixture. Calling it
    // again after info.reset() plays the next program start on the same folder. The callbacks hold
    // this, so the object must not outlive the fixture.
    std::unique_ptr<TInfo> Make() {
        auto i = std::make_unique<TInfo>(folder);
        i->NewsHost = srv.Host();
        // One millisecond, so that the steps of a fetch fit into the Pump windows of 30 and 60 ms;
        // with a slow timer the checks for no request would pass for the wrong reason.
        i->Downloader->Timer->setInterval(1);
        // Shorter than the 5000 ms of WaitFor, so a request that hangs times out before the wait
        // around it gives up.
        i->Downloader->SetTimeOutMs(3000);
        i->OnLog = [this](const std::string& l) { log.push_back(l); };
        i->OnAddCategory = [this](TInfo*, const std::string& p, const std::string& n, const std::string& f) {
            added.push_back(p + n + "=" + f);
        };
        i->OnRemoveCategory = [this](TInfo*, const std::string& p, const std::string& n) {
            removed.push_back(p + n);
        };
        i->OnNews = [this](TInfo*, const std::vector<std::string>& f) { news.push_back(f); };
        i->SetAgent("update;1.42;0;TESTCODE");
        // Same unit as LastUpdate: taking 2 off LastUpdate makes a fetch due again.
        i->SetInterval(1.0);
        return i;
    }
    // Release 150 is new enough to pass the merge, which drops 142 and keeps 143, so an item built
    // here is refused only for its names.
    std::string Item(const std::string& path, const std::string& local, const std::string& extra = "") {
        return InfoLine("remotefile=" + srv.Url(path) + " localfile=" + local + " ReleaseVersion=150" +
                        (extra.empty() ? "" : " " + extra));
    }
    void ServeIndex(const std::string& items) {
        srv.On("/info/index.txt", HttpReply::Ok("<infolist></infolist>\r\n" + items, "text/plain"));
    }
    // Paths in the order of arrival. Comparing the whole list also proves that nothing else was
    // requested.
    std::vector<std::string> Paths() const {
        std::vector<std::string> p;
        for (const auto& r : srv.Requests()) p.push_back(r.Path());
        return p;
    }
    // Also true before a fetch has begun, so tests that start from an empty list wait for
    // LastUpdate to move as well.
    bool Idle() const { return info->List.State == lsIdle; }
    int Count(const std::string& what) const {
        return int(std::count_if(log.begin(), log.end(),
                                 [&](const std::string& l) { return l.find(what) != std::string::npos; }));
    }
};

}  // namespace

TEST_F(NewsFetch, NothingBeforeOnlineThenIndexThenItems) {
    ServeIndex(
        Item("/n/a.html", "news/a.html", "type=news, CategoryPath=\\Sites\\Maker\\ CategoryName=Maker") +
        Item("/n/b.gif", "news/img/b.gif", "type=file,"));
    srv.On("/n/a.html", HttpReply::Ok("page a"));
    srv.On("/n/b.gif", HttpReply::Ok("GIF89a", "image/gif"));

    info->CheckSchedule();  // due (never fetched), but no site download has started
    Pump(60);
    EXPECT_EQ(srv.RequestCount(), 0u);

    // Reports that a site download has started, which is what lets the due fetch begin.
    info->SetOnline(true);
    ASSERT_TRUE(WaitFor([&] { return !news.empty(); }));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/info/index.txt", "/n/a.html", "/n/b.gif"}));
    EXPECT_EQ(srv.Requests()[0].Header("User-Agent"), "update;1.42;0;TESTCODE (first use)");
    EXPECT_EQ(Read(folder + "/news/a.html"), "page a");
    EXPECT_EQ(Read(folder + "/news/img/b.gif"), "GIF89a");
    EXPECT_TRUE(Exists(folder + "/NewNews.dat"));
    // One call with the full local path of the page; b.gif is fetched too but is left out because
    // its type is file, not news.
    EXPECT_EQ(news, (std::vector<std::vector<std::string>>{{folder + "/news/a.html"}}));
    EXPECT_EQ(added, (std::vector<std::string>{"\\Sites\\Maker\\Maker=news/a.html"}));
    EXPECT_TRUE(Idle());
    EXPECT_GT(info->LastUpdate, 1.0);
    for (const TInfoItem* it : info->List.Items) EXPECT_EQ(it->State, isProcessed);
    // The index and the two items each log one such line.
    EXPECT_EQ(Count("FileFound: "), 3);
    EXPECT_EQ(Count("FileDone: Index file"), 1);

    // Not due again within the interval, however often a site download starts.
    info->SetOnline(true);
    Pump(30);
    EXPECT_EQ(srv.RequestCount(), 3u);

    // Due again later in the same run: no longer a first use.
    info->LastUpdate -= 2;
    info->SetOnline(true);
    ASSERT_TRUE(srv.WaitForRequests(4));
    EXPECT_EQ(srv.Requests()[3].Header("User-Agent"), "update;1.42;0;TESTCODE");
}

// The delete entry removes old.html, which calls OnRemoveCategory, and that throws. The merge must
// catch and log this and still leave the fetching state; otherwise the index would be asked for
// again.
TEST_F(NewsFetch, AFailingHandlerInTheMergeDoesNotRefetchTheIndex) {
    Write(folder + "/News.dat",
          "<infolist></infolist>\r\n" +
              InfoLine("state=Processed localfile=old.html CategoryPath=\\Sites\\ CategoryName=Old"));
    info->LoadState(folder + "/News.dat");
    info->OnRemoveCategory = [](TInfo*, const std::string&, const std::string&) {
        throw std::runtime_error("tree gone");
    };
    ServeIndex(InfoLine("type=delete, localfile=old.html"));
    info->SetOnline(true);
    ASSERT_TRUE(WaitFor([&] { return Count("merging the index failed: tree gone") == 1; }));
    Pump(30);
    EXPECT_EQ(srv.RequestCount(), 1u);
    EXPECT_TRUE(Idle());
}

TEST_F(NewsFetch, FailedIndexLeavesTheListIdleAndTheDateUntouched) {
    info->SetOnline(true);  // the server has no index: 404
    ASSERT_TRUE(WaitFor([&] { return Count("Index file failed: 404") == 1; }));
    EXPECT_TRUE(Idle());
    // Zero still means never fetched, so a failed index does not count as an update.
    EXPECT_EQ(info->LastUpdate, 0);
    Pump(30);
    EXPECT_EQ(srv.RequestCount(), 1u);
}

TEST_F(NewsFetch, ThreeFailuresMakeAnItemFailed) {
    // The server has no reply for missing.html, so each try ends in a 404, and ok.html shows that
    // a failing item does not hold up the others.
    ServeIndex(Item("/n/missing.html", "missing.html") + Item("/n/ok.html", "ok.html"));
    srv.On("/n/ok.html", HttpReply::Ok("ok"));
    info->SetOnline(true);
    ASSERT_TRUE(WaitFor([&] { return Idle() && info->LastUpdate > 1; }));
    const TInfoItem* failed = info->List.Item(info->List.IndexOfLocalFile("missing.html"));
    EXPECT_EQ(failed->State, isFailed);
    EXPECT_EQ(failed->Retries, 3);
    const auto paths = Paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/n/missing.html"), 3);
    EXPECT_EQ(info->List.Item(info->List.IndexOfLocalFile("ok.html"))->State, isProcessed);
    // It stays in the list, and in "News.dat".
    info->StateFile = folder + "/News.dat";
    info.reset();
    TInfoList back;
    ASSERT_TRUE(back.LoadFromFile(folder + "/News.dat"));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Item(back.IndexOfLocalFile("missing.html"))->State, isFailed);
}

TEST_F(NewsFetch, HostileNamesWriteAndDeleteNothingOutsideTheNewsFolder) {
    Write(root + "/victim.html", "victim");
    Write(folder + "/Sites.dat", "sites");
    // Each entry tries one way out: parent steps, an absolute path, a drive letter, backslashes,
    // the program's own files, a source that is not http, and deletes of files that must stay.
    // Only good.html may pass.
    ServeIndex(Item("/n/1", "../outside.html") + Item("/n/2", root + "/abs.html") +
               Item("/n/3", "C:/win.html") + Item("/n/4", "sub\\..\\..\\bs.html") +
               Item("/n/5", "a/../../up.html") + Item("/n/6", "Sites.dat") + Item("/n/7", "News.dat") +
               InfoLine("remotefile=file:///etc/passwd localfile=p.html ReleaseVersion=150") +
               InfoLine("type=delete, localfile=../victim.html") +
               InfoLine("type=delete, localfile=Sites.dat") + Item("/n/good", "good.html"));
    // Answers every path without a reply of its own, so a wrongly accepted item would really write
    // a file instead of ending in a 404.
    srv.OnAny([](const testsupport::HttpRequest&) { return HttpReply::Ok("evil"); });
    info->SetOnline(true);
    ASSERT_TRUE(WaitFor([&] { return Idle() && info->LastUpdate > 1; }));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/info/index.txt", "/n/good"}));
    EXPECT_EQ(Read(root + "/victim.html"), "victim");
    EXPECT_EQ(Read(folder + "/Sites.dat"), "sites");
    EXPECT_FALSE(Exists(folder + "/News.dat"));
    // Anything written one level up, such as outside.html or up.html, would appear in this
    // listing.
    EXPECT_EQ(QDir(QString::fromStdString(root)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"prog", "victim.html"}));
    // Refused entries do not join the list at all, unlike stored ones, which stay as failed.
    EXPECT_EQ(info->List.Count(), 1);
}

// Items read from "News.dat" do not come through the merge, so their names have to be checked
// again before the fetch. The fetchfiles state in the header makes the fetch go on with the items
// without asking for an index.
TEST_F(NewsFetch, StoredItemWithHostileNameIsNeverFetched) {
    Write(folder + "/News.dat", "<infolist fetchfiles></infolist>\r\n" + Item("/n/x", "../x.html") +
                                    InfoLine("remotefile=ftp://h/y localfile=y.html") +
                                    Item("/n/z", "z.html"));
    srv.OnAny([](const testsupport::HttpRequest&) { return HttpReply::Ok("z"); });
    ASSERT_TRUE(info->LoadState(folder + "/News.dat"));
    info->SetOnline(true);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/n/z"}));
    EXPECT_EQ(info->List.Item(0)->State, isFailed);
    EXPECT_EQ(info->List.Item(1)->State, isFailed);
    EXPECT_FALSE(Exists(root + "/x.html"));
}

TEST_F(NewsFetch, FolderThatCannotBeMadeCountsATryAndIsLoggedOncePerTry) {
    // A plain file with the name of the needed folder makes creating that folder fail on every
    // try.
    Write(folder + "/blocked", "a file where a folder should be");
    ServeIndex(Item("/n/a", "blocked/a.html") + Item("/n/b", "b.html"));
    srv.On("/n/b", HttpReply::Ok("b"));
    info->SetOnline(true);
    ASSERT_TRUE(WaitFor([&] { return Idle() && info->LastUpdate > 1; }));
    const TInfoItem* a = info->List.Item(info->List.IndexOfLocalFile("blocked/a.html"));
    EXPECT_EQ(a->State, isFailed);
    EXPECT_EQ(a->Retries, 3);
    EXPECT_EQ(Count("cannot create the folder"), 3);
    // No request for /n/a: the folder is made before the download, so a failure there costs no
    // traffic.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/info/index.txt", "/n/b"}));
    EXPECT_EQ(Read(folder + "/b.html"), "b");
}

TEST_F(NewsFetch, WithAutoFetchOffAnUnfinishedFetchDoesNotGoOn) {
    Write(folder + "/News.dat", "<infolist fetchfiles></infolist>\r\n" + Item("/n/a", "a.html"));
    srv.On("/n/a", HttpReply::Ok("a"));
    info->LoadState(folder + "/News.dat");
    info->AutoFetch = false;
    info->SetOnline(true);
    Pump(60);
    EXPECT_EQ(srv.RequestCount(), 0u);
    // Resumes the fetch by itself, with no second SetOnline, since the object is already online.
    info->SetAutoFetch(true);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(Read(folder + "/a.html"), "a");
}

TEST_F(NewsFetch, AStopIsNoFailedTry) {
    ServeIndex(Item("/n/slow", "slow.html"));
    srv.On("/n/slow", HttpReply::Stall());
    info->SetOnline(true);
    ASSERT_TRUE(srv.WaitForRequests(2));
    ASSERT_TRUE(
        WaitFor([&] { return info->List.Count() == 1 && info->List.Item(0)->State == isDownloading; }));
    info->SetAutoFetch(false);  // the options switch the news off: the file in progress is stopped
    // Checked without running the event loop, so the stop has to take effect inside SetAutoFetch.
    EXPECT_EQ(info->List.Item(0)->State, isQueued);
    EXPECT_EQ(info->List.Item(0)->Retries, 0);
    // Staying in this state is what lets the fetch go on with the same item when the news is
    // switched on again.
    EXPECT_EQ(info->List.State, lsFetchFiles);
    EXPECT_FALSE(Exists(folder + "/slow.html"));

    srv.On("/n/slow", HttpReply::Ok("now"));
    info->SetAutoFetch(true);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(info->List.Item(0)->State, isProcessed);
    EXPECT_EQ(info->List.Item(0)->Retries, 0);
    EXPECT_EQ(Read(folder + "/slow.html"), "now");
}

// The state written on the way out lets the next start go on where this one stopped.
TEST_F(NewsFetch, StateWrittenDuringAFetchReadsBack) {
    const std::string state = folder + "/News.dat";
    srv.On("/info/index.txt", HttpReply::Stall());
    // The file does not exist yet; the call still sets where the state is saved on destruction.
    info->LoadState(state);
    info->SetOnline(true);
    ASSERT_TRUE(srv.WaitForRequests(1));
    info.reset();
    TInfoList during_index;
    ASSERT_TRUE(during_index.LoadFromFile(state));
    EXPECT_EQ(during_index.State, lsFetchIndex);

    info = Make();
    info->LoadState(state);
    ServeIndex(Item("/n/slow", "slow.html"));
    srv.On("/n/slow", HttpReply::Stall());
    info->SetOnline(true);  // still fetching the index: no new interval check needed
    // Counted over both objects: the stalled index, the index again, then the item.
    ASSERT_TRUE(srv.WaitForRequests(3));
    ASSERT_TRUE(
        WaitFor([&] { return info->List.Count() == 1 && info->List.Item(0)->State == isDownloading; }));
    info.reset();
    TInfoList during_files;
    ASSERT_TRUE(during_files.LoadFromFile(state));
    EXPECT_EQ(during_files.State, lsFetchFiles);
    ASSERT_EQ(during_files.Count(), 1);
    // A download cut short comes back as queued and without a counted try, so the next start
    // fetches it afresh.
    EXPECT_EQ(during_files.Item(0)->State, isQueued);
    EXPECT_EQ(during_files.Item(0)->Retries, 0);
}

// The new entry A.HTML matches the stored a.html despite the case and takes over its Processed
// state. Only the index is requested, the file keeps its old content, and just the remote address
// changes.
TEST_F(NewsFetch, ANewIndexKeepsProcessedItemsAndDropsTheOldOnes) {
    Write(folder + "/News.dat",
          "<infolist></infolist>\r\n" + InfoLine("state=Processed remotefile=" + srv.Url("/n/a1") +
                                                 " localfile=a.html ReleaseVersion=150 CategoryName=A"));
    Write(folder + "/a.html", "first");
    info->LoadState(folder + "/News.dat");
    ServeIndex(Item("/n/a2", "A.HTML", "CategoryName=A"));
    // Not zero, so the agent carries no first use mark, yet old enough to be due. The wait below
    // compares with 1000, as a test against 1 would be true at once.
    info->LastUpdate = 1000;  // long ago
    info->SetOnline(true);
    ASSERT_TRUE(WaitFor([&] { return Idle() && info->LastUpdate > 1000; }));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/info/index.txt"}));
    ASSERT_EQ(info->List.Count(), 1);
    EXPECT_EQ(info->List.Item(0)->RemoteFile, srv.Url("/n/a2"));
    EXPECT_EQ(info->List.Item(0)->State, isProcessed);
    EXPECT_EQ(Read(folder + "/a.html"), "first");
    EXPECT_TRUE(added.empty());  // shown already
    EXPECT_EQ(srv.Requests()[0].Header("User-Agent"), "update;1.42;0;TESTCODE");
}
