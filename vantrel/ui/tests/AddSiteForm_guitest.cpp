/*
 * Drives the add-site and site-info dialogs as a user would and checks what reaches the site, the
 * disk and the message boxes. Both dialogs are modal, so each test first hands WhileShown the
 * steps to take, and then opens the dialog with exec or EditSiteInfo, which returns once a step
 * has closed it. Answers to message boxes and folder pickers are queued in ScriptedUi before they
 * are needed, and its record of calls is read afterwards. SiteInfoDialog builds on the fixture of
 * AddSiteDialog and adds a site with a folder and a page on disk.
 */
#include "vantrel/ui/site/AddSiteForm.h"

#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/Site.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/site/SiteInfoForm.h"
#include "vantrel/ui/site/SitePresets.h"
#include "vantrel/ui/tests/DialogSteps.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using dialogsteps::WhileShown;

// The form works on the site through a pointer, so the tests read the results from the site
// itself. The list and the site are declared before the form and therefore outlive it.
class AddSiteDialog : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString() + "/Sites";
        fs::create_directories(root);
        // Settings are shared by the whole process, so they are reset before each test and again
        // in TearDown; DefaultRoot must be set after the reset.
        Settings::ResetForTests();
        Settings::DefaultRoot = root;
        form.Site = &site;
        form.SetSiteList(&list);
    }
    void TearDown() override { Settings::ResetForTests(); }
    QTemporaryDir dir;
    std::string root;
    TSiteList list;
    TSite site{1};
    TAddSite form;
    testsupport::ScriptedUi ui;
};

// "Se&lect" starts at the user's home; a typed folder that does not exist is made once
// the user agrees, and goes into the folder box.
TEST_F(AddSiteDialog, SelectStartsAtHomeAndMakesATypedFolderAfterAsking) {
    const std::string typed = root + "/brand/new";
    // Two answers are queued: the folder typed into the picker, then Yes to the question whether
    // to create it.
    ui.AnswerFolder(typed);
    ui.Answer(plat::mrYes);
    WhileShown(form, [&] { QTest::mouseClick(form.findChild<QPushButton*>("Select"), Qt::LeftButton); });
    form.exec();
    const auto pickers = ui.CallsOf(testsupport::UiCall::BrowseForFolder);
    ASSERT_EQ(pickers.size(), 1u);
    // The picker's recorded caption holds the folder it started at.
    EXPECT_EQ(pickers[0].caption, QDir::homePath().toStdString());
    const auto asked = ui.CallsOf(testsupport::UiCall::MessageDlg);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].helpContext, 10050);
    EXPECT_TRUE(fs::is_directory(typed));
    EXPECT_EQ(form.Folder->text().toStdString(), typed);
}

TEST_F(AddSiteDialog, NameAndFolderFollowTheAddressUntilTyped) {
    fs::create_directories(root + "/Name");
    // "Name" is taken on the disk and "Name(2)" only by another site's record, so a check of
    // either place alone would give a wrong folder.
    list.NewSite()->SetFolder(root + "/Name(2)");
    std::string name, folder, nameAfter, folderAfter;
    WhileShown(form, [&] {
        EXPECT_EQ(form.Folder->text().toStdString(), root + "/");
        form.URL->setText("https://www.name.tld/docs/");
        name = form.Name->text().toStdString();
        folder = form.Folder->text().toStdString();
        // From here the folder counts as typed: the next address may still change the name, but
        // not the folder.
        form.Folder->setText("/elsewhere/mine");
        form.URL->setText("http://other.org");
        nameAfter = form.Name->text().toStdString();
        folderAfter = form.Folder->text().toStdString();
        form.Name->setText("Typed");
        // The name was typed just before, so this address must leave it alone.
        form.URL->setText("http://third.net");
        EXPECT_EQ(form.Name->text(), "Typed");
    });
    form.exec();
    EXPECT_EQ(name, "Name");
    EXPECT_EQ(folder, root + "/Name(3)");  // one on the disk, one of another site
    EXPECT_EQ(nameAfter, "Other.org");
    EXPECT_EQ(folderAfter, "/elsewhere/mine");  // typed: left alone
}

TEST_F(AddSiteDialog, OkRefusesAnIllegalFolderButCancelAlwaysCloses) {
    bool stayed = false;
    WhileShown(form, [&] {
        form.Folder->setText("/x/bad|name");
        // Answers the message box that the OK click brings up; without it the script would have no
        // reply.
        ui.Answer(plat::mrOk);
        form.OK->click();
        // Read between the two clicks, since after Cancel the dialog is closed in any case.
        stayed = form.isVisible();
        form.Cancel->click();
    });
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    EXPECT_TRUE(stayed);
    // One box for two clicks: OK checked the folder, Cancel did not.
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg).size(), 1u);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg)[0].text,
              "The folder '/x/bad|name' contains characters which are not allowed in a folder name.");
}

TEST_F(AddSiteDialog, PresetsActOnTheSiteAndLoadQuietly) {
    // A depth of 3 fits no range preset, so the dialog must show the custom entry and must not
    // write a preset's depth back while loading.
    site.SetPrimaryDepth(3);
    form.LoadFromSite();
    EXPECT_EQ(form.RangeIndex(), arCustom);
    EXPECT_EQ(site.PrimaryDepth, 3);  // loading changed nothing
    form.SetRangeIndex(arSinglePage);
    EXPECT_EQ(site.PrimaryDepth, 1);
    // The general limit is 500 while the fast preset must leave 100 on the site, so the preset
    // does not simply copy the setting.
    Settings::LargeFile = 500;
    form.SetSpeedIndex(asFast);
    EXPECT_EQ(site.MaxFileSize, 100);
}

class SiteInfoDialog : public AddSiteDialog {
  protected:
    void SetUp() override {
        // The base set-up comes first, because it makes the root that the old folder lies in.
        AddSiteDialog::SetUp();
        oldFolder = root + "/Old";
        testfiles::writeAll(oldFolder + "/index.html", "page");
        site.SetFolder(oldFolder);
        site.SetURL("http://host.example/");
        // Starts as Update so that a switch to Strip can be seen; set last, so that the setters
        // above cannot alter it.
        site.SetAction(TSiteAction::Update);
    }
    TSiteInfo info;
    std::string oldFolder;
};

TEST_F(SiteInfoDialog, MovesTheCopyWhenAsked) {
    WhileShown(info, [&] {
        info.Folder->setText(QString::fromStdString(root + "/moved/New"));
        ui.Answer(plat::mrYes);
        info.OK->click();
    });
    ASSERT_TRUE(EditSiteInfo(info, site));
    EXPECT_EQ(site.Folder, root + "/moved/New");
    EXPECT_EQ(testfiles::Read(root + "/moved/New/index.html"), "page");
    // The old folder must be gone: the files are moved, not copied.
    EXPECT_FALSE(fs::exists(oldFolder));
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg)[0].text,
              "Do you want to move the stripped site to the new location?");
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg)[0].helpContext, 10040);
    EXPECT_EQ(site.Action, TSiteAction::Update);  // the address did not change
}

TEST_F(SiteInfoDialog, FailedMoveKeepsTheOldFolderAndWritesTheRest) {
    // The target folder already holds a file, which makes the move fail.
    testfiles::writeAll(root + "/Taken/file.txt", "x");
    WhileShown(info, [&] {
        info.Folder->setText(QString::fromStdString(root + "/Taken"));
        info.Name->setText("Renamed");
        // Yes answers the offer to move, Ok closes the error box that follows it.
        ui.Answer(plat::mrYes).Answer(plat::mrOk);
        info.OK->click();
    });
    // The edit still counts as accepted: only the folder falls back to the old one, and the new
    // name is kept.
    ASSERT_TRUE(EditSiteInfo(info, site));
    EXPECT_EQ(site.Folder, oldFolder);
    EXPECT_EQ(site.Name, "Renamed");
    EXPECT_EQ(testfiles::Read(oldFolder + "/index.html"), "page");
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg)[1].type, plat::mtError);
}

TEST_F(SiteInfoDialog, FolderComparedExactly) {
    // Another letter case is another folder here, so the move is offered.
    WhileShown(info, [&] {
        info.Folder->setText(QString::fromStdString(root + "/old"));
        // No declines only the move of the files; the site's folder is changed all the same.
        ui.Answer(plat::mrNo);
        info.OK->click();
    });
    ASSERT_TRUE(EditSiteInfo(info, site));
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageDlg).size(), 1u);
    EXPECT_EQ(site.Folder, root + "/old");  // not moved: the record follows the box
}

TEST_F(SiteInfoDialog, NewAddressMeansStripButNotForLetterCase) {
    WhileShown(info, [&] {
        // Differs from the stored address only in the letter case of the host, so the copy on disk
        // still belongs to it.
        info.URL->setText("http://HOST.example/");
        info.OK->click();
    });
    ASSERT_TRUE(EditSiteInfo(info, site));
    EXPECT_EQ(site.Action, TSiteAction::Update);
    // Opens the same dialog a second time on the same site, now with another host, which makes the
    // existing copy out of date.
    WhileShown(info, [&] {
        info.URL->setText("http://other.example/");
        info.OK->click();
    });
    ASSERT_TRUE(EditSiteInfo(info, site));
    EXPECT_EQ(site.Action, TSiteAction::Strip);
}

TEST_F(SiteInfoDialog, LimitsComeBackAsStored) {
    // Zero has no negative, so a limit that is switched off at zero is stored as a value of its
    // own, kLimitOffAtZero. The plain 0 in PrimaryDepth is a limit that is on.
    site.SetMaxFileSize(TSite::LimitOff(0));
    site.SetPrimaryDepth(0);
    site.SetServerDepth(TSite::LimitOff(0));
    site.SetOtherDepth(-4);
    WhileShown(info, [&] {
        EXPECT_FALSE(info.fFileSize->isChecked());
        EXPECT_TRUE(info.fPrimaryDepth->isChecked());
        EXPECT_TRUE(info.NotOthers->isChecked());
        // The box shows the size of the number without its sign: -4 appears as 4, and OK must turn
        // it back into -4.
        EXPECT_EQ(info.OtherDepth->value(), 4);
        info.OK->click();
    });
    ASSERT_TRUE(EditSiteInfo(info, site));
    // OK was clicked without touching a field, so each stored value must survive the way into the
    // dialog and back.
    EXPECT_EQ(site.MaxFileSize, TSite::kLimitOffAtZero);
    EXPECT_EQ(site.PrimaryDepth, 0);
    EXPECT_EQ(site.ServerDepth, TSite::kLimitOffAtZero);
    EXPECT_EQ(site.OtherDepth, -4);
}

TEST_F(SiteInfoDialog, CancelWritesNothing) {
    WhileShown(info, [&] {
        info.Name->setText("Changed");
        info.Cancel->click();
    });
    EXPECT_FALSE(EditSiteInfo(info, site));
    // The fixture gives the site no name, so an empty name means that the edit did not get
    // through.
    EXPECT_EQ(site.Name, "");
}

}  // namespace
