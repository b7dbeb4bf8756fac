// A site whose first strip was killed, repaired from the main window: after Utilities >
// Repair has booked what the killed run saved, the window offers the Update that Repair's
// message tells the user to use, and that update fetches nothing again.
#include "platform/core/Paths.h"
#include "tests/support/CopyChecks.h"
#include "tests/support/nginx/NginxServer.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/ui/tests/StartedProgram.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <filesystem>
#include <regex>

namespace {

using testsupport::UiCall;

class MainRepair : public testsupport::StartedProgram {};

// The paths asked for in the access log, from byte from on.
std::vector<std::string> Requests(const std::string& log, size_t from) {
    std::vector<std::string> out;
    static const std::regex line("\"GET ([^ ]*) ");
    std::smatch m;
    for (auto it = log.cbegin() + std::ptrdiff_t(std::min(from, log.size()));
         std::regex_search(it, log.cend(), m, line); it = m.suffix().first)
        out.push_back(m[1].str());
    return out;
}

TEST_F(MainRepair, KilledFirstStripRepairedOffersUpdateThatFetchesNothing) {
    const std::string root = Folder() + "/work";
    const std::string www = root + "/www", folder = root + "/copy/";
    WriteText(www + "/index.html",
              "<html><head><link rel=\"stylesheet\" href=\"_static/theme.css?2022.1\"></head>"
              "<body><a href=\"a.html\">a</a> <a href=\"sub/\">sub</a></body></html>");
    WriteText(www + "/a.html",
              "<html><head><link rel=\"stylesheet\" href=\"_static/theme.css?2022.1\"></head>"
              "<body><a href=\"index.html\">home</a></body></html>");
    WriteText(www + "/sub/index.html", "<html><body><a href=\"../a.html\">a</a></body></html>");
    WriteText(www + "/_static/theme.css", "body { color: #123456; }");
    testsupport::NginxServer server(www);
    ASSERT_TRUE(server.Running()) << server.Error();

    // The first strip of the site dies (SIGKILL) in its after-download pass: every file
    // is fetched, one page is rewritten, no file list was saved.
    QProcess killed;
    killed.setProgram(SITERUN_BIN);
    killed.setArguments(
        {"--url", QString::fromStdString(server.Url("/")), "--folder", QString::fromStdString(folder),
         "--paralel", "1", "--parse-threads", "0", "--checkpoint-files", "0", "--die-in-pass", "1", "--html",
         QString::fromStdString(std::string(std::getenv("SUITE_SOURCE_DIR")) + "/vantrel/resources/html/")});
    killed.setProcessChannelMode(QProcess::MergedChannels);
    killed.start();
    ASSERT_TRUE(killed.waitForFinished(30000));
    ASSERT_EQ(killed.exitStatus(), QProcess::CrashExit) << killed.readAll().toStdString();
    ASSERT_FALSE(plat::FileExists(folder + "Vantrel/FileList.dat"));
    ASSERT_TRUE(plat::FileExists(folder + "Vantrel/Recover.log"));

    Start();
    ui.OnDialog([this](const UiCall& c) {
        if (c.kind == UiCall::MessageDlg) ui.Answer(plat::mrOk);
    });
    // The site as the window kept it when the program died with the run: a new site.
    TSiteList& list = Form().SiteList();
    TSite* site = list.NewSite();
    site->SetName("Docs");
    site->SetURL(server.Url("/"));
    site->SetFolder(folder);
    list.AddSiteNode(list.Tree().First(), site);
    Tree()->expand(Form().IndexOf(list.Tree().First()));
    ClickNode(list.FindNodeByData(site));
    ASSERT_EQ(Form().CurrentSite(), site);
    ASSERT_FALSE(Form().Action("acActionUpdate")->isEnabled());

    const size_t boxes = ui.CallsOf(UiCall::MessageDlg).size();
    auto* menu = Form().findChild<QMenu*>("Utilities1");
    ASSERT_TRUE(menu);
    QMenuBar* bar = Form().menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(testsupport::WaitFor([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_R);
    ASSERT_TRUE(testsupport::WaitIdleFor([&] { return !menu->isVisible() && !site->Active; }, 15000));
    Settle();
    ASSERT_EQ(ui.CallsOf(UiCall::MessageDlg).size(), boxes + 1);

    // What the user sees: Update offered and chosen, the copy's start page known.
    EXPECT_TRUE(Form().Action("acActionUpdate")->isEnabled());
    EXPECT_TRUE(Form().Action("acActionUpdate")->isChecked());
    EXPECT_EQ(site->Action, TSiteAction::Update);
    EXPECT_EQ(site->RootFile, folder + "index.html");
    EXPECT_TRUE(Form().Action("acBrowse")->isEnabled());

    // Go runs that update: every file is asked for once, none is taken again (each is
    // "Too old": the server's copy is not newer), and the copy stays as it was.
    const size_t seen = server.AccessLog().size();
    const auto repaired = testfiles::copyOf(folder);
    // The repair's own window has gone; the main window is the user's again.
    Form().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form()));
    ClickNode(list.FindNodeByData(site));
    Press(Tree(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::WaitIdleFor([&] { return Form().RunningCount() == 0; }, 15000));
    const std::vector<std::string> asked = Requests(server.AccessLog(), seen);
    EXPECT_EQ(asked.size(), 4u) << ::testing::PrintToString(asked);
    const auto updated = testfiles::copyOf(folder);
    for (const auto& [name, bytes] : updated)
        EXPECT_EQ(bytes, repaired.count(name) ? repaired.at(name) : "(none)")
            << "the update changed " << name;
    EXPECT_EQ(updated.size(), repaired.size());
    EXPECT_TRUE(testfiles::danglingLinks(folder).empty())
        << ::testing::PrintToString(testfiles::danglingLinks(folder));
    TFileList files;
    files.LoadFromFile(folder + "Vantrel/FileList.cfg");
    EXPECT_EQ(files.Count(), 4);
    for (int i = 0; i < files.Count(); ++i)
        EXPECT_EQ(files.GetEntry(i)->Status, TFileStatus::TooOld) << files.GetEntry(i)->URL;
}

}  // namespace
