/*
 * Downloads one file through a temporary part file and reports the end through OnDone. Start opens
 * the part file, makes it the body stream and sends the request; the header and data hooks then
 * judge the reply and may stop it. An end that comes through the client lands in DoStateChange,
 * which settles Result, closes the part file and fires OnDone, while an exception in Start is
 * reported from there. Busy tells two kinds of end apart: AbortWith clears it before aborting, so
 * the status it chose is not classified again, except after a time-out.
 */
#include "vantrel/engine/net/HttpFile.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/net/BodyFile.h"
#include "vantrel/engine/net/FetchOutcome.h"

#include "platform/core/DateTime.h"

#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace HttpFile {

// Returns 0 for text that is too short, has a non-digit where a number belongs, names no known
// month or does not encode as a date and time. In the sample below the day is read at 5, the month
// at 8, the year at 12 and the time at 17, 20 and 23, so the last character needed is at 24 and a
// length of 25 is enough.
double ReadRfc1123Date(std::string_view t) {
    // "Sun, 06 Nov 1994 08:49:37 GMT", read at fixed positions; the zone is not read.
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (t.size() < 25) return 0;
    auto num = [&](size_t pos, size_t len, int& out) {
        out = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int day, year, hour, minute, second, month = 0;
    const std::string_view mon = t.substr(8, 3);
    for (int i = 0; i < 12; ++i)
        if (SameTextAscii(mon, kMonths[i])) month = i + 1;
    if (!month || !num(5, 2, day) || !num(12, 4, year) || !num(17, 2, hour) || !num(20, 2, minute) ||
        !num(23, 2, second))
        return 0;
    plat::TDateTime date = 0, time = 0;
    if (!plat::TryEncodeDate(year, month, day, date) || !plat::TryEncodeTime(hour, minute, second, 0, time))
        return 0;
    return plat::ComposeDateTime(date, time);
}

// ---- TMyHTTP ----------------------------------------------------------------------

TMyHTTP::TMyHTTP(QObject* owner) : THTTPCli2(owner), FIdleTimer(new QTimer(this)) {
    FileTypes = kAllFileTypeClasses;
    FIdleTimer->setSingleShot(true);
    QObject::connect(FIdleTimer, &QTimer::timeout, this, [this] {
        if (!IsBusy() && FState == THttpClientState::Ready) return;
        // A connection that stays silent must not hold its slot for ever.
        AbortWith(TFileStatus::TimedOut, TFetchEnd::TimedOut);
    });
}

TMyHTTP::~TMyHTTP() {
    OnDone = nullptr;
    CloseBodyFile(false);
}

// Restarts the single-shot timer, so only an unbroken silence of TimeOutMs runs it out. Once
// AbortWith has cleared Busy, the state changes of the abort no longer arm it.
void TMyHTTP::Touch() {
    if (TimeOutMs > 0 && Busy != 0) FIdleTimer->start(TimeOutMs);
}

// Closes and deletes the part file object, after which the file is renamed over LocalFile or
// unlinked. A failed rename turns Result into StreamError, so a caller settles Result before this
// call and reports it afterwards. Does nothing when no part file is open.
void TMyHTTP::CloseBodyFile(bool keep) {
    if (!FFile) return;
    const std::string temp = FFile->Path();
    FFile->close();
    if (keep) {
        // The new copy replaces the old one only now, in one step.
        if (std::rename(temp.c_str(), LocalFile.c_str()) != 0) {
            // The message is built before unlink, which may change errno.
            const std::string err = std::string("Cannot replace ") + LocalFile + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            Result = TFileStatus::StreamError;
            FReplyCode = rcStreamError;
            FReplyReason = err;
        }
    } else {
        ::unlink(temp.c_str());
    }
    delete FFile;
    FFile = nullptr;
}

void TMyHTTP::Start() {
    LastModified = 0;
    ContentType.clear();
    LastError = 0;
    SocketErrorText.clear();
    WriteError.clear();
    Relocated = false;
    SetMultiThreaded(true);
    HeaderSeen = false;
    Busy = 1;
    Result = TFileStatus::Downloading;
    try {
        Socket()->SocksServer = SocksServer;
        Socket()->SocksPort = SocksPort.empty() ? std::string("1080") : SocksPort;
        Socket()->SocksLevel = SocksLevel;
        Socket()->SocksAuthentication = SocksAuthentication;
        Socket()->SocksUsercode = SocksUsercode;
        Socket()->SocksPassword = SocksPassword;
        CloseBodyFile(false);
        // The body goes to a file beside the local one; the local copy stays
        // untouched unless the download ends well.
        static std::atomic<unsigned> counter{0};
        // The process id keeps two processes apart and the counter two downloads in one process:
        // "a.zip" in process 412 gives "a.zip.part~412-1" first. Being in the same directory, the
        // file can be renamed over the local one.
        const std::string temp =
            LocalFile + ".part~" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        FFile = new TBodyFile(temp);
        if (LocalFile.empty() || !FFile->Create()) {
            const std::string err =
                LocalFile.empty() ? std::string("No local file") : FFile->errorString().toStdString();
            delete FFile;
            FFile = nullptr;
            throw std::runtime_error("Cannot create " + LocalFile + ": " + err);
        }
        BodyStream = FFile;
        Touch();
        Get();
    } catch (const std::exception& e) {
        // Cleared before CloseBodyFile deletes the object it points to; DoStateChange also takes a
        // null stream as nothing left to finish.
        BodyStream = nullptr;
        CloseBodyFile(false);
        FIdleTimer->stop();
        Result = TFileStatus::CreateError;
        Busy = 0;
        FReplyCode = 0;
        FReplyReason = e.what();
        if (OnDone) OnDone(this);
    }
}

// The status is stored before the abort because OnDone fires inside it and reads Result.
void TMyHTTP::AbortWith(TFileStatus status, TFetchEnd end) {
    Result = status;
    Busy = 0;
    if (FState != THttpClientState::Ready)
        THttpCli::Abort(end);  // Ready before it returns; OnDone fired from the state change
}

void TMyHTTP::Abort() {
    // A result already decided, such as TooLarge, is kept; only a running download becomes
    // Aborted.
    AbortWith(Result == TFileStatus::Downloading ? TFileStatus::Aborted : Result, TFetchEnd::Aborted);
}

void TMyHTTP::DoStateChange() {
    // A set BodyStream marks a request whose end is still to be handled; clearing it first keeps
    // this branch to one run per request.
    if (FState == THttpClientState::Ready && BodyStream) {
        BodyStream = nullptr;
        FIdleTimer->stop();
        LastError = Socket()->LastError();
        SocketErrorText = Socket()->SocketErrorDesc(LastError);
        // Busy: the request ended by itself. Otherwise this connection ended it
        // and the status stands; a time-out also books its code and text.
        if (Busy != 0 || FEnd == TFetchEnd::TimedOut) {
            TFetchEndFacts facts;
            facts.End = FEnd;
            facts.ReplyCode = FReplyCode;
            facts.ReplyReason = FReplyReason;
            facts.HeaderSeen = HeaderSeen;
            facts.LastError = LastError;
            facts.SocketErrorText = SocketErrorText;
            facts.WriteError = WriteError;
            const TFetchOutcome o = ClassifyFetch(TFetchWorker::Downloader, facts);
            Result = o.Status;
            FReplyCode = o.Code;
            FReplyReason = o.Text;
            SocketErrorText = o.SocketErrorText;
        }
        CloseBodyFile(Result == TFileStatus::Success);
        Busy = 0;
        if (OnDone) OnDone(this);
    } else if (Busy != 0) {
        Touch();
    }
    THttpCli::DoStateChange();
}

void TMyHTTP::DoHeaderBegin() {
    Touch();
    THttpCli::DoHeaderBegin();
}

void TMyHTTP::DoHeaderEnd() {
    if (FState == THttpClientState::WaitingBody) {
        HeaderSeen = true;
        ForEachHeaderField(FReplyHeader, [this](std::string_view name, std::string_view value) {
            if (name == "last-modified")
                LastModified = ReadRfc1123Date(value);
            else if (name == "content-type")
                ContentType = value;
        });
        THeaderFacts h;
        h.URL = URL;
        h.PrevDate = PrevDate;
        h.LastModified = LastModified;
        h.ContentLength = FReplyLength;
        h.ContentType = ContentType;
        h.MaxKB = MaxKB;
        h.MinKB = MinKB;
        h.FileTypes = FileTypes;
        h.Filters = Filters;
        const TFileStatus decided = JudgeHeader(h);
        // The request is over and OnDone may have run by the time this returns, so the base
        // handler is skipped.
        if (decided != TFileStatus::Downloading) return AbortWith(decided);
        Busy = 2;
    }
    THttpCli::DoHeaderEnd();
}

void TMyHTTP::DoDocBegin() {
    if (Relocated) {
        Abort();  // the body of a redirected request is not taken
        return;
    }
    THttpCli::DoDocBegin();
}

void TMyHTTP::DoDocData(const char* buffer, int len) {
    Touch();
    THttpCli::DoDocData(buffer, len);
    // The count already includes this block. With a cap of 1000 a body of exactly 1000 bytes
    // passes, while 1001 ends as TooLarge; OnData then does not see the block, and
    // ReceiveBodyBlock does not write it.
    if (MaxBodyBytes > 0 && FReceivedCount > MaxBodyBytes) return AbortWith(TFileStatus::TooLarge);
    if (OnData) OnData(this, buffer, len);
}

void TMyHTTP::DoDocEnd() { THttpCli::DoDocEnd(); }

}  // namespace HttpFile
