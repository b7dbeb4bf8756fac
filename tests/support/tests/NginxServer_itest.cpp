// The nginx helper: a real nginx on loopback serving a temporary folder.
#include "tests/support/NginxServer.h"
#include "tests/support/tests/RawClient.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <fstream>

using namespace testsupport;

TEST(NginxServer, ServesTheFolderWithExtraLocationsAndStops) {
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    std::ofstream(site.filePath("page.html").toStdString()) << "<html>real nginx</html>";
    uint16_t port = 0;
    {
        NginxServer nginx(site.path().toStdString(), "    location = /old { return 301 /page.html; }\n");
        ASSERT_TRUE(nginx.Running()) << nginx.Error();
        port = nginx.Port();
        const RawExchange page = Exchange(port, "GET /page.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(page.bytes.rfind("HTTP/1.1 200 OK", 0), 0u) << page.bytes;
        EXPECT_NE(page.bytes.find("Content-Type: text/html"), std::string::npos);
        EXPECT_NE(page.bytes.find("\r\n\r\n<html>real nginx</html>"), std::string::npos);
        const RawExchange old = Exchange(port, "GET /old HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(old.bytes.rfind("HTTP/1.1 301", 0), 0u) << old.bytes;
        EXPECT_NE(old.bytes.find("/page.html"), std::string::npos);
        EXPECT_NE(nginx.AccessLog().find("GET /page.html"), std::string::npos);
    }
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(s.waitForConnected(500)) << "nginx still listening after the helper went";
}
