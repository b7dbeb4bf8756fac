/*
 * Checks reading, changing and saving of INI files, mostly by comparing the exact bytes on disk. A
 * TIniFile loads its file when constructed, holds changes in memory and saves them at UpdateFile
 * or when destroyed, so many tests use an inner scope to force the save before they look at the
 * file. Lookups ignore case, and lines the class can't interpret must survive a save.
 */
#include "platform/core/IniFile.h"

#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <fstream>

using namespace plat;

namespace {

class IniFileTest : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    std::string file() const { return tmp.path().toStdString() + "/Globals.dat"; }
    // Returns the raw bytes, line ends included. A file that can't be read shows up as empty text.
    std::string text() const {
        std::string s;
        ReadWholeFile(file(), s);
        return s;
    }
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // a TIniFile opens the file.
    void write(const std::string& s) const { std::ofstream(file(), std::ios::binary) << s; }
};

struct OddValue {
    const char* name;
    std::string value;
};
void PrintTo(const OddValue& c, std::ostream* os) { *os << c.name; }

// IniFileTest already derives from ::testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class IniOddValueTest : public IniFileTest, public ::testing::WithParamInterface<OddValue> {};

TEST_P(IniOddValueTest, ReadsBackAsWritten) {
    const std::string v = GetParam().value;
    {
        TIniFile ini(file());
        ini.WriteString("Settings", "Value", v);
        // A second key after the odd value shows that the value didn't spill into or swallow the
        // next line.
        ini.WriteString("Settings", "After", "x");
    }
    TIniFile ini(file());
    // Reads with other letter case than was written, through a new object, so the answer comes
    // from the file and not from memory.
    EXPECT_EQ(ini.ReadString("settings", "VALUE", "default"), v);
    EXPECT_EQ(ini.ReadString("Settings", "After", ""), "x");
}

// Reading trims blanks and strips a pair of enclosing quotes. Values that have these themselves
// must therefore be stored so that they survive it, or "  padded" would come back without its
// blanks.
INSTANTIATE_TEST_SUITE_P(IniFile, IniOddValueTest,
                         ::testing::Values(OddValue{"Empty", ""}, OddValue{"EqualsInside", "a=b=c"},
                                           OddValue{"LeadingAndTrailingBlanks", "  padded\t "},
                                           OddValue{"Quoted", "\"quoted\""}, OddValue{"SingleQuoted", "'x'"},
                                           OddValue{"LoneQuote", "\"half"},
                                           OddValue{"Semicolon", ";not a comment"},
                                           OddValue{"Brackets", "[Section]"},
                                           OddValue{"Utf8AndHighBytes", "caf\xc3\xa9 \xff\x01"},
                                           OddValue{"StoredPassword", "#158#157#156"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, KeepsOrderCaseAndWritesCrLf) {
    {
        TIniFile ini(file());
        ini.WriteString("Settings", "UserAgent", "Agent/1.0");
        ini.WriteInteger("Settings", "MaxDepth", -3);
        ini.WriteBool("Settings", "Notify", true);
        ini.WriteFloat("Settings", "LastInfoUpdate", 45000.25);
        ini.WriteString("AppData", "Left", "10");
        ini.WriteString("SETTINGS", "userAGENT", "Agent/2.0");  // same key
        ini.WriteString("settings", "Proxy", "p");              // joins the first section
    }
    // A rewritten key keeps its place and its first spelling: "userAGENT" changed the value of
    // "UserAgent". Proxy lands at the end of the first section although AppData had been started
    // by then.
    EXPECT_EQ(text(),
              "[Settings]\r\nUserAgent=Agent/2.0\r\nMaxDepth=-3\r\nNotify=1\r\nLastInfoUpdate=45000.25\r\n"
              "Proxy=p\r\n[AppData]\r\nLeft=10\r\n");
    TIniFile ini(file());
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Settings", "AppData"}));
    EXPECT_EQ(ini.ReadSection("settings"),
              (std::vector<std::string>{"UserAgent", "MaxDepth", "Notify", "LastInfoUpdate", "Proxy"}));
    EXPECT_EQ(ini.ReadInteger("Settings", "MaxDepth", 0), -3);
    EXPECT_TRUE(ini.ReadBool("Settings", "Notify", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Settings", "LastInfoUpdate", 0), 45000.25);
}

TEST_F(IniFileTest, ReadsHandEditedFilesWithoutLosingLines) {
    const std::string original =
        "; comment before any section\n"
        "stray=line\n"
        "[Settings]\n"
        "  Depth = 0x1F  \n"
        "Speed=$10\n"
        "Comma=1,5\n"
        "Bad=12abc\n"
        "a line without equals\n"
        "=no key\n"
        "Depth=99\n"
        "[broken section\n"
        "Quoted=\" spaced \"\r\n"
        "\n"
        "[Other]\r\n"
        "Key=v\n";
    write(original);
    {
        TIniFile ini(file());
        EXPECT_TRUE(ini.LoadError().empty());
        EXPECT_EQ(ini.ReadInteger("Settings", "Depth", 0), 31);  // first of two wins
        EXPECT_EQ(ini.ReadInteger("Settings", "Speed", 0), 16);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("Settings", "Comma", 0), 1.5);
        // "12abc" is no number as a whole, so the caller's default comes back and not the leading
        // 12.
        EXPECT_EQ(ini.ReadInteger("Settings", "Bad", 7), 7);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("Settings", "Bad", 2.5), 2.5);
        EXPECT_EQ(ini.ReadString("Settings", "Quoted", ""), " spaced ");
        // A line above the first header belongs to no section, so it can't be found in Settings,
        // yet it is kept on saving.
        EXPECT_FALSE(ini.ValueExists("Settings", "stray"));
        EXPECT_EQ(ini.ReadString("Other", "Key", ""), "v");
        ini.WriteString("Settings", "Speed", "20");
    }
    // Only the changed line differs; every other line is kept, now ending CR LF.
    std::string expected;
    size_t pos = 0;
    while (pos < original.size()) {
        // The original ends with a line feed, so the search finds one for each line.
        size_t nl = original.find('\n', pos);
        std::string line = original.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "Speed=$10") line = "Speed=20";
        // A key line is written back without the blanks around its name and value, even though
        // this key wasn't changed.
        if (line == "  Depth = 0x1F  ") line = "Depth=0x1F";
        if (line == "Quoted=\" spaced \"") line = "Quoted=\" spaced \"";
        expected += line + "\r\n";
        pos = nl + 1;
    }
    EXPECT_EQ(text(), expected);
}

TEST_F(IniFileTest, KeepsAUtf8MarkAndReadsTheFirstSection) {
    // The file starts with the three bytes EF BB BF. Taken as part of the first line, they would
    // keep "[Settings]" from being seen as a header. They must be written back too.
    write("\xEF\xBB\xBF[Settings]\r\nKey=v\r\n");
    {
        TIniFile ini(file());
        EXPECT_EQ(ini.ReadString("Settings", "Key", ""), "v");
        ini.WriteString("Settings", "Key", "w");
    }
    EXPECT_EQ(text(), "\xEF\xBB\xBF[Settings]\r\nKey=w\r\n");
}

TEST_F(IniFileTest, EraseSectionDeleteKeyAndExistence) {
    write("[A]\r\nx=1\r\ny=2\r\n[Empty]\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
    TIniFile ini(file());
    EXPECT_TRUE(ini.SectionExists("a"));
    EXPECT_FALSE(ini.SectionExists("Empty"));  // a header without keys does not count
    // [A] and [a] are one section to the reader, so the keys of both blocks are listed together in
    // file order.
    EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"x", "y", "w"}));
    ini.DeleteKey("A", "X");
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    // Has to remove both blocks. If the later [a] stayed, its key w would keep the section alive.
    ini.EraseSection("A");
    EXPECT_FALSE(ini.SectionExists("A"));
    EXPECT_EQ(ini.ReadString("B", "z", ""), "3");
    // Saves while ini still exists, so the file can be checked before the destructor runs.
    ini.UpdateFile();
    EXPECT_EQ(text(), "[Empty]\r\n[B]\r\nz=3\r\n");
}

TEST_F(IniFileTest, RefusesWritesThatWouldBreakTheFile) {
    write("[Settings]\r\nKey=v\r\n");
    {
        TIniFile ini(file());
        // Written as it stands, this value would end its line and start a new section. The other
        // refused names would be misread as well: a key ends at its first "=", a header at "]",
        // and a blank key is trimmed to nothing.
        EXPECT_THROW(ini.WriteString("Settings", "Key", "two\r\n[Injected]\r\nx=1"), EIniFileException);
        EXPECT_THROW(ini.WriteString("Settings", "a=b", "v"), EIniFileException);
        EXPECT_THROW(ini.WriteString("Set]tings", "k", "v"), EIniFileException);
        EXPECT_THROW(ini.WriteString("Settings", " ", "v"), EIniFileException);
    }
    // The refused writes left nothing behind to be saved when ini was destroyed.
    EXPECT_EQ(text(), "[Settings]\r\nKey=v\r\n");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverOverwritten) {
    QTemporaryDir dir;  // a folder where the file should be cannot be read as one
    TIniFile ini(dir.path().toStdString());
    EXPECT_FALSE(ini.LoadError().empty());
    // The change itself is accepted in memory; the refusal comes on saving. ini is then destroyed
    // with this change pending, so its destructor must not let an exception out, which would end
    // the program.
    ini.WriteString("S", "k", "v");
    EXPECT_THROW(ini.UpdateFile(), EIniFileException);
}

}  // namespace
