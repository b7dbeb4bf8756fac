// The main window as the program makes it, and the smaller things a user meets in it:
// the tree's pop-up menu and drag scrolling, the list's pop-up menu, the dormant second
// panel, the folder pickers, the welcome page, the news window and the forms made once.
#include "platform/core/Paths.h"
#include "platform/sys/Ras.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/run/Program.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/dialup/ConnectForm.h"
#include "vantrel/ui/dialup/ConnectingForm.h"
#include "vantrel/ui/forms/FilterEditorForm.h"
#include "vantrel/ui/forms/FilterTestForm.h"
#include "vantrel/ui/grid/UGrid.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/main/SecondaryWindows.h"
#include "vantrel/ui/site/SiteWizard.h"
#include "vantrel/ui/site/Support.h"
#include "vantrel/ui/windows/NewsForm.h"
#include "vantrel/ui/windows/OptionsForm.h"

#include <gtest/gtest.h>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>
#include <filesystem>
#include <optional>

namespace {

using testsupport::ModalSteps;
using testsupport::ScriptedUi;
using testsupport::UiCall;

// The window as main() makes it: the program started, the dial-up component, the
// program folder (emptied first); the news fetch stays off (it would go to the net) and
// the browsers show nothing.
class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Folder(), ec))
            std::filesystem::remove_all(e.path(), ec);
        Settings::ResetForTests();
    }
    void TearDown() override {
        form_.reset();
        program_.Stop();
        Settings::ResetForTests();
    }
    static std::string Folder() { return plat::ProgramFolder("vantrel"); }
    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(plat::AtomicWriteFile(path, text));
    }
    TMainForm& Start(bool show = true) {
        program_.Start();
        TMainForm::TOptions o;
        o.Ras = &ras_;
        o.CreateNews = false;
        o.RunWelcome = [](QWidget*) {};
        o.NewerBrowser = [this](QWidget*) {
            auto c = std::make_unique<TNullBrowserControl>();
            views_.push_back(c.get());
            return std::unique_ptr<TBrowserControl>(std::move(c));
        };
        o.OlderBrowser = {};
        form_ = std::make_unique<TMainForm>(o);
        if (show) {
            form_->show();
            form_->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
            EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        }
        return *form_;
    }
    TMainForm& Form() { return *form_; }
    QTreeView* Tree() { return form_->Tree(); }
    QMenu* TreeMenu() { return form_->findChild<QMenu*>("TreeMenu"); }
    TSite* AddSite(const std::string& name, TTreeNode* category = nullptr) {
        TSiteList& list = form_->SiteList();
        TSite* s = list.NewSite();
        s->SetName(name);
        s->SetURL("http://127.0.0.1/" + name + "/");
        s->SetFolder(Folder() + "/sites/" + name + "/");
        list.AddSiteNode(category ? category : list.Tree().First(), s);
        return s;
    }
    // Through the window, as the window system delivers a click: the press, the
    // context-menu event it brings, the release.
    void RightClick(QWidget* widget, QPoint at) {
        QWindow* window = widget->window()->windowHandle();
        ASSERT_TRUE(window);
        QTest::mouseClick(window, Qt::RightButton, {}, widget->mapTo(widget->window(), at));
        QTest::qWait(0);
    }
    // The modal dialog open now.
    template <class T>
    static T* Modal() {
        return dynamic_cast<T*>(QApplication::activeModalWidget());
    }

    ScriptedUi ui;
    TProgram program_;
    plat::TRAS ras_;
    std::unique_ptr<TMainForm> form_;
    std::vector<TNullBrowserControl*> views_;
};

// --- the tree ----------------------------------------------------------------------------

TEST_F(MainWindow, TheTreeDrawsNoRootLines) {
    Start();
    EXPECT_FALSE(Tree()->rootIsDecorated());
}

TEST_F(MainWindow, ARightClickOnEmptyTreeSpaceLeavesNoCurrentNodeAndOffersTheMenu) {
    Start();
    TSite* site = AddSite("alpha");
    TTreeNode* node = Form().SiteList().FindNodeByData(site);
    Form().SelectNode(node);
    ASSERT_EQ(Form().CurrentNode(), node);
    RightClick(Tree()->viewport(), QPoint(5, Tree()->viewport()->height() - 5));
    EXPECT_EQ(Form().CurrentNode(), nullptr);
    EXPECT_FALSE(Tree()->currentIndex().isValid());
    ASSERT_TRUE(testsupport::WaitFor([&] { return TreeMenu()->isVisible(); }));
    // The site-only items are off without a site.
    QMenu* action = TreeMenu()->findChild<QMenu*>("TreeAction1");
    ASSERT_TRUE(action);
    EXPECT_FALSE(action->menuAction()->isEnabled());
    TreeMenu()->hide();

    // "Add category" then adds under the tree's first node.
    ui.AnswerInput(true, "Fresh");
    for (QAction* a : TreeMenu()->actions())
        if (a->text() == "Add category") a->trigger();
    TTreeNode* root = Form().SiteList().Tree().First();
    TTreeNode* added = nullptr;
    for (TTreeNode* n = root->FirstChild(); n; n = n->NextSibling())
        if (n->Text() == "Fresh") added = n;
    EXPECT_TRUE(added);
}

TEST_F(MainWindow, BookmarkNodesGetNoTreeMenu) {
    Settings::ShowSpecial = true;
    Start();
    Form().InfoAddCategory("News", "News page", "html/news1.html");
    TTreeNode* bookmark = nullptr;
    for (TTreeNode* n = Form().SiteList().Tree().First(); n; n = n->GetNext())
        if (IsBrowseNode(n->Data())) bookmark = n;
    ASSERT_TRUE(bookmark);
    Tree()->expandAll();
    const QRect r = Tree()->visualRect(Form().IndexOf(bookmark));
    ASSERT_TRUE(r.isValid());
    RightClick(Tree()->viewport(), r.center());
    QTest::qWait(50);
    EXPECT_FALSE(TreeMenu()->isVisible());
    // A category still has it.
    const QRect root = Tree()->visualRect(Form().IndexOf(Form().SiteList().Tree().First()));
    RightClick(Tree()->viewport(), root.center());
    EXPECT_TRUE(testsupport::WaitFor([&] { return TreeMenu()->isVisible(); }));
    TreeMenu()->hide();
}

// A node drag held near the bottom scrolls one node at once and one more every 100 ms;
// out of the zones it stops; near the top it scrolls up. The view's own margin scrolling (16
// pixels) never reaches 25 pixels above the bottom. The drag events go to the tree's
// viewport through every filter of the program.
TEST_F(MainWindow, ANodeDraggedNearTheBottomScrollsTheTreeEveryHundredMilliseconds) {
    Start();
    TTreeNode* root = Form().SiteList().Tree().First();
    for (int i = 0; i < 40; ++i) Form().SiteList().AddCategoryNode(root, "Cat" + std::to_string(100 + i));
    Tree()->expandAll();
    Form().resize(705, 300);
    QTest::qWait(20);
    QScrollBar* bar = Tree()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 5);
    bar->setValue(0);
    QTimer* timer = Form().findChild<QTimer*>("DragScrollTimer");
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->interval(), 100);

    QMimeData data;
    data.setData("application/x-vantrel-tree-node", "node");
    QWidget* vp = Tree()->viewport();
    const QPoint near(20, vp->height() - 25);
    QDragEnterEvent enter(near, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &enter);
    const int first = bar->value();
    EXPECT_GT(first, 0) << "one node at once";
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(Form().DragScrollDirection(), 2);
    QTest::qWait(350);
    EXPECT_GE(bar->value(), first + 2);

    // Out of the zones (a drag entering the middle) it stops.
    QDragEnterEvent middle(QPoint(20, vp->height() / 2), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &middle);
    EXPECT_FALSE(timer->isActive());
    const int stopped = bar->value();
    QTest::qWait(250);
    EXPECT_EQ(bar->value(), stopped);

    QDragEnterEvent top(QPoint(20, 4), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &top);
    EXPECT_LT(bar->value(), stopped);
    EXPECT_EQ(Form().DragScrollDirection(), 1);
    QDragEnterEvent middleAgain(QPoint(20, vp->height() / 2), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &middleAgain);
    EXPECT_FALSE(timer->isActive());
}

// --- the list's pop-up menu ----------------------------------------------------------------

TEST_F(MainWindow, TheListMenusActionItemsAreOneRadioGroup) {
    Start();
    AddSite("alpha")->SetAction(TSiteAction::Strip);
    Form().ShowCategorySites(Form().SiteList().Tree().First());
    QTreeWidget* list = Form().List();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    const QRect r = list->visualItemRect(list->topLevelItem(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    RightClick(list->viewport(), r.center());
    QMenu* popup = Form().findChild<QMenu*>("PopupMenu1");
    ASSERT_TRUE(testsupport::WaitFor([&] { return popup->isVisible(); }));
    QMenu* action = popup->findChild<QMenu*>("PopAction1");
    ASSERT_TRUE(action);
    const QList<QAction*> items = action->actions();
    ASSERT_EQ(items.size(), 4);
    QActionGroup* group = items.front()->actionGroup();
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->isExclusive());
    for (QAction* a : items) EXPECT_EQ(a->actionGroup(), group) << a->text().toStdString();
    // The new site's action is Strip: its item is the one marked.
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    popup->hide();
}

// --- start-up --------------------------------------------------------------------------------

TEST_F(MainWindow, AnUnreadableBackupIsAnErrorBox) {
    Write(Folder() + "/Sites.dat", "");
    Write(Folder() + "/Sites.bak", "<sites>\r\n<category name=\"x\"");
    ui.OnDialog([this](const UiCall& c) {
        if (c.kind == UiCall::MessageDlg) ui.Answer(plat::mrOk);
    });
    Start(false);
    bool found = false;
    for (const UiCall& c : ui.CallsOf(UiCall::MessageDlg)) {
        if (c.text != "Error reading backup sites file.  Some data may have been lost") continue;
        found = true;
        EXPECT_EQ(c.type, plat::mtError);
    }
    EXPECT_TRUE(found);
}

// --- the dormant second panel --------------------------------------------------------------

TEST_F(MainWindow, TheSecondPanelHoldsItsFourGridsWithTheirSections) {
    Start();
    EXPECT_FALSE(Form().findChild<QWidget*>("NewPanel")->isVisible());
    struct Row {
        const char* name;
        int columns;
        const char* section;
        int extra;
        int indent;
    };
    for (const Row& r :
         {Row{"NewSitesGrid", 5, "SitesGrid", 0, 0}, Row{"NewFilesGrid", 5, "FilesGrid", 16, 0},
          Row{"WhatsNewGrid", 5, "WhatsNewGrid", 16, 0}, Row{"ErrorsGrid", 4, "ErrorsGrid", 16, 40}}) {
        SCOPED_TRACE(r.name);
        auto* grid = Form().findChild<TUltimateGrid*>(r.name);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->ColCount(), r.columns);
        EXPECT_EQ(grid->INISection(), r.section);
        EXPECT_EQ(grid->INIFile(), "");
        EXPECT_EQ(grid->ExtraRowHeight(), r.extra);
        EXPECT_EQ(grid->SpanTextIndent(), r.indent);
        EXPECT_EQ(grid->RowCount(), 4);
        EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_TRUE(grid->horizontalHeader()->sectionsMovable());
    }
    // No node of the tree is a download node: the pages "Download" and "DownloadSite"
    // are never chosen.
    TSite* site = AddSite("alpha");
    (void)site;
    for (TTreeNode* n = Form().SiteList().Tree().First(); n; n = n->GetNext()) {
        EXPECT_FALSE(TMainForm::IsDownloadNode(n));
        EXPECT_FALSE(TMainForm::IsDownloadSiteNode(n));
        Form().SelectNode(n);
        EXPECT_NE(Form().PageName(), "Download");
        EXPECT_NE(Form().PageName(), "DownloadSite");
    }
}

// --- folder pickers ------------------------------------------------------------------------

// The options dialog's "&Browse" with no default root starts at the user's home; a folder
// typed that does not exist is made once the user agrees.
TEST_F(MainWindow, OptionsBrowseStartsAtHomeAndMakesATypedFolderAfterAsking) {
    Start();
    const std::string made = Folder() + "/new/root";
    ui.AnswerFolder(made);
    ui.Answer(plat::mrYes);
    std::string shown;
    ModalSteps steps(Form().Windows().Options.get(), {[&] {
                         auto* options = Modal<TOptions>();
                         ASSERT_TRUE(options);
                         options->PageControl1->setCurrentWidget(options->NewSitePage);
                         QTest::mouseClick(options->findChild<QPushButton*>("Browse"), Qt::LeftButton);
                         shown = options->findChild<QLineEdit*>("DefaultRoot")->text().toStdString();
                         QTest::mouseClick(options->Ok, Qt::LeftButton);
                     }});
    QTest::keyClick(Tree(), Qt::Key_O, Qt::ControlModifier);
    const auto pickers = ui.CallsOf(UiCall::BrowseForFolder);
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].caption, QDir::homePath().toStdString());
    const auto asked = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The specified directory does not exist. Create it?");
    EXPECT_EQ(asked[0].helpContext, 10050);
    EXPECT_EQ(asked[0].type, plat::mtConfirmation);
    EXPECT_TRUE(plat::FolderExists(made));
    EXPECT_EQ(shown, made);
    EXPECT_EQ(Settings::DefaultRoot, made);
}

// Answering No makes nothing and shows the picker again; cancelling it leaves the box.
TEST_F(MainWindow, TheWizardsSelectAsksAgainAfterNoAndMakesNothing) {
    Start();
    const std::string typed = Folder() + "/typed";
    ui.AnswerFolder(typed);
    ui.Answer(plat::mrNo);
    ui.AnswerFolder("");
    std::string folderText;
    ModalSteps steps({[&] {
        auto* wizard = Modal<TSiteWizardForm>();
        ASSERT_TRUE(wizard);
        QTest::mouseClick(wizard->findChild<QPushButton*>("Select"), Qt::LeftButton);
        folderText = wizard->findChild<QLineEdit*>("Folder")->text().toStdString();
        wizard->done(QDialog::Rejected);
    }});
    ui.OnDialog([this](const UiCall& c) {
        // The wizard's cancel question.
        if (c.kind == UiCall::MessageDlg && c.text.rfind("Exit without", 0) == 0) ui.Answer(plat::mrYes);
    });
    QTest::keyClick(Tree(), Qt::Key_N, Qt::ControlModifier);
    const auto pickers = ui.CallsOf(UiCall::BrowseForFolder);
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[0].caption, QDir::homePath().toStdString());
    EXPECT_EQ(pickers[1].caption, typed) << "shown again where the user was";
    EXPECT_FALSE(plat::FolderExists(typed));
    EXPECT_NE(folderText, typed);
}

// Where no folder of the user's is known, the wizard's pickers start at the home folder.
struct PickerRow {
    const char* name;
    Qt::Key key;  // with Ctrl
    const char* button;
};

class WizardPickers : public MainWindow, public ::testing::WithParamInterface<PickerRow> {};

TEST_P(WizardPickers, StartAtTheUsersHome) {
    const PickerRow& r = GetParam();
    Start();
    // No default root: the multi-add folder box starts empty.
    Settings::DefaultRoot.clear();
    ui.AnswerFolder("");
    bool clicked = false;
    ModalSteps steps({[&] {
        auto* wizard = Modal<TSiteWizardForm>();
        ASSERT_TRUE(wizard);
        auto* button = wizard->findChild<QPushButton*>(r.button);
        ASSERT_TRUE(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        clicked = true;
        wizard->done(QDialog::Rejected);
    }});
    QTest::keyClick(Tree(), r.key, Qt::ControlModifier);
    ASSERT_TRUE(clicked);
    const auto pickers = ui.CallsOf(UiCall::BrowseForFolder);
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].caption, QDir::homePath().toStdString());
}

INSTANTIATE_TEST_SUITE_P(MainWindow, WizardPickers,
                         ::testing::Values(PickerRow{"AddSiteSelect", Qt::Key_N, "Select"},
                                           PickerRow{"MultiAddFolder", Qt::Key_M, "MultiFolderBrowse"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- welcome page and news ----------------------------------------------------------------

TEST_F(MainWindow, AWelcomePageInTheFolderSpelledHTMLIsShown) {
    Write(Folder() + "/Sites.dat",
          "<sites>\r\n<category name=\"Work\" path=\"\\Sites\\\"></category>\r\n</sites>\r\n");
    const std::string page = Folder() + "/HTML/msg1.html";
    Write(page, "<html>hello</html>");
    Start();
    EXPECT_EQ(Form().PageName(), "Welcome");
    // The shipped pages went into the same folder, where the user's page stays as it is.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/html"));
    std::vector<std::string> calls;
    for (TNullBrowserControl* v : views_) calls.insert(calls.end(), v->Calls.begin(), v->Calls.end());
    // One of its pages is shown (the shipped ones are there too, so which one is chance).
    ASSERT_EQ(calls.size(), 1u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0].rfind("Navigate " + Folder() + "/HTML/msg", 0), 0u) << calls[0];
    std::string own;
    ASSERT_TRUE(plat::ReadWholeFile(page, own));
    EXPECT_EQ(own, "<html>hello</html>");
}

TEST_F(MainWindow, EscapeClosesTheNewsWindowAsCloseDoes) {
    Settings::ShowNews = true;
    Start();
    TNews* news = Form().Windows().News.get();
    int result = -1;
    ModalSteps steps(news, {[&] {
                         EXPECT_EQ(QApplication::activeModalWidget(), news);
                         QWidget* focused = news->focusWidget();
                         QTest::keyClick(focused ? focused : news, Qt::Key_Escape);
                         // Never left waiting on the window.
                         if (news->isVisible()) news->done(QDialog::Rejected);
                     }});
    Form().InfoShowNews({Folder() + "/a.html"});
    result = news->result();
    EXPECT_FALSE(news->isVisible());
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(Settings::ShowNews);
}

// --- forms made once ------------------------------------------------------------------------

TEST_F(MainWindow, TheFormsOfTheStartAreMadeThenAndReused) {
    Start();
    TSecondaryWindows& w = Form().Windows();
    ASSERT_TRUE(w.Options);
    ASSERT_TRUE(w.FilterEditor);
    ASSERT_TRUE(w.FilterTest);
    ASSERT_TRUE(w.Support);
    EXPECT_EQ(w.Support->SiteList, &Form().SiteList());
    EXPECT_TRUE(Form().findChild<TConnect*>());
    EXPECT_TRUE(Form().findChild<TConnecting*>());
    std::vector<QWidget*> opened;
    ModalSteps steps(w.Options.get(), {[&] {
                                           opened.push_back(QApplication::activeModalWidget());
                                           QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
                                       },
                                       [&] {
                                           opened.push_back(QApplication::activeModalWidget());
                                           QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
                                       }});
    QTest::keyClick(Tree(), Qt::Key_O, Qt::ControlModifier);
    // Again, through the command the menu item runs.
    Form().Action("acOptions")->trigger();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], w.Options.get());
    EXPECT_EQ(opened[1], w.Options.get());
}

}  // namespace
