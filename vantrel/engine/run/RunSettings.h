#pragma once
// The settings one site download works with, taken from the program's settings once when
// the run starts. The run, its workers and its page parsers read these and never the
// globals: the options dialog may change the globals while a run pumps messages, and a
// parse thread must not read what the window thread writes. A change made meanwhile holds
// from the next run on.
#include "vantrel/engine/net/HttpThr2.h"
#include "vantrel/engine/store/Site.h"

struct TRunSettings {
    int Paralel = 0;      // workers; fixed when the download is made
    int Retries = 0;      // attempts of a file that may be retried
    bool Notify = false;  // the desktop is told of created and deleted files
    TDialProtection DialProtection = TDialProtection::None;
    HttpThr2::TWorkerSettings Worker;  // time-out, proxy, agent
};

// The settings as the program's settings give them now (window thread).
TRunSettings RunSettingsFromGlobals();
