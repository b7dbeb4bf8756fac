/*
 * Keeps a process-wide queue of shell notices behind one mutex. Each function takes that lock, and
 * a reader gets a copy it can walk while other threads add more. Switching recording off leaves
 * the notices in place until they are cleared.
 */
#include "platform/sys/ShellNotify.h"

#include <deque>
#include <mutex>

namespace plat {

namespace {
std::mutex gLock;
bool gRecording = false;
std::deque<ShellNotice> gNotices;
}  // namespace

void ShellNotify(ShellChange what, const std::string& path, const std::string& path2) {
    std::lock_guard<std::mutex> g(gLock);
    if (!gRecording) return;
    gNotices.push_back({what, path, path2});
    while (gNotices.size() > kShellNoticeCap) gNotices.pop_front();
}

void SetShellNotifyRecording(bool on) {
    std::lock_guard<std::mutex> g(gLock);
    gRecording = on;
}

std::vector<ShellNotice> RecordedShellNotices() {
    std::lock_guard<std::mutex> g(gLock);
    return {gNotices.begin(), gNotices.end()};
}

void ClearShellNotices() {
    std::lock_guard<std::mutex> g(gLock);
    gNotices.clear();
}

}  // namespace plat
