#pragma once
// Error numbers of the Internet session layer, in the numbering its callers were written
// against (12002 time-out, 12007 name not resolved, 12029 cannot connect...), their texts,
// and the exception that carries one.
//
// CInternetException is thrown by pointer, as the framework's exceptions are:
//     try { file->SendRequest(); }
//     catch (CInternetException* e) { ... e->m_dwError ...; e->Delete(); }
// Its text never holds request headers or credentials.
#include <cstdint>
#include <string>

namespace plat::inet {

using DWORD = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using INTERNET_PORT = std::uint16_t;

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_CANCELLED = 1223;

inline constexpr DWORD INTERNET_ERROR_BASE = 12000;
inline constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_EXTENDED_ERROR = 12003;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_INTERNET_SHUTDOWN = 12012;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_PASSWORD = 12014;
inline constexpr DWORD ERROR_INTERNET_INVALID_OPERATION = 12016;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_FORCE_RETRY = 12032;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_REVOKED = 12170;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
inline constexpr DWORD ERROR_HTTP_INVALID_QUERY_REQUEST = 12154;
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr DWORD ERROR_INTERNET_DISCONNECTED = 12163;

// The usual text of an error number ("The operation timed out" for 12002); numbers outside
// the table give "Internet error <n>".
std::string InternetErrorText(DWORD error);

// How a request that never reached its server failed (CHttpFile::GetConnectFailure).
enum class ConnectFailure { None, Server, Network };

class CInternetException {
  public:
    explicit CInternetException(DWORD error, DWORD_PTR context = 1, std::string detail = {});
    virtual ~CInternetException() = default;

    // The text of the error number, with the detail in brackets when there is one
    // ("The certificate authority is invalid or incorrect (self-signed certificate)").
    std::string GetErrorMessage() const;
    // Copies at most maxChars - 1 characters and a terminating zero; false when maxChars is 0.
    bool GetErrorMessage(char* buffer, unsigned maxChars) const;
    // Frees an exception caught by pointer.
    void Delete() { delete this; }

    DWORD m_dwError;
    DWORD_PTR m_dwContext;

  private:
    std::string detail_;
};

// Throws a new CInternetException (by pointer).
[[noreturn]] void ThrowInternetException(DWORD_PTR context, DWORD error, std::string detail = {});

}  // namespace plat::inet
