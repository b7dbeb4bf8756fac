/*
 * Checks the system DDE service's answers on this desktop and the swapping of the service in use.
 * SetDdeService hands back the service set before, or null if there was none, and passing null
 * brings the system one back.
 */
#include "platform/sys/Dde.h"

#include <gtest/gtest.h>

namespace {

class OneWindow : public plat::TDdeService {
  public:
    bool Initialize() override { return false; }
    void Uninitialize() override {}
    std::vector<plat::TDdeWindow> TopLevelWindows() override { return {{"t", "c"}}; }
    std::unique_ptr<plat::TDdeConversation> Connect(const std::string&, const std::string&) override {
        return nullptr;
    }
};

TEST(DdeService, TheSystemFormFindsNoWindowAndNoServerAndASetServiceIsUsedUntilReset) {
    plat::TDdeService& system = plat::SystemDdeService();
    EXPECT_TRUE(system.Initialize());
    EXPECT_TRUE(system.TopLevelWindows().empty());
    EXPECT_EQ(system.Connect("IExplore", "WWW_GetWindowInfo"), nullptr);
    system.Uninitialize();

    // Lives on the stack, so it has to be unset again before the test ends.
    OneWindow fake;
    EXPECT_EQ(plat::SetDdeService(&fake), nullptr);
    EXPECT_EQ(&plat::DdeService(), &fake);
    EXPECT_EQ(plat::SetDdeService(nullptr), &fake);
    EXPECT_EQ(&plat::DdeService(), &system);
}

}  // namespace
