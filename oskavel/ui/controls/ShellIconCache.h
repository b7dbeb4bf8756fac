#pragma once
// The shared image lists of file-type icons used by the link tree and the details list.
// Every user (the details view, each node tree control) holds one CShellIconCache; all of
// them share one process-wide state: the program's own small and large lists and, per size,
// the map from a file type's icon to its index there. The type of a name is found from its
// extension alone (the disk is never touched).
//
// The shared state is built once, on first use, and never rebuilt: icons once added keep
// their index for the rest of the run, also when every user has gone and new ones come.
// The first user also becomes the link objects' icon source.
//
// Thread rules: window thread only.
#include "oskavel/engine/crawl/LinkEngine.h"

#include <string>

class CImageList;

class CShellIconCache : public CLinkIconSource {
  public:
    CShellIconCache();
    ~CShellIconCache() override;
    CShellIconCache(const CShellIconCache&) = delete;
    CShellIconCache& operator=(const CShellIconCache&) = delete;

    // The index in the program's list of that size of the icon for a file named like path
    // (a path ending in "/" or without a name is a folder); open: the open variant.
    int GetIconIndex(const std::string& path, bool open, bool small);
    int GetIconIndex(const std::string& path, bool open) override { return GetIconIndex(path, open, true); }
    // The program's own small or large list (overlays are added to the small one).
    CImageList& GetImageList(bool small);
    // The type name of a file named like path ("HTML document"); "" when the type is unknown.
    std::string GetTypeName(const std::string& path) const;

    // Live users, for tests.
    static int GetUserCount();
};
