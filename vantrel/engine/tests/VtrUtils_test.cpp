// Crawl admission, local names, user agent, deleting a site's copy, random identifier.
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "platform/core/Registry.h"
#include "vantrel/engine/crawl/EvalFilters.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/FileTypes.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/Site.h"

namespace {

// Uses lstat, which does not follow a symbolic link, so a link counts as existing even when its
// target is gone. Every error reads as absent, not just a missing name.
bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The temporary stream is closed at the end of the statement, so the file is complete on disk when
// the function returns. An existing file is cut to this one character. The parent folder has to
// exist already, otherwise nothing is made and nothing is reported.
void Touch(const std::string& p) { std::ofstream(p) << "x"; }

// File-type tables from a small database of our own, so results do not depend on
// the machine's.
struct TypesFixture : ::testing::Test {
    QTemporaryDir dir;
    std::string F;  // the site folder
    void SetUp() override {
        const std::string db = dir.path().toStdString() + "/mime.types";
        // The stream is a temporary so that the table is written out and closed before Init reads
        // the file a few lines below.
        std::ofstream(db) << "text/html html htm\n"
                             "image/gif gif\n"
                             "image/jpeg jpg jpeg jpe\n"
                             "application/zip zip\n"
                             "text/css css\n"
                             "video/mpeg mpeg mpg\n";
        TFileTypeSources src;
        src.mimeTypesFile = db;
        src.log = [](const std::string&) {};
        // The tables are reached without an object and so are shared by the whole test process.
        // Init here and Done in TearDown therefore form a pair around every test, and a fixture
        // that overrides SetUp must call this one.
        UFileTypes::Init(src);
        // The slash at the end lets tests append a relative name directly. The folder is only a
        // path here, SetUp does not create it on disk.
        F = dir.path().toStdString() + "/site/";
    }
    void TearDown() override { UFileTypes::Done(); }
};

// ---- admission -------------------------------------------------------------------

// The list every row starts from: the root folder, a page below it, a page on
// another server, and the page the root was redirected to.
enum : int { kRoot = 0, kPage = 1, kOther = 2, kMoved = 3, kNone = -1 };

// One case of the admission table. The fields without a default are given by position in Row, the
// ones with a default are changed through With, so a new field without a default has to be added
// to every row.
struct AdmitRow {
    const char* name;
    const char* link;
    // Index into the list that the fixture builds, or kNone for a link that was found on no page.
    int referrer;
    // False for a link that is not an href, such as a picture or a frame. The depth limits treat
    // the two differently: with primary 2, a followed link from kPage is refused with
    // arPrimaryDepth, while a picture on the same page is admitted.
    bool followed;
    int expect;  // index, or -1; kNew for a new entry
    // The exact set of ar bits, compared as a whole. It is 0 for an admitted link, and two reasons
    // can come together, as arOutsideFolder and arOtherDepth do in DeeperOnOtherServer.
    uint16_t refused;
    uint16_t accepted;   // checked when the link is admitted
    const char* local;   // below the site folder; "" = not checked
    const char* stored;  // the entry's address; "" = not checked
    // Site settings and limits.
    bool primaryOnlySubs = true;
    bool graphicServers = false;
    TFileTypeClasses types = kAllFileTypeClasses;
    // Depth limits, handed to AdmitLink in this order. With primary 2 a followed page linked from
    // the root still passes and one linked from kPage does not. With server 0 a page on another
    // server is refused from the root already, with 1 it is admitted.
    int primary = 3, server = 1, other = 1;
    bool framed = false;  // a frame's or an iframe's address
};
// Shares the field expect with real indices, so it must stay above every index of the starting
// list, which ends at 3.
constexpr int kNew = 100;
// The bits of a followed page on the start server and below the start folder. A picture there gets
// aaFile in place of aaFolder and has no bits for the server and other depths, because those
// limits are not applied to it.
constexpr uint16_t kSameServerPage =
    aaFolder | aaFileType | aaPrimaryDepth | aaServerDepth | aaOtherDepth | aaFilters;

class AdmitLinkTest : public TypesFixture, public ::testing::WithParamInterface<AdmitRow> {
  protected:
    TSite site{1};
    TFileList list;
    // The base SetUp has to run first: it sets F, from which the local names below are built, and
    // loads the type tables that admission asks.
    void SetUp() override {
        TypesFixture::SetUp();
        site.URL = "http://h/dir/";
        site.Folder = F;
        // The order of these four calls gives the entries their indices, and kRoot to kMoved rely
        // on it. The rows also rely on there being exactly four: a name made from a query takes
        // the count as its number.
        list.Add("http://h/dir/", F + "index.html", 0, 0, 0, -1, 0);
        list.Add("http://h/dir/page.html", F + "page.html", 1, 0, 0, kRoot, 0);
        list.Add("http://o/x.html", F + "o/x.html", 1, 1, 0, kRoot, 0);
        list.Add("http://h/dir/moved.html", F + "moved.html", 0, 0, 0, kRoot, 0);
        // Makes the moved page stand in for the root. A link found on it is admitted as aaRoot
        // without passing the zip filter below, whereas the same link on the root entry or on
        // kPage is refused with arFiltered.
        list.GetEntry(kRoot)->RedirectsTo = kMoved;
        // The only filter of the table. It is added before CompileFilterExpression, and the
        // compiled form is what the rows are tested with, so a further rule belongs above that
        // call.
        site.Filters.Add(fkExclude, ffExtension, fmEqual, "zip");
        site.CompileFilterExpression();
    }
};

// gtest builds a new fixture for each row, so an entry added by one row is not seen by the next
// and the rows can stand in any order.
TEST_P(AdmitLinkTest, Decides) {
    const AdmitRow& r = GetParam();
    site.PrimaryOnlySubs = r.primaryOnlySubs;
    site.GraphicServers = r.graphicServers;
    site.FileTypes = r.types;
    const int before = list.Count();
    // Made the way a caller would make it: below the base address the rest of the path is kept, as
    // in "a.html", and outside it the host becomes the first folder, as in "h/other/a.html".
    // AdmitLink takes it by reference and may change it, which is why it is compared only after
    // the call.
    std::string local = UrlToLocalFile(r.link, F, "http://h/dir/");
    // A value that no row expects, so an output that AdmitLink leaves unset fails the comparison
    // instead of passing as 0.
    uint16_t refused = 0xFFFF, accepted = 0xFFFF;
    const int got = AdmitLink(site, list, r.link, local, r.referrer, r.followed, r.primary, r.server, r.other,
                              refused, accepted, true, r.framed);
    EXPECT_EQ(refused, r.refused);
    if (r.expect == kNew) {
        // A new entry goes to the end of the list, so its index is the former count. These two
        // checks are ASSERTs because the entry at that index is read next.
        ASSERT_EQ(got, before);
        ASSERT_EQ(list.Count(), before + 1);
        EXPECT_EQ(accepted, r.accepted);
        const TFileData* e = list.GetEntry(got);
        // The caller's string and the entry must name the same file after the call, also when
        // AdmitLink changed the name: for list.asp?id=3 both end in "list.asp.4.html", since the
        // list held four entries.
        EXPECT_EQ(e->Destination, local);
        EXPECT_EQ(e->Referer, r.referrer);
        if (*r.stored) {
            EXPECT_EQ(e->URL, r.stored);
        }
    } else {
        EXPECT_EQ(got, r.expect);
        // A refused link and one that is listed already both leave the list as it was. They differ
        // in the index: -1 for the first, the existing entry for the second.
        EXPECT_EQ(list.Count(), before);
    }
    if (*r.local) {
        EXPECT_EQ(local, F + r.local);
    }
}

// Gives a braced list its type. testing::Values deduces the types of its arguments and cannot do
// so from bare braces.
AdmitRow Row(AdmitRow r) { return r; }
// Changes a copy of the row and returns it. The parameter is a plain function pointer, so the
// lambdas in the table must not capture anything.
AdmitRow With(AdmitRow r, void (*f)(AdmitRow&)) {
    f(r);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdmitLinkTest,
    testing::Values(
        Row({"Ftp", "ftp://h/x.zip", kRoot, true, -1, arNotHttp, 0, "", ""}),
        Row({"Mailto", "mailto:a@b.c", kRoot, true, -1, arNotHttp, 0, "", ""}),
        Row({"PageInFolder", "http://h/dir/a.html", kRoot, true, kNew, 0, kSameServerPage, "a.html",
             "http://h/dir/a.html"}),
        Row({"FolderGetsIndexName", "http://h/dir/sub/", kRoot, true, kNew, 0, kSameServerPage,
             "sub/index.html", "http://h/dir/sub/"}),
        Row({"IndexNameStripped", "http://h/dir/sub/index.htm", kRoot, true, kNew, 0, kSameServerPage,
             "sub/index.htm", "http://h/dir/sub/"}),
        Row({"BlankEncoded", "http://h/dir/a b.html", kRoot, true, kNew, 0, kSameServerPage, "a b.html",
             "http://h/dir/a%20b.html"}),
        Row({"PageOutsideFolder", "http://h/other/a.html", kRoot, true, -1, arOutsideFolder, 0, "", ""}),
        With(Row({"PageOutsideFolderAllowed", "http://h/other/a.html", kRoot, true, kNew, 0, kSameServerPage,
                  "h/other/a.html", ""}),
             [](AdmitRow& r) { r.primaryOnlySubs = false; }),
        Row({"PictureOutsideFolder", "http://h/img/p.gif", kRoot, false, kNew, 0,
             aaFile | aaFileType | aaPrimaryDepth | aaFilters, "h/img/p.gif", ""}),
        Row({"OtherServerPage", "http://o/a.html", kRoot, true, kNew, 0,
             aaOtherServer | aaFileType | aaPrimaryDepth | aaServerDepth | aaOtherDepth | aaFilters,
             "o/a.html", ""}),
        With(Row({"OtherServerRefusedByNegativeServerDepth", "http://o/a.html", kRoot, true, -1,
                  arServerDepth, 0, "", ""}),
             [](AdmitRow& r) { r.server = 0; }),
        // Kept on purpose: a page in a frame from a server the site leaves out is not taken,
        // though the link (not an href) has no depth test otherwise.
        With(Row({"FramedPageOnOtherServerRefusedByNegativeServerDepth", "http://o/f.html", kRoot, false, -1,
                  arServerDepth, 0, "", ""}),
             [](AdmitRow& r) { r.server = 0; }),
        Row({"FramedPageOnOtherServerWithinServerDepth", "http://o/f.html", kRoot, false, kNew, 0,
             aaOtherServer | aaFileType | aaPrimaryDepth | aaFilters, "o/f.html", ""}),
        Row({"OtherServerPicture", "http://o/p.gif", kRoot, false, -1, arOtherServerFile, 0, "", ""}),
        // A frame shows a page whatever its extension: never a picture of another server.
        With(Row({"FramedPhpOnOtherServerIsAPageNotAPicture", "http://o/n/frame.php", kRoot, false, -1,
                  arServerDepth, 0, "", ""}),
             [](AdmitRow& r) { r.server = 0, r.graphicServers = true, r.framed = true; }),
        With(Row({"FramedPhpWithQueryOnOtherServer", "http://o/n/frame.php?x=1", kRoot, false, -1,
                  arServerDepth, 0, "", ""}),
             [](AdmitRow& r) { r.server = 0, r.graphicServers = true, r.framed = true; }),
        With(Row({"FramedPhpOutsideFolder", "http://h/other/f.php", kRoot, false, -1, arOutsideFolder, 0, "",
                  ""}),
             [](AdmitRow& r) { r.framed = true; }),
        With(Row({"FramedPhpInFolder", "http://h/dir/f.php", kRoot, false, kNew, 0,
                  aaFolder | aaFileType | aaPrimaryDepth | aaFilters, "f.php", ""}),
             [](AdmitRow& r) { r.framed = true; }),
        With(Row({"OtherServerPictureTaken", "http://o/p.gif", kRoot, false, kNew, 0,
                  aaOtherServer | aaFileType | aaPrimaryDepth | aaFilters, "o/p.gif", ""}),
             [](AdmitRow& r) { r.graphicServers = true; }),
        With(Row({"DepthTwoFromRoot", "http://h/dir/b.html", kRoot, true, kNew, 0, kSameServerPage, "", ""}),
             [](AdmitRow& r) { r.primary = 2; }),
        With(Row({"DepthTwoFromPage", "http://h/dir/b.html", kPage, true, -1, arPrimaryDepth, 0, "", ""}),
             [](AdmitRow& r) { r.primary = 2; }),
        With(Row({"PictureNotLimitedByDepth", "http://h/dir/p.gif", kPage, false, kNew, 0,
                  aaFile | aaFileType | aaPrimaryDepth | aaFilters, "", ""}),
             [](AdmitRow& r) { r.primary = 2; }),
        With(Row({"DeeperOnOtherServer", "http://o/b.html", kOther, true, -1, arOutsideFolder | arOtherDepth,
                  0, "", ""}),
             [](AdmitRow& r) { r.other = 0; }),
        With(Row({"TypeNotTaken", "http://h/dir/p.gif", kRoot, false, -1, arFileType, 0, "", ""}),
             [](AdmitRow& r) { r.types = uint8_t(TFileTypeClass::Text); }),
        With(Row({"UnknownTypeTaken", "http://h/dir/p.xyz", kRoot, false, kNew, 0,
                  aaFile | aaFileType | aaPrimaryDepth | aaFilters, "", ""}),
             [](AdmitRow& r) { r.types = uint8_t(TFileTypeClass::Text); }),
        Row({"FilteredOnPage", "http://h/dir/a.zip", kPage, false, -1, arFiltered, 0, "", ""}),
        Row({"FilteredOnRootPage", "http://h/dir/a.zip", kRoot, false, -1, arFiltered, 0, "", ""}),
        Row({"NotFilteredOnRedirectTarget", "http://h/dir/a.zip", kMoved, false, kNew, 0, aaRoot, "", ""}),
        Row({"NoReferrer", "http://h/dir/a.zip", kNone, true, kNew, 0, aaRoot, "", ""}),
        Row({"Listed", "http://h/dir/page.html", kRoot, true, kPage, arListed, 0, "", ""}),
        Row({"ListedWithFragment", "http://h/dir/page.html#top", kRoot, true, kPage, arListed, 0, "", ""}),
        Row({"ListedAsIndexName", "http://h/dir/index.html", kPage, true, kRoot, arListed, 0, "", ""}),
        Row({"ListedAsIndexNameUpper", "http://h/dir/INDEX.HTM", kPage, true, kRoot, arListed, 0, "", ""}),
        Row({"ListedHostCase", "HTTP://H/dir/page.html", kRoot, true, kPage, arListed, 0, "", ""}),
        Row({"ListedDefaultPort", "http://h:80/dir/page.html", kRoot, true, kPage, arListed, 0, "", ""}),
        Row({"ListedDotSegment", "http://h/dir/./page.html", kRoot, true, kPage, arListed, 0, "", ""}),
        Row({"ListedDotDotSegment", "http://h/dir/x/../page.html", kRoot, true, kPage, arListed, 0, "", ""}),
        Row({"PathCaseCounts", "http://h/dir/Page.html", kRoot, true, kNew, 0, kSameServerPage, "Page.html",
             ""}),
        Row({"OtherPortIsOtherServer", "http://h:8080/dir/p.gif", kRoot, false, -1, arOtherServerFile, 0, "",
             ""}),
        Row({"QueryName", "http://h/dir/list.asp?id=3", kRoot, true, kNew, 0, kSameServerPage,
             "list.asp.4.html", "http://h/dir/list.asp?id=3"})),
    [](const testing::TestParamInfo<AdmitRow>& i) { return std::string(i.param.name); });

TEST_F(TypesFixture, AdmitLinkTwoSpellingsGiveOneEntry) {
    TSite site(1);
    site.URL = "http://h/";
    site.Folder = F;
    TFileList list;
    uint16_t refused, accepted;
    std::string local = F + "a.html";
    const int first =
        AdmitLink(site, list, "http://H:80/./a.html#x", local, -1, true, 5, 0, 5, refused, accepted);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(list.GetEntry(0)->URL, "http://h/a.html");
    // Set again before the second call, because AdmitLink may have changed the string during the
    // first.
    local = F + "a.html";
    EXPECT_EQ(AdmitLink(site, list, "http://h/a.html", local, -1, true, 5, 0, 5, refused, accepted), 0);
    EXPECT_EQ(refused, arListed);
    EXPECT_EQ(list.Count(), 1);
    // The lookup the controller makes finds it under the same key.
    EXPECT_EQ(list.IndexOfURL(AddressKey("http://h/b/../a.html")), 0);
}

// A list that holds a file under another address (an import of an older rule listed
// "collections.abc.html" as ".../collections.abc"): the page's own address is a new entry
// with a name of its own, so that fetching or failing it never touches the listed copy.
TEST_F(TypesFixture, AdmitLinkGivesANameHeldByAnotherEntryACounter) {
    TSite site(1);
    site.URL = "http://h/";
    site.Folder = F;
    TFileList list;
    // Holds the file name that the next link would get, but under an address with a different key,
    // so the address look-up cannot find it and only the clash of names remains.
    const int held =
        list.Add("http://h/library/collections.abc", F + "library/collections.abc.html", 0, 0, 0, -1, 0);
    uint16_t refused, accepted;
    std::string local = F + "library/collections.abc.html";
    const int n = AdmitLink(site, list, "http://h/library/collections.abc.html", local, held, true, 5, 0, 5,
                            refused, accepted);
    ASSERT_EQ(n, 1) << refused;
    // The number goes in front of the last extension, so the new name still ends in ".html". The
    // caller's name is not kept here although it was free of any query.
    EXPECT_EQ(list.GetEntry(n)->Destination, F + "library/collections.abc.1.html");
    EXPECT_EQ(list.GetEntry(held)->Destination, F + "library/collections.abc.html");
    // The old name must still lead to the old entry. If both entries shared it, this look-up could
    // not tell whose file it is.
    EXPECT_EQ(list.IndexOfDestination(F + "library/collections.abc.html"), held);
}

TEST_F(TypesFixture, AdmitLinkFindsTheListedEntryUnderEverySpelling) {
    TSite site(1);
    site.URL = "http://h/";
    site.Folder = F;
    TFileList list;
    uint16_t refused, accepted;
    std::string local = F + "d/index.html";
    ASSERT_EQ(AdmitLink(site, list, "http://h/d/index.html", local, -1, true, 5, 0, 5, refused, accepted), 0);
    local = F + "a b.html";
    ASSERT_EQ(AdmitLink(site, list, "http://h/a b.html", local, -1, true, 5, 0, 5, refused, accepted), 1);
    EXPECT_EQ(list.GetEntry(1)->URL, "http://h/a%20b.html");
    const struct {
        const char* address;
        int index;
    } rows[] = {{"http://h/d/index.html", 0},
                {"http://h/d/", 0},
                {"http://h/d", 0},
                {"HTTP://h/d/", 0},
                {"http://H/d/./index.html", 0},
                {"http://h:80/d/", 0},
                {"http://h:/d/", 0},
                {"http://h/d/#top", 0},
                {"http://h/x/../d/", 0},
                {"http://h/a b.html", 1},
                {"http://h/a%20b.html", 1},
                {"http://h/./a%20b.html", 1}};
    for (const auto& r : rows) {
        // A name that belongs to neither entry, so a match can come only from the address. It is
        // set in every round because the call takes it by reference.
        local = F + "other.html";
        EXPECT_EQ(AdmitLink(site, list, r.address, local, 0, true, 5, 0, 5, refused, accepted, false),
                  r.index)
            << r.address;
        EXPECT_EQ(refused, arListed) << r.address;
    }
    // None of the spellings may have slipped in as an entry of its own.
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(TypesFixture, AdmitLinkFiltersWaitForTheHeaderWhenTheyNeedIt) {
    TSite site(1);
    site.URL = "http://h/";
    site.Folder = F;
    TFileList list;
    list.Add("http://h/", F + "index.html", 0, 0, 0, -1, 0);
    list.Add("http://h/p.html", F + "p.html", 1, 0, 0, 0, 0);
    site.Filters.Add(fkExclude, ffExtension, fmEqual, "zip");
    // The MIME type of a file is known for certain only from the server's answer. With this rule
    // in the set, the filters cannot be settled from the link alone, although the extension rule
    // by itself would exclude the zip file.
    site.Filters.Add(fkExclude, ffMimeType, fmEqual, "image/gif");
    site.CompileFilterExpression();
    ASSERT_TRUE(site.GetFiltersNeedHeader());
    uint16_t refused, accepted;
    std::string local = F + "a.zip";
    // The referrer is entry 1, an ordinary page, because a link without a referrer is admitted as
    // aaRoot and would not show what the filters do. The result 2 is the new third entry.
    EXPECT_EQ(AdmitLink(site, list, "http://h/a.zip", local, 1, false, 5, 0, 5, refused, accepted), 2);
    EXPECT_EQ(refused, 0);
    // The link is let in without the mark of having passed the filters. In the table, where the
    // extension rule stands alone, the same kind of link is refused with arFiltered at once.
    EXPECT_EQ(accepted & aaFilters, 0);
}

// The registry's type of an extension decides where the site leaves a class out or a
// filter rule asks for it, and a change that another process saves is seen at the next link.
TEST_F(TypesFixture, AdmitLinkTakesTheRegistryTypeOfAnExtensionAsItIsNow) {
    QTemporaryDir reg;
    // Points the registry of the process at an empty folder of this test, so the types known to
    // the machine play no part.
    plat::Registry().Reset(reg.path().toStdString());
    plat::RegistryStore other(reg.path().toStdString());  // another process's view
    // Writes through the second store and not through plat::Registry(), so admission can learn the
    // type only by noticing the change in the shared folder. An ASSERT in a lambda leaves only the
    // lambda: the test is marked as failed but goes on.
    auto setType = [&](const std::string& ext, const std::string& type) {
        ASSERT_EQ(other.CreateKey(plat::HKEY_CLASSES_ROOT, ext), 0);
        ASSERT_EQ(other.SetValue(plat::HKEY_CLASSES_ROOT, ext, "Content Type", plat::RegValue::String(type)),
                  0);
    };
    TSite site(1);
    site.URL = "http://h/";
    site.Folder = F;
    TFileList list;
    list.Add("http://h/", F + "index.html", 0, 0, 0, -1, 0);
    list.Add("http://h/p.html", F + "p.html", 1, 0, 0, 0, 0);
    uint16_t refused, accepted;
    // Every call below uses a name not used before. A repeated name would come back as arListed
    // and say nothing about types or filters. The result is the index of the new entry or -1.
    auto admit = [&](const std::string& name) {
        std::string local = F + name;
        return AdmitLink(site, list, "http://h/" + name, local, 1, true, 5, 0, 5, refused, accepted);
    };
    // The class is converted to the mask type before it is inverted, so that the result is the
    // full set without graphics.
    site.FileTypes = kAllFileTypeClasses & ~TFileTypeClasses(TFileTypeClass::Graphics);
    EXPECT_GE(admit("a.dat"), 0);  // no type known: not refused for its class
    setType(".dat", "image/x-dat");
    // The extension is the same as a moment ago, but it now has an image type and falls into the
    // class that the site leaves out. An answer remembered from a.dat would admit it.
    EXPECT_EQ(admit("b.dat"), -1);
    EXPECT_EQ(refused, arFileType);

    // Every class taken: an extension rule never counts against a page, which a name of no
    // known type may be.
    site.FileTypes = kAllFileTypeClasses;
    site.Filters.Add(fkExclude, ffExtension, fmEqual, "foo");
    site.CompileFilterExpression();
    EXPECT_GE(admit("a.foo"), 0);
    // Once the extension has a type that is not a page's, the extension rule counts: a.foo was
    // admitted under the same rule, b.foo is refused.
    setType(".foo", "application/x-foo");
    EXPECT_EQ(admit("b.foo"), -1);
    EXPECT_EQ(refused, arFiltered);
    // The registry is shared by the process, so it is reset for the tests that follow, and before
    // the destructor of reg removes the folder it was pointed at.
    plat::Registry().Reset();
}

TEST_F(TypesFixture, AdmitLinkBadReferrerIsNoCrash) {
    TSite site(1);
    site.URL = "http://h/";
    site.Folder = F;
    TFileList list;
    uint16_t refused, accepted;
    std::string local = F + "a.html";
    // Index 7 lies outside the empty list. The link is then admitted all the same, as entry 0, and
    // the missing entry must not be read.
    EXPECT_EQ(AdmitLink(site, list, "http://h/a.html", local, 7, true, 5, 0, 5, refused, accepted), 0);
    // An empty address is refused with the same reason as ftp or mailto links, and the list is not
    // searched for a match to return.
    EXPECT_EQ(AdmitLink(site, list, "", local, -1, true, 5, 0, 5, refused, accepted), -1);
    EXPECT_EQ(refused, arNotHttp);
}

// ---- local names -----------------------------------------------------------------

struct NameRow {
    const char* name;
    const char* address;
    const char* local;  // the caller's local path; "@" + text = site folder + text; "" = from the address
    const char* want;   // below the site folder; "" = only the safety checks
};

class LocalNameTest : public TypesFixture, public ::testing::WithParamInterface<NameRow> {};

TEST_P(LocalNameTest, StaysInSiteFolder) {
    const NameRow& r = GetParam();
    TFileList list;
    // Seven entries, so a name made from a query gets the number 7: list.asp?id=3 becomes
    // "list.asp.7.html". Changing the count changes the expected names in the table.
    for (int i = 0; i < 7; ++i)
        list.Add("http://h/" + std::to_string(i), F + std::to_string(i), 0, 0, 0, -1, 0);
    std::string local = r.local;
    // Names from an address have already passed through UrlToLocalFile. The rows that give a path
    // themselves reach UrlToLocalName without that step and show that it brings a name below the
    // site folder on its own.
    if (local.empty())
        local = UrlToLocalFile(r.address, F, "http://h/");
    else if (local[0] == '@')
        local = F + local.substr(1);
    UrlToLocalName(list, r.address, local, F);
    // An ASSERT, because the next line cuts off as many characters as F has, which makes sense
    // only when the name really starts with F.
    ASSERT_EQ(local.compare(0, F.size(), F), 0) << local;
    const std::string rel = local.substr(F.size());
    if (*r.want) {
        EXPECT_EQ(rel, r.want);
    }
    // These searches find a dot segment only between two slashes. One at the very end is caught by
    // the loop over the segments.
    EXPECT_EQ(local.find("/../"), std::string::npos);
    EXPECT_EQ(local.find("/./"), std::string::npos);
    EXPECT_EQ(local.find("//"), std::string::npos);
    // The result has to name a file. A slash at the end would make it a folder, so folder
    // addresses must have got their index.html by now.
    EXPECT_NE(local.back(), '/');
    // Lowered before the comparison, so the bookkeeping folder is kept free in every letter case.
    // A name that would hit it has its first letter written as a code: "Vantrel" becomes
    // "$56antrel" and "vantrel" becomes "$76antrel", 56 and 76 being the hexadecimal codes of the
    // two letters.
    std::string first = rel.substr(0, rel.find('/'));
    for (char& c : first) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(first, "vantrel");
    EXPECT_NE(first, "..");
    size_t start = 0;
    // Goes through the segments one by one. When no further slash is found, end is set to the
    // length of the name, so the last segment is checked too and start then ends the loop.
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        EXPECT_LE(end - start, kMaxLocalSegment);
        EXPECT_NE(rel.substr(start, end - start), "..");
        start = end + 1;
    }
    // Holds for the whole path below the site folder, in addition to the limit for each segment:
    // many short folders can break this one without breaking the other.
    EXPECT_LE(rel.size(), kMaxLocalRelative);
}

const std::string kLong(300, 'a');
// The table rows keep only the pointer from c_str(), so this string and the ones below are
// constants at namespace scope that outlive every test.
const std::string kLongUrl = "http://h/" + kLong + ".gif";
// Builds 100 folders of 31 or 32 characters each, the slash included, about 3190 in all. No
// segment is long by itself, so it is the total length that gets tested.
std::string Deep() {
    std::string s = "http://h";
    for (int i = 0; i < 100; ++i) s += "/folder" + std::to_string(i) + "abcdefghijklmnopqrstuvw";
    return s + "/x.gif";
}
const std::string kDeepUrl = Deep();
const std::string kLongQuery = "http://h/a.asp?" + std::string(5000, 'q');

// Dot segments are resolved in the query too: "a.asp?x=/../../../etc/passwd" leaves "etc/passwd",
// which then gets the number and ".html". The query text is otherwise left out of the name, so
// 5000 characters still give "a.asp.7.html". In BlankAndPercent "%20" becomes a blank and the
// other percent sign becomes "$". The control character in GivenNul is written as "$01". Paths
// outside the site folder, such as "/etc/x.gif", are rebuilt below it.
INSTANTIATE_TEST_SUITE_P(
    Hostile, LocalNameTest,
    testing::Values(
        NameRow{"Plain", "http://h/d/a.gif", "", "d/a.gif"},
        NameRow{"FolderGetsIndex", "http://h/d/", "", "d/index.html"},
        NameRow{"NoExtensionIsFolder", "http://h/d/sub", "", "d/sub/index.html"},
        NameRow{"DotDot", "http://h/../../etc/passwd", "", "etc/passwd/index.html"},
        NameRow{"EncodedDots", "http://h/%2e%2e/%2E%2e/x.gif", "", "x.gif"},
        NameRow{"EncodedSlash", "http://h/..%2f..%2fx.gif", "", "x.gif"},
        NameRow{"Backslashes", "http://h/a\\..\\..\\x.gif", "", "x.gif"},
        NameRow{"Bookkeeping", "http://h/Vantrel/FileList.dat", "", "$56antrel/FileList.dat"},
        NameRow{"BookkeepingLower", "http://h/vantrel/Strip.log", "", "$76antrel/Strip.log"},
        NameRow{"BlankAndPercent", "http://h/a%20b%41.gif", "", "a b$41.gif"},
        NameRow{"Fragment", "http://h/a.html#x/../../y", "", ""},
        NameRow{"Query", "http://h/list.asp?id=3", "", "list.asp.7.html"},
        NameRow{"QueryWithSlashes", "http://h/d/list.asp?path=a/b/c", "", "d/list.asp.7.html"},
        NameRow{"QueryDotDotEatsName", "http://h/a.asp?x=/../../../etc/passwd", "", "etc/passwd.7.html"},
        NameRow{"QueryIntoBookkeeping", "http://h/x?/../Vantrel/FileList.dat", "",
                "$56antrel/FileList.dat.7.html"},
        NameRow{"QueryOfFolder", "http://h/d/?p=1", "", "d/.7.html"},
        NameRow{"QueryEncodedDots", "http://h/?%2e%2e/%2e%2e/x", "", ""},
        NameRow{"LongQuery", kLongQuery.c_str(), "", "a.asp.7.html"},
        NameRow{"LongName", kLongUrl.c_str(), "", ""}, NameRow{"DeepPath", kDeepUrl.c_str(), "", ""},
        // Names given directly (a root entry, a damaged caller).
        NameRow{"GivenDotDot", "http://h/x", "@../../etc/passwd", "etc/passwd/index.html"},
        NameRow{"GivenOutside", "http://h/x.gif", "/etc/x.gif", "etc/x.gif"},
        NameRow{"GivenFileAddress", "http://h/x.gif", "file:///etc/x.gif", "etc/x.gif"},
        NameRow{"GivenBookkeeping", "http://h/x.dat", "@Vantrel/FileList.dat", "$56antrel/FileList.dat"},
        NameRow{"GivenRootLastSegment", "http://h/..", "@..", "index.html"},
        NameRow{"GivenEncodedLastSegment", "http://h/..%2f..%2fetc", "@..%2f..%2fetc", "..$2f..$2fetc"},
        NameRow{"GivenNul", "http://h/a.gif", "@a\x01.gif", "a$01.gif"}),
    [](const testing::TestParamInfo<NameRow>& i) { return std::string(i.param.name); });

TEST_F(TypesFixture, QueryNameCountsTheList) {
    TFileList list;
    std::string local = F + "list.asp?id=3";
    // Returns true when the name was made from a query. The list is empty, so the number is 0.
    // AdmitLink appends entries, so the count grows and the next query gets another number.
    EXPECT_TRUE(UrlToLocalName(list, "http://h/list.asp?id=3", local, F));
    EXPECT_EQ(local, F + "list.asp.0.html");
    local = F + "list.asp";
    // Without a query the name is left alone and the result is false, even for an extension that
    // usually comes with one.
    EXPECT_FALSE(UrlToLocalName(list, "http://h/list.asp", local, F));
    EXPECT_EQ(local, F + "list.asp");
}

TEST_F(TypesFixture, LongNamesShortenTheSameWayAndStayApart) {
    TFileList list;
    // The names are not added to the list, so a result can depend only on the address. That is
    // what makes the equal and unequal pairs below meaningful.
    auto name = [&](const std::string& address) {
        std::string local = UrlToLocalFile(address, F, "http://h/");
        UrlToLocalName(list, address, local, F);
        return local;
    };
    const std::string a = name(kLongUrl);
    EXPECT_EQ(a, name(kLongUrl));
    // The two names agree in their first 300 characters. Cutting alone would make them the same
    // file, so the shortened name must also depend on the part that was cut.
    EXPECT_NE(a, name("http://h/" + kLong + "b.gif"));
    EXPECT_EQ(a.substr(a.size() - 4), ".gif");
    const std::string d = name(kDeepUrl);
    EXPECT_EQ(d, name(kDeepUrl));
    // Replaces the last six characters, "/x.gif", so the two deep paths share all their folders
    // and differ in one letter of the file name.
    EXPECT_NE(d, name(kDeepUrl.substr(0, kDeepUrl.size() - 6) + "/y.gif"));
    // Short names are left as they are.
    EXPECT_EQ(name("http://h/" + std::string(kMaxLocalSegment, 'b')),
              F + std::string(kMaxLocalSegment, 'b') + "/index.html");
}

// ---- final names -----------------------------------------------------------------

struct FinalRow {
    const char* name;
    const char* type;
    const char* dest;
    // The flags before the call. ffNewExtension says that the last extension was put on by the
    // program, so it may be replaced instead of being followed by another.
    uint8_t flags;
    const char* want;
    bool flagAfter;
};

class FinalLocalNameTest : public TypesFixture, public ::testing::WithParamInterface<FinalRow> {};

TEST_P(FinalLocalNameTest, ByContentType) {
    const FinalRow& r = GetParam();
    TFileData e;
    e.FileType = r.type;
    e.Destination = std::string("/s/") + r.dest;
    e.FileFlags = r.flags;
    // The look-up is tested before FinalLocalName, because that one may set a flag in the entry,
    // and the check on the next line needs the flags as the row gave them.
    EXPECT_EQ(FinalLocalNameOf(e), std::string("/s/") + r.want);
    EXPECT_EQ(e.FileFlags, r.flags) << "a look-up leaves the entry as it is";
    const std::string got = FinalLocalName(&e);
    EXPECT_EQ(got, std::string("/s/") + r.want);
    // The flag has to be right for the next call: it is what lets an extension added now be told
    // from one that belongs to the name.
    EXPECT_EQ((e.FileFlags & ffNewExtension) != 0, r.flagAfter);
    // Stored as the new name, a second call keeps it.
    e.Destination = got;
    EXPECT_EQ(FinalLocalName(&e), got);
}

// Without the flag the extension is added, photo.jpeg becoming "photo.jpeg.jpg". With it the last
// one is replaced, pic.php.3.html becoming "pic.php.3.jpg". Types that bring no extension of their
// own here, such as application/octet-stream, leave the name alone. Letter case is judged by type:
// "anim.GIF" stays as it is, while "PAGE.HTM" gets ".html".
INSTANTIATE_TEST_SUITE_P(
    Table, FinalLocalNameTest,
    testing::Values(
        FinalRow{"PageAsp", "text/html", "page.asp", 0, "page.asp.html", true},
        FinalRow{"PageWithCharset", "text/html; charset=iso-8859-1", "page.asp", 0, "page.asp.html", true},
        FinalRow{"PageUpperHtm", "text/html", "PAGE.HTM", 0, "PAGE.HTM.html", true},
        FinalRow{"PageHtml", "text/html", "a.html", 0, "a.html", false},
        FinalRow{"PageHtm", "text/html", "a.htm", 0, "a.htm", false},
        FinalRow{"QueryNameIsAPage", "text/html", "list.asp.7.html", ffNewExtension, "list.asp.7.html", true},
        FinalRow{"PageRenamedBefore", "text/html", "a.asp.jpg", ffNewExtension, "a.asp.html", true},
        FinalRow{"Jpeg", "image/jpeg", "photo.jpeg", 0, "photo.jpeg.jpg", true},
        FinalRow{"JpegAlready", "image/jpeg", "photo.jpg", 0, "photo.jpg", false},
        FinalRow{"JpegQueryName", "image/jpeg", "pic.php.3.html", ffNewExtension, "pic.php.3.jpg", true},
        FinalRow{"GifUpper", "image/gif", "anim.GIF", 0, "anim.GIF", false},
        FinalRow{"GifNamedOtherwise", "image/gif", "anim.php", 0, "anim.php.gif", true},
        FinalRow{"CssQueryName", "text/css", "theme.css.2.html", ffNewExtension, "theme.css.2.css", true},
        FinalRow{"UnknownBinaryQueryNameStays", "application/octet-stream", "get.php.4.html", ffNewExtension,
                 "get.php.4.html", true},
        FinalRow{"CssNamedHtmlStays", "text/css", "a.html", 0, "a.html", false},
        FinalRow{"OtherType", "application/zip", "a.bin", 0, "a.bin", false},
        FinalRow{"NoType", "", "a.bin", 0, "a.bin", false}),
    [](const testing::TestParamInfo<FinalRow>& i) { return std::string(i.param.name); });

// A null entry gives an empty name, so callers need not check the result of a look-up first.
TEST(FinalLocalName, NoEntry) { EXPECT_EQ(FinalLocalName(nullptr), ""); }

// ---- address helpers -------------------------------------------------------------

TEST(StripIndexName, CutsAfterTheSeparator) {
    EXPECT_EQ(StripIndexName("http://h/d/index.html"), "http://h/d/");
    EXPECT_EQ(StripIndexName("http://h/d/INDEX.HTM"), "http://h/d/");
    EXPECT_EQ(StripIndexName("C:\\s\\index.htm"), "C:\\s\\");
    // The start of the text counts as a boundary too, so a bare index name leaves nothing.
    // Otherwise the name must follow a slash or backslash and reach to the end, which is why
    // "myindex.html" and "index.html5" stay.
    EXPECT_EQ(StripIndexName("index.html"), "");
    EXPECT_EQ(StripIndexName("http://h/d/index.html5"), "http://h/d/index.html5");
    EXPECT_EQ(StripIndexName("http://h/d/myindex.html"), "http://h/d/myindex.html");
}

TEST(CompleteFolderAddress, AddsTheSlashOfAFolder) {
    EXPECT_EQ(CompleteFolderAddress(""), "");
    // A folder is told only by having no extension, there is no look at the server. An address
    // that has a query, an extension or the slash already is returned as it is, so applying the
    // function twice changes nothing.
    EXPECT_EQ(CompleteFolderAddress("http://h/d"), "http://h/d/");
    EXPECT_EQ(CompleteFolderAddress("http://h/d/"), "http://h/d/");
    EXPECT_EQ(CompleteFolderAddress("http://h/d?x"), "http://h/d?x");
    EXPECT_EQ(CompleteFolderAddress("http://h/a.html"), "http://h/a.html");
    // A dotted host gives every address an extension.
    EXPECT_EQ(CompleteFolderAddress("http://h.k/d"), "http://h.k/d");
}

struct SpellingRow {
    const char* name;
    const char* in;
    const char* want;
};

class NormalizeAddressTest : public testing::TestWithParam<SpellingRow> {};

TEST_P(NormalizeAddressTest, OneSpelling) { EXPECT_EQ(NormalizeAddress(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeAddressTest,
    testing::Values(SpellingRow{"NoSchemeOnlyLosesFragment", "A/./b#x", "A/./b"},
                    SpellingRow{"SchemeAndHostLowered", "HTTP://WWW.H.K/A.html", "http://www.h.k/A.html"},
                    SpellingRow{"UserKeepsCase", "http://U:P@H.K/x", "http://U:P@h.k/x"},
                    SpellingRow{"LastAtEndsUser", "http://a@b@H/x", "http://a@b@h/x"},
                    SpellingRow{"HttpDefaultPortDropped", "http://h:80/x", "http://h/x"},
                    SpellingRow{"PortOnlyDroppedOnce", "http://h:80:80/x", "http://h:80/x"},
                    SpellingRow{"OtherSchemeKeepsPort80", "ftp://h:80/x", "ftp://h:80/x"},
                    SpellingRow{"EmptyPortDropped", "http://h:/x", "http://h/x"},
                    SpellingRow{"EmptyPathIsRoot", "http://h", "http://h/"},
                    SpellingRow{"QueryWithoutPath", "http://h?a=1", "http://h/?a=1"},
                    SpellingRow{"DotSegments", "http://h/a/./b/../c.html", "http://h/a/c.html"},
                    SpellingRow{"QueryKeepsDots", "http://h/a/../b?x=/../y", "http://h/b?x=/../y"},
                    SpellingRow{"FragmentBeforeScheme", "a#http://h/x", "a"},
                    SpellingRow{"FragmentInQuery", "http://h/p?a#b?c", "http://h/p?a"}),
    [](const testing::TestParamInfo<SpellingRow>& i) { return std::string(i.param.name); });

TEST(AddressKey, OneSpelling) {
    EXPECT_EQ(AddressKey("HTTP://WWW.H.K:80/./a/../B.html#frag"), "http://www.h.k/B.html");
    EXPECT_EQ(AddressKey("http://h"), "http://h/");
    // First the port is kept, as it is not the default one, then the index name is cut, leaving
    // the folder. With a query behind it, as in the line for "index.html?x=1", the index name
    // stays, because the query belongs to that page.
    EXPECT_EQ(AddressKey("http://h:8080/index.html"), "http://h:8080/");
    EXPECT_EQ(AddressKey("http://u:P@H/x/"), "http://u:P@h/x/");
    EXPECT_EQ(AddressKey("http://h/d/index.html?x=1"), "http://h/d/index.html?x=1");
    EXPECT_EQ(AddressKey("http://h/q?a=/../b"), "http://h/q?a=/../b");  // a query is not a path
    EXPECT_EQ(AddressKey("http://h/a+b c.html?q=d e"), "http://h/a+b%20c.html?q=d%20e");  // as admitted
}

// Addresses put together from pieces near every rule of the one spelling: each gets the key
// its normal form gets (blanks spelt "%20", as admission lists them), whichever way it is
// worked out.
TEST(AddressKey, EverySpellingGivesTheKeyOfItsNormalForm) {
    // One piece is drawn from each group and they are joined in order. An empty text that stands
    // several times in a group is there to be drawn more often, so that enough addresses stay
    // simple.
    const std::vector<std::vector<std::string>> pieces = {
        {"http://", "HTTP://", "http:/", "ftp://", "Http://", ""},
        {"", "", "u@", "U:P@", "a@B@", "u@H@"},
        {"h", "h.k", "H", "h.K", "h:80", "h:", "h:8080", "h:80:80", "", "h:8"},
        {"", "/", "/a", "/.", "/..", "/index.html", "/INDEX.HTM", "/B.html", "/d", "/%2e", "/.x", "/x.",
         "//"},
        {"", "/", "/a", "/.", "/..", "/index.html", "/c.gif", "/d"},
        {"", "", "?", "?a=/../b", "?x=index.html", "?q=A B"},
        {"", "", "", "#f", "#", "#a?b"},
        {"", "", " ", " x"}};
    // A fixed seed and a plain remainder give the same addresses in every run and with every
    // library, which the distribution classes of the standard library do not promise. A failure
    // can thus be repeated.
    std::mt19937 random(17);
    for (int n = 0; n < 20000; ++n) {
        std::string a;
        for (const auto& choices : pieces) a += choices[random() % choices.size()];
        // The expected key is built step by step from the single helpers, as a second way to the
        // result that AddressKey works out by itself.
        std::string want = NormalizeAddress(a);
        for (size_t at = want.find(' '); at != std::string::npos; at = want.find(' '))
            want.replace(at, 1, "%20");
        want = CompleteFolderAddress(want);
        if (want.find('?') == std::string::npos) want = StripIndexName(want);
        ASSERT_EQ(AddressKey(a), want) << a;
    }
}

// Sites that take only their start folder, admitted in turn on one thread: each link is
// held to the folder of its own site's start address.
TEST_F(TypesFixture, AdmitLinkHoldsEachSiteToItsOwnStartFolder) {
    const struct {
        const char* start;
        const char* link;
        uint16_t refused;
    } rows[] = {{"http://h/a/", "http://h/b/x.html", arOutsideFolder},
                {"http://h/b/", "http://h/b/x.html", 0},
                {"http://h/a/", "http://h/b/x.html", arOutsideFolder},
                {"http://h/b/p.html?q=1", "http://h/b/x.html", 0},
                {"http://H/b", "http://h/b/x.html", 0},
                {"http://h/b/c", "http://h/b/x.html", arOutsideFolder}};
    for (const auto& r : rows) {
        TSite site(1);
        site.URL = r.start;
        site.Folder = F;
        site.PrimaryOnlySubs = true;
        // A new list for each row, since a link admitted in an earlier one would otherwise come
        // back as listed.
        TFileList list;
        list.Add("http://h/", F + "index.html", 0, 0, 0, -1, 0);
        std::string local = F + "b/x.html";
        uint16_t refused = 0, accepted = 0;
        const int got = AdmitLink(site, list, r.link, local, 0, true, 5, 5, 5, refused, accepted);
        EXPECT_EQ(refused, r.refused) << r.start;
        // An admitted link becomes entry 1, behind the root that was just added.
        EXPECT_EQ(got, r.refused ? -1 : 1) << r.start;
    }
}

// The short way for the common spelling of a found link: the key AddressKey gives, also
// after CompleteFolderAddress (as the controller hands found links on), or no answer.
TEST(QuickAddressKey, TheCommonSpellingGetsItsKeyTheRestTheLongWay) {
    const struct {
        const char* address;
        const char* key;  // nullptr: the long way
    } rows[] = {
        {"http://h/a.html", "http://h/a.html"},
        {"http://h/a.html#x", "http://h/a.html"},
        {"http://h/a#b c", "http://h/a/"},  // a blank after "#" is cut with it
        {"http://h/d", "http://h/d/"},
        {"http://h.k/d", "http://h.k/d"},  // the host's dot gives an extension
        {"http://h:8080/d", "http://h:8080/d/"},
        {"http://h:8080/d.x:y", "http://h:8080/d.x:y/"},
        {"http://h/d.x\\y", "http://h/d.x\\y/"},
        {"http://h/d/", "http://h/d/"},
        {"http://h/d/index.html", "http://h/d/"},
        {"http://h/d/INDEX.HTM", "http://h/d/"},
        {"http://h/d\\index.html", "http://h/d\\"},
        {"http://h/d/xindex.html", "http://h/d/xindex.html"},
        {"http://h/index.htmll", "http://h/index.htmll"},
        {"http://h/d/index.html?x=1", "http://h/d/index.html?x=1"},
        {"http://h/q?a=/../b", "http://h/q?a=/../b"},
        {"http://h/..a", "http://h/..a"},
        {"http://h/a/.b/", "http://h/a/.b/"},
        {"http://U:P@h/x/", "http://U:P@h/x/"},
        {"http://h:8/l", "http://h:8/l/"},
        {"http://h/a%2e%2E/b.html", "http://h/a%2e%2E/b.html"},
        {"http://h/", "http://h/"},
        {"http://h:80/a", nullptr},
        {"http://h/a", "http://h/a/"},  // the host just taken is not taken for another one
        {"http://h:/a", nullptr},
        {"http://H/a", nullptr},
        {"http://u@H/a", nullptr},
        {"HTTP://h/a", nullptr},
        {"https://h/a", nullptr},
        {"http://h", nullptr},
        {"http://h?q", nullptr},
        {"http://h/./a", nullptr},
        {"http://h/a/../b", nullptr},
        {"http://h/a/..", nullptr},
        {"http://h/a/.?x", nullptr},
        {"http://h/a b", nullptr},
        {"http://h/a?b c", nullptr},
        {"http://h/a.html#", "http://h/a.html"},
        {"http://h:8080/aaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbb/index.html",
         "http://h:8080/aaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbb/"},
        {"http://h/aaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbb/./c.html", nullptr},
        {"http://h/aaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbbbbbb c", nullptr},
        {"http://h/aaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbb.d:e",
         "http://h/aaaaaaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbb.d:e/"},
    };
    for (const auto& r : rows) {
        // The key is only a view and owns no characters, so the buffer is declared beside it and
        // lives until the last comparison.
        std::string buffer;
        std::string_view key;
        const bool quick = QuickAddressKey(r.address, buffer, key);
        ASSERT_EQ(quick, r.key != nullptr) << r.address;
        // Declined rows have a null key, which must not reach the comparisons below. Declining is
        // a correct answer, since the caller then takes AddressKey.
        if (!quick) continue;
        EXPECT_EQ(key, r.key) << r.address;
        EXPECT_EQ(key, AddressKey(r.address)) << r.address;
        EXPECT_EQ(key, AddressKey(CompleteFolderAddress(r.address))) << r.address;
    }
}

// Addresses from pieces near every rule, in the order a crawl meets them (one server after
// another): where the short way answers, its key and the listed index are the long way's,
// and admission of the same link returns that index as listed.
TEST_F(TypesFixture, ListedIndexOfLinkIsWhatAdmissionReturns) {
    const std::vector<std::vector<std::string>> pieces = {
        {"http://", "http://", "http://", "HTTP://", "ftp://"},
        {"", "", "", "u@", "U:P@"},
        {"h", "h", "h.k", "H", "h:80", "h:", "h:8080", "h:8"},
        {"", "/", "/a", "/.", "/..", "/index.html", "/INDEX.HTM", "/B.html", "/d", "/.x", "/x.", "//", "/x:y",
         "/%2e"},
        {"", "/", "/a", "/index.html", "/c.gif", "/d", "\\index.htm"},
        {"", "", "?", "?a=/../b", "?q=A B"},
        {"", "", "#f", "#", "#a?b c"},
        {"", "", "", " ", " x"}};
    // A fixed seed, so the list and the links tested against it are the same in every run.
    std::mt19937 random(29);
    auto make = [&] {
        std::string a;
        for (const auto& choices : pieces) a += choices[random() % choices.size()];
        return a;
    };
    TSite site(1);
    site.URL = "http://h/";
    site.Folder = F;
    TFileList list;
    std::set<std::string> keys;
    // Fills the list with 300 entries of different keys. The loop ends only when that many have
    // been found, so the pieces must be able to form them. Whoever shortens the groups has to keep
    // this number in mind.
    while (list.Count() < 300) {
        const std::string key = AddressKey(make());
        if (keys.insert(key).second) list.Add(key, F + std::to_string(list.Count()), 0, 0, 0, -1, 0);
    }
    int answered = 0;
    for (int n = 0; n < 20000; ++n) {
        const std::string a = make();
        std::string buffer;
        std::string_view key;
        if (!QuickAddressKey(a, buffer, key)) {
            // Where the short way has no answer, the listed index must be -1 as well, even if the
            // link is in the list under its key. A caller may therefore not take -1 as proof that
            // a link is new.
            EXPECT_EQ(ListedIndexOfLink(list, a), -1) << a;
            continue;
        }
        ASSERT_EQ(key, AddressKey(a)) << a;
        ++answered;
        // Asked before AdmitLink, which may add this very link to the list and so change the
        // answer.
        const int quick = ListedIndexOfLink(list, a);
        std::string local = F + "x.html";
        uint16_t refused = 0, accepted = 0;
        const int before = list.Count();
        // The link is completed first, as the controller does, while the short way got it as
        // found. Both must still lead to the same entry.
        const int admitted = AdmitLink(site, list, CompleteFolderAddress(a), local, 0, true, 5, 5, 5, refused,
                                       accepted, false);
        if (quick >= 0) {
            ASSERT_EQ(admitted, quick) << a;
            ASSERT_EQ(refused, arListed) << a;
        } else {
            // With a key from the short way, -1 does mean unlisted, so admission may take or
            // refuse the link for other reasons but must not find it listed.
            ASSERT_NE(refused, arListed) << a;
        }
        // The new entry stays in the list but moves to an address on a host that the pieces cannot
        // form. The links that count as listed thus remain the first 300, and the unlisted case
        // keeps being tested through all rounds.
        if (list.Count() > before)
            list.SetURL(before, "http://z/" + std::to_string(before));  // keep it unlisted
    }
    // Guards against an empty test: if the short way declined nearly everything, the loop would
    // pass without having compared much.
    EXPECT_GT(answered, 1000);
}

// ---- user agent ------------------------------------------------------------------

TEST(BuildUserAgent, Choices) {
    // The text in the second argument is used for choice 3 alone. Choice 0 and numbers outside the
    // known range, such as 7 and -1, give the program's own name, so a damaged setting still
    // yields a usable header.
    EXPECT_EQ(BuildUserAgent(0, "x"), "Vantrel/1.42");
    EXPECT_EQ(BuildUserAgent(7, "x"), "Vantrel/1.42");
    EXPECT_EQ(BuildUserAgent(-1, "x"), "Vantrel/1.42");
    EXPECT_EQ(BuildUserAgent(1, "x"), "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)");
    EXPECT_EQ(BuildUserAgent(2, "x"), "Mozilla/4.04 [en] (Win95; I)");
    EXPECT_EQ(BuildUserAgent(3, "My agent/2"), "My agent/2");
}

// ---- random identifier -----------------------------------------------------------

TEST(RandomIdentifier, FifteenCharactersFromTheSet) {
    // Both sets are filled over all rounds and judged at the end: one shows repeated identifiers,
    // the other characters that are never drawn.
    std::set<std::string> seen;
    std::set<char> chars;
    for (int i = 0; i < 400; ++i) {
        const std::string id = RandomIdentifier();
        ASSERT_EQ(id.size(), 15u);
        for (char c : id) {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
            chars.insert(c);
        }
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 400u);  // no repeats, also in quick succession
    // 26 small letters, 26 capitals and 10 digits. With even draws each one is expected about 97
    // times in 6000, so a missing one points to a wrong range and not to chance.
    EXPECT_EQ(chars.size(), 62u);  // every character is drawn (6000 draws)
}

// ---- deleting a site's copy ------------------------------------------------------

struct DeleteFixture : ::testing::Test {
    QTemporaryDir dir;
    std::string root, F, outside;
    void SetUp() override {
        root = dir.path().toStdString() + "/";
        F = root + "site/";
        // Lies beside the site folder, so a listed name can reach it through "../outside/" as well
        // as by its full path.
        outside = root + "outside/";
        ::mkdir(F.c_str(), 0755);
        ::mkdir((F + "Vantrel").c_str(), 0755);
        ::mkdir(outside.c_str(), 0755);
    }
    // The list in its older KEY=value form, which every reader takes.
    void WriteList(const std::vector<std::string>& destinations) {
        std::ofstream out(F + "Vantrel/FileList.cfg");
        int i = 0;
        for (const auto& d : destinations) out << "URL=http://h/" << i++ << "\r\nDestination=" << d << "\r\n";
    }
};

TEST_F(DeleteFixture, DeletesTheCopyAndItsFolders) {
    ::mkdir((F + "Sub").c_str(), 0755);
    ::mkdir((F + "Sub/Deeper").c_str(), 0755);
    ::mkdir((F + "sub").c_str(), 0755);  // another folder, told apart by letter case
    ::mkdir((F + "Empty").c_str(), 0755);
    Touch(F + "index.html");
    // This file and the ones ending in ".temp" are not in the list below. They have to go along
    // with the listed name they belong to, otherwise the folder could not be removed.
    Touch(F + "index.htm");
    Touch(F + "index.htm.temp");
    Touch(F + "Sub/Deeper/a.gif");
    Touch(F + "Sub/Deeper/a.gif.temp");
    Touch(F + "sub/b.html");
    // The bookkeeping files are not listed either. They are known by their names, and one that
    // stays behind would keep both its folder and the site folder.
    Touch(F + "Vantrel/Strip.log");
    Touch(F + "Vantrel/StripList.$$$");
    Touch(F + "Vantrel/whatsnew.html");
    Touch(F + "Vantrel/whatsnew.css");
    // Names files in folders that differ only in letter case. Both must be emptied, so paths may
    // not be compared without regard to case. The folder Empty is named by no entry and has to go
    // as well.
    WriteList({F + "index.html", F + "Sub/Deeper/a.gif", F + "sub/b.html"});
    std::vector<std::string> told;
    EXPECT_TRUE(DeleteSiteFolder(F, [&](const std::string& t) { told.push_back(t); }));
    // A complete deletion says nothing, the callback is for what could not be done.
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(Exists(F));
}

TEST_F(DeleteFixture, HostileListDeletesNothingOutside) {
    // Each of these three files is a target of the list below: keep.txt directly, its ".temp" as
    // the companion of a listed name, and index.htm as the other spelling of the listed
    // link/index.html.
    Touch(outside + "keep.txt");
    Touch(outside + "keep.txt.temp");
    Touch(outside + "index.htm");
    Touch(F + "Vantrel/own.txt");  // not ours: the bookkeeping folder stays
    ::symlink(outside.c_str(), (F + "link").c_str());
    // A proper file of the copy among the bad entries. It must be deleted, which shows that such
    // entries are passed over one by one and do not end the work.
    Touch(F + "a.html");
    // Leads outside by "..", by a full path and through the symbolic link, whose path looks as if
    // it were inside the site. It also names a file in the bookkeeping folder and ends with an
    // empty name.
    WriteList({F + "../outside/keep.txt", outside + "keep.txt", F + "link/keep.txt", F + "link/index.html",
               "/" + std::string("nonexistent-root-file"), F + "a.html", F + "Vantrel/own.txt", ""});
    std::vector<std::string> told;
    EXPECT_FALSE(DeleteSiteFolder(F, [&](const std::string& t) { told.push_back(t); }));
    // One message for the whole folder, however many entries were passed over. An ASSERT, because
    // the next line reads the first element.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0],
              "Folder could not be deleted fully.  Some non-Vantrel files are also in the directory");
    EXPECT_TRUE(Exists(outside + "keep.txt"));
    EXPECT_TRUE(Exists(outside + "keep.txt.temp"));
    EXPECT_TRUE(Exists(outside + "index.htm"));
    EXPECT_TRUE(Exists(F + "Vantrel/own.txt"));
    EXPECT_FALSE(Exists(F + "a.html"));
    EXPECT_FALSE(Exists(F + "Vantrel/FileList.dat"));
}

TEST_F(DeleteFixture, DamagedListStillRemovesTheRest) {
    // The last line has no "=", which makes the list damaged, and the entry before it points
    // outside the site.
    std::ofstream(F + "Vantrel/FileList.cfg")
        << "URL=http://h/\r\nDestination=" << outside << "x\r\nnonsense\r\n";
    ::mkdir((F + "Empty").c_str(), 0755);
    Touch(outside + "x");
    EXPECT_FALSE(DeleteSiteFolder(F));  // the damaged list is kept aside, so the folder stays
    // The list is gone under its own name, and the empty folder has been removed too, so the
    // damage stops neither step.
    EXPECT_FALSE(Exists(F + "Vantrel/FileList.cfg"));
    EXPECT_FALSE(Exists(F + "Empty"));
    EXPECT_TRUE(Exists(outside + "x"));
}

TEST_F(DeleteFixture, HomeAndDefaultRootAreRefusedWhole) {
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;  // makes the folder a shared one
    };
    const char* savedHome = std::getenv("HOME");
    // Copied into a string, because setenv below may make the pointer from getenv invalid.
    const std::string home = savedHome ? savedHome : "";
    const std::string defaultRoot = Settings::DefaultRoot;
    // HOME gets the folder with its slash at the end and the default root gets it without, so the
    // comparison has to recognise the folder in both forms.
    const Row rows[] = {
        {"home", [](const std::string& f) { ::setenv("HOME", f.c_str(), 1); }},
        {"default root", [](const std::string& f) { Settings::DefaultRoot = f.substr(0, f.size() - 1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Touch(F + "mine.html");
        WriteList({F + "mine.html"});
        row.make(F);
        std::vector<std::string> told;
        // Checked with EXPECT and not ASSERT: an ASSERT would leave the test before the settings
        // are put back, and later tests would run with the changed ones.
        EXPECT_FALSE(DeleteSiteFolder(F, [&](const std::string& t) { told.push_back(t); }));
        EXPECT_EQ(told, std::vector<std::string>{kFolderNotDeletedText});
        // The file is listed and would normally be deleted. That it remains, with the list itself,
        // shows that the refusal comes before any deletion.
        EXPECT_TRUE(Exists(F + "mine.html"));
        EXPECT_TRUE(Exists(F + "Vantrel/FileList.cfg"));
        ::setenv("HOME", home.c_str(), 1);
        Settings::DefaultRoot = defaultRoot;
    }
}

TEST_F(DeleteFixture, MissingFolderAndFileSystemRoot) {
    // A folder that does not exist counts as deleted, so repeating a deletion is no failure.
    EXPECT_TRUE(DeleteSiteFolder(root + "none/"));
    int told = 0;
    // The root of the file system is refused with exactly one message and without a list being
    // needed to decide it.
    EXPECT_FALSE(DeleteSiteFolder("/", [&](const std::string&) { ++told; }));
    EXPECT_EQ(told, 1);
}

}  // namespace
