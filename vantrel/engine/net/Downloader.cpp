/*
 * Shares a pool of transfer slots among consumers. The timer, a finished file or Wake leads to
 * FillThread, which asks the consumers in list order for a file, and StartFile copies the answer
 * into the slot's TMyHTTP and starts it. The end comes back through OnDone to SlotDone, and
 * ThreadDone passes the result to the consumer. A slot's State is 0 when free, 1 from its start
 * and 3 while its result is reported. Consumer callbacks run in the middle of these steps and may
 * change both lists, so positions are checked again after them.
 */
#include "vantrel/engine/net/Downloader.h"

#include "vantrel/engine/base/Log.h"

#include <QTimer>

// ---- TDownloadClient --------------------------------------------------------------

void TDownloadClient::SetPriority(int32_t value) {
    FPriority = value;
    FOwner->Insert(this);
}

void TDownloadClient::SetOnGetNextFile(TGetNextFileEvent fn) { OnGetNextFile = std::move(fn); }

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
    for (auto& s : Slots) {
        // Cleared before the delete, so that a transfer ended by its destruction does not call
        // back into SlotDone.
        s->Http->OnDone = nullptr;
        s->Client = nullptr;
        delete s->Http;
    }
    Slots.clear();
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
    // Put in the list first, because SetPriority works through Insert, which moves only a consumer
    // it finds there.
    Clients.push_back(std::move(c));
    p->SetPriority(1);
    return p;
}

void TDownloader::Insert(TDownloadClient* client) {
    // Out of the list (when present), then in again after every consumer of
    // the same or a lower value, so equal priorities keep their order of arrival.
    std::unique_ptr<TDownloadClient> own;
    for (auto it = Clients.begin(); it != Clients.end(); ++it)
        if (it->get() == client) {
            // Ownership is taken out before the erase, which would otherwise destroy the consumer.
            own = std::move(*it);
            Clients.erase(it);
            break;
        }
    if (!own) return;  // removed already
    // A consumer put back with no agent of its own sends the default one.
    if (own->UserAgent.empty()) own->UserAgent = UserAgent;
    // Lower values stand nearer the front and are asked first. With priorities 1, 1, 3 in the
    // list, a consumer of 1 goes in at position 2, behind its equals.
    auto pos = Clients.begin();
    while (pos != Clients.end() && (*pos)->FPriority <= client->FPriority) ++pos;
    Clients.insert(pos, std::move(own));
}

void TDownloader::RemoveClient(TDownloadClient* client) {
    for (auto& s : Slots)
        if (s->Client == client) {
            // A slot keeps its Client after a file ends, so idle slots are cleared too, or they
            // would point to a freed consumer. Clearing it before Abort also means that ThreadDone
            // reports nothing for the aborted file.
            s->Client = nullptr;
            if (s->Http->IsBusy()) s->Http->Abort();
        }
    for (auto it = Clients.begin(); it != Clients.end(); ++it)
        if (it->get() == client) {
            // Freed on the next tick: the call may come from the consumer's own callback.
            FRemoved.push_back(std::move(*it));
            Clients.erase(it);
            break;
        }
    Fill();
}

void TDownloader::StopClient(TDownloadClient* client) {
    // Client stays set here, unlike in RemoveClient, so an aborted file is still reported to its
    // consumer.
    for (size_t i = 0; i < Slots.size(); ++i)
        if (Slots[i]->Client == client && Slots[i]->Http->IsBusy()) Slots[i]->Http->Abort();
}

void TDownloader::TimerTick() {
    FRemoved.clear();
    // Busy slots cannot be removed, so a lowered count may take several ticks. With 5 slots, 3 of
    // them busy, and 2 wanted, the first pass leaves 3.
    if (int(Slots.size()) != WantedCount) SetThreadCount(WantedCount);
    Fill();
}

void TDownloader::Fill() {
    // Set back to true by FillThread when a slot is left without a file, and that is what Wake
    // looks at.
    Idle = false;
    // The size is read anew each round, because a callback inside FillThread can add or remove
    // slots.
    for (size_t i = 0; i < Slots.size(); ++i)
        if (!Slots[i]->Http->IsBusy()) FillThread(int(i));
}

void TDownloader::FillThread(int index) {
    if (index < 0 || index >= int(Slots.size()) || Slots[size_t(index)]->State != 0) return;
    for (size_t ci = 0; ci < Clients.size(); ++ci) {
        TDownloadClient* c = Clients[ci].get();
        if (!c->OnGetNextFile) continue;
        // Fresh for each consumer, so nothing filled in by one that found no file reaches the
        // next.
        TURLData data;
        bool found = false;
        try {
            c->OnGetNextFile(c, data, found);
        } catch (const std::exception& e) {
            // No file was handed out, so there is nothing to report to the consumer; the
            // slot stays free and the consumer is asked again on a later tick. The same
            // failure every tick is logged once.
            Idle = true;
            if (c->FLastError != e.what()) {
                c->FLastError = e.what();
                Log("Downloader: the next-file request failed: " + c->FLastError);
            }
            return;
        }
        // A good call forgets the last error, so the same failure is logged again if it returns
        // later. A consumer removed in its own callback can still be used here, since RemoveClient
        // only moves it to FRemoved.
        c->FLastError.clear();
        if (index >= int(Slots.size()) || Slots[size_t(index)]->State != 0)
            return;  // the slot went away or got work inside the callback
        if (found) {
            // Booked before the start, so that ThreadDone finds the index even if the file ends
            // inside Start.
            c->Slots.Add(index);
            StartFile(index, data, c);
            return;
        }
        // With A, B, C in the list and B removing itself at ci 1, C moves to 1; ci drops to 0 and
        // the loop's step brings it back to 1, so C is not skipped. At ci 0 the unsigned value
        // wraps round and the step returns it to 0.
        if (ci >= Clients.size() || Clients[ci].get() != c)
            --ci;  // the list changed inside the callback; go on from the same place
    }
    Idle = true;
}

void TDownloader::StartFile(int index, const TURLData& data, TDownloadClient* client) {
    TThread* t = Slots[size_t(index)].get();
    // Client and State are set before Start, as ThreadDone needs the first and the second keeps
    // FillThread and RemoveThread off the slot.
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
    h->Agent = client->UserAgent.empty() ? UserAgent : client->UserAgent;
    // Handed back in the result, so the consumer can tell which file it belongs to.
    t->FileIndex = data.FileIndex;
    h->Start();
}

void TDownloader::SlotDone(TThread* slot) {
    for (size_t i = 0; i < Slots.size(); ++i)
        if (Slots[i].get() == slot) {
            // Keeps the slot from being refilled or removed by calls made inside the file-done
            // handler, while its results are still being read.
            slot->State = 3;
            ThreadDone(int(i));
            slot->State = 0;
            // Refill as soon as the event loop is back rather than up to one
            // tick later, so short files do not leave the slot idle.
            QMetaObject::invokeMethod(
                this,
                [this, slot] {
                    // Looked up by pointer, since by now the slot may be gone or stand at another
                    // index. It is compared before it is used, and skipped if a tick has already
                    // given it work.
                    for (size_t j = 0; j < Slots.size(); ++j)
                        if (Slots[j].get() == slot && !slot->Http->IsBusy()) FillThread(int(j));
                },
                Qt::QueuedConnection);
            return;
        }
}

void TDownloader::ThreadDone(int index) {
    TThread* t = Slots[size_t(index)].get();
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
    // A relocated transfer is reported as aborted, whatever its own result says.
    r.Status = h->Relocated ? TFileStatus::Aborted : h->Result;
    r.FileIndex = t->FileIndex;
    try {
        if (c->OnFileDone) c->OnFileDone(c, r);
    } catch (const std::exception& e) {
        // Logged and not passed on, so that the index is still taken off the consumer's list and
        // SlotDone can free the slot.
        Log("Downloader: the file-done handler failed: " + std::string(e.what()));
    }
    const int pos = c->Slots.IndexOf(index);
    if (pos >= 0) {
        const int last = c->Slots.Count() - 1;
        // The last entry fills the gap, so the order is not kept: taking 4 out of 4, 7, 9 leaves
        // 9, 7.
        c->Slots.Put(pos, c->Slots.Get(last));
        c->Slots.Delete(last);
    }
}

void TDownloader::SetThreadCount(int n) {
    if (n <= 0) return;
    WantedCount = n;
    // Holds AddThread back from filling each new slot, so no callback runs while the pool grows;
    // the Fill at the end serves them together.
    Adding = true;
    while (int(Slots.size()) < n) AddThread();
    Adding = false;
    // Goes downwards because RemoveThread moves the last slot into the gap, and that one has been
    // looked at already. With 5 slots, 3 wanted and only slot 4 busy, removing 3 and then 2 leaves
    // the busy slot at index 2.
    for (int i = int(Slots.size()) - 1; i >= 0 && int(Slots.size()) > n; --i)
        if (!Slots[size_t(i)]->Http->IsBusy() && Slots[size_t(i)]->State == 0) RemoveThread(i);
    Fill();
}

void TDownloader::AddThread() {
    auto t = std::make_unique<TThread>();
    TThread* slot = t.get();
    slot->Http = new TMyHTTP(this);
    TMyHTTP* h = slot->Http;
    // Captures the slot and not its index, which RemoveThread can change.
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
    Slots.push_back(std::move(t));
    if (!Adding) FillThread(int(Slots.size()) - 1);
}

void TDownloader::RemoveThread(int index) {
    if (index < 0 || index >= int(Slots.size())) return;
    TThread* t = Slots[size_t(index)].get();
    if (t->Http->IsBusy() || t->State != 0) return;
    const int last = int(Slots.size()) - 1;
    // The last slot is about to take this index, so the list of its consumer has to follow: with 1
    // removed out of 5, an entry of 4 becomes 1.
    if (index != last) {
        TThread* moved = Slots[size_t(last)].get();
        if (moved->Client) {
            const int p = moved->Client->Slots.IndexOf(last);
            if (p >= 0) moved->Client->Slots.Put(p, index);
        }
    }
    // The transfer lives on until the event loop deletes it, while its slot is freed below, so it
    // must not call SlotDone any more.
    t->Http->OnDone = nullptr;
    t->Http->deleteLater();
    // When index is last this moves the pointer onto itself, which leaves it unchanged, and
    // pop_back then frees the slot.
    Slots[size_t(index)] = std::move(Slots[size_t(last)]);
    Slots.pop_back();
}

void TDownloader::Wake() {
    if (Idle) Fill();
}

void TDownloader::SetUserAgent(const std::string& text) {
    // Consumers following the default are known by comparing with the old text, so UserAgent is
    // replaced only after the loop. A file already started keeps the agent copied by StartFile.
    for (auto& c : Clients)
        if (c->UserAgent.empty() || c->UserAgent == UserAgent) c->UserAgent = text;
    UserAgent = text;
}

// StartFile does not copy proxy settings, so this and the setters below write them into the
// existing slots; AddThread gives them to new ones.
void TDownloader::SetProxy(const std::string& v) {
    Proxy = v;
    for (auto& s : Slots) s->Http->Proxy = s->Proxy = v;
}
void TDownloader::SetProxyPort(const std::string& v) {
    ProxyPort = v;
    for (auto& s : Slots) s->Http->ProxyPort = s->ProxyPort = v;
}
void TDownloader::SetProxyUsername(const std::string& v) {
    ProxyUsername = v;
    for (auto& s : Slots) s->Http->ProxyUsername = s->ProxyUsername = v;
}
void TDownloader::SetProxyPassword(const std::string& v) {
    ProxyPassword = v;
    for (auto& s : Slots) s->Http->ProxyPassword = s->ProxyPassword = v;
}

void TDownloader::SetTimeOutMs(int ms) {
    FTimeOutMs = ms;
    for (auto& s : Slots) s->Http->TimeOutMs = ms;
}
