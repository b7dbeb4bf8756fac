/*
 * Holds the pointer to the dynamic data exchange service in use and falls back to a built-in
 * service that finds nothing while none is set.
 */
#include "platform/sys/Dde.h"

namespace plat {

namespace {

class TNoDdeService : public TDdeService {
  public:
    bool Initialize() override { return true; }
    void Uninitialize() override {}
    std::vector<TDdeWindow> TopLevelWindows() override { return {}; }
    std::unique_ptr<TDdeConversation> Connect(const std::string&, const std::string&) override {
        return nullptr;
    }
};

TDdeService* current = nullptr;

}  // namespace

TDdeService& SystemDdeService() {
    static TNoDdeService service;
    return service;
}

TDdeService& DdeService() { return current ? *current : SystemDdeService(); }

// Passing the returned pointer back later restores the earlier state, including null when nothing
// had been set.
TDdeService* SetDdeService(TDdeService* service) {
    TDdeService* previous = current;
    current = service;
    return previous;
}

}  // namespace plat
