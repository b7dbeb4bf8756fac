#pragma once
// The installation: the nine carried files, the three shortcuts and the
// uninstall registration. Runs on the window thread.
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QProgressBar;
class QWidget;
namespace plat {
class RegistryStore;
}

// The system calls the payload writer makes, so tests can make a write come up
// short or a close fail.
struct TFileIo {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd)> close;
    static TFileIo System();
};

// Writes the uninstall values under HKEY_LOCAL_MACHINE of a registry store.
struct TUninstallRegistry {
    std::function<bool(const std::string& key, const std::string& name, std::uint32_t value,
                       std::string* err)>
        writeDword;
    std::function<bool(const std::string& key, const std::string& name, const std::string& text,
                       std::string* err)>
        writeString;
    // store nullptr: the process-wide store.
    static TUninstallRegistry Store(plat::RegistryStore* store = nullptr);
};

inline constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plumeris";
inline constexpr std::size_t kMaxInstallFolder = 260;

// The wizard's state (one per dialog).
struct TSetupState {
    int SetupPage = 0;                 // 0 welcome, 1 licence, 2 destination folder, 3 finished
    std::string InstallFolder;         // as typed; a trailing "/" is added while installing
    std::string ProgramsFolder;        // where menus read desktop entries
    std::string GroupFolder;           // ProgramsFolder + "/Plumeris" (+ "/" while installing)
    QProgressBar* Progress = nullptr;  // the copying popup's bar, while it exists
    int StepDelayMs = 100;             // pause before each progress step
    TFileIo Io = TFileIo::System();
    TUninstallRegistry Registry = TUninstallRegistry::Store();
};

// Checks the typed install folder and returns it cleaned (no trailing or doubled
// "/"); on refusal returns false with the message to show.
bool CheckInstallFolder(const std::string& typed, std::string& folder, std::string& message);

bool InstallFiles(TSetupState& state, QWidget* owner);
bool WritePayloadFile(TSetupState& state, QWidget* owner, const std::string& path, std::size_t offset,
                      std::size_t size, bool executable);
void StepProgress(TSetupState& state);
