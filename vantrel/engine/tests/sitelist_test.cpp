/*
 * Drives a TSiteList against real files in a temporary folder and checks the site file format, the
 * start-up read with its backup, the tree and the change notifications. The fixture supplies the
 * folder, a list whose log lines and messages are collected, and helpers to write and read files.
 * A test typically writes a text or builds a tree, loads or saves it, then compares a text dump of
 * the tree, fields of the sites or the bytes written. Reading back is mostly left to a second
 * list, so that what the first still holds in memory cannot hide a loss in the file. Two tables of
 * parameters cover reads that fail and trees that need a repair.
 */
#include "vantrel/engine/store/SiteList.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "tests/support/NoFileRights.h"
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include "tests/support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;

// Ends each line with CR LF, the line ending the writer uses; the byte comparisons would fail with
// a bare LF.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// The tree as indented lines: kind letter and text (B bookmark, A added category,
// C category, S site).
std::string Dump(const TSiteTree& tree) {
    // GetNext goes through the whole tree with a node before its children, so the lines come out
    // in tree order. An empty tree gives an empty string.
    std::string out;
    for (TTreeNode* n = tree.First(); n; n = n->GetNext()) {
        int depth = 0;
        // Depth is the number of parents, so a top-level node has 0. Local below News below Sites
        // has two parents and is indented by four spaces.
        for (TTreeNode* p = n->Parent(); p; p = p->Parent()) ++depth;
        const TNode* d = n->Data();
        // The first test that holds decides the letter. A node of no known kind shows as a
        // question mark, which no expected tree contains, so the comparison fails.
        const char kind = IsBrowseNode(d)          ? 'B'
                          : IsAddedCategoryNode(d) ? 'A'
                          : IsCategoryNode(d)      ? 'C'
                          : IsSiteNode(d)          ? 'S'
                                                   : '?';
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + kind + " " + n->Text() + "\n";
    }
    return out;
}

// Follows the list's own index, the order in which sites were made or read, which can differ from
// their order in the tree. StoredPasswords reads Old before Foreign, and gets them the other way
// round once the file has been saved and read again.
std::vector<std::string> SiteNames(const TSiteList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.GetSite(i)->Name);
    return names;
}

class SiteListTest : public testing::Test {
  protected:
    // Runs before each test body. The environment variable is held in an optional because it is to
    // be set only after the folder is known to be valid.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        home = dir.path().toStdString();
        homeVar.emplace("VANTREL_HOME", home);
        file = home + "/Sites.dat";
        quiet(list);
    }
    // The callbacks hold this fixture, so they write to the same two vectors for whichever list is
    // passed in. A test that quiets a second list finds the lines of both in one sequence.
    void quiet(TSiteList& l) {
        l.SetLog([this](const std::string& s) { logs.push_back(s); });
        l.SetMessage([this](const std::string& s) { messages.push_back(s); });
    }
    // The function returns void, as ASSERT_TRUE requires. A failed write ends just this helper;
    // the calling test is marked as failed but runs on.
    void write(const std::string& path, const std::string& text) {
        ASSERT_TRUE(plat::AtomicWriteFile(path, text));
    }
    // The result of the read is dropped, so it is the comparison with the expected bytes that
    // shows a read that failed.
    std::string read(const std::string& path) {
        std::string s;
        plat::ReadWholeFile(path, s);
        return s;
    }
    // A null parent makes a top-level node; the tests use that first to make the root.
    TTreeNode* category(TTreeNode* parent, const std::string& name) {
        return list.AddCategoryNode(parent, name);
    }
    // The site is on the list from here on and the tests never delete it, but it has no place in
    // the tree until AddSiteNode is called. Saving has to cope with a site in that state, as the
    // one named Loose shows.
    TSite* site(const std::string& name) {
        TSite* s = list.NewSite();
        s->SetName(name);
        return s;
    }

    // Declared first and so destroyed last: the folder outlives the list and the environment
    // variable that names it.
    QTemporaryDir dir;
    std::optional<testsupport::ScopedEnv> homeVar;
    std::string home, file;
    TSiteList list;
    std::vector<std::string> logs, messages;
};

// --- the site file ---------------------------------------------------------------------

// Every attribute and element kind in the writer's own form: nested categories, an added
// category with a bookmark, a bookmark under the root, sites with filters, flags,
// schedule fields, a protected key and the options.
std::string GoldenFile(const std::string& key) {
    // The lines stand in the writer's order: below one parent bookmarks come first, then added
    // categories, categories and sites, and a category's content follows before the next
    // sibling's. That puts Town paper, in News\Local, before Daily, in News. Nesting is carried by
    // the path attribute, which names the parent, and not by elements inside each other; the root
    // appears just as the first step of those paths. The key is passed in because its text is made
    // at run time.
    return Lines({
        "<sites>",
        R"(<browsenode name="Guide" path="\Sites\" localfile="news/guide.html"></browsenode>)",
        R"(<addedcategory name="Offers" path="\Sites\"></addedcategory>)",
        R"(<browsenode name="Deal" path="\Sites\Offers\" localfile="news/deal.html"></browsenode>)",
        R"(<category name="Business" path="\Sites\"></category>)",
        R"(<category name="News" path="\Sites\"></category>)",
        R"(<category name="Local" path="\Sites\News\"></category>)",
        R"(<site name="Town paper" url="http://town.example/" folder="/data/town/" remoteroot="" username="" key="" action="Update" filetypes="Text" filetypes="Graphics" maxfilesize="-100" minfilesize="-1" primaryonlysubs="yes" primarydepth="-1" serverdepth="-1" otherdepth="-1" rootfile="/data/town/index.html" actions="Strip" actions="Update" lastupdate="45123.5" advancedfiltering="No" advancedexpression="" refno="4" schwhen="1" schday="0" schdate="1" schtime="1380" updwhen="0" upddays="2,3,4,5,6" upddate="1" updtime="420" updeverytime="-120" updeverystart="540" updeveryfinish="960" lastattempt="45123.25" path="\Sites\News\Local\" options="">)",
        "</site>",
        R"(<site name="Daily" url="http://daily.example/news/" folder="/data/daily/" remoteroot="/news/" username="reader" key=")" +
            key +
            R"(" action="ContinueStrip" filetypes="Text" filetypes="Multimedia" filetypes="Others" maxfilesize="250" minfilesize="-4" primaryonlysubs="no" graphicservers="yes" primarydepth="3" serverdepth="1" otherdepth="-2" rootfile="" actions="Strip" actions="ContinueStrip" actions="None" actions="ContinueUpdate" lastupdate="0" advancedfiltering="Yes" advancedexpression="1 and not 2" deleteonupdate pausedparsing refno="7" nexttoparse="12" schwhen="3" schday="5" schdate="17" schtime="600" updwhen="2" upddays="2,8" upddate="9" updtime="480" updeverytime="60" updeverystart="500" updeveryfinish="1440" lastattempt="45200.125" advancedoptions path="\Sites\News\" options="NqNcNr">)",
        R"(<filteritem kind="Include" field="Server" match="Equal" value="daily.example"></filteritem>)",
        R"(<filteritem kind="Exclude" field="Extension" match="Equal" value="zip"></filteritem>)",
        "</site>",
        R"(<site name="Alpha" url="http://alpha.example/" folder="/data/alpha/" remoteroot="" username="" key="" action="Strip" maxfilesize="-100" minfilesize="-1" primaryonlysubs="yes" primarydepth="-1" serverdepth="-1" otherdepth="-1" rootfile="" lastupdate="0" advancedfiltering="No" advancedexpression="" pauseddownloadingnoparse refno="2" schwhen="0" schday="0" schdate="1" schtime="1380" updwhen="0" upddays="" upddate="1" updtime="420" updeverytime="-120" updeverystart="540" updeveryfinish="960" lastattempt="0" path="\Sites\" options="Nc">)",
        "</site>",
        "</sites>",
    });
}

TEST_F(SiteListTest, GoldenFileReadsAndWritesBackByteForByte) {
    // The comparison at the end takes in the key text too, so a password that was read and not
    // changed has to be written with the same characters it was read from.
    const std::string key = Settings::EncodeStoredPassword("s3cret");
    const std::string golden = GoldenFile(key);
    write(file, golden);
    ASSERT_NO_THROW(list.LoadFromFile(file));

    // No line of the file describes Sites; the root is made from the first step of the paths.
    EXPECT_EQ(Dump(list.Tree()),
              "C Sites\n"
              "  B Guide\n"
              "  A Offers\n"
              "    B Deal\n"
              "  C Business\n"
              "  C News\n"
              "    C Local\n"
              "      S Town paper\n"
              "    S Daily\n"
              "  S Alpha\n");
    ASSERT_EQ(list.Count(), 3);
    TSite* daily = list.FindSiteByRefNo(7);
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->Password, "s3cret");
    EXPECT_EQ(daily->RemoteRoot, "/news/");
    EXPECT_EQ(daily->Action, TSiteAction::ContinueStrip);
    // Text, Multimedia and Others have the bits 1, 4 and 8, 13 in all. Bit 2 stays clear because
    // Graphics is not on Daily's line.
    EXPECT_EQ(daily->FileTypes, 1 | 4 | 8);
    // The four actions on the line give four bits, 1 + 4 + 8 + 16 = 29.
    EXPECT_EQ(daily->Actions, 1 | 4 | 8 | 16);
    EXPECT_TRUE(daily->GraphicServers && daily->DeleteOnUpdate && daily->AdvancedOptions);
    // The file holds this state as a bare attribute name and not as a number: pausedparsing gives
    // 3 here, and pauseddownloadingnoparse gives Alpha its 2 below.
    EXPECT_EQ(daily->PausedState, 3);
    EXPECT_EQ(daily->NextToParse, 12);
    // In the file the weekdays run from 2 for Monday to 8 for Sunday, so "2,8" sets these two
    // bits.
    EXPECT_EQ(daily->UpdDays, kMonday | kSunday);
    EXPECT_DOUBLE_EQ(daily->LastAttempt, 45200.125);
    // One check for three flags: the expression is false only if the first two are off and
    // NoReParse is on.
    EXPECT_FALSE(daily->QuickUpdate || daily->ChangeExtensions || !daily->NoReParse);
    EXPECT_EQ(daily->Filters.Count(), 2);
    EXPECT_TRUE(daily->GetAdvancedFiltering());
    // The expression "1 and not 2" has two operands and two operators, which makes four entries.
    EXPECT_EQ(daily->Filters.Program.size(), 4u);  // compiled at </site>
    const TSite* alpha = list.FindSiteByRefNo(2);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->FileTypes, 0);  // no filetypes attribute: the empty set
    EXPECT_EQ(alpha->Actions, 0);
    EXPECT_EQ(alpha->SchWhen, 0);
    EXPECT_EQ(alpha->PausedState, 2);
    EXPECT_EQ(alpha->UpdDays, 0);  // no weekday, and it stays so through the file
    // Below the root, item 0 is the bookmark Guide and item 1 is Offers, whose first child is
    // Deal. The cast is valid only for a bookmark node, so the tree checked above has to be right
    // for it.
    auto* deal = static_cast<TBrowseNode*>(list.FindCategoryByPath("\\Sites\\")->Item(1)->Item(0)->Data());
    EXPECT_EQ(deal->LocalFile, "news/deal.html");

    const std::string copy = home + "/copy.dat";
    // Saved under another name, so the bytes compared next can only come from the writer and not
    // from the text put there at the start.
    ASSERT_NO_THROW(list.SaveToFile(copy));
    EXPECT_EQ(read(copy), golden);
    EXPECT_EQ(deal->Path, "\\Sites\\Offers\\");
}

TEST_F(SiteListTest, OnlyTheRootWritesSitesWithoutNodesBetweenTheSitesLines) {
    category(nullptr, "Sites");
    TSite* a = site("Loose");
    // The site has a path but no node, and there is no category Gone. The path attribute is then
    // the one record of where it belongs, and reading the file makes the missing category from it.
    a->SetPath("\\Sites\\Gone\\");
    ASSERT_NO_THROW(list.SaveToFile(file));
    const std::string text = read(file);
    // Seven characters and CR LF make nine; the closing line checked below is one character longer
    // and so takes ten.
    EXPECT_EQ(text.substr(0, 9), "<sites>\r\n");
    EXPECT_NE(text.find("<site name=\"Loose\""), std::string::npos);
    EXPECT_NE(text.find("path=\"\\Sites\\Gone\\\""), std::string::npos);
    EXPECT_EQ(text.find("category"), std::string::npos);  // the root is never written
    EXPECT_EQ(text.substr(text.size() - 10), "</sites>\r\n");

    TSiteList again;
    quiet(again);
    again.LoadFromFile(file);
    EXPECT_EQ(Dump(again.Tree()), "C Sites\n  C Gone\n    S Loose\n");
}

// The root's name reaches the file just as the first step of its children's paths, here \My
// sites\. A reader that always started from a root called Sites would set up a second tree beside
// it, and the program would drift further with each start.
TEST_F(SiteListTest, RenamedRootKeepsOneTree) {
    TTreeNode* root = category(nullptr, "My sites");
    TTreeNode* news = category(root, "News");
    list.AddSiteNode(category(news, "Local"), site("Paper"));
    list.AddSiteNode(root, site("Top"));
    list.SaveToFile(file);
    TSiteList again;
    quiet(again);
    again.LoadFromFile(file);
    EXPECT_EQ(Dump(again.Tree()), Dump(list.Tree()));
}

TEST_F(SiteListTest, OlderFormsRead) {
    // An older root element, nested categories closed by their own closing tag, the
    // older last-update form, a date written with a decimal comma, flags with values,
    // and letter case of stored names ignored.
    write(
        file,
        Lines({
            "<sitetree version=\"1\">",
            "<category name=\"Sites\">",
            "<category title=\"Old\">",
            R"(<category path="\Sites\Old\" name="Named"></category>)",
            R"(<site name="A" lastupdate2="20010203040506" filetypes="Text" filetypes="graphics" action="update" advancedfiltering="yes" graphicservers="no">)",
            "</site>",
            "</category>",
            R"(<site name="B" lastupdate="45123,75" upddays="3,,4,20">)",
            "</site>",
            "</category>",
            "</sitetree>",
        }));
    ASSERT_NO_THROW(list.LoadFromFile(file));
    // A site without a path goes into the category whose tag is still open: A into Old, as Named
    // is already closed by then, and B into Sites once Old is closed. The title attribute serves
    // as a name here, which is where Old comes from.
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  C Old\n    C Named\n    S A\n  S B\n");
    const TSite* a = list.GetSite(0);
    // The digits are year, month, day, hour, minute and second without separators: 2001 02 03 04
    // 05 06.
    EXPECT_DOUBLE_EQ(a->LastUpdate,
                     plat::ComposeDateTime(plat::EncodeDate(2001, 2, 3), plat::EncodeTime(4, 5, 6, 0)));
    EXPECT_EQ(a->FileTypes, 1 | 2);
    EXPECT_EQ(a->Action, TSiteAction::Update);
    EXPECT_TRUE(a->GetAdvancedFiltering());
    EXPECT_TRUE(a->GraphicServers);  // set by presence, whatever the value
    const TSite* b = list.GetSite(1);
    EXPECT_DOUBLE_EQ(b->LastUpdate, 45123.75);
    // Entry 3 is Tuesday and 4 is Wednesday; the empty entry between the two commas is passed over
    // and does not stop the list.
    EXPECT_EQ(b->UpdDays, kTuesday | kWednesday);  // 20 is no bit

    list.SaveToFile(file);
    EXPECT_NE(read(file).find("lastupdate=\"45123.75\""), std::string::npos);  // always with "."
}

// An int32_t has no negative zero, so a limit switched off at 0 needs a value of its own in memory
// and the text "-0" in the file. If it were written as a plain 0, the next read would take the
// limit as on, at zero.
TEST_F(SiteListTest, LimitSwitchedOffAtZeroReadsBackOff) {
    // Written "-0"; a plain 0 of an older file still reads as on at 0.
    write(
        file,
        Lines(
            {"<category name=\"Sites\">",
             R"(<site name="A" maxfilesize="-0" minfilesize="0" primarydepth="-0" serverdepth="-0" otherdepth="-0" updtime="-0" updeverytime="-0">)",
             "</site>", "</category>"}));
    ASSERT_NO_THROW(list.LoadFromFile(file));
    TSite* a = list.GetSite(0);
    for (int32_t v :
         {a->MaxFileSize, a->PrimaryDepth, a->ServerDepth, a->OtherDepth, a->UpdTime, a->UpdEveryTime}) {
        // The value in memory has to answer both questions: the limit is off, and the number
        // behind it is 0.
        EXPECT_FALSE(TSite::LimitIsOn(v));
        EXPECT_EQ(TSite::LimitOn(v), 0);
    }
    // The plain 0 in the same tag is the counterexample: it stays an ordinary 0 here and is
    // written without the sign below.
    EXPECT_EQ(a->MinFileSize, 0);
    list.SaveToFile(file);
    const std::string text = read(file);
    for (const char* attr :
         {"maxfilesize", "primarydepth", "serverdepth", "otherdepth", "updtime", "updeverytime"})
        EXPECT_NE(text.find(std::string(attr) + "=\"-0\""), std::string::npos) << attr;
    EXPECT_NE(text.find("minfilesize=\"0\""), std::string::npos);
}

// A value with both kinds of quote cannot be enclosed in either, so it has to be stored in another
// way than a plain attribute and still come back character for character. The sites, the filters,
// the category and the bookmark each carry such text, because each is written by its own element.
TEST_F(SiteListTest, ValuesWithQuotesAndLineBreaksReadBackExactly) {
    TTreeNode* root = category(nullptr, "Sites");
    TTreeNode* cat = category(root, "Say \"hi\"");
    TSite* s = site("It's \"quoted\"");
    s->SetFolder("/data/it's \"here\"");
    s->SetURL("http://q.example/?a=\"1\"&b='2'");
    s->SetAdvancedExpression("1\r\nand 2");
    s->SetUserName("plain");
    s->Filters.Add(fkInclude, ffQuery, fmContains, "x=\"y\" or 'z'");
    // This text only looks like an encoded quote. Decoding it on reading would turn it into a"b
    // and change the user's filter.
    s->Filters.Add(fkExclude, ffFile, fmEqual, "a&quot;b");
    list.AddSiteNode(cat, s);
    // The path starts with Shop's "best" and not with the root's name, so the category is made
    // below the root. Its name has both kinds of quote, and the bookmark's name has a line break.
    list.AddBrowseNode("\\Shop's \"best\"\\", "Line\nbreak", "news/a\"b'.html");
    ASSERT_NO_THROW(list.SaveToFile(file));
    const std::string text = read(file);
    EXPECT_NE(text.find("name='Say \"hi\"'"), std::string::npos);  // one kind of quote: the other quote
    // A value without quotes or line breaks keeps the ordinary form with double quotes.
    EXPECT_NE(text.find("username=\"plain\""), std::string::npos);

    TSiteList again;
    quiet(again);
    ASSERT_NO_THROW(again.LoadFromFile(file));
    EXPECT_EQ(Dump(again.Tree()), Dump(list.Tree()));
    ASSERT_EQ(again.Count(), 1);
    const TSite* r = again.GetSite(0);
    EXPECT_EQ(r->Name, s->Name);
    EXPECT_EQ(r->Folder, s->Folder);
    EXPECT_EQ(r->URL, s->URL);
    EXPECT_EQ(r->GetAdvancedExpression(), s->GetAdvancedExpression());
    ASSERT_EQ(r->Filters.Count(), 2);
    EXPECT_EQ(r->Filters.GetItem(0)->Value, "x=\"y\" or 'z'");
    EXPECT_EQ(r->Filters.GetItem(0)->Field, ffQuery);
    EXPECT_EQ(r->Filters.GetItem(1)->Value, "a&quot;b");  // an older file's text is never decoded
    // Saving what was just read has to give the same bytes, so the stored forms neither grow nor
    // change with each save.
    const std::string saved = read(file);
    again.SaveToFile(file);
    EXPECT_EQ(read(file), saved);
}

TEST_F(SiteListTest, StoredPasswords) {
    // The older encoding reads and is written protected from then on; a protected key
    // that does not open (another user's) reads as no password and is kept as it was.
    const std::string foreign = "PROT1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    write(file,
          Lines({"<sites>", R"(<site name="Old" key="#158#157#156" path="\Sites\">)", "</site>",
                 R"(<site name="Foreign" key=")" + foreign + R"(" path="\Sites\">)", "</site>", "</sites>"}));
    ASSERT_NO_THROW(list.LoadFromFile(file));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetSite(0)->Password, "abc");
    // An empty Password can thus also mean a key that did not open. The site has to hold on to the
    // stored text besides the password, or the save below would wipe out a key that its owner can
    // still open.
    EXPECT_EQ(list.GetSite(1)->Password, "");
    ASSERT_NO_THROW(list.SaveToFile(file));
    const std::string text = read(file);
    // After one save neither the older encoding nor the password itself is in the file; the log
    // must not show the password either.
    EXPECT_EQ(text.find("#158"), std::string::npos);
    EXPECT_EQ(text.find("abc"), std::string::npos);
    EXPECT_NE(text.find(foreign), std::string::npos);
    for (const auto& l : logs) EXPECT_EQ(l.find("abc"), std::string::npos);

    TSiteList again;
    quiet(again);
    again.LoadFromFile(file);
    ASSERT_EQ(SiteNames(again), (std::vector<std::string>{"Foreign", "Old"}));  // tree order
    EXPECT_EQ(again.GetSite(1)->Password, "abc");
    // Site 0 is Foreign, whose stored key was kept unopened until now. Setting a password has to
    // drop that kept text, or the save would write the old key and lose the new password.
    again.GetSite(0)->SetPassword("new");
    again.SaveToFile(file);
    EXPECT_EQ(read(file).find(foreign), std::string::npos);  // a new password replaces it
}

// One damaged file, the exact text of the error it gives, and the sites that must still be on the
// list after it.
struct ReaderErrorCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and consist of
    // letters and digits.
    const char* name;
    std::string body;  // between the sites lines
    std::string message;
    // In list order. Empty when the error comes before the first site.
    std::vector<std::string> kept;
};

class SiteFileErrors : public SiteListTest, public testing::WithParamInterface<ReaderErrorCase> {};

// A complete, correct site. Put before the damage it shows that a failed read keeps what it had;
// put after it, as in the case of the stray filter item, it is never reached.
const std::string kSiteA = "<site name=\"A\" refno=\"3\" path=\"\\Sites\\\">\r\n</site>\r\n";

// Gives levels + 1 names, the root included: DeepPath(2) is \Sites\a\a\. The tests call it with
// 100, which is beyond the depth the tree accepts.
std::string DeepPath(int levels) {
    std::string p = "\\Sites\\";
    for (int i = 0; i < levels; ++i) p += "a\\";
    return p;
}

// A site whose own tag raises the error is not kept: B is gone after an unknown attribute, a bad
// number or a badly encoded value. With the unclosed tag B does stay, because its attributes had
// been read in full before the missing end was noticed. The names of the attributes and tags are
// part of the messages, so a change of wording in the reader shows up here.
INSTANTIATE_TEST_SUITE_P(
    Reader, SiteFileErrors,
    testing::Values(
        ReaderErrorCase{"UnknownTag", kSiteA + "<bogus x=\"1\">\r\n", "Unknown tag: bogus", {"A"}},
        ReaderErrorCase{"UnknownAttribute",
                        kSiteA + "<site name=\"B\" colour=\"red\">\r\n</site>\r\n",
                        "Site: Unknown attribute: colour",
                        {"A"}},
        ReaderErrorCase{
            "FilterItemOutsideASite",
            "<filteritem kind=\"Include\" field=\"File\" match=\"Equal\" value=\"x\"></filteritem>\r\n" +
                kSiteA,
            "FilterItem found when not inside a site",
            {}},
        ReaderErrorCase{"UnclosedTags",
                        kSiteA + "<site name=\"B\" path=\"\\Sites\\\">\r\n",
                        "Error: Site file contains unclosed tags",
                        {"A", "B"}},
        ReaderErrorCase{"BadNumber",
                        kSiteA + "<site name=\"B\" schtime=\"soon\">\r\n</site>\r\n",
                        "'soon' is not a valid integer value",
                        {"A"}},
        ReaderErrorCase{"TokenizerError",
                        kSiteA + "</nothing>\r\n",
                        "Error in Sites File: Closing found but tag isn't open",
                        {"A"}},
        ReaderErrorCase{"NestedTooDeeply",
                        kSiteA + "<category name=\"x\" path=\"" + DeepPath(100) + "\"></category>\r\n",
                        "The category tree is nested too deeply",
                        {"A"}},
        ReaderErrorCase{"BadlyEncodedValue",
                        kSiteA + "<site name-enc=\"a&bogus;\">\r\n</site>\r\n",
                        "Site file: badly encoded value of name",
                        {"A"}}),
    [](const testing::TestParamInfo<ReaderErrorCase>& i) { return std::string(i.param.name); });

TEST_P(SiteFileErrors, ReportTheirMessageAndKeepTheSitesBefore) {
    const ReaderErrorCase& c = GetParam();
    write(file, "<sites>\r\n" + c.body + "</sites>\r\n");
    try {
        list.LoadFromFile(file);
        // Reached only if the load returns normally. Just ESiteListError is caught below; an
        // exception of another type fails the test as well.
        FAIL() << "no error";
    } catch (const ESiteListError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(SiteNames(list), c.kept);
    for (int i = 0; i < list.Count(); ++i) {
        // A kept site must also have its node. Without one it would be on the list and yet not
        // show in the tree.
        EXPECT_NE(list.FindNodeByData(list.GetSite(i)), nullptr);
        EXPECT_GE(list.GetSite(i)->RefNo, 0);  // numbered also when the read fails
    }
}

// Read and written again, a file stays as it is, after at most the one repair that reading
// a damaged tree makes: the tree does not change from one start of the program to the next.
struct SettleCase {
    const char* name;
    std::string body;  // between the sites lines
    // Also the tree expected after a save and a second read.
    std::string tree;  // as read
};

class SiteFileSettles : public SiteListTest, public testing::WithParamInterface<SettleCase> {};

INSTANTIATE_TEST_SUITE_P(
    Reader, SiteFileSettles,
    testing::Values(
        // The root spelled in another letter case, with bookmarks below it.
        SettleCase{"RootSpelledOtherwise",
                   Lines({R"(<addedcategory name="Off" path="\SiteS\"></addedcategory>)",
                          R"(<addedcategory name="SiteS" path="\SiteS\"></addedcategory>)",
                          R"(<addedcategory name="SiteS" path="\SiteS\SiteS\"></addedcategory>)",
                          R"(<browsenode name="B" path="\SiteS\SiteS\SiteS\" localfile=""></browsenode>)"}),
                   "C SiteS\n  A Off\n  A SiteS\n    A SiteS\n      B B\n"},
        SettleCase{
            "RenamedRootWithABookmark",
            Lines({R"(<addedcategory name="Offers" path="\My sites\"></addedcategory>)",
                   R"(<browsenode name="Deal" path="\My sites\Offers\" localfile="d.html"></browsenode>)",
                   R"(<category name="News" path="\My sites\"></category>)"}),
            "C My sites\n  A Offers\n    B Deal\n  C News\n"},
        // A bookmark goes into a category made for bookmarks, beside a category of its name.
        SettleCase{"BookmarkUnderACategory",
                   Lines({R"(<category name="News" path="\Sites\"></category>)",
                          R"(<browsenode name="B" path="\Sites\News\" localfile="b.html"></browsenode>)"}),
                   "C Sites\n  A News\n    B B\n  C News\n"},
        // Written beside a root that has nothing below it, a category is read back beside
        // it, not in its place.
        SettleCase{"CategoryBesideAnEmptyRoot",
                   Lines({R"(<category name="Sites" path="\"></category>)",
                          R"(<category name="Beside" path="\"></category>)",
                          R"(<category name="Inner" path="\Beside\"></category>)"}),
                   "C Sites\nC Beside\n  C Inner\n"},
        // A category for bookmarks read at the top level goes below the root.
        SettleCase{"AddedCategoryAtTheTop",
                   Lines({R"(<addedcategory name="Off" pt\="haSiteS\"></addedcategory>)",
                          R"(<addedcategory name="SiteS" pa%h="\SiteS\"></addedcategory>)",
                          R"(<addedcategory name="SiteS" path="\SiteS\SiteS\"></addedcategory>)",
                          R"(<browsenode name="B" path="\SiteS\SiteS\SiteS\" localfile=""></browsenode>)"}),
                   "C Sites\n  A Off\n    A SiteS\n  A SiteS\n    A SiteS\n      B B\n"},
        // Nodes read without a path below a node of the other kind go where their path
        // leads when read back.
        SettleCase{"CategoriesOfTheOtherKindBelow",
                   Lines({R"(<sitetree>)", R"(<category name="Sites">)", R"(<category name="">)",
                          R"(<addedcategory name="Off"></addedcategory>)", R"(<site name="S" refno="1">)",
                          R"(</site>)", R"(</category>)", R"(</category>)", R"(</sitetree>)"}),
                   "C Sites\n  A \n    A Off\n  C \n    C Off\n      S S\n"},
        SettleCase{"BookmarkFirstUnderARenamedRoot",
                   Lines({R"(<browsenode name="B" path="\Mine\" localfile=""></browsenode>)",
                          R"(<addedcategory name="Off" path="\Mine\"></addedcategory>)"}),
                   "C Mine\n  B B\n  A Off\n"},
        // A site read first, at the top: what the file puts below the root goes below a
        // root, not below the site.
        SettleCase{"SiteFirst",
                   Lines({R"(<site name="A" refno="1">)", R"(</site>)",
                          R"(<category name="News" path="\Sites\"></category>)"}),
                   "S A\nC Sites\n  C News\n"},
        SettleCase{"BookmarkBelowTheNewsRoot",
                   Lines({R"(<browsenode name="B" path="\sites\Deals\" localfile="b.html"></browsenode>)",
                          R"(<browsenode name="C" path="Deals\" localfile="c.html"></browsenode>)"}),
                   "C sites\n  A Deals\n    B B\n    B C\n"}),
    [](const testing::TestParamInfo<SettleCase>& i) { return std::string(i.param.name); });

TEST_P(SiteFileSettles, ReadAndWrittenAgainStaysAsItIs) {
    write(file, "<sites>\r\n" + GetParam().body + "</sites>\r\n");
    list.LoadFromFile(file);
    EXPECT_EQ(Dump(list.Tree()), GetParam().tree);
    // The first save is not compared with the input, since reading may have repaired the tree.
    // From then on nothing may move: the saved file gives the same tree, and saving that gives the
    // same bytes.
    const std::string once = home + "/once.dat", twice = home + "/twice.dat";
    list.SaveToFile(once);
    TSiteList again;
    quiet(again);
    again.LoadFromFile(once);
    EXPECT_EQ(Dump(again.Tree()), GetParam().tree);
    again.SaveToFile(twice);
    EXPECT_EQ(read(twice), read(once));
}

// LoadFromFile treats a missing file as a failure. LoadWithBackup, tested further down, takes the
// same case as a first start and says nothing.
TEST_F(SiteListTest, MissingFileIsAnError) {
    EXPECT_THROW(list.LoadFromFile(home + "/none.dat"), ESiteListError);
}

// The site without a number comes first in the file, when the 10 has not been seen yet. Its number
// can therefore be settled only after the read has gone further; one given at once could be
// repeated by a later line, and FindSiteByRefNo would no longer have one answer.
TEST_F(SiteListTest, ReferenceNumbersStartAboveEveryNumberRead) {
    write(file, Lines({"<sites>", R"(<site name="Unnumbered" path="\Sites\">)", "</site>",
                       R"(<site name="Ten" refno="10" path="\Sites\">)", "</site>", "</sites>"}));
    list.LoadFromFile(file);
    EXPECT_EQ(list.GetSite(1)->RefNo, 10);
    EXPECT_GT(list.GetSite(0)->RefNo, 10);
    EXPECT_GT(list.NewSite()->RefNo, list.GetSite(0)->RefNo);
}

// --- the start-up read with the backup -----------------------------------------------------

class SiteFileBackup : public SiteListTest {
  protected:
    const std::string good =
        Lines({"<sites>", R"(<category name="Good" path="\Sites\"></category>)", "</sites>"});
    const std::string older =
        Lines({"<sites>", R"(<category name="Older" path="\Sites\"></category>)", "</sites>"});
    // The category stands before the unknown tag, so a read of this text fails but leaves Partly
    // in the tree.
    const std::string damaged =
        Lines({"<sites>", R"(<category name="Partly" path="\Sites\"></category>)", "<damage>", "</sites>"});
    std::string backup() const { return TSiteList::BackupFileName(file); }
};

TEST_F(SiteFileBackup, GoodFileRefreshesTheBackup) {
    EXPECT_EQ(backup(), home + "/Sites.bak");
    write(file, good);
    // The backup starts with a different text, so finding the good one in it afterwards proves
    // that the load put it there.
    write(backup(), older);
    const TSiteFileLoad r = list.LoadWithBackup(file);
    EXPECT_TRUE(r.SiteFileGood);
    EXPECT_FALSE(r.BackupRead);
    EXPECT_EQ(read(backup()), good);
    EXPECT_TRUE(messages.empty());
    // The start-up read leaves the first node, the root, expanded.
    EXPECT_TRUE(list.Tree().First()->Expanded);
}

TEST_F(SiteFileBackup, DamagedFileWithGoodBackup) {
    write(file, damaged);
    write(backup(), older);
    const TSiteFileLoad r = list.LoadWithBackup(file);
    EXPECT_TRUE(r.BackupRead);
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  C Older\n");  // cleared before the backup was read
    // The damaged file is moved and not copied: its content is found under the new name, and the
    // old name is free, so a later save has nothing to overwrite.
    ASSERT_EQ(r.KeptAside.size(), 1u);
    EXPECT_EQ(read(r.KeptAside[0]), damaged);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read(backup()), older);  // not refreshed from a bad start
    ASSERT_FALSE(logs.empty());
    // The log line is a fixed label followed by the text of the exception; the label does not
    // follow the real name of the file, which is Sites.dat here.
    EXPECT_EQ(logs[0], "Read Site.dat: Unknown tag: damage");
    // Compared to the last character, including the blank at the end. It is the first message
    // because it is given before the backup is tried.
    EXPECT_EQ(messages.front(), "Unable to read site file - attemping to read backup file ");
}

TEST_F(SiteFileBackup, DamagedFileWithoutBackupIsKeptAsideNotOverwritten) {
    write(file, damaged);
    const TSiteFileLoad r = list.LoadWithBackup(file);
    EXPECT_FALSE(r.SiteFileGood);
    ASSERT_EQ(r.KeptAside.size(), 1u);
    EXPECT_EQ(r.KeptAside[0], file + ".bad");
    EXPECT_EQ(messages.back(), "The unreadable site file was kept as " + file + ".bad");
    // Without a backup the partial tree is better than none and stays; the tree is cleared when
    // there is a backup to read instead.
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  C Partly\n");  // what was read before the damage

    // The next save writes a shorter list; the damaged file is still there in full.
    list.Clear();
    list.SaveToFile(file);
    EXPECT_EQ(read(file + ".bad"), damaged);

    write(file, damaged);
    TSiteList second;
    quiet(second);
    // The name ending in .bad is still taken by the first damaged file, so the second goes to
    // .bad1 and both survive.
    EXPECT_EQ(second.LoadWithBackup(file).KeptAside, std::vector<std::string>{file + ".bad1"});
}

TEST_F(SiteFileBackup, BothDamaged) {
    write(file, damaged);
    write(backup(), damaged);
    const TSiteFileLoad r = list.LoadWithBackup(file);
    EXPECT_TRUE(r.BackupFailed);
    EXPECT_EQ(r.KeptAside.size(), 2u);
    // Searched for and not expected at one end, because the messages about the files kept aside
    // are in the same vector.
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Error reading backup sites file.  Some data may have been lost"),
              messages.end());
    // The backup is read last, so its error is the last line of the log.
    EXPECT_EQ(logs.back(), "Read Site.BAK: Unknown tag: damage");
}

TEST_F(SiteFileBackup, FileWithoutNodesReadsTheBackupAndKeepsItAsItWas) {
    // This file reads without an error but gives no node. That is enough for the load not to count
    // it as good: the backup is read, and the file must not replace the backup's content either.
    write(file, Lines({"<sites>", "</sites>"}));
    write(backup(), older);
    const TSiteFileLoad r = list.LoadWithBackup(file);
    EXPECT_FALSE(r.SiteFileGood);
    EXPECT_TRUE(r.BackupRead);
    EXPECT_TRUE(r.KeptAside.empty());  // nothing in it to lose
    EXPECT_EQ(read(backup()), older);
}

TEST_F(SiteFileBackup, TreeOfTheRootAloneIsAGoodFileAndBringsNoDeletedSitesBack) {
    // Everything deleted but the root: the next start must not take the backup of an
    // earlier start, with the sites that were deleted since.
    write(backup(), older);
    category(nullptr, "Sites");
    // With nothing below the root there is no path to carry its name, yet the file has to let the
    // reader make it again. Otherwise this file would look like the empty one of the test before,
    // and Older would come back from the backup.
    list.SaveToFile(file);
    TSiteList again;
    quiet(again);
    const TSiteFileLoad r = again.LoadWithBackup(file);
    EXPECT_TRUE(r.SiteFileGood);
    EXPECT_FALSE(r.BackupRead);
    EXPECT_EQ(Dump(again.Tree()), "C Sites\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(SiteFileBackup, NeitherFileGivesAnEmptyTreeAndNoMessage) {
    const TSiteFileLoad r = list.LoadWithBackup(file);
    // All three flags are false: with no file there is nothing good, and nothing that failed.
    EXPECT_FALSE(r.SiteFileGood || r.BackupRead || r.BackupFailed);
    EXPECT_TRUE(list.Tree().Empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(SiteListTest, SaveGoesThroughATemporaryFile) {
    category(nullptr, "Sites");
    list.AddSiteNode(list.Tree().First(), site("Kept"));
    ASSERT_NO_THROW(list.SaveToFile(file));
    const std::string saved = read(file);
    // The file can be read and written by its owner and has no rights for group or others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A folder that takes no new file: the save fails, the file keeps its content and no
    // temporary file is left behind.
    list.GetSite(0)->SetName("Changed");
    testsupport::NoFileRights asUser;
    // Some users, such as root, can write whatever the rights say, and the failure could not be
    // brought about. The skip then applies to the whole test, although the checks above have
    // already run.
    if (!asUser.Active()) GTEST_SKIP() << "file rights cannot be lowered here";
    fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
    // An EXPECT and not an ASSERT, so that the rights are put back on the next line even if this
    // check fails. Without them the files in the folder could not be removed at the end.
    EXPECT_THROW(list.SaveToFile(file), ESiteListError);
    fs::permissions(home, fs::perms::owner_all);
    EXPECT_EQ(read(file), saved);
    // One entry, the site file. A temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 1);
}

// --- the tree --------------------------------------------------------------------------------

TEST_F(SiteListTest, SiblingOrder) {
    TTreeNode* root = category(nullptr, "Sites");
    TSite* b = site("beta");
    list.AddSiteNode(root, b);
    category(root, "zoo");
    list.AddAddedCategoryNode(root, "mid");
    list.AddBrowseNode("\\", "mark", "m.html");
    category(root, "Apple");
    TSite* b2 = site("Beta");
    list.AddSiteNode(root, site("alpha"));
    list.AddSiteNode(root, b2);
    // A backslash separates the steps of a path, so it cannot stay in a name and is replaced by #.
    // Left in, it would make one category look like two levels when its path is read back.
    category(root, "a\\b");
    EXPECT_EQ(Dump(list.Tree()),
              "C Sites\n"
              "  B mark\n"
              "  A mid\n"
              "  C a#b\n"
              "  C Apple\n"
              "  C zoo\n"
              "  S alpha\n"
              "  S beta\n"
              "  S Beta\n");  // an equal name goes after
    // Counted from 0: mark, mid, a#b, Apple, zoo, alpha, beta, Beta. The letter case does not set
    // the last two apart, so the site added later, b2, has to be the one at 7.
    EXPECT_EQ(root->Item(7)->Data(), b2);
    // The root stays first, whatever sorts before it.
    category(nullptr, "Aardvark");
    EXPECT_EQ(list.Tree().First(), root);
}

TEST_F(SiteListTest, Paths) {
    TTreeNode* root = category(nullptr, "Sites");
    TTreeNode* news = category(root, "News");
    TTreeNode* local = category(news, "Local");
    // GetNodePath gives the path of the parent and not of the node itself, as in the path
    // attribute of the file; for the root that is a single backslash.
    EXPECT_EQ(TSiteList::GetNodePath(root), "\\");
    EXPECT_EQ(TSiteList::GetNodePath(news), "\\Sites\\");
    EXPECT_EQ(TSiteList::GetNodePath(local), "\\Sites\\News\\");

    struct Case {
        std::string path;
        TTreeNode* found;
    };
    for (const Case& c : std::vector<Case>{{"\\Sites\\News", news},
                                           {"\\Sites\\News\\Local\\", local},
                                           {"\\Sites\\", root},
                                           {"\\sites\\News\\", nullptr},
                                           {"\\Sites\\news\\", nullptr},
                                           {"\\Sites\\Nope\\", nullptr}})
        EXPECT_EQ(list.FindCategoryByPath(c.path), c.found) << c.path;

    // An empty path names no step, so nothing is found and nothing is made.
    EXPECT_EQ(list.FindOrCreatePath("", true), nullptr);
    EXPECT_EQ(list.FindOrCreatePath("\\Sites\\news\\", true), news);  // letter case ignored here
    // Below the first level, added categories are looked for and made.
    TTreeNode* made = list.FindOrCreatePath("\\Sites\\Deals\\Today", false);
    EXPECT_TRUE(IsAddedCategoryNode(made->Data()));
    EXPECT_TRUE(IsAddedCategoryNode(made->Parent()->Data()));
    EXPECT_EQ(made->Parent()->Parent(), root);

    TSiteList empty;
    // In an empty tree the first step becomes the root, so Mine stands at the top and is not put
    // below a root called Sites.
    TTreeNode* first = empty.FindOrCreatePath("\\Mine\\Sub\\", true);
    EXPECT_EQ(Dump(empty.Tree()), "C Mine\n  C Sub\n");
    EXPECT_EQ(first->Text(), "Sub");
}

TEST_F(SiteListTest, Bookmarks) {
    TTreeNode* root = category(nullptr, "Sites");
    list.AddBrowseNode("\\News\\Deals\\", "Offer", "old.html");
    // The same place as on the line before, once with and once without the root's name in front.
    // The name matches in another letter case, so the existing bookmark gets the new file and
    // keeps its first spelling, and no second one is made.
    TTreeNode* again = list.AddBrowseNode("\\Sites\\News\\Deals\\", "offer", "new.html");
    list.AddBrowseNode("\\News\\", "Stays", "s.html");
    list.AddBrowseNode("\\", "Top", "t.html");
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  B Top\n  A News\n    B Stays\n    A Deals\n      B Offer\n");
    EXPECT_EQ(static_cast<TBrowseNode*>(again->Data())->LocalFile, "new.html");
    EXPECT_EQ(static_cast<TBrowseNode*>(again->Data())->Name, "Offer");

    const std::string before = Dump(list.Tree());
    list.RemoveBrowseNode("\\Elsewhere\\Deals\\", "Offer");  // creates nothing
    list.RemoveBrowseNode("\\News\\Deals\\", "offer");       // the name compares exactly
    EXPECT_EQ(Dump(list.Tree()), before);

    // Deals is empty after this and goes too. News stays because it still holds the bookmark
    // Stays, and it goes in its turn when that one is removed.
    list.RemoveBrowseNode("\\News\\Deals\\", "Offer");
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  B Top\n  A News\n    B Stays\n");
    list.RemoveBrowseNode("\\News\\", "Stays");
    list.RemoveBrowseNode("\\", "Top");
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n");  // emptied added categories go, never a category
    EXPECT_EQ(list.Tree().First(), root);

    EXPECT_EQ(list.AddBrowseNode(DeepPath(100), "Deep", "d.html"), nullptr);  // a hostile index adds nothing
    // A name of 2000 characters is refused in the same way: null comes back and the tree is left
    // as it was.
    EXPECT_EQ(list.AddBrowseNode("\\", std::string(2000, 'n'), "d.html"), nullptr);
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n");
    list.AddBrowseNode("\\News\\Deals\\", "One", "1.html");
    list.AddBrowseNode("\\", "Two", "2.html");
    list.AddSiteNode(category(root, "Mine"), site("Kept"));
    // Takes out bookmarks and added categories at one go; categories and their sites stay.
    list.RemoveSpecialNodes();
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  C Mine\n    S Kept\n");
}

TEST_F(SiteListTest, MoveNode) {
    TTreeNode* root = category(nullptr, "Sites");
    TTreeNode* a = category(root, "A");
    TTreeNode* b = category(root, "B");
    TTreeNode* inner = category(a, "Inner");
    TSite* deep = site("Deep");
    TTreeNode* deepNode = list.AddSiteNode(inner, deep);
    TSite* other = site("Other");
    TTreeNode* otherNode = list.AddSiteNode(b, other);
    const std::string before = Dump(list.Tree());

    // Onto itself, into its own subtree (a category or a site standing for its
    // parent), or a bookmark: refused, nothing lost.
    EXPECT_EQ(list.MoveNode(a, a), nullptr);
    EXPECT_EQ(list.MoveNode(inner, a), nullptr);
    // A site as destination stands for the category it is in. Deep is in Inner, which lies inside
    // A, so this is the same refusal as the one before.
    EXPECT_EQ(list.MoveNode(deepNode, a), nullptr);
    EXPECT_EQ(list.MoveNode(b, root), nullptr);
    EXPECT_EQ(list.MoveNode(nullptr, b), nullptr);
    TTreeNode* mark = list.AddBrowseNode("\\", "Mark", "m.html");
    EXPECT_EQ(list.MoveNode(b, mark), nullptr);
    EXPECT_EQ(list.MoveNode(mark, b), nullptr);
    // The bookmark was needed only for the two refusals above; without it the tree can be compared
    // with the dump taken earlier.
    list.Tree().Delete(mark);
    EXPECT_EQ(Dump(list.Tree()), before);

    // A category with its subtree under another; a site beside a site.
    EXPECT_EQ(list.MoveNode(b, a), a);
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  C B\n    C A\n      C Inner\n        S Deep\n    S Other\n");
    // The subtree was moved and not rebuilt: the site is still found at the same node, so pointers
    // to nodes remain valid across a move.
    EXPECT_EQ(list.FindNodeByData(deep), deepNode);
    // Dropped on a site, the node goes to that site's parent, B. The place among the siblings
    // follows the usual order, so Deep ends up before Other and not at the spot of the drop.
    EXPECT_EQ(list.MoveNode(otherNode, deepNode)->Parent(), b);
    EXPECT_EQ(Dump(list.Tree()), "C Sites\n  C B\n    C A\n      C Inner\n    S Deep\n    S Other\n");
}

TEST_F(SiteListTest, MoveNodeKeepsTheTreeWithinItsDepth) {
    TTreeNode* root = category(nullptr, "Sites");
    // Goes down one level at a time until one more level is left below low.
    TTreeNode* low = root;
    while (TSiteTree::Depth(low) < TSiteTree::kMaxDepth - 1) low = category(low, "c");
    TTreeNode* pair = category(root, "Pair");
    category(pair, "Child");
    const std::string before = Dump(list.Tree());
    // Pair itself would just fit at the greatest depth, but its child would not. The move has to
    // weigh the height of the whole subtree and refuse before anything is changed.
    EXPECT_EQ(list.MoveNode(low, pair), nullptr);  // its child would lie one level too deep
    EXPECT_EQ(Dump(list.Tree()), before);
    // The inner call uses up the last level; the outer one goes beyond it and raises an error,
    // where MoveNode returns null.
    EXPECT_THROW(category(category(low, "last"), "beyond"), ESiteListError);
}

// Writes each call of the tree as a short text, so a test can compare both the calls and their
// order with one vector.
class Recorder : public TSiteTreeObserver {
  public:
    std::vector<std::string> calls;
    void BeginInsert(TTreeNode*, int i) override { calls.push_back("ins " + std::to_string(i)); }
    // Called while the node is still in the tree, so its text can be read.
    void BeginRemove(TTreeNode* n) override { calls.push_back("rem " + n->Text()); }
    // Reads the text of the new parent, so it suits moves below a node, not a move to the top
    // level, which has no parent.
    void BeginMove(TTreeNode* n, TTreeNode* p, int i) override {
        calls.push_back("move " + n->Text() + " to " + p->Text() + " " + std::to_string(i));
    }
    void EndMove(TTreeNode* n) override { calls.push_back("moved " + n->Parent()->Text()); }
    void BeginUpdate() override { calls.push_back("hold"); }
    void EndUpdate() override { calls.push_back("resume"); }
};

TEST_F(SiteListTest, ViewHearsEveryChange) {
    Recorder rec;
    list.Tree().SetObserver(&rec);
    TTreeNode* root = category(nullptr, "Sites");
    TTreeNode* a = category(root, "A");
    category(root, "B");
    // A stands at 0 and stays at 0, but the index reported is 1, because A is still counted in its
    // old place. The move is enclosed by hold and resume, so that the view takes it as one change.
    list.MoveNode(root, a);  // the same place: Qt counts the destination before the move
    TSite* s = site("S");
    list.AddSiteNode(a, s);
    list.RemoveSite(s);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"ins 0", "ins 0", "ins 1", "hold", "move A to Sites 1",
                                                   "moved Sites", "resume", "ins 0", "rem S"}));
    // The recorder goes when this test body ends, while the list lives on in the fixture. Left in
    // place, it would be a dangling pointer for any change made afterwards.
    list.Tree().SetObserver(nullptr);
}

// --- sites and the change relay ---------------------------------------------------------------------

// A site read from its tag alone, as the list reader hands it over.
TEST_F(SiteListTest, SiteReadsItsOwnTag) {
    TSite* s = list.NewSite();
    // Starts with every type set, so the single type read below shows that the old set was emptied
    // and not added to.
    s->SetFileTypes(kAllFileTypeClasses);
    bool raised = false;
    TParseHTML parser;
    // The exception is caught inside the callback, so it does not travel through the parser, and
    // the flag carries the result out. The list is passed along so that it hears of the reference
    // number in the tag.
    parser.OnTagEnd = [&](TParseHTML*, TTag* tag) {
        try {
            s->ReadAttributes(*tag, list);
        } catch (const ESiteListError& e) {
            raised = std::string(e.what()) == "Site: Unknown attribute: colour";
        }
    };
    parser.ParseString(R"(<site name="A" url="http://a/" maxfilesize="5" filetypes="Text" refno="41">)");
    EXPECT_EQ(s->Name, "A");
    EXPECT_EQ(s->URL, "http://a/");
    EXPECT_EQ(s->MaxFileSize, 5);
    EXPECT_EQ(s->FileTypes, static_cast<TFileTypeClasses>(TFileTypeClass::Text));  // cleared first
    EXPECT_EQ(s->RefNo, 41);
    EXPECT_GT(list.NewSite()->RefNo, 41);  // the list saw the number
    parser.ParseString(R"(<site colour="red">)");
    EXPECT_TRUE(raised);
}

TEST_F(SiteListTest, ChangeRelay) {
    std::vector<std::pair<TSiteList*, TSite*>> heard;
    list.SetOnChange([&](TSiteList* l, TSite* s) { heard.emplace_back(l, s); });
    TSite* s = list.NewSite();
    ASSERT_EQ(heard.size(), 1u);  // attaching the relay fires it once
    EXPECT_EQ(heard[0], std::make_pair(&list, s));
    s->SetURL("http://x/");
    EXPECT_EQ(heard.size(), 2u);
    // The time of the last attempt is set without a notice; the count stays at two.
    s->SetLastAttempt(3);
    EXPECT_EQ(heard.size(), 2u);

    write(file,
          Lines({"<sites>", R"(<site name="R" url="http://r/" path="\Sites\">)", "</site>", "</sites>"}));
    heard.clear();
    list.LoadFromFile(file);
    // At least three: one for attaching the site, one for the name and one for the address. The
    // lower bound leaves room for further attributes that also go through a setter.
    ASSERT_GE(heard.size(), 3u);  // attached, then every attribute read through a setter
    // The load adds to the list and does not empty it first, so R is at index 1, behind the site
    // made above.
    EXPECT_EQ(heard.back().second, list.GetSite(1));

    TTreeNode* n = list.FindNodeByData(list.GetSite(1));
    ASSERT_NE(n, nullptr);
    list.RemoveSite(list.GetSite(1));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FindCategoryByPath("\\Sites\\")->Count(), 0);  // its node went with it
}

// Two nodes share one TSite. A writer that stored a site for each node would turn it into two
// separate sites at the next start.
TEST_F(SiteListTest, ASiteShownTwiceIsStoredOnce) {
    TTreeNode* root = category(nullptr, "Sites");
    TSite* s = site("Twice");
    list.AddSiteNode(root, s);
    list.AddSiteNode(category(root, "Other"), s);
    list.SaveToFile(file);
    TSiteList again;
    quiet(again);
    again.LoadFromFile(file);
    EXPECT_EQ(again.Count(), 1);
}

}  // namespace
