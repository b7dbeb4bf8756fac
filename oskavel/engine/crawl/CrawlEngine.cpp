#include "oskavel/engine/crawl/CrawlEngine.h"

#include "oskavel/engine/crawl/LocalNames.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/SizeText.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/crawl/ThreadStatus.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

std::int64_t GetTickCount64() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---- CTransferStats ----

void CTransferStats::Reset() {
    m_elapsed = 0.0;
    m_bytes = 0.0;
    m_linksProcessed = 0;
    m_binary = 0;
    m_failed = 0;
    m_skipped = 0;
    std::lock_guard<std::mutex> g(m_ringLock);
    for (double& slot : m_ring) slot = 0.0;
    m_ringIndex = 0;
}

void CTransferStats::AddTransfer(double bytes, double elapsedMs) {
    m_bytes.fetch_add(bytes);
    m_elapsed.fetch_add(elapsedMs);
}

void CTransferStats::CountProcessed(bool binary) {
    ++m_linksProcessed;
    if (binary) ++m_binary;
}

void CTransferStats::CountBinary() { ++m_binary; }
void CTransferStats::CountFailed() { ++m_failed; }
void CTransferStats::CountSkipped() { ++m_skipped; }

double CTransferStats::GetRate() {
    std::lock_guard<std::mutex> g(m_ringLock);
    const double elapsed = m_elapsed.load();
    const double bytes = m_bytes.load();
    // A reset crawl starts below the last sample: begin sampling afresh.
    if (elapsed < m_lastElapsed || bytes < m_lastBytes) {
        m_lastElapsed = 0.0;
        m_lastBytes = 0.0;
    }
    if (elapsed - m_lastElapsed > 350.0 && bytes - m_lastBytes > 0.0) {
        m_ring[m_ringIndex] = (bytes - m_lastBytes) / ((elapsed - m_lastElapsed) * 0.001);
        m_ringIndex = (m_ringIndex + 1) % kRingSize;
        m_lastElapsed = elapsed;
        m_lastBytes = bytes;
    }
    double sum = 0.0;
    int n = 0;
    for (double slot : m_ring)
        if (slot != 0.0) {
            sum += slot;
            ++n;
        }
    return n ? sum / n : 0.0;
}

std::string CTransferStats::FormatSummary() const {
    const int links = m_linksProcessed.load();
    const int binary = m_binary.load();
    const double bytes = m_bytes.load();
    const double seconds = m_elapsed.load() / 1000.0;
    CSizeText size, duration, rate;
    return FormatResString(
        kStrSummary,
        {std::to_string(links), std::to_string(binary), std::to_string(links - binary),
         std::to_string(m_failed.load()), std::to_string(m_skipped.load()), size.FormatSize(bytes),
         duration.FormatDuration(seconds), rate.FormatSize(seconds > 0.0 ? bytes / seconds : 0.0)});
}

CTransferStats& TransferStats() {
    static CTransferStats stats;
    return stats;
}

// ---- CLinkMap ----

// Every spelling of one address ("htTp://", "caf%C3%A9", "caf%c3%a9", "café") is one key.
std::string UrlMapKey(const std::string& url) {
    const size_t hash = url.find('#');
    return CanonicalUrl(hash == std::string::npos ? url : url.substr(0, hash));
}

CLinkMap::CLinkMap() {
    for (Part& part : m_parts) part.map.reserve(200 / kParts + 1);
}

CLinkMap::Part& CLinkMap::partOf(const std::string& url) const {
    // The high bits: the parts' own tables use the low ones for their buckets.
    return m_parts[(std::hash<std::string>{}(url) >> 40) % kParts];
}

CLinkNode* CLinkMap::Lookup(const std::string& url) const {
    const Part& part = partOf(url);
    std::shared_lock g(part.lock);
    auto it = part.map.find(url);
    return it == part.map.end() ? nullptr : it->second;
}

void CLinkMap::SetAt(const std::string& url, CLinkNode* node) {
    Part& part = partOf(url);
    std::lock_guard g(part.lock);
    part.map[url] = node;
}

CLinkNode* CLinkMap::AddAlias(const std::string& known, const std::string& second) {
    Part& from = partOf(known);
    Part& to = partOf(second);
    // Both parts at once, as one step; in a fixed order, so two aliases cannot wait on each other.
    std::unique_lock<std::shared_mutex> first(&from < &to ? from.lock : to.lock);
    std::unique_lock<std::shared_mutex> other;
    if (&from != &to) other = std::unique_lock<std::shared_mutex>(&from < &to ? to.lock : from.lock);
    auto it = from.map.find(known);
    if (it == from.map.end()) {
        auto there = to.map.find(second);
        return there == to.map.end() ? nullptr : there->second;
    }
    // An object already known under the new address stays its object: two objects of one
    // address would be read into one file.
    return to.map.try_emplace(second, it->second).first->second;
}

CLinkNode* CLinkMap::FindOrInsert(const std::string& url, CLinkNode* node) {
    Part& part = partOf(url);
    std::lock_guard g(part.lock);
    return part.map.try_emplace(url, node).first->second;
}

void CLinkMap::RemoveAll() {
    for (Part& part : m_parts) {
        std::lock_guard g(part.lock);
        part.map.clear();
    }
}

int CLinkMap::GetCount() const {
    size_t n = 0;
    for (const Part& part : m_parts) {
        std::shared_lock g(part.lock);
        n += part.map.size();
    }
    return static_cast<int>(n);
}

std::vector<CLinkNode*> CLinkMap::GetObjects() const {
    std::vector<CLinkNode*> nodes;
    for (const Part& part : m_parts) {
        std::shared_lock g(part.lock);
        for (const auto& entry : part.map) nodes.push_back(entry.second);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
}

// ---- CCrawlEngine ----

CCrawlEngine::CCrawlEngine() : m_relay(std::make_unique<CEngineRelay>(this)), m_queue(this) {
    m_redirects.reserve(200);
}

CCrawlEngine::~CCrawlEngine() {
    // Workers use the engine until their procedure returns.
    if (m_queue.GetRunningCount() > 0) {
        StopCrawl(true);
        m_queue.WaitForThreads(10000);
    }
    if (m_urlLogOpened) CloseUrlLog();
    if (&LinkEngine() == this) SetLinkEngine(nullptr);
}

bool CCrawlEngine::StartCrawl(CLinkNode* root, bool keepTotals) {
    // A crawl's workers own the slot table until the last one ends.
    if (!root || m_queue.GetRunningCount() > 0) return false;
    if (!keepTotals) TransferStats().Reset();
    m_filterRoot.ResetCaches();
    m_stopState = StopRunning;
    m_deadline = GetTickCount64() + static_cast<std::int64_t>(GetMaxTotalTime()) * 1000;
    const bool resuming = GetResumeCount() > 0;
    if (resuming)
        LogLine(LoadResString(kStrResuming));
    else
        LogLine(FormatResString(kStrStartingDownload, {root->GetUrl()}));
    BuildRequestHeaders();
    m_queue.SetMaxThreads(GetThreads());
    if (m_dialer && !m_dialer()) return false;

    if (resuming) {
        std::vector<CLinkNode*> entries;
        {
            std::lock_guard<std::mutex> g(m_resumeLock);
            entries.swap(m_resume);
        }
        bool queued = false;
        for (CLinkNode* node : entries) {
            node->SetStatus(kStatusPending);
            if (Enqueue(node)) queued = true;
        }
        return queued;
    }
    ForgetCredentials();
    {
        // Names are made against the address the crawl starts at, so that every crawl of it
        // names each object alike; the root was named before it was known to be the start.
        std::lock_guard g(m_namingLock);
        m_namingRoot = root->GetUrlAsFound();
    }
    root->RenewLocalPath();
    m_links.SetAt(UrlMapKey(root->GetUrl()), root);
    return Enqueue(root);
}

void CCrawlEngine::StopCrawl(bool forced) {
    int expected = StopRunning;
    const bool gentle = !forced && TestOption(OptGentleStop);
    if (!gentle || !m_stopState.compare_exchange_strong(expected, StopStopping)) m_stopState = StopAborted;
    m_queue.DrainTo();
}

bool CCrawlEngine::Enqueue(CLinkNode* node) {
    if (!node) return false;
    node->ApplyFilter();
    // The claim keeps an object that is queued or being read from being queued twice.
    if (!node->IsDownloadable() || !node->ClaimForQueue()) return false;
    return m_queue.Add(node);
}

void CCrawlEngine::AddToResumeList(CLinkNode* node) {
    if (!node) return;
    std::lock_guard<std::mutex> g(m_resumeLock);
    m_resume.push_back(node);
}

std::vector<CLinkNode*> CCrawlEngine::GetResumeList() const {
    std::lock_guard<std::mutex> g(m_resumeLock);
    return m_resume;
}

int CCrawlEngine::GetResumeCount() const {
    std::lock_guard<std::mutex> g(m_resumeLock);
    return static_cast<int>(m_resume.size());
}

void CCrawlEngine::ClearResumeList() {
    std::lock_guard<std::mutex> g(m_resumeLock);
    m_resume.clear();
}

bool CCrawlEngine::RegisterLink(CLinkNode*& node) {
    if (!node) return false;
    const std::string url = node->GetUrl();
    CLinkNode* known = m_links.FindOrInsert(UrlMapKey(url), node);
    if (known != node) {
        delete node;
        node = known;
        return false;
    }
    if (IsUrlLogOpen()) WriteUrlLog(url);
    return true;
}

CLinkNode* CCrawlEngine::FindLink(const std::string& url) const { return m_links.Lookup(UrlMapKey(url)); }

void CCrawlEngine::RecordRedirect(const std::string& oldUrl, const std::string& newUrl) {
    m_links.AddAlias(UrlMapKey(oldUrl), UrlMapKey(newUrl));
    {
        std::lock_guard g(m_redirectLock);
        m_redirects[UrlMapKey(oldUrl)] = newUrl;
        m_anyRedirect.store(true, std::memory_order_release);
    }
    m_linksToMend = true;
}

namespace {

// path with "(n)" before the extension of its file name.
std::string numberedPath(const std::string& path, int n) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) dot = path.size();
    return path.substr(0, dot) + "(" + std::to_string(n) + ")" + path.substr(dot);
}

}  // namespace

std::string CCrawlEngine::ClaimLocalPath(const std::string& path, std::uint64_t owner, const std::string& url,
                                         bool typed) {
    const std::string key = UrlMapKey(url);
    std::lock_guard g(m_claimLock);
    // A file "dir" and the files of a folder "dir/" cannot both be saved: a folder on the way
    // that another object's file has already is numbered ("dir(2)/..."), the same way for
    // every file in it. The object's own earlier name ("dir", redirected to "dir/") is no
    // other object's file, nor is a name made before the reply told the type (a page "/dir"
    // is saved as "dir~tag.html").
    std::string wanted = path;
    for (size_t slash = wanted.find('/', 1); slash != std::string::npos;
         slash = wanted.find('/', slash + 1)) {
        const auto file = m_claims.find(std::string_view(wanted).substr(0, slash));
        if (file == m_claims.end() || file->second.owner == owner || !file->second.typed) continue;
        const std::string folder = wanted.substr(0, slash);
        for (int n = 2;; ++n) {
            const std::string numbered = numberedPath(folder, n);
            if (m_claims.find(numbered) != m_claims.end()) continue;
            wanted = numbered + wanted.substr(slash);
            slash = numbered.size();
            break;
        }
    }
    std::string tag, untagged;
    if (localnames::SplitNameTag(wanted, tag, untagged)) m_nameTags[tag] = key;
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? wanted : numberedPath(wanted, n);
        // ...and a file whose name is a folder of other objects' files takes a numbered name.
        if (typed && m_claimFolders.count(candidate)) continue;
        auto [it, added] = m_claims.try_emplace(candidate, PathClaim{owner, key, typed});
        if (added || it->second.owner == owner || it->second.url == key) {
            it->second = PathClaim{owner, key, typed || (!added && it->second.typed)};
            for (size_t slash = candidate.find('/', 1); slash != std::string::npos;
                 slash = candidate.find('/', slash + 1)) {
                const std::string_view folder = std::string_view(candidate).substr(0, slash);
                if (!m_claimFolders.contains(folder)) m_claimFolders.emplace(folder);
            }
            return candidate;
        }
    }
}

bool CCrawlEngine::FindLocalPathOwner(const std::string& path, std::string& url) const {
    std::shared_lock g(m_claimLock);
    auto it = m_claims.find(path);
    if (it == m_claims.end()) return false;
    url = it->second.url;
    return true;
}

bool CCrawlEngine::FindNameTag(const std::string& tag, std::string& url) const {
    std::shared_lock g(m_claimLock);
    auto it = m_nameTags.find(tag);
    if (it == m_nameTags.end()) return false;
    url = it->second;
    return true;
}

std::string CCrawlEngine::GetNamingRoot() const {
    std::shared_lock g(m_namingLock);
    return m_namingRoot;
}

void CCrawlEngine::ForgetLocalPathClaims() {
    std::lock_guard g(m_claimLock);
    m_claims.clear();
    m_claimFolders.clear();
    m_nameTags.clear();
}

bool CCrawlEngine::FindRedirect(const std::string& url, std::string& target) const {
    // Asked for every link found: most crawls see few redirects or none, and the key is made
    // outside the lock that the workers share.
    if (!m_anyRedirect.load(std::memory_order_acquire)) return false;
    const std::string key = UrlMapKey(url);
    std::shared_lock g(m_redirectLock);
    auto it = m_redirects.find(key);
    if (it == m_redirects.end()) return false;
    target = it->second;
    return true;
}

void CCrawlEngine::ClearRedirects() {
    std::lock_guard g(m_redirectLock);
    m_redirects.clear();
    m_anyRedirect.store(false, std::memory_order_release);
    m_linksToMend = false;
}

void CCrawlEngine::UpdateMovedLinks() {
    if (!m_linksToMend.exchange(false)) return;
    if (!TestOption(OptSaveObjects) || !TestOption(OptRewriteLinks)) return;
    for (CLinkNode* node : m_links.GetObjects())
        if (node->HasMovedLinks()) node->UpdateMovedLinks();
}

// Runs the posted notifications on the window's thread. After a hand-off, what the workers
// post waits for the merge timer, so a crawl of thousands of objects wakes the window
// thread at most once per kMergeMs and not once per object; the first notification after a
// quiet spell goes at once.
class CEngineRelay : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMergeMs = 10;

    explicit CEngineRelay(CCrawlEngine* engine) : engine_(engine), merge_(this) {
        merge_.setSingleShot(true);
        merge_.setInterval(kMergeMs);
        connect(&merge_, &QTimer::timeout, this, &CEngineRelay::Deliver);
    }
    Q_INVOKABLE void Deliver() { engine_->deliverPosted(); }
    // On the relay's thread.
    void StartMerging() { merge_.start(); }

  private:
    CCrawlEngine* engine_;
    QTimer merge_;
};

void CCrawlEngine::SetNotifyWindow(QObject* window, ViewNotifyHandler handler) {
    std::lock_guard<std::recursive_mutex> g(m_engineLock);
    m_window = window;
    m_handler = window ? std::make_shared<ViewNotifyHandler>(std::move(handler)) : nullptr;
    // Notifications still waiting for their hand-off were meant for the window that goes.
    std::erase_if(m_posted, [](const Posted& p) { return p.error.empty(); });
    if (window && m_relay && m_relay->thread() != window->thread()) m_relay->moveToThread(window->thread());
}

void CCrawlEngine::post(Posted message) {
    std::lock_guard<std::recursive_mutex> g(m_engineLock);
    m_posted.push_back(std::move(message));
    if (m_deliveryPending) return;
    m_deliveryPending = true;
    QMetaObject::invokeMethod(m_relay.get(), "Deliver", Qt::QueuedConnection);
}

void CCrawlEngine::deliverPosted() {
    std::vector<Posted> posted;
    std::shared_ptr<ViewNotifyHandler> handler;
    bool haveWindow;
    {
        std::lock_guard<std::recursive_mutex> g(m_engineLock);
        if (m_posted.empty()) {
            // The merge time passed with nothing new: the next post hands over at once.
            m_deliveryPending = false;
            return;
        }
        posted.swap(m_posted);
        handler = m_handler;
        haveWindow = !m_window.isNull();
    }
    // What comes meanwhile goes with the next hand-off, when the merge time is over.
    m_relay->StartMerging();
    // Outside the engine lock: a handler may start the next batch address, which takes the
    // map and queue locks.
    for (const Posted& p : posted) {
        if (!p.error.empty())
            plat::MessageBox(nullptr, p.error, LoadResString(kStrAppTitle), plat::MB_OK);
        else if (haveWindow && handler && *handler)
            (*handler)(p.hint, p.node);
    }
}

void CCrawlEngine::NotifyViews(int hint, CLinkNode* node) {
    std::shared_ptr<ViewNotifyHandler> handler;
    {
        std::lock_guard<std::recursive_mutex> g(m_engineLock);
        QObject* window = m_window.data();
        if (!window || !m_handler || !*m_handler) return;
        if (QThread::currentThread() != window->thread()) {
            post({hint, node, {}});
            return;
        }
        handler = m_handler;
    }
    // Sent on the window thread: handled before the call returns.
    (*handler)(hint, node);
}

std::string CCrawlEngine::GetQueueText() const {
    const int n = m_queue.GetCount();
    if (n > 0) return FormatResString(kStrPending, {std::to_string(n)});
    // Only what the next start would take: an entry that a re-filter or an exclude has
    // since left out no longer counts, and one let in again counts again.
    int resumable = 0;
    {
        std::lock_guard<std::mutex> g(m_resumeLock);
        for (const CLinkNode* node : m_resume)
            if (node->HasFlag(kLinkIncluded) && !node->HasFlag(kLinkFiltered)) ++resumable;
    }
    return FormatResString(kStrToResume, {std::to_string(resumable)});
}

bool CCrawlEngine::PassesFilter(CFilterSubject* object, std::string& reason) {
    return m_filterRoot.Evaluate(object, reason);
}

bool CCrawlEngine::PassesFilter(CLinkNode& link, std::string& reason) { return PassesFilter(&link, reason); }

void CCrawlEngine::SetWorkerStatus(const std::string& text) { SetThreadStatus(text); }

void CCrawlEngine::SetWorkerStatusRes(unsigned id) { SetThreadStatusRes(id); }

void CCrawlEngine::CountTransfer(LinkTransferCount what) {
    CTransferStats& stats = TransferStats();
    switch (what) {
    case LinkTransferCount::Processed: stats.CountProcessed(false); break;
    case LinkTransferCount::Binary: stats.CountBinary(); break;
    case LinkTransferCount::Failed: stats.CountFailed(); break;
    case LinkTransferCount::Skipped: stats.CountSkipped(); break;
    }
}

void CCrawlEngine::AddTransferTime(double elapsedMs, double bytes) {
    TransferStats().AddTransfer(bytes, elapsedMs);
}

bool CCrawlEngine::LoadSavedFilter(const std::string& name) {
    plat::RegistryStore& store = plat::Registry();
    const std::string key = std::string(kOskavelRegistryKey) + "\\Saved Filters";
    plat::RegValue value;
    if (store.QueryValue(plat::HKEY_CURRENT_USER, key, name, value) != plat::ERROR_SUCCESS ||
        value.type != plat::RegType::String || value.data.empty())
        return false;
    // Read into a scratch root first: a text that does not read leaves the tree as it was.
    CNoFilter scratch;
    std::string text = value.data;
    bool tooDeep = false;
    if (!scratch.FromText(text, &tooDeep) || tooDeep) return false;
    // The children read go over as they are: read once, sorted once.
    m_filterRoot.AdoptChildrenOf(scratch);
    const std::string general = std::string(kOskavelRegistryKey) + "\\General";
    store.CreateKey(plat::HKEY_CURRENT_USER, general);
    store.SetValue(plat::HKEY_CURRENT_USER, general, "Last Filter Name", plat::RegValue::String(name));
    return true;
}

SettingsBlock CCrawlEngine::GetSettings() const {
    SettingsBlock s;
    s.optionFlags = m_optionFlags.load();
    s.threads = m_threads.load();
    s.maxTotalTime = m_maxTotalTime.load();
    s.objectDelay = m_objectDelay.load();
    std::lock_guard<std::mutex> g(m_settingsLock);
    s.username = m_username;
    s.proxyUsername = m_proxyUsername;
    s.password = m_password;
    s.proxyPassword = m_proxyPassword;
    s.saveFileTypes = m_saveFileTypes;
    s.saveDirectory = m_saveDirectory;
    s.userAgent = m_userAgent;
    s.logFile = m_logFile;
    return s;
}

void CCrawlEngine::SetSettings(const SettingsBlock& s) {
    m_optionFlags = s.optionFlags;
    SetThreads(s.threads);
    m_maxTotalTime = s.maxTotalTime;
    m_objectDelay = s.objectDelay;
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_username = s.username;
    m_proxyUsername = s.proxyUsername;
    m_password = s.password;
    m_proxyPassword = s.proxyPassword;
    m_saveFileTypes = s.saveFileTypes;
    m_saveDirectory = s.saveDirectory;
    m_userAgent = s.userAgent;
    m_logFile = s.logFile;
}

void CCrawlEngine::CopySettings(const CCrawlEngine& other) {
    if (&other != this) SetSettings(other.GetSettings());
}

void CCrawlEngine::SetOption(std::uint32_t bit, bool on) {
    if (on)
        m_optionFlags.fetch_or(bit);
    else
        m_optionFlags.fetch_and(~bit);
}

bool CCrawlEngine::ToggleOption(std::uint32_t bit) { return (m_optionFlags.fetch_xor(bit) & bit) == 0; }

std::string CCrawlEngine::settingText(const std::string CCrawlEngine::*field) const {
    std::lock_guard<std::mutex> g(m_settingsLock);
    return this->*field;
}

std::string CCrawlEngine::GetSaveDirectory() const { return settingText(&CCrawlEngine::m_saveDirectory); }
void CCrawlEngine::SetSaveDirectory(const std::string& folder) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_saveDirectory = folder;
}
std::string CCrawlEngine::GetUsername() const { return settingText(&CCrawlEngine::m_username); }
std::string CCrawlEngine::GetProxyUsername() const { return settingText(&CCrawlEngine::m_proxyUsername); }
std::string CCrawlEngine::GetPassword() const { return settingText(&CCrawlEngine::m_password); }
std::string CCrawlEngine::GetProxyPassword() const { return settingText(&CCrawlEngine::m_proxyPassword); }
std::string CCrawlEngine::GetUserAgent() const { return settingText(&CCrawlEngine::m_userAgent); }
std::string CCrawlEngine::GetSaveFileTypes() const { return settingText(&CCrawlEngine::m_saveFileTypes); }
std::string CCrawlEngine::GetLogFile() const { return settingText(&CCrawlEngine::m_logFile); }
std::string CCrawlEngine::GetSoundFile() const { return settingText(&CCrawlEngine::m_soundFile); }
void CCrawlEngine::SetSoundFile(const std::string& path) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_soundFile = path;
}

void CCrawlEngine::SetThreads(int threads) { m_threads = std::clamp(threads, 1, 30); }

void CCrawlEngine::BuildRequestHeaders() {
    std::string agent = GetUserAgent();
    if (agent.empty()) agent = "Oskavel";
    // A line break in the agent would start a header of its own.
    for (char& c : agent)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_requestHeaders = "Accept: */*\r\nUser-Agent: " + agent + "\r\n";
}

std::string CCrawlEngine::GetRequestHeaders() const { return settingText(&CCrawlEngine::m_requestHeaders); }

bool CCrawlEngine::OpenUrlLog(const std::string& folder) {
    if (!::OpenUrlLog(folder)) return false;
    m_urlLogOpened = true;
    return true;
}

void CCrawlEngine::SetBatchList(std::vector<std::string> list) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_batch = std::move(list);
    m_batchIndex = 0;
}

void CCrawlEngine::AppendBatchList(const std::vector<std::string>& entries) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_batch.insert(m_batch.end(), entries.begin(), entries.end());
}

std::vector<std::string> CCrawlEngine::GetBatchList() const {
    std::lock_guard<std::mutex> g(m_settingsLock);
    return m_batch;
}

int CCrawlEngine::GetBatchIndex() const {
    std::lock_guard<std::mutex> g(m_settingsLock);
    return m_batchIndex;
}

bool CCrawlEngine::NextBatchUrl(std::string& url) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    if (m_batchIndex < 0 || m_batchIndex >= static_cast<int>(m_batch.size())) return false;
    url = m_batch[static_cast<size_t>(m_batchIndex++)];
    return true;
}

void CCrawlEngine::ResetBatch(bool clear) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    if (clear) m_batch.clear();
    m_batchIndex = 0;
}

void CCrawlEngine::SetDialer(std::function<bool()> dialer) { m_dialer = std::move(dialer); }

void CCrawlEngine::SetVersionCheck(VersionCheck check) { m_versionCheck = std::move(check); }

void CCrawlEngine::SetCredentialPrompt(plat::inet::CredentialPrompt prompt) {
    std::lock_guard<std::mutex> g(m_settingsLock);
    m_credentialPrompt = std::move(prompt);
}

plat::inet::CredentialPrompt CCrawlEngine::GetCredentialPrompt() const {
    {
        std::lock_guard<std::mutex> g(m_settingsLock);
        if (!m_credentialPrompt) return {};
    }
    auto* self = const_cast<CCrawlEngine*>(this);
    return [self](const plat::inet::CredentialRequest& request, std::string& user, std::string& password) {
        return self->answerCredentials(request, user, password);
    };
}

namespace {

void wipe(std::string& s) {
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

}  // namespace

void CCrawlEngine::ForgetCredentials() {
    std::lock_guard<std::mutex> g(m_answerLock);
    for (auto& [key, answer] : m_answers) {
        wipe(answer.user);
        wipe(answer.password);
    }
    m_answers.clear();
}

bool CCrawlEngine::answerCredentials(const plat::inet::CredentialRequest& request, std::string& user,
                                     std::string& password) {
    const std::string key = plat::LowerCase(request.server) + ":" + std::to_string(request.port) +
                            (request.proxy ? " proxy " : " server ") + request.realm;
    // The kept answer, unless this request was refused with it; then a later answer (another
    // worker's, while this one waited its turn) or the prompt.
    auto kept = [&](std::uint64_t refusedNumber) {
        std::lock_guard<std::mutex> g(m_answerLock);
        const auto it = m_answers.find(key);
        if (it == m_answers.end() || it->second.number == refusedNumber) return false;
        user = it->second.user;
        password = it->second.password;
        return true;
    };
    std::uint64_t refused = 0;
    if (request.refused) {
        std::lock_guard<std::mutex> g(m_answerLock);
        const auto it = m_answers.find(key);
        // Not kept: this request's answer was refused, so the kept one (if any) was.
        if (it != m_answers.end()) refused = it->second.number;
    }
    if (kept(request.refused ? refused : 0)) return true;
    std::lock_guard<std::mutex> turn(m_promptTurn);
    if (kept(request.refused ? refused : 0)) return true;
    plat::inet::CredentialPrompt prompt;
    {
        std::lock_guard<std::mutex> g(m_settingsLock);
        prompt = m_credentialPrompt;
    }
    if (!prompt || !prompt(request, user, password)) return false;
    std::lock_guard<std::mutex> g(m_answerLock);
    KeptAnswer& answer = m_answers[key];
    wipe(answer.password);
    answer.user = user;
    answer.password = password;
    answer.number = ++m_answerCount;
    return true;
}

void CCrawlEngine::CheckForNewVersion(plat::inet::CInternetSession* session, const std::string& url) {
    if (m_versionCheck) m_versionCheck(*this, session, url);
}

void CCrawlEngine::ReportWorkerError(const std::string& text) {
    if (QThread::currentThread() == m_relay->thread() || !QCoreApplication::instance())
        plat::MessageBox(nullptr, text, LoadResString(kStrAppTitle), plat::MB_OK);
    else
        post({0, nullptr, text});
}

CCrawlEngine& GetCrawlEngine() {
    static CCrawlEngine engine;
    static const bool registered = (SetLinkEngine(&engine), true);
    (void)registered;
    return engine;
}

#include "CrawlEngine.moc"
