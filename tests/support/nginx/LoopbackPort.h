#pragma once
// Loopback port helpers on plain sockets (no Qt), for the launchers of real servers.
#include <cstdint>

namespace testsupport {

// A free TCP port on 127.0.0.1 (bound and released at once).
uint16_t FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:port right now.
bool LoopbackPortAccepts(uint16_t port);

}  // namespace testsupport
