/*
 * Dials a phone-book entry through the TRAS component, showing a modal window once per attempt, or
 * takes over a line that is already open. Dial runs the loop; showing the window queues
 * startAttempt, and the component's events end the attempt through finish. The modal code steers
 * the loop: mrOk and mrAbort end it, while mrCancel leads to the next attempt. Result holds the
 * outcome for the caller, and attemptOpen_ keeps reports outside an attempt from having an effect.
 */
#include "vantrel/ui/dialup/ConnectingForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/sys/Ras.h"
#include "platform/ui/core/IdleEvent.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/ui/common/CentreDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

bool IsDialUpConnected(plat::TRAS& ras) {
    ras.GetConnections();
    return !ras.Connections.empty();
}

TConnecting::TConnecting(plat::TRAS& ras, QWidget* parent) : QDialog(parent), ras_(ras) {
    if (ras_.LogFileName.empty()) ras_.LogFileName = plat::ProgramFolder("vantrel") + "/ras.log";
    setObjectName("Connecting");
    setWindowTitle("Connecting");
    SetDialogBorder(*this, false);
    setModal(true);

    auto* to = new QLabel("Connecting to", this);
    Connection = PlainLabel(new QLabel(this));
    Connection->setObjectName("Connection");
    QFont bold = Connection->font();
    bold.setBold(true);
    Connection->setFont(bold);
    LabAttempt = new QLabel(this);
    LabAttempt->setObjectName("LabAttempt");
    Status = PlainLabel(new QLabel("Openning connection", this));
    Status->setObjectName("Status");
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    Cancel->setDefault(true);
    connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });

    auto* grid = new QGridLayout;
    grid->addWidget(to, 0, 0);
    grid->addWidget(Connection, 0, 1);
    grid->addWidget(LabAttempt, 1, 0, 1, 2);
    grid->addWidget(Status, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    Status->setMinimumWidth(260);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The handlers capture this and the component outlives the window, so they must be removed here.
TConnecting::~TConnecting() { unbindEvents(); }

int TConnecting::UseExistingConnection(const std::string& entry) {
    ras_.GetConnections();
    if (ras_.Connections.empty()) return crDial;
    // Searched from the end, so the last match wins: with A, B, A open and A wanted, index 2 is
    // taken over.
    for (int i = static_cast<int>(ras_.Connections.size()) - 1; i >= 0; --i) {
        if (ras_.Connections[static_cast<size_t>(i)].EntryName != entry) continue;
        if (ras_.TakeOverConnection(i)) return crConnected;
        if (!Silent) plat::MessageDlg(ras_.StatusText(), plat::mtError, plat::mbOK, 0);
        return crFailed;
    }
    // Reached when connections are open but none is for entry. With Silent set there is no
    // question, and the open line is used as if the answer were Yes.
    if (!Silent) {
        const plat::TModalResult answer = plat::MessageDlg(
            "A connection is already open to another ISP.  Press Yes to use this connection, No to hang up "
            "and dial '" +
                entry + "'.",
            plat::mtConfirmation, plat::mbYesNoCancel, 0);
        if (answer == plat::mrNo) {
            // The open line is the other provider's: take it over so that it is the one hung up.
            if (ras_.TakeOverConnection()) ras_.DisconnectWait();
            // Tells Dial to go on with its own attempts, whether or not the other line could be
            // taken over.
            return crDial;
        }
        if (answer != plat::mrYes) return crCancelled;
    }
    if (ras_.TakeOverConnection()) return crConnected;
    if (!Silent) plat::MessageDlg(ras_.StatusText(), plat::mtError, plat::mbOK, 0);
    return crFailed;
}

int TConnecting::Dial(const std::string& entry, bool checkExisting) {
    if (isVisible()) {
        while (isVisible()) {
            QThread::msleep(1);
            plat::ProcessMessages();
        }
        return Result;
    }
    Attempt = 1;
    FailureText.clear();
    EntryName = entry;
    if (checkExisting) {
        const int r = UseExistingConnection(entry);
        // Connected, cancelled and failed go straight back to the caller; only crDial continues to
        // the attempts.
        if (r != crDial) return r;
    }
    Connection->setText(plat::ToQString(entry));
    Status->setText("Openning connection");
    Result = crFailed;

    int modal = plat::mrNone;
    while (modal != plat::mrOk && modal != plat::mrAbort) {
        // Attempt is raised after each round, so ten failed rounds leave it at 11 and the loop
        // ends.
        if (Attempt > MaxAttempts) break;
        LabAttempt->setText(QString("Attempt %1 of %2").arg(Attempt).arg(MaxAttempts));
        CentreOnScreen(*this);
        // Showing the window again is what starts the next attempt, by way of showEvent.
        modal = exec();
        ++Attempt;
    }
    if (modal == plat::mrOk) return Result;
    if (!Silent) plat::MessageDlg("Unable to connect: " + ras_.StatusText(), plat::mtError, plat::mbOK, 0);
    // Attempts that ran out and a cancelled dial both get here; Result tells them apart as
    // crFailed or crCancelled.
    FailureText = ras_.StatusText();
    ras_.DisconnectWait();
    return Result;
}

void TConnecting::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dial starts once the window's modal loop runs, so that an attempt that cannot
    // start closes a window that is really open.
    QMetaObject::invokeMethod(
        this, [this] { startAttempt(); }, Qt::QueuedConnection);
}

void TConnecting::startAttempt() {
    // The queued call may arrive after the window has closed, and a further show event may come
    // during an attempt. Neither may start a dial.
    if (!isVisible() || attemptOpen_) return;
    attemptOpen_ = true;
    // Bound before Connect, so that a report raised while it runs is not missed.
    bindEvents();
    ras_.EntryName = EntryName;
    ras_.GetDialParams();
    ras_.GetEntryProperties();
    // Set after the entry's own data is loaded, so that loading cannot replace the number chosen
    // for this dial.
    ras_.PhoneNumber = PhoneNumber;
    if (!ras_.Connect()) {
        if (!Silent)
            plat::MessageDlg("Unable to connect: " + ras_.StatusText(), plat::mtError, plat::mbOK, 0);
        finish(crFailed, plat::mrCancel);
    }
}

void TConnecting::bindEvents() {
    ras_.OnPortOpened = [this] {
        if (attemptOpen_) Status->setText("Dialing");
    };
    ras_.OnAuthenticate = [this] {
        if (attemptOpen_) Status->setText("Verifying username and password");
    };
    ras_.OnConnected = [this] {
        if (!attemptOpen_) return;
        Status->setText("Connected");
        finish(crConnected, plat::mrOk);
    };
    ras_.OnDisconnected = [this](const std::string& text) {
        if (attemptOpen_) failed(text);
    };
    ras_.OnStateChange = [this] {
        const int state = ras_.ConnectionState();
        // RASCS_Connected is excepted because success is handled by OnConnected. A failure may
        // also be reported by OnDisconnected; whichever comes first clears attemptOpen_, and the
        // other is ignored.
        if (attemptOpen_ && state > 600 && state != plat::RASCS_Connected) failed(ras_.StatusText());
    };
}

void TConnecting::unbindEvents() { ras_.ClearEvents(); }

void TConnecting::failed(const std::string& text) {
    FailureText = text;
    Status->setText("Unable to connect");
    // mrCancel closes the window for this attempt only; Dial then shows it again if attempts
    // remain.
    finish(crFailed, plat::mrCancel);
}

void TConnecting::finish(int result, int modalResult) {
    // Result is written before done() hides the window, because a second Dial call waiting for
    // that reads it straight afterwards.
    Result = result;
    attemptOpen_ = false;
    unbindEvents();
    done(modalResult);
}

void TConnecting::CancelClick() {
    // The attempt is closed and the events unbound before hanging up, so that the disconnection is
    // not taken for a failed attempt.
    attemptOpen_ = false;
    unbindEvents();
    ras_.DisconnectWait();
    Result = crCancelled;
    // mrAbort stops the loop in Dial, where mrCancel would dial again. The window may be hidden,
    // as this method is public.
    if (isVisible()) done(plat::mrAbort);
}

void TConnecting::reject() {
    // Escape and the close box are the Cancel button: they end the attempts.
    CancelClick();
}
