#include "vantrel/engine/net/HttpFile.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/net/BodyFile.h"

#include "platform/core/DateTime.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/store/FileTypes.h"

#include "vantrel/engine/crawl/EvalFilters.h"

#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

// ---- THTTPCli2 ------------------------------------------------------------------

void THTTPCli2::ReceiveBodyBlock() {
    if (FBodyBlockCount == 0) {
        DoDocBegin();
        if (FState != THttpClientState::WaitingBody) return;
    }
    ++FBodyBlockCount;
    FReceivedCount += int64_t(FLastLine.size());
    DoDocData(FLastLine.data(), int(FLastLine.size()));
    if (!BodyStream || FState != THttpClientState::WaitingBody) return;
    try {
        const qint64 w = BodyStream->write(FLastLine.data(), qint64(FLastLine.size()));
        if (w != qint64(FLastLine.size())) throw std::runtime_error(BodyStream->errorString().toStdString());
    } catch (const std::exception& e) {
        // A failed write (disk full, file gone) ends the request as aborted;
        // its users report the message.
        WriteError = e.what();
        if (WriteError.empty()) WriteError = "Write error";
        THttpCli::Abort();
    }
}

namespace HttpFile {

double ReadRfc1123Date(const std::string& text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT", read at fixed positions; the zone is not read.
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string t = LowerCase(text);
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
    const std::string mon = t.substr(8, 3);
    for (int i = 0; i < 12; ++i)
        if (mon == kMonths[i]) month = i + 1;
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
        FTimedOut = true;
        AbortWith(TFileStatus::TimedOut);
    });
}

TMyHTTP::~TMyHTTP() {
    OnDone = nullptr;
    CloseBodyFile(false);
}

void TMyHTTP::Touch() {
    if (TimeOutMs > 0 && Busy != 0) FIdleTimer->start(TimeOutMs);
}

void TMyHTTP::CloseBodyFile(bool keep) {
    if (!FFile) return;
    const std::string temp = FFile->Path();
    FFile->close();
    if (keep) {
        // The new copy replaces the old one only now, in one step.
        if (std::rename(temp.c_str(), LocalFile.c_str()) != 0) {
            const std::string err = std::string("Cannot replace ") + LocalFile + ": " + std::strerror(errno);
            ::unlink(temp.c_str());
            Result = TFileStatus::StreamError;
            FReplyCode = 1006;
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
    FTimedOut = false;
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

void TMyHTTP::AbortWith(TFileStatus status) {
    Result = status;
    Abort();
}

void TMyHTTP::Abort() {
    Busy = 0;
    if (Result == TFileStatus::Downloading) Result = TFileStatus::Aborted;
    if (FState != THttpClientState::Ready)
        THttpCli::Abort();  // Ready before it returns; OnDone fired from the state change
}

void TMyHTTP::DoStateChange() {
    if (FState == THttpClientState::Ready && BodyStream) {
        BodyStream = nullptr;
        FIdleTimer->stop();
        LastError = Socket()->LastError();
        SocketErrorText = Socket()->SocketErrorDesc(LastError);
        if (Busy != 0) {
            if (FReplyCode == 404 && FRequestDoneError != 0) {
                // The client's own failures.
                if (FReplyReason.find("aborted") != std::string::npos) {
                    if (!WriteError.empty()) {
                        FReplyCode = 1006;
                        FReplyReason = WriteError;
                        Result = TFileStatus::StreamError;
                    } else {
                        Result = TFileStatus::Aborted;
                        FReplyCode = 1001;
                    }
                } else if (FReplyReason == "can't resolve hostname to IP address") {
                    FReplyCode = 1002;
                    Result = TFileStatus::CantResolve;
                } else if (FReplyReason.rfind("can't connect: ", 0) == 0) {
                    FReplyCode = 1003;
                    Result = TFileStatus::CantConnect;
                } else if (FReplyReason.find(" (Error #") != std::string::npos) {
                    FReplyCode = 1004;
                    Result = TFileStatus::ConnectError;
                } else {
                    Result = TFileStatus::Failed;
                }
            } else if (FReplyCode == 404) {
                Result = TFileStatus::Failed;
            } else if (!HeaderSeen) {
                FReplyCode = 1003;
                FReplyReason = "Unable to connect";
                Result = TFileStatus::CantConnect;
            } else if (LastError != 0) {
                FReplyReason = "Socket Error";
                Result = TFileStatus::SocketError;
            } else {
                Result = FReplyCode < 400 ? TFileStatus::Success : TFileStatus::Failed;
            }
        } else if (FTimedOut) {
            FReplyCode = 1005;
            FReplyReason = "Timed out";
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
        ForEachHeaderField(FReplyHeader, [this](const std::string& name, const std::string& value) {
            if (name == "last-modified")
                LastModified = ReadRfc1123Date(value);
            else if (name == "content-type")
                ContentType = value;
        });
        const int64_t length = FReplyLength;
        if (PrevDate > 0 && LastModified != 0 && SameDateTime(PrevDate, LastModified))
            return AbortWith(TFileStatus::TooOld);
        if (MaxKB > 0 && int64_t(MaxKB) * 1024 < length) return AbortWith(TFileStatus::TooLarge);
        if (length > 0 && MinKB > 0 && length < int64_t(MinKB) * 1024 && ContentType != "text/html")
            return AbortWith(TFileStatus::TooSmall);
        if (!ClassAccepts(ContentType, FileTypes)) return AbortWith(TFileStatus::WrongType);
        if (Filters && Filters->HasHeaderFields &&
            !FilterAccepts(*Filters, URL, ContentType, int(length > 0 ? length / 1024 : 0)))
            return AbortWith(TFileStatus::FilteredOut);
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
    if (MaxBodyBytes > 0 && FReceivedCount > MaxBodyBytes) return AbortWith(TFileStatus::TooLarge);
    if (OnData) OnData(this, buffer, len);
}

void TMyHTTP::DoDocEnd() { THttpCli::DoDocEnd(); }

}  // namespace HttpFile

// ---- TDownloadClient --------------------------------------------------------------

void TDownloadClient::SetPriority(int32_t value) {
    FPriority = value;
    FOwner->Insert(this);
}

void TDownloadClient::SetOnGetNextFile(TGetNextFileEvent fn) {
    OnGetNextFile = std::move(fn);
    FHeld = false;
}

void TDownloadClient::SetOnFileDone(TFileDoneEvent fn) { OnFileDone = std::move(fn); }

void TDownloadClient::Stop() { FOwner->StopClient(this); }

// ---- TDownloader ------------------------------------------------------------------

using HttpFile::TMyHTTP;
using HttpFile::TThread;

TDownloader::TDownloader(QObject* parent) : QObject(parent), Timer(new QTimer(this)) {
    Timer->setInterval(10);
    QObject::connect(Timer, &QTimer::timeout, this, [this] { TimerTick(); });
    Timer->start();
}

TDownloader::~TDownloader() {
    Timer->stop();
    for (auto& s : FSlots) {
        s->Http->OnDone = nullptr;
        s->Client = nullptr;
        delete s->Http;
    }
    FSlots.clear();
}

void TDownloader::Log(const std::string& line) {
    if (OnLog)
        OnLog(line);
    else
        GlobalLog().Add(line);
}

TDownloadClient* TDownloader::AddClient() {
    auto c = std::unique_ptr<TDownloadClient>(new TDownloadClient(this));
    TDownloadClient* p = c.get();
    p->UserAgent = UserAgent;
    FClients.push_back(std::move(c));
    p->SetPriority(1);
    return p;
}

void TDownloader::Insert(TDownloadClient* client) {
    // Out of the list (when present), then in again after every consumer of
    // the same or a lower value, so equal priorities keep their order of arrival.
    std::unique_ptr<TDownloadClient> own;
    for (auto it = FClients.begin(); it != FClients.end(); ++it)
        if (it->get() == client) {
            own = std::move(*it);
            FClients.erase(it);
            break;
        }
    if (!own) return;  // removed already
    own->FHeld = false;
    auto pos = FClients.begin();
    while (pos != FClients.end() && (*pos)->FPriority <= client->FPriority) ++pos;
    FClients.insert(pos, std::move(own));
}

void TDownloader::RemoveClient(TDownloadClient* client) {
    for (auto& s : FSlots)
        if (s->Client == client) {
            s->Client = nullptr;
            if (s->Http->IsBusy()) s->Http->Abort();
        }
    for (auto it = FClients.begin(); it != FClients.end(); ++it)
        if (it->get() == client) {
            // Freed on the next tick: the call may come from the consumer's own callback.
            FRemoved.push_back(std::move(*it));
            FClients.erase(it);
            break;
        }
    Fill();
}

void TDownloader::StopClient(TDownloadClient* client) {
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i]->Client == client && FSlots[i]->Http->IsBusy()) FSlots[i]->Http->Abort();
}

void TDownloader::TimerTick() {
    FRemoved.clear();
    if (int(FSlots.size()) != WantedCount) SetThreadCount(WantedCount);
    Fill();
}

void TDownloader::Fill() {
    Idle = false;
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (!FSlots[i]->Http->IsBusy()) FillThread(int(i));
}

void TDownloader::FillThread(int index) {
    if (index < 0 || index >= int(FSlots.size()) || FSlots[size_t(index)]->State != 0) return;
    for (size_t ci = 0; ci < FClients.size(); ++ci) {
        TDownloadClient* c = FClients[ci].get();
        if (c->FHeld || !c->OnGetNextFile) continue;
        TURLData data;
        bool found = false;
        try {
            c->OnGetNextFile(c, data, found);
        } catch (const std::exception& e) {
            // Logged once; the consumer is not asked again until Wake, and the
            // file it was handing out is reported failed.
            c->FHeld = true;
            Idle = true;
            Log("Downloader: the next-file request failed: " + std::string(e.what()));
            TDownloadResult r;
            r.ReplyReason = e.what();
            r.Status = TFileStatus::Failed;
            r.FileIndex = data.FileIndex;
            try {
                if (c->OnFileDone) c->OnFileDone(c, r);
            } catch (const std::exception& e2) {
                Log("Downloader: the file-done handler failed: " + std::string(e2.what()));
            }
            return;
        }
        if (index >= int(FSlots.size()) || FSlots[size_t(index)]->State != 0)
            return;  // the slot went away or got work inside the callback
        if (found) {
            c->Slots.Add(index);
            StartFile(index, data, c);
            return;
        }
        if (ci >= FClients.size() || FClients[ci].get() != c)
            --ci;  // the list changed inside the callback; go on from the same place
    }
    Idle = true;
}

void TDownloader::StartFile(int index, const TURLData& data, TDownloadClient* client) {
    TThread* t = FSlots[size_t(index)].get();
    t->Client = client;
    t->State = 1;
    TMyHTTP* h = t->Http;
    h->URL = data.URL;
    h->LocalFile = data.LocalFile;
    h->Reference = data.Referer;
    h->ContentRangeBegin = data.RangeBegin;
    h->ContentRangeEnd = data.RangeEnd;
    h->PrevDate = data.PrevDate;
    h->FileTypes = data.FileTypes;
    h->MaxKB = data.MaxKB;
    h->MaxBodyBytes = data.MaxBodyBytes;
    h->MinKB = data.MinKB;
    h->Filters = data.Filters;
    h->Username = client->UserName;
    h->Password = client->Password;
    h->Agent = client->UserAgent;
    t->FileIndex = data.FileIndex;
    h->Start();
}

void TDownloader::SlotDone(TThread* slot) {
    for (size_t i = 0; i < FSlots.size(); ++i)
        if (FSlots[i].get() == slot) {
            slot->State = 3;
            ThreadDone(int(i));
            slot->State = 0;
            // Refill as soon as the event loop is back rather than up to one
            // tick later, so short files do not leave the slot idle.
            QMetaObject::invokeMethod(
                this,
                [this, slot] {
                    for (size_t j = 0; j < FSlots.size(); ++j)
                        if (FSlots[j].get() == slot && !slot->Http->IsBusy()) FillThread(int(j));
                },
                Qt::QueuedConnection);
            return;
        }
}

void TDownloader::ThreadDone(int index) {
    TThread* t = FSlots[size_t(index)].get();
    TDownloadClient* c = t->Client;
    if (!c) return;  // its consumer was removed
    TMyHTTP* h = t->Http;
    TDownloadResult r;
    r.ReplyCode = h->ReplyCode();
    r.ReplyReason = h->ReplyReason();
    r.LastLine = h->LastLine();
    r.ReplyLength = h->ReplyLength();
    r.LastModified = h->LastModified;
    r.LastError = h->LastError;
    r.SocketErrorText = h->SocketErrorText;
    r.ContentType = h->ContentType;
    r.Status = h->Relocated ? TFileStatus::Aborted : h->Result;
    r.FileIndex = t->FileIndex;
    try {
        if (c->OnFileDone) c->OnFileDone(c, r);
    } catch (const std::exception& e) {
        Log("Downloader: the file-done handler failed: " + std::string(e.what()));
    }
    const int pos = c->Slots.IndexOf(index);
    if (pos >= 0) {
        const int last = c->Slots.Count() - 1;
        c->Slots.Put(pos, c->Slots.Get(last));
        c->Slots.Delete(last);
    }
}

void TDownloader::SetThreadCount(int n) {
    if (n <= 0) return;
    WantedCount = n;
    Adding = true;
    while (int(FSlots.size()) < n) AddThread();
    Adding = false;
    for (int i = int(FSlots.size()) - 1; i >= 0 && int(FSlots.size()) > n; --i)
        if (!FSlots[size_t(i)]->Http->IsBusy() && FSlots[size_t(i)]->State == 0) RemoveThread(i);
    Fill();
}

void TDownloader::AddThread() {
    auto t = std::make_unique<TThread>();
    TThread* slot = t.get();
    slot->Http = new TMyHTTP(this);
    TMyHTTP* h = slot->Http;
    h->OnDone = [this, slot](THttpCli*) { SlotDone(slot); };
    h->OnLocationChange = [h](THttpCli*) { h->Relocated = true; };
    h->TimeOutMs = FTimeOutMs;
    h->SocksAuthentication = slot->SocksAuthentication = SocksAuthentication;
    h->SocksUsercode = slot->SocksUsercode = SocksUsercode;
    h->SocksPassword = slot->SocksPassword = SocksPassword;
    h->SocksLevel = slot->SocksLevel = SocksLevel;
    h->SocksPort = slot->SocksPort = SocksPort;
    h->SocksServer = slot->SocksServer = SocksServer;
    h->Proxy = slot->Proxy = Proxy;
    h->ProxyPort = slot->ProxyPort = ProxyPort;
    h->ProxyUsername = slot->ProxyUsername = ProxyUsername;
    h->ProxyPassword = slot->ProxyPassword = ProxyPassword;
    FSlots.push_back(std::move(t));
    if (!Adding) FillThread(int(FSlots.size()) - 1);
}

void TDownloader::RemoveThread(int index) {
    if (index < 0 || index >= int(FSlots.size())) return;
    TThread* t = FSlots[size_t(index)].get();
    if (t->Http->IsBusy() || t->State != 0) return;
    const int last = int(FSlots.size()) - 1;
    if (index != last) {
        TThread* moved = FSlots[size_t(last)].get();
        if (moved->Client) {
            const int p = moved->Client->Slots.IndexOf(last);
            if (p >= 0) moved->Client->Slots.Put(p, index);
        }
    }
    t->Http->OnDone = nullptr;
    t->Http->deleteLater();
    FSlots[size_t(index)] = std::move(FSlots[size_t(last)]);
    FSlots.pop_back();
}

void TDownloader::Wake() {
    for (auto& c : FClients) c->FHeld = false;
    if (Idle) Fill();
}

void TDownloader::SetUserAgent(const std::string& text) {
    for (auto& c : FClients)
        if (c->UserAgent.empty() || c->UserAgent == UserAgent) c->UserAgent = text;
    UserAgent = text;
}

void TDownloader::SetProxy(const std::string& v) {
    Proxy = v;
    for (auto& s : FSlots) s->Http->Proxy = s->Proxy = v;
}
void TDownloader::SetProxyPort(const std::string& v) {
    ProxyPort = v;
    for (auto& s : FSlots) s->Http->ProxyPort = s->ProxyPort = v;
}
void TDownloader::SetProxyUsername(const std::string& v) {
    ProxyUsername = v;
    for (auto& s : FSlots) s->Http->ProxyUsername = s->ProxyUsername = v;
}
void TDownloader::SetProxyPassword(const std::string& v) {
    ProxyPassword = v;
    for (auto& s : FSlots) s->Http->ProxyPassword = s->ProxyPassword = v;
}

void TDownloader::SetTimeOutMs(int ms) {
    FTimeOutMs = ms;
    for (auto& s : FSlots) s->Http->TimeOutMs = ms;
}
