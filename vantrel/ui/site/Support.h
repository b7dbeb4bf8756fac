#pragma once
// TSupport: adds many sites at once from a list the user picked in the site wizard's
// multi-add mode. Only the text file kind (one address per line) adds sites; favourites,
// bookmarks and HTML files add nothing.
//
// Each site's folder is the root folder followed by the site's name, with path
// separators in the name escaped, made unique against the disk and against the folders
// of the sites already in the list (two equal addresses give "Name" and "Name(2)").
// Blank lines are skipped; a line whose name would leave the root ("." or "..") is
// skipped with an event log line.
//
// Window thread only.
#include <cstdint>
#include <functional>
#include <string>

class QTreeView;
class TSite;
class TSiteList;
class TSiteWizardForm;

class TSupport {
  public:
    // Gives a new site the wizard's settings (all but its name, address and folder).
    using TApplySettings = std::function<void(TSite& site)>;

    explicit TSupport(TSiteList* siteList = nullptr, QTreeView* tree = nullptr)
        : SiteList(siteList), Tree(tree) {}

    TSiteList* SiteList;  // not owned
    QTreeView* Tree;      // not owned

    // kind 0 favourites, 1 bookmarks, 2 text file, 3 HTML file. treePath is a site tree
    // path ("\Sites\Business"), rootFolder a local folder. Throws EInOutError when the
    // text file cannot be read (the sites added before stay).
    void AddSitesFromList(TSiteWizardForm& wizard, uint8_t kind, std::string treePath, std::string rootFolder,
                          const std::string& fileName);
    void AddSitesFromList(const TApplySettings& apply, uint8_t kind, std::string treePath,
                          std::string rootFolder, const std::string& fileName);
    void AddSitesFromTextFile(const TApplySettings& apply, const std::string& treePath,
                              const std::string& rootFolder, const std::string& fileName);
    // The new site, placed under the category that treePath names (at the top level when
    // it names none); null when the name gives no folder below rootFolder. An exception
    // removes the new site again and is passed on.
    TSite* AddSiteFromLine(const TApplySettings& apply, const std::string& address, const std::string& name,
                           const std::string& treePath, const std::string& rootFolder);
    void AddFavorites() {}
};

// The folder name a site's name gives: its separators and the characters no file name
// may hold escaped; "" for a name that is empty, "." or "..".
std::string FolderNameOfSite(const std::string& name);
