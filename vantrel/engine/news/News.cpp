/*
 * Keeps the program's list of news items and fetches them from a news server. CheckSchedule
 * decides when a fetch is due and wakes the downloader, which asks GetNextFile for work and
 * reports back to FileDone. List.State carries the cycle: first the index is fetched and merged
 * into the list, then each queued item is fetched, and when none is queued ProcessFetched hands
 * the results to the handlers and the state returns to idle. The list is saved as tagged text and
 * read back by the same parser that reads a downloaded index. Local names are checked before a
 * file is written or deleted under them.
 */
#include "vantrel/engine/news/News.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/CaseTable.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/FileListFile.h"
#include "vantrel/engine/store/Settings.h"

#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

// Indexed by the item state, so the order must follow the is... values. ReadItem compares against
// the same words in lower case; a word changed here must change there too, or saved lists lose
// that state.
constexpr const char* kStateNames[] = {"Queued", "Downloading", "waitingprocessing", "Processed", "Failed"};

// Writes year, month and day as eight digits, so 15 March 2024 becomes "20240315". The preset
// values are day zero of the date count, which stands for an item without expiry.
std::string DateStamp(double date) {
    int y = 1899, m = 12, d = 30;
    plat::DecodeDate(date, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

// Reverse of DateStamp: "20240315" splits into 2024, 3 and 15. Text that is empty, too short or no
// real date gives 0, which PurgeExpired takes as "never expires".
double ReadDateStamp(const std::string& v) {
    auto part = [&](size_t from, size_t len) {
        return from < v.size() ? StrToIntOrZero(v.substr(from, len)) : 0;
    };
    const int year = part(0, 4);
    if (year == 0) return 0;
    plat::TDateTime out = 0;
    return plat::TryEncodeDate(year, part(4, 2), part(6, 2), out) ? out : 0;
}

void ReadItem(TInfoItem& item, const std::string& name, const std::string& value) {
    // A saved "downloading" comes back as queued, because a transfer cut off by the end of the
    // program has to start again. An unknown word leaves the item's initial state.
    if (name == "state") {
        const std::string v = LowerCase(value);
        if (v == "queued" || v == "downloading")
            item.State = isQueued;
        else if (v == "waitingprocessing")
            item.State = isWaitingProcessing;
        else if (v == "processed")
            item.State = isProcessed;
        else if (v == "failed")
            item.State = isFailed;
    } else if (name == "retries") {
        item.Retries = StrToIntOrZero(value);
    } else if (name == "releaseversion") {
        item.ReleaseVersion = StrToIntOrZero(value);
    } else if (name == "betaversion") {
        item.BetaVersion = StrToIntOrZero(value);
    } else if (name == "type") {
        item.Types = 0;
        size_t pos = 0;
        // Splits at commas. For "file,news" the parts are 0..3 and 5..8, then pos becomes 10, past
        // the length of 9, and the loop ends. The trailing comma that SaveToText writes only
        // yields an empty last part, which sets no flag.
        while (pos <= value.size()) {
            size_t comma = value.find(',', pos);
            if (comma == std::string::npos) comma = value.size();
            const std::string part = LowerCase(value.substr(pos, comma - pos));
            if (part == "file")
                item.Types |= itFile;
            else if (part == "news")
                item.Types |= itNews;
            else if (part == "delete")
                item.Types |= itDelete;
            pos = comma + 1;
        }
    } else if (name == "remotefile") {
        item.RemoteFile = value;
    } else if (name == "localfile") {
        item.LocalFile = value;
    } else if (name == "categorypath") {
        item.CategoryPath = value;
    } else if (name == "categoryname") {
        item.CategoryName = value;
    } else if (name == "expires") {
        item.Expires = ReadDateStamp(value);
    }
}

// The program's own records in its folder; a news item must never replace or delete them.
bool IsOwnRecord(const std::string& lowerName) {
    // The templates: the protection page and the report's stylesheet are copied into
    // every site folder and opened from its pages, so they must stay the program's own.
    if (lowerName == "html/protected.html" || lowerName == "html/whatsnew.html" ||
        lowerName == "html/whatsnew.css")
        return true;
    // The records below lie directly in the folder, so a name with a subfolder cannot hit one of
    // them.
    if (lowerName.find('/') != std::string::npos) return false;
    // A damaged list kept aside (".bad", ".bad1", ...) may be the only copy of its data.
    std::string name = lowerName;
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
    // The digits were stripped first, so "list.dat.bad12" is tested as "list.dat.bad" and
    // recognised.
    if (name.ends_with(".bad")) return true;
    for (const char* ext : {".dat", ".bak", ".log"})
        if (lowerName.ends_with(ext)) return true;
    return lowerName == "errors.txt" || lowerName == "autolog.txt" || lowerName == "vantrel.hlp" ||
           lowerName == "splashf.jpg";
}

// An item already dropped by this merge is no namesake: otherwise a delete followed by
// a new item of the same name would hand the new one the old state and never fetch it.
int FirstLiveNamesake(const TInfoList& list, const std::string& name) {
    // Names are compared without regard to case, so "News.htm" and "news.htm" count as the same
    // file. The lowest index wins, which in MergeIndex means the older item is found before a
    // newly added one.
    const std::string lower = LowerCase(name);
    for (int i = 0; i < list.Count(); ++i)
        if (!list.Item(i)->Drop && LowerCase(list.Item(i)->LocalFile) == lower) return i;
    return -1;
}

}  // namespace

// A state beyond the table is written as "Queued", so the array is not read out of bounds and the
// item is simply fetched again.
const char* InfoStateName(uint8_t state) { return state <= isFailed ? kStateNames[state] : kStateNames[0]; }

// ---- TInfoList ---------------------------------------------------------------------

bool TInfoList::LoadFromFile(const std::string& name, std::string* problem) {
    // A missing file is no error: on a first run there is no saved list yet, and the list stays as
    // it is.
    if (!plat::PathExists(name)) return true;
    std::string data, err;
    if (!plat::ReadWholeFile(name, data, &err)) {
        if (problem) *problem = "Cannot read " + name + ": " + err;
        return false;
    }
    return LoadFromText(data, problem);
}

// Adds the items it can read to those already in the list; nothing is cleared first. A false
// result therefore means "something was wrong", not "nothing was loaded", and callers go on with
// the items that did read.
bool TInfoList::LoadFromText(const std::string& text, std::string* problem) {
    std::vector<std::string> problems;
    // At most ten problems are kept, each cut to 200 characters, plus one "..." for those after
    // them, so a badly damaged file cannot produce an endless message.
    auto report = [&](const std::string& what) {
        if (problems.size() < 10)
            problems.push_back(what.substr(0, 200));
        else if (problems.size() == 10)
            problems.push_back("...");
    };
    // Set by a parser error and cleared at the next tag start, so OnTagEnd knows whether the tag
    // it is given was damaged.
    bool tagBroken = false;
    TParseHTML parser;
    parser.OnTagStart = [&](TParseHTML*) { tagBroken = false; };
    parser.OnError = [&](TParseHTML*, int, const std::string& msg, const std::string& s) {
        tagBroken = true;
        report(s.empty() ? msg : msg + ": " + s.substr(0, 100));
    };
    parser.OnTextDone = [&](TParseHTML*, const std::string& s) {
        if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; }))
            report("Text outside an item: " + s.substr(0, 100));
    };
    parser.OnTagEnd = [&](TParseHTML*, TTag* tag) {
        if (tag->Name() == "infolist") {
            // The attribute's mere presence restores an unfinished fetch. With neither attribute
            // the state keeps its earlier value.
            if (tag->FindAttrExact("fetchindex")) State = lsFetchIndex;
            if (tag->FindAttrExact("fetchfiles")) State = lsFetchFiles;
            return;
        }
        if (tag->Name() != "info") return;
        if (tagBroken) {
            // A cut-off or malformed item cannot be trusted; the rest of the file still reads.
            report("Item left out");
            return;
        }
        auto item = std::make_unique<TInfoItem>();
        for (int i = 0; i < tag->Count(); ++i) {
            const TAttr* a = tag->GetAttr(i);
            std::string_view n = a->Name;
            std::string value;
            // One undecodable value discards the whole item: an item with a missing name or
            // address would be worse than none.
            if (!TagValue::Decode(n, a->Value, value)) {
                report("Badly encoded value of " + a->Name);
                item.reset();
                break;
            }
            ReadItem(*item, std::string(n), value);
        }
        if (item) Items.Add(std::move(item));
    };
    try {
        parser.ParseString(text);
    } catch (const std::exception& e) {
        report(e.what());
    }
    // Tags still open at the end point to a truncated file, which is reported even if each item
    // before the cut was read.
    if (parser.OpenTags.Count() > 0) report(std::to_string(parser.OpenTags.Count()) + " tags left open");
    if (problems.empty()) return true;
    if (problem) {
        problem->clear();
        for (const auto& p : problems) *problem += (problem->empty() ? "" : "; ") + p;
    }
    return false;
}

namespace {

// A value the tokenizer reads back whole without quotes: no blank, no control byte and
// none of the characters that end or quote a value.
bool bareValue(std::string_view value) {
    // An empty value needs the quoted form too, since nothing would follow the equals sign. As
    // examples, "file,news," goes out bare, while "My news" has a blank and is quoted.
    if (value.empty()) return false;
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == '=';
    });
}

// Values are written as they are (no quotes); one that would not read back that way (empty,
// with a blank, a quote or a ">") is written in the quoted form the reader also takes.
void appendValue(std::string& out, std::string_view name, std::string_view value) {
    if (!bareValue(value)) return TagValue::AppendAttr(out, name, value);
    out += ' ';
    out += name;
    out += '=';
    out += value;
}

}  // namespace

std::string TInfoList::SaveToText() const {
    std::string out = "<infolist";
    // An unfinished fetch is saved with the list, so LoadFromText can restore it and CheckSchedule
    // carries on from there.
    if (State == lsFetchIndex)
        out += " fetchindex";
    else if (State == lsFetchFiles)
        out += " fetchfiles";
    out += "></infolist>\r\n";
    for (const TInfoItem* it : Items) {
        out += "<info";
        appendValue(out, "state", InfoStateName(it->State));
        std::string types;
        if (it->Types & itFile) types += "file,";
        if (it->Types & itNews) types += "news,";
        if (it->Types & itDelete) types += "delete,";
        appendValue(out, "type", types);
        appendValue(out, "retries", std::to_string(it->Retries));
        appendValue(out, "remotefile", it->RemoteFile);
        appendValue(out, "localfile", it->LocalFile);
        appendValue(out, "expires", DateStamp(it->Expires));
        // Category and version attributes are left out when empty or 0; an item read without them
        // keeps its initial values.
        if (!it->CategoryPath.empty()) appendValue(out, "CategoryPath", it->CategoryPath);
        if (!it->CategoryName.empty()) appendValue(out, "CategoryName", it->CategoryName);
        if (it->ReleaseVersion != 0) appendValue(out, "ReleaseVersion", std::to_string(it->ReleaseVersion));
        if (it->BetaVersion != 0) appendValue(out, "BetaVersion", std::to_string(it->BetaVersion));
        out += "></info>\r\n";
    }
    return out;
}

// Throws when the file cannot be written, so callers that must not fail, such as the destructor of
// TInfo, have to catch.
void TInfoList::SaveToFile(const std::string& name) const {
    std::string err;
    if (!plat::AtomicWriteFile(name, SaveToText(), &err))
        throw std::runtime_error("Cannot write " + name + ": " + err);
}

// Unlike FirstLiveNamesake, this also finds items marked as dropped.
int TInfoList::IndexOfLocalFile(const std::string& name) const {
    const std::string lower = LowerCase(name);
    for (int i = 0; i < Items.Count(); ++i)
        if (LowerCase(Items[i]->LocalFile) == lower) return i;
    return -1;
}

// ---- name checks --------------------------------------------------------------------

std::string NewsLocalNameProblem(const std::string& name) {
    // Returns an empty string for an acceptable name, otherwise a short reason for the log. The
    // name comes from a downloaded index or a saved list and is later appended to the news folder,
    // so it must not lead out of it.
    if (name.empty()) return "no local file";
    if (name.front() == '/') return "absolute path";
    if (name.find(':') != std::string::npos) return "drive or scheme form";
    // Only "/" separates segments in the loop below, so a name such as "..\x" would pass it as one
    // ordinary segment.
    if (name.find('\\') != std::string::npos) return "backslash";
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }))
        return "control character";
    size_t pos = 0;
    while (true) {
        const size_t slash = name.find('/', pos);
        const std::string seg =
            name.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        // An empty last segment means the name ends in a slash: "html/" names a folder, while
        // "a//b" has an empty folder name in the middle.
        if (seg.empty()) return slash == std::string::npos ? "names a folder" : "empty folder name";
        if (seg == "." || seg == "..") return "dot segment";
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    // IsOwnRecord expects lower case, so "Errors.TXT" is refused just like "errors.txt".
    if (IsOwnRecord(LowerCase(name))) return "one of the program's own files";
    return {};
}

bool IsNewsRemoteFile(const std::string& address) {
    if (address.size() <= 7 || LowerCase(address.substr(0, 7)) != "http://") return false;
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// ---- TInfo ----------------------------------------------------------------------------

TInfo::TInfo(const std::string& folder)
    : Downloader(std::make_unique<TDownloader>()),
      FFolder(folder.empty() ? plat::ProgramFolder("vantrel") : folder) {
    while (FFolder.size() > 1 && FFolder.back() == '/') FFolder.pop_back();
    // One thread means one file at a time. FIndexInFlight and FCurrent can describe only a single
    // transfer, so a higher count would make FileDone book results on the wrong item.
    Downloader->SetThreadCount(1);
    Client = Downloader->AddClient();
    Client->UserAgent = Agent;
    Client->SetOnGetNextFile([this](TDownloadClient* c, TURLData& d, bool& f) { GetNextFile(c, d, f); });
    Client->SetOnFileDone([this](TDownloadClient* c, const TDownloadResult& r) { FileDone(c, r); });
    AutoFetch = true;
    if (!Settings::NewsHost.empty()) NewsHost = Settings::NewsHost;
}

TInfo::~TInfo() {
    // The order matters: stopping first lets the file in progress end through FileDone, which puts
    // its item back in the queue, and only then is the list saved. Saving comes last, and its
    // exception is logged because none may leave a destructor.
    StopClient();
    Downloader->RemoveClient(Client);
    Client = nullptr;
    Downloader.reset();
    try {
        SaveState();
    } catch (const std::exception& e) {
        Log(std::string("News: ") + e.what());
    }
}

void TInfo::Log(const std::string& raw) {
    // Lines quote what a downloaded index says; its control bytes would end or garble the
    // log's lines, and its bytes above 0x7F (a damaged index) would leave the log no valid
    // text, so both are written as \xNN.
    std::string line;
    line.reserve(raw.size());
    for (char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        // A line feed (0x0A) becomes \x0A: the high four bits pick "0", the low four "A". The cast
        // to unsigned matters, since a signed char above 0x7F would be negative.
        if (u < ' ' || u >= 0x7f) {
            static const char hex[] = "0123456789ABCDEF";
            line += std::string{'\\', 'x', hex[u >> 4], hex[u & 15]};
        } else {
            line += c;
        }
    }
    if (OnLog)
        OnLog(line);
    else
        GlobalLog().Add(line);
}

double TInfo::Now() const { return Clock ? Clock() : plat::Now(); }

std::string TInfo::IndexFile() const { return LocalPath(kIndexFileName); }

std::string TInfo::LocalPath(const std::string& name) const { return FFolder + "/" + name; }

void TInfo::StopClient() {
    if (!Client) return;
    // The file in progress ends as aborted inside Stop; that is our doing, not a failed try.
    FStopping = true;
    // FStopping must be true only while Stop runs, also when it throws. If it stayed set, FileDone
    // would take a later aborted transfer for a deliberate stop and not count the try.
    try {
        Client->Stop();
    } catch (...) {
        FStopping = false;
        throw;
    }
    FStopping = false;
}

void TInfo::SetAgent(const std::string& text) {
    Agent = text;
    Downloader->SetUserAgent(text);
    Client->UserAgent = text;
}

void TInfo::SetProxy(const std::string& text) {
    Proxy = text;
    Downloader->SetProxy(text);
}
void TInfo::SetProxyPort(const std::string& text) {
    ProxyPort = text;
    Downloader->SetProxyPort(text);
}
void TInfo::SetProxyUser(const std::string& text) {
    ProxyUsername = text;
    Downloader->SetProxyUsername(text);
}
void TInfo::SetProxyPassword(const std::string& text) {
    ProxyPassword = text;
    Downloader->SetProxyPassword(text);
}

bool TInfo::KeepAside(const std::string& path) {
    std::string target, err;
    const bool ok = KeepFileAside(path, TKeepAside::Copy, target, err);
    if (ok)
        Log("News: " + path + " kept as " + target);
    else
        Log("News: " + path + " could not be kept aside: " + err);
    return ok;
}

bool TInfo::LoadState(const std::string& fileName) {
    // The name is remembered even when loading fails, so later saves go to the same file. If the
    // damaged file could not be copied first, FUnsafeToOverwrite makes SaveState refuse, as the
    // items not read exist only there.
    StateFile = fileName;
    FLoadProblem.clear();
    if (List.LoadFromFile(fileName, &FLoadProblem)) return true;
    Log("News: " + fileName + " is damaged: " + FLoadProblem);
    if (!KeepAside(fileName)) FUnsafeToOverwrite = fileName;
    return false;
}

void TInfo::SaveState() {
    if (StateFile.empty()) return;
    if (StateFile == FUnsafeToOverwrite)
        throw std::runtime_error("The damaged list \"" + StateFile +
                                 "\" could not be kept aside and is not overwritten");
    List.SaveToFile(StateFile);
}

void TInfo::SetOnline(bool flag) {
    Online = flag;
    CheckSchedule();
}

void TInfo::SetInterval(double days) {
    Interval = days;
    CheckSchedule();
}

void TInfo::SetAutoFetch(bool flag) {
    AutoFetch = flag;
    CheckSchedule();
}

void TInfo::FetchNow() {
    // Set before SetOnline, whose CheckSchedule then finds a fetch under way and wakes the
    // downloader without testing the interval. With AutoFetch off nothing is fetched yet, but the
    // request stays pending in List.State.
    List.State = lsFetchIndex;
    SetOnline(true);
}

void TInfo::ShowCategories() {
    for (int i = 0; i < List.Count(); ++i) {
        const TInfoItem* it = List.Item(i);
        // A bookmark opens its local file; one named outside the news folder is not shown.
        if (!it->CategoryPath.empty() && OnAddCategory && NewsLocalNameProblem(it->LocalFile).empty())
            OnAddCategory(this, it->CategoryPath, it->CategoryName, it->LocalFile);
    }
}

void TInfo::CheckSchedule() {
    // Going offline or switching fetching off stops the transfer but leaves List.State alone, so
    // the branch below resumes the same fetch later.
    if (!AutoFetch || !Online) {
        StopClient();
    } else if (List.State != lsIdle) {
        Downloader->Wake();
    } else if (Now() > LastUpdate + Interval) {
        // Only the very first fetch says so; a later one in the same run is no first use.
        Downloader->SetUserAgent(LastUpdate < 1 ? Agent + " (first use)" : Agent);
        List.State = lsFetchIndex;
        Downloader->Wake();
    }
    PurgeExpired();
}

void TInfo::GetNextFile(TDownloadClient*, TURLData& data, bool& found) {
    found = false;
    if (!Online || !AutoFetch || List.State == lsIdle) return;
    data = TURLData();
    data.FileTypes = kAllFileTypeClasses;
    // The index comes first, and its item pointer is null; FIndexInFlight is what tells FileDone
    // to merge the result instead of booking it on an item.
    if (List.State == lsFetchIndex) {
        data.URL = "http://" + NewsHost + kIndexPath;
        data.LocalFile = IndexFile();
        data.MaxBodyBytes = MaxIndexSize;
        data.FileIndex = -1;
        FIndexInFlight = true;
        FCurrent = nullptr;
        found = true;
        Log("FileFound: " + data.URL);
        return;
    }
    // Each item is tried at most once per call, so a folder that cannot be made costs
    // one try and one log line, not one per timer tick.
    std::vector<const TInfoItem*> tried;
    for (int i = 0; i < List.Count(); ++i) {
        TInfoItem* it = List.Item(i);
        if (it->State != isQueued || std::find(tried.begin(), tried.end(), it) != tried.end()) continue;
        tried.push_back(it);
        // MergeIndex has checked new items already, but those read from the saved list reach this
        // point unchecked. A refused item fails at once, since another try would not change its
        // name or address.
        std::string refused = NewsLocalNameProblem(it->LocalFile);
        if (refused.empty() && !IsNewsRemoteFile(it->RemoteFile)) refused = "not an http address";
        if (!refused.empty()) {
            Log("News item refused (" + refused + "): " + it->RemoteFile + " -> " + it->LocalFile);
            it->State = isFailed;
            continue;
        }
        const std::string local = LocalPath(it->LocalFile);
        const std::string dir = local.substr(0, local.rfind('/'));
        if (!plat::FolderExists(dir) && (!ForceDirectoriesNotify(dir) || !plat::FolderExists(dir))) {
            Log("News: cannot create the folder " + dir + " for " + it->RemoteFile);
            // A folder that cannot be made counts as a failed try, so the item gives up after
            // kMaxTries instead of holding the cycle open forever.
            ++it->Retries;
            it->State = it->Retries >= kMaxTries ? isFailed : isQueued;
            i = -1;  // look again from the start for an item not tried yet
            continue;
        }
        data.URL = it->RemoteFile;
        data.LocalFile = local;
        data.MaxBodyBytes = MaxItemSize;
        data.FileIndex = i;
        it->State = isDownloading;
        FCurrent = it;
        FIndexInFlight = false;
        found = true;
        Log("FileFound: " + data.URL);
        return;
    }
    if (std::any_of(List.Items.begin(), List.Items.end(),
                    [](const TInfoItem* it) { return it->State == isQueued; }))
        return;  // only items whose folder failed this time; the next tick tries them again
    // No item is queued any more, so the cycle is over, even if some items failed. The state is
    // idle before the handlers in ProcessFetched run.
    List.State = lsIdle;
    ProcessFetched();
}

void TInfo::FileDone(TDownloadClient*, const TDownloadResult& result) {
    // Both conditions are needed: a file may still end with success or a real error while the
    // client is being stopped, and that result counts.
    const bool stopped = FStopping && result.Status == TFileStatus::Aborted;
    if (FIndexInFlight) {
        FIndexInFlight = false;
        if (result.Status == TFileStatus::Success) {
            Log("FileDone: Index file");
            // A handler that fails inside the merge must not leave the list fetching
            // the index again on every tick.
            List.State = lsFetchFiles;
            try {
                MergeIndex(IndexFile());
            } catch (const std::exception& e) {
                Log(std::string("News: merging the index failed: ") + e.what());
            }
        } else if (stopped) {
            Log("Index file stopped");  // fetched again when the fetch goes on
        } else {
            Log("Index file failed: " + std::to_string(result.ReplyCode));
            // Back to idle without touching LastUpdate, so the next CheckSchedule finds the fetch
            // due again.
            List.State = lsIdle;
        }
        return;
    }
    TInfoItem* it = FCurrent;
    FCurrent = nullptr;
    // The item is found by identity: the list may have changed while its file was on the way.
    if (!it || List.Items.IndexOf(it) < 0) return;
    Log("FileDone: " + std::to_string(result.ReplyCode) + "," + it->RemoteFile);
    if (result.Status == TFileStatus::Success) {
        // Fetched items wait in this state until none is queued; ProcessFetched then announces
        // them together.
        it->State = isWaitingProcessing;
    } else if (stopped) {
        it->State = isQueued;
    } else {
        // Retries is saved with the item, so failed tries add up across runs of the program.
        ++it->Retries;
        it->State = it->Retries >= kMaxTries ? isFailed : isQueued;
    }
}

void TInfo::MergeIndex(const std::string& fileName) {
    // Each item is compared with the whole list, so an index of hostile size would hold
    // the window thread for long as well as fill memory.
    struct stat st;
    if (::stat(fileName.c_str(), &st) == 0 && st.st_size > MaxIndexSize) {
        Log("News: the index " + fileName + " is too large (" + std::to_string(st.st_size) +
            " bytes), not merged");
        PurgeExpired();
        return;
    }
    // The index is read into its own list, so a fetch state written in it does not reach
    // List.State. A damaged index is still merged with the items that did read.
    TInfoList index;
    std::string problem;
    if (!index.LoadFromFile(fileName, &problem))
        Log("News: the index " + fileName + " is damaged: " + problem);
    // Marks the border between old and new items: only those from this index on are judged below.
    // Moving them over one by one from the front keeps the order of the index, which decides
    // between items of the same name.
    const int first = List.Count();
    while (index.Count() > 0) List.Items.Add(index.Items.ExtractAt(0));
    for (int i = first; i < List.Count(); ++i) {
        TInfoItem* it = List.Item(i);
        const std::string refused = NewsLocalNameProblem(it->LocalFile);
        if (it->Types & itDelete) {
            // The delete item is itself in the list and still live, so without an older namesake
            // it finds itself, and a leftover file is removed all the same.
            const int target = FirstLiveNamesake(List, it->LocalFile);
            if (target >= 0 && !refused.empty()) {
                Log("News delete item refused (" + refused + "): " + it->LocalFile);
            } else if (target >= 0) {
                TInfoItem* old = List.Item(target);
                old->Drop = true;
                if (!old->CategoryPath.empty() && OnRemoveCategory)
                    OnRemoveCategory(this, old->CategoryPath, old->CategoryName);
                const std::string path = LocalPath(it->LocalFile);
                if (plat::PathExists(path)) DeleteFileNotify(path);
            }
            it->Drop = true;
            continue;
        }
        // Only items for a release newer than the running program are kept. If the program were
        // version 200, an item for 200 would go and one for 201 would stay.
        if (it->ReleaseVersion == 0 || it->ReleaseVersion <= Settings::kVersionNumber) {
            it->Drop = true;
            continue;
        }
        if (!refused.empty() || !IsNewsRemoteFile(it->RemoteFile)) {
            Log("News item refused (" + (refused.empty() ? std::string("not an http address") : refused) +
                "): " + it->RemoteFile + " -> " + it->LocalFile);
            it->Drop = true;
            continue;
        }
        const int older = FirstLiveNamesake(List, it->LocalFile);
        // The search may return the item itself, which is no predecessor. A real one passes on its
        // state and is dropped, so an item already processed is not fetched again each time the
        // index lists it.
        if (older >= 0 && List.Item(older) != it) {
            TInfoItem* o = List.Item(older);
            it->State = o->State;
            o->Drop = true;
        }
    }
    // Dropped items are deleted only now, so indexes and pointers held during the merge stay
    // valid. Going backwards keeps the positions still to be visited unchanged.
    for (int i = List.Count() - 1; i >= 0; --i)
        if (List.Item(i)->Drop && List.Item(i) != FCurrent) List.Delete(i);
    PurgeExpired();
}

void TInfo::ProcessFetched() {
    std::vector<std::string> files;
    for (int i = 0; i < List.Count(); ++i) {
        TInfoItem* it = List.Item(i);
        if (it->State != isWaitingProcessing) continue;
        if (it->Types & itNews) files.push_back(LocalPath(it->LocalFile));
        // Marked before the handler is called, so the item is not announced a second time in a
        // later cycle.
        it->State = isProcessed;
        if (!it->CategoryName.empty() && OnAddCategory)
            OnAddCategory(this, it->CategoryPath, it->CategoryName, it->LocalFile);
    }
    // Starts the new interval, also when no news arrived. The files are passed on in a single call
    // after the loop.
    LastUpdate = Now();
    if (!files.empty() && OnNews) OnNews(this, files);
}

void TInfo::PurgeExpired() {
    // An item lasts through its expiry day.
    const double today = double(int64_t(Now()));
    for (int i = List.Count() - 1; i >= 0; --i) {
        // A handler called below may shorten the list, so the index is tested again before use.
        if (i >= List.Count()) continue;
        TInfoItem* it = List.Item(i);
        // Values up to 1 mean no expiry date. The item being fetched is spared because FileDone
        // still needs it; a later call removes it.
        if (it->Expires <= 1 || it->Expires >= today || it == FCurrent) continue;
        // Copied because the item is gone after Delete, while the handler and the file removal
        // still need its names.
        const std::string category = it->CategoryPath, name = it->CategoryName, local = it->LocalFile;
        List.Delete(i);
        if (!name.empty() && OnRemoveCategory) OnRemoveCategory(this, category, name);
        if (NewsLocalNameProblem(local).empty() && plat::PathExists(LocalPath(local)))
            DeleteFileNotify(LocalPath(local));
    }
}
