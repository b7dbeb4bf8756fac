/*
 * Turns end statuses into text and holds the site and action of a download. StartSite stores both,
 * and BookFolder later derives its path from the stored site. The size, speed and percent helpers
 * return fixed texts whatever their arguments.
 */
#include "vantrel/engine/Download.h"

#include "platform/ui/IdleEvent.h"
#include "vantrel/engine/StripParser.h"

#include <QTimer>

// The names are string literals, so callers need not free or copy them. A value outside the list
// gives an empty text, not null.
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

std::string ByteCountText(int64_t) { return "0"; }
std::string SpeedText(int64_t, int64_t) { return "0.0 Kb/s"; }
std::string PercentText(int64_t, int64_t) { return "?"; }

void TDownloadView::ProcessMessages() { plat::ProcessMessages(); }

TDownload::TDownload(TDownloadView* view) : FileList(std::make_unique<TFileList>()), Rewriter(std::make_unique<TStripParser>()), View(view) {}
TDownload::~TDownload() = default;

void TDownload::StartSite(TSite* site, TSiteAction action) { Site = site; Action = action; }
void TDownload::Begin() {}
void TDownload::Poll() {}
void TDownload::Pause() {}
void TDownload::CancelClick() {}
void TDownload::FormClose() {}
// Appends without adding a slash, so the site's Folder must end in one: "/copy/" gives
// "/copy/Vantrel/". Without a site the result is empty.
std::string TDownload::BookFolder() const { return Site ? Site->Folder + "Vantrel/" : std::string(); }
void TDownload::WriteLogLine(const std::string&) {}
void TDownload::AppendRecoverLog(const std::string&, const std::string&) {}
void TDownload::AfterDownload() {}
void TDownload::ReplaceLinks() {}
void TDownload::ParseFile(const std::string&, const std::string&, uint8_t, int) {}
void TDownload::CreateReports() {}
void TDownload::WriteStripList() {}
