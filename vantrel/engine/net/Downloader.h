#pragma once
// The multi-connection downloader: connection slots that each fetch one whole
// file at a time for any number of consumers, served by priority, driven by
// a 10 ms timer on the window thread.
//
// Window thread only. OnFileDone may run inside TDownloadClient::Stop, inside
// TDownloader::RemoveClient and inside a header decision.
#include "vantrel/engine/base/IntegerList.h"
#include "vantrel/engine/net/HttpFile.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TFilterList;

// What a consumer fills for the next file.
struct TURLData {
    std::string URL;
    std::string LocalFile;  // receives the body; replaced only when the file ends well
    std::string Referer;
    std::string RangeBegin, RangeEnd;
    double PrevDate = 0;  // Last-Modified of the local copy; 0 = none
    TFileTypeClasses FileTypes = kAllFileTypeClasses;
    int32_t MaxKB = 0;  // 0 or negative = no limit
    int32_t MinKB = 0;
    // Bodies beyond this many bytes end TooLarge while they arrive, also without a
    // Content-Length (a server could otherwise fill the disk); 0 = no cap.
    int64_t MaxBodyBytes = 0;
    TFilterList* Filters = nullptr;  // not owned
    int32_t FileIndex = -1;
};

// What a consumer receives when a file ends. ReplyCode is the HTTP status or
// one of the downloader's own (rcAborted..rcStreamError in FetchOutcome.h).
struct TDownloadResult {
    int32_t ReplyCode = 0;
    std::string ReplyReason;
    std::string LastLine;
    int64_t ReplyLength = -1;
    double LastModified = 0;
    int32_t LastError = 0;
    std::string SocketErrorText;
    std::string ContentType;
    TFileStatus Status = TFileStatus::NewWaiting;
    int32_t FileIndex = -1;
};

class TDownloader;

class TDownloadClient {
  public:
    using TFileDoneEvent = std::function<void(TDownloadClient* sender, const TDownloadResult& result)>;
    using TGetNextFileEvent = std::function<void(TDownloadClient* sender, TURLData& data, bool& found)>;

    int32_t Priority() const { return FPriority; }
    void SetPriority(int32_t value);  // re-sorts the consumer among the downloader's
    std::string Password, UserName;
    TFileDoneEvent OnFileDone;
    TGetNextFileEvent OnGetNextFile;
    TIntegerList Slots;  // indexes of the slots working for this consumer
    std::string UserAgent;

    void SetOnGetNextFile(TGetNextFileEvent fn);
    void SetOnFileDone(TFileDoneEvent fn);
    // Aborts every file of this consumer; each still ends with OnFileDone (Aborted).
    void Stop();

  private:
    friend class TDownloader;
    explicit TDownloadClient(TDownloader* owner) : FOwner(owner) {}
    TDownloader* FOwner;
    int32_t FPriority = 0;
    std::string FLastError;  // of its next-file callback, logged once until it changes
};

namespace HttpFile {

// A connection slot (a plain object, not a system thread).
struct TThread {
    int32_t FileIndex = -1;
    TDownloadClient* Client = nullptr;
    TMyHTTP* Http = nullptr;  // owned
    uint8_t State = 0;        // 0 free, 1 started, 3 reporting the end of a file
    std::string Proxy, ProxyPort, ProxyUsername, ProxyPassword;
    bool SocksAuthentication = false;
    std::string SocksUsercode, SocksPassword, SocksLevel, SocksPort, SocksServer;
};

}  // namespace HttpFile

class TDownloader : public QObject {
  public:
    explicit TDownloader(QObject* parent = nullptr);
    ~TDownloader() override;

    TDownloadClient* AddClient();
    void RemoveClient(TDownloadClient* client);
    void SetThreadCount(int n);
    void Wake();
    void SetUserAgent(const std::string& text);
    void SetProxy(const std::string& v);
    void SetProxyPort(const std::string& v);
    void SetProxyUsername(const std::string& v);
    void SetProxyPassword(const std::string& v);
    // Inactivity time-out of every connection (the "TimeOut" setting); 0 = none.
    void SetTimeOut(int seconds) { SetTimeOutMs(seconds > 0 ? seconds * 1000 : 0); }
    void SetTimeOutMs(int ms);
    // Where the downloader's own log lines go (the event log unless set).
    std::function<void(const std::string& line)> OnLog;

    bool Adding = false;
    bool Idle = false;
    std::string Proxy, ProxyPort = "80", ProxyPassword, ProxyUsername;
    std::string UserAgent;
    QTimer* Timer;
    int32_t WantedCount = 0;
    bool SocksAuthentication = false;
    std::string SocksUsercode, SocksPassword, SocksLevel = "5", SocksPort, SocksServer;

    std::vector<std::unique_ptr<TDownloadClient>> Clients;  // by Priority, ascending
    std::vector<std::unique_ptr<HttpFile::TThread>> Slots;  // the connection slots, by index

    int SlotCount() const { return int(Slots.size()); }
    HttpFile::TThread* Slot(int index) const { return Slots[size_t(index)].get(); }
    int ClientCount() const { return int(Clients.size()); }
    TDownloadClient* Client(int index) const { return Clients[size_t(index)].get(); }

    void TimerTick();
    void Fill();
    void FillThread(int index);

  private:
    friend class TDownloadClient;
    void Insert(TDownloadClient* client);
    void StopClient(TDownloadClient* client);
    void StartFile(int index, const TURLData& data, TDownloadClient* client);
    void SlotDone(HttpFile::TThread* slot);
    void ThreadDone(int index);
    void AddThread();
    void RemoveThread(int index);
    void Log(const std::string& line);

    std::vector<std::unique_ptr<TDownloadClient>> FRemoved;  // freed on the next tick
    int FTimeOutMs = 180000;
};
