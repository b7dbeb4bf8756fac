/*
 * Turns the facts of a finished request into the status, code and text a worker books, and decides
 * from a reply header whether the body is worth taking. ClassifyFetch passes every end other than
 * Done to ClientEnd, where most differences between the two workers lie, and judges real replies
 * itself. JudgeHeader stands apart from both. No state is kept between calls.
 */
#include "vantrel/engine/net/FetchOutcome.h"

#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/EvalFilters.h"
#include "vantrel/engine/store/FileTypes.h"

#include <algorithm>
#include <climits>

const char* const kAbortedReason = "Connection aborted on request";

namespace {

TFetchOutcome Booked(TFileStatus status, int32_t code, std::string text, const TFetchEndFacts& f) {
    return TFetchOutcome{status, code, std::move(text), f.SocketErrorText};
}

// The client's own ends (reply code 404, never a server's).
TFetchOutcome ClientEnd(TFetchWorker worker, const TFetchEndFacts& f) {
    const bool site = worker == TFetchWorker::Site;
    switch (f.End) {
    case TFetchEnd::Aborted: return Booked(TFileStatus::Aborted, rcAborted, f.ReplyReason, f);
    case TFetchEnd::TimedOut:
        return Booked(TFileStatus::TimedOut, rcTimedOut, site ? "Operation timed out" : "Timed out", f);
    case TFetchEnd::WriteFailed: return Booked(TFileStatus::StreamError, rcStreamError, f.WriteError, f);
    case TFetchEnd::CantResolve:
        // The site controller retries a name failure like any failed connection.
        return Booked(site ? TFileStatus::CantConnect : TFileStatus::CantResolve, rcCantResolve,
                      f.ReplyReason, f);
    case TFetchEnd::CantConnect: return Booked(TFileStatus::CantConnect, rcCantConnect, f.ReplyReason, f);
    case TFetchEnd::SocketError:
        return Booked(site ? TFileStatus::CantConnect : TFileStatus::ConnectError, rcConnectionError,
                      f.ReplyReason, f);
    // For the downloader a cut body leaves the switch and is booked Failed with the reply code, as
    // ProtocolError, RedirectFailed and Unsupported are for both workers.
    case TFetchEnd::BodyIncomplete:
        if (site) {
            // A broken connection, tried again by the site controller.
            TFetchOutcome o = Booked(TFileStatus::SocketError, f.ReplyCode, f.ReplyReason, f);
            if (o.SocketErrorText.empty()) o.SocketErrorText = f.ReplyReason;
            return o;
        }
        break;
    default: break;
    }
    return Booked(TFileStatus::Failed, f.ReplyCode, f.ReplyReason, f);
}

}  // namespace

TFetchOutcome ClassifyFetch(TFetchWorker worker, const TFetchEndFacts& f) {
    if (f.End != TFetchEnd::Done) return ClientEnd(worker, f);
    // Tested before HeaderSeen and LastError, so for the downloader a server's 404 is Failed even
    // when the header was cut or the socket reported an error.
    if (worker == TFetchWorker::Downloader && f.ReplyCode == 404)
        return Booked(TFileStatus::Failed, f.ReplyCode, f.ReplyReason, f);
    // A connection that closed before the header's end gave no file.
    if (!f.HeaderSeen) return Booked(TFileStatus::CantConnect, rcCantConnect, "Unable to connect", f);
    if (f.LastError != 0) return Booked(TFileStatus::SocketError, f.ReplyCode, "Socket Error", f);
    // A 304 is therefore booked Success and a 500 Failed.
    return Booked(f.ReplyCode < 400 ? TFileStatus::Success : TFileStatus::Failed, f.ReplyCode, f.ReplyReason,
                  f);
}

TFileStatus JudgeHeader(const THeaderFacts& h) {
    // A reply without a readable date is never taken for the local copy.
    if (h.PrevDate > 0 && h.LastModified != 0 && SameDateTime(h.PrevDate, h.LastModified))
        return TFileStatus::TooOld;
    // The limit is inclusive: MaxKB 100 allows 102400 bytes and refuses 102401. The product is
    // taken in 64 bits because 2097152 KB already exceeds int32_t. A missing length (-1) passes
    // both size tests.
    if (h.MaxKB > 0 && int64_t(h.MaxKB) * 1024 < h.ContentLength) return TFileStatus::TooLarge;
    // An HTML page is never too small.
    if (h.ContentLength > 0 && h.MinKB > 0 && h.ContentLength < int64_t(h.MinKB) * 1024 &&
        h.ContentType != "text/html")
        return TFileStatus::TooSmall;
    if (!ClassAccepts(h.ContentType, h.FileTypes)) return TFileStatus::WrongType;
    if (h.Filters && h.Filters->HasHeaderFields) {
        // Whole kilobytes, rounded down: 1535 bytes count as 1, an absent length as 0.
        const int sizeKB =
            h.ContentLength > 0 ? int(std::min<int64_t>(h.ContentLength / 1024, INT32_MAX)) : 0;
        if (!FilterAccepts(*h.Filters, h.URL, h.ContentType, sizeKB)) return TFileStatus::FilteredOut;
    }
    return TFileStatus::Downloading;
}
