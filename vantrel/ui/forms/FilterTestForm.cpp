/*
 * Builds a fixed-size dialog around one loop: a change of the address, MIME type or size calls
 * Evaluate, which compiles the site's filter expression, runs FilterAccepts on the three inputs
 * and puts the verdict or the compile error into Output. The inputs live only in their widgets and
 * are read again on each run. Output stays empty until the first run, so the opener sets a site
 * and calls Evaluate before Execute blocks in the modal loop.
 */
#include "vantrel/ui/forms/FilterTestForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/store/Site.h"
#include "vantrel/ui/common/CentreDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

TFilterTestForm::TFilterTestForm(QWidget* parent) : QDialog(parent) {
    setObjectName("FilterTestForm");
    setWindowTitle("Test Filters");
    SetDialogBorder(*this);

    Note = new QPlainTextEdit(this);
    Note->setObjectName("Note");
    Note->setReadOnly(true);
    // Keeps the note out of the Tab order, so the initial focus can go to an input.
    Note->setFocusPolicy(Qt::NoFocus);
    Note->setPlainText(
        "Use this form to check whether a file would be \n"
        "downloaded using the filters you have defined.\n"
        "\n"
        "The test is based on the details you specify below, you do \n"
        "not need to connect to the net.");
    Note->setStyleSheet("QPlainTextEdit { background: #ffffe1; color: black; }");
    Note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Note->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Note->setLineWrapMode(QPlainTextEdit::NoWrap);
    {
        const QFontMetrics fm(Note->font());
        // Scroll bars and wrapping are off, so the box must fit its five lines: at a line spacing
        // of 16 pixels it is 16 * 5 + 14 = 94 high. The width below is measured on the longest
        // line; a changed text needs both adapted.
        Note->setFixedHeight(fm.lineSpacing() * 5 + 14);
        Note->setMinimumWidth(
            fm.horizontalAdvance("The test is based on the details you specify below, you do ") + 24);
    }

    Address = new QLineEdit("http://", this);
    Address->setObjectName("Address");
    MimeType = new QLineEdit(this);
    MimeType->setObjectName("MimeType");
    Size = new QSpinBox(this);
    Size->setObjectName("Size");
    Size->setRange(INT_MIN, INT_MAX);  // no limits
    Output = PlainLabel(new QLabel(this));
    Output->setObjectName("Output");
    Close = new QPushButton("Close", this);
    Close->setObjectName("Close");
    // As the default button it also answers Enter pressed in an input, which closes the dialog.
    Close->setDefault(true);

    // Every input takes part in the verdict, so each change evaluates again.
    connect(Address, &QLineEdit::textChanged, this, [this] { Evaluate(); });
    connect(MimeType, &QLineEdit::textChanged, this, [this] { Evaluate(); });
    connect(Size, &QSpinBox::valueChanged, this, [this] { Evaluate(); });
    connect(Close, &QPushButton::clicked, this, [this] { done(plat::mrOk); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Address:", this), 0, 0);
    grid->addWidget(Address, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Mime-Type:", this), 1, 0);
    grid->addWidget(MimeType, 1, 1, 1, 2);
    grid->addWidget(new QLabel("File size:", this), 2, 0);
    auto* size = new QHBoxLayout;
    size->addWidget(Size);
    size->addWidget(new QLabel("Kb", this));
    size->addStretch();
    grid->addLayout(size, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Output, 1);
    bottom->addWidget(Close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Note);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TFilterTestForm::~TFilterTestForm() = default;

void TFilterTestForm::Evaluate() {
    if (!Site) return;
    try {
        // Must precede FilterAccepts. A half-typed address is no error here, only an
        // EExpressionError is turned into text; other exceptions leave the method.
        Site->CompileFilterExpression();
        const bool accepted = FilterAccepts(Site->Filters, plat::FromQString(Address->text()),
                                            plat::FromQString(MimeType->text()), Size->value());
        Output->setText(accepted ? "File would be downloaded" : "File would NOT be downloaded");
    } catch (const EExpressionError& e) {
        Output->setText(plat::ToQString(std::string("Error: ") + e.what()));
    }
}

int TFilterTestForm::Execute() {
    CentreOnScreen(*this);
    return exec();
}
