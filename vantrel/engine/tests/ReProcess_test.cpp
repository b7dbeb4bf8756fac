#include "vantrel/engine/run/ReProcess.h"

#include "platform/core/Paths.h"
#include "tests/support/NoFileRights.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Site.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testfiles::readAll;
using testfiles::writeAll;

bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// Records what a run shows; hooks let a test act at a given point of the run.
struct RecordingOwner : TReProcessOwner {
    std::vector<int> phases;
    std::vector<std::string> errors;
    std::function<void(TReProcess&)> onProgress;
    bool activeDuringRun = false;
    void ShowPhase(TReProcess& run) override { phases.push_back(run.Phase); }
    void ShowProgress(TReProcess& run) override {
        activeDuringRun = run.Site && run.Site->Active;
        if (onProgress) onProgress(run);
    }
    void ShowError(const std::string& text) override { errors.push_back(text); }
};

// A site at http://h/d/ in a temporary folder, with a stored file list made from the
// pages given to List().
class SiteFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        folder = root + "/site/";
        fs::create_directories(folder);
        site.SetFolder(folder);
        site.SetURL("http://h/d/index.html");
        site.SetName("Fixture");
    }

    std::string Path(const std::string& rel) const { return folder + rel; }
    void Page(const std::string& rel, const std::string& html) { writeAll(Path(rel), html); }

    // Adds a downloaded entry for the local file rel at http://h/d/rel.
    void List(const std::string& rel, const std::string& type = "text/html") {
        int n = list.Add("http://h/d/" + rel, Path(rel), 0, 0, 0, -1, 0);
        TFileData* e = list.GetEntry(n);
        e->Status = TFileStatus::Success;
        e->HasFile = true;
        e->FileType = type;
    }
    void SaveList() {
        fs::create_directories(Path("Vantrel"));
        list.SaveToFile(Path("Vantrel/FileList.cfg"));
    }

    std::unique_ptr<TFileList> LoadList() {
        auto l = std::make_unique<TFileList>();
        l->LoadFromFile(Path("Vantrel/FileList.cfg"));
        return l;
    }

    // A re-parse, then a repair, each leaving the file rel as bytes; the repair finds nothing
    // new and the list keeps its entries.
    void ExpectLaterPassesKeep(const std::string& rel, const std::string& bytes, int entries) {
        TReProcess reparse(&owner);
        reparse.ReParseSite(site);
        EXPECT_EQ(readAll(Path(rel)), bytes);

        TReProcess repair(&owner);
        repair.RepairSite(site);
        EXPECT_EQ(readAll(Path(rel)), bytes);
        EXPECT_EQ(repair.NewFiles, 0);
        EXPECT_EQ(LoadList()->Count(), entries);
    }

    QTemporaryDir dir;
    std::string root, folder;
    TSite site{1};
    TFileList list;
    RecordingOwner owner;
};

const std::string kLinkToB = "<html><body><a href=\"http://h/d/b.html\">b</a></body></html>";
const std::string kLinkToBLocal = "<html><body><a href=\"b.html\">b</a></body></html>";

// ---------------------------------------------------------------------------
// Address of a found file

struct PathCase {
    const char* name;
    const char* path;
    const char* expected;
};

class PathToUrl : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathToUrl, MapsFoundFile) {
    const PathCase& c = GetParam();
    EXPECT_EQ(TReProcess::PathToURL(c.path, "/s/", "http://h/d/"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PathToUrl,
                         ::testing::ValuesIn(std::vector<PathCase>{
                             {"TopLevelPage", "/s/index.html", "http://h/d/index.html"},
                             {"SubFolder", "/s/sub/x.html", "http://h/d/sub/x.html"},
                             {"ComFolderIsServer", "/s/www.x.com/x.html", "http://www.x.com/x.html"},
                             {"ComFolderAnyCase", "/s/WWW.X.COM/a/b.gif", "http://WWW.X.COM/a/b.gif"},
                             {"CountryFolderIsServer", "/s/host.uk/p.html", "http://host.uk/p.html"},
                             {"OrgFolderIsServer", "/s/w3.org/p.html", "http://w3.org/p.html"},
                             {"TopLevelScriptIsFile", "/s/app.js", "http://h/d/app.js"},
                             {"TopLevelComFileIsFile", "/s/readme.com", "http://h/d/readme.com"},
                             {"FolderWithLongExtension", "/s/a.info/p.html", "http://h/d/a.info/p.html"},
                             {"FolderWithoutDot", "/s/images/a.gif", "http://h/d/images/a.gif"},
                             {"FolderLetterCaseIgnored", "/S/x.html", "http://h/d/x.html"},
                             {"OutsideFolder", "/other/x.html", ""},
                             {"SiblingWithSamePrefix", "/sx/x.html", ""},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PathToUrlFolder, SiteFolderWithoutSlash) {
    EXPECT_EQ(TReProcess::PathToURL("/s/x.html", "/s", "http://h/"), "http://h/x.html");
    EXPECT_EQ(TReProcess::PathToURL("/sx/x.html", "/s", "http://h/"), "");
}

struct CounterCase {
    const char* name;
    const char* path;
    const char* expected;
};

class NameCounter : public ::testing::TestWithParam<CounterCase> {
  protected:
    // The image rows need the types of extensions.
    void SetUp() override { UFileTypes::Init(); }
    void TearDown() override { UFileTypes::Done(); }
};

TEST_P(NameCounter, Strips) { EXPECT_EQ(TReProcess::StripNameCounter(GetParam().path), GetParam().expected); }

// Only what admission and the final name add is taken back; a name of the server's own with
// two dots or a version number keeps them, or its update asks for an address the server
// does not have.
INSTANTIATE_TEST_SUITE_P(Table, NameCounter,
                         ::testing::ValuesIn(std::vector<CounterCase>{
                             {"QueryCounterAfterExtension", "/s/list.asp.7.html", "/s/list.asp"},
                             {"QueryCounterOfTheType", "/s/theme.css.2.css", "/s/theme.css"},
                             {"QueryCounterAfterPage", "/s/page.html.3.html", "/s/page.html"},
                             {"QueryCounterOfAnotherType", "/s/theme.css.2.js", "/s/theme.css.2.js"},
                             {"CounterWithNothingBeside", "/s/page.3.html", "/s/page.3.html"},
                             {"VersionPage", "/s/whatsnew/2.0.html", "/s/whatsnew/2.0.html"},
                             {"VersionPageTwoDigits", "/s/whatsnew/3.11.html", "/s/whatsnew/3.11.html"},
                             {"VersionedScript", "/s/jquery-3.6.0.js", "/s/jquery-3.6.0.js"},
                             {"TwoDots", "/s/a.b.html", "/s/a.b.html"},
                             {"ModulePage", "/s/library/collections.abc.html",
                              "/s/library/collections.abc.html"},
                             {"SourceText", "/s/_sources/about.rst.txt", "/s/_sources/about.rst.txt"},
                             {"ServerPageGivenHtml", "/s/page.asp.html", "/s/page.asp"},
                             {"PhpPageGivenHtml", "/s/x.php.html", "/s/x.php"},
                             {"JpegGivenItsExtension", "/s/photo.jpeg.jpg", "/s/photo.jpeg"},
                             {"OneDot", "/s/page.html", "/s/page.html"},
                             {"NoDot", "/s/README", "/s/README"},
                             {"TempFirst", "/s/list.asp.7.html.temp", "/s/list.asp"},
                             {"TempAnyCase", "/s/page.html.TEMP", "/s/page.html"},
                             {"DotsInFolderOnly", "/s/v1.2/page.html", "/s/v1.2/page.html"},
                             {"CounterDotsInFolder", "/s/v1.2/page.3.html", "/s/v1.2/page.3.html"},
                             {"EmptyBetweenDots", "/s/a..html", "/s/a..html"},
                         }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhaseText, EveryPhase) {
    EXPECT_STREQ(TReProcess::PhaseText(1), "Reading file list");
    EXPECT_STREQ(TReProcess::PhaseText(2), "Reading recovery information");
    EXPECT_STREQ(TReProcess::PhaseText(3), "Finding files");
    EXPECT_STREQ(TReProcess::PhaseText(4), "Re-Parsing");
    EXPECT_STREQ(TReProcess::PhaseText(5), "Finding new files");
    EXPECT_STREQ(TReProcess::PhaseText(6), "");
}

// ---------------------------------------------------------------------------
// Re-parse

TEST_F(SiteFixture, ReParseRewritesEveryPageAndLogsThem) {
    Page("a.html", kLinkToB);
    Page("b.html",
         "<html><a href=\"http://h/d/a.html\">a</a> <a href=\"http://elsewhere/x.html\">x</a></html>");
    writeAll(Path("Vantrel/Strip.log"), "old run\r\n");
    List("a.html");
    List("b.html");
    SaveList();

    TReProcess run(&owner);
    run.ReParseSite(site);

    EXPECT_EQ(readAll(Path("a.html")), kLinkToBLocal);
    EXPECT_EQ(readAll(Path("b.html")),
              "<html><a href=\"a.html\">a</a> <a href=\"http://elsewhere/x.html\">x</a></html>");
    EXPECT_EQ(readAll(Path("Vantrel/Strip.log")),
              "Reparse\r\nFile: " + Path("a.html") + "\r\nFile: " + Path("b.html") + "\r\n");
    EXPECT_FALSE(exists(Path("a.html.temp")));
    EXPECT_FALSE(exists(Path("b.html.temp")));
    EXPECT_EQ(owner.phases, (std::vector<int>{1, 4}));
    EXPECT_TRUE(owner.activeDuringRun);
    EXPECT_FALSE(site.Active);
    EXPECT_TRUE(owner.errors.empty());
    EXPECT_TRUE(exists(Path("Vantrel/FileList.dat")));
}

TEST_F(SiteFixture, StaleTempIsNeitherReadNorRemoved) {
    // An interrupted earlier run left a ".temp" that nothing marked: the page's current
    // bytes are the input, and the old copy stays where it is.
    const std::string current = "<html><body><p>current</p></body></html>";
    const std::string stale = "<html><body><p>stale</p>" + kLinkToB + "</body></html>";
    Page("a.html", current);
    Page("a.html.temp", stale);
    List("a.html");
    SaveList();

    TReProcess run(&owner);
    run.ReParseSite(site);

    EXPECT_EQ(readAll(Path("a.html")), current);
    EXPECT_EQ(readAll(Path("a.html.temp")), stale);
}

TEST_F(SiteFixture, IndexHtmCopyIsRewrittenAsLocalPage) {
    Page("index.html", "<a href=\"http://h/d/b.html\">b</a>");
    Page("index.htm", "<a href=\"b.html\">b</a><img src=\"pics/x.gif\">");
    Page("b.html", "b");
    List("index.html");
    List("b.html");
    SaveList();

    TReProcess run(&owner);
    run.ReParseSite(site);

    EXPECT_EQ(readAll(Path("index.html")), "<a href=\"b.html\">b</a>");
    // Its links resolve against its own local path, so they stay relative.
    EXPECT_EQ(readAll(Path("index.htm")), "<a href=\"b.html\">b</a><img src=\"pics/x.gif\">");
}

TEST_F(SiteFixture, LinksToFilesNotOnDiskStayOnTheWeb) {
    // A failed or waiting entry has no local copy: linking it locally would give a dead link.
    Page("a.html", "<a href=\"http://h/d/failed.html\">f</a><a href=\"http://h/d/waiting.html\">w</a>");
    List("a.html");
    List("failed.html");
    list.GetEntry(1)->Status = TFileStatus::Failed;
    list.Add("http://h/d/waiting.html", Path("waiting.html"), 1, 0, 0, 0, 0);
    SaveList();

    TReProcess run(&owner);
    run.ReParseSite(site);

    EXPECT_EQ(readAll(Path("a.html")),
              "<a href=\"http://h/d/failed.html\">f</a><a href=\"http://h/d/waiting.html\">w</a>");
}

// A rewritten page names renamed files of the copy (query names, new extensions, escaped
// and shortened names) by their local names; read against the page's web address they
// name nothing on the server. A second rewrite keeps them local, also in a folder whose
// local name differs from its web name.
TEST_F(SiteFixture, ReParseKeepsLinksToRenamedLocalFiles) {
    const std::string page =
        "<link rel=\"stylesheet\" href=\"../_static/theme.css.2.css\">"
        "<a href=\"../CASE.HTML.html\">c</a><a href=\"q.asp.3.html\">q</a>"
        "<a href=\"../caf$C3$A9.html#top\">e</a><a href=\"with%20blank.html\">b</a>";
    Page("dir$C3$A9/p.html", page);
    Page("_static/theme.css.2.css", "body {}");
    Page("CASE.HTML.html", "c");
    Page("dir$C3$A9/q.asp.3.html", "q");
    Page("caf$C3$A9.html", "e");
    Page("dir$C3$A9/with blank.html", "b");
    auto add = [&](const std::string& url, const std::string& rel, const std::string& type) {
        int n = list.Add(url, Path(rel), 0, 0, 0, -1, 0);
        TFileData* e = list.GetEntry(n);
        e->Status = TFileStatus::Success;
        e->HasFile = true;
        e->FileType = type;
    };
    add("http://h/d/dir%C3%A9/p.html", "dir$C3$A9/p.html", "text/html");
    add("http://h/d/_static/theme.css?2022.1", "_static/theme.css.2.css", "text/css");
    add("http://h/d/CASE.HTML", "CASE.HTML.html", "text/html");
    add("http://h/d/dir%C3%A9/q.asp?x=1", "dir$C3$A9/q.asp.3.html", "application/octet-stream");
    add("http://h/d/caf%C3%A9.html", "caf$C3$A9.html", "text/html");
    add("http://h/d/dir%C3%A9/with%20blank.html", "dir$C3$A9/with blank.html", "text/html");
    SaveList();

    ExpectLaterPassesKeep("dir$C3$A9/p.html", page, 6);
    EXPECT_TRUE(owner.errors.empty());
}

// A page the server no longer has keeps its old file (without "Delete on update"); the
// download leaves that file as it was, and so does a re-parse, and links lead to it.
TEST_F(SiteFixture, ReParseLeavesTheOldFileOfAFailedPageAlone) {
    const std::string gone = "<a href=\"a.html\">a</a><a href=\"gone.html#top\">top</a>";
    Page("a.html", "<a href=\"http://h/d/gone.html\">gone</a>");
    Page("gone.html", gone);
    List("a.html");
    List("gone.html");
    list.GetEntry(1)->Status = TFileStatus::Failed;
    list.GetEntry(1)->StatusCode = 404;
    SaveList();

    TReProcess run(&owner);
    run.ReParseSite(site);

    EXPECT_EQ(readAll(Path("gone.html")), gone);
    EXPECT_EQ(readAll(Path("a.html")), "<a href=\"gone.html\">gone</a>");
}

// The download leaves scripts as the server sent them; so does every later pass, and the
// name-like strings in them are no files to fetch.
TEST_F(SiteFixture, ScriptsStayAsTheServerSentThem) {
    const std::string script =
        "var o = {LINK_SUFFIX: '.html', SOURCELINK_SUFFIX: '.txt'};\n"
        "$('div.body').find('.gp').css('font-size', '1.2em');\nvar pages = [\"a.html\", \"b.html?x\"];\n";
    Page("a.html", "<script src=\"_static/doctools.js\"></script>");
    Page("_static/doctools.js", script);
    List("a.html");
    List("_static/doctools.js", "application/javascript");
    SaveList();

    ExpectLaterPassesKeep("_static/doctools.js", script, 2);
}

// An address typed without its scheme (the import wizard shows "http://" before the box)
// is completed as a download completes it before the pages are read against it.
TEST_F(SiteFixture, ImportCompletesAnAddressWithoutScheme) {
    site.SetURL("h/d/index.html");
    const std::string index =
        "<link rel=\"stylesheet\" href=\"_static/pygments.css\"><a href=\"sub/p.html\">p</a>";
    Page("index.html", index + "<a href=\"missing.html\">m</a>");
    Page("sub/p.html", "<a href=\"../index.html\">home</a>");
    Page("_static/pygments.css", "body {}");

    TReProcess run(&owner);
    run.ImportSite(site);

    EXPECT_EQ(site.URL, "http://h/d/index.html");
    EXPECT_EQ(readAll(Path("index.html")), index + "<a href=\"http://h/d/missing.html\">m</a>");
    EXPECT_EQ(readAll(Path("sub/p.html")), "<a href=\"../index.html\">home</a>");
    EXPECT_EQ(run.NewFiles, 1);
    auto saved = LoadList();
    for (int i = 0; i < saved->Count(); ++i)
        EXPECT_EQ(saved->GetEntry(i)->URL.rfind("http://h/d/", 0), 0u) << saved->GetEntry(i)->URL;
}

// ---------------------------------------------------------------------------
// Repair

TEST_F(SiteFixture, RepairTakesRecoverLogPairs) {
    // The interrupted run fetched p.html anew (its new content waits in ".temp") and
    // q.html, which it had not listed yet.
    Page("p.html", "OLD");
    Page("p.html.temp", "<a href=\"http://h/d/b.html\">b</a><a href=\"http://h/d/new.html\">n</a>");
    Page("q.html.temp", "<a href=\"http://h/d/b.html\">b</a>");
    Page("b.html", "b");
    writeAll(root + "/outside/o.html.temp", "<a href=\"http://h/d/b.html\">b</a>");
    List("p.html");
    List("b.html");
    SaveList();
    writeAll(Path("Vantrel/Recover.log"), "http://h/d/p.html\r\n" + Path("p.html") +
                                              "\r\nhttp://h/d/q.html\r\n" + Path("q.html") +
                                              "\r\nhttp://h/d/gone.html\r\n" + Path("gone.html") +
                                              "\r\nhttp://h/d/o.html\r\n" + root + "/outside/o.html\r\n");

    TReProcess run(&owner);
    run.RepairSite(site);

    EXPECT_EQ(readAll(Path("p.html")), "<a href=\"b.html\">b</a><a href=\"http://h/d/new.html\">n</a>");
    EXPECT_EQ(readAll(Path("q.html")), "<a href=\"b.html\">b</a>");
    EXPECT_FALSE(exists(Path("p.html.temp")));
    EXPECT_FALSE(exists(Path("q.html.temp")));
    EXPECT_FALSE(exists(Path("Vantrel/Recover.log")));
    EXPECT_EQ(owner.phases, (std::vector<int>{1, 2, 4, 5}));
    // A pair outside the site folder is not taken and its files are not touched.
    EXPECT_FALSE(exists(root + "/outside/o.html"));
    EXPECT_TRUE(exists(root + "/outside/o.html.temp"));

    auto saved = LoadList();
    const TFileData* q = saved->FindByURL("http://h/d/q.html");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Destination, Path("q.html"));
    EXPECT_EQ(q->Status, TFileStatus::Success);
    EXPECT_EQ(saved->IndexOfURL("http://h/d/gone.html"), -1);
    EXPECT_EQ(saved->IndexOfURL("http://h/d/o.html"), -1);
    // The find-new step read the recovered page from its final file.
    EXPECT_EQ(run.NewFiles, 1);
    const TFileData* n = saved->FindByURL("http://h/d/new.html");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Status, TFileStatus::NewWaiting);
}

// A strip killed before any file list was saved left only its recover log: the page
// still waits in its ".temp", the query-named style sheet either too or (a pass cut short)
// under the name its type gives already, and so does a folder's page. Each pair becomes
// the entry a whole run books, named as a whole run names it, with what its reply said.
struct KilledStripRow {
    const char* name;
    bool placed;       // the pass had given the sheet and the folder page their final names
    bool pageWritten;  // ... and had rewritten the start page (with its twin)
};

class RecoveredPairs : public SiteFixture, public ::testing::WithParamInterface<KilledStripRow> {
  protected:
    // The program's type tables: a type names the extension.
    void SetUp() override {
        SiteFixture::SetUp();
        UFileTypes::Init();
    }
    void TearDown() override { UFileTypes::Done(); }
};

TEST_P(RecoveredPairs, AreBookedAndNamedAsAWholeRunBooksThem) {
    const bool placed = GetParam().placed;
    const std::string written =
        "<link rel=\"stylesheet\" href=\"_static/s.css.1.css\"><a href=\"sub/index.html\">sub</a>";
    if (GetParam().pageWritten) {
        Page("index.html", written);
        Page("index.htm", written);
    } else {
        Page("index.html.temp", "<link rel=\"stylesheet\" href=\"_static/s.css?1\"><a href=\"sub/\">sub</a>");
    }
    Page(placed ? "_static/s.css.1.css" : "_static/s.css.1.html.temp", "p { color: red; }");
    Page(placed ? "sub/index.html" : "sub/index.html.temp", "<a href=\"../index.html\">home</a>");
    if (placed) Page("sub/index.htm", "<a href=\"../index.html\">home</a>");
    writeAll(Path("Vantrel/Recover.log"),
             "http://h/d/\ttext/html\t45000.5\t120\t200\tOK\r\n" + Path("index.html") +
                 "\r\nhttp://h/d/_static/s.css?1\ttext/css\r\n" + Path("_static/s.css.1.html") +
                 "\r\nhttp://h/d/sub/\ttext/html\t45001\t40\t200\tOK\r\n" + Path("sub/index.html") + "\r\n");

    TReProcess run(&owner);
    run.RepairSite(site);

    EXPECT_EQ(readAll(Path("index.html")), written);
    // A folder's page has its twin, as the download's pass writes it.
    EXPECT_EQ(readAll(Path("index.htm")), written);
    EXPECT_EQ(readAll(Path("sub/index.htm")), "<a href=\"../index.html\">home</a>");
    EXPECT_EQ(readAll(Path("_static/s.css.1.css")), "p { color: red; }");
    EXPECT_FALSE(exists(Path("_static/s.css.1.html")));
    EXPECT_EQ(run.NewFiles, 0);
    auto saved = LoadList();
    ASSERT_EQ(saved->Count(), 3);
    const TFileData* css = saved->FindByURL("http://h/d/_static/s.css?1");
    ASSERT_NE(css, nullptr);
    EXPECT_EQ(css->Destination, Path("_static/s.css.1.css"));
    EXPECT_EQ(css->FileType.str(), "text/css");
    const TFileData* page = saved->FindByURL("http://h/d/");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Status, TFileStatus::Success);
    EXPECT_EQ(page->FileDate, 45000.5);
    EXPECT_EQ(page->FileSize, 120);
    EXPECT_EQ(page->StatusCode, 200);
    const TFileData* sub = saved->FindByURL("http://h/d/sub/");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Destination, Path("sub/index.html"));
    EXPECT_EQ(sub->FileDate, 45001);
    // A site whose first strip died offers the update the repair's message asks for.
    EXPECT_TRUE(site.Actions & ActionBit(TSiteAction::Update));
    EXPECT_EQ(site.Action, TSiteAction::Update);
    EXPECT_EQ(site.RootFile, Path("index.html"));
}

INSTANTIATE_TEST_SUITE_P(KilledStrip, RecoveredPairs,
                         ::testing::Values(KilledStripRow{"StillInTemp", false, false},
                                           KilledStripRow{"PageWrittenSheetWaiting", false, true},
                                           KilledStripRow{"AlreadyPlaced", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a killed run was writing when it died: Repair removes it, Import never lists it; a
// write of a process that still runs is left alone.
TEST_F(SiteFixture, UnfinishedWritesOfAKilledRunAreRemovedAndNeverListed) {
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string left = "sub/a.html.tmp" + std::to_string(dead) + "-998193";
    const std::string live = "b.html.tmp" + std::to_string(getpid()) + "-12";
    Page("sub/a.html", "<a href=\"../b.html\">b</a>");
    Page(left, "<html><body>half");
    Page(live, "<html>");
    Page("b.html", "b");

    TReProcess import(&owner);
    import.ImportSite(site);
    auto saved = LoadList();
    for (int i = 0; i < saved->Count(); ++i)
        EXPECT_EQ(saved->GetEntry(i)->Destination.find(".tmp"), std::string::npos) << saved->GetEntry(i)->URL;
    EXPECT_EQ(saved->Count(), 2);

    TReProcess repair(&owner);
    repair.RepairSite(site);
    EXPECT_FALSE(exists(Path(left)));
    EXPECT_TRUE(exists(Path(live)));
    EXPECT_EQ(readAll(Path("sub/a.html")), "<a href=\"../b.html\">b</a>");
}

TEST_F(SiteFixture, RepairWithoutRecoverLogFindsTempFiles) {
    Page("p.html", "OLD");
    Page("p.html.temp", kLinkToB);
    Page("sub/n.html.temp", "<a href=\"http://h/d/b.html\">b</a>");
    Page("b.html", "b");
    Page("pic.gif.temp", "GIF89a");
    Page("Vantrel/x.html.temp", kLinkToB);
    List("p.html");
    List("b.html");
    SaveList();

    TReProcess run(&owner);
    run.RepairSite(site);

    EXPECT_EQ(owner.phases, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(readAll(Path("p.html")), kLinkToBLocal);
    EXPECT_EQ(readAll(Path("sub/n.html")), "<a href=\"../b.html\">b</a>");
    EXPECT_EQ(readAll(Path("pic.gif")), "GIF89a");
    EXPECT_FALSE(exists(Path("p.html.temp")));
    EXPECT_FALSE(exists(Path("sub/n.html.temp")));
    EXPECT_FALSE(exists(Path("pic.gif.temp")));
    // The bookkeeping folder is not part of the site.
    EXPECT_TRUE(exists(Path("Vantrel/x.html.temp")));
    EXPECT_FALSE(exists(Path("Vantrel/x.html")));

    auto saved = LoadList();
    const TFileData* n = saved->FindByURL("http://h/d/sub/n.html");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Destination, Path("sub/n.html"));
    ASSERT_NE(saved->FindByURL("http://h/d/pic.gif"), nullptr);
    for (int i = 0; i < saved->Count(); ++i)
        EXPECT_EQ(saved->GetEntry(i)->Destination.find("/Vantrel/"), std::string::npos);
}

TEST_F(SiteFixture, TempOlderThanItsPageIsLeftOver) {
    // A ".temp" that is older than its page was not fetched after it: the page stays.
    Page("p.html", kLinkToB);
    Page("p.html.temp", "<p>left over</p>");
    Page("u.html", "<p>unlisted</p>");
    Page("u.html.temp", "<p>left over</p>");
    for (const char* t : {"p.html.temp", "u.html.temp"}) {
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path(t).c_str(), times, 0), 0);
    }
    Page("b.html", "b");
    List("p.html");
    List("b.html");
    SaveList();

    TReProcess run(&owner);
    run.RepairSite(site);

    EXPECT_EQ(readAll(Path("p.html")), kLinkToBLocal);
    EXPECT_EQ(readAll(Path("p.html.temp")), "<p>left over</p>");
    EXPECT_EQ(readAll(Path("u.html")), "<p>unlisted</p>");
    EXPECT_EQ(LoadList()->IndexOfDestination(Path("u.html")), -1);
}

TEST_F(SiteFixture, CancelStopsEachStepAndStillSavesTheList) {
    for (const char* p : {"a.html", "b.html", "c.html"}) {
        Page(p, std::string("<a href=\"http://h/d/b.html\">b</a><a href=\"http://h/d/new-") + p + "\">n</a>");
        List(p);
    }
    SaveList();
    int parsedInFindNew = 0;
    owner.onProgress = [&](TReProcess& run) {
        if (run.Phase == TReProcess::phReParse && run.Done == 1) run.SetCancel(true);
        if (run.Phase == TReProcess::phFindNew) parsedInFindNew = run.Done;
    };

    TReProcess run(&owner);
    run.RepairSite(site);

    EXPECT_EQ(readAll(Path("a.html")), "<a href=\"b.html\">b</a><a href=\"http://h/d/new-a.html\">n</a>");
    EXPECT_EQ(readAll(Path("b.html")),
              "<a href=\"http://h/d/b.html\">b</a><a href=\"http://h/d/new-b.html\">n</a>");
    EXPECT_EQ(readAll(Path("c.html")),
              "<a href=\"http://h/d/b.html\">b</a><a href=\"http://h/d/new-c.html\">n</a>");
    // Only the first page was rewritten, only one page was searched for new links.
    EXPECT_EQ(parsedInFindNew, 1);
    EXPECT_EQ(run.NewFiles, 1);
    auto saved = LoadList();
    EXPECT_EQ(saved->Count(), 4);
    EXPECT_NE(saved->FindByURL("http://h/d/new-a.html"), nullptr);
    EXPECT_FALSE(site.Active);
}

// Links found anew are admitted as links of the page they are on: the site's depth holds
// for them as for a download, and their referrer is that page.
TEST_F(SiteFixture, FindNewAdmitsLinksAsThoseOfTheirPage) {
    site.SetPrimaryDepth(3);
    site.SetServerDepth(0);
    Page("index.html", "<a href=\"http://h/d/a.html\">a</a>");
    Page("a.html", "<a href=\"http://h/d/b.html\">b</a><a href=\"http://h/d/mid.html\">m</a>");
    Page("b.html", "<a href=\"http://h/d/deep.html\">d</a>");
    List("index.html");
    List("a.html");
    List("b.html");
    list.GetEntry(1)->Level = 1;
    list.GetEntry(1)->Referer = 0;
    list.GetEntry(2)->Level = 2;
    list.GetEntry(2)->Referer = 1;
    SaveList();

    TReProcess run(&owner);
    run.RepairSite(site);

    auto saved = LoadList();
    const TFileData* mid = saved->FindByURL("http://h/d/mid.html");
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->Level, 2);
    EXPECT_EQ(mid->Referer, saved->IndexOfURL("http://h/d/a.html"));
    EXPECT_EQ(saved->FindByURL("http://h/d/deep.html"), nullptr) << "one level beyond the site's depth";
    EXPECT_EQ(run.NewFiles, 1);
}

// ---------------------------------------------------------------------------
// Import

TEST_F(SiteFixture, ImportListsTheFolderAndLinksFoundFiles) {
    Page("index.html", "<a href=\"http://h/d/sub/p.html\">p</a><a href=\"http://h/d/missing.html\">m</a>");
    Page("sub/p.html", "<img src=\"http://www.x.com/x.gif\">");
    Page("www.x.com/x.gif", "GIF89a");
    Page("app.js", "var a = 1;");
    Page("page.3.html", "q");
    Page("Vantrel/Strip.log", "old\r\n");
    Page("Vantrel/stray.html", kLinkToB);

    TReProcess run(&owner);
    run.ImportSite(site);

    EXPECT_EQ(owner.phases, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(readAll(Path("index.html")),
              "<a href=\"sub/p.html\">p</a><a href=\"http://h/d/missing.html\">m</a>");
    EXPECT_EQ(readAll(Path("sub/p.html")), "<img src=\"../www.x.com/x.gif\">");
    EXPECT_EQ(readAll(Path("Vantrel/stray.html")), kLinkToB);

    auto saved = LoadList();
    // Found files are listed under the list's one key for each address.
    EXPECT_EQ(saved->IndexOfDestination(Path("index.html")), saved->IndexOfURL("http://h/d/"));
    EXPECT_NE(saved->FindByURL("http://www.x.com/x.gif"), nullptr);
    EXPECT_NE(saved->FindByURL("http://h/d/app.js"), nullptr);
    // A counter after a name without extension is not taken back: the name without it
    // would be the address of a folder.
    EXPECT_NE(saved->FindByURL("http://h/d/page.3.html"), nullptr);
    for (int i = 0; i < saved->Count(); ++i)
        EXPECT_EQ(saved->GetEntry(i)->Destination.find("/Vantrel/"), std::string::npos);
    EXPECT_EQ(run.NewFiles, 1);
    EXPECT_NE(saved->FindByURL("http://h/d/missing.html"), nullptr);
    EXPECT_EQ(saved->Count(), 6);
}

// ---------------------------------------------------------------------------
// Nothing outside the site, nothing in its records

TEST_F(SiteFixture, ListedPathsOutsideTheSiteAreNeverWritten) {
    writeAll(root + "/outside/evil.html", kLinkToB);
    writeAll(root + "/outside/evil2.html", kLinkToB);
    writeAll(root + "/outside/evil3.html", kLinkToB);
    writeAll(root + "/outside/img.gif", "GIF");
    writeAll(root + "/outside/img.gif.temp", "NEW");
    fs::create_symlink(root + "/outside", Path("link"));
    Page("Vantrel/evil.html", kLinkToB);
    Page("b.html", "b");
    auto add = [&](const std::string& url, const std::string& dest, uint8_t flags = 0) {
        int n = list.Add(url, dest, 0, 0, 0, -1, 0);
        list.GetEntry(n)->Status = TFileStatus::Success;
        list.GetEntry(n)->FileType = "text/html";
        list.GetEntry(n)->FileFlags = flags;
    };
    List("b.html");
    add("http://h/d/e1.html", root + "/outside/evil.html");
    add("http://h/d/e2.html", Path("sub/../../outside/evil2.html"));
    add("http://h/d/e3.html", Path("link/evil3.html"));
    add("http://h/d/e4.html", Path("Vantrel/evil.html"));
    SaveList();
    fs::create_directories(Path("sub"));
    writeAll(Path("Vantrel/Recover.log"), "http://h/d/img.gif\r\n" + Path("link/img.gif") + "\r\n");

    TReProcess run(&owner);
    run.RepairSite(site);

    EXPECT_EQ(readAll(root + "/outside/evil.html"), kLinkToB);
    EXPECT_EQ(readAll(root + "/outside/evil2.html"), kLinkToB);
    EXPECT_EQ(readAll(root + "/outside/evil3.html"), kLinkToB);
    EXPECT_EQ(readAll(Path("Vantrel/evil.html")), kLinkToB);
    EXPECT_EQ(readAll(root + "/outside/img.gif"), "GIF");
    EXPECT_TRUE(fs::is_symlink(Path("link")));
}

TEST_F(SiteFixture, FolderThatIsNoSiteFolderIsRefused) {
    for (const char* f : {"", "/", "relative/site/"}) {
        site.SetFolder(f);
        TReProcess run(&owner);
        EXPECT_THROW(run.ReParseSite(site), std::runtime_error) << f;
        EXPECT_FALSE(site.Active);
    }
}

// ---------------------------------------------------------------------------
// Failures

class SiteFixtureNoRights : public SiteFixture {
  protected:
    void SetUp() override {
        SiteFixture::SetUp();
        if (!rights.Active()) GTEST_SKIP() << "file rights cannot be lowered here";
    }
    void TearDown() override {
        for (const std::string& f : locked) ::chmod(f.c_str(), 0755);
    }
    void Lock(const std::string& folder) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        locked.push_back(folder);
    }
    testsupport::NoFileRights rights;
    std::vector<std::string> locked;
};

TEST_F(SiteFixtureNoRights, FailedRewriteLeavesPageBytesUnchanged) {
    // ro/p.html cannot be replaced (its folder takes no new file); ro/q.html's new
    // content waits in its ".temp", which must survive the failure.
    Page("a.html", kLinkToB);
    Page("ro/p.html", kLinkToB);
    Page("ro/q.html", "<p>old q</p>");
    Page("ro/q.html.temp", kLinkToB);
    Page("b.html", "b");
    List("a.html");
    List("ro/p.html");
    List("ro/q.html");
    List("b.html");
    SaveList();
    writeAll(Path("Vantrel/Recover.log"), "http://h/d/ro/q.html\r\n" + Path("ro/q.html") + "\r\n");
    Lock(Path("ro"));

    TReProcess run(&owner);
    run.RepairSite(site);

    EXPECT_EQ(readAll(Path("ro/p.html")), kLinkToB);
    EXPECT_EQ(readAll(Path("ro/q.html")), "<p>old q</p>");
    EXPECT_EQ(readAll(Path("ro/q.html.temp")), kLinkToB);
    EXPECT_EQ(readAll(Path("a.html")), kLinkToBLocal);
    ASSERT_EQ(owner.errors.size(), 2u);
    EXPECT_EQ(owner.errors[0].rfind("Error parsing file: " + Path("ro/p.html") + " ", 0), 0u)
        << owner.errors[0];
    EXPECT_EQ(owner.errors[1].rfind("Error parsing file: " + Path("ro/q.html") + " ", 0), 0u)
        << owner.errors[1];
    const std::string log = readAll(Path("Vantrel/Strip.log"));
    EXPECT_NE(log.find("\r\nParse error: " + Path("ro/p.html") + " "), std::string::npos) << log;
}

TEST_F(SiteFixtureNoRights, ListThatCannotBeSavedIsAnErrorAndTheSiteIsFreed) {
    Page("a.html", kLinkToB);
    List("a.html");
    SaveList();
    writeAll(Path("Vantrel/Recover.log"), "http://h/d/a.html\r\n" + Path("a.html") + "\r\n");
    Page("a.html.temp", kLinkToB);
    Lock(Path("Vantrel"));

    TReProcess run(&owner);
    EXPECT_THROW(run.RepairSite(site), EFileListError);
    EXPECT_FALSE(site.Active);
    // The recovery pairs stay for the next try.
    EXPECT_TRUE(exists(Path("Vantrel/Recover.log")));
}

}  // namespace
