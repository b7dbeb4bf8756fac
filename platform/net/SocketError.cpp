#include "platform/net/SocketError.h"

#include "platform/core/ErrorText.h"

namespace plat {

std::string SocketErrorDesc(int error) {
    switch (error) {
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
    default: return WinsockErrorText(error);
    }
}

}  // namespace plat
