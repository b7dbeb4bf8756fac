#pragma once
// TLog: the program's event log. Every line goes to a text file (CR LF line ends); while
// the "Event Log" window is shown, the line also reaches its memo. The window itself lives
// in vantrel/ui (TLogForm) and hears of each line through OnLine, so the engine stays
// headless.
//
// The first line an instance writes creates its file anew (an old file is truncated);
// later lines append. With CloseEachLine (the default) the file is closed after every line,
// so the log is complete on disk at any moment and can be read while the program runs.
//
// Window thread only.
#include <functional>
#include <string>

class TLog {
  public:
    TLog();
    explicit TLog(const std::string& fileName);
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Writes one line. Never throws: a line that cannot be written to the file is lost
    // for the file only; it still reaches the window.
    void Add(const std::string& line) noexcept;

    // The file is opened on the next write. Naming another file closes the one that is
    // open; the new one is appended to once this instance has written a line, and
    // created anew otherwise. For tests: the program's own log is named once, by GlobalLog().
    void SetFileName(const std::string& path);
    void SetCloseEachLine(bool value);

    const std::string& FileName() const { return fileName_; }
    bool Opened() const { return fd_ >= 0; }
    bool Started() const { return started_; }
    bool CloseEachLine() const { return closeEachLine_; }

    // Called with every line after the file step; the window appends it to its memo
    // while it is visible. An exception thrown here is swallowed.
    std::function<void(const std::string& line)> OnLine;

  private:
    void CloseFile() noexcept;

    int fd_ = -1;
    bool started_ = false;
    bool closeEachLine_ = true;
    std::string fileName_;
};

// The global event log: "Log.log" in Vantrel's program folder. Created on first use
// (the program's start-up calls it before the settings are read); ResetGlobalLog frees it
// so that tests can start from a fresh instance.
TLog& GlobalLog();
void ResetGlobalLog();

// A log line with every control character (C0 and DEL) replaced by '?': text from a
// server (a reason phrase, a type, an address) must not start a line of its own.
std::string LogSafe(std::string line);
