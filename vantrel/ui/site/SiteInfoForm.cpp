/*
 * Builds a fixed-size modal dialog for one site's stored settings and runs the whole edit: load,
 * show, write back. The constructor creates the widgets and wires them; EditSiteInfo then copies
 * the site's fields into the widgets, waits in exec and, on OK, hands the widgets' contents to the
 * site's setters. SetEnables ties each limit's number box to its switch, both from signals and
 * from EditSiteInfo. A changed folder is dealt with before any field is written, because a failed
 * move changes which folder is stored. On Cancel the site is left as it was.
 */
#include "vantrel/ui/site/SiteInfoForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/store/Site.h"
#include "vantrel/ui/site/SiteFolderMove.h"
#include "vantrel/ui/site/SiteNaming.h"

#include <QCheckBox>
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
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

using plat::FromQString;
using plat::ToQString;

// Makes a number box from 0 to max. The range is set here, before any value, because a QSpinBox
// clamps what setValue gives it to the range in force; starting at 0 lets a stored limit of 0 be
// shown.
QSpinBox* Spin(QWidget* parent, const char* name, int max) {
    auto* s = named(new QSpinBox(parent), name);
    s->setRange(0, max);
    return s;
}

}  // namespace

TSiteInfo::TSiteInfo(QWidget* parent) : QDialog(parent) {
    setObjectName("SiteInfo");
    setWindowTitle("Site Information");
    SetDialogBorder(*this);
    auto* outer = new QVBoxLayout(this);
    Tabs = named(new QTabWidget(this), "Tabs");
    outer->addWidget(Tabs);

    auto* address = new QWidget;
    {
        auto* g = new QGridLayout(address);
        URL = named(new QLineEdit(address), "URL");
        Name = named(new QLineEdit(address), "Name");
        Folder = named(new QLineEdit(address), "Folder");
        // The folder is shown but can be neither typed into nor reached with Tab. EditSiteInfo
        // compares this text with the stored folder once the dialog has closed.
        Folder->setReadOnly(true);
        Folder->setEnabled(false);
        Folder->setFocusPolicy(Qt::NoFocus);
        Select = named(new QPushButton("Se&lect", address), "Select");
        Select->hide();
        auto* login = new QGroupBox("If logging in required", address);
        auto* lg = new QGridLayout(login);
        Username = named(new QLineEdit(login), "Username");
        Password = named(new QLineEdit(login), "Password");
        Password->setEchoMode(QLineEdit::Password);
        // The "&" shortcut of a label made here passes the focus to its buddy, so the widget must
        // exist before its label.
        auto label = [](const char* text, QWidget* parent, QWidget* buddy) {
            auto* l = new QLabel(text, parent);
            l->setBuddy(buddy);
            return l;
        };
        lg->addWidget(label("&Username:", login, Username), 0, 0);
        lg->addWidget(Username, 0, 1);
        lg->addWidget(label("&Password:", login, Password), 1, 0);
        lg->addWidget(Password, 1, 1);
        g->addWidget(label("&Address of the site:", address, URL), 0, 0, 1, 3);
        auto* urlRow = new QHBoxLayout;
        urlRow->addWidget(new QLabel("http://", address));
        urlRow->addWidget(URL, 1);
        g->addLayout(urlRow, 1, 0, 1, 3);
        g->addWidget(label("&Name of the site:", address, Name), 2, 0, 1, 3);
        g->addWidget(Name, 3, 0, 1, 3);
        g->addWidget(label("&Folder to strip the site into:", address, Folder), 4, 0, 1, 3);
        g->addWidget(Folder, 5, 0, 1, 2);
        g->addWidget(Select, 5, 2);
        g->addWidget(login, 6, 0, 1, 3);
        g->setRowStretch(7, 1);
    }
    Tabs->addTab(address, "Address");

    auto* files = new QWidget;
    {
        auto* v = new QVBoxLayout(files);
        auto* types = new QGroupBox("File &types to download", files);
        auto* tg = new QVBoxLayout(types);
        Text = named(new QCheckBox("Text", types), "Text");
        // Disabled, so the user cannot change the text class: its bit is written back as it was
        // loaded.
        Text->setEnabled(false);
        Graphics = named(new QCheckBox("Graphics", types), "Graphics");
        Multimedia = named(new QCheckBox("Multimedia", types), "Multimedia");
        OtherTypes = named(new QCheckBox("Others", types), "OtherTypes");
        for (QCheckBox* c : {Text, Graphics, Multimedia, OtherTypes}) tg->addWidget(c);
        auto* size = new QGroupBox("File &size", files);
        auto* sg = new QHBoxLayout(size);
        fFileSize = named(new QCheckBox("Don't strip files larger than", size), "fFileSize");
        FileSize = Spin(size, "FileSize", 1000000);
        sg->addWidget(fFileSize);
        sg->addWidget(FileSize);
        sg->addWidget(new QLabel("Kb", size));
        sg->addStretch();
        v->addWidget(types);
        v->addWidget(size);
        v->addStretch();
    }
    Tabs->addTab(files, "Files");

    auto* bounds = new QWidget;
    {
        auto* v = new QVBoxLayout(bounds);
        // Radio buttons exclude one another among those with the same parent, so the three group
        // boxes hold three independent choices. With one common parent a choice in one box would
        // clear the choice in another.
        auto* primary = new QGroupBox("On &primary server", bounds);
        auto* pg = new QGridLayout(primary);
        PrimaryOnlySubs = named(new QCheckBox("Only sub pages", primary), "PrimaryOnlySubs");
        fPrimaryDepth = named(new QRadioButton("Up to a depth of", primary), "fPrimaryDepth");
        PrimaryDepth = Spin(primary, "PrimaryDepth", 1000);
        PrimaryAll = named(new QRadioButton("All pages", primary), "PrimaryAll");
        pg->addWidget(PrimaryOnlySubs, 0, 0, 1, 3);
        pg->addWidget(fPrimaryDepth, 1, 0);
        pg->addWidget(PrimaryDepth, 1, 1);
        pg->addWidget(new QLabel("pages", primary), 1, 2);
        pg->addWidget(PrimaryAll, 2, 0);
        pg->setColumnStretch(3, 1);
        auto* servers = new QGroupBox("Other &servers", bounds);
        auto* sg = new QGridLayout(servers);
        NotOthers = named(new QRadioButton("Don't visit other servers", servers), "NotOthers");
        Others = named(new QRadioButton("Up to a depth of", servers), "Others");
        ServerDepth = Spin(servers, "ServerDepth", 1000);
        sg->addWidget(NotOthers, 0, 0, 1, 3);
        sg->addWidget(Others, 1, 0);
        sg->addWidget(ServerDepth, 1, 1);
        sg->addWidget(new QLabel("servers", servers), 1, 2);
        sg->setColumnStretch(3, 1);
        auto* other = new QGroupBox("&On other servers", bounds);
        auto* og = new QGridLayout(other);
        fOtherDepth = named(new QRadioButton("Up to a depth of", other), "fOtherDepth");
        OtherDepth = Spin(other, "OtherDepth", 1000);
        OtherAll = named(new QRadioButton("All pages", other), "OtherAll");
        og->addWidget(fOtherDepth, 0, 0);
        og->addWidget(OtherDepth, 0, 1);
        og->addWidget(new QLabel("pages", other), 0, 2);
        og->addWidget(OtherAll, 1, 0);
        og->setColumnStretch(3, 1);
        v->addWidget(primary);
        v->addWidget(servers);
        v->addWidget(other);
        v->addStretch();
    }
    Tabs->addTab(bounds, "Boundaries");

    auto* buttons = new QHBoxLayout;
    OK = named(new QPushButton("OK", this), "OK");
    Cancel = named(new QPushButton("Cancel", this), "Cancel");
    BtnHelp = named(new QPushButton("&Help", this), "BtnHelp");
    OK->setDefault(true);
    buttons->addStretch();
    for (QPushButton* b : {OK, Cancel, BtnHelp}) buttons->addWidget(b);
    outer->addLayout(buttons);
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
    // toggled comes from the button switched off as well as from the one switched on, so one
    // change can run SetEnables twice. It just reads the switches and sets states, so repeating it
    // changes nothing.
    for (QRadioButton* b : {fPrimaryDepth, PrimaryAll, NotOthers, Others, fOtherDepth, OtherAll})
        connect(b, &QRadioButton::toggled, this, [this] { SetEnables(); });
    connect(fFileSize, &QCheckBox::toggled, this, [this] { SetEnables(); });
    adjustSize();
    // Taken once the widgets are in their layouts, since sizeHint is worked out from them.
    setFixedSize(sizeHint());
}

void TSiteInfo::SetEnables() {
    FileSize->setEnabled(fFileSize->isChecked());
    PrimaryDepth->setEnabled(fPrimaryDepth->isChecked());
    ServerDepth->setEnabled(Others->isChecked());
    OtherDepth->setEnabled(fOtherDepth->isChecked());
}

void TSiteInfo::BtnHelpClick() { plat::ShowHelp(HelpContext); }

// Centres the window on the primary screen from the sizes alone: a window 400 wide on a screen
// 1920 wide goes to x = (1920 - 400) / 2 = 760. Without a primary screen the position stays.
void TSiteInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move((s->geometry().width() - width()) / 2, (s->geometry().height() - height()) / 2);
}

// The dialog belongs to the caller and can be run again for another site, since a run overwrites
// every widget it later reads back.
bool EditSiteInfo(TSiteInfo& d, TSite& site) {
    d.Name->setText(ToQString(site.Name));
    d.URL->setText(ToQString(site.URL));
    d.Folder->setText(ToQString(site.Folder));
    d.Username->setText(ToQString(site.UserName));
    d.Password->setText(ToQString(site.Password));
    // FileTypes is a set of bits: 1 text, 2 graphics, 4 multimedia, 8 others. A stored 5 ticks
    // Text and Multimedia, and the same weights put it together again after OK.
    d.Text->setChecked(site.FileTypes & 1);
    d.Graphics->setChecked(site.FileTypes & 2);
    d.Multimedia->setChecked(site.FileTypes & 4);
    d.OtherTypes->setChecked(site.FileTypes & 8);
    d.fFileSize->setChecked(TSite::LimitIsOn(site.MaxFileSize));
    d.FileSize->setValue(TSite::LimitOn(site.MaxFileSize));
    d.PrimaryOnlySubs->setChecked(site.PrimaryOnlySubs);
    // On exactly when not negative, so every limit comes back as it was stored.
    (TSite::LimitIsOn(site.PrimaryDepth) ? d.fPrimaryDepth : d.PrimaryAll)->setChecked(true);
    // The number is loaded even with its limit off, so it is there when the user switches the
    // limit on.
    d.PrimaryDepth->setValue(TSite::LimitOn(site.PrimaryDepth));
    (TSite::LimitIsOn(site.ServerDepth) ? d.Others : d.NotOthers)->setChecked(true);
    d.ServerDepth->setValue(TSite::LimitOn(site.ServerDepth));
    (TSite::LimitIsOn(site.OtherDepth) ? d.fOtherDepth : d.OtherAll)->setChecked(true);
    d.OtherDepth->setValue(TSite::LimitOn(site.OtherDepth));
    // toggled is emitted only when a state changes, so switches that already stood as the site
    // wants them would leave the enabling to chance without this call.
    d.SetEnables();
    d.Name->selectAll();

    if (d.exec() != QDialog::Accepted) return false;

    // A trailing "/" is no change: "/sites/a/" against "/sites/a" asks nothing. The question is
    // put only while the old folder exists; on No the new path is stored and the files stay where
    // they are.
    std::string folder = FromQString(d.Folder->text());
    // Folders are told apart exactly: on this file system "Site" and "site" are two.
    if (WithoutTrailingSlash(folder) != WithoutTrailingSlash(site.Folder) &&
        plat::FolderExists(site.Folder) &&
        plat::MessageDlg("Do you want to move the stripped site to the new location?", plat::mtConfirmation,
                         {plat::mbYes, plat::mbNo}, 10040) == plat::mrYes) {
        std::string error;
        if (!MoveSiteFolder(site.Folder, folder, error)) {
            plat::MessageDlg(error, plat::mtError, plat::mbOK, 0);
            // The files are still in the old folder, so that path is stored. The other fields are
            // written all the same and the result is still true.
            folder = site.Folder;
            d.Folder->setText(ToQString(folder));
        }
    }
    site.SetName(FromQString(d.Name->text()));
    const std::string url = FromQString(d.URL->text());
    // Compared before SetURL, which replaces the text compared with. An address that differs sets
    // the action to Strip.
    if (!plat::SameTextAscii(url, site.URL)) site.SetAction(TSiteAction::Strip);
    site.SetURL(url);
    site.SetFolder(folder);
    site.SetUserName(FromQString(d.Username->text()));
    site.SetPassword(FromQString(d.Password->text()));
    site.SetFileTypes(static_cast<TFileTypeClasses>(
        (d.Text->isChecked() ? 1 : 0) | (d.Graphics->isChecked() ? 2 : 0) |
        (d.Multimedia->isChecked() ? 4 : 0) | (d.OtherTypes->isChecked() ? 8 : 0)));
    // Limit takes the number and its switch together, the counterpart of LimitOn and LimitIsOn
    // used for loading.
    site.SetMaxFileSize(TSite::Limit(d.FileSize->value(), d.fFileSize->isChecked()));
    site.SetPrimaryOnlySubs(d.PrimaryOnlySubs->isChecked());
    site.SetPrimaryDepth(TSite::Limit(d.PrimaryDepth->value(), d.fPrimaryDepth->isChecked()));
    site.SetServerDepth(TSite::Limit(d.ServerDepth->value(), d.Others->isChecked()));
    site.SetOtherDepth(TSite::Limit(d.OtherDepth->value(), d.fOtherDepth->isChecked()));
    return true;
}
