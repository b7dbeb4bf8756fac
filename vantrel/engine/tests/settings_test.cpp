/*
 * Checks how the program's settings are defaulted, saved, loaded and protected. The settings are
 * globals that travel between memory, an ini file and a smaller registry copy, so the tests
 * usually write, reset to the defaults and read back, which proves that a value came from the
 * store. The fixture moves the home folder and registry into a temporary folder and records each
 * message box. Passwords get special attention: they must not reach either store in clear, and an
 * older encoding still has to load. The last test runs the default download folder through
 * different forms of $HOME.
 */
#include "vantrel/engine/store/Settings.h"

#include "platform/core/IniFile.h"
#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include "tests/support/ScopedEnv.h"

namespace {

namespace S = Settings;

class SettingsTest : public testing::Test {
  protected:
    // The order matters: the home variable and the registry have to point into the temporary
    // folder before ResetForTests, because the settings file name is expected to follow from that
    // home folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path().toStdString();
        homeVar.emplace("VANTREL_HOME", home);
        plat::Registry().Reset(home + "/registry");
        S::ResetForTests();
        // Every message box is answered OK and its text kept.
        ui.OnDialog([this](const testsupport::UiCall& c) {
            messages.push_back(c.text);
            ui.Answer(plat::mrOk);
        });
        file = home + "/Globals.dat";
    }
    // The settings are reset while VANTREL_HOME still points to the temporary folder; the variable
    // is restored later, when the fixture's members are destroyed.
    void TearDown() override {
        S::ResetForTests();
        plat::Registry().Reset();
    }
    // A failed ASSERT leaves this helper but not the test that called it; the test is still marked
    // as failed.
    void writeFile(const std::string& text) { ASSERT_TRUE(plat::AtomicWriteFile(file, text)); }
    // Gives the raw bytes of the file, so a test can search for password text anywhere in it and
    // not just under the expected key.
    std::string readFile() {
        std::string s;
        plat::ReadWholeFile(file, s);
        return s;
    }
    std::string iniValue(const std::string& key) {
        return plat::TIniFile(file).ReadString("Settings", key, "<none>");
    }

    QTemporaryDir dir;
    // Optional because the folder's path is known only in SetUp. Being declared after dir, it is
    // destroyed first, so the variable is restored before the folder is removed.
    std::optional<testsupport::ScopedEnv> homeVar;
    std::string home, file;
    testsupport::ScriptedUi ui;
    std::vector<std::string> messages;
};

TEST_F(SettingsTest, DefaultsAndVersion) {
    EXPECT_EQ(S::VersionText, "1.42");
    EXPECT_EQ(S::kVersionNumber, 142);
    EXPECT_EQ(S::SettingsFileName, home + "/Globals.dat");
    EXPECT_EQ(S::Retries, 25);
    EXPECT_EQ(S::TimeOut, 180);
    EXPECT_EQ(S::FileTimeLimit, 3600);
    EXPECT_EQ(S::Paralel, 5);
    EXPECT_EQ(S::ProxyPort, "80");
    EXPECT_EQ(S::LargeFile, 100);
    EXPECT_EQ(S::SocksLevel, "5");
    EXPECT_FALSE(S::UseDialup);  // an empty phone book
    EXPECT_EQ(S::Connection, "");
    EXPECT_EQ(S::DialProtection, TDialProtection::LowMed);
    // A limit is an amount and a switch. The amount is kept while the limit is off, as with the
    // 2000 files below, which are stored as -2000.
    EXPECT_EQ(S::SchMaxTime, (S::TLimit{180, true}));
    EXPECT_EQ(S::SchMaxAllFiles, (S::TLimit{2000, false}));
    EXPECT_EQ(S::SchMaxSiteFiles, (S::TLimit{1000, false}));
    EXPECT_TRUE(S::Usebrowser);

    // PhoneBook is a replaceable hook that fills the list and tells whether the service answered.
    // With entries present the defaults change: dial-up is on, the first entry is chosen and
    // protection rises from LowMed to Total.
    S::PhoneBook = [](std::vector<std::string>& e) {
        e = {"Office", "Home"};
        return true;
    };
    S::SetDefaultSettings();
    EXPECT_TRUE(S::UseDialup);
    EXPECT_EQ(S::Connection, "Office");
    EXPECT_EQ(S::DialProtection, TDialProtection::Total);
    // A failed query counts like an empty phone book.
    S::PhoneBook = [](std::vector<std::string>&) { return false; };  // service unreachable
    S::SetDefaultSettings();
    EXPECT_FALSE(S::UseDialup);
}

// Initialize finds neither store and stays silent, as a first start is no error. Finalize then
// writes the file and the registry copy.
TEST_F(SettingsTest, NothingStoredGivesDefaultsAndTheEndCreatesBoth) {
    S::Initialize();
    EXPECT_EQ(S::Retries, 25);
    EXPECT_TRUE(messages.empty());
    S::Finalize();
    EXPECT_EQ(iniValue("Retries"), "25");
    EXPECT_EQ(iniValue("DialProtection"), "LowMed");
    // The minus sign marks a limit that is switched off; its amount, 2000, is kept behind it.
    EXPECT_EQ(iniValue("SchMaxAllFiles"), "-2000");
    plat::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(S::kRegistryKey));
    EXPECT_EQ(reg.ReadInteger("Retries"), 25);
    EXPECT_EQ(reg.ReadString("DialProtection"), "LowMed");
    EXPECT_FALSE(reg.ValueExists("VerboseLog"));  // only the twenty are copied
    // The exact count guards against a new setting slipping into the registry copy unnoticed.
    EXPECT_EQ(reg.GetValueNames().size(), 20u);
}

// The values differ from the defaults, so a setting that is not saved or not read shows up after
// the reset.
void setEverything() {
    S::Retries = 3;
    S::TimeOut = 7;
    S::UseProxy = true;
    S::ProxyName = "proxy.lan";
    S::Key = "pr0xy secret";
    S::DefaultRoot = "/data/sites";
    S::DefaultRange = 1;
    S::DefaultSpeed = 2;
    S::DialProtection = TDialProtection::Medium;
    S::Notify = true;
    S::CustomReferer = "Agent/1";
    // Zero is the hard case for a sign that means "off", since the number -0 equals 0. The next
    // line has the opposite, a limit that is on at 0.
    S::SchMaxTime = {0, false};  // switched off at 0
    S::SchMaxAllFiles = {0, true};
    S::SchMaxSiteFiles = {50, false};
    S::SchManStart = 200;
    S::LastInfoUpdate = 45000.25;
    S::CryptCode = "ABCDEFGHIJKLMNO";
    S::SocksLevel = "4";
    // The quote, # and = have a meaning in ini text or in the older password encoding, so they
    // test that the password survives storage unchanged.
    S::SocksPassword = "s\"ocks#1=2";
    S::NewsHost = "127.0.0.1:8081";
    S::FileTimeLimit = 90;
}

// Holds just the checks that apply to both the file and the registry copy; settings kept in the
// file alone are checked by the file test itself.
void expectEverything() {
    EXPECT_EQ(S::Retries, 3);
    EXPECT_EQ(S::TimeOut, 7);
    EXPECT_TRUE(S::UseProxy);
    EXPECT_EQ(S::ProxyName, "proxy.lan");
    EXPECT_EQ(S::Key, "pr0xy secret");
    EXPECT_EQ(S::DefaultRoot, "/data/sites");
    EXPECT_EQ(S::DefaultRange, 1);
    EXPECT_EQ(S::DefaultSpeed, 2);
    EXPECT_EQ(S::DialProtection, TDialProtection::Medium);
    EXPECT_TRUE(S::Notify);
}

TEST_F(SettingsTest, FileRoundTripKeepsEverythingAndNoPasswordInClear) {
    setEverything();
    S::WriteSettingsFile(file);
    // Without this reset the old values would still be in memory and the checks would pass even if
    // nothing had been read.
    S::SetDefaultSettings();
    S::ReadSettingsFile(file);
    expectEverything();
    EXPECT_EQ(S::CustomReferer, "Agent/1");
    EXPECT_EQ(S::SchMaxTime, (S::TLimit{0, false}));  // still off after save and load
    EXPECT_EQ(S::SchMaxAllFiles, (S::TLimit{0, true}));
    EXPECT_EQ(S::SchMaxSiteFiles, (S::TLimit{50, false}));
    EXPECT_EQ(S::SchManStart, 200);
    EXPECT_DOUBLE_EQ(S::LastInfoUpdate, 45000.25);
    EXPECT_EQ(S::CryptCode, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(S::SocksLevel, "4");
    EXPECT_EQ(S::SocksPassword, "s\"ocks#1=2");
    EXPECT_EQ(S::NewsHost, "127.0.0.1:8081");
    EXPECT_EQ(S::FileTimeLimit, 90);
    EXPECT_EQ(iniValue("FileTimeLimit"), "90");
    EXPECT_TRUE(messages.empty()) << messages.front();

    std::string text = readFile();
    // Fragments are searched for, so a password that was split or partly escaped would still be
    // noticed. The older encoding must not appear either, because it can be reversed without a
    // key.
    EXPECT_EQ(text.find("pr0xy"), std::string::npos);
    EXPECT_EQ(text.find("ocks#1"), std::string::npos);
    EXPECT_EQ(text.find(S::EncodeOldPassword("pr0xy secret")), std::string::npos);
    EXPECT_TRUE(S::IsProtectedPassword(iniValue("Key")));
    // The sign has to be in the text itself: written as a plain integer, the limit would come back
    // as 0 and be switched on.
    EXPECT_EQ(iniValue("SchMaxTime"), "-0");
}

TEST_F(SettingsTest, RegistryCopyIsReadWhenTheFileIsMissing) {
    setEverything();
    S::WriteRegistrySettings();
    S::SetDefaultSettings();
    // With no settings file, Initialize falls back to the registry copy.
    S::Initialize();  // no Globals.dat
    expectEverything();
    EXPECT_EQ(S::CustomReferer, "");  // not part of the registry copy
    plat::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(S::kRegistryKey));
    EXPECT_TRUE(S::IsProtectedPassword(reg.ReadString("Key")));
    // Switches are stored as integers in the registry, 1 for on.
    EXPECT_EQ(reg.ReadInteger("Notify"), 1);

    // A value of the wrong type is passed over; the ones after it are still read.
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(S::kRegistryKey, false));
    // Replaces the integer by a string. After the next read Retries is back at its default of 25,
    // while TimeOut and Key still come from the registry.
    reg.WriteString("Retries", "many");
    reg.CloseKey();
    S::SetDefaultSettings();
    S::ReadRegistrySettings();
    EXPECT_EQ(S::Retries, 25);
    EXPECT_EQ(S::TimeOut, 7);
    EXPECT_EQ(S::Key, "pr0xy secret");
}

TEST_F(SettingsTest, OlderEncodingIsReadAndMigrated) {
    // The older encoding inverts each byte and writes it as # and a decimal number: 'a' is 97, and
    // 255 - 97 = 158; 'b' gives 157 and 'c' 156.
    EXPECT_EQ(S::EncodeOldPassword("abc"), "#158#157#156");
    EXPECT_EQ(S::DecodeStoredPassword("#158#157#156"), "abc");
    EXPECT_EQ(S::DecodeStoredPassword(""), "");
    EXPECT_EQ(S::EncodeStoredPassword(""), "");
    // The length is passed explicitly because the zero byte would otherwise end the literal at
    // once.
    EXPECT_EQ(S::InvertBytes(std::string("\x00\xff", 2)), std::string("\xff\x00", 2));
    // The first text has a letter within a number, the second a number that does not fit in a
    // byte. Both throw, so the caller can tell damage from an empty password.
    EXPECT_THROW(S::DecodeStoredPassword("#1x2#3"), plat::EConvertError);
    EXPECT_THROW(S::DecodeStoredPassword("#300"), plat::EConvertError);
    std::string p = S::EncodeStoredPassword("abc");
    EXPECT_TRUE(S::IsProtectedPassword(p));
    EXPECT_NE(p, S::EncodeStoredPassword("abc"));  // a fresh nonce each time
    EXPECT_EQ(S::DecodeStoredPassword(p), "abc");
    // The prefix marks it as protected, but the body cannot be opened; this raises an error too
    // and does not return a wrong password.
    EXPECT_THROW(S::DecodeStoredPassword("PROT1:AAAA"), std::runtime_error);

    writeFile("[Settings]\r\nKey=#158#157#156\r\nSocksPassword=#158\r\n[AppData]\r\nWidth=300\r\n");
    S::ReadSettingsFile(file);
    EXPECT_EQ(S::Key, "abc");
    EXPECT_EQ(S::SocksPassword, "a");
    // Migration needs no step of its own: the passwords were decoded on reading, and writing
    // stores them in the protected form.
    S::WriteSettingsFile(file);
    EXPECT_EQ(readFile().find("#158"), std::string::npos);
    EXPECT_TRUE(S::IsProtectedPassword(iniValue("SocksPassword")));
    EXPECT_EQ(plat::TIniFile(file).ReadString("AppData", "Width", ""), "300");  // other sections kept
}

// Good lines are mixed in after bad ones (TimeOut, ProxyName, SocksServer), which shows that
// reading goes on after each failure and past the binary line.
TEST_F(SettingsTest, BadValuesKeepOnlyTheirOwnDefaultAndAreReportedOnce) {
    writeFile(
        "[Settings]\r\n"
        "Retries=abc\r\n"
        "TimeOut=60\r\n"
        "Key=#15x8#157\r\n"
        "ProxyName=after.key\r\n"
        "DefaultRange=300\r\n"
        "UseProxy=yes\r\n"
        "LastInfoUpdate=soon\r\n"
        "\x01\x02\xff binary junk \x7f\r\n"
        "SchMaxAllFiles=x\r\n"
        "DialProtection=medium\r\n"
        "SocksServer=socks.lan\r\n");
    S::ReadSettingsFile(file);
    EXPECT_EQ(S::Retries, 25);
    EXPECT_EQ(S::TimeOut, 60);
    EXPECT_EQ(S::Key, "");
    EXPECT_EQ(S::ProxyName, "after.key");
    // 300 is a valid number but outside the accepted range, so it is dropped and not cut down to
    // fit.
    EXPECT_EQ(S::DefaultRange, 0);
    EXPECT_FALSE(S::UseProxy);
    EXPECT_DOUBLE_EQ(S::LastInfoUpdate, 0.0);
    EXPECT_EQ(S::SchMaxAllFiles, (S::TLimit{2000, false}));
    EXPECT_EQ(S::DialProtection, TDialProtection::LowMed);  // names compare exactly
    EXPECT_EQ(S::SocksServer, "socks.lan");
    EXPECT_EQ(S::SocksLevel, "5");  // missing key
    // All failures are gathered into one box, so a badly damaged file does not make the user close
    // one after another.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error reading settings file: ", 0), 0u);
    EXPECT_EQ(ui.Calls()[0].type, plat::mtError);  // an error box with OK
    EXPECT_EQ(ui.Calls()[0].buttons, plat::TMsgDlgButtons(plat::mbOK));
    for (const char* k : {"Retries", "Key", "DefaultRange", "UseProxy", "LastInfoUpdate", "SchMaxAllFiles"})
        EXPECT_NE(messages[0].find(k), std::string::npos) << k;
    EXPECT_EQ(messages[0].find("15x8"), std::string::npos);  // no stored password text in messages
}

TEST_F(SettingsTest, MissingSectionAndJunkFileGiveDefaultsSilently) {
    // The array keeps the zero bytes at the start, which a plain string conversion would stop at;
    // sizeof minus 1 leaves out just the terminator.
    static const char junk[] = "\0\0\x89PNG\r\n[Other]\r\nRetries=1\r\n";
    writeFile(std::string(junk, sizeof junk - 1));
    S::ReadSettingsFile(file);
    // Retries=1 stands under [Other] and must not be taken for the setting of the same name.
    // Writing later keeps that section and adds [Settings] beside it.
    EXPECT_EQ(S::Retries, 25);
    EXPECT_TRUE(messages.empty());
    S::WriteSettingsFile(file);
    EXPECT_EQ(plat::TIniFile(file).ReadString("Other", "Retries", ""), "1");
    EXPECT_EQ(iniValue("Retries"), "25");
}

// Covers the three shapes of a stored limit: "0" is on with amount 0, "-300" is off with 300, and
// "-0" is off with 0, which can be told from "0" by the text alone.
TEST_F(SettingsTest, OldLimitTextsStillRead) {
    writeFile("[Settings]\r\nSchMaxTime=0\r\nSchMaxAllFiles=-300\r\nSchMaxSiteFiles=-0\r\n");
    S::ReadSettingsFile(file);
    EXPECT_EQ(S::SchMaxTime, (S::TLimit{0, true}));
    EXPECT_EQ(S::SchMaxAllFiles, (S::TLimit{300, false}));
    EXPECT_EQ(S::SchMaxSiteFiles, (S::TLimit{0, false}));
    EXPECT_EQ(S::SchMaxAllFiles.Stored(), -300);
    EXPECT_EQ(S::TLimit::FromStored(-5), (S::TLimit{5, false}));
}

// A stored connection that is no longer in the phone book is replaced by the first entry, and the
// message names the lost one. The second half shows that a connection that still exists raises no
// message.
TEST_F(SettingsTest, MissingDialupConnectionIsReportedAndReplaced) {
    S::PhoneBook = [](std::vector<std::string>& e) {
        e = {"Office"};
        return true;
    };
    writeFile("[Settings]\r\nConnection=Home\r\nUseDialup=1\r\n");
    S::ReadSettingsFile(file);
    EXPECT_EQ(S::Connection, "Office");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Dial up connection 'Home' not found. Go to Options window to set a new one.");

    messages.clear();
    writeFile("[Settings]\r\nConnection=Office\r\nUseDialup=1\r\n");
    S::ReadSettingsFile(file);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SettingsTest, PasswordIsNeverWrittenInClearWhenProtectionFails) {
    S::Key = "first";
    S::WriteSettingsFile(file);
    // Kept to prove below that the failed write leaves exactly this text in place.
    std::string token = iniValue("Key");
    ASSERT_TRUE(S::IsProtectedPassword(token));

    std::string badKey = home + "/bad.key";
    // A key file with unusable content makes protection fail while PROTECT_KEY_FILE points to it.
    ASSERT_TRUE(plat::AtomicWriteFile(badKey, "not a key"));
    ::setenv("PROTECT_KEY_FILE", badKey.c_str(), 1);
    S::Key = "second secret";
    S::Retries = 9;
    S::WriteSettingsFile(file);
    S::WriteRegistrySettings();
    ::unsetenv("PROTECT_KEY_FILE");

    EXPECT_EQ(iniValue("Key"), token);  // the old stored text stays
    // The failure is confined to the password: the other settings of the same write still reach
    // the file.
    EXPECT_EQ(iniValue("Retries"), "9");
    EXPECT_EQ(readFile().find("second"), std::string::npos);
    // Both writes ran, but the one message is that of the settings file; the registry write adds
    // none.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error writing settings file: ", 0), 0u);
    plat::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(S::kRegistryKey));
    // No password had been stored in the registry before, so there is no old value to keep and the
    // entry stays absent.
    EXPECT_FALSE(reg.ValueExists("Key"));
    EXPECT_EQ(reg.ReadInteger("Retries"), 9);

    // A token made under another key does not open: that key keeps its default.
    std::string otherKey = home + "/other.key";
    ::setenv("PROTECT_KEY_FILE", otherKey.c_str(), 1);
    messages.clear();
    // Clears "second secret" from memory, so the empty Key checked below shows that nothing was
    // read and not just that nothing changed.
    S::SetDefaultSettings();
    S::ReadSettingsFile(file);
    ::unsetenv("PROTECT_KEY_FILE");
    EXPECT_EQ(S::Key, "");
    EXPECT_EQ(S::Retries, 9);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Key"), std::string::npos);
}

TEST_F(SettingsTest, WriteFailureIsReported) {
    // The parent folders do not exist, so the write cannot succeed. The error must reach the user
    // as a message and not as an exception.
    S::WriteSettingsFile(home + "/no/such/folder/Globals.dat");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Error writing settings file: ", 0), 0u);
}

// The default root lies in the home folder as the file dialogs name it, for every shape
// $HOME may take.
struct HomeRow {
    const char* name;
    const char* home;  // nullptr: unset
    const char* expected;
};

class SettingsHome : public testing::TestWithParam<HomeRow> {};

TEST_P(SettingsHome, DefaultRootIsInTheCleanedHomeFolder) {
    const HomeRow& r = GetParam();
    const char* before = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may become invalid once the variable is
    // changed. The pointer itself is used later just to tell whether HOME was set.
    const std::string saved = before ? before : "";
    if (r.home)
        ::setenv("HOME", r.home, 1);
    else
        ::unsetenv("HOME");
    S::SetDefaultSettings();
    // Qt has to be asked while the changed HOME is in force, as it reads the variable too; both
    // results are copied before it is put back.
    const std::string qt = QDir::homePath().toStdString();
    const std::string root = S::DefaultRoot;
    if (before)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
    // DefaultRoot is computed when the defaults are set, so it is computed again under the
    // restored HOME.
    S::SetDefaultSettings();
    // The folder is appended as it stands: for the Root row "/" gives "//Stripped", and for
    // Relative "../b" gives "../b/Stripped".
    EXPECT_EQ(root, std::string(r.expected) + "/Stripped");
    EXPECT_EQ(root, qt + "/Stripped");  // as Qt's file dialogs name it
}

// Cleaning works on the text of the path. In "a/../../b/" the first ".." cancels a, the second has
// nothing left to cancel and stays, and the last slash goes, leaving "../b". An empty or unset
// HOME counts as the root folder.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsHome,
                         testing::Values(HomeRow{"Plain", "/home/ann", "/home/ann"},
                                         HomeRow{"TrailingSlash", "/home/ann/", "/home/ann"},
                                         HomeRow{"DoubledSlashes", "//home//ann", "/home/ann"},
                                         HomeRow{"DotsTakenOut", "/home/./bob/../ann/.", "/home/ann"},
                                         HomeRow{"AboveTheRoot", "/../home", "/../home"},
                                         HomeRow{"Root", "/", "/"}, HomeRow{"Empty", "", "/"},
                                         HomeRow{"Unset", nullptr, "/"},
                                         HomeRow{"Relative", "a/../../b/", "../b"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
