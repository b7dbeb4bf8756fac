#pragma once
// A layout that places its items left to right and starts a new row where the next one
// does not fit, so a row of buttons stays readable in a narrow window (its height follows
// the width).
#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
  public:
    explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 2);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

  private:
    // Lays the items out in rect (only measuring unless apply); the height used.
    int place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
};
