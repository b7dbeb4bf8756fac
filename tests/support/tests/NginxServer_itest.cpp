// The nginx helper: a real nginx on loopback serving a temporary folder.
#include "tests/support/nginx/NginxServer.h"
#include "tests/support/tests/RawClient.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>

using namespace testsupport;

// Covers the default single-process form from start to destructor. The inner block ends the
// server's life early, so that its port can be tried again afterwards.
TEST(NginxServer, ServesTheFolderWithExtraLocationsAndStops) {
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    std::ofstream(site.filePath("page.html").toStdString()) << "<html>real nginx</html>";
    uint16_t port = 0;
    {
        NginxServer nginx(site.path().toStdString(), "    location = /old { return 301 /page.html; }\n");
        ASSERT_TRUE(nginx.Running()) << nginx.Error();
        port = nginx.Port();
        // An HTTP/1.0 request without keep-alive makes nginx close after the reply, so Exchange
        // returns at that close instead of waiting out a second of silence.
        const RawExchange page = Exchange(port, "GET /page.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        // rfind with position 0 can only match at the start, so 0 means "begins with". nginx
        // answers with an HTTP/1.1 status line even to a 1.0 request.
        EXPECT_EQ(page.bytes.rfind("HTTP/1.1 200 OK", 0), 0u) << page.bytes;
        EXPECT_NE(page.bytes.find("Content-Type: text/html"), std::string::npos);
        EXPECT_NE(page.bytes.find("\r\n\r\n<html>real nginx</html>"), std::string::npos);
        const RawExchange old = Exchange(port, "GET /old HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_EQ(old.bytes.rfind("HTTP/1.1 301", 0), 0u) << old.bytes;
        EXPECT_NE(old.bytes.find("/page.html"), std::string::npos);
        EXPECT_NE(nginx.AccessLog().find("GET /page.html"), std::string::npos);
    }
    // Only the port number outlives the helper; a successful connect here would mean that
    // something still listens on it.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(s.waitForConnected(500)) << "nginx still listening after the helper went";
}

// The bench's form: a master with workers, the system's type list, no access log.
TEST(NginxServer, MasterWithWorkersServesAndStopsWhole) {
    QTemporaryDir site;
    std::ofstream(site.filePath("a.css").toStdString()) << "p{}";
    NginxOptions o;
    o.workers = 2;
    o.backlog = 512;
    o.accessLog = false;
    o.systemMimeTypes = true;
    uint16_t port = 0;
    {
        NginxServer nginx(site.path().toStdString(), o);
        ASSERT_TRUE(nginx.Running()) << nginx.Error();
        port = nginx.Port();
        const RawExchange css = Exchange(port, "GET /a.css HTTP/1.0\r\n\r\n");
        EXPECT_NE(css.bytes.find("Content-Type: text/css"), std::string::npos) << css.bytes;
        // With access_log off no file is made, and the missing file reads as an empty string.
        EXPECT_EQ(nginx.AccessLog(), "");
    }
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // Workers share the master's listening socket, so a single one left alive would still accept
    // this connection.
    EXPECT_FALSE(s.waitForConnected(500)) << "a worker outlived its master";
}

// The scripts' door: nginx-serve prints the port and folder, serves the extra lines,
// and stops when its input closes.
TEST(NginxServe, PrintsPortServesAndStopsWhenItsInputCloses) {
    QTemporaryDir site;
    std::ofstream(site.filePath("page.html").toStdString()) << "<html>served</html>";
    QProcess serve;
    // QProcess connects the child's standard input to a pipe, which stays open until
    // closeWriteChannel below and so keeps nginx-serve running.
    serve.start(NGINX_SERVE_PROGRAM,
                {"--conf", "    location = /old { return 301 /page.html; }", site.path()});
    ASSERT_TRUE(serve.waitForStarted(5000));
    std::string lines;
    // The two lines may arrive in separate pieces, so reading goes on until both newlines are
    // there or ten seconds bring no output.
    while (std::count(lines.begin(), lines.end(), '\n') < 2 && serve.waitForReadyRead(10000))
        lines += serve.readAllStandardOutput().toStdString();
    const size_t nl = lines.find('\n');
    ASSERT_NE(nl, std::string::npos) << serve.readAllStandardError().toStdString();
    const uint16_t port = uint16_t(std::stoi(lines.substr(0, nl)));
    // For "8080\n/tmp/x\n" nl is 4 and the next newline is at 11, so this takes 11 - 4 - 1 = 6
    // characters from position 5: "/tmp/x".
    const std::string folder = lines.substr(nl + 1, lines.find('\n', nl + 1) - nl - 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "/nginx.conf")));
    EXPECT_NE(Exchange(port, "GET /page.html HTTP/1.0\r\n\r\n").bytes.find("<html>served</html>"),
              std::string::npos);
    EXPECT_EQ(Exchange(port, "GET /old HTTP/1.0\r\n\r\n").bytes.rfind("HTTP/1.1 301", 0), 0u);
    // The end of input makes read return 0 in nginx-serve, which leaves its loop, stops nginx and
    // returns 0.
    serve.closeWriteChannel();
    ASSERT_TRUE(serve.waitForFinished(5000));
    EXPECT_EQ(serve.exitCode(), 0);
    // The folder is removed by NginxServer's destructor, so its absence shows that the program
    // left through main's normal return and was not killed.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder)));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(s.waitForConnected(500));
}
