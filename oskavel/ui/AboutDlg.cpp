/*
 * Builds a fixed column of labels and links in the constructor, closed by one button; the dialog
 * parents every widget, so Qt deletes them with it.
 */
#include "oskavel/ui/AboutDlg.h"

#include "oskavel/ui/OskavelApp.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel* linkLabel(QWidget* parent, const char* name, const QString& text, const char* target) {
    // The two-argument arg() fills both places in one pass, so a percent sequence inside the
    // target is not taken for a placeholder. Both strings enter the markup unescaped and must
    // already be valid HTML.
    auto* label =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromUtf8(target), text), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    // Without this a click would only emit linkActivated, which nothing here connects to.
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
    // The size is an upper limit: the style's icon may come out smaller.
    icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
    layout->addWidget(icon);
    auto* version = new QLabel(QString::fromStdString(COskavelApp::GetVersionText()), this);
    version->setObjectName("1030");
    layout->addWidget(version);
    auto* legal = new QLabel("Copyright (C) Corradine. All rights reserved.", this);
    legal->setObjectName("Legal");
    layout->addWidget(legal);
    layout->addWidget(linkLabel(this, "1021", "Oskavel Home Page", kHomePageUrl));
    layout->addWidget(linkLabel(this, "1022", "Send Feedback", kFeedbackUrl));
    auto* credit = new QLabel("Docking bars by the Qt toolkit:", this);
    credit->setObjectName("Credit");
    layout->addWidget(credit);
    layout->addWidget(linkLabel(this, "1158", "www.qt.io", kKitPageUrl));
    auto* ok = new QPushButton("&Continue", this);
    ok->setObjectName("IDOK");
    // Enter presses this button.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}
