// Oskavel program entry.
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/frame/MainFrame.h"
#include "platform/core/Paths.h"
#include "platform/ui/widgets/QtUiServices.h"
#include "platform/ui/widgets/SafeApplication.h"

#include <QDialog>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <csignal>
#include <cstring>

namespace {

// The help topic of a context number from the shipped "help/" pages, opened through the
// desktop; 0 or an unknown number opens the contents.
void showHelpTopic(int context) {
    std::string folder = plat::ShippedDataFolder("oskavel");
    if (folder.empty()) return;
    std::string topic = folder + "/help/" + std::to_string(context) + ".html";
    if (context == 0 || !plat::FileExists(topic)) topic = folder + "/help/index.html";
    plat::ShellExecute("open", QUrl::fromLocalFile(QString::fromStdString(topic)).toString().toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    // --smoke: answer our own dialogs as a user pressing Continue would and close the main
    // window once it is shown (tests).
    bool smoke = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            args.emplace_back(argv[i]);
    }
    // Past the user's file size limit a write fails as any failed write does, instead of
    // the signal ending the whole crawl.
    std::signal(SIGXFSZ, SIG_IGN);
    plat::SafeApplication app(argc, argv);
    // Started with no screen: no window of this run may wait for an answer.
    plat::SetUnattended(!plat::HasScreen());
    QCoreApplication::setApplicationName(QString::fromStdString(LoadResString(kStrAppTitle)));
    plat::QtUiServices services;
    services.SetHelpHandler(showHelpTopic);
    plat::SetUiServices(&services);
    if (smoke) SetModalRunner([](QDialog&) { return static_cast<int>(QDialog::Accepted); });

    int rc = 0;
    {
        COskavelApp oskavel({args, plat::ProgramFolder("oskavel")});
        if (oskavel.InitInstance()) {
            if (smoke)
                QTimer::singleShot(200, &app, [&oskavel] {
                    if (CMainFrame* frame = oskavel.GetMainWnd()) frame->close();
                });
            QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
            app.exec();
        }
        rc = oskavel.ExitInstance();
    }
    plat::SetUiServices(nullptr);
    return rc;
}
