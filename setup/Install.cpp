#include "setup/Install.h"

#include "setup/PayloadTable.h"
#include "setup/SetupPaths.h"
#include "setup/Shortcut.h"

#include "platform/core/Paths.h"
#include "platform/ui/core/UiServices.h"

#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

std::string format(const char* pattern, const std::string& a, const std::string& b = {}) {
    int n = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str());
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str());
    return out;
}

// Every failure is an "Error" box with the error icon, owned by the main dialog.
void error(TSetupState&, QWidget* owner, const std::string& text) {
    plat::MessageBox(owner, text, "Error", plat::MB_OK | plat::MB_ICONERROR);
}

// Creates the last level of path; an existing folder counts as created. A file of
// that name is no folder, so it fails instead of letting every file write fail later.
int makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return 0;
    int err = errno;
    if (err == EEXIST) {
        if (plat::FolderExists(path)) return 0;
        return ENOTDIR;
    }
    return err;
}

std::string withoutTrailingSlash(std::string p) {
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
}

mode_t currentUmask() {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

}  // namespace

TFileIo TFileIo::System() {
    TFileIo io;
    io.write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
    io.close = [](int fd) { return ::close(fd); };
    return io;
}

bool CheckInstallFolder(const std::string& typed, std::string& folder, std::string& message) {
    folder.clear();
    std::string path = withoutTrailingSlash(typed);
    if (path.empty()) {
        message = "The path is emtpy.";
        return false;
    }
    // The folder is used whole or not at all: cutting a long text short would
    // install into some other folder than the one asked for.
    if (typed.size() > kMaxInstallFolder) {
        message = "The path is too long.\n\nPlease choose a folder whose path has at most 260 characters.";
        return false;
    }
    // The uninstall command quotes the program path, so a quote would break it.
    if (path.find('"') != std::string::npos) {
        message = format("The folder \"%s\" cannot be used: its path contains a double quote (\").", path);
        return false;
    }
    if (path[0] != '/') {
        message = format(
            "The folder \"%s\" is not a full path.\n\nPlease enter a path that starts with \"/\".", path);
        return false;
    }
    // "." and ".." would make the folder that is written differ from the one shown
    // and registered.
    std::string cleaned;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') ++i;
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part.empty()) break;
        if (part == "." || part == "..") {
            message = format(
                "The folder \"%s\" cannot be used: \".\" and \"..\" are not allowed in its path.", path);
            return false;
        }
        cleaned += "/" + part;
        i = j;
    }
    folder = cleaned;
    return true;
}

void StepProgress(TSetupState& state) {
    if (state.StepDelayMs > 0) {
        // Keep painting the popup while waiting, but take no clicks or keys.
        QEventLoop loop;
        QTimer::singleShot(state.StepDelayMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (state.Progress) state.Progress->setValue(state.Progress->value() + 1);
}

bool WritePayloadFile(TSetupState& state, QWidget* owner, const std::string& path, std::size_t offset,
                      std::size_t size, bool executable) {
    auto fail = [&](const char* pattern, int err) {
        error(state, owner, format(pattern, path, FormatLastError(err, 1000)));
        return false;
    };
    const char* cannotCreate = "Cannot create \"%s\" file.\n\n%s";

    // A read-only file is kept, as the system would refuse to replace it. The
    // write bits are tested, not access(), which says yes to everything for root.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail(cannotCreate, EISDIR);
        if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return fail(cannotCreate, EACCES);
    }

    // Written under a temporary name and renamed, so a failed write never leaves a
    // truncated file under the real name, and a link planted at the real name is
    // replaced rather than written through.
    std::size_t slash = path.rfind('/');
    std::string tmp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return fail(cannotCreate, errno);

    const unsigned char* p = SetupPayload + offset;
    std::size_t left = size;
    while (left > 0) {
        ssize_t n = state.Io.write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : ENOSPC;
            state.Io.close(fd);
            ::unlink(tmp.c_str());
            return fail("Cannot write to \"%s\" file.\n\n%s", err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    mode_t mode = (executable ? 0755 : 0644) & ~currentUmask();
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        int err = errno;
        state.Io.close(fd);
        ::unlink(tmp.c_str());
        return fail("Cannot write to \"%s\" file.\n\n%s", err);
    }
    if (state.Io.close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail("Cannot close \"%s\" file.\n\n%s", err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail(cannotCreate, err);
    }
    StepProgress(state);
    return true;
}

bool InstallFiles(TSetupState& state, QWidget* owner) {
    std::string folder, message;
    if (!CheckInstallFolder(state.InstallFolder, folder, message)) {
        error(state, owner, message);
        return false;
    }
    std::string programs = withoutTrailingSlash(state.ProgramsFolder);
    state.GroupFolder = programs + "/Plumeris";

    const char* cannotCreateFolder = "Cannot create \"%s\" folder.\n\n%s";
    if (int err = makeFolder(folder)) {
        error(state, owner, format(cannotCreateFolder, folder, FormatLastError(err, 1000)));
        return false;
    }
    // The user's menu folder may not exist yet in a fresh home; the menus expect
    // it, so it is made along with its parents. Where it cannot be (an account whose home
    // folder does not exist), the program still installs into the good folder, without
    // its menu entries, and the user hears why.
    std::error_code ec;
    std::filesystem::create_directories(programs, ec);
    std::string noMenu;
    if (!plat::FolderExists(programs)) {
        std::string missing = programs;  // the first folder of the way that is not there
        for (std::string up = missing; !up.empty() && up != "/" && !plat::FolderExists(up);
             up = std::filesystem::path(up).parent_path().string())
            missing = up;
        noMenu = format(
            "Plumeris has been installed, but without its menu entries: the menu folder \"%s\" "
            "cannot be made, as \"%s\" does not exist and cannot be created.",
            programs, missing);
        if (ec) noMenu += "\n\n" + FormatLastError(ec.value(), 1000);
    } else if (int err = makeFolder(state.GroupFolder)) {
        error(state, owner, format(cannotCreateFolder, state.GroupFolder, FormatLastError(err, 1000)));
        return false;
    }
    state.InstallFolder = folder + "/";
    state.GroupFolder += "/";

    for (const PayloadEntry& e : kPayloadEntries) {
        std::string path = state.InstallFolder + e.name;
        if (!WritePayloadFile(state, owner, path, e.offset, e.size, e.executable)) return false;
        if (e.link && noMenu.empty())
            CreateShortcut(path, state.GroupFolder + e.link,
                           e.description);  // a missing shortcut is no failure
    }

    // The files are in place, so the installation stands; but the user must
    // hear when it could not be registered for removal.
    std::string program = state.InstallFolder + "plumeris.exe";
    std::string err;
    bool ok =
        state.Registry.writeDword(kUninstallKey, "Version", ProductVersion, &err) &&
        state.Registry.writeString(kUninstallKey, "DisplayName", "Plumeris", &err) &&
        state.Registry.writeString(kUninstallKey, "UninstallString", "\"" + program + "\" /uninstall",
                                   &err) &&
        state.Registry.writeString(kUninstallKey, "Instpath", withoutTrailingSlash(state.InstallFolder),
                                   &err) &&
        state.Registry.writeString(kUninstallKey, "Shortcuts", withoutTrailingSlash(state.GroupFolder), &err);
    if (!ok)
        error(state, owner,
              format("Plumeris has been installed, but it could not be registered for removal.\n\n%s", err));
    if (!noMenu.empty()) error(state, owner, noMenu);
    return true;
}
