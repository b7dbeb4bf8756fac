/*
 * Shows one welcome page out of a folder in the browser. WelcomePages gathers the matching file
 * names, and ShowWelcomeMessage picks one and navigates to it by its full path.
 */
#include "vantrel/ui/WelcomeMessage.h"

#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/ui/Browser.h"

#include <QRandomGenerator>

std::vector<std::string> WelcomePages(const std::string& folder) {
    std::vector<std::string> pages;
    TDirSearchEx search;
    // Path and mask must both be set before the first Next. An empty folder is passed on as it is,
    // because adding a slash would turn it into the root.
    search.SetPath(folder.empty() || folder.back() == '/' ? folder : folder + "/");
    search.SetMask("msg*.html");
    while (search.Next())
        if (!(search.Attributes() & faDirectory)) pages.push_back(search.GetFileName());
    return pages;
}

void ShowWelcomeMessage(TBrowser& browser, const std::string& folder, const std::function<int(int n)>& pick) {
    try {
        std::string dir = folder.empty() ? plat::ProgramFolder("vantrel") + "/html" : folder;
        // dir is never empty here, since the default ends in "/html", so back() is valid.
        if (dir.back() != '/') dir += '/';
        const std::vector<std::string> pages = WelcomePages(dir);
        if (pages.empty()) return;
        const int n = static_cast<int>(pages.size());
        // bounded(n) yields 0 to n - 1 and needs n above 0, which the empty check ensures. A
        // caller's pick may return anything, and an index outside the list shows no page.
        const int i = pick ? pick(n) : QRandomGenerator::global()->bounded(n);
        if (i < 0 || i >= n) return;
        browser.Navigate(dir + pages[static_cast<size_t>(i)]);
    } catch (...) {
        // The welcome page is a greeting: without it the page stays empty.
    }
}
