#pragma once
// TActiveList: the reference numbers of the sites that were running, read from the
// program folder's "active.dat" (one whole number a line, ended by -1). Only read: nothing
// writes the file or uses the list. A malformed file is logged, never shown.
//
// Window thread only.
#include "vantrel/engine/base/IntegerList.h"

#include <string>

class TActiveList : public TIntegerList {
  public:
    // Reads "active.dat" of the folder ("" the program folder) when it exists.
    void Load(const std::string& folder = {});
    // True when the file is well-formed: its last number is -1, or it is empty. A line
    // that is no whole number ends the reading (the numbers before it stay). Throws
    // EInOutError when the file cannot be read.
    bool LoadFromFile(const std::string& fileName);
};

// The paused-sites window is never opened; all it does is read the active list at start.
struct TPausedSites {
    static constexpr int kHelpContext = 1230;
    explicit TPausedSites(const std::string& folder = {}) { ActiveList.Load(folder); }
    TActiveList ActiveList;
};
