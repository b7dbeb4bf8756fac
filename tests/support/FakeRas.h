#pragma once
// A scripted dial-up service for tests: phone-book entries, open connections, and dials
// whose progress reports follow a script, one report per turn of the event loop.
//
// A dial that reaches RASCS_Connected becomes an open connection of its entry; a hang-up
// closes it one event-loop turn later (so a hang-up wait has something to wait for).
// Window thread only.
#include "platform/sys/Ras.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class FakeRas : public plat::TRasService {
  public:
    struct DialCall {
        std::string entry, phoneNumber, userName, password;
        std::intptr_t handle = 0;
    };

    FakeRas();
    ~FakeRas() override;

    void AddEntry(const std::string& name, const std::string& phoneNumber = "555-0100");
    // An open connection of entry (not necessarily in the phone book); its handle.
    std::intptr_t AddOpenConnection(const std::string& entry);

    // The reports every dial gets, in order. The default connects:
    // PortOpened, Authenticate, Connected.
    std::vector<plat::TRasDialReport> Script;
    static std::vector<plat::TRasDialReport> ConnectScript();
    // A line that is always busy: PortOpened, then error 676.
    static std::vector<plat::TRasDialReport> BusyScript();
    // Dial returns this instead of starting (0: it starts).
    int StartError = 0;
    // Runs when a dial starts, before its first report.
    std::function<void(const DialCall&)> OnDial;
    // Runs when a hung-up line is gone (a turn after the hang-up, inside a hang-up wait).
    std::function<void(std::intptr_t handle)> OnClosed;

    // A report outside any script for the dial of handle, e.g. a line drop hours later
    // (RASCS_Disconnected). Delivered at once.
    void Report(std::intptr_t handle, plat::TRasDialReport report);

    const std::vector<DialCall>& Dials() const { return dials_; }
    const std::vector<std::intptr_t>& HangUps() const { return hangUps_; }

    // TRasService
    std::vector<std::string> EntryNames() override;
    std::vector<plat::TRasConnection> Connections() override;
    bool EntryProperties(const std::string& entry, plat::TRasEntryProperties& out) override;
    int Dial(const std::string& entry, const std::string& phoneNumber, const std::string& userName,
             const std::string& password, std::function<void(plat::TRasDialReport)> report,
             std::intptr_t& handle) override;
    int HangUp(std::intptr_t handle) override;
    bool IsOpen(std::intptr_t handle) override;
    bool CanHangUp(std::intptr_t) override { return true; }

  private:
    struct Line {
        std::string entry;
        bool connected = false;
        bool closing = false;
        std::function<void(plat::TRasDialReport)> report;
    };
    void step(std::intptr_t handle, size_t index);

    std::vector<std::pair<std::string, std::string>> entries_;
    std::map<std::intptr_t, Line> lines_;  // dials under way and open connections
    std::vector<DialCall> dials_;
    std::vector<std::intptr_t> hangUps_;
    std::intptr_t nextHandle_ = 100;
    std::shared_ptr<bool> alive_;
};

}  // namespace testsupport
