// The program's windows and dialogs as a user reaches them from the started program:
// the folder picker, the stored passwords across a close, the lists' order, the keys of
// the tree, the wizard's pages and the secondary windows.
#include "platform/core/IniFile.h"
#include "platform/core/Protect.h"
#include "platform/ui/widgets/QtUiServices.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/PickerListing.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/UnreadableFolder.h"
#include "vantrel/ui/browser/Browser.h"
#include "vantrel/ui/site/SiteWizard.h"
#include "vantrel/ui/tests/StartedProgram.h"
#include "vantrel/ui/windows/AboutForm.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <set>

namespace {

using testsupport::UiCall;

// Runs action once the active modal window is a T (polled on the window thread, so it runs
// inside that window's own loop); gives up after a while so a test never waits for good.
template <class T>
void WhenModal(std::function<void(T*)> action, int timeoutMs = 20000) {
    auto* poll = new QTimer;
    auto left = std::make_shared<int>(timeoutMs / 20);
    QObject::connect(poll, &QTimer::timeout, [poll, left, action] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w && --*left > 0) return;
        poll->stop();
        poll->deleteLater();
        if (w) action(w);
    });
    poll->start(20);
}

// Clicks the button of this text on the message box that is up.
void ClickBoxButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) return QTest::mouseClick(b, Qt::LeftButton);
    ADD_FAILURE() << "no button " << text.toStdString() << " on " << box->text().toStdString();
    box->reject();
}

// Closes the dialog at the end of a step, also when an assertion left the step early.
struct CloseAfter {
    QDialog* dialog;
    ~CloseAfter() {
        if (dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
    }
};

class ProgramWindows : public testsupport::StartedProgram {
  public:
    TSiteWizardForm* Wizard() { return dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget()); }
    TTreeNode* NodeOf(TSite* site) { return Form().SiteList().FindNodeByData(site); }
    QStringList Rows() {
        QStringList out;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) out << List()->topLevelItem(i)->text(0);
        return out;
    }
    // Opens a menu of the menu bar with its Alt key and picks the item of that access key.
    void MenuPick(Qt::Key menuKey, Qt::Key itemKey) {
        QTest::keyClick(&Form(), menuKey, Qt::AltModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QTest::keyClick(menu, itemKey);
    }
    // Clicks a check box on its box (a wide one has nothing to click at its centre).
    static void ClickBox(QAbstractButton* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    // Clicks the wizard's link of this caption.
    static void ClickLink(TSiteWizardForm* w, const QString& caption) {
        for (QLabel* l : w->Links)
            if (l && l->isVisible() && l->text() == caption) return QTest::mouseClick(l, Qt::LeftButton);
        ADD_FAILURE() << "no link " << caption.toStdString();
    }
};

// --- the folder picker ----------------------------------------------------------------------

using testsupport::OpenWatch;

// The way a user took into a folder of files that never answer a read: a folder typed in the
// picker that cannot be made sends the picker back to the nearest folder that exists.
TEST_F(ProgramWindows, TheFolderPickerListsAFolderWithoutOpeningItsFiles) {
    const std::string folder = Folder() + "/picked";
    std::filesystem::create_directories(folder + "/sub");
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    WriteText(folder + "/notes", "a file whose type only its bytes tell");
    OpenWatch watch(folder);
    ASSERT_TRUE(watch.Active());

    Start();
    plat::QtUiServices real;  // the program's own dialogs, as main() installs them
    plat::UiServices* scripted = plat::SetUiServices(&real);
    bool listed = false;
    QString folderAfter = "unset";
    std::vector<std::string> trace;
    testsupport::ModalSteps steps({[&] {
        TSiteWizardForm* w = Wizard();
        ASSERT_TRUE(w);
        WhenModal<QFileDialog>([&](QFileDialog* picker) {
            trace.push_back("picker");
            auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_TRUE(name);
            // The whole path at once: typed key by key, the picker's completion races the Enter.
            name->setText(QString::fromStdString(folder + "/notes/x"));
            WhenModal<QMessageBox>([&](QMessageBox* create) {
                trace.push_back("create");
                ClickBoxButton(create, "&Yes");  // "...does not exist. Create it?"
                WhenModal<QMessageBox>([&](QMessageBox* failed) {
                    EXPECT_EQ(failed->text().toStdString(),
                              "Unable to create directory " + folder + "/notes/x");
                    ClickBoxButton(failed, "OK");
                    WhenModal<QFileDialog>([&](QFileDialog* again) {
                        trace.push_back("again " + again->directory().absolutePath().toStdString());
                        auto* view = again->findChild<QListView*>("listView");
                        ASSERT_TRUE(view);
                        // Listed: its one folder shown, and the model's details of every entry in.
                        listed = testsupport::WaitIdleFor(
                            [&] {
                                return view->model()->rowCount(view->rootIndex()) == 1 &&
                                       view->model()->index(0, 0, view->rootIndex()).data().toString() ==
                                           "sub";
                            },
                            10000);
                        QTest::qWait(500);
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    });
                });
            });
            QTest::keyClick(name, Qt::Key_Return);
        });
        trace.push_back("select");
        QTest::mouseClick(w->Select, Qt::LeftButton);
        trace.push_back("back");
        folderAfter = w->Folder->text();
        plat::SetUiServices(scripted);
        w->done(QDialog::Rejected);
    }});
    Press(Tree(), Qt::Key_N, Qt::ControlModifier);
    plat::SetUiServices(scripted);
    EXPECT_EQ(steps.Left(), 0u);
    EXPECT_TRUE(listed) << ::testing::PrintToString(trace);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(folderAfter.toStdString().find("picked"), std::string::npos);  // cancelled: unchanged
    EXPECT_EQ(watch.Opened(), std::set<std::string>{});
}

// Each file picker of the multi-add page, taken to a folder of files that never answer a
// read as a user does (the folder typed, then Return): it lists them without opening any,
// and the window answers all the while and Escape closes the picker.
struct FilePickerRow {
    const char* name;
    const char* kind;    // the radio button that enables the picker
    const char* button;  // the picker's button
    const char* listed;  // an entry the picker shows there
};
class ProgramFilePickers : public ProgramWindows, public ::testing::WithParamInterface<FilePickerRow> {};

TEST_P(ProgramFilePickers, ListAFolderWithoutOpeningItsFiles) {
    const FilePickerRow& r = GetParam();
    testsupport::UnreadableFolder folder(Folder() + "/odd", {".txt", ".html"});
    ASSERT_TRUE(folder.Ready());
    Start();
    plat::QtUiServices real;  // the program's own dialogs, as main() installs them
    plat::UiServices* scripted = plat::SetUiServices(&real);
    testsupport::PickerListing listing;
    testsupport::ModalSteps steps({[&] {
        TSiteWizardForm* w = Wizard();
        ASSERT_TRUE(w);
        ClickBox(w->findChild<QRadioButton*>(r.kind));
        WhenModal<QFileDialog>([&](QFileDialog* picker) {
            ASSERT_TRUE(testsupport::ListFolderInPicker(picker, folder.Path(), r.listed, listing));
        });
        QTest::mouseClick(w->findChild<QPushButton*>(r.button), Qt::LeftButton);
        plat::SetUiServices(scripted);
        w->done(QDialog::Rejected);
    }});
    Press(Tree(), Qt::Key_M, Qt::ControlModifier);
    plat::SetUiServices(scripted);
    EXPECT_EQ(steps.Left(), 0u);
    EXPECT_EQ(listing.shownIn.toStdString(), folder.Path());
    EXPECT_TRUE(listing.shown.contains(r.listed)) << listing.shown.join(",").toStdString();
    EXPECT_TRUE(listing.closed) << "Escape closes the picker";
    EXPECT_EQ(folder.Opened(), std::set<std::string>{});
    EXPECT_FALSE(folder.Stalled()) << "the window stopped answering";
}

INSTANTIATE_TEST_SUITE_P(ProgramWindows, ProgramFilePickers,
                         ::testing::Values(FilePickerRow{"TextFile", "AddTextfile", "TextBrowse", "held.txt"},
                                           FilePickerRow{"HtmlFile", "AddHTMLfile", "HTMLBrowse",
                                                         "held.html"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- stored passwords -----------------------------------------------------------------------

// Tokens of a key this user no longer has (the key file lost): the program reads the
// passwords as empty, says so, and writes the tokens back as they were at the close.
TEST_F(ProgramWindows, APasswordThisUserCannotOpenOutlivesTheClose) {
    const std::string proxy = plat::ProtectData("proxy secret");
    const std::string socks = plat::ProtectData("socks secret");
    std::filesystem::remove(plat::ProtectKeyFile());
    WriteText(Folder() + "/Globals.dat",
              "[Settings]\r\nProxyName=proxy.test\r\nKey=" + proxy + "\r\nSocksPassword=" + socks + "\r\n");
    ui.Answer(plat::mrOk);  // "...could not be read and keep their defaults: Key, SocksPassword"
    Start();
    EXPECT_EQ(Settings::Key, "");
    ASSERT_EQ(ui.CallsOf(UiCall::MessageDlg).size(), 1u);
    EXPECT_NE(ui.CallsOf(UiCall::MessageDlg)[0].text.find("Key, SocksPassword"), std::string::npos);

    Form().close();  // the window's close box
    Program().End();
    plat::TIniFile globals(Folder() + "/Globals.dat");
    EXPECT_EQ(globals.ReadString("Settings", "ProxyName", ""), "proxy.test");
    EXPECT_EQ(globals.ReadString("Settings", "Key", ""), proxy);
    EXPECT_EQ(globals.ReadString("Settings", "SocksPassword", ""), socks);
}

// --- the lists and the tree -------------------------------------------------------------------

TEST_F(ProgramWindows, TheSitesListShowsTheSitesInTheTreesOrder) {
    Start();
    TSiteList& list = Form().SiteList();
    TTreeNode* work = list.AddCategoryNode(list.Tree().First(), "Work");
    for (const char* name : {"b10", "Z", "a", "B9", "10", "127.0"}) AddSite(name, work);
    Tree()->expand(Form().IndexOf(list.Tree().First()));
    ClickNode(work);
    QStringList tree;
    for (TTreeNode* n = work->FirstChild(); n; n = n->NextSibling())
        tree << QString::fromStdString(n->Text());
    EXPECT_EQ(tree, (QStringList{"10", "127.0", "a", "b10", "B9", "Z"}));
    EXPECT_EQ(Rows(), tree);
}

TEST_F(ProgramWindows, AltEnterInTheTreeOnARunningSiteSaysItIsBeingStripped) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Stall());
    Start();
    TSite* site = AddSite("Slow");
    site->SetURL(server.Url("/"));
    Tree()->expand(Form().IndexOf(Form().SiteList().Tree().First()));
    ClickNode(NodeOf(site));
    Press(Tree(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::WaitIdleFor([&] { return site->Active; }, 10000));

    ui.Answer(plat::mrOk);
    Press(Tree(), Qt::Key_Return, Qt::AltModifier);
    const auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "This function is not available while the site is being stripped");
    EXPECT_EQ(boxes[0].type, plat::mtWarning);
    EXPECT_EQ(boxes[0].helpContext, 10010);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no properties wizard
    EXPECT_TRUE(site->Active);
}

// --- editing a site ---------------------------------------------------------------------------

TEST_F(ProgramWindows, EditThenOkKeepsListValuesOutsideTheirLists) {
    Start();
    TSite* site = AddSite("Alpha");
    site->SetSchDay(12);   // the day list has 9 entries
    site->SetUpdDate(40);  // the date list has 31
    Tree()->expand(Form().IndexOf(Form().SiteList().Tree().First()));
    ClickNode(NodeOf(site));
    int day = -2, date = -2;
    testsupport::ModalSteps steps({[&] {
        TSiteWizardForm* w = Wizard();
        ASSERT_TRUE(w);
        CloseAfter close{w};
        day = w->SchedDay->currentIndex();
        date = w->UpdDate->currentIndex();
        QTest::mouseClick(w->Finish, Qt::LeftButton);
    }});
    Press(Tree(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(steps.Left(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(day, -1);  // no choice shown
    EXPECT_EQ(date, -1);
    EXPECT_EQ(site->SchDay, 12);
    EXPECT_EQ(site->UpdDate, 40);
    TSiteList back;
    back.LoadFromFile(Folder() + "/Sites.dat");
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetSite(0)->SchDay, 12);
    EXPECT_EQ(back.GetSite(0)->UpdDate, 40);
}

TEST_F(ProgramWindows, InEditModeTheRangePageFocusesTheChosenRange) {
    Start();
    TSite* site = AddSite("Alpha");
    site->SetPrimaryDepth(3);  // a depth of its own: the "Custom" range
    Tree()->expand(Form().IndexOf(Form().SiteList().Tree().First()));
    ClickNode(NodeOf(site));
    bool custom = false;
    QString focused = "unset";
    testsupport::ModalSteps steps({[&] {
        TSiteWizardForm* w = Wizard();
        ASSERT_TRUE(w);
        CloseAfter close{w};
        custom = w->RangeCustom->isChecked();
        QTest::keyClick(w->URL, Qt::Key_Tab);  // the focus on the way to "Next", as a user's
        QTest::mouseClick(w->Next, Qt::LeftButton);
        ASSERT_EQ(w->ShownPage(), "Range");
        focused = w->focusWidget() ? w->focusWidget()->objectName() : QString();
    }});
    Press(Tree(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(steps.Left(), 0u);
    EXPECT_TRUE(custom);
    EXPECT_EQ(focused, "RangeCustom");
}

TEST_F(ProgramWindows, TheWizardsOptionsLinkOpensTheOptionsPageWhoseBoxesAreStored) {
    Start();
    bool onOptions = false;
    QString focused;
    testsupport::ModalSteps steps({[&] {
        TSiteWizardForm* w = Wizard();
        ASSERT_TRUE(w);
        CloseAfter close{w};
        QTest::keyClicks(w->URL, "127.0.0.1/options/");
        ClickBox(w->Advanced);
        ClickLink(w, "Strip now?");
        ClickBox(w->StripNo);  // not at once: this test only adds it
        ClickLink(w, "Options");
        onOptions = w->ShownPage() == "Options" && w->QuickUpdate->isVisible();
        focused = w->focusWidget() ? w->focusWidget()->objectName() : QString();
        for (QCheckBox* box : {w->QuickUpdate, w->ChangeExtensions, w->DeleteOnUpdate, w->NoReParse})
            ClickBox(box);  // the first two off, the last two on
        EXPECT_TRUE(w->Finish->isEnabled());
        QTest::mouseClick(w->Finish, Qt::LeftButton);
    }});
    Press(Tree(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(steps.Left(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(onOptions);
    EXPECT_EQ(focused, "QuickUpdate");
    ASSERT_EQ(Form().SiteList().Count(), 1);
    const TSite* site = Form().SiteList().GetSite(0);
    EXPECT_TRUE(site->AdvancedOptions);
    EXPECT_FALSE(site->QuickUpdate);
    EXPECT_FALSE(site->ChangeExtensions);
    EXPECT_TRUE(site->DeleteOnUpdate);
    EXPECT_TRUE(site->NoReParse);
}

// --- secondary windows --------------------------------------------------------------------------

TEST_F(ProgramWindows, TheAboutBoxIsAFixedDialog) {
    Start();
    bool fixed = false;
    Qt::WindowFlags flags;
    testsupport::ModalSteps steps({[&] {
        auto* about = dynamic_cast<TAbout*>(QApplication::activeModalWidget());
        ASSERT_TRUE(about);
        CloseAfter close{about};
        fixed = about->minimumSize() == about->maximumSize() && about->size() == about->minimumSize();
        flags = about->windowFlags();
        QTest::mouseClick(about->OK, Qt::LeftButton);
    }});
    MenuPick(Qt::Key_H, Qt::Key_A);  // Help, About...
    EXPECT_EQ(steps.Left(), 0u);
    EXPECT_TRUE(fixed);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ProgramWindows, ASearchResultLeavesTheStatusBarWithItsPage) {
    Start();
    TSite* alpha = AddSite("Alpha");
    TSite* beta = AddSite("Beta");
    Tree()->expand(Form().IndexOf(Form().SiteList().Tree().First()));
    ClickNode(NodeOf(alpha));
    Press(Tree(), Qt::Key_Return);
    ASSERT_EQ(Form().PageName(), "BrowserPage");
    TBrowser* browser = Form().BrowserPageBrowser();
    ASSERT_TRUE(browser);
    auto* box = Form().findChild<QComboBox*>("BrowseLocation");
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return box->currentText().contains("/Alpha/index.html"); }, 15000));
    auto* search = Form().findChild<QAbstractButton*>("BrowseSearch");
    ASSERT_TRUE(search);
    ui.AnswerInput(true, "start page");
    QTest::mouseClick(search, Qt::LeftButton);
    ASSERT_TRUE(
        testsupport::WaitFor([&] { return browser->PanelText(1) == "\"start page\": 1 found"; }, 15000))
        << browser->PanelText(1).toStdString();

    ClickNode(NodeOf(beta));  // in browser mode a site opens its start page
    ASSERT_TRUE(testsupport::WaitFor([&] { return box->currentText().contains("/Beta/index.html"); }, 15000));
    EXPECT_EQ(browser->PanelText(1), "");
}

}  // namespace
