#pragma once
// A site case's server and its job as Vantrel's site-run options, shared by the runner
// that checks a case's copy (SiteCases_itest.cpp) and the one that opens it in a browser.
#include "tests/support/SiteCase.h"
#include "tests/support/SiteCaseServer.h"
#include "vantrel/engine/run/SiteRun.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace sitecasejob {

using testsupport::CaseServer;
using testsupport::Nginx;
using testsupport::Scripted;
using testsupport::SiteCase;

inline int number(const SiteCase& c, const std::string& key, int fallback) {
    const std::string v = c.Job(key);
    return v.empty() ? fallback : std::stoi(v);
}

// The case's job as the site run's options; false with a message on an unknown word.
inline bool vantrelOptions(const SiteCase& c, const std::string& base, const std::string& folder,
                           siterun::TOptions& o, std::string& error) {
    static const char* const known[] = {"program",     "start",      "name",          "action",
                                        "paralel",     "retries",    "primary-depth", "server-depth",
                                        "other-depth", "file-types", "timeout-ms",    "die-after"};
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
    const std::string die = c.Job("die-after");
    if (!die.empty() && o.Action != TSiteAction::ContinueStrip && o.Action != TSiteAction::ContinueUpdate) {
        error = "job: die-after needs the action continue-strip or continue-update";
        return false;
    }
    return true;
}

// With "die-after N": the run before the job's own, in a copier process of its own that
// kills itself (SIGKILL) once N files are done, before any file list was saved: a strip
// before continue-strip, an update before continue-update. True when there is none, or
// when it died as it should; false with a message otherwise.
inline bool killedRunBefore(const SiteCase& c, const siterun::TOptions& o, const std::string& siterunBin,
                            std::string& error) {
    const std::string die = c.Job("die-after");
    if (die.empty()) return true;
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    const QStringList args = {"--url",
                              q(o.Url),
                              "--folder",
                              q(o.Folder),
                              "--name",
                              q(o.Name),
                              "--action",
                              o.Action == TSiteAction::ContinueUpdate ? "update" : "strip",
                              "--paralel",
                              QString::number(o.Paralel),
                              "--retries",
                              QString::number(o.Retries),
                              "--depth",
                              QString::number(o.PrimaryDepth),
                              "--server-depth",
                              QString::number(o.ServerDepth),
                              "--other-depth",
                              QString::number(o.OtherDepth),
                              "--filetypes",
                              q(c.Job("file-types", "all")),
                              "--timeout-ms",
                              QString::number(o.TimeOutMs),
                              "--html",
                              q(o.HtmlFolder),
                              "--die-after",
                              q(die),
                              "--checkpoint-files",
                              "0"};
    QProcess child;
    child.setProgram(q(siterunBin));
    child.setArguments(args);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::CrashExit) {
        error = "the run to be killed did not die: " + child.readAll().toStdString();
        return false;
    }
    return true;
}

}  // namespace sitecasejob
