#pragma once
// The known file types: the MIME types Oskavel has seen or was given as defaults, offered
// for Save File Types. Process-wide, kept in the registry section "Known File Types" as
// values "0", "1", ... in list order. The older form, one ";"-separated "General" value
// "Known File Types", is converted once and then removed.
// Thread rules: any thread; every operation holds the list's own lock.
#include <cstddef>
#include <string>
#include <vector>

// Bounds on what a server's Content-Type can add.
inline constexpr size_t kMaxKnownFileTypes = 1000;
inline constexpr size_t kMaxKnownFileTypeLength = 255;

// The list, loaded on first use (a copy).
std::vector<std::string> GetKnownFileTypes();
// Adds the type (trimmed) unless an entry equals it ignoring case, it is longer than
// kMaxKnownFileTypeLength, holds a control character, or the list is full; true when added.
// The text is kept as it came, parameters such as a character set included.
bool AddKnownFileType(const std::string& type);
// Writes the list to its registry section (an empty list removes the section).
void SaveKnownFileTypes();
// Load, add, and save when added.
bool AddAndSaveKnownFileType(const std::string& type);
// Replaces the whole list and saves it. For tests: the program only adds types as replies
// name them.
void SetKnownFileTypes(const std::vector<std::string>& types);
// Forgets the loaded list, so the next use reads the registry again (tests).
void ResetKnownFileTypes();
