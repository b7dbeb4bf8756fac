#include "vantrel/engine/run/ReProcess.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/run/PagePass.h"
#include "vantrel/engine/run/SiteRecords.h"
#include "vantrel/engine/store/FileTypes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempSuffix = ".temp";

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && LowerCase(s.substr(s.size() - suffix.size())) == suffix;
}

// Moves from to to only when to does not exist yet.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    DeleteFileNotify(from);
    return true;
}

// Whether a ".temp" found beside a page holds the page's content still to be placed: a
// fetch or a move-aside that was cut short leaves it newer than the page, or the page
// missing. One older than its page is a leftover and must not replace the page.
bool TempIsCurrent(const std::string& page, const std::string& temp) {
    struct stat p, t;
    if (::stat(page.c_str(), &p) != 0) return true;
    if (::stat(temp.c_str(), &t) != 0) return false;
    if (t.st_mtim.tv_sec != p.st_mtim.tv_sec) return t.st_mtim.tv_sec > p.st_mtim.tv_sec;
    return t.st_mtim.tv_nsec >= p.st_mtim.tv_nsec;
}

// An absolute local folder ("/..." here, a drive path in older stored data).
bool IsLocalFolder(const std::string& folder) {
    return (!folder.empty() && folder[0] == '/') || (folder.size() > 2 && folder[1] == ':');
}

int32_t ClampSize(int64_t size) {
    if (size < 0) return -1;
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// The site's address up to and with its last "/"; a bare server address gets its "/".
std::string RemoteFolderOf(const std::string& url) {
    size_t scheme = url.find("://");
    size_t pathStart = scheme == std::string::npos ? 0 : scheme + 3;
    size_t slash = url.rfind('/');
    if (slash == std::string::npos || slash < pathStart) return url + "/";
    return url.substr(0, slash + 1);
}

bool IsServerFolderExtension(const std::string& ext) {
    static const char* const domains[] = {".com", ".org", ".net", ".edu", ".gov", ".int", ".mil"};
    if (ext.size() == 3) return true;
    for (const char* d : domains)
        if (ext == d) return true;
    return false;
}

// A file's path relative to base when it lies inside it after every link is followed.
bool LiesInside(const fs::path& file, const fs::path& base) {
    auto f = file.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++f) {
        if (b->empty()) continue;  // the trailing "/" of a folder
        if (f == file.end() || *f != *b) return false;
    }
    return f != file.end();
}

}  // namespace

TReProcess::TReProcess(TReProcessOwner* owner) : Owner(owner) {
    if (owner) {
        OnPhase = [owner](TReProcess* s) { owner->ShowPhase(*s); };
        OnProgress = [owner](TReProcess* s) { owner->ShowProgress(*s); };
    }
}

TReProcess::~TReProcess() = default;

void TReProcess::ReParseSite(TSite& site) { Run(site, rfReParse); }
void TReProcess::RepairSite(TSite& site) { Run(site, rfRecover | rfReParse | rfFindNew); }
void TReProcess::ImportSite(TSite& site) { Run(site, rfReParse | rfScan | rfFindNew); }

const char* TReProcess::PhaseText(uint8_t phase) {
    switch (phase) {
    case phReadList: return "Reading file list";
    case phRecover: return "Reading recovery information";
    case phFindFiles: return "Finding files";
    case phReParse: return "Re-Parsing";
    case phFindNew: return "Finding new files";
    default: return "";
    }
}

std::string TReProcess::PathToURL(const std::string& path, const std::string& siteFolder,
                                  const std::string& remoteFolder) {
    const std::string folder = AddFolderBackslash(siteFolder);
    if (!StartsWithNoCase(path, folder)) return {};
    const std::string rest = path.substr(folder.size());
    // Only a folder can stand for another server: a top-level "app.js" is a file of
    // this site, not the server "app.js".
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        const std::string segment = rest.substr(0, slash);
        size_t dot = segment.rfind('.');
        if (dot != std::string::npos && IsServerFolderExtension(LowerCase(segment.substr(dot))))
            return "http://" + rest;
    }
    return remoteFolder + rest;
}

std::string TReProcess::StripNameCounter(const std::string& path) {
    std::string p = path;
    if (EndsWithNoCase(p, kTempSuffix)) p.resize(p.size() - 5);
    const size_t slash = p.rfind('/');
    const size_t segment = slash == std::string::npos ? 0 : slash + 1;
    const size_t last = p.rfind('.');
    if (last == std::string::npos || last <= segment) return p;
    const std::string ext = LowerCase(p.substr(last));
    const size_t prev = p.rfind('.', last - 1);
    if (prev == std::string::npos || prev <= segment) return p;
    // Only what admission and the final name add is taken back: a genuine name with two
    // dots ("collections.abc.html", "2.0.html", "about.rst.txt") is the server's own.
    const std::string middle = p.substr(prev + 1, last - prev - 1);
    const std::string before = p.substr(0, prev);
    bool counter = !middle.empty();
    for (char c : middle)
        if (c < '0' || c > '9') counter = false;
    if (counter) {
        // "<name>.<count>.html" of a query address, the ".html" maybe turned into the
        // type's own extension: after a name with an extension of its own that says so.
        const size_t ownDot = before.rfind('.');
        const std::string ownExt = ownDot == std::string::npos || ownDot <= segment
                                       ? std::string()
                                       : LowerCase(before.substr(ownDot));
        if (!ownExt.empty()) {
            const std::string typeExt =
                UFileTypes::MimeTable().ExtensionOf(UFileTypes::FileTypeTable().MimeTypeOf(ownExt));
            if (ext == ".html" || ext == ownExt || (!typeExt.empty() && ext == "." + typeExt)) return before;
        }
        // After a name without extension the name without the counter would be a folder's
        // address ("page" is "page/"): the file keeps the address of its own name.
        return p;
    }
    // "<name>.asp.html", "photo.jpeg.jpg": the extension a received type adds.
    const std::string inner = "." + LowerCase(middle);
    static const char* const serverPages[] = {".asp",   ".aspx",  ".php",  ".php3", ".php4", ".php5",
                                              ".phtml", ".jsp",   ".jspx", ".cgi",  ".pl",   ".cfm",
                                              ".shtml", ".dhtml", ".shm",  ".do",   ".xhtml"};
    if (ext == ".html")
        for (const char* page : serverPages)
            if (inner == page) return p.substr(0, last);
    const std::string innerType = UFileTypes::FileTypeTable().MimeTypeOf(inner);
    if (innerType.rfind("image/", 0) == 0)
        for (const char* t : {"image/jpeg", "image/gif"}) {
            const std::string e = UFileTypes::MimeTable().ExtensionOf(t);
            if (!e.empty() && ext == "." + e && inner != ext) return p.substr(0, last);
        }
    return p;
}

std::string TReProcess::SiteFolder() const { return AddFolderBackslash(Site->Folder); }
std::string TReProcess::WorkFolder() const { return TSiteRecords(SiteFolder()).Folder(); }

void TReProcess::SetPhase(uint8_t phase) {
    if (phase <= Phase) return;
    Phase = phase;
    if (OnPhase) OnPhase(this);
}

void TReProcess::FireProgress() {
    if (OnProgress) OnProgress(this);
}

void TReProcess::WriteStripLog(const std::string& line) {
    if (!Site) return;
    try {
        TSiteRecords(SiteFolder()).AppendLog(line);
    } catch (...) {
    }
}

bool TReProcess::IsSiteFile(const std::string& path) const {
    const std::string folder = SiteFolder();
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    const std::string rest = path.substr(folder.size());
    size_t start = 0;
    bool firstSegment = true;
    for (;;) {
        size_t slash = rest.find('/', start);
        std::string seg = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg.empty() || seg == "." || seg == "..") return false;
        if (firstSegment && slash != std::string::npos && LowerCase(seg) == "vantrel") return false;
        firstSegment = false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A folder of the site may be a link to elsewhere: judge where the file really goes.
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder.substr(0, folder.size() - 1), ec);
    if (ec) return false;
    fs::path parent = fs::weakly_canonical(fs::path(path).parent_path(), ec);
    if (ec) return false;
    fs::path real = parent / fs::path(path).filename();
    if (!LiesInside(real, base)) return false;
    fs::path relative = real.lexically_relative(base);
    auto first = relative.begin();
    return std::next(first) == relative.end() || LowerCase(first->string()) != "vantrel";
}

void TReProcess::SetMarked(TFileData* e, bool on) {
    if (on)
        e->FileFlags |= ffReprocessed;
    else
        e->FileFlags &= static_cast<uint8_t>(~ffReprocessed);
}

std::string TReProcess::TargetName(int index) {
    TFileData* e = FileList->GetEntry(index);
    // Entries made from the folder are named by the file found; only a downloaded entry
    // has a received type that may give it a new extension.
    if (!NamedByType(index)) return e->Destination;
    TFileData copy = *e;
    std::string name = FinalLocalName(&copy);
    if (name.empty() || !IsSiteFile(name)) return e->Destination;
    return name;
}

void TReProcess::Run(TSite& site, uint8_t flags) {
    const std::string& folder = site.Folder;
    // A run over "/" or a relative folder would rewrite files far outside any site.
    if (!IsLocalFolder(folder) || AddFolderBackslash(folder) == "/")
        throw std::runtime_error("The site has no usable local folder: \"" + folder + "\"");

    struct Busy {
        TReProcess& r;
        TSite& s;
        Busy(TReProcess& run, TSite& site) : r(run), s(site) { s.SetActive(true); }
        ~Busy() {
            r.Rewriter.reset();
            r.FileList.reset();
            try {
                s.SetActive(false);
            } catch (...) {
                // A change handler's error must not hide the run's own outcome.
            }
        }
    } busy(*this, site);

    // The address is completed as a download completes it ("h/x.html" is
    // "http://h/x.html"): what the pages' links are read against must be a web address.
    const std::string url = NormalizeUrl(site.URL, false);
    if (url != site.URL) site.SetURL(url);
    Site = &site;
    RunFlags = flags;
    Cancel = false;
    NewFiles = 0;
    Phase = phNone;
    Total = Done = 0;
    stripLogStarted_ = false;

    const TSiteRecords records(SiteFolder());
    const std::string cfg = records.FileListPath();
    const std::string recoverLog = records.RecoverLogPath();
    SetPhase(phReadList);
    FileList = std::make_unique<TFileList>();
    try {
        FileList->LoadFromFile(cfg);
    } catch (const std::exception&) {
        // What could be read stays; the damaged file was kept aside by the list.
    }
    // A copy that moved still names the folder it was made in.
    FileList->RebaseDestinations(SiteFolder());
    loadedCount_ = FileList->Count();
    fromDownload_.clear();

    bool recovered = false;
    if (flags & rfRecover) {
        // What a killed run was writing when it died is no file of the site.
        RemoveLeftoverWrites(SiteFolder());
        if (plat::FileExists(recoverLog)) {
            SetPhase(phRecover);
            ReadRecoverLog(recoverLog);
            recovered = true;
        } else {
            ScanFolder(true);
        }
    }
    if (flags & rfScan) ScanFolder(false);
    if (flags & rfReParse) ParseFiles(TStripParser::ModeWrite);
    if (flags & rfFindNew) ParseFiles(TStripParser::ModeCollect);

    ForceDirectoriesNotify(WorkFolder());
    FileList->SaveToFile(cfg);
    // The recovery pairs go only once the list that holds what they told is on disk.
    if (recovered) DeleteFileNotify(recoverLog);
    if (flags & rfRecover) OfferUpdate(site);
}

void TReProcess::OfferUpdate(TSite& site) {
    // A site whose first strip died never got the update its copy now allows; the
    // repair's message tells the user to use it.
    if (site.Actions & ActionBit(TSiteAction::Update)) return;
    const std::string root = FileList->GetRootFile();
    if (root.empty()) return;
    site.SetActions(site.Actions | ActionBit(TSiteAction::Strip) | ActionBit(TSiteAction::Update) |
                    ActionBit(TSiteAction::None));
    if (site.Action == TSiteAction::Strip) site.SetAction(TSiteAction::Update);
    if (site.RootFile.empty() || !plat::FileExists(site.RootFile)) site.SetRootFile(root);
}

void TReProcess::ReadRecoverLog(const std::string& path) {
    for (const TRecoverPair& pair : ReadRecoverPairs(path)) {
        try {
            const std::string& address = pair.Address;
            const std::string& local = pair.Destination;
            const std::string temp = local + kTempSuffix;
            if (!IsSiteFile(local)) continue;
            struct stat st;
            const bool waiting = ::stat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            int idx = FileList->IndexOfDestination(local);
            if (idx >= 0) {
                if (waiting) SetMarked(FileList->GetEntry(idx), true);
                continue;
            }
            if (FileList->IndexOfURL(AddressKey(address)) >= 0) continue;
            // The pair's entry as the download booked it: a query name was given its
            // counter and ".html" by the admission, and the reply's type names the file.
            TFileData probe;
            probe.Destination = local;
            probe.FileFlags = HasQuery(address) ? ffNewExtension : 0;
            probe.FileType = !pair.Type.empty() ? pair.Type : RecoveredType(address, local);
            if (probe.FileType.empty())
                probe.FileType = UFileTypes::FileTypeTable().MimeTypeOf(PathExtension(local));
            TFileData named = probe;
            const std::string final = FinalLocalName(&named);
            // A pass cut short may have given the file its final name already.
            struct stat fst;
            const bool placed =
                !waiting && IsSiteFile(final) && ::stat(final.c_str(), &fst) == 0 && S_ISREG(fst.st_mode);
            if (!waiting && !placed) continue;
            int n = FileList->Add(AddressKey(address), placed ? final : local, 0, 0, 0, -1, 0);
            TFileData* e = FileList->GetEntry(n);
            e->Status = TFileStatus::Success;
            e->FileDate = plat::UnixToLocalDateTime(waiting ? st.st_mtime : fst.st_mtime);
            e->FileSize = ClampSize(waiting ? st.st_size : fst.st_size);
            e->FileType = probe.FileType;
            RestoreReply(*e, pair);
            e->HasFile = true;
            e->FileFlags = placed ? named.FileFlags : probe.FileFlags | ffReprocessed;
            fromDownload_.insert(n);
        } catch (const std::exception&) {
            // A pair that cannot be taken is passed over.
        }
    }
}

void TReProcess::ScanFolder(bool tempOnly) {
    SetPhase(phFindFiles);
    const std::string folder = SiteFolder();
    const std::string remote = RemoteFolderOf(Site->URL);
    TDirSearchEx ds;
    ds.SetPath(folder);
    ds.SetRecursive(true);
    ds.SetAttrMask(faReadOnly | faHidden | faSysFile | faArchive);
    ds.SetMask(tempOnly ? "*.temp" : "*.*");
    // A folder no list describes: its start page comes first, as in a list a run makes,
    // for the list's first entry is the copy's start page and where an update begins.
    if (!tempOnly && FileList->Count() == 0) {
        std::string start = UrlToLocalFile(Site->URL, folder, remote);
        if (!start.empty() && start.back() == '/') start += "index.html";
        struct stat st;
        if (IsSiteFile(start) && ::stat(start.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            int n = FileList->Add(AddressKey(Site->URL), start, 0, 0, 0, -1, 0);
            TFileData* e = FileList->GetEntry(n);
            e->Status = TFileStatus::Success;
            e->FileDate = plat::UnixToLocalDateTime(st.st_mtime);
            e->FileSize = ClampSize(st.st_size);
            e->FileType = UFileTypes::FileTypeTable().MimeTypeOf(PathExtension(start));
            e->HasFile = true;
        }
    }
    while (ds.Next()) {
        const std::string& current = ds.CurrentFolder();
        // The site's own records are not site files.
        if (StartsWithNoCase(current, folder + "vantrel/")) continue;
        // Content a write had not finished is no file of the site.
        if (IsPendingWriteName(ds.GetFileName())) continue;
        try {
            const std::string full = current + ds.GetFileName();
            const bool isTemp = EndsWithNoCase(full, kTempSuffix);
            const std::string local = isTemp ? full.substr(0, full.size() - 5) : full;
            // A folder's page kept under both names is one page: the "index.html" is listed,
            // and its "index.htm" twin is rewritten with it.
            const std::string twin = IndexTwinName(local);
            if (!twin.empty() && !EndsWithNoCase(local, "l") && plat::FileExists(twin)) continue;
            // Only a current ".temp" says the entry's content still waits there; finding
            // the file itself says nothing new.
            const bool waiting = isTemp && TempIsCurrent(local, full);
            int idx = FileList->IndexOfDestination(local);
            if (idx >= 0) {
                if (waiting) SetMarked(FileList->GetEntry(idx), true);
            } else if (!isTemp || waiting) {
                std::string url = PathToURL(StripNameCounter(full), folder, remote);
                // A name read as a counter name whose address another file holds is a
                // file of its own: it keeps the address its name gives.
                if (!url.empty() && FileList->IndexOfURL(AddressKey(url)) >= 0)
                    url = PathToURL(local, folder, remote);
                if (!url.empty()) {
                    int n = FileList->Add(AddressKey(url), local, 0, 0, 0, -1, 0);
                    TFileData* e = FileList->GetEntry(n);
                    e->Status = TFileStatus::Success;
                    e->FileDate = ds.LastWriteTime();
                    e->FileSize = ClampSize(ds.Size());
                    e->FileType = UFileTypes::FileTypeTable().MimeTypeOf(PathExtension(local));
                    e->HasFile = true;
                    e->FileFlags = waiting ? ffReprocessed : 0;
                }
            }
        } catch (const std::exception&) {
            // A file that cannot be listed (its address is listed already) is passed over.
        }
        if (Cancel) break;
    }
}

void TReProcess::ParseFiles(uint8_t mode) {
    const bool write = mode == TStripParser::ModeWrite;
    SetPhase(write ? phReParse : phFindNew);
    if (!write) {
        NewFiles = 0;
        PrimaryDepthLimit = Site->PrimaryDepth < 0 ? INT32_MAX : Site->PrimaryDepth;
        ServerDepthLimit = Site->ServerDepth < 0 ? 0 : Site->ServerDepth;
        OtherDepthLimit = Site->OtherDepth < 0 ? INT32_MAX : Site->OtherDepth;
    }
    const int count = FileList->Count();
    Total = 0;
    // A page is rewritten when the download would rewrite it: its file is the entry's
    // copy. A failed entry's old file is left as the last pass that had its copy wrote it.
    // Content still in its ".temp" is a page by the name it is to get: a style sheet
    // named with a query waits as ".html" but is placed, not rewritten.
    std::vector<bool> pages(size_t(count), false);
    for (int i = 0; i < count; ++i) {
        const TFileData* e = FileList->GetEntry(i);
        const bool marked = e->FileFlags & ffReprocessed;
        pages[size_t(i)] =
            (IsDownloaded(e->Status) || marked) && IsPageExtension(marked ? TargetName(i) : e->Destination);
        if (pages[size_t(i)]) ++Total;
    }
    auto isPage = [&pages](int i) { return pages[size_t(i)]; };
    Done = 0;

    Rewriter = std::make_unique<TStripParser>();
    Rewriter->OnFoundLink = [this](TStripParser* sender, const std::string& url, const std::string& local,
                                   int ref, bool isHref) {
        AddFoundLink(url, local, ref, isHref, sender->LinkInFrame);
    };
    Rewriter->OnCheckLink = [this](TStripParser*, const std::string& url, std::string& local,
                                   bool& downloaded) { LookupLocalFile(url, local, downloaded); };
    Rewriter->OnCheckLocalFile = [this](TStripParser*, const std::string& path, std::string& local,
                                        bool& downloaded) { LookupCopyFile(path, local, downloaded); };
    Rewriter->SetRemoteRoot(RemoteFolderOf(Site->URL));
    Rewriter->SetLocalRoot(LocalFileAddress(SiteFolder()));
    const std::string work = WorkFolder();
    const std::string protectedPage = TSiteRecords(SiteFolder()).ProtectedPagePath();
    Rewriter->SetProtectedPage(protectedPage);
    InstallProtectedPage(work, HtmlFolder.empty() ? ProgramHtmlFolder() : HtmlFolder);

    // One log per run: the find-new step must not wipe the re-parse step's errors.
    if (!stripLogStarted_) {
        DeleteFileNotify(TSiteRecords(SiteFolder()).StripLogPath());
        stripLogStarted_ = true;
    }
    WriteStripLog("Reparse");

    FireProgress();
    // Files other than pages that still wait in their ".temp" take their names first:
    // a page rewritten earlier links them under those names, and its links are looked up
    // by them.
    for (int i = 0; i < count; ++i) {
        if (!isPage(i) && (FileList->GetEntry(i)->FileFlags & ffReprocessed)) MoveMarkedFile(i);
    }
    // Pages only, as the download rewrites them: a script is left as the server sent it
    // (its strings are no links of the copy).
    for (int i = 0; i < count; ++i) {
        if (!isPage(i)) continue;
        ParseEntry(i, mode);
        ++Done;
        FireProgress();
        if (Cancel) break;
    }
    Rewriter.reset();

    if (!write && NewFiles > 0) FileList->SaveToFile(TSiteRecords(SiteFolder()).FileListPath());
}

void TReProcess::ParseEntry(int index, uint8_t mode) {
    const bool write = mode == TStripParser::ModeWrite;
    TFileData* e = FileList->GetEntry(index);
    const std::string path = e->Destination;
    const bool marked = e->FileFlags & ffReprocessed;
    const std::string input = marked ? path + kTempSuffix : path;
    if (!plat::FileExists(input)) return;
    if (!IsSiteFile(path)) {
        WriteStripLog("Not a file of the site, left alone: " + path);
        return;
    }
    WriteStripLog("File: " + path);
    // A marked entry's content goes to the name the download would have given it.
    const std::string output = marked && write ? TargetName(index) : path;
    try {
        // The rewriter writes its copy to a fresh temporary file and renames it over the
        // output only when it is complete, so the page itself can be the input. Links
        // found anew are this page's: their depth and referrer follow from its entry.
        Rewriter->ParsePage(mode, input, output, e->URL, write ? 0 : index);
        if (write && marked) {
            DeleteFileNotify(input);
            e = FileList->GetEntry(index);
            if (output != path) {
                TFileData copy = *e;
                FinalLocalName(&copy);
                e->FileFlags = copy.FileFlags;
                FileList->SetDestination(index, output);
            }
            SetMarked(e, false);
        }
        // A twin left by the download is rewritten in place, unless it is a page of the
        // list of its own (it has its turn then). A page placed here from its ".temp", or
        // one whose twin a killed pass had not written yet, gets the twin the download's
        // pass would have written: a copy of it.
        const std::string twin = write ? IndexTwinName(output) : std::string();
        if (!twin.empty() && IsSiteFile(twin) && FileList->IndexOfDestination(twin) < 0) {
            if (marked || !plat::FileExists(twin))
                WriteIndexTwin(output);
            else
                Rewriter->ParsePage(TStripParser::ModeWrite, twin, twin, twin, 0);
        }
    } catch (const std::exception& ex) {
        const std::string text = path + " " + ex.what();
        if (Owner) Owner->ShowError("Error parsing file: " + text);
        WriteStripLog("Parse error: " + text);
        e = FileList->GetEntry(index);
        // Content that waited in ".temp" and has no page yet becomes the page as it is.
        if (marked && plat::FileExists(input) && MoveNoReplace(input, path)) SetMarked(e, false);
    }
}

void TReProcess::MoveMarkedFile(int index) {
    TFileData* e = FileList->GetEntry(index);
    const std::string path = e->Destination;
    const std::string temp = path + kTempSuffix;
    if (!plat::FileExists(temp)) return;
    const std::string target = TargetName(index);
    if (!IsSiteFile(target)) return;
    // The ".temp" holds the newer content, as for pages: it replaces an older copy.
    if (::rename(temp.c_str(), target.c_str()) != 0) return;
    e = FileList->GetEntry(index);
    if (target != path) {
        TFileData copy = *e;
        FinalLocalName(&copy);
        e->FileFlags = copy.FileFlags;
        FileList->SetDestination(index, target);
    }
    SetMarked(e, false);
}

void TReProcess::AddFoundLink(const std::string& url, const std::string& localUrl, int refIndex, bool isHref,
                              bool framed) {
    std::string local = localUrl;
    // Rewritten pages link local copies relatively, and such a link read against the
    // page's web address names a file that is listed already under another address
    // (a copy from another server): it is not a new file.
    if (StartsWithNoCase(local, "file://") && FileList->IndexOfDestination(FileAddressToPath(local)) >= 0)
        return;
    const int before = FileList->Count();
    uint16_t refused = 0, accepted = 0;
    int idx = AdmitLink(*Site, *FileList, url, local, refIndex, isHref, PrimaryDepthLimit, ServerDepthLimit,
                        OtherDepthLimit, refused, accepted, false, framed);
    if (idx >= 0 && !(refused & arListed) && FileList->Count() > before && idx == FileList->Count() - 1)
        ++NewFiles;
}

void TReProcess::LookupLocalFile(const std::string& url, std::string& local, bool& downloaded) {
    if (StartsWithNoCase(url, "file:///")) {
        downloaded = true;
        local = url;
        return;
    }
    downloaded = false;
    local.clear();
    std::vector<std::string> keys;
    if (HasQuery(url)) {
        keys.push_back(url);
    } else {
        keys.push_back(StripIndexName(CompleteFolderAddress(url)));
        keys.push_back(StripIndexName(url));
    }
    // The list's own key form, and the address as it stands (lists of older runs).
    keys.push_back(AddressKey(url));
    keys.push_back(url);
    int idx = -1;
    for (const std::string& k : keys)
        if ((idx = FileList->IndexOfURL(k)) >= 0) break;
    if (idx < 0) return;
    // Only a file that is on disk can be linked locally; a redirect leads to where it
    // ended, and a failed or waiting entry to the old file the copy still holds for it.
    TFileData* r = FileList->ResolveRedirects(FileList->GetEntry(idx));
    local = r ? LocalNameOf(r) : HeldFileOf(idx);
    downloaded = !local.empty();
}

std::string TReProcess::HeldFileOf(int index) const {
    const TFileData* e = FileList->GetEntry(index);
    if (e->Destination.empty() || FileList->IndexOfDestination(e->Destination) != index ||
        !plat::FileExists(e->Destination))
        return {};
    return e->Destination;
}

void TReProcess::LookupCopyFile(const std::string& path, std::string& local, bool& downloaded) {
    downloaded = false;
    local.clear();
    const int idx = FileList->IndexOfDestination(path);
    if (idx >= 0) {
        TFileData* r = FileList->ResolveRedirects(FileList->GetEntry(idx));
        local = r ? LocalNameOf(r) : HeldFileOf(idx);
        downloaded = !local.empty();
        return;
    }
    // A file of the folder that the list does not know is still there to link to.
    if (plat::FileExists(path) && IsSiteFile(path)) {
        downloaded = true;
        local = path;
    }
}

std::string TReProcess::LocalNameOf(const TFileData* r) {
    std::string local;
    // Files found by this run keep the name they were found under.
    int rIndex = FileList->IndexOfDestination(r->Destination);
    if (!NamedByType(rIndex)) return r->Destination;
    TFileData copy = *r;
    local = FinalLocalName(&copy);
    // A listed name the file does not have (its type would rename it) must not become
    // a dead link when the file lies under its listed name; a marked entry's content
    // is on its way to the final name.
    if (!(r->FileFlags & ffReprocessed) && !plat::FileExists(local) && plat::FileExists(r->Destination))
        local = r->Destination;
    return local;
}
