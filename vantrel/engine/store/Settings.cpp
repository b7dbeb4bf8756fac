/*
 * Keeps the program's settings in globals and carries them between memory, an INI file and a
 * registry copy. One table, entries(), pairs each stored name with a typed pointer; the read and
 * write loops walk it and choose the conversion by the pointer's type. Initialize sets the
 * defaults first and then reads the file, or the registry when there is no file, and Finalize
 * writes both. Passwords take a path of their own, which remembers the text each was read from so
 * that an unchanged one can be written back as it was.
 */
#include "vantrel/engine/store/Settings.h"

#include "platform/core/IniFile.h"
#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "platform/core/Protect.h"
#include "platform/core/Registry.h"
#include "platform/ui/core/UiServices.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <variant>

namespace Settings {

int Retries;
int TimeOut;
int Paralel;
bool Disconnect;
bool UseProxy;
std::string ProxyName;
std::string ProxyPort;
std::string ProxyUsername;
std::string Key;
std::string DefaultRoot;
uint8_t DefaultRange;
uint8_t DefaultSpeed;
bool Recycle;
std::string Connection;
bool UseDialup;
bool SilentConnect;
bool Clipboard;
TDialProtection DialProtection;
bool Notify;
int LargeFile;
bool VerboseLog;
int Referer;
std::string CustomReferer;
bool Usebrowser;
bool HomeToRoot;
bool SchStartAutomatic;
bool SchDisconnect;
bool SchClose;
bool schShutDown;
TLimit SchMaxTime;
TLimit SchMaxAllFiles;
TLimit SchMaxSiteFiles;
uint8_t SchManStart;
bool ShowImages;
double LastInfoUpdate;
bool ShowNews;
bool ShowSpecial;
std::string CryptCode;
bool SocksAuthenticate;
std::string SocksServer;
std::string SocksPort;
std::string NewsHost;
int FileTimeLimit;
std::string SocksLevel;
std::string SocksUserCode;
std::string SocksPassword;

std::string SettingsFileName;
std::string VersionText;

namespace {

// Answers with success and an empty list, so callers have to test the list as well as the result.
bool defaultPhoneBook(std::vector<std::string>& entries) {
    entries.clear();
    return true;
}

// "Error reading/writing settings file" boxes: error icon, OK.
void showError(const std::string& text) { plat::MessageDlg(text, plat::mtError, plat::mbOK); }

}  // namespace

// Can be replaced by the program and may also be empty, so it is tested before each call.
// SetDefaultSettings takes the dial-up defaults from it, so a replacement affects them only from
// the next call of that function.
std::function<bool(std::vector<std::string>&)> PhoneBook = defaultPhoneBook;

// --- limits ---

TLimit TLimit::FromStored(int stored) { return stored < 0 ? TLimit{-stored, false} : TLimit{stored, true}; }

// The sign carries Enabled: {180, true} gives "180" and {2000, false} gives "-2000", so a limit
// that is switched off keeps its number.
std::string TLimit::ToText() const { return (Enabled ? "" : "-") + std::to_string(Value); }

bool TLimit::FromText(const std::string& text, TLimit& out) {
    int v;
    if (!plat::TryStrToInt(text, v)) return false;
    // The number alone cannot tell "-0" from "0", as both parse to zero. The minus is therefore
    // looked for in the text, past leading blanks and tabs, and a switched-off limit of 0 survives
    // being stored and read.
    size_t b = text.find_first_not_of(" \t");
    bool minus = b != std::string::npos && text[b] == '-';
    out = v == 0 && minus ? TLimit{0, false} : FromStored(v);
    return true;
}

// --- passwords ---

std::string InvertBytes(const std::string& s) {
    std::string out = s;
    // Flipping all bits twice gives the byte back, so the same function serves encoding and
    // decoding. 'A' (65) becomes 190.
    for (char& c : out) c = static_cast<char>(~static_cast<unsigned char>(c));
    return out;
}

// "AB" becomes "#190#189": each byte is inverted and written in decimal after its own "#".
// DecodeStoredPassword reads this form back.
std::string EncodeOldPassword(const std::string& plain) {
    std::string out;
    for (unsigned char c : InvertBytes(plain)) out += "#" + std::to_string(c);
    return out;
}

bool IsProtectedPassword(const std::string& stored) { return plat::IsProtectedToken(stored); }

std::string EncodeStoredPassword(const std::string& plain) { return plat::ProtectData(plain); }

// Accepts both stored forms and tells them apart by the token test. Throws when a token does not
// open or a digit group is not a byte, so a caller that must go on with the other settings has to
// catch, as setFromText does.
std::string DecodeStoredPassword(const std::string& stored) {
    if (plat::IsProtectedToken(stored)) {
        std::string plain;
        if (!plat::UnprotectData(stored, plain))
            throw std::runtime_error("Stored password cannot be opened for this user");
        return plain;
    }
    // The older encoding: "#" and the end close a digit group; each group is one byte.
    std::string bytes, digits;
    auto flush = [&] {
        // The "#" that starts the text closes a group that has no digits yet. "#190#189" therefore
        // gives two bytes, not three.
        if (digits.empty()) return;
        // The conversion error for a group that is no byte; its text stays out of the
        // message, which may reach a log.
        int v;
        if (!plat::TryStrToInt(digits, v) || v < 0 || v > 255)
            throw plat::EConvertError("Stored password is not in a readable form");
        bytes += static_cast<char>(v);
        digits.clear();
    };
    for (char c : stored) {
        if (c == '#')
            flush();
        else
            digits += c;
    }
    flush();
    return InvertBytes(bytes);
}

// --- the table of settings ---

namespace {

// A type of its own, so that the variant can tell a password from an ordinary string and the
// visitors pick the overload that encodes or decodes it.
struct Password {
    std::string* p;
};

// The stored text each password was read from, with the plain value it gave (empty when it
// could not be opened: another user's token, or a lost key). While the password is
// unchanged that text is written back: a token made anew would turn a secret this user
// cannot open into an empty one for good, and the file stays as it was.
struct StoredPassword {
    std::string stored;
    std::string plain;
};
// Keyed by the address of the setting's global, which is the same pointer that the table row
// holds. Reading from the file and from the registry both fill it, and both writers consult it.
std::map<const std::string*, StoredPassword>& storedPasswords() {
    static std::map<const std::string*, StoredPassword> m;
    return m;
}

// Gives the text to write for a password. A kept token is reused while the value is unchanged, and
// so is any kept text that is not empty when the value is empty. A password read from the older
// form, such as "#190", is encoded anew even when unchanged. The encoding may throw, which both
// writers catch.
std::string storedFormOf(const Password& pw) {
    auto& kept = storedPasswords();
    auto it = kept.find(pw.p);
    if (it != kept.end() && it->second.plain == *pw.p &&
        (IsProtectedPassword(it->second.stored) || (pw.p->empty() && !it->second.stored.empty())))
        return it->second.stored;
    return EncodeStoredPassword(*pw.p);
}
using Target =
    std::variant<int*, bool*, std::string*, uint8_t*, double*, TDialProtection*, TLimit*, Password>;

struct Entry {
    // Serves as the key in the INI file and as the value name in the registry. Changing its
    // spelling would leave what is already stored under the old name unread.
    const char* name;
    Target target;
    bool registry;  // also kept in the registry copy
};

// Row order matters: the readers go from top to bottom, and reading UseDialup as true checks
// Connection against the phone book at once. Connection must therefore stay above UseDialup, or
// the check would see the value from before the read.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {"Retries", &Retries, true},
        {"TimeOut", &TimeOut, true},
        {"Paralel", &Paralel, true},
        {"Disconnect", &Disconnect, true},
        {"UseProxy", &UseProxy, true},
        {"ProxyName", &ProxyName, true},
        {"ProxyPort", &ProxyPort, true},
        {"ProxyUsername", &ProxyUsername, true},
        {"Key", Password{&Key}, true},
        {"DefaultRoot", &DefaultRoot, true},
        {"DefaultRange", &DefaultRange, true},
        {"DefaultSpeed", &DefaultSpeed, true},
        {"Recycle", &Recycle, true},
        {"Connection", &Connection, true},
        {"UseDialup", &UseDialup, true},
        {"SilentConnect", &SilentConnect, true},
        {"Clipboard", &Clipboard, true},
        {"DialProtection", &DialProtection, true},
        {"Notify", &Notify, true},
        {"LargeFile", &LargeFile, true},
        {"VerboseLog", &VerboseLog, false},
        {"Referer", &Referer, false},
        {"CustomReferer", &CustomReferer, false},
        {"Usebrowser", &Usebrowser, false},
        {"HomeToRoot", &HomeToRoot, false},
        {"SchStartAutomatic", &SchStartAutomatic, false},
        {"SchDisconnect", &SchDisconnect, false},
        {"SchClose", &SchClose, false},
        {"schShutDown", &schShutDown, false},
        {"SchMaxTime", &SchMaxTime, false},
        {"SchMaxAllFiles", &SchMaxAllFiles, false},
        {"SchMaxSiteFiles", &SchMaxSiteFiles, false},
        {"SchManStart", &SchManStart, false},
        {"ShowImages", &ShowImages, false},
        {"LastInfoUpdate", &LastInfoUpdate, false},
        {"ShowNews", &ShowNews, false},
        {"ShowSpecial", &ShowSpecial, false},
        {"CryptCode", &CryptCode, false},
        {"SocksAuthenticate", &SocksAuthenticate, false},
        {"SocksServer", &SocksServer, false},
        {"SocksPort", &SocksPort, false},
        {"SocksLevel", &SocksLevel, false},
        {"SocksUserCode", &SocksUserCode, false},
        {"SocksPassword", Password{&SocksPassword}, false},
        {"NewsHost", &NewsHost, false},
        {"FileTimeLimit", &FileTimeLimit, false},
    };
    return table;
}

// The five names compare exactly ("medium" is no level).
bool dialFromExactName(const std::string& name, TDialProtection& out) {
    // Compares with the same names the writers store, so each level written reads back as itself.
    // With no match, out is left alone.
    for (int i = 0; i < kDialProtectionCount; ++i)
        if (name == DialProtectionStoredName(static_cast<TDialProtection>(i))) {
            out = static_cast<TDialProtection>(i);
            return true;
        }
    return false;
}

// Guards the name look-up in both writers: a level outside the known ones is not written.
bool dialInRange(TDialProtection d) { return static_cast<int>(d) < kDialProtectionCount; }

// Sets the target from a stored text; false (target untouched) when it does not read.
bool setFromText(const Target& t, const std::string& text) {
    // One overload for each type in Target. std::visit does not compile if one is missing, so a
    // new type of setting has to be handled here and in both writers.
    struct V {
        const std::string& text;
        bool operator()(int* p) const { return plat::TryStrToInt(text, *p); }
        bool operator()(bool* p) const {
            int v;
            if (!plat::TryStrToInt(text, v)) return false;
            *p = v != 0;
            return true;
        }
        bool operator()(std::string* p) const {
            *p = text;
            return true;
        }
        bool operator()(uint8_t* p) const {
            // Parsed as an int first so that the range can be tested: 300 is refused, where a
            // plain cast would turn it into 44.
            int v;
            if (!plat::TryStrToInt(text, v) || v < 0 || v > 255) return false;
            *p = static_cast<uint8_t>(v);
            return true;
        }
        bool operator()(double* p) const { return plat::StrToFloatAny(text, *p); }
        bool operator()(TDialProtection* p) const {
            // The result is dropped on purpose: an unknown name counts as read, so
            // ReadSettingsFile does not list it among the bad values.
            dialFromExactName(text, *p);  // an unknown name keeps the level
            return true;
        }
        bool operator()(TLimit* p) const { return TLimit::FromText(text, *p); }
        // The text is remembered on failure too, beside the value in force. If Key is empty and
        // its token does not open, the pair is that token and "", and storedFormOf returns the
        // token for as long as Key stays empty.
        bool operator()(Password pw) const {
            try {
                *pw.p = DecodeStoredPassword(text);
                storedPasswords()[pw.p] = {text, *pw.p};
                return true;
            } catch (...) {
                storedPasswords()[pw.p] = {text, *pw.p};  // the value in force stays
                return false;
            }
        }
    };
    return std::visit(V{text}, t);
}

// Called when UseDialup has just been read as true. If Connection is not in the phone book, the
// user is told and the first entry takes its place. With no entries, or a phone book that fails,
// Connection keeps its name.
void checkDialupConnection() {
    std::vector<std::string> list;
    if (!PhoneBook || !PhoneBook(list)) list.clear();
    if (std::find(list.begin(), list.end(), Connection) != list.end()) return;
    // A plain box, no icon.
    plat::MessageDlg(
        "Dial up connection '" + Connection + "' not found. " + "Go to Options window to set a new one.",
        plat::mtCustom, plat::mbOK);
    if (!list.empty()) Connection = list.front();
}

std::string joinNames(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

}  // namespace

// The user's home folder as the file dialogs name it: $HOME (the root when unset or empty)
// with doubled slashes, "." and ".." taken out and no slash at its end. Worked out here
// rather than asked of Qt's folder class, whose path machinery a headless run would touch
// for nothing else (four 64 KB blocks of Qt Core's code resident for this one value).
std::string HomeFolder() {
    const char* env = std::getenv("HOME");
    return plat::CleanPath(env && *env ? env : "/");
}

void SetDefaultSettings() {
    // Remembered texts must go along with the values. Otherwise a token that did not open, kept
    // with an empty value, would match the password emptied below and be written back after a
    // reset.
    storedPasswords().clear();
    std::vector<std::string> phoneBook;
    // The order of the tests counts: the call fills phoneBook before it is checked for entries.
    // Only a successful answer with at least one entry turns dial-up on, which makes front() valid
    // below.
    bool dialupDefault = PhoneBook && PhoneBook(phoneBook) && !phoneBook.empty();

    Retries = 25;
    TimeOut = 180;
    Paralel = 5;
    Disconnect = false;
    UseProxy = false;
    ProxyName.clear();
    ProxyPort = "80";
    ProxyUsername.clear();
    Key.clear();
    DefaultRoot = HomeFolder() + "/Stripped";
    DefaultRange = 0;
    DefaultSpeed = 0;
    Recycle = false;
    Connection = dialupDefault ? phoneBook.front() : std::string();
    UseDialup = dialupDefault;
    SilentConnect = false;
    Clipboard = false;
    DialProtection = dialupDefault ? TDialProtection::Total : TDialProtection::LowMed;
    Notify = false;
    LargeFile = 100;
    VerboseLog = false;
    Referer = 0;
    CustomReferer.clear();
    Usebrowser = true;
    HomeToRoot = true;
    SchStartAutomatic = true;
    SchDisconnect = true;
    SchClose = true;
    schShutDown = false;
    SchMaxTime = {180, true};
    // Switched off but with a number ready; stored as "-2000", and the next line as "-1000".
    SchMaxAllFiles = {2000, false};
    SchMaxSiteFiles = {1000, false};
    SchManStart = 0;
    ShowImages = true;
    LastInfoUpdate = 0.0;
    ShowNews = true;
    ShowSpecial = true;
    CryptCode.clear();
    SocksAuthenticate = false;
    SocksServer.clear();
    SocksPort.clear();
    NewsHost = "news.vantrel.invalid";
    FileTimeLimit = 3600;
    SocksLevel = "5";
    SocksUserCode.clear();
    SocksPassword.clear();
}

void ReadSettingsFile(const std::string& fileName) {
    // A missing file is no error: the settings stay as they are and no box appears.
    if (!plat::PathExists(fileName)) return;
    try {
        plat::TIniFile ini(fileName);
        // Returns before the first setting is touched, so a file that does not load leaves the
        // values in force complete.
        if (!ini.LoadError().empty()) {
            showError("Error reading settings file: " + ini.LoadError());
            return;
        }
        std::vector<std::string> bad;
        for (const Entry& e : entries()) {
            if (!ini.ValueExists(kSection, e.name)) {
                // The exception among absent keys: a floating-point setting goes to 0.0, while the
                // other types keep the value they had.
                if (std::holds_alternative<double*>(e.target)) *std::get<double*>(e.target) = 0.0;
                continue;
            }
            // Each key on its own: one that does not read keeps its value and the
            // others are still read.
            if (!setFromText(e.target, ini.ReadString(kSection, e.name, ""))) {
                bad.push_back(e.name);
                continue;
            }
            // Compares the pointer, not the name, to recognise the UseDialup row. The test of
            // UseDialup itself then sees the value just read.
            if (std::holds_alternative<bool*>(e.target) && std::get<bool*>(e.target) == &UseDialup &&
                UseDialup)
                checkDialupConnection();
        }
        if (!bad.empty())
            showError(
                "Error reading settings file: these values could not be read and keep their defaults: " +
                joinNames(bad));
    } catch (const std::exception& ex) {
        showError(std::string("Error reading settings file: ") + ex.what());
    }
}

void WriteSettingsFile(const std::string& fileName) {
    // A protection error is dealt with inside its own row, and the remaining rows are still
    // written. Any other exception leaves the loop before UpdateFile is reached and is shown in a
    // box.
    try {
        plat::TIniFile ini(fileName);
        bool passwordKept = false;
        for (const Entry& e : entries()) {
            struct W {
                plat::TIniFile& ini;
                const char* name;
                // A reference, because the visitor is a temporary and its operators are const: the
                // flag has to reach the local variable above, which is read after the loop.
                bool& passwordKept;
                void operator()(int* p) const { ini.WriteInteger(kSection, name, *p); }
                void operator()(bool* p) const { ini.WriteBool(kSection, name, *p); }
                void operator()(std::string* p) const { ini.WriteString(kSection, name, *p); }
                void operator()(uint8_t* p) const { ini.WriteInteger(kSection, name, *p); }
                void operator()(double* p) const { ini.WriteFloat(kSection, name, *p); }
                void operator()(TDialProtection* p) const {
                    if (dialInRange(*p)) ini.WriteString(kSection, name, DialProtectionStoredName(*p));
                }
                void operator()(TLimit* p) const { ini.WriteString(kSection, name, p->ToText()); }
                void operator()(Password pw) const {
                    try {
                        ini.WriteString(kSection, name, storedFormOf(pw));
                    } catch (const plat::EProtectError&) {
                        passwordKept = true;  // never in clear: the old stored text stays
                    }
                }
            };
            std::visit(W{ini, e.name, passwordKept}, e.target);
        }
        ini.UpdateFile();
        // Reported once after the loop, however many passwords failed, and after the other
        // settings have gone through UpdateFile.
        if (passwordKept)
            showError("Error writing settings file: a password could not be protected and was not saved");
    } catch (const std::exception& ex) {
        showError(std::string("Error writing settings file: ") + ex.what());
    }
}

// Reads the rows marked for the registry and leaves a setting alone when its value is missing, has
// another type or does not convert. The defaults must therefore be in place before the call.
void ReadRegistrySettings() {
    try {
        plat::TRegistry reg;
        reg.RootKey = plat::HKEY_CURRENT_USER;
        if (!reg.OpenKeyReadOnly(kRegistryKey)) return;
        for (const Entry& e : entries()) {
            if (!e.registry) continue;
            plat::RegType type = reg.GetDataType(e.name);
            // Each value on its own: a missing one or one of another type is passed over.
            bool numeric = std::holds_alternative<int*>(e.target) ||
                           std::holds_alternative<bool*>(e.target) ||
                           std::holds_alternative<uint8_t*>(e.target);
            if (numeric) {
                if (type != plat::RegType::Dword) continue;
                // Goes through text so that the file's rules apply here too. A stored 300 for
                // DefaultRange is refused and the setting keeps its value; any number but 0 makes
                // a bool true.
                setFromText(e.target, std::to_string(reg.ReadInteger(e.name)));
            } else {
                if (type != plat::RegType::String) continue;
                if (!setFromText(e.target, reg.ReadString(e.name))) continue;
            }
            if (std::holds_alternative<bool*>(e.target) && std::get<bool*>(e.target) == &UseDialup &&
                UseDialup)
                checkDialupConnection();
        }
    } catch (...) {
        // Registry errors are silent.
    }
}

void WriteRegistrySettings() {
    try {
        plat::TRegistry reg;
        reg.RootKey = plat::HKEY_CURRENT_USER;
        if (!reg.OpenKey(kRegistryKey, true)) return;
        for (const Entry& e : entries()) {
            if (!e.registry) continue;
            try {
                struct W {
                    plat::TRegistry& reg;
                    const char* name;
                    void operator()(int* p) const { reg.WriteInteger(name, *p); }
                    // Written as the number 1 or 0 because ReadRegistrySettings accepts a bool
                    // only from a Dword value.
                    void operator()(bool* p) const { reg.WriteInteger(name, *p ? 1 : 0); }
                    void operator()(std::string* p) const { reg.WriteString(name, *p); }
                    void operator()(uint8_t* p) const { reg.WriteInteger(name, *p); }
                    // Does nothing, like the TLimit overload below: no row of these types is
                    // marked for the registry, but std::visit needs an overload for each type.
                    void operator()(double*) const {}
                    void operator()(TDialProtection* p) const {
                        if (dialInRange(*p)) reg.WriteString(name, DialProtectionStoredName(*p));
                    }
                    void operator()(TLimit*) const {}
                    void operator()(Password pw) const { reg.WriteString(name, storedFormOf(pw)); }
                };
                std::visit(W{reg, e.name}, e.target);
            } catch (...) {
                // One value that cannot be written (a password that cannot be protected)
                // does not stop the others.
            }
        }
        reg.CloseKey();
    } catch (...) {
    }
}

void BuildVersionText() { VersionText = std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor); }

// Defaults come first because both readers leave absent settings untouched. The registry is read
// only when the file does not exist, so the two sources are not mixed. A file that exists but
// fails to load leaves the defaults in force, and the registry is not tried.
void Initialize() {
    BuildVersionText();
    SettingsFileName = plat::ProgramFolder("vantrel") + "/Globals.dat";
    SetDefaultSettings();
    if (plat::PathExists(SettingsFileName))
        ReadSettingsFile(SettingsFileName);
    else
        ReadRegistrySettings();
}

// Needs the file name that Initialize sets. The registry copy is written even if the file could
// not be, since WriteSettingsFile reports its standard exceptions instead of passing them on.
void Finalize() {
    WriteSettingsFile(SettingsFileName);
    WriteRegistrySettings();
}

// Does what Initialize does, without reading anything stored. PhoneBook is put back first because
// SetDefaultSettings asks it for the dial-up defaults.
void ResetForTests() {
    PhoneBook = defaultPhoneBook;
    BuildVersionText();
    SettingsFileName = plat::ProgramFolder("vantrel") + "/Globals.dat";
    SetDefaultSettings();
}

// Static start: every setting has its default before anything reads it.
namespace {
// Must stay below the globals and PhoneBook: objects in one source file are constructed in the
// order of their definitions, and this constructor assigns to those strings and calls that
// function object.
struct DefaultsAtStart {
    DefaultsAtStart() {
        BuildVersionText();
        SetDefaultSettings();
    }
} gDefaultsAtStart;
}  // namespace

}  // namespace Settings
