/*
 * Builds the conditions-of-use dialog: a word-wrapped text from the string table above a single
 * button that accepts it.
 */
#include "oskavel/ui/app/DisclaimerDlg.h"

#include "oskavel/engine/base/StringTable.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDisclaimerDlg::CDisclaimerDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CDisclaimerDlg");
    setWindowTitle("Oskavel - Conditions of Use");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromStdString(LoadResString(kStrConditionsOfUse)), this);
    text->setObjectName("1042");
    text->setWordWrap(true);
    // A word-wrapped label can shrink to a narrow, tall column; the minimum keeps the text
    // readable when the layout sizes the window.
    text->setMinimumWidth(360);
    layout->addWidget(text);
    auto* ok = new QPushButton("I understand this warning, and will use Oskavel responsibly", this);
    ok->setObjectName("IDOK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}
