// A strip of a real documentation site of many small pages, killed (SIGKILL, from outside)
// at moments spread over its after-download pass: whatever the moment, every file the copy
// holds under its own name is whole (the bytes a clean run gives it), nothing is left but
// those and the ".temp" files still waiting, and a repair then gives the clean run's copy.
#include "tests/support/CopyChecks.h"
#include "tests/support/nginx/NginxServer.h"
#include "vantrel/engine/run/SiteRun.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kDocs = "/usr/share/doc/postgresql-doc-15/html/";

bool passBegun(const std::string& folder) {
    std::string log;
    return plat::ReadWholeFile(folder + "Vantrel/Strip.log", log) &&
           log.find("AfterDownload - Replacing links") != std::string::npos;
}

TEST(KilledPass, AtAnyMomentLeavesOnlyWholeFilesAndRepairs) {
    if (!fs::is_regular_file(kDocs + "sql-createtable.html"))
        GTEST_SKIP() << "postgresql-doc-15 is not installed (bench/mirror/run.sh installs it)";
    QTemporaryDir dir;
    // Every run copies into the same folder, so that the local paths written into the
    // pages are the same; the clean copy is moved aside.
    const std::string folder = dir.path().toStdString() + "/copy/";
    testsupport::NginxServer nginx(kDocs);
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    siterun::TOptions o;
    o.Url = nginx.Url("/index.html");
    o.Folder = folder;
    o.Paralel = 8;
    o.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
    Settings::ResetForTests();
    UFileTypes::Init();
    struct TDone {
        ~TDone() { UFileTypes::Done(); }
    } done;

    const siterun::TResult strip = siterun::Run(o);
    ASSERT_EQ(strip.Status, TDownloadEndStatus::CompleteAndWorking) << siterun::OutcomeText(strip);
    const std::map<std::string, std::string> clean = testfiles::copyOf(folder);
    ASSERT_GT(clean.size(), 1000u);

    int caughtMidPass = 0;
    for (const int delayMs : {0, 2, 6, 15, 35, 70, 140}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms into the pass");
        fs::remove_all(folder);
        QProcess child;
        child.setProgram(SITERUN_BIN);
        child.setArguments({"--url", QString::fromStdString(o.Url), "--folder",
                            QString::fromStdString(folder), "--paralel", "8", "--html",
                            QString::fromStdString(o.HtmlFolder), "--checkpoint-files", "0"});
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start();
        ASSERT_TRUE(child.waitForStarted());
        const qint64 childPid = child.processId();
        QElapsedTimer waited;
        waited.start();
        while (!passBegun(folder) && child.state() == QProcess::Running && waited.elapsed() < 60000)
            QThread::usleep(300);
        QThread::msleep(delayMs);
        if (child.state() == QProcess::Running) ::kill(pid_t(childPid), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(30000));

        // A copy whose name was taken still goes through a named temporary of the killed
        // process; that one may stay behind, and the repair below must clear it.
        const std::string ownTemp = ".tmp" + std::to_string(childPid) + "-";
        int whole = 0, waiting = 0;
        for (const auto& [name, bytes] : testfiles::copyOf(folder)) {
            const size_t at = name.rfind(ownTemp);
            if (at != std::string::npos && at > 0 && clean.count(name.substr(0, at)) &&
                name.find_first_not_of("0123456789", at + ownTemp.size()) == std::string::npos)
                continue;
            const bool temp = name.size() > 5 && name.compare(name.size() - 5, 5, ".temp") == 0;
            const std::string own = temp ? name.substr(0, name.size() - 5) : name;
            const auto it = clean.find(own);
            ASSERT_NE(it, clean.end()) << "left behind: " << name;
            if (temp) {
                ++waiting;
            } else {
                ASSERT_TRUE(bytes == it->second) << name << " is not whole";
                ++whole;
            }
        }
        if (waiting > 0 && whole > 1) ++caughtMidPass;

        const siterun::TPassResult repair = siterun::RunLaterPass(o, siterun::TLaterPass::Repair);
        EXPECT_TRUE(repair.Errors.empty()) << ::testing::PrintToString(repair.Errors);
        const std::map<std::string, std::string> repaired = testfiles::copyOf(folder);
        std::string differs;
        for (const auto& [name, bytes] : repaired)
            if (!clean.count(name) || clean.at(name) != bytes) differs += " " + name;
        for (const auto& [name, bytes] : clean)
            if (!repaired.count(name)) differs += " -" + name;
        EXPECT_TRUE(repaired == clean) << "the repaired copy is not the clean run's:" << differs;
    }
    // Some kill must have come while pages were being written, or nothing was shown.
    EXPECT_GT(caughtMidPass, 0);
}

}  // namespace
