#pragma once
// Error numbers to texts: the Winsock numbering that the socket users were written against,
// the mappings from errno and getaddrinfo errors onto it (Qt socket errors: platform/net/SocketError.h), and
// the texts of errno values and of the system codes in WinError.h.
//
// The WSAE* names themselves live with the socket layer (platform/net/SocketError.h); this
// file only uses the numbers so both headers can be included together.
#include "platform/core/WinError.h"

#include <string>

namespace plat {

// The usual short text of a Winsock error number ("Connection refused" for 10061);
// "No Error" for 0; "Unknown Error #<n>" for numbers outside the table.
std::string WinsockErrorText(int error);

// errno from a socket call (ECONNREFUSED -> 10061); 0 stays 0; others give 10022 (invalid
// argument) unless listed.
int WinsockErrorFromErrno(int err);
// A getaddrinfo result (EAI_NONAME -> 11001, EAI_AGAIN -> 11002, EAI_FAIL -> 11003,
// EAI_NODATA -> 11004; EAI_SYSTEM uses errno).
int WinsockErrorFromGai(int gaiError);
// The system's text of an errno value ("No such file or directory"), independent of the
// process locale's message catalogue.
std::string SysErrorText(int err);

// The text of a system code from WinError.h ("The system cannot find the file specified.").
std::string WinErrorText(long code);

}  // namespace plat
