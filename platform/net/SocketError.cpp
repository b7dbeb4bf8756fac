#include "platform/net/SocketError.h"

namespace plat {

std::string SocketErrorDesc(int error) {
    switch (error) {
    case 0: return "No Error";
    case WSAEINTR: return "Interrupted system call";
    case WSAEACCES: return "Permission denied";
    case WSAEINVAL: return "Invalid argument";
    case WSAEMFILE: return "Too many open files";
    case WSAEWOULDBLOCK: return "Operation would block";
    case WSAEINPROGRESS: return "Operation now in progress";
    case WSAENOTSOCK: return "Socket operation on non-socket";
    case WSAEPROTONOSUPPORT: return "Protocol not supported";
    case WSAEOPNOTSUPP: return "Operation not supported on socket";
    case WSAEADDRINUSE: return "Address already in use";
    case WSAEADDRNOTAVAIL: return "Address not available";
    case WSAENETDOWN: return "Network is down";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAECONNABORTED: return "Connection aborted";
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAENOBUFS: return "No buffer space available";
    case WSAENOTCONN: return "Socket is not connected";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNREFUSED: return "Connection refused";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSAHOST_NOT_FOUND: return "Host not found";
    case WSATRY_AGAIN: return "Non-authoritative host not found";
    case WSANO_RECOVERY: return "Non-recoverable error";
    case WSANO_DATA: return "Valid name, no data record of requested type";
    case socksProtocolError: return "SOCKS protocol error";
    case socksVersionError: return "SOCKS version error";
    case socksAuthMethodError: return "SOCKS authentication method not supported";
    case socksGeneralFailure: return "SOCKS general failure";
    case socksConnectionNotAllowed: return "SOCKS connection not allowed by ruleset";
    case socksNetUnreachable: return "SOCKS network unreachable";
    case socksHostUnreachable: return "SOCKS host unreachable";
    case socksConnectionRefused: return "SOCKS connection refused";
    case socksTtlExpired: return "SOCKS time to live expired";
    case socksUnknownCommand: return "SOCKS command not supported";
    case socksUnknownAddressType: return "SOCKS address type not supported";
    case socksRejectedOrFailed: return "SOCKS request rejected or failed";
    case socksIdentdFailed: return "SOCKS identd check failed";
    case socksAuthenticationFailed: return "SOCKS authentication failed";
    case socksLevelError: return "SOCKS level not supported";
    case socksHostTooLong: return "SOCKS host name too long";
    default: return "Unknown Error #" + std::to_string(error);
    }
}

}  // namespace plat
