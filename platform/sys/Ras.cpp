/*
 * Drives one dial-up connection at a time over a replaceable service and supplies the system
 * service, which offers only a permanent connection. Connect starts a dial and returns; the
 * service's later reports go through report, which updates the state, logs it and fires events.
 * Each dial, takeover, hang-up or release raises dialNo_, and that is how late reports are
 * recognised and dropped. A current_ of 0 means there is no connection. Dial parameters are stored
 * per entry in the registry, with passwords not to be remembered held in memory.
 */
#include "platform/sys/Ras.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "platform/core/Protect.h"
#include "platform/core/Registry.h"
#include "platform/ui/core/IdleEvent.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace plat {

// A number outside the list still gives a usable text: 20 becomes "State 20".
std::string RasStateText(int state) {
    switch (state) {
    case RASCS_OpenPort: return "Opening port";
    case RASCS_PortOpened: return "Port opened";
    case RASCS_ConnectDevice: return "Connecting device";
    case RASCS_DeviceConnected: return "Device connected";
    case RASCS_AllDevicesConnected: return "All devices connected";
    case RASCS_Authenticate: return "Verifying username and password";
    case RASCS_AuthNotify: return "Authentication notice";
    case RASCS_AuthRetry: return "Retrying authentication";
    case RASCS_AuthCallback: return "Waiting for call back";
    case RASCS_AuthChangePassword: return "Changing password";
    case RASCS_AuthProject: return "Registering on the network";
    case RASCS_AuthLinkSpeed: return "Measuring link speed";
    case RASCS_AuthAck: return "Authentication acknowledged";
    case RASCS_ReAuthenticate: return "Reauthenticating";
    case RASCS_Authenticated: return "Authenticated";
    case RASCS_Connected: return "Connected";
    case RASCS_Disconnected: return "Disconnected";
    }
    return "State " + std::to_string(state);
}

// Takes error numbers only; a state passed here would be worded as an error, 5 as "Dial-up error
// 5".
std::string RasErrorText(int error) {
    switch (error) {
    case RAS_ERROR_CANNOT_FIND_PHONEBOOK_ENTRY:
        return "The phone book entry for this connection was not found.";
    case RAS_ERROR_PORT_DISCONNECTED: return "The connection was closed by the remote computer.";
    case RAS_ERROR_NO_CONNECTION: return "The connection was dropped.";
    case RAS_ERROR_LINE_BUSY: return "The line is busy.";
    case RAS_ERROR_NO_ANSWER: return "There was no answer.";
    case RAS_ERROR_NO_CARRIER: return "No carrier was detected.";
    case RAS_ERROR_NO_DIALTONE: return "There is no dial tone.";
    case RAS_ERROR_AUTHENTICATION_FAILURE: return "The user name or password was not accepted.";
    case RAS_ERROR_PERMANENT_CONNECTION: return "This computer is always connected; it has nothing to dial.";
    }
    return "Dial-up error " + std::to_string(error);
}

// ---- the system's service -------------------------------------------------------------

namespace {
// Must not be 0, because TRAS reads a current handle of 0 as no connection.
constexpr std::intptr_t kPermanentHandle = 1;
}

std::vector<TRasConnection> SystemRasService::Connections() {
    return {TRasConnection{kPermanentHandle, kPermanentEntry, "Network"}};
}

bool SystemRasService::EntryProperties(const std::string&, TRasEntryProperties&) { return false; }

// Fails at once with handle zeroed, and drops the report callback uncalled, as the contract of
// Dial asks.
int SystemRasService::Dial(const std::string&, const std::string&, const std::string&, const std::string&,
                           std::function<void(TRasDialReport)>, std::intptr_t& handle) {
    handle = 0;
    return RAS_ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

int SystemRasService::HangUp(std::intptr_t) { return RAS_ERROR_PERMANENT_CONNECTION; }

bool SystemRasService::IsOpen(std::intptr_t handle) { return handle == kPermanentHandle; }

// ---- the component --------------------------------------------------------------------

TRAS::TRAS(TRasService* service) : alive_(std::make_shared<bool>(true)) {
    if (!service) {
        own_ = std::make_unique<SystemRasService>();
        service = own_.get();
    }
    service_ = service;
}

// The callback given to Dial holds only a weak pointer to alive_, so a report arriving after
// destruction finds it expired and does not touch this object. An open connection is not hung up
// here.
TRAS::~TRAS() { *alive_ = false; }

void TRAS::ClearEvents() {
    OnPortOpened = nullptr;
    OnAuthenticate = nullptr;
    OnConnected = nullptr;
    OnDisconnected = nullptr;
    OnStateChange = nullptr;
}

void TRAS::GetPhoneBookEntries() { PhoneBook = service_->EntryNames(); }

// A snapshot: connections beyond the fourth are dropped and cannot be taken over, and those kept
// may close later.
void TRAS::GetConnections() {
    Connections = service_->Connections();
    if (Connections.size() > kMaxConnections) Connections.resize(kMaxConnections);
}

namespace {

// Entry names may hold any character, "\" too, so the key of an entry is its name in hex:
// a name can never reach another entry's key or a parent key.
std::string EntryKey(const std::string& base, const std::string& entry) {
    static const char digits[] = "0123456789abcdef";
    std::string key = base + "\\";
    // Unsigned, so bytes above 127 index the digit table correctly. "A/b" has the bytes 41, 2f and
    // 62 and gives the key base\412f62.
    for (unsigned char c : entry) {
        key += digits[c >> 4];
        key += digits[c & 15];
    }
    return key;
}

}  // namespace

// The fields are cleared first, so nothing of a previously chosen entry remains. A true result
// means only that the entry's key exists; the user name or password may still be empty.
bool TRAS::GetDialParams() {
    UserName.clear();
    Password.clear();
    RememberPassword = false;
    RegistryStore& reg = Registry();
    const std::string key = EntryKey(ParamsKey, EntryName);
    // Looked up before the registry, so a password kept for this session is found even when the
    // entry has no key and the result is false. A stored password that opens replaces it below.
    if (auto it = sessionPasswords_.find(EntryName); it != sessionPasswords_.end()) Password = it->second;
    if (!reg.KeyExists(HKEY_CURRENT_USER, key)) return false;
    RegValue v;
    if (reg.QueryValue(HKEY_CURRENT_USER, key, "UserName", v) == 0 && v.type == RegType::String)
        UserName = v.data;
    if (reg.QueryValue(HKEY_CURRENT_USER, key, "Password", v) == 0 && v.type == RegType::String) {
        // A token this user's key cannot open (another user's, or damaged) counts as no
        // remembered password; it is never shown or used as a password.
        std::string plain;
        if (IsProtectedToken(v.data) && UnprotectData(v.data, plain)) {
            Password = plain;
            RememberPassword = true;
        }
    }
    return true;
}

// The session copy is updated before the registry is written, so a password not to be remembered
// stays available for this process even if the store fails.
bool TRAS::SetDialParams() {
    RegistryStore& reg = Registry();
    const std::string key = EntryKey(ParamsKey, EntryName);
    if (RememberPassword)
        sessionPasswords_.erase(EntryName);
    else
        sessionPasswords_[EntryName] = Password;
    long rc = reg.CreateKey(HKEY_CURRENT_USER, key);
    // The key is in hex, so the readable entry name is kept as a value. Each write runs only if
    // the ones before it succeeded, and rc keeps the first error.
    if (rc == 0) rc = reg.SetValue(HKEY_CURRENT_USER, key, "Entry", RegValue::String(EntryName));
    if (rc == 0) rc = reg.SetValue(HKEY_CURRENT_USER, key, "UserName", RegValue::String(UserName));
    if (rc == 0) {
        // An empty password is not stored even with Remember on; it takes the other branch, which
        // removes any stored one.
        if (RememberPassword && !Password.empty()) {
            std::string token;
            try {
                token = ProtectData(Password);
            } catch (const EProtectError& e) {
                statusText_ = std::string("The password could not be stored: ") + e.what();
                // Removes the previously stored password too, or a later GetDialParams would bring
                // back one the user has since replaced.
                reg.DeleteValue(HKEY_CURRENT_USER, key, "Password");
                return false;
            }
            rc = reg.SetValue(HKEY_CURRENT_USER, key, "Password", RegValue::String(token));
        } else if (reg.ValueExists(HKEY_CURRENT_USER, key, "Password")) {
            rc = reg.DeleteValue(HKEY_CURRENT_USER, key, "Password");
        }
    }
    if (rc != 0) {
        statusText_ = "The dial parameters could not be stored (error " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

bool TRAS::GetEntryProperties() {
    // Cleared first so that a failed lookup does not leave the properties of another entry behind.
    EntryProperties = {};
    return service_->EntryProperties(EntryName, EntryProperties);
}

// True means only that the dial has started; success or failure comes later through the events.
// Only a dial still in progress is hung up first, while an established connection is just no
// longer tracked.
bool TRAS::Connect() {
    // A new dial replaces whatever dial was in progress.
    if (dialling_ && current_) service_->HangUp(current_);
    // Raised before the new dial starts, so reports still queued for the old one no longer match.
    ++dialNo_;
    current_ = 0;
    dialling_ = false;
    log_.clear();
    log("Dialling \"" + EntryName + "\"" + (PhoneNumber.empty() ? "" : " at " + PhoneNumber) +
        (UserName.empty() ? "" : " as " + UserName));

    const std::uint64_t dial = dialNo_;
    std::weak_ptr<bool> alive = alive_;
    std::intptr_t handle = 0;
    const int rc = service_->Dial(
        EntryName, PhoneNumber, UserName, Password,
        [this, dial, alive](TRasDialReport r) {
            if (alive.lock()) report(dial, r);
        },
        handle);
    // An immediate failure fires no event; the caller learns of it from the result, with the error
    // number in ConnectionState.
    if (rc != 0) {
        state_ = rc;
        statusText_ = RasErrorText(rc);
        log("Could not dial: " + statusText_ + " (" + std::to_string(rc) + ")");
        return false;
    }
    // Set only after Dial returns. A report delivered from inside Dial would find current_ at 0
    // and be ignored, so the service has to queue its reports.
    current_ = handle;
    dialling_ = true;
    state_ = RASCS_OpenPort;
    statusText_ = RasStateText(RASCS_OpenPort);
    return true;
}

void TRAS::report(std::uint64_t dial, TRasDialReport r) {
    // Reports of an older dial (or of a connection already hung up) change nothing.
    if (dial != dialNo_ || current_ == 0) return;
    // The handle stays in current_ after an error, so DisconnectWait can still close the line.
    // Only OnStateChange fires here; the handler tells an error from a state by ConnectionState.
    if (r.Error != 0) {
        state_ = r.Error;
        statusText_ = RasErrorText(r.Error);
        log("Error " + std::to_string(r.Error) + ": " + statusText_);
        dialling_ = false;
        fire(OnStateChange);
        return;
    }
    state_ = r.State;
    statusText_ = RasStateText(r.State);
    log(statusText_);
    switch (r.State) {
    case RASCS_PortOpened: fire(OnPortOpened); break;
    case RASCS_Authenticate: fire(OnAuthenticate); break;
    case RASCS_Connected:
        // Cleared before the event, so Dialling is already false in the handler, and a new Connect
        // from there does not hang up the finished connection.
        dialling_ = false;
        fire(OnConnected);
        break;
    case RASCS_Disconnected:
        dialling_ = false;
        // Forgotten before the event, so the handler sees no connection and may dial again at
        // once.
        current_ = 0;
        if (auto f = OnDisconnected) f(statusText_);
        break;
    default: break;
    }
    // Follows the specific event, so for RASCS_Connected OnConnected runs first. Members are read
    // again here, so a handler must not destroy this object.
    fire(OnStateChange);
}

void TRAS::fire(const std::function<void()>& event) {
    // A copy: the handler may unbind the events, and with them itself.
    if (auto f = event) f();
}

bool TRAS::TakeOverConnection(int index) {
    // The default of -1 becomes 0, the first connection; with an empty list that fails the next
    // check.
    if (index < 0) index = 0;
    if (index >= static_cast<int>(Connections.size())) {
        state_ = RAS_ERROR_NO_CONNECTION;
        statusText_ = "No open connection to take over.";
        return false;
    }
    const TRasConnection& c = Connections[static_cast<size_t>(index)];
    // The list may be out of date, so the service is asked whether the connection is still there.
    if (!service_->IsOpen(c.Handle)) {
        state_ = RAS_ERROR_NO_CONNECTION;
        statusText_ = RasErrorText(RAS_ERROR_NO_CONNECTION);
        return false;
    }
    ++dialNo_;  // reports of a dial still under way are no longer ours
    current_ = c.Handle;
    dialling_ = false;
    // From here on, dial parameters and properties refer to the entry of the connection taken
    // over.
    EntryName = c.EntryName;
    state_ = RASCS_Connected;
    statusText_ = RasStateText(RASCS_Connected);
    return true;
}

void TRAS::DisconnectWait(int timeoutMs) {
    if (!current_) return;
    const std::intptr_t handle = current_;
    // The connection is forgotten before messages are handled, so queued reports from it are
    // dropped and no event fires for this hang-up.
    ++dialNo_;
    current_ = 0;
    dialling_ = false;
    // The permanent connection is only let go, without a wait, and the state and its text stay as
    // they were.
    if (!service_->CanHangUp(handle)) return;
    service_->HangUp(handle);
    // Bounded: a service that never reports the line closed must not hang the program.
    QElapsedTimer clock;
    clock.start();
    // With a timeout of 0 the hang-up is still requested but not waited for. Handling messages
    // lets queued work run meanwhile, and the short sleep keeps the loop from using a full
    // processor.
    while (service_->IsOpen(handle) && clock.elapsed() < timeoutMs) {
        ProcessMessages();
        QThread::msleep(1);
    }
    state_ = RASCS_Disconnected;
}

// The line stays open. Raising the number also silences its later reports, so even its
// disconnection fires no event.
void TRAS::ReleaseConnection() {
    ++dialNo_;
    current_ = 0;
    dialling_ = false;
}

// Lines passed while LogFileName is empty are not collected, so setting the name in mid-dial logs
// only what follows. Otherwise the whole text since Connect is written again at each line, which
// leaves the file complete up to the latest step.
void TRAS::log(const std::string& line) {
    if (LogFileName.empty()) return;
    const std::time_t now = std::chrono::system_clock::to_time_t(WallClock());
    char stamp[32] = {};
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    log_ += std::string(stamp) + " " + line + "\r\n";
    // The log of the latest dial; a log that cannot be written does not stop the dial.
    AtomicWriteFile(LogFileName, log_, nullptr, 0644, false);
}

}  // namespace plat
