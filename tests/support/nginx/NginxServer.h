#pragma once
// A real nginx on a free loopback port, for tests, benches and the demo: started from a
// config in its own temporary folder (pid, logs and temp folders all there), serving a
// given folder, stopped by the destructor. Extra server-level config (locations with
// auth_basic, return 301..., headers) can be given. The shell scripts reach it through
// the nginx-serve program built next to it, so this is the one place writing the config.
//
// By default nginx runs in the foreground as one process (no master, no workers), so it
// is our own child, runs as the caller's user and needs no root-only path or user switch.
#include <sys/types.h>
#include <cstdint>
#include <string>

namespace testsupport {

struct NginxOptions {
    std::string extraServerConf;  // goes inside the server block
    int workers = 0;              // 0: one process; N: a master with N workers
    int workerConnections = 256;
    int backlog = 0;  // listen backlog; 0 leaves nginx's own
    bool accessLog = true;
    bool systemMimeTypes = false;  // /etc/nginx/mime.types instead of the short list
    bool sendfile = false;
};

class NginxServer {
  public:
    // root: the folder served at "/". extraServerConf goes inside the server block.
    explicit NginxServer(const std::string& root, const std::string& extraServerConf = "");
    NginxServer(const std::string& root, const NginxOptions& options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Running() const { return pid_ > 0; }
    // False once nginx has gone by itself (then reaped, and Running() is false too).
    bool StillRunning();
    const std::string& Error() const { return error_; }  // why it did not start
    uint16_t Port() const { return port_; }
    pid_t Pid() const { return pid_; }
    std::string Url(const std::string& path = "/") const;
    // The temporary folder holding nginx.conf, the logs and temp folders; deleted on stop.
    const std::string& Folder() const { return dir_; }
    std::string ErrorLog() const;
    std::string AccessLog() const;
    void Stop();

    // The whole nginx.conf for serving root on port, with its files below dir.
    static std::string Config(const std::string& dir, uint16_t port, const std::string& root,
                              const NginxOptions& options);
    static const char* Binary() { return "/usr/sbin/nginx"; }

  private:
    bool startOnce(const std::string& root, const NginxOptions& options);

    std::string dir_;
    std::string error_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace testsupport
