/*
 * Tests the main window by building real TMainForm objects on a temporary folder and calling their
 * handlers and slots directly, with message boxes answered by a script. Results are read back from
 * the widgets, from the static Settings and from the files the window leaves in that folder.
 * Several tests close one form and then build a second one, or load the saved site file into a
 * fresh list, so closing must come before the reading. Settings outlive a form and a test, which
 * is why the fixture resets them first. The later tests add a loopback HTTP server or a fake
 * dial-up layer to watch what closing does to running work.
 */
#include "vantrel/ui/main/MainForm.h"

#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "tests/support/EventLoop.h"
#include "tests/support/FakeRas.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/news/News.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/windows/DownloadForm.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>

namespace {

using testsupport::ScriptedUi;
using testsupport::UiCall;

// Returns the text alone and does not report whether the read succeeded, so a caller that cares
// whether the file exists has to check that separately.
std::string ReadFile(const std::string& path) {
    std::string data;
    plat::ReadWholeFile(path, data);
    return data;
}

// A fatal assertion needs a function returning void and leaves just this helper: after a failed
// write the calling test is marked failed but runs on.
void WriteFile(const std::string& path, const std::string& data) {
    ASSERT_TRUE(plat::AtomicWriteFile(path, data));
}

// The smallest complete site file: one category whose path attribute names its parent, so "Work"
// ends up directly under the root "Sites".
const char* const kGoodSites =
    "<sites>\r\n"
    "<category name=\"Work\" path=\"\\Sites\\\"></category>\r\n"
    "</sites>\r\n";

// GoogleTest builds a new fixture object for each test, so a test starts with an empty folder and
// an empty record of dialogs.
class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings are static; without the reset a proxy or news switch set by one test would
        // still hold in the next.
        Settings::ResetForTests();
        // Every box is answered OK and recorded.
        ui.OnDialog([this](const UiCall& c) {
            // Other kinds of call get no answer here. A test that reaches an input question has to
            // queue its own answer first, as the category test does with AnswerInput.
            if (c.kind == UiCall::MessageDlg) ui.Answer(plat::mrOk);
        });
    }
    // Builds a form without the news part. Tests that need news fill TOptions themselves, because
    // the default leaves it on. The caller owns the form and may destroy it midway to play a
    // restart on the same folder.
    std::unique_ptr<TMainForm> Make(std::function<void(QWidget*)> welcome = {}) {
        TMainForm::TOptions o;
        o.Folder = folder;
        o.CreateNews = false;
        o.RunWelcome = std::move(welcome);
        return std::make_unique<TMainForm>(o);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const UiCall& c : ui.CallsOf(UiCall::MessageDlg)) out.push_back(c.text);
        return out;
    }
    std::string Path(const std::string& name) const { return folder + "/" + name; }
    // Lists direct children in order, not deeper levels. A null node gives an empty list, so a
    // missing root shows as a failed comparison instead of a crash.
    static std::vector<std::string> Children(TTreeNode* node) {
        std::vector<std::string> out;
        for (TTreeNode* n = node ? node->FirstChild() : nullptr; n; n = n->NextSibling())
            out.push_back(n->Text());
        return out;
    }

    QTemporaryDir dir;
    // Initialised from dir, so dir must stay declared above it: members are built in declaration
    // order. The folder is deleted when dir is destroyed.
    std::string folder = dir.path().toStdString();
    ScriptedUi ui;
};

TEST_F(MainFormTest, FirstRunMakesTheDefaultCategoriesAndWelcomesBeforeTheWindowShows) {
    bool welcomedHidden = false;
    int welcomes = 0;
    // The welcome callback has to run while the form is being constructed: its counter is checked
    // before show() is called.
    auto form = Make([&](QWidget* owner) {
        ++welcomes;
        welcomedHidden = !owner->isVisible();
    });
    EXPECT_TRUE(form->FirstRun());
    EXPECT_EQ(welcomes, 1);
    EXPECT_TRUE(welcomedHidden);
    TTreeNode* root = form->SiteList().Tree().First();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Text(), "Sites");
    EXPECT_EQ(Children(root),
              (std::vector<std::string>{"Business", "Computers", "Finances", "Humour", "Kids", "Software"}));
    EXPECT_EQ(form->windowTitle(), "Vantrel 1.42");
    // A copy, because the second form below works on the same static and is compared with this
    // value.
    const std::string id = Settings::CryptCode;
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{15}$").match(QString::fromStdString(id)).hasMatch()) << id;

    form->show();
    EXPECT_EQ(form->PageName(), "Welcome");
    EXPECT_EQ(form->ListMode(), TMainForm::lmSites);
    EXPECT_EQ(form->CurrentNode(), root);
    // The second start depends on the Sites.dat that is there after this close; with neither site
    // file nor backup a start counts as a first run.
    form->close();
    EXPECT_TRUE(plat::FileExists(Path("Sites.dat")));

    // The next start is no first run and keeps the identifier.
    welcomes = 0;
    auto again = Make([&](QWidget*) { ++welcomes; });
    EXPECT_FALSE(again->FirstRun());
    EXPECT_EQ(welcomes, 0);
    EXPECT_EQ(Settings::CryptCode, id);
    // Still six: a second start that added the defaults again would give twelve.
    EXPECT_EQ(Children(again->SiteList().Tree().First()).size(), 6u);
    EXPECT_TRUE(Messages().empty());
}

// Kept on purpose: the news fetch gets the stored proxy only while "UseProxy" is on; a user
// who switched the proxy off expects no request to go through it.
TEST_F(MainFormTest, NewsAgentTextAndProxyFollowTheSettings) {
    struct Row {
        const char* name;
        bool useProxy;
    };
    for (const Row& row : {Row{"proxy off", false}, Row{"proxy on", true}}) {
        SCOPED_TRACE(row.name);
        Settings::ResetForTests();
        // Both rows share one folder. The list and backup left by the first row are removed, so
        // the second row also starts without a site list.
        std::filesystem::remove(Path("Sites.dat"));
        std::filesystem::remove(Path("Sites.bak"));
        Settings::UseProxy = row.useProxy;
        Settings::ProxyName = "proxy.example";
        Settings::ProxyPort = "8080";
        // With both news switches off, AutoFetch is expected to be false further down.
        Settings::ShowNews = false;
        Settings::ShowSpecial = false;
        // Make() cannot be used here, since it turns CreateNews off and News() must exist.
        TMainForm::TOptions o;
        o.Folder = folder;
        TMainForm form(o);
        form.show();
        ASSERT_TRUE(form.News());
        const QString agent = QString::fromStdString(form.News()->Agent);
        // The fourth field has the same shape as the identifier checked in the first-run test: 15
        // letters or digits. The second is the version that the window title shows.
        EXPECT_TRUE(QRegularExpression("^update;1\\.42;0;[A-Za-z0-9]{15};new$").match(agent).hasMatch())
            << agent.toStdString();
        EXPECT_EQ(form.News()->Proxy, row.useProxy ? "proxy.example" : "");
        EXPECT_FALSE(form.News()->AutoFetch);
        form.close();
    }
}

// One start of the program: what lies on disk before it and what must hold after it.
struct SiteFileRow {
    const char* name;
    const char* site;    // nullptr: no "Sites.dat"
    const char* backup;  // nullptr: no backup
    bool firstRun;
    std::vector<std::string> children;  // of the root after the start
    // True: after the start "Sites.bak" equals "Sites.dat", even if there was no backup before.
    // False: an existing backup must keep its bytes, so a damaged site file cannot replace the
    // good copy.
    bool backupRefreshed;
};

class SiteFileTest : public MainFormTest, public ::testing::WithParamInterface<SiteFileRow> {};

// Writes the row's files before the form is built, because the constructor does the loading. The
// tree, the backup and the messages are then checked without showing the window.
TEST_P(SiteFileTest, StartReadsTheSiteFileOrItsBackup) {
    const SiteFileRow& row = GetParam();
    if (row.site) WriteFile(Path("Sites.dat"), row.site);
    if (row.backup) WriteFile(Path("Sites.bak"), row.backup);
    auto form = Make();
    EXPECT_EQ(form->FirstRun(), row.firstRun);
    EXPECT_EQ(Children(form->SiteList().Tree().First()), row.children);
    if (row.backupRefreshed) {
        EXPECT_EQ(ReadFile(Path("Sites.bak")), ReadFile(Path("Sites.dat")));
    } else if (row.backup) {
        EXPECT_EQ(ReadFile(Path("Sites.bak")), row.backup);
    }
    const std::vector<std::string> msgs = Messages();
    const bool good = row.site && row.backupRefreshed;
    // The warning must come first exactly when a site file existed but was not good.
    // "EmptyWithGoodBackup", "TruncatedWithGoodBackup" and "Garbage" expect it; "Good" and
    // "BothMissing" do not. The text is compared whole, trailing space included.
    EXPECT_EQ(!msgs.empty() && msgs.front() == "Unable to read site file - attemping to read backup file ",
              row.site && !good);
    // What a damaged file held is never lost to the next save.
    if (row.site && !good && std::string(row.site).size() > 0) {
        bool kept = false;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            kept = kept || (e.path().filename() != "Sites.dat" && ReadFile(e.path().string()) == row.site);
        EXPECT_TRUE(kept);
    }
}

// Its category differs from the "Work" of the other two texts, so the tree shows which file was
// read.
const char* const kBackupSites =
    "<sites>\r\n"
    "<category name=\"Saved\" path=\"\\Sites\\\"></category>\r\n"
    "</sites>\r\n";
// Cut off after a whole node: the node alone must not make the load good.
const std::string kTruncated = "<sites>\r\n<category name=\"Work\" path=\"\\Sites\\\">";

// The last argument makes each row's name part of the test name, so names must be unique and use
// letters, digits or underscores. The rows hold plain pointers; kTruncated is a constant at
// namespace scope, so its text lives as long as the tests.
INSTANTIATE_TEST_SUITE_P(
    Table, SiteFileTest,
    ::testing::Values(
        SiteFileRow{"Good", kGoodSites, nullptr, false, {"Work"}, true},
        SiteFileRow{"EmptyWithGoodBackup", "", kBackupSites, false, {"Saved"}, false},
        SiteFileRow{"TruncatedWithGoodBackup", kTruncated.c_str(), kBackupSites, false, {"Saved"}, false},
        SiteFileRow{"Garbage",
                    "\x01\x02<<<>>> not a site file \xff",
                    nullptr,
                    true,
                    {"Business", "Computers", "Finances", "Humour", "Kids", "Software"},
                    false},
        SiteFileRow{"BothMissing",
                    nullptr,
                    nullptr,
                    true,
                    {"Business", "Computers", "Finances", "Humour", "Kids", "Software"},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks both directions: what the form writes after a known geometry, then what a new form reads
// after the file was edited by hand.
TEST_F(MainFormTest, WindowSettingsRoundTripUnderTheirOwnKeys) {
    auto form = Make();
    form->show();
    form->setGeometry(40, 30, 640, 400);
    form->SaveWindowSettings();
    plat::TIniFile ini(Path("Globals.dat"));
    // Keys are compared literally, irregular spelling included. Respelling one in the program
    // would leave values already stored under the old key unread.
    for (const char* key : {"ShowCmd", "MaxX", "MaxY", "Left", "Top", "Right", "Bottom", "NameWidth",
                            "URLWIdth", "FolderWidth", "ActionWidth", "LastUpdateWidth", "SiteTreeWidth",
                            "FileNameWidth", "FileAddresssWidth", "FileFolderWidth"})
        EXPECT_TRUE(ini.ValueExists("AppData", key)) << key;
    // The edges are stored instead of a size: left 40 plus width 640 gives the Right of 680
    // expected below.
    EXPECT_FALSE(ini.ValueExists("AppData", "Height"));
    EXPECT_FALSE(ini.ValueExists("AppData", "Width"));
    EXPECT_EQ(ini.ReadInteger("AppData", "ShowCmd", 0), 1);
    EXPECT_EQ(ini.ReadInteger("AppData", "Left", 0), 40);
    EXPECT_EQ(ini.ReadInteger("AppData", "Right", 0), 680);
    form->close();
    // The form is gone before the file is edited, so nothing it might still save can overwrite the
    // edit. The block that follows likewise ends the ini object before the next form reads the
    // file.
    form.reset();

    {
        plat::TIniFile edit(Path("Globals.dat"));
        edit.WriteInteger("AppData", "NameWidth", 150);
        edit.WriteInteger("AppData", "Left", 60);
        edit.WriteInteger("AppData", "Right", 760);
    }
    auto again = Make();
    again->show();
    EXPECT_EQ(again->Settings().Widths[0], 150);
    EXPECT_EQ(again->geometry().left(), 60);
    // The stored edges give 760 - 60 = 700; a form that kept the earlier width would show 640.
    EXPECT_EQ(again->geometry().width(), 700);
    EXPECT_EQ(again->List()->columnWidth(0), 150);
    EXPECT_TRUE(Messages().empty());
}

// Sanitized and KeptOnMonitor take the screen as an argument, so the rules can be checked on a
// fixed 800 by 600 area without a window or a real monitor.
TEST_F(MainFormTest, StoredPlacementIsMadeSafe) {
    const QRect screen(0, 0, 800, 600);
    struct Row {
        const char* name;
        int showCmd, left, top, right, bottom;
        int wantCmd;
        QRect want;
    };
    for (const Row& r : {
             Row{"hidden starts normal", 0, 10, 10, 610, 410, 1, QRect(10, 10, 600, 400)},
             Row{"unknown command", 7, 10, 10, 610, 410, 1, QRect(10, 10, 600, 400)},
             Row{"minimised starts normal", 2, 10, 10, 610, 410, 1, QRect(10, 10, 600, 400)},
             Row{"maximised kept", 3, 10, 10, 610, 410, 3, QRect(10, 10, 600, 400)},
             Row{"far off screen", 1, 5000, -3000, 5600, -2600, 1, QRect(200, 0, 600, 400)},
             Row{"larger than the screen", 1, 0, 0, 3000, 3000, 1, QRect(0, 0, 705, 446)},
         }) {
        SCOPED_TRACE(r.name);
        TWindowSettings s;
        s.ShowCmd = r.showCmd;
        s.Left = r.left;
        s.Top = r.top;
        s.Right = r.right;
        s.Bottom = r.bottom;
        const TWindowSettings out = TMainForm::Sanitized(s, screen);
        EXPECT_EQ(out.ShowCmd, r.wantCmd);
        // Stored values are edges while QRect takes a size, hence the subtractions. For "far off
        // screen" the size stays 600 by 400, left 5000 becomes 800 - 600 = 200 and top -3000
        // becomes 0. The oversized window is cut to 705 by 446, less than the full screen.
        EXPECT_EQ(QRect(out.Left, out.Top, out.Right - out.Left, out.Bottom - out.Top), r.want);
    }
    // A window showing only its top 100 pixels is moved up until 160 show.
    EXPECT_EQ(TMainForm::KeptOnMonitor(QRect(100, 500, 400, 300), screen), QRect(100, 440, 400, 300));
    EXPECT_EQ(TMainForm::KeptOnMonitor(QRect(-50, -20, 400, 300), screen), QRect(0, 0, 400, 300));
    // Sideways the whole window must fit: 600 + 400 passes 800, so left becomes 400. Downwards a
    // 160 pixel strip is enough, which is why the first case above stops at 600 - 160 = 440.
    EXPECT_EQ(TMainForm::KeptOnMonitor(QRect(600, 0, 400, 300), screen), QRect(400, 0, 400, 300));
}

// The dragged node is the first argument and the target the second. SiteTreeDragOver just says
// whether a drop is allowed; SiteTreeEndDrag performs it and must refuse by itself as well.
TEST_F(MainFormTest, DraggingACategoryOntoItsOwnChildIsRefused) {
    auto form = Make();
    form->show();
    TSiteList& list = form->SiteList();
    TTreeNode* root = list.Tree().First();
    TTreeNode* business = root->FirstChild();
    TTreeNode* inner = list.AddCategoryNode(business, "Inner");
    EXPECT_FALSE(form->SiteTreeDragOver(business, inner));
    EXPECT_FALSE(form->SiteTreeDragOver(business, business));
    form->SiteTreeEndDrag(business, inner);
    // One message in total, so the two refusals while dragging over were silent and the drop alone
    // spoke.
    EXPECT_EQ(Messages(), std::vector<std::string>{"You can't make a node a child of itself"});
    EXPECT_EQ(inner->Parent(), business);
    EXPECT_EQ(business->Parent(), root);

    // A move elsewhere goes through, and the view follows.
    TTreeNode* kids = business->NextSibling()->NextSibling()->NextSibling()->NextSibling();
    // Four steps from "Business" reach the fifth default category. A change in the default order
    // stops the test here instead of giving confusing failures below.
    ASSERT_EQ(kids->Text(), "Kids");
    ASSERT_TRUE(form->SiteTreeDragOver(inner, kids));
    form->SiteTreeEndDrag(inner, kids);
    EXPECT_EQ(inner->Parent(), kids);
    // Fetched after the move, since a model index taken earlier need not be valid once the node
    // has another parent.
    const QModelIndex i = form->IndexOf(inner);
    EXPECT_EQ(form->Tree()->model()->data(i).toString(), "Inner");
    EXPECT_EQ(form->NodeOf(i.parent()), kids);
}

TEST_F(MainFormTest, TreeNamesAreCheckedAndSavedReadably) {
    auto form = Make();
    form->show();
    TSiteList& list = form->SiteList();
    TTreeNode* business = list.Tree().First()->FirstChild();
    EXPECT_FALSE(form->SiteTreeEdited(business, ""));
    // Paths in the site file join category names with backslashes, as in \Sites\, so a name must
    // not contain one.
    EXPECT_FALSE(form->SiteTreeEdited(business, "A\\B"));
    EXPECT_EQ(business->Text(), "Business");
    // Quotes, ampersand and angle brackets have a meaning in the markup of the site file; the name
    // has to come back unchanged after the save below.
    ASSERT_TRUE(form->SiteTreeEdited(business, "Say \"hi\" & <b>"));

    TSite* site = list.NewSite();
    site->SetName("Old");
    site->SetURL("http://127.0.0.1/");
    site->SetFolder(folder + "/site/");
    TTreeNode* node = list.AddSiteNode(business, site);
    // Renaming a site's node must change the site record and the node text together.
    ASSERT_TRUE(form->SiteTreeEdited(node, "New \"name\" <x>"));
    EXPECT_EQ(site->Name, "New \"name\" <x>");
    EXPECT_EQ(node->Text(), "New \"name\" <x>");

    // Add category through the tree menu's question.
    ui.AnswerInput(true, "Fresh");
    form->SelectNode(list.Tree().First());
    // The answer has to be queued before this call, which asks its question while it runs. The new
    // category goes under the selected node, here the root.
    form->AddCategoryClick();
    form->close();

    TSiteList back;
    // Set before loading, so a complaint about the file just saved fails the test.
    back.SetMessage([](const std::string& m) { ADD_FAILURE() << m; });
    back.LoadFromFile(Path("Sites.dat"));
    TTreeNode* root = back.Tree().First();
    ASSERT_TRUE(root);
    const std::vector<std::string> names = Children(root);
    EXPECT_NE(std::find(names.begin(), names.end(), "Say \"hi\" & <b>"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Fresh"), names.end());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetSite(0)->Name, "New \"name\" <x>");
}

TEST_F(MainFormTest, ListModesShowSitesAndTheFilesOnDisk) {
    auto form = Make();
    form->show();
    TSiteList& list = form->SiteList();
    TTreeNode* business = list.Tree().First()->FirstChild();
    TSite* site = list.NewSite();
    site->SetName("Shop");
    site->SetURL("http://127.0.0.1/");
    site->SetFolder(folder + "/shop/");
    TTreeNode* node = list.AddSiteNode(business, site);
    // A site deeper down is not listed under the root.
    form->SelectNode(list.Tree().First());
    EXPECT_EQ(form->List()->topLevelItemCount(), 0);

    form->SelectNode(business);
    ASSERT_EQ(form->ListMode(), TMainForm::lmSites);
    ASSERT_EQ(form->List()->topLevelItemCount(), 1);
    QTreeWidgetItem* row = form->List()->topLevelItem(0);
    EXPECT_EQ(row->text(0), "Shop");
    // Columns follow the order name, address, folder, action, last update. A new site shows
    // "Strip" and has no update time yet.
    EXPECT_EQ(row->text(3), "Strip");
    EXPECT_EQ(row->text(4), "Unknown");
    site->SetAction(TSiteAction::ContinueUpdate);
    // The row pointer is the one fetched before SetAction and nothing was selected again, so the
    // change must reach the existing row.
    EXPECT_EQ(row->text(3), "Continue");

    // Files mode: a deleted file gets no row; a program is not started.
    std::filesystem::create_directories(folder + "/shop/Vantrel");
    WriteFile(folder + "/shop/index.html", "<html></html>");
    WriteFile(folder + "/shop/tool.sh", "#!/bin/sh\n");
    // Sets the execute bit, so the script is runnable on disk and not merely named like one.
    std::filesystem::permissions(folder + "/shop/tool.sh", std::filesystem::perms::owner_all);
    {
        // The list must be saved before the site's node is selected. It names three files, but
        // gone.html is not on disk, so two rows are expected.
        TFileList files;
        for (const char* name : {"index.html", "gone.html", "tool.sh"})
            files.Add(std::string("http://127.0.0.1/") + name, folder + "/shop/" + name, 0, 0, 0, -1, 0);
        files.SaveToFile(folder + "/shop/Vantrel/FileList.cfg");
    }
    form->SelectNode(node);
    ASSERT_EQ(form->ListMode(), TMainForm::lmFiles);
    ASSERT_EQ(form->List()->topLevelItemCount(), 2);
    EXPECT_EQ(form->CurrentSite(), site);
    // Both rows are double-clicked: the page must reach the shell and the script must end in a
    // message, whichever row comes first.
    for (int i = 0; i < 2; ++i) form->ListDblClick(form->List()->topLevelItem(i));
    const auto shell = ui.CallsOf(UiCall::ShellExecute);
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].text, "file://" + folder + "/shop/index.html");
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"\"" + folder + "/shop/tool.sh\" is a program and is not opened"});
}

// Kept on purpose: the run is paused and booked before the site list is saved (not saved
// first, which would keep the action the site had when its run started), so a Strip cut off
// by closing stays resumable instead of starting over with its files thrown away.
TEST_F(MainFormTest, ClosingDuringARunBooksItResumableAndSavesAfterThePause) {
    testsupport::TestHttpServer server;
    // The start page loads at once and links b.html, whose reply stalls, so the run is still going
    // when the window closes.
    server.On("/", testsupport::HttpReply::Ok("<html><body><a href=\"b.html\">b</a></body></html>"));
    server.On("/b.html", testsupport::HttpReply::Stall());
    auto form = Make();
    form->show();
    TSiteList& list = form->SiteList();
    TSite* site = list.NewSite();
    site->SetName("Slow");
    site->SetURL(server.Url("/"));
    site->SetFolder(folder + "/slow/");
    list.AddSiteNode(list.Tree().First(), site);
    auto* run = new TDownloadForm();
    // Longer than the 10000 allowed below for the two requests, so the stalled worker does not
    // give up while the test waits.
    run->Download().WorkerTimeOutMs = 20000;
    site->SetActive(true);
    // From here the form owns the run and frees it on closing, so run must not be used after
    // close().
    form->AdoptDownload(run);
    run->Download().StartSite(site, TSiteAction::Strip);
    ASSERT_TRUE(server.WaitForRequests(2, 10000));
    ASSERT_TRUE(testsupport::WaitFor([&] { return run->Download().Running; }));

    form->close();
    // Checked straight after close() without pumping events: the pause has to be finished when
    // close() returns.
    EXPECT_EQ(form->RunningCount(), 0);
    EXPECT_EQ(site->Action, TSiteAction::ContinueStrip);
    EXPECT_EQ(site->Actions, 31);
    EXPECT_FALSE(site->Active);
    testsupport::Pump(200);  // a late finish event must find nothing to touch

    TSiteList back;
    back.LoadFromFile(Path("Sites.dat"));
    ASSERT_EQ(back.Count(), 1);
    // The file must hold the action booked by the pause. A list saved before it would still say
    // Strip.
    EXPECT_EQ(back.GetSite(0)->Action, TSiteAction::ContinueStrip);
    EXPECT_FALSE(back.GetSite(0)->RootFile.empty());
}

TEST_F(MainFormTest, ClosingHangsUpOnlyWithTheToggleAndFreesAfterTheWait) {
    for (bool toggle : {false, true}) {
        SCOPED_TRACE(toggle ? "toggle on" : "toggle off");
        // Order of declaration matters: the form uses ras and ras uses fake, and locals are
        // destroyed in reverse, so each outlives its user.
        testsupport::FakeRas fake;
        const std::intptr_t line = fake.AddOpenConnection("Office");
        plat::TRAS ras(&fake);
        ras.GetConnections();
        // Takes over the open "Office" line, so that closing has a connection to hang up or let
        // go.
        ASSERT_TRUE(ras.TakeOverConnection());
        Settings::ShowNews = Settings::ShowSpecial = false;
        TMainForm::TOptions o;
        o.Folder = folder;
        o.Ras = &ras;
        TMainForm form(o);
        form.show();
        form.SetDisconnectToggle(toggle);
        ASSERT_TRUE(form.News());
        // A run that is never started; closing pauses and frees it.
        QPointer<TDownloadForm> run = new TDownloadForm();
        form.AdoptDownload(run);
        // What the wait's message pumps may reach is still there when the line goes.
        bool aliveWhenClosed = false;
        // Called by the fake when the line closes. With the toggle off nothing is hung up, the
        // flag stays false, and so it is compared with toggle below.
        fake.OnClosed = [&](std::intptr_t) {
            aliveWhenClosed = run && form.News() && form.BrowserPageBrowser();
        };
        form.close();
        EXPECT_EQ(fake.HangUps(), toggle ? std::vector<std::intptr_t>{line} : std::vector<std::intptr_t>{});
        EXPECT_EQ(aliveWhenClosed, toggle);
        // Holds for both rows: with the toggle off the connection is let go without a hang-up.
        EXPECT_FALSE(ras.HasConnection());
        // The form is a local and still exists here, so news, run and browser must have been freed
        // by close() and not by the destructor.
        EXPECT_EQ(form.News(), nullptr);
        EXPECT_TRUE(run.isNull());
        EXPECT_EQ(form.BrowserPageBrowser(), nullptr);
    }
}

TEST_F(MainFormTest, ScheduleSwitchOnTheOwnCommandLineOnly) {
    auto form = Make();
    // Parameters passed this way mark the form as scheduled but must not make it automatic. The
    // extra word does not disturb the switch.
    form->HandleParameters(nullptr, {"-Schedule", "other"});
    EXPECT_TRUE(form->Scheduled());
    EXPECT_FALSE(form->Automatic());
    // The same switch in capitals, so its case must not matter. On the form's own command line it
    // does turn on automatic running.
    form->HandleOwnCommandLine({"-SCHEDULE"});
    EXPECT_TRUE(form->Automatic());
    EXPECT_TRUE(form->StartedBySchedule());
}

}  // namespace
