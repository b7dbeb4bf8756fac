// The document without workers: URL profiles (round trip, protected and older tokens, bad
// schema, cut and oversized fields), the settings of "General" (defaults, round trip, a corrupt
// "Flags", tokens), batch files, the root address and the title.
#include "oskavel/engine/doc/OskavelDoc.h"

#include "oskavel/engine/base/Base64Codec.h"
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/DialupApi.h"
#include "oskavel/engine/filter/Filters.h"
#include "platform/core/Archive.h"
#include "platform/core/Paths.h"
#include "platform/core/Protect.h"
#include "platform/core/Registry.h"
#include "tests/support/ScriptedUi.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kGeneral = std::string(kOskavelRegistryKey) + "\\General";

// Empties the shared queue. Tests also call it just to discard earlier lines, so that a later
// search sees only what the step under test has logged.
std::vector<std::string> DrainLog() {
    std::vector<std::string> lines;
    while (LogLineQueue().GetCount() > 0) lines.push_back(LogLineQueue().Take(true));
    return lines;
}

// Looks for text anywhere within a line, so a test can name just the telling part of a message.
bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Puts a value in place before the document reads its settings. The key is created first because
// SetUp has deleted the whole tree.
void SetGeneral(const std::string& name, const plat::RegValue& value) {
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, kGeneral);
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, kGeneral, name, value);
}

// Gives the value's data as it is stored, so number settings compare as text, for example "-42".
std::string General(const std::string& name) {
    plat::RegValue v;
    plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, kGeneral, name, v);
    return v.data;
}

// Gives each test an empty settings key, its own engine and document, and a temporary folder. The
// document refers to the engine, so whoever replaces or destroys either must let the document go
// first.
class DocTest : public ::testing::Test {
  protected:
    // The registry tree goes first so that settings saved by an earlier test cannot be read by
    // this one. The engine is made the link engine before the document is built on it.
    void SetUp() override {
        plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey);
        previousLinkEngine = SetLinkEngine(engine.get());
        doc = std::make_unique<COskavelDoc>(*engine);
        DrainLog();
    }
    // The document goes while its engine still exists; the engine itself is a member and is
    // destroyed later. The earlier link engine is put back before that, so no pointer to the dead
    // engine stays behind. The offline switch is global and would otherwise reach the next test.
    void TearDown() override {
        doc.reset();
        SetLinkEngine(previousLinkEngine);
        SetWorkOffline(false);
    }
    std::string Path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(plat::AtomicWriteFile(Path(name), bytes));
    }
    // plain protected under another user's key.
    std::string ForeignToken(const std::string& plain) {
        // The value is copied into saved because setenv may invalidate the pointer that getenv
        // returned. The pointer itself then serves only to tell "was set" from "was not set", so
        // that an unset variable is unset again and not left as an empty one.
        const char* previous = std::getenv("PROTECT_KEY_FILE");
        const std::string saved = previous ? previous : "";
        setenv("PROTECT_KEY_FILE", Path("other.key").c_str(), 1);
        const std::string token = plat::ProtectData(plain);
        if (previous)
            setenv("PROTECT_KEY_FILE", saved.c_str(), 1);
        else
            unsetenv("PROTECT_KEY_FILE");
        return token;
    }
    // A fresh engine and document, as a second start of the program would have.
    void Restart() {
        // The order matters: the document lets go of the old engine, the new engine becomes the
        // link engine, and only then does the assignment destroy the old one. previousLinkEngine
        // is left alone, so TearDown still restores the one from before the test.
        doc.reset();
        auto next = std::make_unique<CCrawlEngine>();
        SetLinkEngine(next.get());
        engine = std::move(next);
        doc = std::make_unique<COskavelDoc>(*engine);
    }
    // A profile in the file's own byte form, from its fields.
    static std::string ProfileBytes(std::uint16_t schema, const std::string& root, const std::string& filter,
                                    const SettingsBlock& s, const std::string& storedPassword) {
        // The archive has no field names, so the order and width of these writes are the format: a
        // word for the schema, double words for numbers, length-prefixed strings for the rest.
        // Moving one line shifts every field after it. storedPassword is written as given, which
        // lets a test supply a plain, protected or foreign token.
        plat::CArchive ar;
        ar.WriteWord(schema);
        ar.WriteString(root);
        ar.WriteString(filter);
        ar.WriteDword(s.optionFlags);
        ar.WriteString(s.username);
        ar.WriteString(s.proxyUsername);
        ar.WriteString(storedPassword);
        ar.WriteString("");
        ar.WriteDword(static_cast<std::uint32_t>(s.threads));
        ar.WriteString(s.saveFileTypes);
        ar.WriteDword(static_cast<std::uint32_t>(s.maxTotalTime));
        ar.WriteString(s.saveDirectory);
        ar.WriteString(s.userAgent);
        ar.WriteDword(static_cast<std::uint32_t>(s.objectDelay));
        ar.WriteString(s.logFile);
        return ar.Data();
    }

    QTemporaryDir dir;
    std::unique_ptr<CCrawlEngine> engine = std::make_unique<CCrawlEngine>();
    std::unique_ptr<COskavelDoc> doc;
    CLinkEngine* previousLinkEngine = nullptr;
};

// No two fields share a value, so a reader that swaps two fields of the same kind fails the
// comparison. The values also differ from the defaults tested below, such as 7 threads against 2
// and 900 seconds against 1800.
SettingsBlock SampleSettings() {
    SettingsBlock s;
    s.optionFlags = 0x00A5C3D9;
    s.username = "user";
    s.proxyUsername = "proxy-user";
    s.password = CBase64Codec().Encode("user:secret");
    s.proxyPassword = CBase64Codec().Encode("proxy:other");
    s.threads = 7;
    s.saveFileTypes = "text/html;image/png";
    s.maxTotalTime = 900;
    s.saveDirectory = "/srv/copies";
    s.userAgent = "Agent/1.0";
    s.objectDelay = 3;
    s.logFile = "/tmp/crawl.log";
    return s;
}

// Compares field by field with EXPECT, so one run shows all the fields that differ. A field added
// to SettingsBlock is not covered until it is added here and in SampleSettings.
void ExpectSameSettings(const SettingsBlock& a, const SettingsBlock& b) {
    EXPECT_EQ(a.optionFlags, b.optionFlags);
    EXPECT_EQ(a.username, b.username);
    EXPECT_EQ(a.proxyUsername, b.proxyUsername);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.proxyPassword, b.proxyPassword);
    EXPECT_EQ(a.threads, b.threads);
    EXPECT_EQ(a.saveFileTypes, b.saveFileTypes);
    EXPECT_EQ(a.maxTotalTime, b.maxTotalTime);
    EXPECT_EQ(a.saveDirectory, b.saveDirectory);
    EXPECT_EQ(a.userAgent, b.userAgent);
    EXPECT_EQ(a.objectDelay, b.objectDelay);
    EXPECT_EQ(a.logFile, b.logFile);
}

// ---- URL profiles ----

TEST_F(DocTest, ProfileRoundTripRestoresRootFiltersAndEverySetting) {
    engine->SetSettings(SampleSettings());
    ASSERT_NE(engine->GetFilterRoot().AddChildOfType(FilterServerDepth, nullptr), nullptr);
    ASSERT_NE(engine->GetFilterRoot().AddChildOfType(FilterSize, nullptr), nullptr);
    // The tree's text is kept before the restart because the engine that owns the tree is
    // destroyed there.
    const std::string filterText = engine->GetFilterRoot().ToText();
    ASSERT_TRUE(doc->SetRootUrl("http://www.example.com/start.html", false));
    ASSERT_TRUE(doc->SaveProfile(Path("site.oskv")));

    // The raw bytes are checked as well as the round trip, since a writer and reader that were
    // wrong in the same way would still agree with each other.
    std::string bytes;
    ASSERT_TRUE(plat::ReadWholeFile(Path("site.oskv"), bytes));
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x08\x00", 2)) << "schema word 8, little-endian";
    EXPECT_EQ(bytes.find(SampleSettings().password), std::string::npos) << "the token is stored protected";
    EXPECT_EQ(bytes.find(SampleSettings().proxyPassword), std::string::npos);

    // Everything compared below must come from the file, because the new engine has none of the
    // sample settings or filters.
    Restart();
    int refills = 0;
    doc->SetFilterTreeListener([&] { ++refills; });
    ASSERT_TRUE(doc->ReadProfile(Path("site.oskv")));
    EXPECT_EQ(doc->GetRoot().GetUrl(), "http://www.example.com/start.html");
    EXPECT_EQ(engine->GetFilterRoot().ToText(), filterText);
    EXPECT_EQ(engine->GetFilterRoot().GetChildCount(), 2);
    EXPECT_EQ(refills, 1) << "the filter bar refills once";
    ExpectSameSettings(engine->GetSettings(), SampleSettings());
}

// A wide filter tree read from a profile is the tree its text reads as: the same children in
// the same order (equal descriptions with the later one first), with their own children, all
// held by the filter root, and the tree it replaced gone.
TEST_F(DocTest, ProfileWithAWideFilterTreeGivesTheTreeItsTextReadsAs) {
    // Builds 1000 filters of each of three shapes. The first shape is the same text each time, and
    // the second repeats after 120 steps (i = 1 and i = 121 both give 1025), so equal descriptions
    // are plentiful. The third takes its number from i * 37 % 3000, which jumps about (i = 2 gives
    // 74, i = 83 gives 71), so the input is not already sorted; it also carries two children.
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) text += "{3;1}";
        if (i % 3 == 1) text += "{1;1," + std::to_string(1024 + i % 40) + "}";
        if (i % 3 == 2) text += "{1;0," + std::to_string(i * 37 % 3000) + "{3;0}{6;2;1}}";
    }
    ASSERT_TRUE(LoadFilterTree(engine->GetFilterRoot(), text));
    ASSERT_TRUE(doc->SetRootUrl("http://www.example.com/", false));
    ASSERT_TRUE(doc->SaveProfile(Path("wide.oskv")));
    // The profile holds the tree's text; read by the tree reader alone, it gives this tree.
    CNoFilter expected;
    // The expected tree is read from the root's text, not from the text built above, because that
    // is what the profile stores and the order of children may differ between the two.
    ASSERT_TRUE(LoadFilterTree(expected, engine->GetFilterRoot().ToText()));

    Restart();
    // Gives the new engine a filter of its own, which must have vanished after the read. If the
    // profile were merged into it, the texts and the child counts would differ.
    LoadFilterTree(engine->GetFilterRoot(), "{7;20}");
    ASSERT_TRUE(doc->ReadProfile(Path("wide.oskv")));
    CNoFilter& root = engine->GetFilterRoot();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts of 3000 filters.
    EXPECT_TRUE(root.ToText() == expected.ToText()) << "the texts differ";
    ASSERT_EQ(root.GetChildCount(), expected.GetChildCount());
    int index = 0;
    auto want = expected.GetChildren().begin();
    // Walks both child lists in step. The equal counts asserted above keep want from running past
    // its end. Parent and index are checked for each child because the text alone would not show a
    // node that hangs on the wrong parent or is missing from the list's lookup.
    for (CTreeNode* child : root.GetChildren()) {
        ASSERT_EQ(child->GetParent(), &root);
        ASSERT_EQ(root.GetChildren().Find(child), index);
        ASSERT_EQ(child->GetText(), (*want)->GetText()) << "child " << index;
        ASSERT_EQ(child->ToText(), (*want)->ToText()) << "child " << index;
        for (CTreeNode* grandchild : child->GetChildren()) ASSERT_EQ(grandchild->GetParent(), child);
        ++index;
        ++want;
    }
}

// Each length's prefix form: one byte, 0xFF + 16 bits, 0xFF 0xFFFF + 32 bits.
struct LengthCase {
    const char* name;
    size_t length;
    std::string prefix;
};

class ProfileStringTest : public DocTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(ProfileStringTest, LongStringsRoundTrip) {
    // The same length is used for two fields, one in the middle of the profile and one near its
    // end, so a length read wrongly also spoils the fields that follow.
    const LengthCase& c = GetParam();
    SettingsBlock s = SampleSettings();
    s.saveFileTypes = std::string(c.length, 'x');
    s.userAgent = std::string(c.length, 'y');
    engine->SetSettings(s);
    ASSERT_TRUE(doc->SetRootUrl("http://a.example/", false));
    ASSERT_TRUE(doc->SaveProfile(Path("long.oskv")));
    std::string bytes;
    ASSERT_TRUE(plat::ReadWholeFile(Path("long.oskv"), bytes));
    // Searches for prefix and content together, which pins the form of the length: a longer form
    // than needed would round trip just as well but would not match here.
    EXPECT_NE(bytes.find(c.prefix + std::string(c.length, 'x')), std::string::npos);

    Restart();
    ASSERT_TRUE(doc->ReadProfile(Path("long.oskv")));
    EXPECT_EQ(engine->GetSaveFileTypes(), s.saveFileTypes);
    EXPECT_EQ(engine->GetUserAgent(), s.userAgent);
    EXPECT_EQ(engine->GetLogFile(), s.logFile) << "the field after the long one";
}

// The lengths sit at the edges of the forms. 254 still fits one byte, 0xFE. 255 does not, because
// 0xFF is the marker for the 16-bit form, so it becomes FF, then FF 00. 70000 is 0x00011170,
// beyond 16 bits, and follows the two markers low byte first as 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(Lengths, ProfileStringTest,
                         ::testing::Values(LengthCase{"OneByteLength254", 254, std::string("\xfe")},
                                           LengthCase{"WordLength255", 255, std::string("\xff\xff\x00", 3)},
                                           LengthCase{"DwordLength70000", 70000,
                                                      std::string("\xff\xff\xff\x70\x11\x01\x00", 7)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test reads two profiles in a row. The first log check drains the queue, so the notice found
// at the end can only come from the second one.
TEST_F(DocTest, ProfileReadsOlderPlainTokenAndEmptiesOneThatDoesNotOpen) {
    const SettingsBlock s = SampleSettings();
    WriteFile("old.oskv", ProfileBytes(8, "http://old.example/", "", s, s.password));
    ASSERT_TRUE(doc->ReadProfile(Path("old.oskv")));
    EXPECT_EQ(engine->GetPassword(), s.password) << "an unprotected token is still read";
    EXPECT_FALSE(Logged(DrainLog(), COskavelDoc::kTextTokenUnreadable));

    // A token protected under another user's key: the profile loads, the password is empty.
    const std::string foreign = ForeignToken(s.password);
    WriteFile("foreign.oskv", ProfileBytes(8, "http://foreign.example/", "", s, foreign));
    ASSERT_TRUE(doc->ReadProfile(Path("foreign.oskv")));
    EXPECT_EQ(doc->GetRoot().GetUrl(), "http://foreign.example/");
    EXPECT_EQ(engine->GetPassword(), "");
    EXPECT_EQ(engine->GetUsername(), s.username);
    EXPECT_TRUE(Logged(DrainLog(), COskavelDoc::kTextTokenUnreadable));
}

// A profile that must not load, and the document as it was afterwards.
class BadProfileTest : public DocTest {
  protected:
    // The user name "before" differs from the "user" that the bad profiles carry, so a profile
    // that is applied in part shows. The filter and root set here serve the same purpose.
    void SetUp() override {
        DocTest::SetUp();
        SettingsBlock before = SampleSettings();
        before.username = "before";
        engine->SetSettings(before);
        engine->GetFilterRoot().AddChildOfType(FilterServerDepth, nullptr);
        ASSERT_TRUE(doc->SetRootUrl("http://before.example/", false));
        filterBefore = engine->GetFilterRoot().ToText();
    }
    // A refused profile must leave no trace, even if its first fields were readable. Root, user
    // name and filter text stand for early and later fields, so a reader must check the whole
    // profile before it changes anything.
    void ExpectRefusedAndUnchanged(const std::string& bytes, const std::string& what) {
        WriteFile("bad.oskv", bytes);
        EXPECT_FALSE(doc->ReadProfile(Path("bad.oskv"))) << what;
        EXPECT_EQ(doc->GetRoot().GetUrl(), "http://before.example/") << what;
        EXPECT_EQ(engine->GetUsername(), "before") << what;
        EXPECT_EQ(engine->GetFilterRoot().ToText(), filterBefore) << what;
    }
    std::string filterBefore;
};

TEST_F(BadProfileTest, OtherSchemaIsRefused) {
    ExpectRefusedAndUnchanged(ProfileBytes(7, "http://new.example/", "", SampleSettings(), ""), "schema 7");
    // ReadProfile only answers false, so Serialize is called directly to see the cause. Reaching
    // ADD_FAILURE means that no exception was thrown.
    plat::CArchive ar(ProfileBytes(7, "http://new.example/", "", SampleSettings(), ""));
    try {
        doc->Serialize(ar);
        ADD_FAILURE() << "no archive error";
    } catch (const plat::CArchiveException& e) {
        EXPECT_EQ(e.m_cause, plat::CArchiveException::badSchema);
    }
}

TEST_F(BadProfileTest, OversizedLengthIsRefused) {
    // Bytes 0 and 1 are the schema and byte 2 is the root's length, 19 for this address. Only that
    // byte is replaced, by the 32-bit form with 00 00 FF FF, low byte first. The reader has to
    // notice that far fewer bytes remain.
    std::string bytes = ProfileBytes(8, "http://new.example/", "", SampleSettings(), "");
    // The root URL's length says 0xFFFF0000 bytes follow.
    bytes = bytes.substr(0, 2) + std::string("\xff\xff\xff\x00\x00\xff\xff", 7) + bytes.substr(3);
    ExpectRefusedAndUnchanged(bytes, "oversized length");
}

TEST_F(BadProfileTest, EveryCutIsRefused) {
    // Runs from the empty file, n = 0, to the file that lacks just its last byte, so the cuts fall
    // between fields as well as inside a number, a length or a string.
    const std::string whole = ProfileBytes(8, "http://new.example/", "", SampleSettings(), "");
    for (size_t n = 0; n < whole.size(); ++n)
        ExpectRefusedAndUnchanged(whole.substr(0, n), "cut at " + std::to_string(n));
}

TEST_F(BadProfileTest, FilterTextThatDoesNotReadIsRefused) {
    // The archive itself is well formed here, so the refusal has to come from parsing the filter
    // text.
    ExpectRefusedAndUnchanged(ProfileBytes(8, "http://new.example/", "no braces", SampleSettings(), ""),
                              "filter");
}

// A path that names no file and an empty path both give false and leave the root as it was.
TEST_F(BadProfileTest, MissingFileIsRefused) {
    EXPECT_FALSE(doc->ReadProfile(Path("none.oskv")));
    EXPECT_FALSE(doc->ReadProfile(""));
    EXPECT_EQ(doc->GetRoot().GetUrl(), "http://before.example/");
}

// A save folder or log file named by a profile from outside.
struct ProfilePathCase {
    const char* name;
    std::string saveDirectory;  // "~" is the home folder
    std::string logFile;
    bool saveTaken;
    bool logTaken;
};

class ProfilePathTest : public DocTest, public ::testing::WithParamInterface<ProfilePathCase> {};

// A path that is refused does not fail the profile. The engine keeps the value it had, and one log
// line says so.
TEST_P(ProfilePathTest, OnlySafePathsAreTaken) {
    const ProfilePathCase& c = GetParam();
    const std::string home = QDir::homePath().toStdString();
    // Replaces a leading "~" by the home folder, so "~/Sites/a" becomes home plus "/Sites/a",
    // while "/" and "Sites" pass unchanged. The cases are built before any test runs, so the home
    // folder is filled in here.
    const auto expand = [&](std::string p) { return p.rfind("~", 0) == 0 ? home + p.substr(1) : p; };
    SettingsBlock current = SampleSettings();
    engine->SetSettings(current);
    SettingsBlock s = SampleSettings();
    s.saveDirectory = expand(c.saveDirectory);
    s.logFile = expand(c.logFile);
    WriteFile("p.oskv", ProfileBytes(8, "http://a.example/", "", s, ""));
    ASSERT_TRUE(doc->ReadProfile(Path("p.oskv"))) << "the rest of the profile loads";
    EXPECT_EQ(engine->GetSaveDirectory(), c.saveTaken ? s.saveDirectory : current.saveDirectory);
    EXPECT_EQ(engine->GetLogFile(), c.logTaken ? s.logFile : current.logFile);
    EXPECT_EQ(Logged(DrainLog(), "was not taken"), !c.saveTaken || !c.logTaken);
}

// Save folders are refused when they are relative, are the home folder or lie above it, or pass
// through a hidden folder. "~/Sites/../.local/share" has to be resolved first to be seen as
// hidden. Log files are taken with .log or .txt and refused as ".bashrc" or "run.sh". Empty paths
// are taken as they are. The two paths are judged separately, so one may be refused while the
// other is taken.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProfilePathTest,
    ::testing::Values(ProfilePathCase{"OrdinaryFolders", "~/Sites/a", "~/logs/crawl.log", true, true},
                      ProfilePathCase{"Empty", "", "", true, true},
                      ProfilePathCase{"Autostart", "~/.config/autostart", "/tmp/a.log", false, true},
                      ProfilePathCase{"HomeItself", "~", "/tmp/a.txt", false, true},
                      ProfilePathCase{"AboveHome", "/", "/tmp/a.log", false, true},
                      ProfilePathCase{"DotDotIntoHidden", "~/Sites/../.local/share", "/tmp/a.log", false,
                                      true},
                      ProfilePathCase{"Relative", "Sites", "/tmp/a.log", false, true},
                      ProfilePathCase{"ShellStartupFile", "/srv/copies", "~/.bashrc", true, false},
                      ProfilePathCase{"LogOfOtherKind", "/srv/copies", "/srv/run.sh", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- settings of "General" ----

TEST_F(DocTest, NewDocumentWithoutSettingsTakesTheDefaults) {
    ASSERT_TRUE(doc->OnNewDocument());
    const SettingsBlock s = engine->GetSettings();
    EXPECT_EQ(s.optionFlags, 16434397u);
    EXPECT_EQ(s.threads, 2);
    EXPECT_EQ(s.maxTotalTime, 1800);
    EXPECT_EQ(s.saveDirectory, GetDesktopFolder() + "/Oskavel Sites");
    EXPECT_EQ(s.userAgent.rfind("Oskavel [", 0), 0u) << s.userAgent;
    EXPECT_EQ(s.userAgent.back(), ']');
    EXPECT_EQ(engine->GetGetRightThreshold(), 250);
    EXPECT_EQ(engine->GetSoundFile(), "ping.wav");
    ASSERT_EQ(engine->GetFilterRoot().GetChildCount(), 1) << "one servers-from-root filter";
    EXPECT_EQ(static_cast<CFilterNode*>(engine->GetFilterRoot().GetChild(0))->GetType(), FilterServerDepth);
    EXPECT_EQ(doc->GetTitle(), "No URL Selected");
}

// Closing the document writes the settings and opening a new one reads them. The values are
// inspected in between, because the round trip alone would not show whether the passwords were
// stored protected.
TEST_F(DocTest, SettingsRoundTripThroughGeneral) {
    engine->SetSettings(SampleSettings());
    engine->SetGetRightThreshold(900);
    engine->SetSoundFile("done.wav");
    engine->GetFilterRoot().AddChildOfType(FilterSize, nullptr);
    const std::string filterText = engine->GetFilterRoot().ToText();
    doc->OnCloseDocument();
    EXPECT_EQ(General("Flags"), std::to_string(SampleSettings().optionFlags)) << "decimal text";
    EXPECT_TRUE(plat::IsProtectedToken(General("Password")));
    EXPECT_TRUE(plat::IsProtectedToken(General("Proxy Password")));

    Restart();
    ASSERT_TRUE(doc->OnNewDocument());
    ExpectSameSettings(engine->GetSettings(), SampleSettings());
    EXPECT_EQ(engine->GetGetRightThreshold(), 900);
    EXPECT_EQ(engine->GetSoundFile(), "done.wav");
    EXPECT_EQ(engine->GetFilterRoot().ToText(), filterText);
}

// "12x4" is not a decimal number, so reading stops there. Threads was read earlier and keeps its
// 5; Sound File comes later, so "after.wav" is never taken and the default "ping.wav" applies. The
// write-back then replaces both bad flags and the unread sound file in the registry.
TEST_F(DocTest, CorruptFlagsShowsTheNoticeAndWritesDefaultsBack) {
    SetGeneral("Threads", plat::RegValue::Dword(5));  // read before "Flags"
    SetGeneral("Flags", plat::RegValue::String("12x4"));
    SetGeneral("Sound File", plat::RegValue::String("after.wav"));  // read after it
    testsupport::ScriptedUi ui;
    ui.AnswerBox(plat::IDOK);
    ASSERT_TRUE(doc->OnNewDocument()) << "the document still opens";
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox)[0].text, LoadResString(kStrSettingsError));
    EXPECT_EQ(engine->GetOptionFlags(), kDefaultOptionFlags);
    EXPECT_EQ(engine->GetThreads(), 5);
    EXPECT_EQ(engine->GetSoundFile(), "ping.wav");
    EXPECT_EQ(General("Flags"), "16434397") << "the defaults are written back";
    EXPECT_EQ(General("Sound File"), "ping.wav");
    EXPECT_EQ(engine->GetFilterRoot().GetChildCount(), 1);
}

// One plain and one foreign token are loaded together: the plain one is kept as it is, the other
// becomes empty, and neither stops the rest of the load.
TEST_F(DocTest, SettingsReadOlderPlainTokenAndEmptyOneThatDoesNotOpen) {
    const std::string token = CBase64Codec().Encode("user:pw");
    SetGeneral("Password", plat::RegValue::String(token));
    SetGeneral("Proxy Password", plat::RegValue::String(ForeignToken(token)));
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(engine->GetPassword(), token);
    EXPECT_EQ(engine->GetProxyPassword(), "");
    EXPECT_TRUE(Logged(DrainLog(), COskavelDoc::kTextTokenUnreadable)) << "a notice, not a failed load";
}

// The number is stored as signed text and so keeps its sign. A missing value and an empty one both
// give the caller's default.
TEST_F(DocTest, ProfileLongIsDecimalText) {
    COskavelDoc::WriteProfileLong("Treeview Width", -42);
    EXPECT_EQ(General("Treeview Width"), "-42");
    EXPECT_EQ(COskavelDoc::GetProfileLong("Treeview Width", 7), -42);
    EXPECT_EQ(COskavelDoc::GetProfileLong("Missing", 7), 7);
    SetGeneral("Empty", plat::RegValue::String(""));
    EXPECT_EQ(COskavelDoc::GetProfileLong("Empty", 9), 9);
}

// ---- batch files ----

TEST_F(DocTest, BatchFileEndsAtALineStartingWithAControlCharacter) {
    // Leading blanks and tabs are skipped and empty lines ignored, so a tab before the second
    // address does not end the list although it is a control character. The \x01 does, and the
    // fourth address is never reached. The escape stops before "http" because h is not a
    // hexadecimal digit.
    WriteFile(
        "batch.txt",
        "  "
        "http://one.example/\r\n\r\n\thttp://two.example/\r\n\x01http://three.example/\r\nhttp://four/\r\n");
    ASSERT_TRUE(doc->ReadBatchFile(Path("batch.txt")));
    EXPECT_EQ(engine->GetBatchList(),
              (std::vector<std::string>{"http://one.example/", "http://two.example/"}));
    EXPECT_FALSE(doc->ReadBatchFile(""));
    EXPECT_FALSE(doc->ReadBatchFile(Path("none.txt")));
    // A file that opens but holds only blank lines gives no entries and counts as a failure, like
    // a missing one.
    WriteFile("empty.txt", "\n   \n");
    EXPECT_FALSE(doc->ReadBatchFile(Path("empty.txt")));
}

// ---- root and title ----

TEST_F(DocTest, SetRootUrlAsksAndNoChangesNothing) {
    ASSERT_TRUE(doc->SetRootUrl("http://first.example/", false));
    // With true as its second argument SetRootUrl asks before it clears the tree. The answer is
    // queued before each call; No must return false and keep the old root.
    testsupport::ScriptedUi ui;
    ui.AnswerBox(plat::IDNO);
    EXPECT_FALSE(doc->SetRootUrl("http://second.example/", true));
    EXPECT_EQ(doc->GetRoot().GetUrl(), "http://first.example/");
    ui.AnswerBox(plat::IDYES);
    EXPECT_TRUE(doc->SetRootUrl("http://second.example/", true));
    EXPECT_EQ(doc->GetRoot().GetUrl(), "http://second.example/");
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).at(0).text,
              "This will clear the current download. Are you sure?");
}

TEST_F(DocTest, AnAddressThatCannotBeARootIsLogged) {
    // As when a click puts the cursor inside the last address and a new one is typed there.
    const std::string typed = "http://127.0.0.1:1893http://127.0.0.1:18931/1/";
    DrainLog();
    EXPECT_FALSE(doc->SetRootUrl(typed, false));
    // Draining here removes the first message, so the check after StartCrawl needs a message of
    // its own.
    EXPECT_TRUE(Logged(DrainLog(), "Invalid URL (" + typed + ")."));
    EXPECT_FALSE(doc->StartCrawl(typed));
    EXPECT_TRUE(Logged(DrainLog(), "Invalid URL (" + typed + ")."));
}

// An empty address is refused like a bad one but without a log line, since it is the normal state
// before an address is chosen.
TEST_F(DocTest, ANewDocumentsEmptyRootLogsNothing) {
    ASSERT_TRUE(doc->SetRootUrl("http://first.example/", false));
    DrainLog();
    EXPECT_FALSE(doc->SetRootUrl("", false)) << "an empty address is no root";
    EXPECT_FALSE(Logged(DrainLog(), "Invalid URL ()."));
}

struct TitleCase {
    const char* name;
    const char* root;
    bool batch;
    bool offline;
    const char* title;
};

class TitleTest : public DocTest, public ::testing::WithParamInterface<TitleCase> {};

// Checks the text handed to the listener as well as the one GetTitle returns, so the two cannot
// drift apart.
TEST_P(TitleTest, Title) {
    const TitleCase& c = GetParam();
    // The window shows what the listener is told; another root first, so every case changes it.
    std::string shown;
    doc->SetTitleListener([&](const std::string& t) { shown = t; });
    doc->SetRootUrl("http://before.example/", false);
    doc->UpdateTitle();
    ASSERT_EQ(shown, "before.example/");
    // The result is ignored because the empty root returns false, yet the title still has to
    // change for it.
    doc->SetRootUrl(c.root, false);
    SetWorkOffline(c.offline);
    doc->SetBatchMode(c.batch);
    doc->UpdateTitle();
    // Switched off before the checks, since the offline state is global; GetTitle must still give
    // the title built by the last update.
    SetWorkOffline(false);
    EXPECT_EQ(doc->GetTitle(), c.title);
    EXPECT_EQ(shown, c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleTest,
    ::testing::Values(
        TitleCase{"HttpPrefixDropped", "http://a.example/x.html", false, false, "a.example/x.html"},
        TitleCase{"HttpsKept", "https://a.example/", false, false, "https://a.example/"},
        TitleCase{"EmptyRoot", "", false, false, "No URL Selected"},
        TitleCase{"Batch", "http://a.example/", true, false, "a.example/ (batch) "},
        TitleCase{"Offline", "http://a.example/", false, true, "a.example/ - [Working Offline]"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
