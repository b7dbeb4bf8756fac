/*
 * Copies the program-wide settings field by field into one value, so later changes to the globals
 * cannot reach it.
 */
#include "vantrel/engine/run/RunSettings.h"

#include "vantrel/engine/store/Settings.h"

TRunSettings RunSettingsFromGlobals() {
    TRunSettings s;
    s.Paralel = Settings::Paralel;
    s.Retries = Settings::Retries;
    s.Notify = Settings::Notify;
    s.DialProtection = Settings::DialProtection;
    s.Worker = HttpThr2::WorkerSettingsFromGlobals();
    return s;
}
