// A real documentation site through a copy's whole life: copied from nginx, changed on the
// server and updated, re-parsed, repaired. After every pass each local link resolves, each
// script is the server's to the byte and no link names the server for a file the copy
// holds; a re-parse and a repair of a copy change no byte of it and find nothing new.
#include "tests/support/CopyChecks.h"
#include "tests/support/nginx/NginxServer.h"
#include "vantrel/engine/run/SiteRun.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/tests/PythonDocs.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

TEST(RealDocs, PythonDocsStayRightThroughUpdateReParseAndRepair) {
    if (!pythondocs::Installed())
        GTEST_SKIP() << "python3.11-doc is not installed (tools/install-deps installs it)";
    QTemporaryDir dir;
    const std::string served = dir.path().toStdString() + "/served/";
    const std::string folder = dir.path().toStdString() + "/copy/";
    pythondocs::MakeSite(served);
    testsupport::NginxServer nginx(served);
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.Port());

    siterun::TOptions o;
    o.Url = nginx.Url("/index.html");
    o.Folder = folder;
    o.Name = "Python";
    o.Paralel = 4;
    o.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
    Settings::ResetForTests();
    UFileTypes::Init();
    struct TDone {
        ~TDone() { UFileTypes::Done(); }
    } done;

    const siterun::TResult strip = siterun::Run(o);
    ASSERT_EQ(strip.Status, TDownloadEndStatus::CompleteAndWorking) << siterun::OutcomeText(strip);
    {
        SCOPED_TRACE("copied");
        pythondocs::CheckCopy(folder, served, base);
    }
    // The style sheet named with a query is a local file of every page.
    EXPECT_NE(testfiles::readAll(folder + "library/os.html").find("href=\"../_static/pydoctheme.css."),
              std::string::npos);

    pythondocs::ChangeSite(served);
    siterun::TOptions u = o;
    u.Action = TSiteAction::Update;
    const siterun::TResult update = siterun::Run(u);
    EXPECT_EQ(update.Status, TDownloadEndStatus::CompleteAndWorking) << siterun::OutcomeText(update);
    {
        SCOPED_TRACE("updated");
        pythondocs::CheckCopy(folder, served, base);
    }
    EXPECT_NE(testfiles::readAll(folder + "library/os.html").find("href=\"new.html\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "library/new.html"));

    const auto updated = testfiles::copyOf(folder);
    const siterun::TPassResult reparse = siterun::RunLaterPass(o, siterun::TLaterPass::ReParse);
    EXPECT_TRUE(reparse.Errors.empty()) << ::testing::PrintToString(reparse.Errors);
    {
        SCOPED_TRACE("re-parsed");
        pythondocs::CheckCopy(folder, served, base);
        EXPECT_TRUE(testfiles::copyOf(folder) == updated) << "the re-parse changed the copy";
    }

    TFileList before;
    before.LoadFromFile(folder + "Vantrel/FileList.cfg");
    const siterun::TPassResult repair = siterun::RunLaterPass(o, siterun::TLaterPass::Repair);
    EXPECT_TRUE(repair.Errors.empty()) << ::testing::PrintToString(repair.Errors);
    EXPECT_EQ(repair.NewFiles, 0);
    {
        SCOPED_TRACE("repaired");
        pythondocs::CheckCopy(folder, served, base);
        EXPECT_TRUE(testfiles::copyOf(folder) == updated) << "the repair changed the copy";
    }
    TFileList after;
    after.LoadFromFile(folder + "Vantrel/FileList.cfg");
    EXPECT_EQ(after.Count(), before.Count());
    for (int i = before.Count(); i < after.Count(); ++i)
        ADD_FAILURE() << "admitted by the repair: " << after.GetEntry(i)->URL << " found on "
                      << (after.GetEntry(i)->Referer >= 0 ? after.GetEntry(after.GetEntry(i)->Referer)->URL
                                                          : "-");
}

}  // namespace
