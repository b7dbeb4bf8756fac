#pragma once
// A real nginx for integration tests (*_itest.cpp): started on a free loopback port
// from a config in its own temporary folder (pid, logs and temp folders all there),
// serving a given folder, stopped by the destructor. Extra server-level config
// (locations with auth_basic, return 301..., headers) can be given.
//
// nginx runs in the foreground as one process (no master, no workers), so it is our
// own child, runs as the test's user and needs no root-only path or user switch.
#include <sys/types.h>
#include <cstdint>
#include <string>

namespace testsupport {

class NginxServer {
  public:
    // root: the folder served at "/". extraServerConf goes inside the server block.
    explicit NginxServer(const std::string& root, const std::string& extraServerConf = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }  // why it did not start
    uint16_t Port() const { return port_; }
    std::string Url(const std::string& path = "/") const;
    // The temporary folder holding nginx.conf, the logs and temp folders; deleted on stop.
    const std::string& Folder() const { return dir_; }
    std::string ErrorLog() const;
    std::string AccessLog() const;
    void Stop();

    static const char* Binary() { return "/usr/sbin/nginx"; }

  private:
    bool startOnce(const std::string& root, const std::string& extra);

    std::string dir_;
    std::string error_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
