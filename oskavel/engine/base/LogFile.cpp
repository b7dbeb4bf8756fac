/*
 * Takes messages from any thread, flattens each to a single line, queues it and, while the log
 * file is open, appends it there with the local date and time. A second file takes bare addresses,
 * one per line, without going through the queue. Both files are process-wide objects of one type,
 * whose lock covers opening, closing and writing. A write to a file that is not open does nothing.
 */
#include "oskavel/engine/base/LogFile.h"

#include "oskavel/engine/base/Helpers.h"

#include "platform/core/DateTime.h"
#include "platform/core/Text.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdio>

// ---- CLockedStringList ----

void CLockedStringList::Add(const std::string& text) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    lines_.push_back(text);
}

std::string CLockedStringList::Take(bool remove) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // An empty result may also be a queued empty line; GetCount tells the two apart.
    if (lines_.empty()) return {};
    std::string line = lines_.front();
    if (remove) lines_.pop_front();
    return line;
}

int CLockedStringList::GetCount() const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return static_cast<int>(lines_.size());
}

void CLockedStringList::RemoveAll() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    lines_.clear();
}

// ---- the log file ----

namespace {

// An appended text file written one whole line at a time.
struct AppendFile {
    std::recursive_mutex lock;
    std::FILE* file = nullptr;

    // The former file is closed before the new one is tried, so after a failure none is open.
    // Binary append keeps line ends as given.
    bool Open(const std::string& path) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        CloseLocked();
        file = std::fopen(path.c_str(), "ab");
        return file != nullptr;
    }
    void Close() {
        std::lock_guard<std::recursive_mutex> hold(lock);
        CloseLocked();
    }
    // The caller holds lock. Clearing file makes later writes and a second close do nothing.
    void CloseLocked() {
        if (!file) return;
        std::fflush(file);
        std::fclose(file);
        file = nullptr;
    }
    bool IsOpen() {
        std::lock_guard<std::recursive_mutex> hold(lock);
        return file != nullptr;
    }
    void WriteLine(const std::string& line) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (!file) return;
        std::fwrite(line.data(), 1, line.size(), file);
        // Hands each line to the system at once, so a crash of the program does not lose it in the
        // stream's buffer.
        std::fflush(file);
    }
};

AppendFile& LogFile() {
    static AppendFile f;
    return f;
}

AppendFile& UrlLog() {
    static AppendFile f;
    return f;
}

// Atomic because logging threads read it without a lock.
std::atomic<bool> g_informationLines{false};

// Text-file line ends: every bare line feed becomes CR LF, and the line ends with one.
std::string TextLine(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    char previous = 0;
    for (char c : text) {
        // "a\nb" comes out as "a\r\nb\r\n", while a CR LF already in the text gets no second CR.
        if (c == '\n' && previous != '\r') out += '\r';
        out += c;
        previous = c;
    }
    out += "\r\n";
    return out;
}

std::string DefaultLogName() {
    std::string app = plat::FromQString(QCoreApplication::applicationName());
    if (app.empty()) app = "Oskavel";
    return app + ".log";
}

}  // namespace

CLockedStringList& LogLineQueue() {
    static CLockedStringList queue;
    return queue;
}

void SetLogInformationLines(bool keep) { g_informationLines = keep; }
bool LogInformationLines() { return g_informationLines; }

// One line, whatever its text came from: a line break or another control character in an
// address or a server's text would otherwise start a line of the sender's choosing.
static std::string OneLine(const std::string& text) {
    std::string line = text;
    // Each control character becomes one blank, so CR LF leaves two. The unsigned cast keeps bytes
    // above 127, which a signed char would make negative.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
}

void LogLine(const std::string& text, bool information) {
    if (information && !g_informationLines) return;
    const std::string line = OneLine(text);
    LogLineQueue().Add(line);
    // An empty line reaches the queue but not the file.
    if (line.empty()) return;
    AppendFile& log = LogFile();
    if (!log.IsOpen()) return;
    const plat::TDateTime now = plat::Now();
    log.WriteLine(TextLine(UserDateTimeText(now) + ": " + line));
}

bool OpenLogFile(const std::string& path) {
    const std::string name = path.empty() ? DefaultLogName() : path;
    if (LogFile().Open(name)) return true;
    // The failed Open has left the file closed, so this message reaches the queue only.
    LogLine("Error - unable to open logfile (" + name + ")");
    return false;
}

void CloseLogFile() { LogFile().Close(); }
bool IsLogFileOpen() { return LogFile().IsOpen(); }

bool OpenUrlLog(const std::string& folder) {
    std::string path = kUrlLogName;
    // Both "logs" and "logs/" give "logs/oskavel_url.log".
    if (!folder.empty()) path = folder + (folder.back() == '/' ? "" : "/") + path;
    return UrlLog().Open(path);
}

void WriteUrlLog(const std::string& url) {
    // One address per line: a line break inside it must not make a second line.
    std::string line;
    for (char c : url)
        if (c != '\r' && c != '\n') line += c;
    UrlLog().WriteLine(line + "\n");
}

void CloseUrlLog() { UrlLog().Close(); }
bool IsUrlLogOpen() { return UrlLog().IsOpen(); }
