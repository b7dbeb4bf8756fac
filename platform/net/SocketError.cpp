/*
 * Translates socket failures into the forms callers work with: readable text for an error number,
 * and a Winsock number for a Qt socket error. The two functions are independent, keep no state and
 * meet only in the Winsock numbering. Neither has a failure result, as a default branch covers
 * values not listed.
 */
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
    // Numbers that are not SOCKS errors are left to the general Winsock texts, so callers need not
    // know which kind they hold.
    default: return WinsockErrorText(error);
    }
}

// The mapping cannot be reversed, because several Qt values share a number. A refusal by the proxy
// gives 10061 just like one by the server itself, so code that must tell them apart has to look at
// the Qt value.
int WinsockErrorFromSocketError(QAbstractSocket::SocketError error) {
    using S = QAbstractSocket;
    switch (error) {
    case S::ConnectionRefusedError: return 10061;
    case S::RemoteHostClosedError: return 10054;
    case S::HostNotFoundError: return 11001;
    case S::SocketAccessError: return 10013;
    case S::SocketResourceError: return 10055;
    case S::SocketTimeoutError: return 10060;
    case S::DatagramTooLargeError: return 10040;
    case S::NetworkError: return 10050;
    case S::AddressInUseError: return 10048;
    case S::SocketAddressNotAvailableError: return 10049;
    case S::UnsupportedSocketOperationError: return 10045;
    case S::UnfinishedSocketOperationError: return 10036;
    // Shares 10013, the Winsock "permission denied", with SocketAccessError.
    case S::ProxyAuthenticationRequiredError: return 10013;
    case S::ProxyConnectionRefusedError: return 10061;
    case S::ProxyConnectionClosedError: return 10054;
    case S::ProxyConnectionTimeoutError: return 10060;
    case S::ProxyNotFoundError: return 11001;
    case S::ProxyProtocolError: return 10022;
    case S::TemporaryError: return 10035;
    case S::OperationError: return 10022;
    // TLS failures and unknown errors fall through to the default. A value added by a newer Qt
    // also ends up at 10053, the Winsock "connection aborted", and never at 0.
    case S::SslHandshakeFailedError:
    case S::SslInternalError:
    case S::SslInvalidUserDataError:
    case S::UnknownSocketError:
    default: return 10053;
    }
}

}  // namespace plat
