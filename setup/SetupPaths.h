#pragma once
// Where the setup installs by default, and the system's error texts.
#include <cstddef>
#include <string>

// The program folder offered for Plumeris, always one whose parent exists:
// ~/.local/opt/Plumeris when ~/.local/opt is there, else ~/Plumeris; /opt/Plumeris
// (/usr/local/Plumeris without /opt) when run as root or the home folder is unknown.
std::string DefaultInstallFolder();

// The folder menus read desktop entries from: the system one when we may
// write there, else the user's ($XDG_DATA_HOME/applications).
std::string DefaultProgramsFolder();

// The system's text for errno value err; "" when err is 0 or the text plus 14
// characters would not fit a buffer of size bytes.
std::string FormatLastError(int err, std::size_t size = 1000);
