#pragma once
// Local names that mean one object in every crawl of a copy. A name is made from the address
// alone (never from the order objects are found in), and it is read back into that address:
// an address whose name reads back as itself ("plain") keeps it; any other one (a query, a
// type extension put last, a folder's own file name, another scheme or port, the flat layout
// outside the start folder...) has a tag of its address's hash put into its file name
// ("view.php_id=3~1a2b3c4d.html"), so two objects never come to one name.
#include <string>
#include <vector>

namespace localnames {

// The tag of an address: 8 hex digits of a hash of its visited-map spelling, less the scheme
// and port when they are those its plain names would stand for (see ReadPlainName).
std::string NameTag(const std::string& url, const std::string& rootUrl);

// relative with tag put into its last name, before an extension of up to 5 letters or digits.
std::string WithNameTag(const std::string& relative, const std::string& tag);

// The tag of relative's last name and relative without it; false when it has none.
bool SplitNameTag(const std::string& relative, std::string& tag, std::string& untagged);

// The address a plain name (a path below the save folder, "/" separators) stands for, read
// against the crawl's start address: its scheme and port for its own server, its scheme's own
// port for other servers, and in the flat layout its folder. False for names that no address
// keeps plain (a tag, a long name's hash, a numbered name "x(2)").
bool ReadPlainName(const std::string& relative, const std::string& rootUrl, bool keepLayout,
                   std::string& address);

// The addresses an untagged name may have been made from (in the order worth trying): its
// query's "?" made "_", a type extension put last, a folder's own file name, another scheme; in
// the flat layout the folders of page and start address. Each is checked against the tag.
std::vector<std::string> TaggedNameCandidates(const std::string& untagged, const std::string& rootUrl,
                                              bool keepLayout, const std::string& pageUrl);

// The extension a saved copy of this MIME type is to end in, so that a browser reading it
// from disk knows its type: a page's "html" (or its own ".htm", ".shtml"...), a style sheet's
// "css", a script's "js"; for other types pathExt, the extension its address has.
std::string TypeExtensionOf(const std::string& mime, const std::string& pathExt);

}  // namespace localnames
