/*
 * Checks that errno values and name lookup errors are turned into Winsock numbers, and that those
 * numbers, errno values and Windows error codes get fixed English texts. Codes without an entry
 * must still give a usable answer, either a general number or a text that carries the code.
 */
#include "platform/core/ErrorText.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <cerrno>

using namespace plat;

namespace {

struct MapCase {
    const char* name;
    int err;
    int winsock;
    const char* text;
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class ErrnoToWinsock : public ::testing::TestWithParam<MapCase> {};

TEST_P(ErrnoToWinsock, MapsToTheNumberAndText) {
    EXPECT_EQ(WinsockErrorFromErrno(GetParam().err), GetParam().winsock);
    // Looks up the text by the expected number, not by the one just computed, so a wrong mapping
    // and a wrong text show as separate failures.
    EXPECT_EQ(WinsockErrorText(GetParam().winsock), GetParam().text);
}

// The mapping isn't one to one: EPIPE and ECONNRESET both become 10054, so errno can't be
// recovered from the result. An errno without an entry, such as EDOM, falls back to 10022.
INSTANTIATE_TEST_SUITE_P(
    ErrorText, ErrnoToWinsock,
    ::testing::Values(MapCase{"None", 0, 0, "No Error"},
                      MapCase{"Refused", ECONNREFUSED, 10061, "Connection refused"},
                      MapCase{"Reset", ECONNRESET, 10054, "Connection reset by peer"},
                      MapCase{"BrokenPipe", EPIPE, 10054, "Connection reset by peer"},
                      MapCase{"TimedOut", ETIMEDOUT, 10060, "Connection timed out"},
                      MapCase{"WouldBlock", EWOULDBLOCK, 10035, "Operation would block"},
                      MapCase{"InProgress", EINPROGRESS, 10036, "Operation now in progress"},
                      MapCase{"Already", EALREADY, 10037, "Operation already in progress"},
                      MapCase{"AddressFamily", EAFNOSUPPORT, 10047,
                              "Address family not supported by protocol family"},
                      MapCase{"InUse", EADDRINUSE, 10048, "Address already in use"},
                      MapCase{"IsConnected", EISCONN, 10056, "Socket is already connected"},
                      MapCase{"Shutdown", ESHUTDOWN, 10058, "Can't send after socket shutdown"},
                      MapCase{"HostDown", EHOSTDOWN, 10064, "Host is down"},
                      MapCase{"NoRoute", EHOSTUNREACH, 10065, "No route to host"},
                      MapCase{"Unlisted", EDOM, 10022, "Invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorText, NameErrorsMapOntoWinsock) {
    EXPECT_EQ(WinsockErrorFromGai(EAI_NONAME), 11001);
    EXPECT_EQ(WinsockErrorFromGai(EAI_AGAIN), 11002);
    EXPECT_EQ(WinsockErrorFromGai(EAI_FAIL), 11003);
    EXPECT_EQ(WinsockErrorText(11001), "Host not found");
    EXPECT_EQ(WinsockErrorText(11004), "Valid name, no data record of requested type");
    // The unknown number stays in the text, so a message still tells which error occurred.
    EXPECT_EQ(WinsockErrorText(12345), "Unknown Error #12345");
}

TEST(ErrorText, SystemTexts) {
    EXPECT_EQ(SysErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SysErrorText(99999), "Unknown error 99999");
    // The Windows-style texts end with a full stop, also for unknown codes, while the errno texts
    // above have none.
    EXPECT_EQ(WinErrorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
    EXPECT_EQ(WinErrorText(4242), "System error 4242.");
}

}  // namespace
