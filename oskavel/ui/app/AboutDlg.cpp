/*
 * Stacks an icon, the version, the legal line and three links above a default button that accepts
 * the dialog. The link targets come from the string table by id, while their visible texts are
 * fixed here.
 */
#include "oskavel/ui/app/AboutDlg.h"

#include "oskavel/engine/base/StringTable.h"
#include "oskavel/ui/app/OskavelApp.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The address is escaped because it goes inside a quoted attribute: "a&b" becomes "a&amp;b". The
// text is inserted as it is, so it must already be valid rich text.
QLabel* linkLabel(QWidget* parent, const char* name, const QString& text, unsigned target) {
    const QString address = QString::fromStdString(LoadResString(target)).toHtmlEscaped();
    // Passing both values to one arg() call fills the places in a single pass, so an address
    // containing "%20" or "%2" is not taken for a placeholder. Chained calls would break on that.
    auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(address, text), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    // Without this the label would only emit linkActivated, which nothing here is connected to.
    label->setOpenExternalLinks(true);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CAboutDlg");
    setWindowTitle("About Oskavel");
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName("209");
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    layout->addWidget(icon);
    auto* version = new QLabel(QString::fromStdString(COskavelApp::GetVersionText()), this);
    version->setObjectName("1030");
    layout->addWidget(version);
    auto* legal = new QLabel("Copyright (C) Corradine. All rights reserved.", this);
    legal->setObjectName("Legal");
    layout->addWidget(legal);
    layout->addWidget(linkLabel(this, "1021", "Oskavel Home Page", kStrHomePage));
    layout->addWidget(linkLabel(this, "1022", "Send Feedback", kStrFeedback));
    auto* credit = new QLabel("Docking bars by the Qt toolkit:", this);
    credit->setObjectName("Credit");
    layout->addWidget(credit);
    layout->addWidget(linkLabel(this, "1158", "www.qt.io", kStrKitPage));
    auto* ok = new QPushButton("&Continue", this);
    ok->setObjectName("IDOK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}
