/*
 * Lets the user choose a phone-book entry and its dial parameters, then hands the dial to
 * TConnecting and asks again while that dial fails. Both windows work on the same TRAS component,
 * whose fields carry the parameters in and out. Execute first looks for an open connection and
 * shows the dialog only when there is none to use. Selecting an entry reloads the user name,
 * password and tick box from the component.
 */
#include "vantrel/ui/dialup/ConnectForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Text.h"
#include "platform/sys/Ras.h"
#include "platform/ui/core/IdleEvent.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/ui/common/CentreDialog.h"
#include "vantrel/ui/dialup/ConnectingForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

TConnect::TConnect(TConnecting& connecting, QWidget* parent) : QDialog(parent), connecting_(connecting) {
    setObjectName("Connect");
    setWindowTitle("Connect");
    SetDialogBorder(*this);

    Connection = new QComboBox(this);
    Connection->setObjectName("Connection");
    Username = new QLineEdit(this);
    Username->setObjectName("Username");
    Password = new QLineEdit(this);
    Password->setObjectName("Password");
    Password->setEchoMode(QLineEdit::Password);
    Remember = new QCheckBox("Remember password", this);
    Remember->setObjectName("Remember");
    Number = new QLineEdit(this);
    Number->setObjectName("Number");
    OK = new QPushButton("OK", this);
    OK->setObjectName("OK");
    OK->setDefault(true);
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    // Keeps OK the default button when the focus moves to Cancel.
    Cancel->setAutoDefault(false);

    connect(Connection, &QComboBox::currentIndexChanged, this, [this] { ConnectionChange(); });
    connect(OK, &QPushButton::clicked, this, [this] { done(plat::mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { done(plat::mrCancel); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Connection:", this), 0, 0);
    grid->addWidget(Connection, 0, 1);
    grid->addWidget(new QLabel("Username:", this), 1, 0);
    grid->addWidget(Username, 1, 1);
    grid->addWidget(new QLabel("Password:", this), 2, 0);
    grid->addWidget(Password, 2, 1);
    grid->addWidget(Remember, 3, 1);
    grid->addWidget(new QLabel("Phone number:", this), 4, 0);
    grid->addWidget(Number, 4, 1);
    grid->addWidget(new QLabel("(if different from default)", this), 5, 1);
    grid->setColumnMinimumWidth(1, 200);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TConnect::~TConnect() = default;

void TConnect::ConnectionChange() {
    plat::TRAS& ras = connecting_.Ras();
    // EntryName has to be set first: it tells GetDialParams which entry to load. What was typed in
    // these boxes is overwritten, while Number is left alone.
    ras.EntryName = plat::FromQString(Connection->currentText());
    ras.GetDialParams();
    Username->setText(plat::ToQString(ras.UserName));
    Password->setText(plat::ToQString(ras.Password));
    Remember->setChecked(ras.RememberPassword);
}

int TConnect::Execute(const std::string& entry) {
    if (isVisible()) {
        while (isVisible()) {
            // The wait runs on the window thread, so messages must be processed here or the click
            // that closes the dialog would not arrive.
            QThread::msleep(1);
            plat::ProcessMessages();
        }
        return Result;
    }
    // Only crDial (-1) is negative and leads on to the dialog; connected, cancelled and failed (0,
    // 1, 2) are final answers.
    const int existing = connecting_.UseExistingConnection(entry);
    if (existing >= 0) return existing;

    plat::TRAS& ras = connecting_.Ras();
    ras.GetPhoneBookEntries();
    Connection->clear();
    for (const std::string& name : ras.PhoneBook) Connection->addItem(plat::ToQString(name));
    const int listed =
        Connection->findText(plat::ToQString(entry), Qt::MatchExactly | Qt::MatchCaseSensitive);
    Connection->setCurrentIndex(listed >= 0 ? listed : 0);
    // Called directly because setCurrentIndex sends no signal when the index does not change, as
    // when entry is the first item and already current.
    ConnectionChange();

    int result = TConnecting::crCancelled;
    do {
        CentreOnScreen(*this);
        const int modal = exec();
        // Reset in each round, so that Cancel after a failed dial returns crCancelled and not the
        // crFailed of the round before.
        result = TConnecting::crCancelled;
        if (modal != plat::mrOk) break;
        const std::string selected = plat::FromQString(Connection->currentText());
        ras.EntryName = selected;
        ras.UserName = plat::FromQString(Username->text());
        ras.Password = plat::FromQString(Password->text());
        ras.RememberPassword = Remember->isChecked();
        // A failure to store the parameters is reported but does not stop the dial.
        if (!ras.SetDialParams()) plat::MessageDlg(ras.StatusText(), plat::mtError, plat::mbOK, 0);
        // Assigned even when the box is empty, which clears a number left from an earlier dial.
        connecting_.PhoneNumber = plat::FromQString(Number->text());
        // Open connections were already checked for entry above. Another selection has not been
        // checked, so Dial must do it.
        result = selected != entry ? connecting_.Dial(selected, true) : connecting_.Dial(entry, false);
    } while (result == TConnecting::crFailed);
    Result = result;
    return result;
}
