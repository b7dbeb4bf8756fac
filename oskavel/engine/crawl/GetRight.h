#pragma once
// The hand-off of large bodies to an outside download manager through its own registry
// values and its monitor window: its download folder is pointed at the object's folder, the
// address goes into its file queue, the monitor window is told to look, and the folder values
// are put back afterwards.
//
// Where the manager is installed and how its window is reached is behind CGetRightHost; the
// production form reads "InstallDir" from the registry store, and finds no monitor window
// (no such manager runs on this desktop), so a hand-off that is asked for fails. The
// registry values live in the registry store.
//
// Threads: hand-offs come from workers and go one at a time under the hand-off lock.
#include <cstdint>
#include <string>

inline constexpr unsigned WM_GETRIGHT_LOOK = 1139;
// How long a hand-off waits for the monitor window to take the message.
inline constexpr int kGetRightSendTimeoutMs = 30000;

// The manager's monitor window.
class CGetRightMonitor {
  public:
    virtual ~CGetRightMonitor() = default;
    // Sends message and waits at most timeoutMs until it was handled; false on time-out or
    // when the window is gone.
    virtual bool SendTimeout(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                             int timeoutMs) = 0;
};

class CGetRightHost {
  public:
    virtual ~CGetRightHost() = default;
    // The value "InstallDir" of HKLM "Software\headlight\getright" (at most 512 bytes); ""
    // when the manager is not installed.
    virtual std::string ReadInstallDir();
    // The window with this title, or null (not owned).
    virtual CGetRightMonitor* FindWindow(const std::string&) { return nullptr; }
};

// The host in use (not owned); null restores the production form. Forgets the installed
// test, so the next IsGetRightInstalled asks the new host.
void SetGetRightHost(CGetRightHost* host);

// Whether the manager is installed; asked once per process (per host).
bool IsGetRightInstalled();
// The monitor window: title " GetRight Monitor", else "GetRight Monitor".
CGetRightMonitor* FindGetRightMonitor();
// Hands url over to be saved as localPath. false when the manager is not installed, its
// monitor window is not there or does not answer in time; the caller then reads the body
// itself.
bool HandToGetRight(const std::string& url, const std::string& localPath);
