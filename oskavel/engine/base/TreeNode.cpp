#include "oskavel/engine/base/TreeNode.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// ---- CNodeArray -------------------------------------------------------------------------

CNodeArray::~CNodeArray() { DeleteAll(); }

CNodeArray::Iterator& CNodeArray::Iterator::operator++() {
    // The next entry in order: the leftmost of the right subtree, else the first ancestor
    // reached from its left side.
    if (CTreeNode* right = node_->sib_.right) {
        while (right->sib_.left) right = right->sib_.left;
        node_ = right;
        return *this;
    }
    CTreeNode* from = node_;
    node_ = node_->sib_.up;
    while (node_ && node_->sib_.right == from) {
        from = node_;
        node_ = node_->sib_.up;
    }
    return *this;
}

CNodeArray::Iterator CNodeArray::begin() const {
    CTreeNode* node = root_;
    if (node)
        while (node->sib_.left) node = node->sib_.left;
    return Iterator(node);
}

int CNodeArray::GetSize() const { return CountOf(root_); }

CTreeNode* CNodeArray::GetAt(int index) const {
    CTreeNode* node = root_;
    for (;;) {
        const int before = CountOf(node->sib_.left);
        if (index == before) return node;
        if (index < before) {
            node = node->sib_.left;
        } else {
            index -= before + 1;
            node = node->sib_.right;
        }
    }
}

int CNodeArray::Find(const CTreeNode* node) const {
    // A node is held here exactly when its parent is this array's owner.
    if (!node || !owner_ || node->parent_ != owner_) return -1;
    int index = CountOf(node->sib_.left);
    for (const CTreeNode* up = node->sib_.up; up; node = up, up = up->sib_.up)
        if (up->sib_.right == node) index += (CountOf(up->sib_.left)) + 1;
    return index;
}

int CNodeArray::HeightOf(const CTreeNode* node) { return node ? node->sib_.height : 0; }

int CNodeArray::CountOf(const CTreeNode* node) { return node ? node->sib_.count : 0; }

void CNodeArray::Update(CTreeNode* node) {
    CTreeNode::SiblingLinks& links = node->sib_;
    links.count = CountOf(links.left) + CountOf(links.right) + 1;
    links.height = std::max(HeightOf(links.left), HeightOf(links.right)) + 1;
}

void CNodeArray::Replace(CTreeNode* up, CTreeNode* old, CTreeNode* replacement) {
    if (!up)
        root_ = replacement;
    else if (up->sib_.left == old)
        up->sib_.left = replacement;
    else
        up->sib_.right = replacement;
    if (replacement) replacement->sib_.up = up;
}

CTreeNode* CNodeArray::RotateLeft(CTreeNode* node) {
    CTreeNode* top = node->sib_.right;
    Replace(node->sib_.up, node, top);
    node->sib_.right = top->sib_.left;
    if (node->sib_.right) node->sib_.right->sib_.up = node;
    top->sib_.left = node;
    node->sib_.up = top;
    Update(node);
    Update(top);
    return top;
}

CTreeNode* CNodeArray::RotateRight(CTreeNode* node) {
    CTreeNode* top = node->sib_.left;
    Replace(node->sib_.up, node, top);
    node->sib_.left = top->sib_.right;
    if (node->sib_.left) node->sib_.left->sib_.up = node;
    top->sib_.right = node;
    node->sib_.up = top;
    Update(node);
    Update(top);
    return top;
}

void CNodeArray::Rebalance(CTreeNode* from) {
    // Every subtree from here up changed its count, so the walk always reaches the root.
    for (CTreeNode* node = from; node; node = node->sib_.up) {
        Update(node);
        const int balance = HeightOf(node->sib_.left) - HeightOf(node->sib_.right);
        if (balance > 1) {
            CTreeNode* left = node->sib_.left;
            if (HeightOf(left->sib_.left) < HeightOf(left->sib_.right)) RotateLeft(left);
            node = RotateRight(node);
        } else if (balance < -1) {
            CTreeNode* right = node->sib_.right;
            if (HeightOf(right->sib_.right) < HeightOf(right->sib_.left)) RotateRight(right);
            node = RotateLeft(node);
        }
    }
}

void CNodeArray::InsertAt(int index, CTreeNode* node) {
    node->sib_ = {};
    if (!root_) {
        root_ = node;
        return;
    }
    CTreeNode* at = root_;
    for (;;) {
        const int before = CountOf(at->sib_.left);
        if (index <= before) {
            if (!at->sib_.left) {
                at->sib_.left = node;
                break;
            }
            at = at->sib_.left;
        } else {
            index -= before + 1;
            if (!at->sib_.right) {
                at->sib_.right = node;
                break;
            }
            at = at->sib_.right;
        }
    }
    node->sib_.up = at;
    Rebalance(at);
}

CTreeNode* CNodeArray::build(const std::vector<CTreeNode*>& nodes, size_t low, size_t high, CTreeNode* up) {
    if (low >= high) return nullptr;
    const size_t mid = low + (high - low) / 2;
    CTreeNode* node = nodes[mid];
    node->sib_ = {};
    node->sib_.up = up;
    node->sib_.left = build(nodes, low, mid, node);
    node->sib_.right = build(nodes, mid + 1, high, node);
    Update(node);
    return node;
}

void CNodeArray::Build(const std::vector<CTreeNode*>& nodes) {
    root_ = build(nodes, 0, nodes.size(), nullptr);
}

void CNodeArray::Remove(CTreeNode* node) {
    CTreeNode::SiblingLinks& links = node->sib_;
    CTreeNode* fixFrom = nullptr;
    if (links.left && links.right) {
        // The next entry in order takes the node's place in the tree.
        CTreeNode* next = links.right;
        while (next->sib_.left) next = next->sib_.left;
        if (next->sib_.up == node) {
            fixFrom = next;
        } else {
            fixFrom = next->sib_.up;
            Replace(fixFrom, next, next->sib_.right);
            next->sib_.right = links.right;
            links.right->sib_.up = next;
        }
        next->sib_.left = links.left;
        links.left->sib_.up = next;
        Replace(links.up, node, next);
    } else {
        fixFrom = links.up;
        Replace(links.up, node, links.left ? links.left : links.right);
    }
    links = {};
    Rebalance(fixFrom);
}

void CNodeArray::DeleteAll() {
    // The array is emptied before the nodes go, so no destructor searches it. A link tree
    // can be thousands of levels deep, so subtrees are freed from a work list, never by
    // recursion: each node's children are taken from it (and told they have no parent)
    // before it is deleted.
    if (!root_) return;
    std::vector<CTreeNode*> pending;
    const auto takeChildren = [&pending](CNodeArray& array) {
        const size_t first = pending.size();
        for (CTreeNode* child : array) pending.push_back(child);
        // The work list is taken from the back; the first child goes first.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        for (size_t i = first; i < pending.size(); ++i)
            pending[i]->parent_.store(nullptr, std::memory_order_relaxed);
        array.root_ = nullptr;
    };
    takeChildren(*this);
    while (!pending.empty()) {
        CTreeNode* node = pending.back();
        pending.pop_back();
        takeChildren(node->children_);
        node->sib_ = {};
        delete node;
    }
    if (owner_) owner_->expanded_ = false;
}

// ---- CTreeNode --------------------------------------------------------------------------

CTreeNode::CTreeNode() { children_.owner_ = this; }

CTreeNode::~CTreeNode() {
    if (CTreeNode* parent = parent_.load()) {
        CNodeArray& siblings = parent->children_;
        siblings.Remove(this);
        if (siblings.IsEmpty()) parent->expanded_ = false;
        parent_.store(nullptr, std::memory_order_relaxed);
    }
    children_.DeleteAll();
}

bool CTreeNode::IsGreaterThan(const CTreeNode* other) const {
    // std::string compares bytes as unsigned values, as strcmp does.
    return other && GetText().compare(other->GetText()) > 0;
}

void CTreeNode::GetImages(int& image, int& selectedImage) const {
    image = 0;
    selectedImage = 0;
}

void CTreeNode::GetOwnText(std::string& out) const { out.clear(); }

bool CTreeNode::ParseOwnText(const std::string&) { return false; }

CTreeNode* CTreeNode::CreateChildFromText(std::string_view&) { return nullptr; }

CTreeNode* CTreeNode::GetRoot() {
    CTreeNode* node = this;
    while (node->parent_) node = node->parent_;
    return node;
}

CTreeNode* CTreeNode::GetChild(int index) const {
    if (index < 0 || index >= children_.GetSize()) return nullptr;
    return children_.GetAt(index);
}

bool CTreeNode::Contains(const CTreeNode* node) const {
    for (; node; node = node->parent_)
        if (node == this) return true;
    return false;
}

bool CTreeNode::AdoptChildrenOf(CTreeNode& other) {
    if (&other == this || Contains(&other) || other.Contains(this)) return false;
    children_.DeleteAll();
    // The balanced tree moves whole: each entry keeps its place and only learns its parent.
    children_.root_ = other.children_.root_;
    other.children_.root_ = nullptr;
    for (CTreeNode* child : children_) child->parent_.store(this, std::memory_order_relaxed);
    other.expanded_ = false;
    return true;
}

int CTreeNode::FindInsertPos(const CTreeNode* child) const {
    // Lower bound: a child goes before siblings of equal text. No depth limit, so the child
    // is always inserted however many siblings it has.
    int low = 0;
    int high = children_.GetSize();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (child->SortsAfter(children_.GetAt(mid)))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

bool CTreeNode::AddChild(CTreeNode* child) {
    // A node with a parent already has an owner; an ancestor under this node would make a
    // cycle.
    if (!child || child->parent_ || child->Contains(this)) return false;
    children_.InsertAt(FindInsertPos(child), child);
    child->parent_.store(this, std::memory_order_release);
    return true;
}

bool CTreeNode::MoveTo(CTreeNode* newParent) {
    if (!parent_ || !newParent || Contains(newParent)) return false;
    CNodeArray& siblings = parent_.load()->children_;
    if (siblings.Find(this) < 0) return false;
    siblings.Remove(this);
    parent_.store(nullptr, std::memory_order_relaxed);
    return newParent->AddChild(this);
}

bool CTreeNode::HasVisibleChild() const {
    for (const CTreeNode* child : children_)
        if (child->IsVisible()) return true;
    return false;
}

void CTreeNode::ToText(std::string& out) const {
    GetOwnText(out);
    std::string childText;
    for (const CTreeNode* child : children_) {
        child->ToText(childText);
        out += '{';
        out += childText;
        out += '}';
    }
}

std::string CTreeNode::ToText() const {
    std::string out;
    ToText(out);
    return out;
}

CTreeNode* CTreeNode::FromText(std::string& text, bool* tooDeep) {
    std::string_view rest(text);
    bool deep = false;
    CTreeNode* result = fromText(rest, 0, deep);
    text.erase(0, text.size() - rest.size());
    if (tooDeep) *tooDeep = deep;
    return result;
}

namespace {

// Consumes a group whose opening brace is already consumed, up to and including its closing
// brace (or the end of the text), without building anything.
void SkipGroup(std::string_view& text) {
    size_t open = 1;
    size_t i = 0;
    for (; i < text.size() && open > 0; ++i) {
        if (text[i] == '{')
            ++open;
        else if (text[i] == '}')
            --open;
    }
    text.remove_prefix(i);
}

}  // namespace

CTreeNode* CTreeNode::fromText(std::string_view& text, int depth, bool& tooDeep) {
    expanded_ = false;
    if (text.empty()) return nullptr;

    // The own text runs up to the first brace; without any brace it is empty and the text
    // is left whole.
    const size_t brace = text.find_first_of("{}");
    std::string ownText;
    if (brace != std::string_view::npos) {
        ownText.assign(text.substr(0, brace));
        text.remove_prefix(brace);
    }
    if (!ParseOwnText(ownText)) return nullptr;

    // A node that had no children gets only those read here, each at its sorted place with a
    // text that no longer changes, so its children stay in order and the lower bound can be
    // found by one walk down the balanced tree: the place the binary search would find, in
    // O(log n) steps instead of O(log n) look-ups by index. (Children there before may be out
    // of order, and then only the binary search itself gives its answer.)
    const bool inOrder = children_.IsEmpty();
    // A text built again at every comparison (a filter's description) made a wide level slow:
    // the siblings' texts are taken once for this read, as they no longer change.
    std::unordered_map<const CTreeNode*, std::string> texts;
    const auto textOf = [&texts](const CTreeNode* node) -> const std::string& {
        auto [it, fresh] = texts.try_emplace(node);
        if (fresh) it->second = node->GetText();
        return it->second;
    };
    const auto insertInOrder = [this, &textOf](CTreeNode* child) {
        const std::string* key = child->SortsByText() ? &textOf(child) : nullptr;
        int index = 0;
        for (const CTreeNode* at = children_.root_; at;) {
            // std::string compares bytes as unsigned values, as IsGreaterThan does.
            if (key ? key->compare(textOf(at)) > 0 : child->SortsAfter(at)) {
                index += CNodeArray::CountOf(at->sib_.left) + 1;
                at = at->sib_.right;
            } else {
                at = at->sib_.left;
            }
        }
        children_.InsertAt(index, child);
        child->parent_.store(this, std::memory_order_relaxed);
    };

    // While every child read compares by its text, those texts at insertion (few distinct
    // ones: a filter's description before its parameters are read) decide the whole order:
    // by text, and among equal texts the later read first, as the lower bound puts it. So the
    // children are gathered and the balanced tree built once in that order, instead of a
    // walk down it per child, which a wide level spent seconds in.
    struct Gathered {
        CTreeNode* node;
        int text;  // index into distinct
    };
    std::vector<Gathered> gathered;
    std::vector<std::string> distinct;
    std::unordered_map<std::string, int> textIds;
    bool gathering = inOrder;
    constexpr size_t kFewTexts = 256;
    // forWalk: children that follow go through the walk, which needs the texts of these.
    const auto placeGathered = [&](bool forWalk) {
        if (gathered.empty()) return;
        std::vector<int> order(distinct.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return distinct[a] < distinct[b]; });
        std::vector<int> rank(distinct.size());
        for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<int>(i);
        std::vector<size_t> byPlace(gathered.size());
        for (size_t i = 0; i < byPlace.size(); ++i) byPlace[i] = i;
        std::sort(byPlace.begin(), byPlace.end(), [&](size_t a, size_t b) {
            const int ra = rank[gathered[a].text], rb = rank[gathered[b].text];
            return ra != rb ? ra < rb : a > b;
        });
        std::vector<CTreeNode*> nodes;
        nodes.reserve(byPlace.size());
        for (size_t i : byPlace) nodes.push_back(gathered[i].node);
        children_.Build(nodes);
        if (forWalk)
            for (const Gathered& g : gathered) texts.emplace(g.node, distinct[g.text]);
        gathered.clear();
    };

    CTreeNode* result = nullptr;
    try {
        size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '}') {
                text.remove_prefix(i + 1);
                break;
            }
            if (c != '{') {
                ++i;
                continue;
            }
            text.remove_prefix(i + 1);
            i = 0;
            if (depth + 1 > kMaxTextDepth) {
                tooDeep = true;
                SkipGroup(text);
                continue;
            }
            CTreeNode* child = CreateChildFromText(text);
            const bool fresh = child && !child->parent_ && !child->Contains(this);
            if (gathering && fresh && !child->SortsByText()) {
                placeGathered(true);
                gathering = false;
            }
            bool added = false;
            if (gathering && fresh) {
                std::string key = child->GetText();
                auto it = textIds.find(key);
                if (it == textIds.end() && distinct.size() >= kFewTexts) {
                    // Texts that differ widely: the walk places them as fast as a sort would.
                    placeGathered(true);
                    gathering = false;
                    texts.emplace(child, std::move(key));  // built once
                } else {
                    if (it == textIds.end()) {
                        it = textIds.emplace(key, static_cast<int>(distinct.size())).first;
                        distinct.push_back(std::move(key));
                    }
                    gathered.push_back({child, it->second});
                    child->parent_.store(this, std::memory_order_relaxed);
                    added = true;
                }
            }
            if (!added && child && inOrder && fresh) {
                insertInOrder(child);
                added = true;
            } else if (!added) {
                added = child && AddChild(child);
            }
            if (added) {
                child->fromText(text, depth + 1, tooDeep);
                result = child;
            } else {
                result = nullptr;
            }
        }
    } catch (...) {
        placeGathered(false);  // every child read so far is held, so none is lost or left dangling
        throw;
    }
    placeGathered(false);
    return result;
}
