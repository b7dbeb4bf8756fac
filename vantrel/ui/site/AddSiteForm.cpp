/*
 * Builds the dialog and keeps its three edits in step: the address gives the name and the name
 * gives the folder, until the user edits the later one by hand. Guard marks changes made by the
 * code, so that the handlers do not take them for the user's; NameEdited and FolderEdited record
 * the user's own. The range and speed choices write straight into Site. They are set from it
 * through LoadFromSite(), which showing the dialog does not call.
 */
#include "vantrel/ui/site/AddSiteForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/engine/store/Site.h"
#include "vantrel/ui/site/SiteInfoForm.h"
#include "vantrel/ui/site/SiteNaming.h"
#include "vantrel/ui/site/SitePresets.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

using plat::FromQString;
using plat::ToQString;

// Ids count up from 0 in the order of items, and RangeIndex() and SpeedIndex() return them, so
// reordering the captions changes what the presets receive. items must not be empty, because
// button 0 is checked at the end.
QGroupBox* RadioGroup(QWidget* parent, const char* name, const char* title,
                      std::initializer_list<const char*> items, QButtonGroup*& group) {
    auto* box = named(new QGroupBox(title, parent), name);
    auto* v = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    int id = 0;
    for (const char* item : items) {
        auto* b = new QRadioButton(item, box);
        group->addButton(b, id++);
        v->addWidget(b);
    }
    group->button(0)->setChecked(true);
    return box;
}

}  // namespace

TAddSite::TAddSite(QWidget* parent) : QDialog(parent) {
    setObjectName("AddSite");
    setWindowTitle("Add New Site");
    SetDialogBorder(*this);
    auto* g = new QGridLayout(this);
    // The order of creation gives the default Tab order; the places in the grid are set separately
    // below.
    URL = named(new QLineEdit(this), "URL");
    Name = named(new QLineEdit(this), "Name");
    Folder = named(new QLineEdit(this), "Folder");
    Select = named(new QPushButton("Se&lect", this), "Select");
    Range = RadioGroup(this, "Range", "&Range", {"Whole site", "Single page", "Custom"}, rangeGroup_);
    Speed = RadioGroup(this, "Speed", "&Speed",
                       {"Normal (All items)", "Fast (Ignore large files)", "Express (Text only)", "Custom"},
                       speedGroup_);
    Advanced = named(new QPushButton("A&dvanced", this), "Advanced");
    BtnHelp = named(new QPushButton("&Help", this), "BtnHelp");
    OK = named(new QPushButton("OK", this), "OK");
    Cancel = named(new QPushButton("Cancel", this), "Cancel");
    OK->setDefault(true);
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    g->addWidget(label("&Address of the site:", URL), 0, 0, 1, 3);
    auto* urlRow = new QHBoxLayout;
    urlRow->addWidget(new QLabel("http://", this));
    urlRow->addWidget(URL, 1);
    g->addLayout(urlRow, 1, 0, 1, 3);
    g->addWidget(label("&Name of the site:", Name), 2, 0, 1, 3);
    g->addWidget(Name, 3, 0, 1, 3);
    g->addWidget(label("&Folder to strip site into:", Folder), 4, 0, 1, 3);
    g->addWidget(Folder, 5, 0, 1, 2);
    g->addWidget(Select, 5, 2);
    auto* groups = new QHBoxLayout;
    groups->addWidget(Range);
    groups->addWidget(Speed);
    g->addLayout(groups, 6, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Advanced);
    buttons->addStretch();
    for (QPushButton* b : {BtnHelp, OK, Cancel}) buttons->addWidget(b);
    g->addLayout(buttons, 7, 0, 1, 3);

    connect(URL, &QLineEdit::textChanged, this, [this] { URLExit(); });
    connect(URL, &QLineEdit::editingFinished, this, [this] { URLExit(); });
    connect(Name, &QLineEdit::textChanged, this, [this] { NameChange(); });
    connect(Name, &QLineEdit::editingFinished, this, [this] { NameExit(); });
    connect(Folder, &QLineEdit::textChanged, this, [this] { FolderChange(); });
    connect(Select, &QPushButton::clicked, this, [this] { SelectClick(); });
    // A change of choice toggles two buttons, one going off and one coming on; acting on the
    // latter runs the handler once.
    connect(rangeGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) RangeClick();
    });
    connect(speedGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on) SpeedClick();
    });
    connect(Advanced, &QPushButton::clicked, this, [this] { AdvancedClick(); });
    connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
    connect(OK, &QPushButton::clicked, this, &TAddSite::accept);
    connect(Cancel, &QPushButton::clicked, this, &TAddSite::reject);
    adjustSize();
    setFixedSize(sizeHint());
}

int TAddSite::RangeIndex() const { return rangeGroup_->checkedId(); }
int TAddSite::SpeedIndex() const { return speedGroup_->checkedId(); }
void TAddSite::SetRangeIndex(int item) {
    if (QAbstractButton* b = rangeGroup_->button(item)) b->setChecked(true);
}
void TAddSite::SetSpeedIndex(int item) {
    if (QAbstractButton* b = speedGroup_->button(item)) b->setChecked(true);
}

void TAddSite::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for instance on restoring a minimised
    // window, and must not overwrite what was typed.
    if (event->spontaneous()) return;
    if (Site && !Site->URL.empty()) {
        URL->setText(ToQString(Site->URL));
        URLExit();
    } else {
        URL->clear();
        Name->clear();
        const std::string& root = Settings::DefaultRoot;
        // Set after the name is cleared, since that can run NameExit() and put a derived folder
        // here.
        Folder->setText(ToQString(root.empty() || root.back() == '/' ? root : root + "/"));
    }
    // Reset last: the fills above can run the change handlers, which would leave the flags set as
    // if the user had typed.
    FolderEdited = NameEdited = false;
    if (QScreen* s = QGuiApplication::primaryScreen())
        move((s->geometry().width() - width()) / 2, (s->geometry().height() - height()) / 2);
}

// Runs while the address is typed, not just on leaving it. The name is written with Guard up, so
// NameChange() does not count it as an edit yet still goes on to NameExit(), and the folder
// follows.
void TAddSite::URLExit() {
    if (Guard) return;
    if (!NameEdited) {
        const bool old = Guard;
        Guard = true;
        Name->setText(ToQString(NameFromURL(FromQString(URL->text()))));
        Guard = old;
    }
    NameExit();
}

void TAddSite::NameChange() {
    if (!Guard) NameEdited = true;
    NameExit();
}

void TAddSite::NameExit() {
    if (FolderEdited) return;
    const std::string folder =
        SiteFolderFromName(FromQString(Name->text()), Settings::DefaultRoot, true,
                           [this](const std::string& f) { return FolderOfAnotherSite(siteList_, Site, f); });
    Folder->setText(ToQString(folder));
    // With Guard down, the setText() above can reach FolderChange(), which marks the folder as
    // edited; undoing that here keeps the folder following the name.
    FolderEdited = false;
}

void TAddSite::FolderChange() {
    if (!Guard) FolderEdited = true;
}

void TAddSite::SelectClick() {
    const std::string chosen = plat::SelectDirectory("Select a folder", HomeFolder(), kSelectFolderHelp);
    // Goes through FolderChange() like typing, so a newly chosen folder is no longer derived from
    // the name.
    if (!chosen.empty()) Folder->setText(ToQString(chosen));
}

void TAddSite::RangeClick() {
    if (LoadGuard || !Site) return;
    ApplyAddSiteRange(*Site, RangeIndex());
}

void TAddSite::SpeedClick() {
    if (LoadGuard || !Site) return;
    ApplyAddSiteSpeed(*Site, SpeedIndex());
}

void TAddSite::LoadFromSite() {
    if (!Site) return;
    // Checking a button can fire RangeClick() or SpeedClick(), which would apply a preset to the
    // very site being read.
    LoadGuard = true;
    SetRangeIndex(AddSiteRangeOf(*Site));
    SetSpeedIndex(AddSiteSpeedOf(*Site));
    LoadGuard = false;
}

void TAddSite::AdvancedClick() {
    if (!Site || !siteInfo_) return;
    // The site takes the edits first so that the site dialog works on them; they stay in the site
    // also when EditSiteInfo() returns false.
    Site->SetName(FromQString(Name->text()));
    Site->SetURL(FromQString(URL->text()));
    Site->SetFolder(FromQString(Folder->text()));
    if (!EditSiteInfo(*siteInfo_, *Site)) return;
    const bool old = Guard;
    Guard = true;
    Name->setText(ToQString(Site->Name));
    URL->setText(ToQString(Site->URL));
    // Last of the three: while FolderEdited is false, setting the name can derive a folder, which
    // this overwrites with the site's own.
    Folder->setText(ToQString(Site->Folder));
    Guard = old;
    LoadFromSite();
}

void TAddSite::BtnHelpClick() { plat::ShowHelp(HelpContext); }

bool TAddSite::FormCloseQuery() {
    const std::string folder = FromQString(Folder->text());
    if (IsValidFolderName(folder)) return true;
    plat::MessageDlg(
        "The folder '" + folder + "' contains characters which are not allowed in a folder name.",
        plat::mtWarning, plat::mbOK, 0);
    return false;
}

void TAddSite::accept() {
    // Only OK checks the folder: the user must always be able to leave with Cancel.
    if (FormCloseQuery()) QDialog::accept();
}
