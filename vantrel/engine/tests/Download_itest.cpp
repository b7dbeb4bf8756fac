// Whole site runs against a real nginx serving the fixture site of the site case
// tests/cases/fixture_strip: pages in folders, images, a stylesheet, a link off-site, a
// redirect (old.html -> new.html), a page that is gone and a page with a query. What one
// plain run of it gives is checked by that case; here are the runs that need more:
// several runs, a pause, a killed or starved process, the driver's output.
#include "tests/support/CopyChecks.h"
#include "vantrel/engine/run/Download.h"

#include "platform/core/Paths.h"
#include "tests/support/SiteCase.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/nginx/NginxServer.h"
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/run/SiteRecords.h"
#include "vantrel/engine/run/SiteRun.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string sourceDir() {
    const char* s = std::getenv("SUITE_SOURCE_DIR");
    // A std::string cannot be built from a null pointer, so an unset variable becomes an empty
    // string.
    return s ? s : "";
}

using testfiles::copyOf;
using testfiles::danglingLinks;
using testfiles::readIfAny;

// The case's site in a folder of its own, which a test may change.
struct SiteServer {
    // The site is copied before nginx starts on it, so a test can rewrite pages and their dates
    // without touching the source tree that other tests read.
    SiteServer() {
        testsupport::SiteCase c;
        std::string error;
        if (!testsupport::LoadSiteCase(sourceDir() + "/tests/cases", "fixture_strip", c, error))
            ADD_FAILURE() << error;
        www = dir.path().toStdString() + "/www";
        fs::copy(c.siteFolder, www, fs::copy_options::recursive);
        server = std::make_unique<testsupport::NginxServer>(www, c.nginxConf);
    }
    std::string Url(const std::string& p = "/") const { return server->Url(p); }
    // Requests for path in the access log (query included).
    int Requests(const std::string& path) const {
        const std::string log = server->AccessLog();
        // The opening quote and the closing space make the path match whole: "/docs" does not
        // count "/docs/intro.html", and a page with a query has to be asked for with it. Requests
        // with a method other than GET are not counted.
        const std::string needle = "\"GET " + path + " ";
        int n = 0;
        for (size_t p = log.find(needle); p != std::string::npos; p = log.find(needle, p + 1)) ++n;
        return n;
    }
    int AllRequests() const {
        const std::string log = server->AccessLog();
        return int(std::count(log.begin(), log.end(), '\n'));
    }
    // Members are destroyed in reverse order, so the server goes first, while the folder it serves
    // is still there. Keep dir above server.
    QTemporaryDir dir;
    std::string www;
    std::unique_ptr<testsupport::NginxServer> server;
};

// Tags among p, td, th, tr, table that close out of order or stay open, and closing
// tags with nothing open, as the engine's tokenizer reads the page.
std::vector<std::string> unbalancedTags(const std::string& page) {
    static const std::set<std::string> watched = {"p", "td", "th", "tr", "table"};
    // open is a stack of the watched tags. A closing tag that does not match its top is reported
    // and pops nothing, so one slip gives several entries: "<table><tr><td>a</tr></table>" yields
    // two wrong closings, both after td, and then table, tr and td as left open, five in all.
    std::vector<std::string> open, bad;
    TParseHTML p;
    p.OnTagEnd = [&](TParseHTML*, TTag* t) {
        if (watched.count(t->Name())) open.push_back(t->Name());
    };
    p.OnCloseTagRead = [&](TParseHTML*, const std::string& text) {
        // The name ends at the first blank or '>', or is the whole text if there is neither; "TD
        // >" becomes "td" once lowered.
        std::string name = text.substr(0, text.find_first_of(" \t\r\n>"));
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!watched.count(name)) return;
        if (open.empty() || open.back() != name)
            bad.push_back("</" + name + "> after <" + (open.empty() ? std::string() : open.back()) + ">");
        else
            open.pop_back();
    };
    p.ParseString(page);
    for (const auto& n : open) bad.push_back("<" + n + "> left open");
    return bad;
}

class DownloadRun : public ::testing::Test {
  protected:
    // Settings and file types are shared by the whole process, so they are set afresh before each
    // test. The ASSERT keeps the test body from running without a server; TearDown still runs
    // then, so Init keeps its Done.
    void SetUp() override {
        Settings::ResetForTests();
        UFileTypes::Init();
        ASSERT_TRUE(srv.server->Running()) << srv.server->Error();
    }
    void TearDown() override { UFileTypes::Done(); }

    // The folder depends on the name alone, so a later call with the same name finds the same copy
    // again, and two names in one test give two separate copies. The folder ends in a slash
    // because the tests append relative paths straight to it.
    siterun::TOptions Options(const std::string& folderName, int paralel = 3) {
        siterun::TOptions o;
        o.Url = srv.Url("/");
        o.Name = "fixture";
        o.Folder = out.path().toStdString() + "/" + folderName + "/";
        o.Paralel = paralel;
        o.Retries = 2;
        o.TimeOutMs = 5000;
        o.HtmlFolder = sourceDir() + "/vantrel/resources/html/";
        return o;
    }
    // The file list as saved, read back.
    static std::unique_ptr<TFileList> SavedList(const std::string& folder) {
        auto l = std::make_unique<TFileList>();
        l->LoadFromFile(folder + "Vantrel/FileList.cfg");
        return l;
    }
    // The caller owns the process. Deleting a QProcess that still runs kills it, so holding it in
    // a unique_ptr leaves no child behind when an ASSERT ends the test early. Merged channels let
    // readAll return error output as well.
    QProcess* Child(const QStringList& args) {
        auto* p = new QProcess();
        p->setProgram(SITERUN_BIN);
        p->setArguments(args);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start();
        return p;
    }
    // Retries, time-out and name are written out here and not taken from o, so a change to them in
    // Options must be repeated here. Fields not listed, such as Action and ParseThreads, do not
    // reach the child.
    QStringList ChildArgs(const siterun::TOptions& o) {
        return {"--url",        QString::fromStdString(o.Url),
                "--folder",     QString::fromStdString(o.Folder),
                "--paralel",    QString::number(o.Paralel),
                "--retries",    "2",
                "--timeout-ms", "5000",
                "--name",       "fixture",
                "--html",       QString::fromStdString(o.HtmlFolder)};
    }

    // gtest builds a new fixture for each test, so no test sees pages changed, or copies made, by
    // another.
    SiteServer srv;
    QTemporaryDir out;
};

}  // namespace

// The report of a copy, as the user opens it: styled, every local link leading to a
// file or folder that is there, and its tables and paragraphs closed.
TEST_F(DownloadRun, ReportIsStyledLinkedAndWellFormed) {
    siterun::TOptions o = Options("copy");
    const std::string book = o.Folder + "Vantrel/";
    // Local links of the page that lead to nothing; the count of local links.
    auto check = [&](const std::string& report, int& local) {
        std::vector<std::string> dangling, sheets;
        local = 0;
        TParseHTML p;
        p.OnTagEnd = [&](TParseHTML*, TTag* t) {
            const TAttr* href = t->FindAttr("href");
            // Links without a value or to an http address are not the report's own files, so they
            // are neither counted nor looked up. This also makes v[0] below valid.
            if (!href || href->Value.empty() || href->Value.rfind("http://", 0) == 0) return;
            ++local;
            if (t->Name() == "link") sheets.push_back(href->Value);
            const std::string& v = href->Value;
            // A value with a leading slash is a path on the disk; others are taken from the folder
            // the report lies in.
            if (!fs::exists(v[0] == '/' ? v : book + v)) dangling.push_back(v);
        };
        p.ParseString(report);
        EXPECT_EQ(sheets, std::vector<std::string>{"whatsnew.css"});
        EXPECT_TRUE(dangling.empty()) << ::testing::PrintToString(dangling);
        EXPECT_TRUE(unbalancedTags(report).empty()) << ::testing::PrintToString(unbalancedTags(report));
        EXPECT_EQ(report.find('{'), std::string::npos) << "no placeholder or style rule left over";
    };

    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    int local = 0;
    const std::string first = readIfAny(book + "whatsnew.html");
    check(first, local);
    // Nine files with two links each, plus the stylesheet, make 19. After the update one file
    // changed, so the count falls to 3.
    EXPECT_EQ(local, 2 * 9 + 1) << "each downloaded file and its folder, and the stylesheet";
    EXPECT_NE(first.find("<td>Strip</td></tr>"), std::string::npos) << first;
    const std::string sheet = readIfAny(book + "whatsnew.css");
    EXPECT_EQ(sheet, readIfAny(o.HtmlFolder + "whatsnew.css"));
    // Two empty reads would pass the comparison above; looking for a rule shows that there is a
    // sheet.
    EXPECT_NE(sheet.find("th, td {"), std::string::npos);

    // The next run's report shows that run, and its row is closed too.
    const std::string changed = srv.www + "/docs/intro.html";
    ASSERT_TRUE(plat::AtomicWriteFile(changed, "<html><body>Changed.</body></html>"));
    // HTTP dates count whole seconds, and the site was copied only moments ago. Without the extra
    // hour the old and new page could carry the same date, and the update would have no newer date
    // to go by.
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::hours(1));
    o.Action = TSiteAction::Update;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    const std::string report = readIfAny(book + "whatsnew.html");
    check(report, local);
    EXPECT_EQ(local, 2 * 1 + 1);
    EXPECT_NE(report.find("<td>Update</td></tr>"), std::string::npos) << report;
}

TEST_F(DownloadRun, UpdateFetchesOnlyWhatChanged) {
    siterun::TOptions o = Options("copy");
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    // Kept in memory because the update writes this file again; the checks at the end need the
    // text from before.
    const std::string firstHistory = readIfAny(o.Folder + "Vantrel/StripList.dat");

    const std::string changed = srv.www + "/docs/intro.html";
    ASSERT_TRUE(plat::AtomicWriteFile(
        changed, "<html><body>Changed. <a href=\"../index.html\">home</a></body></html>"));
    fs::last_write_time(changed, fs::last_write_time(changed) + std::chrono::hours(1));

    o.Action = TSiteAction::Update;
    const siterun::TResult r = siterun::Run(o);
    ASSERT_EQ(r.Status, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(r.FetchedThisRun, 1);
    auto list = SavedList(o.Folder);
    // After an update Success marks a page fetched anew, and TooOld one whose copy was kept
    // because the server had nothing newer.
    EXPECT_EQ(list->FindByURL(srv.Url("/docs/intro.html"))->Status, TFileStatus::Success);
    EXPECT_EQ(list->FindByURL(srv.Url("/docs/guide/part1.html"))->Status, TFileStatus::TooOld);
    EXPECT_EQ(list->FindByURL(srv.Url("/img/logo.gif"))->Status, TFileStatus::TooOld);
    EXPECT_NE(readIfAny(o.Folder + "docs/intro.html").find("Changed."), std::string::npos);
    // Unchanged pages are rewritten again from their old copy, so their links still lead home.
    EXPECT_TRUE(danglingLinks(o.Folder).empty()) << ::testing::PrintToString(danglingLinks(o.Folder));
    const std::string report = readIfAny(o.Folder + "Vantrel/whatsnew.html");
    EXPECT_NE(report.find("intro.html"), std::string::npos);
    EXPECT_EQ(report.find("part1.html"), std::string::npos);

    const std::string history = readIfAny(o.Folder + "Vantrel/StripList.dat");
    // The new entry goes in front of the old text, so what precedes the last firstHistory.size()
    // characters is that entry alone: a line with a number, whole or with a fraction, then a line
    // with 1.
    EXPECT_TRUE(std::regex_match(history.substr(0, history.size() - firstHistory.size()),
                                 std::regex("[0-9]+(\\.[0-9]+)?\r\n1\r\n")))
        << history;
    EXPECT_EQ(history.substr(history.size() - firstHistory.size()), firstHistory);
    // The history as it was before the update stays beside the new one under this name.
    EXPECT_EQ(readIfAny(o.Folder + "Vantrel/StripList.$$$"), firstHistory);
}

TEST_F(DownloadRun, OneAndEightWorkersGiveTheSameCopy) {
    ASSERT_EQ(siterun::Run(Options("one", 1)).Status, TDownloadEndStatus::CompleteAndWorking);
    ASSERT_EQ(siterun::Run(Options("eight", 8)).Status, TDownloadEndStatus::CompleteAndWorking);
    // Options is called again just for its folder; the number of workers left at its default has
    // no part in the comparison. With eight workers files can finish in another order, which must
    // not show in names or contents.
    const auto one = copyOf(Options("one").Folder);
    EXPECT_EQ(one.size(), 10u);  // nine files and the "index.htm" twin, no ".temp" left
    EXPECT_EQ(one, copyOf(Options("eight").Folder));
}

TEST_F(DownloadRun, PagesParsedOnTheWindowThreadOrOnParseThreadsGiveTheSameCopy) {
    siterun::TOptions inline_ = Options("inline"), pooled = Options("pooled");
    inline_.ParseThreads = 0;
    pooled.ParseThreads = 4;
    ASSERT_EQ(siterun::Run(inline_).Status, TDownloadEndStatus::CompleteAndWorking);
    ASSERT_EQ(siterun::Run(pooled).Status, TDownloadEndStatus::CompleteAndWorking);
    const auto one = copyOf(inline_.Folder);
    EXPECT_EQ(one.size(), 10u);
    EXPECT_EQ(one, copyOf(pooled.Folder));
    // The same files were found, under the same names, with the same outcome.
    const auto a = SavedList(inline_.Folder), b = SavedList(pooled.Folder);
    // The loop reads both lists with one index, so a difference in length has to end the test
    // first.
    ASSERT_EQ(a->Count(), b->Count());
    std::map<std::string, std::pair<std::string, TFileStatus>> byUrlA, byUrlB;
    for (int i = 0; i < a->Count(); ++i) {
        const TFileData* x = a->GetEntry(i);
        const TFileData* y = b->GetEntry(i);
        // Entries are matched by URL because the two runs may list them in a different order.
        // Destinations are made relative, since the copies lie in different folders and the full
        // paths would differ anyway.
        byUrlA[x->URL] = {fs::relative(x->Destination, inline_.Folder).string(), x->Status};
        byUrlB[y->URL] = {fs::relative(y->Destination, pooled.Folder).string(), y->Status};
    }
    EXPECT_EQ(byUrlA, byUrlB);
}

TEST_F(DownloadRun, PausedRunContinuesToTheSameCopy) {
    ASSERT_EQ(siterun::Run(Options("reference")).Status, TDownloadEndStatus::CompleteAndWorking);

    // One worker takes the files one after another, so the pause after three leaves others
    // waiting.
    siterun::TOptions o = Options("paused", 1);
    o.PauseAfterFiles = 3;
    const siterun::TResult paused = siterun::Run(o);
    ASSERT_EQ(paused.Status, TDownloadEndStatus::AbortedAndWorking);
    auto list = SavedList(o.Folder);
    int waiting = 0;
    for (int i = 0; i < list->Count(); ++i) {
        const TFileStatus s = list->GetEntry(i)->Status;
        // In a saved list no download is under way: what was not finished has to be waiting, so
        // that the continued run takes it up.
        EXPECT_NE(s, TFileStatus::Downloading);
        waiting += s == TFileStatus::NewWaiting || s == TFileStatus::OldWaiting;
    }
    EXPECT_GT(waiting, 0);

    o.PauseAfterFiles = -1;
    o.Action = TSiteAction::ContinueStrip;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(copyOf(o.Folder), copyOf(Options("reference").Folder));
    EXPECT_TRUE(danglingLinks(o.Folder).empty());
    // Both runs share one server and its log. A third request would mean that the resumed run
    // fetched the page again.
    EXPECT_EQ(srv.Requests("/docs/intro.html"), 2) << "once for the reference, once for the resumed copy";
}

// A run killed while a page was being written leaves that write's temporary file; the
// run that continues the copy takes it away, and leaves one of a live process alone.
TEST_F(DownloadRun, ContinuedRunRemovesWritesTheKilledRunLeft) {
    ASSERT_EQ(siterun::Run(Options("reference")).Status, TDownloadEndStatus::CompleteAndWorking);
    siterun::TOptions o = Options("paused", 1);
    o.PauseAfterFiles = 3;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::AbortedAndWorking);
    // The child exits at once, only to provide the number of a process that is gone. _exit skips
    // the exit handlers and buffered output copied from the test process.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // Until it is waited for, an ended child keeps its process number and could still pass for a
    // live one.
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    // The names follow the pattern of an unfinished write: final name, ".tmp", process number,
    // dash, a further number. The process number is what sets the two files apart, as the second
    // one belongs to this running test.
    const std::string left = o.Folder + "docs/genindex-all.html.tmp" + std::to_string(dead) + "-998193";
    const std::string live = o.Folder + "docs/other.html.tmp" + std::to_string(getpid()) + "-1";
    testfiles::writeAll(left, "<html><body>half a page");
    testfiles::writeAll(live, "<html>");

    o.PauseAfterFiles = -1;
    o.Action = TSiteAction::ContinueStrip;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(live));
    // The reference copy has no such file, so it must go before the two are compared.
    fs::remove(live);
    EXPECT_EQ(copyOf(o.Folder), copyOf(Options("reference").Folder));
}

// "Don't visit other servers" holds for a page shown in a frame too: the other server is
// never asked, and with other servers allowed the same frame is fetched.
TEST_F(DownloadRun, FrameOnAServerLeftOutIsNeverAsked) {
    testsupport::TestHttpServer other([](const testsupport::HttpRequest&) {
        // The length matches the body: 3 for "<p>", 5 for "frame", 4 for "</p>", 12 in all.
        return testsupport::HttpReply::Raw(
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12\r\n\r\n<p>frame</p>");
    });
    const std::string frame = other.Url("/n/frame.html");
    testfiles::writeAll(srv.www + "/index.html",
                        "<html><body><p>Front</p><iframe src=\"" + frame + "\"></iframe></body></html>");

    siterun::TOptions o = Options("left-out");
    o.ServerDepth = -1;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(other.RequestCount(), 0u);
    // The address must be absent from the list, not just marked as failed; otherwise a later run
    // could still take it up.
    EXPECT_EQ(SavedList(o.Folder)->FindByURL(frame), nullptr);
    EXPECT_NE(readIfAny(o.Folder + "index.html").find(frame), std::string::npos) << "left at its address";

    // A new folder makes this a first copy with no saved list. The count of the other server was 0
    // until here, so the single request below belongs to this run.
    o = Options("allowed");
    o.ServerDepth = 1;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(other.RequestCount(), 1u);
    ASSERT_NE(SavedList(o.Folder)->FindByURL(frame), nullptr);
    EXPECT_EQ(SavedList(o.Folder)->FindByURL(frame)->Status, TFileStatus::Success);
}

struct KillRow {
    const char* name;
    const char* checkpointFiles;  // "64": killed before any list was saved
};

class KilledRun : public DownloadRun, public ::testing::WithParamInterface<KillRow> {};

TEST_P(KilledRun, ResumesWithoutFetchingAgain) {
    ASSERT_EQ(siterun::Run(Options("reference")).Status, TDownloadEndStatus::CompleteAndWorking);
    // The reference run's requests are already in the log and are subtracted at the end.
    const int before = srv.AllRequests();

    siterun::TOptions o = Options("killed", 2);
    QStringList args = ChildArgs(o);
    // Five is past a checkpoint at 2 and short of one at 64. That decides whether a list is on the
    // disk for the resumed run or whether "Recover.log" has to do alone.
    args << "--die-after"
         << "5"
         << "--checkpoint-seconds"
         << "0"
         << "--checkpoint-files" << GetParam().checkpointFiles;
    std::unique_ptr<QProcess> child(Child(args));
    ASSERT_TRUE(child->waitForFinished(20000));
    // QProcess reports a crash when a signal ended the child. A normal exit would mean that the
    // run finished, and then there would be nothing to resume.
    ASSERT_EQ(child->exitStatus(), QProcess::CrashExit) << child->readAll().toStdString();

    // Nothing sits under a final name yet: bodies are ".temp" until the pass, or the
    // temporary name of a write the kill cut short.
    for (const auto& [rel, text] : copyOf(o.Folder))
        EXPECT_TRUE((rel.size() > 5 && rel.substr(rel.size() - 5) == ".temp") ||
                    IsPendingWriteName(fs::path(rel).filename().string()))
            << rel;
    // The cast to std::string compares the text; two char pointers would be compared by address.
    EXPECT_EQ(fs::exists(o.Folder + "Vantrel/FileList.dat"), std::string(GetParam().checkpointFiles) == "2");
    const std::string recover = readIfAny(o.Folder + "Vantrel/Recover.log");
    std::vector<std::string> fetched;
    // Collects the paths of the fetched files. The start goes back by one to keep the slash: with
    // a base of 22 characters and a URL of 37 from p = 0, the path starts at 21 and is 37 - 22 + 1
    // = 16 long, as "/docs/intro.html" is. The search then goes on behind the line after the URL;
    // at the end of the log p becomes npos, and the next find ends the loop.
    for (size_t p = 0; (p = recover.find(srv.Url("/"), p)) != std::string::npos;) {
        const size_t e = recover.find("\r\n", p);
        fetched.push_back(recover.substr(p + srv.Url("/").size() - 1, e - p - srv.Url("/").size() + 1));
        p = recover.find("\r\n", e + 2);
    }
    ASSERT_GE(fetched.size(), 5u) << recover;
    std::map<std::string, int> seen;
    // Counted before the resumed run, so that a further request for a logged file shows as a
    // higher number.
    for (const auto& path : fetched) seen[path] = srv.Requests(path);

    o.Action = TSiteAction::ContinueStrip;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    EXPECT_EQ(copyOf(o.Folder), copyOf(Options("reference").Folder));
    for (const auto& [path, n] : seen) EXPECT_EQ(srv.Requests(path), n) << path << " fetched again";
    // The site gives a list of 11 files. The killed and the resumed run together must stay below
    // the 22 requests of two full runs.
    EXPECT_LT(srv.AllRequests() - before, 2 * 11) << "the resumed run fetched only what was missing";
}

INSTANTIATE_TEST_SUITE_P(Rows, KilledRun,
                         ::testing::Values(KillRow{"BeforeAnyListWasSaved", "64"},
                                           KillRow{"AfterASavedList", "2"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A repair takes every ".temp" it finds (or that "Recover.log" names) for a whole body.
// Bodies that arrive slowly are cut by kills at several moments: each ".temp" left is
// the served body to the byte, small pages and a body too large to be held in memory
// alike, and every file the log names has its ".temp".
TEST_F(DownloadRun, KilledWhileBodiesArriveLeavesOnlyWholeTempFiles) {
    std::map<std::string, std::string> bodies;
    std::string index = "<html><body>";
    for (int i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".html";
        // Pages differ by their letter but are equally long, 12 + 6000 + 14 = 6026 bytes, so a
        // body saved under another page's name shows up in the bytes and not in the size.
        bodies[name] = "<html><body>" + std::string(6000, char('a' + i)) + "</body></html>";
        index += "<a href=\"" + name + "\">" + name + "</a>";
    }
    bodies["big.bin"] = std::string(300000, 'z');
    index += "<a href=\"big.bin\">big</a></body></html>";
    bodies["index.html"] = index;
    // The handler reads bodies by reference, so the map is filled before the server is made, and
    // outlives it. The same map later says what a whole body is.
    testsupport::TestHttpServer server([&](const testsupport::HttpRequest& r) {
        const std::string name = r.Path() == "/" ? "index.html" : r.Path().substr(1);
        if (!bodies.count(name)) return testsupport::HttpReply::Status(404, "Not Found");
        const bool big = name == "big.bin";
        return testsupport::HttpReply::Ok(bodies.at(name), big ? "application/octet-stream" : "text/html")
            .Slow(big ? 16384 : 2500, 25);
    });
    for (int killMs : {120, 260, 400, 540}) {
        SCOPED_TRACE("killed after " + std::to_string(killMs) + " ms");
        siterun::TOptions o = Options("cut" + std::to_string(killMs));
        o.Url = server.Url("/");
        std::unique_ptr<QProcess> child(Child(ChildArgs(o)));
        ASSERT_TRUE(child->waitForStarted(5000));
        // This call is also the delay: false means that killMs passed and the child was still
        // running. True would leave nothing to kill, and the round would prove nothing.
        ASSERT_FALSE(child->waitForFinished(killMs))
            << "the run ended before the kill: " << child->readAll().toStdString();
        child->kill();
        ASSERT_TRUE(child->waitForFinished(5000));
        int temps = 0;
        for (const auto& [rel, bytes] : copyOf(o.Folder)) {
            if (rel.size() <= 5 || rel.substr(rel.size() - 5) != ".temp") continue;
            ++temps;
            const std::string name = rel.substr(0, rel.size() - 5);
            ASSERT_TRUE(bodies.count(name)) << rel;
            // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not up to
            // 300000 bytes.
            EXPECT_TRUE(bytes == bodies.at(name))
                << rel << " holds " << bytes.size() << " of " << bodies.at(name).size() << " bytes";
        }
        const std::string recover = readIfAny(o.Folder + "Vantrel/Recover.log");
        for (const auto& [name, body] : bodies) {
            // The line ends on both sides require the destination to fill a line of the log, so a
            // longer name that merely starts with this one does not count.
            if (recover.find("\r\n" + o.Folder + name + "\r\n") != std::string::npos) {
                EXPECT_TRUE(fs::exists(o.Folder + name + ".temp"))
                    << name << " is named, its .temp is not there";
            }
        }
        // An early kill may rightly find no body complete. Asking for one at the latest kill keeps
        // the test from passing without having compared anything.
        if (killMs == 540) {
            EXPECT_GT(temps, 0) << "the kills came before any body was whole";
        }
    }
}

TEST_F(DownloadRun, FullDiskEndsWithStreamErrorAndKeepsTheList) {
    siterun::TOptions o = Options("full");
    QStringList args = ChildArgs(o);
    // The photo (30 KB) does not fit; the pages and the records do.
    args << "--file-size-limit"
         << "16384";
    std::unique_ptr<QProcess> child(Child(args));
    ASSERT_TRUE(child->waitForFinished(20000));
    const std::string printed = child->readAll().toStdString();
    // The child has to end by itself, as it must still note the error and save the list; a death
    // by signal would leave that to chance.
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 1);
    EXPECT_NE(printed.find("EndStatus: 10 StreamError"), std::string::npos) << printed;

    const std::string book = o.Folder + "Vantrel/";
    const std::string log = readIfAny(book + "Strip.log");
    EXPECT_NE(log.find("\r\n***Stream Error\r\n"), std::string::npos);
    EXPECT_NE(log.find("File too large"), std::string::npos) << log;
    auto list = SavedList(o.Folder);
    ASSERT_GT(list->Count(), 1);
    // Only the photo carries the error, while the start page below keeps Success. From these
    // states the continued run knows what is still to be fetched.
    EXPECT_EQ(list->FindByURL(srv.Url("/img/photo.jpg"))->Status, TFileStatus::StreamError);
    // A body that could not be written is no copy: neither named for a repair nor there.
    EXPECT_EQ(readIfAny(book + "Recover.log").find("photo.jpg"), std::string::npos);
    EXPECT_FALSE(fs::exists(o.Folder + "img/photo.jpg.temp"));
    EXPECT_NE(readIfAny(book + "Recover.log").find("index.html"), std::string::npos);
    EXPECT_EQ(list->FindByURL(srv.Url("/"))->Status, TFileStatus::Success);
    EXPECT_FALSE(fs::exists(book + "StripList.dat")) << "the pass is skipped";
    EXPECT_FALSE(fs::exists(book + "whatsnew.html"));

    // This run takes place in the test process, which has no limit on file sizes, so the photo can
    // now be written.
    o.Action = TSiteAction::ContinueStrip;
    ASSERT_EQ(siterun::Run(o).Status, TDownloadEndStatus::CompleteAndWorking);
    // The path comes from the saved list, so this also shows that the list names the place where
    // the photo really lies.
    EXPECT_EQ(readIfAny(SavedList(o.Folder)->FindByURL(srv.Url("/img/photo.jpg"))->Destination),
              readIfAny(srv.www + "/img/photo.jpg"));
    EXPECT_TRUE(danglingLinks(o.Folder).empty());
}

TEST_F(DownloadRun, DriverPrintsTheOutcome) {
    siterun::TOptions o = Options("driven");
    std::unique_ptr<QProcess> child(Child(ChildArgs(o)));
    ASSERT_TRUE(child->waitForFinished(20000));
    const std::string printed = child->readAll().toStdString();
    EXPECT_EQ(child->exitCode(), 0) << printed;
    EXPECT_NE(printed.find("EndStatus: 1 CompleteAndWorking\n"), std::string::npos) << printed;
    // The list holds 11 entries although the copy has nine downloaded files, as some addresses
    // give no file of their own. The newline ends the number, so 110 would not pass.
    EXPECT_NE(printed.find("Files: 11\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("StartPage: " + o.Folder + "index.html\n"), std::string::npos) << printed;
}
