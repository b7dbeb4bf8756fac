// How the main window books the end of a run it started with Go, against the scripted
// loopback server: the window is made as the program's start makes it (the program's
// settings and folder, the dial-up component, the real main window and its actions) and
// driven with the user's clicks and keys.
#include "platform/core/Paths.h"
#include "platform/sys/Ras.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestHttpServer.h"
#include "vantrel/engine/run/Program.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/DownloadForm.h"
#include "vantrel/ui/MainForm.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

using testsupport::HttpReply;
using testsupport::UiCall;

class MainRunEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test starts as on a new machine, in the test process's program folder.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Folder(), ec)) fs::remove_all(e.path(), ec);
        Settings::ResetForTests();
    }
    // Starts the program, as main() does, on the site list written before, and shows its
    // window.
    void Start() {
        program.Start();
        ras.LogFileName = Folder() + "/ras.log";
        TMainForm::TOptions o;
        o.Ras = &ras;
        o.RunWelcome = [](QWidget*) {};  // the first run's questions, skipped as by Cancel
        form.emplace(o);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&*form));
        Settings::Paralel = 1;
        Settings::Retries = 1;
        Settings::TimeOut = 1;
    }
    void TearDown() override {
        if (form) form->FormClose();
        form.reset();
        program.Stop();
        Settings::ResetForTests();
    }
    static std::string Folder() { return plat::ProgramFolder("vantrel"); }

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
        fs::create_directories(folder + "Vantrel");
        EXPECT_TRUE(plat::AtomicWriteFile(folder + "index.html", "<html>the earlier copy</html>"));
        EXPECT_TRUE(plat::AtomicWriteFile(folder + "Vantrel/Strip.log", ""));
        s->SetFolder(folder);
        s->SetRootFile(folder + "index.html");
        s->SetAction(TSiteAction::Strip);
        s->SetActions(11);
        s->SetLastUpdate(45000.5);
        list.AddSiteNode(mine, s);
        list.SaveToFile(Folder() + "/Sites.dat");
        Start();
        TSiteList& shown = form->SiteList();
        if (shown.Count() != 1) return nullptr;
        TTreeNode* node = shown.FindNodeByData(shown.GetSite(0));
        const QModelIndex i = form->IndexOf(node ? node->Parent() : nullptr);
        form->Tree()->scrollTo(i);
        QTest::mouseClick(form->Tree()->viewport(), Qt::LeftButton, {}, form->Tree()->visualRect(i).center());
        return shown.GetSite(0);
    }
    // Clicks the site's row in the list and presses Ctrl+G there.
    void Go(const TSite& site) {
        const auto rows = form->List()->findItems(QString::fromStdString(site.Name), Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1);
        const QRect r = form->List()->visualItemRect(rows.front());
        QTest::mouseClick(form->List()->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(form->CurrentSite(), &site);
        QTest::keyClick(form->List(), Qt::Key_G, Qt::ControlModifier);
        ASSERT_TRUE(site.Active) << "Ctrl+G started no run";
    }
    bool WaitForEnd() {
        const bool ended = testsupport::WaitIdleFor([&] { return form->RunningCount() == 0; }, 30000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& c : ui.CallsOf(UiCall::MessageDlg)) texts.push_back(c.text);
        return texts;
    }

    testsupport::ScriptedUi ui;
    testsupport::TestHttpServer server;
    TProgram program;
    plat::TRAS ras;
    std::optional<TMainForm> form;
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

// The download window shows the site's name as it is, whatever it looks like.
TEST_F(MainRunEnd, DownloadWindowShowsTextAsItIs) {
    server.On("/", HttpReply::Stall());
    TSite* site = StartWithCopiedSite("<b>Bold</b> &amp; co");
    ASSERT_NE(site, nullptr);
    Go(*site);
    QPointer<TDownloadForm> window = form->RunOf(site);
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
