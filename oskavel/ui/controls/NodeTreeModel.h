#pragma once
// The item model behind the node tree controls: one item per shown CTreeNode, which is asked
// for its text, images, overlay and visibility whenever the view draws the item. Nothing of
// the node's data is copied.
//
// The structure is the model's own: it keeps the child lists of the nodes it knows (read
// from the nodes in Reset, while nothing else changes the tree) and extends them only from
// ChildAdded, which the views call from the queued "child added" notices on the window
// thread. A repaint never reads a node's child array, so workers may add children to any
// node while the view draws. Children of an item are inserted as rows when it is populated
// (expanded) and dropped when it is collapsed.
//
// Thread rules: window thread only.
#include <QAbstractItemModel>

#include <memory>
#include <unordered_map>
#include <vector>

class CImageList;
class CTreeNode;

class CNodeTreeModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit CNodeTreeModel(QObject* parent = nullptr);
    ~CNodeTreeModel() override;

    // Shows root as the only top-level item (null: nothing). readTree: the child lists are
    // read from the nodes; false: the lists known so far are kept (a crawl is adding
    // children) and only nodes never seen are read as childless.
    void Reset(CTreeNode* root, bool readTree);
    CTreeNode* GetRootNode() const;
    // A child was added to a node; its parent and place come from the child. Ignored for a
    // child already known or whose parent the model does not know.
    void ChildAdded(CTreeNode* child);
    // The node's values changed: its item is drawn again.
    void NodeChanged(CTreeNode* node);
    // Forgets node and its subtree, removing their items; call before the node is deleted.
    void RemoveNode(CTreeNode* node);

    // Inserts an item for each visible known child (once); false when already populated.
    bool Populate(const QModelIndex& index);
    // Removes the child items; the next Populate builds them again from the node.
    void Discard(const QModelIndex& index);
    bool IsPopulated(const QModelIndex& index) const;
    // The children the model knows of node, in child order (empty for an unknown node).
    std::vector<CTreeNode*> KnownChildren(const CTreeNode* node) const;

    CTreeNode* NodeFromIndex(const QModelIndex& index) const;
    // The item showing node, or an invalid index.
    QModelIndex IndexFromNode(const CTreeNode* node) const;
    // The image list the decorations come from (null: none).
    void SetImageList(const CImageList* list);
    const CImageList* GetImageList() const { return images_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Item {
        CTreeNode* node = nullptr;
        Item* parent = nullptr;
        int row = 0;
        bool populated = false;
        int overlay = -1;  // kept while the node answers -1
        std::vector<std::unique_ptr<Item>> rows;
    };
    Item* itemOf(const QModelIndex& index) const;
    QModelIndex indexOf(const Item* item) const;
    bool hasVisibleKnownChild(const CTreeNode* node) const;
    void forgetItems(Item* item);
    void readSubtree(CTreeNode* root);
    void renumber(Item* parent, size_t from);

    std::unique_ptr<Item> top_;
    // Known child lists, in the nodes' child order; every known node has an entry.
    std::unordered_map<const CTreeNode*, std::vector<CTreeNode*>> known_;
    std::unordered_map<const CTreeNode*, Item*> shown_;
    const CImageList* images_ = nullptr;
};
