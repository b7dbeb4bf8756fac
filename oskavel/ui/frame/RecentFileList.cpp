/*
 * Keeps a short list of paths in memory and mirrors it to the current user's registry. Each change
 * edits the memory copy and then rewrites the whole stored key from it, so ReadList has to run
 * before the first change or the earlier entries are lost.
 */
#include "oskavel/ui/frame/RecentFileList.h"

#include "oskavel/engine/base/Helpers.h"
#include "platform/core/Registry.h"

#include <algorithm>

namespace {
const std::string kKey = std::string(kOskavelRegistryKey) + "\\Recent File List";
std::string valueName(size_t i) { return "File" + std::to_string(i + 1); }
}  // namespace

void CRecentFileList::ReadList() {
    entries_.clear();
    // A missing, mistyped or repeated value leaves no gap: with File1 absent, File2 becomes entry
    // 0.
    for (size_t i = 0; i < kSize; ++i) {
        plat::RegValue value;
        if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, kKey, valueName(i), value) !=
            plat::ERROR_SUCCESS)
            continue;
        if (value.type != plat::RegType::String) continue;
        const std::string path = value.data;
        if (!path.empty() && std::find(entries_.begin(), entries_.end(), path) == entries_.end())
            entries_.push_back(path);
    }
}

void CRecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
    entries_.insert(entries_.begin(), path);
    if (entries_.size() > kSize) entries_.resize(kSize);
    writeList();
}

void CRecentFileList::Remove(size_t index) {
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    writeList();
}

void CRecentFileList::writeList() const {
    auto& store = plat::Registry();
    // The old values go first: after a shrink from four entries to three, a leftover File4 would
    // come back at the next read.
    store.DeleteTree(plat::HKEY_CURRENT_USER, kKey);
    store.CreateKey(plat::HKEY_CURRENT_USER, kKey);
    for (size_t i = 0; i < entries_.size(); ++i)
        store.SetValue(plat::HKEY_CURRENT_USER, kKey, valueName(i), plat::RegValue::String(entries_[i]));
}
