/*
 * Tests dial-up through TRAS, first on the system service, which offers one permanent connection
 * and an empty phone book, then on FakeRas, which plays scripted dials. Connect starts a dial and
 * returns; progress arrives as reports while WaitFor runs the event loop, and callbacks and state
 * follow from them. The RasParams tests cover what SetDialParams stores in the registry and what
 * GetDialParams makes of it. A TRAS acts on its current EntryName, so the tests set that before
 * each call that depends on it.
 */
#include "platform/sys/Ras.h"

#include "platform/core/Protect.h"
#include "platform/core/Registry.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRas.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace {

using plat::TRAS;
using testsupport::FakeRas;
using testsupport::WaitFor;

TEST(SystemRas, EmptyPhoneBookAndOnePermanentConnection) {
    TRAS ras;
    ras.GetPhoneBookEntries();
    EXPECT_TRUE(ras.PhoneBook.empty());
    ras.GetConnections();
    ASSERT_EQ(ras.Connections.size(), 1u);
    EXPECT_EQ(ras.Connections[0].EntryName, plat::SystemRasService::kPermanentEntry);

    // The phone book is empty, so any name is unknown: Connect fails at once and leaves the reason
    // in ConnectionState.
    ras.EntryName = "Anything";
    EXPECT_FALSE(ras.GetEntryProperties());
    EXPECT_FALSE(ras.Connect());
    EXPECT_EQ(ras.ConnectionState(), plat::RAS_ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
    EXPECT_FALSE(ras.StatusText().empty());

    // The permanent line is taken over but never hung up, and the wait returns at once.
    ASSERT_TRUE(ras.TakeOverConnection());
    // The limit of 60000 would stall the test visibly if the call really waited for this line to
    // close.
    ras.DisconnectWait(60000);
    ras.GetConnections();
    EXPECT_EQ(ras.Connections.size(), 1u);
}

// Dial parameters are kept per entry in the registry store; the password only as a token.
class RasParams : public ::testing::Test {
  protected:
    std::string stored(const std::string& name) {
        std::vector<std::string> keys;
        plat::Registry().EnumKeys(plat::HKEY_CURRENT_USER, ras.ParamsKey, keys);
        for (const std::string& k : keys) {
            plat::RegValue entry, v;
            const std::string path = ras.ParamsKey + "\\" + k;
            if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, path, "Entry", entry) == 0 &&
                entry.data == ras.EntryName &&
                plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, path, name, v) == 0)
                return v.data;
        }
        return "<none>";
    }
    void SetUp() override {
        // A new key for each test in the process, so entries stored by one test are not found by
        // the next.
        ras.ParamsKey = "Software\\DialUpTest" + std::to_string(counter++);
        ras.EntryName = "My ISP";
    }
    static inline int counter = 0;
    TRAS ras;
};

TEST_F(RasParams, RememberedPasswordIsProtectedAndRememberOffDeletesIt) {
    ras.UserName = "alice";
    ras.Password = "s3cret";
    ras.RememberPassword = true;
    ASSERT_TRUE(ras.SetDialParams());
    const std::string token = stored("Password");
    EXPECT_TRUE(plat::IsProtectedToken(token));
    EXPECT_EQ(token.find("s3cret"), std::string::npos);

    // A separate object has no password in memory, so what it returns must have come from the
    // store.
    TRAS other;  // another start of the program reads it back
    other.ParamsKey = ras.ParamsKey;
    other.EntryName = "My ISP";
    ASSERT_TRUE(other.GetDialParams());
    EXPECT_EQ(other.UserName, "alice");
    EXPECT_EQ(other.Password, "s3cret");
    EXPECT_TRUE(other.RememberPassword);

    // Saving with remember off deletes the stored password but keeps the user name. The other
    // object, reading again, must also drop the password it loaded before.
    ras.RememberPassword = false;
    ASSERT_TRUE(ras.SetDialParams());
    EXPECT_EQ(stored("Password"), "<none>");
    EXPECT_EQ(stored("UserName"), "alice");
    ASSERT_TRUE(other.GetDialParams());
    EXPECT_EQ(other.Password, "");
    EXPECT_FALSE(other.RememberPassword);
    // This process still dials with the password it was given.
    ASSERT_TRUE(ras.GetDialParams());
    EXPECT_EQ(ras.Password, "s3cret");
    EXPECT_FALSE(ras.RememberPassword);
}

TEST_F(RasParams, EntryNamesCannotReachOtherKeysAndBadTokensAreNoPassword) {
    // Used unchanged as a key path, this name would split at its backslashes and could land on the
    // key of entry "b". The name has to be stored so that it stays a single subkey.
    ras.EntryName = "a\\..\\b";
    ras.UserName = "u1";
    ASSERT_TRUE(ras.SetDialParams());
    ras.EntryName = "b";
    // A failed read also clears UserName, so the user of the previous entry is not carried over to
    // this one.
    EXPECT_FALSE(ras.GetDialParams());
    EXPECT_EQ(ras.UserName, "");
    ras.EntryName = "a\\..\\b";
    ASSERT_TRUE(ras.GetDialParams());
    EXPECT_EQ(ras.UserName, "u1");

    // A password value that is not this user's token is never used as a password.
    std::vector<std::string> keys;
    plat::Registry().EnumKeys(plat::HKEY_CURRENT_USER, ras.ParamsKey, keys);
    // Exactly one subkey exists, since reading "b" created none; the next step can therefore
    // overwrite keys[0] without searching.
    ASSERT_EQ(keys.size(), 1u);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, ras.ParamsKey + "\\" + keys[0], "Password",
                              plat::RegValue::String("plain text"));
    TRAS fresh;
    fresh.ParamsKey = ras.ParamsKey;
    fresh.EntryName = ras.EntryName;
    // The read still succeeds, because the entry itself exists. The unusable password counts as
    // none, and RememberPassword comes back off.
    ASSERT_TRUE(fresh.GetDialParams());
    EXPECT_EQ(fresh.Password, "");
    EXPECT_FALSE(fresh.RememberPassword);
}

// Writes down the callbacks of a TRAS as text, in the order they arrive. The callbacks keep
// pointers to this object and to the TRAS, so both must stay in place for as long as events can
// come.
struct Events {
    std::vector<std::string> seen;
    void Bind(TRAS& ras) {
        ras.OnPortOpened = [this] { seen.push_back("port"); };
        ras.OnAuthenticate = [this] { seen.push_back("auth"); };
        ras.OnConnected = [this] { seen.push_back("connected"); };
        ras.OnDisconnected = [this](const std::string& t) { seen.push_back("disconnected:" + t); };
        ras.OnStateChange = [this, &ras] {
            seen.push_back("state " + std::to_string(ras.ConnectionState()));
        };
    }
};

TEST(RasDial, EventsLogAndConnection) {
    QTemporaryDir dir;
    FakeRas fake;
    fake.AddEntry("ISP", "555-1");
    TRAS ras(&fake);
    ras.LogFileName = dir.filePath("ras.log").toStdString();
    Events ev;
    ev.Bind(ras);
    ras.EntryName = "ISP";
    ras.UserName = "bob";
    // Overrides the number in the phone book entry, so the dial and the log must show 555-9 and
    // not 555-1.
    ras.PhoneNumber = "555-9";
    ASSERT_TRUE(ras.Connect());
    EXPECT_TRUE(ras.Dialling());
    ASSERT_TRUE(WaitFor([&] { return !ras.Dialling(); }));
    // Each named event comes just before the state change it belongs to: "port" before state 1,
    // "auth" before state 5 and "connected" before state 8192. A handler for a named event
    // therefore runs before OnStateChange.
    EXPECT_EQ(ev.seen,
              (std::vector<std::string>{"port", "state 1", "auth", "state 5", "connected", "state 8192"}));
    ASSERT_EQ(fake.Dials().size(), 1u);
    EXPECT_EQ(fake.Dials()[0].phoneNumber, "555-9");
    EXPECT_EQ(fake.Dials()[0].userName, "bob");
    EXPECT_TRUE(ras.HasConnection());
    EXPECT_EQ(ras.StatusText(), "Connected");

    const std::string log = testfiles::readAll(ras.LogFileName);
    EXPECT_NE(log.find("Dialling \"ISP\" at 555-9 as bob\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Connected\r\n"), std::string::npos) << log;

    ras.GetConnections();
    ASSERT_EQ(ras.Connections.size(), 1u);
    EXPECT_EQ(ras.Connections[0].EntryName, "ISP");
    // Returns once the line is closed, not when the hang-up is merely requested; the fake's own
    // view of the handle proves it below.
    ras.DisconnectWait();
    EXPECT_FALSE(ras.HasConnection());
    EXPECT_FALSE(fake.IsOpen(fake.Dials()[0].handle)) << "the wait returned before the line closed";
    ras.GetConnections();
    EXPECT_TRUE(ras.Connections.empty());
}

TEST(RasDial, BusyLineIsAnErrorStateAndOldReportsAreIgnored) {
    FakeRas fake;
    fake.AddEntry("ISP");
    fake.Script = FakeRas::BusyScript();
    TRAS ras(&fake);
    Events ev;
    ev.Bind(ras);
    ras.EntryName = "ISP";
    ASSERT_TRUE(ras.Connect());
    ASSERT_TRUE(WaitFor([&] { return !ras.Dialling(); }));
    EXPECT_EQ(ras.ConnectionState(), plat::RAS_ERROR_LINE_BUSY);
    EXPECT_EQ(ras.StatusText(), plat::RasErrorText(plat::RAS_ERROR_LINE_BUSY));
    // An error code is reported as the state itself, so the last event carries 676 and no separate
    // error callback is needed.
    EXPECT_EQ(ev.seen.back(), "state 676");

    // A second dial: reports still on their way for the first are not this dial's.
    fake.Script = FakeRas::ConnectScript();
    ASSERT_TRUE(ras.Connect());
    // Dials()[0] was the busy call, so this dial is number 1. The next Connect replaces it while
    // it is still under way and becomes number 2.
    const std::intptr_t first = fake.Dials()[1].handle;
    ASSERT_TRUE(ras.Connect());
    ev.seen.clear();
    // A disconnect for the replaced handle must raise no event and must not end the dial now
    // running.
    fake.Report(first, {plat::RASCS_Disconnected, 0});
    EXPECT_TRUE(ev.seen.empty());
    ASSERT_TRUE(WaitFor([&] { return ras.HasConnection() && !ras.Dialling(); }));
    EXPECT_EQ(ras.CurrentHandle(), fake.Dials()[2].handle);
}

// Five lines are open but the list stops at four, a to d. Positions count from 0, so 2 takes over
// "c" and 4 is out of range.
TEST(RasDial, KeepsAtMostFourConnectionsAndTakesOverByPosition) {
    FakeRas fake;
    for (const char* e : {"a", "b", "c", "d", "e"}) fake.AddOpenConnection(e);
    TRAS ras(&fake);
    ras.GetConnections();
    ASSERT_EQ(ras.Connections.size(), TRAS::kMaxConnections);
    ASSERT_TRUE(ras.TakeOverConnection(2));
    EXPECT_EQ(ras.EntryName, "c");
    EXPECT_FALSE(ras.TakeOverConnection(4));
    // Releasing lets go of the connection without closing it, unlike DisconnectWait, so the fake
    // must have seen no hang-up.
    ras.ReleaseConnection();
    EXPECT_FALSE(ras.HasConnection());
    EXPECT_TRUE(fake.HangUps().empty());
}

}  // namespace
