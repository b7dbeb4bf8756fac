#include "vantrel/ui/windows/LogForm.h"

#include "platform/core/Text.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/ui/common/FramePlacement.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TLogForm::TLogForm(TLog& log, QWidget* parent) : QWidget(parent), log_(log) {
    setObjectName("Log");
    setWindowTitle("Event Log");
    // A window of its own from the start: placed as a child, its client area went to the
    // screen's top and its title bar above it, out of reach.
    setWindowFlags(Qt::Window);
    resize(319, 283);
    // At the left edge, the frame's top at the top of the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        PlaceFrame(*this, QRect(screen->availableGeometry().topLeft(), frameGeometry().size()));

    lines_ = new QPlainTextEdit(this);
    lines_->setObjectName("Lines");
    lines_->setReadOnly(true);
    lines_->setLineWrapMode(QPlainTextEdit::NoWrap);
    lines_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lines_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The window shows recent lines; the file keeps them all.
    lines_->setMaximumBlockCount(10000);
    lines_->setPlainText("Lines");

    panel1_ = new QWidget(this);
    panel1_->setObjectName("Panel1");
    panel1_->setFixedHeight(41);
    button1_ = new QPushButton("Hide", panel1_);
    button1_->setObjectName("Button1");
    auto* panelLayout = new QHBoxLayout(panel1_);
    panelLayout->addWidget(button1_);
    panelLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lines_);
    layout->addWidget(panel1_);

    connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    log_.OnLine = [this](const std::string& line) {
        if (isVisible()) lines_->appendPlainText(plat::ToQString(line));
    };
}

TLogForm::~TLogForm() { log_.OnLine = nullptr; }

void TLogForm::Button1Click() { hide(); }
