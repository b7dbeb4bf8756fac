// File-type tables and the classes of MIME types.
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <fstream>

#include "platform/core/Registry.h"
#include "vantrel/engine/store/FileTypes.h"

namespace {

// Each test gets its own list file and an empty registry store, so an entry from the registry is
// there only when a test put it there. regDir stands before reg because reg is built from its
// path; members die in reverse order, so the directory also outlives the store.
struct FileTypesFixture : ::testing::Test {
    QTemporaryDir dir;
    QTemporaryDir regDir;
    plat::RegistryStore reg{regDir.path().toStdString()};
    std::vector<std::string> log;
    TFileTypeSources src;
    FileTypesFixture() {
        src.registry = &reg;
        src.mimeTypesFile = dir.path().toStdString() + "/mime.types";
        // Whatever the tables report ends up in the fixture's vector, so a test can compare the
        // whole log and not just look for one message.
        src.log = [this](const std::string& l) { log.push_back(l); };
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before a test builds a table. The list holds the awkward cases: a type without
        // extensions, an upper-case extension, jpg under two types, text/html on two lines and a
        // comment after an entry.
        std::ofstream(src.mimeTypesFile) << "# comment\n"
                                            "text/html\t\thtml htm\n"
                                            "image/jpeg\t\tjpeg jpg JPE\n"
                                            "application/x-nothing\n"
                                            "image/pjpeg\t\tjpg\n"  // a second type for jpg
                                            "text/html\t\tshtml # again\n";
    }
};

}  // namespace

TEST_F(FileTypesFixture, ExtensionToType) {
    TFileTypes t(src);
    EXPECT_EQ(t.MimeTypeOf(".HTML"), "text/html");
    EXPECT_EQ(t.MimeTypeOf("html"), "text/html");
    EXPECT_EQ(t.MimeTypeOf("Html"), "text/html");
    EXPECT_EQ(t.MimeTypeOf("jpe"), "image/jpeg");
    EXPECT_EQ(t.MimeTypeOf("jpg"), "image/jpeg");  // an extension keeps its first type
    EXPECT_EQ(t.MimeTypeOf("shtml"), "text/html");
    EXPECT_EQ(t.MimeTypeOf("nothing"), "");
    // Of two extensions of one type the later one.
    EXPECT_EQ(t.ExtensionOf("TEXT/HTML"), "shtml");
    // Add drops the dot and lowers the case of both parts before it stores them. The new entry
    // goes to the end, so Count() - 1 is its index.
    t.Add(".GIF", "Image/GIF");
    EXPECT_EQ(t.Get(t.Count() - 1).Extension, "gif");
    EXPECT_EQ(t.Get(t.Count() - 1).MimeType, "image/gif");
}

// Far more entries than a system list: every key is still found, the last entry of a
// key wins, and an extension and a type never mix.
TEST_F(FileTypesFixture, ManyEntriesAllFoundTheLastOneWinning) {
    TFileTypes t(src);
    // Seven types share 6000 extensions, so an extension look-up by type has to choose the last
    // among more than 850 entries with the same key.
    for (int i = 0; i < 6000; ++i) t.Add("x" + std::to_string(i), "type/t" + std::to_string(i % 7));
    // x42 had type/t0, since 42 = 7 * 6. The new entry takes over its look-up in spite of the
    // upper case, and type/t3 below is not touched.
    t.Add("X42", "Type/New");
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ(t.MimeTypeOf("x" + std::to_string(i)),
                  i == 42 ? "type/new" : "type/t" + std::to_string(i % 7));
    EXPECT_EQ(t.ExtensionOf("type/t3"), "x5995");  // 5995 = 7 * 856 + 3
    EXPECT_EQ(t.ExtensionOf("type/new"), "x42");
    // A type passed where an extension is expected finds nothing, even though that text is in the
    // table as a type.
    EXPECT_EQ(t.MimeTypeOf("type/t3"), "");
    EXPECT_EQ(t.MimeTypeOf("html"), "text/html");
}

// The index a table is not made for is built on the first look-up; entries added later
// are still found through it.
TEST_F(FileTypesFixture, EntriesAddedAfterTheFirstLookupAreFound) {
    TFileTypes t(src);
    TMimeTypes m(src);
    // The line lists jpeg, jpg and JPE, so jpe is the last of the three and wins until JFIF is
    // added below.
    EXPECT_EQ(t.ExtensionOf("image/jpeg"), "jpe");
    EXPECT_EQ(m.MimeTypeOf("jpg"), "image/pjpeg");  // the later type naming it first
    t.Add("JFIF", "image/jpeg");
    m.Add("jpg", "image/x-own");
    EXPECT_EQ(t.ExtensionOf("image/jpeg"), "jfif");
    EXPECT_EQ(m.MimeTypeOf("jpg"), "image/x-own");
    EXPECT_EQ(m.ExtensionOf("image/x-own"), "jpg");
}

// A list that writes an extension with its "." names the same extension as one without:
// each spelling is taken once, the later one winning the look-up.
TEST_F(FileTypesFixture, ExtensionWrittenWithItsDot) {
    // Opening the stream empties the fixture's list, so only these three lines count. The tables
    // have to be built after this statement.
    std::ofstream(src.mimeTypesFile) << "a/x .foo .bar\nb/y foo .foo\nc/z .bar\n";
    TFileTypes t(src);
    TMimeTypes m(src);
    EXPECT_EQ(t.MimeTypeOf("foo"), "b/y");
    EXPECT_EQ(t.MimeTypeOf(".bar"), "a/x");
    // The three entries are .foo and .bar for a/x and foo for b/y. The second .foo and the second
    // .bar repeat a spelling already taken and add nothing, which is why .bar stays with a/x while
    // foo goes to the later b/y.
    EXPECT_EQ(t.Count(), 3u);
    EXPECT_EQ(m.ExtensionOf("a/x"), "foo");
    // This table goes by type, so c/z keeps bar although the other table dropped that pair.
    EXPECT_EQ(m.ExtensionOf("c/z"), "bar");
}

TEST_F(FileTypesFixture, TypeToExtension) {
    TMimeTypes m(src);
    EXPECT_EQ(m.ExtensionOf("image/jpeg"), "jpg");  // listed second, still the name of a JPEG
    // The first extension listed for the type wins here: html, not htm or the later shtml. The
    // table by extension answers shtml for the same list.
    EXPECT_EQ(m.ExtensionOf("text/html"), "html");
    EXPECT_EQ(m.ExtensionOf("application/x-nothing"), "");
    EXPECT_TRUE(log.empty());
}

TEST_F(FileTypesFixture, MissingDatabaseGivesEmptyTables) {
    src.mimeTypesFile = dir.path().toStdString() + "/none";
    UFileTypes::Init(src);
    EXPECT_EQ(UFileTypes::FileTypeTable().MimeTypeOf("html"), "");
    EXPECT_EQ(UFileTypes::MimeTable().ExtensionOf("text/html"), "");
    // The whole log is compared: one message for the missing list, although both tables come up
    // empty.
    EXPECT_EQ(log, std::vector<std::string>{"Failed to get MimeTypes from registry"});
    // The tables are static and outlive the test, so each Init here is paired with a Done.
    UFileTypes::Done();
}

TEST(FileTypes, SystemDatabase) {
    UFileTypes::Init();
    EXPECT_EQ(UFileTypes::FileTypeTable().MimeTypeOf(".HTML"), "text/html");
    EXPECT_EQ(UFileTypes::FileTypeTable().MimeTypeOf("gif"), "image/gif");
    EXPECT_EQ(UFileTypes::MimeTable().ExtensionOf("image/gif"), "gif");
    // The machine's own database decides which JPEG extension comes out, so only its presence is
    // checked.
    EXPECT_FALSE(UFileTypes::MimeTable().ExtensionOf("image/jpeg").empty());
    UFileTypes::Done();
    EXPECT_EQ(UFileTypes::FileTypeTable().MimeTypeOf("gif"), "");
}

struct ClassCase {
    const char* name;
    const char* type;
    // A bit mask. The cases use 1 for text, 2 for images, 4 for audio and video and 8 for the
    // rest, so 1 | 2 | 4 is everything but the rest.
    TFileTypeClasses set;
    bool accepted;
};

class ClassAcceptsTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ClassAcceptsTest, Case) {
    EXPECT_EQ(ClassAccepts(GetParam().type, GetParam().set), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ClassAcceptsTest,
    ::testing::Values(ClassCase{"HtmlWithCharsetIsText", "text/html; charset=utf-8", 1, true},
                      ClassCase{"TextRefusedByGraphics", "text/plain", 2, false},
                      ClassCase{"UpperCaseImage", "IMAGE/PNG", 2, true},
                      ClassCase{"Audio", "audio/mpeg", 4, true}, ClassCase{"Video", "video/mp4", 4, true},
                      ClassCase{"ApplicationIsOthers", "application/pdf", 8, true},
                      ClassCase{"ApplicationNotText", "application/pdf", 1 | 2 | 4, false},
                      ClassCase{"BareWordAcceptedByEmptySet", "image", 0, true},
                      ClassCase{"EmptyAcceptedByEmptySet", "", 0, true},
                      ClassCase{"EmptyMajorType", "/x", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RegistryFixture : FileTypesFixture {
    void SetString(const std::string& key, const std::string& name, const std::string& value) {
        reg.CreateKey(plat::HKEY_CLASSES_ROOT, key);
        reg.SetValue(plat::HKEY_CLASSES_ROOT, key, name, plat::RegValue::String(value));
    }
    std::string Get(const std::string& key, const std::string& name) {
        plat::RegValue v;
        // A failed query gives a text no test stores, so a missing value can't pass for an empty
        // one.
        return reg.QueryValue(plat::HKEY_CLASSES_ROOT, key, name, v) == 0 ? v.data : "<none>";
    }
};

}  // namespace

TEST_F(RegistryFixture, RegistryEntriesComeLaterAndWin) {
    SetString("\\.htm", "Content Type", "text/x-own");
    SetString("\\.zzz", "Content Type", "Application/ZZZ");
    reg.CreateKey(plat::HKEY_CLASSES_ROOT, "\\.nothing");  // no value: skipped
    SetString("\\MIME\\Database\\Content Type\\image/jpeg", "Extension", ".jfif");
    TFileTypes t(src);
    TMimeTypes m(src);
    // The list file says text/html for htm; the registry is read after it and replaces that
    // answer.
    EXPECT_EQ(t.MimeTypeOf("htm"), "text/x-own");
    EXPECT_EQ(t.MimeTypeOf("ZZZ"), "application/zzz");
    EXPECT_EQ(t.MimeTypeOf("nothing"), "");
    EXPECT_EQ(m.ExtensionOf("image/jpeg"), "jfif");
}

// Init fills the tables first and then writes its own JPEG values into the registry, but only
// under keys that are already there. The tables therefore still answer image/pjpeg and jfif while
// the store already holds image/jpeg and .jpg.
TEST_F(RegistryFixture, StartWritesOnlyWhereKeysExist) {
    SetString("\\.jpg", "Content Type", "image/pjpeg");
    SetString("\\MIME\\Database\\Content Type\\image/jpeg", "Extension", ".jfif");
    UFileTypes::Init(src);
    // The tables hold what was there before the writes.
    EXPECT_EQ(UFileTypes::FileTypeTable().MimeTypeOf("jpg"), "image/pjpeg");
    EXPECT_EQ(UFileTypes::MimeTable().ExtensionOf("image/jpeg"), "jfif");
    EXPECT_EQ(Get("\\.jpg", "Content Type"), "image/jpeg");
    EXPECT_EQ(Get("\\MIME\\Database\\Content Type\\image/jpeg", "Extension"), ".jpg");
    // The list names jpeg and htm too, yet Init creates no key for them.
    EXPECT_FALSE(reg.KeyExists(plat::HKEY_CLASSES_ROOT, "\\.jpeg"));
    EXPECT_FALSE(reg.KeyExists(plat::HKEY_CLASSES_ROOT, "\\.htm"));
    UFileTypes::Done();
}
