#pragma once
// Winsock-style socket error numbers and the SOCKS failures of the socket, so
// that its users report failures with the numbers and words they were written
// for. Texts of the Winsock numbers come from platform/core/ErrorText.h.
#include <QAbstractSocket>
#include <string>

namespace plat {

enum : int {
    WSAEINTR = 10004,
    WSAEACCES = 10013,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAENOTSOCK = 10038,
    WSAEPROTONOSUPPORT = 10043,
    WSAEOPNOTSUPP = 10045,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAENOTCONN = 10057,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
    WSATRY_AGAIN = 11002,
    WSANO_RECOVERY = 11003,
    WSANO_DATA = 11004,
};

// Failures of the SOCKS handshake, numbered above the Winsock range.
enum : int {
    socksProtocolError = 20001,    // reply does not follow the protocol
    socksVersionError = 20002,     // server speaks another SOCKS version
    socksAuthMethodError = 20003,  // no acceptable authentication method
    socksGeneralFailure = 20004,
    socksConnectionNotAllowed = 20005,
    socksNetUnreachable = 20006,
    socksHostUnreachable = 20007,
    socksConnectionRefused = 20008,
    socksTtlExpired = 20009,
    socksUnknownCommand = 20010,
    socksUnknownAddressType = 20011,
    socksRejectedOrFailed = 20012,  // SOCKS 4 request rejected
    socksIdentdFailed = 20013,      // SOCKS 4: identd unreachable or mismatch
    socksAuthenticationFailed = 20015,
    socksLevelError = 20016,  // SocksLevel is not "4", "4A" or "5"
    socksHostTooLong = 20017,
};

// The nearest Winsock number of a Qt socket error. RemoteHostClosedError becomes 10054:
// Qt reports both an orderly close and a reset that way, so callers that treat an orderly
// close as the end of a reply must look at the socket state, not at this number.
int WinsockErrorFromSocketError(QAbstractSocket::SocketError error);

// The text of a socket error number; "Unknown Error" + number for others.
std::string SocketErrorDesc(int error);

}  // namespace plat
