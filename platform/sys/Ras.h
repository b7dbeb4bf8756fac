#pragma once
// Dial-up networking: phone-book entries, open connections, dial parameters and an
// asynchronous dial that reports its progress as events.
//
// Two layers. TRasService is the system's dial-up service; this desktop has none, so the
// system form (SystemRasService) has an empty phone book and one permanent connection that
// can be neither dialled nor hung up. Tests use a scripted service (tests/support/FakeRas.h).
// TRAS is the component the programs use: it keeps the current entry, its dial parameters,
// the list of open connections and the current connection, writes "ras.log" at each dial,
// and turns the service's progress into its events.
//
// Dial parameters live in the registry store of the current user, one key per entry;
// a remembered password is kept only as a protected token (platform/core/Protect.h),
// and switching Remember off deletes it.
//
// Window thread only. The service reports dial progress on the window thread (queued), and
// TRAS hands each report to its events at once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Connection states, with the system's numbers. A dial that fails reports an error
// number instead (600 and above, see the RAS_ERROR_* below).
enum TRasConnState : int {
    RASCS_OpenPort = 0,
    RASCS_PortOpened = 1,
    RASCS_ConnectDevice = 2,
    RASCS_DeviceConnected = 3,
    RASCS_AllDevicesConnected = 4,
    RASCS_Authenticate = 5,
    RASCS_AuthNotify = 6,
    RASCS_AuthRetry = 7,
    RASCS_AuthCallback = 8,
    RASCS_AuthChangePassword = 9,
    RASCS_AuthProject = 10,
    RASCS_AuthLinkSpeed = 11,
    RASCS_AuthAck = 12,
    RASCS_ReAuthenticate = 13,
    RASCS_Authenticated = 14,
    RASCS_Connected = 0x2000,
    RASCS_Disconnected = 0x2001,
};

// Error numbers of the dial-up service that the programs and tests meet.
inline constexpr int RAS_ERROR_BASE = 600;
inline constexpr int RAS_ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
inline constexpr int RAS_ERROR_PORT_DISCONNECTED = 628;
inline constexpr int RAS_ERROR_NO_DIALTONE = 680;
inline constexpr int RAS_ERROR_LINE_BUSY = 676;
inline constexpr int RAS_ERROR_NO_ANSWER = 678;
inline constexpr int RAS_ERROR_NO_CARRIER = 679;
inline constexpr int RAS_ERROR_AUTHENTICATION_FAILURE = 691;
inline constexpr int RAS_ERROR_NO_CONNECTION = 668;
inline constexpr int RAS_ERROR_PERMANENT_CONNECTION = 797;

// The text of a state or of an error number.
std::string RasStateText(int state);
std::string RasErrorText(int error);

struct TRasConnection {
    std::intptr_t Handle = 0;
    std::string EntryName;
    std::string DeviceName;
};

struct TRasEntryProperties {
    std::string PhoneNumber;
    std::string DeviceName;
    std::string DeviceType;  // "modem", "isdn", "lan"...
};

// One report of a dial in progress: a state, or an error number (state then undefined).
struct TRasDialReport {
    int State = RASCS_OpenPort;
    int Error = 0;
};

class TRasService {
  public:
    virtual ~TRasService() = default;
    virtual std::vector<std::string> EntryNames() = 0;
    virtual std::vector<TRasConnection> Connections() = 0;
    // false when there is no such entry.
    virtual bool EntryProperties(const std::string& entry, TRasEntryProperties& out) = 0;
    // Starts dialling entry (phoneNumber, when not empty, instead of the entry's own).
    // 0 with handle set: the reports follow on the window thread, through report, until
    // RASCS_Connected or an error. Otherwise an error number, and no report follows.
    virtual int Dial(const std::string& entry, const std::string& phoneNumber, const std::string& userName,
                     const std::string& password, std::function<void(TRasDialReport)> report,
                     std::intptr_t& handle) = 0;
    // Starts closing a connection (or a dial in progress); 0 or an error number.
    virtual int HangUp(std::intptr_t handle) = 0;
    // Whether a connection (or a dial) of this handle is still there.
    virtual bool IsOpen(std::intptr_t handle) = 0;
    // Whether a connection can be hung up at all (the permanent one cannot).
    virtual bool CanHangUp(std::intptr_t handle) = 0;
};

// This desktop's service: no phone book, and the machine's own network as one open
// connection that is always there.
class SystemRasService : public TRasService {
  public:
    static constexpr const char* kPermanentEntry = "Permanent connection";
    std::vector<std::string> EntryNames() override { return {}; }
    std::vector<TRasConnection> Connections() override;
    bool EntryProperties(const std::string& entry, TRasEntryProperties& out) override;
    int Dial(const std::string& entry, const std::string& phoneNumber, const std::string& userName,
             const std::string& password, std::function<void(TRasDialReport)> report,
             std::intptr_t& handle) override;
    int HangUp(std::intptr_t handle) override;
    bool IsOpen(std::intptr_t handle) override;
    bool CanHangUp(std::intptr_t) override { return false; }
};

class TRAS {
  public:
    // service null: the system's. Not owned when given.
    explicit TRAS(TRasService* service = nullptr);
    ~TRAS();
    TRAS(const TRAS&) = delete;
    TRAS& operator=(const TRAS&) = delete;

    // The component keeps at most this many open connections in Connections.
    static constexpr size_t kMaxConnections = 4;

    // The entry that dialling, dial parameters and properties work on.
    std::string EntryName;
    // Dial parameters of the entry (GetDialParams / SetDialParams).
    std::string UserName;
    std::string Password;
    bool RememberPassword = false;
    // Dialled instead of the entry's own number when not empty.
    std::string PhoneNumber;
    TRasEntryProperties EntryProperties;

    // Filled by GetPhoneBookEntries and GetConnections.
    std::vector<std::string> PhoneBook;
    std::vector<TRasConnection> Connections;

    // Where each dial is logged; empty: no log. The programs set "<program folder>/ras.log".
    std::string LogFileName;
    // The registry key under which the dial parameters are kept.
    std::string ParamsKey = "Software\\DialUp\\DialParams";

    // Events, fired on the window thread while a dial runs and for the connection it made.
    std::function<void()> OnPortOpened;
    std::function<void()> OnAuthenticate;
    std::function<void()> OnConnected;
    std::function<void(const std::string& statusText)> OnDisconnected;
    std::function<void()> OnStateChange;
    // Drops all five.
    void ClearEvents();

    void GetPhoneBookEntries();
    void GetConnections();
    // Dial parameters of EntryName; false (and empty fields) when none are stored. A password
    // given with Remember off is kept for this process only, so the dial that follows
    // still has it.
    bool GetDialParams();
    // Stores UserName, and Password only when RememberPassword is set (otherwise the stored
    // one is removed). false when the store could not be written (StatusText tells why).
    bool SetDialParams();
    // Properties of EntryName; false when it is not in the phone book.
    bool GetEntryProperties();

    // Starts dialling EntryName; false when the dial could not start (StatusText tells why).
    bool Connect();
    // The dial in progress, or the connection it made, is the current connection.
    bool Dialling() const { return dialling_; }
    bool HasConnection() const { return current_ != 0; }
    std::intptr_t CurrentHandle() const { return current_; }

    // Makes an open connection the current one: by its position in Connections, or the
    // first when index is negative. false when there is none there.
    bool TakeOverConnection(int index = -1);
    // Hangs up the current connection and waits (handling window messages, at most
    // timeoutMs) until it is gone. Nothing to do without a current connection.
    void DisconnectWait(int timeoutMs = 3000);
    // Forgets the current connection without hanging it up.
    void ReleaseConnection();

    // The text of the last state or error.
    const std::string& StatusText() const { return statusText_; }
    // The last error number when the last report was one, else the last state.
    int ConnectionState() const { return state_; }

  private:
    void report(std::uint64_t dial, TRasDialReport r);
    void log(const std::string& line);
    void fire(const std::function<void()>& event);

    std::unique_ptr<TRasService> own_;
    TRasService* service_;
    std::intptr_t current_ = 0;
    bool dialling_ = false;
    std::uint64_t dialNo_ = 0;  // a report of an older dial is not this dial's
    int state_ = RASCS_Disconnected;
    std::string statusText_;
    std::string log_;  // this dial's log so far
    std::shared_ptr<bool> alive_;
    std::map<std::string, std::string> sessionPasswords_;  // entry -> password not remembered
};

}  // namespace plat
