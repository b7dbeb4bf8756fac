#include "vantrel/engine/run/Download.h"
#include "vantrel/engine/base/Log.h"

#include "platform/core/DateTime.h"
#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "platform/sys/ShellNotify.h"
#include "platform/ui/core/IdleEvent.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/html/ReportParser.h"
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/run/PagePass.h"
#include "vantrel/engine/run/ParsePool.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

void DownloadErrorBox(const std::string& text) { plat::MessageDlg(text, plat::mtError, {plat::mbOK}, 0); }

std::string withSlash(const std::string& s) { return !s.empty() && s.back() == '/' ? s : s + "/"; }

std::string dateTimeText() {
    const plat::TDateTime now = plat::Now();
    return plat::DateToStr(now) + " " + plat::TimeToStr(now);
}

bool isWaiting(TFileStatus s) {
    switch (s) {
    case TFileStatus::NewWaiting:
    case TFileStatus::OldWaiting:
    case TFileStatus::TimedOut:
    case TFileStatus::CantConnect:
    case TFileStatus::SocketError: return true;
    default: return false;
    }
}

void deleteFile(const std::string& path, bool notify) {
    DeleteFileOrThrow(path);
    if (notify) plat::ShellNotify(plat::ShellChange::ItemDeleted, path);
}

// The address a redirect leads to: location resolved against the address asked for
// (tabs dropped, a backslash read as "/", the fragment cut); "" when it is no address to follow.
std::string redirectTarget(const std::string& location, const std::string& asked) {
    std::string v;
    v.reserve(location.size());
    for (char c : location)
        if (c != '\t') v += c == '\\' ? '/' : c;
    const size_t hash = v.find('#');
    if (hash != std::string::npos) v.erase(hash);
    return ResolveRelativeUrl(v, asked);
}

}  // namespace

const char* DownloadEndStatusName(TDownloadEndStatus s) {
    switch (s) {
    case TDownloadEndStatus::CompleteAndWorking: return "CompleteAndWorking";
    case TDownloadEndStatus::CompleteNOTWorking: return "CompleteNOTWorking";
    case TDownloadEndStatus::AbortedAndWorking: return "AbortedAndWorking";
    case TDownloadEndStatus::AbortedNOTWorking: return "AbortedNOTWorking";
    case TDownloadEndStatus::NotStarted: return "NotStarted";
    case TDownloadEndStatus::RootWrongType: return "RootWrongType";
    case TDownloadEndStatus::StreamError: return "StreamError";
    case TDownloadEndStatus::ParsingError: return "ParsingError";
    default: return "";
    }
}

std::string RefusedText(const std::string& reason) { return "Site refused: " + reason; }

static_assert(kMaxRedirectHops == 20, "the text names the limit");
const char* const kTooManyRedirectsText = "Too many redirects (more than 20 hops)";

std::string ByteCountText(int64_t bytes) {
    std::string s = std::to_string(bytes);
    if (s.size() > 3) s.insert(s.size() - 3, ",");
    if (s.size() > 7) s.insert(s.size() - 7, ",");
    return s;
}

std::string SpeedText(int64_t totalBytes, int64_t seconds) {
    if (seconds < 1) seconds = 1;
    std::string v = std::to_string(totalBytes / 100 / seconds);
    if (v.size() == 1) v = "0" + v;
    v.insert(v.size() - 1, ".");
    return v + " Kb/s";
}

std::string PercentText(int64_t written, int64_t contentLength) {
    if (contentLength <= 0) return "?";
    return std::to_string(written * 100 / contentLength) + "%";
}

void TDownloadView::ProcessMessages() { plat::ProcessMessages(); }

// ---------------------------------------------------------------------------
// Creation

TDownload::TDownload(TDownloadView* view)
    : FileList(std::make_unique<TFileList>()), Rewriter(std::make_unique<TStripParser>()), View(view) {
    CloseTimer = std::make_unique<QTimer>();
    CloseTimer->setInterval(kCloseDelayMs);
    QObject::connect(CloseTimer.get(), &QTimer::timeout, CloseTimer.get(), [this] { CloseTimerTimer(); });
    RunSettings = RunSettingsFromGlobals();
    const int n = std::max(0, RunSettings.Paralel);
    for (int i = 0; i < n; ++i) {
        auto w = std::make_unique<HttpThr2::TMyHTTP>();
        w->FileNo = -1;
        w->Row = i;
        w->Setup(i);
        w->SetOnProgress([this](HttpThr2::TMyHTTP* s, int len) { ShowProgress(s, len); });
        w->SetOnDone([this](HttpThr2::TMyHTTP* s) { WorkerDone(s); });
        w->SetOnBusyState([this](HttpThr2::TMyHTTP* s) { ShowWorkerState(s); });
        w->SetOnLocation([this](HttpThr2::TMyHTTP* s, const std::string& a) { LocationChange(s, a); });
        Workers.push_back(std::move(w));
    }
    Rows.assign(Workers.size(), TWorkerRow{});
    PrevStatus.assign(Workers.size(), TFileStatus::NewWaiting);
    RedirectStops.assign(Workers.size(), TRedirectStop{});
    if (View) View->SetWorkerCount(int(Workers.size()));
    Rewriter->OnFoundLink = [this](TStripParser* sender, const std::string& url, const std::string& local,
                                   int ref,
                                   bool href) { AddFoundLink(url, local, ref, href, sender->LinkInFrame); };
    Rewriter->OnCheckLink = [this](TStripParser*, const std::string& url, std::string& local,
                                   bool& downloaded) { LookupLocalFile(url, local, downloaded); };
}

TDownload::~TDownload() {
    FPool.reset();
    // Writes still under way are finished (each whole or not there) before the workers go.
    FWriter.reset();
    for (auto& w : Workers) w->Writer = nullptr;
    // A worker's done event must not reach a half-destroyed controller.
    for (auto& w : Workers) {
        w->OnDone = nullptr;
        w->OnBusyState = nullptr;
        w->OnProgress = nullptr;
        w->OnLocation = nullptr;
    }
    if (CloseTimer) CloseTimer->stop();
}

std::string TDownload::BookFolder() const { return Records().Folder(); }

const TSiteRecords& TDownload::Records() const {
    static const std::string kNoFolder;
    const std::string& folder = Site ? Site->Folder : kNoFolder;  // no copy per log line
    if (!RecordsMade || folder != RecordsFolder) {
        RecordsKept.SetSiteFolder(folder);
        RecordsFolder = folder;
        RecordsMade = true;
    }
    return RecordsKept;
}

std::string TDownload::ResourceFolder() const {
    return HtmlFolder.empty() ? ProgramHtmlFolder() : withSlash(HtmlFolder);
}

// ---------------------------------------------------------------------------
// Start

void TDownload::StartSite(TSite* site, TSiteAction action) {
    Running = true;
    Action = action;
    // The workers were made at creation; their number stays.
    RunSettings = RunSettingsFromGlobals();
    RunSettings.Paralel = int(Workers.size());
    if (action == TSiteAction::None) EndRun();
    Site = site;
    for (auto& w : Workers) w->Filters = &site->Filters;
    SiteName = site->Name;
    if (!site->Folder.empty() && site->Folder.back() != '/') site->SetFolder(site->Folder + "/");
    PrimaryDepthLimit = site->PrimaryDepth < 0 ? INT32_MAX : site->PrimaryDepth;
    ServerDepthLimit = site->ServerDepth < 0 ? 0 : site->ServerDepth;
    OtherDepthLimit = site->OtherDepth < 0 ? INT32_MAX : site->OtherDepth;
    DeleteOnUpdate = site->DeleteOnUpdate;
    LocalRoot = plat::FolderOf(NormalizeUrl(site->Folder, false));
    site->SetURL(NormalizeUrl(site->URL, false));
    const size_t cut = site->URL.find_last_of("/\\");
    RemoteRoot = cut == std::string::npos ? site->URL : site->URL.substr(0, cut + 1);
    // Small bodies are kept as received: the writer thread puts them on disk, and the
    // parse threads scan them from memory; a larger body goes to its file as it comes
    // and a larger page is read back from there block by block rather than held whole.
    for (auto& w : Workers) {
        w->KeepBodyUpTo = kScannedFromMemory;
        w->Writer = Writer();
        w->Password = site->Password;
        w->UserName = site->UserName;
        // Credentials go to the site's own server only.
        w->CredentialsURL = site->URL;
        w->OwnSettings = true;
        w->Settings = RunSettings.Worker;
        if (WorkerTimeOutMs > 0) w->Settings.TimeOutMs = WorkerTimeOutMs;
    }
    CollectSetup.reset();  // made again from this run's roots
    Rewriter->SetLocalRoot(LocalRoot);
    Rewriter->SetRemoteRoot(RemoteRoot);
    Rewriter->SetDialProtection(RunSettings.DialProtection);
    // Scans plan the rewrite, which guards links with the protected page.
    Rewriter->SetProtectedPage(Records().ProtectedPagePath());
    if (!View || !View->ShowWindow()) FormShow();
}

void TDownload::WriteRunHeader() {
    WriteLogLine(std::string(43, '*') + dateTimeText());
    WriteLogLine("Version: " + Settings::VersionText);
    WriteLogLine("Name=" + Site->Name);
    WriteLogLine("URL=" + Site->URL);
    WriteLogLine("Folder=" + Site->Folder);
    WriteLogLine("UserName=" + Site->UserName);
    WriteLogLine(std::string("Action=") + SiteActionText(Action));
    WriteLogLine("FileTypes=");
    for (auto c :
         {TFileTypeClass::Text, TFileTypeClass::Graphics, TFileTypeClass::Multimedia, TFileTypeClass::Others})
        if (Site->FileTypes & static_cast<TFileTypeClasses>(c))
            WriteLogLine(std::string(FileTypeClassStoredName(c)) + ", ");
    WriteLogLine("");
    WriteLogLine("MaxFileSize=" + TSite::LimitText(Site->MaxFileSize));
    if (Site->PrimaryOnlySubs) WriteLogLine("PrimaryOnlySubs=True");
    WriteLogLine("PrimaryDepth=" + TSite::LimitText(Site->PrimaryDepth));
    WriteLogLine("SertverDepth=" + TSite::LimitText(Site->ServerDepth));
    WriteLogLine("OtherDepth=" + TSite::LimitText(Site->OtherDepth));
    WriteLogLine("RootFile=" + Site->RootFile);
}

void TDownload::FormShow() {
    if (!Site || Begun) return;
    Begun = true;
    CollapsedWidth = 258;
    BytesReceived = 0;
    RateStart = 0;
    StartTime = plat::Now();
    StartPage = Site->RootFile;
    if (Site->Folder.empty()) {
        // An empty folder would put the copy at the top of the file system.
        Refuse("The site has no local folder");
        return;
    }
    if (Site->Folder[0] != '/') {
        // A relative folder would put the copy wherever the program happens to run.
        Refuse("The site's local folder is not an absolute path: " + Site->Folder);
        return;
    }
    if (Site->Filters.AdvancedFiltering && Site->Filters.CompileFailed()) {
        Refuse("The site's filter expression does not compile: " + Site->Filters.CompileError());
        return;
    }
    ForceDirectoriesNotify(Site->Folder);
    const TSiteRecords records = Records();
    const bool continuing = Action == TSiteAction::ContinueStrip || Action == TSiteAction::ContinueUpdate;
    if (!continuing) std::remove(records.StripLogPath().c_str());
    WriteRunHeader();
    FilesDone = 0;
    SetCaptionText(Site->Name + " - Vantrel");

    std::string verb;
    const std::string cfg = records.FileListPath();
    auto load = [&] {
        FileList->SetLog([this](const std::string& line) { WriteLogLine(line); });
        try {
            FileList->LoadFromFile(cfg);
        } catch (const std::exception& e) {
            WriteLogLine(std::string("Error reading file list: ") + e.what());
        }
        ConfineLoadedNames();
        ListLoaded = true;
    };
    auto rootIfEmpty = [&] {
        if (FileList->Count() == 0) {
            AddRootEntry(Site->URL, Site->Folder + UrlLastSegment(Site->URL));
            WriteLogLine("***FileList has no entries");
        }
    };
    switch (Action) {
    case TSiteAction::Strip:
        ListLoaded = true;
        AddRootEntry(Site->URL, Site->Folder + UrlLastSegment(Site->URL));
        verb = "Stripping";
        break;
    case TSiteAction::Update:
        load();
        for (int i = 0; i < FileList->Count(); ++i) {
            TFileData* e = FileList->GetEntry(i);
            e->Status = plat::FileExists(e->Destination) ? TFileStatus::OldWaiting : TFileStatus::NewWaiting;
            e->InProgress = false;
        }
        rootIfEmpty();
        verb = "Updating";
        break;
    case TSiteAction::ContinueStrip:
    case TSiteAction::ContinueUpdate:
        load();
        for (int i = 0; i < FileList->Count(); ++i) {
            TFileData* e = FileList->GetEntry(i);
            e->InProgress = false;
            // Downloading in a stored list: a run that was killed while this file was
            // under way.
            if (e->Status == TFileStatus::Aborted || e->Status == TFileStatus::StreamError ||
                e->Status == TFileStatus::Downloading) {
                e->Status = TFileStatus::NewWaiting;
                WriteLogLine("Was Aborted: " + e->URL);
            }
        }
        ReplayRecoverLog();
        if (const int gone = RemoveLeftoverWrites(Site->Folder))
            WriteLogLine("Removed " + std::to_string(gone) + " unfinished files of the interrupted run");
        for (int i = 0; i < FileList->Count(); ++i) {
            const TFileStatus s = FileList->GetEntry(i)->Status;
            if (!isWaiting(s)) ++FilesDone;
        }
        rootIfEmpty();
        verb = Action == TSiteAction::ContinueStrip ? "Continuing to strip" : "Continuing to update";
        break;
    default: WriteLogLine("**************Unknown SiteAction: FormCreate***********"); break;
    }
    if (ListLoaded) {
        if (continuing) {
            // What the replay brought back must not depend on "Recover.log" any more.
            try {
                SaveFileList();
            } catch (const std::exception& e) {
                WriteLogLine(std::string("Error writing file list: ") + e.what());
            }
        }
        std::remove(records.RecoverLogPath().c_str());
    }
    Checkpoint.LastSave = plat::Now();
    Waiting.clear();
    KnownCount = 0;
    SyncWaiting();
    UpdateCounts();
    FirstAssignment();
    SetMessageText(verb + " " + Site->Name);
}

void TDownload::Refuse(const std::string& why) {
    const std::string text = RefusedText(why);
    // A site without a usable folder has no run log; the window shows the reason all the same.
    const int logged = LoggedLines;
    WriteLogLine(text);
    if (LoggedLines == logged && View) View->AddInfoLine(text);
    SetMessageText(text);
    EndStatus = TDownloadEndStatus::NotStarted;
    EndCode = kEndCodeRefused;
    EndMessage = text;
    AfterDownloadStarted = true;  // nothing of the site is touched
    EndRun();
}

void TDownload::ConfineLoadedNames() {
    // A stored list is only as good as the disk it came from: no entry may write outside
    // the site folder or into its bookkeeping folder. A copy that moved still names the
    // folder it was made in: its files are the ones here, not a new copy below this one.
    const std::string moved = FileList->RebaseDestinations(Site->Folder);
    if (!moved.empty()) WriteLogLine("Files listed in " + moved + " read as in " + Site->Folder);
    for (int i = 0; i < FileList->Count(); ++i) {
        const TFileData* e = FileList->GetEntry(i);
        if (e->Destination.empty()) continue;
        const std::string safe = ConfineLocalName(e->Destination, Site->Folder);
        if (safe != e->Destination) {
            WriteLogLine("Local name moved into the site folder: " + e->Destination + " -> " + safe);
            FileList->SetDestination(i, safe);
        }
    }
}

void TDownload::ReplayRecoverLog() {
    // Files fetched after the list was last saved: their ".temp" copies are complete, so
    // they are booked again and their pages' links collected as they were then.
    int replayed = 0;
    for (const TRecoverPair& pair : Records().RecoverPairs()) {
        const std::string& address = pair.Address;
        const std::string& dest = pair.Destination;
        if (FileList->Count() == 0) AddRootEntry(Site->URL, Site->Folder + UrlLastSegment(Site->URL));
        const int idx = FileList->IndexOfURL(AddressKey(address));
        if (idx < 0) continue;
        TFileData* e = FileList->GetEntry(idx);
        if (IsDownloaded(e->Status)) continue;
        if (dest != e->Destination) {
            // Query names count the list; keep the name the copy was written under.
            if (ConfineLocalName(dest, Site->Folder) != dest || !plat::FileExists(dest + ".temp")) continue;
            FileList->SetDestination(idx, dest);
            e = FileList->GetEntry(idx);
        }
        if (!plat::FileExists(e->Destination + ".temp")) continue;
        e->Status = TFileStatus::Success;
        e->InProgress = true;
        // The reply's type names the file as the whole run would; a log of an older run
        // has none, and then the name before any query tells it.
        if (!pair.Type.empty())
            e->FileType = pair.Type;
        else if (e->FileType.empty())
            e->FileType = RecoveredType(e->URL, e->Destination);
        RestoreReply(*e, pair);
        ++replayed;
        try {
            ParseFile(e->Destination, e->URL, TStripParser::ModeCollect, idx);
        } catch (const std::exception& ex) {
            WriteLogLine("Parsing error: " + std::string(ex.what()) + " on " + e->Destination);
        }
    }
    if (replayed) WriteLogLine("Recovered " + std::to_string(replayed) + " files of the interrupted run");
}

void TDownload::AddRootEntry(const std::string& addressIn, const std::string& localNameIn) {
    std::string localName = localNameIn;
    const bool newExt = UrlToLocalName(*FileList, addressIn, localName, Site->Folder);
    std::string address = addressIn;
    if (!(address.size() >= 2 && address[1] == ':') && !IsLocalPath(address) &&
        address.find("://") == std::string::npos)
        address = "http://" + address;
    const std::string key = AddressKey(address);
    if (FileList->IndexOfURL(key) >= 0) return;
    const std::string mime = UFileTypes::FileTypeTable().MimeTypeOf(PathExtension(localName));
    if (!ClassAccepts(mime, Site->FileTypes)) {
        EndStatus = TDownloadEndStatus::RootWrongType;
        WriteLogLine("EndStatus = RootWrongType");
        EndRun();
    }
    if (FileList->Count() == 0) StartPage = NormalizeUrl(localName, true);
    FileList->Add(key, localName, 0, 0, 0, -1, newExt ? ffNewExtension : 0);
}

// ---------------------------------------------------------------------------
// Assignment

bool TDownload::IsPickable(const TFileData& e) const {
    return isWaiting(e.Status) && e.Retries < RunSettings.Retries;
}

void TDownload::SyncWaiting() {
    const int n = FileList->Count();
    for (; KnownCount < n; ++KnownCount)
        if (isWaiting(FileList->GetEntry(KnownCount)->Status)) Waiting.insert(KnownCount);
}

void TDownload::SetStatus(int index, TFileStatus status) {
    FileList->GetEntry(index)->Status = status;
    if (index >= KnownCount) return;  // SyncWaiting looks at it later
    if (isWaiting(status))
        Waiting.insert(index);
    else
        Waiting.erase(index);
}

void TDownload::FirstAssignment() {
    size_t w = 0;
    auto nextFree = [&] {
        while (w < Workers.size() && Workers[w]->Assigned) ++w;
        return w < Workers.size();
    };
    int i = 0;
    bool looked = false;
    while (i < FileList->Count() && nextFree()) {
        looked = true;
        const TFileStatus s = FileList->GetEntry(i)->Status;
        if (s == TFileStatus::NewWaiting || s == TFileStatus::OldWaiting)
            AssignFileToWorker(Workers[w].get(), i);
        ++i;
    }
    NextCursor = i;
    if (!looked) EndRun();
}

bool TDownload::NextFile(HttpThr2::TMyHTTP* worker) {
    SyncWaiting();
    const int start = NextCursor;
    auto search = [&](int from) -> int {
        for (auto it = Waiting.lower_bound(from); it != Waiting.end();) {
            if (FileList->GetEntry(*it)->Retries < RunSettings.Retries) return *it;
            // Out of retries: it stays as it is and is never looked at again.
            it = Waiting.erase(it);
        }
        return -1;
    };
    int idx = search(start);
    if (idx < 0 && start != 0) idx = search(0);
    if (idx < 0) {
        NextCursor = FileList->Count();
        return false;
    }
    NextCursor = idx + 1;
    AssignFileToWorker(worker, idx);
    return true;
}

void TDownload::AssignFileToWorker(HttpThr2::TMyHTTP* worker, int index) {
    TFileData* e = FileList->GetEntry(index);
    SetRow(worker->Row, TWorkerRow{std::to_string(e->Retries + 1), "Checking", "?", e->URL});
    e->InProgress = true;
    worker->FileNo = index;
    if (e->Retries > 0) {
        WriteLogLine("Retries=" + std::to_string(e->Retries) + " on VVV (following file)");
        WriteLogLine(std::to_string(worker->WorkerNo) + ": Strip/Check " + e->URL);
    }
    MakeFoldersFor(e->Destination);
    const std::string url = e->URL;
    const std::string dest = e->Destination;
    if (IsLocalPath(url) || (url.size() >= 2 && url[1] == ':')) {
        // A local site is copied from the disk; a web page never names local files.
        bool ok = false;
        if (IsLocalPath(Site->URL)) {
            std::string src = NormalizeUrl(url, false);
            if (!src.empty() && src.back() == '/')
                src = plat::FileExists(src + "index.htm") ? src + "index.htm" : src + "index.html";
            std::error_code ec;
            ok = fs::copy_file(src, dest + ".temp", fs::copy_options::overwrite_existing, ec) && !ec;
            if (ok) {
                worker->ContentLength = FileSizeOf(src);
                worker->ContentType = IsPageExtension(src) ? "text/html" : "";
            }
        }
        worker->LastModified = 0;
        worker->ResultCode = 0;
        worker->ResultText.clear();
        worker->Result = ok ? TFileStatus::Success : TFileStatus::Failed;
        BookInTurn(worker);
        return;
    }
    PrevStatus[worker->Row] = e->Status;
    SetStatus(index, TFileStatus::Downloading);
    worker->Assigned = true;
    worker->Referer = e->Referer >= 0 && e->Referer < FileList->Count() ? FileList->GetEntry(e->Referer)->URL
                                                                        : std::string();
    const double prevDate = PrevStatus[worker->Row] != TFileStatus::NewWaiting ? e->FileDate : 0;
    try {
        worker->Start(url, dest + ".temp", Site->MaxFileSize, Site->MinFileSize, prevDate, Site->FileTypes,
                      index);
    } catch (const std::exception& ex) {
        worker->Assigned = false;
        worker->Result = TFileStatus::Failed;
        worker->ResultText = ex.what();
        BookInTurn(worker);
    }
}

// ---------------------------------------------------------------------------
// Outcome of one file

void TDownload::WorkerDone(HttpThr2::TMyHTTP* worker) {
    BytesReceived += worker->BytesRcvd;
    worker->ResetBytes();
    worker->Assigned = false;
    if (worker->Row >= 0 && worker->Row < int(RedirectStops.size())) {
        const TRedirectStop stop = std::move(RedirectStops[worker->Row]);
        RedirectStops[worker->Row] = TRedirectStop{};
        if (stop.File == worker->FileNo && !stop.Failure.empty() && worker->Result == TFileStatus::Aborted) {
            worker->Result = TFileStatus::Failed;
            worker->ResultCode = stop.Code;
            worker->ResultText = stop.Failure;
        }
    }
    if (worker->FileNo >= 0 && worker->FileNo < FileList->Count() &&
        (worker->FileNo == 0 || FileList->IsRootRedirect(worker->FileNo))) {
        StartPageIndex = worker->FileNo;
        StartPageCode = worker->ResultCode;
        StartPageText = worker->ResultText;
    }
    // A run that ended on the root's type has its end status already, whatever its root
    // fetch comes to.
    if (worker->FileNo == 0 && FileList->Count() > 0 && EndStatus != TDownloadEndStatus::RootWrongType &&
        (worker->Result == TFileStatus::Aborted || worker->Result == TFileStatus::CantConnect)) {
        TFileData* root = FileList->GetEntry(0);
        // A root that was redirected has its content under the target, which is
        // fetched next: that is no failure to start.
        const bool redirected = worker->SkipBody && root->RedirectsTo > 0;
        if (!redirected && !FileList->ResolveRedirects(root)) {
            const int32_t code = worker->ResultCode;
            if (code >= HttpThr2::rcAborted && code <= HttpThr2::rcConnectionError) {
                // Never fetched: the root stays waiting for the next run.
                if (root->Status == TFileStatus::Downloading) SetStatus(0, PrevStatus[worker->Row]);
                root->InProgress = false;
                worker->FileNo = -1;
                NotStarted(code, code == HttpThr2::rcAborted ? std::string() : worker->ResultText);
                return;
            }
        }
    }
    // A body only in memory is written first; an outcome that ends behind one waits
    // for it, so that files are booked in the order they ended.
    if ((worker->Result == TFileStatus::Success && (worker->BodyNotWritten || worker->StreamedBody)) ||
        !Parked.empty()) {
        Park(worker);
        return;
    }
    DoneDownload(worker);
}

TDownload::TBookedFile TDownload::OutcomeOf(const HttpThr2::TMyHTTP& worker) {
    TBookedFile f;
    f.FileNo = worker.FileNo;
    f.WorkerNo = worker.WorkerNo;
    f.Result = worker.Result;
    f.ResultCode = worker.ResultCode;
    f.ResultText = worker.ResultText;
    f.LastModified = worker.LastModified;
    f.ContentLength = worker.ContentLength;
    f.ContentType = worker.ContentType;
    f.LastError = worker.LastError;
    f.SocketErrorText = worker.SocketErrorText;
    f.TempFile = worker.TempFile;
    return f;
}

TRecoveredReply TDownload::RecoverReplyOf(const TBookedFile& f) {
    // Everything the list books of the reply, so that a run killed before the list is
    // saved still knows the copy's date for the next update.
    TRecoveredReply reply;
    reply.Type = f.ContentType;
    reply.Date = f.LastModified;
    reply.Size = int32_t(std::clamp<int64_t>(f.ContentLength, INT32_MIN, INT32_MAX));
    reply.StatusCode = f.ResultCode;
    reply.Reason = f.ResultText;
    return reply;
}

TBodyWriter* TDownload::Writer() {
    if (!FWriter) FWriter = std::make_unique<TBodyWriter>([this] { BookWritten(false); });
    return FWriter.get();
}

void TDownload::Park(HttpThr2::TMyHTTP* worker) {
    // The worker keeps its file until the booking: it takes the next one only then, as
    // it would have after writing the body itself.
    worker->Assigned = true;
    TBookedFile f = OutcomeOf(*worker);
    f.Worker = worker;
    // The writer names a fetched file in "Recover.log" itself, right after its ".temp" is
    // whole: the log keeps the booking order, and the window thread no append.
    TBodyWriter::TThen then;
    if (f.Result == TFileStatus::Success && f.FileNo >= 0 && f.FileNo < FileList->Count()) {
        const TFileData* e = FileList->GetEntry(f.FileNo);
        then = [this, folder = Records().Folder(), path = Records().RecoverLogPath(),
                text = TSiteRecords::RecoverPairText(e->URL, e->Destination, RecoverReplyOf(f))] {
            WriterRecover.Append(folder, path, text, true);
            return std::string();
        };
    }
    if (worker->Result == TFileStatus::Success && worker->BodyNotWritten) {
        std::string body;
        worker->TakeBody(body);
        worker->BodyNotWritten = false;
        Writer()->Write(f.TempFile, std::move(body), std::move(then));
    } else if (worker->Result == TFileStatus::Success && worker->StreamedBody) {
        Writer()->Commit(std::move(worker->StreamedBody), std::move(then));
    } else {
        Writer()->Pass(std::move(then));
    }
    Parked.push_back(std::move(f));
}

void TDownload::BookInTurn(HttpThr2::TMyHTTP* worker) {
    // Booked at once, after the files that ended before it.
    if (!Parked.empty()) BookWritten(true);
    DoneDownload(worker);
}

bool TDownload::BookWritten(bool wait) {
    if (!FWriter) return true;
    if (BookingWrites) {
        // No booking here, but what follows may still rely on the removals being done.
        if (wait) FWriter->Drain();
        return false;
    }
    BookingWrites = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{BookingWrites};
    TBodyWrite w;
    while (!Parked.empty() && FWriter->Take(w, wait)) {
        TBookedFile f = std::move(Parked.front());
        Parked.pop_front();
        f.RecoverWritten = w.ThenRan;
        f.RecoverError = w.ThenError;
        if (!w.Wrote) {
            // An outcome that waited for the writes before it.
        } else if (w.Ok) {
            // A streamed body is read back from its file.
            f.HasBody = !w.Streamed;
            f.Body = std::move(w.Body);
        } else if (w.CreateFailed) {
            // As a worker's file that cannot be made: the file failed, the run goes on.
            f.Result = TFileStatus::Failed;
            f.ResultCode = 0;
            f.ResultText = w.Error;
        } else {
            f.Result = TFileStatus::StreamError;
            f.ResultCode = HttpThr2::rcStreamError;
            f.ResultText = w.Error;
        }
        Book(f, f.Worker);
    }
    // What follows may move files to ".temp" names: no removal may be left to come.
    if (wait) FWriter->Drain();
    return Parked.empty();
}

void TDownload::DoneDownload(HttpThr2::TMyHTTP* worker) {
    TBookedFile f = OutcomeOf(*worker);
    Book(f, worker);
}

void TDownload::Book(TBookedFile& f, HttpThr2::TMyHTTP* worker) {
    if (worker) worker->Assigned = false;
    const int idx = f.FileNo;
    if (idx < 0 || idx >= FileList->Count()) {
        WriteLogLine("***********HTTP.FFileNo too large*************");
        UpdateCounts();
        return;
    }
    TFileData* e = FileList->GetEntry(idx);
    const std::string no = std::to_string(f.WorkerNo);
    auto header = [&] {
        e->FileDate = f.LastModified;
        e->FileSize = int32_t(std::clamp<int64_t>(f.ContentLength, INT32_MIN, INT32_MAX));
        e->FileType = f.ContentType;
    };
    const std::string lastError = "LastError: " + std::to_string(f.LastError);
    switch (f.Result) {
    case TFileStatus::Success:
        header();
        e->StatusCode = f.ResultCode;
        e->ReasonPhrase = f.ResultText;
        if (f.RecoverWritten) {
            if (!f.RecoverError.empty()) WriteLogLine("Error writing recover log: " + f.RecoverError);
        } else {
            try {
                AppendRecoverLog(e->URL, e->Destination, RecoverReplyOf(f));
            } catch (const std::exception& ex) {
                WriteLogLine(std::string("Error writing recover log: ") + ex.what());
            }
        }
        SetStatus(idx, TFileStatus::Success);
        ++FilesDone;
        if (Pool()) {
            if (worker && !f.HasBody) f.HasBody = worker->TakeBody(f.Body);
            SubmitCollect(idx, f.HasBody ? &f.Body : nullptr);
            break;
        }
        try {
            TPagePlan plan;
            ParseFile(e->Destination, e->URL, TStripParser::ModeCollect, idx, &plan);
            if (plan.Valid)
                Plans[idx] = std::move(plan);
            else
                Plans.erase(idx);
        } catch (const std::exception& ex) {
            WriteLogLine("Parsing error: " + std::string(ex.what()) + " on " + e->Destination);
        }
        break;
    case TFileStatus::Failed:
        SetStatus(idx, TFileStatus::Failed);
        e->StatusCode = f.ResultCode;
        e->ReasonPhrase = f.ResultText;
        ++e->Retries;
        ++FilesDone;
        WriteLogLine(no + ": Fail " + e->URL);
        WriteLogLine(std::to_string(f.ResultCode) + ": " + f.ResultText);
        WriteLogLine(lastError);
        break;
    case TFileStatus::TooLarge:
    case TFileStatus::TooSmall:
    case TFileStatus::TooOld:
    case TFileStatus::FilteredOut:
        SetStatus(idx, f.Result);
        header();
        ++FilesDone;
        break;
    case TFileStatus::WrongType:
        SetStatus(idx, TFileStatus::WrongType);
        ++FilesDone;
        break;
    case TFileStatus::Aborted: SetStatus(idx, TFileStatus::Aborted); break;
    case TFileStatus::TimedOut:
        SetStatus(idx, TFileStatus::TimedOut);
        ++e->Retries;
        WriteLogLine(no + ": Timed out: " + e->URL);
        // The overall limit of a file names itself; the inactivity time-out needs no more.
        if (f.ResultText.rfind("File took longer", 0) == 0) WriteLogLine(no + ": " + f.ResultText);
        WriteLogLine(lastError);
        break;
    case TFileStatus::StreamError:
        SetStatus(idx, TFileStatus::StreamError);
        EndStatus = TDownloadEndStatus::StreamError;
        WriteLogLine("***Stream Error");
        WriteLogLine("Cannot write " + f.TempFile + ": " + f.ResultText);
        WriteLogLine("EndStatus = StreamError");
        if (!InAbort) {
            InAbort = true;
            for (auto& w : Workers)
                if (w.get() != worker && w->IsBusy()) w->Abort();
            InAbort = false;
        }
        break;
    case TFileStatus::CantConnect:
        SetStatus(idx, TFileStatus::CantConnect);
        ++e->Retries;
        WriteLogLine(no + ": Cant connect(" + std::to_string(f.ResultCode) + "," + f.ResultText +
                     "): " + e->URL);
        WriteLogLine(lastError);
        break;
    case TFileStatus::SocketError:
        SetStatus(idx, TFileStatus::SocketError);
        ++e->Retries;
        WriteLogLine(no + ": Socket Error (" + f.SocketErrorText + "): " + e->URL);
        WriteLogLine(lastError);
        break;
    default:
        SetStatus(idx, f.Result);
        ++FilesDone;
        DownloadErrorBox("*****" + no + ": HTTP status is unknown (DoneDownload)" + e->URL);
        WriteLogLine(lastError);
        break;
    }
    if (f.Result != TFileStatus::Success) RemoveFoldersLeftEmpty(FileList->GetEntry(idx)->Destination);
    UpdateCounts();
    MaybeCheckpoint();
}

void TDownload::MakeFoldersFor(const std::string& destination) {
    const std::string dir = plat::FolderOf(destination);
    // Mostly the folder is there already: one look then, and none once this run has
    // seen it (only RemoveFoldersLeftEmpty takes folders away meanwhile).
    if (FoldersThere.count(dir)) return;
    if (plat::PathExists(dir)) {
        FoldersThere.insert(dir);
        return;
    }
    const std::string root = withSlash(Site->Folder);
    const std::string book = root + "Vantrel/";
    // Only plain folders strictly below the site folder are ever taken back.
    std::vector<std::string> missing;
    if (dir.find("/./") == std::string::npos && dir.find("/../") == std::string::npos)
        for (std::string d = dir; d.size() > root.size() && d.compare(0, root.size(), root) == 0 &&
                                  d.compare(0, book.size(), book) != 0 && !plat::PathExists(d);
             d = plat::FolderOf(d.substr(0, d.size() - 1)))
            missing.push_back(d);
    ForceDirectoriesNotify(dir);
    for (const std::string& d : missing)
        if (plat::PathExists(d)) MadeFolders.insert(d);
    if (plat::PathExists(dir)) FoldersThere.insert(dir);
}

void TDownload::RemoveFoldersLeftEmpty(const std::string& destination) {
    // A file another worker is starting may not have its body file yet: its folders stay.
    auto stillNeeded = [&](const std::string& dir) {
        for (const auto& w : Workers) {
            if (!(w->Assigned || w->IsBusy()) || w->FileNo < 0 || w->FileNo >= FileList->Count()) continue;
            if (FileList->GetEntry(w->FileNo)->Destination.compare(0, dir.size(), dir) == 0) return true;
        }
        return false;
    };
    // Deepest first; a folder that holds anything (rmdir refuses) ends the walk.
    for (std::string d = plat::FolderOf(destination); MadeFolders.count(d) && !stillNeeded(d);
         d = plat::FolderOf(d.substr(0, d.size() - 1))) {
        RemoveDirNotify(d.substr(0, d.size() - 1));
        if (plat::PathExists(d)) break;
        MadeFolders.erase(d);
        FoldersThere.erase(d);
    }
}

void TDownload::NotStarted(int32_t code, const std::string& text) {
    WriteLogLine("EndStatus = NotStarted: " + std::to_string(code) + "  " + text);
    // Inside a pause (the root's abort) this pauses the other workers and runs the pass.
    PauseRun();
    EndStatus = TDownloadEndStatus::NotStarted;
    EndCode = code;
    EndMessage = text;
    if (!AfterDownloadStarted) {
        EndRun();
        AfterDownloadStarted = true;
    }
}

void TDownload::AddFoundLink(std::string_view address, std::string_view localAddress, int refIndex,
                             bool isHref, bool framed) {
    // Most found links are listed already: their index without copies or a local name.
    if ((LastAddedIndex = ListedIndexOfLink(*FileList, address)) >= 0) return;
    // Buffers that keep their room from link to link: a page brings hundreds.
    thread_local std::string found, local;
    found.assign(address);
    CompleteFolderAddressInPlace(found);
    local.assign(localAddress);
    uint16_t refused = 0, accepted = 0;
    LastAddedIndex = AdmitLink(*Site, *FileList, found, local, refIndex, isHref, PrimaryDepthLimit,
                               ServerDepthLimit, OtherDepthLimit, refused, accepted, false, framed);
}

int TDownload::AdmitFoundLink(const std::string& address, std::string& localPath, bool followed,
                              int32_t referrer) {
    uint16_t refused = 0, accepted = 0;
    return AdmitLink(*Site, *FileList, address, localPath, referrer, followed, PrimaryDepthLimit,
                     ServerDepthLimit, OtherDepthLimit, refused, accepted);
}

int TDownload::RedirectEnd(int idx) const {
    // Redirect targets are followed; a chain that comes back on itself ends the walk.
    int visited[100];
    int nVisited = 0;
    const int n = FileList->Count();
    while (idx >= 0 && idx < n) {
        const int next = static_cast<const TFileList&>(*FileList).GetEntry(idx)->RedirectsTo;
        if (next < 0) return idx;
        if (nVisited == 100) return -1;
        visited[nVisited++] = idx;
        if (std::find(visited, visited + nVisited, next) != visited + nVisited) return -1;
        idx = next;
    }
    return -1;
}

std::string TDownload::LinkedFileOf(int index) const {
    const TFileList& list = *FileList;
    if (index < 0 || index >= list.Count()) return {};
    const int end = RedirectEnd(index);
    if (end >= 0 && IsDownloaded(list.GetEntry(end)->Status)) return FinalLocalNameOf(*list.GetEntry(end));
    // The copy keeps what it holds: an entry that was not fetched this time still has the
    // file an earlier run left, and a link to it must not send the reader to the web.
    for (const int i : {end, index}) {
        if (i < 0) continue;
        const TFileData* e = list.GetEntry(i);
        if (!IsDownloaded(e->Status) && !e->Destination.empty() &&
            list.IndexOfDestination(e->Destination) == i && plat::FileExists(e->Destination))
            return e->Destination;
    }
    return {};
}

void TDownload::LookupLocalFile(const std::string& address, std::string& local, bool& downloaded) {
    if (address.rfind("file:///", 0) == 0) {
        local = address;
        downloaded = true;
        return;
    }
    local = LinkedFileOf(FileList->IndexOfURL(AddressKey(address)));
    downloaded = !local.empty();
}

void TDownload::LookupCopyFile(const std::string& path, std::string& local, bool& downloaded) {
    local = LinkedFileOf(FileList->IndexOfDestination(path));
    downloaded = !local.empty();
}

bool TDownload::ReadsEarlierCopy(const TFileData& e) const {
    if (Action != TSiteAction::Update && Action != TSiteAction::ContinueStrip &&
        Action != TSiteAction::ContinueUpdate)
        return false;
    return WillRewrite(e) && (!e.InProgress || e.Status == TFileStatus::TooOld);
}

void TDownload::LocationChange(HttpThr2::TMyHTTP* worker, const std::string& newAddress) {
    try {
        LastAddedIndex = -1;
        const int from = worker->FileNo;
        if (from < 0 || from >= FileList->Count()) return;
        // Hops are counted along the chain across its entries, so a chain that never
        // ends stops at the limit however its addresses look.
        const auto known = RedirectHops.find(from);
        const int hops = known == RedirectHops.end() ? 0 : known->second;
        if (hops >= kMaxRedirectHops) {
            StopAtRedirect(worker, kTooManyRedirectsText);
            return;
        }
        // The target is resolved against the address asked for, as a page's link would be
        // against its page, and admitted as a followed link of that entry.
        const std::string target = redirectTarget(newAddress, worker->URL);
        if (!target.empty()) AddFoundLink(target, UrlToLocalUrl(target, LocalRoot, RemoteRoot), from, true);
        if (LastAddedIndex != from) {
            FileList->GetEntry(from)->RedirectsTo = LastAddedIndex;
            if (LastAddedIndex >= 0) {
                int& next = RedirectHops[LastAddedIndex];
                next = std::max(next, hops + 1);
            }
        }
        // The target (new or listed) is fetched in its own turn, once; a refused one not at all.
        StopAtRedirect(worker, std::string());
    } catch (const std::exception&) {
    }
}

void TDownload::StopAtRedirect(HttpThr2::TMyHTTP* worker, const std::string& failure) {
    const int row = worker->Row;
    if (row < 0 || row >= int(RedirectStops.size())) return;
    const int file = worker->FileNo;
    RedirectStops[row] = TRedirectStop{file, worker->Http() ? worker->Http()->ReplyCode() : 0, failure};
    worker->SkipBody = true;
    // The client is inside its redirect step and has yet to queue the request for the
    // target; a stop queued now runs first, once that step has returned.
    HttpThr2::TMyHTTP* w = worker;
    QMetaObject::invokeMethod(
        CloseTimer.get(),
        [this, w, row, file] {
            if (RedirectStops[row].File == file && w->FileNo == file && w->IsBusy()) w->Abort();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Poll, completion, pause, end

void TDownload::Poll() {
    if (!Running) return;
    BookWritten(false);
    if (!Running) return;
    if (EndStatus == TDownloadEndStatus::StreamError) {
        CompleteRun();
        return;
    }
    if (FPool) {
        ApplyCollected(false);
        // Scans held for a batch go on once the workers may soon run short of files.
        if (!PlentyWaiting()) FPool->Flush();
    }
    for (auto& w : Workers) {
        // A local copy is booked at once and leaves the worker free for the next one.
        while (Running && !w->Assigned && NextFile(w.get())) {
        }
        if (!Running) return;
    }
    if (!Running) return;
    for (auto& w : Workers)
        if (w->Assigned) return;
    // Files still being written and pages still being scanned may bring more files.
    if (!Parked.empty() || PendingCollects() > 0) return;
    CompleteRun();
}

bool TDownload::StartPageFailed(TStartPageFailure& failure) const {
    const TFileList& list = *FileList;
    if (list.Count() == 0) return false;
    // The chain of redirects from the root, to its last entry (a loop ends it).
    std::set<int> seen;
    int end = 0;
    while (seen.insert(end).second) {
        const int next = list.GetEntry(end)->RedirectsTo;
        if (next < 0 || next >= list.Count() || seen.count(next)) break;
        end = next;
    }
    const TFileData* e = list.GetEntry(end);
    switch (e->Status) {
    case TFileStatus::NewWaiting:
    case TFileStatus::OldWaiting:
    case TFileStatus::Downloading:
    case TFileStatus::Aborted: return false;
    default: break;
    }
    if (IsDownloaded(e->Status)) return false;
    // The worker's code and text say why, also for outcomes the list keeps no code for.
    const bool booked = StartPageIndex == end;
    failure.Status = e->Status;
    failure.Code = booked ? StartPageCode : e->StatusCode;
    failure.Reason = booked ? StartPageText : e->ReasonPhrase.str();
    return true;
}

void TDownload::CompleteRun() {
    BookWritten(true);
    ApplyCollected(true);
    if (EndStatus != TDownloadEndStatus::StreamError) {
        EndStatus = TDownloadEndStatus::CompleteAndWorking;
        WriteLogLine("EndStatus = CompleteAndWorking");
        try {
            AfterDownload();
        } catch (const std::exception& e) {
            EndStatus = TDownloadEndStatus::CompleteNOTWorking;
            WriteLogLine(std::string("EndStatus = CompleteNOTWorking: ") + e.what());
        }
        // A copy without its start page is no copy to browse: the run did not start the
        // site, whatever else it fetched, and says why as a root that cannot connect does.
        TStartPageFailure failure;
        if (EndStatus == TDownloadEndStatus::CompleteAndWorking && StartPageFailed(failure)) {
            WriteLogLine("EndStatus = NotStarted: " + std::to_string(failure.Code) + "  " + failure.Reason);
            EndStatus = TDownloadEndStatus::NotStarted;
            EndCode = failure.Code;
            EndMessage = failure.Reason;
        }
    } else {
        SaveAfterStreamError();
    }
    EndRun();
}

void TDownload::SaveAfterStreamError() {
    // A write failure (a full disk) skips the pass, but what was fetched stays known.
    if (!ListLoaded || AfterDownloadStarted) return;
    BookWritten(true);
    ApplyCollected(true);
    AfterDownloadStarted = true;
    const std::string cfg = BookFolder() + "FileList.cfg";
    WriteLogLine("Write file list: " + cfg);
    try {
        SaveFileList();
    } catch (const std::exception& e) {
        WriteLogLine(std::string("Error writing file list: ") + e.what());
    }
}

void TDownload::Pause() {
    // A press, a close or the owner's pause-all can arrive while the abort loop pumps
    // messages; the pause under way already covers them.
    if (Pausing) return;
    Pausing = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{Pausing};
    PauseRun();
}

void TDownload::PauseRun() {
    if (AfterDownloadStarted) return;
    if (EndStatus == TDownloadEndStatus::RootWrongType) {
        // A run that ended on its root's type never runs the after-download pass, also
        // when the owner's pause finds the root still being fetched: that fetch is only
        // stopped, and nothing of the run is saved either way.
        AfterDownloadStarted = true;
        for (auto& w : Workers) {
            if (!w->IsBusy()) continue;
            InAbort = true;
            w->Abort();
            InAbort = false;
        }
        return;
    }
    bool busy = false;
    for (auto& w : Workers) busy = busy || w->IsBusy();
    // A run that has ended on its own (no action, no workers) has nothing to pause.
    if (!Running && !busy) return;
    WriteLogLine("Download aborting");
    for (auto& w : Workers) {
        if (AfterDownloadStarted) break;
        if (!w->IsBusy()) continue;
        try {
            WriteLogLine("Aborting: " + w->URL + " " + dateTimeText());
            InAbort = true;
            w->Abort();
            InAbort = false;
            // Its outcome may wait behind files being written: booked before the entry is
            // set waiting again.
            BookWritten(true);
            const int idx = w->FileNo;
            if (idx >= 0 && idx < FileList->Count() &&
                FileList->GetEntry(idx)->Status != TFileStatus::Success && !AfterDownloadStarted)
                SetStatus(idx, TFileStatus::OldWaiting);
        } catch (const std::exception&) {
            InAbort = false;
            WriteLogLine("Error deleting HTTPs");
        }
    }
    // Files fetched before the pause, and the links of their pages, are part of what the
    // run leaves.
    if (!AfterDownloadStarted) {
        BookWritten(true);
        ApplyCollected(true);
    }
    if (EndStatus == TDownloadEndStatus::StreamError) {
        WriteLogLine("EndStatus = StreamError");
        SaveAfterStreamError();
    } else if (!AfterDownloadStarted) {
        EndStatus = TDownloadEndStatus::AbortedAndWorking;
        WriteLogLine("Endstatus = Aborted And Working");
        try {
            AfterDownload();
        } catch (const std::exception& e) {
            EndStatus = TDownloadEndStatus::AbortedNOTWorking;
            WriteLogLine(std::string("EndStatus = Aborted NOT Working: ") + e.what());
        }
    } else {
        EndStatus = TDownloadEndStatus::AbortedAndWorking;
    }
    EndRun();
}

void TDownload::EndRun() {
    // A window shows the end for a moment before it closes; a headless run finishes on
    // the next pass of the event loop (still after its caller returns, never inside it).
    CloseTimer->setInterval(View ? kCloseDelayMs : 0);
    CloseTimer->start();
    SetButtonState("OK", ButtonOn);
    Running = false;
}

void TDownload::CloseTimerTimer() {
    CloseTimer->stop();
    if (OnFinished) {
        const TFinishedEvent fn = OnFinished;
        fn(this);
    }
}

void TDownload::CancelClick() {
    if (CancelClicked) return;
    CancelClicked = true;
    if (ButtonText != "OK") Pause();
    SetButtonState(ButtonText, false);
    Pump();
    if (View) View->CloseWindow();
}

void TDownload::FormClose() {
    if (!AfterDownloadStarted) Pause();
}

// ---------------------------------------------------------------------------
// Display

void TDownload::UpdateCounts() {
    if (View) View->SetCounts(FileList->Count(), FileList->Count() - FilesDone);
}

void TDownload::ShowProgress(HttpThr2::TMyHTTP* worker, int) {
    if (!View) return;
    int64_t total = BytesReceived;
    for (auto& w : Workers) total += w->BytesRcvd;
    View->SetBytesText(ByteCountText(total));
    const double now = plat::Now();
    if (RateStart == 0) {
        RateStart = now;
    } else {
        const int64_t s = int64_t((now - RateStart) * 86400.0);
        if (s > 0) View->SetSpeedText(SpeedText(total, s));
    }
    if (worker->Busy != 0 && worker->Row >= 0 && worker->Row < int(Rows.size())) {
        TWorkerRow r = Rows[worker->Row];
        r.Percent = worker->ContentLength > 0 ? PercentText(worker->BytesRcvd, worker->ContentLength) : "?";
        SetRow(worker->Row, std::move(r));
    }
}

void TDownload::ShowWorkerState(HttpThr2::TMyHTTP* worker) {
    if (worker->Row < 0 || worker->Row >= int(Rows.size())) return;
    // Changed where it stands, as SetRow would: the row's address is not copied each time.
    TWorkerRow& r = Rows[worker->Row];
    bool changed = false;
    auto set = [&changed](std::string& field, std::string_view text) {
        if (field == text) return;
        field = text;
        changed = true;
    };
    if (worker->Busy == 0) {
        set(r.Attempt, "");
        set(r.State, "Idle");
        set(r.Percent, "");
        set(r.Address, "");
    } else if (worker->Busy == 2) {
        set(r.State, "Stripping");
    } else {
        set(r.Percent, "0%");
    }
    if (changed && View) View->SetWorkerRow(worker->Row, r);
}

void TDownload::SetRow(int row, TWorkerRow r) {
    if (row < 0 || row >= int(Rows.size()) || Rows[row] == r) return;
    Rows[row] = std::move(r);
    if (View) View->SetWorkerRow(row, Rows[row]);
}

void TDownload::SetButtonState(const std::string& caption, bool enabled) {
    ButtonText = caption;
    ButtonOn = enabled;
    if (View) View->SetButton(caption, enabled);
}

void TDownload::SetMessageText(const std::string& text) {
    MessageLine = text;
    if (View) View->SetMessage(text);
}

void TDownload::SetCaptionText(const std::string& text) {
    Caption = text;
    if (View) View->SetCaption(text);
}

void TDownload::Pump() {
    if (View)
        View->ProcessMessages();
    else
        plat::ProcessMessages();
}

// ---------------------------------------------------------------------------
// Records

void TDownload::WriteLogLine(const std::string& text) {
    try {
        const std::string line = LogSafe(text);
        if (!LogEnabled || !Site || !Records().AppendLog(line)) return;
        ++LoggedLines;
        if (View) View->AddInfoLine(line);
    } catch (...) {
    }
}

void TDownload::AppendRecoverLog(const std::string& address, const std::string& destination,
                                 const TRecoveredReply& reply) {
    Records().AppendRecover(address, destination, reply);
}

void TDownload::SaveFileList(plat::TPendingFile* later) {
    // Entries under way are stored as they were before, so that a list saved now (or a
    // run killed after this) never holds a file as being downloaded.
    std::vector<std::pair<int, TFileStatus>> underWay;
    for (auto& w : Workers) {
        const int idx = w->FileNo;
        if (w->Assigned && idx >= 0 && idx < FileList->Count() &&
            FileList->GetEntry(idx)->Status == TFileStatus::Downloading) {
            underWay.emplace_back(idx, TFileStatus::Downloading);
            FileList->GetEntry(idx)->Status = PrevStatus[w->Row];
        }
    }

    struct TRestore {
        TFileList* list;
        std::vector<std::pair<int, TFileStatus>>& items;
        ~TRestore() {
            for (auto& [i, s] : items) list->GetEntry(i)->Status = s;
        }
    } restore{FileList.get(), underWay};
    FileList->SaveToFile(Records().FileListPath(), later);
}

void TDownload::MaybeCheckpoint() {
    if (!ListLoaded || AfterDownloadStarted) return;
    const double now = plat::Now();
    if (!Checkpoint.Due(CheckpointFiles, CheckpointSeconds, now)) return;
    // A page saved as fetched must have its links in the list already; when they are
    // being applied further out, the save waits for the next booked file.
    if (!ApplyCollected(true)) return;
    try {
        SaveFileList();
    } catch (const std::exception& e) {
        WriteLogLine(std::string("Error writing file list: ") + e.what());
    }
    Checkpoint.Saved(now);
}

void TDownload::AfterDownload() {
    if (AfterDownloadStarted || EndStatus == TDownloadEndStatus::StreamError) return;
    AfterDownloadStarted = true;
    if (!ListLoaded) return;
    const bool notify = RunSettings.Notify;
    if (DeleteOnUpdate) {
        WriteLogLine("DeleteOnUpdate: Deleting failed files");
        for (int i = 0; i < FileList->Count(); ++i) {
            const TFileData* e = FileList->GetEntry(i);
            // Only what the server says is gone; a passing failure keeps the copy.
            if (e->Status != TFileStatus::Failed || (e->StatusCode != 404 && e->StatusCode != 410)) continue;
            try {
                if (plat::PathExists(e->Destination)) deleteFile(e->Destination, notify);
                if (plat::PathExists(e->Destination + ".temp")) deleteFile(e->Destination + ".temp", notify);
            } catch (const std::exception&) {
                WriteLogLine("Failed: " + e->Destination);
            }
        }
    }
    WriteLogLine("AfterDownload - renaming files " + dateTimeText());
    SetMessageText("Parsing files, please wait.");
    Pump();
    if (Action == TSiteAction::Update || Action == TSiteAction::ContinueStrip ||
        Action == TSiteAction::ContinueUpdate) {
        for (int i = 0; i < FileList->Count(); ++i) {
            const TFileData* e = FileList->GetEntry(i);
            if (!WillRewrite(*e) || (e->InProgress && e->Status != TFileStatus::TooOld)) continue;
            try {
                const std::string temp = e->Destination + ".temp";
                if (plat::FileExists(e->Destination)) {
                    if (plat::PathExists(temp)) deleteFile(temp, false);
                    RenameFileOrThrow(e->Destination, temp);
                } else if (!plat::FileExists(temp)) {
                    throw EInOutError("Cannot find " + e->Destination, ENOENT);
                }
                // Otherwise the ".temp" is a copy that an interrupted run fetched or
                // moved aside already; it is the one to rewrite.
            } catch (const std::exception& ex) {
                EndStatus = TDownloadEndStatus::CompleteNOTWorking;
                WriteLogLine("Exception: " + std::string(ex.what()) + " on " + e->URL);
                WriteLogLine("EndStatus = CompleteNOTWorking");
            }
            if ((i & 63) == 63) Pump();
        }
    }
    WriteLogLine("AfterDownload - Replacing links " + dateTimeText());
    ReplaceLinks();
    const std::string cfg = Records().FileListPath();
    WriteLogLine("Write file list: " + cfg);
    // The file list, the run history and the report page go to disk together: each is
    // written to its temporary name first, then all are synced (one round of disk writes
    // instead of three) and renamed in this order.
    plat::TPendingFile list, history, page;
    auto listFailed = [&](const std::exception& e) {
        const std::string msg = std::string("Error writing file list: ") + e.what();
        DownloadErrorBox(msg);
        WriteLogLine(msg);
    };
    try {
        SaveFileList(&list);
    } catch (const std::exception& e) {
        listFailed(e);
    }
    WriteLogLine("AfterDownload - Creating reports " + dateTimeText());
    bool reportsMade = true;
    try {
        CreateReports(&history, &page);
    } catch (const std::exception&) {
        reportsMade = false;
    }
    for (plat::TPendingFile* f : {&list, &history, &page}) f->Sync();
    if (list.Pending()) {
        try {
            FileList->FinishSave(cfg, list);
        } catch (const std::exception& e) {
            listFailed(e);
        }
    }
    for (plat::TPendingFile* f : {&history, &page})
        if (f->Pending() && !f->Commit()) reportsMade = false;
    if (!reportsMade) WriteLogLine("Error creating reports");
    try {
        const std::string rec = Records().RecoverLogPath();
        if (plat::PathExists(rec)) deleteFile(rec, false);
    } catch (const std::exception&) {
        WriteLogLine("Error deleting recover file");
    }
    try {
        StartPage = FileList->GetRootFile();
    } catch (const std::exception&) {
        WriteLogLine("Error setting rootfile");
    }
    WriteLogLine("AfterDownload - Done " + dateTimeText());
}

bool TDownload::WillRewrite(const TFileData& e) const {
    if (e.Status == TFileStatus::Success) return true;
    return e.Status == TFileStatus::TooOld &&
           (Action == TSiteAction::Update || Action == TSiteAction::ContinueStrip ||
            Action == TSiteAction::ContinueUpdate);
}

void TDownload::ReplaceLinks() {
    if (EndStatus == TDownloadEndStatus::StreamError) return;
    const TSiteRecords records = Records();
    Rewriter->SetProtectedPage(records.ProtectedPagePath());
    InstallProtectedPage(records.Folder(), ResourceFolder());
    const bool notify = RunSettings.Notify;
    const int n = FileList->Count();
    std::vector<int> pages;
    for (int i = 0; i < n; ++i) {
        const TFileData* e = FileList->GetEntry(i);
        if (WillRewrite(*e)) {
            if (e->Status == TFileStatus::TooOld &&
                (Action == TSiteAction::ContinueStrip || Action == TSiteAction::ContinueUpdate))
                WriteLogLine("VVV ****Continue but TooOld?!?!?!?!?!?!?********** VVV");
            pages.push_back(i);
        } else if (!DontDeleteTempFiles) {
            const std::string temp = e->Destination + ".temp";
            try {
                if (plat::PathExists(temp)) deleteFile(temp, notify);
            } catch (const std::exception&) {
                WriteLogLine("Error deleting file: " + temp);
            }
        }
    }

    std::vector<std::string> errors(n);
    TParsePool* pool = pages.size() > 1 ? Pool() : nullptr;
    if (pool) {
        // The rewriters on the pool see a still picture of the list: every address and
        // the local name it leads to, worked out here.
        std::vector<std::string> finals(n), local(n);
        std::unordered_map<std::string_view, int> byAddress;
        byAddress.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const TFileData* e = FileList->GetEntry(i);
            finals[i] = FinalLocalNameOf(*e);
            byAddress.emplace(e->URL, i);
        }
        for (int i = 0; i < n; ++i) local[i] = LinkedFileOf(i);
        const auto lookup = [&](TStripParser*, const std::string& url, std::string& to, bool& downloaded) {
            if (url.rfind("file:///", 0) == 0) {
                to = url;
                downloaded = true;
                return;
            }
            to.clear();
            downloaded = false;
            // Pool threads: a buffer each, and the long way only for uncommon spellings.
            thread_local std::string buffer;
            std::string_view key;
            std::string spelt;
            if (!QuickAddressKey(url, buffer, key)) key = spelt = AddressKey(url);
            const auto it = byAddress.find(key);
            if (it == byAddress.end() || local[it->second].empty()) return;
            to = local[it->second];
            downloaded = true;
        };
        // Earlier copies link downloaded files by their local names.
        std::unordered_map<std::string_view, int> byDestination;
        const auto copyLookup = [&](TStripParser*, const std::string& path, std::string& to,
                                    bool& downloaded) {
            to.clear();
            downloaded = false;
            const auto it = byDestination.find(path);
            if (it == byDestination.end() || local[it->second].empty()) return;
            to = local[it->second];
            downloaded = true;
        };
        std::vector<TPageWrite> jobs;
        jobs.reserve(pages.size());
        for (int i : pages) {
            const TFileData* e = FileList->GetEntry(i);
            const auto plan = Plans.find(i);
            TPageWrite& job = jobs.emplace_back();
            job.Index = i;
            job.Destination = &e->Destination;
            job.Address = &e->URL;
            job.Final = std::move(finals[i]);
            job.Plan = plan == Plans.end() ? nullptr : &plan->second;
            job.Size = e->FileSize;
            job.EarlierCopy = ReadsEarlierCopy(*e);
            if (job.EarlierCopy && byDestination.empty()) {
                byDestination.reserve(size_t(n));
                for (int k = 0; k < n; ++k) byDestination.emplace(FileList->GetEntry(k)->Destination, k);
            }
        }
        TPageSetup setup{LocalRoot, RemoteRoot, records.ProtectedPagePath(), RunSettings.DialProtection};
        pool->WriteAll(
            std::move(jobs), setup, DontDeleteTempFiles, lookup,
            [this, pool] {
                Pump();
                if (OnPassWritten) OnPassWritten(pool->WrittenPages());
            },
            errors, copyLookup);
    } else {
        int written = 0;
        for (int i : pages) {
            const TFileData* e = FileList->GetEntry(i);
            const auto plan = Plans.find(i);
            if (ReadsEarlierCopy(*e))
                Rewriter->OnCheckLocalFile = [this](TStripParser*, const std::string& path,
                                                    std::string& local, bool& downloaded) {
                    LookupCopyFile(path, local, downloaded);
                };
            else
                Rewriter->OnCheckLocalFile = nullptr;
            try {
                ProcessPage(*Rewriter, e->Destination, e->URL, FinalLocalNameOf(*e), TStripParser::ModeWrite,
                            i, DontDeleteTempFiles, plan == Plans.end() ? nullptr : &plan->second);
            } catch (const std::exception& ex) {
                errors[i] = ex.what();
            }
            Pump();
            if (OnPassWritten) OnPassWritten(++written);
        }
        Rewriter->OnCheckLocalFile = nullptr;
    }
    Plans.clear();
    for (int i : pages) {
        const std::string& dest = FileList->GetEntry(i)->Destination;
        if (!errors[i].empty()) {
            EndStatus = TDownloadEndStatus::ParsingError;
            WriteLogLine("Parsing error: " + errors[i] + " on " + dest);
        } else if (notify) {
            plat::ShellNotify(plat::ShellChange::ItemCreated, dest);
        }
    }
    for (int i = 0; i < n; ++i) {
        TFileData* e = FileList->GetEntry(i);
        const std::string final = FinalLocalName(e);
        if (final != e->Destination) FileList->SetDestination(i, final);
    }
    if (n > 0) StartPage = FileList->GetEntry(0)->Destination;
}

void TDownload::ParseFile(const std::string& destination, const std::string& address, uint8_t mode, int index,
                          TPagePlan* plan) {
    std::string final;
    if (index >= 0 && index < FileList->Count()) final = FinalLocalNameOf(*FileList->GetEntry(index));
    ProcessPage(*Rewriter, destination, address, final, mode, index, DontDeleteTempFiles, plan);
    if (mode == TStripParser::ModeWrite && RunSettings.Notify)
        plat::ShellNotify(plat::ShellChange::ItemCreated, destination);
}

TParsePool* TDownload::Pool() {
    if (!PoolChecked) {
        PoolChecked = true;
        const int n = TParsePool::ThreadsFor(ParseThreads);
        // The window thread admits the links; the poll follows on its next idle pass.
        if (n > 0) FPool = std::make_unique<TParsePool>(n, [this] { ApplyCollected(false); });
    }
    return FPool.get();
}

int TDownload::PendingCollects() const { return FPool ? FPool->PendingCollects() : 0; }

void TDownload::SubmitCollect(int index, std::string* body) {
    const TFileData* e = FileList->GetEntry(index);
    TPageJob job;
    job.Index = index;
    job.Destination = e->Destination;
    job.Address = e->URL;
    job.Final = FinalLocalNameOf(*e);
    job.Size = e->FileSize;  // the reply's length; unknown (-1) counts as a large page
    if (body) {
        job.HasBody = true;
        job.Body = std::move(*body);
    }
    // While enough files wait for the workers, the links of this page are not needed at
    // once: its scan may wait for a few more before a sleeping scan thread is woken.
    if (!CollectSetup)
        CollectSetup = std::make_shared<const TPageSetup>(
            TPageSetup{LocalRoot, RemoteRoot, Records().ProtectedPagePath(), RunSettings.DialProtection});
    Pool()->SubmitCollect(std::move(job), CollectSetup, !PlentyWaiting());
}

bool TDownload::PlentyWaiting() const {
    return Waiting.size() >= 2 * Workers.size() + TParsePool::kScanBatch;
}

bool TDownload::ApplyCollected(bool wait) {
    if (!FPool) return true;
    if (Applying) return false;
    Applying = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{Applying};
    TCollected c;
    while (FPool->TakeCollected(c, wait)) {
        if (!c.Error.empty()) WriteLogLine("Parsing error: " + c.Error + " on " + c.Destination);
        for (const TFoundLink& l : c.Links) AddFoundLink(c.Url(l), c.Local(l), l.Ref, l.Href, l.Frame);
        if (c.Plan.Valid)
            Plans[c.Index] = c.Plan;  // a copy made here: the scan's heap keeps nothing for later
        else
            Plans.erase(c.Index);
    }
    return FPool->PendingCollects() == 0;
}

void TDownload::CreateReports(plat::TPendingFile* history, plat::TPendingFile* page) {
    const std::string runList = Records().WriteStripList(StartTime, Action, history);
    TReportParser report;
    report.TemplateFolder = ResourceFolder();
    report.RunList = &runList;
    report.Later = page;
    report.WriteReport(*Site, *FileList);
}

void TDownload::WriteStripList() { Records().WriteStripList(StartTime, Action); }
