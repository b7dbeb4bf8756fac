#pragma once
// A copy opened from disk in an offline Chromium (tests/support/browser/check-copy.js):
// one browser, started once per test process, asked one copy at a time. Reports each file
// the browser could not load from the copy and each request that reached for the
// network, with the page it came from.
#include <QProcess>

#include <string>
#include <vector>

namespace testsupport {

// The exit code of a test process that could not start the browser: ctest's "skipped".
inline constexpr int kBrowserSkipCode = 77;

struct BrowserProblem {
    std::string kind;   // "missing" (not on disk), "network", "outside" (a file outside the copy)
    std::string file;   // below the copy folder; for "network" the address
    std::string page;   // the page it came from, below the copy folder
    std::string error;  // the browser's reason
    bool operator==(const BrowserProblem& o) const {
        return kind == o.kind && file == o.file && page == o.page;
    }
};

struct BrowserReport {
    std::vector<std::string> pages;  // visited, in order, below the copy folder
    std::vector<BrowserProblem> problems;
    // Style sheets a page links that the browser did not apply (kind "unstyled"; file as
    // for "missing", or the address): not loaded, or refused for their type, which from
    // disk the browser takes from the file name's extension.
    std::vector<BrowserProblem> unstyled;
    std::string style;  // the computed style asked for, on the start page
    std::string error;  // the check itself failed
};

// A computed style to read on the start page: the property of the first element the
// selector finds.
struct StyleQuery {
    std::string selector, property;
};

class BrowserCheck {
  public:
    // Starts the browser; Ready() is false with Skip() when Chromium cannot start, or with
    // Error() when the check cannot run at all (no node, playwright-core not installed).
    BrowserCheck();
    ~BrowserCheck();

    bool Ready() const { return ready_; }
    const std::string& Skip() const { return skip_; }
    const std::string& Error() const { return error_; }

    // The pages reached from start (local links, breadth first, up to maxPages).
    BrowserReport Check(const std::string& start, const std::string& copyFolder, int maxPages = 500,
                        const StyleQuery& style = {});

  private:
    bool readLine(std::string& line, int timeoutMs);

    QProcess node_;
    bool ready_ = false;
    std::string skip_, error_;
};

// One problem a line, for test messages.
std::string PrintProblems(const BrowserReport& report);

}  // namespace testsupport
