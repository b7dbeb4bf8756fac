// The main window's two browsers: the welcome page and the browser page.
#include "platform/core/Paths.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/ScriptedUi.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/browser/Browser.h"
#include "vantrel/ui/browser/ReturnComboBox.h"
#include "vantrel/ui/main/MainForm.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <filesystem>

namespace {

using testsupport::ScriptedUi;
using testsupport::UiCall;

// Checks where the main window opens a site's pages: in its own browser page or through the
// desktop's opener. Each test builds a TMainForm on a temporary folder, runs commands by name and
// reads the outcome from two recorders: the Calls of the null views handed to the form, and the
// shell calls caught by ScriptedUi. The form must be made before CopiedSite or PageCalls is used,
// because both work on what it holds. Settings are reset before each test, so a test changes them
// in its own body.
void WriteFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(plat::AtomicWriteFile(path, data));
}

class MainBrowser : public ::testing::Test {
  public:
    void SetUp() override { Settings::ResetForTests(); }
    // The window shown; views made by the recording factory when record is set, else the
    // text view only.
    void Show(bool record) {
        TMainForm::TOptions o;
        o.Folder = folder;
        o.CreateNews = false;
        o.NewerBrowser = {};
        if (record)
            o.NewerBrowser = [this](QWidget*) {
                auto c = std::make_unique<TNullBrowserControl>();
                // The form takes ownership of the view, so a plain pointer is kept before the
                // return; it is good for as long as the form keeps that view.
                views.push_back(c.get());
                return c;
            };
        form = std::make_unique<TMainForm>(o);
        form->show();
    }
    // A copied site below the root, its start page on disk, selected in the tree.
    TSite* CopiedSite() {
        TSiteList& list = form->SiteList();
        TSite* s = list.NewSite();
        s->SetName("shop");
        s->SetURL("http://127.0.0.1/");
        s->SetFolder(folder + "/shop/");
        // The start page and the log are written before the site is selected, since the command
        // rules turn Browse on for a site that has a log and a start page on disk.
        WriteFile(folder + "/shop/index.html", "<html><body>shop</body></html>");
        WriteFile(folder + "/shop/Vantrel/Strip.log", "done\n");
        s->SetRootFile(folder + "/shop/index.html");
        form->SelectNode(list.AddSiteNode(list.Tree().First(), s));
        return s;
    }
    // Calls of the browser page's view (made after the welcome view).
    const std::vector<std::string>& PageCalls() const { return views.at(1)->Calls; }

    // Members are destroyed in reverse order, so the form goes first, while ui and the folder
    // still exist. folder is read from dir and has to stay declared after it.
    QTemporaryDir dir;
    std::string folder = dir.path().toStdString();
    ScriptedUi ui;
    std::vector<TNullBrowserControl*> views;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainBrowser, FirstShowingMakesBothBrowsersAndShowsTheWelcomePage) {
    Show(false);
    ASSERT_NE(form->WelcomeBrowser(), nullptr);
    ASSERT_NE(form->BrowserPageBrowser(), nullptr);
    EXPECT_TRUE(form->WelcomeBrowser()->HasControl);
    EXPECT_EQ(form->PageName(), "Welcome");
    TBrowser& page = *form->BrowserPageBrowser();
    EXPECT_TRUE(page.ShellFallback);
    EXPECT_EQ(page.UseBrowser, Settings::Usebrowser);
    EXPECT_EQ(page.HomeToRoot, Settings::HomeToRoot);
    EXPECT_EQ(page.AddressBox, form->findChild<TReturnComboBox*>("BrowseLocation"));
    EXPECT_EQ(page.BackButton, form->findChild<QWidget*>("BrowseBack"));
    EXPECT_EQ(page.PrintButton, form->findChild<QWidget*>("BrowsePrint"));
    EXPECT_EQ(page.StatusBar, form->findChild<QStatusBar*>("BrowseStatusBar"));
    // The views sit in their panels.
    EXPECT_TRUE(
        form->findChild<QWidget*>("WBPanel")->isAncestorOf(form->WelcomeBrowser()->Control()->Widget()));
    EXPECT_TRUE(form->findChild<QWidget*>("BrowsePanel")
                    ->isAncestorOf(form->BrowserPageBrowser()->Control()->Widget()));
}

TEST_F(MainBrowser, WithoutAViewTheListShowsAndPagesOpenOnTheDesktop) {
    // No view can be made: no welcome page, no browser page view, and Browse uses the opener.
    TMainForm::TOptions o;
    o.Folder = folder;
    o.CreateNews = false;
    // A factory that throws stands for a view that can't be made. Nothing in the test catches the
    // exception, so the form has to, and then go on without a browser.
    o.NewerBrowser = [](QWidget*) -> std::unique_ptr<TBrowserControl> { throw std::runtime_error("none"); };
    o.OlderBrowser = {};
    form = std::make_unique<TMainForm>(o);
    form->show();
    EXPECT_EQ(form->WelcomeBrowser(), nullptr);
    EXPECT_EQ(form->PageName(), "ListSignup");  // the first run
    TSite* site = CopiedSite();
    form->ExecuteAction("acBrowse");
    const auto shell = ui.CallsOf(UiCall::ShellExecute);
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].text, site->RootFile);
    EXPECT_FALSE(form->BrowserMode());
}

TEST_F(MainBrowser, BrowseOfACopiedSiteNavigatesTheBrowserPage) {
    Show(true);
    ASSERT_EQ(views.size(), 2u);
    TSite* site = CopiedSite();
    form->ExecuteAction("acBrowse");
    // Comparing the whole list also shows that the page was navigated once and got no call while
    // it was being made.
    EXPECT_EQ(PageCalls(), std::vector<std::string>{"Navigate " + site->RootFile});
    EXPECT_EQ(form->BrowserPageBrowser()->Root, site->RootFile);
    EXPECT_TRUE(form->BrowserMode());
    EXPECT_EQ(form->PageName(), "BrowserPage");
    EXPECT_TRUE(ui.CallsOf(UiCall::ShellExecute).empty());

    form->ExecuteAction("acWhatsNew");
    EXPECT_EQ(PageCalls().back(), "Navigate " + folder + "/shop/Vantrel/whatsnew.html");
    // whatsnew.html lies inside the same site, so Root stays at the start page that Browse set.
    EXPECT_EQ(form->BrowserPageBrowser()->Root, site->RootFile);

    // A category ends browser mode.
    form->SelectNode(form->SiteList().Tree().First());
    EXPECT_FALSE(form->BrowserMode());
    EXPECT_EQ(form->PageName(), "List");
}

TEST_F(MainBrowser, UsebrowserOffOpensOnTheDesktop) {
    Settings::Usebrowser = false;
    Show(true);
    TSite* site = CopiedSite();
    form->ExecuteAction("acBrowse");
    // An empty list means the view exists but was not used: PageCalls would throw if the second
    // view had not been made.
    EXPECT_TRUE(PageCalls().empty());
    const auto shell = ui.CallsOf(UiCall::ShellExecute);
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(shell[0].text, site->RootFile);
    EXPECT_FALSE(form->BrowserMode());
}

TEST_F(MainBrowser, OptionsTurningTheBrowserOffApplies) {
    Show(true);
    CopiedSite();
    // The steps are set up first because the options dialog runs inside ExecuteAction, which
    // returns once Ok has closed it.
    testsupport::ModalSteps driver({[] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* box = dialog->findChild<QCheckBox*>("UseBrowser");
        auto* ok = dialog->findChild<QAbstractButton*>("Ok");
        ASSERT_TRUE(box && ok);
        box->setChecked(false);
        ok->click();
    }});
    form->ExecuteAction("acOptions");
    ASSERT_FALSE(Settings::Usebrowser);
    // The browser page holds its own copy of the setting, which has to follow the change or the
    // next Browse would still go to the view.
    EXPECT_FALSE(form->BrowserPageBrowser()->UseBrowser);
    form->ExecuteAction("acBrowse");
    EXPECT_TRUE(PageCalls().empty());
    EXPECT_EQ(ui.CallsOf(UiCall::ShellExecute).size(), 1u);
}

}  // namespace
