#include "vantrel/ui/site/SiteFolderMove.h"

#include "vantrel/ui/site/SiteNaming.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

bool MoveSiteFolder(const std::string& fromText, const std::string& toText, std::string& error) {
    const fs::path from = WithoutTrailingSlash(fromText), to = WithoutTrailingSlash(toText);
    if (from == to) return true;
    std::error_code ec;
    if (!fs::is_directory(from, ec)) {
        error = "The folder '" + from.string() + "' does not exist";
        return false;
    }
    if (fs::exists(fs::symlink_status(to, ec))) {
        // Moving into the new folder as a subfolder would surprise; a rename over a
        // folder that holds files would fail or lose them.
        if (!fs::is_directory(fs::symlink_status(to, ec)) || !fs::is_empty(to, ec)) {
            error = "The folder '" + to.string() + "' is not empty";
            return false;
        }
    }
    // Only the missing parents are made; they are taken away again when the move fails.
    std::vector<fs::path> made;
    for (fs::path p = to.parent_path(); !p.empty() && !fs::exists(p, ec); p = p.parent_path())
        made.push_back(p);
    auto undoParents = [&] {
        for (const fs::path& p : made) fs::remove(p, ec);  // deepest first; only if empty
    };
    if (!made.empty() && !fs::create_directories(to.parent_path(), ec)) {
        error = "Could not create '" + to.parent_path().string() + "': " + ec.message();
        undoParents();
        return false;
    }
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) {
        error = "Could not move '" + from.string() + "' to '" + to.string() + "': " + ec.message();
        undoParents();
        return false;
    }
    // Another file system: copy, and remove the old folder only once the copy is whole.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        error = "Could not copy '" + from.string() + "' to '" + to.string() + "': " + ec.message();
        std::error_code ignored;
        fs::remove_all(to, ignored);
        undoParents();
        return false;
    }
    fs::remove_all(from, ec);
    if (ec) error = "The old folder '" + from.string() + "' could not be removed: " + ec.message();
    return true;
}
