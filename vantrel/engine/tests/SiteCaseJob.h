#pragma once
// A site case's server and its job as Vantrel's site-run options, shared by the runner
// that checks a case's copy (SiteCases_itest.cpp) and the one that opens it in a browser.
#include "tests/support/CopyChecks.h"
#include "tests/support/SiteCase.h"
#include "tests/support/SiteCaseServer.h"
#include "vantrel/engine/run/SiteRun.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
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
    static const char* const known[] = {"program",     "start",          "name",          "action",
                                        "paralel",     "retries",        "primary-depth", "server-depth",
                                        "other-depth", "file-types",     "timeout-ms",    "die-after",
                                        "die-in-pass", "graphic-servers"};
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
    o.GraphicServers = c.Job("graphic-servers", "no") == "yes";
    o.TimeOutMs = number(c, "timeout-ms", 5000);
    o.HtmlFolder = std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/";
    const bool dies = !c.Job("die-after").empty() || !c.Job("die-in-pass").empty();
    if (dies && o.Action != TSiteAction::ContinueStrip && o.Action != TSiteAction::ContinueUpdate &&
        o.Action != TSiteAction::None) {
        error = "job: die-after and die-in-pass need the action continue-strip, continue-update or none";
        return false;
    }
    if (!c.Job("die-after").empty() && !c.Job("die-in-pass").empty()) {
        error = "job: die-after and die-in-pass are one kill each";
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
    const bool inPass = !c.Job("die-in-pass").empty();
    const std::string die = inPass ? c.Job("die-in-pass") : c.Job("die-after");
    if (die.empty()) return true;
    auto q = [](const std::string& s) { return QString::fromStdString(s); };
    QStringList args = {"--url",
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
                        inPass ? "--die-in-pass" : "--die-after",
                        q(die),
                        "--checkpoint-files",
                        "0"};
    if (o.GraphicServers) args << "--graphic-servers";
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

// The site a case's server serves: its site/ folder, or a copy of it in work when a later
// step changes what the server serves ("then serve", "then unserve").
inline std::string servedFolder(SiteCase& c, const std::string& work) {
    const bool changes = std::any_of(c.then.begin(), c.then.end(),
                                     [](const auto& s) { return s.step == "serve" || s.step == "unserve"; });
    if (!changes || c.scripted) return {};
    namespace fs = std::filesystem;
    const std::string served = work + "/served";
    fs::copy(c.siteFolder, served, fs::copy_options::recursive);
    // The site as it was an hour ago: what a later step serves is newer by its date too.
    const auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : fs::recursive_directory_iterator(served))
        if (e.is_regular_file()) fs::last_write_time(e.path(), then);
    return served;
}

// A case's whole job: the copy, then each later step. Fills result with the last site run's
// outcome and newFiles with the last later pass's; a step that cannot run is a failure
// given in error. siteOf is the folder of the case that has the served site.
struct TJobRun {
    siterun::TResult result;
    int newFiles = -1;
    std::vector<std::string> passErrors;
    // The copy as the first run left it (relative name -> bytes, without "Vantrel/").
    std::map<std::string, std::string> first;
    // Where the copy is now ("then copy-elsewhere" moves it), with its final "/".
    std::string folder;
};

// Copies the folder from to to as "cp -a" does: symbolic links as links, dates kept.
inline void copyKeepingDates(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        if (e.is_symlink() || !e.is_regular_file()) continue;
        fs::last_write_time(fs::path(to) / fs::relative(e.path(), from), e.last_write_time());
    }
}

inline bool runJob(const SiteCase& c, const siterun::TOptions& o, const std::string& base,
                   const std::string& served, const std::string& originalSite, TJobRun& run,
                   std::string& error) {
    namespace fs = std::filesystem;
    Settings::ResetForTests();
    UFileTypes::Init();
    struct TDone {
        ~TDone() { UFileTypes::Done(); }
    } done;
    // After a kill, the action none leaves the copy as the killed run left it.
    const bool killed = !c.Job("die-after").empty() || !c.Job("die-in-pass").empty();
    if (!(killed && o.Action == TSiteAction::None)) run.result = siterun::Run(o);
    run.first = testfiles::copyOf(o.Folder);
    run.folder = o.Folder;
    for (const auto& step : c.then) {
        const std::string at = "job:" + std::to_string(step.line) + ": then " + step.step + ": ";
        siterun::TLaterPass pass;
        if (step.step == "serve") {
            fs::path from = fs::path(c.folder) / step.arg;
            if (!fs::is_directory(from)) from = fs::path(originalSite).parent_path() / step.arg;
            if (step.arg.empty() || served.empty() || !fs::is_directory(from)) {
                error = at + "no folder " + step.arg + " to serve";
                return false;
            }
            fs::copy(from, served, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            // What the server serves now is newer than anything the copy holds, also a copy
            // whose dates are those of its own files (an imported one).
            const auto later = fs::file_time_type::clock::now() + std::chrono::hours(1);
            for (const auto& e : fs::recursive_directory_iterator(from))
                if (e.is_regular_file())
                    fs::last_write_time(fs::path(served) / fs::relative(e.path(), from), later);
        } else if (step.step == "unserve") {
            const fs::path gone = fs::path(served) / step.arg;
            if (step.arg.empty() || served.empty() || step.arg.find("..") != std::string::npos ||
                !fs::exists(gone)) {
                error = at + "no served file " + step.arg;
                return false;
            }
            fs::remove_all(gone);
        } else if (step.step == "copy-served") {
            // Pages another program saved: the server's files as it holds them, in a
            // folder of their own that no list describes.
            fs::remove_all(run.folder);
            copyKeepingDates(c.siteFolder, run.folder);
            run.first = testfiles::copyOf(run.folder);
        } else if (step.step == "copy-elsewhere") {
            // Restored elsewhere: the whole copy, list and dates, in another folder, while
            // the old one stays where it was.
            const std::string moved =
                fs::path(o.Folder).parent_path().parent_path().string() + "/elsewhere/copy/";
            if (fs::exists(moved)) {
                error = at + "the copy was moved already";
                return false;
            }
            copyKeepingDates(run.folder, moved);
            run.folder = moved;
        } else if (step.step == "update") {
            siterun::TOptions u = o;
            u.Folder = run.folder;
            u.Action = TSiteAction::Update;
            run.result = siterun::Run(u);
        } else if (siterun::ParseLaterPass(step.step, pass)) {
            siterun::TOptions p = o;
            p.Folder = run.folder;
            if (pass == siterun::TLaterPass::Import) {
                // A folder of pages that no list describes yet.
                fs::remove_all(run.folder + "Vantrel");
                if (!step.arg.empty()) {
                    std::string a = testsupport::SiteCaseText(step.arg, base);
                    const std::string host = base.substr(base.find("://") + 3);
                    for (size_t k; (k = a.find("{host}")) != std::string::npos;) a.replace(k, 6, host);
                    p.Url = testsupport::SiteCaseUrl(a, base);
                }
            }
            const siterun::TPassResult r = siterun::RunLaterPass(p, pass);
            run.newFiles = r.NewFiles;
            for (const std::string& e : r.Errors) run.passErrors.push_back(at + e);
        } else {
            error = at + "unknown step";
            return false;
        }
    }
    return true;
}

}  // namespace sitecasejob
