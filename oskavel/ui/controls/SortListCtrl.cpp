/*
 * Sorts the rows of the details list by the values of the CLinkNode each row carries. A header
 * click moves sort_ to its next state and calls SortRows, which takes the rows out, orders them
 * with CompareItems and puts them back. Rows are not re-sorted when a node's values change later.
 */
#include "oskavel/ui/controls/SortListCtrl.h"

#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/ui/controls/WindowHelpers.h"

#include <QHeaderView>

#include <strings.h>
#include <algorithm>
#include <vector>

namespace {

// strcasecmp may return any magnitude; cutting it to -1, 0 or 1 keeps the product with order in
// that range.
int sign(int v) { return (v > 0) - (v < 0); }

template <typename T>
int compareValues(T a, T b) {
    return a > b ? 1 : a < b ? -1 : 0;
}

// Bytes read per hundred of the length; an unknown length counts as 0%. 64-bit all the way,
// so large objects do not overflow.
std::uint64_t percentRead(const CLinkNode* node) {
    // read is capped at length, so the result stays within 0 to 100. For 250 of 300 bytes the
    // first term is 0 and the second 25000 / 300 = 83; a complete read gives 100 from the first
    // term alone.
    const std::uint64_t length = node->GetLength();
    if (length == 0) return 0;
    const std::uint64_t read = std::min(node->GetBytesRead(), length);
    return read / length * 100 + (read % length) * 100 / length;
}

}  // namespace

CSortListCtrl::CSortListCtrl(QWidget* parent) : CTitleTipListCtrl(parent) {
    setSortingEnabled(false);  // our own sort, by the objects' values rather than the texts shown
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CSortListCtrl::OnColumnClick);
}

CLinkNode* CSortListCtrl::NodeOfItem(const QTreeWidgetItem* item) {
    return item ? static_cast<CLinkNode*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void CSortListCtrl::SetNodeOfItem(QTreeWidgetItem* item, CLinkNode* node) {
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(node)));
}

QTreeWidgetItem* CSortListCtrl::FindItem(const CLinkNode* node) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (NodeOfItem(topLevelItem(i)) == node) return topLevelItem(i);
    return nullptr;
}

void CSortListCtrl::OnColumnClick(int column) {
    // sort_.column is one above the header's column, so the initial 0 matches no column and a
    // first click sorts ascending. Further clicks on it take order through -1, 0 and 1.
    if (sort_.column == column + 1) {
        sort_.order = sort_.order == 1 ? -1 : sort_.order == -1 ? 0 : 1;
    } else {
        sort_.order = 1;
    }
    sort_.column = column + 1;
    SortRows();
}

void CSortListCtrl::SortRows() {
    std::vector<QTreeWidgetItem*> items;
    const QTreeWidgetItem* current = currentItem();
    while (topLevelItemCount() > 0) items.push_back(takeTopLevelItem(0));
    const SortState state = sort_;
    // With order 0 every comparison gives 0, and the stable sort then leaves the rows as they
    // stand. It also keeps equal rows in their previous order.
    std::stable_sort(items.begin(), items.end(),
                     [&state](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
                         return CompareItems(NodeOfItem(a), NodeOfItem(b), &state) < 0;
                     });
    for (QTreeWidgetItem* item : items) addTopLevelItem(item);
    // Taking the rows out moves the current item, so it is set again; the pointer still holds
    // because takeTopLevelItem does not delete.
    if (current) setCurrentItem(const_cast<QTreeWidgetItem*>(current));
}

int CSortListCtrl::CompareItems(const CLinkNode* object1, const CLinkNode* object2, const SortState* state) {
    if (!object1 || !object2 || !state) return 0;
    const int order = state->order;
    switch (state->column - 1) {
    case 0: return sign(strcasecmp(object1->GetUrl().c_str(), object2->GetUrl().c_str())) * order;
    case 1: return compareValues(object1->GetLength(), object2->GetLength()) * order;
    case 2: return sign(strcasecmp(object1->GetMimeType().c_str(), object2->GetMimeType().c_str())) * order;
    case 3: {
        const int status1 = object1->GetStatus();
        const int status2 = object2->GetStatus();
        // Two objects being read have equal status, so their progress decides: 40% goes before 75%
        // when ascending.
        if (status1 == kStatusReading && status2 == kStatusReading)
            return compareValues(percentRead(object1), percentRead(object2)) * order;
        return compareValues(status1, status2) * order;
    }
    case 4: {
        plat::TDateTime date1 = 0;
        plat::TDateTime date2 = 0;
        const bool has1 = object1->GetLastModified(date1);
        const bool has2 = object2->GetLastModified(date2);
        if (has1 && has2) return compareValues(date1, date2) * order;
        // A dated object goes after an undated one when ascending and before it when descending.
        if (has1) return order;
        if (has2) return -order;
        return 0;
    }
    default: return 0;
    }
}

void CSortListCtrl::resizeEvent(QResizeEvent* event) {
    CTitleTipListCtrl::resizeEvent(event);
    FitLastColumn(this, 0);
}
