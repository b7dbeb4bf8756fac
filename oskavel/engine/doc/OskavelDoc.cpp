#include "oskavel/engine/doc/OskavelDoc.h"

#include "oskavel/engine/base/Base64Codec.h"
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/ProductInfo.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/DialupApi.h"
#include "oskavel/engine/filter/Filters.h"
#include "platform/core/Archive.h"
#include "platform/core/Paths.h"
#include "platform/core/Protect.h"
#include "platform/core/Registry.h"
#include "platform/ui/core/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>

#include <strings.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

const std::string kGeneral = std::string(kOskavelRegistryKey) + "\\General";
const std::string kDefaultUserAgent = OskavelUserAgent();
const char* const kDefaultSoundFile = "ping.wav";
constexpr int kDefaultGetRightThreshold = 250;
// Seconds one object's body may take to arrive before it fails ("Max Object Time").
constexpr int kDefaultMaxObjectTime = 3600;

// A value of "General" that is there but cannot be what it should be.
class ESettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// false when the value is missing; raises ESettingsError for a value of another type.
bool readGeneral(const std::string& name, plat::RegType type, plat::RegValue& value) {
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, kGeneral, name, value) != plat::ERROR_SUCCESS)
        return false;
    if (value.type != type || (type == plat::RegType::Dword && value.data.size() != 4))
        throw ESettingsError("\"" + name + "\" has the wrong type");
    return true;
}

std::string readGeneralString(const std::string& name, const std::string& defaultValue) {
    plat::RegValue value;
    return readGeneral(name, plat::RegType::String, value) ? value.data : defaultValue;
}

int readGeneralInt(const std::string& name, int defaultValue) {
    plat::RegValue value;
    return readGeneral(name, plat::RegType::Dword, value) ? static_cast<int>(value.AsDword()) : defaultValue;
}

void writeGeneral(const std::string& name, const plat::RegValue& value) {
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, kGeneral, name, value, plat::RegSave::Later);
}

// A whole decimal number of 32 bits (the word is written with "%ld", so older writers may have
// written it negative); false for anything else.
bool parseDecimalWord(const std::string& text, std::uint32_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    if (v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// The stored form of a credential token is read in both forms; one that is protected but does
// not open is left empty and reported by the caller.
std::string readToken(const std::string& stored, bool& unreadable) {
    const std::string token = ReadCredentialToken(stored);
    if (token.empty() && !stored.empty() && plat::IsProtectedToken(stored)) unreadable = true;
    return token;
}

std::string protectedToken(const std::string& token) {
    try {
        return ProtectCredentialToken(token);
    } catch (const plat::EProtectError&) {
        // Never fall back to the plain form.
        throw plat::CArchiveException(plat::CArchiveException::genericException);
    }
}

// A folder or file that a profile from outside names must not be the home folder (or hold
// it), nor lie in a hidden folder such as the desktop's autostart or shell configuration: a
// crawl writes what a server sends there, and the log appends text of the server's choosing.
bool isSafeProfilePath(const std::string& path, bool logFile) {
    if (path.empty()) return true;
    namespace fs = std::filesystem;
    const fs::path p = fs::path(path).lexically_normal();
    if (!p.is_absolute()) return false;
    for (const fs::path& segment : p) {
        const std::string s = segment.string();
        if (s.size() > 1 && s[0] == '.') return false;
    }
    const fs::path home = fs::path(QDir::homePath().toStdString()).lexically_normal();
    const fs::path fromHere = home.lexically_relative(p);
    if (!fromHere.empty() && *fromHere.begin() != "..") return false;  // home or above it
    if (!logFile) return true;
    const std::string ext = p.extension().string();
    return strcasecmp(ext.c_str(), ".log") == 0 || strcasecmp(ext.c_str(), ".txt") == 0;
}

}  // namespace

// ---- SettingsBlock ----

void WriteSettingsBlock(plat::CArchive& ar, const SettingsBlock& s) {
    const std::string password = protectedToken(s.password);
    const std::string proxyPassword = protectedToken(s.proxyPassword);
    ar.WriteDword(s.optionFlags);
    ar.WriteString(s.username);
    ar.WriteString(s.proxyUsername);
    ar.WriteString(password);
    ar.WriteString(proxyPassword);
    ar.WriteDword(static_cast<std::uint32_t>(s.threads));
    ar.WriteString(s.saveFileTypes);
    ar.WriteDword(static_cast<std::uint32_t>(s.maxTotalTime));
    ar.WriteString(s.saveDirectory);
    ar.WriteString(s.userAgent);
    ar.WriteDword(static_cast<std::uint32_t>(s.objectDelay));
    ar.WriteString(s.logFile);
}

void ReadSettingsBlock(plat::CArchive& ar, SettingsBlock& s, bool* unreadableToken) {
    // Into a copy: a cut block leaves the caller's values as they were.
    SettingsBlock r;
    bool unreadable = false;
    r.optionFlags = ar.ReadDword();
    r.username = ar.ReadString();
    r.proxyUsername = ar.ReadString();
    r.password = readToken(ar.ReadString(), unreadable);
    r.proxyPassword = readToken(ar.ReadString(), unreadable);
    r.threads = static_cast<std::int32_t>(ar.ReadDword());
    r.saveFileTypes = ar.ReadString();
    r.maxTotalTime = static_cast<std::int32_t>(ar.ReadDword());
    r.saveDirectory = ar.ReadString();
    r.userAgent = ar.ReadString();
    r.objectDelay = static_cast<std::int32_t>(ar.ReadDword());
    r.logFile = ar.ReadString();
    s = std::move(r);
    if (unreadableToken) *unreadableToken = unreadable;
}

// ---- COskavelDoc ----

COskavelDoc::COskavelDoc(CCrawlEngine& engine) : m_engine(engine) {
    m_engine.SetOption(OptCheckVersion, GetProfileLong("Notify Version", 1) != 0);
    m_engine.SetDialer([this] { return DialIfNeeded(m_engine); });
}

COskavelDoc::~COskavelDoc() {
    // Workers hold objects of the tree that goes with the document.
    if (IsCrawlRunning()) {
        m_engine.StopCrawl(true);
        if (!m_engine.GetQueue().WaitForThreads(kCloseWaitMs))
            LogLine("A download thread did not end in time.");
    }
    m_engine.GetQueue().Clear();
    m_engine.GetLinkMap().RemoveAll();
    m_engine.ClearResumeList();
    m_engine.SetDialer({});
    m_root.GetChildren().DeleteAll();
}

bool COskavelDoc::OnNewDocument() {
    loadSettings();
    m_root.Init("", 0);
    SetLogInformationLines(m_engine.TestOption(OptLogDetails));
    UpdateTitle();
    return true;
}

void COskavelDoc::loadSettings() {
    // Defaults first: a value that is missing, or not reached after an error, keeps its own.
    SettingsBlock s;
    s.saveDirectory = FormatResString(kStrSaveDirectory, {GetDesktopFolder()});
    s.userAgent = kDefaultUserAgent;
    int getRightThreshold = kDefaultGetRightThreshold;
    int maxObjectTime = kDefaultMaxObjectTime;
    std::string soundFile = kDefaultSoundFile;
    bool filterRead = false;
    bool unreadable = false;
    bool readOk = true;
    try {
        s.saveDirectory = readGeneralString("Save Directory", s.saveDirectory);
        s.userAgent = readGeneralString("User Agent", s.userAgent);
        s.saveFileTypes = readGeneralString("Save File Types", s.saveFileTypes);
        s.threads = readGeneralInt("Threads", s.threads);
        s.objectDelay = readGeneralInt("Object Delay", s.objectDelay);
        getRightThreshold = readGeneralInt("GetRight Threshold", getRightThreshold);
        maxObjectTime = readGeneralInt("Max Object Time", maxObjectTime);
        s.maxTotalTime = readGeneralInt("Max Total Time", s.maxTotalTime);
        s.username = readGeneralString("Username", s.username);
        s.password = readToken(readGeneralString("Password", ""), unreadable);
        s.proxyUsername = readGeneralString("Proxy Username", s.proxyUsername);
        s.proxyPassword = readToken(readGeneralString("Proxy Password", ""), unreadable);
        s.logFile = readGeneralString("Log File", s.logFile);
        const std::string flags = readGeneralString("Flags", "");
        if (!flags.empty() && !parseDecimalWord(flags, s.optionFlags))
            throw ESettingsError("\"Flags\" is not a number");
        soundFile = readGeneralString("Sound File", soundFile);
        const std::string filter = readGeneralString("Last Filter", "");
        if (!filter.empty() && !replaceFilterTree(filter))
            throw ESettingsError("\"Last Filter\" does not read");
        filterRead = !filter.empty();
    } catch (const std::exception& e) {
        LogLine(std::string("Settings: ") + e.what());
        readOk = false;
    }
    if (!filterRead) {
        // The default filter: servers from the root, with its own parameters and no dialog.
        m_engine.GetFilterRoot().GetChildren().DeleteAll();
        m_engine.GetFilterRoot().AddChildOfType(FilterServerDepth, nullptr);
    }
    // The user's "do not notify" answer is kept apart from the option word, which holds the
    // check by default.
    if (GetProfileLong("Notify Version", 1) == 0)
        s.optionFlags &= ~static_cast<std::uint32_t>(OptCheckVersion);
    applySettings(s, getRightThreshold, soundFile);
    m_engine.SetMaxObjectTime(maxObjectTime);
    if (!readOk) {
        plat::MessageBox(nullptr, LoadResString(kStrSettingsError), LoadResString(kStrAppTitle),
                         plat::MB_OK | plat::MB_ICONINFORMATION);
        SaveSettings();
    }
    if (unreadable) LogLine(kTextTokenUnreadable);
    if (m_filterTreeListener) m_filterTreeListener();
}

void COskavelDoc::applySettings(SettingsBlock s, int getRightThreshold, const std::string& soundFile) {
    // The dialled mark belongs to this process: a stored one describes no connection of ours.
    s.optionFlags =
        (s.optionFlags & ~static_cast<std::uint32_t>(OptDialled)) | (m_engine.GetOptionFlags() & OptDialled);
    m_engine.SetSettings(s);
    m_engine.SetGetRightThreshold(getRightThreshold);
    m_engine.SetSoundFile(soundFile);
}

bool COskavelDoc::readFilterText(const std::string& text, CNoFilter& into) {
    if (text.empty()) return true;
    std::string rest = text;
    bool tooDeep = false;
    return into.FromText(rest, &tooDeep) && !tooDeep;
}

void COskavelDoc::replaceFilterTree(CNoFilter& read) {
    // The children read go over as they are, in their order: read once, sorted once.
    m_engine.GetFilterRoot().AdoptChildrenOf(read);
}

bool COskavelDoc::replaceFilterTree(const std::string& text) {
    // Read into a scratch root first: a text that does not read leaves the tree as it was.
    CNoFilter scratch;
    if (!readFilterText(text, scratch)) return false;
    replaceFilterTree(scratch);
    return true;
}

void COskavelDoc::SaveSettings() {
    plat::RegistryStore& store = plat::Registry();
    store.CreateKey(plat::HKEY_CURRENT_USER, kGeneral);
    const SettingsBlock s = m_engine.GetSettings();
    char flags[32];
    std::snprintf(flags, sizeof flags, "%ld", static_cast<long>(s.optionFlags));
    writeGeneral("Flags", plat::RegValue::String(flags));
    writeGeneral("GetRight Threshold",
                 plat::RegValue::Dword(static_cast<std::uint32_t>(m_engine.GetGetRightThreshold())));
    writeGeneral("Threads", plat::RegValue::Dword(static_cast<std::uint32_t>(s.threads)));
    writeGeneral("Max Total Time", plat::RegValue::Dword(static_cast<std::uint32_t>(s.maxTotalTime)));
    writeGeneral("Object Delay", plat::RegValue::Dword(static_cast<std::uint32_t>(s.objectDelay)));
    const auto writeToken = [](const char* name, const std::string& token) {
        try {
            writeGeneral(name, plat::RegValue::String(ProtectCredentialToken(token)));
        } catch (const plat::EProtectError& e) {
            // The stored one stays; a plain token is never written.
            LogLine(std::string("The password could not be protected and was not saved (") + e.what() + ").");
        }
    };
    writeGeneral("Username", plat::RegValue::String(s.username));
    writeToken("Password", s.password);
    writeGeneral("Proxy Username", plat::RegValue::String(s.proxyUsername));
    writeToken("Proxy Password", s.proxyPassword);
    writeGeneral("Save Directory", plat::RegValue::String(s.saveDirectory));
    writeGeneral("User Agent", plat::RegValue::String(s.userAgent));
    writeGeneral("Save File Types", plat::RegValue::String(s.saveFileTypes));
    writeGeneral("Log File", plat::RegValue::String(s.logFile));
    writeGeneral("Last Filter", plat::RegValue::String(m_engine.GetFilterRoot().ToText()));
    writeGeneral("Sound File", plat::RegValue::String(m_engine.GetSoundFile()));
    store.Flush();
}

void COskavelDoc::OnCloseDocument() { SaveSettings(); }

long COskavelDoc::GetProfileLong(const std::string& name, long defaultValue) {
    plat::RegValue value;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, kGeneral, name, value) != plat::ERROR_SUCCESS)
        return defaultValue;
    if (value.type == plat::RegType::Dword)
        return static_cast<long>(static_cast<std::int32_t>(value.AsDword()));
    if (value.type != plat::RegType::String || value.data.empty()) return defaultValue;
    return std::strtol(value.data.c_str(), nullptr, 10);
}

void COskavelDoc::WriteProfileLong(const std::string& name, long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, kGeneral);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, kGeneral, name, plat::RegValue::String(text));
}

bool COskavelDoc::CanCloseFrame() {
    if (!IsBusy() && !IsCrawlRunning()) return true;
    if (plat::MessageBox(nullptr, LoadResString(kStrCloseWhileBusy), LoadResString(kStrAppTitle),
                         plat::MB_YESNO | plat::MB_ICONWARNING) != plat::IDYES)
        return false;
    StopCrawl();
    // The document and its tree must outlive every worker: a gentle stop lets workers finish
    // their object, so after a while they are told to drop it.
    if (!WaitForWorkers(kGentleWaitMs)) {
        m_engine.StopCrawl(true);
        if (!WaitForWorkers(kCloseWaitMs - kGentleWaitMs)) {
            LogLine("A download thread did not end in time.");
            return false;
        }
    }
    return true;
}

void COskavelDoc::Serialize(plat::CArchive& ar) {
    if (ar.IsStoring()) {
        ar.WriteWord(kProfileSchema);
        ar.WriteString(m_root.GetUrl());
        ar.WriteString(m_engine.GetFilterRoot().ToText());
        WriteSettingsBlock(ar, m_engine.GetSettings());
        return;
    }
    if (IsCrawlRunning()) throw plat::CArchiveException(plat::CArchiveException::genericException);
    if (ar.ReadWord() != kProfileSchema) throw plat::CArchiveException(plat::CArchiveException::badSchema);
    const std::string rootUrl = ar.ReadString();
    const std::string filterText = ar.ReadString();
    SettingsBlock settings;
    bool unreadable = false;
    ReadSettingsBlock(ar, settings, &unreadable);
    // The filter text is read (and checked) before anything changes; the tree read is the one
    // that replaces the filter tree.
    CNoFilter filters;
    if (!readFilterText(filterText, filters))
        throw plat::CArchiveException(plat::CArchiveException::genericException);
    if (!isSafeProfilePath(settings.saveDirectory, false)) {
        LogLine("The profile's save folder \"" + settings.saveDirectory +
                "\" was not taken; the current one stays.");
        settings.saveDirectory = m_engine.GetSaveDirectory();
    }
    if (!isSafeProfilePath(settings.logFile, true)) {
        LogLine("The profile's log file \"" + settings.logFile + "\" was not taken; the current one stays.");
        settings.logFile = m_engine.GetLogFile();
    }
    // The profile's block goes over whole from a holder engine; the dialled mark stays ours.
    settings.optionFlags = (settings.optionFlags & ~static_cast<std::uint32_t>(OptDialled)) |
                           (m_engine.GetOptionFlags() & OptDialled);
    {
        CCrawlEngine holder;
        holder.SetSettings(settings);
        m_engine.CopySettings(holder);
    }
    if (unreadable) LogLine(kTextTokenUnreadable);
    replaceFilterTree(filters);
    if (m_filterTreeListener) m_filterTreeListener();
    SetRootUrl(rootUrl, false);
}

bool COskavelDoc::ReadProfile(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxProfileFileSize) return false;
    std::string bytes;
    if (!plat::ReadWholeFile(path, bytes)) return false;
    try {
        plat::CArchive ar(std::move(bytes), path);
        Serialize(ar);
        return true;
    } catch (const plat::CArchiveException&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool COskavelDoc::SaveProfile(const std::string& path, std::string* error) {
    try {
        plat::CArchive ar;
        Serialize(ar);
        return plat::AtomicWriteFile(path, ar.Data(), error);
    } catch (const plat::CArchiveException&) {
        if (error) *error = "the passwords could not be protected";
        return false;
    }
}

bool COskavelDoc::ReadBatchFile(const std::string& path) {
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = 0;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t' || line[start] == '\v' ||
                                       line[start] == '\f' || line[start] == '\r'))
            ++start;
        if (start == line.size()) continue;
        // A control character where an address should start: the rest is not a list.
        const unsigned char first = static_cast<unsigned char>(line[start]);
        if (first < 0x20 || first == 0x7f) break;
        entries.push_back(line.substr(start));
    }
    if (entries.empty()) return false;
    m_engine.AppendBatchList(entries);
    LogLine(FormatResString(kStrBatchRead, {std::to_string(entries.size()), path}), true);
    return true;
}

bool COskavelDoc::SetRootUrl(const std::string& url, bool ask) {
    if (IsCrawlRunning()) {
        LogLine(kTextBusyRefused);
        return false;
    }
    const std::string current = m_root.GetUrl();
    if (ask && !current.empty() && strcasecmp(current.c_str(), "http://") != 0 &&
        plat::MessageBox(nullptr, LoadResString(kStrClearQuestion), LoadResString(kStrAppTitle),
                         plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
        return false;
    m_engine.GetLinkMap().RemoveAll();
    m_engine.ClearResumeList();
    m_engine.ClearRedirects();
    m_engine.GetRobotsCache().Clear();
    if (!m_root.Init(url, 0)) {
        // An empty address (a new document) clears the tree; only a typed one is worth a line.
        if (!url.empty()) {
            std::string text = kTextInvalidUrl;
            text.replace(text.find("%s"), 2, url);
            LogLine(text);
        }
        UpdateAllViews(nullptr, HintClear, nullptr);
        return false;
    }
    m_engine.GetQueue().Clear();
    m_root.GetChildren().DeleteAll();
    m_root.SetExpanded(true);
    UpdateTitle();
    if (m_pTreeView) m_pTreeView->RebuildTree();
    UpdateAllViews(nullptr, HintClear, nullptr);
    return true;
}

bool COskavelDoc::IsCrawlRunning() const {
    CDownloadQueue& queue = m_engine.GetQueue();
    return queue.GetRunningCount() > 0 || !queue.WaitForThreads(0);
}

bool COskavelDoc::WaitForWorkers(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_engine.GetQueue().WaitForThreads(20)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Keep the window painting; no user input while the document is going.
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

bool COskavelDoc::StartCrawl(const std::string& url, bool keepTotals) {
    if (IsCrawlRunning()) return IsBusy();
    // The same resource keeps its tree and resume list, so the crawl resumes.
    if (!IsSameUrl(url, m_root.GetUrl()) && !IsSameUrl(url, m_root.GetUrlAsFound()) &&
        !SetRootUrl(url, false))
        return IsBusy();
    m_busy = 1;
    if (m_engine.StartCrawl(&m_root, keepTotals)) {
        m_engine.NotifyViews(HintCrawlStarted, nullptr);
    } else {
        LogLine(LoadResString(kStrNothingToDo));
        m_busy = 0;
    }
    return IsBusy();
}

bool COskavelDoc::StartNextBatchEntry() {
    if (m_engine.GetStopState() != StopRunning) return false;
    // The last worker has reported the end of the crawl and is returning; the next entry
    // replaces the tree, so it must be gone first.
    if (!m_engine.GetQueue().WaitForThreads(kGentleWaitMs)) return false;
    // The batch's summary counts every entry: only the first starts the totals afresh.
    const bool later = m_engine.GetBatchIndex() > 0;
    std::string entry;
    if (!m_engine.NextBatchUrl(entry)) return false;
    std::string url = entry;
    if (ReadProfile(entry)) url = m_root.GetUrl();
    return StartCrawl(url, later);
}

void COskavelDoc::StopCrawl() { m_engine.StopCrawl(false); }

void COskavelDoc::SetBatchMode(bool on) {
    m_batchMode = on ? 1 : 0;
    UpdateTitle();
}

void COskavelDoc::UpdateAllViews(COskavelDocView* sender, int hint, CLinkNode* object) {
    if (m_pTreeView && m_pTreeView != sender) m_pTreeView->OnUpdate(sender, hint, object);
    if (m_pDetailsView && m_pDetailsView != sender) m_pDetailsView->OnUpdate(sender, hint, object);
}

void COskavelDoc::UpdateTitle() {
    std::string text = m_root.GetUrl();
    if (text.compare(0, 7, "http://") == 0) text.erase(0, 7);
    if (text.empty()) text = LoadResString(kStrNoUrlTitle);
    if (m_batchMode) text += LoadResString(kStrBatchTitle);
    if (IsWorkingOffline()) text += LoadResString(kStrWorkingOffline);
    if (text == m_title) return;
    m_title = text;
    if (m_titleListener) m_titleListener(m_title);
}

void COskavelDoc::SetTitleListener(std::function<void(const std::string&)> listener) {
    m_titleListener = std::move(listener);
}

void COskavelDoc::SetFilterTreeListener(std::function<void()> listener) {
    m_filterTreeListener = std::move(listener);
}
