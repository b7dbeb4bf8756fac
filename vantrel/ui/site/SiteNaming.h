#pragma once
// Names and folders of new sites, made from what the user typed into the add-site forms.
// Plain functions, no widgets.
#include <functional>
#include <string>

class TSite;
class TSiteList;

// The add-site dialog's name of a site: the scheme through "://" and everything from the
// first "/" after it dropped, then a leading "www." dropped (a bare "www" gives "WebSite")
// and at most two labels kept, the first letter in capitals ("http://www.name.tld/x" →
// "Name", "a.b.c.d" → "A.b").
std::string NameFromURL(const std::string& address);

// True when the folder is already some site's.
using TFolderTaken = std::function<bool(const std::string& folder)>;

// The folder a new site gets from its name: the name alone when root is empty, otherwise
// root, "/" unless it ends with one, and the name. The text is escaped first (characters
// no file name may hold) and then, with unique set and a root given, made unique: "(2)",
// "(3)" … appended while something of that name is on the disk or taken says a site has it.
std::string SiteFolderFromName(const std::string& name, const std::string& root, bool unique,
                               const TFolderTaken& taken);

// Whether a site of the list other than except has this folder (a trailing "/" aside,
// compared exactly). A null list has none.
bool FolderOfAnotherSite(const TSiteList* list, const TSite* except, const std::string& folder);

// The folder without its trailing "/" (a lone "/" stays).
std::string WithoutTrailingSlash(const std::string& folder);
