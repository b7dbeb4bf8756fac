// The site cases of tests/cases whose job names "program oskavel", each crawled in this
// process by the crawl engine against the server the case describes (scripted replies or its
// site served by nginx), the copy and the visited objects then compared with what it expects.
// Cases for another program are skipped here: that program's runner takes them.
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/GetRight.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/filter/FilterNode.h"
#include "platform/core/Registry.h"
#include "tests/support/CopyChecks.h"
#include "tests/support/EventLoop.h"
#include "tests/support/SiteCase.h"
#include "tests/support/SiteCaseChecks.h"
#include "tests/support/SiteCaseServer.h"
#include "tests/support/TestFiles.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace fs = std::filesystem;
using testsupport::SiteCase;

namespace {

const char* const kGetRightKey = "Software\\headlight\\getright";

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
    engine.SetMaxObjectTime(3600);
    if (!c.then.empty()) {
        error = "later passes (\"then\") are Vantrel's";
        return false;
    }
    for (const auto& [key, value] : c.job) {
        if (key == "program" || key == "start" || key == "name" || key == "stop-after" ||
            key == "abort-after-bytes" || key == "resume" || key == "second-crawl" || key == "options-on" ||
            key == "options-off" || key == "max-memory-mb" || key == "log-file" || key == "password-prompt" ||
            key == "file-size-limit" || key == "getright-install-dir")
            continue;
        if (key == "object-time-limit")
            engine.SetMaxObjectTime(std::stoi(value));
        else if (key == "threads")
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
    const std::uint32_t on = static_cast<std::uint32_t>(std::stoul(c.Job("options-on", "0"), nullptr, 16));
    const std::uint32_t off = static_cast<std::uint32_t>(std::stoul(c.Job("options-off", "0"), nullptr, 16));
    s.optionFlags = (s.optionFlags | on) & ~off;
    engine.SetSettings(s);
    return true;
}

// A figure of /proc/self/status in KB ("VmRSS", "VmHWM").
long ProcessMemoryKb(const char* name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0 && line.size() > std::strlen(name) && line[std::strlen(name)] == ':')
            return std::stol(line.substr(std::strlen(name) + 1));
    return -1;
}

// Whether some object has read at least bytes of its body.
bool SomeBodyReached(CCrawlEngine& engine, std::uint64_t bytes) {
    for (CLinkNode* node : engine.GetLinkMap().GetObjects())
        if (node->GetBytesRead() >= bytes) return true;
    return false;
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
    const testfiles::RemovedAtEnd outGoes(out.path().toStdString());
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
    // "password-prompt USER:PASSWORD": the password prompt is answered once with these, as a
    // user who types them at the first prompt; every later prompt is refused.
    int prompts = 0;
    const std::string answer = c.Job("password-prompt");
    if (!answer.empty())
        engine.SetCredentialPrompt([&prompts, answer](const plat::inet::CredentialRequest&, std::string& user,
                                                      std::string& password) {
            if (++prompts > 1) return false;
            user = answer.substr(0, answer.find(':'));
            password = answer.substr(answer.find(':') + 1);
            return true;
        });
    // "getright-install-dir PATH": the outside download manager's "InstallDir" is set, as its
    // installation would; the program's own host then looks for its monitor window.
    const std::string installDir = c.Job("getright-install-dir");
    if (!installDir.empty()) {
        plat::Registry().CreateKey(plat::HKEY_LOCAL_MACHINE, kGetRightKey);
        plat::Registry().SetValue(plat::HKEY_LOCAL_MACHINE, kGetRightKey, "InstallDir",
                                  plat::RegValue::String(installDir));
        SetGetRightHost(nullptr);
    }
    // "file-size-limit N": no file of the process may grow past N bytes during the crawls (a
    // write beyond fails, as with a user's ulimit).
    rlimit sizeLimit{};
    getrlimit(RLIMIT_FSIZE, &sizeLimit);
    const rlimit sizeLimitBefore = sizeLimit;
    const auto xfszBefore = std::signal(SIGXFSZ, SIG_IGN);
    if (!c.Job("file-size-limit").empty()) {
        sizeLimit.rlim_cur = std::stoul(c.Job("file-size-limit"));
        setrlimit(RLIMIT_FSIZE, &sizeLimit);
    }
    // "abort-after-bytes N": the crawl is aborted once some body has N bytes read, then resumed.
    const std::uint64_t abortAfter =
        c.Job("abort-after-bytes").empty() ? 0 : std::stoull(c.Job("abort-after-bytes"));
    auto crawled = [&](int ends) {
        return testsupport::WaitFor(
            [&] {
                if (abortAfter > 0 && ends == 1 && engine.GetStopState() == 0 &&
                    SomeBodyReached(engine, abortAfter))
                    engine.StopCrawl(true);
                return finished >= ends;
            },
            30000);
    };
    // "max-memory-mb N": the process's peak memory grows by at most N MB during the crawls.
    const long maxMemoryMb = c.Job("max-memory-mb").empty() ? 0 : std::stol(c.Job("max-memory-mb"));
    long memoryBefore = 0;
    if (maxMemoryMb > 0) {
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        memoryBefore = ProcessMemoryKb("VmRSS");
    }
    // The end of each crawl logs its summary line, as the program's tree view does.
    auto logSummary = [&] {
        if (!logFile.empty()) LogLine(TransferStats().FormatSummary());
    };
    CLinkNode root;
    std::map<std::string, std::string> firstCopy;
    if (applied) {
        ASSERT_TRUE(root.Init(testsupport::SiteCaseUrl(c.Job("start", "/"), base), 0));
        ASSERT_TRUE(engine.StartCrawl(&root));
        EXPECT_TRUE(crawled(1));
        EXPECT_TRUE(engine.GetQueue().WaitForThreads(10000));
        testsupport::Pump(20);
        logSummary();
        if (!c.unchanged.empty()) firstCopy = testfiles::copyOf(folder);
        // "resume": whatever the crawl kept for later is crawled again, as a resumed crawl.
        if (abortAfter > 0 || c.Job("resume") == "yes") {
            EXPECT_GT(engine.GetResumeCount(), 0) << "nothing was left to resume";
            engine.ResetStopState();
            ASSERT_TRUE(engine.StartCrawl(&root));
            EXPECT_TRUE(crawled(2));
            EXPECT_TRUE(engine.GetQueue().WaitForThreads(10000));
            testsupport::Pump(20);
            logSummary();
        }
        // "second-crawl HEX": the start address is crawled again as a new root, with these
        // options on as well, as a new run of the program does (nothing of the first crawl's
        // names is known but what its copy holds).
        if (!c.Job("second-crawl").empty()) {
            const int before = finished;
            engine.ForgetLocalPathClaims();
            engine.GetLinkMap().RemoveAll();
            engine.ClearResumeList();
            engine.ClearRedirects();
            engine.GetRobotsCache().Clear();
            engine.SetOptionFlags(engine.GetOptionFlags() |
                                  static_cast<std::uint32_t>(std::stoul(c.Job("second-crawl"), nullptr, 16)));
            root.GetChildren().DeleteAll();
            ASSERT_TRUE(root.Init(testsupport::SiteCaseUrl(c.Job("start", "/"), base), 0));
            ASSERT_TRUE(engine.StartCrawl(&root));
            EXPECT_TRUE(crawled(before + 1));
            EXPECT_TRUE(engine.GetQueue().WaitForThreads(10000));
            testsupport::Pump(20);
            logSummary();
        }
        if (stopAfter > 0) {
            EXPECT_GT(engine.GetResumeCount(), 0) << "nothing was left to resume";
            ASSERT_TRUE(engine.StartCrawl(&root));
            EXPECT_TRUE(testsupport::WaitFor([&] { return finished > 1; }, 20000));
            EXPECT_TRUE(engine.GetQueue().WaitForThreads(10000));
            testsupport::Pump(20);
            logSummary();
        }
    }
    if (maxMemoryMb > 0) {
        EXPECT_LE(ProcessMemoryKb("VmHWM") - memoryBefore, maxMemoryMb * 1024) << "peak memory in KB";
    }
    setrlimit(RLIMIT_FSIZE, &sizeLimitBefore);
    std::signal(SIGXFSZ, xfszBefore);
    engine.SetCredentialPrompt({});
    if (!installDir.empty()) {
        plat::Registry().DeleteValue(plat::HKEY_LOCAL_MACHINE, kGetRightKey, "InstallDir");
        SetGetRightHost(nullptr);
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
            else if (key == "info") {
                std::string want = testsupport::SiteCaseText(value, base);
                for (size_t at = want.find("{folder}"); at != std::string::npos; at = want.find("{folder}"))
                    want.replace(at, 8, folder);
                EXPECT_EQ(node->GetInfoText(), want);
            } else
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
    if (!c.headers.empty()) {
        auto* scripted = dynamic_cast<testsupport::Scripted*>(server.get());
        ASSERT_NE(scripted, nullptr) << "header lines need scripted replies";
        for (const auto& h : c.headers) {
            SCOPED_TRACE("expect:" + std::to_string(h.line) + ": header " + h.path + " " + h.name);
            std::vector<std::string> values;
            for (const auto& r : scripted->server.Requests())
                if (r.Path() == h.path && r.HasHeader(h.name)) values.push_back(r.Header(h.name));
            if (h.value == "-")
                EXPECT_TRUE(values.empty()) << ::testing::PrintToString(values);
            else
                EXPECT_NE(std::find(values.begin(), values.end(), testsupport::SiteCaseText(h.value, base)),
                          values.end())
                    << ::testing::PrintToString(values);
        }
    }
    if (c.startPage == "-") {
        EXPECT_EQ(root.GetLocalPath(), "");
    } else if (!c.startPage.empty()) {
        EXPECT_EQ(root.GetLocalPath(), folder + c.startPage);
    }
    // "unchanged FILE|*": the bytes the first crawl left (with "*" no file added or gone).
    if (!c.unchanged.empty()) {
        const auto now = testfiles::copyOf(folder);
        for (const std::string& f : c.unchanged) {
            SCOPED_TRACE("unchanged " + f);
            if (f != "*") {
                EXPECT_TRUE(firstCopy.count(f)) << "not in the first copy";
                EXPECT_EQ(now.count(f) ? now.at(f) : "(no file)", firstCopy.count(f) ? firstCopy.at(f) : "");
                continue;
            }
            for (const auto& [name, bytes] : firstCopy) {
                EXPECT_TRUE(now.count(name)) << "gone: " << name;
                if (now.count(name)) {
                    EXPECT_EQ(now.at(name), bytes) << "changed: " << name;
                }
            }
            for (const auto& [name, bytes] : now) EXPECT_TRUE(firstCopy.count(name)) << "new: " << name;
        }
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
