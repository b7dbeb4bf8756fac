/*
 * Shows the full text of a cut-off list cell in a small window laid exactly over that cell. Mouse
 * moves in the list's viewport lead to TrackTip, which finds the cell and the start of its text;
 * the tip's Show then decides whether the text is too long. Once visible, the tip covers the cell
 * and receives the mouse itself, so it hides when the pointer leaves the cell, hands the position
 * back to the list and passes presses on to the row beneath.
 */
#include "oskavel/ui/TitleTipListCtrl.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>

CTitleTipWnd::CTitleTipWnd(CTitleTipListCtrl* list)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), list_(list) {
    setObjectName("ZTitleTip");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
}

// Does nothing while a tip is visible, so moving on to another cell needs Hide first. Without an
// active window of this application no tip appears either.
void CTitleTipWnd::Show(const QRect& cell, const QString& text, int offset) {
    if (isVisible() || !QApplication::activeWindow()) return;
    // The cell's area in the tip's own coordinates, whose origin lies at the text and not at the
    // cell's edge: a cell 100 wide with offset 5 covers x from -6 to 95.
    hover_ = QRect(QPoint(-offset - 1, -1), QPoint(cell.width() - offset, cell.height() + 1));
    const QFontMetrics metrics(list_->font());
    const int w = metrics.horizontalAdvance(text);
    // For a cell from 0 to 99 and offset 5, x is 4: a text up to 87 pixels wide counts as fitting,
    // and one of 88 gets the tip.
    const int x = cell.left() + offset - 1;
    // Only a text that does not fit into the cell gets a tip.
    if (cell.right() - offset >= x + w + 3) return;
    text_ = text;
    setFont(list_->font());
    const QPoint origin = list_->viewport()->mapToGlobal(QPoint(x, cell.top() + 1));
    setGeometry(QRect(origin, QSize(w + 3, cell.height() - 1)));
    show();
}

void CTitleTipWnd::Hide() {
    if (isVisible()) hide();
}

void CTitleTipWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(list_->font());
    painter.drawText(QRect(0, 1, width(), height()), Qt::AlignLeft | Qt::AlignTop, text_);
}

void CTitleTipWnd::mouseMoveEvent(QMouseEvent* event) {
    if (hover_.contains(event->position().toPoint())) return;
    // Hiding comes first because Show refuses while the tip is visible.
    Hide();
    const QPoint inList = list_->viewport()->mapFromGlobal(event->globalPosition().toPoint());
    list_->TrackTip(inList);
}

void CTitleTipWnd::leaveEvent(QEvent*) { Hide(); }

void CTitleTipWnd::mousePressEvent(QMouseEvent* event) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The tip takes the first press and then hides, so it times pairs itself: left presses 150 ms
    // apart make a double click, 151 ms apart do not.
    const bool doubleClick = event->button() == Qt::LeftButton && now - lastPress_ < 151;
    if (event->button() == Qt::LeftButton) lastPress_ = now;
    Hide();
    // The press belongs to the row under the tip.
    QWidget* target = list_->viewport();
    const QPointF global = event->globalPosition();
    const QPointF local = target->mapFromGlobal(global);
    QMouseEvent press(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, local, global,
                      event->button(), event->buttons(), event->modifiers());
    // sendEvent delivers before it returns, so an event on the stack is enough.
    QApplication::sendEvent(target, &press);
}

CTitleTipListCtrl::CTitleTipListCtrl(QWidget* parent) : QTreeWidget(parent), tip_(new CTitleTipWnd(this)) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setMouseTracking(true);
    setAllColumnsShowFocus(true);
}

// The tip is a top-level window without a parent, so Qt's parent ownership does not free it.
CTitleTipListCtrl::~CTitleTipListCtrl() { delete tip_; }

// Returns the row, or -1 outside the cells, in which case cell and column are left unset.
int CTitleTipListCtrl::CellFromPoint(const QPoint& point, QRect* cell, int* column) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return -1;
    QRect rect = visualRect(index);
    const QRect client = viewport()->rect();
    if (point.x() > client.right()) return -1;
    // Cutting the cell at the viewport's edge makes a text count as too long when the window, and
    // not the column, hides its end.
    if (rect.right() > client.right()) rect.setRight(client.right());
    if (cell) *cell = rect;
    if (column) *column = index.column();
    return index.row();
}

void CTitleTipListCtrl::TrackTip(const QPoint& point) {
    QRect cell;
    int column = 0;
    const int row = CellFromPoint(point, &cell, &column);
    if (row < 0) return;
    int offset = 6;
    if (column == 0) {
        // The label starts after the icon.
        const QModelIndex index = model()->index(row, 0);
        const bool hasIcon = !index.data(Qt::DecorationRole).isNull();
        // With an icon 16 wide the offset is 16 + 4 + 3 = 23, without one 3; the other columns use
        // 6. Show receives one less.
        offset = (hasIcon ? iconSize().width() + 4 : 0) + 3;
    }
    cell.setTop(cell.top() - 1);
    tip_->Show(cell, model()->index(row, column).data().toString(), offset - 1);
}

bool CTitleTipListCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        // Moves with a button or modifier key held raise no tip, so dragging is not disturbed.
        if (move->buttons() == Qt::NoButton && move->modifiers() == Qt::NoModifier)
            TrackTip(move->position().toPoint());
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::Wheel) {
        // A tip opening under the pointer makes the viewport report a leave; hiding it then would
        // make it flicker.
        if (!tip_->underMouse()) tip_->Hide();
    }
    return QTreeWidget::viewportEvent(event);
}
