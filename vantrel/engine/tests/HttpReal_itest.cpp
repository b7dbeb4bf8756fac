// The client and the downloader against real servers on loopback: nginx,
// tinyproxy (HTTP proxy with Basic proxy authentication) and microsocks (SOCKS 5).
#include "vantrel/engine/net/Downloader.h"
#include "vantrel/engine/net/HttpCli.h"

#include "platform/core/DateTime.h"
#include "tests/support/LoopbackProxies.h"
#include "vantrel/engine/tests/MiniHttpServer.h"
#include "vantrel/engine/tests/NginxSite.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QFileInfo>
#include <QTemporaryDir>

using testsrv::NginxSite;
using testsrv::WaitFor;

namespace {

// The handler and BodyStream point back into this object, so a Fetch must stay where it was built
// and not be copied. It can be used for several requests in a row, keeping the client's settings
// between them.
struct Fetch {
    THttpCli cli;
    QBuffer body;
    bool done = false;
    Fetch() {
        body.open(QIODevice::ReadWrite);
        cli.BodyStream = &body;
        cli.OnRequestDone = [this](THttpCli*, THttpRequest, uint16_t) { done = true; };
    }
    // Clearing the buffer doesn't move the device's position, so the seek is needed for a second
    // body to start at byte 0. True means only that the request ended within 10 seconds: a 404 or
    // a refused login also returns true, so callers check the reply code.
    bool Get(const std::string& url) {
        cli.URL = url;
        done = false;
        body.buffer().clear();
        body.seek(0);
        cli.Get();
        return WaitFor([this] { return done; }, 10000);
    }
    std::string Body() const { return body.data().toStdString(); }
};

// tools/test installs nginx, tinyproxy and microsocks: a missing one is a failure.
#define REQUIRE_NGINX(site) ASSERT_TRUE((site).Available()) << "nginx did not start: " << (site).ErrorLog();

}  // namespace

class RealNginx : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs without its server.
        REQUIRE_NGINX(site);
        site.Write("www/target.html", "<html>target</html>");
        site.Write("www/big.bin", std::string(300000, 'q'));
    }
    NginxSite site;
};

TEST_F(RealNginx, StaticFileWhole) {
    Fetch f;
    ASSERT_TRUE(f.Get(site.Base() + "/big.bin"));
    EXPECT_EQ(f.cli.ReplyCode(), 200);
    EXPECT_EQ(f.cli.ReplyLength(), 300000);
    EXPECT_EQ(f.Body(), std::string(300000, 'q'));
    EXPECT_EQ(f.cli.ReplyType(), "application/octet-stream");
}

// The client follows the redirect by itself: the code and body are those of the target page, and
// only NewLocation and RedirectCount show the detour. A new Fetch for each path starts the count
// from zero.
TEST_F(RealNginx, PermanentAndTemporaryRedirects) {
    for (const char* path : {"/moved", "/found"}) {
        Fetch f;
        ASSERT_TRUE(f.Get(site.Base() + path));
        EXPECT_EQ(f.cli.ReplyCode(), 200) << path;
        EXPECT_EQ(f.Body(), "<html>target</html>");
        EXPECT_EQ(f.cli.NewLocation(), site.Base() + "/target.html");
        EXPECT_EQ(f.cli.RedirectCount(), 1);
    }
}

TEST_F(RealNginx, NotModifiedSince) {
    const QDateTime mtime = QFileInfo(QString::fromStdString(site.Www("target.html"))).lastModified().toUTC();
    Fetch f;
    // The client sends the date as given; pass the server's time in GMT.
    const QDateTime t = mtime;
    // HTTP dates carry whole seconds, so the file time is passed as seconds. The file's own time
    // gives 304 with no body; an hour earlier gives the page again.
    f.cli.ModifiedSince = plat::UnixToDateTime(t.toSecsSinceEpoch());
    ASSERT_TRUE(f.Get(site.Base() + "/target.html"));
    EXPECT_EQ(f.cli.ReplyCode(), 304);
    EXPECT_EQ(f.Body(), "");
    f.cli.ModifiedSince = plat::UnixToDateTime(t.toSecsSinceEpoch() - 3600);
    ASSERT_TRUE(f.Get(site.Base() + "/target.html"));
    EXPECT_EQ(f.cli.ReplyCode(), 200);
}

// The first request goes without credentials to see the challenge; the same client then repeats it
// with them.
TEST_F(RealNginx, BasicAuthorization) {
    Fetch f;
    ASSERT_TRUE(f.Get(site.Base() + "/secret/index.html"));
    EXPECT_EQ(f.cli.ReplyCode(), 401);
    ASSERT_FALSE(f.cli.AuthenticateList().empty());
    EXPECT_EQ(f.cli.AuthenticateList().back(), "Basic realm=\"Members\"");
    f.cli.Username = "ann";
    f.cli.Password = "pw";
    ASSERT_TRUE(f.Get(site.Base() + "/secret/index.html"));
    EXPECT_EQ(f.cli.ReplyCode(), 200);
    EXPECT_EQ(f.Body(), "secret page");
}

TEST_F(RealNginx, MissingFileIsServerFailure) {
    Fetch f;
    ASSERT_TRUE(f.Get(site.Base() + "/nothing-here.html"));
    EXPECT_EQ(f.cli.ReplyCode(), 404);
    EXPECT_EQ(f.cli.ReplyReason(), "Not Found");
    // An error status is still a completed request, so the client's own error stays 0.
    EXPECT_EQ(f.cli.RequestDoneError(), 0);
}

TEST_F(RealNginx, ThroughTinyproxyWithProxyAuthorization) {
    testsupport::TinyProxy proxy("pxuser", "pxpass");
    ASSERT_TRUE(proxy.Available()) << proxy.Error();
    Fetch f;
    f.cli.Proxy = "127.0.0.1";
    f.cli.ProxyPort = std::to_string(proxy.Port());
    ASSERT_TRUE(f.Get(site.Base() + "/target.html"));
    // The 407 comes from the proxy, before the site has been asked.
    EXPECT_EQ(f.cli.ReplyCode(), 407);
    f.cli.ProxyUsername = "pxuser";
    f.cli.ProxyPassword = "pxpass";
    ASSERT_TRUE(f.Get(site.Base() + "/target.html"));
    EXPECT_EQ(f.cli.ReplyCode(), 200) << proxy.LogText();
    EXPECT_EQ(f.Body(), "<html>target</html>");
    // A redirect through the proxy is followed there too.
    ASSERT_TRUE(f.Get(site.Base() + "/moved"));
    EXPECT_EQ(f.cli.ReplyCode(), 200);
    EXPECT_EQ(f.Body(), "<html>target</html>");
}

TEST_F(RealNginx, ThroughMicrosocksWithPassword) {
    testsupport::MicroSocks socks("suser", "spass");
    ASSERT_TRUE(socks.Available()) << socks.Error();
    Fetch f;
    f.cli.Socket()->SocksServer = "127.0.0.1";
    f.cli.Socket()->SocksPort = std::to_string(socks.Port());
    f.cli.Socket()->SocksLevel = "5";
    f.cli.Socket()->SocksAuthentication = true;
    f.cli.Socket()->SocksUsercode = "suser";
    f.cli.Socket()->SocksPassword = "spass";
    ASSERT_TRUE(f.Get(site.Base() + "/big.bin"));
    EXPECT_EQ(f.cli.ReplyCode(), 200);
    EXPECT_EQ(f.Body().size(), 300000u);
    // A failure in the SOCKS handshake is also reported as a reply, with code 404. Only the reason
    // text tells it from a missing page.
    f.cli.Socket()->SocksPassword = "wrong";
    ASSERT_TRUE(f.Get(site.Base() + "/big.bin"));
    EXPECT_EQ(f.cli.ReplyCode(), 404);
    EXPECT_EQ(f.cli.ReplyReason(), "SOCKS authentication failed (Error #20015)");
}

TEST_F(RealNginx, DownloaderFetchesManyFilesWithFourSlots) {
    QTemporaryDir out;
    // File i holds 1000 + i bytes, so its size identifies it: file 27 is 1027 times 'b'.
    for (int i = 0; i < 40; ++i)
        site.Write("www/f" + std::to_string(i) + ".txt", std::string(size_t(1000 + i), char('a' + i % 26)));
    TDownloader d;
    TDownloadClient* c = d.AddClient();
    int next = 0;
    std::vector<TDownloadResult> results;
    // Returning with found untouched says there is no file left. The index is raised last, after
    // the URL and the local name have used it.
    c->SetOnGetNextFile([&](TDownloadClient*, TURLData& data, bool& found) {
        if (next >= 40) return;
        data.URL = site.Base() + "/f" + std::to_string(next) + ".txt";
        data.LocalFile = out.filePath("f" + QString::number(next)).toStdString();
        data.FileIndex = next++;
        found = true;
    });
    c->SetOnFileDone([&](TDownloadClient*, const TDownloadResult& r) { results.push_back(r); });
    d.SetThreadCount(4);
    ASSERT_TRUE(WaitFor([&] { return results.size() == 40; }, 20000));
    for (const auto& r : results) {
        EXPECT_EQ(r.Status, TFileStatus::Success) << r.ReplyReason;
        EXPECT_EQ(r.ContentType, "text/plain");
        EXPECT_GT(r.LastModified, 0);
        // Results may come in any order, so each is matched to its file by FileIndex, not by its
        // place in the list.
        QFile f(out.filePath("f" + QString::number(r.FileIndex)));
        EXPECT_EQ(f.size(), 1000 + r.FileIndex);
    }
    // Exactly 40 entries also means that no temporary files stay behind.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 40);
}
