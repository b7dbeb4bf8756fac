#pragma once
// A node tree control whose nodes can be moved to another parent by dragging them with the
// left mouse button. While dragging, the list scrolls one line per scroll period when the
// mouse is within the edge margin of the top or bottom (after a first pause of the hover
// period), and a collapsed item with children that the mouse rests on for the hover period
// is expanded. A node is never dropped onto itself, into its own subtree, and the top item
// is never dragged.
//
// Thread rules: window thread only.
#include "oskavel/ui/controls/NodeTreeCtrl.h"

#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QTimer>

class QLabel;

class CDragTreeCtrl : public CNodeTreeCtrl {
    Q_OBJECT
  public:
    explicit CDragTreeCtrl(QWidget* parent = nullptr);
    ~CDragTreeCtrl() override;

    // Not 0: dragging is not started (the link tree sets it).
    void SetDragOff(int off) { dragOff_ = off; }
    int GetDragOff() const { return dragOff_; }
    bool IsDragging() const { return dragging_ != 0; }
    QModelIndex GetDraggedItem() const { return dragged_; }
    QModelIndex GetDropHighlight() const { return dropHighlight_; }
    // Whether dragged may be dropped onto target.
    bool IsDropAllowed(const QModelIndex& target, const QModelIndex& dragged) const;

    // The drag steps, also driven by the mouse events (positions in viewport coordinates).
    bool BeginDrag(const QModelIndex& item, const QPoint& pos);
    void DragMoveTo(const QPoint& pos);
    void DropAt(const QPoint& pos);
    // Timer 1: a scroll step or the hover expansion.
    void OnTimer();
    QTimer& GetTimer() { return timer_; }

    int edgeMargin = 10;     // pixels
    int scrollPeriod = 200;  // ms between scroll steps
    int hoverPeriod = 500;   // ms before the first step and before a hover expansion

  signals:
    // A node was moved by a drop and the control refilled.
    void NodeMoved(CTreeNode* node);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

  private:
    void setDropHighlight(const QModelIndex& item);
    bool inEdgeZone(const QPoint& pos, int* direction) const;
    bool isCollapsedParent(const QModelIndex& item) const;
    void endDrag();

    int dragOff_ = 0;
    int dragging_ = 0;
    QLabel* dragImage_ = nullptr;  // owned during the drag
    QPoint imageOffset_;
    QPersistentModelIndex dragged_;
    QPersistentModelIndex dropHighlight_;
    QPersistentModelIndex pressed_;
    QPoint pressPos_;
    QPoint lastPos_;
    QTimer timer_;
};
