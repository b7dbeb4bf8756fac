#pragma once
// A crawl engine for link object tests: settings as fields, a plain queue, and everything a
// link reports recorded. Installs itself as the links' engine while it lives.
#include "oskavel/engine/crawl/LinkEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/filter/RobotsCache.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class FakeLinkEngine : public CLinkEngine {
  public:
    FakeLinkEngine() { previous_ = SetLinkEngine(this); }
    ~FakeLinkEngine() override { SetLinkEngine(previous_); }

    std::uint32_t options = 0xFAC4DD;
    int retries = 4;
    std::string saveDir;
    std::string password, proxyPassword;
    std::string headers = "Accept: */*\r\nUser-Agent: Oskavel\r\n";
    std::string saveTypes;
    int getRightThreshold = 250;  // KB
    std::atomic<int> stopState{0};
    // The filter tree: true passes; reason set on failure.
    std::function<bool(CLinkNode&, std::string&)> filter;
    // Runs on every view notification, outside the fake's lock.
    std::function<void(int, CLinkNode*)> onNotify;

    std::deque<CLinkNode*> queue;
    std::vector<std::pair<std::string, std::string>> redirects;
    std::vector<int> hints;
    std::vector<bool> stops;
    std::vector<std::string> statuses;
    std::atomic<int> processed{0}, binary{0}, failed{0}, skipped{0};
    double bytes = 0;

    void SetOption(std::uint32_t bit, bool on) { options = on ? (options | bit) : (options & ~bit); }

    bool TestOption(std::uint32_t bit) const override { return (options & bit) != 0; }
    int GetRetries() const override { return retries; }
    std::string GetSaveDirectory() const override { return saveDir; }
    std::string GetPassword() const override { return password; }
    std::string GetProxyPassword() const override { return proxyPassword; }
    std::string GetRequestHeaders() const override { return headers; }
    std::string GetSaveFileTypes() const override { return saveTypes; }
    int GetGetRightThreshold() const override { return getRightThreshold; }
    int GetStopState() const override { return stopState.load(); }
    bool PassesFilter(CLinkNode& link, std::string& reason) override {
        return !filter || filter(link, reason);
    }
    bool Enqueue(CLinkNode* link) override {
        link->ApplyFilter();
        if (!link->IsDownloadable() || !link->ClaimForQueue()) return false;
        std::lock_guard g(lock_);
        queue.push_back(link);
        return true;
    }
    void RecordRedirect(const std::string& oldUrl, const std::string& newUrl) override {
        std::lock_guard g(lock_);
        redirects.emplace_back(oldUrl, newUrl);
    }
    void NotifyViews(int hint, CLinkNode* link) override {
        {
            std::lock_guard g(lock_);
            hints.push_back(hint);
        }
        if (onNotify) onNotify(hint, link);
    }
    void StopCrawl(bool forced) override {
        std::lock_guard g(lock_);
        stops.push_back(forced);
    }
    void SetWorkerStatus(const std::string& text) override {
        std::lock_guard g(lock_);
        statuses.push_back(text);
    }
    CRobotsCache& GetRobotsCache() override { return robots_; }
    void CountTransfer(LinkTransferCount what) override {
        switch (what) {
        case LinkTransferCount::Processed: ++processed; break;
        case LinkTransferCount::Binary: ++binary; break;
        case LinkTransferCount::Failed: ++failed; break;
        case LinkTransferCount::Skipped: ++skipped; break;
        }
    }
    void AddTransferTime(double, double b) override {
        std::lock_guard g(lock_);
        bytes += b;
    }

  private:
    CLinkEngine* previous_ = nullptr;
    CRobotsCache robots_;
    std::mutex lock_;
};

// The fake engine with a visited map, so a second link to an address reuses its object, as in a crawl.
class MapEngine : public FakeLinkEngine {
  public:
    bool RegisterLink(CLinkNode*& node) override {
        auto [it, added] = known.emplace(node->GetUrl(), node);
        if (added) return true;
        delete node;
        node = it->second;
        return false;
    }
    CLinkNode* FindLink(const std::string& url) const override {
        auto it = known.find(url);
        return it == known.end() ? nullptr : it->second;
    }
    std::map<std::string, CLinkNode*> known;
};

// A root object at url, and a child object under parent (owned by it), as the crawl makes them.
inline std::unique_ptr<CLinkNode> MakeRootLink(const std::string& url) {
    auto root = std::make_unique<CLinkNode>();
    root->Init(url, 0);
    return root;
}
inline CLinkNode* MakeChildLink(CLinkNode& parent, const std::string& url) {
    auto* child = new CLinkNode;
    child->Init(url, parent.GetDepth() + 1);
    parent.AddChild(child);
    return child;
}
