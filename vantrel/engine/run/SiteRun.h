#pragma once
// Runs one site download headless, to its finish event: the test and benchmark driver
// behind vantrel-siterun. Needs a QCoreApplication and a started program (TProgram in
// run/Program.h: settings, file-type tables, shipped pages), which the caller stops.
#include "vantrel/engine/run/Download.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace siterun {

struct TOptions {
    std::string Url;
    std::string Folder;
    std::string Name = "siterun";
    TSiteAction Action = TSiteAction::Strip;
    int Paralel = -1;       // -1: the setting as loaded
    int Retries = -1;       // -1: the setting as loaded
    int PrimaryDepth = -1;  // the site's limits; negative as the site record takes them
    int ServerDepth = -1;
    int OtherDepth = -1;
    bool GraphicServers = false;  // "Fetch graphics from other servers"
    TFileTypeClasses FileTypes = kAllFileTypeClasses;
    int TimeOutMs = 0;              // worker inactivity time-out; 0: the setting
    double CheckpointSeconds = -1;  // -1: the controller's default
    int CheckpointFiles = -1;       // -1: the controller's default
    std::string HtmlFolder;         // "protected.html" and the report template; "": program folder
    int PauseAfterFiles = -1;       // pause once this many files are done; -1: never
    int DieAfterFiles = -1;         // the process kills itself (SIGKILL) once this many are done
    int DieInPassPages = -1;        // ... once the after-download pass has written this many pages
    bool DontDeleteTempFiles = false;
    int ParseThreads = -1;  // the controller's page threads; -1: its default
};

struct TResult {
    TDownloadEndStatus Status = TDownloadEndStatus::Running;
    int32_t EndCode = 0;
    std::string EndMessage;
    int Entries = 0;         // file-list entries at the end
    int Downloaded = 0;      // entries Success or TooOld
    int FetchedThisRun = 0;  // Success entries fetched in this run
    int64_t Bytes = 0;
    std::string StartPage;
    // The start page (the root entry, or the entry its redirects end at) ended without a
    // copy: "<status> <code> <reason>". A run can complete with nothing fetched; this
    // tells such a copy from a good one. Empty when the page was fetched, or is still
    // waiting for a later run.
    std::string StartPageFailure;
};

// Called once the download exists, before it starts (tests set fields on it).
using TPrepare = std::function<void(TDownload&)>;

TResult Run(const TOptions& options, const TPrepare& prepare = {});

// A later pass over the copy in options.Folder, as the window's commands run it: Re-Parse,
// Repair (also "Find new files"), Import (the folder's own files as a new site, with
// options.Url as the site's address). No window and no box: an error text goes to
// errors. Returns the new files the pass found (TReProcess::NewFiles).
enum class TLaterPass { ReParse, Repair, Import };
struct TPassResult {
    int NewFiles = 0;
    std::string Url;  // the site's address as the pass left it
    std::vector<std::string> Errors;
};
TPassResult RunLaterPass(const TOptions& options, TLaterPass pass);
// "reparse", "repair", "import"; false when unknown.
bool ParseLaterPass(const std::string& text, TLaterPass& out);

// What the copier prints: one "Name: value" line each, and "Start page failed: ..."
// when it did.
std::string OutcomeText(const TResult& r);
// The copier's exit code: 0 for a run that ended CompleteAndWorking with its start page,
// 1 otherwise.
int ExitCode(const TResult& r);

// "strip", "update", "continue-strip", "continue-update", "none"; false when unknown.
bool ParseAction(const std::string& text, TSiteAction& out);
// "text,graphics,multimedia,others" in any order, or "all"; false when a word is unknown.
bool ParseFileTypes(const std::string& text, TFileTypeClasses& out);

}  // namespace siterun
