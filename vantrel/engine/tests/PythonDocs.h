#pragma once
// A real documentation site for the tests of a copy's whole life: a part of Debian's
// python3.11-doc (Sphinx pages with their _static scripts, a style sheet named with a
// query, the search index script) served by nginx from a folder the test may change, and
// the checks that a copy of it must pass after every pass.
#include "tests/support/CopyChecks.h"
#include "tests/support/TestFiles.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/store/FileList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace pythondocs {

inline const std::string kDocs = "/usr/share/doc/python3.11/html/";

inline bool Installed() { return std::filesystem::is_regular_file(kDocs + "library/os.html"); }

// The pages served besides _static/ and searchindex.js; links to the others get 404.
inline const std::vector<std::string>& Pages() {
    static const std::vector<std::string> pages = {"index.html",
                                                   "about.html",
                                                   "bugs.html",
                                                   "copyright.html",
                                                   "glossary.html",
                                                   "search.html",
                                                   "genindex.html",
                                                   "license.html",
                                                   "py-modindex.html",
                                                   "library/index.html",
                                                   "library/os.html",
                                                   "library/os.path.html",
                                                   "library/functions.html",
                                                   "tutorial/index.html",
                                                   "tutorial/introduction.html"};
    return pages;
}

// The served tree in folder (ending in "/").
inline void MakeSite(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy(kDocs + "_static", folder + "_static", fs::copy_options::recursive);
    fs::copy_file(kDocs + "searchindex.js", folder + "searchindex.js");
    for (const std::string& p : Pages()) {
        fs::create_directories(fs::path(folder + p).parent_path());
        fs::copy_file(kDocs + p, folder + p);
    }
}

// The server's changes between the copy and its update: two pages changed (one with a
// link to a page added), one page removed.
inline void ChangeSite(const std::string& folder) {
    auto edit = [&](const std::string& page, const std::string& added) {
        std::string html = testfiles::readAll(folder + page);
        const size_t body = html.find("<div class=\"body\" role=\"main\">");
        ASSERT_NE(body, std::string::npos) << page;
        html.insert(html.find('>', body) + 1, added);
        testfiles::writeAll(folder + page, html);
        // A change made in the second the copy was taken would carry its old date: the
        // server would answer "not modified" to the update.
        std::filesystem::last_write_time(
            folder + page, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    };
    edit("library/os.html", "<p>Changed on the server: <a href=\"new.html\">a new page</a>.</p>");
    edit("tutorial/index.html", "<p>Changed on the server as well.</p>");
    std::string fresh = testfiles::readAll(folder + "library/functions.html");
    testfiles::writeAll(folder + "library/new.html", fresh);
    std::filesystem::remove(folder + "library/os.path.html");
}

// The copy in folder after a pass: every relative link leads to a file of the copy, every
// script is the server's (served) to the byte, and every link that names the server
// (base, "http://127.0.0.1:PORT") names a file the copy does not hold.
inline void CheckCopy(const std::string& folder, const std::string& served, const std::string& base) {
    EXPECT_TRUE(testfiles::danglingLinks(folder).empty())
        << ::testing::PrintToString(testfiles::danglingLinks(folder));
    int scripts = 0;
    for (const auto& [rel, bytes] : testfiles::copyOf(folder)) {
        if (rel.size() < 3 || rel.compare(rel.size() - 3, 3, ".js") != 0) continue;
        ++scripts;
        EXPECT_TRUE(bytes == testfiles::readAll(served + rel)) << "not the server's script: " << rel;
    }
    EXPECT_GE(scripts, 10);
    TFileList list;
    list.LoadFromFile(folder + "Vantrel/FileList.cfg");
    const std::regex link("(href|src)=\"(" + base + "[^\"#]*)", std::regex::icase);
    std::vector<std::string> bad;
    for (const auto& [rel, text] : testfiles::copyOf(folder)) {
        if (rel.find(".htm") == std::string::npos) continue;
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string address = (*it)[2];
            const TFileData* e = list.FindByURL(AddressKey(address));
            if (!e) e = list.FindByURL(StripIndexName(AddressKey(address)));
            if (!e || IsDownloaded(e->Status)) bad.push_back(rel + " -> " + address);
        }
    }
    EXPECT_TRUE(bad.empty()) << bad.size() << " links name the server for no file it lacks, e.g. "
                             << ::testing::PrintToString(std::vector<std::string>(
                                    bad.begin(), bad.begin() + std::min<size_t>(bad.size(), 5)));
}

}  // namespace pythondocs
