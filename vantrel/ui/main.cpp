// Vantrel program entry.
#include "platform/core/Paths.h"
#include "platform/ui/widgets/QtUiServices.h"
#include "platform/ui/widgets/SafeApplication.h"
#include "vantrel/ui/main/AppMngr.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/main/ProgramMain.h"
#include "vantrel/ui/main/Splash.h"
#include "vantrel/ui/windows/WelcomeForm.h"

#include <QTimer>
#include <QUrl>
#include <cstring>
#include <memory>

namespace {

// The help topic of a context number from the program folder's "help/" (shipped there
// beside the pages), opened through the desktop.
void showHelpTopic(int context) {
    std::string folder = plat::ShippedDataFolder("vantrel");
    if (folder.empty()) return;
    std::string topic = folder + "/help/" + std::to_string(context) + ".html";
    if (!plat::FileExists(topic)) topic = folder + "/help/index.html";
    plat::ShellExecute("open", QUrl::fromLocalFile(QString::fromStdString(topic)).toString().toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    // --smoke: close the main window through its close box once it is shown (tests).
    bool smoke = false;
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            params.emplace_back(argv[i]);
    }
    // The browser page's web engine view shares GL contexts; set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    plat::SafeApplication app(argc, argv);
    plat::QtUiServices services;
    services.SetHelpHandler(showHelpTopic);
    plat::SetUiServices(&services);

    // A later start hands over and ends here, before any window and before any file is
    // touched.
    TAppMngr appMngr(plat::ProgramFolder("vantrel"));
    if (!appMngr.Check(params)) {
        plat::SetUiServices(nullptr);
        return 0;
    }

    auto splash = std::make_unique<TSplash>();
    splash->show();
    splash->raise();
    splash->repaint();
    QCoreApplication::processEvents();
    QCoreApplication::setApplicationName("Vantrel");

    int rc = 0;
    {
        TProgramStart start;
        start.CommandLine = params;
        // --smoke skips the questions as a user pressing Cancel would.
        if (smoke)
            start.BeforeWelcome = [](TWelcome& welcome) {
                QTimer::singleShot(200, &welcome, [&welcome] { welcome.reject(); });
            };
        TProgramMain program(start, &appMngr);
        TMainForm& mainForm = program.MainForm();
        splash->hide();
        splash.reset();
        mainForm.show();
        if (smoke) QTimer::singleShot(200, &mainForm, [&mainForm] { mainForm.close(); });
        QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
        rc = app.exec();
        program.End();
    }
    plat::SetUiServices(nullptr);
    return rc;
}
