// A crawl stopped from the main window with Esc, then taken up again with Go (Ctrl+G), as a
// user does: what the stop cut short or sent back is neither lost nor booked as failed.
#include "tests/support/TestHttpServer.h"

#include "ProgramFrame.h"

#include <fstream>
#include <iterator>

namespace programtest {
namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class StopAndGo : public ProgramFrameTest {
  protected:
    void SetUp() override {
        ProgramFrameTest::SetUp();
        WriteGeneralString("Log File", logPath());
        WriteGeneralInt("Threads", 2);
    }
    std::string logPath() const { return (home.path() + "/crawl.log").toStdString(); }
    std::string copy(const std::string& name) const {
        return (home.path() + "/copy/127.0.0.1/").toStdString() + name;
    }
    // The address typed into the box and Enter on it, as a user starts a crawl.
    void Crawl(const std::string& url) {
        QComboBox* address = Frame().AddressBox();
        address->setFocus();
        address->setEditText(QString::fromStdString(url));
        Press(Qt::Key_Return);
        ASSERT_TRUE(testsupport::WaitFor([&] { return Frame().IsBusy(); }, 5000));
    }
    // Until the crawl has ended and the window has renewed its commands, as it has by the
    // time a user presses the next key.
    void WaitUntilIdle() {
        ASSERT_TRUE(testsupport::WaitFor([&] { return !Frame().IsBusy(); }, 20000)) << fileText(logPath());
        QTest::qWait(400);
    }
    // The last summary line of the log.
    std::string Summary() const {
        const std::string log = fileText(logPath());
        const size_t at = log.rfind(" links processed,");
        if (at == std::string::npos) return {};
        const size_t begin = log.rfind('\n', at);
        const size_t end = log.find('\n', at);
        return log.substr(begin == std::string::npos ? 0 : begin + 1,
                          end == std::string::npos ? std::string::npos : end - begin - 1);
    }
    std::string Panes(const testsupport::TestHttpServer& server) const {
        std::string out;
        for (int i = 0; i < 4; ++i) out += "[" + Frame().PaneText(i) + "]";
        for (const auto& r : server.Requests()) out += " " + r.Path();
        return out;
    }
    static bool Asked(const testsupport::TestHttpServer& server, const std::string& path) {
        for (const auto& r : server.Requests())
            if (r.Path() == path) return true;
        return false;
    }
};

// Esc twice stops at once: the body still arriving is kept for Go, not counted failed, and
// Go reads it to its end.
TEST_F(StopAndGo, ForcedStopKeepsThePageBeingReadForGo) {
    testsupport::TestHttpServer server;
    const std::string body(4000, 'k');
    server.On("/", testsupport::HttpReply::Ok("<a href=\"slow.bin\">slow</a>"));
    server.On("/slow.bin", testsupport::HttpReply::Ok(body, "application/x-test").Slow(100, 50));
    Start();
    Crawl(server.Url("/"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Asked(server, "/slow.bin"); }, 5000));
    QTest::qWait(300);
    Press(Qt::Key_Escape);
    Press(Qt::Key_Escape);
    WaitUntilIdle();
    ASSERT_NE(fileText(copy("slow.bin")), body) << "the stop came too late";
    EXPECT_NE(Summary().find(" 0 failed,"), std::string::npos) << Summary();

    Press(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::WaitFor([&] { return fileText(copy("slow.bin")) == body; }, 20000))
        << fileText(logPath());
    WaitUntilIdle();
    EXPECT_NE(Summary().find(" 0 failed,"), std::string::npos) << Summary();
}

// Esc once lets the objects being read finish: a redirect answered meanwhile waits for Go,
// which fetches its target.
TEST_F(StopAndGo, RedirectAnsweredWhileStoppingIsFetchedByGo) {
    testsupport::TestHttpServer server;
    server.On("/", testsupport::HttpReply::Ok("<a href=\"moved.html\">moved</a>"));
    server.On("/moved.html", testsupport::HttpReply::Redirect(302, "/target.html").Delay(1500));
    server.On("/target.html", testsupport::HttpReply::Ok("<html>the target</html>"));
    Start();
    Crawl(server.Url("/"));
    ASSERT_TRUE(testsupport::WaitFor([&] { return Asked(server, "/moved.html"); }, 5000));
    Press(Qt::Key_Escape);
    WaitUntilIdle();
    EXPECT_FALSE(Asked(server, "/target.html"));

    Press(Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Asked(server, "/target.html"); }, 10000))
        << fileText(logPath()) << Panes(server);
    WaitUntilIdle();
    EXPECT_EQ(fileText(copy("target.html")), "<html>the target</html>");
    EXPECT_EQ(fileText(logPath()).find("Nothing to do!"), std::string::npos) << fileText(logPath());
}

}  // namespace
}  // namespace programtest
