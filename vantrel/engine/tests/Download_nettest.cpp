// The download controller against the scripted loopback server: the root that never
// arrives, the root of the wrong type, pauses, the search for the next file and the
// settings a run keeps. (How retries end is the site case tests/cases/retries_cut_and_gone.)
#include "tests/support/TestFiles.h"
#include "vantrel/engine/run/Download.h"

#include "platform/core/Paths.h"
#include "platform/ui/core/IdleEvent.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/run/SiteRun.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace fs = std::filesystem;
using testsupport::HttpReply;
using testsupport::TestHttpServer;

namespace {

using testfiles::readIfAny;

// Makes NextFile callable from a test, so the search for the next file can be driven step by step
// without StartSite or an event loop.
struct Probe : TDownload {
    using TDownload::NextFile;
};

// Base for the tests here. The server, the temporary folder and the site are members, so they
// outlive each TDownload that a test body creates as a local and that holds a pointer to the site.
struct Net : ::testing::Test {
    void SetUp() override {
        // Settings are process-wide and several tests change them, so each test starts by putting
        // them back; otherwise a changed retry limit or dial protection would reach the next test.
        Settings::ResetForTests();
        // Tests that need another number of workers set it before they construct their TDownload.
        Settings::Paralel = 2;
        UFileTypes::Init();
        // The slash at the end matters: paths are built by plain concatenation, as in folder +
        // "index.html".
        folder = tmp.path().toStdString() + "/site/";
        site.SetDefaults();
        site.SetName("net");
        site.SetURL(http.Url("/"));
        site.SetFolder(folder);
    }
    void TearDown() override {
        plat::SetOnIdle({});
        UFileTypes::Done();
    }
    // The 3000 ms worker time-out lies well below the 10 s limit in RunToEnd, so a stalled request
    // can end by its own time-out before the loop gives up. SUITE_SOURCE_DIR has to be set in the
    // environment.
    void Prepare(TDownload& d) {
        d.WorkerTimeOutMs = 3000;
        d.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
    }
    // Polls on idle until the finish event; false after 10 s.
    bool RunToEnd(TDownload& d) {
        QEventLoop loop;
        bool finished = false;
        d.SetOnFinished([&](TDownload*) {
            finished = true;
            loop.quit();
        });
        // The run advances on this thread: each idle event of the loop calls Poll, and the finish
        // handler above ends the loop.
        plat::SetOnIdle([&](bool&) { d.Poll(); });
        // Naming the loop as the receiver drops the timer with it when this function returns
        // early. If the timer does fire first, finished is still false and the caller's assertion
        // fails.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        // A quit() before exec() has no effect on a Qt loop, so the flag is checked first; a
        // finish reported by then would otherwise cost the full 10 s.
        if (!finished) loop.exec();
        // The idle handler refers to d, a local of the caller, and must be gone before d is
        // destroyed.
        plat::SetOnIdle({});
        return finished;
    }
    // Loads the list from disk anew on each call, so checks made on it concern what the run saved,
    // not what it holds in memory. Entries belong to the returned list: keep it in a variable when
    // a pointer to an entry is used beyond one statement.
    std::unique_ptr<TFileList> SavedList() {
        auto l = std::make_unique<TFileList>();
        l->LoadFromFile(folder + "Vantrel/FileList.cfg");
        return l;
    }
    TestHttpServer http;
    QTemporaryDir tmp;
    std::string folder;
    TSite site{1};
};

}  // namespace

// Two runs share one folder: the first is paused while "/" stalls, the second continues from the
// list the first one saved. The inner block destroys the first TDownload before the second is
// made.
TEST_F(Net, PauseWhileTheRootIsFetchedLeavesItWaitingForTheNextRun) {
    http.On("/", HttpReply::Stall());
    {
        TDownload d;
        Prepare(d);
        d.StartSite(&site, TSiteAction::Strip);
        // Waits until the server has the request, so the pause meets a fetch that is under way and
        // not one still to be sent.
        ASSERT_TRUE(http.WaitForRequests(1));
        d.Pause();
        EXPECT_EQ(d.EndStatus, TDownloadEndStatus::AbortedAndWorking);
        EXPECT_EQ(d.EndCode, 1001);
        EXPECT_EQ(d.EndMessage, "");
        // The log names the end differently from EndStatus: NotStarted with code 1001, while the
        // member says AbortedAndWorking. The two spaces before the line end are the separator in
        // front of an empty EndMessage.
        EXPECT_NE(readIfAny(folder + "Vantrel/Strip.log").find("\r\nEndStatus = NotStarted: 1001  \r\n"),
                  std::string::npos);
    }
    auto list = SavedList();
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetEntry(0)->Status, TFileStatus::NewWaiting) << "never saved as being downloaded";

    // Replaces the stalled reply for the same path, so the continued run can fetch the root.
    http.On("/", HttpReply::Ok("<html><body>home</body></html>"));
    TDownload again;
    Prepare(again);
    again.StartSite(&site, TSiteAction::ContinueStrip);
    ASSERT_TRUE(RunToEnd(again));
    EXPECT_EQ(again.EndStatus, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(SavedList()->GetEntry(0)->Status, TFileStatus::Success);
    EXPECT_NE(readIfAny(folder + "index.html").find("home"), std::string::npos);
}

// A second pause (a press, the close box, pause-all) arriving while the first one aborts
// the workers is part of that pause, not a pause inside it.
TEST_F(Net, PauseArrivingDuringAPauseIsTheSamePause) {
    http.On("/", HttpReply::Ok("<html><a href=a.html>a</a><a href=b.html>b</a></html>"));
    http.On("/a.html", HttpReply::Stall());
    http.On("/b.html", HttpReply::Stall());
    // Calls Pause from inside Pause: the "Aborting: " line is reported while the workers are being
    // aborted, and the view answers it with another pause. The pointer is filled in after
    // construction because TDownload takes the view in its constructor.
    struct Reenter : TDownloadView {
        TDownload* d = nullptr;
        void AddInfoLine(const std::string& line) override {
            if (line.rfind("Aborting: ", 0) == 0) d->Pause();
        }
    } view;
    TDownload d(&view);
    view.d = &d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    // Polls by hand instead of through RunToEnd, since this run is meant to be paused before it
    // finishes.
    plat::SetOnIdle([&](bool&) { d.Poll(); });
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        // Three requests are the root, a.html and b.html. Both pages stall, so from then on both
        // workers are busy and the pause has two fetches to abort.
        if (http.RequestCount() >= 3) loop.quit();
    });
    check.start(5);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    plat::SetOnIdle({});
    ASSERT_EQ(http.RequestCount(), 3u);
    d.Pause();
    std::string log = readIfAny(folder + "Vantrel/Strip.log");
    size_t first = log.find("Download aborting");
    ASSERT_NE(first, std::string::npos);
    // A nested pause treated as a new one would write this line a second time.
    EXPECT_EQ(log.find("Download aborting", first + 1), std::string::npos) << log;
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::AbortedAndWorking);
    auto list = SavedList();
    ASSERT_EQ(list->Count(), 3);
    // The two interrupted pages are saved as waiting, so a later run can take them up again.
    EXPECT_EQ(list->GetEntry(1)->Status, TFileStatus::OldWaiting);
    EXPECT_EQ(list->GetEntry(2)->Status, TFileStatus::OldWaiting);
}

// The window's worker rows: each change reaches it once, and a row ends idle.
TEST_F(Net, WorkerRowsShowEachStateOfAFileOnce) {
    http.On("/", HttpReply::Ok("<html><body>home</body></html>"));
    struct Window : TDownloadView {
        std::vector<std::pair<int, TWorkerRow>> rows;
        // Keeps each notification in order of arrival, which lets the test check repeats and the
        // final state as well as the contents.
        void SetWorkerRow(int row, const TWorkerRow& r) override { rows.emplace_back(row, r); }
    } view;
    TDownload d(&view);
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    ASSERT_TRUE(RunToEnd(d));
    std::vector<TWorkerRow> seen;  // of the row that fetched the root
    int root = -1;
    for (const auto& [row, r] : view.rows) {
        // Either of the two workers may fetch the root, so its row is recognised by the first
        // "Checking" state. Notifications from before that, and those of the other row, are left
        // out.
        if (root < 0 && r.State == "Checking") root = row;
        if (row == root) seen.push_back(r);
    }
    ASSERT_GE(seen.size(), 3u);
    // The progress column starts as "?" and turns to "0%" in a later notification while the state
    // is still "Checking".
    EXPECT_EQ(seen.front(), (TWorkerRow{"1", "Checking", "?", site.URL}));
    auto shown = [&](const TWorkerRow& r) { return std::find(seen.begin(), seen.end(), r) != seen.end(); };
    EXPECT_TRUE(shown(TWorkerRow{"1", "Checking", "0%", site.URL}));
    EXPECT_TRUE(shown(TWorkerRow{"1", "Stripping", "0%", site.URL}));
    EXPECT_EQ(seen.back(), (TWorkerRow{"", "Idle", "", ""}));
    // Two equal neighbours would mean that the window was told of a change that was none.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
    // The rows that can be asked for agree with the last one that was pushed to the view.
    EXPECT_EQ(d.WorkerRows()[size_t(root)], seen.back());
}

TEST_F(Net, UnreachableRootEndsNotStartedWithItsCodeAndText) {
    std::string url;
    {
        // Lives only long enough to yield an address; once it is destroyed, the root's address
        // belongs to a server that is no longer there.
        TestHttpServer gone;
        url = gone.Url("/");
    }
    site.SetURL(url);
    TDownload d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    ASSERT_TRUE(RunToEnd(d));
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::NotStarted);
    // The exact code depends on how the connection fails, so the range 1002 to 1004 is accepted.
    EXPECT_GE(d.EndCode, 1002);
    EXPECT_LE(d.EndCode, 1004);
    EXPECT_FALSE(d.EndMessage.empty());
    // Although the fetch failed, the root is saved as waiting, so another run can ask for it
    // again.
    EXPECT_EQ(SavedList()->GetEntry(0)->Status, TFileStatus::NewWaiting);
}

TEST_F(Net, RootOfAnExcludedTypeEndsTheRunButIsStillAsked) {
    http.On("/", HttpReply::Ok("<html></html>"));
    // With only graphics wanted, the HTML root is of an excluded type.
    site.SetFileTypes(static_cast<TFileTypeClasses>(TFileTypeClass::Graphics));
    TDownload d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    // Checked without any polling: the end status is already set when StartSite returns, while the
    // root's request still goes out to the server.
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::RootWrongType);
    EXPECT_FALSE(d.Running);
    ASSERT_EQ(d.FileList->Count(), 1);
    EXPECT_TRUE(http.WaitForRequests(1));
}

TEST_F(Net, NextFileWrapsOnceAndSkipsEntriesOutOfRetries) {
    // With a single worker, Workers[0] is the one that each search below fills.
    Settings::Paralel = 1;
    // No reply ever completes, so the file that is started stays in the Downloading state during
    // the checks.
    http.OnAny([](const testsupport::HttpRequest&) { return HttpReply::Stall(); });
    Probe d;
    Prepare(d);
    // StartSite is not called here, so the site has to be set by hand before NextFile is used.
    d.Site = &site;
    auto add = [&](const std::string& path, TFileStatus s, int retries) {
        // substr(1) drops the leading slash because folder already ends with one: "/a.html"
        // becomes folder + "a.html".
        const int i = d.FileList->Add(http.Url(path), folder + path.substr(1), 1, 0, 0, -1, 0);
        d.FileList->GetEntry(i)->Status = s;
        d.FileList->GetEntry(i)->Retries = retries;
    };
    add("/a.html", TFileStatus::TimedOut, 1);
    add("/b.html", TFileStatus::CantConnect, Settings::Retries);
    add("/c.html", TFileStatus::Success, 0);
    // The search starts at c (index 2), which is done, wraps to a (index 0), which timed out but
    // has retries left, and takes it. The cursor then points just past it, at 1.
    d.NextCursor = 2;
    HttpThr2::TMyHTTP* w = d.Workers[0].get();
    ASSERT_TRUE(d.NextFile(w));
    EXPECT_EQ(w->FileNo, 0);
    EXPECT_EQ(d.NextCursor, 1);
    EXPECT_EQ(d.FileList->GetEntry(0)->Status, TFileStatus::Downloading);
    // The second search begins at b. By now a is being downloaded, so after one full round nothing
    // is left to take.
    EXPECT_FALSE(d.NextFile(d.Workers[0].get())) << "b is out of retries, c is done";
    // Ends the stalled fetch before the TDownload goes out of scope.
    d.Workers[0]->Abort();
}

TEST_F(Net, RunStartTakesWaitingEntriesWhateverTheirRetriesAndUpdateKeepsThem) {
    http.On("/", HttpReply::Ok("<html>home</html>"));
    TFileList stored;
    stored.Add(http.Url("/"), folder + "index.html", 0, 0, 0, -1, 0);
    // The entry is still waiting but its retry count already stands at the limit; the search in
    // the middle of a run would pass over a failed entry with this count.
    stored.GetEntry(0)->Retries = Settings::Retries;
    // No run has made the folder yet, so it must exist before the list can be stored in it.
    fs::create_directories(folder + "Vantrel");
    stored.SaveToFile(folder + "Vantrel/FileList.cfg");
    TDownload d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Update);
    ASSERT_TRUE(RunToEnd(d));
    EXPECT_EQ(http.RequestCount(), 1u);
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(SavedList()->GetEntry(0)->Status, TFileStatus::Success);
    // The successful fetch neither clears nor raises the stored count.
    EXPECT_EQ(SavedList()->GetEntry(0)->Retries, Settings::Retries);
}

// The options dialog may change the settings while a run pumps messages; the run keeps
// those it started with, on the window thread and on the parse threads alike.
struct SettingsRow {
    const char* name;
    // 0 parses on the window thread; a higher number is the count of parse threads.
    int parseThreads;
};

class SettingsTakenAtStart : public Net, public ::testing::WithParamInterface<SettingsRow> {};

TEST_P(SettingsTakenAtStart, ChangesDuringTheRunDoNotReachIt) {
    const std::string offSite = "http://127.0.0.1:9/off.html";
    // The pages form a chain, index to a to b, so two of them are fetched and parsed well after
    // the settings have changed. Each carries the off-site link whose treatment is checked.
    http.On("/", HttpReply::Ok("<a href=\"a.html\">a</a> <a href=\"" + offSite + "\">off</a>"));
    http.On("/a.html", HttpReply::Ok("<a href=\"b.html\">b</a> <a href=\"" + offSite + "\">off</a>"));
    http.On("/b.html", HttpReply::Ok("<a href=\"" + offSite + "\">off</a>"));
    Settings::Paralel = 1;
    Settings::DialProtection = TDialProtection::None;
    TDownload d;
    // No worker time-out of its own: the workers take everything from the run's settings.
    d.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
    d.ParseThreads = GetParam().parseThreads;
    // Worked out before the settings change, as the value that all requests of the run must show.
    const std::string agent = BuildUserAgent(Settings::Referer, Settings::CustomReferer);
    d.StartSite(&site, TSiteAction::Strip);
    // Changed after StartSite has returned but before the loop polls for the first time. A run
    // that read the live settings would send another user agent or write dial protection into its
    // pages.
    Settings::DialProtection = TDialProtection::Total;
    Settings::Referer = 3;
    Settings::CustomReferer = "Changed/9.9";
    Settings::Retries = 0;
    ASSERT_TRUE(RunToEnd(d));
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::CompleteAndWorking);

    const auto requests = http.Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) EXPECT_EQ(r.Header("User-Agent"), agent) << r.Path();
    for (const char* page : {"index.html", "a.html", "b.html"}) {
        const std::string text = readIfAny(folder + page);
        // With protection off at the start, the off-site link stays in the saved page exactly as
        // the server sent it.
        EXPECT_NE(text.find("href=\"" + offSite + "\""), std::string::npos) << page << ": " << text;
        EXPECT_EQ(text.find("Dial Protection"), std::string::npos) << page;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsTakenAtStart,
                         ::testing::Values(SettingsRow{"WindowThread", 0}, SettingsRow{"ParseThreads", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Addresses that fail leave no folder behind that the run made for them; folders that
// were there before the run, or that hold a file of the copy, stay.
TEST_F(Net, FailedAddressesLeaveNoEmptyFoldersOfTheirOwn) {
    Settings::Paralel = 3;
    // Eight links, two of them good. The others have no reply set up and get a 404: in folders the
    // run alone would need, beside a good page, below a folder with a good page, and in the two
    // folders made beforehand.
    http.On("/", HttpReply::Ok("<a href=\"README/\">r</a> <a href=\"deep/er/missing.html\">d</a>"
                               " <a href=\"ok/page.html\">o</a> <a href=\"ok/gone.html\">g</a>"
                               " <a href=\"mixed/there.html\">t</a> <a href=\"mixed/sub/gone.html\">s</a>"
                               " <a href=\"kept/gone.html\">k</a> <a href=\"empty/gone.html\">e</a>"));
    http.On("/ok/page.html", HttpReply::Ok("<html>ok</html>"));
    http.On("/mixed/there.html", HttpReply::Ok("<html>there</html>"));
    // "kept" already holds a file and "empty" holds nothing; both exist before the run and so must
    // survive it.
    fs::create_directories(folder + "kept");
    fs::create_directories(folder + "empty");
    ASSERT_TRUE(plat::AtomicWriteFile(folder + "kept/mine.txt", "mine"));

    TDownload d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    ASSERT_TRUE(RunToEnd(d));
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::CompleteAndWorking);
    auto list = SavedList();
    for (const char* gone : {"/README/", "/deep/er/missing.html", "/ok/gone.html", "/mixed/sub/gone.html",
                             "/kept/gone.html", "/empty/gone.html"}) {
        const TFileData* e = list->FindByURL(http.Url(gone));
        ASSERT_NE(e, nullptr) << gone;
        // Makes sure each address was really asked for and refused; otherwise an absent folder
        // would prove nothing.
        EXPECT_EQ(e->StatusCode, 404) << gone;
    }

    std::set<std::string> folders;
    for (auto& p : fs::recursive_directory_iterator(folder))
        if (p.is_directory()) folders.insert(fs::relative(p.path(), folder).string());
    // README, deep, deep/er and mixed/sub are gone. "ok" and "mixed" stay for their good pages,
    // "empty" and "kept" because the run did not make them.
    EXPECT_EQ(folders, (std::set<std::string>{"Vantrel", "empty", "kept", "mixed", "ok"}));
    EXPECT_EQ(readIfAny(folder + "kept/mine.txt"), "mine");
    EXPECT_NE(readIfAny(folder + "ok/page.html").find("ok"), std::string::npos);
    EXPECT_NE(readIfAny(folder + "mixed/there.html").find("there"), std::string::npos);
}

// ---- updating over an existing copy ---------------------------------------------------

namespace {

const char* const kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// A copy of "/" linking a.gif, made by a first run; the update then meets `reply` for a.gif.
struct UpdateNet : Net {
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // is still reported as failed.
    void MakeCopy() {
        http.On("/", HttpReply::Ok("<html><img src=\"a.gif\"></html>").Header("Last-Modified", kDate));
        http.On("/a.gif", HttpReply::Ok("GIF89a old", "image/gif").Header("Last-Modified", kDate));
        TDownload first;
        Prepare(first);
        first.StartSite(&site, TSiteAction::Strip);
        ASSERT_TRUE(RunToEnd(first));
        ASSERT_EQ(readIfAny(folder + "a.gif"), "GIF89a old");
    }
    void Update(int timeOutMs = 3000) {
        // Keeps a failing a.gif from being tried over and over, so the rows that time out end
        // quickly.
        Settings::Retries = 1;
        site.SetDeleteOnUpdate(true);
        TDownload d;
        Prepare(d);
        // Must come after Prepare, which sets the time-out to 3000 ms.
        d.WorkerTimeOutMs = timeOutMs;
        d.StartSite(&site, TSiteAction::Update);
        ASSERT_TRUE(RunToEnd(d));
        // The run counts as complete even where a.gif fails, because the start page itself was
        // fetched.
        EXPECT_EQ(d.EndStatus, TDownloadEndStatus::CompleteAndWorking);
    }
};

struct GoneRow {
    const char* name;
    HttpReply reply;
    // True where the old a.gif must be gone after the update.
    bool deleted;
};

class DeleteOnUpdate : public UpdateNet, public ::testing::WithParamInterface<GoneRow> {};

}  // namespace

// Only a server saying the file is gone removes the copy; a passing failure keeps it.
TEST_P(DeleteOnUpdate, DeletesOnlyWhatTheServerSaysIsGone) {
    MakeCopy();
    http.On("/a.gif", GetParam().reply);
    // The short time-out is for the stalled row, which ends only when the worker gives up.
    Update(400);
    EXPECT_EQ(plat::FileExists(folder + "a.gif"), !GetParam().deleted);
    if (!GetParam().deleted) {
        EXPECT_EQ(readIfAny(folder + "a.gif"), "GIF89a old");
    }
    // Holds for every row: whether the copy is deleted or kept, no temporary file stays beside it.
    EXPECT_FALSE(plat::FileExists(folder + "a.gif.temp"));
}

// Only 404 and 410 delete. The 503 row repeats the date the copy was saved with, so an equal date
// on an error reply must not change the outcome; the last two rows give no answer at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, DeleteOnUpdate,
    ::testing::Values(
        GoneRow{"NotFound", HttpReply::Status(404, "Not Found", "<p>no</p>"), true},
        GoneRow{"Gone", HttpReply::Status(410, "Gone", "<p>gone</p>"), true},
        GoneRow{"ServerError", HttpReply::Status(500, "Internal Server Error", "oops"), false},
        GoneRow{"UnavailableSameDate",
                HttpReply::Status(503, "Service Unavailable", "busy").Header("Last-Modified", kDate), false},
        GoneRow{"TimedOut", HttpReply::Stall(), false},
        GoneRow{"ClosedWithoutReply", HttpReply::Raw(""), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A redirect ends the file Aborted: its copy is not replaced by the target's body.
TEST_F(UpdateNet, RedirectEndingAbortedKeepsTheOldCopy) {
    MakeCopy();
    http.On("/a.gif", HttpReply::Redirect(302, "/b.gif"));
    // The body is empty on purpose: had the target's body replaced the copy, a.gif would no longer
    // hold its old text.
    http.On("/b.gif", HttpReply::Ok("", "image/gif"));
    Update();
    EXPECT_EQ(SavedList()->FindByURL(http.Url("/a.gif"))->Status, TFileStatus::Aborted);
    EXPECT_EQ(readIfAny(folder + "a.gif"), "GIF89a old");
}

// Server text with control characters never writes a line of its own into the site log.
TEST_F(Net, ControlCharactersFromTheServerStayInTheirLogLine) {
    http.On("/", HttpReply::Ok("<html><a href=\"a.html\">a</a></html>"));
    // The lone carriage returns do not end an HTTP line, but copied unchanged into the log they
    // would look like line breaks there. One sits in the reason and one in the content type, next
    // to other control characters.
    http.On("/a.html", HttpReply::Raw("HTTP/1.0 500 Bad\rForged line\x0b\x0c\x7f\r\nContent-Type: te\rxt/html"
                                      "\r\nContent-Length: 2\r\n\r\nno"));
    Settings::Retries = 1;
    TDownload d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    ASSERT_TRUE(RunToEnd(d));
    const std::string log = readIfAny(folder + "Vantrel/Strip.log");
    ASSERT_NE(log.find("Fail " + http.Url("/a.html")), std::string::npos) << log;
    size_t start = 0;
    // Walks the log by its real line ends, CR LF, so a lone CR or LF stays inside a line and is
    // caught by the character check.
    for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = log.substr(start, end - start);
        EXPECT_EQ(line.rfind("Forged line", 0), std::string::npos) << line;
        // The cast is needed where char is signed: bytes from 0x80 up would be negative and count
        // as control characters.
        for (char c : line) EXPECT_FALSE((unsigned char)c < 0x20 || c == 0x7f) << line;
    }
    // After the last CR LF, start equals the size only if no text follows it.
    EXPECT_EQ(start, log.size()) << "the log ends with a whole line";
}
// Every redirect hop is an entry of its own, fetched once in its turn; the hops are
// counted along the chain, and the entry that would take one more than the limit fails.
struct ChainRow {
    const char* name;
    int length;       // hops before the target; 0: a chain that never ends
    size_t requests;  // all the run makes
    bool reachesTarget;
};

class RedirectChain : public Net, public ::testing::WithParamInterface<ChainRow> {};

TEST_P(RedirectChain, IsFollowedOnceAndNoFurtherThanTheLimit) {
    const ChainRow row = GetParam();
    // Takes a copy of row because the server keeps the handler and outlives this local.
    http.OnAny([row](const testsupport::HttpRequest& r) {
        const std::string path = r.Path();
        if (path.rfind("/r/", 0) != 0) return HttpReply::Status(404, "Not Found");
        // For "/r/7.html" substr(3) gives "7.html", and stoi stops at the dot, so n is 7.
        const int n = std::stoi(path.substr(3));
        // With length 5, pages 1 to 5 redirect and page 6 is the target, which makes six requests.
        if (row.length == 0 || n <= row.length)
            return HttpReply::Redirect(302, "/r/" + std::to_string(n + 1) + ".html");
        return HttpReply::Ok("<html><body>target</body></html>");
    });
    site.SetURL(http.Url("/r/1.html"));
    TDownload d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    ASSERT_TRUE(RunToEnd(d)) << http.RequestCount() << " requests";
    // A start page its redirects never reach is no start page: the run did not start.
    EXPECT_EQ(d.EndStatus,
              row.reachesTarget ? TDownloadEndStatus::CompleteAndWorking : TDownloadEndStatus::NotStarted);
    if (!row.reachesTarget) {
        EXPECT_EQ(d.EndCode, 302);
        EXPECT_EQ(d.EndMessage, kTooManyRedirectsText);
    }

    const auto requests = http.Requests();
    EXPECT_EQ(requests.size(), row.requests);
    std::set<std::string> asked;
    // insert reports false for a path already in the set, so a hop fetched twice fails here.
    for (const auto& r : requests) EXPECT_TRUE(asked.insert(r.Path()).second) << r.Path() << " asked twice";

    auto list = SavedList();
    auto hop = [](int n) { return "/r/" + std::to_string(n) + ".html"; };
    // Page 1 is the start and has no hop behind it, so page n is reached after n - 1 hops. Page
    // kMaxRedirectHops + 1 is thus the last one fetched, and its own redirect is the one too many.
    const std::string last = hop(kMaxRedirectHops + 1);
    if (row.reachesTarget) {
        const TFileData* target = list->FindByURL(http.Url(hop(row.length + 1)));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->Status, TFileStatus::Success);
        EXPECT_EQ(list->ResolveRedirects(list->GetEntry(0)), target);
    } else {
        EXPECT_EQ(asked.count(last), 1u);
        EXPECT_EQ(asked.count(hop(kMaxRedirectHops + 2)), 0u);
        const TFileData* failed = list->FindByURL(http.Url(last));
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Status, TFileStatus::Failed);
        // The entry keeps the server's 302 as its code, while the reason is replaced by the text
        // about too many redirects.
        EXPECT_EQ(failed->StatusCode, 302);
        EXPECT_EQ(failed->ReasonPhrase.str(), kTooManyRedirectsText);
        EXPECT_EQ(list->Count(), kMaxRedirectHops + 1) << "no entry beyond the limit";
        // A chain that breaks off at the limit resolves to null, not to its last hop.
        EXPECT_EQ(list->ResolveRedirects(list->GetEntry(0)), nullptr);
    }
}

// The row with fifty hops expects the same result as the endless one, so it holds only while
// kMaxRedirectHops is below 50.
INSTANTIATE_TEST_SUITE_P(Rows, RedirectChain,
                         ::testing::Values(ChainRow{"Endless", 0, size_t(kMaxRedirectHops) + 1, false},
                                           ChainRow{"FiftyHops", 50, size_t(kMaxRedirectHops) + 1, false},
                                           ChainRow{"FiveHops", 5, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A root of an excluded type ends the run at once; the owner's pause that follows runs no
// after-download pass, whether the root's fetch is over by then or still under way.
struct WrongTypeRow {
    const char* name;
    bool rootStalls;
};

class RootWrongTypeRun : public Net, public ::testing::WithParamInterface<WrongTypeRow> {};

TEST_P(RootWrongTypeRun, NeverRunsThePass) {
    http.On("/", GetParam().rootStalls ? HttpReply::Stall() : HttpReply::Ok("<html>home</html>"));
    site.SetFileTypes(static_cast<TFileTypeClasses>(TFileTypeClass::Graphics));
    // One worker, so Workers[0] is sure to be the one with the root.
    Settings::Paralel = 1;
    TDownload d;
    Prepare(d);
    d.StartSite(&site, TSiteAction::Strip);
    ASSERT_EQ(d.EndStatus, TDownloadEndStatus::RootWrongType);
    ASSERT_TRUE(http.WaitForRequests(1));
    if (!GetParam().rootStalls) {
        // Waits for the worker alone: no idle handler is set, so the controller is not polled and
        // only the fetch itself moves on.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!d.Workers[0]->IsBusy()) loop.quit();
        });
        check.start(5);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_FALSE(d.Workers[0]->IsBusy());
    } else {
        // Proves that the pause below really meets a fetch under way.
        ASSERT_TRUE(d.Workers[0]->IsBusy());
    }
    d.Pause();  // what the owner does in its finish handler
    // Pausing again must change nothing, neither the end status nor the log.
    d.Pause();
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::RootWrongType);
    EXPECT_FALSE(d.Workers[0]->IsBusy());
    const std::string log = readIfAny(folder + "Vantrel/Strip.log");
    EXPECT_NE(log.find("\r\nEndStatus = RootWrongType\r\n"), std::string::npos) << log;
    // None of the pass's traces may appear: no log line here, and none of the three files checked
    // below.
    EXPECT_EQ(log.find("AfterDownload"), std::string::npos) << log;
    EXPECT_EQ(log.find("NotStarted"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder + "Vantrel/FileList.dat"));
    EXPECT_FALSE(fs::exists(folder + "Vantrel/StripList.dat"));
    EXPECT_FALSE(fs::exists(folder + "Vantrel/whatsnew.html"));
}

INSTANTIATE_TEST_SUITE_P(Rows, RootWrongTypeRun,
                         ::testing::Values(WrongTypeRow{"RootDoneBeforeThePause", false},
                                           WrongTypeRow{"RootUnderWayAtThePause", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy whose start page never came is no good copy: the run ends NotStarted with the
// start page's code and reason, and the copier names the failure and exits 1.
struct StartPageRow {
    const char* name;
    // A function, so that the reply is built when the test runs and not when the rows are
    // registered.
    std::function<HttpReply()> reply;
    // Only the beginning of the expected text, in the form "STATUS CODE REASON".
    const char* failure;  // "" for a good start page
};

class StartPageOutcome : public Net, public ::testing::WithParamInterface<StartPageRow> {};

TEST_P(StartPageOutcome, CopierReportsAFailedStartPage) {
    http.On("/", GetParam().reply());
    // Goes through siterun::Run, not a TDownload of its own, so the outcome text and the exit code
    // are checked together with the run.
    siterun::TOptions o;
    o.Url = http.Url("/");
    o.Folder = folder;
    o.Paralel = 1;
    o.Retries = 1;
    o.TimeOutMs = 300;
    o.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
    const siterun::TResult r = siterun::Run(o);
    const std::string failure = GetParam().failure;
    const std::string text = siterun::OutcomeText(r);
    const std::string log = readIfAny(folder + "Vantrel/Strip.log");
    if (failure.empty()) {
        EXPECT_EQ(r.Status, TDownloadEndStatus::CompleteAndWorking);
        EXPECT_EQ(r.StartPageFailure, "");
        EXPECT_EQ(text.find("Start page failed"), std::string::npos) << text;
        EXPECT_EQ(siterun::ExitCode(r), 0);
        EXPECT_EQ(log.find("NotStarted"), std::string::npos) << log;
    } else {
        EXPECT_EQ(r.Status, TDownloadEndStatus::NotStarted) << text;
        // Compared as a prefix, because the text for a body cut short goes on after "of".
        EXPECT_EQ(r.StartPageFailure.rfind(failure, 0), 0u) << r.StartPageFailure << "\n" << text;
        EXPECT_NE(text.find("\nStart page failed: " + r.StartPageFailure + "\n"), std::string::npos) << text;
        EXPECT_EQ(siterun::ExitCode(r), 1);
        EXPECT_EQ(r.FetchedThisRun, 0);
        // The code and the reason are the start page's own: "STATUS CODE REASON" less STATUS.
        const std::string why = r.StartPageFailure.substr(r.StartPageFailure.find(' ') + 1);
        // For "TimedOut 1005 Operation timed out" the cut at the first space leaves "1005
        // Operation timed out", which must equal EndCode, a space and EndMessage.
        EXPECT_EQ(std::to_string(r.EndCode) + " " + r.EndMessage, why);
        EXPECT_NE(log.find("\r\nEndStatus = NotStarted: " + std::to_string(r.EndCode) + "  " + r.EndMessage +
                           "\r\n"),
                  std::string::npos)
            << log;
    }
}

// In the last row the server answers OK with a body of 413 characters but closes after 20. The 404
// expected there is therefore the run's own code for the broken connection, not a status the
// server sent.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartPageOutcome,
    ::testing::Values(
        StartPageRow{"Fetched", [] { return HttpReply::Ok("<html>home</html>"); }, ""},
        StartPageRow{"TimesOut", [] { return HttpReply::Stall(); }, "TimedOut 1005 Operation timed out"},
        StartPageRow{"ServerError", [] { return HttpReply::Status(500, "Internal Server Error", "oops"); },
                     "Failed 500 Internal Server Error"},
        StartPageRow{"CutShort",
                     [] { return HttpReply::Ok("<html>" + std::string(400, 'x') + "</html>").CutAfter(20); },
                     "SocketError 404 Connection closed after 20 of"}),
    [](const auto& info) { return std::string(info.param.name); });
