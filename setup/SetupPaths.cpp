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

// The install makes only the last level of the folder, so the folder offered is one whose
// parent is there: the usual place when it exists, else a place that always does (a new
// account has no "~/.local/opt" yet). An account whose home folder does not exist gets a
// place it may write to: the system's folder when it may, else the temporary folder.
std::string DefaultInstallFolder() {
    const std::string system = plat::FolderExists("/opt") ? "/opt" : "/usr/local";
    if (::geteuid() == 0) return system + "/Plumeris";
    std::string home = withoutTrailingSlash(envValue("HOME"));
    if (!home.empty() && home[0] == '/' && plat::FolderExists(home)) {
        if (plat::FolderExists(home + "/.local/opt")) return home + "/.local/opt/Plumeris";
        return home + "/Plumeris";
    }
    if (::euidaccess(system.c_str(), W_OK) == 0) return system + "/Plumeris";
    std::string tmp = withoutTrailingSlash(envValue("TMPDIR"));
    if (tmp.empty() || tmp[0] != '/' || ::euidaccess(tmp.c_str(), W_OK) != 0) tmp = "/tmp";
    return tmp + "/Plumeris";
}

std::string DefaultProgramsFolder() {
    const char* system = "/usr/share/applications";
    // The rights this process writes with (the effective ones), not those it started with.
    if (plat::FolderExists(system) && ::euidaccess(system, W_OK) == 0) return system;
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
