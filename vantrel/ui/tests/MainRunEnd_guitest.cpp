// How the main window books the end of a run it started with Go, against the scripted
// loopback server: the program is started as main() starts it and driven with the user's
// clicks and keys.
#include "tests/support/TestFiles.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/tests/StartedProgram.h"
#include "vantrel/ui/windows/DownloadForm.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

using testsupport::HttpReply;
using testsupport::UiCall;

class MainRunEnd : public testsupport::StartedProgram {
  protected:
    // Starts the program with one site in the category "Mine", copied before: its start
    // page and log are on disk and its record says so. The category is clicked, so the
    // list shows the site.
    TSite* StartWithCopiedSite(const std::string& name) {
        TSiteList list;
        TTreeNode* mine = list.AddCategoryNode(list.AddCategoryNode(nullptr, "Sites"), "Mine");
        TSite* s = list.NewSite();
        s->SetName(name);
        s->SetURL(server.Url("/"));
        const std::string folder = Folder() + "/copy/";
        WriteText(folder + "index.html", "<html>the earlier copy</html>");
        WriteText(folder + "Vantrel/Strip.log", "");
        s->SetFolder(folder);
        s->SetRootFile(folder + "index.html");
        s->SetAction(TSiteAction::Strip);
        s->SetActions(11);
        s->SetLastUpdate(45000.5);
        list.AddSiteNode(mine, s);
        list.SaveToFile(Folder() + "/Sites.dat");
        Start();
        Settings::Paralel = 1;
        Settings::Retries = 1;
        TSiteList& shown = Form().SiteList();
        if (shown.Count() != 1) return nullptr;
        TTreeNode* node = shown.FindNodeByData(shown.GetSite(0));
        if (!node) return nullptr;
        ClickNode(node->Parent());
        return shown.GetSite(0);
    }
    // Clicks the site's row in the list and presses Ctrl+G there.
    void Go(const TSite& site) {
        ASSERT_NE(ClickRow(QString::fromStdString(site.Name)), nullptr);
        ASSERT_EQ(Form().CurrentSite(), &site);
        Press(List(), Qt::Key_G, Qt::ControlModifier);
        ASSERT_NE(site.LastAttempt, 0) << "Ctrl+G started no run";
    }
    bool WaitForEnd() {
        const bool ended = testsupport::WaitIdleFor([&] { return Form().RunningCount() == 0; }, 30000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& c : ui.CallsOf(UiCall::MessageDlg)) texts.push_back(c.text);
        return texts;
    }

    testsupport::TestHttpServer server;
};

// A start page that failed leaves nothing to browse: the window says why, as for a server
// that cannot be reached, and the site keeps the record of its earlier copy.
struct FailedStartRow {
    const char* name;
    std::function<HttpReply()> reply;
    const char* message;  // what the window shows; "" for none
};
void PrintTo(const FailedStartRow& r, std::ostream* os) { *os << r.name; }

class FailedStartPage : public MainRunEnd, public ::testing::WithParamInterface<FailedStartRow> {};

TEST_P(FailedStartPage, IsShownAsAnErrorAndLeavesTheSiteAsItWas) {
    server.On("/", GetParam().reply());
    if (*GetParam().message) ui.Answer(plat::mrOk);
    TSite* site = StartWithCopiedSite("Town");
    ASSERT_NE(site, nullptr);
    const std::string folder = site->Folder;
    Go(*site);
    ASSERT_TRUE(WaitForEnd());

    const std::string expected = GetParam().message;
    if (expected.empty()) {
        EXPECT_EQ(Messages(), std::vector<std::string>{});
        EXPECT_EQ(site->Action, TSiteAction::Update);
        EXPECT_NE(site->LastUpdate, 45000.5);
        return;
    }
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind(expected, 0), 0u) << Messages()[0];
    EXPECT_EQ(site->Action, TSiteAction::Strip);
    EXPECT_EQ(site->Actions, 11);
    EXPECT_EQ(site->LastUpdate, 45000.5);
    EXPECT_EQ(site->RootFile, folder + "index.html");
    EXPECT_TRUE(fs::exists(folder + "index.html"));
    // "Sites.dat" holds the record as it was.
    TSiteList back;
    back.LoadFromFile(Folder() + "/Sites.dat");
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.GetSite(0)->Action, TSiteAction::Strip);
    EXPECT_EQ(back.GetSite(0)->LastUpdate, 45000.5);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedStartPage,
    ::testing::Values(
        FailedStartRow{"Fetched", [] { return HttpReply::Ok("<html>home</html>"); }, ""},
        FailedStartRow{"ServerError", [] { return HttpReply::Status(500, "Internal Server Error", "oops"); },
                       "Error connecting: Internal Server Error"},
        FailedStartRow{
            "CutShort",
            [] { return HttpReply::Ok("<html>" + std::string(400, 'x') + "</html>").CutAfter(20); },
            "Error connecting: Connection closed after 20 of"}),
    [](const auto& info) { return std::string(info.param.name); });

// Go, then Go again once the server has removed a page: the update's copy links the old
// file the copy still holds, not the server.
TEST_F(MainRunEnd, AnUpdateLinksTheOldFileOfAPageTheServerRemoved) {
    server.On("/", HttpReply::Ok("<html><a href=\"gone.html\">soon gone</a></html>"));
    server.On("/gone.html", HttpReply::Ok("<html>the page</html>"));
    TSite* site = StartWithCopiedSite("Town");
    ASSERT_NE(site, nullptr);
    const std::string folder = site->Folder;
    Go(*site);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_EQ(site->Action, TSiteAction::Update);
    ASSERT_TRUE(fs::exists(folder + "gone.html"));
    ASSERT_NE(testfiles::readAll(folder + "index.html").find("href=\"gone.html\""), std::string::npos);

    server.On("/gone.html", HttpReply::Status(404, "Not Found", "gone"));
    ASSERT_TRUE(testsupport::WaitIdleFor([&] { return Form().Action("acGo")->isEnabled(); }, 5000));
    // Back to the main window, as a user's click on it brings it back from the download's.
    Form().activateWindow();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Form().isActiveWindow(); }));
    ClickNode(Form().SiteList().FindNodeByData(site)->Parent());
    Go(*site);
    ASSERT_TRUE(WaitForEnd());
    ASSERT_NE(testfiles::readAll(folder + "Vantrel/Strip.log").find("Action=Update"), std::string::npos)
        << "the second Ctrl+G ran no update";
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(testfiles::readAll(folder + "gone.html"), "<html>the page</html>");
    const std::string page = testfiles::readAll(folder + "index.html");
    EXPECT_NE(page.find("href=\"gone.html\""), std::string::npos) << page;
    EXPECT_EQ(page.find(server.Url("/")), std::string::npos) << page;
}

// The download window shows the site's name as it is, whatever it looks like.
TEST_F(MainRunEnd, DownloadWindowShowsTextAsItIs) {
    server.On("/", HttpReply::Stall());
    TSite* site = StartWithCopiedSite("<b>Bold</b> &amp; co");
    ASSERT_NE(site, nullptr);
    Go(*site);
    ASSERT_TRUE(site->Active);
    QPointer<TDownloadForm> window = Form().RunOf(site);
    ASSERT_TRUE(window);
    auto* message = window->findChild<QLabel*>("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Stripping <b>Bold</b> &amp; co");
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    auto* pause = window->findChild<QPushButton*>("Cancel");
    ASSERT_NE(pause, nullptr);
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{});  // a pause says nothing
}

}  // namespace
