/*
 * Builds and hands out the smaller windows. A set enters a list when it is complete and leaves it
 * when destroyed; the entry points take the newest set or, where they need a form and find none,
 * make one for the call. The two diagnostics ticks live in file-wide flags: a new set copies them
 * into its boxes, and toggling a box writes them back.
 */
#include "vantrel/ui/main/SecondaryWindows.h"

#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/ui/forms/FilterEditorForm.h"
#include "vantrel/ui/forms/FilterTestForm.h"
#include "vantrel/ui/intake/AddressIntake.h"
#include "vantrel/ui/intake/Grabber.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/site/ActiveList.h"
#include "vantrel/ui/site/AddSiteForm.h"
#include "vantrel/ui/site/Support.h"
#include "vantrel/ui/windows/AboutForm.h"
#include "vantrel/ui/windows/DeleteConfirm.h"
#include "vantrel/ui/windows/NewsForm.h"
#include "vantrel/ui/windows/OptionsForm.h"
#include "vantrel/ui/windows/SecretForm.h"
#include "vantrel/ui/windows/V2Status.h"

#include <QCheckBox>
#include <vector>

namespace {

// Every set alive, the newest last; the newest is the one in use.
std::vector<TSecondaryWindows*> alive;
// The diagnostics boxes, kept here so they hold also while no form exists.
bool showAll = false;
bool dontDelete = false;

TSecondaryWindows* Newest() { return alive.empty() ? nullptr : alive.back(); }

}  // namespace

TSecondaryWindows::TSecondaryWindows(QWidget* owner, const std::string& folder) {
    PausedSites = std::make_unique<TPausedSites>(folder);
    News = std::make_unique<TNews>(owner);
    DeleteConfirm = std::make_unique<TDeleteConfirm>(owner);
    Secret = std::make_unique<TSecret>(owner);
    // Takes the diagnostics form by pointer, so Secret has to exist before this line.
    About = std::make_unique<TAbout>(Secret.get(), owner);
    Status = std::make_unique<TV2Status>(owner, folder);
    Options = std::make_unique<TOptions>(owner);
    FilterEditor = std::make_unique<TFilterEditorForm>(owner);
    FilterTest = std::make_unique<TFilterTestForm>(owner);
    Secret->ShowAll->setChecked(showAll);
    Secret->DontDelete->setChecked(dontDelete);
    QObject::connect(Secret->ShowAll, &QCheckBox::toggled, [](bool on) { showAll = on; });
    QObject::connect(Secret->DontDelete, &QCheckBox::toggled, [](bool on) { dontDelete = on; });
    // Registered last: if one of the constructors above throws, no pointer to a half-made set
    // stays in the list.
    alive.push_back(this);
}

TSecondaryWindows::~TSecondaryWindows() {
    // Out of the list first, so Newest() cannot return this set while its forms are being
    // destroyed.
    std::erase(alive, this);
    // The About box refers to the diagnostics form: it goes first.
    About.reset();
}

TSecondaryWindows* TSecondaryWindows::Current() { return Newest(); }

bool RunDeleteConfirm(QWidget* parent, TDeleteChoice& choice) {
    std::unique_ptr<TDeleteConfirm> own;
    TDeleteConfirm* form = Newest() ? Newest()->DeleteConfirm.get() : nullptr;
    // own keeps the temporary dialog alive until the return; with a shared dialog it stays empty.
    if (!form) form = (own = std::make_unique<TDeleteConfirm>(parent)).get();
    form->Site->setChecked(choice.Site);
    form->Files->setChecked(choice.Files);
    form->Files->setEnabled(choice.FilesEnabled);
    form->HideCategoryWarning();
    if (form->exec() != QDialog::Accepted) return false;
    choice.Site = form->Site->isChecked();
    // A disabled tick counts as no: Files true with FilesEnabled false comes back as false on OK.
    // On cancel choice is left untouched.
    choice.Files = form->Files->isEnabled() && form->Files->isChecked();
    return true;
}

void ShowAboutBox(QWidget* parent) {
    if (TSecondaryWindows* windows = Newest()) {
        windows->About->exec();
        return;
    }
    TSecret secret(parent);
    TAbout about(&secret, parent);
    about.exec();
}

bool DontDeleteTempFiles() { return dontDelete; }

bool ShowAllButtons() { return showAll; }

void SetShowAllButtons(bool on) {
    // Set directly so that it also holds with no set alive; when the tick below changes, its
    // handler stores the same value again.
    showAll = on;
    if (TSecondaryWindows* windows = Newest()) windows->Secret->ShowAll->setChecked(on);
}

std::string BrowserShownAddress() { return TGrabber().GetBrowserURL(); }

void SetClipboardListening(TMainForm& form, bool on) { form.Intake().SetListening(on); }

void AddSitesFromList(TMainForm& form, TSiteWizardForm& wizard, uint8_t kind, const std::string& treePath,
                      const std::string& folder, const std::string& fileName) {
    std::unique_ptr<TSupport> own;
    TSupport* support = Newest() ? Newest()->Support.get() : nullptr;
    // Support is not made by the constructor, so it can be null although a set exists; the call
    // then gets its own object over the form's list and tree.
    if (!support) support = (own = std::make_unique<TSupport>(&form.SiteList(), form.Tree())).get();
    try {
        support->AddSitesFromList(wizard, kind, treePath, folder, fileName);
    } catch (const EInOutError& e) {
        plat::MessageDlg(e.what(), plat::mtError, plat::mbOK);
    }
}
