#pragma once
// Shell change notifications ("a file was created, a folder was removed"), which
// tell open folder windows to refresh. This desktop has no such service, so a
// notice is only recorded, and only while recording is switched on (tests read
// the record; a production run keeps nothing). Safe from any thread.
#include <string>
#include <vector>

namespace plat {

enum class ShellChange { ItemCreated, ItemDeleted, FolderCreated, FolderRemoved, ItemRenamed, ItemUpdated };

struct ShellNotice {
    ShellChange What;
    std::string Path;
    std::string Path2;  // the new name of a rename
};

void ShellNotify(ShellChange what, const std::string& path, const std::string& path2 = {});

// The record keeps at most this many notices; older ones are dropped first.
constexpr size_t kShellNoticeCap = 10000;

void SetShellNotifyRecording(bool on);
std::vector<ShellNotice> RecordedShellNotices();
void ClearShellNotices();

}  // namespace plat
