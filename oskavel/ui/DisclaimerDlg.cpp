/*
 * Lays out a word-wrapped notice above a single default button that accepts the dialog; closing
 * the window any other way gives the rejected result.
 */
#include "oskavel/ui/DisclaimerDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const char* const kConditionsOfUseText =
    "IMPORTANT NOTE: \n\nPlease try to be thoughtful when using Oskavel. Every object it fetches costs the "
    "server's owner bandwidth: limit a crawl to the part of a site you need, keep the number of threads low, "
    "and ask the site's administrator before downloading a large site.";

CDisclaimerDlg::CDisclaimerDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CDisclaimerDlg");
    setWindowTitle("Oskavel - Conditions of Use");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QString::fromUtf8(kConditionsOfUseText), this);
    text->setObjectName("1042");
    text->setWordWrap(true);
    // The notice holds long sentences without line breaks. Wrapping needs a width to work against,
    // so this minimum keeps the label from shrinking into a tall, narrow column.
    text->setMinimumWidth(360);
    layout->addWidget(text);
    auto* ok = new QPushButton("I understand this warning, and will use Oskavel responsibly", this);
    ok->setObjectName("IDOK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}
