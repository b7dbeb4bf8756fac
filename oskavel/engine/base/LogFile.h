#pragma once
// Every message of the crawl goes through LogLine: it is queued for the log bar and, while a
// log file is open, appended to it as "<local date> <local time>: <text>" + CR LF.
// Information lines are dropped while the information switch is off.
//
// The URL log "oskavel_url.log" (opened only by the "logurls" switch) gets one newly found
// address per line.
//
// Thread rules: any thread. The queue has its own lock; each file line is written whole
// under the file's lock, so lines of different threads never mix.
#include <deque>
#include <mutex>
#include <string>

// A queue of lines under its own lock: producers append, one consumer takes.
class CLockedStringList {
  public:
    void Add(const std::string& text);
    // The first line (a copy), removed when remove is set; "" when the list is empty.
    std::string Take(bool remove);
    int GetCount() const;
    void RemoveAll();

  private:
    mutable std::recursive_mutex lock_;
    std::deque<std::string> lines_;
};

inline constexpr const char* kUrlLogName = "oskavel_url.log";

// The lines waiting for the log bar.
CLockedStringList& LogLineQueue();

void LogLine(const std::string& text, bool information = false);
// Whether information lines are kept (option 0x2).
void SetLogInformationLines(bool keep);
bool LogInformationLines();

// path "": the application's name + ".log" in the current folder. An open log file is closed
// first. Existing content is kept; lines are appended. When the file cannot be opened,
// "Error - unable to open logfile (<name>)" goes to the log bar only and the result is false.
bool OpenLogFile(const std::string& path);
// Flushes and closes the log file when it is open.
void CloseLogFile();
bool IsLogFileOpen();

// The URL log in folder ("" = the current folder), appended to.
bool OpenUrlLog(const std::string& folder = {});
void WriteUrlLog(const std::string& url);
void CloseUrlLog();
bool IsUrlLogOpen();
