#pragma once
// Steps of the after-download pass on one file, shared by the download controller, its
// parse pool and re-processing.
#include "vantrel/engine/html/StripParser.h"

#include <cstdint>
#include <string>

// The index twin of a page: a folder's page is kept under both "index.html" and
// "index.htm", so that a link spelling either finds it. Returns the twin of path, or ""
// when path's file name is not one of the two.
//
// The name is recognised whatever its letter case ("Index.HTML" too): a server on a
// case-blind disk serves its folder page under any spelling, and its links use them
// all. The twin keeps the spelling of path and differs from it only by the final
// "l"/"L" ("Index.HTML" <-> "Index.HTM", "index.htm" -> "index.html"): files are
// case-sensitive here, so a twin in another case would be a name no link of the site
// spells, and could land on a different file of the copy.
std::string IndexTwinName(const std::string& path);

// Writes the twin of page as a copy of it (temporary name, then rename); nothing when
// page has no twin. Throws EInOutError when the page cannot be read or the twin not
// written: a missing twin is a dead link, so its failure is the page's failure and is
// booked like one.
void WriteIndexTwin(const std::string& page);

// One file through a rewriter. A page (by its extension) is read from destination +
// ".temp": collect mode reports its links, write mode writes it under final (with its
// index twin) and deletes the ".temp" unless keepTemp. Any other file is moved from its
// ".temp" to final (copied when keepTemp) in write mode. final "" means destination.
// Throws EInOutError (and whatever the rewriter raises).
// plan: collect mode fills it (see TPagePlan); write mode writes the page from it when it
// holds, else parses the page, and frees it either way. nullptr: none.
// body: collect mode with a plan, the page as its ".temp" holds it, scanned instead of the
// file. nullptr: the file is read.
// later: write mode with the parser's Spares, the names are left to NamePage where they can
// be (a page written from its plan, with no index twin): later->Copy.Fd is then set.
struct TPageNames;
void ProcessPage(TStripParser& p, const std::string& destination, const std::string& address,
                 std::string final, uint8_t mode, int index, bool keepTemp, TPagePlan* plan = nullptr,
                 const std::string* body = nullptr, TPageNames* later = nullptr);

// A page's copy written whole, its names still to change: the copy takes the page's name,
// and only then the page's ".temp" goes (kept as a spare), so that the page is whole at
// every moment.
struct TPageNames {
    TUnnamedCopy Copy;
    std::string Temp;  // "" when the ".temp" stays
    int TempFd = -1;   // the ".temp", open for writing at its start (-1: none)
    int64_t TempSize = -1;
    int Index = -1;

    TPageNames() = default;
    TPageNames(TPageNames&& o) noexcept
        : Copy(std::move(o.Copy)),
          Temp(std::move(o.Temp)),
          TempFd(std::exchange(o.TempFd, -1)),
          TempSize(o.TempSize),
          Index(o.Index) {}
    TPageNames& operator=(TPageNames&&) = delete;
    ~TPageNames();
};

// Changes them, in that order, keeping the ".temp" in spares (or deleting it when null).
// Throws EInOutError; where the copy cannot be named the ".temp" stays.
void NamePage(TPageNames& n, plat::TSpareFiles* spares);
