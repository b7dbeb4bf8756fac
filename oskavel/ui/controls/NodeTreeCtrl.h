#pragma once
// A tree control showing a tree of CTreeNode objects without copying their data: each item
// asks its node for its text, images, overlay and children when it is drawn, and an item's
// children are inserted when it is expanded (and dropped when it is collapsed). A node's
// expanded flag follows the item.
//
// Structure changes reach the control only on the window thread: Fill reads the nodes, and
// while the tree is busy (SetTreeBusy: workers may be adding children) Fill keeps the
// structure it knows and ChildAdded extends it from the "child added" notices.
// Whoever deletes or replaces nodes refills the control first.
//
// Thread rules: window thread only.
#include "oskavel/ui/controls/ShellIconCache.h"

#include <QTreeView>

#include <functional>

class CImageList;
class CNodeTreeModel;
class CTreeNode;

class CNodeTreeCtrl : public QTreeView {
    Q_OBJECT
  public:
    explicit CNodeTreeCtrl(QWidget* parent = nullptr);
    ~CNodeTreeCtrl() override;

    // Deletes all items and shows node as the only top-level item, expanded as far as the
    // nodes' expanded flags say. Null: the node of the current top item; with no top item
    // the control stays empty.
    void Fill(CTreeNode* node);
    // The node of item; the selected item's for an invalid index; null when there is none.
    CTreeNode* GetNode(const QModelIndex& item) const;
    // Shows node as the last item below parent (invalid: as the only top-level item) and
    // expands it when its expanded flag is set; its item, or an invalid one.
    QModelIndex InsertNode(const QModelIndex& parent, CTreeNode* node);
    // The node of the top-level item, or null.
    CTreeNode* GetRootNode() const;
    // Deletes the selected item and its node (with its subtree), unless nothing is selected
    // or the selected node is the root.
    void DeleteSelectedNode();
    // Makes the shell-icon cache's small list the control's image list.
    virtual void AttachShellIcons();
    void SetImageList(const CImageList* list);
    // The item's text.
    virtual QString GetItemText(const QModelIndex& item) const;

    // While busy() answers true, Fill does not read the nodes' child arrays.
    void SetTreeBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    // From the views' notices: a child was added, a node's values changed.
    void ChildAdded(CTreeNode* child);
    void NodeChanged(CTreeNode* node);

    QModelIndex IndexFromNode(const CTreeNode* node) const;
    CNodeTreeModel* GetModel() const { return model_; }
    CShellIconCache& GetIconCache() { return icons_; }

  private:
    void expandFlagged(const QModelIndex& parent);
    void onExpanded(const QModelIndex& index);
    void onCollapsed(const QModelIndex& index);

    CShellIconCache icons_;
    CNodeTreeModel* model_;
    std::function<bool()> busy_;
};
