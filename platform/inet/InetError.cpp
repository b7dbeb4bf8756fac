/*
 * Turns the error numbers of the session layer into readable text and throws them as exceptions.
 * ThrowInternetException allocates a CInternetException that keeps the number, the caller's
 * context and an optional detail. Whoever catches it asks for the message, which is built anew on
 * each call from a table lookup plus the detail. The table is constant and the functions share no
 * other state.
 */
#include "platform/inet/InetError.h"

#include <algorithm>
#include <cstring>

namespace plat::inet {

namespace {

struct ErrorEntry {
    DWORD error;
    const char* text;
};

// InternetErrorText searches from the top and stops at the first match, so a number listed twice
// would show only its earlier text. ERROR_FILE_NOT_FOUND is worded for offline work because a
// request of an offline session fails with that number.
constexpr ErrorEntry kErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, "The item is not available while working offline"},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory is available to complete this operation"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect"},
    {ERROR_CANCELLED, "The operation was canceled by the user"},
    {ERROR_INTERNET_OUT_OF_HANDLES, "No more handles could be generated at this time"},
    {ERROR_INTERNET_TIMEOUT, "The operation timed out"},
    {ERROR_INTERNET_EXTENDED_ERROR, "An extended error was returned from the server"},
    {ERROR_INTERNET_INTERNAL_ERROR, "An internal error occurred"},
    {ERROR_INTERNET_INVALID_URL, "The URL is invalid"},
    {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "The URL scheme could not be recognized, or is not supported"},
    {ERROR_INTERNET_NAME_NOT_RESOLVED, "The server name or address could not be resolved"},
    {ERROR_INTERNET_INVALID_OPTION, "A request specified an invalid option value"},
    {ERROR_INTERNET_SHUTDOWN, "The Internet session is shutting down"},
    {ERROR_INTERNET_INCORRECT_PASSWORD, "The request to connect and log on to the server failed"},
    {ERROR_INTERNET_INVALID_OPERATION, "The requested operation is invalid"},
    {ERROR_INTERNET_OPERATION_CANCELLED, "The operation was canceled"},
    {ERROR_INTERNET_INCORRECT_HANDLE_STATE,
     "The requested operation cannot be carried out in the current state"},
    {ERROR_INTERNET_CANNOT_CONNECT, "A connection with the server could not be established"},
    {ERROR_INTERNET_CONNECTION_ABORTED, "The connection with the server was terminated abnormally"},
    {ERROR_INTERNET_CONNECTION_RESET, "The connection with the server was reset"},
    {ERROR_INTERNET_FORCE_RETRY, "The request must be sent again"},
    {ERROR_INTERNET_SEC_CERT_DATE_INVALID, "The date in the certificate is invalid or has expired"},
    {ERROR_INTERNET_SEC_CERT_CN_INVALID, "The host name in the certificate is invalid or does not match"},
    {ERROR_INTERNET_INVALID_CA, "The certificate authority is invalid or incorrect"},
    {ERROR_INTERNET_SEC_CERT_ERRORS, "The server certificate could not be verified"},
    {ERROR_INTERNET_SEC_CERT_REVOKED, "The server certificate has been revoked"},
    {ERROR_HTTP_HEADER_NOT_FOUND, "The requested header could not be located"},
    {ERROR_HTTP_INVALID_SERVER_RESPONSE, "The server response could not be parsed"},
    {ERROR_HTTP_INVALID_HEADER, "The supplied header is invalid"},
    {ERROR_HTTP_INVALID_QUERY_REQUEST, "The request made to HttpQueryInfo is invalid"},
    {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "An error occurred in the secure channel support"},
    {ERROR_INTERNET_DISCONNECTED, "The Internet connection has been lost"},
};

}  // namespace

std::string InternetErrorText(DWORD error) {
    for (const auto& e : kErrorTexts) {
        if (e.error == error) {
            return e.text;
        }
    }
    // A number without an entry still gets a text that identifies it: 12999 gives "Internet error
    // 12999".
    return "Internet error " + std::to_string(error);
}

CInternetException::CInternetException(DWORD error, DWORD_PTR context, std::string detail)
    : m_dwError(error), m_dwContext(context), detail_(std::move(detail)) {}

std::string CInternetException::GetErrorMessage() const {
    std::string text = InternetErrorText(m_dwError);
    if (!detail_.empty()) {
        text += " (" + detail_ + ")";
    }
    return text;
}

// Builds the full text through the other overload and cuts it to fit; a cut text still returns
// true. With maxChars 5, "The operation timed out" becomes "The " and the terminating zero. A null
// buffer gives false too.
bool CInternetException::GetErrorMessage(char* buffer, unsigned maxChars) const {
    if (!buffer || maxChars == 0) {
        return false;
    }
    const std::string text = GetErrorMessage();
    // The zero check above keeps maxChars - 1 from wrapping round to a huge unsigned value.
    const size_t n = std::min<size_t>(text.size(), maxChars - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}

// The context comes first here but second in the constructor; both are integers, so swapped
// arguments would still compile. The exception lives on the heap and its catcher must call
// Delete() once.
void ThrowInternetException(DWORD_PTR context, DWORD error, std::string detail) {
    throw new CInternetException(error, context, std::move(detail));
}

}  // namespace plat::inet
