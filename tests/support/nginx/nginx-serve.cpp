// nginx-serve: serves a folder with nginx on a free loopback port for the shell scripts
// (the demo, the mirror bench), through the same launcher the tests use.
//
//   nginx-serve [--conf LINE]... [--workers N] [--worker-connections N] [--backlog N]
//               [--no-access-log] [--system-types] [--sendfile] ROOT
//
// Prints the port on the first line and nginx's folder (config, access.log, error.log)
// on the second, then serves until SIGTERM, SIGINT or the end of its standard input.
#include "tests/support/nginx/NginxServer.h"

#include <poll.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

int usage() {
    std::fprintf(stderr,
                 "usage: nginx-serve [--conf LINE]... [--workers N] [--worker-connections N] "
                 "[--backlog N] [--no-access-log] [--system-types] [--sendfile] ROOT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::NginxOptions o;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--conf" && hasValue)
            o.extraServerConf += std::string(argv[++i]) + "\n";
        else if (a == "--workers" && hasValue)
            o.workers = std::atoi(argv[++i]);
        else if (a == "--worker-connections" && hasValue)
            o.workerConnections = std::atoi(argv[++i]);
        else if (a == "--backlog" && hasValue)
            o.backlog = std::atoi(argv[++i]);
        else if (a == "--no-access-log")
            o.accessLog = false;
        else if (a == "--system-types")
            o.systemMimeTypes = true;
        else if (a == "--sendfile")
            o.sendfile = true;
        else if (a.rfind("--", 0) == 0 || !root.empty())
            return usage();
        else
            root = a;
    }
    if (root.empty()) return usage();

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    testsupport::NginxServer nginx(root, o);
    if (!nginx.Running()) {
        std::fprintf(stderr, "nginx-serve: %s\n", nginx.Error().c_str());
        return 1;
    }
    std::printf("%u\n%s\n", unsigned(nginx.Port()), nginx.Folder().c_str());
    std::fflush(stdout);

    // Our input closing means the caller went: stop with it. /dev/null as input reads as
    // closed at once, so a caller that keeps nothing open must stop us with a signal.
    bool watchInput = true;
    char buf[256];
    while (!gStop) {
        pollfd p{0, POLLIN, 0};
        const int r = ::poll(&p, watchInput ? 1 : 0, 200);
        if (r > 0) {
            if (p.revents & POLLNVAL)
                watchInput = false;
            else if (::read(0, buf, sizeof buf) <= 0)
                break;
        }
        if (!nginx.StillRunning()) {
            std::fprintf(stderr, "nginx-serve: nginx exited: %s\n", nginx.ErrorLog().c_str());
            return 1;
        }
    }
    nginx.Stop();
    return 0;
}
