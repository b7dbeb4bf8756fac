#pragma once
// TReProcess: works on a site's folder after (or instead of) a download. It rebuilds the
// file list from the folder, rewrites every page's links again and looks for links to
// files that are not listed yet. Steps by RunFlags, in this order:
//   1 recover   "Recover.log" pairs, else the folder's ".temp" files
//   4 scan      every file of the folder (not the bookkeeping folder "Vantrel/")
//   2 re-parse  every page rewritten for local browsing (scripts stay as they are, as
//               the download leaves them)
//   8 find new  every page scanned for links that crawl admission takes
// and the file list is saved at the end, also after a cancel.
//
// Window thread only, headless: progress, phase changes and error boxes go to the owner
// (the progress window implements TReProcessOwner; tests record them). The owner's
// progress handler may pump window messages and set Cancel; nothing else may touch the
// site or its file list while a run lasts (the window is modal for that reason).
//
// Pages are rewritten through a fresh temporary file that replaces the page only when
// the rewrite succeeded, so a failure leaves the page's bytes as they were. A ".temp"
// file is taken as a page's content only where the recover or scan step marked the
// entry (FileFlags ffReprocessed); any other ".temp" is left alone. No file outside the
// site folder, or inside its bookkeeping folder, is ever written.
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TReProcess;

// What a re-processing run needs from its window.
class TReProcessOwner {
  public:
    virtual ~TReProcessOwner() = default;
    // Phase changed (OnPhase).
    virtual void ShowPhase(TReProcess& run) = 0;
    // Parse step started or one more page handled (OnProgress); may call SetCancel.
    virtual void ShowProgress(TReProcess& run) = 0;
    // An error box with an OK button.
    virtual void ShowError(const std::string& text) = 0;
};

class TReProcess {
  public:
    using TNotifyEvent = std::function<void(TReProcess* Sender)>;

    // Steps of RunFlags.
    enum : uint8_t { rfRecover = 1, rfReParse = 2, rfScan = 4, rfFindNew = 8 };
    // Phases.
    enum : uint8_t {
        phNone = 0,
        phReadList = 1,
        phRecover = 2,
        phFindFiles = 3,
        phReParse = 4,
        phFindNew = 5,
    };

    // Binds OnPhase and OnProgress to the owner's handlers; owner may be null (headless,
    // error texts then only reach "Strip.log").
    explicit TReProcess(TReProcessOwner* owner);
    ~TReProcess();
    TReProcess(const TReProcess&) = delete;
    TReProcess& operator=(const TReProcess&) = delete;

    // Entry points. Each marks the site busy for the run and not busy at its end, also
    // when an error (saving the file list) passes to the caller.
    void ReParseSite(TSite& site);  // re-parse
    void RepairSite(TSite& site);   // recover, re-parse, find new
    void ImportSite(TSite& site);   // re-parse, scan, find new

    void SetOnProgress(TNotifyEvent e) { OnProgress = std::move(e); }
    void SetOnPhase(TNotifyEvent e) { OnPhase = std::move(e); }
    void SetCancel(bool v) { Cancel = v; }

    // "Reading file list", "Reading recovery information", "Finding files",
    // "Re-Parsing", "Finding new files"; "" for any other phase.
    static const char* PhaseText(uint8_t phase);

    // The address of a file found in the site folder: "" when path is not below
    // siteFolder (letter case ignored); a first-level folder named like a server
    // ("www.x.com", "x.uk") gives "http://" + the rest; anything else lies below
    // remoteFolder (the site's address up to its last "/").
    static std::string PathToURL(const std::string& path, const std::string& siteFolder,
                                 const std::string& remoteFolder);
    // Takes back the counter and new extension that local names of query addresses and
    // of pages of another type carry, and nothing else: "list.asp.7.html" -> "list.asp",
    // "theme.css.2.css" -> "theme.css", "page.asp.html" -> "page.asp", "photo.jpeg.jpg"
    // -> "photo.jpeg"; "page.3.html", "2.0.html", "a.b.html", "about.rst.txt" stay (a
    // name of the server's own). A final ".temp" goes first.
    static std::string StripNameCounter(const std::string& path);

    // One parse step (write: rewrite every page; collect: admit their links).
    void ParseFiles(uint8_t mode);
    // Appends a line to the site's "Strip.log"; errors are ignored.
    void WriteStripLog(const std::string& line);

    int NewFiles = 0;
    TReProcessOwner* Owner = nullptr;
    uint8_t RunFlags = 0;
    TSite* Site = nullptr;
    uint8_t Phase = phNone;
    TNotifyEvent OnPhase;
    int Total = 0;
    int Done = 0;
    TNotifyEvent OnProgress;
    bool Cancel = false;
    std::unique_ptr<TStripParser> Rewriter;
    std::unique_ptr<TFileList> FileList;
    int32_t PrimaryDepthLimit = 0;
    int32_t ServerDepthLimit = 0;
    int32_t OtherDepthLimit = 0;
    // Where "protected.html" is copied from when the site has none; "": the program's.
    std::string HtmlFolder;

  private:
    void Run(TSite& site, uint8_t flags);
    void SetPhase(uint8_t phase);
    void FireProgress();
    void ReadRecoverLog(const std::string& path);
    // After a repair that booked a copy: the site offers Update (and takes it when it
    // would strip anew), with the copy's start page.
    void OfferUpdate(TSite& site);
    void ScanFolder(bool tempOnly);
    void ParseEntry(int index, uint8_t mode);
    void MoveMarkedFile(int index);
    void AddFoundLink(const std::string& url, const std::string& localUrl, int refIndex, bool isHref,
                      bool framed = false);
    void LookupLocalFile(const std::string& url, std::string& local, bool& downloaded);
    // A relative link of an earlier copy that names path: a listed file, or a file of the
    // folder the list does not know.
    void LookupCopyFile(const std::string& path, std::string& local, bool& downloaded);
    // The name a downloaded entry's file has, or is about to have.
    std::string LocalNameOf(const TFileData* r);
    // The old file the copy holds for an entry that is not downloaded (a page the server
    // no longer has), or "".
    std::string HeldFileOf(int index) const;

    // Whether path may be written by this run: a file below the site folder, outside
    // its bookkeeping folder, also after links are followed.
    bool IsSiteFile(const std::string& path) const;
    // The name a marked entry's content ends with.
    std::string TargetName(int index);
    void SetMarked(TFileData* e, bool on);
    std::string SiteFolder() const;
    std::string WorkFolder() const;

    // Whether an entry's file is named by its received type, as the download names it:
    // one of the stored list or of the recover log, not one found in the folder.
    bool NamedByType(int index) const { return index < loadedCount_ || fromDownload_.count(index) > 0; }

    int loadedCount_ = 0;         // entries from the stored list; later ones were made by this run
    std::set<int> fromDownload_;  // entries this run took from the recover log
    bool stripLogStarted_ = false;
};
