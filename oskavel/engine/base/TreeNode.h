#pragma once
// The node base of Oskavel's two trees: the link tree (CLinkNode) and the filter tree
// (CFilterNode). A node owns its children, which are kept in text order at insertion time,
// and has a text form: its own text followed by each child's text form in braces
// ("{A}{B{C}}" for a root with children A and B and a grandchild C). Nothing in the text
// form is escaped; own texts never hold braces.
//
// Ownership: a node belongs to at most one parent, which deletes it; deleting a node
// deletes its whole subtree and takes it out of its parent.
// Thread rules: the base holds no lock. The owners serialise access (filter nodes lock
// themselves; the link tree changes under the crawl engine's rules).
#include <atomic>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

class CTreeNode;
class CLinkNode;
class CFilterNode;

// The owning child array of a node. Never holds a null entry.
// The entries are the nodes themselves, linked into a balanced (AVL) tree ordered by array
// position, each node counting the entries of its own subtree: inserting at an index, taking
// a node out and finding a node's index take O(log n) steps, GetAt takes O(log n) and a walk
// in order from begin() to end() takes O(n). A node's text order is fixed when it is
// inserted; the tree never compares texts itself.
class CNodeArray {
  public:
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CTreeNode*;
        using difference_type = std::ptrdiff_t;
        using pointer = CTreeNode* const*;
        using reference = CTreeNode* const&;

        Iterator() = default;
        explicit Iterator(CTreeNode* node) : node_(node) {}
        reference operator*() const { return node_; }
        Iterator& operator++();
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

      private:
        CTreeNode* node_ = nullptr;
    };

    CNodeArray() = default;
    ~CNodeArray();  // DeleteAll
    CNodeArray(const CNodeArray&) = delete;
    CNodeArray& operator=(const CNodeArray&) = delete;

    int GetSize() const;
    bool IsEmpty() const { return root_ == nullptr; }
    // Unchecked: 0 <= index < GetSize().
    CTreeNode* GetAt(int index) const;
    CTreeNode* operator[](int index) const { return GetAt(index); }
    // Index of node in this array, or -1.
    int Find(const CTreeNode* node) const;

    // Deletes every node held (in array order), then empties the array.
    void DeleteAll();

    Iterator begin() const;
    Iterator end() const { return Iterator(); }

  private:
    friend class CTreeNode;
    void InsertAt(int index, CTreeNode* node);
    void Remove(CTreeNode* node);  // node must be held here
    // Makes the empty array hold nodes in this order, balanced, in steps proportional to
    // their number.
    void Build(const std::vector<CTreeNode*>& nodes);
    CTreeNode* build(const std::vector<CTreeNode*>& nodes, size_t low, size_t high, CTreeNode* up);

    void Replace(CTreeNode* up, CTreeNode* old, CTreeNode* replacement);
    CTreeNode* RotateLeft(CTreeNode* node);
    CTreeNode* RotateRight(CTreeNode* node);
    void Rebalance(CTreeNode* from);
    static int CountOf(const CTreeNode* node);
    static int HeightOf(const CTreeNode* node);
    static void Update(CTreeNode* node);

    CTreeNode* root_ = nullptr;
    CTreeNode* owner_ = nullptr;  // the node whose children these are
};

class CTreeNode {
  public:
    // A text form nested deeper than this is not followed further (hostile text from the
    // clipboard, an import file or a profile must not exhaust the stack).
    static constexpr int kMaxTextDepth = 64;

    CTreeNode();
    virtual ~CTreeNode();
    CTreeNode(const CTreeNode&) = delete;
    CTreeNode& operator=(const CTreeNode&) = delete;

    // The display text; every concrete class supplies it. Returned by value, so a worker may
    // replace a node's text while the window thread reads it.
    virtual std::string GetText() const = 0;
    // Display texts compared in unsigned byte order, case-sensitive; false when equal.
    virtual bool IsGreaterThan(const CTreeNode* other) const;
    virtual bool IsVisible() const { return true; }
    virtual void GetImages(int& image, int& selectedImage) const;
    // -1: no overlay; otherwise a 1-based overlay image index.
    virtual int GetOverlay() const { return -1; }
    // The node's own part of the text form (without children); empty by default.
    virtual void GetOwnText(std::string& out) const;
    // Takes the node's values from its own text; false: the text does not fit this class.
    virtual bool ParseOwnText(const std::string& ownText);
    // Makes a new, detached child for the text form that follows an opening brace; the class
    // may consume a prefix of text (such as a type number). null: no child for this text.
    virtual CTreeNode* CreateChildFromText(std::string_view& text);
    // Whether this node goes after other among siblings; the sorted insertion asks only this.
    virtual bool SortsAfter(const CTreeNode* other) const { return IsGreaterThan(other); }
    // The node as one of the two trees' classes, or null: the tree walks ask this for every
    // step, where a dynamic_cast would cost far more than the step.
    virtual CLinkNode* AsLinkNode() { return nullptr; }
    virtual CFilterNode* AsFilterNode() { return nullptr; }

    CTreeNode* GetParent() const { return parent_.load(std::memory_order_acquire); }
    CTreeNode* GetRoot();
    const CNodeArray& GetChildren() const { return children_; }
    CNodeArray& GetChildren() { return children_; }
    int GetChildCount() const { return children_.GetSize(); }
    // null when index is negative or not below the child count.
    CTreeNode* GetChild(int index) const;
    // true when node is this node or lies in its subtree.
    bool Contains(const CTreeNode* node) const;

    // Inserts a detached child at its sorted place (before children of equal text) and
    // becomes its owner. false, changing nothing, for a null child, a child that already has
    // a parent (MoveTo re-parents), this node itself or one of its ancestors.
    bool AddChild(CTreeNode* child);
    // The index AddChild would insert child at: a plain binary search over the array as it
    // is now (children are not re-sorted when their texts change later), probing the middle
    // of the range left. It has no depth limit: a child is inserted however many siblings it
    // has, so no node is ever left with a parent that does not hold it.
    int FindInsertPos(const CTreeNode* child) const;
    // Takes this node from its parent and inserts it under newParent. false, changing
    // nothing, for a root, a null parent, a node its parent does not hold, or a new parent
    // inside this node's own subtree (that would make a cycle). The old parent keeps its
    // expanded flag.
    bool MoveTo(CTreeNode* newParent);

    // Replaces this node's children by other's, kept in their order and not sorted again, in
    // steps proportional to their number; other is left without children. false, changing
    // nothing, when other is this node, lies above it or inside its subtree.
    bool AdoptChildrenOf(CTreeNode& other);

    bool IsExpanded() const { return expanded_; }
    void SetExpanded(bool expanded) { expanded_ = expanded; }
    bool HasVisibleChild() const;

    // The text form of the subtree.
    void ToText(std::string& out) const;
    std::string ToText() const;
    // Adds children read from the text form at the front of text, consuming what it read.
    // Existing children stay. Returns the last value CreateChildFromText returned (null when
    // the text held no "{"). Nesting below kMaxTextDepth is skipped whole and sets *tooDeep.
    CTreeNode* FromText(std::string& text, bool* tooDeep = nullptr);

  protected:
    // True when SortsAfter is exactly IsGreaterThan's comparison of display texts, so the
    // reader may take each sibling's text once instead of at every comparison. A class that
    // answers true must keep both comparisons as they are here.
    virtual bool SortsByText() const { return false; }

  private:
    friend class CNodeArray;
    CTreeNode* fromText(std::string_view& text, int depth, bool& tooDeep);

    // This node's place in its parent's CNodeArray: the balanced tree's links, the entries
    // in this node's subtree of it (itself included) and that subtree's height.
    struct SiblingLinks {
        CTreeNode* left = nullptr;
        CTreeNode* right = nullptr;
        CTreeNode* up = nullptr;
        int count = 1;
        int height = 1;
    };

    // A worker may find a new object in the link map and look up its parent while the worker
    // that made it is still adding it to the tree: the parent is published with release.
    std::atomic<CTreeNode*> parent_{nullptr};
    CNodeArray children_;
    SiblingLinks sib_;
    bool expanded_ = false;
};
