#include "vantrel/engine/base/Log.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <memory>
#include <mutex>

TLog::TLog() = default;

TLog::TLog(const std::string& fileName) : fileName_(fileName) {}

TLog::~TLog() { CloseFile(); }

void TLog::SetFileName(const std::string& path) {
    if (path == fileName_) return;
    // Lines must not keep going to the old file. Once this log has started, the new
    // file is appended to: only an instance's very first line starts a file afresh.
    CloseFile();
    fileName_ = path;
}

void TLog::SetCloseEachLine(bool value) {
    closeEachLine_ = value;
    if (value) CloseFile();
}

void TLog::CloseFile() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void TLog::Add(const std::string& line) noexcept {
    if (fd_ < 0 && !fileName_.empty()) {
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (started_ ? O_APPEND : O_TRUNC);
        fd_ = ::open(fileName_.c_str(), flags, 0644);
        if (fd_ >= 0) started_ = true;
    }
    if (fd_ >= 0) {
        try {
            std::string out;
            out.reserve(line.size() + 2);
            out.append(line).append("\r\n");
            // A failed write drops the line and lets the next one try a fresh open.
            if (!plat::WriteAll(fd_, out.data(), out.size())) CloseFile();
        } catch (...) {
        }
    }
    // The window sees the line even when the file could not take it.
    if (OnLine) {
        try {
            OnLine(line);
        } catch (...) {
        }
    }
    if (closeEachLine_) CloseFile();
}

namespace {
std::mutex g_logMutex;
std::unique_ptr<TLog> g_log;
}  // namespace

TLog& GlobalLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (!g_log) g_log = std::make_unique<TLog>(plat::ProgramFolder("vantrel") + "/Log.log");
    return *g_log;
}

void ResetGlobalLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.reset();
}

std::string LogSafe(std::string line) {
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return line;
}
