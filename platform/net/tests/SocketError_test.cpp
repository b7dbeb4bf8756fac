// Qt's socket errors onto the Winsock numbers the socket users were written against.
#include "platform/net/SocketError.h"

#include <gtest/gtest.h>

using namespace plat;

TEST(SocketError, QtErrorsMapOntoWinsock) {
    EXPECT_EQ(WinsockErrorFromSocketError(QAbstractSocket::ConnectionRefusedError), 10061);
    EXPECT_EQ(WinsockErrorFromSocketError(QAbstractSocket::HostNotFoundError), 11001);
    EXPECT_EQ(WinsockErrorFromSocketError(QAbstractSocket::SocketTimeoutError), 10060);
    EXPECT_EQ(WinsockErrorFromSocketError(QAbstractSocket::RemoteHostClosedError), 10054);
}
