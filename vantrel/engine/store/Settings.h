#pragma once
// The settings of Vantrel: one global per named setting, with its default. They are
// loaded at start (Initialize: "Globals.dat" in the program folder, section
// "Settings", or the registry key "\Software\Fenmarrow\Vantrel\" of the current user
// when that file is missing) and saved to both at exit (Finalize). The options
// dialog edits them in between. Window thread only.
//
// Stored passwords (Key, SocksPassword and every site's password) are written in the
// protected form of the per-user data protection; the older complement encoding is
// still read, so old files migrate at the next save. No password value ever reaches a
// log line or a message.
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Settings {

constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 42;
constexpr int kVersionNumber = kVersionMajor * 100 + kVersionMinor;  // 142, compared by the news merge

// A numeric limit that the user can switch off while its value is kept. In the
// stored text a switched-off limit is its value negated; one switched off at 0 is
// written "-0", which older readers take for 0 and ours for "off at 0".
struct TLimit {
    int Value = 0;
    bool Enabled = true;
    bool operator==(const TLimit&) const = default;

    // The older in-memory and stored form: negative = off (an off 0 reads as on).
    static TLimit FromStored(int stored);
    int Stored() const { return Enabled ? Value : -Value; }
    std::string ToText() const;
    // false for text that is no number.
    static bool FromText(const std::string& text, TLimit& out);
};

// --- the settings, in the order they are written -------------------------------------
extern int Retries;
extern int TimeOut;  // seconds
extern int Paralel;
extern bool Disconnect;
extern bool UseProxy;
extern std::string ProxyName;
extern std::string ProxyPort;
extern std::string ProxyUsername;
extern std::string Key;  // the proxy password, plain here
extern std::string DefaultRoot;
extern uint8_t DefaultRange;
extern uint8_t DefaultSpeed;
extern bool Recycle;
extern std::string Connection;
extern bool UseDialup;
extern bool SilentConnect;
extern bool Clipboard;
extern TDialProtection DialProtection;
extern bool Notify;
extern int LargeFile;  // KB
extern bool VerboseLog;
extern int Referer;
extern std::string CustomReferer;
extern bool Usebrowser;
extern bool HomeToRoot;
extern bool SchStartAutomatic;
extern bool SchDisconnect;
extern bool SchClose;
extern bool schShutDown;
extern TLimit SchMaxTime;
extern TLimit SchMaxAllFiles;
extern TLimit SchMaxSiteFiles;
extern uint8_t SchManStart;
extern bool ShowImages;
extern double LastInfoUpdate;  // day count; 0 = never
extern bool ShowNews;
extern bool ShowSpecial;
extern std::string CryptCode;
extern bool SocksAuthenticate;
extern std::string SocksServer;
extern std::string SocksPort;
extern std::string SocksLevel;
extern std::string SocksUserCode;
extern std::string SocksPassword;  // plain here
// Host (and optional ":port") of the news server; a neutral host by default.
extern std::string NewsHost;
// Longest one file of a site download may take, in seconds; 0 = no limit.
extern int FileTimeLimit;

extern std::string SettingsFileName;  // program folder + "/Globals.dat"
extern std::string VersionText;       // "1.42"

// The registry key of the older copy (under HKEY_CURRENT_USER).
constexpr const char* kRegistryKey = "\\Software\\Fenmarrow\\Vantrel\\";
constexpr const char* kSection = "Settings";

// --- collaborators, set by the program (tests set their own) ----------------------------
// Lists the dial-up phone book; false when the dial-up service cannot be reached.
// Default: an empty phone book (this desktop has no dial-up service).
extern std::function<bool(std::vector<std::string>& entries)> PhoneBook;
// Messages to the user go through the UI services (plat::MessageDlg).

// --- operations ----------------------------------------------------------------------------
std::string InvertBytes(const std::string& s);
// The protected form of a password ("" stays ""). Throws plat::EProtectError when the
// data protection fails; the caller then keeps the old stored text rather than
// writing the password in clear.
std::string EncodeStoredPassword(const std::string& plain);
// The plain password from the protected form or the older encoding. The older
// encoding with digit groups that are not numbers raises plat::EConvertError; a
// protected text that does not open (another user's, damaged) raises
// std::runtime_error.
std::string DecodeStoredPassword(const std::string& stored);
// The older encoding, kept for reading old files and for tests.
std::string EncodeOldPassword(const std::string& plain);
bool IsProtectedPassword(const std::string& stored);

void SetDefaultSettings();
// $HOME, cleaned as a path (the root when unset): where the default root lies.
std::string HomeFolder();
// Reads every key on its own: a key that is missing keeps its value, a key that
// cannot be read keeps its default; the keys that could not be read are reported
// once ("Error reading settings file: ..."), without their values.
void ReadSettingsFile(const std::string& fileName);
void WriteSettingsFile(const std::string& fileName);
void ReadRegistrySettings();
void WriteRegistrySettings();
void BuildVersionText();

// Unit start and end.
void Initialize();
void Finalize();
// Back to a fresh start for tests: defaults, file name, version text, default
// collaborators.
void ResetForTests();

}  // namespace Settings
