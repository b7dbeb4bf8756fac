// One whole site run from the main window against a real web server: the site is added
// through the wizard, started with Go, and its end shows in the list and in "Sites.dat".
#include "platform/core/Paths.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ModalSteps.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/nginx/NginxServer.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/site/SiteWizard.h"
#include "vantrel/ui/windows/DownloadForm.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <filesystem>
#include <set>

namespace {

TEST(MainRun, AddedSiteRunsToItsEndAndIsSaved) {
    Settings::ResetForTests();
    testsupport::ScriptedUi ui;
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    const std::string www = root + "/www";
    std::filesystem::create_directories(www);
    ASSERT_TRUE(plat::AtomicWriteFile(
        www + "/index.html", "<html><body><a href=\"b.html\">b</a> <img src=\"p.gif\"></body></html>"));
    ASSERT_TRUE(plat::AtomicWriteFile(www + "/b.html", "<html><body>b</body></html>"));
    ASSERT_TRUE(plat::AtomicWriteFile(www + "/p.gif", "GIF89a"));
    testsupport::NginxServer server(www);
    ASSERT_TRUE(server.Running()) << server.Error();

    TMainForm::TOptions o;
    o.Folder = root;
    o.CreateNews = false;
    TMainForm form(o);
    form.show();
    TTreeNode* business = form.SiteList().Tree().First()->FirstChild();
    form.SelectNode(business);

    testsupport::ModalSteps steps({[&] {
        auto* w = dynamic_cast<TSiteWizardForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        w->URL->setText(QString::fromStdString(server.Url("/")));
        w->Name->setText("Local");
        w->Folder->setText(QString::fromStdString(root + "/local"));
        w->StripNo->setChecked(true);
        w->FinishClick();
    }});
    form.Action("acAddSite")->trigger();
    ASSERT_EQ(form.SiteList().Count(), 1);
    TSite* site = form.SiteList().GetSite(0);
    ASSERT_EQ(form.CurrentSite(), site);
    ASSERT_FALSE(site->Active);

    form.UpdateCommands();
    ASSERT_TRUE(form.Action("acGo")->isEnabled());
    form.Action("acGo")->trigger();
    ASSERT_TRUE(site->Active);
    QPointer<TDownloadForm> run = form.RunOf(site);
    ASSERT_TRUE(run);
    ASSERT_TRUE(testsupport::WaitIdleFor([&] { return form.RunningCount() == 0; }, 30000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(run);

    EXPECT_FALSE(site->Active);
    EXPECT_EQ(site->Action, TSiteAction::Update);
    EXPECT_EQ(site->Actions, 11);
    EXPECT_NE(site->LastUpdate, 0);
    EXPECT_EQ(site->RootFile, root + "/local/index.html");
    EXPECT_TRUE(ui.CallsOf(testsupport::UiCall::MessageDlg).empty());

    // The files list was shown again with what the run fetched.
    ASSERT_EQ(form.ListMode(), TMainForm::lmFiles);
    std::set<std::string> names;
    for (int i = 0; i < form.List()->topLevelItemCount(); ++i)
        names.insert(form.List()->topLevelItem(i)->text(0).toStdString());
    EXPECT_EQ(names, (std::set<std::string>{"index.html", "b.html", "p.gif"}));
    // And the category's list shows the new action and a date.
    form.SelectNode(business);
    ASSERT_EQ(form.List()->topLevelItemCount(), 1);
    EXPECT_EQ(form.List()->topLevelItem(0)->text(3), "Update");
    EXPECT_NE(form.List()->topLevelItem(0)->text(4), "Unknown");
    // Browse is open now that the run left a log and a start page.
    form.List()->setCurrentItem(form.List()->topLevelItem(0));
    EXPECT_TRUE(form.Action("acBrowse")->isEnabled());

    TSiteList back;
    back.LoadFromFile(root + "/Sites.dat");
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetSite(0)->Name, "Local");
    EXPECT_EQ(back.GetSite(0)->Action, TSiteAction::Update);
    EXPECT_EQ(back.GetSite(0)->RootFile, root + "/local/index.html");
    EXPECT_NEAR(back.GetSite(0)->LastUpdate, site->LastUpdate, 1.0 / 86400);  // stored to the second
}

}  // namespace
