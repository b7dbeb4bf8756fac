#pragma once
// The details list: a title-tip report list whose rows carry their CLinkNode and that sorts
// by a clicked column. Clicking the sort column again goes ascending, descending, unsorted
// (the rows stay as they stand), ascending again; another column starts ascending.
//
// Thread rules: window thread only; the objects' fields are read as workers write them.
#include "oskavel/ui/controls/TitleTipListCtrl.h"

class CLinkNode;

class CSortListCtrl : public CTitleTipListCtrl {
    Q_OBJECT
  public:
    // The sort parameter: order 1 ascending, -1 descending, 0 unsorted; column + 1 (0: none).
    struct SortState {
        int order = 0;
        int column = 0;
    };

    explicit CSortListCtrl(QWidget* parent = nullptr);

    void OnColumnClick(int column);
    const SortState& GetSortState() const { return sort_; }
    // Sorts the rows by the current state.
    void SortRows();
    // < 0: object1 goes first; 0 when either object or the state is missing.
    static int CompareItems(const CLinkNode* object1, const CLinkNode* object2, const SortState* state);

    static CLinkNode* NodeOfItem(const QTreeWidgetItem* item);
    static void SetNodeOfItem(QTreeWidgetItem* item, CLinkNode* node);
    // The row whose item data is node, or null.
    QTreeWidgetItem* FindItem(const CLinkNode* node) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    SortState sort_;
};
