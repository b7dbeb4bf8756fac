#include "vantrel/engine/net/Downloader.h"

#include "vantrel/engine/base/Log.h"

#include <QTimer>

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
