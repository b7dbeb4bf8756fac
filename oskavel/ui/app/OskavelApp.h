#pragma once
// The application object: command line, single instance, first-run dialogs, log file, the
// main frame and the crawl of a command-line argument; the program's version, help mapping
// and modal-dialog seam.
// Thread rules: window thread, except GetProductVersion (any thread).
#include "oskavel/engine/base/WindowPlacement.h"
#include "oskavel/ui/app/VersionInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class QDialog;
class QObject;
class QWidget;

namespace plat {
class TOneInstance;
}

// ---- command line ----

class COskavelCommandLineInfo {
  public:
    enum ShellCommand { FileNew, FileOpen };

    virtual ~COskavelCommandLineInfo() = default;

    // Splits the arguments: "-x" is the switch "x"; of those starting with "/" only "/q" and
    // "/logurls" (any case) are switches, since "/" starts an absolute path here and a path
    // must never be taken for a switch. Everything else is a plain parameter.
    void ParseCommandLine(const std::vector<std::string>& args);
    // One parameter without its switch character.
    virtual void ParseParam(const std::string& param, bool isFlag, bool isLast);

    ShellCommand m_nShellCommand = FileNew;
    std::string m_strFileName;  // the first plain parameter
    bool m_bShowSplash = true;
    bool m_logUrls = false;          // "logurls", any case
    bool m_commandLineMode = false;  // "q", exactly
};

// ---- first start of a version ----

struct FirstRunPlan {
    bool wipeSettings = false;  // settings of a version before 7.0
    bool showDialogs = false;
    std::uint32_t shownValue = 0;  // written to "Shown Disclaimer" when showDialogs
};
// version: the product version (9.3); shown: "General"/"Shown Disclaimer". Only the low 16
// bits of each count, as signed numbers: values below 700 other than 0 are settings of an old
// version.
FirstRunPlan PlanFirstRun(double version, std::uint32_t shown);

// ---- help ----

// The help context of a dialog or command identifier; 0 (the contents) when it has none.
int HelpContextFor(unsigned id);
inline constexpr unsigned kHelpContext = 1;
// What the help of a dialog or window passes with its identifier, and of a command.
inline constexpr std::uint32_t kHelpBaseResource = 0x20000;
inline constexpr std::uint32_t kHelpBaseCommand = 0x10000;
// Gives a dialog, page or window the identifier its help passes (F1, a Help button).
void SetHelpId(QWidget* widget, unsigned id);
// The help of widget: the identifier of the nearest of it and its parents that has one
// (an option sheet passes its page's), the contents when none has.
void ContextHelp(QWidget* widget);
// The help F1 asks for, the key sent to target: the command under the keys in an open menu,
// else the dialog, page or window of target.
void HelpForKeyboard(QWidget* target);

// ---- modal dialogs ----

// Runs a modal dialog and gives its result; tests replace it to answer our own dialogs.
// In a run nobody watches (plat::Unattended) the dialog is not shown: it gives Rejected.
using ModalRunner = std::function<int(QDialog& dialog)>;
int RunModal(QDialog& dialog);
// Returns the previous runner; an empty one restores QDialog::exec.
ModalRunner SetModalRunner(ModalRunner runner);
// Whether a dialog that waits for a user's answer gets one: a runner answers it, or the run
// is watched (plat::Unattended is off: the windows reach a screen).
bool CanAskTheUser();

// ---- the application ----

class COskavelApp {
  public:
    struct Options {
        std::vector<std::string> args;
        std::string programFolder;  // the single-instance lock lives here
    };

    explicit COskavelApp(Options options);
    ~COskavelApp();
    COskavelApp(const COskavelApp&) = delete;
    COskavelApp& operator=(const COskavelApp&) = delete;

    // False: the program ends now (another instance runs, or no frame could be made).
    bool InitInstance();
    int ExitInstance();

    // 9.3 for "9, 3, 0, 0"; 0 when the version cannot be read.
    static double GetProductVersion();
    // "Oskavel v9.3".
    static std::string GetVersionText();

    void SetStatusText(const std::string& text, int pane);
    void OnAppAbout();
    // Opens path (profile, batch file or address) in the frame without starting it.
    bool OpenDocumentFile(const std::string& path);
    // command kHelpContext with a dialog or command identifier in the low 16 bits: its
    // topic; anything else: the contents.
    void WinHelp(std::uint32_t data, unsigned command);

    CMainFrame* GetMainWnd() const { return m_mainFrame.get(); }
    // The exit code of the run: 0, or 1 when a command-line crawl's root was not copied.
    int ExitCode() const { return m_exitCode; }
    void SetExitCode(int code) { m_exitCode = code; }

    CVersionInfo m_versionInfo;
    CWindowPlacement m_placement;
    int m_commandLineMode = 0;  // 1 after "q": the end of the crawl ends the program

  private:
    void RunFirstRunDialogs();
    void ActivateMainWindow();

    Options m_options;
    std::unique_ptr<plat::TOneInstance> m_instance;
    std::unique_ptr<QObject> m_helpKey;  // F1 anywhere in the program
    std::unique_ptr<CMainFrame> m_mainFrame;
    bool m_statusSlot = false;
    int m_exitCode = 0;
};

// The running application object (null outside its lifetime).
COskavelApp* TheApp();
