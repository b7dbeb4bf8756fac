#pragma once
// Byte counts and durations as short texts for filter descriptions, the status bar, the
// details view and the end-of-crawl summary: "1.5Kb", "146Kb", "0.6Mb", "1h 2m", "0.5s".
// Written with "." whatever the process locale.
// Thread rules: one object per thread; the returned text lives until the next call.
#include <string>

class CSizeText {
  public:
    virtual ~CSizeText() = default;

    // bytes > 536,870,911: "%0.1fGb"; > 524,287: "%0.1fMb"; > 101,277: whole "%dKb";
    // > 1,023: "%0.1fKb"; else whole "%ldb".
    const std::string& FormatSize(double bytes);
    // Whole parts are cut, not rounded: "%ddy %dhr", "%dh %dm", "%dm %ds", "%lds" above one
    // second, else "%0.1fs".
    const std::string& FormatDuration(double seconds);

  private:
    std::string text_;
};
