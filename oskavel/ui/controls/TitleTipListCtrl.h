#pragma once
// A report list that shows the full text of a clipped cell in a tip window over the cell
// while the mouse rests on it. A click on the tip goes to the list underneath.
//
// Thread rules: window thread only.
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

class CTitleTipListCtrl;

class CTitleTipWnd : public QWidget {
    Q_OBJECT
  public:
    // Makes the tip window of list (once).
    static bool Create(CTitleTipListCtrl* list);
    // Shows text over cell (viewport coordinates of the list) when it does not fit there,
    // starting offset pixels into the cell. Nothing while the tip is shown or no window of
    // the program is active.
    void Show(const QRect& cell, const QString& text, int offset);
    void Hide();
    // The rectangle (in the tip's own coordinates) the mouse may move in without hiding it.
    QRect GetHoverRect() const { return hover_; }
    QString GetText() const { return text_; }
    // Whether the pointer is in the hover rectangle of the shown tip.
    bool PointerInHoverRect() const;
    bool HoverContains(const QPoint& global) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    explicit CTitleTipWnd(CTitleTipListCtrl* list);

    CTitleTipListCtrl* list_;
    QRect hover_;
    QString text_;
    qint64 lastPress_ = 0;  // ms of the last left press on the tip
};

class CTitleTipListCtrl : public QTreeWidget {
    Q_OBJECT
  public:
    explicit CTitleTipListCtrl(QWidget* parent = nullptr);
    ~CTitleTipListCtrl() override;

    // The row under point (viewport coordinates), with the cell's rectangle (its right edge
    // clipped to the viewport) and column; -1 when no cell holds the point.
    int CellFromPoint(const QPoint& point, QRect* cell, int* column) const;
    CTitleTipWnd* GetTitleTip() const { return tip_; }
    // What a mouse move over the list does (viewport coordinates).
    void TrackTip(const QPoint& point);

  protected:
    bool viewportEvent(QEvent* event) override;

  private:
    friend class CTitleTipWnd;
    CTitleTipWnd* tip_ = nullptr;
};
