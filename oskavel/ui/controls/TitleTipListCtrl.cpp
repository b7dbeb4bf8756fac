#include "oskavel/ui/controls/TitleTipListCtrl.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

CTitleTipWnd::CTitleTipWnd(CTitleTipListCtrl* list)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), list_(list) {
    setObjectName("ZTitleTip");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    // The program losing the focus takes the tip away.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (!focus) Hide();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) Hide();
    });
}

bool CTitleTipWnd::Create(CTitleTipListCtrl* list) {
    if (list->GetTitleTip()) return true;
    list->tip_ = new CTitleTipWnd(list);
    return true;
}

bool CTitleTipWnd::PointerInHoverRect() const { return HoverContains(QCursor::pos()); }

bool CTitleTipWnd::HoverContains(const QPoint& global) const {
    return isVisible() && hover_.contains(mapFromGlobal(global));
}

void CTitleTipWnd::Show(const QRect& cell, const QString& text, int offset) {
    if (isVisible() || !QApplication::activeWindow()) return;
    hover_ = QRect(QPoint(-offset - 1, -1), QPoint(cell.width() - offset, cell.height() + 1));
    const QFontMetrics metrics(list_->font());
    const int w = metrics.horizontalAdvance(text);
    const int x = cell.left() + offset - 1;
    // Only a text that does not fit into the cell gets a tip.
    if (cell.right() - offset >= x + w + 3) return;
    text_ = text;
    setFont(list_->font());
    const QPoint origin = list_->viewport()->mapToGlobal(QPoint(x, cell.top() + 1));
    setGeometry(QRect(origin, QSize(w + 3, cell.height() - 1)));
    show();
    // A key goes on to the list, but the tip goes first.
    qApp->installEventFilter(this);
}

void CTitleTipWnd::Hide() {
    qApp->removeEventFilter(this);
    if (isVisible()) hide();
}

bool CTitleTipWnd::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) Hide();
    return false;
}

void CTitleTipWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(list_->font());
    painter.drawText(QRect(0, 1, width(), height()), Qt::AlignLeft | Qt::AlignTop, text_);
}

void CTitleTipWnd::mouseMoveEvent(QMouseEvent* event) {
    if (hover_.contains(event->position().toPoint())) return;
    Hide();
    const QPoint inList = list_->viewport()->mapFromGlobal(event->globalPosition().toPoint());
    list_->TrackTip(inList);
}

void CTitleTipWnd::leaveEvent(QEvent*) {
    // The pointer going back to the list under the tip keeps it; the next move decides.
    if (!PointerInHoverRect()) Hide();
}

void CTitleTipWnd::mousePressEvent(QMouseEvent* event) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool doubleClick = event->button() == Qt::LeftButton && now - lastPress_ < 151;
    if (event->button() == Qt::LeftButton) lastPress_ = now;
    Hide();
    // The press belongs to the row under the tip.
    QWidget* target = list_->viewport();
    const QPointF global = event->globalPosition();
    const QPointF local = target->mapFromGlobal(global);
    QMouseEvent press(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, local, global,
                      event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(target, &press);
}

CTitleTipListCtrl::CTitleTipListCtrl(QWidget* parent) : QTreeWidget(parent) {
    CTitleTipWnd::Create(this);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setMouseTracking(true);
    setAllColumnsShowFocus(true);
}

CTitleTipListCtrl::~CTitleTipListCtrl() { delete tip_; }

int CTitleTipListCtrl::CellFromPoint(const QPoint& point, QRect* cell, int* column) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return -1;
    QRect rect = visualRect(index);
    const QRect client = viewport()->rect();
    if (point.x() > client.right()) return -1;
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
        offset = (hasIcon ? iconSize().width() + 4 : 0) + 3;
    }
    cell.setTop(cell.top() - 1);
    tip_->Show(cell, model()->index(row, column).data().toString(), offset - 1);
}

bool CTitleTipListCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        // The pointer reached the list past the tip's cell: the tip goes, as a move over the
        // tip itself outside that cell takes it away.
        if (tip_->isVisible() && !tip_->HoverContains(move->globalPosition().toPoint())) tip_->Hide();
        if (move->buttons() == Qt::NoButton && move->modifiers() == Qt::NoModifier)
            TrackTip(move->position().toPoint());
    } else if (event->type() == QEvent::Leave) {
        // The tip appearing under the pointer is what makes the list see it leave: the tip
        // stays while the pointer is over the cell it covers.
        if (!tip_->PointerInHoverRect()) tip_->Hide();
    } else if (event->type() == QEvent::Wheel) {
        tip_->Hide();
    }
    return QTreeWidget::viewportEvent(event);
}
