// The site cases of tests/cases, each run in this process by Vantrel's headless site run
// against the server the case describes, the copy then compared with what it expects.
// A case for another program is skipped here: that program's runner takes it.
#include "tests/support/CopyChecks.h"
#include "tests/support/SiteCase.h"
#include "tests/support/nginx/NginxServer.h"
#include "vantrel/engine/run/SiteRun.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::SiteCase;

namespace {

// Shared by whichever server the case has.
struct CaseServer {
    virtual ~CaseServer() = default;
    virtual std::string Base() const = 0;
    virtual std::vector<std::string> Requests() const = 0;  // paths with query, in order
};

struct Scripted : CaseServer {
    explicit Scripted(const SiteCase& c) {
        for (const auto& [path, reply] : c.replies) server.On(path, reply);
    }
    std::string Base() const override { return server.Base(); }
    std::vector<std::string> Requests() const override {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests()) paths.push_back(r.Path());
        return paths;
    }
    testsupport::TestHttpServer server;
};

struct Nginx : CaseServer {
    explicit Nginx(const SiteCase& c) : server(c.siteFolder, c.nginxConf) {}
    std::string Base() const override { return "http://127.0.0.1:" + std::to_string(server.Port()); }
    std::vector<std::string> Requests() const override {
        std::vector<std::string> paths;
        std::istringstream log(server.AccessLog());
        for (std::string line; std::getline(log, line);) {
            const size_t q = line.find('"');
            const size_t sp = line.find(' ', q);
            if (q == std::string::npos || sp == std::string::npos) continue;
            paths.push_back(line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1));
        }
        return paths;
    }
    testsupport::NginxServer server;
};

std::string casesDir() { return SITE_CASES_DIR; }

int number(const SiteCase& c, const std::string& key, int fallback) {
    const std::string v = c.Job(key);
    return v.empty() ? fallback : std::stoi(v);
}

// The case's job as the site run's options; false with a message on an unknown word.
bool vantrelOptions(const SiteCase& c, const std::string& base, const std::string& folder,
                    siterun::TOptions& o, std::string& error) {
    static const char* const known[] = {"program",     "start",      "name",          "action",
                                        "paralel",     "retries",    "primary-depth", "server-depth",
                                        "other-depth", "file-types", "timeout-ms"};
    for (const auto& [key, value] : c.job)
        if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
            error = "job: unknown option " + key;
            return false;
        }
    o.Url = testsupport::SiteCaseUrl(c.Job("start", "/"), base);
    o.Folder = folder;
    o.Name = c.Job("name", c.name);
    if (!siterun::ParseAction(c.Job("action", "strip"), o.Action)) {
        error = "job: unknown action " + c.Job("action");
        return false;
    }
    if (!siterun::ParseFileTypes(c.Job("file-types", "all"), o.FileTypes)) {
        error = "job: unknown file types " + c.Job("file-types");
        return false;
    }
    o.Paralel = number(c, "paralel", 3);
    o.Retries = number(c, "retries", 2);
    o.PrimaryDepth = number(c, "primary-depth", -1);
    o.ServerDepth = number(c, "server-depth", -1);
    o.OtherDepth = number(c, "other-depth", -1);
    o.TimeOutMs = number(c, "timeout-ms", 5000);
    o.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
    return true;
}

void checkList(const SiteCase& c, const std::string& base, const std::string& folder) {
    TFileList list;
    list.LoadFromFile(folder + "Vantrel/FileList.cfg");
    std::vector<bool> named(size_t(list.Count()), false);
    for (const auto& w : c.files) {
        SCOPED_TRACE("expect:" + std::to_string(w.line) + ": " + w.url);
        const std::string url = testsupport::SiteCaseUrl(w.url, base);
        int i = list.Count() - 1;
        while (i >= 0 && list.GetEntry(i)->URL != url) --i;
        if (i < 0) {
            ADD_FAILURE() << "not in the file list";
            continue;
        }
        named[size_t(i)] = true;
        const TFileData* e = list.GetEntry(i);
        EXPECT_EQ(FileStatusStoredName(e->Status), w.status);
        if (!w.local.empty()) {
            EXPECT_EQ(e->Destination, folder + w.local);
        }
        for (const auto& [key, value] : w.extra) {
            if (key == "code")
                EXPECT_EQ(e->StatusCode, std::stoi(value));
            else if (key == "retries")
                EXPECT_EQ(e->Retries, std::stoi(value));
            else if (key == "redirects")
                EXPECT_TRUE(e->RedirectsTo >= 0 &&
                            list.GetEntry(e->RedirectsTo)->URL == testsupport::SiteCaseUrl(value, base))
                    << "redirects to entry " << e->RedirectsTo;
            else
                ADD_FAILURE() << "unknown " << key;
        }
    }
    for (int i = 0; i < list.Count(); ++i) {
        const TFileData* e = list.GetEntry(i);
        if (c.listChecked) {
            EXPECT_TRUE(named[size_t(i)]) << "not expected in the file list: " << e->URL << " "
                                          << FileStatusStoredName(e->Status) << " " << e->Destination;
        }
        if (e->Status == TFileStatus::Success) {
            EXPECT_TRUE(fs::is_regular_file(e->Destination)) << e->Destination;
        }
        EXPECT_FALSE(fs::exists(e->Destination + ".temp")) << e->Destination;
    }
}

void checkFiles(const SiteCase& c, const std::string& base, const std::string& folder) {
    using testfiles::readIfAny;
    for (const auto& k : c.checks) {
        SCOPED_TRACE("expect:" + std::to_string(k.line) + ": " + k.kind + " " + k.file);
        const std::string path = folder + k.file;
        const std::string text = readIfAny(path);
        const std::string arg = testsupport::SiteCaseText(k.arg, base);
        if (k.kind == "exists") {
            EXPECT_TRUE(fs::exists(path));
        } else if (k.kind == "absent") {
            EXPECT_FALSE(fs::exists(path));
        } else if (k.kind == "contains") {
            EXPECT_NE(text.find(arg), std::string::npos) << arg;
        } else if (k.kind == "lacks") {
            EXPECT_EQ(text.find(arg), std::string::npos) << arg;
        } else if (k.kind == "begins") {
            EXPECT_EQ(text.rfind(arg, 0), 0u) << arg;
        } else if (k.kind == "matches") {
            EXPECT_TRUE(std::regex_match(text, std::regex(arg))) << text;
        } else if (k.kind == "same") {
            EXPECT_EQ(text, readIfAny(folder + arg));
        } else if (k.kind == "same-as-source") {
            EXPECT_EQ(text, readIfAny(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/" + arg));
        }
        EXPECT_TRUE(k.kind == "absent" || fs::exists(path)) << "no such file";
    }
}

class SiteCaseRun : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(SiteCaseRun, CopyIsAsExpected) {
    SiteCase c;
    std::string error;
    ASSERT_TRUE(testsupport::LoadSiteCase(casesDir(), GetParam(), c, error)) << error;
    if (c.Program() != "vantrel") GTEST_SKIP() << "a case for " << c.Program();

    std::unique_ptr<CaseServer> server;
    if (c.scripted) {
        server = std::make_unique<Scripted>(c);
    } else {
        auto n = std::make_unique<Nginx>(c);
        ASSERT_TRUE(n->server.Running()) << n->server.Error();
        server = std::move(n);
    }
    QTemporaryDir out;
    const std::string folder = out.path().toStdString() + "/copy/";
    siterun::TOptions o;
    ASSERT_TRUE(vantrelOptions(c, server->Base(), folder, o, error)) << error;

    Settings::ResetForTests();
    UFileTypes::Init();
    const siterun::TResult r = siterun::Run(o);
    UFileTypes::Done();

    if (!c.end.empty()) {
        EXPECT_EQ(DownloadEndStatusName(r.Status), c.end) << r.EndMessage;
    }
    if (c.startPage == "-") {
        EXPECT_EQ(r.StartPage, "");
    } else if (!c.startPage.empty()) {
        EXPECT_EQ(r.StartPage, folder + c.startPage);
    }
    checkList(c, server->Base(), folder);
    if (c.requestOrder != SiteCase::Order::Unchecked) {
        std::vector<std::string> got = server->Requests(), want = c.requests;
        if (c.requestOrder == SiteCase::Order::AnyOrder) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want);
    }
    if (c.localLinks) {
        EXPECT_TRUE(testfiles::danglingLinks(folder).empty())
            << ::testing::PrintToString(testfiles::danglingLinks(folder));
    }
    checkFiles(c, server->Base(), folder);
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteCaseRun, ::testing::ValuesIn(testsupport::SiteCaseNames(SITE_CASES_DIR)),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SiteCaseRun);
