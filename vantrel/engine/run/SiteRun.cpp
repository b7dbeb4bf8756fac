/*
 * Drives one download, or one later pass over its copy, without a window, and turns the outcome
 * into plain values, text and an exit code. Run builds a site record from the options, makes the
 * download, and pumps an event loop whose idle handler polls it until the finish handler quits the
 * loop; results are read before the download is destroyed. Global settings are overridden for part
 * of that time, so two runs must not overlap in one process. RunLaterPass shares the site record
 * step but calls the re-processor directly, and collects errors instead of showing them.
 */
#include "vantrel/engine/run/SiteRun.h"

#include "platform/ui/core/IdleEvent.h"
#include "vantrel/engine/run/ReProcess.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/Site.h"

#include <QEventLoop>

#include <csignal>
#include <sstream>

namespace siterun {

namespace {

// How the start page ended when it has no copy; "" when it has one or may still get one.
std::string startPageFailure(const TDownload& d) {
    TDownload::TStartPageFailure f;
    if (!d.StartPageFailed(f)) return {};
    return std::string(FileStatusStoredName(f.Status)) + " " + std::to_string(f.Code) + " " + f.Reason;
}

// The site record of the options.
void fillSite(TSite& site, const TOptions& o) {
    // Comes first: the setters after it replace defaults, and what the options do not carry keeps
    // them.
    site.SetDefaults();
    site.SetName(o.Name);
    site.SetURL(o.Url);
    site.SetFolder(o.Folder);
    site.SetPrimaryDepth(o.PrimaryDepth);
    site.SetServerDepth(o.ServerDepth);
    site.SetOtherDepth(o.OtherDepth);
    site.SetGraphicServers(o.GraphicServers);
    site.SetFileTypes(o.FileTypes);
    site.SetAction(o.Action);
}

// Stands in for a window: progress is dropped and error texts are collected. It holds a reference,
// so the vector must outlive it.
struct TPassOwner : TReProcessOwner {
    std::vector<std::string>& errors;
    explicit TPassOwner(std::vector<std::string>& e) : errors(e) {}
    void ShowPhase(TReProcess&) override {}
    void ShowProgress(TReProcess&) override {}
    void ShowError(const std::string& text) override { errors.push_back(text); }
};

}  // namespace

TPassResult RunLaterPass(const TOptions& o, TLaterPass pass) {
    TSite site(1);
    fillSite(site, o);
    TPassResult r;
    TPassOwner owner(r.Errors);
    TReProcess run(&owner);
    run.HtmlFolder = o.HtmlFolder;
    try {
        switch (pass) {
        case TLaterPass::ReParse: run.ReParseSite(site); break;
        case TLaterPass::Repair: run.RepairSite(site); break;
        case TLaterPass::Import: run.ImportSite(site); break;
        }
    } catch (const std::exception& e) {
        // An exception becomes one more error text. The lines below still run, so the caller gets
        // the new files counted up to then and the address as it stood.
        r.Errors.push_back(e.what());
    }
    r.NewFiles = run.NewFiles;
    r.Url = site.URL;
    return r;
}

// The match is exact and case-sensitive; out stays untouched when false is returned.
bool ParseLaterPass(const std::string& t, TLaterPass& out) {
    if (t == "reparse")
        out = TLaterPass::ReParse;
    else if (t == "repair")
        out = TLaterPass::Repair;
    else if (t == "import")
        out = TLaterPass::Import;
    else
        return false;
    return true;
}

TResult Run(const TOptions& o, const TPrepare& prepare) {
    // The worker count is fixed when the download is made, so its override only has to last over
    // the constructor. Retries are read when the run starts, so that override stays until the
    // download is gone.
    const int savedParalel = Settings::Paralel, savedRetries = Settings::Retries;
    if (o.Paralel >= 0) Settings::Paralel = o.Paralel;
    if (o.Retries >= 0) Settings::Retries = o.Retries;

    TSite site(1);
    fillSite(site, o);

    TResult r;
    {
        TDownload d;
        Settings::Paralel = savedParalel;
        Settings::Retries = o.Retries >= 0 ? o.Retries : savedRetries;
        d.WorkerTimeOutMs = o.TimeOutMs;
        if (o.CheckpointSeconds >= 0) d.CheckpointSeconds = o.CheckpointSeconds;
        if (o.CheckpointFiles >= 0) d.CheckpointFiles = o.CheckpointFiles;
        d.HtmlFolder = o.HtmlFolder;
        d.DontDeleteTempFiles = o.DontDeleteTempFiles;
        d.ParseThreads = o.ParseThreads;
        // n is copied into the handler. The kill signal cannot be caught, so no destructor or
        // final save runs, just as when a run is killed from outside.
        if (o.DieInPassPages >= 0)
            d.OnPassWritten = [n = o.DieInPassPages](int written) {
                if (written >= n) ::raise(SIGKILL);
            };
        if (prepare) prepare(d);

        QEventLoop loop;
        // StartSite may call the finish handler before loop.exec. A quit before exec has no
        // effect, so without this flag the loop would start and wait for an end that has already
        // passed.
        bool finished = false;
        d.SetOnFinished([&](TDownload*) {
            finished = true;
            loop.quit();
        });
        // The handler refers to locals of this block and is therefore taken off again before they
        // go. The limits compare with >= because several files may finish between two idle calls.
        plat::SetOnIdle([&](bool&) {
            if (o.DieAfterFiles >= 0 && d.FilesDone >= o.DieAfterFiles) ::raise(SIGKILL);
            if (o.PauseAfterFiles >= 0 && d.Running && d.FilesDone >= o.PauseAfterFiles) d.Pause();
            d.Poll();
        });
        d.StartSite(&site, o.Action);
        if (!finished) loop.exec();
        plat::SetOnIdle({});
        // What the owner does in its finish handler (a no-op once the pass has run).
        d.Pause();

        r.Status = d.EndStatus;
        r.EndCode = d.EndCode;
        r.EndMessage = d.EndMessage;
        r.Entries = d.FileList->Count();
        for (int i = 0; i < r.Entries; ++i) {
            const TFileData* e = d.FileList->GetEntry(i);
            if (IsDownloaded(e->Status)) ++r.Downloaded;
            // TooOld entries count as downloaded, since their copy is there, but not as fetched. A
            // run that updates 10 files and finds 8 unchanged gives Downloaded 10 and
            // FetchedThisRun 2.
            if (e->Status == TFileStatus::Success && e->InProgress) ++r.FetchedThisRun;
        }
        r.Bytes = d.BytesReceived;
        r.StartPage = d.StartPage;
        // Has to be asked while the download still exists.
        r.StartPageFailure = startPageFailure(d);
    }
    Settings::Retries = savedRetries;
    return r;
}

std::string OutcomeText(const TResult& r) {
    std::string out =
        "EndStatus: " + std::to_string(int(r.Status)) + " " + DownloadEndStatusName(r.Status) + "\n";
    out += "EndCode: " + std::to_string(r.EndCode) + (r.EndMessage.empty() ? "" : " " + r.EndMessage) + "\n";
    out += "Files: " + std::to_string(r.Entries) + "\n";
    out += "Downloaded: " + std::to_string(r.Downloaded) + "\n";
    out += "Fetched: " + std::to_string(r.FetchedThisRun) + "\n";
    out += "Bytes: " + std::to_string(r.Bytes) + "\n";
    out += "StartPage: " + r.StartPage + "\n";
    if (!r.StartPageFailure.empty()) out += "Start page failed: " + r.StartPageFailure + "\n";
    return out;
}

int ExitCode(const TResult& r) {
    return r.Status == TDownloadEndStatus::CompleteAndWorking && r.StartPageFailure.empty() ? 0 : 1;
}

// Exact, case-sensitive names; out is written only on a match.
bool ParseAction(const std::string& t, TSiteAction& out) {
    static const struct {
        const char* name;
        TSiteAction a;
    } k[] = {
        {"strip", TSiteAction::Strip},
        {"update", TSiteAction::Update},
        {"continue-strip", TSiteAction::ContinueStrip},
        {"continue-update", TSiteAction::ContinueUpdate},
        {"none", TSiteAction::None},
    };
    for (const auto& e : k)
        if (t == e.name) {
            out = e.a;
            return true;
        }
    return false;
}

bool ParseFileTypes(const std::string& text, TFileTypeClasses& out) {
    if (text == "all") {
        out = kAllFileTypeClasses;
        return true;
    }
    // Collected aside so that an unknown word leaves out unchanged. "text,graphics" sets two bits,
    // a repeated word changes nothing, and an empty text gives the empty set and true.
    TFileTypeClasses set = 0;
    std::stringstream ss(text);
    std::string word;
    while (std::getline(ss, word, ',')) {
        TFileTypeClass c;
        if (!FileTypeClassFromStoredName(word, c)) return false;
        set |= static_cast<TFileTypeClasses>(c);
    }
    out = set;
    return true;
}

}  // namespace siterun
