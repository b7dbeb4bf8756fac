/*
 * Decides at program start whether this instance may run, and reacts in the running one when a
 * later start reports in. Check asks the one-instance guard and turns its three outcomes into yes
 * or no; the guard's callback, wired in the constructor, moves the windows and then raises
 * OnParameters.
 */
#include "vantrel/ui/main/AppMngr.h"

#include "platform/ui/core/UiServices.h"

#include <QApplication>
#include <QWidget>

TAppMngr::TAppMngr(const std::string& folder, QObject* parent) : QObject(parent), oneInstance_(folder, this) {
    setObjectName("AppMngr");
    oneInstance_.OnInstanceStarted = [this](const std::vector<std::string>& params) {
        OneInstance1InstanceStarted(params);
    };
}

bool TAppMngr::Check(const std::vector<std::string>& params) {
    switch (oneInstance_.Check(params)) {
    case plat::TOneInstance::TOutcome::First: return true;
    case plat::TOneInstance::TOutcome::HandedOver: return false;
    case plat::TOneInstance::TOutcome::OwnerBusy: break;
    }
    plat::MessageDlg("Vantrel is already running but does not answer. Close it, then start Vantrel again.",
                     plat::mtError, plat::mbOK);
    return false;
}

void TAppMngr::OneInstance1InstanceStarted(const std::vector<std::string>& params) {
    // main_ is null until SetMainWindow and again once the window is gone. Showing it first makes
    // it visible, so the loop below includes it.
    if (main_) {
        main_->setWindowState(main_->windowState() & ~Qt::WindowMinimized);
        main_->show();
        main_->raise();
        main_->activateWindow();
    }
    // The whole program goes to the task bar: the main window and every other window
    // on screen, the site downloads' own windows among them.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() &&
            (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
    if (OnParameters) OnParameters(this, params);
}
