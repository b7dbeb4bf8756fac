#include "oskavel/engine/base/TreeNode.h"

#include <algorithm>
#include <utility>

// ---- CNodeArray -------------------------------------------------------------------------

CNodeArray::~CNodeArray() { DeleteAll(); }

int CNodeArray::Find(const CTreeNode* node) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == node) return static_cast<int>(i);
    return -1;
}

void CNodeArray::InsertAt(int index, CTreeNode* node) {
    // The grow step is the least growth; storage still grows geometrically, so a node with
    // many children does not copy its array once per step.
    if (items_.size() == items_.capacity())
        items_.reserve(items_.size() +
                       std::max<size_t>(static_cast<size_t>(std::max(growBy_, 1)), items_.size()));
    items_.insert(items_.begin() + index, node);
}

void CNodeArray::RemoveAt(int index) { items_.erase(items_.begin() + index); }

void CNodeArray::DeleteAll() {
    // The array is emptied before the nodes go, so no destructor searches it, and the whole
    // array is freed in one pass instead of one shift per node. A link tree can be thousands
    // of levels deep, so subtrees are freed from a work list, never by recursion: each node's
    // children are taken from it (and told they have no parent) before it is deleted.
    std::vector<CTreeNode*> pending(items_.rbegin(), items_.rend());
    const bool hadNodes = !items_.empty();
    items_.clear();
    while (!pending.empty()) {
        CTreeNode* node = pending.back();
        pending.pop_back();
        std::vector<CTreeNode*>& children = node->children_.items_;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            (*it)->parent_ = nullptr;
            pending.push_back(*it);
        }
        children.clear();
        node->parent_ = nullptr;
        delete node;
    }
    if (hadNodes && owner_) owner_->expanded_ = false;
}

// ---- CTreeNode --------------------------------------------------------------------------

CTreeNode::CTreeNode() { children_.owner_ = this; }

CTreeNode::~CTreeNode() {
    if (parent_) {
        CNodeArray& siblings = parent_->children_;
        const int index = siblings.Find(this);
        if (index >= 0) {
            siblings.RemoveAt(index);
            if (siblings.IsEmpty()) parent_->expanded_ = false;
        }
        parent_ = nullptr;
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
    child->parent_ = this;
    return true;
}

bool CTreeNode::MoveTo(CTreeNode* newParent) {
    if (!parent_ || !newParent || Contains(newParent)) return false;
    CNodeArray& siblings = parent_->children_;
    const int index = siblings.Find(this);
    if (index < 0) return false;
    siblings.RemoveAt(index);
    parent_ = nullptr;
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

    CTreeNode* result = nullptr;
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
        if (child && AddChild(child)) {
            child->fromText(text, depth + 1, tooDeep);
            result = child;
        } else {
            result = nullptr;
        }
    }
    return result;
}
