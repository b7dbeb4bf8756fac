#pragma once
// Crawl admission and local names of a site download, the user-agent text, the
// deletion of a site's local copy and the installation's random identifier.
//
// Window thread only (they read the global file-type tables and the registry).
//
// One key rule: every address that enters the file list, and every lookup of one,
// goes through AddressKey, so one file never gets two entries under two spellings
// (letter case of scheme and host, the default port, a "#" part, "." and ".."
// segments, a final index name).
//
// Local names never leave the site folder and never land in its bookkeeping
// folder "Vantrel/"; over-long names are shortened the same way every time.
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Site.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Refused reasons of AdmitLink (any bit refuses the link).
enum : uint16_t {
    arListed = 1,              // already in the list; its index is returned
    arOutsideFolder = 2,       // page outside the start folder while the site takes only that
    arFileType = 4,            // class of file type not taken
    arPrimaryDepth = 8,        // followed link not below the primary depth limit
    arServerDepth = 16,        // followed link with more server changes than allowed
    arOtherDepth = 32,         // followed link too deep on other servers
    arFiltered = 64,           // the site's filters refuse it
    arNotHttp = 1024,          // not an "http" address
    arOtherServerFile = 2048,  // non-page file on another server, none taken from there
};
// Accepted reasons (informative only).
enum : uint16_t {
    aaFolder = 1,         // page or folder on the referring server inside the allowed folder
    aaFile = 2,           // non-page file on the referring server
    aaOtherServer = 4,    // on another server and allowed there
    aaFileType = 8,       // class of file type taken
    aaPrimaryDepth = 16,  // below the primary limit, or not a followed link
    aaServerDepth = 32,
    aaOtherDepth = 64,
    aaFilters = 128,  // the filters accept
    aaRoot = 256,     // no referrer, or one reached from the root through redirects
};

// The message DeleteSiteFolder reports when the folder survives.
extern const char* const kFolderNotDeletedText;

// Longest name of one folder or file that a local name gets, and longest part of a
// local name below the site folder, in bytes (room is left for ".temp" and a new
// extension within the file system's limits).
constexpr size_t kMaxLocalSegment = 200;
constexpr size_t kMaxLocalRelative = 1800;

// Decides on one link found on a page (or one redirect target). Returns the index
// of a new entry, the index of the listed entry (refused bit arListed), or -1.
// localName (the caller's local path for the address) is replaced by the name the
// entry gets. referrer is an index into list (-1 = none); followed is the
// rewriter's href flag. The limits are the download controller's. The site's
// filters are asked here only when no rule needs header data (the worker asks them
// at the header then). Never throws for a bad link. A caller that drops localName
// for listed links passes nameListed false: most found links are listed, and making
// their local name is most of the cost. framed: the link is a frame's or an iframe's
// address, a page whatever its extension.
int AdmitLink(const TSite& site, TFileList& list, const std::string& address, std::string& localName,
              int32_t referrer, bool followed, int32_t primaryLimit, int32_t serverLimit, int32_t otherLimit,
              uint16_t& refused, uint16_t& accepted, bool nameListed = true, bool framed = false);

// Turns the caller's local path for address into the local name of a new entry
// below siteFolder (query names become "<before ?>.<list count>.html"). True when
// the name was made from a query (the entry's NewExtension flag).
bool UrlToLocalName(const TFileList& list, const std::string& address, std::string& localName,
                    const std::string& siteFolder);

// Keeps a local path below siteFolder: removes "." and "..", keeps it out of the
// bookkeeping folder, gives a folder "index.html" and shortens over-long names.
std::string ConfineLocalName(const std::string& name, const std::string& siteFolder);

// The name a downloaded entry ends with, by its content type; may set the entry's
// ffNewExtension bit. Callers store the result as the entry's Destination (the bit
// says the name's last extension is one given here). "" for no entry.
std::string FinalLocalName(TFileData* entry);
// The same name, the entry left as it is (a look-up, not the pass that fixes the names).
std::string FinalLocalNameOf(const TFileData& entry);

// Cuts a final "index.html" / "index.htm" (letter case ignored) after its separator.
std::string StripIndexName(const std::string& address);
// Gives an address without extension (and without "?") its final "/".
std::string CompleteFolderAddress(const std::string& address);
// The same, in place.
void CompleteFolderAddressInPlace(std::string& address);

// The address in its one spelling: no "#" part, scheme and host in lower case, no
// ":80" on http, "." and ".." segments removed, "/" for an empty path.
std::string NormalizeAddress(const std::string& address);
// The file-list key: NormalizeAddress with every blank as "%20" (as admission spells
// it), then CompleteFolderAddress and, without "?", StripIndexName.
std::string AddressKey(const std::string& address);

// AddressKey for the common spelling of a found link only ("http://", a lower-case host
// without ":80", no "." or ".." segment, no blank before a "#"): key views address or
// buffer. False for any other spelling, which takes the long way (AddressKey).
bool QuickAddressKey(std::string_view address, std::string& buffer, std::string_view& key);
// The index of the listed entry that a found link (as the page gave it, before
// CompleteFolderAddress) names, as AdmitLink would return it with arListed, for the
// common spelling only; -1 when it is not listed or spelt otherwise (AdmitLink decides).
// Most found links are listed: they cost one pass, a hash and a compare.
int ListedIndexOfLink(const TFileList& list, std::string_view address);

// The user-agent text for the setting "Referer" (0 own, 1 and 2 browser texts,
// 3 the custom text; anything else counts as 0).
std::string BuildUserAgent(int choice, const std::string& customText);

// Deletes a site's downloaded files (as listed in its file list), its bookkeeping
// files and its empty folders. Nothing outside folder is touched, whatever the
// list holds. "/", the home folder and the setting "DefaultRoot" are refused whole. Returns false (after
// calling inform with kFolderNotDeletedText when given) when the folder still exists.
bool DeleteSiteFolder(const std::string& folder, const std::function<void(const std::string&)>& inform = {});

// Copies htmlFolder + "protected.html" into a site's bookkeeping folder when it is not
// there yet (making the folder). Never throws: rewritten links still name the page.
void InstallProtectedPage(const std::string& bookFolder, const std::string& htmlFolder);

// 15 characters from A-Z, a-z, 0-9, drawn from the system's random source.
std::string RandomIdentifier();
