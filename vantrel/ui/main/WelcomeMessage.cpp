/*
 * Collects the pages of the matching folders into one list of full paths, draws an index from it
 * and navigates there. An empty folder argument starts a search for the folder spellings; a given
 * folder is used as it stands.
 */
#include "vantrel/ui/main/WelcomeMessage.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/ui/browser/Browser.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> WelcomePages(const std::string& folder) {
    std::vector<std::string> pages;
    TDirSearchEx search;
    search.SetPath(folder.empty() || folder.back() == '/' ? folder : folder + "/");
    search.SetMask("msg*.html");
    while (search.Next())
        if (!(search.Attributes() & faDirectory)) pages.push_back(search.GetFileName());
    return pages;
}

std::vector<std::string> HtmlFolders(const std::string& programFolder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error-code overloads do not throw: a folder that cannot be opened gives an empty result,
    // and an error on the way ends the walk with what was found so far.
    for (fs::directory_iterator it(programFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "html" && it->is_directory(ec)) out.push_back(it->path().string() + "/");
    }
    // Directory order is unspecified; sorting fixes the order in which the folders' pages are
    // joined, with "HTML/" before "html/".
    std::sort(out.begin(), out.end());
    return out;
}

void ShowWelcomeMessage(TBrowser& browser, const std::string& folder, const std::function<int(int n)>& pick) {
    try {
        std::vector<std::string> folders;
        if (folder.empty())
            folders = HtmlFolders(plat::ProgramFolder("vantrel"));
        else
            folders.push_back(folder.back() == '/' ? folder : folder + "/");
        std::vector<std::string> pages;
        for (const std::string& dir : folders)
            for (const std::string& name : WelcomePages(dir)) pages.push_back(dir + name);
        if (pages.empty()) return;
        const int n = static_cast<int>(pages.size());
        // Drawn over the joined list, not per folder: with 2 pages in the first folder and 3 in
        // the second, n is 5 and index 3 is the second folder's second page.
        const int i = pick ? pick(n) : QRandomGenerator::global()->bounded(n);
        if (i < 0 || i >= n) return;
        browser.Navigate(pages[static_cast<size_t>(i)]);
    } catch (...) {
        // The welcome page is a greeting: without it the page stays empty.
    }
}
