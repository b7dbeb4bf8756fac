/*
 * Moves a tree node to a new parent by a drag that the control runs itself. The mouse handlers
 * turn a press followed by enough movement into BeginDrag, feed further moves to DragMoveTo and
 * end with DropAt. A single timer, restarted by moves, serves both edge scrolling and hover
 * expansion, working from the last mouse position. A permitted drop changes the node tree first,
 * then refills the control and emits NodeMoved.
 */
#include "oskavel/ui/controls/DragTreeCtrl.h"

#include "oskavel/engine/base/TreeNode.h"
#include "oskavel/ui/controls/NodeTreeModel.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

CDragTreeCtrl::CDragTreeCtrl(QWidget* parent) : CNodeTreeCtrl(parent) {
    // The drag is the control's own (mouse capture and drop highlight), not the view's.
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    connect(&timer_, &QTimer::timeout, this, &CDragTreeCtrl::OnTimer);
}

CDragTreeCtrl::~CDragTreeCtrl() { delete dragImage_; }

bool CDragTreeCtrl::IsDropAllowed(const QModelIndex& target, const QModelIndex& dragged) const {
    // Both indexes must be valid before GetNode is called, because it answers an invalid index
    // with the selected item's node.
    if (!target.isValid() || !dragged.isValid() || target == dragged) return false;
    if (!dragged.parent().isValid()) return false;  // the top item
    CTreeNode* draggedNode = GetNode(dragged);
    CTreeNode* targetNode = GetNode(target);
    return draggedNode && targetNode && !draggedNode->Contains(targetNode);
}

bool CDragTreeCtrl::BeginDrag(const QModelIndex& item, const QPoint& pos) {
    // Each refusal comes before any state changes, so the caller can carry on with ordinary mouse
    // handling.
    if (dragOff_ || dragging_ || !item.isValid()) return false;
    const QRect rect = visualRect(item);
    const QPixmap image = viewport()->grab(rect);
    if (image.isNull()) return false;
    dragImage_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    // The image lies under the pointer and must not receive the mouse events meant for the tree.
    dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dragImage_->setPixmap(image);
    dragImage_->resize(image.size());
    // The image keeps its offset from the mouse pointer.
    imageOffset_ = rect.topLeft() - pos;
    dragImage_->move(viewport()->mapToGlobal(pos + imageOffset_));
    dragImage_->show();
    // The capture keeps moves and the release coming when the pointer leaves the viewport; endDrag
    // gives it back.
    viewport()->grabMouse();
    dragging_ = 1;
    dragged_ = item;
    lastPos_ = pos;
    return true;
}

bool CDragTreeCtrl::inEdgeZone(const QPoint& pos, int* direction) const {
    const int height = viewport()->height();
    int d = 0;
    // With a height of 200 and a margin of 10, y up to 9 scrolls up and y from 190 scrolls down.
    // Positions beyond the viewport count too, since the mouse is captured.
    if (pos.y() < edgeMargin)
        d = -1;
    else if (pos.y() >= height - edgeMargin)
        d = 1;
    if (direction) *direction = d;
    return d != 0;
}

bool CDragTreeCtrl::isCollapsedParent(const QModelIndex& item) const {
    return item.isValid() && !isExpanded(item) && model()->hasChildren(item);
}

void CDragTreeCtrl::setDropHighlight(const QModelIndex& item) {
    if (dropHighlight_ == item) return;
    if (dragImage_) dragImage_->hide();
    const QModelIndex old = dropHighlight_;
    dropHighlight_ = item;
    if (old.isValid()) viewport()->update(visualRect(old));
    if (item.isValid()) viewport()->update(visualRect(item));
    if (dragImage_) dragImage_->show();
}

void CDragTreeCtrl::DragMoveTo(const QPoint& pos) {
    if (!dragging_) return;
    // Every move cancels the pending step, so the hover period is counted from the moment the
    // mouse comes to rest.
    timer_.stop();
    lastPos_ = pos;
    if (dragImage_) dragImage_->move(viewport()->mapToGlobal(pos + imageOffset_));
    const QModelIndex target = indexAt(pos);
    setDropHighlight(target);
    if (IsDropAllowed(target, dragged_))
        viewport()->unsetCursor();
    else
        viewport()->setCursor(Qt::ForbiddenCursor);
    if (inEdgeZone(pos, nullptr) || isCollapsedParent(target)) timer_.start(hoverPeriod);
}

void CDragTreeCtrl::OnTimer() {
    // The first timeout came after the hover period; later ones follow at the shorter scroll
    // period until the timer is stopped below.
    timer_.start(scrollPeriod);
    const QPoint pos = lastPos_;
    int direction = 0;
    if (inEdgeZone(pos, &direction)) {
        // The item in the top corner shows whether the scroll step had any effect. At the end of
        // the scroll range it stays the same, and the code goes on to stop the timer and try the
        // hover expansion.
        const QModelIndex firstBefore = indexAt(QPoint(1, 1));
        if (dragImage_) dragImage_->hide();
        verticalScrollBar()->triggerAction(direction < 0 ? QAbstractSlider::SliderSingleStepSub
                                                         : QAbstractSlider::SliderSingleStepAdd);
        if (dragImage_) dragImage_->show();
        if (indexAt(QPoint(1, 1)) != firstBefore) {
            // The mouse has not moved, but another row now lies under it.
            setDropHighlight(indexAt(pos));
            return;
        }
    }
    timer_.stop();
    const QModelIndex target = indexAt(pos);
    if (isCollapsedParent(target)) {
        if (dragImage_) dragImage_->hide();
        expand(target);
        if (dragImage_) dragImage_->show();
    }
}

void CDragTreeCtrl::endDrag() {
    timer_.stop();
    viewport()->releaseMouse();
    viewport()->unsetCursor();
    // Cleared while the highlight is removed, so drawRow no longer paints any row as the drop
    // target.
    dragging_ = 0;
    setDropHighlight(QModelIndex());
    delete dragImage_;
    dragImage_ = nullptr;
}

void CDragTreeCtrl::DropAt(const QPoint& pos) {
    if (!dragging_) return;
    const QModelIndex dragged = dragged_;
    endDrag();
    const QModelIndex target = indexAt(pos);
    // endDrag leaves dragged_ set, so it is cleared here, also for a drop that is refused.
    dragged_ = QModelIndex();
    if (!IsDropAllowed(target, dragged)) return;
    // The nodes are fetched before the move because Fill resets the model and the indexes become
    // invalid; the node pointers are still usable for the signal.
    CTreeNode* node = GetNode(dragged);
    CTreeNode* newParent = GetNode(target);
    setUpdatesEnabled(false);
    const bool moved = node->MoveTo(newParent);
    if (moved) Fill(nullptr);
    setUpdatesEnabled(true);
    if (moved) emit NodeMoved(node);
}

void CDragTreeCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = indexAt(event->position().toPoint());
        pressPos_ = event->position().toPoint();
    }
    CNodeTreeCtrl::mousePressEvent(event);
}

void CDragTreeCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (dragging_) {
        DragMoveTo(pos);
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && pressed_.isValid() && !dragOff_ &&
        (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        // Starts from the press position, so the image offset matches the point that was grabbed;
        // DragMoveTo then catches up with the current position.
        if (BeginDrag(pressed_, pressPos_)) {
            DragMoveTo(pos);
            return;
        }
    }
    CNodeTreeCtrl::mouseMoveEvent(event);
}

void CDragTreeCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // The release that ends a drag is not passed to the base class. Releasing another button does
    // not end the drag.
    if (dragging_ && event->button() == Qt::LeftButton) {
        DropAt(event->position().toPoint());
        pressed_ = QModelIndex();
        return;
    }
    pressed_ = QModelIndex();
    CNodeTreeCtrl::mouseReleaseEvent(event);
}

void CDragTreeCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (dragging_ && index == dropHighlight_) {
        // Only the painting looks selected; the tree's real selection does not change.
        QStyleOptionViewItem highlighted = option;
        highlighted.state |= QStyle::State_Selected;
        CNodeTreeCtrl::drawRow(painter, highlighted, index);
        return;
    }
    CNodeTreeCtrl::drawRow(painter, option, index);
}
