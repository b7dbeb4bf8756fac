#pragma once
// TDownload: one download of one site. It owns the site's file list and a fixed set of
// workers (the setting "Paralel"); it hands waiting files to idle workers, books each
// worker's outcome, retries what may be retried, has every fetched page scanned so that
// its links pass the crawl admission, and when nothing is left runs the after-download
// pass (rename, rewrite, file list, history, report), records how the run ended and,
// 100 ms later (at once, from the event loop, when no view is attached), fires OnFinished.
//
// The engine part is headless (QtCore only). The window "Download" is a TDownloadView
// that the engine calls for every display change; without a view the run goes on the
// same way. The owner calls Poll on every idle pass. Everything runs on the window
// thread except the scanning and rewriting of pages: the parse pool (ParsePool.h) makes
// a fresh parser for each page on one of its threads, and its results are applied on the
// window thread in booking order (the rule for nested message loops is written there).
// Rewriter is the window thread's own parser, for runs without parse threads and for the
// pages of a replayed "Recover.log". The file list and the records are only touched on
// the window thread.
//
// The settings a run works with (retries, time-out, proxy, agent, dial protection) are
// taken once, into RunSettings, and handed to the workers and the parsers; a change of
// the program's settings while the run goes on holds from the next run on.
//
// Records in the bookkeeping folder (SiteRecords.h): "Strip.log" (run log), "Recover.log"
// (files fetched since the last saved list), "FileList.cfg", "StripList.dat" (run
// history, previous version ".$$$"), "protected.html". The file list is also saved now
// and then while the run goes on, so a run that is killed can be resumed by
// ContinueStrip / ContinueUpdate without fetching again what it already had.
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/net/BodyWriter.h"
#include "vantrel/engine/net/HttpThr2.h"
#include "vantrel/engine/run/RunSettings.h"
#include "vantrel/engine/run/SiteRecords.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;
class TSource;
class TStripParser;
class TParsePool;
struct TPageSetup;

// How a run ended (8 bits; the names are those that the run log prints).
enum class TDownloadEndStatus : uint8_t {
    Running = 0,  // also a run that ends without reaching one of the cases below
    CompleteAndWorking = 1,
    CompleteNOTWorking = 2,
    AbortedAndWorking = 3,
    AbortedNOTWorking = 4,
    NotStarted = 8,
    RootWrongType = 9,
    StreamError = 10,
    ParsingError = 11,
};
// "CompleteAndWorking", ...; "" for 0 and values outside the list.
const char* DownloadEndStatusName(TDownloadEndStatus s);

// EndCode of a site that is refused at run start (EndStatus NotStarted): no local
// folder, a folder that is not an absolute path, a filter expression that does not
// compile. The worker's own codes (rcAborted ... rcConnectionError) are below it.
constexpr int32_t kEndCodeRefused = 1010;
// EndMessage of a refused site: "Site refused: " + reason.
std::string RefusedText(const std::string& reason);

// Redirect hops one chain may take across entries; the entry that would take one more
// ends Failed with kTooManyRedirectsText.
constexpr int kMaxRedirectHops = 20;
extern const char* const kTooManyRedirectsText;

// --- display texts (engine functions so that they are tested without a window) --------
// Decimal with "," before the last three digits when longer than three, and again
// before the last seven when then longer than seven: 1234567890 -> "1234,567,890".
std::string ByteCountText(int64_t bytes);
// Average since the first progress event: total div 100 div seconds, with "." before
// its last digit: 12345 bytes in 1 s -> "12.3 Kb/s", 500 -> "0.5 Kb/s". seconds >= 1.
std::string SpeedText(int64_t totalBytes, int64_t seconds);
// written * 100 div contentLength + "%"; "?" when the length is not known (0 or less).
std::string PercentText(int64_t written, int64_t contentLength);

// One row of the worker grid ("Attempt", "State", "%", "Address").
struct TWorkerRow {
    std::string Attempt, State, Percent, Address;
    bool operator==(const TWorkerRow&) const = default;
};

// The window part of a download. Every hook has an empty default; the engine calls
// them as the run goes on. Owned by nobody; it must outlive the TDownload or be
// detached with SetView(nullptr).
class TDownloadView {
  public:
    virtual ~TDownloadView() = default;
    // StartSite shows the window; the view then calls TDownload::FormShow from its show
    // event. Return false to have StartSite call FormShow itself.
    virtual bool ShowWindow() { return false; }
    virtual void SetCaption(const std::string&) {}
    virtual void SetMessage(const std::string&) {}          // label "Message"
    virtual void AddInfoLine(const std::string&) {}         // memo "Info"
    virtual void SetCounts(int /*files*/, int /*toDo*/) {}  // "Files:" / "To-Do:"
    virtual void SetBytesText(const std::string&) {}        // "Rcvd"
    virtual void SetSpeedText(const std::string&) {}        // "kbps"
    virtual void SetWorkerCount(int /*rows*/) {}            // grid rows below the titles
    virtual void SetWorkerRow(int /*row*/, const TWorkerRow&) {}
    virtual void SetButton(const std::string& /*caption*/, bool /*enabled*/) {}  // "Cancel"
    virtual void CloseWindow() {}
    // Pending window messages; the default pumps the event loop.
    virtual void ProcessMessages();
};

class TDownload {
  public:
    using TFinishedEvent = std::function<void(TDownload* sender)>;
    // From the end of a run with a view to OnFinished.
    static constexpr int kCloseDelayMs = 100;

    // Creation of the window: the file list, the run settings, the workers ("Paralel")
    // and the rewriter.
    explicit TDownload(TDownloadView* view = nullptr);
    virtual ~TDownload();
    TDownload(const TDownload&) = delete;
    TDownload& operator=(const TDownload&) = delete;

    void SetView(TDownloadView* view) { View = view; }
    void SetOnFinished(TFinishedEvent e) { OnFinished = std::move(e); }
    void SetLogging(bool on) { LogEnabled = on; }

    // Prepares the run (the settings are taken again, but for the number of workers) and
    // shows the window; the run starts in FormShow.
    void StartSite(TSite* site, TSiteAction action);
    // Run start (the window's show event): records, file list, first assignment.
    void FormShow();
    // Called by the owner on every idle pass; nothing while not Running.
    void Poll();
    // Stops the run (user, closing, the owner before it frees the download).
    void Pause();

    // Buttons and closing, as engine decisions; the view forwards its events.
    void CancelClick();
    void FormClose();

    // --- state read by the owner and the window -----------------------------------------
    TSiteAction Action = TSiteAction::Strip;
    bool Running = false;
    int64_t BytesReceived = 0;  // files finished in this run
    int32_t NextCursor = 0;
    double StartTime = 0;
    bool AfterDownloadStarted = false;
    std::unique_ptr<TFileList> FileList;
    std::vector<std::unique_ptr<HttpThr2::TMyHTTP>> Workers;  // in row order
    int32_t LastAddedIndex = -1;
    TFinishedEvent OnFinished;
    TSite* Site = nullptr;  // shared, not owned
    double RateStart = 0;
    int32_t CollapsedWidth = 258;
    int32_t FilesDone = 0;
    bool LogEnabled = true;
    std::unique_ptr<TStripParser> Rewriter;
    bool CancelClicked = false;
    TDownloadEndStatus EndStatus = TDownloadEndStatus::Running;
    // With NotStarted: the root's worker result code, rcAborted (1001, pause while the
    // root was fetched; no text), rcCantResolve (1002), rcCantConnect (1003) or
    // rcConnectionError (1004) with the worker's text; or kEndCodeRefused (1010) when
    // the site was refused before anything of it was touched, with the text
    // "Site refused: " + the reason (RefusedText).
    int32_t EndCode = 0;
    std::string EndMessage;
    std::string StartPage;
    // The worker's code and text of the last outcome booked for the start page or an
    // entry its redirects lead to (StartPageIndex -1: none yet). The entry's status says
    // how it ended; these say why, also for outcomes the list keeps no code for.
    int32_t StartPageIndex = -1;
    int32_t StartPageCode = 0;
    std::string StartPageText;
    // How the start page (the root, or the entry its redirects end at) ended when it has
    // no copy and will get none (it failed, timed out, was cut short...): its status,
    // code and reason; false when it has a copy or may still get one.
    struct TStartPageFailure {
        TFileStatus Status = TFileStatus::NewWaiting;
        int32_t Code = 0;
        std::string Reason;
    };
    bool StartPageFailed(TStartPageFailure& failure) const;
    bool DeleteOnUpdate = false;
    std::string LocalRoot;
    std::string RemoteRoot;
    int32_t PrimaryDepthLimit = 0;
    int32_t ServerDepthLimit = 0;
    int32_t OtherDepthLimit = 0;
    std::string SiteName;
    // The settings of this run, taken at creation and again by StartSite.
    TRunSettings RunSettings;

    // The diagnostics check box "Don't delete temp files": rewritten pages' ".temp"
    // files stay on disk.
    bool DontDeleteTempFiles = false;
    // 0 … 255: the dial protection level OldParseFile uses instead of the setting, so a
    // test run never has to change the global level (-1: the setting's). Above 4 it
    // protects as "Medium or above" does, but not as Total alone does.
    int OldParseLevel = -1;
    // When above 0, every worker's inactivity time-out in milliseconds (tests).
    int WorkerTimeOutMs = 0;
    // Folder holding "protected.html" and the report template; the program folder's
    // "html/" unless set.
    std::string HtmlFolder;
    // The file list is saved during the run after this many booked files (and at most
    // every CheckpointSeconds); 0 = only at the end.
    int CheckpointFiles = 64;
    double CheckpointSeconds = 2.0;
    // Threads that scan and rewrite pages beside the window thread (each page has a
    // rewriter of its own; the file list is only touched on the window thread).
    // -1: one per processor, at most 8; 0: every page on the window thread.
    int ParseThreads = -1;
    // Called on the window thread while the after-download pass rewrites pages, with the
    // number written so far (the copier's --die-in-pass kills itself from here).
    std::function<void(int written)> OnPassWritten;

    // The texts the grid and labels show now.
    const std::vector<TWorkerRow>& WorkerRows() const { return Rows; }
    std::string ButtonCaption() const { return ButtonText; }
    bool ButtonEnabled() const { return ButtonOn; }
    std::string MessageText() const { return MessageLine; }
    std::string CaptionText() const { return Caption; }
    // The bookkeeping folder: site folder + "Vantrel/".
    std::string BookFolder() const;
    // The site's records, in its folder as it is now (kept from call to call, so that the
    // run log and the recover log stay open between lines).
    const TSiteRecords& Records() const;
    // Lines sent to "Strip.log" / the memo in this run (also without a drive path).
    int LogLineCount() const { return LoggedLines; }

    // --- per-site records and the after-download pass -------------------------------------
    // One line to "Strip.log" and the "Info" memo; never throws.
    void WriteLogLine(const std::string& line);
    // Two lines to "Recover.log" (with what the reply said); throws EInOutError when it
    // cannot be written.
    void AppendRecoverLog(const std::string& address, const std::string& destination,
                          const TRecoveredReply& reply = TRecoveredReply());
    void AfterDownload();
    void ReplaceLinks();
    // One file through the rewriter: mode 0 collect, 1 write.
    void ParseFile(const std::string& destination, const std::string& address, uint8_t mode, int index,
                   TPagePlan* plan = nullptr);
    // The run history and the report page; with history and page given they are left
    // written to their temporary names there, for AfterDownload to sync with the list.
    void CreateReports(plat::TPendingFile* history = nullptr, plat::TPendingFile* page = nullptr);
    void WriteStripList();

    // --- the older page rewriter (OldParse.cpp) -----------------------------------------
    void OldParseFile(const std::string& localFile, const std::string& baseAddress, bool write,
                      int32_t referrer);
    static bool IsLinkAttribute(const std::string& name);
    static bool IsStrippableLink(const std::string& address);
    // The tag reading steps; src is the page being copied.
    std::string ReadTagName(TSource& src);
    // false at the end of the tag; hasValue tells "name=value" from a bare name.
    bool ReadAttribute(TSource& src, std::string& name, std::string& value, bool& hasValue);
    // AdmitLink with this run's site, file list and depth limits; returns its result.
    int AdmitFoundLink(const std::string& address, std::string& localPath, bool followed, int32_t referrer);

  protected:
    // Steps of the run, in the order they happen.
    void AddRootEntry(const std::string& address, const std::string& localName);
    void FirstAssignment();
    // false when no file was waiting.
    bool NextFile(HttpThr2::TMyHTTP* worker);
    void AssignFileToWorker(HttpThr2::TMyHTTP* worker, int index);
    void WorkerDone(HttpThr2::TMyHTTP* worker);
    void DoneDownload(HttpThr2::TMyHTTP* worker);
    // A worker's outcome as the booking reads it: taken from the worker at once, or kept
    // while the file's body is being written (Park) and booked when the write has ended.
    struct TBookedFile {
        int FileNo = -1;
        int32_t WorkerNo = 0;
        TFileStatus Result = TFileStatus::NewWaiting;
        int32_t ResultCode = 0;
        std::string ResultText;
        double LastModified = 0;
        int64_t ContentLength = 0;
        std::string ContentType;
        int32_t LastError = 0;
        std::string SocketErrorText;
        std::string TempFile;
        HttpThr2::TMyHTTP* Worker = nullptr;  // of a parked file: the one that fetched it
        // The writer appended the file's pair to "Recover.log" (once its ".temp" was
        // whole), with this error text when that failed.
        bool RecoverWritten = false;
        std::string RecoverError;
        bool HasBody = false;  // Body is the file's whole content
        std::string Body;
    };
    static TBookedFile OutcomeOf(const HttpThr2::TMyHTTP& worker);
    // What "Recover.log" books of a file's reply besides its names.
    static TRecoveredReply RecoverReplyOf(const TBookedFile& f);
    // worker: the one that fetched the file, which is free again once it is booked.
    void Book(TBookedFile& f, HttpThr2::TMyHTTP* worker);
    // A fetched body that only the worker's memory holds goes to the body writer; its
    // file is booked once it is whole on disk (or as the failure its write came to), and
    // the worker stays assigned to it until then. Any outcome that ends while files are
    // parked is parked behind them (the writer passes it back in turn).
    void Park(HttpThr2::TMyHTTP* worker);
    // DoneDownload once every file parked before is booked.
    void BookInTurn(HttpThr2::TMyHTTP* worker);
    // Books the parked files whose writes have ended, in the order they were parked.
    // With wait, waits for everything handed to the writer. Does not nest (false then);
    // false also while files stay parked.
    bool BookWritten(bool wait);
    TBodyWriter* Writer();
    void NotStarted(int32_t code, const std::string& text);
    // The body of Pause, also reached from NotStarted inside a pause.
    void PauseRun();
    void AddFoundLink(std::string_view address, std::string_view localAddress, int refIndex, bool isHref,
                      bool framed = false);
    void LookupLocalFile(const std::string& address, std::string& local, bool& downloaded);
    // OnCheckLocalFile of a page that is an earlier copy: path is a downloaded file's name.
    void LookupCopyFile(const std::string& path, std::string& local, bool& downloaded);
    // The page is rewritten from the copy an earlier pass wrote (moved aside to ".temp").
    bool ReadsEarlierCopy(const TFileData& e) const;
    void LocationChange(HttpThr2::TMyHTTP* worker, const std::string& newAddress);
    // The worker goes no further than the redirect it reported: the target is an entry
    // of its own. A failure text makes the entry end Failed with it instead of Aborted.
    void StopAtRedirect(HttpThr2::TMyHTTP* worker, const std::string& failure);
    void CompleteRun();
    void EndRun();
    void CloseTimerTimer();

    void UpdateCounts();
    void ShowProgress(HttpThr2::TMyHTTP* worker, int length);
    void ShowWorkerState(HttpThr2::TMyHTTP* worker);
    void SetRow(int row, TWorkerRow r);
    void SetButtonState(const std::string& caption, bool enabled);
    void SetMessageText(const std::string& text);
    void SetCaptionText(const std::string& text);
    void Pump();
    void WriteRunHeader();
    // Ends the run before anything of the site is touched.
    void Refuse(const std::string& why);
    void ConfineLoadedNames();
    void SaveAfterStreamError();
    bool WillRewrite(const TFileData& e) const;
    std::string ResourceFolder() const;
    // A file's missing folders are made when it goes to a worker; those this run made
    // are taken away again when a file that was not kept leaves them empty.
    void MakeFoldersFor(const std::string& destination);
    void RemoveFoldersLeftEmpty(const std::string& destination);

    // Status changes of the file list go through here so that the set of waiting
    // entries follows.
    void SetStatus(int index, TFileStatus status);
    void SyncWaiting();
    bool IsPickable(const TFileData& e) const;
    void SaveFileList(plat::TPendingFile* later = nullptr);
    void MaybeCheckpoint();
    void ReplayRecoverLog();
    // Entry reached from index through redirect targets (a cycle ends the walk), or -1.
    int RedirectEnd(int index) const;
    // The file a link to the entry at index leads to in the copy: the downloaded file its
    // redirects end at, else the old file the copy still holds for it (a page the server
    // no longer has, while "Delete on update" is off); "" when the link stays on the web.
    std::string LinkedFileOf(int index) const;
    // Pages scanned on the pool: queued in booking order, their links admitted in the
    // same order on the window thread (ParsePool.h). ApplyCollected returns false when
    // it was called while results were being applied (it does not nest) or, with wait
    // false, results are still pending.
    // body: the page's content as received, when the scan may read it from memory.
    void SubmitCollect(int index, std::string* body = nullptr);
    // Bodies up to this size are kept in memory for their scan.
    static constexpr size_t kScannedFromMemory = 64 << 10;
    // So many files wait for the workers that new links are not needed at once.
    bool PlentyWaiting() const;
    bool ApplyCollected(bool wait);
    int PendingCollects() const;
    TParsePool* Pool();

    TDownloadView* View = nullptr;
    std::unique_ptr<QTimer> CloseTimer;
    std::vector<TWorkerRow> Rows;
    std::string ButtonText = "&Pause";
    bool ButtonOn = true;
    std::string MessageLine = "Message";
    std::string Caption = "Vantrel";
    bool Begun = false;
    bool ListLoaded = false;  // the run has a file list of its own to save
    int LoggedLines = 0;
    // Entries with a waiting status (NewWaiting, OldWaiting, TimedOut, CantConnect,
    // SocketError), so that the search for the next file never walks the whole list.
    std::set<int> Waiting;
    int KnownCount = 0;  // entries already looked at for Waiting
    // Status of an entry before it went to a worker, by worker row.
    std::vector<TFileStatus> PrevStatus;
    TCheckpointClock Checkpoint;
    bool InAbort = false;
    bool Pausing = false;  // Pause is under way
    std::unique_ptr<TParsePool> FPool;
    // What every scan of this run is set up with (made at the first scan of a run).
    std::shared_ptr<const TPageSetup> CollectSetup;
    bool PoolChecked = false;
    bool Applying = false;  // ApplyCollected is under way
    // Scanned pages' plans by index, until the after-download pass writes them.
    std::unordered_map<int, TPagePlan> Plans;
    // Redirect hops that led to an entry in this run, by index (entries found on pages
    // have none). Not stored: a new run counts its chains afresh.
    std::unordered_map<int, int> RedirectHops;
    // By worker row: the file whose worker is to stop at its redirect, the redirect's
    // reply code and the failure to book (empty: the entry ends Aborted).
    struct TRedirectStop {
        int File = -1;
        int32_t Code = 0;
        std::string Failure;
    };
    std::vector<TRedirectStop> RedirectStops;
    // Folders below the site folder that this run created, each ending with "/".
    std::set<std::string> MadeFolders;
    // Folders of destinations that were there when a file went to a worker, each ending
    // with "/".
    std::unordered_set<std::string> FoldersThere;
    // Outcomes waiting for the writer to put bodies on disk, in the order they ended.
    std::deque<TBookedFile> Parked;
    std::unique_ptr<TBodyWriter> FWriter;
    TAppendFile WriterRecover;   // "Recover.log" as the writer thread appends to it
    bool BookingWrites = false;  // BookWritten is under way
    // What Records() hands out, for the folder it was made for.
    mutable TSiteRecords RecordsKept;
    mutable std::string RecordsFolder;
    mutable bool RecordsMade = false;
};
