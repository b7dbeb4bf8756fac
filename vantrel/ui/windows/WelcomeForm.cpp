/*
 * Runs a modal question box that copies settings into its controls and, once accepted, copies them
 * back. Execute drives the whole round: it fills the controls, sets which are enabled, waits for
 * the user and stores the answers. While the box is open, accept can refuse to close it, so
 * Execute gets an accepted result only with a port that passed the check or with the proxy turned
 * off.
 */
#include "vantrel/ui/windows/WelcomeForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/common/CentreDialog.h"
#include "vantrel/ui/windows/OptionsForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

using plat::FromQString;
using plat::ToQString;

}  // namespace

TWelcome::TWelcome(QWidget* parent) : QDialog(parent) {
    setObjectName("Welcome");
    setWindowTitle("Welcome to Vantrel");
    SetDialogBorder(*this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel("Hi,", this));
    v->addWidget(new QLabel("answer the following questions to get Vantrel set up on your system.", this));
    // Both buttons have the dialog as parent, which makes them exclusive: checking one unchecks
    // the other, so Execute needs to read only one of them.
    UseDialUp = named(new QRadioButton("I use a dial up internet connection", this), "UseDialUp");
    UsePermanent = named(new QRadioButton("I use a permanent or network connection", this), "UsePermanent");
    v->addWidget(UseDialUp);
    v->addWidget(UsePermanent);

    ProxyGroup = named(new QGroupBox(this), "ProxyGroup");
    auto* g = new QGridLayout(ProxyGroup);
    UseProxy = named(new QCheckBox("Connect through a proxy server", ProxyGroup), "UseProxy");
    Proxy = named(new QLineEdit(ProxyGroup), "Proxy");
    Port = named(new QLineEdit(ProxyGroup), "Port");
    Username = named(new QLineEdit(ProxyGroup), "Username");
    Password = named(new QLineEdit(ProxyGroup), "Password");
    Password->setEchoMode(QLineEdit::Password);
    Port->setMaximumWidth(80);
    auto label = [this](const char* text, QWidget* buddy) {
        auto* l = new QLabel(text, ProxyGroup);
        l->setBuddy(buddy);
        return l;
    };
    proxyLabel_ = label("Proxy:", Proxy);
    portLabel_ = label("Port:", Port);
    usernameLabel_ = label("Username:", Username);
    passwordLabel_ = label("Password:", Password);
    g->addWidget(UseProxy, 0, 0, 1, 4);
    g->addWidget(proxyLabel_, 1, 0);
    g->addWidget(Proxy, 1, 1);
    g->addWidget(portLabel_, 1, 2);
    g->addWidget(Port, 1, 3);
    g->addWidget(usernameLabel_, 2, 0);
    g->addWidget(Username, 2, 1);
    g->addWidget(passwordLabel_, 2, 2);
    g->addWidget(Password, 2, 3);
    v->addWidget(ProxyGroup);

    auto* bar = new QHBoxLayout;
    OK = named(new QPushButton("OK", this), "OK");
    Cancel = named(new QPushButton("Cancel", this), "Cancel");
    OK->setDefault(true);
    bar->addStretch(1);
    bar->addWidget(OK);
    bar->addWidget(Cancel);
    v->addLayout(bar);

    connect(UseProxy, &QCheckBox::toggled, this, [this] { UseProxyClick(); });
    // accept is virtual, so this connection reaches the override below and its port check.
    connect(OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TWelcome::Execute() {
    (Settings::UseDialup ? UseDialUp : UsePermanent)->setChecked(true);
    UseProxy->setChecked(Settings::UseProxy);
    Proxy->setText(ToQString(Settings::ProxyName));
    Port->setText(ToQString(Settings::ProxyPort));
    Username->setText(ToQString(Settings::ProxyUsername));
    Password->setText(ToQString(Settings::Key));
    // The toggled signal fires only on a change. If the box was unchecked and the setting is off
    // too, nothing is emitted, so the fields are greyed by this direct call.
    UseProxyClick();
    CentreOnScreen(*this);
    if (exec() != QDialog::Accepted) return false;
    Settings::UseDialup = UseDialUp->isChecked();
    Settings::UseProxy = UseProxy->isChecked();
    // With the proxy off, the stored proxy name, port, username and password keep their earlier
    // values; edits made to those fields before unchecking the box are dropped.
    if (Settings::UseProxy) {
        Settings::ProxyName = FromQString(Proxy->text());
        ProxyPortFromText(FromQString(Port->text()), Settings::ProxyPort);  // checked by accept
        Settings::ProxyUsername = FromQString(Username->text());
        Settings::Key = FromQString(Password->text());
    }
    return true;
}

void TWelcome::accept() {
    std::string port;
    // The parsed port is thrown away here, as only the yes or no matters; Execute parses the same
    // text again to store it. Without a proxy the port text is not looked at, so a bad one does
    // not block OK.
    if (UseProxy->isChecked() && !ProxyPortFromText(FromQString(Port->text()), port)) {
        plat::MessageDlg(TOptions::kBadPortText, plat::mtError, plat::mbOK, TOptions::PortHelpContext);
        Port->setFocus();
        // Returning without calling the base class keeps the dialog open, with the cursor in the
        // port box and the other answers intact.
        return;
    }
    QDialog::accept();
}

void TWelcome::UseProxyClick() {
    const bool on = UseProxy->isChecked();
    // The element type is spelled out because the list mixes line edits and labels, from which no
    // common type can be deduced. UseProxy is not in it, so it stays usable to turn the fields on
    // again. Disabling a field keeps its text.
    for (QWidget* w : std::initializer_list<QWidget*>{Proxy, Port, Username, Password, proxyLabel_,
                                                      portLabel_, usernameLabel_, passwordLabel_})
        w->setEnabled(on);
}
