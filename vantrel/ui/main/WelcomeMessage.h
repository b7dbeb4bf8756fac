#pragma once
// The welcome page of the main window: one of the program folder's "html/msg*.html"
// pages, picked at random each start. The folder may be spelled "HTML" as well: every
// spelling is searched, as one folder.
#include <functional>
#include <string>
#include <vector>

class TBrowser;

// The welcome pages of a folder, sorted by name.
std::vector<std::string> WelcomePages(const std::string& folder);
// The folders of programFolder named "html" in any letter case, each ending in "/".
std::vector<std::string> HtmlFolders(const std::string& programFolder);
// Navigates the browser to one of the welcome pages, each equally likely; nothing when
// there is none. Never throws: a failure leaves the page empty. pick(n) gives a number
// below n (default: the program's random generator); folder "" is the program folder's
// "html" in every spelling.
void ShowWelcomeMessage(TBrowser& browser, const std::string& folder = {},
                        const std::function<int(int n)>& pick = {});
