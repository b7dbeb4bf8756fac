#include "setup/SetupPaths.h"

#include "platform/core/Paths.h"

#include <unistd.h>
#include <cstdlib>
#include <cstring>

namespace {

std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string withoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

std::string DefaultInstallFolder() {
    if (::geteuid() == 0) return "/opt/Plumeris";
    std::string home = withoutTrailingSlash(envValue("HOME"));
    if (home.empty() || home[0] != '/') return "/opt/Plumeris";
    return home + "/.local/opt/Plumeris";
}

std::string DefaultProgramsFolder() {
    const char* system = "/usr/share/applications";
    if (plat::FolderExists(system) && ::access(system, W_OK) == 0) return system;
    std::string data = withoutTrailingSlash(envValue("XDG_DATA_HOME"));
    if (data.empty() || data[0] != '/') {
        std::string home = withoutTrailingSlash(envValue("HOME"));
        data = (home.empty() ? std::string("/tmp") : home) + "/.local/share";
    }
    return data + "/applications";
}

std::string FormatLastError(int err, std::size_t size) {
    if (err == 0) return {};
    char buf[512];
    const char* text = ::strerror_r(err, buf, sizeof buf);
    std::string s = text ? text : "";
    if (s.size() + 14 > size) return {};
    return s;
}
