/*
 * Asks what to delete and leaves the answer in two check boxes. It deletes nothing itself: OK and
 * Cancel only end the dialog as accepted or rejected, and the boxes are public for the caller to
 * set and read. HideCategoryWarning switches the same dialog to a shorter form and belongs before
 * the run.
 */
#include "vantrel/ui/windows/DeleteConfirm.h"

#include "platform/ui/core/UiServices.h"
#include "vantrel/ui/common/CentreDialog.h"
#include "vantrel/ui/common/FormHelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TDeleteConfirm::TDeleteConfirm(QWidget* parent) : QDialog(parent) {
    setObjectName("DeleteConfirm");
    setWindowTitle("Delete Site");
    SetDialogBorder(*this);
    Question = named(new QLabel("What would you like to delete?", this), "Question");
    Site = named(new QCheckBox("&Site details from the site list", this), "Site");
    Files = named(new QCheckBox("&Files which have been stripped to your hard disk", this), "Files");
    Warning1 = named(new QLabel("WARNING: All sites and categories inder the selected", this), "Warning1");
    Warning2 = named(new QLabel("category will also be deleted.", this), "Warning2");
    for (QLabel* w : {Warning1, Warning2}) w->setStyleSheet("color: red;");
    OK = named(new QPushButton("OK", this), "OK");
    OK->setDefault(true);
    Cancel = named(new QPushButton("Cancel", this), "Cancel");
    BtnHelp = named(new QPushButton("&Help", this), "BtnHelp");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Question);
    layout->addWidget(Site);
    layout->addWidget(Files);
    layout->addWidget(Warning1);
    layout->addWidget(Warning2);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {OK, Cancel, BtnHelp}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(OK, &QPushButton::clicked, this, [this] { accept(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
}

void TDeleteConfirm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TDeleteConfirm::FormShow() { CentreOnScreen(*this); }

void TDeleteConfirm::BtnHelpClick() { plat::ShowHelp(kHelpContext); }

void TDeleteConfirm::HideCategoryWarning() {
    // Nothing in this class shows the labels again or lifts the fixed height, so later runs keep
    // the short form.
    Warning1->hide();
    Warning2->hide();
    // Recalculates the layout without the hidden labels; otherwise the geometry read next could
    // still be the old one.
    layout()->activate();
    const QRect files = Files->geometry();
    // For example, boxes that end at 70 and a button 25 high give 70 + 25 + 15 = 110.
    setFixedHeight(files.top() + files.height() + BtnHelp->height() + 15);
}
