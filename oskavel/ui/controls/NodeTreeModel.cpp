/*
 * Serves a tree of CTreeNode objects to Qt views from two maps: known_ holds the child lists,
 * shown_ finds the item of a node that has one. Reset makes the top item, Populate turns a known
 * list into child items when a row is expanded, and Discard drops the items but keeps the list.
 * ChildAdded and RemoveNode update known_ whether or not the node has an item, and touch rows only
 * where items exist. Indexes carry bare Item pointers, so child items come and go between Qt's
 * begin and end calls.
 */
#include "oskavel/ui/controls/NodeTreeModel.h"

#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/TreeNode.h"
#include "oskavel/ui/controls/ImageList.h"

#include <QIcon>

#include <algorithm>
#include <exception>

namespace {

// Lower bound by the nodes' sort rule: the place CTreeNode::AddChild gives a child.
template <typename Vec, typename NodeOf>
size_t sortedPlace(const Vec& list, const CTreeNode* child, NodeOf nodeOf) {
    // The list must already be sorted. low ends at the first entry that child does not sort after:
    // with four entries and a child that sorts after two of them, mid is 2, then 1, and the result
    // is 2.
    size_t low = 0;
    size_t high = list.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (child->SortsAfter(nodeOf(list[mid])))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// A node that throws while it answers is reported, not hidden: the item shows nothing for it.
void reportNodeError(const char* what) { LogLine(std::string("Tree item could not be shown: ") + what); }

}  // namespace

CNodeTreeModel::CNodeTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
CNodeTreeModel::~CNodeTreeModel() = default;

void CNodeTreeModel::readSubtree(CTreeNode* root) {
    // Iterative: link trees can be far deeper than the stack.
    std::vector<CTreeNode*> todo{root};
    while (!todo.empty()) {
        CTreeNode* node = todo.back();
        todo.pop_back();
        // The entry is made even for a childless node, because having an entry is what makes a
        // node known to ChildAdded and RemoveNode.
        std::vector<CTreeNode*>& list = known_[node];
        list.assign(node->GetChildren().begin(), node->GetChildren().end());
        todo.insert(todo.end(), list.begin(), list.end());
    }
}

void CNodeTreeModel::Reset(CTreeNode* root, bool readTree) {
    beginResetModel();
    // Compared before top_ is released, since GetRootNode reads the node from it. A null root
    // never counts as the same, so it empties known_ too.
    const bool sameRoot = root && root == GetRootNode();
    top_.reset();
    shown_.clear();
    if (readTree || !sameRoot) known_.clear();
    if (root) {
        // Without reading, try_emplace leaves a list already known for root untouched and gives a
        // new root an empty one.
        if (readTree)
            readSubtree(root);
        else
            known_.try_emplace(root);
        top_ = std::make_unique<Item>();
        top_->node = root;
        shown_[root] = top_.get();
    }
    endResetModel();
}

CTreeNode* CNodeTreeModel::GetRootNode() const { return top_ ? top_->node : nullptr; }

void CNodeTreeModel::SetImageList(const CImageList* list) {
    images_ = list;
    if (top_) emit dataChanged(index(0, 0), index(0, 0), {Qt::DecorationRole});
}

// The pointer is the one indexOf stored. Items are held by unique_ptr, so their addresses survive
// when a rows vector grows or shifts.
CNodeTreeModel::Item* CNodeTreeModel::itemOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : nullptr;
}

// A null item gives the invalid index, which is how parent() answers for the top item.
QModelIndex CNodeTreeModel::indexOf(const Item* item) const {
    return item ? createIndex(item->row, 0, const_cast<Item*>(item)) : QModelIndex();
}

CTreeNode* CNodeTreeModel::NodeFromIndex(const QModelIndex& index) const {
    const Item* item = itemOf(index);
    return item ? item->node : nullptr;
}

QModelIndex CNodeTreeModel::IndexFromNode(const CTreeNode* node) const {
    auto it = shown_.find(node);
    return it == shown_.end() ? QModelIndex() : indexOf(it->second);
}

// A child that throws ends the search, and the node then counts as having no visible child.
bool CNodeTreeModel::hasVisibleKnownChild(const CTreeNode* node) const {
    auto it = known_.find(node);
    if (it == known_.end()) return false;
    try {
        for (const CTreeNode* child : it->second)
            if (child->IsVisible()) return true;
    } catch (const std::exception& e) {
        reportNodeError(e.what());
    }
    return false;
}

// indexOf builds indexes from Item::row, so it must match the position in rows. After an insert at
// 2 into five rows, 0 and 1 keep their numbers and 2 to 5 are set again.
void CNodeTreeModel::renumber(Item* parent, size_t from) {
    for (size_t i = from; i < parent->rows.size(); ++i) parent->rows[i]->row = static_cast<int>(i);
}

void CNodeTreeModel::ChildAdded(CTreeNode* child) {
    if (!child || known_.count(child)) return;
    CTreeNode* parentNode = child->GetParent();
    auto it = parentNode ? known_.find(parentNode) : known_.end();
    if (it == known_.end()) return;
    std::vector<CTreeNode*>& siblings = it->second;
    // Asked before the insert; afterwards child itself would count, and the step from no visible
    // child to one would go unnoticed.
    const bool hadVisible = hasVisibleKnownChild(parentNode);
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(
                                           sortedPlace(siblings, child, [](CTreeNode* n) { return n; })),
                    child);
    // The empty entry lets the child's own children be accepted later, and makes a repeated notice
    // for it return at the top.
    known_.try_emplace(child);

    auto shown = shown_.find(parentNode);
    if (shown == shown_.end()) return;
    Item* parentItem = shown->second;
    if (!parentItem->populated) {
        // The view keeps whether an item has children from its last layout.
        if (!hadVisible && child->IsVisible()) {
            emit layoutAboutToBeChanged();
            emit layoutChanged();
        }
        return;
    }
    if (!child->IsVisible()) return;
    // Searched again among the items, because hidden siblings have a place in the known list but
    // no row. Behind A, hidden B and C, a new child has place 3 but row 2.
    const size_t row =
        sortedPlace(parentItem->rows, child, [](const std::unique_ptr<Item>& i) { return i->node; });
    beginInsertRows(indexOf(parentItem), static_cast<int>(row), static_cast<int>(row));
    auto item = std::make_unique<Item>();
    item->node = child;
    item->parent = parentItem;
    shown_[child] = item.get();
    parentItem->rows.insert(parentItem->rows.begin() + static_cast<std::ptrdiff_t>(row), std::move(item));
    renumber(parentItem, row);
    endInsertRows();
}

void CNodeTreeModel::NodeChanged(CTreeNode* node) {
    const QModelIndex i = IndexFromNode(node);
    if (i.isValid()) emit dataChanged(i, i);
}

// Clears the shown_ entries before the items they point to are freed. The entry of item itself
// stays, and the caller must make the begin and end calls around this.
void CNodeTreeModel::forgetItems(Item* item) {
    for (auto& row : item->rows) {
        forgetItems(row.get());
        shown_.erase(row->node);
    }
    item->rows.clear();
}

void CNodeTreeModel::RemoveNode(CTreeNode* node) {
    if (!node || !known_.count(node)) return;
    if (node == GetRootNode()) {
        Reset(nullptr, true);
        return;
    }
    auto shown = shown_.find(node);
    if (shown != shown_.end()) {
        Item* item = shown->second;
        Item* parentItem = item->parent;
        // Copied, as the erase from parentItem->rows destroys item. parentItem is not null here,
        // because the root was handled above.
        const int row = item->row;
        beginRemoveRows(indexOf(parentItem), row, row);
        forgetItems(item);
        shown_.erase(node);
        parentItem->rows.erase(parentItem->rows.begin() + row);
        renumber(parentItem, static_cast<size_t>(row));
        endRemoveRows();
    }
    // Done for nodes without an item too: a hidden node, or one under a collapsed parent, still
    // stands in its parent's list.
    for (auto& [parentNode, list] : known_) {
        auto at = std::find(list.begin(), list.end(), node);
        if (at != list.end()) {
            list.erase(at);
            break;
        }
    }
    std::vector<const CTreeNode*> todo{node};
    while (!todo.empty()) {
        const CTreeNode* n = todo.back();
        todo.pop_back();
        auto it = known_.find(n);
        if (it == known_.end()) continue;
        // The children are queued before the erase, which destroys their list.
        todo.insert(todo.end(), it->second.begin(), it->second.end());
        known_.erase(it);
    }
}

bool CNodeTreeModel::Populate(const QModelIndex& index) {
    Item* item = itemOf(index);
    if (!item || item->populated) return false;
    std::vector<CTreeNode*> visible;
    // Gathered first because beginInsertRows needs the final count, and so that a throwing
    // IsVisible cannot interrupt an insert already announced. The children found before the throw
    // are still shown.
    try {
        for (CTreeNode* child : known_[item->node])
            if (child->IsVisible()) visible.push_back(child);
    } catch (const std::exception& e) {
        reportNodeError(e.what());
    }
    // Set even when no child is visible: ChildAdded inserts rows only under a populated item.
    item->populated = true;
    if (visible.empty()) return true;
    // The range includes its last row, so three children are announced as 0 to 2; an empty list
    // has no such range and returned above.
    beginInsertRows(index, 0, static_cast<int>(visible.size()) - 1);
    for (CTreeNode* child : visible) {
        auto row = std::make_unique<Item>();
        row->node = child;
        row->parent = item;
        row->row = static_cast<int>(item->rows.size());
        shown_[child] = row.get();
        item->rows.push_back(std::move(row));
    }
    endInsertRows();
    return true;
}

void CNodeTreeModel::Discard(const QModelIndex& index) {
    Item* item = itemOf(index);
    if (!item || !item->populated) return;
    if (!item->rows.empty()) {
        beginRemoveRows(index, 0, static_cast<int>(item->rows.size()) - 1);
        forgetItems(item);
        endRemoveRows();
    }
    // Cleared only after the removal has ended. Until then canFetchMore says no, so a view
    // reacting to the removal does not fetch the rows back.
    item->populated = false;
}

bool CNodeTreeModel::IsPopulated(const QModelIndex& index) const {
    const Item* item = itemOf(index);
    return item && item->populated;
}

std::vector<CTreeNode*> CNodeTreeModel::KnownChildren(const CTreeNode* node) const {
    auto it = known_.find(node);
    return it == known_.end() ? std::vector<CTreeNode*>() : it->second;
}

QModelIndex CNodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row == 0 && top_ ? indexOf(top_.get()) : QModelIndex();
    const Item* item = itemOf(parent);
    if (!item || row >= static_cast<int>(item->rows.size())) return {};
    return indexOf(item->rows[static_cast<size_t>(row)].get());
}

QModelIndex CNodeTreeModel::parent(const QModelIndex& child) const {
    const Item* item = itemOf(child);
    return item ? indexOf(item->parent) : QModelIndex();
}

int CNodeTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    if (!parent.isValid()) return top_ ? 1 : 0;
    const Item* item = itemOf(parent);
    return item ? static_cast<int>(item->rows.size()) : 0;
}

int CNodeTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool CNodeTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return top_ != nullptr;
    const Item* item = itemOf(parent);
    if (!item) return false;
    // An unpopulated item answers from known_, so a view can offer to expand it before any child
    // item exists.
    if (item->populated) return !item->rows.empty();
    return hasVisibleKnownChild(item->node);
}

bool CNodeTreeModel::canFetchMore(const QModelIndex& parent) const {
    const Item* item = itemOf(parent);
    return item && !item->populated && hasVisibleKnownChild(item->node);
}

void CNodeTreeModel::fetchMore(const QModelIndex& parent) { Populate(parent); }

QVariant CNodeTreeModel::data(const QModelIndex& index, int role) const {
    Item* item = itemOf(index);
    if (!item) return {};
    // Qt does not support exceptions passing through its event handling, so they stop here.
    try {
        switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(item->node->GetText());
        case Qt::DecorationRole: {
            if (!images_) return {};
            int image = 0;
            int selected = 0;
            item->node->GetImages(image, selected);
            const int overlay = item->node->GetOverlay();
            // After an answer of 3, a later -1 still draws overlay 3.
            if (overlay != -1) item->overlay = overlay;
            return images_->MakeIcon(image, selected, item->overlay);
        }
        default: return {};
        }
    } catch (const std::exception& e) {
        reportNodeError(e.what());
        return {};
    }
}

Qt::ItemFlags CNodeTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
