// Copies made by Oskavel's command-line crawl (the program itself, on the offscreen platform,
// with its own settings folder), opened from disk in an offline Chromium: every page loads
// with nothing missing, nothing asked of the network and every style sheet applied. One
// browser serves the whole process; where Chromium cannot start, the process says why and
// ends with the "skipped" code.
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/tests/ChildHome.h"
#include "platform/core/Registry.h"
#include "tests/support/BrowserCheck.h"
#include "tests/support/BrowserEnvironment.h"
#include "tests/support/nginx/NginxServer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using testsupport::BrowserCheck;
using testsupport::BrowserReport;

namespace {

BrowserCheck* browser = nullptr;

const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::BrowserEnvironment(&browser));

std::string sourceDir() { return std::getenv("SUITE_SOURCE_DIR"); }

// "oskavel /q address" to its end; its exit code, or a negative number when it did not end.
int crawl(const ChildHome& home, const std::string& address, int ms) {
    QProcess p;
    p.setProcessEnvironment(home.env);
    p.setWorkingDirectory(QString::fromStdString(home.Path("run")));
    p.start(OSKAVEL_EXE, {"/q", QString::fromStdString(address)});
    if (!p.waitForStarted(5000)) return -1;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(2000);
        return -2;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
}

void expectClean(const BrowserReport& r) {
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_FALSE(r.pages.empty());
    EXPECT_TRUE(r.problems.empty()) << testsupport::PrintProblems(r);
    EXPECT_TRUE(r.unstyled.empty()) << testsupport::PrintProblems(r);
}

}  // namespace

// A generated documentation page names its style sheet with a query ("pydoctheme.css?2022.1");
// from disk the browser applies a style sheet only by its extension, which the copy's file
// name keeps last.
TEST(CrawledCopyInBrowser, StyleSheetNamedWithAQueryIsApplied) {
    testsupport::NginxServer nginx(sourceDir() + "/tests/cases/oskavel_query_named_style_sheet/site");
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ChildHome home;
    ASSERT_EQ(crawl(home, nginx.Url("/"), 60000), 0);
    const std::string copy = home.Path("copy") + "/";
    const BrowserReport r =
        browser->Check(copy + "127.0.0.1/default.html", copy, 50, {"div.body", "background-color"});
    expectClean(r);
    EXPECT_EQ(r.style, "rgb(12, 34, 56)");
    EXPECT_EQ(r.pages.size(), 2u) << testing::PrintToString(r.pages);
}

// Pages and style sheets whose addresses carry no extension of their type ("view.php?id=3",
// "article/123", "index.php", "style.php", "css/site"): from disk a browser takes a file's type
// from its name, so each saved name ends in its type's extension, and every page opens as a
// page with its style sheets applied.
TEST(CrawledCopyInBrowser, PagesAndStyleSheetsWithoutTheirExtensionOpenAsTheirType) {
    const std::string site = sourceDir() + "/tests/cases/oskavel_names_carry_their_type/";
    std::ifstream conf(site + "nginx.conf");
    std::stringstream lines;
    lines << conf.rdbuf();
    testsupport::NginxServer nginx(site + "site", lines.str());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ChildHome home;
    ASSERT_EQ(crawl(home, nginx.Url("/"), 60000), 0);
    const std::string copy = home.Path("copy") + "/";
    const BrowserReport r =
        browser->Check(copy + "127.0.0.1/default.html", copy, 50, {"div.body", "background-color"});
    expectClean(r);
    EXPECT_EQ(r.style, "rgb(12, 34, 56)");
    EXPECT_EQ(r.pages.size(), 7u) << testing::PrintToString(r.pages);
}

// The python documentation as Debian installs it, crawled whole: its pages open from disk
// with their own style sheet ("pydoctheme.css?2022.1") applied. The sheets that one imports
// are not looked at here: the crawler follows no links inside style sheets.
TEST(CrawledCopyInBrowser, PythonDocumentationOpensWithItsStyleSheet) {
    const std::string docs = "/usr/share/doc/python3.11/html";
    if (!fs::exists(docs + "/index.html")) GTEST_SKIP() << docs << " is not installed (tools/install-deps)";
    testsupport::NginxServer nginx(docs);
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ChildHome home;
    ASSERT_EQ(crawl(home, nginx.Url("/index.html"), 400000), 0);
    const std::string copy = home.Path("copy") + "/";
    const BrowserReport r =
        browser->Check(copy + "127.0.0.1/index.html", copy, 25, {"div.sphinxsidebar", "background-color"});
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.pages.size(), 25u);
    EXPECT_TRUE(r.unstyled.empty()) << testsupport::PrintProblems(r);
    EXPECT_EQ(r.style, "rgb(238, 238, 238)") << testsupport::PrintProblems(r);
}

// Names outside ASCII, linked from pages in two charsets: escaped and raw in a Latin-1 page, raw
// in a UTF-8 page. Each saved link names its file whatever charset the browser reads the saved
// page in. (A name that is no UTF-8, "old%E9.html", is a site case: the browser check's own
// reading of file addresses takes names as UTF-8.)
TEST(CrawledCopyInBrowser, NamesOutsideAsciiOpenInEveryPageCharset) {
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    const std::string root = site.path().toStdString() + "/";
    std::ofstream(root + "index.html", std::ios::binary)
        << "<html><head><meta charset=\"iso-8859-1\"></head><body><a href=\"caf%C3%A9.html\">1</a> "
           "<a href=\"th\xe9.html\">2</a> <a href=\"u8.html\">3</a></body></html>";
    std::ofstream(root + "u8.html", std::ios::binary)
        << "<html><head><meta charset=\"utf-8\"></head><body><a "
           "href=\"cr\xc3\xa8me.html\">4</a></body></html>";
    for (const char* name : {"caf\xc3\xa9.html", "th\xc3\xa9.html", "cr\xc3\xa8me.html"})
        std::ofstream(root + name, std::ios::binary) << "<html><body>" << name << "</body></html>";
    testsupport::NginxServer nginx(site.path().toStdString());
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ChildHome home;
    ASSERT_EQ(crawl(home, nginx.Url("/index.html"), 60000), 0);
    const std::string copy = home.Path("copy") + "/";
    const BrowserReport r = browser->Check(copy + "127.0.0.1/index.html", copy, 10);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.problems.empty()) << testsupport::PrintProblems(r);
    EXPECT_EQ(r.pages.size(), 5u) << testing::PrintToString(r.pages) << nginx.AccessLog();
}
