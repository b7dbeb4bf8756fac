/*
 * Imitates a dial-up service without a modem: Dial opens a line under a fresh handle, and
 * zero-delay timers then pass the entries of Script to its report callback, one per event-loop
 * turn. Dials under way and open connections share lines_, keyed by handle, and a line stays there
 * until an error, a disconnect or the turn after a hang-up. Scripted progress needs a running Qt
 * event loop, while Report calls back at once.
 */
#include "tests/support/FakeRas.h"

#include <QTimer>

#include <memory>

namespace testsupport {

using plat::TRasDialReport;

FakeRas::FakeRas() : Script(ConnectScript()), alive_(std::make_shared<bool>(true)) {}

FakeRas::~FakeRas() { *alive_ = false; }

std::vector<TRasDialReport> FakeRas::ConnectScript() {
    return {{plat::RASCS_PortOpened, 0}, {plat::RASCS_Authenticate, 0}, {plat::RASCS_Connected, 0}};
}

std::vector<TRasDialReport> FakeRas::BusyScript() {
    return {{plat::RASCS_PortOpened, 0}, {0, plat::RAS_ERROR_LINE_BUSY}};
}

void FakeRas::AddEntry(const std::string& name, const std::string& phoneNumber) {
    entries_.emplace_back(name, phoneNumber);
}

std::intptr_t FakeRas::AddOpenConnection(const std::string& entry) {
    const std::intptr_t h = nextHandle_++;
    lines_[h] = Line{entry, true, false, nullptr};
    return h;
}

std::vector<std::string> FakeRas::EntryNames() {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

std::vector<plat::TRasConnection> FakeRas::Connections() {
    std::vector<plat::TRasConnection> out;
    for (const auto& [h, line] : lines_)
        if (line.connected && !line.closing) out.push_back({h, line.entry, "Fake modem"});
    return out;
}

bool FakeRas::EntryProperties(const std::string& entry, plat::TRasEntryProperties& out) {
    for (const auto& e : entries_)
        if (e.first == entry) {
            out.PhoneNumber = e.second;
            out.DeviceName = "Fake modem";
            out.DeviceType = "modem";
            return true;
        }
    return false;
}

int FakeRas::Dial(const std::string& entry, const std::string& phoneNumber, const std::string& userName,
                  const std::string& password, std::function<void(TRasDialReport)> report,
                  std::intptr_t& handle) {
    // A start error leaves the handle 0 and adds neither a line nor an entry to Dials().
    handle = 0;
    if (StartError) return StartError;
    handle = nextHandle_++;
    lines_[handle] = Line{entry, false, false, std::move(report)};
    dials_.push_back({entry, phoneNumber, userName, password, handle});
    if (OnDial) OnDial(dials_.back());
    step(handle, 0);
    return 0;
}

void FakeRas::step(std::intptr_t handle, size_t index) {
    // The timer has no context object to cancel it, so it holds a weak pointer to alive_, which
    // expires with this object; a turn that fires later returns before touching a member.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive, handle, index] {
        if (!alive.lock()) return;
        auto it = lines_.find(handle);
        if (it == lines_.end() || it->second.closing || index >= Script.size()) return;
        const TRasDialReport r = Script[index];
        if (r.Error == 0 && r.State == plat::RASCS_Connected) it->second.connected = true;
        // Copied because the erase below destroys the Line that holds the callback. With
        // BusyScript the second report carries an error, so the line is already gone and IsOpen is
        // false when the callback runs.
        auto report = it->second.report;
        const bool last = r.Error != 0 || r.State == plat::RASCS_Connected;
        if (r.Error != 0) lines_.erase(it);
        if (report) report(r);
        if (!last) step(handle, index + 1);
    });
}

void FakeRas::Report(std::intptr_t handle, TRasDialReport report) {
    auto it = lines_.find(handle);
    if (it == lines_.end()) return;
    auto fn = it->second.report;
    if (report.Error != 0 || report.State == plat::RASCS_Disconnected) lines_.erase(it);
    if (fn) fn(report);
}

int FakeRas::HangUp(std::intptr_t handle) {
    hangUps_.push_back(handle);
    auto it = lines_.find(handle);
    if (it == lines_.end()) return 0;
    // Connections() leaves the line out from here on, while IsOpen stays true until the timer
    // erases it a turn later.
    it->second.closing = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, [this, alive, handle] {
        if (!alive.lock()) return;
        lines_.erase(handle);
        if (OnClosed) OnClosed(handle);
    });
    return 0;
}

bool FakeRas::IsOpen(std::intptr_t handle) { return lines_.count(handle) > 0; }

}  // namespace testsupport
