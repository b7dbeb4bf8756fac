// The download controller without a network: display texts, the run's records, the
// steps that decide what is picked and where a link leads, and runs that end before
// anything is fetched.
#include "vantrel/engine/run/Download.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/run/SiteRecords.h"
#include "vantrel/engine/run/SiteRun.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testfiles::readIfAny;

// Reaches the steps of a run one by one.
struct Probe : TDownload {
    using TDownload::CloseTimer;
    using TDownload::LookupLocalFile;
    using TDownload::NextFile;
    using TDownload::TDownload;
};

// Gives each test a temporary folder of its own and a site pointing into it. `root` ends in a
// slash, so paths are made by plain joining. The bookkeeping folder exists before the test body
// starts, so a test may write stored lists and logs there before any run.
struct Fixture : ::testing::Test {
    void SetUp() override {
        // Settings are static and outlive a test. Without this reset, a `Paralel` of 0 set by one
        // test would carry over into the next.
        Settings::ResetForTests();
        root = tmp.path().toStdString() + "/";
        site.SetDefaults();
        site.SetName("unit");
        site.SetURL("http://127.0.0.1:9/");
        site.SetFolder(root + "site/");
        fs::create_directories(root + "site/Vantrel");
    }
    // Waits for the finish event (right after the end without a view, 100 ms with one).
    bool WaitFinished(TDownload& d) {
        QEventLoop loop;
        bool finished = false;
        // This replaces any handler set earlier, so a test that watched for an early finish stops
        // watching once it waits here.
        d.SetOnFinished([&](TDownload*) {
            finished = true;
            loop.quit();
        });
        // Bounds the wait to 5 seconds: a run that never finishes gives false instead of hanging
        // the test. With `loop` as the context object, the shot is dropped when the loop goes out
        // of scope first.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        // A quit sent before `exec` has no effect, so a finish that has already come must skip the
        // loop, or the call would sit out the whole 5 seconds.
        if (!finished) loop.exec();
        return finished;
    }
    // Declared first, so it is destroyed last: the folder is removed only after `site` is gone.
    QTemporaryDir tmp;
    std::string root;
    TSite site{1};
};

}  // namespace

// The three texts follow different rules. Byte counts get at most two commas, counted from the
// right, and whatever stands before them stays in one piece. Speed is bytes by seconds by 1000,
// cut rather than rounded to one decimal: 99 bytes in 1 s is 0.099 and gives 0.0, and 246900 in 2
// s is 123.45 and gives 123.4. A total of 0 makes the percentage a question mark instead of a
// division by zero.
TEST(DownloadTexts, BytesSpeedAndPercent) {
    EXPECT_EQ(ByteCountText(0), "0");
    EXPECT_EQ(ByteCountText(999), "999");
    EXPECT_EQ(ByteCountText(1234), "1,234");
    EXPECT_EQ(ByteCountText(1234567), "1,234,567");
    EXPECT_EQ(ByteCountText(1234567890), "1234,567,890");
    // 5 * 2^32 is 21474836480, which a 32-bit count would lose.
    EXPECT_EQ(ByteCountText(int64_t(5) << 32), "21474,836,480") << "beyond 32 bits";
    EXPECT_EQ(SpeedText(500, 1), "0.5 Kb/s");
    EXPECT_EQ(SpeedText(12345, 1), "12.3 Kb/s");
    EXPECT_EQ(SpeedText(99, 1), "0.0 Kb/s");
    EXPECT_EQ(SpeedText(246900, 2), "123.4 Kb/s");
    EXPECT_EQ(PercentText(50, 200), "25%");
    EXPECT_EQ(PercentText(200, 200), "100%");
    EXPECT_EQ(PercentText(5, 0), "?");
    EXPECT_STREQ(DownloadEndStatusName(TDownloadEndStatus::AbortedNOTWorking), "AbortedNOTWorking");
    // The Running value has no name of its own, so code that prints the name gets an empty text
    // for it.
    EXPECT_STREQ(DownloadEndStatusName(TDownloadEndStatus::Running), "");
}

TEST_F(Fixture, NoWorkersEndsAtOnceWithoutTouchingTheList) {
    // With no workers allowed the run is over before `StartSite` returns, which lets the test look
    // at the end of a run without a network.
    Settings::Paralel = 0;
    Probe d;
    d.StartSite(&site, TSiteAction::Strip);
    EXPECT_FALSE(d.Running);
    // This end books no status of its own: `Running` the flag is false while `EndStatus` still
    // holds the value of the same name. The two must be read separately.
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::Running);
    ASSERT_TRUE(WaitFinished(d));
    d.Pause();  // what the owner does next
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::Running);
    // A run that did no work must not leave a list behind, since a later run would take it for the
    // site's stored state.
    EXPECT_FALSE(fs::exists(root + "site/Vantrel/FileList.dat"));
    EXPECT_EQ(d.ButtonCaption(), "OK");
}

TEST_F(Fixture, FinishComesFromTheLoopAtOnceHeadlessAndAfterTheCloseDelayWithAView) {
    Settings::Paralel = 0;
    for (const bool withView : {false, true}) {
        SCOPED_TRACE(withView ? "with a view" : "headless");
        // Declared ahead of the controller, which keeps a pointer to it, so that the view is
        // destroyed after it.
        TDownloadView view;
        Probe d(withView ? &view : nullptr);
        bool finishedEarly = false;
        // Serves only to catch a finish raised from inside `StartSite`; `WaitFinished` puts its
        // own handler in this place afterwards.
        d.SetOnFinished([&](TDownload*) { finishedEarly = true; });
        d.StartSite(&site, TSiteAction::Strip);
        EXPECT_FALSE(finishedEarly) << "never inside the call that ends the run";
        EXPECT_FALSE(d.Running);
        EXPECT_EQ(d.ButtonCaption(), "OK");
        // No fixed tick stands between the end of a headless run and its finish.
        EXPECT_EQ(d.CloseTimer->interval(), withView ? TDownload::kCloseDelayMs : 0);
        // The finish comes from a timer, so it needs a turning event loop even when the interval
        // is 0.
        ASSERT_TRUE(WaitFinished(d));
        d.Pause();
    }
}

// Here the worker count is left at its reset value, so it is the action alone that ends the run
// before anything is fetched. The stored list must come through unchanged, which is checked by
// comparing the whole file before and after.
TEST_F(Fixture, ActionNoneLogsAndKeepsTheStoredList) {
    TFileList stored;
    // The list is saved under the `.cfg` name, while the comparison reads `FileList.dat`.
    stored.Add("http://127.0.0.1:9/", root + "site/index.html", 0, 0, 0, -1, 0);
    stored.SaveToFile(root + "site/Vantrel/FileList.cfg");
    const std::string before = readIfAny(root + "site/Vantrel/FileList.dat");
    Probe d;
    d.StartSite(&site, TSiteAction::None);
    ASSERT_TRUE(WaitFinished(d));
    d.Pause();
    EXPECT_EQ(d.EndStatus, TDownloadEndStatus::Running);
    EXPECT_NE(readIfAny(root + "site/Vantrel/Strip.log")
                  .find("\r\n**************Unknown SiteAction: FormCreate***********\r\n"),
              std::string::npos);
    EXPECT_EQ(readIfAny(root + "site/Vantrel/FileList.dat"), before);
}

// The run header prints a limit switched off at 0 as the site file holds it, never the
// number that stands for it in memory.
TEST_F(Fixture, RunHeaderPrintsLimitsSwitchedOffAtZeroAsSwitchedOff) {
    Settings::Paralel = 0;
    // The flag says whether the limit is on. A limit switched off is written with a minus sign,
    // and since a plain integer 0 cannot carry one, the pair (0, false) needs a form of its own in
    // memory and must still print as -0.
    site.SetMaxFileSize(TSite::Limit(0, false));
    site.SetPrimaryDepth(TSite::Limit(0, false));
    // A nonzero limit needs no such form: -3 is switched off and keeps its number, and 5 is
    // switched on.
    site.SetServerDepth(-3);
    site.SetOtherDepth(5);
    Probe d;
    d.StartSite(&site, TSiteAction::Strip);
    ASSERT_TRUE(WaitFinished(d));
    d.Pause();
    const std::string log = readIfAny(root + "site/Vantrel/Strip.log");
    EXPECT_NE(log.find("\r\nMaxFileSize=-0\r\nPrimaryOnlySubs=True\r\nPrimaryDepth=-0\r\n"
                       "SertverDepth=-3\r\nOtherDepth=5\r\n"),
              std::string::npos)
        << log;
    // The number is 2^31, the size of the smallest 32-bit integer. It is searched for without a
    // sign, so it would be found anywhere in the log in either form.
    EXPECT_EQ(log.find("2147483648"), std::string::npos) << log;
}

// Sites that cannot be run end at the window's show event with their own code and a text
// that names the reason; the window shows it also when the site has no log to take it.
TEST_F(Fixture, RefusedSitesEndBeforeAnythingIsTouched) {
    struct Row {
        const char* name;
        // Breaks one thing in a site that is otherwise ready to run, so the refusal can have only
        // that cause.
        std::function<void(TSite&)> spoil;
        const char* why;
    } rows[] = {
        {"filter that does not compile",
         [](TSite& s) {
             // Anything the compile throws is swallowed here, because the refusal under test has
             // to come from the run, which meets the site in the state the failed compile left it
             // in.
             s.SetAdvancedFiltering(true);
             s.SetAdvancedExpression("1 and (");
             try {
                 s.CompileFilterExpression();
             } catch (const std::exception&) {
             }
         },
         "filter expression does not compile"},
        {"no folder", [](TSite& s) { s.SetFolder(""); }, "no local folder"},
        {"relative folder", [](TSite& s) { s.SetFolder("refused-relative/site/"); },
         "not an absolute path: refused-relative/site/"},
    };
    // Returning true from `ShowWindow` makes the controller wait, and the test then plays the show
    // event itself by calling `FormShow`. Messages and info lines are kept apart so that each can
    // be checked for the reason.
    struct Window : TDownloadView {
        bool ShowWindow() override { return true; }  // the show event comes later
        void SetMessage(const std::string& t) override { message = t; }
        void AddInfoLine(const std::string& l) override { info.push_back(l); }
        std::string message;
        std::vector<std::string> info;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new site for each row, as `spoil` changes it for good.
        TSite s(2);
        s.SetDefaults();
        s.SetURL("http://127.0.0.1:9/");
        s.SetFolder(root + "refused/");
        row.spoil(s);
        Window window;
        Probe d;
        d.SetView(&window);
        d.StartSite(&s, TSiteAction::Strip);
        // `StartSite` has only asked for the window so far. The check of the site belongs to
        // `FormShow`, when there is a window that can show the reason.
        EXPECT_TRUE(d.Running) << "nothing happens before the show event";
        d.FormShow();
        EXPECT_FALSE(d.Running);
        // Unlike a run without workers, a refusal does book a status, so the two ends can be told
        // apart.
        EXPECT_EQ(d.EndStatus, TDownloadEndStatus::NotStarted);
        EXPECT_EQ(d.EndCode, kEndCodeRefused);
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(d.EndMessage.rfind("Site refused: ", 0), 0u) << d.EndMessage;
        EXPECT_NE(d.EndMessage.find(row.why), std::string::npos) << d.EndMessage;
        EXPECT_EQ(window.message, d.EndMessage);
        // The reason must appear as an info line exactly once, not once for the window and again
        // for the log.
        EXPECT_EQ(std::count(window.info.begin(), window.info.end(), d.EndMessage), 1);
        EXPECT_EQ(d.FileList->Count(), 0);
        ASSERT_TRUE(WaitFinished(d));
        d.Pause();
        // The owner's `Pause` after the finish must not turn the refusal into another status.
        EXPECT_EQ(d.EndStatus, TDownloadEndStatus::NotStarted);
        d.SetView(nullptr);
        EXPECT_FALSE(fs::exists(root + "refused/Vantrel/FileList.dat"));
        // A relative name would be resolved against the current directory, so that is where a
        // folder made by mistake would turn up.
        EXPECT_FALSE(fs::exists("refused-relative"));
    }
}

// `WriteLogLine` is called on a controller that only has its site set, without a run. For a share
// or a relative folder the line is dropped and not counted, and no log appears under that name.
TEST_F(Fixture, LogIsWrittenOnlyForALocalFolder) {
    for (const char* folder : {"//server/share/site/", "relative/site/"}) {
        SCOPED_TRACE(folder);
        site.SetFolder(folder);
        Probe d;
        d.Site = &site;
        d.WriteLogLine("a line");
        EXPECT_EQ(d.LogLineCount(), 0);
        EXPECT_FALSE(fs::exists(std::string(folder) + "Vantrel/Strip.log"));
    }
    site.SetFolder(root + "site/");
    Probe d;
    d.Site = &site;
    d.WriteLogLine("a line");
    // Switching logging off affects later lines only: the first stays in the file and the count
    // stays at 1.
    d.SetLogging(false);
    d.WriteLogLine("not this one");
    EXPECT_EQ(d.LogLineCount(), 1);
    EXPECT_EQ(readIfAny(root + "site/Vantrel/Strip.log"), "a line\r\n");
}

// Each line is on disk as it is written; a bookkeeping folder removed during a run is
// made again by the next line, and a removed log starts anew.
TEST_F(Fixture, LogAndRecoverLinesMakeTheirFolderAgain) {
    TSiteRecords records(root + "site/");
    const std::string book = root + "site/Vantrel/";
    ASSERT_TRUE(records.AppendLog("one"));
    records.AppendRecover("http://h/a", "/c/a");
    EXPECT_EQ(readIfAny(book + "Strip.log"), "one\r\n");
    // The log was already open when its folder went away. Writing on to the old file would succeed
    // and yet lose the line, so the next append has to see that the name is gone.
    fs::remove_all(book);
    ASSERT_TRUE(records.AppendLog("two"));
    records.AppendRecover("http://h/b", "/c/b");
    records.AppendRecover("http://h/c", "/c/c");
    EXPECT_EQ(readIfAny(book + "Strip.log"), "two\r\n");
    EXPECT_EQ(readIfAny(book + "Recover.log"), "http://h/b\r\n/c/b\r\nhttp://h/c\r\n/c/c\r\n");
    // This time the folder stays and only the log goes, which is a separate case from the one
    // above.
    fs::remove(book + "Strip.log");
    ASSERT_TRUE(records.AppendLog("three"));
    EXPECT_EQ(readIfAny(book + "Strip.log"), "three\r\n");
}

// The reply's type rides on the address line; a log written without it reads as before.
TEST_F(Fixture, RecoverPairsCarryTheReplysTypeAndOldLogsStillRead) {
    TSiteRecords records(root + "site/");
    const std::string book = root + "site/Vantrel/";
    // A pair takes two lines: the address, with a tab and the type if one is given, and then the
    // destination. A pair without a type has no tab at all, which is the older form.
    records.AppendRecover("http://h/s.css?1", "/c/s.css.1.html", "text/css; charset=utf-8");
    records.AppendRecover("http://h/a", "/c/a");
    EXPECT_EQ(readIfAny(book + "Recover.log"),
              "http://h/s.css?1\ttext/css; charset=utf-8\r\n/c/s.css.1.html\r\nhttp://h/a\r\n/c/a\r\n");
    // Pairs come back in the order they were written, so the indexes below match the two calls.
    const std::vector<TRecoverPair> pairs = records.RecoverPairs();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].Address, "http://h/s.css?1");
    EXPECT_EQ(pairs[0].Destination, "/c/s.css.1.html");
    EXPECT_EQ(pairs[0].Type, "text/css; charset=utf-8");
    EXPECT_EQ(pairs[1].Address, "http://h/a");
    EXPECT_EQ(pairs[1].Type, "");
}

// The rest of what the reply said rides on the address line too, so that a list made
// from the log after a kill books the copy's date, length and status; a field missing or
// unreadable stays "not told".
struct RecoverLineRow {
    const char* name;
    const char* line;
    const char* type;
    double date;
    int32_t size, code;
    const char* reason;
};

class RecoverLine : public Fixture, public ::testing::WithParamInterface<RecoverLineRow> {};

TEST_P(RecoverLine, ReadsAsWritten) {
    const RecoverLineRow& row = GetParam();
    const std::string book = root + "site/Vantrel/";
    fs::create_directories(book);
    // The file is written directly, not through `AppendRecover`, so that lines which the writer
    // would not produce can be read too.
    ASSERT_TRUE(plat::AtomicWriteFile(book + "Recover.log", std::string(row.line) + "\r\n/c/a\r\n"));
    const std::vector<TRecoverPair> pairs = TSiteRecords(root + "site/").RecoverPairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].Address, "http://h/a");
    EXPECT_EQ(pairs[0].Type, row.type);
    EXPECT_EQ(pairs[0].Date, row.date);
    EXPECT_EQ(pairs[0].Size, row.size);
    EXPECT_EQ(pairs[0].StatusCode, row.code);
    EXPECT_EQ(pairs[0].Reason, row.reason);
}

// Fields are taken by position. In EmptyLength two tabs in a row leave the length at -1, while 200
// and OK still land in their own places. In Unreadable the words for date and length fall back to
// 0 and -1, a code of -3 is refused and becomes 0, and the type before them is still kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, RecoverLine,
    ::testing::Values(RecoverLineRow{"Whole", "http://h/a\ttext/css\t45000.25\t120\t200\tOK", "text/css",
                                     45000.25, 120, 200, "OK"},
                      RecoverLineRow{"TypeOnly", "http://h/a\ttext/css", "text/css", 0, -1, 0, ""},
                      RecoverLineRow{"Bare", "http://h/a", "", 0, -1, 0, ""},
                      RecoverLineRow{"EmptyLength", "http://h/a\ttext/html\t45000\t\t200\tOK", "text/html",
                                     45000, -1, 200, "OK"},
                      RecoverLineRow{"Unreadable", "http://h/a\tx\tsoon\tbig\t-3", "x", 0, -1, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fixture, RecoverLineWritesWhatTheReplySaid) {
    TSiteRecords records(root + "site/");
    TRecoveredReply reply;
    reply.Type = "text/html";
    reply.Date = 45000.25;
    // A length of 0 is an answer and must be written as 0; only -1 means the reply gave no length.
    reply.Size = 0;
    reply.StatusCode = 200;
    // A tab inside the reason would read as a field separator, so the writer turns it into a
    // space. The text therefore comes back as "OK fine", not as it was given.
    reply.Reason = "OK\tfine";
    records.AppendRecover("http://h/a", "/c/a", reply);
    EXPECT_EQ(readIfAny(root + "site/Vantrel/Recover.log"),
              "http://h/a\ttext/html\t45000.25\t0\t200\tOK fine\r\n/c/a\r\n");
    const TRecoverPair back = records.RecoverPairs().at(0);
    EXPECT_EQ(back.Date, 45000.25);
    EXPECT_EQ(back.Size, 0);
    EXPECT_EQ(back.Reason, "OK fine");
}

TEST_F(Fixture, LogLinesGoToTheFileUnderItsNameWhenItWasReplaced) {
    TSiteRecords records(root + "site/");
    const std::string log = root + "site/Vantrel/Strip.log";
    ASSERT_TRUE(records.AppendLog("one"));
    ASSERT_TRUE(records.AppendLog("two"));
    EXPECT_EQ(readIfAny(log), "one\r\ntwo\r\n");
    // Puts other content under the log's name while `records` has already been writing to it. The
    // next line must follow that content, not go to the file that had the name before.
    ASSERT_TRUE(plat::AtomicWriteFile(log, "replaced\r\n"));
    ASSERT_TRUE(records.AppendLog("three"));
    EXPECT_EQ(readIfAny(log), "replaced\r\nthree\r\n");
    // A copy writes through a descriptor of its own, to the same file.
    TSiteRecords copy = records;
    ASSERT_TRUE(copy.AppendLog("four"));
    // The copy has made the file longer in the meantime. The line must go to the present end of
    // the file; a position remembered from "three" would overwrite "four".
    ASSERT_TRUE(records.AppendLog("five"));
    EXPECT_EQ(readIfAny(log), "replaced\r\nthree\r\nfour\r\nfive\r\n");
}

// Each run takes two lines, the start time and the number of the action, 0 for Strip and 1 for
// Update. An update is put in front of the existing entries. Before the file is changed its old
// content goes to the `$$$` file, which holds one version back and no more.
TEST_F(Fixture, RunHistoryGrowsNewestFirstAndKeepsThePreviousVersion) {
    Probe d;
    d.Site = &site;
    const std::string h = root + "site/Vantrel/StripList.dat", t = root + "site/Vantrel/StripList.$$$";
    d.StartTime = 46000.25;
    d.Action = TSiteAction::Strip;
    d.WriteStripList();
    EXPECT_EQ(readIfAny(h), "46000.25\r\n0\r\n");
    // The first write has no earlier version to keep, so no `$$$` file may appear.
    EXPECT_FALSE(fs::exists(t));

    d.StartTime = 46001.5;
    d.Action = TSiteAction::Update;
    d.WriteStripList();
    EXPECT_EQ(readIfAny(h), "46001.5\r\n1\r\n46000.25\r\n0\r\n");
    EXPECT_EQ(readIfAny(t), "46000.25\r\n0\r\n");

    // A new strip starts the history over.
    d.StartTime = 46002;
    d.Action = TSiteAction::Strip;
    d.WriteStripList();
    EXPECT_EQ(readIfAny(h), "46002\r\n0\r\n");
    // The history was cut down to one entry, but the version before it, with both runs, can still
    // be read here.
    EXPECT_EQ(readIfAny(t), "46001.5\r\n1\r\n46000.25\r\n0\r\n");
}

struct TwinRow {
    const char* name;
    const char* file;
    const char* twin;
    bool keepTemp;
};

class IndexTwins : public Fixture, public ::testing::WithParamInterface<TwinRow> {};

// A page saved under one of the two index names must also exist under the other with the same
// content, whichever name came first. `ParseFile` is called directly, so the test sets up what it
// needs: the site, both roots of the rewriter, a list entry and the fetched page.
TEST_P(IndexTwins, PageIsWrittenUnderBothIndexNames) {
    const TwinRow& row = GetParam();
    const std::string folder = root + "site/";
    Probe d;
    d.Site = &site;
    d.DontDeleteTempFiles = row.keepTemp;
    d.Rewriter->SetLocalRoot(folder);
    d.Rewriter->SetRemoteRoot("http://127.0.0.1:9/");
    const std::string dest = folder + row.file;
    // The index is handed to `ParseFile` below, which ties the page to this entry.
    const int i = d.FileList->Add(std::string("http://127.0.0.1:9/") + row.file, dest, 0, 0, 0, -1, 0);
    d.FileList->GetEntry(i)->FileType = "text/html";
    // The fetched page waits under the `.temp` name. Parsing in write mode reads it there and puts
    // the result under the final name.
    ASSERT_TRUE(plat::AtomicWriteFile(dest + ".temp", "<html><body><p>Home</p></body></html>"));
    d.ParseFile(dest, "http://127.0.0.1:9/", TStripParser::ModeWrite, i);
    EXPECT_NE(readIfAny(dest).find("Home"), std::string::npos);
    // The check above has shown that the page is not empty, so two missing files cannot pass as
    // equal.
    EXPECT_EQ(readIfAny(folder + row.twin), readIfAny(dest));
    EXPECT_EQ(fs::exists(dest + ".temp"), row.keepTemp);
}

INSTANTIATE_TEST_SUITE_P(Rows, IndexTwins,
                         ::testing::Values(TwinRow{"Html", "index.html", "index.htm", false},
                                           TwinRow{"HtmKeepingTemp", "index.htm", "index.html", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fixture, LocalLookupFollowsRedirectsAndStopsOnACycle) {
    Probe d;
    d.Site = &site;
    const std::string f = root + "site/";
    // Adds an entry and sets its state by hand. Redirect targets are list indexes, so the numbers
    // passed below depend on the order of the calls.
    auto add = [&](const std::string& path, TFileStatus s, int redirect) {
        const int i = d.FileList->Add("http://127.0.0.1:9/" + path, f + path, 0, 0, 0, -1, 0);
        TFileData* e = d.FileList->GetEntry(i);
        e->Status = s;
        e->RedirectsTo = redirect;
        e->FileType = "text/html";
        return i;
    };
    // The first two entries are both Success and still lead nowhere: a redirect is followed
    // whatever the status of the entry that holds it, and only the entry at the end of the chain
    // counts. That is also why the aborted `old.html` is found as `new.html`.
    add("a.html", TFileStatus::Success, 1);  // 0 -> 1 -> 0
    add("b.html", TFileStatus::Success, 0);
    add("old.html", TFileStatus::Aborted, 3);  // 2 -> 3
    add("new.html", TFileStatus::Success, -1);
    add("self.html", TFileStatus::Aborted, 4);
    add("gone.html", TFileStatus::Failed, -1);

    struct {
        const char* link;
        bool downloaded;
        std::string local;
    } rows[] = {
        {"http://127.0.0.1:9/a.html", false, ""},
        {"http://127.0.0.1:9/old.html", true, f + "new.html"},
        {"http://127.0.0.1:9/new.html#top", true, f + "new.html"},
        {"http://127.0.0.1:9/self.html", false, ""},
        {"http://127.0.0.1:9/gone.html", false, ""},
        {"http://127.0.0.1:9/unknown.html", false, ""},
        {"file:///tmp/x.html", true, "file:///tmp/x.html"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link);
        // Both results start out wrong on purpose, so a lookup that leaves one of them unset on a
        // miss fails the test.
        std::string local = "stale";
        bool downloaded = !row.downloaded;
        d.LookupLocalFile(row.link, local, downloaded);
        EXPECT_EQ(downloaded, row.downloaded);
        EXPECT_EQ(local, row.local);
    }
}

// The list on disk is input that may name any path. An update must keep the entries but give new
// local names to those that leave the folder, by an absolute path or by `..`, and to those that
// would overwrite the bookkeeping files.
TEST_F(Fixture, StoredLocalNamesNeverLeadOutOfTheSiteFolder) {
    Settings::Paralel = 0;
    const std::string folder = root + "site/";
    TFileList stored;
    stored.Add("http://127.0.0.1:9/", folder + "index.html", 0, 0, 0, -1, 0);
    stored.Add("http://127.0.0.1:9/a.html", "/etc/a.html", 0, 0, 0, 0, 0);
    stored.Add("http://127.0.0.1:9/b.html", folder + "../b.html", 0, 0, 0, 0, 0);
    stored.Add("http://127.0.0.1:9/c.html", folder + "Vantrel/FileList.dat", 0, 0, 0, 0, 0);
    stored.SaveToFile(folder + "Vantrel/FileList.cfg");
    Probe d;
    d.StartSite(&site, TSiteAction::Update);
    ASSERT_EQ(d.FileList->Count(), 4);
    // A good name must stay as it is, or an update would lose track of copies already on disk.
    EXPECT_EQ(d.FileList->GetEntry(0)->Destination, folder + "index.html");
    for (int i = 1; i < 4; ++i) {
        const std::string& dest = d.FileList->GetEntry(i)->Destination;
        SCOPED_TRACE(dest);
        EXPECT_EQ(dest.rfind(folder, 0), 0u);
        // The prefix check alone is not enough: `../b.html` joined to the folder also begins with
        // the folder.
        EXPECT_EQ(dest.find(".."), std::string::npos);
        EXPECT_NE(dest.rfind(folder + "Vantrel/", 0), 0u);
    }
}

// What the command-line copier prints, whole: the optional parts only when they are there.
TEST(SiteRunOutcome, TextNamesEveryFieldOnItsOwnLine) {
    siterun::TResult r;
    r.Status = TDownloadEndStatus::CompleteAndWorking;
    r.EndCode = -2;
    r.Entries = 3;
    r.Downloaded = 2;
    r.FetchedThisRun = 1;
    // Larger than 32 bits can hold, and printed without the commas of the window's byte count.
    r.Bytes = 5000000000LL;
    r.StartPage = "/c/index.html";
    EXPECT_EQ(siterun::OutcomeText(r),
              std::string("EndStatus: ") + std::to_string(int(r.Status)) + " CompleteAndWorking\n" +
                  "EndCode: -2\nFiles: 3\nDownloaded: 2\nFetched: 1\nBytes: 5000000000\n"
                  "StartPage: /c/index.html\n");
    r.EndMessage = "stopped";
    r.StartPageFailure = "NotFound 404 Not Found";
    const std::string text = siterun::OutcomeText(r);
    EXPECT_NE(text.find("\nEndCode: -2 stopped\n"), std::string::npos) << text;
    // "Start page failed" has a space, so the last "StartPage:" is the path line. Taking the rest
    // of the text from there also shows that nothing follows the failure.
    EXPECT_EQ(text.substr(text.rfind("StartPage:")),
              "StartPage: /c/index.html\nStart page failed: NotFound 404 Not Found\n");
}
