// PlumerisSetup program entry.
#include "setup/SetupDialog.h"
#include "setup/SetupPaths.h"

#include "platform/ui/widgets/QtUiServices.h"
#include "platform/ui/widgets/SafeApplication.h"

#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
    plat::SafeApplication app(argc, argv);
    plat::QtUiServices services;
    plat::SetUiServices(&services);

    TSetupState state;
    state.InstallFolder = DefaultInstallFolder();
    state.ProgramsFolder = DefaultProgramsFolder();
    TSetupDialog dialog(std::move(state));
    // --smoke: start, show the dialog and leave at once (used by the build's checks).
    if (smoke) QTimer::singleShot(0, &dialog, &QDialog::reject);
    dialog.exec();
    plat::SetUiServices(nullptr);
    return 0;
}
