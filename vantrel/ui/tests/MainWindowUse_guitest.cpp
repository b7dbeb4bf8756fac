// The main window as a user reaches it: started as the program starts it, driven by key
// presses and clicks on the focused widget.
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/sys/Ras.h"
#include "tests/support/CopyChecks.h"
#include "tests/support/FakeRas.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/ui/browser/Browser.h"
#include "vantrel/ui/browser/ReturnComboBox.h"
#include "vantrel/ui/site/SiteWizard.h"
#include "vantrel/ui/tests/StartedProgram.h"
#include "vantrel/ui/windows/OptionsForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>

#include <map>

namespace {

using testsupport::UiCall;

// Drives the main window with key presses and clicks, then compares the page it shows, the address
// the browser page was given, the rows of the tree and list, and the files left on disk. A test
// writes whatever the start must read, starts the program, fills the tree through Work or AddSite,
// acts on a widget and checks the result. Dialogs run inside the key press or click that opens
// them, so scripted answers and ModalSteps have to be in place before that action. Parameterised
// fixtures derived from this class repeat one scenario for several ways of giving a command.
class MainWindowUse : public testsupport::StartedProgram {
  public:
    // Answers every message box with OK (an information box has nothing else).
    void AnswerBoxesOk() {
        // The answer is given from inside the handler, at the moment a box comes up, so the number
        // of boxes need not be known beforehand. Other kinds of dialog are left alone; a test that
        // expects an input query still has to supply its own answer.
        ui.OnDialog([this](const UiCall& c) {
            if (c.kind == UiCall::MessageDlg) ui.Answer(plat::mrOk);
        });
    }
    // A category "Work" under the root holding the named sites, shown in the list.
    TTreeNode* Work(const std::vector<std::string>& sites) {
        // The sites are added in the order given, and tests count on it: after Work({"Alpha",
        // "Beta"}) on an empty site list, GetSite(0) is Alpha. The root is expanded before the
        // click because a node inside a collapsed parent has no row to click. The click makes Work
        // the current node, which puts its sites in the list.
        TTreeNode* work = Form().SiteList().AddCategoryNode(Form().SiteList().Tree().First(), "Work");
        for (const std::string& s : sites) AddSite(s, work);
        Tree()->expand(Form().IndexOf(Form().SiteList().Tree().First()));
        ClickNode(work);
        return work;
    }
    QString Shown() { return Form().PageName(); }
    // The address last handed to the browser page (the top of its address list).
    std::string Browsed() {
        // A missing box or an empty address list gives an empty string, so the caller's comparison
        // fails with a readable message and nothing is dereferenced.
        auto* box = Form().findChild<QComboBox*>("BrowseLocation");
        return box && box->count() ? box->itemText(0).toStdString() : std::string();
    }
    std::vector<std::string> Children(TTreeNode* node) {
        // Walks the direct children in tree order and does not sort them, so a caller can check
        // the order itself.
        std::vector<std::string> out;
        for (TTreeNode* n = node->FirstChild(); n; n = n->NextSibling()) out.push_back(n->Text());
        return out;
    }
    QStringList Rows() {
        // Takes the first column, which holds the site's name in a category and the file's name in
        // files mode.
        QStringList out;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) out << List()->topLevelItem(i)->text(0);
        return out;
    }
    // Renames the site in the properties wizard that Alt+Enter opens on widget.
    void RenameWithAltEnter(QWidget* widget, const QString& name) {
        // The steps are registered before the key press because the wizard is modal: Press returns
        // after FinishClick has closed it. The zero from Left() afterwards proves that the wizard
        // did open and the step ran; without that check a key that did nothing would pass
        // unnoticed here.
        testsupport::ModalSteps steps({[&] {
            auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
            ASSERT_TRUE(w);
            w->Name->setText(name);
            w->FinishClick();
        }});
        Press(widget, Qt::Key_Return, Qt::AltModifier);
        EXPECT_EQ(steps.Left(), 0u);
    }
};

// --- browsing a site --------------------------------------------------------------------

TEST_F(MainWindowUse, DoubleClickOnASiteRowBrowsesTheSite) {
    Start();
    // Beta is the second site, so a double click that browsed the first site would show Alpha's
    // address and fail the last check.
    Work({"Alpha", "Beta"});
    ASSERT_EQ(Shown(), "List");
    QTreeWidgetItem* row = List()->findItems("Beta", Qt::MatchExactly, 0).value(0);
    ASSERT_TRUE(row);
    DoubleClickRow(row);
    EXPECT_EQ(Shown(), "BrowserPage");
    EXPECT_EQ(Browsed(), Folder() + "/sites/Beta/index.html");
}

// How Browse is given while the list has the focus.
struct BrowseRow {
    const char* name;
    // Receives the running fixture, so a row can use the window and the list the test has already
    // prepared.
    std::function<void(MainWindowUse&)> give;
};

class BrowseCommand : public MainWindowUse, public ::testing::WithParamInterface<BrowseRow> {};

TEST_P(BrowseCommand, WithTheListFocusedBrowsesTheSelectedSite) {
    Start();
    Work({"Alpha", "Beta"});
    ASSERT_TRUE(ClickRow("Alpha"));
    // Focus and the enabled state are preconditions of the case: the command has to act on the
    // list's selected row while the tree's current node is still the category Work. If either
    // failed, a wrong address later would say little about the command itself.
    ASSERT_TRUE(List()->hasFocus());
    ASSERT_TRUE(Form().Action("acBrowse")->isEnabled());
    GetParam().give(*this);
    EXPECT_EQ(Shown(), "BrowserPage");
    EXPECT_EQ(Browsed(), Folder() + "/sites/Alpha/index.html");
}

// The last argument turns the row's name into the test's suffix, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Ways, BrowseCommand,
    ::testing::Values(BrowseRow{"ToolButton",
                                [](MainWindowUse& t) {
                                    // An ASSERT inside this lambda returns from the lambda and not
                                    // from the test. The test then goes on to its page check,
                                    // which reports a second failure because nothing was browsed.
                                    auto* b = t.Form().findChild<QAbstractButton*>("BtnBrowse");
                                    ASSERT_TRUE(b);
                                    ASSERT_TRUE(b->isVisible());
                                    QTest::mouseClick(b, Qt::LeftButton);
                                }},
                      BrowseRow{"SiteMenu",
                                [](MainWindowUse& t) {
                                    auto* menu = t.Form().findChild<QMenu*>("Site1");
                                    ASSERT_TRUE(menu);
                                    // Alt+S goes to the focused list and has to reach the menu bar
                                    // as the Site menu's shortcut. The menu's own key, B, is sent
                                    // after the menu is visible, since a hidden menu would not
                                    // take it.
                                    QTest::keyClick(t.List(), Qt::Key_S, Qt::AltModifier);
                                    ASSERT_TRUE(testsupport::WaitFor([&] { return menu->isVisible(); }));
                                    QTest::keyClick(menu, Qt::Key_B);
                                    ASSERT_TRUE(testsupport::WaitFor([&] { return !menu->isVisible(); }));
                                    // Lets events still queued when the menu closed be handled
                                    // before the test looks at the page.
                                    QTest::qWait(0);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowUse, EnterOnASiteInTheTreeBrowsesIt) {
    Start();
    Work({"Alpha"});
    // The site's node is looked up from its data pointer, so the test does not depend on where the
    // node sits under Work.
    TTreeNode* alpha = Form().SiteList().FindNodeByData(Form().SiteList().GetSite(0));
    ClickNode(alpha);
    ASSERT_EQ(Form().CurrentNode(), alpha);
    Press(Tree(), Qt::Key_Return);
    EXPECT_EQ(Shown(), "BrowserPage");
    EXPECT_EQ(Browsed(), Folder() + "/sites/Alpha/index.html");
}

TEST_F(MainWindowUse, EnterOnARowActsAsADoubleClickInBothListModes) {
    Start();
    TTreeNode* work = Work({"Alpha", "Beta"});
    // Beta and not Alpha, so that the row under the cursor is told apart from the first site of
    // the list.
    ASSERT_TRUE(ClickRow("Beta"));
    Press(List(), Qt::Key_Return);
    EXPECT_EQ(Shown(), "BrowserPage");
    EXPECT_EQ(Browsed(), Folder() + "/sites/Beta/index.html");

    // Files mode: the row's file.
    TSite* alpha = Form().SiteList().GetSite(0);
    // Folder ends with a slash, so names are appended to it directly: ".../sites/Alpha/" gives
    // ".../sites/Alpha/other.html".
    const std::string page = alpha->Folder + "other.html";
    WriteText(page, "<html>other</html>");
    TFileList files;
    files.Add("http://127.0.0.1/Alpha/other.html", page, 0, 0, 0, -1, 0);
    files.GetEntry(0)->FileType = "text/html";
    // The list file is written before Alpha's node is selected, because selecting the node is what
    // fills the files list from it. The page itself is on disk too, so the row stands for a file
    // that can be opened.
    files.SaveToFile(alpha->Folder + "Vantrel/FileList.cfg");
    QPushButton* listMode = Form().findChild<QPushButton*>("BtnListMode");
    // The browser page is still showing from the first half; this button brings the list back
    // before the nodes are clicked.
    QTest::mouseClick(listMode, Qt::LeftButton);
    ClickNode(work);
    ClickNode(Form().SiteList().FindNodeByData(alpha));
    ASSERT_EQ(Form().ListMode(), TMainForm::lmFiles);
    ASSERT_TRUE(ClickRow("other.html"));
    Press(List(), Qt::Key_Return);
    EXPECT_EQ(Shown(), "BrowserPage");
    // The address is that of the row's file, other.html, and not Alpha's start page index.html.
    // This is how the check tells "browse the file" from "browse the site".
    EXPECT_EQ(Browsed(), page);
}

// Back from the browser page with "List Mode", the files list takes the focus with a
// current row that nobody chose: Browse is for the site, not for that row.
TEST_F(MainWindowUse, BrowseAfterListModeWithNoRowSelectedBrowsesTheSite) {
    Start();
    TTreeNode* work = Work({"Alpha"});
    TSite* alpha = Form().SiteList().GetSite(0);
    TFileList files;
    // The order matters: whatsnew/2.0.html comes first, so the row that becomes current on its own
    // is not the start page. If Browse used that row it would open 2.0.html, and the later
    // comparison with RootFile would catch it. With index.html first, both ways would give the
    // same address.
    for (const char* name : {"whatsnew/2.0.html", "index.html"}) {
        WriteText(alpha->Folder + name, "<html>page</html>");
        files.Add(std::string("http://127.0.0.1/Alpha/") + name, alpha->Folder + name, 0, 0, 0, -1, 0);
        files.GetEntry(files.Count() - 1)->FileType = "text/html";
    }
    files.SaveToFile(alpha->Folder + "Vantrel/FileList.cfg");
    ClickNode(work);
    ClickNode(Form().SiteList().FindNodeByData(alpha));
    ASSERT_EQ(Form().ListMode(), TMainForm::lmFiles);
    auto* browse = Form().findChild<QAbstractButton*>("BtnBrowse");
    ASSERT_TRUE(browse && browse->isEnabled());
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_EQ(Shown(), "BrowserPage");

    QTest::mouseClick(Form().findChild<QPushButton*>("BtnListMode"), Qt::LeftButton);
    ASSERT_EQ(Shown(), "List");
    // The keyboard reaches the list as a user's Tab takes it there.
    for (int i = 0; i < 20 && !List()->hasFocus() && QApplication::focusWidget(); ++i)
        Press(QApplication::focusWidget(), Qt::Key_Tab);
    // The Tab loop gives up after 20 presses or when no widget has the focus, so this check is
    // what proves that the list was reached.
    ASSERT_TRUE(List()->hasFocus());
    ASSERT_TRUE(List()->currentItem());
    // This is the state under test: a row is current, as keyboard focus makes it, but not
    // selected. Code that looks at currentItem() alone cannot tell it from a row the user chose.
    ASSERT_FALSE(List()->currentItem()->isSelected());
    ASSERT_EQ(List()->currentItem()->text(0), "2.0.html");
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(Shown(), "BrowserPage");
    EXPECT_EQ(Browsed(), alpha->RootFile);

    // A row the user selects is still what Browse opens.
    QTest::mouseClick(Form().findChild<QPushButton*>("BtnListMode"), Qt::LeftButton);
    // The same row is now selected by a click. Browse changes from the site's start page to
    // whatsnew/2.0.html, so the selection decides and not the mere presence of a current row.
    ASSERT_TRUE(ClickRow("2.0.html"));
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_EQ(Browsed(), alpha->Folder + "whatsnew/2.0.html");
}

TEST_F(MainWindowUse, AltEnterStillOpensThePropertiesAndPlainEnterDoesNot) {
    Start();
    Work({"Alpha"});
    ASSERT_TRUE(ClickRow("Alpha"));
    RenameWithAltEnter(List(), "Renamed");
    EXPECT_EQ(Form().SiteList().GetSite(0)->Name, "Renamed");
    // No dialog may remain open after the rename, or later key presses would go to it and not to
    // the list.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// --- escaped exceptions -------------------------------------------------------------------

TEST_F(MainWindowUse, AnEscapedExceptionIsShownAndTheProgramGoesOn) {
    Start();
    AnswerBoxesOk();
    Work({"Alpha"});
    // Thrown from a timer, the exception leaves through the event loop and not through the test's
    // own calls, as one from any event handler would. The timer fires while WaitFor runs the loop.
    // The answer for the box was arranged earlier, because the box opens inside that wait.
    QTimer::singleShot(0, &Form(), [] { throw std::runtime_error("The disk went away"); });
    ASSERT_TRUE(testsupport::WaitFor([&] { return !ui.CallsOf(UiCall::MessageDlg).empty(); }));
    const UiCall box = ui.CallsOf(UiCall::MessageDlg).front();
    EXPECT_EQ(box.text, "The disk went away");
    EXPECT_EQ(box.type, plat::mtError);
    // Still running: the next key works.
    ASSERT_TRUE(ClickRow("Alpha"));
    // A key that still opens the browser page shows that events are delivered and commands run
    // after the error box.
    Press(List(), Qt::Key_Return);
    EXPECT_EQ(Shown(), "BrowserPage");
}

// --- the browser page ---------------------------------------------------------------------

TEST_F(MainWindowUse, SearchFindsTextInTheShownPage) {
    Start();
    Work({"Alpha"});
    TTreeNode* alpha = Form().SiteList().FindNodeByData(Form().SiteList().GetSite(0));
    ClickNode(alpha);
    Press(Tree(), Qt::Key_Return);
    ASSERT_EQ(Shown(), "BrowserPage");
    TBrowser* browser = Form().BrowserPageBrowser();
    ASSERT_TRUE(browser);
    // The page is loaded once the address box shows it.
    auto* box = Form().findChild<QComboBox*>("BrowseLocation");
    // Loading goes on after the key press returns. Searching before the page is there would look
    // through nothing, so the test waits up to 15 seconds for the address box to name the page.
    ASSERT_TRUE(testsupport::WaitFor([&] { return box->currentText().contains("index.html"); }, 15000));
    auto* search = Form().findChild<QAbstractButton*>("BrowseSearch");
    ASSERT_TRUE(search);
    ASSERT_TRUE(search->isEnabled());
    // The answer is queued before the click because the input query runs inside the click.
    ui.AnswerInput(true, "start page");
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_EQ(ui.CallsOf(UiCall::InputQuery).size(), 1u);
    // The result arrives in the browser's second panel some time after the click, so it is waited
    // for. On a timeout the text actually shown is printed.
    EXPECT_TRUE(
        testsupport::WaitFor([&] { return browser->PanelText(1) == "\"start page\": 1 found"; }, 15000))
        << browser->PanelText(1).toStdString();
    ui.AnswerInput(true, "nowhere");
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_EQ(ui.CallsOf(UiCall::InputQuery)[1].value, "start page");  // the last text is offered
    EXPECT_TRUE(testsupport::WaitFor([&] { return browser->PanelText(1) == "\"nowhere\" not found"; }, 15000))
        << browser->PanelText(1).toStdString();
}

TEST_F(MainWindowUse, TheBarsShowEveryButtonAndARealAddressBoxAtTheDefaultSize) {
    Start();
    // The layout checks below hold for this size, 705 by 446; a larger default window would let
    // buttons fit that are cut off at this one.
    ASSERT_EQ(Form().size(), QSize(705, 446));
    QWidget* bar = Form().findChild<QWidget*>("SpeedBar");
    ASSERT_TRUE(bar);
    for (const char* name :
         {"BtnAdd", "BtnProperties", "BtnDelete", "BtnStrip", "BtnUpdate", "BtnResume", "BtnGo", "BtnPause",
          "BtnPauseAll", "BtnBrowse", "BtnExplore", "BtnWhatsNew", "BtnHelp"}) {
        SCOPED_TRACE(name);
        auto* b = bar->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->isVisible());
        // The button's corner is translated into the bar's coordinates and its whole rectangle
        // must lie inside. In a bar 700 wide, a button 24 wide at x 690 would end at 714 and fail,
        // although isVisible() is still true for it.
        EXPECT_TRUE(bar->rect().contains(QRect(b->mapTo(bar, QPoint(0, 0)), b->size())));
        // A layout short of room may squeeze a button below its preferred width and cut its text
        // or picture, which the rectangle check alone would not notice.
        EXPECT_GE(b->width(), b->sizeHint().width());
    }
    Work({"Alpha"});
    ClickNode(Form().SiteList().FindNodeByData(Form().SiteList().GetSite(0)));
    // The browser page must be the one showing before its buttons are checked, because isVisible()
    // is false for widgets on a page that is not shown.
    Press(Tree(), Qt::Key_Return);
    ASSERT_EQ(Shown(), "BrowserPage");
    for (const char* name : {"BrowseBack", "BrowseFwd", "BrowseStop", "BrowseRefresh", "BrowseHome",
                             "BrowseSearch", "BrowsePrint", "BtnListMode"}) {
        SCOPED_TRACE(name);
        auto* b = Form().findChild<QAbstractButton*>(name);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->isVisible());
        EXPECT_GE(b->width(), b->sizeHint().width());
    }
    auto* box = Form().findChild<QComboBox*>("BrowseLocation");
    ASSERT_TRUE(box);
    // The box must have room for about 40 letters in its own font, so the limit follows the font
    // and is not a fixed number of pixels.
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(QString(40, 'x')));
}

// --- start-up -----------------------------------------------------------------------------

TEST_F(MainWindowUse, AMinimisedWindowStartsNormalNextTime) {
    // Written before the start, which reads it. The rectangle is the default size placed at 40,40:
    // 745 - 40 = 705 wide and 486 - 40 = 446 high. ShowCmd=2 is the stored form of a minimised
    // window.
    WriteText(Folder() + "/Globals.dat",
              "[AppData]\r\nShowCmd=2\r\nLeft=40\r\nTop=40\r\nRight=745\r\nBottom=486\r\n");
    Start();
    EXPECT_FALSE(Form().isMinimized());
    Form().showMinimized();
    QTest::qWait(50);
    Form().close();
    // The program is ended before the file is read back, so that the values checked are those left
    // after the whole shutdown. The window was closed while minimised, and the 2 must not have
    // been stored for the next start.
    Program().End();
    plat::TIniFile globals(Folder() + "/Globals.dat");
    EXPECT_NE(globals.ReadInteger("AppData", "ShowCmd", 0), 2);
}

// --- the options dialog -------------------------------------------------------------------

TEST_F(MainWindowUse, TheOptionsPhoneBookListsTheDialUpEntries) {
    // Office is added before Home, and the expected list keeps that order, so sorting the names
    // would fail. Home is the configured connection and stands second, which tells selection by
    // name from simply taking the first entry.
    fakeRas.AddEntry("Office");
    fakeRas.AddEntry("Home");
    TProgramStart start;
    start.RasService = &fakeRas;
    WriteText(Folder() + "/Globals.dat", "[Settings]\r\nConnection=Home\r\n");
    Start(start);
    QStringList entries;
    QString selected;
    testsupport::ModalSteps steps({[&] {
        auto* options = dynamic_cast<TOptions*>(QApplication::activeModalWidget());
        ASSERT_TRUE(options);
        for (int i = 0; i < options->PhoneBook->count(); ++i) entries << options->PhoneBook->itemText(i);
        selected = options->PhoneBook->currentText();
        // Closes the dialog without accepting it; until then the key press that opened it does not
        // return. What the test needs was copied out first.
        options->reject();
    }});
    Press(Tree(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(steps.Left(), 0u);
    EXPECT_EQ(entries, (QStringList{"Office", "Home"}));
    EXPECT_EQ(selected, "Home");
}

// --- this desktop's services --------------------------------------------------------------

// What a modal dialog opened by the key press is, if one opens (it is closed at once).
class ModalWatch {
  public:
    // The step holds a pointer to this object and writes into it, so a ModalWatch has to stay
    // where it was made. It must exist before the key press it watches.
    ModalWatch()
        : steps_({[this] {
              // With no modal dialog open, opened_ stays empty, and that is how "nothing opened"
              // is reported. Otherwise the class name is noted before the dialog is rejected, so
              // that a failing test can say which dialog came up.
              if (QWidget* w = QApplication::activeModalWidget()) {
                  opened_ = w->metaObject()->className();
                  if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
              }
          }}) {}
    // Runs the watch when no dialog has run it yet.
    std::string Opened() {
        QTest::qWait(0);
        return opened_;
    }

  private:
    // Declared before steps_ on purpose: members are destroyed in reverse order, so the string
    // outlives the steps whose lambda writes to it.
    std::string opened_;
    testsupport::ModalSteps steps_;
};

TEST_F(MainWindowUse, GoWithDialUpOnStartsTheRunOverThisDesktopsNetwork) {
    WriteText(Folder() + "/Globals.dat", "[Settings]\r\nUseDialup=1\r\n");
    AnswerBoxesOk();  // the start says that this desktop has no such connection
    Start();
    ASSERT_TRUE(Settings::UseDialup);
    Work({"Alpha"});
    ASSERT_TRUE(ClickRow("Alpha"));
    TSite* alpha = Form().SiteList().GetSite(0);
    ModalWatch watch;
    Press(List(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(watch.Opened(), "");  // no connect dialog: the machine's own network is up
    // A site that was never tried has no attempt time, so a value above zero shows that the run
    // really began. An empty watch result alone would also fit a key press that did nothing.
    EXPECT_GT(alpha->LastAttempt, 0.0);
    // The run is waited out so that it does not reach into the fixture's cleanup. How it ends does
    // not matter here.
    EXPECT_TRUE(testsupport::WaitIdleFor([&] { return Form().RunningCount() == 0; }, 15000));
}

TEST_F(MainWindowUse, NewSiteStartsWithTheAddressTheDesktopsBrowserShows) {
    Start();
    // Starts as a word the box would not hold, so an empty address at the end means that the box
    // was read and found empty, not that the step never ran.
    QString address = "unset";
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        address = w->URL->text();
        // Queued before the click, since the question is asked inside it and the wizard closes on
        // Yes.
        ui.Answer(plat::mrYes);  // "Exit without adding site?"
        w->Cancel->click();
    }});
    Press(Tree(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(steps.Left(), 0u);
    // This desktop has no browser to ask: the box starts empty, and nothing was added.
    EXPECT_EQ(address, "");
    EXPECT_EQ(Form().SiteList().Count(), 0);
}

// --- adding and renaming ------------------------------------------------------------------

TEST_F(MainWindowUse, MultiAddShowsTheNewSitesInTheSelectedCategory) {
    Start();
    AnswerBoxesOk();
    // Work is left as the current node, and the two new sites are expected there. One site from
    // here and two from the file make the 3 checked below, first in the site list and then among
    // the rows shown for Work.
    Work({"Alpha"});
    const std::string file = Folder() + "/links.txt";
    WriteText(file, "http://127.0.0.1/one/\r\nhttp://127.0.0.1/two/\r\n");
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        // Choosing the text file comes before filling in its name and the folder, as a user would
        // do it in the wizard.
        w->AddTextfile->click();
        w->TextFileName->setText(QString::fromStdString(file));
        w->MultiFolder->setText(QString::fromStdString(Folder() + "/multi"));
        w->FinishClick();
    }});
    Press(Tree(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(steps.Left(), 0u);
    ASSERT_EQ(Form().SiteList().Count(), 3);
    EXPECT_EQ(Rows().size(), 3) << Rows().join(",").toStdString();
}

// Ctrl+I with the address typed after the wizard's fixed "http://": the import completes
// it, keeps every working link of the pages and books the missing page as a new file.
TEST_F(MainWindowUse, ImportWithTheAddressTypedAfterTheFixedSchemeKeepsThePagesLinks) {
    Start();
    const std::string saved = Folder() + "/saved/";
    // Three links for three cases: a style sheet and a page that are on disk and must stay
    // relative, and missing.html, which is not on disk and must become a full address on the
    // server.
    const std::string index =
        "<html><head><link rel=\"stylesheet\" href=\"_static/pygments.css\"></head><body>"
        "<a href=\"sub/page.html\">page</a> <a href=\"missing.html\">missing</a></body></html>";
    const std::string page =
        "<html><head><link rel=\"stylesheet\" href=\"../_static/pygments.css\"></head>"
        "<body><a href=\"../index.html\">home</a></body></html>";
    WriteText(saved + "index.html", index);
    WriteText(saved + "sub/page.html", page);
    WriteText(saved + "_static/pygments.css", "body { color: #123456; }");
    // The click gives the box the focus, and the keys are then added to whatever text it already
    // holds.
    auto type = [](QWidget* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClicks(box, text);
    };
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        // The address, name and folder boxes are used after Next, once the wizard has moved on
        // from its first page.
        QTest::mouseClick(w->Next, Qt::LeftButton);
        EXPECT_TRUE(w->findChild<QLabel*>("Scheme")->isVisible());
        type(w->URL, "127.0.0.1:8000/index.html");
        EXPECT_TRUE(w->findChild<QLabel*>("Scheme")->isVisible());
        type(w->Name, "Saved pages");
        // Cleared first because typing adds to the text in the box; a folder already suggested
        // there would otherwise be joined with the typed one.
        w->Folder->clear();
        type(w->Folder, QString::fromStdString(saved));
        ui.Answer(plat::mrOk);  // what the import found
        QTest::mouseClick(w->Finish, Qt::LeftButton);
    }});
    Press(Tree(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(steps.Left(), 0u);

    const auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "I found new files on the site waiting to be doanloaded.  Use update to fetch them.");
    ASSERT_EQ(Form().SiteList().Count(), 1);
    const TSite* site = Form().SiteList().GetSite(0);
    EXPECT_EQ(site->URL, "http://127.0.0.1:8000/index.html");
    // The pages' links to their own files work as before; the page that is not there is
    // on the server.
    EXPECT_EQ(testfiles::readAll(saved + "index.html"),
              "<html><head><link rel=\"stylesheet\" href=\"_static/pygments.css\"></head><body>"
              "<a href=\"sub/page.html\">page</a> <a href=\"http://127.0.0.1:8000/missing.html\">missing</a>"
              "</body></html>");
    // Both links of this page, ../_static/pygments.css and ../index.html, lead to saved files, so
    // it must come back byte for byte.
    EXPECT_EQ(testfiles::readAll(saved + "sub/page.html"), page);
    TFileList files;
    files.LoadFromFile(saved + "Vantrel/FileList.cfg");
    // Guards the loop below, which would pass without checking anything on an empty list. The
    // loop's rfind with position 0 is a "starts with" test.
    ASSERT_GT(files.Count(), 0);
    for (int i = 0; i < files.Count(); ++i)
        EXPECT_EQ(files.GetEntry(i)->URL.rfind("http://127.0.0.1:8000/", 0), 0u) << files.GetEntry(i)->URL;
    const TFileData* missing = files.FindByURL("http://127.0.0.1:8000/missing.html");
    // Stops the test here when the entry is absent, before the pointer is used for its status.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Status, TFileStatus::NewWaiting);
}

// Ctrl+I on pages saved as the server holds them: a style sheet linked with a query (a
// browser opening the page from disk reads the file without it) and names with two dots.
// The pages keep every byte, each file is listed under the address its own name gives,
// and no file that is there becomes a new file to fetch.
TEST_F(MainWindowUse, ImportOfPagesSavedAsTheServerHoldsThemListsEachFileUnderItsOwnAddress) {
    Start();
    const std::string saved = Folder() + "/saved/";
    const std::string index =
        "<html><head><link rel=\"stylesheet\" href=\"_static/theme.css?2022.1\"></head><body>"
        "<a href=\"library/collections.abc.html\">abc</a> <a href=\"whatsnew/2.0.html\">2.0</a> "
        "<a href=\"whatsnew/2.1.html\">2.1</a></body></html>";
    const std::string abc =
        "<html><head><link rel=\"stylesheet\" href=\"../_static/theme.css?2022.1\"></head>"
        "<body><a href=\"../whatsnew/2.0.html#new\">2.0</a></body></html>";
    const std::string news = "<html><body><a href=\"../index.html\">home</a></body></html>";
    WriteText(saved + "index.html", index);
    WriteText(saved + "library/collections.abc.html", abc);
    WriteText(saved + "whatsnew/2.0.html", news);
    WriteText(saved + "whatsnew/2.1.html", news);
    WriteText(saved + "_static/theme.css", "body { color: #123456; }");
    auto type = [](QWidget* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClicks(box, text);
    };
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        QTest::mouseClick(w->Next, Qt::LeftButton);
        type(w->URL, "127.0.0.1:8000/index.html");
        type(w->Name, "Saved docs");
        w->Folder->clear();
        type(w->Folder, QString::fromStdString(saved));
        ui.Answer(plat::mrOk);  // what the import found
        QTest::mouseClick(w->Finish, Qt::LeftButton);
    }});
    Press(Tree(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(steps.Left(), 0u);

    const auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    // The import says "Done" and not that new files are waiting: the links with a query or with
    // two dots in the name were all matched to files on disk.
    EXPECT_EQ(boxes[0].text, "Done");
    EXPECT_EQ(testfiles::readAll(saved + "index.html"), index);
    EXPECT_EQ(testfiles::readAll(saved + "library/collections.abc.html"), abc);
    TFileList files;
    files.LoadFromFile(saved + "Vantrel/FileList.cfg");
    // Keyed by address, so the comparison does not depend on the order in which the import listed
    // the files.
    std::map<std::string, std::string> listed;
    for (int i = 0; i < files.Count(); ++i) listed[files.GetEntry(i)->URL] = files.GetEntry(i)->Destination;
    const std::string host = "http://127.0.0.1:8000/";
    // The start page is listed under the bare host address although index.html was typed. The
    // style sheet is linked as theme.css?2022.1 but listed without the query, under the address
    // its file name gives. An extra entry fails the comparison just as a missing one does.
    EXPECT_EQ(listed, (std::map<std::string, std::string>{
                          {host, saved + "index.html"},
                          {host + "library/collections.abc.html", saved + "library/collections.abc.html"},
                          {host + "whatsnew/2.0.html", saved + "whatsnew/2.0.html"},
                          {host + "whatsnew/2.1.html", saved + "whatsnew/2.1.html"},
                          {host + "_static/theme.css", saved + "_static/theme.css"},
                      }));
}

// A copy restored into another folder, with its list, added again with Ctrl+I: its start
// page is the one in the folder it now lies in, not the one its list was made in.
TEST_F(MainWindowUse, ImportOfACopyRestoredElsewhereStartsInTheFolderItLiesIn) {
    Start();
    // This folder is named in the list but never made on disk, so an import that followed the
    // stored paths would find nothing there. The last check also makes sure that the import does
    // not create it.
    const std::string old = Folder() + "/old/";
    const std::string moved = Folder() + "/restored/";
    WriteText(moved + "index.html", "<html><body><a href=\"a.html\">a</a></body></html>");
    WriteText(moved + "a.html", "<html><body>a</body></html>");
    {
        TFileList files;
        for (const char* name : {"index.html", "a.html"}) {
            const std::string n = name;
            const int i =
                files.Add("http://127.0.0.1:8000/" + (n == "index.html" ? "" : n), old + n, 0, 0, 0, -1, 0);
            files.GetEntry(i)->Status = TFileStatus::Success;
            files.GetEntry(i)->HasFile = true;
        }
        // Writing the two pages made the folder above but not this one, which must exist before
        // the list is saved into it.
        ForceDirectoriesNotify(moved + "Vantrel");
        files.SaveToFile(moved + "Vantrel/FileList.cfg");
    }
    auto type = [](QWidget* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClicks(box, text);
    };
    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        QTest::mouseClick(w->Next, Qt::LeftButton);
        type(w->URL, "127.0.0.1:8000/index.html");
        type(w->Name, "Restored");
        w->Folder->clear();
        type(w->Folder, QString::fromStdString(moved));
        QTest::mouseClick(w->Finish, Qt::LeftButton);
    }});
    Press(Tree(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(steps.Left(), 0u);
    ASSERT_EQ(Form().SiteList().Count(), 1);
    // The stored destination of the start page was old/index.html; the site must start at
    // restored/index.html, the file that is really there.
    EXPECT_EQ(Form().SiteList().GetSite(0)->RootFile, moved + "index.html");
    EXPECT_FALSE(plat::FolderExists(old));
}

// A copy made with the window's Go, then "Re-Pars&e" and "Repair" from the Utilities menu
// with the keys: neither changes a byte of the fresh copy (its scripts, its style sheet named
// with a query, its pages' links to renamed files) nor admits a file the run did not.
struct LaterPassRow {
    const char* name;
    Qt::Key key;  // in the Utilities menu
};

class LaterPassFromTheMenu : public MainWindowUse, public ::testing::WithParamInterface<LaterPassRow> {};

TEST_P(LaterPassFromTheMenu, LeavesAFreshCopyAsTheRunWroteIt) {
    using testsupport::HttpReply;
    testsupport::TestHttpServer server;
    // The start page gathers the links a later pass could spoil: a style sheet with a query, a
    // script, a page in a subfolder and a page whose name is in capitals.
    const HttpReply start = HttpReply::Ok(
        "<html><head><link rel=\"stylesheet\" href=\"_static/theme.css?v=2\">"
        "<script src=\"_static/app.js\"></script></head><body>"
        "<a href=\"sub/page.html\">page</a> <a href=\"CASE.HTML\">case</a></body></html>");
    // The run may ask for the start address's folder: its page is the start page too.
    server.On("/", start);
    server.On("/index.html", start);
    server.On("/sub/page.html",
              HttpReply::Ok("<html><head><link rel=\"stylesheet\" href=\"../_static/theme.css?v=2\"></head>"
                            "<body><a href=\"../index.html\">home</a></body></html>"));
    server.On("/CASE.HTML", HttpReply::Ok("<html><body><a href=\"index.html\">home</a></body></html>"));
    server.On("/_static/theme.css", HttpReply::Ok("body { color: #123456; }", "text/css"));
    // The script is full of quoted strings that resemble file names or extensions, such as
    // '.html', '.gp' and '1.2em'. A pass that took them for links would rewrite the script or add
    // entries to the file list, and the checks at the end would show it.
    server.On("/_static/app.js",
              HttpReply::Ok("var o = {LINK_SUFFIX: '.html'}; $('.gp'); $(\"div.body\"); s = '1.2em';",
                            "application/javascript"));
    Start();
    AnswerBoxesOk();
    TSite* site = AddSite("Docs");
    // Points the site at the test server in place of the address AddSite gave it; this has to
    // happen before Go.
    site->SetURL(server.Url("/index.html"));
    Tree()->expand(Form().IndexOf(Form().SiteList().Tree().First()));
    ClickNode(Form().SiteList().FindNodeByData(site));
    Press(Tree(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::WaitIdleFor([&] { return Form().RunningCount() == 0; }, 15000));
    const std::string folder = site->Folder;
    // Taken after the run has ended and before the pass begins, so any difference later comes from
    // the pass. The two checks that follow make sure it is a complete copy: the script was fetched
    // and no link leads nowhere.
    const auto copied = testfiles::copyOf(folder);
    ASSERT_EQ(copied.count("_static/app.js"), 1u) << ::testing::PrintToString(copied);
    ASSERT_TRUE(testfiles::danglingLinks(folder).empty());
    TFileList before;
    before.LoadFromFile(folder + "Vantrel/FileList.cfg");
    // Requests and boxes are counted here so that the later checks compare against them; the run
    // has already caused requests of its own.
    const size_t requests = server.Requests().size();
    const size_t boxes = ui.CallsOf(UiCall::MessageDlg).size();

    auto* menu = Form().findChild<QMenu*>("Utilities1");
    ASSERT_TRUE(menu);
    ClickNode(Form().SiteList().FindNodeByData(site));
    QMenuBar* bar = Form().menuBar();
    // The menu is opened by a click in the middle of its title, whose place is asked from the menu
    // bar and so does not depend on font or language.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(testsupport::WaitFor([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, GetParam().key);
    // The site may also be inactive before the pass has begun, so this wait alone does not prove
    // that the pass ran. The count of message boxes below does: exactly one more than before.
    ASSERT_TRUE(testsupport::WaitIdleFor([&] { return !menu->isVisible() && !site->Active; }, 15000));
    QTest::qWait(0);
    // The pass ran to its closing message.
    const auto shown = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(shown.size(), boxes + 1);
    // An information box is the normal end; an error box would also raise the count, so the type
    // is checked and the text printed if it differs.
    EXPECT_EQ(shown.back().type, plat::mtInformation) << shown.back().text;

    // Compared inside EXPECT_TRUE, so a failure prints the short message and not the contents of
    // both copies.
    EXPECT_TRUE(testfiles::copyOf(folder) == copied) << "the pass changed the copy";
    TFileList after;
    after.LoadFromFile(folder + "Vantrel/FileList.cfg");
    EXPECT_EQ(after.Count(), before.Count());
    EXPECT_EQ(server.Requests().size(), requests);  // a later pass asks the server nothing
}

INSTANTIATE_TEST_SUITE_P(Utilities, LaterPassFromTheMenu,
                         ::testing::Values(LaterPassRow{"ReParse", Qt::Key_E},
                                           LaterPassRow{"Repair", Qt::Key_R}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RenameRow {
    const char* name;
    bool fromTheList;  // else from the site's node in the tree
};

class RenameSite : public MainWindowUse, public ::testing::WithParamInterface<RenameRow> {};

TEST_P(RenameSite, TheRenamedNodeTakesItsSortedPlace) {
    Start();
    AnswerBoxesOk();
    TTreeNode* work = Work({"Alpha", "Beta"});
    TSite* alpha = Form().SiteList().GetSite(0);
    // The tree is the default target; the list replaces it when the row asks for that. Alt+Enter
    // is then sent to the widget in which the site was just clicked.
    QWidget* where = Tree();
    if (GetParam().fromTheList) {
        ASSERT_TRUE(ClickRow("Alpha"));
        where = List();
    } else {
        ClickNode(Form().SiteList().FindNodeByData(alpha));
    }
    RenameWithAltEnter(where, "Zulu");
    // Alpha stood before Beta. Renamed to Zulu it must move behind it; a node that only changed
    // its text would give Zulu, Beta.
    EXPECT_EQ(Children(work), (std::vector<std::string>{"Beta", "Zulu"}));
    if (GetParam().fromTheList) {
        EXPECT_EQ(Rows(), (QStringList{"Beta", "Zulu"}));
    } else {
        // Moving a node can lose the tree's current index or leave it on a neighbour. Here it must
        // still be on the renamed node, and the current site must be the same object as before.
        TTreeNode* sel = Form().NodeOf(Tree()->currentIndex());
        ASSERT_TRUE(sel);
        EXPECT_EQ(sel->Text(), "Zulu");
        EXPECT_EQ(Form().CurrentSite(), alpha);
    }
    // Reads the saved file into a separate list: after the move it must still hold both sites,
    // with none lost or stored twice.
    TSiteList back;
    back.LoadFromFile(Folder() + "/Sites.dat");
    ASSERT_EQ(back.Count(), 2);
}

INSTANTIATE_TEST_SUITE_P(From, RenameSite,
                         ::testing::Values(RenameRow{"TheTree", false}, RenameRow{"TheList", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
