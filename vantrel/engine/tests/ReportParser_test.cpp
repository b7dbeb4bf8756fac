/*
 * Writes the report page of a made-up site in a temporary folder and compares the bytes, or the
 * links and texts, that come back from s/Vantrel/whatsnew.html. ReportFixture ties the parts
 * together: a test sets a template under html/, adds entries to the file list and has the page
 * written from both, so the template must be there before the first write. Tests of the run
 * history, of an existing page and of failed writes put files in s/Vantrel/ beforehand, because
 * the parser reads or replaces what it finds there. Settings on the fixture's site, list and
 * parser last for one test, since each test builds its own fixture.
 */
#include "vantrel/engine/html/ReportParser.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/NoFileRights.h"
#include "tests/support/TestFiles.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testfiles::readAll;

struct ReportFixture {
    ReportFixture() {
        root = dir.path().toStdString() + "/";
        site.SetFolder(root + "s/");
        site.SetName("Example");
        report.TemplateFolder = root + "html/";
        // Only the template folder is made here. WriteReport is expected to make s/Vantrel/
        // itself, and a test that needs a file there earlier creates the folder first.
        fs::create_directories(root + "html");
    }
    // A failed ASSERT leaves this helper only, not the test that called it; the failure is still
    // recorded. A second call replaces the template.
    void Template(const std::string& text) {
        ASSERT_TRUE(plat::AtomicWriteFile(root + "html/whatsnew.html", text));
    }
    // Adds a list entry without making any file at dest, so the report is built from the list
    // alone. The status is set through the entry afterwards, as the call to Add has no place for
    // it.
    int Add(const std::string& url, const std::string& dest, TFileStatus status) {
        int i = list.Add(url, dest, 0, 0, 0, -1, 0);
        list.GetEntry(i)->Status = status;
        return i;
    }
    // An exception from WriteReport passes through to the caller, which the tests of bad input
    // rely on.
    std::string Write() {
        report.WriteReport(site, list);
        return readAll(root + "s/Vantrel/whatsnew.html");
    }

    // Declared first and so destroyed last: the folder is removed only after the members that hold
    // paths into it are gone.
    QTemporaryDir dir;
    std::string root;
    TSite site{1};
    TFileList list;
    TReportParser report;
};

TEST(ReportParser, PlaceholdersReplacedAndUnknownDropped) {
    ReportFixture f;
    // The name matches in any case, {SiteName} here and {sitename} elsewhere. An unknown name
    // leaves nothing behind, and an opening brace without its closing one drops the rest of the
    // template.
    f.Template("a{SiteName}b{other}c{unclosed");
    EXPECT_EQ(f.Write(), "aExamplebc");
}

TEST(ReportParser, ErrorMessageAndFolders) {
    ReportFixture f;
    f.Template("{errormsg}|{errorlist}|{filelist}");
    f.Add("http://h/a.html", f.root + "s/a.html", TFileStatus::Success);
    EXPECT_EQ(f.Write(), "There were no errors|" + f.root + "s/Errors.html|" + f.root + "s/Files.html");
    f.Add("http://h/b.html", f.root + "s/b.html", TFileStatus::Failed);
    // One failed entry is enough to change the message. Only its first 15 characters, the length
    // of "View error list", are compared.
    EXPECT_EQ(f.Write().substr(0, 15), "View error list");
}

TEST(ReportParser, FileTableParsesBackWithLocalLinks) {
    ReportFixture f;
    f.Template("<table>{whatsnewtable}</table>");
    f.Add("http://h/d/x.html", f.root + "s/d/x.html", TFileStatus::Success);
    // A failed entry gets no row: gone.html appears in neither list expected below.
    f.Add("http://h/d/gone.html", f.root + "s/d/gone.html", TFileStatus::Failed);
    std::string page = f.Write();

    std::vector<std::string> hrefs, texts;
    TParseHTML p;
    p.OnTagEnd = [&](TParseHTML*, TTag* t) {
        if (t->Name() == "a") hrefs.push_back(t->FindAttr("href")->Value);
    };
    p.OnTextDone = [&](TParseHTML*, const std::string& s) {
        // The line ends between rows arrive as text of their own and are left out.
        if (!s.empty() && s != "\r\n") texts.push_back(s);
    };
    p.ParseString(page);
    // One row gives three links: file, folder and web address. The page lies in s/Vantrel/, so
    // s/d/x.html is reached as ../d/x.html.
    EXPECT_EQ(hrefs, (std::vector<std::string>{"../d/x.html", "../d/", "http://h/d/x.html"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"File Name", "Folder", "Web address", "x.html",
                                               f.root + "s/d/", "http://h/d/x.html"}));
}

// Names, folders and addresses from the web must not add markup to the user's page.
TEST(ReportParser, HostileTextIsEscaped) {
    ReportFixture f;
    f.site.SetName("<script>alert(1)</script>");
    f.Template("<title>{sitename}</title><table>{whatsnewtable}</table>");
    // Written raw, the address would end its attribute and tag at the quote and bracket and open a
    // script. The file name tries the same and adds a #, which would cut the link short as a
    // fragment.
    f.Add("http://h/\"><script>x()</script>", f.root + "s/a\"b<i>#c.html", TFileStatus::Success);
    std::string page = f.Write();
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("<i>"), std::string::npos) << page;

    int anchors = 0;
    TParseHTML p;
    p.OnTagEnd = [&](TParseHTML*, TTag* t) {
        if (t->Name() == "a") {
            ++anchors;
            // A quote that got through would end href early and turn the rest into further
            // attributes, so a count above one shows a leak.
            EXPECT_EQ(t->Count(), 1) << "only href";
        }
    };
    p.ParseString(page);
    EXPECT_EQ(anchors, 3);
    EXPECT_NE(page.find("href=\"../a&quot;b&lt;i&gt;%23c.html\""), std::string::npos) << page;
}

// A table of many rows goes out in blocks and comes back whole, every name escaped and
// every link percent-encoded as one row alone would be.
TEST(ReportParser, LargeTableIsWrittenWhole) {
    ReportFixture f;
    f.Template("<table>{whatsnewtable}</table>{sitename}");
    std::string expected = "<table><tr><th>File Name</th><th>Folder</th><th>Web address</th></tr>\r\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string(i);
        f.Add("http://h/q?a=" + n + "&b='c'", f.root + "s/d" + n + "/a&b'c%d?e#f<" + n + ">.html",
              TFileStatus::Success);
        // The file link is percent-encoded for %, ? and #, and escaped for HTML as well; the
        // visible name is only escaped. For n = 7 the name a&b'c%d?e#f<7>.html is linked as
        // ../d7/a&amp;b&#39;c%25d%3Fe%23f&lt;7&gt;.html. The web address keeps its ? because there
        // it really starts a query.
        expected += "<tr><td><p><a href=\"../d" + n + "/a&amp;b&#39;c%25d%3Fe%23f&lt;" + n +
                    "&gt;.html\">a&amp;b&#39;c%d?e#f&lt;" + n +
                    "&gt;.html</a></p></td><td><p><a href=\"../d" + n + "/\">" + f.root + "s/d" + n +
                    "/</a></p></td><td><p><a href=\"http://h/q?a=" + n +
                    "&amp;b=&#39;c&#39;\">http://h/q?a=" + n + "&amp;b=&#39;c&#39;</a></p></td></tr>\r\n";
    }
    // The site name after the table shows that text following the blocks comes out in its place.
    expected += "</table>Example";
    const std::string page = f.Write();
    // 4 << 16 is 262144 bytes. A smaller page would not exercise the joins between blocks, so the
    // test stops here.
    ASSERT_GT(page.size(), size_t(4) << 16);  // several blocks of the writer
    EXPECT_EQ(page, expected);
}

// A page that cannot be written whole leaves the page before it and no temporary.
struct TReportFault {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool noRights;  // else the disk is full
};

class ReportParserFault : public ::testing::TestWithParam<TReportFault> {};

TEST_P(ReportParserFault, LeavesTheOldPageAndNoTemporary) {
    ReportFixture f;
    f.Template("<table>{whatsnewtable}</table>");
    for (int i = 0; i < 2000; ++i)
        f.Add("http://h/p" + std::to_string(i) + ".html", f.root + "s/p" + std::to_string(i) + ".html",
              TFileStatus::Success);
    const std::string folder = f.root + "s/Vantrel/";
    fs::create_directories(folder);
    ASSERT_TRUE(plat::AtomicWriteFile(folder + "whatsnew.html", "old page"));
    // Put there beforehand so that the names expected at the end are fixed: this sheet and the old
    // page, and nothing else.
    ASSERT_TRUE(plat::AtomicWriteFile(folder + kReportStyleSheet, ""));
    {
        // Both live in this block only, so the checks after it run with normal rights and no size
        // limit.
        std::optional<testsupport::NoFileRights> rights;
        testsupport::FileSizeLimit limit;
        if (GetParam().noRights) {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
            rights.emplace();
            if (!rights->Active()) GTEST_SKIP() << "file rights cannot be dropped here";
        } else {
            // 100 << 10 is 102400 bytes, about a quarter of the table, so the write breaks off
            // after part of the page has gone out. The limit is set after the template and old
            // page are written.
            ASSERT_TRUE(limit.Set(100 << 10));  // the table is about 400 KB
        }
        EXPECT_THROW(f.report.WriteReport(f.site, f.list), EInOutError);
        limit.Lift();
    }
    // Without the right to write, the temporary folder could not be emptied when the fixture goes.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(readAll(folder + "whatsnew.html"), "old page");
    EXPECT_EQ(testfiles::namesIn(folder), (std::vector<std::string>{kReportStyleSheet, "whatsnew.html"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, ReportParserFault,
                         ::testing::Values(TReportFault{"NoRights", true}, TReportFault{"DiskFull", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportParser, RunHistoryFromBookkeepingFolder) {
    ReportFixture f;
    f.Template("{striptable}");
    fs::create_directories(f.root + "s/Vantrel");
    // Two runs recorded, newest first; with one "Files1" beside the site, two rows are shown.
    ASSERT_TRUE(plat::AtomicWriteFile(f.root + "s/Vantrel/StripList.dat",
                                      "45000.5\r\n3\r\n44999.25\r\n4\r\n1\r\n0\r\n"));
    ASSERT_TRUE(plat::AtomicWriteFile(f.root + "s/Files1", ""));
    // The file is read as pairs of lines, a date number and an action number: 3 is shown as None
    // and 4 as Resume Update. The last pair, 1 and 0, gets no row.
    std::string expected = "<tr><td>Date</td><td>Action</td><td></td><td></td></tr>\r\n";
    expected += "<tr><td>" + plat::DateToStr(45000.5) + " " + plat::TimeToStr(45000.5) +
                "</td><td>None</td></tr>\r\n";
    expected += "<tr><td>" + plat::DateToStr(44999.25) + " " + plat::TimeToStr(44999.25) +
                "</td><td>Resume Update</td></tr>\r\n";
    EXPECT_EQ(f.Write(), expected);
    // Counts the rows shown, without the heading.
    EXPECT_EQ(f.report.HistoryCount, 2);
}

TEST(ReportParser, RunHistoryGivenAndPageLeftForTheCallerToCommit) {
    ReportFixture f;
    f.Template("{striptable}");
    fs::create_directories(f.root + "s/Vantrel");
    // The history the caller has just written is the one shown, not the file's.
    ASSERT_TRUE(plat::AtomicWriteFile(f.root + "s/Vantrel/StripList.dat", "45000.5\r\n3\r\n"));
    ASSERT_TRUE(plat::AtomicWriteFile(f.root + "s/Vantrel/whatsnew.html", "old page"));
    const std::string given = "44999.25\r\n0\r\n";
    plat::TPendingFile page;
    // The parser is given addresses, so both the text and the pending file must live until
    // WriteReport has returned.
    f.report.RunList = &given;
    f.report.Later = &page;
    f.report.WriteReport(f.site, f.list);
    EXPECT_EQ(readAll(f.root + "s/Vantrel/whatsnew.html"), "old page");
    // The new page is complete but not yet in place; only Commit puts it over the old one. Its
    // single row, action 0 shown as Strip, comes from the given text.
    ASSERT_TRUE(page.Pending());
    ASSERT_TRUE(page.Commit());
    EXPECT_EQ(readAll(f.root + "s/Vantrel/whatsnew.html"),
              "<tr><td>Date</td><td>Action</td><td></td><td></td></tr>\r\n<tr><td>" +
                  plat::DateToStr(44999.25) + " " + plat::TimeToStr(44999.25) +
                  "</td><td>Strip</td></tr>\r\n");
}

TEST(ReportParser, NoHistoryYetGivesHeadingOnly) {
    ReportFixture f;
    f.Template("{striptable}");
    // A missing StripList.dat counts as an empty history and is no error, unlike a missing
    // template.
    EXPECT_EQ(f.Write(), "<tr><td>Date</td><td>Action</td><td></td><td></td></tr>\r\n");
}

TEST(ReportParser, BadHistoryAndMissingTemplateRaise) {
    ReportFixture f;
    // No template has been written yet, so the first call fails on the file; the second fails on a
    // date that is not a number.
    EXPECT_THROW(f.Write(), EInOutError);
    f.Template("{striptable}");
    fs::create_directories(f.root + "s/Vantrel");
    ASSERT_TRUE(plat::AtomicWriteFile(f.root + "s/Vantrel/StripList.dat", "yesterday\r\n0\r\n"));
    EXPECT_THROW(f.Write(), EConvertError);
}

TEST(ReportParser, DeleteReportRemovesPage) {
    ReportFixture f;
    f.Template("x");
    f.Write();
    // The folder is given without its final slash here, while the site was given "s/".
    TReportParser::DeleteReport(f.root + "s");
    EXPECT_FALSE(fs::exists(f.root + "s/Vantrel/whatsnew.html"));
}

// The shipped template shows every part of the report. It does not link to the error
// list and file list pages: nothing writes them.
TEST(ReportParser, ShippedTemplateHasPlaceholders) {
    // SUITE_SOURCE_DIR must be set in the environment, as a std::string cannot be built from a
    // null pointer.
    std::string t =
        readAll(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/whatsnew.html");
    for (const char* p : {"{errormsg}", "{sitename}", "{striptable}", "{whatsnewtable}"})
        EXPECT_NE(t.find(p), std::string::npos) << p;
    for (const char* p : {"{errorlist}", "{filelist}"}) EXPECT_EQ(t.find(p), std::string::npos) << p;
}

// The page's styles lie beside it, kept equal to the shipped ones, and go with it.
TEST(ReportParser, StyleSheetFollowsThePage) {
    ReportFixture f;
    f.Template("x");
    EXPECT_EQ(f.Write(), "x");
    EXPECT_FALSE(fs::exists(f.root + "s/Vantrel/whatsnew.css")) << "none shipped, none made up";

    ASSERT_TRUE(plat::AtomicWriteFile(f.root + "html/whatsnew.css", "td { color: red }"));
    f.Write();
    EXPECT_EQ(readAll(f.root + "s/Vantrel/whatsnew.css"), "td { color: red }");
    // Changing the shipped sheet between writes shows that an existing copy is replaced, not kept.
    ASSERT_TRUE(plat::AtomicWriteFile(f.root + "html/whatsnew.css", "td { color: blue }"));
    f.Write();
    EXPECT_EQ(readAll(f.root + "s/Vantrel/whatsnew.css"), "td { color: blue }");

    TReportParser::DeleteReport(f.root + "s");
    EXPECT_FALSE(fs::exists(f.root + "s/Vantrel/whatsnew.html"));
    EXPECT_FALSE(fs::exists(f.root + "s/Vantrel/whatsnew.css"));
}

}  // namespace
