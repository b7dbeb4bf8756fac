/*
 * Runs a real nginx as a child process inside a private temporary folder. Construction makes the
 * folder, then tries up to three times to pick a port, write the config, spawn nginx and poll
 * until the port accepts a connection. pid_ is the shared state: it is positive from a successful
 * start until the child is reaped, and the start loop, the liveness check and the stop all branch
 * on it. A failed start leaves its reason in error_, so callers check Running() first.
 */
#include "tests/support/nginx/NginxServer.h"

#include "tests/support/nginx/LoopbackPort.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so a log that nginx never made reads as
// empty.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& extraServerConf)
    : NginxServer(root, NginxOptions{extraServerConf}) {}

NginxServer::NginxServer(const std::string& root, const NginxOptions& options) {
    // Checked before any folder is made, so on this return dir_ is empty and the destructor has
    // nothing to remove.
    if (::access(Binary(), X_OK) != 0) {
        error_ = std::string(Binary()) + " is not installed (package nginx-light)";
        return;
    }
    // mkdtemp replaces the X's in place, so tmpl must be a writable string and holds the real
    // folder name afterwards.
    std::string tmpl = (fs::temp_directory_path() / "nginx-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    dir_ = tmpl;
    fs::create_directories(dir_ + "/tmp");
    // The port is free when picked but may be taken before nginx binds it; try again.
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt)
        startOnce(fs::absolute(root).string(), options);
}

// nginx must be gone before its folder is, as it keeps its logs and pid file there. The error_code
// overload keeps a failed removal from throwing out of the destructor.
NginxServer::~NginxServer() {
    Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

std::string NginxServer::Config(const std::string& d, uint16_t port, const std::string& root,
                                const NginxOptions& o) {
    std::ostringstream c;
    // Staying in the foreground keeps nginx under the pid that posix_spawn returned, the one
    // waited on and signalled later.
    c << "daemon off;\n";
    if (o.workers > 0) {
        // Workers of a root master would switch to a user who cannot read a private folder.
        if (::geteuid() == 0) c << "user root;\n";
        c << "worker_processes " << o.workers << ";\n";
    } else {
        c << "master_process off;\n";
    }
    c << "pid " << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log info;\n"
      << "events { worker_connections " << o.workerConnections << "; }\n"
      << "http {\n";
    if (o.accessLog)
        c << "  access_log " << d << "/access.log;\n";
    else
        c << "  access_log off;\n";
    // For client_body this writes "client_body_temp_path <d>/tmp/client_body;", replacing nginx's
    // built-in location.
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        c << "  " << t << "_temp_path " << d << "/tmp/" << t << ";\n";
    if (o.systemMimeTypes)
        c << "  include /etc/nginx/mime.types;\n";
    else
        c << "  types {\n"
             "    text/html html htm;\n    text/css css;\n    text/plain txt;\n"
             "    application/javascript js;\n    image/png png;\n    image/gif gif;\n"
             "    image/jpeg jpg jpeg;\n    application/x-shockwave-flash swf;\n"
             "    application/zip zip;\n  }\n";
    c << "  default_type application/octet-stream;\n";
    if (o.sendfile) c << "  sendfile on;\n";
    c << "  server {\n"
      << "    listen 127.0.0.1:" << port;
    if (o.backlog > 0) c << " backlog=" << o.backlog;
    c << ";\n"
      << "    server_name localhost;\n"
      << "    root " << root << ";\n"
      << o.extraServerConf << "\n  }\n}\n";
    return c.str();
}

// One start attempt. pid_ is set only once the port accepts; on each failure it stays unset and
// error_ says why, which is what makes the constructor's loop try again.
bool NginxServer::startOnce(const std::string& root, const NginxOptions& options) {
    port_ = FreeLoopbackPort();
    const std::string d = dir_;
    {
        std::ofstream f(d + "/nginx.conf", std::ios::binary | std::ios::trunc);
        f << Config(d, port_, root, options);
        if (!f) {
            error_ = "cannot write " + d + "/nginx.conf";
            return false;
        }
    }
    const std::string conf = d + "/nginx.conf", errLog = d + "/error.log", out = d + "/stderr.log";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Both streams open the same file, so O_APPEND is needed to keep one from overwriting the
    // other; it also keeps the output of earlier attempts.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // -e keeps nginx from opening its built-in log path before it reads our config.
    const char* argv[] = {Binary(), "-p", d.c_str(), "-c", conf.c_str(), "-e", errLog.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, Binary(), &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        error_ = std::string("posix_spawn nginx: ") + std::strerror(rc);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Looking for an early exit first ends a failed attempt at once, with nginx's own message,
        // instead of after the full ten seconds. This call also reaps the child.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            error_ = "nginx exited at start: " + readFile(out) + readFile(errLog);
            return false;
        }
        if (LoopbackPortAccepts(port_)) {
            pid_ = pid;
            // Drops the message of an earlier attempt that failed.
            error_.clear();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    error_ = "nginx did not listen on port " + std::to_string(port_) + ": " + readFile(errLog);
    return false;
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

std::string NginxServer::ErrorLog() const { return readFile(dir_ + "/error.log"); }
std::string NginxServer::AccessLog() const { return readFile(dir_ + "/access.log"); }

bool NginxServer::StillRunning() {
    // Reaping frees the pid for reuse, so it is forgotten here and Stop() cannot signal an
    // unrelated process.
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

// Asks with SIGTERM, polls for up to three seconds, then kills. Resetting pid_ makes a second call
// do nothing, so the destructor may follow an explicit Stop().
void NginxServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

}  // namespace testsupport
