// Vantrel program entry.
#include "platform/ui/widgets/QtUiServices.h"
#include "platform/ui/widgets/SafeApplication.h"
#include "vantrel/engine/run/Program.h"

#include <QMainWindow>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
    plat::SafeApplication app(argc, argv);
    // Before the start: a settings error is shown in a box.
    plat::QtUiServices services;
    plat::SetUiServices(&services);
    TProgram program;
    program.Start();
    int rc = 0;
    {
        QMainWindow window;
        window.setWindowTitle("Vantrel");
        window.show();
        if (smoke) QTimer::singleShot(0, &app, &QCoreApplication::quit);
        rc = app.exec();
    }
    // The settings are saved once the last window is gone.
    program.Stop();
    plat::SetUiServices(nullptr);
    return rc;
}
