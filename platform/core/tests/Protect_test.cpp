/*
 * Checks that ProtectData turns a string into a text token and that UnprotectData opens it again
 * only with the same key file. The fixture points PROTECT_KEY_FILE into a temporary folder and
 * restores it afterwards, which keeps the user's own key out of the tests. The last test does
 * without the fixture, because it checks the path ProtectKeyFile derives when that variable is
 * unset.
 */
#include "platform/core/Protect.h"

#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

using namespace plat;

namespace {

class ProtectTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    std::string saved;
    // Tells a variable that was set but empty from one that was not set; saved is empty in both
    // cases.
    bool hadSaved = false;
    // The keys folder does not exist at first, so ProtectData has to create it along with the
    // file.
    std::string keyFile() const { return tmp.path().toStdString() + "/keys/dataprotect.key"; }
    void SetUp() override {
        if (const char* v = std::getenv("PROTECT_KEY_FILE")) {
            saved = v;
            hadSaved = true;
        }
        ::setenv("PROTECT_KEY_FILE", keyFile().c_str(), 1);
    }
    void TearDown() override {
        if (hadSaved)
            ::setenv("PROTECT_KEY_FILE", saved.c_str(), 1);
        else
            ::unsetenv("PROTECT_KEY_FILE");
    }
};

TEST_F(ProtectTest, RoundTripWithAPrivateKeyFile) {
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    const std::string secret("pa:ss w\xc3\xb6rd\0tail", 15);
    std::string token = ProtectData(secret);
    EXPECT_TRUE(IsProtectedToken(token));
    EXPECT_EQ(token.find("pa:ss"), std::string::npos);
    // Safe in an INI line, a registry string and a profile: the prefix and Base64 only.
    EXPECT_EQ(token.substr(0, 6), "PROT1:");
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 6),
              std::string::npos);
    std::string plain;
    ASSERT_TRUE(UnprotectData(token, plain));
    EXPECT_EQ(plain, secret);
    EXPECT_NE(ProtectData(secret), token);  // a fresh nonce each time

    struct stat st;
    ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    EXPECT_EQ(ProtectData(""), "");
    ASSERT_TRUE(UnprotectData("", plain));
    EXPECT_EQ(plain, "");
}

TEST_F(ProtectTest, RefusesChangedCutOrForeignTokens) {
    const std::string token = ProtectData("secret");
    std::string plain = "unchanged";
    std::string flipped = token;
    // Index 10 is the fifth character after the six of the prefix. The swap keeps it valid Base64,
    // so the refusal must come from the content.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    std::string shortBox = "PROT1:" + std::string("AAAA");
    for (const std::string& bad :
         {flipped, token.substr(0, token.size() - 4), shortBox, std::string("PROT1:"),
          std::string("prot1:") + token.substr(6), token + "AAAA", std::string("#158#157#156"),
          std::string("dXNlcjpwYXNz")}) {
        EXPECT_FALSE(UnprotectData(bad, plain)) << bad;
        EXPECT_EQ(plain, "unchanged");
    }
    EXPECT_FALSE(IsProtectedToken("#158#157#156"));
    EXPECT_FALSE(IsProtectedToken("dXNlcjpwYXNz"));

    // Another user's key (another key file) cannot open it, and reading makes no key file.
    QTemporaryDir other;
    std::string otherKey = other.path().toStdString() + "/other.key";
    ::setenv("PROTECT_KEY_FILE", otherKey.c_str(), 1);
    EXPECT_FALSE(UnprotectData(token, plain));
    struct stat st;
    EXPECT_NE(::stat(otherKey.c_str(), &st), 0);
    ProtectData("x");  // makes the other key
    // Both keys exist now, so this failure comes from the wrong key and not from a missing file.
    EXPECT_FALSE(UnprotectData(token, plain));
}

TEST_F(ProtectTest, ADamagedKeyFileIsNeverReplaced) {
    ::mkdir((tmp.path().toStdString() + "/keys").c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the five bytes are on disk
    // before ProtectData looks for its 32-byte key.
    std::ofstream(keyFile(), std::ios::binary) << "short";
    EXPECT_THROW(ProtectData("secret"), EProtectError);
    std::string text;
    ASSERT_TRUE(ReadWholeFile(keyFile(), text));
    EXPECT_EQ(text, "short");
}

TEST(ProtectKey, FollowsTheRegistryFolder) {
    std::string savedKey = std::getenv("PROTECT_KEY_FILE") ? std::getenv("PROTECT_KEY_FILE") : "";
    std::string savedReg = std::getenv("REGISTRY_HOME") ? std::getenv("REGISTRY_HOME") : "";
    ::unsetenv("PROTECT_KEY_FILE");
    ::setenv("REGISTRY_HOME", "/some/where/registry/", 1);
    // The key lies beside the registry folder, not in it, and the trailing slash must not count as
    // a further level.
    EXPECT_EQ(ProtectKeyFile(), "/some/where/dataprotect.key");
    if (savedReg.empty())
        ::unsetenv("REGISTRY_HOME");
    else
        ::setenv("REGISTRY_HOME", savedReg.c_str(), 1);
    if (!savedKey.empty()) ::setenv("PROTECT_KEY_FILE", savedKey.c_str(), 1);
}

}  // namespace
