#pragma once
// HttpThr2::TMyHTTP: one worker of a site download. It fetches one file at a
// time into a temporary file, judges the reply at the end of its header (not
// modified, too large, too small, wrong type, filtered out), watches for
// inactivity and ends every download with a result status, code and text that
// the download controller books.
//
// Window thread only. Every step runs in an event of the client or of the
// inactivity timer; no exception leaves one of them (a failure ends the file
// with an error status and a log line). OnDone fires exactly once per started
// file and may run inside Abort, inside a header decision and inside a timer
// tick. Do not destroy a worker from inside its own events unless the event
// loop runs afterwards (the client is then freed later).
#include "vantrel/engine/net/FetchOutcome.h"
#include "vantrel/engine/net/HttpCli2.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;
class QElapsedTimer;
class TFilterList;

class TBodyFile;    // BodyFile.h
class TBodyWriter;  // BodyWriter.h
struct TBodyStream;

namespace HttpThr2 {

// What every worker takes from the program's settings.
struct TWorkerSettings {
    // Inactivity time-out in seconds (the setting "TimeOut"); 0 or less = none.
    int TimeOut = 180;
    // When above 0, the time-out in milliseconds instead (short waits in tests).
    int TimeOutMs = 0;
    // Longest one file may take from its request to its end, in seconds (the setting
    // "FileTimeLimit"); 0 or less = none. A body that trickles in never goes silent.
    int FileTimeLimit = 3600;
    // When above 0, the limit in milliseconds instead (tests).
    int FileTimeLimitMs = 0;
    bool UseProxy = false;
    std::string ProxyName;
    std::string ProxyPort = "80";
    std::string ProxyUsername;
    std::string ProxyPassword;
    // The user-agent text built at start-up; empty = the program's own.
    std::string Agent;
};

// Result codes of the worker's own outcomes (FetchOutcome.h), also by the
// worker's names.
using ::rcAborted;
using ::rcCantConnect;
using ::rcCantResolve;
using ::rcConnectionError;
using ::rcStreamError;
using ::rcTimedOut;

// The worker settings as the program's settings give them now.
TWorkerSettings WorkerSettingsFromGlobals();

class TMyHTTP {
  public:
    using TNotifyEvent = std::function<void(TMyHTTP* sender)>;
    using TProgressEvent = std::function<void(TMyHTTP* sender, int length)>;
    using TLocationEvent = std::function<void(TMyHTTP* sender, const std::string& newAddress)>;

    TMyHTTP();
    ~TMyHTTP();
    TMyHTTP(const TMyHTTP&) = delete;
    TMyHTTP& operator=(const TMyHTTP&) = delete;

    bool SkipBody = false;           // a redirect was reported; the relocated body is not taken
    int64_t BytesRcvd = 0;           // bytes received in the current download
    TNotifyEvent OnDone;             // the download ended; its result is final
    TNotifyEvent OnBusyState;        // Busy changed
    bool HeaderSeen = false;         // the end of a reply header was reached
    bool IdleTick = false;           // no client event since the last timer tick
    TProgressEvent OnProgress;       // a block of the body arrived
    TFilterList* Filters = nullptr;  // the site's filters (shared)
    TLocationEvent OnLocation;       // the client follows a redirect
    std::string TempFile;            // receives the body
    int32_t FileNo = -1;             // index in the controller's list; -1 = none
    // Bodies of at most this many bytes are also kept in memory for the controller
    // (TakeBody); 0 keeps none.
    size_t KeepBodyUpTo = 0;
    // The body of the file that has just ended with Success, as its temporary file holds
    // it, when it was kept (moved out; false otherwise, and for any other file).
    bool TakeBody(std::string& out);
    // With a writer, a body that fits KeepBodyUpTo is not written by the worker: a
    // Success leaves it in memory only (BodyNotWritten, taken by TakeBody) for the
    // controller to have written before it books the file, and a larger body reaches
    // TempFile whole, by a rename at its end. Leftovers of a file that did not succeed
    // are removed through the writer, after whatever was handed to it before.
    TBodyWriter* Writer = nullptr;
    bool BodyNotWritten = false;
    // A larger body of a Success, streamed to the writer and still to be committed.
    std::shared_ptr<TBodyStream> StreamedBody;
    std::string URL;
    double PrevDate = 0;  // Last-Modified of the local copy; 0 = none
    TFileTypeClasses FileTypes = kAllFileTypeClasses;
    int32_t MaxKB = 0;  // 0 or negative = no limit
    int32_t MinKB = 0;
    int32_t Row = 0;
    int32_t WorkerNo = 0;
    std::string Referer;        // sent as "Referer: "
    int64_t ContentLength = 0;  // 0 = none
    double LastModified = 0;    // 0 = none or not readable
    std::string ContentType;    // lower case, as received
    // The site's Basic authorization. It is sent only to the server of
    // CredentialsURL (the site's start address), never to other servers the
    // crawl reaches; with CredentialsURL empty it is not sent at all.
    std::string Password, UserName;
    std::string CredentialsURL;
    uint8_t Busy = 0;  // 0 idle, 1 checking, 2 receiving the body
    TFileStatus Result = TFileStatus::NewWaiting;
    int32_t ResultCode = 0;  // HTTP status code or one of rcAborted..rcStreamError
    std::string ResultText;
    bool Assigned = false;  // the controller's own mark
    int32_t LastError = 0;  // the socket's last error when the request ended
    std::string SocketErrorText;

    // Taken from the program's settings at every start unless OwnSettings is set.
    TWorkerSettings Settings;
    bool OwnSettings = false;
    // Log lines of the worker; unset, they go to the program's event log.
    std::function<void(const std::string& line)> OnLog;

    void Setup(int32_t number) { WorkerNo = number; }
    void Start(const std::string& address, const std::string& tempFile, int32_t maxKB, int32_t minKB,
               double prevDate, TFileTypeClasses fileTypes, int32_t fileIndex);
    void Execute();
    // Ends the current download; OnDone has fired when this returns.
    void Abort();
    // A download is under way (the client is not idle, or it is being started).
    bool IsBusy() const;
    void ResetBytes() { BytesRcvd = 0; }

    void SetOnProgress(TProgressEvent e) { OnProgress = std::move(e); }
    void SetOnDone(TNotifyEvent e) { OnDone = std::move(e); }
    void SetOnBusyState(TNotifyEvent e) { OnBusyState = std::move(e); }
    void SetOnLocation(TLocationEvent e) { OnLocation = std::move(e); }

    THTTPCli2* Http() const { return FHttp; }  // null before the first download
    QTimer* Timer() const { return FTimer; }

  private:
    void CreateClient();
    void HeaderBegin();
    void HeaderEnd();
    void DocBegin();
    void DocData(int len);
    void DocEnd();
    void StateChange();
    void LocationChange();
    void TimerTick();
    void Touch();  // a client event: the silence starts again
    void EndTimedOut(const std::string& text);
    void Finish();
    void Classify();
    TFetchEndFacts EndFacts() const;
    void Book(const TFetchOutcome& outcome);
    void Decide(TFileStatus status);
    void CloseBody();
    bool Deferred() const { return FDeferred; }
    void FireBusyState();
    void FireDone();
    void Fail(const std::string& what);
    void Log(const std::string& line);
    bool SendCredentials() const;
    // Runs fn as an event handler: no exception gets past it.
    template <class Fn>
    void Guarded(const char* where, Fn&& fn);

    THTTPCli2* FHttp = nullptr;
    QTimer* FTimer = nullptr;
    TBodyFile* FBody = nullptr;
    bool FDeferred = false;  // the current file's body goes to Writer (see there)
    std::string KeptBody;    // of the file KeptFile
    int32_t KeptFile = -1;
    bool FRunning = false;   // a started download has not reported its end yet
    bool FStarting = false;  // Execute is pumping messages before the request
    bool FAbortPending = false;
    int FDepth = 0;                           // nesting of our event handlers
    int FIdleMs = 0;                          // inactivity time-out of the current file; 0 = none
    int FLimitMs = 0;                         // overall limit of the current file; 0 = none
    std::unique_ptr<QElapsedTimer> FSilence;  // since the last client event
    std::unique_ptr<QElapsedTimer> FClock;    // since the request was started
    std::shared_ptr<bool> FAlive;
};

}  // namespace HttpThr2
