#pragma once
// Real proxy daemons for integration tests, each started on a free loopback
// port from a config in its own temporary folder and stopped on destruction:
// tinyproxy (HTTP proxy, optional Basic proxy authentication) and microsocks
// (SOCKS 5, optional user/password). Available() is false when the program is
// not installed, so a test can skip instead of failing.
#include "tests/support/nginx/LoopbackPort.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace testsupport {

// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForLoopbackPort(uint16_t port, int timeoutMs = 5000);

class TinyProxy {
  public:
    // Empty user = no proxy authentication.
    explicit TinyProxy(const std::string& user = "", const std::string& password = "");
    ~TinyProxy();
    bool Available() const { return started_; }
    uint16_t Port() const { return port_; }
    const std::string& Error() const { return error_; }
    std::string LogText() const;

  private:
    QTemporaryDir dir_;
    QProcess proc_;
    uint16_t port_ = 0;
    bool started_ = false;
    std::string error_;
};

class MicroSocks {
  public:
    explicit MicroSocks(const std::string& user = "", const std::string& password = "");
    ~MicroSocks();
    bool Available() const { return started_; }
    uint16_t Port() const { return port_; }
    const std::string& Error() const { return error_; }

  private:
    QProcess proc_;
    uint16_t port_ = 0;
    bool started_ = false;
    std::string error_;
};

}  // namespace testsupport
