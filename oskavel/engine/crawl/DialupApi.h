#pragma once
// Dial-up and offline control: the connected state, dialling the default connection before
// a crawl, hanging up after it, the process's work-offline switch, and connection events for
// the watcher thread (RasMonitorThread.h).
//
// CDialupApi works over the process's dial-up service (platform/sys/Ras.h), set by the
// program or a test with SetDialupService. Without one the machine's own network is a
// permanent connection: connected, nothing to dial, nothing to hang up.
//
// Threads: GetConnectedState, Autodial and AutodialHangup belong to the window thread (the
// service reports there; Autodial handles events while it waits). Events and their
// registrations may be used from any thread.
#include <cstdint>
#include <memory>

class CCrawlEngine;

namespace plat {
class TRasService;
}

// The connection flags are plat::inet's INTERNET_CONNECTION_* (InetUrl.h).
inline constexpr std::uint32_t INTERNET_AUTODIAL_FORCE_UNATTENDED = 2;
// Kinds of connection events.
inline constexpr int RASCN_Connection = 1;
inline constexpr int RASCN_Disconnection = 2;

// An event: auto-reset (one waiter takes it) or manual-reset. WaitAny waits for several.
class CEvent {
  public:
    CEvent(bool manualReset, bool initiallySet);
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until one of events is set (timeoutMs < 0: no limit); its index, or -1 on
    // time-out. An auto-reset event is reset by the wait that takes it.
    static int WaitAny(CEvent* const* events, int count, int timeoutMs);

  private:
    const bool manual_;
    bool set_;
};

// The dial-up service of the process; null: the permanent connection. Not owned. For tests:
// the program runs on the machine's permanent connection and sets none.
void SetDialupService(plat::TRasService* service);
plat::TRasService* GetDialupService();

// Tells the registered events of kind (RASCN_*) that a connection opened or dropped.
void SignalRasConnectionEvent(int kind);

class CDialupApi {
  public:
    // Up to this long for an unattended dial to connect or fail.
    static constexpr int kDialTimeoutMs = 120000;

    // true when connected; flags: INTERNET_CONNECTION_* of the connection (a modem entry
    // while none is open, with MODEM_BUSY while a dial is under way).
    bool GetConnectedState(std::uint32_t& flags);
    // Dials the first modem entry of the phone book and waits for the result.
    bool Autodial(std::uint32_t flags);
    // Hangs up the connection that Autodial made; false when there is none.
    bool AutodialHangup();
    // event is set at each event of kind until the event goes (held weakly). false when
    // kind is unknown.
    bool RegisterRasNotification(const std::shared_ptr<CEvent>& event, int kind);
};

// The process's work-offline switch.
bool IsWorkingOffline();
void SetWorkOffline(bool offline);

// Before a crawl: true when the crawl may go on (offline, option 0x4000 off, no modem, the
// modem already up, or the dial worked); false after "Connection to the internet failed.".
bool DialIfNeeded(CCrawlEngine& engine);
// After a crawl, with options 0x4000 and 0x2000 on: hangs up the connection this program
// dialled, never one it did not dial.
void HangUpIfDone(CCrawlEngine& engine);
