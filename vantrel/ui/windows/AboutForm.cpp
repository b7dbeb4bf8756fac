/*
 * Builds a fixed-size information dialog and makes plain labels in it respond to the mouse. The
 * constructor creates the widgets and installs the dialog as event filter on three labels;
 * eventFilter then routes left-button events to the click handlers. Those handlers pass an address
 * to the platform's open call, or count double clicks until the second dialog may run. The version
 * text is filled in when the dialog is shown, not when it is built.
 */
#include "vantrel/ui/windows/AboutForm.h"

#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/common/CentreDialog.h"
#include "vantrel/ui/common/FormHelpers.h"
#include "vantrel/ui/common/MakerInfo.h"
#include "vantrel/ui/windows/SecretForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* LinkLabel(const QString& text, const char* name, QWidget* parent) {
    auto* l = named(new QLabel(text, parent), name);
    l->setStyleSheet("color: blue; text-decoration: underline;");
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

}  // namespace

TAbout::TAbout(TSecret* secret, QWidget* parent) : QDialog(parent), secret_(secret) {
    setObjectName("About");
    setWindowTitle("About Vantrel");
    // A fixed box closed only by its button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    Maker = named(new QLabel(kMakerName, this), "Maker");
    Label2 = named(new QLabel("Vantrel", this), "Label2");
    QFont big = Label2->font();
    big.setPointSize(24);
    big.setBold(true);
    Label2->setFont(big);
    TM = named(new QLabel("TM", this), "TM");
    Version = named(new QLabel("Version: Unknown", this), "Version");
    Link = LinkLabel(kMakerWebAddress, "Link", this);
    EMail = LinkLabel(kMakerEMail, "EMail", this);
    OK = named(new QPushButton("OK", this), "OK");
    OK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Maker);
    auto* product = new QHBoxLayout;
    product->addWidget(Label2);
    product->addWidget(TM, 0, Qt::AlignTop);
    product->addStretch();
    layout->addLayout(product);
    for (QWidget* w : {Version, Link, EMail}) layout->addWidget(w);
    layout->addWidget(OK, 0, Qt::AlignHCenter);
    // Fixed at the size of its contents: a window that can be resized gets a maximise
    // button (and often a minimise one) from the window manager whatever its flags say.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(OK, &QPushButton::clicked, this, [this] { accept(); });
    // QLabel has no clicked signal, so these labels report the mouse through eventFilter; one left
    // out of this list would not react.
    for (QLabel* l : {Label2, Link, EMail}) l->installEventFilter(this);
}

void TAbout::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TAbout::FormShow() {
    // Read at each show, so the constructor's placeholder lasts only until the first one.
    Version->setText(QString::fromStdString("Version " + Settings::VersionText));
    CentreOnScreen(*this);
}

bool TAbout::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The type test comes first because the cast is valid only for mouse events; && stops before
    // it for other types.
    const bool left = (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) &&
                      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    // False lets the label handle the event as usual.
    if (!left) return false;
    if (watched == Label2 && type == QEvent::MouseButtonDblClick) {
        Label2DblClick();
        return true;
    }
    if (type == QEvent::MouseButtonRelease && watched == Link) {
        LinkClick();
        return true;
    }
    if (type == QEvent::MouseButtonRelease && watched == EMail) {
        EMailClick();
        return true;
    }
    return false;
}

void TAbout::LinkClick() {
    if (!plat::ShellExecute("open", kMakerWebAddress))
        plat::MessageDlg("Error running browser", plat::mtError, plat::mbOK, 10000);
}

void TAbout::EMailClick() {
    if (!plat::ShellExecute("open", std::string("mailto:") + kMakerEMail))
        plat::MessageDlg("Unable to open your mail program", plat::mtError, plat::mbOK);
}

void TAbout::Label2DblClick() {
    // The count stops at 2: the first double click gives 1 and opens nothing, the second gives 2
    // and runs the form, a third leaves it at 2 and runs the form again. With a null secret_ the
    // count still rises.
    if (doubleClicks_ < 2) ++doubleClicks_;
    if (doubleClicks_ == 2 && secret_) secret_->exec();
}
