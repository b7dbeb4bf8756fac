// The site cases of tests/cases, each run in this process by Vantrel's headless site run
// against the server the case describes, the copy then compared with what it expects.
// A case for another program is skipped here: that program's runner takes it.
#include "tests/support/CopyChecks.h"
#include "tests/support/SiteCase.h"
#include "tests/support/SiteCaseChecks.h"
#include "vantrel/engine/tests/SiteCaseJob.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using sitecasejob::CaseServer;
using sitecasejob::Nginx;
using sitecasejob::Scripted;
using sitecasejob::vantrelOptions;
using testsupport::SiteCase;

namespace {

std::string casesDir() { return SITE_CASES_DIR; }

// Compares the saved file list with the case in two passes: each expected line is looked up and
// its entry marked, then every entry is checked, so that unmarked ones can be reported. Failures
// do not stop it, so one run shows all differences.
void checkList(const SiteCase& c, const std::string& base, const std::string& folder) {
    TFileList list;
    list.LoadFromFile(folder + "Vantrel/FileList.cfg");
    std::vector<bool> named(size_t(list.Count()), false);
    for (const auto& w : c.files) {
        SCOPED_TRACE("expect:" + std::to_string(w.line) + ": " + w.url);
        const std::string url = testsupport::SiteCaseUrl(w.url, base);
        // Searches from the end, so of several entries with the same address the last one is
        // taken; i is -1 when there is none.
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
            // The folder is where the copy lies now, so after a move the loaded list must give
            // paths in the new place.
            EXPECT_EQ(e->Destination, folder + w.local);
        }
        // Each key is optional. The target of a redirect is an index into the list, negative for
        // none, and is tested before it is used. An unknown key fails, so a misspelt one cannot
        // pass unnoticed.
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
        // Extra entries are failures only when the case asks for the whole list to be checked; the
        // file checks below hold for every entry either way.
        if (c.listChecked) {
            EXPECT_TRUE(named[size_t(i)]) << "not expected in the file list: " << e->URL << " "
                                          << FileStatusStoredName(e->Status) << " " << e->Destination;
        }
        if (e->Status == TFileStatus::Success) {
            EXPECT_TRUE(fs::is_regular_file(e->Destination)) << e->Destination;
        }
        // Whatever its status, no entry may leave a partial file beside its destination.
        EXPECT_FALSE(fs::exists(e->Destination + ".temp")) << e->Destination;
    }
}

class SiteCaseRun : public ::testing::TestWithParam<std::string> {};

}  // namespace

// The order matters: the server must run before the options, which need its address, and a run to
// be killed must come before the job that continues its copy. The checks follow, and the clean
// run, which adds requests of its own, comes last.
TEST_P(SiteCaseRun, CopyIsAsExpected) {
    SiteCase c;
    std::string error;
    ASSERT_TRUE(testsupport::LoadSiteCase(casesDir(), GetParam(), c, error)) << error;
    if (c.Program() != "vantrel") GTEST_SKIP() << "a case for " << c.Program();
    ASSERT_TRUE(c.headers.empty()) << "header lines are checked in oskavel cases only";

    QTemporaryDir out;
    // Kept before siteFolder is pointed at the working copy: a "serve" step looks beside the
    // original site for a folder the case itself does not have.
    const std::string originalSite = c.siteFolder;
    const std::string served = sitecasejob::servedFolder(c, out.path().toStdString());
    if (!served.empty()) c.siteFolder = served;
    std::unique_ptr<CaseServer> server;
    if (c.scripted) {
        server = std::make_unique<Scripted>(c);
    } else {
        // Held as Nginx until it is known to run, because its server member is out of reach
        // through the CaseServer pointer.
        auto n = std::make_unique<Nginx>(c);
        ASSERT_TRUE(n->server.Running()) << n->server.Error();
        server = std::move(n);
    }
    // The final slash is needed, as names such as Vantrel/FileList.cfg are appended directly.
    const std::string folder = out.path().toStdString() + "/copy/";
    siterun::TOptions o;
    ASSERT_TRUE(vantrelOptions(c, server->Base(), folder, o, error)) << error;
    ASSERT_TRUE(sitecasejob::killedRunBefore(c, o, SITERUN_BIN, error)) << error;

    sitecasejob::TJobRun job;
    ASSERT_TRUE(sitecasejob::runJob(c, o, server->Base(), served, originalSite, job, error)) << error;
    const siterun::TResult& r = job.result;
    // Where the later steps left the copy.
    const std::string& copy = job.folder;
    EXPECT_TRUE(job.passErrors.empty()) << ::testing::PrintToString(job.passErrors);
    // A negative number means the case states none. The job's own count starts at -1, so a case
    // that expects 0 fails if no later pass ran.
    if (c.newFiles >= 0) {
        EXPECT_EQ(job.newFiles, c.newFiles);
    }
    if (!c.unchanged.empty()) {
        const auto now = testfiles::copyOf(copy);
        for (const std::string& f : c.unchanged) {
            SCOPED_TRACE("unchanged " + f);
            // A plain name compares that one file with the first copy, and "(no file)" stands in
            // when it has since gone. The name "*" compares the whole copy in both directions, so
            // files gone, changed or new all count.
            if (f != "*") {
                EXPECT_TRUE(job.first.count(f)) << "not in the first copy";
                EXPECT_EQ(now.count(f) ? now.at(f) : "(no file)", job.first.count(f) ? job.first.at(f) : "");
                continue;
            }
            for (const auto& [name, bytes] : job.first) {
                EXPECT_TRUE(now.count(name)) << "gone: " << name;
                if (now.count(name)) {
                    EXPECT_EQ(now.at(name), bytes) << "changed: " << name;
                }
            }
            for (const auto& [name, bytes] : now) EXPECT_TRUE(job.first.count(name)) << "new: " << name;
        }
    }

    if (!c.end.empty()) {
        EXPECT_EQ(DownloadEndStatusName(r.Status), c.end) << r.EndMessage;
    }
    // "-" demands that there is no start page, an empty value leaves it unchecked, and anything
    // else is a path within the copy.
    if (c.startPage == "-") {
        EXPECT_EQ(r.StartPage, "");
    } else if (!c.startPage.empty()) {
        EXPECT_EQ(r.StartPage, copy + c.startPage);
    }
    checkList(c, server->Base(), copy);
    if (c.requestOrder != SiteCase::Order::Unchecked) {
        std::vector<std::string> got = server->Requests(), want = c.requests;
        // Sorting both sides drops the order but not the repeats: an address asked for twice still
        // differs from one asked for once.
        if (c.requestOrder == SiteCase::Order::AnyOrder) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want);
    }
    if (c.localLinks) {
        EXPECT_TRUE(testfiles::danglingLinks(copy).empty())
            << ::testing::PrintToString(testfiles::danglingLinks(copy));
    }
    testsupport::CheckSiteCaseFiles(c, server->Base(), copy);
    if (c.asCleanRun) {
        // Last, so that the clean run's requests count in no check above.
        const std::string clean = out.path().toStdString() + "/clean/";
        // The same job as a first strip into an empty folder, against the server as the later
        // steps left it.
        siterun::TOptions s = o;
        s.Folder = clean;
        s.Action = TSiteAction::Strip;
        // runJob released the file types when it returned, so this run needs them set up again.
        Settings::ResetForTests();
        UFileTypes::Init();
        const siterun::TResult cr = siterun::Run(s);
        // Released before the ASSERT, which may leave the test early.
        UFileTypes::Done();
        ASSERT_EQ(DownloadEndStatusName(cr.Status), std::string("CompleteAndWorking"));
        const auto want = testfiles::copyOf(clean), got = testfiles::copyOf(copy);
        for (const auto& [name, bytes] : want) {
            EXPECT_TRUE(got.count(name)) << "missing against a clean run: " << name;
            if (got.count(name)) {
                EXPECT_EQ(got.at(name), bytes) << "differs from a clean run: " << name;
            }
        }
        for (const auto& [name, bytes] : got) EXPECT_TRUE(want.count(name)) << "not in a clean run: " << name;
        // The copies compared above leave out the Vantrel folder, so the lists are compared here,
        // by address alone. As sets, they may differ in order and repeats.
        auto addresses = [](const std::string& f) {
            TFileList l;
            l.LoadFromFile(f + "Vantrel/FileList.cfg");
            std::set<std::string> a;
            for (int i = 0; i < l.Count(); ++i) a.insert(l.GetEntry(i)->URL);
            return a;
        };
        EXPECT_EQ(addresses(copy), addresses(clean));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteCaseRun, ::testing::ValuesIn(testsupport::SiteCaseNames(SITE_CASES_DIR)),
                         [](const auto& info) {
                             // googletest takes only letters, digits and underscores in a test
                             // name, so "a-b.c" becomes "a_b_c". Two cases whose names differ only
                             // in such characters would clash.
                             std::string n = info.param;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });
// With no cases found the suite has no tests, which googletest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SiteCaseRun);
