#pragma once
// Moving a site's downloaded copy to a new folder (the site-information dialog).
#include <string>

// Moves the folder from to the path to: only the parent of to is created (to itself must
// be missing or an empty folder, else nothing moves), then the folder is renamed; across
// file systems it is copied and the old one removed once the copy is whole. On failure
// the old folder is where it was, nothing half-copied stays, and error says why.
// Paths compare exactly (a trailing "/" aside): the same folder is no move and succeeds.
bool MoveSiteFolder(const std::string& from, const std::string& to, std::string& error);
