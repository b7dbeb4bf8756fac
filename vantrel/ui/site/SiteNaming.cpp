#include "vantrel/ui/site/SiteNaming.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/store/SiteList.h"

std::string NameFromURL(const std::string& address) {
    std::string host = address;
    // Through "://" whatever the scheme's length, and no path: a fixed count of seven
    // left "/" of "https://" in the name, and the path went into it as well.
    if (size_t p = host.find("://"); p != std::string::npos) host.erase(0, p + 3);
    if (size_t p = host.find('/'); p != std::string::npos) host.erase(p);
    std::string first = host, rest;
    if (size_t dot = host.find('.'); dot != std::string::npos) {
        first = host.substr(0, dot);
        rest = host.substr(dot + 1);
    }
    if (size_t dot = rest.find('.'); dot != std::string::npos) rest.erase(dot);
    std::string name;
    if (!plat::SameTextAscii(first, "www")) {
        if (first.empty())
            name = rest;
        else if (rest.empty())
            name = first;
        else
            name = first + "." + rest;
    } else {
        name = rest.empty() ? "WebSite" : rest;
    }
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

std::string WithoutTrailingSlash(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
}

std::string SiteFolderFromName(const std::string& name, const std::string& root, bool unique,
                               const TFolderTaken& taken) {
    if (root.empty()) return EscapeFileName(name);
    // Escaped before it is made unique: the escaped text is what goes to the disk, so
    // that is the name that must be free.
    const std::string base =
        WithoutTrailingSlash(EscapeFileName(root + (root.back() == '/' ? "" : "/") + name));
    if (!unique) return base;
    std::string folder = base;
    for (int n = 2; plat::PathExists(folder) || (taken && taken(folder)); ++n)
        folder = base + "(" + std::to_string(n) + ")";
    return folder;
}

bool FolderOfAnotherSite(const TSiteList* list, const TSite* except, const std::string& folder) {
    if (!list) return false;
    const std::string wanted = WithoutTrailingSlash(folder);
    for (int i = 0; i < list->Count(); ++i) {
        const TSite* s = list->GetSite(i);
        if (s != except && !s->Folder.empty() && WithoutTrailingSlash(s->Folder) == wanted) return true;
    }
    return false;
}
