#include "vantrel/ui/windows/DownloadForm.h"

#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/ui/common/FormHelpers.h"

#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

namespace {

// Client area as designed; collapsing keeps the left part and the buttons.
constexpr int kClientWidth = 470, kClientHeight = 309;
constexpr int kButtonWidth = 75, kButtonHeight = 25, kEdge = 4;
const char* const kDetailsMore = "&Details >>";
const char* const kDetailsLess = "<< &Details";

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w) {
    auto* label = PlainLabel(new QLabel(text, parent));
    label->setObjectName(name);
    label->setGeometry(x, y, w, 16);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int y) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(kClientWidth - kButtonWidth - kEdge, y, kButtonWidth, kButtonHeight);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TDownloadForm::TDownloadForm()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName("Download");
    setWindowTitle("Vantrel");
    setFixedSize(kClientWidth, kClientHeight);
    // The grid's column widths are fixed; a small font keeps "Stripping" and "100%" in them.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    message_ = MakeLabel(this, "Message", "Message", 8, 8, 170);
    message_->setFixedHeight(30);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MakeLabel(this, "Label1", "Bytes received:", 8, 44, 90);
    rcvd_ = MakeLabel(this, "Rcvd", "0", 100, 44, 78);
    MakeLabel(this, "Label2", "Speed:", 8, 62, 90);
    kbps_ = MakeLabel(this, "kbps", "", 100, 62, 78);
    MakeLabel(this, "Label3", "Files:", 8, 80, 90);
    fileCount_ = MakeLabel(this, "FileCount", "", 100, 80, 78);
    MakeLabel(this, "Label4", "To-Do:", 8, 98, 90);
    filesToDo_ = MakeLabel(this, "FilesToDo", "", 100, 98, 78);

    cancel_ = MakeButton(this, "Cancel", "&Pause", 8);
    cancel_->setDefault(true);
    details_ = MakeButton(this, "Details", kDetailsMore, 48);
    help_ = MakeButton(this, "Help", "&Help", 89);

    states_ = new QTableWidget(0, 4, this);
    states_->setObjectName("States");
    states_->setGeometry(8, 124, kClientWidth - 8 - kEdge, kClientHeight - 124 - kEdge);
    states_->setHorizontalHeaderLabels({"Attempt", "State", "%", "Address"});
    const int widths[] = {47, 49, 29, 323};
    for (int c = 0; c < 4; ++c) states_->setColumnWidth(c, widths[c]);
    states_->verticalHeader()->hide();
    states_->verticalHeader()->setDefaultSectionSize(18);
    states_->horizontalHeader()->setStretchLastSection(false);
    states_->horizontalHeader()->setSectionsClickable(false);
    states_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    states_->setSelectionMode(QAbstractItemView::NoSelection);
    states_->setFocusPolicy(Qt::NoFocus);
    states_->setTextElideMode(Qt::ElideNone);
    states_->setWordWrap(false);
    QFont gridFont = small;
    gridFont.setPointSize(7);
    states_->setFont(gridFont);
    states_->horizontalHeader()->setFont(gridFont);

    // Below the visible area: the run log is kept in the window without taking room.
    info_ = new QPlainTextEdit(this);
    info_->setObjectName("Info");
    info_->setReadOnly(true);
    info_->setFocusPolicy(Qt::NoFocus);  // out of sight, so out of the tab order too
    info_->setGeometry(8, kClientHeight + 12, kClientWidth - 16, 80);

    connect(cancel_, &QPushButton::clicked, this, [this] { CancelClick(); });
    connect(details_, &QPushButton::clicked, this, [this] { DetailsClick(true); });
    connect(help_, &QPushButton::clicked, this, [this] { HelpClick(); });

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    download_ = std::make_unique<TDownload>(this);
}

TDownloadForm::~TDownloadForm() {
    // The engine goes first; nothing it does on its way out may reach the widgets.
    download_->SetView(nullptr);
    download_.reset();
}

void TDownloadForm::setClientSize(int width, int height) {
    setFixedSize(width, height);
    placeButtons();
}

void TDownloadForm::placeButtons() {
    for (QPushButton* b : {cancel_, details_, help_}) b->move(width() - b->width() - kEdge, b->y());
}

void TDownloadForm::DetailsClick(bool fromButton) {
    if (fromButton && details_->text() == kDetailsMore) {
        const QRect grid = states_->geometry();
        setClientSize(grid.x() + grid.width() + kEdge, grid.y() + grid.height() + kEdge);
        details_->setText(kDetailsLess);
    } else {
        setClientSize(download_->CollapsedWidth, help_->y() + help_->height() + kEdge);
        details_->setText(kDetailsMore);
    }
}

void TDownloadForm::CancelClick() {
    // The pause pumps messages; a press or a close box that arrives meanwhile must not
    // pause a second time (the window closes when the first one is done).
    if (pausing_) return;
    pausing_ = true;
    download_->CancelClick();
    pausing_ = false;
}

void TDownloadForm::HelpClick() { plat::ShowHelp(HelpContext); }

bool TDownloadForm::ShowWindow() {
    pendingStart_ = true;
    show();
    // Already visible (no show event): start the run all the same.
    if (pendingStart_) beginRun();
    return true;
}

void TDownloadForm::beginRun() {
    pendingStart_ = false;
    begun_ = true;
    raise();
    activateWindow();
    DetailsClick(false);
    download_->FormShow();
}

void TDownloadForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the show that StartSite asks for starts the run; a restore from the task bar
    // shows the window again without starting anything.
    if (pendingStart_) beginRun();
}

void TDownloadForm::closeEvent(QCloseEvent* event) {
    // A window whose run never started has nothing to pause, and one that is pausing
    // already (its button, or an earlier close) does not pause again.
    if (begun_ && !pausing_) {
        pausing_ = true;
        download_->FormClose();
        pausing_ = false;
    }
    event->accept();
}

void TDownloadForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A plain window has no default button of its own: Enter presses the focused
        // button, else Cancel.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused ? focused : cancel_;
        if (target->isEnabled()) target->click();
        return;
    }
    case Qt::Key_F1: HelpClick(); return;
    default: QWidget::keyPressEvent(event);
    }
}

void TDownloadForm::SetCaption(const std::string& text) { setWindowTitle(plat::ToQString(text)); }

void TDownloadForm::SetMessage(const std::string& text) { message_->setText(plat::ToQString(text)); }

void TDownloadForm::AddInfoLine(const std::string& line) { info_->appendPlainText(plat::ToQString(line)); }

void TDownloadForm::SetCounts(int files, int toDo) {
    fileCount_->setText(QString::number(files));
    filesToDo_->setText(QString::number(toDo));
}

void TDownloadForm::SetBytesText(const std::string& text) { rcvd_->setText(plat::ToQString(text)); }

void TDownloadForm::SetSpeedText(const std::string& text) { kbps_->setText(plat::ToQString(text)); }

void TDownloadForm::SetWorkerCount(int rows) { states_->setRowCount(rows < 0 ? 0 : rows); }

void TDownloadForm::SetWorkerRow(int row, const TWorkerRow& cells) {
    if (row < 0 || row >= states_->rowCount()) return;
    const std::string* texts[] = {&cells.Attempt, &cells.State, &cells.Percent, &cells.Address};
    for (int c = 0; c < 4; ++c) {
        QTableWidgetItem* item = states_->item(row, c);
        if (!item) {
            item = new QTableWidgetItem;
            states_->setItem(row, c, item);
        }
        item->setText(plat::ToQString(*texts[c]));
    }
}

void TDownloadForm::SetButton(const std::string& caption, bool enabled) {
    cancel_->setText(plat::ToQString(caption));
    cancel_->setEnabled(enabled);
}

void TDownloadForm::CloseWindow() { close(); }
