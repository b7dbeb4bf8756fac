#pragma once
// The start and end of a Vantrel program, one for all of them: the window program, the
// command-line copier and the tests that need the whole set-up.
//
// Start, in this order: the event log ("Log.log"), the settings ("Globals.dat", or the
// registry copy), the address of the dial protection page, the file-type tables and then
// the registry's MIME entries, and the shipped pages copied into the program folder's
// "html/" where missing. Stop saves the settings. Messages of either go through the UI
// services, so install those before the start.
//
// One per process; window thread only.
#include "vantrel/engine/store/FileTypes.h"

#include <string>

struct TProgramOptions {
    // The folder of the shipped pages; "": ShippedHtmlFolder().
    std::string ShippedHtml;
    // Where the file-type tables come from; the defaults read the system's lists.
    TFileTypeSources FileTypes;
    // Numbers shown to the user take the decimal separator of the user's locale. The
    // command-line copier shows none and leaves the locale tables of Qt Core untouched.
    bool UserNumberFormat = true;
};

class TProgram {
  public:
    TProgram() = default;
    ~TProgram();  // stops a started program
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    void Start(const TProgramOptions& options = {});
    // Saves the settings and frees the tables; nothing when not started.
    void Stop();
    bool Started() const { return started_; }

    // The installed "html/" pages, or the source tree's when run from the build tree.
    static std::string ShippedHtmlFolder();

  private:
    bool started_ = false;
};
