#include "vantrel/engine/net/HttpThr2.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/net/BodyFile.h"
#include "vantrel/engine/net/BodyWriter.h"
#include "vantrel/engine/net/HttpFile.h"

#include "platform/net/SocketError.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/crawl/EvalFilters.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace HttpThr2 {

namespace {

// "host:port" of an address, host in lower case, port 80 when none is given.
std::string Origin(const std::string& url) {
    std::string scheme, user, pass, host, port, path;
    SplitHttpUrl(url, scheme, user, pass, host, port, path);
    if (host.empty()) return {};
    return LowerCase(host) + ":" + (port.empty() ? std::string("80") : port);
}

// A Content-Length value: digits only; anything else is not read.
bool ReadLength(std::string_view v, int64_t& out) {
    if (v.empty() || v.size() > 18) return false;
    int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    out = n;
    return true;
}

// Longest a worker's abort waits for its client (it is idle at once in practice).
constexpr int kAbortWaitMs = 10000;

}  // namespace

TWorkerSettings WorkerSettingsFromGlobals() {
    TWorkerSettings s;
    s.TimeOut = Settings::TimeOut;
    s.FileTimeLimit = Settings::FileTimeLimit;
    s.UseProxy = Settings::UseProxy;
    s.ProxyName = Settings::ProxyName;
    s.ProxyPort = Settings::ProxyPort;
    s.ProxyUsername = Settings::ProxyUsername;
    s.ProxyPassword = Settings::Key;
    // Before and after start-up replaces "CustomReferer" by the agent in use, this
    // gives the same text.
    s.Agent = BuildUserAgent(Settings::Referer, Settings::CustomReferer);
    return s;
}

TMyHTTP::TMyHTTP()
    : FSilence(std::make_unique<QElapsedTimer>()),
      FClock(std::make_unique<QElapsedTimer>()),
      FAlive(std::make_shared<bool>(true)) {}

TMyHTTP::~TMyHTTP() {
    *FAlive = false;
    OnDone = nullptr;
    OnBusyState = nullptr;
    OnProgress = nullptr;
    OnLocation = nullptr;
    if (FHttp) {
        FHttp->OnHeaderBegin = nullptr;
        FHttp->OnHeaderEnd = nullptr;
        FHttp->OnDocBegin = nullptr;
        FHttp->OnDocData = nullptr;
        FHttp->OnDocEnd = nullptr;
        FHttp->OnStateChange = nullptr;
        FHttp->OnLocationChange = nullptr;
        if (FHttp->State() != THttpClientState::Ready) FHttp->Abort();
        FHttp->BodyStream = nullptr;
    }
    delete FBody;
    // Freed later when destroyed from inside one of their own events.
    if (FDepth > 0) {
        if (FHttp) FHttp->deleteLater();
        if (FTimer) {
            FTimer->stop();
            FTimer->deleteLater();
        }
    } else {
        delete FHttp;
        delete FTimer;
    }
}

void TMyHTTP::Log(const std::string& line) {
    try {
        if (OnLog)
            OnLog(LogSafe(line));
        else
            GlobalLog().Add(LogSafe(line));
    } catch (...) {
    }
}

template <class Fn>
void TMyHTTP::Guarded(const char* where, Fn&& fn) {
    ++FDepth;
    std::shared_ptr<bool> alive = FAlive;
    try {
        fn();
    } catch (const std::exception& e) {
        if (*alive) Fail(std::string(where) + ": " + e.what());
    } catch (...) {
        if (*alive) Fail(std::string(where) + ": unknown error");
    }
    if (*alive) --FDepth;
}

void TMyHTTP::Fail(const std::string& what) {
    Log(std::to_string(WorkerNo) + ": Error in " + what + " (" + URL + ")");
    if (!FRunning) return;
    if (Result == TFileStatus::Downloading) {
        Result = TFileStatus::Failed;
        ResultCode = FHttp ? FHttp->ReplyCode() : 0;
        ResultText = what;
    }
    if (FHttp && FHttp->State() != THttpClientState::Ready)
        FHttp->Abort();  // reaches Finish through the state change
    if (FRunning) Finish();
}

void TMyHTTP::FireBusyState() {
    if (!OnBusyState) return;
    try {
        const TNotifyEvent fn = OnBusyState;  // the handler may free this worker
        fn(this);
    } catch (const std::exception& e) {
        Log(std::to_string(WorkerNo) + ": Error in the busy-state handler: " + e.what());
    }
}

void TMyHTTP::FireDone() {
    if (!OnDone) return;
    try {
        const TNotifyEvent fn = OnDone;  // the handler may free this worker
        fn(this);
    } catch (const std::exception& e) {
        Log(std::to_string(WorkerNo) + ": Error in the done handler: " + e.what());
    }
}

bool TMyHTTP::SendCredentials() const {
    if (UserName.empty() || CredentialsURL.empty()) return false;
    const std::string own = Origin(CredentialsURL);
    return !own.empty() && own == Origin(URL);
}

bool TMyHTTP::IsBusy() const { return FStarting || (FHttp && FHttp->State() != THttpClientState::Ready); }

void TMyHTTP::Start(const std::string& address, const std::string& tempFile, int32_t maxKB, int32_t minKB,
                    double prevDate, TFileTypeClasses fileTypes, int32_t fileIndex) {
    URL = address;
    TempFile = tempFile;
    MaxKB = maxKB;
    MinKB = minKB;
    PrevDate = prevDate;
    FileTypes = fileTypes;
    FileNo = fileIndex;
    SkipBody = false;
    Execute();
}

void TMyHTTP::CreateClient() {
    FHttp = new THTTPCli2();
    FHttp->SetMultiThreaded(true);
    FHttp->OnHeaderBegin = [this](THttpCli*) { Guarded("header begin", [this] { HeaderBegin(); }); };
    FHttp->OnHeaderEnd = [this](THttpCli*) { Guarded("header end", [this] { HeaderEnd(); }); };
    FHttp->OnDocBegin = [this](THttpCli*) { Guarded("body begin", [this] { DocBegin(); }); };
    FHttp->OnDocData = [this](THttpCli*, const char*, int len) {
        Guarded("body data", [this, len] { DocData(len); });
    };
    FHttp->OnDocEnd = [this](THttpCli*) { Guarded("body end", [this] { DocEnd(); }); };
    FHttp->OnStateChange = [this](THttpCli*) { Guarded("state change", [this] { StateChange(); }); };
    FHttp->OnLocationChange = [this](THttpCli*) { Guarded("redirect", [this] { LocationChange(); }); };
}

void TMyHTTP::Execute() {
    BytesRcvd = 0;
    ContentType.clear();
    if (!OwnSettings) Settings = WorkerSettingsFromGlobals();
    if (!FHttp) CreateClient();
    if (!FTimer) {
        FTimer = new QTimer();
        FTimer->setTimerType(Qt::PreciseTimer);
        FTimer->setSingleShot(true);
        QObject::connect(FTimer, &QTimer::timeout, FTimer,
                         [this] { Guarded("time-out", [this] { TimerTick(); }); });
    }
    FIdleMs =
        Settings.TimeOutMs > 0 ? Settings.TimeOutMs : (Settings.TimeOut > 0 ? Settings.TimeOut * 1000 : 0);
    FLimitMs = Settings.FileTimeLimitMs > 0
                   ? Settings.FileTimeLimitMs
                   : (Settings.FileTimeLimit > 0
                          ? int(std::min<int64_t>(int64_t(Settings.FileTimeLimit) * 1000, INT32_MAX))
                          : 0);
    IdleTick = false;
    HeaderSeen = false;
    Busy = 1;
    FireBusyState();

    // Let the display show the new state. An abort that arrives meanwhile ends
    // this download before it is sent.
    std::shared_ptr<bool> alive = FAlive;
    FStarting = true;
    FAbortPending = false;
    QCoreApplication::processEvents();
    if (!*alive) return;
    FStarting = false;
    if (FAbortPending) {
        FAbortPending = false;
        return;
    }

    FHttp->URL = URL;
    const bool credentials = SendCredentials();
    FHttp->Username = credentials ? UserName : std::string();
    FHttp->Password = credentials ? Password : std::string();
    if (Settings.UseProxy) {
        FHttp->Proxy = Settings.ProxyName;
        FHttp->ProxyPort = Settings.ProxyPort;
        FHttp->ProxyUsername = Settings.ProxyUsername;
        FHttp->ProxyPassword = Settings.ProxyPassword;
    } else {
        FHttp->Proxy.clear();
        FHttp->ProxyUsername.clear();
        FHttp->ProxyPassword.clear();
    }
    FHttp->Reference = Referer;
    FHttp->Agent = Settings.Agent.empty() ? BuildUserAgent(0, std::string()) : Settings.Agent;
    FHttp->ModifiedSince = 0;
    FHttp->NoCache = false;
    FHttp->Cookie.clear();
    FHttp->ContentRangeBegin.clear();
    FHttp->ContentRangeEnd.clear();

    Result = TFileStatus::Downloading;
    ResultCode = 0;
    ResultText.clear();
    LastError = 0;
    SocketErrorText.clear();
    LastModified = 0;
    ContentLength = 0;
    FHttp->WriteError.clear();

    bool depthTaken = false;
    try {
        if (FHttp->State() != THttpClientState::Ready) throw EHttpException("HTTP component is busy", 1);
        CloseBody();
        // Nothing kept before belongs to this file.
        KeptFile = -1;
        std::string().swap(KeptBody);
        BodyNotWritten = false;
        StreamedBody.reset();
        FDeferred = Writer && KeepBodyUpTo > 0;
        FBody = new TBodyFile(TempFile);  // replaces a temporary file left from before
        FBody->KeepUpTo(KeepBodyUpTo);
        if (TempFile.empty() || !(Deferred() ? FBody->CreateDeferred(Writer) : FBody->Create()))
            throw std::runtime_error("Cannot create " + TempFile + ": " + FBody->errorString().toStdString());
        FHttp->BodyStream = FBody;
        FRunning = true;
        FSilence->start();
        FClock->start();
        if (FIdleMs > 0 || FLimitMs > 0) {
            FTimer->start(FIdleMs > 0 && (FLimitMs <= 0 || FIdleMs < FLimitMs) ? FIdleMs : FLimitMs);
        } else {
            FTimer->stop();
        }
        ++FDepth;
        depthTaken = true;
        FHttp->Get();
        if (*alive) --FDepth;
        depthTaken = false;
    } catch (const std::exception& e) {
        if (!*alive) return;
        if (depthTaken) --FDepth;
        FTimer->stop();
        if (FHttp->BodyStream == FBody) FHttp->BodyStream = nullptr;
        CloseBody();
        if (Result == TFileStatus::Downloading) {
            Result = TFileStatus::Failed;
            ResultText = e.what();
        }
        Log(std::to_string(WorkerNo) + ": " + e.what() + " (" + URL + ")");
        FRunning = false;
        Busy = 0;
        FireBusyState();
        FireDone();
    }
}

void TMyHTTP::Abort() {
    if (FTimer) FTimer->stop();
    Busy = 0;
    FireBusyState();
    if (FStarting) {
        // Execute is still pumping messages: the request is never sent.
        FAbortPending = true;
        FStarting = false;
        Result = TFileStatus::Aborted;
        ResultCode = rcAborted;
        ResultText = kAbortedReason;
        FireDone();
        return;
    }
    if (!FHttp || FHttp->State() == THttpClientState::Ready) return;
    std::shared_ptr<bool> alive = FAlive;
    FHttp->Abort();
    QElapsedTimer waited;
    waited.start();
    while (*alive && FHttp->State() != THttpClientState::Ready && waited.elapsed() < kAbortWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (*alive && FHttp->State() != THttpClientState::Ready) FHttp->Abort();
    }
    if (*alive && FRunning) Finish();  // never leave the controller without its done event
}

void TMyHTTP::Touch() {
    IdleTick = false;
    FSilence->start();
}

void TMyHTTP::HeaderBegin() { Touch(); }

void TMyHTTP::Decide(TFileStatus status) {
    Result = status;
    ResultCode = FHttp->ReplyCode();
    ResultText = FHttp->ReplyReason();
    FHttp->Abort();
}

void TMyHTTP::HeaderEnd() {
    Touch();
    // A header that leads to a redirect ends while the client still waits for a header.
    if (FHttp->State() != THttpClientState::WaitingBody) return;
    HeaderSeen = true;
    // The three fields read, each as ForEachHeaderField gives it (lower case, without the
    // blanks that lead it); the other lines are passed over without a copy.
    thread_local std::string value;
    for (const std::string& line : FHttp->ReplyHeader()) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name(line.data(), colon);
        const int field = SameTextAscii(name, "last-modified")    ? 1
                          : SameTextAscii(name, "content-length") ? 2
                          : SameTextAscii(name, "content-type")   ? 3
                                                                  : 0;
        if (field == 0) continue;
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        value.resize(line.size() - v);
        std::transform(line.begin() + std::ptrdiff_t(v), line.end(), value.begin(), LowerChar);
        if (field == 1)
            LastModified = HttpFile::ReadRfc1123Date(value);
        else if (field == 2)
            ReadLength(value, ContentLength);
        else
            ContentType = value;
    }
    // Every reply that brings a body is judged (an unchanged date keeps the local copy
    // also when the server fails now), except the replies saying the file is gone: they
    // stay failures, which an update takes for a file no longer on the server.
    const int code = FHttp->ReplyCode();
    if (code != 404 && code != 410) {
        THeaderFacts h;
        h.URL = URL;
        h.PrevDate = PrevDate;
        h.LastModified = LastModified;
        h.ContentLength = ContentLength;
        h.ContentType = ContentType;
        h.MaxKB = MaxKB;
        h.MinKB = MinKB;
        h.FileTypes = FileTypes;
        h.Filters = Filters;
        const TFileStatus decided = JudgeHeader(h);
        if (decided != TFileStatus::Downloading) return Decide(decided);
    }
    if (SkipBody) {
        // The relocated reply belongs to another entry; also an empty one is not
        // booked as this file.
        FHttp->Abort();
        return;
    }
    if (FBody) FBody->Expect(ContentLength);
    Busy = 2;
    FireBusyState();
}

void TMyHTTP::DocBegin() {
    Touch();
    if (SkipBody) FHttp->Abort();
}

void TMyHTTP::DocData(int len) {
    BytesRcvd = FHttp->ReceivedCount();
    Touch();
    // Also a body of no declared length stops at the site's limit.
    if (MaxKB > 0 && BytesRcvd > int64_t(MaxKB) * 1024 && Result == TFileStatus::Downloading) {
        Log(std::to_string(WorkerNo) + ": Larger than " + std::to_string(MaxKB) + " KB, stopped (" + URL +
            ")");
        return Decide(TFileStatus::TooLarge);
    }
    if (OnProgress) {
        const TProgressEvent fn = OnProgress;
        fn(this, len);
    }
}

void TMyHTTP::DocEnd() {
    Touch();
    Busy = 0;
    FireBusyState();
}

void TMyHTTP::LocationChange() {
    Touch();
    if (OnLocation) {
        try {
            const TLocationEvent fn = OnLocation;
            fn(this, FHttp->NewLocation());
        } catch (const std::exception& e) {
            // The relocated body is then taken as this file's.
            Log(std::to_string(WorkerNo) + ": Error in the redirect handler: " + e.what());
            return;
        }
    }
    SkipBody = true;
}

void TMyHTTP::StateChange() {
    Touch();
    if (FHttp->State() == THttpClientState::Ready && FRunning) Finish();
}

void TMyHTTP::CloseBody() {
    if (!FBody) return;
    FBody->close();
    KeptFile = FBody->TakeKept(KeptBody) ? FileNo : -1;
    delete FBody;
    FBody = nullptr;
}

bool TMyHTTP::TakeBody(std::string& out) {
    if (KeptFile < 0 || KeptFile != FileNo || Result != TFileStatus::Success) return false;
    out = std::move(KeptBody);
    KeptBody.clear();
    KeptFile = -1;
    return true;
}

void TMyHTTP::Finish() {
    FRunning = false;
    if (FTimer) FTimer->stop();
    const bool hadBody = FHttp->BodyStream != nullptr;
    FHttp->BodyStream = nullptr;
    if (Result == TFileStatus::Downloading)
        Classify();
    else if (LastError == 0) {
        LastError = FHttp->Socket()->LastError();
        SocketErrorText = LastError ? plat::SocketErrorDesc(LastError) : std::string();
    }
    if (hadBody) {
        if (Result == TFileStatus::StreamError && Deferred() && FBody->CreateFailed()) {
            // As a file that cannot be made at the start: the file fails, the run goes on.
            Result = TFileStatus::Failed;
            ResultCode = 0;
        }
        if (Result == TFileStatus::Success && Deferred()) {
            if (FBody->Streamed())
                StreamedBody = FBody->TakeStream();
            else
                BodyNotWritten = true;
        }
        CloseBody();
    }
    // Only a complete body stays; a cut, refused or failed one is no copy. (unlink, not Qt's
    // file class: its engine and name conversion are Qt Core code nothing else here uses.)
    if (Result != TFileStatus::Success && !TempFile.empty()) {
        if (Deferred())
            Writer->Remove(TempFile);
        else
            ::unlink(TempFile.c_str());
    }
    Busy = 0;
    FireBusyState();
    FireDone();
}

TFetchEndFacts TMyHTTP::EndFacts() const {
    TFetchEndFacts f;
    f.End = FHttp->EndCode();
    f.ReplyCode = FHttp->ReplyCode();
    f.ReplyReason = FHttp->ReplyReason();
    f.HeaderSeen = HeaderSeen;
    f.LastError = LastError;
    f.SocketErrorText = SocketErrorText;
    f.WriteError = FHttp->WriteError;
    return f;
}

void TMyHTTP::Book(const TFetchOutcome& outcome) {
    Result = outcome.Status;
    ResultCode = outcome.Code;
    ResultText = outcome.Text;
    SocketErrorText = outcome.SocketErrorText;
}

void TMyHTTP::Classify() {
    LastError = FHttp->Socket()->LastError();
    SocketErrorText = LastError ? plat::SocketErrorDesc(LastError) : std::string();
    Book(ClassifyFetch(TFetchWorker::Site, EndFacts()));
}

void TMyHTTP::EndTimedOut(const std::string& text) {
    FTimer->stop();
    // The result is final before the done event fires inside the abort.
    LastError = FHttp->Socket()->LastError();
    SocketErrorText = LastError ? plat::SocketErrorDesc(LastError) : std::string();
    TFetchEndFacts facts = EndFacts();
    facts.End = TFetchEnd::TimedOut;
    Book(ClassifyFetch(TFetchWorker::Site, facts));
    if (!text.empty()) {
        ResultText = text;
        Log(std::to_string(WorkerNo) + ": " + text + " (" + URL + ")");
    }
    if (FHttp->State() != THttpClientState::Ready) FHttp->Abort(TFetchEnd::TimedOut);
    if (FRunning) Finish();
}

void TMyHTTP::TimerTick() {
    if (!FRunning) {
        FTimer->stop();
        return;
    }
    // The timer is armed for the nearest of the two ends; a tick a little early
    // (timer granularity) counts as on time.
    constexpr qint64 kSlackMs = 2;
    const qint64 silent = FSilence->elapsed();
    const qint64 taken = FClock->elapsed();
    if (FLimitMs > 0 && taken + kSlackMs >= FLimitMs) {
        const std::string limit = Settings.FileTimeLimitMs > 0
                                      ? std::to_string(FLimitMs) + " ms"
                                      : std::to_string(Settings.FileTimeLimit) + " s";
        return EndTimedOut("File took longer than " + limit);
    }
    if (FIdleMs > 0 && silent + kSlackMs >= FIdleMs) return EndTimedOut(std::string());
    IdleTick = true;
    qint64 next = FIdleMs > 0 ? FIdleMs - silent : INT32_MAX;
    if (FLimitMs > 0) next = std::min<qint64>(next, FLimitMs - taken);
    FTimer->start(int(std::max<qint64>(1, next)));
}

}  // namespace HttpThr2
