// The hand-off to the outside download manager through a fake host: the installed test, the
// folder values set for the send and put back, the timed send, one hand-off at a time, and a
// large body handed over, or read by the crawler itself when the manager is not running.
#include "FakeLinkEngine.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/GetRight.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "platform/core/Registry.h"
#include "platform/inet/HttpConnection.h"
#include "platform/inet/InternetSession.h"
#include "tests/support/TestHttpServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::HttpReply;
using testsupport::TestHttpServer;

namespace {

// Both keys sit under the Software\Headlight tree that SetUp deletes, so a new key used by these
// tests should stay below it or it will carry over between tests.
const char* const kConfig = "Software\\Headlight\\GetRight\\Config";
const char* const kQueue = "Software\\Headlight\\GetRight\\FileQueue";

// Any failed query comes back empty, so a missing key and a missing value look the same; the tests
// read an empty result as "not there".
std::optional<plat::RegValue> Value(const char* key, const char* name) {
    plat::RegValue v;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, key, name, v) != plat::ERROR_SUCCESS) return {};
    return v;
}

// Each send is recorded before onSend runs, so a refused send still counts in messages and
// timeouts. The vectors have no lock: a test with several threads relies on the sends being
// serialised by the code under test.
class FakeMonitor : public CGetRightMonitor {
  public:
    bool SendTimeout(unsigned message, std::uintptr_t, std::intptr_t, int timeoutMs) override {
        messages.push_back(message);
        timeouts.push_back(timeoutMs);
        return onSend ? onSend() : true;
    }
    std::function<bool()> onSend;  // what the manager does with the message; true: handled
    std::vector<unsigned> messages;
    std::vector<int> timeouts;
};

// Titles are compared exactly and logged before the comparison, so a lookup that misses also shows
// up in titles. An empty monitorTitle stands for a manager that is not running.
class FakeHost : public CGetRightHost {
  public:
    std::string ReadInstallDir() override { return installDir; }
    CGetRightMonitor* FindWindow(const std::string& title) override {
        titles.push_back(title);
        return title == monitorTitle ? &monitor : nullptr;
    }
    std::string installDir = "/opt/manager";
    std::string monitorTitle = " GetRight Monitor";
    FakeMonitor monitor;
    std::vector<std::string> titles;
};

class GetRightTest : public ::testing::Test {
  protected:
    // The registry and the log queue outlive a single test, so both are emptied here. The tests
    // that expect a value to be absent depend on this.
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, "Software\\Headlight");
        SetGetRightHost(&host);
        LogLineQueue().RemoveAll();
    }
    // The host is a member of the fixture and dies with it, so the global pointer has to be
    // dropped first.
    void TearDown() override { SetGetRightHost(nullptr); }
    FakeHost host;
};

TEST_F(GetRightTest, ProductionFindsNothingInstalled) {
    SetGetRightHost(nullptr);
    EXPECT_FALSE(IsGetRightInstalled());
    // With no host the hand-off is refused and no address is left in the queue key.
    EXPECT_FALSE(HandToGetRight("http://a.example/big.zip", "/tmp/x/big.zip"));
    EXPECT_FALSE(Value(kQueue, "FromNetscape"));
}

TEST_F(GetRightTest, InstalledTestIsAskedOnce) {
    host.installDir = "";
    EXPECT_FALSE(IsGetRightInstalled());
    host.installDir = "/opt/manager";
    EXPECT_FALSE(IsGetRightInstalled()) << "the first answer holds for the process";
    // Setting the host again, even the same one, drops the remembered answer. That is why a
    // fixture's SetUp gives each test a fresh installed test.
    SetGetRightHost(&host);
    EXPECT_TRUE(IsGetRightInstalled());
}

TEST_F(GetRightTest, FolderValuesAreSetForTheSendAndPutBack) {
    // Two values exist beforehand and the others do not, which covers both ways of putting back:
    // writing the old value again and deleting one that was added.
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, kConfig);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, kConfig, "DefaultDir",
                              plat::RegValue::String("/home/u/dl/"));
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, kConfig, "DirUseLast", plat::RegValue::Dword(1));
    std::map<std::string, plat::RegValue> during;
    // The callback runs inside the send, the one moment when the temporary values can be seen;
    // after HandToGetRight returns they are gone again.
    host.monitor.onSend = [&] {
        for (const char* name : {"DefaultDir", "DirUseLast", "DirOne", "DirByType", "NoFilenamePrompt"})
            during[name] = Value(kConfig, name).value_or(plat::RegValue{});
        during["FromNetscape"] = Value(kQueue, "FromNetscape").value_or(plat::RegValue{});
        return true;
    };
    ASSERT_TRUE(HandToGetRight("http://a.example/big.zip", "/save/a.example/files/big.zip"));
    EXPECT_EQ(host.monitor.messages, std::vector<unsigned>{1139});
    EXPECT_EQ(host.monitor.timeouts, std::vector<int>{kGetRightSendTimeoutMs}) << "a timed send";
    // The folder is the save path cut after its last slash: /save/a.example/files/big.zip gives
    // /save/a.example/files/.
    EXPECT_EQ(during["DefaultDir"], plat::RegValue::String("/save/a.example/files/"));
    EXPECT_EQ(during["DirUseLast"], plat::RegValue::Dword(0));
    EXPECT_EQ(during["DirOne"], plat::RegValue::Dword(1));
    EXPECT_EQ(during["DirByType"], plat::RegValue::Dword(0));
    EXPECT_EQ(during["NoFilenamePrompt"], plat::RegValue::Dword(1));
    EXPECT_EQ(during["FromNetscape"], plat::RegValue::String("http://a.example/big.zip"));
    // Back as they were: present values restored, absent ones absent again.
    EXPECT_EQ(Value(kConfig, "DefaultDir"), plat::RegValue::String("/home/u/dl/"));
    EXPECT_EQ(Value(kConfig, "DirUseLast"), plat::RegValue::Dword(1));
    EXPECT_FALSE(Value(kConfig, "DirOne"));
    EXPECT_FALSE(Value(kConfig, "NoFilenamePrompt"));
}

TEST_F(GetRightTest, MonitorFoundWithoutTheLeadingBlank) {
    host.monitorTitle = "GetRight Monitor";
    EXPECT_TRUE(HandToGetRight("http://a.example/big.zip", "/save/big.zip"));
    // The title with the blank is tried first and misses here, then the one without it; the order
    // of the lookups is part of the check.
    EXPECT_EQ(host.titles, (std::vector<std::string>{" GetRight Monitor", "GetRight Monitor"}));
}

TEST_F(GetRightTest, NoMonitorOrNoAnswerIsNoHandOff) {
    host.monitorTitle = "";
    EXPECT_FALSE(HandToGetRight("http://a.example/big.zip", "/save/big.zip"));
    EXPECT_FALSE(Value(kQueue, "FromNetscape"));

    host.monitorTitle = " GetRight Monitor";
    // The window is found this time, so the values are written before the send fails and must be
    // undone on that path too.
    host.monitor.onSend = [] { return false; };  // the send timed out
    EXPECT_FALSE(HandToGetRight("http://a.example/big.zip", "/save/big.zip"));
    EXPECT_FALSE(Value(kQueue, "FromNetscape")) << "a hand-off that was not taken leaves no queued address";
    EXPECT_FALSE(Value(kConfig, "DefaultDir"));
}

TEST_F(GetRightTest, HandOffsGoOneAtATime) {
    std::atomic<int> inside{0}, most{0};
    host.monitor.onSend = [&] {
        const int now = ++inside;
        most = std::max(most.load(), now);
        // The pause holds each send open long enough for another worker to enter if nothing kept
        // them apart; then inside would reach 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --inside;
        return true;
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([i] { HandToGetRight("http://a.example/" + std::to_string(i), "/save/f"); });
    // The callback refers to locals of this test, so every worker must finish before they go out
    // of scope.
    for (auto& w : workers) w.join();
    // Exactly 1 says two things: at least one send took place, and no two were seen overlapping.
    EXPECT_EQ(most.load(), 1);
}

// ---- a large body ----

class GetRightBodyTest : public GetRightTest {
  protected:
    void SetUp() override {
        // The base goes first, so the fake host is in place before any download can ask for it.
        GetRightTest::SetUp();
        engine.saveDir = dir.path().toStdString();
        // The two bodies lie on either side of this limit: 4096 bytes is 4 KB and goes over it,
        // 512 bytes is half a KB and stays under.
        engine.getRightThreshold = 1;  // KB
        engine.SetOption(kOptGetRight, true);
        server.On("/big.zip", HttpReply::Ok(std::string(4096, 'z'), "application/zip"));
        server.On("/small.zip", HttpReply::Ok(std::string(512, 's'), "application/zip"));
        session.SetOption(plat::inet::INTERNET_OPTION_RECEIVE_TIMEOUT, 5000);
        connection = session.GetHttpConnection("127.0.0.1", server.Port());
    }
    // The link is queued, then the queue is cleared and the download run directly on this thread,
    // so no pointer to the link stays queued after the caller frees it. The completes argument is
    // the result expected from Download, false for a fetch meant to fail.
    std::unique_ptr<CLinkNode> Fetch(const std::string& path, bool completes = true) {
        auto link = MakeRootLink(server.Url(path));
        EXPECT_TRUE(engine.Enqueue(link.get()));
        engine.queue.clear();
        EXPECT_EQ(link->Download(*connection), completes);
        return link;
    }
    // An empty name yields the host's folder with a trailing slash, the same form as the folder
    // value written for a send.
    fs::path Saved(const std::string& name) const { return fs::path(engine.saveDir) / "127.0.0.1" / name; }

    FakeLinkEngine engine;
    TestHttpServer server;
    QTemporaryDir dir;
    // Declared before the connection, so the connection is destroyed first and never outlives its
    // session.
    plat::inet::CInternetSession session{"Oskavel test"};
    std::unique_ptr<plat::inet::CHttpConnection> connection;
};

TEST_F(GetRightBodyTest, LargeBodyIsHandedOverAndNotRead) {
    // Turned on just for this fetch, since the submitted line is looked for below, and turned off
    // again so the setting does not reach later tests.
    SetLogInformationLines(true);
    auto big = Fetch("/big.zip");
    SetLogInformationLines(false);
    EXPECT_TRUE(big->HasFlag(kLinkGetRight));
    EXPECT_EQ(big->GetBytesRead(), 0u);
    EXPECT_FALSE(fs::exists(Saved("big.zip"))) << "the manager saves it";
    EXPECT_EQ(host.monitor.messages.size(), 1u);
    bool submitted = false;
    // The queue is drained to the end and one match is enough, so other lines may come before or
    // after it.
    while (LogLineQueue().GetCount() > 0)
        submitted |=
            LogLineQueue().Take(true) == "File submitted to GetRight (" + server.Url("/big.zip") + ")";
    EXPECT_TRUE(submitted);

    auto small = Fetch("/small.zip");
    EXPECT_FALSE(small->HasFlag(kLinkGetRight)) << "at or below the threshold the crawler reads it";
    EXPECT_EQ(fs::file_size(Saved("small.zip")), 512u);
}

TEST_F(GetRightBodyTest, TheSwitchesDecideTheHandOffAndItsFolder) {
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, kConfig);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, kConfig, "DefaultDir", plat::RegValue::String("/dl/"));
    std::optional<plat::RegValue> folderDuring;
    // Holds what the latest send saw, so each fetch that is handed over replaces the value from
    // the one before.
    host.monitor.onSend = [&] {
        folderDuring = Value(kConfig, "DefaultDir");
        return true;
    };
    // "As part of the locally saved website" (the folder switch off): into the copy's folder.
    auto inCopy = Fetch("/big.zip");
    EXPECT_TRUE(inCopy->HasFlag(kLinkGetRight));
    EXPECT_EQ(folderDuring, plat::RegValue::String(Saved("").string())) << "the copy's own folder";

    // "In GetRight's default download folder": the manager keeps its own folder.
    engine.SetOption(kOptGetRightFolder, true);
    auto own = Fetch("/big.zip");
    EXPECT_TRUE(own->HasFlag(kLinkGetRight));
    EXPECT_EQ(folderDuring, plat::RegValue::String("/dl/")) << "the manager keeps its own folder";

    engine.SetOption(kOptGetRight, false);
    // The folder switch is still on here, which shows that it starts no hand-off by itself.
    auto read = Fetch("/big.zip");
    EXPECT_FALSE(read->HasFlag(kLinkGetRight));
    // The count of 2 comes from the two fetches above; this third one adds none and the crawler
    // saves all 4096 bytes itself.
    EXPECT_EQ(host.monitor.messages.size(), 2u) << "switched off: nothing more is handed over";
    EXPECT_EQ(fs::file_size(Saved("big.zip")), 4096u);
}

// The body is the manager's to read: without its monitor window the object fails, unread.
TEST_F(GetRightBodyTest, ManagerNotRunningFailsTheObject) {
    host.monitorTitle = "";
    // The body is over the limit, so the hand-off is chosen and then fails; the crawler does not
    // fall back to reading it, hence no bytes and no file.
    auto big = Fetch("/big.zip", false);
    EXPECT_FALSE(big->HasFlag(kLinkGetRight));
    EXPECT_EQ(big->GetStatus(), kStatusFailed);
    EXPECT_EQ(big->GetInfoText(), "GetRight could not be found.");
    EXPECT_EQ(big->GetBytesRead(), 0u);
    EXPECT_FALSE(fs::exists(Saved("big.zip")));
}

}  // namespace
