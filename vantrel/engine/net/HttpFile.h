#pragma once
// HttpFile::TMyHTTP: one connection of the multi-connection downloader
// (Downloader.h). It fetches one whole file into a file beside the local one,
// judges the reply at the end of its header, watches for inactivity and
// replaces the local copy only when the download ends well.
//
// Window thread only. OnDone may run inside Abort and inside a header decision.
#include "vantrel/engine/net/HttpCli2.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <string>
#include <string_view>

class QTimer;
class TFilterList;
class TBodyFile;  // BodyFile.h

namespace HttpFile {

// One connection of the downloader.
class TMyHTTP : public THTTPCli2 {
  public:
    explicit TMyHTTP(QObject* owner = nullptr);
    ~TMyHTTP() override;

    bool HeaderSeen = false;
    TNotifyEvent OnDone;
    std::string LocalFile;
    double PrevDate = 0;
    TFileTypeClasses FileTypes = kAllFileTypeClasses;
    int32_t MaxKB = 0;
    int64_t MaxBodyBytes = 0;  // 0 = no cap while the body arrives
    int32_t LastError = 0;
    std::string ContentType;
    std::string SocketErrorText;
    double LastModified = 0;
    TFileStatus Result = TFileStatus::NewWaiting;
    uint8_t Busy = 0;  // 0 idle, 1 requesting, 2 receiving the body
    TDocDataEvent OnData;
    int32_t MinKB = 0;
    TFilterList* Filters = nullptr;
    bool Relocated = false;
    bool SocksAuthentication = false;
    std::string SocksPassword, SocksUsercode, SocksLevel = "5", SocksServer, SocksPort;
    // A request that hears nothing for this long ends as TimedOut; 0 = never.
    int TimeOutMs = 180000;

    void Start();
    void Abort();
    bool IsBusy() const { return Busy != 0; }

  protected:
    void DoStateChange() override;
    void DoHeaderBegin() override;
    void DoHeaderEnd() override;
    void DoDocBegin() override;
    void DoDocData(const char* buffer, int len) override;
    void DoDocEnd() override;

  private:
    void AbortWith(TFileStatus status, TFetchEnd end = TFetchEnd::Aborted);
    void Touch();
    void CloseBodyFile(bool keep);
    TBodyFile* FFile = nullptr;
    QTimer* FIdleTimer;
};

// Reads an RFC 1123 date at its fixed positions; 0 when it does not read.
double ReadRfc1123Date(std::string_view text);

}  // namespace HttpFile
