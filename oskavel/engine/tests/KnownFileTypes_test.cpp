/*
 * Tests the list of known file types as it moves between memory and the registry. The list is
 * loaded at first use, from the stored section, from an older single value or from the defaults;
 * adding and replacing then apply the duplicate and size rules. Resetting the list in memory
 * stands in for a restart, so a test that saves, resets and reads again sees what was really
 * stored.
 */
#include "oskavel/engine/base/KnownFileTypes.h"

#include "oskavel/engine/base/Helpers.h"

#include <gtest/gtest.h>

namespace {

using Types = std::vector<std::string>;

// The order matters: the tests compare whole lists.
const Types kDefaults = {"text/html", "text/plain",      "image/jpeg", "image/gif",
                         "audio/wav", "application/zip", "video/mpeg", "audio/midi"};

class KnownFileTypesTest : public ::testing::Test {
  protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        // Deleting the key is not enough, because a list already loaded would carry over into the
        // next test.
        ResetKnownFileTypes();
    }
    // Reads the registry directly, past the list in memory, to show what has been saved.
    static Types Stored() {
        Types data;
        ReadStringList("Known File Types", nullptr, &data);
        return data;
    }
    static std::string General() { return std::string(kOskavelRegistryKey) + "\\General"; }
};

TEST_F(KnownFileTypesTest, FirstStartGivesTheEightDefaults) {
    EXPECT_EQ(GetKnownFileTypes(), kDefaults);
    EXPECT_TRUE(Stored().empty()) << "written at the next save";
    SaveKnownFileTypes();
    EXPECT_EQ(Stored(), kDefaults);
    ResetKnownFileTypes();
    EXPECT_EQ(GetKnownFileTypes(), kDefaults);
}

TEST_F(KnownFileTypesTest, OlderValueConvertedOnce) {
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, General());
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, General(), "Known File Types",
                              plat::RegValue::String("text/html; image/png;;TEXT/HTML"));
    // Split at ";", blanks trimmed, the empty entry dropped and "TEXT/HTML" taken as a repeat:
    // four pieces give two types.
    EXPECT_EQ(GetKnownFileTypes(), (Types{"text/html", "image/png"}));
    EXPECT_FALSE(plat::Registry().ValueExists(plat::HKEY_CURRENT_USER, General(), "Known File Types"));
    SaveKnownFileTypes();
    ResetKnownFileTypes();
    EXPECT_EQ(GetKnownFileTypes(), (Types{"text/html", "image/png"}));
}

struct AddCase {
    const char* name;
    const char* type;
    bool added;
};

class KnownFileTypeAddTest : public KnownFileTypesTest, public ::testing::WithParamInterface<AddCase> {};

// Blanks around a type and its case do not make it new, but a parameter such as a charset does.
TEST_P(KnownFileTypeAddTest, DuplicateRules) {
    EXPECT_EQ(AddAndSaveKnownFileType(GetParam().type), GetParam().added);
    const Types stored = Stored();
    // Saved only when added: otherwise the defaults are not written yet.
    EXPECT_EQ(stored.size(), GetParam().added ? kDefaults.size() + 1 : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, KnownFileTypeAddTest,
    ::testing::Values(AddCase{"Known", "text/html", false}, AddCase{"KnownInCapitals", "TEXT/HTML", false},
                      AddCase{"KnownWithBlanks", "  text/html ", false}, AddCase{"New", "image/png", true},
                      AddCase{"CharsetIsSeparate", "text/html; charset=utf-8", true},
                      AddCase{"Empty", "   ", false}, AddCase{"ControlCharacter", "text/html\x01x", false},
                      AddCase{"LineBreakInside", "text/a\nb", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KnownFileTypesTest, TypeKeptAsItCame) {
    // Case is ignored when comparing yet kept when storing; just the outer blanks go.
    EXPECT_TRUE(AddAndSaveKnownFileType(" Text/HTML; Charset=ISO-8859-1 "));
    EXPECT_EQ(GetKnownFileTypes().back(), "Text/HTML; Charset=ISO-8859-1");
    EXPECT_EQ(Stored().back(), "Text/HTML; Charset=ISO-8859-1");
}

TEST_F(KnownFileTypesTest, ServersCannotGrowTheListWithoutBound) {
    // Two characters over the limit, because "x/" comes on top of the full length.
    EXPECT_FALSE(AddKnownFileType("x/" + std::string(kMaxKnownFileTypeLength, 'y')));
    // Runs on the list's size, not on i, since the defaults already take up places.
    for (size_t i = 0; GetKnownFileTypes().size() < kMaxKnownFileTypes; ++i)
        ASSERT_TRUE(AddKnownFileType("x/type" + std::to_string(i)));
    EXPECT_FALSE(AddKnownFileType("x/one-more"));
    EXPECT_EQ(GetKnownFileTypes().size(), kMaxKnownFileTypes);
}

TEST_F(KnownFileTypesTest, SetListReplacesAndSaves) {
    // Of two spellings the first is kept, here "a/b".
    SetKnownFileTypes({"a/b", "A/B", "c/d"});
    EXPECT_EQ(Stored(), (Types{"a/b", "c/d"}));
    SetKnownFileTypes({});
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(plat::Registry().KeyExists(plat::HKEY_CURRENT_USER,
                                            std::string(kOskavelRegistryKey) + "\\Known File Types"));
}

}  // namespace
