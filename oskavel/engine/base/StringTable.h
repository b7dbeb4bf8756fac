#pragma once
// The program's string table: every numbered text of the crawler, one text per number, and
// the formatting of a numbered text with its arguments.
// Thread rules: any thread; the table never changes.
#include <string>
#include <vector>

// Numbers of the texts the crawl engine uses most.
enum OskavelStringId : unsigned {
    kStrPending = 32825,
    kStrToResume = 32826,
    kStrErrorDownloading = 41457,
    kStrStartingDownload = 41459,
    kStrTimeLimit = 41466,
    kStrUnknownError = 41468,
    kStrStatus = 41470,
    kStrRedirected = 41471,
    kStrTimedOut = 41503,
    kStrErrorSending = 41506,
    kStrTimedOutConnecting = 41507,
    kStrErrorConnecting = 41508,
    kStrRemovedByUser = 41517,
    kStrRetrying = 41519,
    kStrServiceUnavailable = 41525,
    kStrRobotsDenied = 41541,
    kStrDownloading = 41542,
    kStrReadingRobots = 41543,
    kStrInitialisingConnection = 41544,
    kStrThreadEnded = 41545,
    kStrRequesting = 41547,
    kStrReceivedResponse = 41548,
    kStrFileUnchanged = 41550,
    kStrResuming = 41553,
    kStrWaitingBetweenObjects = 41554,
};

// The text of a number; empty for a number the table does not hold.
std::string LoadResString(unsigned id);
// The text of a number with each printf-style field (%s, %d, %ld, %0.2f...) replaced, in
// order, by the next argument as given (already formatted); a field without an argument
// becomes empty. Arguments are never read as formats.
std::string FormatResString(unsigned id, const std::vector<std::string>& args = {});
