#include "tests/support/NginxServer.h"

#include "tests/support/LoopbackProxies.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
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

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& extraServerConf) {
    if (::access(Binary(), X_OK) != 0) {
        error_ = std::string(Binary()) + " is not installed (package nginx-light)";
        return;
    }
    std::string tmpl = (fs::temp_directory_path() / "nginx-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    dir_ = tmpl;
    fs::create_directories(dir_ + "/tmp");
    // The port is free when picked but may be taken before nginx binds it; try again.
    for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt)
        startOnce(fs::absolute(root).string(), extraServerConf);
}

NginxServer::~NginxServer() {
    Stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

bool NginxServer::startOnce(const std::string& root, const std::string& extra) {
    port_ = FreeLoopbackPort();
    const std::string d = dir_;
    std::ostringstream c;
    c << "daemon off;\n"
         "master_process off;\n"
         "pid "
      << d
      << "/nginx.pid;\n"
         "error_log "
      << d
      << "/error.log info;\n"
         "events { worker_connections 256; }\n"
         "http {\n"
         "  access_log "
      << d
      << "/access.log;\n"
         "  client_body_temp_path "
      << d
      << "/tmp/body;\n"
         "  proxy_temp_path "
      << d
      << "/tmp/proxy;\n"
         "  fastcgi_temp_path "
      << d
      << "/tmp/fastcgi;\n"
         "  uwsgi_temp_path "
      << d
      << "/tmp/uwsgi;\n"
         "  scgi_temp_path "
      << d
      << "/tmp/scgi;\n"
         "  types {\n"
         "    text/html html htm;\n    text/css css;\n    text/plain txt;\n"
         "    application/javascript js;\n    image/png png;\n    image/gif gif;\n"
         "    image/jpeg jpg jpeg;\n    application/x-shockwave-flash swf;\n"
         "    application/zip zip;\n  }\n"
         "  default_type application/octet-stream;\n"
         "  server {\n"
         "    listen 127.0.0.1:"
      << port_
      << ";\n"
         "    server_name localhost;\n"
         "    root "
      << root << ";\n"
      << extra << "\n  }\n}\n";
    {
        std::ofstream f(d + "/nginx.conf", std::ios::binary | std::ios::trunc);
        f << c.str();
        if (!f) {
            error_ = "cannot write " + d + "/nginx.conf";
            return false;
        }
    }
    const std::string conf = d + "/nginx.conf", errLog = d + "/error.log", out = d + "/stderr.log";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // -e keeps nginx from opening its built-in log path before it reads our config.
    const char* argv[] = {Binary(), "-p", d.c_str(), "-c", conf.c_str(), "-e", errLog.c_str(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, Binary(), &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        error_ = std::string("posix_spawn nginx: ") + std::strerror(rc);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            error_ = "nginx exited at start: " + readFile(out) + readFile(errLog);
            return false;
        }
        if (accepts(port_)) {
            pid_ = pid;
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
