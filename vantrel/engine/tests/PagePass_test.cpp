// The after-download pass on one file: which name is a page's index twin, and how the
// twin is written.
#include "vantrel/engine/run/PagePass.h"
#include "tests/support/TestFiles.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/StripParser.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct TwinNameRow {
    const char* name;
    const char* path;
    const char* twin;  // "" = none
};

class IndexTwinNames : public ::testing::TestWithParam<TwinNameRow> {};

TEST_P(IndexTwinNames, FollowTheOneRule) { EXPECT_EQ(IndexTwinName(GetParam().path), GetParam().twin); }

INSTANTIATE_TEST_SUITE_P(Rows, IndexTwinNames,
                         ::testing::Values(TwinNameRow{"Html", "/s/index.html", "/s/index.htm"},
                                           TwinNameRow{"Htm", "/s/d/index.htm", "/s/d/index.html"},
                                           TwinNameRow{"NoFolder", "index.html", "index.htm"},
                                           // Any spelling is an index name; the twin keeps it.
                                           TwinNameRow{"MixedCaseHtml", "/s/Index.HTML", "/s/Index.HTM"},
                                           TwinNameRow{"UpperHtm", "/s/INDEX.HTM", "/s/INDEX.HTML"},
                                           TwinNameRow{"MixedCaseHtm", "/s/Index.Htm", "/s/Index.Html"},
                                           // The folder's case is the folder's business.
                                           TwinNameRow{"UpperFolder", "/S/INDEX/index.html",
                                                       "/S/INDEX/index.htm"},
                                           TwinNameRow{"OtherPage", "/s/a.html", ""},
                                           TwinNameRow{"LongerName", "/s/myindex.html", ""},
                                           TwinNameRow{"OtherExtension", "/s/index.html5", ""},
                                           TwinNameRow{"ServerPage", "/s/index.shtml", ""},
                                           TwinNameRow{"FolderNamedIndex", "/s/index.html/a.gif", ""},
                                           TwinNameRow{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TwinFiles : ::testing::Test {
    QTemporaryDir tmp;
    std::string dir = tmp.path().toStdString() + "/";
};

TEST_F(TwinFiles, TwinIsACopyAndOtherPagesGetNone) {
    ASSERT_TRUE(plat::AtomicWriteFile(dir + "Index.html", "home"));
    WriteIndexTwin(dir + "Index.html");
    EXPECT_EQ(testfiles::readIfAny(dir + "Index.htm"), "home");
    EXPECT_FALSE(fs::exists(dir + "index.htm"));

    ASSERT_TRUE(plat::AtomicWriteFile(dir + "a.html", "a"));
    WriteIndexTwin(dir + "a.html");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(TwinFiles, TwinThatCannotBeWrittenRaises) {
    // No page to copy.
    EXPECT_THROW(WriteIndexTwin(dir + "index.html"), EInOutError);
    // A folder in the twin's place.
    ASSERT_TRUE(plat::AtomicWriteFile(dir + "index.html", "home"));
    fs::create_directory(dir + "index.htm");
    EXPECT_THROW(WriteIndexTwin(dir + "index.html"), EInOutError);
    EXPECT_EQ(testfiles::readIfAny(dir + "index.html"), "home");
}

// A page's copy gets its name only once it is whole, whether the name is new, taken by an
// older copy or in a folder still to be made, and from the page's plan or from parsing it
// again; nothing else is left in the folder.
struct CopyNameRow {
    const char* name;
    const char* final;  // below the folder
    bool taken;         // an older copy has the name
    bool planned;       // written from the scan's plan
};

class PageCopyNames : public ::testing::TestWithParam<CopyNameRow> {};

TEST_P(PageCopyNames, CopyIsWholeAndAlone) {
    const CopyNameRow& row = GetParam();
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/";
    const std::string page = "<HTML><a href=\"b.html\">b</a> <IMG SRC=p.gif></HTML>";
    ASSERT_TRUE(plat::AtomicWriteFile(dir + "a.html.temp", page));
    const std::string final = dir + row.final;
    if (row.taken) {
        ASSERT_TRUE(plat::AtomicWriteFile(final, "older copy"));
    }
    TStripParser p;
    p.SetLocalRoot(LocalFileAddress(dir));
    p.SetRemoteRoot("http://h/");
    p.SetDialProtection(TDialProtection::None);
    TPagePlan plan;
    if (row.planned) {
        ProcessPage(p, dir + "a.html", "http://h/a.html", final, TStripParser::ModeCollect, 0, false, &plan);
        ASSERT_TRUE(plan.Valid);
    }
    ProcessPage(p, dir + "a.html", "http://h/a.html", final, TStripParser::ModeWrite, 0, false,
                row.planned ? &plan : nullptr);
    EXPECT_EQ(testfiles::readIfAny(final),
              "<html><a href=\"http://h/b.html\">b</a> <img src=http://h/p.gif></HTML>");
    std::vector<std::string> left;
    for (const auto& f : fs::recursive_directory_iterator(dir))
        if (f.is_regular_file()) left.push_back(fs::relative(f.path(), dir).string());
    EXPECT_EQ(left, std::vector<std::string>{row.final});
}

INSTANTIATE_TEST_SUITE_P(Rows, PageCopyNames,
                         ::testing::Values(CopyNameRow{"NewName", "a.html", false, false},
                                           CopyNameRow{"NewNamePlanned", "a.html", false, true},
                                           CopyNameRow{"NameTaken", "a.html", true, false},
                                           CopyNameRow{"NameTakenPlanned", "a.html", true, true},
                                           CopyNameRow{"FolderToMake", "sub/a.html", false, false},
                                           CopyNameRow{"FolderToMakePlanned", "sub/a.html", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
