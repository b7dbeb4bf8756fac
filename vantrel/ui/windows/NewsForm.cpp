/*
 * Shows a list of pages in a modal dialog, one at a time, in a browser made for that run. ShowNews
 * creates the browser, copies the list, shows page 0 and blocks in exec; meanwhile the buttons
 * move through ShowPage, which alone changes the current index. Afterwards the check box goes to
 * the settings and the browser is destroyed.
 */
#include "vantrel/ui/windows/NewsForm.h"

#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/common/FormHelpers.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TNews::TNews(QWidget* parent) : QDialog(parent) {
    setObjectName("News");
    setWindowTitle("Vantrel News");
    SetDialogBorder(*this);
    BrowsePanel = named(new QWidget(this), "BrowsePanel");
    BrowsePanel->setMinimumSize(480, 320);
    new QVBoxLayout(BrowsePanel);
    BrowsePanel->layout()->setContentsMargins(0, 0, 0, 0);
    Prev = named(new QPushButton("&Prev", this), "Prev");
    Next = named(new QPushButton("&Next", this), "Next");
    Close = named(new QPushButton("Close", this), "Close");
    ShowNewsBox = named(new QCheckBox("Show news", this), "ShowNews");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BrowsePanel, 1);
    auto* bar = new QHBoxLayout;
    bar->addWidget(ShowNewsBox);
    bar->addStretch();
    for (QPushButton* b : {Prev, Next, Close}) bar->addWidget(b);
    layout->addLayout(bar);
    connect(Prev, &QPushButton::clicked, this, [this] { PrevClick(); });
    connect(Next, &QPushButton::clicked, this, [this] { NextClick(); });
    // Close and Escape both end with OK.
    connect(Close, &QPushButton::clicked, this, [this] { accept(); });
}

TNews::~TNews() = default;

void TNews::ShowNews(const std::vector<std::string>& files) {
    if (isActiveWindow() || isVisible() || files.empty()) return;
    // Must exist before ShowPage, which returns at once without a browser.
    browser_ = std::make_unique<TBrowser>(BrowsePanel, NewerView, OlderView);
    files_ = files;
    ShowNewsBox->setChecked(true);
    ShowPage(0);
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
    // Stored however the dialog was closed; the box was ticked above, so leaving it alone stores
    // true.
    Settings::ShowNews = ShowNewsBox->isChecked();
    browser_.reset();
}

void TNews::ShowPage(int index) {
    // This range check lets PrevClick and NextClick pass current_ - 1 or + 1 unchecked.
    if (index < 0 || index >= static_cast<int>(files_.size()) || !browser_) return;
    browser_->Navigate(files_[static_cast<size_t>(index)]);
    current_ = index;
    // With three files, index 0 disables Prev and index 2 disables Next; a single file disables
    // both.
    Prev->setEnabled(index > 0);
    Next->setEnabled(index < static_cast<int>(files_.size()) - 1);
}

void TNews::keyPressEvent(QKeyEvent* event) {
    // QDialog would end with a rejection on a plain Escape, so the key is taken before it gets
    // there.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TNews::PrevClick() { ShowPage(current_ - 1); }

void TNews::NextClick() { ShowPage(current_ + 1); }
