#pragma once
// Start-menu shortcuts as desktop entries.
#include <string>

// Writes a desktop entry at linkPath that opens target: an executable target is
// started directly, any other file is opened with the desktop's default program.
// description becomes the entry's name and comment. false when it cannot be written.
bool CreateShortcut(const std::string& target, const std::string& linkPath, const std::string& description);

// The Exec= value that runs target (quoted and escaped for a desktop entry).
std::string DesktopExecValue(const std::string& target);
