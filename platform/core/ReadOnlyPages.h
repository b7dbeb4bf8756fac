#pragma once
// Gives back the resident pages of the process's read-only file mappings (the program's
// and its libraries' code, constant data, symbol and relocation tables), for a program
// whose work goes in phases: once start-up is over, the loader's reading of every
// library's relocation records and symbol tables and the start's own code are no use to
// the rest of the run. The kernel maps file pages in blocks of 64 KB around each touched
// page, and all of them stay counted in the process's resident size for the rest of its
// life. Dropped pages stay in the page cache: a page touched again comes back by a minor
// fault (with its block).
//
// Only private, non-writable file mappings of which no page was ever copied on write are
// dropped: a page the loader relocated or a debugger patched is private memory whose
// content is not the file's, and dropping it would lose it.
#include <cstddef>

namespace plat {

// Linux only (elsewhere it does nothing and returns 0). Returns the resident bytes the
// dropped mappings held. Safe to call while other threads run: their next touch of a
// dropped page faults it back in.
std::size_t ReleaseReadOnlyPages();

}  // namespace plat
