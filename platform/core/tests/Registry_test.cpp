/*
 * Exercises the registry emulation at two levels: RegistryStore, which returns error codes and
 * keeps one hive file per root key, and TRegistry, which works on a store through an open key and
 * raises exceptions on bad reads. Most checks write through one store and then read through a
 * second one on the same folder, so that they see what reached the disk and not what the first
 * store holds in memory. The later tests cover failed saves, stores and threads working side by
 * side, and hive files that cannot be parsed.
 */
#include "platform/core/Registry.h"

#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace plat;
namespace fs = std::filesystem;

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    // A subfolder that does not exist yet, so the store has to create it, with the mode checked
    // below.
    std::string folder() const { return tmp.path().toStdString() + "/registry"; }
    std::string hiveFile(RegRoot r = HKEY_CURRENT_USER) const {
        return folder() + "/" + RegRootName(r) + ".hive";
    }
    std::string fileText(const std::string& path) const {
        std::string s;
        ReadWholeFile(path, s);
        return s;
    }
    void writeFile(const std::string& path, const std::string& text) const {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
};

// The length is given because the first byte is zero; without it the string would be empty.
const std::string kBytes("\x00\x01\xff%\n \x7f", 7);

TEST_F(RegistryTest, ValuesSurviveAReloadWithNamesInAnyCase) {
    {
        // The inner block destroys this store before the second one opens the same folder.
        RegistryStore store(folder());
        TRegistry reg(store);
        reg.RootKey = HKEY_CURRENT_USER;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Fenmarrow\\Vantrel\\", true));
        // Spaces, percent signs and line breaks all have a meaning in the line-based hive text, so
        // this value comes back whole only if they are escaped, the trailing space included.
        reg.WriteString("Proxy Server", "host name % with\nline\r\nbreaks ");
        // The empty name is the key's default value, a value like the others that is also listed
        // by GetValueNames.
        reg.WriteString("", "default value");
        reg.WriteString("Empty", "");
        // Integers are kept as 32-bit Dwords. This one has the unsigned form 4294967291 and must
        // be read back as -5.
        reg.WriteInteger("Depth", -5);
        reg.WriteBool("Notify", true);
        reg.WriteBinaryData("Blob", kBytes);
        ASSERT_TRUE(reg.OpenKey("Sub Key", true));  // relative to the open key
        reg.WriteString("x", "y");
        reg.CloseKey();

        // The key was closed first, so the next path starts at the new root and not below the old
        // key.
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey("Software\\Plumeris", true));
        reg.WriteInteger("Version", 131072);
    }
    // A fresh store reads only what reached the files.
    RegistryStore store(folder());
    TRegistry reg(store);
    // RootKey is not set here: a new TRegistry starts at HKEY_CURRENT_USER.
    ASSERT_TRUE(reg.OpenKey("software\\FENMARROW\\vantrel", false));
    // The path keeps the caller's spelling, not the one the key was created with.
    EXPECT_EQ(reg.CurrentPath(), "software\\FENMARROW\\vantrel");
    EXPECT_EQ(reg.ReadString("PROXY SERVER"), "host name % with\nline\r\nbreaks ");
    EXPECT_EQ(reg.ReadString(""), "default value");
    EXPECT_EQ(reg.ReadString("Empty"), "");
    EXPECT_EQ(reg.ReadInteger("depth"), -5);
    EXPECT_TRUE(reg.ReadBool("Notify"));
    EXPECT_EQ(reg.ReadBinaryData("blob"), kBytes);
    char small[3];
    // Seven bytes do not fit into three, and the read raises instead of cutting them.
    EXPECT_THROW(reg.ReadBinaryData("Blob", small, 3), ERegistryException);
    // Names come back in the order and spelling in which they were written, even after a reload.
    EXPECT_EQ(reg.GetValueNames(),
              (std::vector<std::string>{"Proxy Server", "", "Empty", "Depth", "Notify", "Blob"}));
    EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Sub Key"});
    EXPECT_TRUE(reg.KeyExists("sub key"));
    // A leading backslash makes the path start at the root although a key is open; the name in the
    // check above has none and is looked up below the open key.
    EXPECT_TRUE(reg.KeyExists("\\Software\\Fenmarrow"));

    RegValue v;
    ASSERT_EQ(store.QueryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\plumeris", "version", v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, RegType::Dword);
    EXPECT_EQ(v.AsDword(), 131072u);
    // Each root has its own tree, and asking for a key that is not there leaves LastError empty.
    EXPECT_FALSE(store.KeyExists(HKEY_CLASSES_ROOT, "Software"));
    EXPECT_TRUE(store.LastError().empty()) << store.LastError();

    struct stat st;
    ASSERT_EQ(::stat(hiveFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, ReadsOfMissingOrMistypedValuesRaise) {
    RegistryStore store(folder());
    TRegistry reg(store);
    // Without the create flag a missing key is an ordinary false, not an exception.
    EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Here", true));
    reg.WriteString("Text", "12");
    EXPECT_THROW(reg.ReadString("Nothing"), ERegistryException);
    EXPECT_THROW(reg.ReadInteger("Nothing"), ERegistryException);
    EXPECT_THROW(reg.ReadBool("Nothing"), ERegistryException);
    EXPECT_THROW(reg.ReadBinaryData("Nothing"), ERegistryException);
    // A string that looks like a number is not converted; the stored type has to match.
    EXPECT_THROW(reg.ReadInteger("Text"), ERegistryException);
    EXPECT_EQ(reg.GetDataType("Text"), RegType::String);
    EXPECT_EQ(reg.GetDataType("Nothing"), RegType::None);
    EXPECT_TRUE(reg.DeleteValue("text"));
    EXPECT_FALSE(reg.ValueExists("Text"));
    EXPECT_FALSE(reg.DeleteValue("Text"));
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesThem) {
    RegistryStore store(folder());
    // Creates the parents A and A\B as well.
    ASSERT_EQ(store.CreateKey(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_SUCCESS);
    ASSERT_EQ(store.SetValue(HKEY_CURRENT_USER, "A\\B", "v", RegValue::String("x")), ERROR_SUCCESS);
    // Unlike CreateKey, SetValue does not make a missing key.
    EXPECT_EQ(store.SetValue(HKEY_CURRENT_USER, "A\\Nope", "v", RegValue::String("x")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store.SetValue(HKEY_CURRENT_USER, "A", "v", RegValue{}), ERROR_INVALID_PARAMETER);
    // A Dword takes four bytes, so data of five is refused before it can reach the hive.
    EXPECT_EQ(store.SetValue(HKEY_CURRENT_USER, "A", "v", RegValue{RegType::Dword, "12345"}),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store.DeleteKey(HKEY_CURRENT_USER, "A\\B"), ERROR_ACCESS_DENIED);
    // The empty path is the root itself, which cannot be deleted.
    EXPECT_EQ(store.DeleteKey(HKEY_CURRENT_USER, ""), ERROR_BADKEY);
    EXPECT_EQ(store.DeleteKey(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_SUCCESS);
    EXPECT_EQ(store.DeleteKey(HKEY_CURRENT_USER, "A\\B\\C"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(store.CreateKey(HKEY_CURRENT_USER, "A\\B\\D\\E"), ERROR_SUCCESS);
    EXPECT_EQ(store.DeleteTree(HKEY_CURRENT_USER, "a"), ERROR_SUCCESS);
    EXPECT_FALSE(store.KeyExists(HKEY_CURRENT_USER, "A"));

    TRegistry reg(store);
    ASSERT_TRUE(reg.OpenKey("X\\Y\\Z", true));
    reg.CloseKey();
    EXPECT_TRUE(reg.DeleteKey("X"));  // recursive, like the class library
    EXPECT_FALSE(reg.KeyExists("X"));
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, std::string(256, 'k')), ERROR_BADKEY);

    // A second store shows that the deletions were saved and not only made in memory.
    RegistryStore again(folder());
    EXPECT_FALSE(again.KeyExists(HKEY_CURRENT_USER, "A"));
    EXPECT_FALSE(again.KeyExists(HKEY_CURRENT_USER, "X"));
}

// A save that dies halfway (full disk, crash before the rename) must leave the old hive file
// as it was; the change stays pending and goes out with the next successful save.
TEST_F(RegistryTest, InterruptedSaveKeepsTheOldFile) {
    RegistryStore store(folder());
    ASSERT_EQ(store.CreateKey(HKEY_CURRENT_USER, "K"), ERROR_SUCCESS);
    ASSERT_EQ(store.SetValue(HKEY_CURRENT_USER, "K", "v", RegValue::String("old")), ERROR_SUCCESS);
    const std::string before = fileText(hiveFile());

    // Stands in for a full disk: half of the data goes to a neighbouring file, the hive itself is
    // not touched, and false with a message reports the failure.
    store.SetWriterForTests([](const std::string& path, const std::string& data, std::string* err) {
        std::ofstream(path + ".tmp-cut", std::ios::binary) << data.substr(0, data.size() / 2);
        *err = "No space left on device";
        return false;
    });
    // The error concerns only the save; the new value stays in this store's memory, which the
    // Flush below relies on.
    EXPECT_EQ(store.SetValue(HKEY_CURRENT_USER, "K", "v", RegValue::String("new")), ERROR_CANTWRITE);
    EXPECT_NE(store.LastError().find("No space left on device"), std::string::npos);
    EXPECT_EQ(fileText(hiveFile()), before);

    {  // another process (or this one after a crash) sees the old value, and the cut temp file is ignored
        RegistryStore other(folder());
        RegValue v;
        ASSERT_EQ(other.QueryValue(HKEY_CURRENT_USER, "K", "v", v), ERROR_SUCCESS);
        EXPECT_EQ(v.data, "old");
        EXPECT_TRUE(other.LastError().empty()) << other.LastError();
    }

    // An empty function brings back the normal writer. No value is set again, so the "new" found
    // afterwards can only be the pending change.
    store.SetWriterForTests({});
    EXPECT_TRUE(store.Flush());
    RegistryStore after(folder());
    RegValue v;
    ASSERT_EQ(after.QueryValue(HKEY_CURRENT_USER, "K", "v", v), ERROR_SUCCESS);
    EXPECT_EQ(v.data, "new");
}

TEST_F(RegistryTest, ChangesNotSavedAreLostOnlyThemselves) {
    RegistryStore store(folder());
    ASSERT_EQ(store.CreateKey(HKEY_CURRENT_USER, "K"), ERROR_SUCCESS);
    ASSERT_EQ(store.SetValue(HKEY_CURRENT_USER, "K", "saved", RegValue::Dword(1)), ERROR_SUCCESS);
    // RegSave::Later leaves the change in memory until a flush, while the call above saved at
    // once.
    ASSERT_EQ(store.SetValue(HKEY_CURRENT_USER, "K", "later", RegValue::Dword(2), RegSave::Later),
              ERROR_SUCCESS);
    store.Reset(folder(), /*discard=*/true);  // what a crash does
    EXPECT_TRUE(store.ValueExists(HKEY_CURRENT_USER, "K", "saved"));
    EXPECT_FALSE(store.ValueExists(HKEY_CURRENT_USER, "K", "later"));
}

// Two programs share the per-user store: each save applies its own changes on top of what
// the other saved in the meantime.
TEST_F(RegistryTest, TwoStoresOnOneFolderKeepEachOthersValues) {
    // Both stores open before any key exists. If b simply wrote out its own picture of the tree,
    // the key a had just created would be lost.
    RegistryStore a(folder()), b(folder());
    ASSERT_EQ(a.CreateKey(HKEY_CURRENT_USER, "Software\\Fenmarrow\\Vantrel"), ERROR_SUCCESS);
    ASSERT_EQ(b.CreateKey(HKEY_CURRENT_USER, "Software\\Corradine\\Oskavel\\General"), ERROR_SUCCESS);
    ASSERT_EQ(
        a.SetValue(HKEY_CURRENT_USER, "Software\\Fenmarrow\\Vantrel", "UserAgent", RegValue::String("a")),
        ERROR_SUCCESS);
    ASSERT_EQ(b.SetValue(HKEY_CURRENT_USER, "Software\\Corradine\\Oskavel\\General", "Last Tab",
                         RegValue::Dword(3)),
              ERROR_SUCCESS);
    RegistryStore c(folder());
    EXPECT_TRUE(c.ValueExists(HKEY_CURRENT_USER, "Software\\Fenmarrow\\Vantrel", "UserAgent"));
    EXPECT_TRUE(c.ValueExists(HKEY_CURRENT_USER, "Software\\Corradine\\Oskavel\\General", "Last Tab"));
    // The last call on a came before b saved this value, so a has to notice the changed file when
    // it reads.
    EXPECT_TRUE(a.ValueExists(HKEY_CURRENT_USER, "Software\\Corradine\\Oskavel\\General", "Last Tab"));
}

TEST_F(RegistryTest, ThreadsWriteTheirOwnValues) {
    RegistryStore store(folder());
    ASSERT_EQ(store.CreateKey(HKEY_CURRENT_USER, "Known File Types"), ERROR_SUCCESS);
    std::vector<std::thread> threads;
    // Thread t writes the names t * 100 to t * 100 + 49, for example 200 to 249 for t = 2. The
    // ranges do not overlap, so 4 * 50 = 200 values must remain; a smaller count means a lost
    // write.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 50; ++i)
                store.SetValue(HKEY_CURRENT_USER, "Known File Types", std::to_string(t * 100 + i),
                               RegValue::Dword(static_cast<std::uint32_t>(i)), RegSave::Later);
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(store.Flush());
    RegistryStore again(folder());
    std::vector<std::pair<std::string, RegValue>> values;
    ASSERT_EQ(again.EnumValues(HKEY_CURRENT_USER, "Known File Types", values), ERROR_SUCCESS);
    EXPECT_EQ(values.size(), 200u);
}

TEST_F(RegistryTest, ProcessStoreFollowsTheResetHook) {
    Registry().Reset(folder());
    {
        // Without a store argument TRegistry works on the process-wide Registry(), which was just
        // moved to the test folder.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\T", true));
        reg.WriteString("v", "1");
    }
    EXPECT_TRUE(fs::exists(hiveFile()));
    // Moves the shared store away before the fixture deletes the folder; otherwise later users in
    // this process would still point there.
    Registry().Reset();
    EXPECT_NE(Registry().Folder(), folder());
}

struct CorruptCase {
    const char* name;
    std::string text;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CorruptCase. It keeps raw bytes and a path of 199999 characters out of the test output.
void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

// RegistryTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CorruptHiveTest : public RegistryTest, public ::testing::WithParamInterface<CorruptCase> {};

// A damaged hive is moved aside byte for byte and reported; the store goes on empty and
// writes a clean file, so nothing is silently thrown away.
TEST_P(CorruptHiveTest, IsKeptAsBadAndReported) {
    const std::string damaged = GetParam().text;
    writeFile(hiveFile(), damaged);
    // An earlier damaged file already has the .bad name, so the new one must go to .bad.1 without
    // overwriting it.
    writeFile(hiveFile() + ".bad", "an older damaged file");
    RegistryStore store(folder());
    // Some of the cases hold a readable line for K before the damage. It must not show up, since a
    // damaged hive is dropped whole and not loaded in part.
    EXPECT_FALSE(store.KeyExists(HKEY_CURRENT_USER, "K"));
    EXPECT_NE(store.LastError().find("damaged"), std::string::npos) << store.LastError();
    EXPECT_EQ(fileText(hiveFile() + ".bad"), "an older damaged file");
    EXPECT_EQ(fileText(hiveFile() + ".bad.1"), damaged);
    EXPECT_FALSE(fs::exists(hiveFile()));

    ASSERT_EQ(store.CreateKey(HKEY_CURRENT_USER, "K"), ERROR_SUCCESS);
    RegistryStore again(folder());
    EXPECT_TRUE(again.KeyExists(HKEY_CURRENT_USER, "K"));
    EXPECT_TRUE(again.LastError().empty()) << again.LastError();
}

// A key path of depth levels below the root: "a\\a\\...".
std::string nestedPath(int depth) {
    // Joins depth names with depth - 1 separators: 3 gives "a\\a\\a".
    std::string p = "a";
    for (int i = 1; i < depth; ++i) p += "\\a";
    return p;
}

// Apart from the first four, each case has one fault in an otherwise complete file. The end line
// counts the K, S, D and B lines: WrongCount has two of them but says 5. 4294967296 is one more
// than 32 bits hold, G is no hex digit, and abc leaves half a byte over. An empty file counts as
// damaged too, unlike a missing one.
INSTANTIATE_TEST_SUITE_P(
    Registry, CorruptHiveTest,
    ::testing::Values(CorruptCase{"Garbage", "\x89PNG\r\n\x1a\n not a hive"}, CorruptCase{"Empty", ""},
                      CorruptCase{"CutOff", "plat-registry 1\nK \nK K\nS v tex"},
                      CorruptCase{"NoEndLine", "plat-registry 1\nK \nK K\n"},
                      CorruptCase{"WrongCount", "plat-registry 1\nK \nK K\nend 5\n"},
                      CorruptCase{"BadEscape", "plat-registry 1\nK \nS v %G1\nend 2\n"},
                      CorruptCase{"DwordTooBig", "plat-registry 1\nK \nD v 4294967296\nend 2\n"},
                      CorruptCase{"OddHex", "plat-registry 1\nK \nB v abc\nend 2\n"},
                      CorruptCase{"KeyNestedTooDeep",
                                  "plat-registry 1\nK \nK " + nestedPath(100000) + "\nend 2\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys nest up to 512 levels; a deeper path is refused rather than stored in a hive that
// could not be saved or loaded again.
TEST_F(RegistryTest, KeysNestAtMost512Deep) {
    RegistryStore store(folder());
    // One level past the limit is refused, and the same store then still accepts exactly 512.
    EXPECT_EQ(store.CreateKey(HKEY_CURRENT_USER, nestedPath(513)), ERROR_BADKEY);
    ASSERT_EQ(store.CreateKey(HKEY_CURRENT_USER, nestedPath(512)), ERROR_SUCCESS);
    RegistryStore again(folder());
    EXPECT_TRUE(again.KeyExists(HKEY_CURRENT_USER, nestedPath(512)));
    EXPECT_TRUE(again.LastError().empty()) << again.LastError();
}

}  // namespace
