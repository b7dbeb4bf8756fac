/*
 * Drives the about box, the diagnostics form, the delete dialog, the news window and the welcome
 * page without a real browser or mail program. ScriptedUi records the message boxes, help calls
 * and opened addresses and gives the queued answers, and TNullBrowserControl records navigations.
 * A dialog's exec() blocks, so ModalSteps is set up before it and its steps run inside the
 * dialog's loop; the last one has to close the dialog. Settings are shared by the whole process,
 * so the tests that change them reset them before and after.
 */
#include "vantrel/ui/common/MakerInfo.h"
#include "vantrel/ui/forms/StripLinksTest.h"
#include "vantrel/ui/main/SecondaryWindows.h"
#include "vantrel/ui/main/WelcomeMessage.h"
#include "vantrel/ui/windows/AboutForm.h"
#include "vantrel/ui/windows/DeleteConfirm.h"
#include "vantrel/ui/windows/NewsForm.h"
#include "vantrel/ui/windows/SecretForm.h"

#include "tests/support/ModalSteps.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/store/Settings.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

namespace {

using testsupport::ModalSteps;
using testsupport::UiCall;

// Hands the widget one event directly and returns when its handler has finished. It needs no
// window on screen, so labels of a form that was never shown can be clicked too.
void Mouse(QWidget* w, QEvent::Type type) {
    const QPointF at(2, 2);
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class AboutBox : public ::testing::Test {
  protected:
    void SetUp() override { Settings::ResetForTests(); }
    void TearDown() override { Settings::ResetForTests(); }

    testsupport::ScriptedUi ui;
    // Declared before about, which holds a pointer to it, so it is destroyed after about.
    TSecret secret;
    TAbout about{&secret};
};

TEST_F(AboutBox, ShowsTheVersionAndTheSecondDoubleClickAndEveryLaterOneOpenTheDiagnostics) {
    int opened = 0;
    // Each showing of the diagnostics form uses up one step. The step must reject the form, or the
    // double click that opened it would never return.
    ModalSteps perShowing(&secret, {[&] { ++opened, secret.reject(); }, [&] { ++opened, secret.reject(); }});
    ModalSteps steps({[&] {
        EXPECT_EQ(about.Version->text(), QString::fromStdString("Version " + Settings::VersionText));
        EXPECT_EQ(about.windowTitle(), "About Vantrel");
        Mouse(about.Label2, QEvent::MouseButtonDblClick);
        EXPECT_EQ(opened, 0);
        Mouse(about.Label2, QEvent::MouseButtonDblClick);
        Mouse(about.Label2, QEvent::MouseButtonDblClick);
        about.OK->click();
    }});
    about.exec();
    EXPECT_EQ(opened, 2);
    // Three double clicks were made, but the count stops at 2, so every later one still finds it
    // at the opening value.
    EXPECT_EQ(about.DoubleClicks(), 2);
}

// The same two clicks are made twice, first with a shell that succeeds and then with one that
// fails. Failed calls are recorded as well, which makes four calls but only two boxes.
TEST_F(AboutBox, LinksOpenTheMakersAddressesAndFailuresAreShown) {
    Mouse(about.Link, QEvent::MouseButtonRelease);
    Mouse(about.EMail, QEvent::MouseButtonRelease);
    ui.SetShellResult(false);
    ui.Answer(plat::mrOk).Answer(plat::mrOk);
    Mouse(about.Link, QEvent::MouseButtonRelease);
    Mouse(about.EMail, QEvent::MouseButtonRelease);

    const auto shell = ui.CallsOf(UiCall::ShellExecute);
    ASSERT_EQ(shell.size(), 4u);
    EXPECT_EQ(shell[0].text, kMakerWebAddress);
    EXPECT_EQ(shell[1].text, std::string("mailto:") + kMakerEMail);
    const auto boxes = ui.CallsOf(UiCall::MessageDlg);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error running browser");
    EXPECT_EQ(boxes[0].type, plat::mtError);
    // The browser error names a help topic; the mail error below has none, which is 0.
    EXPECT_EQ(boxes[0].helpContext, 10000);
    EXPECT_EQ(boxes[1].text, "Unable to open your mail program");
    EXPECT_EQ(boxes[1].helpContext, 0);
    // The maker's addresses are reserved names that reach no one.
    EXPECT_NE(std::string(kMakerWebAddress).find(".invalid/"), std::string::npos);
    EXPECT_NE(std::string(kMakerEMail).find(".invalid"), std::string::npos);
}

// Opens the form with verbose logging on, changes two boxes, visits the link test form and leaves
// with OK.
TEST(DiagnosticsForm, ShowsAndStoresVerboseLoggingAndOpensTheLinkTestForm) {
    testsupport::ScriptedUi ui;
    Settings::ResetForTests();
    Settings::VerboseLog = true;
    TSecret secret;
    EXPECT_EQ(secret.windowTitle(), "Secret Form");
    bool linkTestShown = false;
    ModalSteps steps({[&] {
                          EXPECT_TRUE(secret.VerboseLog->isChecked());
                          secret.VerboseLog->setChecked(false);
                          secret.DontDelete->setChecked(true);
                          // Runs inside the link test form's own loop.
                          QTimer::singleShot(0, &secret, [&] {
                              auto* form = secret.findChild<TStripLinksTest*>();
                              linkTestShown = form && form->isVisible();
                              if (form) form->reject();
                          });
                          // This click returns only when the link test form has closed, so the
                          // timer that closes it must be set before.
                          secret.SLTest->click();
                      },
                      [&] { secret.OK->click(); }});
    secret.exec();
    EXPECT_TRUE(linkTestShown);
    // The two boxes are kept in different places: verbose logging goes into Settings, while
    // DontDelete is read from the form itself, which therefore has to live on after it closes.
    EXPECT_FALSE(Settings::VerboseLog);
    EXPECT_TRUE(secret.DontDelete->isChecked());
    Settings::ResetForTests();
}

TEST(DeleteDialog, HidingTheCategoryWarningEndsTheDialogBelowTheBoxesAndHelpShowsItsTopic) {
    testsupport::ScriptedUi ui;
    TDeleteConfirm form;
    EXPECT_EQ(form.windowTitle(), "Delete Site");
    EXPECT_EQ(form.Warning1->text(), "WARNING: All sites and categories inder the selected");
    form.HideCategoryWarning();
    // isHidden() is true only for a widget hidden on purpose. isVisible() would prove nothing, as
    // the form is never shown here and none of its children is visible.
    EXPECT_TRUE(form.Warning1->isHidden());
    EXPECT_TRUE(form.Warning2->isHidden());
    const QRect files = form.Files->geometry();
    // With the warnings gone the dialog ends one help button's height plus 15 below the bottom
    // edge of the Files box.
    EXPECT_EQ(form.height(), files.top() + files.height() + form.BtnHelp->height() + 15);
    form.BtnHelp->click();
    const auto help = ui.CallsOf(UiCall::Help);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].helpContext, 1030);
}

class NewsViewer : public ::testing::Test {
  protected:
    NewsViewer() {
        Settings::ResetForTests();
        // The window gets its browser control from this factory. Ownership goes with the
        // unique_ptr, so view is only a look into it and must not be used once the window has
        // closed. It stays null until a control is asked for.
        news.NewerView = [this](QWidget*) {
            auto c = std::make_unique<TNullBrowserControl>();
            view = c.get();
            return c;
        };
    }
    ~NewsViewer() override { Settings::ResetForTests(); }

    testsupport::ScriptedUi ui;
    TNews news;
    TNullBrowserControl* view = nullptr;
};

// ShowNews blocks until the window closes, so the walk through the pages happens in the step.
// Pages count from 0: two clicks on Next lead from page 0 to page 2, the last of three.
TEST_F(NewsViewer, WalksThePagesAndUntickingShowNewsStopsLaterNews) {
    Settings::ShowNews = true;
    ModalSteps steps({[&] {
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(news.ShowNewsBox->isChecked());
        EXPECT_FALSE(news.Prev->isEnabled());
        EXPECT_TRUE(news.Next->isEnabled());
        news.Next->click();
        news.Next->click();
        EXPECT_EQ(news.CurrentPage(), 2);
        EXPECT_TRUE(news.Prev->isEnabled());
        EXPECT_FALSE(news.Next->isEnabled());
        // Called directly because Next is disabled by now, and click() on a disabled button does
        // nothing.
        news.NextClick();  // no page after the last
        news.Prev->click();
        // Four navigations: the first page at the opening, two by Next and one back by Prev. The
        // NextClick() on the last page added none.
        EXPECT_EQ(view->Calls, (std::vector<std::string>{"Navigate /n/a.html", "Navigate /n/b.html",
                                                         "Navigate /n/c.html", "Navigate /n/b.html"}));
        // A news fetch that ends while the window is open does not open it again.
        news.ShowNews({"/n/x.html"});
        news.ShowNewsBox->setChecked(false);
        news.Close->click();
    }});
    news.ShowNews({"/n/a.html", "/n/b.html", "/n/c.html"});
    EXPECT_FALSE(Settings::ShowNews);
    // Closing also drops the browser, so the next news would start with a new one.
    EXPECT_EQ(news.Browser(), nullptr);
}

// view still being null shows that the factory was not even asked for a control.
TEST_F(NewsViewer, AnEmptyListOpensNothing) {
    news.ShowNews({});
    EXPECT_EQ(view, nullptr);
    EXPECT_FALSE(news.isVisible());
}

class WelcomePage : public ::testing::Test {
  protected:
    // Shows the welcome message in a new browser and returns what that browser was told to do. The
    // calls are copied out before the browser and its control go. Without a pick the choice is
    // left to ShowWelcomeMessage.
    std::vector<std::string> Shown(const std::function<int(int)>& pick = {}) {
        TNullBrowserControl* view = nullptr;
        TBrowser browser(nullptr, [&](QWidget*) {
            auto c = std::make_unique<TNullBrowserControl>();
            view = c.get();
            return c;
        });
        ShowWelcomeMessage(browser, dir.path().toStdString(), pick);
        return view->Calls;
    }
    void Put(const char* name) { testfiles::Write(dir.filePath(name).toStdString(), "<html></html>"); }

    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
};

// Three near misses lie beside the one page: another name, the ending .htm, and a folder called
// msg3.html.
TEST_F(WelcomePage, ASingleMatchingPageIsAlwaysShownAndOtherFilesNever) {
    Put("msg1.html");
    Put("readme.html");
    Put("msg2.htm");
    ASSERT_TRUE(QDir(dir.path()).mkdir("msg3.html"));
    const std::string page = "Navigate " + dir.path().toStdString() + "/msg1.html";
    // Repeated because a choice that varied could hit the right page once by luck.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Shown(), std::vector<std::string>{page});
}

// An empty folder leads to no navigation at all, rather than to an error or a blank address.
TEST_F(WelcomePage, NoMatchingPageLeavesItEmptyAndThePickChoosesAmongAll) {
    EXPECT_TRUE(Shown().empty());
    Put("msg1.html");
    Put("msg2.html");
    EXPECT_EQ(WelcomePages(dir.path().toStdString()), (std::vector<std::string>{"msg1.html", "msg2.html"}));
    int asked = 0;
    // The pick gets the number of pages and returns an index from 0. It notes the 2 it was given
    // and returns 1, which is msg2.html in the sorted list above.
    EXPECT_EQ(Shown([&](int n) { return asked = n, 1; }),
              std::vector<std::string>{"Navigate " + dir.path().toStdString() + "/msg2.html"});
    EXPECT_EQ(asked, 2);
}

}  // namespace

namespace {

// The free functions get no window passed in; they work on the set that
// TSecondaryWindows::Current() returns. So the set must exist before they are called, and its
// forms keep their state between calls.
TEST(EntryPoints, TheDeleteDialogAndTheDiagnosticsBoxesAreTheKeptWindows) {
    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
    TSecondaryWindows windows(nullptr, dir.path().toStdString());
    ASSERT_EQ(TSecondaryWindows::Current(), &windows);

    TDeleteChoice choice;
    choice.Files = true;  // ticked but disabled: the folder is gone
    // One step for each showing of the same kept dialog: the first leaves with OK, the second with
    // Cancel.
    ModalSteps steps(windows.DeleteConfirm.get(),
                     {[&] {
                          auto* form = dynamic_cast<TDeleteConfirm*>(QApplication::activeModalWidget());
                          ASSERT_EQ(form, windows.DeleteConfirm.get());
                          EXPECT_TRUE(form->Warning1->isHidden());
                          EXPECT_TRUE(form->Site->isChecked());
                          EXPECT_FALSE(form->Files->isEnabled());
                          form->Site->setChecked(false);
                          form->OK->click();
                      },
                      [&] { windows.DeleteConfirm->Cancel->click(); }});
    // OK gives true and writes the boxes back into choice. Site was unticked in the dialog; Files
    // went in as true but comes back false, because a disabled box does not count.
    EXPECT_TRUE(RunDeleteConfirm(nullptr, choice));
    EXPECT_FALSE(choice.Site);
    EXPECT_FALSE(choice.Files);
    EXPECT_FALSE(RunDeleteConfirm(nullptr, choice));

    // The functions read and set the boxes of the kept form at once, without the form being shown
    // or OK being clicked.
    windows.Secret->DontDelete->setChecked(true);
    EXPECT_TRUE(DontDeleteTempFiles());
    windows.Secret->DontDelete->setChecked(false);
    EXPECT_FALSE(DontDeleteTempFiles());
    SetShowAllButtons(true);
    EXPECT_TRUE(windows.Secret->ShowAll->isChecked());
    windows.Secret->ShowAll->setChecked(false);
    EXPECT_FALSE(ShowAllButtons());
}

}  // namespace
