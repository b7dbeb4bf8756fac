/*
 * Runs the site wizard through its real widgets in its import, edit, add and multi-add modes and
 * checks what it shows, asks and writes back to the site. The entry calls such as EditSite return
 * when the dialog closes, so a test first hands its steps to WhileShown and then makes the call,
 * during which the steps run. What the steps see is often copied into locals and compared
 * afterwards. Message boxes are answered from a script that has to be filled before the click that
 * raises the box. The default root is global state, which the fixture resets before and after a
 * test.
 */
#include "vantrel/ui/site/SiteWizard.h"

#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/forms/FilterEditorForm.h"
#include "vantrel/ui/forms/SpinTime.h"
#include "vantrel/ui/tests/DialogSteps.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using dialogsteps::WhileShown;
using testsupport::UiCall;

// Every field of a site, one per line, so a changed one shows by name.
std::string Fields(const TSite& s) {
    std::ostringstream o;
    // The small enum and byte fields are cast to int, as a byte type would go into the stream as a
    // character. A field added to the site has to be added here too, or the before and after
    // comparisons can't notice a change to it.
    o << "Name=" << s.Name << "\nURL=" << s.URL << "\nFolder=" << s.Folder << "\nUserName=" << s.UserName
      << "\nPassword=" << s.Password << "\nAction=" << int(s.Action) << "\nFileTypes=" << int(s.FileTypes)
      << "\nMaxFileSize=" << s.MaxFileSize << "\nMinFileSize=" << s.MinFileSize
      << "\nPrimaryOnlySubs=" << s.PrimaryOnlySubs << "\nPrimaryDepth=" << s.PrimaryDepth
      << "\nServerDepth=" << s.ServerDepth << "\nOtherDepth=" << s.OtherDepth << "\nRootFile=" << s.RootFile
      << "\nActive=" << s.Active << "\nActions=" << int(s.Actions) << "\nLastUpdate=" << s.LastUpdate
      << "\nRefNo=" << s.RefNo << "\nDeleteOnUpdate=" << s.DeleteOnUpdate
      << "\nPausedState=" << int(s.PausedState) << "\nUpdEveryStart=" << s.UpdEveryStart
      << "\nUpdEveryFinish=" << s.UpdEveryFinish << "\nUpdDate=" << s.UpdDate << "\nSchTime=" << s.SchTime
      << "\nUpdEveryTime=" << s.UpdEveryTime << "\nUpdTime=" << s.UpdTime << "\nSchDate=" << s.SchDate
      << "\nSchDay=" << int(s.SchDay) << "\nUpdDays=" << s.UpdDays << "\nSchWhen=" << int(s.SchWhen)
      << "\nUpdWhen=" << int(s.UpdWhen) << "\nAdvancedOptions=" << s.AdvancedOptions
      << "\nQuickUpdate=" << s.QuickUpdate << "\nChangeExtensions=" << s.ChangeExtensions
      << "\nNoReParse=" << s.NoReParse << "\nGraphicServers=" << s.GraphicServers
      << "\nAdvancedFiltering=" << s.GetAdvancedFiltering() << "\nExpression=" << s.GetAdvancedExpression()
      << "\n";
    // The rules are written in list order, so a moved rule shows up as well as a changed one.
    for (int i = 0; i < s.Filters.Count(); ++i) o << "Rule=" << s.Filters.GetItem(i)->ElementText() << "\n";
    return o.str();
}

// A site with every field the wizard shows away from its default, the limits switched
// off at 0 and on at 0 among them.
void NonDefault(TSite& s, const std::string& folder) {
    s.SetName("Town paper");
    s.SetURL("http://town.example/news/");
    s.SetFolder(folder);
    s.SetUserName("reader");
    s.SetPassword("secret");
    s.SetAction(TSiteAction::Update);
    // Classes 1 and 4 together fit no type preset, so the wizard has to open with Custom chosen.
    s.SetFileTypes(1 | 4);
    // Negative means the limit is off with 250 remembered. The depths below mix both states: 3 and
    // 4 are on, -2 is off.
    s.SetMaxFileSize(-250);
    s.SetMinFileSize(5);
    s.SetPrimaryOnlySubs(false);
    s.SetGraphicServers(true);
    s.SetPrimaryDepth(3);
    s.SetServerDepth(-2);
    s.SetOtherDepth(4);
    s.SetRootFile(folder + "/index.html");
    s.SetLastUpdate(45000.5);
    s.SetSchWhen(2);
    s.SetSchDay(4);
    s.SetSchTime(600);
    s.SetUpdWhen(3);
    s.SetUpdDays(kTuesday | kSunday);
    s.SetUpdDate(9);
    s.SetUpdTime(TSite::LimitOff(0));  // "At this time:" off at 00:00
    s.SetUpdEveryTime(0);              // "Every" on at 0 minutes
    s.SetUpdEveryStart(500);
    // 1440 minutes is 24:00, the end of the day. The finish can hold it, while a start of 1440 is
    // among the out-of-range rows further down.
    s.SetUpdEveryFinish(1440);
    s.SetAdvancedOptions(true);
    s.SetQuickUpdate(false);
    s.SetChangeExtensions(false);
    s.SetDeleteOnUpdate(true);
    s.SetNoReParse(true);
    // The order of these three calls gives the rules the numbers 1 to 3 that the expression below
    // refers to.
    s.Filters.Add(fkInclude, ffExtension, fmEqual, "html");
    s.Filters.Add(fkExclude, ffPath, fmContains, "private");
    s.Filters.Add(fkRequired, ffSize, fmSmaller, "500");
    s.SetAdvancedFiltering(true);
    s.SetAdvancedExpression("1 and not 2 or 3");
}

class Wizard : public testing::Test {
  protected:
    // The reset comes first because it would also wipe the root set after it. The form is a member
    // and so exists before this runs; it has to pick up the default root later, when it is opened.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        base = dir.path().toStdString();
        root = base + "/Sites";
        fs::create_directories(root);
        Settings::ResetForTests();
        Settings::DefaultRoot = root;
        form.SetSiteList(&list);
    }
    void TearDown() override { Settings::ResetForTests(); }
    std::string Shown() const { return form.ShownPage(); }
    // Gives an empty string when no widget has the focus, so a comparison fails with a readable
    // text instead of using a null pointer.
    std::string FocusName() const {
        return form.focusWidget() ? form.focusWidget()->objectName().toStdString() : "";
    }

    QTemporaryDir dir;
    std::string base, root;
    // Members are destroyed in reverse order, so the form goes before the list whose address it
    // was given. Keep the list declared above it.
    TSiteList list;
    TSite site{7};
    TSiteWizardForm form;
    testsupport::ScriptedUi ui;
};

// --- modes ---------------------------------------------------------------------------------

struct ModeRow {
    const char* label;
    // Picks the entry call in Enter: 0 import, 1 edit, 2 add, and 3 several sites.
    int mode;
    const char* title;
    const char* pages;
    const char* captions;
    const char* exitQuestion;
};
// GoogleTest prints this text for a failing row; without it the report would show the raw bytes of
// the struct.
void PrintTo(const ModeRow& r, std::ostream* os) { *os << r.label; }
class WizardModes : public Wizard, public testing::WithParamInterface<ModeRow> {
  protected:
    bool Enter() {
        switch (GetParam().mode) {
        case 0: return form.ImportSite(site);
        case 1: return form.EditSite(site);
        case 2: return form.AddSite(site);
        default: {
            // The multi-add call takes these by reference to hand back its results. The dialog is
            // cancelled in this test, so they are dropped.
            uint8_t kind = 0;
            std::string file, folder;
            return form.AddMultipleSites(kind, file, folder, "\\Sites\\");
        }
        }
    }
};

TEST_P(WizardModes, PagesCaptionsAndCloseQuestion) {
    site.SetURL("http://www.name.tld/");
    site.SetName("Name");
    site.SetFolder(root + "/Name");
    QStringList captions;
    bool stayedOnNo = false;
    WhileShown(form, [&] {
        // Links with no page in this mode are hidden, so the visible captions must match the page
        // list one for one.
        for (QLabel* l : form.Links)
            if (l->isVisible()) captions << l->text();
        // The answers are used in the order given: the first Cancel gets No and the dialog must
        // stay open, the second gets Yes and closes it.
        ui.Answer(plat::mrNo).Answer(plat::mrYes);
        form.Cancel->click();
        stayedOnNo = form.isVisible();
        form.Cancel->click();
    });
    // The steps above run inside this call, so the captions and the asked questions are complete
    // only after it.
    EXPECT_FALSE(Enter());
    EXPECT_EQ(form.windowTitle(), GetParam().title);
    EXPECT_EQ(form.PageList.join(","), GetParam().pages);
    EXPECT_EQ(captions.join(","), GetParam().captions);
    EXPECT_TRUE(stayedOnNo);
    const auto asked = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, GetParam().exitQuestion);
    EXPECT_EQ(asked[0].type, plat::mtConfirmation);
}

// The captions are not the page names: the Name page appears as "Address" and Import as "Action".
// Edit has no StripNow page, and the question on closing changes with the mode.
INSTANTIATE_TEST_SUITE_P(Rows, WizardModes,
                         testing::Values(ModeRow{"Import", 0, "Import Site", "Import,Name,Range",
                                                 "Action,Address,Range", "Exit without importing?"},
                                         ModeRow{"Edit", 1, "Edit Site Properties", "Name,Range",
                                                 "Address,Range", "Exit without changing details?"},
                                         ModeRow{"Add", 2, "Add Site", "Name,Range,StripNow",
                                                 "Address,Range,Strip now?", "Exit without adding site?"},
                                         ModeRow{"MultiAdd", 3, "Add Multiple Sites",
                                                 "MultiAdd,Range,StripNow", "Type,Range,Strip now?",
                                                 "Exit without adding sites?"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Wizard, WalkingThePages) {
    site.SetURL("http://www.name.tld/");
    std::vector<std::string> shown;
    // These start with the opposite of the expected values, so the test also fails if the steps
    // did not run.
    bool backOnFirst = true, nextOnLast = true, backFromAdvanced = false;
    WhileShown(form, [&] {
        backOnFirst = form.Back->isEnabled();
        form.Next->click();
        shown.push_back(Shown());
        // RangeAdvanced is not in the list of pages; it is reached by a button on Range. Back must
        // therefore return to the page it was opened from, index 1, and not go one step down the
        // list.
        form.RangeAdvancedBtn->click();
        shown.push_back(Shown());
        form.Back->click();  // back to Range, not to Name
        shown.push_back(Shown());
        backFromAdvanced = form.CurrentPage == 1;
        // The link is a QLabel, which has no click() of its own, so the release event is built by
        // hand. sendEvent delivers it before returning, and the page can be read right after.
        QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.Links[2], &click);  // a click on the "Strip now?" link
        shown.push_back(Shown());
        nextOnLast = form.Next->isEnabled();
        // Switching to the advanced list changes which pages there are, but it must not move the
        // user off StripNow, hence the same name twice in the expected sequence.
        form.Advanced->setChecked(true);  // the current page stays
        shown.push_back(Shown());
        EXPECT_EQ(form.Links[3]->text(), "Options");
        form.LinkClick(3);  // the "Options" link opens the last page of the advanced list
        shown.push_back(Shown());
        form.Finish->click();
    });
    EXPECT_TRUE(form.AddSite(site));
    EXPECT_FALSE(backOnFirst);
    EXPECT_FALSE(nextOnLast);
    EXPECT_TRUE(backFromAdvanced);
    EXPECT_EQ(shown, (std::vector<std::string>{"Range", "RangeAdvanced", "Range", "StripNow", "StripNow",
                                               "Options"}));
    EXPECT_TRUE(site.AdvancedOptions);
    EXPECT_EQ(site.Name, "Name");
    EXPECT_EQ(site.Folder, root + "/Name");
    EXPECT_EQ(site.SchWhen, 0);  // "Yes, strip it now" in add mode
}

TEST_F(Wizard, PageNotFoundSaysSo) {
    // An unknown page raises a message box, so its answer must be waiting before the call. The
    // caller then gets a null pointer.
    ui.Answer(plat::mrOk);
    EXPECT_EQ(form.PageByName("Nowhere"), nullptr);
    EXPECT_EQ(ui.CallsOf(UiCall::MessageDlg)[0].text, "Page not found: Nowhere");
    EXPECT_NE(form.PageByName("Updating"), nullptr);
    EXPECT_EQ(form.PageHelpContext("Filters"), 1170);
}

// --- name and folder from the address -------------------------------------------------------

struct DeriveRow {
    const char* label;
    int mode;           // 0 import, 2 add
    bool root;          // DefaultRoot set
    const char* disk;   // a folder below the root made first ("" none)
    const char* other;  // another site's folder below the root ("" none)
    const char* url;
    const char* typedName;    // typed after the address ("" none)
    const char* typedFolder;  // typed after that ("" none)
    const char* url2;         // typed last ("" none)
    const char* name;
    const char* folder;  // below the root when root is set
    bool nameEdited, folderEdited;
};
void PrintTo(const DeriveRow& r, std::ostream* os) { *os << r.label; }
class Derivation : public Wizard, public testing::WithParamInterface<DeriveRow> {};

// Fills the fields in the order a user would and records what the wizard derives after the last
// change.
TEST_P(Derivation, NameAndFolder) {
    const DeriveRow& r = GetParam();
    // Has to happen before the dialog opens, because the folder is derived while it is shown.
    if (!r.root) Settings::DefaultRoot.clear();
    if (*r.disk) fs::create_directories(root + "/" + r.disk);
    if (*r.other) list.NewSite()->SetFolder(root + "/" + r.other);
    std::string name, folder;
    bool nameEdited = false, folderEdited = false;
    WhileShown(form, [&] {
        // setText emits textChanged just as typing does, so the wizard takes these values as the
        // user's. The order matters: a name or folder set before the address would be a different
        // case.
        form.URL->setText(r.url);
        if (*r.typedName) form.Name->setText(r.typedName);
        if (*r.typedFolder) form.Folder->setText(r.typedFolder);
        if (*r.url2) form.URL->setText(r.url2);
        name = form.Name->text().toStdString();
        folder = form.Folder->text().toStdString();
        // The two flags tell whether the user has taken over a field. From then on a new address
        // leaves that field alone.
        nameEdited = form.NameEdited;
        folderEdited = form.FolderEdited;
    });
    if (r.mode == 0)
        form.ImportSite(site);
    else
        form.AddSite(site);
    EXPECT_EQ(name, r.name);
    // The condition groups as (typed folder or no root). In those cases the row holds the whole
    // expected text; otherwise it is a name below the root.
    const std::string expected = *r.typedFolder || !r.root ? r.folder : root + "/" + r.folder;
    EXPECT_EQ(folder, expected);
    EXPECT_EQ(nameEdited, r.nameEdited);
    EXPECT_EQ(folderEdited, r.folderEdited);
}

// Disk and list are checked together: with Name on the disk and Name(2) held by another site, the
// result is Name(3). A typed name "Mine" survives the second address and the folder goes on
// following it. A typed folder stays, while the name still changes to "Other".
INSTANTIATE_TEST_SUITE_P(
    Rows, Derivation,
    testing::Values(DeriveRow{"WwwDropped", 2, true, "", "", "http://www.name.tld/", "", "", "", "Name",
                              "Name", false, false},
                    DeriveRow{"FolderOnDiskGetsTwo", 2, true, "Name", "", "http://www.name.tld/", "", "", "",
                              "Name", "Name(2)", false, false},
                    DeriveRow{"FolderOfAnotherSiteGetsTwo", 2, true, "", "Name", "http://www.name.tld/", "",
                              "", "", "Name", "Name(2)", false, false},
                    DeriveRow{"BothTakenGetsThree", 2, true, "Name", "Name(2)", "http://www.name.tld/", "",
                              "", "", "Name", "Name(3)", false, false},
                    DeriveRow{"EscapedThenMadeUnique", 2, true, "ab$3Ac", "", "http://x/", "ab:c", "", "",
                              "ab:c", "ab$3Ac(2)", true, false},
                    DeriveRow{"EmptyRootBareName", 2, false, "", "", "http://www.name.tld/", "", "", "",
                              "Name", "Name", false, false},
                    DeriveRow{"ImportNotMadeUnique", 0, true, "Name", "", "http://www.name.tld/", "", "", "",
                              "Name", "Name", false, false},
                    DeriveRow{"TypedNameStaysAndFolderFollowsIt", 2, true, "", "", "http://www.name.tld/",
                              "Mine", "", "http://www.other.tld/", "Mine", "Mine", true, false},
                    DeriveRow{"TypedFolderStays", 2, true, "", "", "http://www.name.tld/", "",
                              "/somewhere/else", "http://www.other.tld/", "Other", "/somewhere/else", false,
                              true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Wizard, EditModeKeepsTheNameAndTheFolder) {
    NonDefault(site, root + "/town");
    WhileShown(form, [&] {
        // In edit mode the folder can't be changed in this form: the field is disabled and its
        // Select button hidden.
        EXPECT_FALSE(form.Folder->isEnabled());
        EXPECT_TRUE(form.Select->isHidden());
        // In add mode this would derive a new name and folder. Here both must stay, and the new
        // address alone reaches the site.
        form.URL->setText("http://www.elsewhere.tld/");
        EXPECT_EQ(form.Name->text(), "Town paper");
        EXPECT_EQ(form.Folder->text().toStdString(), root + "/town");
        form.Finish->click();
    });
    EXPECT_TRUE(form.EditSite(site));
    EXPECT_EQ(site.URL, "http://www.elsewhere.tld/");
    EXPECT_EQ(site.Name, "Town paper");
}

// --- Finish with a fault on the Name page ------------------------------------------------------

struct NameFaultRow {
    const char* label;
    const char* url;
    const char* name;
    const char* folder;
    const char* message;
    const char* focus;
};
void PrintTo(const NameFaultRow& r, std::ostream* os) { *os << r.label; }
class NamePageFaults : public Wizard, public testing::WithParamInterface<NameFaultRow> {};

TEST_P(NamePageFaults, FinishBringsTheUserBack) {
    const NameFaultRow& r = GetParam();
    site.SetURL("http://www.name.tld/");
    std::string page, focus;
    int current = -1;
    bool open = false;
    WhileShown(form, [&] {
        // Leaving the Name page while it is good lets the fault arise when another page is
        // showing, so Finish has to find it and switch back.
        form.Next->click();  // on to Range with a good Name page
        // An ASSERT inside the lambda leaves the lambda and not the test, so the checks after
        // AddSite still run.
        ASSERT_EQ(Shown(), "Range");
        // The address goes in first because a change to it can derive the name and the folder
        // again. The row's own values for those two then overwrite whatever was derived.
        form.URL->setText(r.url);
        form.Name->setText(r.name);
        form.Folder->setText(r.folder);
        ui.Answer(plat::mrOk);
        form.Finish->click();
        page = Shown();
        current = form.CurrentPage;
        // The focus is read while the dialog is still open. It tells whether the user was put into
        // the field at fault and not merely onto the page.
        focus = FocusName();
        open = form.isVisible();
    });
    EXPECT_FALSE(form.AddSite(site));
    EXPECT_TRUE(open);
    EXPECT_EQ(page, "Name");
    EXPECT_EQ(current, 0);
    EXPECT_EQ(focus, r.focus);
    const auto asked = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, r.message);
    EXPECT_EQ(asked[0].type, plat::mtInformation);
    EXPECT_EQ(asked[0].buttons, plat::TMsgDlgButtons(plat::mbOK));
}

// The last row has two faults, an empty name and an illegal folder. The name is reported, which
// fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(Rows, NamePageFaults,
                         testing::Values(NameFaultRow{"EmptyAddress", "", "Name", "/sites/Name",
                                                      "You must enter a web address for the site", "URL"},
                                         NameFaultRow{"EmptyName", "http://a/", "", "/sites/Name",
                                                      "You must enter a name for the site", "Name"},
                                         NameFaultRow{"IllegalFolder", "http://a/", "Name", "/sites/a|b",
                                                      "The folder name contains illegal characters",
                                                      "Folder"},
                                         NameFaultRow{"EmptyFolder", "http://a/", "Name", "",
                                                      "You must enter a folder for the site", "Folder"},
                                         NameFaultRow{"NameBeforeFolder", "http://a/", "", "/sites/a|b",
                                                      "You must enter a name for the site", "Name"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Wizard, HiddenPagesValidateTheirOwnWay) {
    WhileShown(form, [&] {
        form.AdvancedFilter->setChecked(true);
        // The expression is unfinished and also names rule 1 while there are no rules. The
        // undeclared rule is what gets reported.
        form.AdvancedExpression->setText("1 and");
        ui.Answer(plat::mrOk);
        EXPECT_FALSE(form.ValidatePage("Filters"));
        form.AdvancedExpression->setText("");
        form.AdvancedFilter->setChecked(false);
        EXPECT_TRUE(form.ValidatePage("Filters"));

        form.SchedTime->SetValue(600);  // a time but no day
        // No sends the user back, so the page does not pass. The second call has no answer
        // prepared, because the question must not come again for that page.
        ui.Answer(plat::mrNo);
        EXPECT_FALSE(form.ValidatePage("Scheduling"));
        EXPECT_TRUE(form.ValidatePage("Scheduling"));  // asked once
        // Setting a start time switches on the "every" choice by itself. That is again a time
        // without a day, and the Updating page asks its own question once more.
        form.UpdBetweenStart->SetValue(600);
        EXPECT_TRUE(form.UpdEvery->isChecked());
        ui.Answer(plat::mrYes);
        EXPECT_TRUE(form.ValidatePage("Updating"));
    });
    form.AddSite(site);
    const auto asked = ui.CallsOf(UiCall::MessageDlg);
    // One box for the expression, one for Scheduling and one for Updating. A fourth would mean
    // that the question about the day was repeated.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].text, "Error in expression: Undeclared filter: \"1\"");  // no rules yet
    EXPECT_EQ(asked[0].type, plat::mtError);
    EXPECT_EQ(asked[1].text, "You have set a time but not a day.  Click Yes to proceed, No to go back");
    EXPECT_EQ(asked[1].buttons, plat::TMsgDlgButtons({plat::mbYes, plat::mbNo}));
    EXPECT_EQ(asked[2].text, asked[1].text);
}

// --- editing a site ----------------------------------------------------------------------------

TEST_F(Wizard, EditThenOkLeavesTheRecordAsItWas) {
    NonDefault(site, root + "/town");
    // Taken before the dialog opens, this text is what the site must still give after OK.
    const std::string before = Fields(site);
    bool atTime = true, every = false, onDate = false, schedOnDay = false, custom = false;
    WhileShown(form, [&] {
        // The choices are read from the widgets as well, because the site could come back
        // unchanged from a form that had shown the wrong state.
        atTime = form.UpdAtTime->isChecked();
        every = form.UpdEvery->isChecked();
        onDate = form.UpdOnDate->isChecked();
        schedOnDay = form.SchedOnDay->isChecked();
        custom = form.RangeCustom->isChecked() && form.TypeCustom->isChecked();
        form.Finish->click();
    });
    EXPECT_TRUE(form.EditSite(site));
    EXPECT_EQ(Fields(site), before);
    // Looking at a site and pressing OK must not mark its files as changed.
    EXPECT_FALSE(form.FilesChanged);
    EXPECT_FALSE(atTime);  // off at 00:00 stays off
    EXPECT_TRUE(every);    // on at 0 minutes stays on
    EXPECT_TRUE(onDate);
    EXPECT_TRUE(schedOnDay);
    EXPECT_TRUE(custom);
}

// Values the editors could not take (from the site file, or from the site-information
// dialog) are not changed by looking at them: OK writes back what was stored.
struct OutOfRangeRow {
    const char* label;
    // Called on a site that NonDefault has already filled, so a row has to set just the values it
    // is about.
    std::function<void(TSite&)> set;
};
void PrintTo(const OutOfRangeRow& r, std::ostream* os) { *os << r.label; }
class OutOfRange : public Wizard, public testing::WithParamInterface<OutOfRangeRow> {};

TEST_P(OutOfRange, EditThenOkLeavesTheRecordAsItWas) {
    NonDefault(site, root + "/town");
    GetParam().set(site);
    const std::string before = Fields(site);
    // QTest sends press and release events through the widget, which calling click() would skip.
    WhileShown(form, [&] { QTest::mouseClick(form.Finish, Qt::LeftButton); });
    EXPECT_TRUE(form.EditSite(site));
    // Each stored number must come back with its sign. A spin box that pulled 5000 into its own
    // range would show up here as a changed PrimaryDepth line.
    EXPECT_EQ(Fields(site), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, OutOfRange,
                         testing::Values(OutOfRangeRow{"DepthsAboveTheMaximum",
                                                       [](TSite& s) {
                                                           // Both states are covered: 5000 and 1001 are limits
                                                           // switched on, -2000 is one switched off with its
                                                           // number kept.
                                                           s.SetPrimaryDepth(5000);
                                                           s.SetServerDepth(-2000);
                                                           s.SetOtherDepth(1001);
                                                       }},
                                         OutOfRangeRow{"SizesAboveTheMaximum",
                                                       [](TSite& s) {
                                                           s.SetMaxFileSize(2000000);
                                                           s.SetMinFileSize(-1000001);
                                                       }},
                                         OutOfRangeRow{"SizesAndDepthsBelowTheMinimum",
                                                       [](TSite& s) {
                                                           s.SetMaxFileSize(0);
                                                           // Zero is tried in both states, on for the largest
                                                           // size and off for the smallest. They are stored as
                                                           // different values and must not be mixed up.
                                                           s.SetMinFileSize(TSite::LimitOff(0));
                                                           s.SetPrimaryDepth(0);
                                                       }},
                                         OutOfRangeRow{"IntervalAboveTheMaximumOnAHiddenPage",
                                                       [](TSite& s) {
                                                           s.SetUpdTime(480);
                                                           // An interval of 480 minutes that is switched off.
                                                           // The Updating page is not opened in this test, so
                                                           // its editors must not write back a value of their
                                                           // own.
                                                           s.SetUpdEveryTime(-480);
                                                       }},
                                         OutOfRangeRow{"TimesAboveTheirMaximum",
                                                       [](TSite& s) {
                                                           s.SetSchTime(1500);
                                                           s.SetUpdTime(-1600);
                                                           // For the start 1440 is already too late, although
                                                           // the same number is a usable finish.
                                                           s.SetUpdEveryStart(1440);
                                                           s.SetUpdEveryFinish(2000);
                                                       }},
                                         OutOfRangeRow{"TimesBelowTheirMinimum",
                                                       [](TSite& s) {
                                                           s.SetSchTime(-30);
                                                           s.SetUpdEveryStart(-75);
                                                       }}),
                         [](const auto& info) { return std::string(info.param.label); });

// The fixed "http://" stands before an address typed without a scheme only.
TEST_F(Wizard, FixedSchemeOnlyBesideAnAddressWithoutOne) {
    NonDefault(site, root + "/town");
    bool shownForStored = true, shownForTyped = false, shownForScheme = true;
    WhileShown(form, [&] {
        // The label is found by its object name, so renaming it in the form makes the ASSERT below
        // fail.
        auto* scheme = form.findChild<QLabel*>("Scheme");
        ASSERT_NE(scheme, nullptr);
        shownForStored = scheme->isVisible();
        form.URL->setFocus();
        // With the whole text selected, the first key typed replaces the stored address.
        form.URL->selectAll();
        QTest::keyClicks(form.URL, "www.plain.tld/");
        shownForTyped = scheme->isVisible();
        QTest::keyClick(form.URL, Qt::Key_Home);
        QTest::keyClicks(form.URL, "https://");
        shownForScheme = scheme->isVisible();
        QTest::mouseClick(form.Finish, Qt::LeftButton);
    });
    EXPECT_TRUE(form.EditSite(site));
    EXPECT_FALSE(shownForStored) << "http://town.example/news/ names its scheme";
    EXPECT_TRUE(shownForTyped);
    EXPECT_FALSE(shownForScheme);
    EXPECT_EQ(site.URL, "https://www.plain.tld/");
}

TEST_F(Wizard, EditThenCancelKeepsEverythingAlsoTheRules) {
    NonDefault(site, root + "/town");
    const std::string before = Fields(site);
    WhileShown(form, [&] {
        // The changes are spread over several pages: address, login, range, types, rules and
        // updating. Anything written to the site before OK would show in the comparison below.
        form.URL->setText("http://changed.example/");
        form.Password->setText("other");
        form.RangeSingle->setChecked(true);
        form.TypeText->setChecked(true);
        form.FilterList->setCurrentRow(1);
        form.DeleteFilterClick();
        // After the delete two rules are left, so row 1 is now the one that was third.
        form.FilterList->setCurrentRow(1);
        form.MoveUpClick();
        form.AdvancedFilter->setChecked(false);
        form.UpdDays->setChecked(true);
        ui.Answer(plat::mrYes);
        form.Cancel->click();
    });
    EXPECT_FALSE(form.EditSite(site));
    EXPECT_EQ(Fields(site), before);
    EXPECT_EQ(ui.CallsOf(UiCall::MessageDlg)[0].text, "Exit without changing details?");
}

TEST_F(Wizard, FilterRowsFollowDeletesAndMoves) {
    NonDefault(site, root + "/town");
    std::vector<std::string> expressions, rows;
    WhileShown(form, [&] {
        // Rows count from 0 and the expression from 1, so this deletes rule 2. "1 and not 2 or 3"
        // becomes "1 and not [deleted] or 2".
        form.FilterList->setCurrentRow(1);
        form.DeleteFilterClick();
        expressions.push_back(form.AdvancedExpression->text().toStdString());
        form.FilterList->setCurrentRow(1);
        // Moving the second rule up swaps 1 and 2 in the expression and leaves the "[deleted]"
        // mark where it was.
        form.MoveUpClick();
        expressions.push_back(form.AdvancedExpression->text().toStdString());
        for (int i = 0; i < form.FilterList->count(); ++i)
            rows.push_back(form.FilterList->item(i)->text().toStdString());
        // The selection goes along with the moved rule. It now stands at the top, so MoveUp must
        // be switched off.
        EXPECT_EQ(form.FilterList->currentRow(), 0);
        EXPECT_FALSE(form.MoveUp->isEnabled());
        form.Finish->click();
    });
    ASSERT_TRUE(form.EditSite(site));
    EXPECT_EQ(expressions,
              (std::vector<std::string>{"1 and not [deleted] or 2", "2 and not [deleted] or 1"}));
    EXPECT_EQ(rows, (std::vector<std::string>{"1) When size is smaller then 500Kb",
                                              "2) When extension equals \"html\""}));
    ASSERT_EQ(site.Filters.Count(), 2);  // the deleted rule is gone from the site
    EXPECT_EQ(site.Filters.GetItem(0)->Field, ffSize);
    // After Finish the rules that were moved count as saved again, so no editing mark is left on
    // the site.
    EXPECT_EQ(site.Filters.GetItem(0)->EditState, esSaved);
    EXPECT_EQ(site.GetAdvancedExpression(), "2 and not [deleted] or 1");
    // Unlike a plain OK, changing the rules must report that the files are affected.
    EXPECT_TRUE(form.FilesChanged);
}

// Answers the filter editor the wizard opens next: the value typed, then OK.
void AnswerEditor(TSiteWizardForm& form, const char* value) {
    // The editor blocks the call that opens it, so this has to be queued before that call; the
    // timer then fires in the editor's own event loop. The lambda keeps the bare pointer, so value
    // must outlive it, as a string literal does.
    QTimer::singleShot(0, &form, [&form, value] {
        auto* editor = form.findChild<TFilterEditorForm*>("FilterEditorForm");
        ASSERT_NE(editor, nullptr);
        editor->Value->setText(value);
        editor->OK->click();
    });
}

TEST_F(Wizard, NewAndEditedRulesGoThroughTheEditor) {
    NonDefault(site, root + "/town");
    std::vector<std::string> rows;
    WhileShown(form, [&] {
        // Must stand before AddFilterClick, which does not return until the editor has been
        // answered. The same holds for the edit below.
        AnswerEditor(form, "news");
        form.AddFilterClick();
        form.FilterList->setCurrentRow(0);
        AnswerEditor(form, "htm");
        form.EditFilterClick();
        for (int i = 0; i < form.FilterList->count(); ++i)
            rows.push_back(form.FilterList->item(i)->text().toStdString());
        form.Finish->click();
    });
    ASSERT_TRUE(form.EditSite(site));
    // Only the value was typed for the new rule, so "entire path equals" shows the field and the
    // comparison the editor starts with.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "1) When extension equals \"htm\"", "2) Exclude when path contains \"private\"",
                        "3) When size is smaller then 500Kb", "4) When entire path equals \"news\""}));
    ASSERT_EQ(site.Filters.Count(), 4);  // the edited rule replaced in place, the new one last
    EXPECT_EQ(site.Filters.GetItem(0)->Value, "htm");
    EXPECT_EQ(site.Filters.GetItem(3)->Value, "news");
}

TEST_F(Wizard, LimitsSwitchedOffAtZeroStayOffThroughTheWizard) {
    NonDefault(site, root + "/town");
    site.SetPrimaryDepth(0);  // on at 0, below the editor's range
    site.SetOtherDepth(TSite::LimitOff(0));
    site.SetMaxFileSize(0);
    WhileShown(form, [&] {
        // On at 0 must show as a ticked box with 0 in the editor, not as a limit that is off.
        EXPECT_TRUE(form.fPrimaryDepth->isChecked());
        EXPECT_EQ(form.PrimaryDepth->value(), 0);
        EXPECT_TRUE(form.OtherAll->isChecked());
        form.Finish->click();
    });
    ASSERT_TRUE(form.EditSite(site));
    EXPECT_EQ(site.PrimaryDepth, 0);
    // Off at 0 has a stored value of its own, because negating 0 could not tell it from a limit
    // that is on.
    EXPECT_EQ(site.OtherDepth, TSite::kLimitOffAtZero);
    EXPECT_EQ(site.MaxFileSize, 0);
    EXPECT_EQ(site.UpdTime, TSite::kLimitOffAtZero);
}

TEST_F(Wizard, ListIndexesFromTheFileAreChecked) {
    NonDefault(site, root + "/town");
    // 200 is far past the end of the day list, and the date of 0 below has no entry in its list
    // either.
    site.SetSchDay(200);
    site.SetUpdDate(0);
    int day = -1, date = -1;
    WhileShown(form, [&] {
        // A combo box gives -1 when nothing is selected.
        day = form.SchedDay->currentIndex();
        date = form.UpdDate->currentIndex();
        form.Finish->click();
    });
    ASSERT_TRUE(form.EditSite(site));
    // Outside their lists: no choice shown, and the stored values stay.
    EXPECT_EQ(day, -1);
    EXPECT_EQ(date, -1);
    EXPECT_EQ(site.SchDay, 200);
    EXPECT_EQ(site.UpdDate, 0);
}

// --- presets and couplings -----------------------------------------------------------------------

TEST_F(Wizard, TypePresetsFollowTheAdvancedBoxes) {
    std::vector<std::string> chosen;
    // Reads the radio buttons back as one word. Custom is what remains when none of the three
    // presets is checked.
    auto preset = [&] {
        return form.TypeAll->isChecked()       ? "All"
               : form.TypeNoLarge->isChecked() ? "NoLarge"
               : form.TypeText->isChecked()    ? "Text"
                                               : "Custom";
    };
    WhileShown(form, [&] {
        form.TypeNoLarge->setChecked(true);
        chosen.push_back(preset());
        EXPECT_TRUE(form.fFileSize->isChecked());
        // No preset includes a lower size limit, so the choice turns to Custom. Clearing the box
        // restores the exact controls of NoLarge, and the preset must come back by itself.
        form.SmallerThan->setChecked(true);
        chosen.push_back(preset());
        form.SmallerThan->setChecked(false);
        chosen.push_back(preset());
        form.TypeText->setChecked(true);
        EXPECT_FALSE(form.Graphics->isChecked());
        form.RangeSingle->setChecked(true);
        EXPECT_TRUE(form.fPrimaryDepth->isChecked());
        EXPECT_TRUE(form.PrimaryDepth->isEnabled());
        // The single page preset has just set a limited depth of 1. With 2 the controls no longer
        // fit it, so the range must turn to Custom.
        form.PrimaryDepth->setValue(2);
        EXPECT_TRUE(form.RangeCustom->isChecked());
    });
    form.AddSite(site);
    EXPECT_EQ(chosen, (std::vector<std::string>{"NoLarge", "Custom", "NoLarge"}));
}

TEST_F(Wizard, DropDownListsAnswerTheUserOnly) {
    bool afterSet = true, afterUser = false, dateAfterSet = true, dateAfterUser = false;
    WhileShown(form, [&] {
        // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user.
        // Filling the form from a site therefore must not check "on day".
        form.SchedDay->setCurrentIndex(3);
        afterSet = form.SchedOnDay->isChecked();
        // Emitting the signal by hand stands in for the user picking the entry, and this time the
        // radio button must follow.
        emit form.SchedDay->activated(3);
        afterUser = form.SchedOnDay->isChecked();
        form.UpdDate->setCurrentIndex(4);
        dateAfterSet = form.UpdOnDate->isChecked();
        emit form.UpdDate->activated(4);
        dateAfterUser = form.UpdOnDate->isChecked();
        EXPECT_TRUE(form.StripNo->isChecked());  // the day chosen means strip later
    });
    form.AddSite(site);
    EXPECT_FALSE(afterSet);
    EXPECT_TRUE(afterUser);
    EXPECT_FALSE(dateAfterSet);
    EXPECT_TRUE(dateAfterUser);
}

// --- adding several sites --------------------------------------------------------------------------

TEST_F(Wizard, MultiAddNeedsAnExistingSourceFile) {
    const std::string file = base + "/links.html";
    // The wizard has to find the file, not read it, so any content will do here.
    testfiles::writeAll(file, "<a href=x>");
    std::string focus;
    WhileShown(form, [&] {
        EXPECT_TRUE(form.AddHTMLfile->isChecked());
        EXPECT_FALSE(form.TextFileName->isEnabled());
        // With no file name Next must stay on the page, and the message shows the empty name
        // between its quotes.
        form.HTMLFileName->clear();
        ui.Answer(plat::mrOk);
        form.Next->click();
        focus = FocusName();
        EXPECT_EQ(Shown(), "MultiAdd");
        form.HTMLFileName->setText(QString::fromStdString(file));
        form.Next->click();
        EXPECT_EQ(Shown(), "Range");
        form.Finish->click();
    });
    // 9 and "/ignored" are values the call must overwrite, so leftovers from the caller can't pass
    // for results.
    uint8_t kind = 9;
    std::string fileName, folder = "/ignored";
    ASSERT_TRUE(form.AddMultipleSites(kind, fileName, folder, "\\Sites\\"));
    EXPECT_EQ(ui.CallsOf(UiCall::MessageDlg)[0].text, "File doesn't exist ''");
    EXPECT_EQ(ui.CallsOf(UiCall::MessageDlg)[0].type, plat::mtError);
    EXPECT_EQ(focus, "AddHTMLfile");
    // 3 is what comes back when the HTML file choice is the one checked.
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(fileName, file);
    EXPECT_EQ(folder, root);  // the default root replaces the argument
    // The wizard still holds its settings for the importer.
    TSite added(3);
    // The dialog is closed by now, yet its settings can still be written to a new site. The name
    // must stay the importer's own, as the wizard's name field does not apply to many sites.
    added.SetName("Kept");
    form.SaveToSiteForMultiAdd(added);
    EXPECT_EQ(added.Name, "Kept");
    EXPECT_EQ(added.SchWhen, 1);  // "Only when I press the Go button"
}

}  // namespace
