/*
 * Asks the user what to delete for a site, and keeps the "Show all buttons" switch in memory. The
 * delete dialog takes its starting ticks from the caller's TDeleteChoice and writes the answer
 * back into the same struct, so the caller acts on it only after true. The switch is a plain
 * variable that starts off.
 */
#include "vantrel/ui/SecondaryWindows.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
bool showAll = false;
}

bool RunDeleteConfirm(QWidget* parent, TDeleteChoice& choice) {
    QDialog dialog(parent);
    dialog.setObjectName("DeleteConfirm");
    dialog.setWindowTitle("Delete Site");
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("What would you like to delete?", &dialog));
    auto* site = new QCheckBox("&Site details from the site list", &dialog);
    site->setObjectName("Site");
    site->setChecked(choice.Site);
    layout->addWidget(site);
    auto* files = new QCheckBox("&Files which have been stripped to your hard disk", &dialog);
    files->setObjectName("Files");
    files->setChecked(choice.Files);
    files->setEnabled(choice.FilesEnabled);
    layout->addWidget(files);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("Cancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // exec blocks until the dialog closes. Leaving by any way but OK returns here, before choice
    // is written, so the caller's ticks stay as they were.
    if (dialog.exec() != QDialog::Accepted) return false;
    choice.Site = site->isChecked();
    // A greyed box can still carry a tick: with Files true and FilesEnabled false on entry, the
    // box shows ticked, yet Files comes back false.
    choice.Files = files->isEnabled() && files->isChecked();
    return true;
}

void ShowAboutBox(QWidget*) {}

bool ShowAllButtons() { return showAll; }
void SetShowAllButtons(bool on) { showAll = on; }

std::string BrowserShownAddress() { return {}; }

void SetClipboardListening(TMainForm&, bool) {}

void AddSitesFromList(TMainForm&, TSiteWizardForm&, uint8_t, const std::string&, const std::string&,
                      const std::string&) {}
