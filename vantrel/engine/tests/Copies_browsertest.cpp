// Copies opened from disk in an offline Chromium: the demo site's copy and each site
// case's copy load with nothing missing and nothing asked of the network, and the check
// sees a file taken out of a copy. One browser serves the whole process; where Chromium
// cannot start, the process says why and ends with the "skipped" code.
#include "tests/support/BrowserCheck.h"
#include "tests/support/BrowserEnvironment.h"
#include "tests/support/SiteCase.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/tests/PythonDocs.h"
#include "vantrel/engine/tests/SiteCaseJob.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using testsupport::BrowserCheck;
using testsupport::BrowserProblem;
using testsupport::BrowserReport;
using testsupport::SiteCase;

namespace {

BrowserCheck* browser = nullptr;

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::BrowserEnvironment(&browser));

std::string sourceDir() { return std::getenv("SUITE_SOURCE_DIR"); }

// A copy made by Vantrel's site run into a temporary folder.
struct Copy {
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString() + "/copy/";
    std::unique_ptr<sitecasejob::CaseServer> server;
    siterun::TResult result;

    void Run(const siterun::TOptions& o) {
        Settings::ResetForTests();
        UFileTypes::Init();
        result = siterun::Run(o);
        UFileTypes::Done();
    }
    BrowserReport Open() const {
        EXPECT_FALSE(result.StartPage.empty()) << siterun::OutcomeText(result);
        return browser->Check(result.StartPage, folder);
    }
};

// Copies a site case; false (a failure of the test) when it cannot.
bool copyCase(const std::string& name, Copy& copy) {
    SiteCase c;
    std::string error;
    if (!testsupport::LoadSiteCase(SITE_CASES_DIR, name, c, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    const std::string originalSite = c.siteFolder;
    const std::string served = sitecasejob::servedFolder(c, copy.dir.path().toStdString());
    if (!served.empty()) c.siteFolder = served;
    if (c.scripted) {
        copy.server = std::make_unique<sitecasejob::Scripted>(c);
    } else {
        auto n = std::make_unique<sitecasejob::Nginx>(c);
        if (!n->server.Running()) {
            ADD_FAILURE() << n->server.Error();
            return false;
        }
        copy.server = std::move(n);
    }
    siterun::TOptions o;
    if (!sitecasejob::vantrelOptions(c, copy.server->Base(), copy.folder, o, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    if (!sitecasejob::killedRunBefore(c, o, SITERUN_BIN, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    // The copy as the case's later passes leave it.
    sitecasejob::TJobRun job;
    if (!sitecasejob::runJob(c, o, copy.server->Base(), served, originalSite, job, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    copy.result = job.result;
    copy.folder = job.folder;
    return true;
}

void expectClean(const BrowserReport& r) {
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_FALSE(r.pages.empty());
    EXPECT_TRUE(r.problems.empty()) << testsupport::PrintProblems(r);
}

std::vector<std::string> vantrelCases() {
    std::vector<std::string> names;
    for (const auto& name : testsupport::SiteCaseNames(SITE_CASES_DIR)) {
        SiteCase c;
        std::string error;
        // A case that does not load fails in the site-case runner; here it is left out.
        if (testsupport::LoadSiteCase(SITE_CASES_DIR, name, c, error) && c.Program() == "vantrel")
            names.push_back(name);
    }
    return names;
}

class SiteCaseInBrowser : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST(CopyInBrowser, DemoSiteLoadsWithNothingMissing) {
    Copy copy;
    // As tools/demo serves and copies it.
    auto n = std::make_unique<testsupport::NginxServer>(
        sourceDir() + "/tools/demo-site/site", "location = /news.html { return 301 /news/latest.html; }");
    ASSERT_TRUE(n->Running()) << n->Error();
    siterun::TOptions o;
    o.Url = n->Url("/index.html");
    o.Folder = copy.folder;
    o.Name = "Harbour Lane Allotments";
    o.Paralel = 4;
    o.HtmlFolder = sourceDir() + "/vantrel/resources/html/";
    copy.Run(o);
    ASSERT_EQ(siterun::ExitCode(copy.result), 0) << siterun::OutcomeText(copy.result);

    // Every page of the site is reached from the start page.
    size_t pages = 0;
    for (const auto& e : fs::recursive_directory_iterator(sourceDir() + "/tools/demo-site/site"))
        pages += e.path().extension() == ".html";
    const BrowserReport r = copy.Open();
    expectClean(r);
    EXPECT_EQ(r.pages.size(), pages) << testing::PrintToString(r.pages);
}

// A real documentation copy after the server changed, updated, re-parsed and repaired:
// its style sheets and scripts still come from the copy, never from the network.
TEST(CopyInBrowser, PythonDocsAfterUpdateReParseAndRepairLoadWithNothingMissing) {
    if (!pythondocs::Installed())
        GTEST_SKIP() << "python3.11-doc is not installed (tools/install-deps installs it)";
    Copy copy;
    const std::string served = copy.dir.path().toStdString() + "/served/";
    pythondocs::MakeSite(served);
    testsupport::NginxServer nginx(served);
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    siterun::TOptions o;
    o.Url = nginx.Url("/index.html");
    o.Folder = copy.folder;
    o.Name = "Python";
    o.Paralel = 4;
    o.HtmlFolder = sourceDir() + "/vantrel/resources/html/";
    copy.Run(o);
    ASSERT_EQ(siterun::ExitCode(copy.result), 0) << siterun::OutcomeText(copy.result);
    // What a first copy misses (a style sheet's own imports are not followed) is missed
    // after the later passes too, and nothing more.
    const BrowserReport first = copy.Open();
    EXPECT_TRUE(first.error.empty()) << first.error;
    for (const BrowserProblem& p : first.problems)
        EXPECT_EQ(p.kind, "missing") << p.file << " from " << p.page;
    pythondocs::ChangeSite(served);
    siterun::TOptions u = o;
    u.Action = TSiteAction::Update;
    copy.Run(u);
    UFileTypes::Init();
    EXPECT_TRUE(siterun::RunLaterPass(o, siterun::TLaterPass::ReParse).Errors.empty());
    EXPECT_TRUE(siterun::RunLaterPass(o, siterun::TLaterPass::Repair).Errors.empty());
    UFileTypes::Done();
    const BrowserReport r = copy.Open();
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_GE(r.pages.size(), 10u) << testing::PrintToString(r.pages);
    std::set<std::string> before, after;
    for (const BrowserProblem& p : first.problems) before.insert(p.kind + " " + p.file);
    for (const BrowserProblem& p : r.problems) after.insert(p.kind + " " + p.file);
    EXPECT_EQ(after, before) << testsupport::PrintProblems(r);
}

// The documentation saved by another program as the server holds it (dates kept), imported
// with the address typed as the import wizard invites it, then updated: the pages' own
// style sheet named with a query is the file a browser reads from disk, so nothing reaches
// for the network and every page is styled.
TEST(CopyInBrowser, PythonDocsSavedAsServedImportedAndUpdatedLoadFromDisk) {
    if (!pythondocs::Installed())
        GTEST_SKIP() << "python3.11-doc is not installed (tools/install-deps installs it)";
    Copy copy;
    const std::string served = copy.dir.path().toStdString() + "/served/";
    pythondocs::MakeSite(served);
    testsupport::NginxServer nginx(served);
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    sitecasejob::copyKeepingDates(served, copy.folder);
    siterun::TOptions o;
    o.Url = nginx.Url("/index.html").substr(std::string("http://").size());
    o.Folder = copy.folder;
    o.Name = "Python";
    o.Paralel = 4;
    o.HtmlFolder = sourceDir() + "/vantrel/resources/html/";
    Settings::ResetForTests();
    UFileTypes::Init();
    const siterun::TPassResult imported = siterun::RunLaterPass(o, siterun::TLaterPass::Import);
    UFileTypes::Done();
    EXPECT_TRUE(imported.Errors.empty()) << ::testing::PrintToString(imported.Errors);
    // As the import leaves the pages, and as the update leaves them.
    copy.result.StartPage = copy.folder + "index.html";
    auto expectOffline = [&](const char* when) {
        SCOPED_TRACE(when);
        const BrowserReport r = copy.Open();
        EXPECT_TRUE(r.error.empty()) << r.error;
        EXPECT_GE(r.pages.size(), 10u) << testing::PrintToString(r.pages);
        for (const BrowserProblem& p : r.problems)
            EXPECT_NE(p.kind, "network") << p.file << " from " << p.page;
        EXPECT_TRUE(r.unstyled.empty())
            << r.unstyled.size() << " sheets not applied, e.g. " << r.unstyled[0].file;
    };
    expectOffline("imported");
    siterun::TOptions u = o;
    u.Url = imported.Url;
    u.Action = TSiteAction::Update;
    copy.Run(u);
    EXPECT_EQ(copy.result.StartPage, copy.folder + "index.html");
    pythondocs::CheckCopy(copy.folder, served, nginx.Url(""));
    expectOffline("updated");
}

TEST_P(SiteCaseInBrowser, LoadsWithNothingMissing) {
    Copy copy;
    ASSERT_TRUE(copyCase(GetParam(), copy));
    expectClean(copy.Open());
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteCaseInBrowser, ::testing::ValuesIn(vantrelCases()), [](const auto& info) {
    std::string n = info.param;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SiteCaseInBrowser);

// The fixture's copy spoilt one way; the check must name exactly what was spoilt.
struct Spoilt {
    const char* name;
    std::function<void(const Copy&)> spoil;
    std::function<std::vector<BrowserProblem>(const Copy&)> expected;
};

class SpoiltCopyInBrowser : public ::testing::TestWithParam<Spoilt> {};

TEST_P(SpoiltCopyInBrowser, ReportsExactlyWhatIsWrong) {
    Copy copy;
    ASSERT_TRUE(copyCase("fixture_strip", copy));
    ASSERT_EQ(copy.result.StartPage, copy.folder + "index.html");
    expectClean(copy.Open());

    GetParam().spoil(copy);
    const BrowserReport r = copy.Open();
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.problems, GetParam().expected(copy)) << testsupport::PrintProblems(r);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, SpoiltCopyInBrowser,
    ::testing::Values(
        // Both pages that show the logo miss it, and nothing else is missed.
        Spoilt{"ImageDeleted", [](const Copy& c) { ASSERT_TRUE(fs::remove(c.folder + "img/logo.gif")); },
               [](const Copy&) {
                   return std::vector<BrowserProblem>{
                       {"missing", "img/logo.gif", "index.html", ""},
                       {"missing", "img/logo.gif", "docs/guide/part1.html", ""}};
               }},
        // A stylesheet left at its server address is a request to the network, even offline.
        Spoilt{"StylesheetOnTheServer",
               [](const Copy& c) {
                   const std::string page = c.folder + "docs/intro.html";
                   std::string html = testfiles::readAll(page);
                   const std::string server = c.server->Base() + "/style.css";
                   html.replace(html.find("</head>"), 0, "<link rel=\"stylesheet\" href=\"" + server + "\">");
                   testfiles::writeAll(page, html);
               },
               [](const Copy& c) {
                   return std::vector<BrowserProblem>{
                       {"network", c.server->Base() + "/style.css", "docs/intro.html", ""}};
               }}),
    [](const auto& info) { return std::string(info.param.name); });
