#include "oskavel/engine/crawl/LinkEngine.h"

#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/filter/RobotsCache.h"

#include <atomic>

void CLinkEngine::SetWorkerStatusRes(unsigned id) { SetWorkerStatus(LoadResString(id)); }

namespace {

// Default settings, nothing queued: link objects made before the engine exists (or in a
// program part that never crawls) still behave.
class CStandInEngine final : public CLinkEngine {
  public:
    // True when any bit of the argument is in the mask: 0x400 (kOptAskCredentials) is on, 0x100
    // (kOptReadLocalCopy) is off.
    bool TestOption(std::uint32_t bit) const override { return (0xFAC4DDu & bit) != 0; }
    int GetRetries() const override { return 4; }
    std::string GetSaveDirectory() const override { return {}; }
    std::string GetPassword() const override { return {}; }
    std::string GetProxyPassword() const override { return {}; }
    std::string GetRequestHeaders() const override { return "Accept: */*\r\nUser-Agent: Oskavel\r\n"; }
    std::string GetSaveFileTypes() const override { return {}; }
    int GetStopState() const override { return 0; }
    bool PassesFilter(CLinkNode&, std::string&) override { return true; }
    bool Enqueue(CLinkNode*) override { return false; }
    void RecordRedirect(const std::string&, const std::string&) override {}
    void NotifyViews(int, CLinkNode*) override {}
    void StopCrawl(bool) override {}
    void SetWorkerStatus(const std::string&) override {}
    CRobotsCache& GetRobotsCache() override { return robots_; }
    void CountTransfer(LinkTransferCount) override {}
    void AddTransferTime(double, double) override {}

  private:
    CRobotsCache robots_;
};

// Built on the first call, so it works even during static initialization; C++ makes concurrent
// first calls wait.
CStandInEngine& standIn() {
    static CStandInEngine engine;
    return engine;
}

std::atomic<CLinkEngine*> g_engine{nullptr};
std::atomic<CLinkIconSource*> g_icons{nullptr};

}  // namespace

CLinkEngine& LinkEngine() {
    // Loaded once, so the null test and the dereference see the same pointer during a swap.
    CLinkEngine* e = g_engine.load();
    return e ? *e : standIn();
}

CLinkEngine* SetLinkEngine(CLinkEngine* engine) { return g_engine.exchange(engine); }

CLinkIconSource* SetLinkIconSource(CLinkIconSource* source) { return g_icons.exchange(source); }
CLinkIconSource* GetLinkIconSource() { return g_icons.load(); }
