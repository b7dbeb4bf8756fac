/*
 * Keeps the MIME types in one process-wide list guarded by one lock. The public functions take
 * that lock, then call helpers that expect it to be held. Loading fills an empty list from the
 * registry section, else from the older single value, else from the default string, and each entry
 * passes the same checks as a newly added one. Saving writes the whole list back.
 */
#include "oskavel/engine/base/KnownFileTypes.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/StringTable.h"
#include "platform/core/Text.h"

#include <mutex>

namespace {

constexpr const char* kSection = "Known File Types";

std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

std::vector<std::string>& List() {
    static std::vector<std::string> list;
    return list;
}

// The caller holds the lock. False means refused or already known; AddAndSaveKnownFileType then
// skips the save.
bool AddLocked(const std::string& type) {
    const std::string t = plat::TrimBlanks(type, " \t\r\n");
    // Types come from servers' Content-Type headers: a hostile server must not grow the list
    // (saved to the registry on every addition) without end, nor store control characters.
    if (t.empty() || t.size() > kMaxKnownFileTypeLength || List().size() >= kMaxKnownFileTypes) return false;
    for (const char c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    for (const std::string& known : List())
        if (plat::SameTextAscii(known, t)) return false;
    List().push_back(t);
    return true;
}

void LoadLocked() {
    // An empty list counts as not loaded, so a section without usable values leads on to the older
    // value or the defaults.
    if (!List().empty()) return;
    std::vector<std::string> values;
    ReadStringList(kSection, nullptr, &values);
    for (const std::string& v : values) AddLocked(v);
    if (!List().empty()) return;

    const std::string general = std::string(kOskavelRegistryKey) + "\\General";
    plat::RegValue old;
    std::string text;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, general, kSection, old) == 0 &&
        old.type == plat::RegType::String)
        text = old.data;
    if (text.empty()) text = LoadResString(kStrDefaultFileTypes);
    // With "a;b" the passes add "a" (from 0, semi 1) and "b" (from 2, semi 3); then from is 4 and
    // the loop ends. AddLocked refuses empty pieces.
    for (size_t from = 0; from <= text.size();) {
        size_t semi = text.find(';', from);
        if (semi == std::string::npos) semi = text.size();
        AddLocked(text.substr(from, semi - from));
        from = semi + 1;
    }
    plat::Registry().DeleteValue(plat::HKEY_CURRENT_USER, general, kSection);
}

}  // namespace

std::vector<std::string> GetKnownFileTypes() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    LoadLocked();
    return List();
}

bool AddKnownFileType(const std::string& type) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    return AddLocked(type);
}

void SaveKnownFileTypes() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    WriteStringList(kSection, List());
}

bool AddAndSaveKnownFileType(const std::string& type) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    // Saving rewrites the whole section, so stored entries must be in the list first or they would
    // be lost.
    LoadLocked();
    if (!AddLocked(type)) return false;
    WriteStringList(kSection, List());
    return true;
}

void SetKnownFileTypes(const std::vector<std::string>& types) {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    List().clear();
    // Entries that AddLocked refuses, such as duplicates, are left out without notice.
    for (const std::string& t : types) AddLocked(t);
    WriteStringList(kSection, List());
}

void ResetKnownFileTypes() {
    std::lock_guard<std::recursive_mutex> hold(Lock());
    List().clear();
}
