/*
 * Shows a small dialog of hidden switches and a button that opens the link-stripping test. Only
 * VerboseLog is tied to the settings here: it is loaded when the dialog is shown and written back
 * when it finishes. The other two check boxes are neither loaded nor stored by this code.
 */
#include "vantrel/ui/windows/SecretForm.h"

#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/common/FormHelpers.h"
#include "vantrel/ui/forms/StripLinksTest.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TSecret::TSecret(QWidget* parent) : QDialog(parent) {
    setObjectName("Secret");
    setWindowTitle("Secret Form");
    SetDialogBorder(*this);
    ShowAll = named(new QCheckBox("Show all buttons", this), "ShowAll");
    DontDelete = named(new QCheckBox("Don't delete temp files", this), "DontDelete");
    VerboseLog = named(new QCheckBox("Verbose logging (Vantrel)", this), "VerboseLog");
    SLTest = named(new QPushButton("StripLinks Test", this), "SLTest");
    OK = named(new QPushButton("OK", this), "OK");
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : {static_cast<QWidget*>(ShowAll), static_cast<QWidget*>(DontDelete),
                       static_cast<QWidget*>(VerboseLog)})
        layout->addWidget(w);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(SLTest);
    buttons->addStretch();
    buttons->addWidget(OK);
    layout->addLayout(buttons);
    connect(SLTest, &QPushButton::clicked, this, [this] { SLTestClick(); });
    connect(OK, &QPushButton::clicked, this, [this] { accept(); });

    // The test form is made on the first click and reused after that. The dialog is its parent and
    // frees it; should it be deleted sooner, the QPointer turns null and the next click makes a
    // new one.
    OpenLinkTest = [this, form = QPointer<TStripLinksTest>()]() mutable {
        if (!form) form = new TStripLinksTest(this);
        form->Execute();
    };
}

void TSecret::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// QDialog's accept and reject both end here, so Escape stores the check box just as OK does.
void TSecret::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TSecret::FormShow() { VerboseLog->setChecked(Settings::VerboseLog); }

void TSecret::FormClose() { Settings::VerboseLog = VerboseLog->isChecked(); }

void TSecret::SLTestClick() {
    if (OpenLinkTest) OpenLinkTest();
}
