/*
 * Checks the file helpers: text and number conversion, dates, file name escapes, relative paths,
 * folder and file operations, and the folder search TDirSearchEx. Tests that need files of their
 * own run in a temporary folder from TempFolder, which also records the shell notices that the
 * operations send. The notices are shared state outside the fixture, so they are cleared before
 * and after each of its tests. DirSearch adds a small folder tree, through which the searches are
 * driven by calling Next until it returns false.
 */
#include "vantrel/engine/base/FileUtils.h"

#include "platform/sys/ShellNotify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <fstream>
#include <set>

namespace {

using plat::ShellChange;

// Reverses EscapeFileName for the round trip test: in "a$3Fb" the digits 3F become 63, a question
// mark, and both are skipped. A "$" without two characters after it is copied. Texts with a "$" of
// their own do not fit, since the escape leaves it as it is and stoi throws if no hex digit
// follows.
std::string decodeEscapes(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

class TempFolder : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Ends with a slash, so tests can append a relative name directly.
        root = dir.path().toStdString() + "/";
        plat::ClearShellNotices();
        plat::SetShellNotifyRecording(true);
    }
    void TearDown() override {
        plat::SetShellNotifyRecording(false);
        plat::ClearShellNotices();
    }
    // The stream is a temporary and closes at the end of the statement, so the data is on file
    // when the next call looks at it. The parent folder must exist.
    void touch(const std::string& rel, const std::string& data = "x") { std::ofstream(root + rel) << data; }
    // The leading :: picks the system call; without it the name would mean this method. It makes
    // one level, so parents come first.
    void mkdir(const std::string& rel) { ::mkdir((root + rel).c_str(), 0777); }

    QTemporaryDir dir;
    std::string root;
};

TEST(TextHelpers, ZeroPadAndNextField) {
    EXPECT_EQ(ZeroPad("7", 2), "07");
    // Text that is too long is cut to its first characters, not kept.
    EXPECT_EQ(ZeroPad("2001", 2), "20");
    EXPECT_EQ(ZeroPad("", 3), "000");

    int pos = 0;
    EXPECT_EQ(NextField("2,3", ',', pos), "2");
    EXPECT_EQ(NextField("2,3", ',', pos), "3");
    // -1 marks the end, and further calls return empty text. A separator at the end, as in "a,",
    // still yields one more, empty field first.
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(NextField("2,3", ',', pos), "");
    pos = 0;
    EXPECT_EQ(NextField("a,", ',', pos), "a");
    EXPECT_EQ(NextField("a,", ',', pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(TextHelpers, NumbersAndHex) {
    EXPECT_EQ(StrToIntOrZero("42"), 42);
    EXPECT_EQ(StrToIntOrZero("-7"), -7);
    // The whole text must be a number in range; a leading blank, a trailing letter or an overflow
    // gives 0.
    for (const char* bad : {"", "x", "4x", " 4", "99999999999"}) EXPECT_EQ(StrToIntOrZero(bad), 0) << bad;
    EXPECT_EQ(HexByte(0), "00");
    EXPECT_EQ(HexByte(0xAF), "AF");
    EXPECT_EQ(RemoveBlanks(" a\tb\r\nc "), "abc");
}

TEST(TextHelpers, UrlLastSegment) {
    EXPECT_EQ(UrlLastSegment("http://h/a/b.gif"), "b.gif");
    EXPECT_EQ(UrlLastSegment("http://h"), "");
    EXPECT_EQ(UrlLastSegment("http://h/"), "");
    EXPECT_EQ(UrlLastSegment("nohost"), "");
    EXPECT_EQ(UrlLastSegment(""), "");
}

TEST(Dates, StampedAndSame) {
    EXPECT_DOUBLE_EQ(ParseStampedDate("18991230000000"), 0.0);
    // Days count from 30 December 1899, so 1 January 1900 is day 2 and noon adds a half.
    EXPECT_DOUBLE_EQ(ParseStampedDate("19000101120000"), 2.5);
    // Minutes that are no number count as 0, whereas an impossible day or hour throws.
    EXPECT_DOUBLE_EQ(ParseStampedDate("2001020304xx06"), ParseStampedDate("20010203040006"));
    EXPECT_THROW(ParseStampedDate("20010230000000"), EConvertError);  // 30 February
    EXPECT_THROW(ParseStampedDate("20010101250000"), EConvertError);
    EXPECT_THROW(ParseStampedDate(""), EConvertError);
    // One second is 1/86400 of a day: a difference of 0.1 ms counts as the same time, 2 ms does
    // not.
    EXPECT_TRUE(SameDateTime(1.5, 1.5 + 0.0001 / 86400.0));
    EXPECT_FALSE(SameDateTime(1.5, 1.5 + 0.002 / 86400.0));
}

TEST(Names, EscapeFileName) {
    EXPECT_EQ(EscapeFileName("a?b:c"), "a$3Fb$3Ac");
    EXPECT_EQ(EscapeFileName("C:/x%y"), "C:/x$25y");
    EXPECT_EQ(EscapeFileName("a$b"), "a$b");
    EXPECT_EQ(EscapeFileName(std::string("\x01\"*<>|", 6)), "$01$22$2A$3C$3E$7C");
    // Every escape decodes back to the text (for texts without "$", which stays as is).
    for (const std::string& s : std::vector<std::string>{"plain.html", "q?x=1&y=2", "C:/dir/f|g",
                                                         std::string("nul\0tab\t", 8), "%41%", "\xff\x80"}) {
        std::string e = EscapeFileName(s);
        // The colon is not in this set because the one after a drive letter stays.
        EXPECT_EQ(e.find_first_of("\"%*<>?|"), std::string::npos) << e;
        EXPECT_EQ(decodeEscapes(e), s);
    }
}

TEST(Names, IsValidFolderName) {
    EXPECT_FALSE(IsValidFolderName("C:/a//b"));
    EXPECT_TRUE(IsValidFolderName("C:/a b"));
    EXPECT_TRUE(IsValidFolderName(""));
    EXPECT_TRUE(IsValidFolderName("/home/u/site"));
    EXPECT_FALSE(IsValidFolderName("/a:b"));
    EXPECT_FALSE(IsValidFolderName("a\tb"));
    EXPECT_FALSE(IsValidFolderName("a%b"));
}

TEST(Paths, RelativePath) {
    EXPECT_EQ(RelativePath("C:/s/a/b.html", "C:/s/c/d.html"), "../a/b.html");
    EXPECT_EQ(RelativePath("C:\\s\\a\\b.html", "C:\\s\\c\\d.html"), "../a/b.html");
    // For the same file just the fragment is left, or the bare file name if there is none.
    EXPECT_EQ(RelativePath("file:///C:/s/p.html#x", "file:///C:/s/p.html"), "#x");
    EXPECT_EQ(RelativePath("/s/p.html", "/s/p.html"), "p.html");
    EXPECT_EQ(RelativePath("/S/a.html", "/s/b/c.html"), "../a.html");  // letter case ignored
    EXPECT_EQ(RelativePath("", "/s/x"), "/s/x");
    EXPECT_EQ(RelativePath("/s/x", ""), "/s/x");
    EXPECT_EQ(RelativePath("abc", "xyz"), "abc");
    // The common part must end at a whole folder: "a" and "ab" share a letter but are different
    // folders, so the path goes up one level.
    EXPECT_EQ(RelativePathBackslash("C:/a/x", "C:/ab/y"), "../a/x");
}

TEST_F(TempFolder, UniqueFolderName) {
    mkdir("Sites");
    // The name comes back without its slash and the folder is not made; hence the mkdir before the
    // next try, which moves on to (3).
    EXPECT_EQ(UniqueFolderName(root + "Sites/"), root + "Sites(2)");
    mkdir("Sites(2)");
    EXPECT_EQ(UniqueFolderName(root + "Sites"), root + "Sites(3)");
    EXPECT_EQ(UniqueFolderName(root + "New/"), root + "New");
}

TEST_F(TempFolder, ForceDirectoriesTellsOfEachFolderMade) {
    mkdir("a");
    ASSERT_TRUE(ForceDirectoriesNotify(root + "a/b/c/"));
    struct stat st;
    EXPECT_EQ(::stat((root + "a/b/c").c_str(), &st), 0);
    auto rec = plat::RecordedShellNotices();
    // "a" existed already, so just b and c are reported, the deepest first.
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].What, ShellChange::FolderCreated);
    EXPECT_EQ(rec[0].Path, root + "a/b/c");
    EXPECT_EQ(rec[1].Path, root + "a/b");
    EXPECT_TRUE(ForceDirectoriesNotify(""));
    EXPECT_TRUE(ForceDirectoriesNotify(root + "a"));
    EXPECT_EQ(plat::RecordedShellNotices().size(), 2u);
    touch("file");
    EXPECT_FALSE(ForceDirectoriesNotify(root + "file/sub"));
}

TEST_F(TempFolder, DeleteAndRemoveNotify) {
    touch("f.txt", "12345");
    EXPECT_EQ(FileSizeOf(root + "f.txt"), 5);
    EXPECT_EQ(FileSizeOf(root + "none"), -1);
    // A folder gives -1, the same as a missing file.
    EXPECT_EQ(FileSizeOf(root), -1);
    DeleteFileNotify(root + "f.txt");
    EXPECT_EQ(FileSizeOf(root + "f.txt"), -1);
    mkdir("d");
    RemoveDirNotify(root + "d");
    DeleteFileNotify(root + "missing");  // no failure reported
    auto rec = plat::RecordedShellNotices();
    // Deleting the missing file sent no notice.
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].What, ShellChange::ItemDeleted);
    EXPECT_EQ(rec[1].What, ShellChange::FolderRemoved);
}

TEST(TempFiles, CreateTempFileName) {
    std::string a = CreateTempFileName("tst"), b = CreateTempFileName("tst");
    EXPECT_NE(a, b);
    // The file is created empty, which reserves the name.
    EXPECT_EQ(FileSizeOf(a), 0);
    EXPECT_EQ(a.rfind(GetTempFolder() + "tst", 0), 0u);
    ::unlink(a.c_str());
    ::unlink(b.c_str());
}

// --- TDirSearchEx ---

std::vector<std::string> walk(TDirSearchEx& w) {
    std::vector<std::string> out;
    while (w.Next()) out.push_back(w.CurrentFolder() + w.GetFileName());
    return out;
}

class DirSearch : public TempFolder {
  protected:
    void SetUp() override {
        // Has to come first, because it sets root.
        TempFolder::SetUp();
        mkdir("s");
        mkdir("s/b");
        mkdir("s/a");
        mkdir("s/a/deep");
        mkdir("s/.hidden");
        touch("s/1.temp");
        touch("s/x.html");
        touch("s/a/2.temp");
        touch("s/a/deep/3.TEMP");
        touch("s/b/4.temp");
        touch("s/.hidden/5.temp");
        touch("s/.dot.temp");
    }
};

TEST_F(DirSearch, RecursiveBreadthFirstOwnFolderFirst) {
    TDirSearchEx w;
    w.SetPath(root + "s");
    EXPECT_EQ(w.Path(), root + "s/");
    w.SetMask("*.temp");
    w.SetRecursive(true);
    w.SetAttrMask(39);
    std::string s = root + "s/";
    // Files of one level come before those of the next, so a/deep follows b. The mask ignores
    // letter case, and the hidden folder is not entered, so 5.temp is missing.
    EXPECT_EQ(walk(w), (std::vector<std::string>{s + ".dot.temp", s + "1.temp", s + "a/2.temp",
                                                 s + "b/4.temp", s + "a/deep/3.TEMP"}));
    // A second walk after a setter starts over.
    w.SetRecursive(false);
    w.SetAttrMask(33);
    EXPECT_EQ(walk(w), (std::vector<std::string>{s + ".dot.temp", s + "1.temp"}));  // hidden is no exclusion
}

TEST_F(DirSearch, FoldersOnlyAndMasks) {
    TDirSearchEx w;
    w.SetPath(root + "s/");
    w.SetAttrMask(16);
    w.SetAttrRequired(16);
    std::set<std::string> got;
    while (w.Next()) got.insert(w.GetFileName());
    EXPECT_EQ(got, (std::set<std::string>{"a", "b", ".hidden"}));

    TDirSearchEx m;
    // A mask at the end of the path is split off.
    m.SetPath(root + "s/*.HTML");
    EXPECT_EQ(m.Mask(), "*.HTML");
    ASSERT_TRUE(m.Next());
    EXPECT_EQ(m.GetFileName(), "x.html");
    EXPECT_EQ(m.Size(), 1);
    EXPECT_EQ(m.Attributes(), unsigned(faArchive));
    EXPECT_GT(m.LastWriteTime(), 40000.0);
    EXPECT_FALSE(m.Next());

    // A mask without "." gets ".*": names with and without an extension match.
    touch("s/msg");
    TDirSearchEx n;
    n.SetPath(root + "s/");
    n.SetMask("ms*");
    ASSERT_TRUE(n.Next());
    EXPECT_EQ(n.GetFileName(), "msg");

    // A mask that names its own folder searches only there.
    TDirSearchEx o;
    o.SetPath(root);
    // Recursion is on, yet a/deep/3.TEMP is not found.
    o.SetMask(root + "s/a/*.temp");
    o.SetRecursive(true);
    EXPECT_EQ(walk(o), (std::vector<std::string>{root + "s/a/2.temp"}));
}

TEST_F(DirSearch, DotEntriesOnlyOnRequestAndMissingFolder) {
    TDirSearchEx w;
    w.SetPath(root + "s/b/");
    w.SetAttrMask(16 | 32);
    w.Options = 1;
    std::set<std::string> got;
    while (w.Next()) got.insert(w.GetFileName());
    EXPECT_EQ(got, (std::set<std::string>{".", "..", "4.temp"}));

    TDirSearchEx missing;
    missing.SetPath(root + "nothere/");
    EXPECT_FALSE(missing.Next());
    EXPECT_FALSE(missing.Next());
}

TEST_F(DirSearch, LinkedFolderIsNotEntered) {
    // The link leads back to the folder being searched; entering it would find files again and
    // give more than five.
    ASSERT_EQ(::symlink((root + "s").c_str(), (root + "s/a/loop").c_str()), 0);
    TDirSearchEx w;
    w.SetPath(root + "s/");
    w.SetMask("*.temp");
    w.SetRecursive(true);
    EXPECT_EQ(walk(w).size(), 5u);
}

}  // namespace
