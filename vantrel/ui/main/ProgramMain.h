#pragma once
// The window program's set-up between the single-instance check and the message loop, one
// for main() and for the tests that start the program's own window: the program's files
// and settings (TProgram), the shared dial-up component with its "ras.log", and the main
// window with the program's command line, its first-run welcome and the hand-over of a
// later start's parameters. The UI services, the single-instance check and the splash
// stay in main().
//
// One per process; window thread only.
#include "vantrel/engine/run/Program.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TAppMngr;
class TMainForm;
class TWelcome;
namespace plat {
class TRAS;
class TRasService;
}  // namespace plat

struct TProgramStart {
    // Parameters 1 to n of the command line.
    std::vector<std::string> CommandLine;
    // Runs with the first-run welcome before it is shown.
    std::function<void(TWelcome&)> BeforeWelcome;
    // The dial-up service; null: the system's.
    plat::TRasService* RasService = nullptr;
    TProgramOptions Program;
};

class TProgramMain {
  public:
    // Starts the program and creates the main window (not yet shown); appMngr, when given,
    // hands a later start's parameters to it.
    explicit TProgramMain(const TProgramStart& start = {}, TAppMngr* appMngr = nullptr);
    // Ends() the program if that was not done.
    ~TProgramMain();
    TProgramMain(const TProgramMain&) = delete;
    TProgramMain& operator=(const TProgramMain&) = delete;

    TMainForm& MainForm() { return *mainForm_; }
    plat::TRAS& Ras() { return *ras_; }
    // The main window's shut-down, then the settings saved; once.
    void End();

  private:
    TProgram program_;
    std::unique_ptr<plat::TRAS> ras_;
    std::unique_ptr<TMainForm> mainForm_;
    bool ended_ = false;
};
