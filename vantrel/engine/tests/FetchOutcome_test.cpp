// How a finished request is booked by each worker, and what a reply header decides.
#include "vantrel/engine/net/FetchOutcome.h"

#include "vantrel/engine/crawl/EvalFilters.h"
#include "vantrel/engine/store/FileTypes.h"

#include <gtest/gtest.h>

namespace {

using W = TFetchWorker;
using E = TFetchEnd;
using S = TFileStatus;

// One end of a request and how it must be booked. The fields from `worker` to `writeError` go into
// `ClassifyFetch`; the last four are the expected outcome.
struct EndRow {
    const char* name;
    W worker;
    E end;
    int32_t replyCode;
    std::string reason;
    // Tells whether the reply header was read to its end. A status code can be known before that,
    // so a code of 200 alone does not make a success.
    bool headerSeen;
    int32_t lastError;
    std::string writeError;
    S status;
    int32_t code;
    std::string text;
    std::string socketText;  // the socket's own text is "sock" whenever lastError is set
};
// The test library finds this by the type's namespace. Without it a failing row would be printed
// as raw bytes.
void PrintTo(const EndRow& r, std::ostream* os) { *os << r.name; }

class ClassifyFetchTest : public ::testing::TestWithParam<EndRow> {};

// Each row is judged from its facts alone, with no socket involved, so a row can combine facts
// that are hard to produce on a real connection.
TEST_P(ClassifyFetchTest, Books) {
    const EndRow& r = GetParam();
    TFetchEndFacts f;
    f.End = r.end;
    f.ReplyCode = r.replyCode;
    f.ReplyReason = r.reason;
    f.HeaderSeen = r.headerSeen;
    f.LastError = r.lastError;
    // The socket has a text only if it has an error, which is how a row can tell its text from one
    // made up by the classification.
    f.SocketErrorText = r.lastError ? "sock" : "";
    f.WriteError = r.writeError;
    const TFetchOutcome o = ClassifyFetch(r.worker, f);
    // Compared as numbers, with the stored name added so that a failure can be read.
    EXPECT_EQ(int(o.Status), int(r.status)) << FileStatusStoredName(o.Status);
    EXPECT_EQ(o.Code, r.code);
    EXPECT_EQ(o.Text, r.text);
    EXPECT_EQ(o.SocketErrorText, r.socketText);
}

// Given as the reply's reason and expected back unchanged as the outcome's text, for both workers.
const std::string kRefused = "Connection refused (Error #10061)";
// Serves as the reason, and in one row also as the expected socket text: when a body is cut short
// without a socket error, the site worker has only this to report there.
const std::string kCut = "Connection closed after 3 of 10 bytes of the body";

// The rows in pairs show where the workers part. For an unresolved name or a socket error the site
// worker books CantConnect, while the downloader books CantResolve or ConnectError. A cut body is
// a SocketError for the first and Failed for the second. A 404 without a complete header is Failed
// only for the downloader. Aborts, write failures, timeouts and connection failures replace the
// reply's code with one of their own; a redirect loop, a cut body, a protocol error and an
// unsupported protocol leave it at 404.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyFetchTest,
    ::testing::Values(
        // Replies that were read.
        EndRow{"SiteSuccess", W::Site, E::Done, 200, "OK", true, 0, "", S::Success, 200, "OK", ""},
        EndRow{"DownloaderSuccess", W::Downloader, E::Done, 200, "OK", true, 0, "", S::Success, 200, "OK",
               ""},
        EndRow{"SiteServerError", W::Site, E::Done, 500, "Oops", true, 0, "", S::Failed, 500, "Oops", ""},
        EndRow{"SiteClosedBeforeTheHeaderEnds", W::Site, E::Done, 200, "OK", false, 0, "", S::CantConnect,
               rcCantConnect, "Unable to connect", ""},
        EndRow{"DownloaderClosedBeforeTheHeaderEnds", W::Downloader, E::Done, 403, "No", false, 0, "",
               S::CantConnect, rcCantConnect, "Unable to connect", ""},
        EndRow{"SiteServer404BeforeTheHeaderEnds", W::Site, E::Done, 404, "Not Found", false, 0, "",
               S::CantConnect, rcCantConnect, "Unable to connect", ""},
        EndRow{"DownloaderServer404IsFailedWhatever", W::Downloader, E::Done, 404, "Not Found", false, 104,
               "", S::Failed, 404, "Not Found", "sock"},
        EndRow{"SocketErrorAfterTheHeader", W::Site, E::Done, 200, "OK", true, 104, "", S::SocketError, 200,
               "Socket Error", "sock"},
        EndRow{"DownloaderSocketErrorAfterTheHeader", W::Downloader, E::Done, 200, "OK", true, 104, "",
               S::SocketError, 200, "Socket Error", "sock"},
        // The client's own ends.
        EndRow{"SiteAborted", W::Site, E::Aborted, 404, kAbortedReason, true, 0, "", S::Aborted, rcAborted,
               kAbortedReason, ""},
        EndRow{"DownloaderAborted", W::Downloader, E::Aborted, 404, kAbortedReason, false, 0, "", S::Aborted,
               rcAborted, kAbortedReason, ""},
        EndRow{"SiteWriteFailed", W::Site, E::WriteFailed, 404, kAbortedReason, true, 0, "File too large",
               S::StreamError, rcStreamError, "File too large", ""},
        EndRow{"DownloaderWriteFailed", W::Downloader, E::WriteFailed, 404, kAbortedReason, true, 0,
               "No space left on device", S::StreamError, rcStreamError, "No space left on device", ""},
        EndRow{"SiteTimedOut", W::Site, E::TimedOut, 404, kAbortedReason, true, 0, "", S::TimedOut,
               rcTimedOut, "Operation timed out", ""},
        EndRow{"DownloaderTimedOut", W::Downloader, E::TimedOut, 404, kAbortedReason, true, 0, "",
               S::TimedOut, rcTimedOut, "Timed out", ""},
        EndRow{"SiteCantResolveIsRetriedAsCantConnect", W::Site, E::CantResolve, 404,
               "can't resolve hostname to IP address", false, 0, "", S::CantConnect, rcCantResolve,
               "can't resolve hostname to IP address", ""},
        EndRow{"DownloaderCantResolve", W::Downloader, E::CantResolve, 404,
               "can't resolve hostname to IP address", false, 0, "", S::CantResolve, rcCantResolve,
               "can't resolve hostname to IP address", ""},
        EndRow{"CantConnect", W::Site, E::CantConnect, 404, "can't connect: Invalid argument (Error #10022)",
               false, 10022, "", S::CantConnect, rcCantConnect,
               "can't connect: Invalid argument (Error #10022)", "sock"},
        EndRow{"SiteSocketError", W::Site, E::SocketError, 404, kRefused, false, 10061, "", S::CantConnect,
               rcConnectionError, kRefused, "sock"},
        EndRow{"DownloaderSocketError", W::Downloader, E::SocketError, 404, kRefused, false, 10061, "",
               S::ConnectError, rcConnectionError, kRefused, "sock"},
        // Read by its code, not its text: a connection the system aborted is no abort of ours.
        EndRow{"SocketErrorNamedAborted", W::Site, E::SocketError, 404, "Connection aborted (Error #10053)",
               false, 10053, "", S::CantConnect, rcConnectionError, "Connection aborted (Error #10053)",
               "sock"},
        EndRow{"RedirectLoopAtAnAddressNamedAborted", W::Downloader, E::RedirectFailed, 404,
               "Redirect loop at http://h/aborted", true, 0, "", S::Failed, 404,
               "Redirect loop at http://h/aborted", ""},
        EndRow{"SiteCutBodyIsASocketError", W::Site, E::BodyIncomplete, 404, kCut, true, 0, "",
               S::SocketError, 404, kCut, kCut},
        EndRow{"SiteCutBodyKeepsTheSocketsText", W::Site, E::BodyIncomplete, 404, kCut, true, 104, "",
               S::SocketError, 404, kCut, "sock"},
        EndRow{"DownloaderCutBodyFails", W::Downloader, E::BodyIncomplete, 404, kCut, true, 0, "", S::Failed,
               404, kCut, ""},
        EndRow{"ProtocolError", W::Site, E::ProtocolError, 404, "HTTP line too long (http://h/)", false, 0,
               "", S::Failed, 404, "HTTP line too long (http://h/)", ""},
        EndRow{"Unsupported", W::Downloader, E::Unsupported, 404,
               "Protocol \"https\" is not supported (https://h/)", false, 0, "", S::Failed, 404,
               "Protocol \"https\" is not supported (https://h/)", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the end of a reply header ----------------------------------------------------

constexpr double kDay = 34644.0 + (8 * 3600 + 49 * 60 + 37) / 86400.0;  // 6 Nov 1994 08:49:37

struct HeaderRow {
    const char* name;
    // Dates count days, with the time as the fraction: 08:49:37 is 31777 of 86400 seconds, about
    // 0.368. A `prevDate` of 0 means there is no local copy, and a `lastModified` of 0 that the
    // reply gave no date.
    double prevDate, lastModified;
    // In bytes, with -1 for a reply that gave no length. The limits below are in units of 1024
    // bytes.
    int64_t length;
    std::string type;
    // A limit of 0 is switched off.
    int32_t maxKB, minKB;
    TFileTypeClasses types;
    const char* filter;  // excludes a MIME type, or with a leading '>' sizes above so many kB
    S want;
};
// Names the row in failure messages, as for the table above.
void PrintTo(const HeaderRow& r, std::ostream* os) { *os << r.name; }

class JudgeHeaderTest : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(JudgeHeaderTest, Decides) {
    const HeaderRow& r = GetParam();
    // The header facts hold a pointer to this list, so it has to live until the verdict is taken.
    TFilterList filters;
    THeaderFacts h;
    // A row without a filter leaves the pointer as the facts were made, so the plain case is
    // tested without an empty list.
    if (*r.filter) {
        // The sign only selects the kind of filter and is skipped when the value is passed on:
        // ">2" becomes an exclusion of sizes larger than "2".
        if (r.filter[0] == '>')
            filters.Add(fkExclude, ffSize, fmLarger, r.filter + 1);
        else
            filters.Add(fkExclude, ffMimeType, fmEqual, r.filter);
        // Comes after the filter is added and before the list is used for judging.
        filters.Prepare();
        h.Filters = &filters;
    }
    h.URL = "http://h/f";
    h.PrevDate = r.prevDate;
    h.LastModified = r.lastModified;
    h.ContentLength = r.length;
    h.ContentType = r.type;
    h.MaxKB = r.maxKB;
    h.MinKB = r.minKB;
    h.FileTypes = r.types;
    // The second call only supplies the name for the message and runs only if the comparison
    // fails.
    EXPECT_EQ(int(JudgeHeader(h)), int(r.want)) << FileStatusStoredName(JudgeHeader(h));
}

const TFileTypeClasses kAll = kAllFileTypeClasses;
// Lets through the text class alone, so an image is refused by its type; a reply that names no
// type is still taken.
const TFileTypeClasses kText = uint8_t(TFileTypeClass::Text);

// Age is judged before size, and size before type, as the rows that break several rules show. An
// equal date is already too old; only a later one is fetched. Both limits include their own value:
// with 1 KB, 1024 bytes pass, 1025 are too large and 1023 too small. A length of 0 or none is
// never too small. The minimum also spares pages, but only if the type is exactly text/html. Size
// filters count whole KB: 3071 bytes are 2 and pass ">2", 3072 are 3 and do not.
INSTANTIATE_TEST_SUITE_P(
    Table, JudgeHeaderTest,
    ::testing::Values(
        HeaderRow{"Taken", 0, kDay, 10, "image/gif", 0, 0, kAll, "", S::Downloading},
        HeaderRow{"TooOld", kDay, kDay, 10, "image/gif", 0, 0, kAll, "", S::TooOld},
        HeaderRow{"NoDateNeverTooOld", kDay, 0, 10, "image/gif", 0, 0, kAll, "", S::Downloading},
        HeaderRow{"NoLocalCopyNeverTooOld", 0, 0, 10, "image/gif", 0, 0, kAll, "", S::Downloading},
        HeaderRow{"NewerIsTaken", kDay, kDay + 1, 10, "image/gif", 0, 0, kAll, "", S::Downloading},
        HeaderRow{"TooOldComesFirst", kDay, kDay, 5000, "image/gif", 1, 0, kText, "image/gif", S::TooOld},
        HeaderRow{"AtMaximum", 0, 0, 1024, "image/gif", 1, 0, kAll, "", S::Downloading},
        HeaderRow{"TooLarge", 0, 0, 1025, "image/gif", 1, 0, kAll, "", S::TooLarge},
        HeaderRow{"NoLengthNeverTooLargeNorTooSmall", 0, 0, -1, "image/gif", 1, 2, kAll, "", S::Downloading},
        HeaderRow{"ZeroLengthNeverTooSmall", 0, 0, 0, "image/gif", 0, 2, kAll, "", S::Downloading},
        HeaderRow{"TooSmall", 0, 0, 1023, "image/gif", 0, 1, kAll, "", S::TooSmall},
        HeaderRow{"AtMinimum", 0, 0, 1024, "image/gif", 0, 1, kAll, "", S::Downloading},
        HeaderRow{"SmallPageTaken", 0, 0, 1, "text/html", 0, 1, kAll, "", S::Downloading},
        HeaderRow{"SmallPageWithCharsetTooSmall", 0, 0, 1, "text/html; charset=utf-8", 0, 1, kAll, "",
                  S::TooSmall},
        HeaderRow{"TooLargeBeforeWrongType", 0, 0, 5000, "image/gif", 1, 0, kText, "", S::TooLarge},
        HeaderRow{"WrongType", 0, 0, 10, "image/gif", 0, 0, kText, "", S::WrongType},
        HeaderRow{"NoTypeTaken", 0, 0, 10, "", 0, 0, kText, "", S::Downloading},
        HeaderRow{"FilteredOut", 0, 0, 10, "image/gif", 0, 0, kAll, "image/gif", S::FilteredOut},
        HeaderRow{"FilterTakesOthers", 0, 0, 10, "image/png", 0, 0, kAll, "image/gif", S::Downloading},
        HeaderRow{"SizeFilterCountsWholeKB", 0, 0, 3 * 1024 - 1, "image/gif", 0, 0, kAll, ">2",
                  S::Downloading},
        HeaderRow{"SizeFilterRefusesLarger", 0, 0, 3 * 1024, "image/gif", 0, 0, kAll, ">2", S::FilteredOut},
        HeaderRow{"NoLengthIsZeroKB", 0, 0, -1, "image/gif", 0, 0, kAll, ">0", S::Downloading}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
