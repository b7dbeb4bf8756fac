#pragma once
// Gives back the resident pages of the process's read-only file mappings (the program's
// and its libraries' code, constant data, symbol and relocation tables) once start-up is
// over. The loader reads every library's relocation records and symbol tables, and
// start-up runs code no later part of a run needs; the kernel maps file pages in blocks
// of up to 64 KB around each touched page, and all of them stay counted in the process's
// resident size for the rest of its life. Dropped pages stay in the page cache: a page
// touched again comes back by a minor fault.
//
// Only private, non-writable file mappings of which no page was ever copied on write are
// dropped: a page the loader relocated or a debugger patched is private memory whose
// content is not the file's, and dropping it would lose it.
#include <cstddef>

namespace plat {

// Linux only (elsewhere it does nothing and returns 0). Returns the resident bytes the
// dropped mappings held. Safe to call while other threads run: their next touch of a
// dropped page faults it back in.
std::size_t ReleaseStartPages();

}  // namespace plat
