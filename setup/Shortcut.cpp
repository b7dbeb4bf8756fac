#include "setup/Shortcut.h"

#include "platform/core/Paths.h"

#include <sys/stat.h>

namespace {

// A desktop entry string value: backslash and control characters escaped.
std::string entryString(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// One quoted Exec argument: inside the quotes ", `, $ and \ take a backslash,
// and % is doubled so no path can turn into a field code.
std::string execArgument(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

bool isExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

}  // namespace

std::string DesktopExecValue(const std::string& target) {
    std::string exec = isExecutable(target) ? execArgument(target) : "xdg-open " + execArgument(target);
    return entryString(exec);
}

bool CreateShortcut(const std::string& target, const std::string& linkPath, const std::string& description) {
    std::string entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Version=1.0\n";
    entry += "Name=" + entryString(description) + "\n";
    entry += "Comment=" + entryString(description) + "\n";
    entry += "Exec=" + DesktopExecValue(target) + "\n";
    entry += "Terminal=false\n";
    return plat::AtomicWriteFile(linkPath, entry, nullptr, 0644);
}
