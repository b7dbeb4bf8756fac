#pragma once
// The records a site keeps in its bookkeeping folder (site folder + "Vantrel/"), shared by
// the site download and re-processing:
//   "Strip.log"      the log of the last run (a continued run appends to it)
//   "Recover.log"    address and local name of every file fetched since the file list
//                    was last saved, two lines each (the address line may carry what
//                    the reply said after tabs: its type, date, length, status code
//                    and reason); replayed by a continued run and by
//                    the repair, deleted once a list holding them is on disk
//   "FileList.cfg"   the file list, saved at the end and now and then while a run goes on
//   "StripList.dat"  the run history (start time, action; newest first), its previous
//                    version beside it as "StripList.$$$"
// Window thread only.
#include "platform/core/Paths.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <string>
#include <vector>

// What a reply said about a fetched file, as the file list books it.
struct TRecoveredReply {
    std::string Type;        // Content-Type; "" = not told
    double Date = 0;         // Last-Modified (day count); 0 = none
    int32_t Size = -1;       // Content-Length; -1 = not told
    int32_t StatusCode = 0;  // 0 = not told
    std::string Reason;
};

// The (address, destination) pairs of a "Recover.log"; pairs with an empty line are
// left out. Empty when the file cannot be read. The address line carries the reply's
// fields after tabs (an address holds no tab): type, date, length, code, reason. Logs of
// older runs have the type alone or nothing; a field that is missing or does not read
// keeps its "not told" value.
struct TRecoverPair : TRecoveredReply {
    std::string Address, Destination;
};
std::vector<TRecoverPair> ReadRecoverPairs(const std::string& path);
// The type of a recovered file whose pair does not carry it: a query name ends in
// ".html" whatever it holds, so its type is that of the name before the query; other
// pages are "text/html", anything else "" (unknown).
std::string RecoveredType(const std::string& address, const std::string& destination);
// Books on e what a recover pair tells of the reply (date, length, status); what it does
// not tell stays as it is. The type is the caller's (it may have to be guessed).
void RestoreReply(TFileData& e, const TRecoveredReply& reply);

// Whether a file name is one that a whole-file write gives its new content before the
// rename ("page.html.tmp3870-998193"), and pid the process that wrote it.
bool IsPendingWriteName(const std::string& name, long* pid = nullptr);
// Removes below siteFolder (links to folders not followed) every such file of a process
// that is gone: a run killed while writing leaves them, and nothing else ever takes
// them away. Returns how many went; errors pass over the file.
int RemoveLeftoverWrites(const std::string& siteFolder);

// A file that lines are appended to, kept open from one line to the next: each line is
// one write to an O_APPEND descriptor, on disk in order as surely as with an open and a
// close for every line. A file that lost its name since (removed, or its folder removed)
// is opened again by name. A copy opens a descriptor of its own.
class TAppendFile {
  public:
    TAppendFile() = default;
    TAppendFile(const TAppendFile&) {}
    TAppendFile& operator=(const TAppendFile&) {
        Close();
        return *this;
    }
    ~TAppendFile() { Close(); }
    // Appends text to path, making folder when the open finds it missing (a folder that
    // cannot be made fails here when mustMake, else at the open). Throws EInOutError.
    void Append(const std::string& folder, const std::string& path, const std::string& text, bool mustMake);
    void Close() noexcept;

  private:
    int Fd = -1;
    std::string Path;
};

class TSiteRecords {
  public:
    TSiteRecords() = default;
    explicit TSiteRecords(const std::string& siteFolder) { SetSiteFolder(siteFolder); }
    void SetSiteFolder(const std::string& siteFolder);

    // site folder + "Vantrel/"; "" without a site folder.
    const std::string& Folder() const { return Book; }
    std::string StripLogPath() const { return Book + "Strip.log"; }
    std::string RecoverLogPath() const { return Book + "Recover.log"; }
    std::string FileListPath() const { return Book + "FileList.cfg"; }
    std::string ProtectedPagePath() const { return Book + "protected.html"; }

    // Only a site in a local folder ("/...", not a network share "//server/...") has a
    // run log: a log line must never wait on the network.
    bool HasLog() const { return LogAllowed; }
    // One line (with "\r\n") to "Strip.log", making the folder when it is missing.
    // Throws EInOutError; without HasLog nothing is written and false is returned.
    bool AppendLog(const std::string& line) const;
    // Two lines to "Recover.log", making the folder when it is missing; throws EInOutError.
    // What the reply said follows the address after tabs.
    // Fields not told are left out at the end of the line, so a line reads as older
    // runs wrote it where that says all.
    void AppendRecover(const std::string& address, const std::string& destination,
                       const TRecoveredReply& reply) const;
    // The two lines AppendRecover writes, for a writer with a file of its own.
    static std::string RecoverPairText(const std::string& address, const std::string& destination,
                                       const TRecoveredReply& reply);
    void AppendRecover(const std::string& address, const std::string& destination,
                       const std::string& type = std::string()) const {
        TRecoveredReply r;
        r.Type = type;
        AppendRecover(address, destination, r);
    }
    std::vector<TRecoverPair> RecoverPairs() const { return ReadRecoverPairs(RecoverLogPath()); }
    // Adds the run to the history: its start time (day count) and action. A strip starts
    // the history over; the previous version is kept as "StripList.$$$". Throws EInOutError.
    // Returns the history's new text. With later, the new "StripList.dat" is left written
    // to its temporary name in *later, for the caller to commit with files of its own.
    std::string WriteStripList(double startTime, TSiteAction action,
                               plat::TPendingFile* later = nullptr) const;

  private:
    std::string Book;
    bool LogAllowed = false;
    mutable TAppendFile LogFile, RecoverFile;
};

// When a running download saves its file list, so that a killed run loses little: after
// files booked files (0 or less: never while it runs) and not sooner than seconds after
// the last save.
struct TCheckpointClock {
    int Booked = 0;       // files booked since the last save
    double LastSave = 0;  // day count

    // Counts one booked file; true when a save is due now.
    bool Due(int files, double seconds, double now);
    void Saved(double now) {
        Booked = 0;
        LastSave = now;
    }
};
