#pragma once
// How a fetch ends, in one place for both workers (the site download worker
// and the downloader's connection): the end code the HTTP client reports with
// its reply, the result codes workers book beside HTTP status codes, the
// classification of a finished request into a file status, and the decisions
// taken on a reply header.
//
// Plain values only, no client or socket: both workers gather the facts and
// book what comes back.
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <string>

class TFilterList;

// What the HTTP client reports at the end of a request, beside its reply code
// and reason text. Every end other than Done comes with reply code 404.
enum class TFetchEnd : uint8_t {
    Done = 0,            // a reply was read (any HTTP status, also an incomplete header)
    Aborted = 1,         // Abort was called
    CantResolve = 2,     // the host name did not resolve
    CantConnect = 3,     // the connection could not even be attempted
    SocketError = 4,     // the connection failed; RequestDoneError holds the socket's error number
    TimedOut = 5,        // aborted by its user's inactivity time-out
    ProtocolError = 6,   // an unreadable reply: line or header too long, a bad number
    BodyIncomplete = 7,  // the connection ended before Content-Length bytes of the body
    RedirectFailed = 8,  // too many redirects, a loop, or an unusable Location
    Unsupported = 9,     // not an http: address
    WriteFailed = 10,    // the body could not be written; aborted
};

// Result codes of the workers' own outcomes, booked where HTTP status codes go.
enum : int32_t {
    rcAborted = 1001,
    rcCantResolve = 1002,
    rcCantConnect = 1003,
    rcConnectionError = 1004,
    rcTimedOut = 1005,
    rcStreamError = 1006,
};

// The reason text of a request that was aborted.
extern const char* const kAbortedReason;

// The two workers have always booked some ends differently (a name failure,
// a failed connection, a cut body, a server's 404); the controller of a site
// download and the downloader's consumers rely on their own.
enum class TFetchWorker : uint8_t { Site, Downloader };

// What a worker knows when its request has ended.
struct TFetchEndFacts {
    TFetchEnd End = TFetchEnd::Done;
    int32_t ReplyCode = 0;
    std::string ReplyReason;
    bool HeaderSeen = false;  // the reply header reached its end
    int32_t LastError = 0;    // the socket's last error number
    std::string SocketErrorText;
    std::string WriteError;  // the failed write's message (End WriteFailed)
};

// What the worker books.
struct TFetchOutcome {
    TFileStatus Status = TFileStatus::Failed;
    int32_t Code = 0;  // HTTP status code or one of rcAborted..rcStreamError
    std::string Text;
    std::string SocketErrorText;
};

TFetchOutcome ClassifyFetch(TFetchWorker worker, const TFetchEndFacts& facts);

// A reply header as the decisions read it, and the limits of the file.
struct THeaderFacts {
    std::string URL;
    double PrevDate = 0;         // Last-Modified of the local copy; 0 = none
    double LastModified = 0;     // of the reply; 0 = none or not readable
    int64_t ContentLength = -1;  // 0 or less = none
    std::string ContentType;     // lower case, as received
    int32_t MaxKB = 0;           // 0 or less = no limit
    int32_t MinKB = 0;
    TFileTypeClasses FileTypes = kAllFileTypeClasses;
    const TFilterList* Filters = nullptr;
};

// Downloading when the body is to be taken, else the status the file ends
// with: TooOld, TooLarge, TooSmall, WrongType or FilteredOut, judged in that order.
TFileStatus JudgeHeader(const THeaderFacts& facts);
