/*
 * Checks that COutputFile writes into a partial file beside the target and gives it the real name
 * only when the close succeeds. The tests open, write and close in a temporary folder, then read
 * the disk back, often under both names, the target and the dot-prefixed partial. That shows what
 * a finished, failed, kept or discarded write leaves behind. The text cases run CTextOutputFile
 * through the same fixture and compare the line ends on disk.
 */
#include "oskavel/engine/base/OutputFile.h"

#include "platform/core/Paths.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace {

using testfiles::Read;

class OutputFileTest : public ::testing::Test {
  protected:
    std::string Path(const std::string& rel) const { return dir_.path().toStdString() + "/" + rel; }
    // Deletes the folder with its content when the fixture goes. Each test gets a fixture of its
    // own, so the same file name can be used in several tests.
    QTemporaryDir dir_;
    // modeNoTruncate keeps what an existing file holds, which the resume test depends on. Tests
    // that start afresh spell out their flags without it.
    static constexpr unsigned kCreate = COutputFile::modeCreate | COutputFile::modeNoTruncate |
                                        COutputFile::modeReadWrite | COutputFile::shareExclusive;
};

TEST_F(OutputFileTest, CreatesFoldersAndStampsOnClose) {
    COutputFile f;
    ASSERT_TRUE(f.Open(Path("a/b/c/page.bin"), kCreate | COutputFile::typeBinary));
    // The length is given because a plain literal would end at the zero byte; all six bytes, CR LF
    // included, must come back unchanged.
    EXPECT_TRUE(f.WriteString(std::string("x\0\ny\r\n", 6)));
    EXPECT_FALSE(plat::FileExists(Path("a/b/c/page.bin"))) << "not under its real name while written";
    const FileTime t(std::chrono::seconds(784111777));
    EXPECT_TRUE(f.CloseAndStamp(t));
    EXPECT_EQ(Read(Path("a/b/c/page.bin")), std::string("x\0\ny\r\n", 6));
    FileTime stamped;
    ASSERT_TRUE(GetFileWriteTime(Path("a/b/c/page.bin"), stamped));
    EXPECT_EQ(stamped, t);
    EXPECT_FALSE(plat::PathExists(Path("a/b/c/.page.bin.partial")));
}

TEST_F(OutputFileTest, EmptyFileIsRemoved) {
    testfiles::Write(Path("old.html"), "earlier content");
    COutputFile f;
    ASSERT_TRUE(f.Open(Path("old.html"), kCreate));
    ASSERT_TRUE(f.SetLength(0));  // a body that is not resumed replaces the content
    // A close at length zero succeeds but leaves no file, and the earlier copy goes too.
    EXPECT_TRUE(f.CloseAndStamp(FileTime{}));
    EXPECT_FALSE(plat::PathExists(Path("old.html")));
    // The same rule for a file that never existed and gets no write at all.
    COutputFile g;
    ASSERT_TRUE(g.Open(Path("new/empty.txt"), kCreate));
    EXPECT_TRUE(g.CloseAndStamp(FileTime{}));
    EXPECT_FALSE(plat::PathExists(Path("new/empty.txt")));
}

TEST_F(OutputFileTest, ResumeAppendsToExistingContent) {
    testfiles::Write(Path("part.zip"), "first half,");
    COutputFile f;
    ASSERT_TRUE(f.Open(Path("part.zip"), kCreate));
    // 11 is the length of "first half,", so the earlier content was taken over on opening.
    EXPECT_EQ(f.GetLength(), 11);
    ASSERT_TRUE(f.SeekToEnd());
    f.WriteString("second half");
    EXPECT_TRUE(f.CloseAndStamp(FileTime{}));
    EXPECT_EQ(Read(Path("part.zip")), "first half,second half");
}

TEST_F(OutputFileTest, OpenWithoutCreateNeedsTheFile) {
    COutputFile f;
    std::string error;
    EXPECT_FALSE(f.Open(Path("missing.txt"), COutputFile::modeReadWrite, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(plat::PathExists(Path("missing.txt")));
}

TEST_F(OutputFileTest, FailedWriteReachesTheCaller) {
    // A file size limit makes writes fail the way a full disk does.
    testfiles::Write(Path("kept.bin"), "earlier");
    COutputFile f;
    ASSERT_TRUE(f.Open(Path("kept.bin"), COutputFile::modeCreate | COutputFile::modeReadWrite));
    // Set only after the earlier copy is written and the file is open, so the limit meets nothing
    // but the block below, 65536 bytes against 4096.
    testsupport::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Active());
    const std::string block(64 * 1024, 'z');
    // The write may report the failure itself or leave it to the close, so wrote alone is not
    // checked; the close has to fail either way.
    const bool wrote = f.WriteString(block);
    const bool closed = f.CloseAndStamp(FileTime{});
    limit.Lift();
    EXPECT_FALSE(wrote && closed);
    EXPECT_FALSE(closed) << "a lost write must not look like a saved file";
    EXPECT_TRUE(f.Failed());
    EXPECT_FALSE(f.ErrorText().empty());
    EXPECT_EQ(Read(Path("kept.bin")), "earlier") << "the incomplete copy does not replace the file";
    EXPECT_FALSE(plat::PathExists(Path(".kept.bin.partial")));
}

TEST_F(OutputFileTest, FlushThatFailsAtTheCloseReachesTheCaller) {
    // The buffer takes the whole write; only the flush at the close meets the limit.
    COutputFile f;
    ASSERT_TRUE(f.Open(Path("stub.bin"), COutputFile::modeCreate | COutputFile::modeWrite));
    testsupport::FileSizeLimit limit(2048);
    ASSERT_TRUE(limit.Active());
    // 3000 bytes pass the 2048 limit yet are few enough to stay in the buffer, so the write still
    // reports success.
    const bool wrote = f.WriteString(std::string(3000, 'z'));
    const bool closed = f.CloseAndStamp(FileTime(std::chrono::seconds(784111777)));
    limit.Lift();
    EXPECT_TRUE(wrote) << "the stream's buffer took it";
    EXPECT_FALSE(closed);
    EXPECT_FALSE(plat::PathExists(Path("stub.bin"))) << "no stub under the real name";
    EXPECT_FALSE(plat::PathExists(Path(".stub.bin.partial")));
}

TEST_F(OutputFileTest, KeptPartialIsContinuedAndNeverTouchesTheCopy) {
    testfiles::Write(Path("r.zip"), "old whole copy");
    const FileTime t(std::chrono::seconds(784111777));
    COutputFile first;
    ASSERT_TRUE(first.Open(Path("r.zip"), COutputFile::modeCreate | COutputFile::modeWrite));
    ASSERT_TRUE(first.WriteString("01234"));
    // Ends the write without the rename: the part stays under its partial name, stamped with t,
    // for a later Open to continue.
    ASSERT_TRUE(first.KeepPartial(t));
    EXPECT_EQ(Read(Path("r.zip")), "old whole copy");
    EXPECT_EQ(Read(Path(".r.zip.partial")), "01234");
    FileTime stamped;
    ASSERT_TRUE(GetFileWriteTime(Path(".r.zip.partial"), stamped));
    EXPECT_EQ(stamped, t);

    COutputFile rest;
    ASSERT_TRUE(rest.Open(Path("r.zip"),
                          COutputFile::modeCreate | COutputFile::modeNoTruncate | COutputFile::modeWrite));
    // 5 is the length of "01234". The 14 bytes of "old whole copy" would show here if the copy had
    // been continued instead of the part.
    EXPECT_EQ(rest.GetLength(), 5);
    ASSERT_TRUE(rest.SeekToEnd());
    ASSERT_TRUE(rest.WriteString("56789"));
    ASSERT_TRUE(rest.CloseAndStamp(t));
    EXPECT_EQ(Read(Path("r.zip")), "0123456789");
    EXPECT_FALSE(plat::PathExists(Path(".r.zip.partial")));

    // Written afresh, an earlier part is dropped; discarded, the copy stays as it was.
    testfiles::Write(Path(".r.zip.partial"), "stale");
    COutputFile fresh;
    // Without modeNoTruncate neither the stale part nor the ten-byte copy is carried over, hence
    // length 0.
    ASSERT_TRUE(fresh.Open(Path("r.zip"), COutputFile::modeCreate | COutputFile::modeWrite));
    EXPECT_EQ(fresh.GetLength(), 0);
    fresh.WriteString("x");
    fresh.Discard();
    EXPECT_EQ(Read(Path("r.zip")), "0123456789");
    EXPECT_FALSE(plat::PathExists(Path(".r.zip.partial")));
}

struct TextCase {
    const char* name;
    // One WriteString call per element, so a case can put a line end across two calls.
    std::vector<std::string> writes;
    std::string file;
};

// Takes WithParamInterface, not TestWithParam, because OutputFileTest already derives from Test
// and a second Test base would be ambiguous.
class TextOutputFileTest : public OutputFileTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextOutputFileTest, BareLineFeedsBecomeCrLf) {
    CTextOutputFile f;
    ASSERT_TRUE(f.Open(Path("page.html"), kCreate | COutputFile::typeText));
    for (const std::string& w : GetParam().writes) EXPECT_TRUE(f.WriteString(w));
    EXPECT_TRUE(f.CloseAndStamp(FileTime{}));
    EXPECT_EQ(testfiles::readIfAny(Path("page.html")), GetParam().file);
}

// In CrLfSplitAcrossWrites the first write ends in CR and the second starts with LF. The result
// must be "a\r\nb", not "a\r\r\nb", so the last character has to be remembered between writes.
// ZeroByteWritten goes from 4 bytes to 5 as its LF gains a CR.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextOutputFileTest,
    ::testing::Values(TextCase{"BareLf", {"a\nb\n"}, "a\r\nb\r\n"},
                      TextCase{"CrLfKept", {"a\r\nb"}, "a\r\nb"},
                      TextCase{"CrLfSplitAcrossWrites", {"a\r", "\nb"}, "a\r\nb"},
                      TextCase{"LoneCrKept", {"a\rb"}, "a\rb"},
                      TextCase{"ZeroByteWritten", {std::string("a\0b\n", 4)}, std::string("a\0b\r\n", 5)},
                      TextCase{"BinaryBytes", {"\xff\xfe\n"}, "\xff\xfe\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
