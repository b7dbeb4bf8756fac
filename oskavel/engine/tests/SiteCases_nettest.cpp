// The site cases of tests/cases whose job names "program oskavel", each crawled in this
// process by the crawl engine against the server the case describes (scripted replies or its
// site served by nginx), the copy and the visited objects then compared with what it expects.
// Cases for another program are skipped here: that program's runner takes them.
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/filter/FilterNode.h"
#include "tests/support/CopyChecks.h"
#include "tests/support/EventLoop.h"
#include "tests/support/SiteCase.h"
#include "tests/support/SiteCaseChecks.h"
#include "tests/support/SiteCaseServer.h"
#include "tests/support/TestFiles.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;
using testsupport::SiteCase;

namespace {

const char* StatusName(LinkStatus s) {
    switch (s) {
    case kStatusPending: return "Pending";
    case kStatusReading: return "Reading";
    case kStatusComplete: return "Complete";
    case kStatusFailed: return "Failed";
    case kStatusRequeued: return "Requeued";
    }
    return "?";
}

// The job's options on the engine; false with a message for a key this runner does not know.
// The filter tree is set only when the job gives one ("" is the program's default tree).
bool ApplyJob(const SiteCase& c, CCrawlEngine& engine, const std::string& folder, std::string& error) {
    SettingsBlock s;
    s.saveDirectory = folder;
    for (const auto& [key, value] : c.job) {
        if (key == "program" || key == "start" || key == "name" || key == "stop-after" || key == "log-file")
            continue;
        if (key == "threads")
            s.threads = std::stoi(value);
        else if (key == "agent")
            s.userAgent = value;
        else if (key == "save-types")
            s.saveFileTypes = value;
        else if (key == "filter") {
            if (!LoadFilterTree(engine.GetFilterRoot(), value == "default" ? "" : value)) {
                error = "the filter " + value + " does not read";
                return false;
            }
        } else {
            error = "unknown job key " + key;
            return false;
        }
    }
    engine.SetSettings(s);
    return true;
}

class OskavelSiteCase : public ::testing::TestWithParam<std::string> {};

TEST_P(OskavelSiteCase, CrawlIsAsExpected) {
    SiteCase c;
    std::string error;
    ASSERT_TRUE(testsupport::LoadSiteCase(SITE_CASES_DIR, GetParam(), c, error)) << error;
    if (c.Program() != "oskavel") GTEST_SKIP() << "a case for " << c.Program();
    ASSERT_TRUE(c.end.empty()) << "end is not checked for crawls";

    std::unique_ptr<testsupport::CaseServer> server;
    if (c.scripted) {
        server = std::make_unique<testsupport::Scripted>(c);
    } else {
        auto n = std::make_unique<testsupport::Nginx>(c);
        ASSERT_TRUE(n->server.Running()) << n->server.Error();
        server = std::move(n);
    }
    const std::string base = server->Base();
    QTemporaryDir out;
    const std::string folder = out.path().toStdString() + "/copy/";

    CCrawlEngine& engine = GetCrawlEngine();
    CLinkEngine* previous = SetLinkEngine(&engine);
    engine.ResetStopState();
    engine.ClearResumeList();
    engine.GetLinkMap().RemoveAll();
    engine.ClearRedirects();
    engine.GetRobotsCache().Clear();
    const std::string filterBefore = engine.GetFilterRoot().ToText();
    const bool applied = ApplyJob(c, engine, folder, error);
    // "stop-after N": a stop once N objects are complete, then the crawl is resumed.
    const int stopAfter = c.Job("stop-after").empty() ? 0 : std::stoi(c.Job("stop-after"));
    QObject window;
    int finished = 0, complete = 0;
    engine.SetNotifyWindow(&window, [&](int hint, CLinkNode* node) {
        if (hint == HintCrawlFinished) ++finished;
        if (hint == HintObjectChanged && node && node->GetStatus() == kStatusComplete &&
            ++complete == stopAfter)
            engine.StopCrawl(false);
    });

    // "log-file NAME": the crawl's log, information lines included, goes to that file of the
    // copy's folder, for the file checks.
    const std::string logFile = c.Job("log-file");
    const bool detailsBefore = LogInformationLines();
    if (!logFile.empty()) {
        fs::create_directories(folder);
        ASSERT_TRUE(OpenLogFile(folder + logFile));
        SetLogInformationLines(true);
    }
    CLinkNode root;
    if (applied) {
        ASSERT_TRUE(root.Init(testsupport::SiteCaseUrl(c.Job("start", "/"), base), 0));
        ASSERT_TRUE(engine.StartCrawl(&root));
        EXPECT_TRUE(testsupport::WaitFor([&] { return finished > 0; }, 20000));
        EXPECT_TRUE(engine.GetQueue().WaitForThreads(10000));
        testsupport::Pump(20);
        if (stopAfter > 0) {
            EXPECT_GT(engine.GetResumeCount(), 0) << "nothing was left to resume";
            ASSERT_TRUE(engine.StartCrawl(&root));
            EXPECT_TRUE(testsupport::WaitFor([&] { return finished > 1; }, 20000));
            EXPECT_TRUE(engine.GetQueue().WaitForThreads(10000));
            testsupport::Pump(20);
        }
    }
    engine.SetNotifyWindow(nullptr, nullptr);
    if (!logFile.empty()) {
        CloseLogFile();
        SetLogInformationLines(detailsBefore);
    }
    engine.GetFilterRoot().GetChildren().DeleteAll();
    if (!filterBefore.empty()) LoadFilterTree(engine.GetFilterRoot(), filterBefore);
    ASSERT_TRUE(applied) << error;

    for (const auto& w : c.files) {
        SCOPED_TRACE("expect:" + std::to_string(w.line) + ": " + w.url);
        CLinkNode* node = engine.FindLink(testsupport::SiteCaseUrl(w.url, base));
        if (!node) {
            ADD_FAILURE() << "not a visited address";
            continue;
        }
        EXPECT_EQ(StatusName(node->GetStatus()), w.status) << node->GetInfoText();
        if (!w.local.empty()) {
            EXPECT_EQ(node->GetLocalPath(), folder + w.local);
        }
        for (const auto& [key, value] : w.extra) {
            if (key == "filtered")
                EXPECT_EQ(node->HasFlag(kLinkFiltered), value == "yes");
            else
                ADD_FAILURE() << "unknown " << key;
        }
    }
    if (c.listChecked) {
        EXPECT_EQ(engine.GetLinkMap().GetCount(), static_cast<int>(c.files.size()));
    }
    if (c.requestOrder != SiteCase::Order::Unchecked) {
        std::vector<std::string> got = server->Requests(), want = c.requests;
        if (c.requestOrder == SiteCase::Order::AnyOrder) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want);
    }
    if (c.startPage == "-") {
        EXPECT_EQ(root.GetLocalPath(), "");
    } else if (!c.startPage.empty()) {
        EXPECT_EQ(root.GetLocalPath(), folder + c.startPage);
    }
    if (c.localLinks) {
        EXPECT_TRUE(testfiles::danglingLinks(folder).empty())
            << ::testing::PrintToString(testfiles::danglingLinks(folder));
    }
    testsupport::CheckSiteCaseFiles(c, base, folder);

    engine.GetLinkMap().RemoveAll();
    engine.ClearResumeList();
    SetLinkEngine(previous);
}

INSTANTIATE_TEST_SUITE_P(Cases, OskavelSiteCase,
                         ::testing::ValuesIn(testsupport::SiteCaseNames(SITE_CASES_DIR)),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OskavelSiteCase);

}  // namespace
