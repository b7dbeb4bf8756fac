/*
 * Finds out whether the machine is online, dials a modem entry before a crawl and hangs it up
 * afterwards. DialIfNeeded reads the state through CDialupApi and, when a modem entry exists but
 * nothing is open, calls Autodial, which waits in a nested event loop until onDialReport wakes it.
 * The dial under way or connected lives in g_dial, shared by GetConnectedState, Autodial and
 * AutodialHangup. OptDialled on the engine carries the outcome from DialIfNeeded to HangUpIfDone.
 * Openings and drops also reach registered CEvent objects through SignalRasConnectionEvent.
 */
#include "oskavel/engine/crawl/DialupApi.h"

#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "platform/inet/InetUrl.h"
#include "platform/sys/Ras.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace inet = plat::inet;

namespace {

// One lock and one condition for every event: events are few and rarely set, and a waiter
// can then wait for several at once.
std::mutex g_eventLock;
std::condition_variable g_eventChanged;

std::mutex g_serviceLock;
plat::TRasService* g_service = nullptr;

struct Registration {
    // Weak, so a registration does not keep its event alive; SignalRasConnectionEvent drops
    // entries whose event has gone.
    std::weak_ptr<CEvent> event;
    int kind;
};
std::mutex g_registrationLock;
std::vector<Registration> g_registrations;

// The dial this program made (window thread only). Reports of the service come through the
// callback for as long as the connection lives, so a drop is noticed.
struct DialState {
    std::intptr_t handle = 0;
    bool dialling = false;
    bool connected = false;
    // Set once a report has settled the dial, so Autodial can tell a failed dial (done, not
    // connected) from one that timed out (not done).
    bool done = false;
    std::function<void()> wake;
};
std::shared_ptr<DialState> g_dial;

// Records the result before waking the waiter. A report that arrives inside Dial, before the loop
// exists, finds wake empty, and Autodial then sees done and skips the loop.
void finishDial(DialState& s) {
    s.dialling = false;
    s.done = true;
    if (s.wake) s.wake();
}

// An error and a Disconnected report are handled alike: either ends a dial in progress, but the
// disconnection event is sent just when the connection had been up. A dial that fails from the
// start therefore wakes Autodial without telling the watchers of a drop.
void onDialReport(const std::shared_ptr<DialState>& s, plat::TRasDialReport r) {
    if (r.Error != 0) {
        const bool was = s->connected;
        s->connected = false;
        finishDial(*s);
        if (was) SignalRasConnectionEvent(RASCN_Disconnection);
    } else if (r.State == plat::RASCS_Connected) {
        if (s->connected) return;
        s->connected = true;
        finishDial(*s);
        SignalRasConnectionEvent(RASCN_Connection);
    } else if (r.State == plat::RASCS_Disconnected) {
        const bool was = s->connected;
        s->connected = false;
        finishDial(*s);
        if (was) SignalRasConnectionEvent(RASCN_Disconnection);
    }
}

// An entry absent from the phone book or without readable properties counts as no modem, so
// GetConnectedState treats an open connection of that name as LAN.
bool isModemEntry(plat::TRasService& service, const std::vector<std::string>& phoneBook,
                  const std::string& entry) {
    if (std::find(phoneBook.begin(), phoneBook.end(), entry) == phoneBook.end()) return false;
    plat::TRasEntryProperties properties;
    return service.EntryProperties(entry, properties) &&
           strcasecmp(properties.DeviceType.c_str(), "lan") != 0;
}

}  // namespace

// ---- CEvent ----

CEvent::CEvent(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void CEvent::Set() {
    {
        std::lock_guard<std::mutex> g(g_eventLock);
        set_ = true;
    }
    // The events share one condition, so notify_all is needed: waking a single waiter might reach
    // one that waits for a different event.
    g_eventChanged.notify_all();
}

void CEvent::Reset() {
    std::lock_guard<std::mutex> g(g_eventLock);
    set_ = false;
}

bool CEvent::IsSet() const {
    std::lock_guard<std::mutex> g(g_eventLock);
    return set_;
}

// Scans from index 0, so the lowest set index wins and null entries are skipped. With events 1 and
// 2 both set the result is 1, and event 2 stays set for a later wait. A timeout of 0 just tests.
int CEvent::WaitAny(CEvent* const* events, int count, int timeoutMs) {
    std::unique_lock<std::mutex> g(g_eventLock);
    int index = -1;
    const auto ready = [&] {
        for (int i = 0; i < count; ++i)
            if (events[i] && events[i]->set_) {
                index = i;
                return true;
            }
        return false;
    };
    if (timeoutMs < 0)
        g_eventChanged.wait(g, ready);
    else if (!g_eventChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
        return -1;
    if (!events[index]->manual_) events[index]->set_ = false;
    return index;
}

// ---- service and events ----

void SetDialupService(plat::TRasService* service) {
    std::lock_guard<std::mutex> g(g_serviceLock);
    g_service = service;
    // The old dial's handle belongs to the previous service and means nothing to the new one.
    g_dial.reset();
}

plat::TRasService* GetDialupService() {
    std::lock_guard<std::mutex> g(g_serviceLock);
    return g_service;
}

void SignalRasConnectionEvent(int kind) {
    std::vector<std::shared_ptr<CEvent>> targets;
    {
        std::lock_guard<std::mutex> g(g_registrationLock);
        auto gone = [](const Registration& r) { return r.event.expired(); };
        g_registrations.erase(std::remove_if(g_registrations.begin(), g_registrations.end(), gone),
                              g_registrations.end());
        for (const Registration& r : g_registrations)
            if (r.kind == kind)
                if (auto e = r.event.lock()) targets.push_back(std::move(e));
    }
    // Set outside the registration lock, so the event lock is not nested in it; the strong
    // references in targets keep the events alive meanwhile.
    for (const auto& e : targets) e->Set();
}

// ---- CDialupApi ----

bool CDialupApi::GetConnectedState(std::uint32_t& flags) {
    flags = 0;
    plat::TRasService* service = GetDialupService();
    if (!service) {
        inet::DWORD f = 0;
        const bool connected = inet::InternetGetConnectedState(&f);
        flags = f;
        return connected;
    }
    const std::vector<std::string> phoneBook = service->EntryNames();
    bool modemUp = false, otherUp = false;
    for (const plat::TRasConnection& c : service->Connections())
        (isModemEntry(*service, phoneBook, c.EntryName) ? modemUp : otherUp) = true;
    if (modemUp) {
        flags = inet::INTERNET_CONNECTION_MODEM;
        return true;
    }
    if (otherUp) {
        flags = inet::INTERNET_CONNECTION_LAN;
        return true;
    }
    // With nothing open the result is false, yet flags still names the modem when one could be
    // dialled. DialIfNeeded relies on this to tell a dialable machine from one with no modem,
    // where flags stays 0.
    const bool haveModem = std::any_of(phoneBook.begin(), phoneBook.end(), [&](const std::string& e) {
        return isModemEntry(*service, phoneBook, e);
    });
    if (haveModem) {
        flags = inet::INTERNET_CONNECTION_MODEM;
        if (g_dial && g_dial->dialling) flags |= inet::INTERNET_CONNECTION_MODEM_BUSY;
    }
    return false;
}

bool CDialupApi::Autodial(std::uint32_t) {
    plat::TRasService* service = GetDialupService();
    if (!service || !QCoreApplication::instance()) return false;
    const std::vector<std::string> phoneBook = service->EntryNames();
    auto entry = std::find_if(phoneBook.begin(), phoneBook.end(),
                              [&](const std::string& e) { return isModemEntry(*service, phoneBook, e); });
    if (entry == phoneBook.end()) return false;

    auto state = std::make_shared<DialState>();
    state->dialling = true;
    g_dial = state;
    std::intptr_t handle = 0;
    // Unattended: the service dials with the entry's own stored credentials.
    const int rc = service->Dial(
        *entry, {}, {}, {}, [state](plat::TRasDialReport r) { onDialReport(state, r); }, handle);
    if (rc != 0) {
        state->dialling = false;
        g_dial.reset();
        return false;
    }
    state->handle = handle;
    if (!state->done) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        state->wake = [&loop] { loop.quit(); };
        deadline.start(kDialTimeoutMs);
        loop.exec();
        // wake refers to the local loop, and reports go on for the life of the connection, so it
        // is cleared before loop is destroyed.
        state->wake = nullptr;
    }
    if (!state->connected) {
        if (!state->done) service->HangUp(handle);  // timed out: drop the dial under way
        state->dialling = false;
        // The nested loop may have run code that replaced or cleared g_dial; just this dial's own
        // state is dropped.
        if (g_dial == state) g_dial.reset();
        return false;
    }
    return true;
}

bool CDialupApi::AutodialHangup() {
    plat::TRasService* service = GetDialupService();
    std::shared_ptr<DialState> dial = g_dial;
    if (!service || !dial || !dial->connected) return false;
    if (!service->IsOpen(dial->handle)) {
        g_dial.reset();
        return false;
    }
    if (service->HangUp(dial->handle) != 0) return false;
    // Cleared before the signal, so a late Disconnected report finds connected false and does not
    // signal a second time.
    dial->connected = false;
    g_dial.reset();
    SignalRasConnectionEvent(RASCN_Disconnection);
    return true;
}

bool CDialupApi::RegisterRasNotification(const std::shared_ptr<CEvent>& event, int kind) {
    if (!event || (kind != RASCN_Connection && kind != RASCN_Disconnection)) return false;
    std::lock_guard<std::mutex> g(g_registrationLock);
    g_registrations.push_back({event, kind});
    return true;
}

// ---- offline, dial, hang-up ----

bool IsWorkingOffline() {
    return (inet::InternetQueryConnectedState() & inet::INTERNET_STATE_DISCONNECTED_BY_USER) != 0;
}

void SetWorkOffline(bool offline) {
    inet::INTERNET_CONNECTED_INFO info;
    info.dwConnectedState =
        offline ? inet::INTERNET_STATE_DISCONNECTED_BY_USER : inet::INTERNET_STATE_CONNECTED;
    info.dwFlags = offline ? inet::ISO_FORCE_DISCONNECTED : 0;
    inet::InternetSetConnectedState(info);
}

bool DialIfNeeded(CCrawlEngine& engine) {
    if (IsWorkingOffline() || !engine.TestOption(OptDial)) return true;
    CDialupApi api;
    std::uint32_t flags = 0;
    const bool connected = api.GetConnectedState(flags);
    if (!(flags & inet::INTERNET_CONNECTION_MODEM)) return true;  // not a dial-up connection
    if (connected) return true;
    // Busy can be seen here because Autodial handles events while it waits; a second dial is not
    // started and the call fails at once.
    if (!(flags & inet::INTERNET_CONNECTION_MODEM_BUSY)) {
        LogLine(LoadResString(kStrConnecting));
        if (api.Autodial(INTERNET_AUTODIAL_FORCE_UNATTENDED)) {
            engine.SetOption(OptDialled, true);
            return true;
        }
    }
    LogLine(LoadResString(kStrConnectionFailed));
    return false;
}

void HangUpIfDone(CCrawlEngine& engine) {
    if (!engine.TestOption(OptDial) || !engine.TestOption(OptHangUp)) return;
    // Only a connection this program dialled: someone else's stays up.
    if (!engine.TestOption(OptDialled)) return;
    CDialupApi api;
    std::uint32_t flags = 0;
    if (!api.GetConnectedState(flags) || !(flags & inet::INTERNET_CONNECTION_MODEM)) return;
    // Cleared whatever AutodialHangup returns, so the mark does not carry over to a later crawl's
    // connection.
    engine.SetOption(OptDialled, false);
    if (api.AutodialHangup()) LogLine(LoadResString(kStrModemDisconnected));
}
