/*
 * Runs crawls of one root address on the shared engine. The address becomes the root node in
 * SetRootUrl, and StartCrawl hands the engine a raw pointer to that node, which the document goes
 * on owning. A batch file only fills the engine's list; StartNextBatchEntry then feeds its lines
 * one by one through the same two steps. The busy flag gates all of this: it is set from the
 * engine's answer to a start and cleared when the end is reported or a close is forced.
 */
#include "oskavel/ui/FrameDocument.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/ui/GeneralSettings.h"
#include "platform/core/Paths.h"
#include "platform/ui/core/UiServices.h"

#include <sstream>

CEngineDocument::CEngineDocument() = default;

// The order matters: stop the crawl, wait for the threads, then empty the link map. The root node
// is released after this body, as members are, so the engine that was given its pointer is stopped
// first.
CEngineDocument::~CEngineDocument() {
    auto& engine = GetCrawlEngine();
    if (m_busy) engine.StopCrawl(true);
    engine.GetQueue().WaitForThreads(10000);
    engine.GetLinkMap().RemoveAll();
}

void CEngineDocument::LoadSettings() {
    auto& engine = GetCrawlEngine();
    // Starting from the engine's current settings keeps the fields that are not read here.
    SettingsBlock s = engine.GetSettings();
    s.saveDirectory = ReadGeneralString("Save Directory", GetDesktopFolder() + "/Oskavel Sites");
    s.threads = static_cast<int>(ReadGeneralInt("Threads", 2));
    const std::string flags = ReadGeneralString("Flags");
    if (!flags.empty()) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(flags.c_str(), &end, 10);
        // The whole value must be a decimal number: "12" is taken, while "12x" stops at the x and
        // leaves the flags as they were.
        if (end && *end == '\0') s.optionFlags = static_cast<std::uint32_t>(v);
    }
    engine.SetSettings(s);
}

bool CEngineDocument::ReadBatchFile(const std::string& path) {
    // An address is turned away before the disk is touched.
    if (path.find("://") != std::string::npos) return false;
    std::string data;
    if (!plat::ReadWholeFile(path, data)) return false;
    std::vector<std::string> list;
    std::istringstream in(data);
    // getline removes only the line feed, so the trimming below takes off the carriage return of a
    // CRLF file and trailing blanks. Lines that are empty or do not parse are skipped without
    // failing the file.
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::string server, object, url = line;
        if (!line.empty() && ParseUrl(url, server, object)) list.push_back(url);
    }
    // A file without a single usable address is no batch file, and the engine's earlier list stays
    // in place.
    if (list.empty()) return false;
    GetCrawlEngine().SetBatchList(std::move(list));
    GetCrawlEngine().ResetBatch(false);
    m_batch = true;
    return true;
}

bool CEngineDocument::SetRootUrl(const std::string& text, bool ask) {
    if (m_busy) return false;
    std::string url = text, server, object;
    if (!ParseUrl(url, server, object)) return false;
    // The question is put only when there is a root to lose.
    if (ask && m_root &&
        plat::MessageDlg("This will clear the current download. Are you sure?", plat::mtConfirmation,
                         {plat::mbYes, plat::mbNo}) != plat::mrYes)
        return false;
    // Busy, unparsable text and a "no" have all returned by now with the current download intact;
    // from here on its links and resume list are dropped.
    auto& engine = GetCrawlEngine();
    engine.GetLinkMap().RemoveAll();
    engine.ClearResumeList();
    auto root = std::make_unique<CLinkNode>();
    if (!root->Init(url, 0)) return false;
    m_root = std::move(root);
    return true;
}

std::string CEngineDocument::GetRootUrl() const { return m_root ? m_root->GetUrl() : std::string(); }

// False means that nothing was started. When the list has run out, batch mode ends too; when an
// entry cannot be set or started, m_batch stays true, so a later call asks the engine for another
// entry.
bool CEngineDocument::StartNextBatchEntry() {
    if (!m_batch) return false;
    std::string url;
    if (!GetCrawlEngine().NextBatchUrl(url)) {
        m_batch = false;
        return false;
    }
    return SetRootUrl(url, false) && StartCrawl(url);
}

bool CEngineDocument::StartCrawl(const std::string& text) {
    if (m_busy) return false;
    // An existing root is reused only when its address matches the text exactly; otherwise a new
    // one is built without asking the user.
    if (!m_root || m_root->GetUrl() != text) {
        if (!SetRootUrl(text, false)) {
            LogLine("Invalid URL (" + text + ")");
            return false;
        }
    }
    m_busy = GetCrawlEngine().StartCrawl(m_root.get());
    UpdateTitle();
    return m_busy;
}

// Only requests the stop. m_busy stays true until OnCrawlFinished, so a new start is refused in
// the meantime.
void CEngineDocument::StopCrawl() {
    if (m_busy) GetCrawlEngine().StopCrawl(false);
}

void CEngineDocument::UpdateTitle() {
    std::string title = "Oskavel";
    if (m_root) title = m_root->GetUrl() + " - " + title;
    if (OnTitle) OnTitle(title);
}

bool CEngineDocument::CanCloseFrame() {
    if (!m_busy) return true;
    if (plat::MessageDlg(
            "Cannot close whilst a download is in progress.\n\nWould you like to end the current "
            "download?",
            plat::mtConfirmation, {plat::mbYes, plat::mbNo}) != plat::mrYes)
        return false;
    GetCrawlEngine().StopCrawl(true);
    GetCrawlEngine().GetQueue().WaitForThreads(10000);
    // Cleared here because the frame may close without waiting for the end report; the destructor
    // then does not stop the engine a second time.
    m_busy = false;
    return true;
}

void CEngineDocument::OnCrawlFinished() {
    m_busy = false;
    UpdateTitle();
}

bool CEngineDocument::RootCompleted() const { return m_root && m_root->GetStatus() == kStatusComplete; }
