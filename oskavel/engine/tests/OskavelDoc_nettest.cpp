// The document with real workers against the loopback test server: the same root resumes, a
// different root clears, the root and the profile cannot change while a worker is alive, and
// closing waits for the last worker.
#include "oskavel/engine/doc/OskavelDoc.h"

#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/StringTable.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScriptedUi.h"
#include "tests/support/TestHttpServer.h"

#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testsupport::HttpReply;
using testsupport::TestHttpServer;
using testsupport::WaitFor;

namespace {

class DocCrawlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previousLinkEngine = SetLinkEngine(&engine);
        SettingsBlock s;
        s.threads = 1;
        s.saveDirectory = dir.path().toStdString();
        engine.SetSettings(s);
        // What the tree view does at the end of a crawl, as far as the document is concerned.
        engine.SetNotifyWindow(&window, [this](int hint, CLinkNode*) {
            if (hint == HintCrawlFinished) {
                ++finished;
                doc->SetBusy(false);
            }
        });
        server.On("/", HttpReply::Ok("<a href=\"a.html\">a</a> <a href=\"b.html\">b</a>"));
        server.On("/a.html", HttpReply::Ok("a"));
        server.On("/b.html", HttpReply::Ok("b"));
        server.On("/slow.html", HttpReply::Ok(std::string(3000, 's')).Slow(200, 100));
        doc = std::make_unique<COskavelDoc>(engine);
        LogLineQueue().RemoveAll();
    }
    void TearDown() override {
        doc.reset();
        engine.SetNotifyWindow(nullptr, nullptr);
        SetLinkEngine(previousLinkEngine);
    }
    bool CrawlToEnd(const std::string& url) {
        const int before = finished;
        if (!doc->StartCrawl(url)) return false;
        return WaitFor([&] { return finished > before && !doc->IsCrawlRunning(); }, 10000);
    }
    size_t RequestsOf(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : server.Requests()) n += r.Path() == path;
        return n;
    }
    static bool Logged(const std::string& text) {
        bool found = false;
        while (LogLineQueue().GetCount() > 0)
            found |= LogLineQueue().Take(true).find(text) != std::string::npos;
        return found;
    }

    QTemporaryDir dir;
    CCrawlEngine engine;
    CLinkEngine* previousLinkEngine = nullptr;
    QObject window;
    int finished = 0;
    TestHttpServer server;
    std::unique_ptr<COskavelDoc> doc;
};

TEST_F(DocCrawlTest, SameRootResumesDifferentRootClears) {
    ASSERT_TRUE(CrawlToEnd(server.Url("/")));
    ASSERT_EQ(doc->GetRoot().GetChildCount(), 2);
    CTreeNode* childA = doc->GetRoot().GetChild(0);
    EXPECT_EQ(RequestsOf("/"), 1u);

    // An object left over from an interrupted crawl is resumed; the tree stays.
    engine.AddToResumeList(static_cast<CLinkNode*>(childA));
    LogLineQueue().RemoveAll();
    ASSERT_TRUE(CrawlToEnd(server.Url("/")));
    EXPECT_EQ(doc->GetRoot().GetChildCount(), 2);
    EXPECT_EQ(doc->GetRoot().GetChild(0), childA) << "the same objects";
    EXPECT_EQ(RequestsOf("/"), 1u) << "the root is not fetched again";
    EXPECT_EQ(RequestsOf("/a.html"), 2u);
    EXPECT_TRUE(Logged("Resuming download."));

    // Another address clears everything without a question (the strict UI fails on one).
    engine.AddToResumeList(static_cast<CLinkNode*>(childA));
    ASSERT_TRUE(CrawlToEnd(server.Url("/b.html")));
    EXPECT_EQ(doc->GetRoot().GetUrl(), server.Url("/b.html"));
    EXPECT_EQ(doc->GetRoot().GetChildCount(), 0);
    EXPECT_EQ(engine.GetResumeCount(), 0);
    EXPECT_EQ(RequestsOf("/a.html"), 2u);
}

TEST_F(DocCrawlTest, NothingChangesTheTreeWhileAWorkerIsAlive) {
    const std::string profile = dir.filePath("p.oskv").toStdString();
    ASSERT_TRUE(doc->SetRootUrl(server.Url("/a.html"), false));
    ASSERT_TRUE(doc->SaveProfile(profile));

    ASSERT_TRUE(doc->StartCrawl(server.Url("/slow.html")));
    ASSERT_TRUE(server.WaitForRequests(2));  // robots rules, then the page
    ASSERT_TRUE(doc->IsCrawlRunning());
    LogLineQueue().RemoveAll();
    EXPECT_FALSE(doc->SetRootUrl(server.Url("/b.html"), false)) << "Set as Root";
    EXPECT_TRUE(Logged(COskavelDoc::kTextBusyRefused));
    EXPECT_FALSE(doc->ReadProfile(profile)) << "File Open";
    EXPECT_TRUE(doc->StartCrawl(server.Url("/b.html"))) << "still busy";
    EXPECT_EQ(doc->GetRoot().GetUrl(), server.Url("/slow.html"));
    EXPECT_EQ(RequestsOf("/b.html"), 0u);

    // Closing: No keeps the crawl, Yes waits for the last worker before the document may go.
    testsupport::ScriptedUi ui;
    ui.AnswerBox(plat::IDNO);
    EXPECT_FALSE(doc->CanCloseFrame());
    EXPECT_TRUE(doc->IsCrawlRunning());
    ui.AnswerBox(plat::IDYES);
    EXPECT_TRUE(doc->CanCloseFrame());
    EXPECT_FALSE(doc->IsCrawlRunning());
    EXPECT_TRUE(engine.GetQueue().WaitForThreads(0));
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox).size(), 2u);
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::MessageBox)[0].text, LoadResString(kStrCloseWhileBusy));
    doc.reset();  // the tree goes only now
}

TEST_F(DocCrawlTest, NextBatchEntryTakesProfilesAndAddresses) {
    const std::string profile = dir.filePath("p.oskv").toStdString();
    ASSERT_TRUE(doc->SetRootUrl(server.Url("/a.html"), false));
    ASSERT_TRUE(doc->SaveProfile(profile));
    engine.SetBatchList({profile, server.Url("/b.html")});
    EXPECT_TRUE(doc->StartNextBatchEntry());
    EXPECT_EQ(doc->GetRoot().GetUrl(), server.Url("/a.html"));
    ASSERT_TRUE(WaitFor([&] { return finished == 1 && !doc->IsCrawlRunning(); }, 10000));
    EXPECT_TRUE(doc->StartNextBatchEntry());
    EXPECT_EQ(doc->GetRoot().GetUrl(), server.Url("/b.html"));
    ASSERT_TRUE(WaitFor([&] { return finished == 2 && !doc->IsCrawlRunning(); }, 10000));
    EXPECT_FALSE(doc->StartNextBatchEntry()) << "the list is done";
}

}  // namespace
