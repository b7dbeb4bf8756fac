/*
 * Setup's error box and folder chooser are shown as Qt dialogs, through one shared object behind
 * the TSetupUi interface.
 */
#include "setup/SetupUi.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class TDesktopSetupUi : public TSetupUi {
public:
    void ErrorBox(QWidget* owner, const std::string& text) override {
        QMessageBox::critical(owner, "Error", QString::fromStdString(text), QMessageBox::Ok);
    }
    std::string BrowseForFolder(QWidget* owner, const std::string& title, const std::string& initial) override {
        // Cancelling gives an empty string.
        return QFileDialog::getExistingDirectory(owner, QString::fromStdString(title), QString::fromStdString(initial),
                                                 QFileDialog::ShowDirsOnly)
            .toStdString();
    }
};

}  // namespace

TSetupUi& DesktopSetupUi() {
    // Built on the first call and kept until the program exits, so callers may hold the reference.
    static TDesktopSetupUi ui;
    return ui;
}
