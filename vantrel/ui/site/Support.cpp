/*
 * Turns a text file with one address per line into sites of the site list. AddSitesFromList gives
 * both paths their closing separator and branches on the kind; for a text file, each line that is
 * not blank goes through AddSiteFromLine, which derives a folder name, creates the site, fills it
 * and puts it into the tree. An exception ends the reading, and the sites of earlier lines stay.
 */
#include "vantrel/ui/site/Support.h"

#include "platform/core/Text.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/store/SiteList.h"
#include "vantrel/ui/site/SiteNaming.h"
#include "vantrel/ui/site/SiteWizard.h"

#include <cerrno>
#include <cstring>
#include <fstream>

std::string FolderNameOfSite(const std::string& name) {
    std::string out;
    for (char c : name) {
        // Separators go first, so that EscapeFileName below gets one plain name and not a path
        // with several parts.
        if (c == '/' || c == '\\')
            out += "$" + HexByte(static_cast<unsigned char>(c));
        else
            out += c;
    }
    // A drive letter's ":" is kept by the general rule; inside a name it is no drive.
    std::string escaped;
    for (char c : EscapeFileName(out)) {
        if (c == ':')
            escaped += "$" + HexByte(':');
        else
            escaped += c;
    }
    // Tested after the escaping, on the text that would really be appended to the root: "." would
    // give the root itself and ".." its parent.
    if (escaped.empty() || escaped == "." || escaped == "..") return {};
    return escaped;
}

void TSupport::AddSitesFromList(TSiteWizardForm& wizard, uint8_t kind, std::string treePath,
                                std::string rootFolder, const std::string& fileName) {
    // The reference to the wizard is enough, because the settings are applied before this call
    // returns.
    AddSitesFromList([&wizard](TSite& site) { wizard.SaveToSiteForMultiAdd(site); }, kind,
                     std::move(treePath), std::move(rootFolder), fileName);
}

void TSupport::AddSitesFromList(const TApplySettings& apply, uint8_t kind, std::string treePath,
                                std::string rootFolder, const std::string& fileName) {
    // The paths are the function's own copies, so they can be completed here: "/Sites" becomes
    // "/Sites/" and stays as it is when the slash is there already.
    if (rootFolder.empty() || rootFolder.back() != '/') rootFolder += '/';
    if (treePath.empty() || treePath.back() != '\\') treePath += '\\';
    switch (kind) {
    case 0: AddFavorites(); break;
    case 2: AddSitesFromTextFile(apply, treePath, rootFolder, fileName); break;
    default: break;  // bookmarks and HTML files are not read
    }
}

void TSupport::AddSitesFromTextFile(const TApplySettings& apply, const std::string& treePath,
                                    const std::string& rootFolder, const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EInOutError("Cannot open " + fileName + ": " + std::strerror(errno), errno);
    std::string line;
    while (std::getline(in, line)) {
        // getline takes off only the line feed, so a line ended by CR LF still carries its CR.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string address = plat::TrimBlanks(line);
        if (address.empty()) continue;
        AddSiteFromLine(apply, address, SiteNameFromUrl(address), treePath, rootFolder);
    }
    // The loop ends in the same way at the end of the file and on a read error; only bad() tells
    // the two apart.
    if (in.bad()) throw EInOutError("Error reading " + fileName, EIO);
}

TSite* TSupport::AddSiteFromLine(const TApplySettings& apply, const std::string& address,
                                 const std::string& name, const std::string& treePath,
                                 const std::string& rootFolder) {
    // Checked before NewSite, so a refused line leaves nothing to undo.
    const std::string folderName = FolderNameOfSite(name);
    if (folderName.empty()) {
        GlobalLog().Add("Multi-add: no folder name for the address " + address);
        return nullptr;
    }
    TSite* site = SiteList->NewSite();
    try {
        site->SetURL(address);
        const TSiteList* list = SiteList;
        site->SetFolder(SiteFolderFromName(folderName, rootFolder, true,
                                           [list, site](const std::string& f) {
                                               // The new site is passed along to tell it from the
                                               // others whose folders count as taken.
                                               return FolderOfAnotherSite(list, site, f);
                                           }) +
                        "/");
        site->SetName(name);
        if (apply) apply(*site);
        // Comes last, so the tree gets the site only once its address, folder, name and settings
        // are in place.
        SiteList->AddSiteNode(SiteList->FindCategoryByPath(treePath), site);
    } catch (...) {
        SiteList->RemoveSite(site);
        throw;
    }
    return site;
}
