// Dial-up and offline control over the scripted dial-up service: when a crawl dials, when it
// hangs up (only its own connection), the offline switch, and the connection watcher.
#include "oskavel/engine/crawl/DialupApi.h"

#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/crawl/RasMonitorThread.h"
#include "platform/inet/InetUrl.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRas.h"

#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testsupport::FakeRas;

namespace {

// Empties the process-wide log queue, so that a comparison covers just the lines written since the
// previous drain. Lines left over from one test would otherwise turn up in the next.
std::vector<std::string> DrainLog() {
    std::vector<std::string> lines;
    while (LogLineQueue().GetCount() > 0) lines.push_back(LogLineQueue().Take(true));
    return lines;
}

class DialupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DrainLog();
        // Both options start switched on, so a test needs to turn off only the one it is about.
        engine.SetOptionFlags(kDefaultOptionFlags | OptDial | OptHangUp);
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the pointer to ras is
        // withdrawn while ras still lives. The service and the offline switch outlast a test and
        // have to be put back here.
        SetDialupService(nullptr);
        SetWorkOffline(false);
    }
    CCrawlEngine engine;
    FakeRas ras;
};

// ---- before a crawl ----

enum class Line { None, Lan, ModemUp, ModemDown };

struct DialCase {
    const char* name;
    Line line;
    bool dialOption;
    bool offline;
    bool connects;  // the dial's script
    // What DialIfNeeded returns: whether the crawl may go on, not whether a dial took place. A
    // line that is already up gives true with no dial.
    bool result;
    bool dials;
    std::vector<std::string> log;
};

class DialIfNeededTest : public DialupTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(DialIfNeededTest, Dial) {
    const DialCase& c = GetParam();
    // Line::None installs no service, which counts as a permanent connection. With Line::ModemDown
    // the service knows an entry but has no open connection, the one state here that can lead to a
    // dial.
    if (c.line != Line::None) {
        if (c.line != Line::Lan) ras.AddEntry("Provider");
        if (c.line == Line::ModemUp) ras.AddOpenConnection("Provider");
        if (c.line == Line::Lan) ras.AddOpenConnection("Office network");  // not in the phone book
        SetDialupService(&ras);
    }
    if (!c.connects) ras.Script = FakeRas::BusyScript();
    engine.SetOption(OptDial, c.dialOption);
    SetWorkOffline(c.offline);
    EXPECT_EQ(DialIfNeeded(engine), c.result);
    EXPECT_EQ(ras.Dials().size(), c.dials ? 1u : 0u);
    EXPECT_EQ(DrainLog(), c.log);
    // The mark needs a dial that also succeeded: in the failing row dials is true and result is
    // false, so OptDialled must stay clear.
    EXPECT_EQ(engine.TestOption(OptDialled), c.dials && c.result) << "the mark of our own dial";
}

// With the line down, switching the option off or working offline skips the dial and still returns
// true. In these rows only a dial that was tried and failed returns false.
INSTANTIATE_TEST_SUITE_P(
    Lines, DialIfNeededTest,
    ::testing::Values(
        DialCase{"PermanentConnection", Line::None, true, false, true, true, false, {}},
        DialCase{"LanNeverDials", Line::Lan, true, false, true, true, false, {}},
        DialCase{"ModemUpNeedsNoDial", Line::ModemUp, true, false, true, true, false, {}},
        DialCase{
            "ModemDownDials", Line::ModemDown, true, false, true, true, true, {"Connecting to Internet..."}},
        DialCase{"DialFailsStopsTheCrawl",
                 Line::ModemDown,
                 true,
                 false,
                 false,
                 false,
                 true,
                 {"Connecting to Internet...", "Connection to the internet failed."}},
        DialCase{"OptionOffSkipsTheDial", Line::ModemDown, false, false, true, true, false, {}},
        DialCase{"OfflineSkipsTheDial", Line::ModemDown, true, true, true, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Carries the false result through StartCrawl: the dialer's refusal must leave the queue with
// neither waiting nor running links.
TEST_F(DialupTest, FailedDialQueuesNothing) {
    ras.AddEntry("Provider");
    ras.Script = FakeRas::BusyScript();
    SetDialupService(&ras);
    engine.SetDialer([this] { return DialIfNeeded(engine); });
    CLinkEngine* previous = SetLinkEngine(&engine);
    CLinkNode root;
    root.Init("http://127.0.0.1:9/", 0);
    EXPECT_FALSE(engine.StartCrawl(&root));
    EXPECT_EQ(engine.GetQueue().GetCount(), 0);
    EXPECT_EQ(engine.GetQueue().GetRunningCount(), 0);
    // Clears the map while root, a local object, still lives, so that no entry can outlast it.
    engine.GetLinkMap().RemoveAll();
    SetLinkEngine(previous);
}

TEST_F(DialupTest, StartErrorOfTheServiceIsAFailedDial) {
    ras.AddEntry("Provider");
    // Here the service refuses to begin the dial, whereas the busy script lets one begin and then
    // fail. Both must give false and leave no mark.
    ras.StartError = 623;
    SetDialupService(&ras);
    EXPECT_FALSE(DialIfNeeded(engine));
    EXPECT_FALSE(engine.TestOption(OptDialled));
}

// ---- after a crawl ----

TEST_F(DialupTest, HangUpOnlyWhatThisProgramDialled) {
    ras.AddEntry("Provider");
    SetDialupService(&ras);
    ASSERT_TRUE(DialIfNeeded(engine));
    ASSERT_EQ(ras.Dials().size(), 1u);
    // Drops the line the dial wrote, so the last check sees the hang-up's line alone.
    DrainLog();
    HangUpIfDone(engine);
    ASSERT_EQ(ras.HangUps().size(), 1u);
    EXPECT_EQ(ras.HangUps()[0], ras.Dials()[0].handle);
    EXPECT_FALSE(engine.TestOption(OptDialled));
    EXPECT_EQ(DrainLog(), std::vector<std::string>{"Modem disconnected."});
}

TEST_F(DialupTest, SomeoneElsesModemConnectionStaysUp) {
    ras.AddEntry("Provider");
    ras.AddOpenConnection("Provider");
    SetDialupService(&ras);
    ASSERT_TRUE(DialIfNeeded(engine)) << "already up: no dial";
    HangUpIfDone(engine);
    // Even with the dialled mark set by an older session's settings.
    engine.SetOption(OptDialled, true);
    // Both options and the mark are set now, and still nothing is hung up: the mark alone does not
    // make an open connection this program's own.
    HangUpIfDone(engine);
    EXPECT_TRUE(ras.HangUps().empty());
    EXPECT_TRUE(DrainLog().empty());
}

TEST_F(DialupTest, HangUpNeedsBothOptions) {
    ras.AddEntry("Provider");
    SetDialupService(&ras);
    ASSERT_TRUE(DialIfNeeded(engine));
    // The connection dialled above stays open throughout, so each call has something it could hang
    // up. One missing option is enough to keep it.
    engine.SetOption(OptHangUp, false);
    HangUpIfDone(engine);
    EXPECT_TRUE(ras.HangUps().empty());
    engine.SetOption(OptHangUp, true);
    engine.SetOption(OptDial, false);
    HangUpIfDone(engine);
    EXPECT_TRUE(ras.HangUps().empty());
}

TEST_F(DialupTest, ConnectedStateWithoutServiceIsAPermanentConnection) {
    CDialupApi api;
    std::uint32_t flags = 0;
    EXPECT_TRUE(api.GetConnectedState(flags));
    EXPECT_TRUE(flags & plat::inet::INTERNET_CONNECTION_LAN);
    EXPECT_FALSE(flags & plat::inet::INTERNET_CONNECTION_MODEM);
    EXPECT_FALSE(api.Autodial(INTERNET_AUTODIAL_FORCE_UNATTENDED));
    EXPECT_FALSE(api.AutodialHangup());
}

TEST_F(DialupTest, OfflineSwitchSetsTheProcessState) {
    SetWorkOffline(true);
    EXPECT_TRUE(IsWorkingOffline());
    EXPECT_EQ(plat::inet::InternetQueryConnectedState(), plat::inet::INTERNET_STATE_DISCONNECTED_BY_USER);
    SetWorkOffline(false);
    EXPECT_FALSE(IsWorkingOffline());
    EXPECT_EQ(plat::inet::InternetQueryConnectedState(), plat::inet::INTERNET_STATE_CONNECTED);
}

// ---- the watcher ----

struct Notice {
    unsigned message;
    std::uintptr_t wParam;
};

TEST_F(DialupTest, WatcherTellsTheWindowOfOpenedAndDroppedConnections) {
    QObject window;
    std::vector<Notice> notices;
    // Declared after window and notices, so the watcher is destroyed before them even when an
    // ASSERT leaves the test early.
    auto monitor = std::make_unique<CRasMonitorThread>();
    monitor->Start(&window, 1026, [&](unsigned m, std::uintptr_t w, std::intptr_t) {
        notices.push_back({m, w});
    });
    ras.AddEntry("Provider");
    // The service is set after the watcher has started, so the watcher must take up one that
    // appears while it runs.
    SetDialupService(&ras);
    ASSERT_TRUE(DialIfNeeded(engine));
    ASSERT_TRUE(testsupport::WaitFor([&] { return notices.size() == 1; }));
    // A line drop reported by the service.
    ras.Report(ras.Dials()[0].handle, {plat::RASCS_Disconnected, 0});
    ASSERT_TRUE(testsupport::WaitFor([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[0].message, 1026u);
    EXPECT_EQ(notices[0].wParam, 1u);
    EXPECT_EQ(notices[1].wParam, 0u);
    QElapsedTimer t;
    t.start();
    monitor.reset();
    EXPECT_LT(t.elapsed(), 1000) << "stops promptly while waiting";
}

TEST_F(DialupTest, WatcherStopsRightAfterStart) {
    QObject window;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer t;
        t.start();
        {
            // The inner block ends the watcher's life right after Start, so the timer covers its
            // destructor as well.
            CRasMonitorThread monitor;
            monitor.Start(&window, 1026, [](unsigned, std::uintptr_t, std::intptr_t) {});
        }
        EXPECT_LT(t.elapsed(), 1000) << "between two waits, round " << i;
    }
}

}  // namespace
