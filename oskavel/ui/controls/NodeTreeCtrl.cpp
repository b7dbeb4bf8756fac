/*
 * Connects a tree view to a model of nodes and keeps the view's expansion and the nodes' expanded
 * flags in step. Expanding an item from code or by the user arrives in onExpanded, which has the
 * model list the children and then opens those that are flagged. One call to expand can therefore
 * reopen a whole flagged subtree.
 */
#include "oskavel/ui/controls/NodeTreeCtrl.h"

#include "oskavel/engine/base/TreeNode.h"
#include "oskavel/ui/controls/ImageList.h"
#include "oskavel/ui/controls/NodeTreeModel.h"

#include <QHeaderView>

CNodeTreeCtrl::CNodeTreeCtrl(QWidget* parent) : QTreeView(parent), model_(new CNodeTreeModel(this)) {
    setModel(model_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeView::expanded, this, &CNodeTreeCtrl::onExpanded);
    connect(this, &QTreeView::collapsed, this, &CNodeTreeCtrl::onCollapsed);
}

CNodeTreeCtrl::~CNodeTreeCtrl() = default;

void CNodeTreeCtrl::Fill(CTreeNode* node) {
    if (!node) node = model_->GetRootNode();
    InsertNode({}, node);
    viewport()->update();
}

QModelIndex CNodeTreeCtrl::InsertNode(const QModelIndex& parent, CTreeNode* node) {
    QModelIndex item;
    if (!parent.isValid()) {
        // The only top-level item: the model starts over from node.
        const bool readTree = !busy_ || !busy_();
        model_->Reset(node, readTree);
        item = model_->index(0, 0);
    } else {
        // Below an item the model lists the children it knows, node among them.
        model_->Populate(parent);
        item = model_->IndexFromNode(node);
    }
    // Its texts, images and overlay are asked for when it is drawn.
    if (item.isValid() && node && node->IsExpanded()) expand(item);
    return item;
}

void CNodeTreeCtrl::expandFlagged(const QModelIndex& parent) {
    // Outside the model's insertion notices: an expansion inserts rows of its own.
    for (int row = 0, n = model_->rowCount(parent); row < n; ++row) {
        const QModelIndex item = model_->index(row, 0, parent);
        CTreeNode* node = model_->NodeFromIndex(item);
        // Handles one level itself; deeper levels follow because each expand leads back here
        // through onExpanded.
        if (node && node->IsExpanded() && !isExpanded(item)) expand(item);
    }
}

void CNodeTreeCtrl::onExpanded(const QModelIndex& index) {
    CTreeNode* node = model_->NodeFromIndex(index);
    if (!node) return;
    // The rows must exist before expandFlagged walks them.
    model_->Populate(index);
    node->SetExpanded(true);
    expandFlagged(index);
}

void CNodeTreeCtrl::onCollapsed(const QModelIndex& index) {
    CTreeNode* node = model_->NodeFromIndex(index);
    if (!node) return;
    model_->Discard(index);
    // Only this node's flag is cleared here; descendants keep theirs and reopen with the next
    // expansion.
    node->SetExpanded(false);
}

CTreeNode* CNodeTreeCtrl::GetNode(const QModelIndex& item) const {
    if (!item.isValid()) {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        return selected.isEmpty() ? nullptr : model_->NodeFromIndex(selected.first());
    }
    return model_->NodeFromIndex(item);
}

CTreeNode* CNodeTreeCtrl::GetRootNode() const { return model_->GetRootNode(); }

QModelIndex CNodeTreeCtrl::IndexFromNode(const CTreeNode* node) const { return model_->IndexFromNode(node); }

void CNodeTreeCtrl::DeleteSelectedNode() {
    CTreeNode* node = GetNode(QModelIndex());
    if (!node || !node->GetParent()) return;
    // The model lets go of the node before it is deleted, so no item is left pointing to freed
    // memory.
    model_->RemoveNode(node);
    delete node;
    viewport()->update();
}

void CNodeTreeCtrl::AttachShellIcons() { SetImageList(&icons_.GetImageList(true)); }

void CNodeTreeCtrl::SetImageList(const CImageList* list) {
    model_->SetImageList(list);
    // A null list leaves the icon size as it was.
    if (list) setIconSize(list->GetImageSize());
}

QString CNodeTreeCtrl::GetItemText(const QModelIndex& item) const {
    return model_->data(item, Qt::DisplayRole).toString();
}

void CNodeTreeCtrl::ChildAdded(CTreeNode* child) { model_->ChildAdded(child); }

void CNodeTreeCtrl::NodeChanged(CTreeNode* node) { model_->NodeChanged(node); }
