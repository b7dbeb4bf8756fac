/*
 * Turns error numbers of several kinds into English texts, with the Winsock numbering as the
 * common form for sockets. An errno value or a getaddrinfo result is first mapped to a Winsock
 * number, which the table then turns into text; errno values and system codes also have direct
 * functions. Nothing is stored between calls, and the one outside input is errno, read when a
 * getaddrinfo result is EAI_SYSTEM. Zero stays zero through both mappings and reads as "No Error".
 */
#include "platform/core/ErrorText.h"

#include <netdb.h>
#include <cerrno>
#include <cstring>

namespace plat {

// Expects a Winsock number; a raw errno value has to go through WinsockErrorFromErrno first, or it
// ends in the default. The default keeps the number visible: 12345 gives "Unknown Error #12345".
std::string WinsockErrorText(int error) {
    switch (error) {
    case 0: return "No Error";
    case 10004: return "Interrupted system call";
    case 10009: return "Bad file number";
    case 10013: return "Permission denied";
    case 10014: return "Bad address";
    case 10022: return "Invalid argument";
    case 10024: return "Too many open files";
    case 10035: return "Operation would block";
    case 10036: return "Operation now in progress";
    case 10037: return "Operation already in progress";
    case 10038: return "Socket operation on non-socket";
    case 10039: return "Destination address required";
    case 10040: return "Message too long";
    case 10041: return "Protocol wrong type for socket";
    case 10042: return "Protocol not available";
    case 10043: return "Protocol not supported";
    case 10044: return "Socket type not supported";
    case 10045: return "Operation not supported on socket";
    case 10046: return "Protocol family not supported";
    case 10047: return "Address family not supported by protocol family";
    case 10048: return "Address already in use";
    case 10049: return "Address not available";
    case 10050: return "Network is down";
    case 10051: return "Network is unreachable";
    case 10052: return "Network dropped connection on reset";
    case 10053: return "Connection aborted";
    case 10054: return "Connection reset by peer";
    case 10055: return "No buffer space available";
    case 10056: return "Socket is already connected";
    case 10057: return "Socket is not connected";
    case 10058: return "Can't send after socket shutdown";
    case 10059: return "Too many references: can't splice";
    case 10060: return "Connection timed out";
    case 10061: return "Connection refused";
    case 10062: return "Too many levels of symbolic links";
    case 10063: return "File name too long";
    case 10064: return "Host is down";
    case 10065: return "No route to host";
    case 10066: return "Directory not empty";
    case 10067: return "Too many processes";
    case 10068: return "Too many users";
    case 10069: return "Disc quota exceeded";
    case 10070: return "Stale NFS file handle";
    case 10071: return "Too many levels of remote in path";
    case 10091: return "Network sub-system is unusable";
    case 10092: return "WinSock DLL cannot support this application";
    case 10093: return "WinSock not initialized";
    case 10101: return "Graceful shutdown in progress";
    case 11001: return "Host not found";
    case 11002: return "Non-authoritative host not found";
    case 11003: return "Non-recoverable error";
    case 11004: return "Valid name, no data record of requested type";
    default: return "Unknown Error #" + std::to_string(error);
    }
}

// Several errno values share one result (EACCES and EPERM both give 10013), so the mapping cannot
// be reversed; keep the errno itself where the exact cause matters.
int WinsockErrorFromErrno(int err) {
    switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // A second label for EWOULDBLOCK would repeat this case value and not compile.
    case EAGAIN: return 10035;  // EWOULDBLOCK is the same number here
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // EPIPE comes from writing to a connection that is already gone; the table has no number of
    // its own for it, so it counts as a reset.
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // After this an unlisted errno looks the same as EINVAL: ENOENT gives 10022 and so the text
    // "Invalid argument".
    default: return 10022;
    }
}

// EAI codes are a numbering separate from errno. Unlisted ones count as non-recoverable (11003),
// not as an invalid argument.
int WinsockErrorFromGai(int gaiError) {
    switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
#ifdef EAI_NODATA
    // Not every netdb.h defines this name or EAI_ADDRFAMILY, hence the guards.
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    case EAI_SOCKTYPE: return 10044;
    // The real cause is in errno here, so call this right after getaddrinfo, before another call
    // can change errno. ECONNREFUSED then gives 10061.
    case EAI_SYSTEM: return WinsockErrorFromErrno(errno);
    default: return 11003;
    }
}

std::string SysErrorText(int err) {
    // The untranslated text: Qt sets the process locale from the environment, and logs and
    // messages should not change language with it.
    const char* text = strerrordesc_np(err);
    // strerrordesc_np returns null for a number it does not know, and a std::string must not be
    // built from null; 99999 gives "Unknown error 99999".
    return text ? std::string(text) : "Unknown error " + std::to_string(err);
}

// These texts end with a full stop, unlike the Winsock ones, which matters when one is put inside
// a longer message. An unlisted 99999 gives "System error 99999."
std::string WinErrorText(long code) {
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_BADDB: return "The configuration registry database is corrupt.";
    case ERROR_BADKEY: return "The configuration registry key is invalid.";
    case ERROR_CANTREAD: return "The configuration registry key could not be read.";
    case ERROR_CANTWRITE: return "The configuration registry key could not be written.";
    default: return "System error " + std::to_string(code) + ".";
    }
}

}  // namespace plat
