// The new-version check against the loopback server, from a worker thread as a download
// worker makes it: the dialog on the window thread, 304, offline, failures, once per run.
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/ui/app/NewVersion.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "platform/core/Registry.h"
#include "platform/inet/InetUrl.h"
#include "platform/inet/InternetSession.h"
#include "tests/support/EventLoop.h"
#include "tests/support/TestHttpServer.h"

#include <QCheckBox>
#include <QDialog>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>

#include <atomic>
#include <thread>

using testsupport::HttpReply;

namespace {

constexpr const char* kModified = "Wed, 09 Dec 2026 10:00:00 GMT";

class VersionCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        WriteGeneralString("Version Server", server.Host());
        ResetNewVersionCheck();
        savedFlags = GetCrawlEngine().GetOptionFlags();
        GetCrawlEngine().SetOption(OptCheckVersion, true);
        SetLogInformationLines(true);
        while (LogLineQueue().GetCount() > 0) LogLineQueue().Take(true);
        previous = SetModalRunner([this](QDialog& d) {
            captions.push_back(d.windowTitle().toStdString());
            onWindowThread = QThread::currentThread() == qApp->thread();
            if (tickDoNotNotify) d.findChild<QCheckBox*>("1037")->setChecked(true);
            d.reject();  // the close box
            return static_cast<int>(QDialog::Rejected);
        });
    }
    void TearDown() override {
        SetModalRunner(previous);
        GetCrawlEngine().SetOptionFlags(savedFlags);
        plat::inet::InternetSetConnectedState({});
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
    }
    // One call on a worker thread with a session of its own, the window thread running.
    bool Check() {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread worker([&] {
            plat::inet::CInternetSession session("Oskavel v9.3");
            result = CheckForNewVersion(&session, "http://127.0.0.1/site/page.html");
            done = true;
        });
        EXPECT_TRUE(testsupport::WaitFor([&] { return done.load(); }, 10000));
        worker.join();
        return result;
    }
    bool LoggedFailure() {
        bool failed = false;
        while (LogLineQueue().GetCount() > 0)
            if (LogLineQueue().Take(true).find("Failed check for new version of Oskavel.") !=
                std::string::npos)
                failed = true;
        return failed;
    }

    testsupport::TestHttpServer server;
    ModalRunner previous;
    std::vector<std::string> captions;
    bool onWindowThread = false;
    bool tickDoNotNotify = false;
    std::uint32_t savedFlags = 0;
};

struct BodyCase {
    const char* name;
    const char* body;
    bool dialog;
};

class VersionFile : public VersionCheck, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(VersionFile, AnnouncesOnlyANewerNumber) {
    server.On("/version.txt",
              HttpReply::Ok(GetParam().body, "text/plain").Header("Last-Modified", kModified));
    EXPECT_TRUE(Check());
    EXPECT_EQ(captions.size(), GetParam().dialog ? 1u : 0u);
    EXPECT_EQ(ReadGeneralString("Last Version Change"), kModified);
    EXPECT_FALSE(LoggedFailure());
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionFile,
    ::testing::Values(BodyCase{"Newer", "9.4\r\nnotes\r\n", true}, BodyCase{"Same", "9.3\r\n", false},
                      BodyCase{"Older", "8.1", false}, BodyCase{"NotANumber", "9.4beta\r\n", false},
                      BodyCase{"Empty", "", false},
                      BodyCase{"OverlongLine", "99999999999999999999999999999999999999999", false},
                      BodyCase{"Html", "<html>9.9</html>", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VersionCheck, NewerVersionShowsOneDialogOnTheWindowThreadOncePerRun) {
    server.On("/version.txt", HttpReply::Ok("9.4\r\n", "text/plain"));
    EXPECT_TRUE(Check());
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], "Oskavel v9.4 Available");
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(ReadGeneralString("Last New Version"), "9.4");
    ASSERT_EQ(server.RequestCount(), 1u);
    const auto request = server.Requests()[0];
    EXPECT_EQ(request.Path(), "/version.txt");
    // Kept on purpose: no Referer, so the product's server never learns what the user crawls.
    EXPECT_FALSE(request.HasHeader("Referer"));
    EXPECT_FALSE(request.HasHeader("If-Modified-Since"));

    EXPECT_TRUE(Check());
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(captions.size(), 1u);

    // A later run with the same file announces nothing.
    ResetNewVersionCheck();
    EXPECT_TRUE(Check());
    EXPECT_EQ(captions.size(), 1u);
}

// Kept on purpose: a 304 says the published version is the one seen at the last check, so it
// is a check that worked; it logs no failure and keeps the stored date.
TEST_F(VersionCheck, NotModifiedCountsAsASuccessfulCheckOnPurpose) {
    WriteGeneralString("Last Version Change", kModified);
    server.On("/version.txt", HttpReply::Status(304, "Not Modified"));
    EXPECT_TRUE(Check());
    EXPECT_TRUE(captions.empty());
    EXPECT_FALSE(LoggedFailure());
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("If-Modified-Since"), kModified);
    EXPECT_EQ(ReadGeneralString("Last Version Change"), kModified);
}

// Kept on purpose: the date is stored in the Internet time form, which reads back the same
// whatever the user's locale becomes; a date in the locale form is still read.
TEST_F(VersionCheck, ADateStoredInTheOldLocaleFormIsReadAndWrittenInInternetFormOnPurpose) {
    qputenv("TZ", "UTC");
    tzset();
    WriteGeneralString("Last Version Change", "12/9/2026 10:00:00 AM");
    server.On("/version.txt", HttpReply::Status(304, "Not Modified"));
    Check();
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Header("If-Modified-Since"), kModified);
    EXPECT_EQ(ReadGeneralString("Last Version Change"), kModified)
        << "written back in the form read everywhere";
}

TEST_F(VersionCheck, OfflineSendsNothing) {
    plat::inet::INTERNET_CONNECTED_INFO offline;
    offline.dwConnectedState = plat::inet::INTERNET_STATE_DISCONNECTED_BY_USER;
    offline.dwFlags = plat::inet::ISO_FORCE_DISCONNECTED;
    plat::inet::InternetSetConnectedState(offline);
    server.On("/version.txt", HttpReply::Ok("9.4", "text/plain"));
    EXPECT_TRUE(Check());
    plat::inet::InternetSetConnectedState({});
    EXPECT_EQ(server.RequestCount(), 0u);
    // Skipped once, the check is not made later in the run.
    EXPECT_TRUE(Check());
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(VersionCheck, DoNotNotifyTurnsTheCheckOff) {
    tickDoNotNotify = true;
    server.On("/version.txt", HttpReply::Ok("10.0", "text/plain"));
    EXPECT_TRUE(Check());
    EXPECT_EQ(captions.size(), 1u);
    EXPECT_FALSE(GetCrawlEngine().TestOption(OptCheckVersion));
    EXPECT_EQ(ReadGeneralInt("Notify Version", 1), 0u);
}

TEST_F(VersionCheck, FailureIsLoggedAndKeepsTheStoredDate) {
    WriteGeneralString("Last Version Change", kModified);
    server.On("/version.txt", HttpReply::Status(500, "Server Error"));
    EXPECT_FALSE(Check());
    EXPECT_TRUE(LoggedFailure());
    EXPECT_EQ(ReadGeneralString("Last Version Change"), kModified);
    EXPECT_TRUE(captions.empty());
}

// Kept on purpose: a first check that fails stores no date at all rather than the zero date,
// so the next run asks without If-Modified-Since.
TEST_F(VersionCheck, AFailedFirstCheckStoresNoDateOnPurpose) {
    server.On("/version.txt", HttpReply::Status(500, "Server Error"));
    EXPECT_FALSE(Check());
    EXPECT_TRUE(LoggedFailure());
    EXPECT_EQ(ReadGeneralString("Last Version Change"), "");
    ResetNewVersionCheck();
    Check();
    ASSERT_EQ(server.RequestCount(), 2u);
    EXPECT_FALSE(server.Requests()[1].HasHeader("If-Modified-Since"));
}

TEST(VersionLine, IsADecimalNumber) {
    double v = 0;
    EXPECT_TRUE(ParseVersionLine("9.4", v));
    EXPECT_DOUBLE_EQ(v, 9.4);
    EXPECT_TRUE(ParseVersionLine(" 10 \r", v));
    EXPECT_DOUBLE_EQ(v, 10.0);
    for (const char* bad : {"", "9.", ".9", "9.4.1", "1e9", "nan", "inf", "-1", "9,4"})
        EXPECT_FALSE(ParseVersionLine(bad, v)) << bad;
}

}  // namespace
