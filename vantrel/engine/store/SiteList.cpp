#include "vantrel/engine/store/SiteList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <typeinfo>

#include "platform/core/DateTime.h"
#include "platform/core/NumText.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/store/FileListFile.h"
#include "vantrel/engine/store/Settings.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Node kinds

bool IsSiteNode(const TNode* o) { return o && typeid(*o) == typeid(TSite); }
bool IsCategoryNode(const TNode* o) { return o && typeid(*o) == typeid(TCategory); }
bool IsAddedCategoryNode(const TNode* o) { return o && typeid(*o) == typeid(TAddedCategory); }
bool IsBrowseNode(const TNode* o) { return o && typeid(*o) == typeid(TBrowseNode); }

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

int CompareText(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }

}  // namespace

int CompareNodeText(const std::string& a, const std::string& b) { return CompareText(a, b); }

namespace {

// The parts between separators; a last part needs no separator after it.
std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Tree paths keep "\" as their separator: they are names in the tree, not file paths,
// and older files and the news index write them so.
std::vector<std::string> SplitPath(const std::string& path) { return Split(path, '\\'); }

std::string CategoryName(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '#');
    return name;
}

// Sibling groups, in the order they follow each other.
enum TRank { rkBrowse = 0, rkAdded = 1, rkCategory = 2, rkSite = 3 };

bool IsRank(const TTreeNode* n, int rank) {
    switch (rank) {
    case rkBrowse: return IsBrowseNode(n->Data());
    case rkAdded: return IsAddedCategoryNode(n->Data());
    case rkCategory: return IsCategoryNode(n->Data());
    default: return IsSiteNode(n->Data());
    }
}

// Where a node of this rank and text goes: past every earlier group, then past the
// nodes of its own group whose text is not greater. skip is left out of the count (a
// node being moved).
int SortedIndex(const TSiteTree& tree, const TTreeNode* parent, const std::string& text, int rank,
                const TTreeNode* skip) {
    std::vector<const TTreeNode*> kids;
    for (int i = 0; i < tree.ChildCount(parent); ++i)
        if (tree.Child(parent, i) != skip) kids.push_back(tree.Child(parent, i));
    // The root stays the first top-level node.
    size_t i = !parent && !kids.empty() ? 1 : 0;
    if (rank == rkSite) {
        while (i < kids.size() && !IsSiteNode(kids[i]->Data())) ++i;
    } else {
        auto earlier = [&](const TTreeNode* n) {
            for (int r = rkBrowse; r < rank; ++r)
                if (IsRank(n, r)) return true;
            return false;
        };
        while (i < kids.size() && earlier(kids[i])) ++i;
    }
    while (i < kids.size() && IsRank(kids[i], rank) && CompareText(kids[i]->Text(), text) <= 0) ++i;
    return static_cast<int>(i);
}

// The attribute's name and value, with the encoded form of values that hold quotes or
// line breaks undone.
struct TAttrText {
    std::string name;
    std::string value;
    bool hasValue = false;
};

TAttrText ReadAttr(const TAttr& a) {
    TAttrText t;
    std::string_view name = a.Name;
    if (!TagValue::Decode(name, a.Value, t.value))
        throw ESiteListError("Site file: badly encoded value of " + std::string(name));
    t.name.assign(name);
    t.hasValue = a.HasValue;
    return t;
}

std::vector<TAttrText> ReadAttrs(const TTag& tag) {
    std::vector<TAttrText> out;
    out.reserve(static_cast<size_t>(tag.Count()));
    for (int i = 0; i < tag.Count(); ++i)
        if (const TAttr* a = tag.GetAttr(i)) out.push_back(ReadAttr(*a));
    return out;
}

void Attr(std::string& out, std::string_view name, std::string_view value) {
    TagValue::AppendAttr(out, name, value);
}
void Attr(std::string& out, std::string_view name, long long value) {
    Attr(out, name, std::to_string(value));
}
bool ReadLimit(const std::string& text, int32_t& out) {
    if (!plat::TryStrToInt(text, out)) return false;
    if (out == 0 && plat::TrimBlanks(text).starts_with('-')) out = TSite::kLimitOffAtZero;
    return true;
}
void Flag(std::string& out, std::string_view name) {
    out += ' ';
    out += name;
}

// The older form of the last update: YYYYMMDDhhmmss.
double ReadStampDate(const std::string& v) {
    if (v.size() != 14 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw plat::EConvertError("'" + v + "' is not a valid date and time");
    auto part = [&](size_t pos, size_t len) { return std::stoi(v.substr(pos, len)); };
    return plat::ComposeDateTime(plat::EncodeDate(part(0, 4), part(4, 2), part(6, 2)),
                                 plat::EncodeTime(part(8, 2), part(10, 2), part(12, 2), 0));
}

bool IsYes(const std::string& v) { return SameText(v, "yes"); }

}  // namespace

// ---------------------------------------------------------------------------
// TTreeNode

TTreeNode::~TTreeNode() {
    // Deep trees are freed without recursion: a damaged file can nest thousands of levels.
    std::vector<std::unique_ptr<TTreeNode>> pending = std::move(children_);
    while (!pending.empty()) {
        std::unique_ptr<TTreeNode> n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->children_) pending.push_back(std::move(c));
        n->children_.clear();
    }
}

TTreeNode* TTreeNode::Item(int index) const {
    return index >= 0 && index < Count() ? children_[static_cast<size_t>(index)].get() : nullptr;
}

int TTreeNode::Index() const {
    const TSiteTree* t = tree_;
    const int n = t->ChildCount(parent_);
    for (int i = 0; i < n; ++i)
        if (t->Child(parent_, i) == this) return i;
    return -1;
}

TTreeNode* TTreeNode::NextSibling() const { return tree_->Child(parent_, Index() + 1); }

TTreeNode* TTreeNode::GetNext() const {
    if (!children_.empty()) return children_.front().get();
    for (const TTreeNode* n = this; n; n = n->parent_)
        if (TTreeNode* s = n->NextSibling()) return s;
    return nullptr;
}

bool TTreeNode::IsBelow(const TTreeNode* ancestor) const {
    for (const TTreeNode* p = parent_; p; p = p->parent_)
        if (p == ancestor) return true;
    return false;
}

// ---------------------------------------------------------------------------
// TSiteTree

TSiteTree::~TSiteTree() = default;

TTreeNode* TSiteTree::Item(int index) const {
    return index >= 0 && index < Count() ? roots_[static_cast<size_t>(index)].get() : nullptr;
}

bool TSiteTree::Contains(const TTreeNode* node) const { return node && node->tree_ == this; }

int TSiteTree::Depth(const TTreeNode* node) {
    int depth = 0;
    for (; node; node = node->parent_) ++depth;
    return depth;
}

size_t TSiteTree::ChildPathLength(const TTreeNode* node) {
    size_t length = 1;
    for (; node; node = node->parent_) length += node->text_.size() + 1;
    return length;
}

TTreeNode* TSiteTree::InsertNode(TTreeNode* parent, int index, std::unique_ptr<TTreeNode> node) {
    if (Depth(parent) >= kMaxDepth || ChildPathLength(parent) + node->text_.size() + 1 > kMaxPathLength)
        throw ESiteListError("The category tree is nested too deeply");
    auto& kids = ChildrenOf(parent);
    index = std::clamp(index, 0, static_cast<int>(kids.size()));
    node->parent_ = parent;
    node->tree_ = this;
    TTreeNode* raw = node.get();
    if (observer_) observer_->BeginInsert(parent, index);
    kids.insert(kids.begin() + index, std::move(node));
    if (observer_) observer_->EndInsert(raw);
    return raw;
}

TTreeNode* TSiteTree::Insert(TTreeNode* parent, int index, const std::string& text,
                             std::unique_ptr<TNode> object) {
    if (IsSiteNode(object.get())) throw std::logic_error("TSiteTree: sites are referenced, use InsertSite");
    std::unique_ptr<TTreeNode> n(new TTreeNode);
    n->text_ = text;
    n->data_ = object.get();
    n->owned_ = std::move(object);
    return InsertNode(parent, index, std::move(n));
}

TTreeNode* TSiteTree::InsertSite(TTreeNode* parent, int index, const std::string& text, TSite* site) {
    std::unique_ptr<TTreeNode> n(new TTreeNode);
    n->text_ = text;
    n->data_ = site;
    return InsertNode(parent, index, std::move(n));
}

void TSiteTree::Delete(TTreeNode* node) {
    if (!Contains(node)) return;
    TTreeNode* parent = node->parent_;
    const int index = node->Index();
    if (observer_) observer_->BeginRemove(node);
    auto& kids = ChildrenOf(parent);
    std::unique_ptr<TTreeNode> gone = std::move(kids[static_cast<size_t>(index)]);
    kids.erase(kids.begin() + index);
    gone.reset();
    if (observer_) observer_->EndRemove(parent, index);
}

void TSiteTree::Clear() {
    if (observer_) observer_->BeginReset();
    roots_.clear();
    if (observer_) observer_->EndReset();
}

void TSiteTree::SetText(TTreeNode* node, const std::string& text) {
    if (!Contains(node)) return;
    node->text_ = text;
    if (observer_) observer_->TextChanged(node);
}

void TSiteTree::SetObject(TTreeNode* node, std::unique_ptr<TNode> object) {
    if (!Contains(node) || IsSiteNode(node->data_) || IsSiteNode(object.get())) return;
    node->data_ = object.get();
    node->owned_ = std::move(object);
    if (observer_) observer_->TextChanged(node);
}

void TSiteTree::Move(TTreeNode* node, TTreeNode* newParent, int index) {
    if (!Contains(node) ||
        (newParent && (!Contains(newParent) || newParent == node || newParent->IsBelow(node))))
        return;
    TTreeNode* oldParent = node->parent_;
    const int oldIndex = node->Index();
    auto& from = ChildrenOf(oldParent);
    auto& to = ChildrenOf(newParent);
    index = std::clamp(index, 0, static_cast<int>(to.size()) - (oldParent == newParent ? 1 : 0));
    const int destBefore = oldParent == newParent && index >= oldIndex ? index + 1 : index;
    if (observer_) observer_->BeginMove(node, newParent, destBefore);
    std::unique_ptr<TTreeNode> owned = std::move(from[static_cast<size_t>(oldIndex)]);
    from.erase(from.begin() + oldIndex);
    owned->parent_ = newParent;
    to.insert(to.begin() + index, std::move(owned));
    if (observer_) observer_->EndMove(node);
}

TSiteTree::TUpdateScope::TUpdateScope(TSiteTree& tree) : tree_(tree) {
    if (tree_.observer_) tree_.observer_->BeginUpdate();
}

TSiteTree::TUpdateScope::~TUpdateScope() {
    if (tree_.observer_) tree_.observer_->EndUpdate();
}

// ---------------------------------------------------------------------------
// TSiteList: sites

TSiteList::TSiteList(QObject* form) : form_(form) {}

TSiteList::~TSiteList() {
    // Nodes go first: none may outlive the site it shows.
    tree_.SetObserver(nullptr);
    tree_.Clear();
}

TSite* TSiteList::GetSite(int index) const {
    return index >= 0 && index < Count() ? sites_[static_cast<size_t>(index)].get() : nullptr;
}

TSite* TSiteList::NewSite() {
    sites_.push_back(std::make_unique<TSite>(NextRefNo()));
    TSite* site = sites_.back().get();
    site->SetOnChange([this](TSite* s) { SiteChanged(s); });
    return site;
}

void TSiteList::RemoveSite(TSite* site) {
    auto it = std::find_if(sites_.begin(), sites_.end(), [&](const auto& p) { return p.get() == site; });
    if (it == sites_.end()) return;
    while (TTreeNode* n = FindNodeByData(site)) tree_.Delete(n);
    if (currentSite_ == site) currentSite_ = nullptr;
    storedKeys_.erase(site);
    sites_.erase(it);
}

void TSiteList::Clear() {
    tree_.Clear();
    currentNode_ = nullptr;
    currentSite_ = nullptr;
    storedKeys_.clear();
    sites_.clear();
}

TSite* TSiteList::FindSiteByRefNo(int32_t refNo) const {
    for (auto it = sites_.rbegin(); it != sites_.rend(); ++it)
        if ((*it)->RefNo == refNo) return it->get();
    return nullptr;
}

void TSiteList::SiteChanged(TSite* sender) {
    if (onChange_ && IsSiteNode(sender)) onChange_(this, sender);
}

// ---------------------------------------------------------------------------
// TSiteList: tree

TTreeNode* TSiteList::FindNodeByData(const TNode* object) const {
    if (!object) return nullptr;
    for (TTreeNode* n = tree_.First(); n; n = n->GetNext())
        if (n->Data() == object) return n;
    return nullptr;
}

TTreeNode* TSiteList::FindCategoryByPath(const std::string& path) const {
    static const std::string kPrefix = "\\Sites\\";
    if (path.compare(0, kPrefix.size(), kPrefix) != 0) return nullptr;
    TTreeNode* current = tree_.First();
    for (const std::string& name : SplitPath(path.substr(kPrefix.size()))) {
        if (name.empty()) continue;
        TTreeNode* found = nullptr;
        for (int i = 0; current && i < current->Count() && !found; ++i) {
            TTreeNode* c = current->Item(i);
            if (IsCategoryNode(c->Data()) && c->Text() == name) found = c;
        }
        if (!found) return nullptr;
        current = found;
    }
    return current;
}

TTreeNode* TSiteList::FindKindChild(const std::string& name, TTreeNode* parent, bool added) const {
    for (int i = 0; i < tree_.ChildCount(parent); ++i) {
        TTreeNode* c = tree_.Child(parent, i);
        const bool kind = added ? IsAddedCategoryNode(c->Data()) : IsCategoryNode(c->Data());
        if (kind && SameText(c->Text(), name)) return c;
    }
    return nullptr;
}

TTreeNode* TSiteList::FindCategoryChild(const std::string& name, TTreeNode* parent, bool create) {
    if (TTreeNode* c = FindKindChild(name, parent, false)) return c;
    return create ? AddCategoryNode(parent, name) : nullptr;
}

TTreeNode* TSiteList::FindAddedCategoryChild(const std::string& name, TTreeNode* parent, bool create) {
    if (TTreeNode* c = FindKindChild(name, parent, true)) return c;
    return create ? AddAddedCategoryNode(parent, name) : nullptr;
}

TTreeNode* TSiteList::FindOrCreatePath(const std::string& path, bool allCategories) {
    if (path.empty()) return nullptr;
    // A top-level category of that name is what the writer meant by the path; else the
    // root, whatever the user renamed it to (never a node of another kind that a damaged
    // file put first: nothing read below it would be read back there).
    if (path == "\\Sites\\") return RootCategory();
    const std::string rest = path[0] == '\\' ? path.substr(1) : path;
    TTreeNode* current = nullptr;
    bool first = true;
    for (const std::string& name : SplitPath(rest)) {
        if (tree_.Empty())
            // The root takes the path's own first name: a root the user renamed is written
            // under its new name, and a root made as "Sites" would not be found by the
            // paths that follow, which would then grow a second tree beside it.
            current = AddCategoryNode(nullptr, name);
        else if (first || allCategories)
            current = FindCategoryChild(name, current, true);
        else
            current = FindAddedCategoryChild(name, current, true);
        first = false;
    }
    return current;
}

TTreeNode* TSiteList::InsertSorted(TTreeNode* parent, const std::string& text, std::unique_ptr<TNode> object,
                                   TSite* site, int rank) {
    const int index = SortedIndex(tree_, parent, text, rank, nullptr);
    return site ? tree_.InsertSite(parent, index, text, site)
                : tree_.Insert(parent, index, text, std::move(object));
}

TTreeNode* TSiteList::AddCategoryNode(TTreeNode* parent, const std::string& name,
                                      std::unique_ptr<TCategory> object) {
    if (!object) object = std::make_unique<TCategory>();
    return InsertSorted(parent, CategoryName(name), std::move(object), nullptr, rkCategory);
}

TTreeNode* TSiteList::AddAddedCategoryNode(TTreeNode* parent, const std::string& name,
                                           std::unique_ptr<TAddedCategory> object) {
    if (!object) object = std::make_unique<TAddedCategory>();
    return InsertSorted(parent, CategoryName(name), std::move(object), nullptr, rkAdded);
}

TTreeNode* TSiteList::AddSiteNode(TTreeNode* parent, TSite* site) {
    if (!site) return nullptr;
    return InsertSorted(parent, site->Name, nullptr, site, rkSite);
}

void TSiteList::RenameSiteNode(TTreeNode* node, const std::string& text) {
    if (!node || !tree_.Contains(node)) return;
    tree_.SetText(node, text);
    const int index = SortedIndex(tree_, node->Parent(), text, rkSite, node);
    if (index != node->Index()) tree_.Move(node, node->Parent(), index);
}

TTreeNode* TSiteList::AddSiteByPath(const std::string& path, TSite* site) {
    if (!site) return nullptr;
    return AddSiteNode(FindOrCreatePath(path, true), site);
}

TTreeNode* TSiteList::ReadPlace(TTreeNode* parent, bool allCategories) {
    if (!parent) return nullptr;
    return FindOrCreatePath(GetNodePath(parent) + parent->Text() + "\\", allCategories);
}

TTreeNode* TSiteList::RootCategory() {
    if (TTreeNode* named = FindKindChild(kRootName, nullptr, false)) return named;
    TTreeNode* first = tree_.First();
    return first && IsCategoryNode(first->Data()) ? first : AddCategoryNode(nullptr, kRootName);
}

std::string TSiteList::RootedBrowsePath(const std::string& path) const {
    // The first name is looked up ignoring case, so it is told apart the same way: a
    // path read back under a root spelled "SiteS" would otherwise go one level deeper
    // on every read. Before there is a root (a site file that starts with a bookmark),
    // the path names the root it was written under.
    const std::string rest = path.starts_with('\\') ? path.substr(1) : path;
    const std::vector<std::string> names = SplitPath(rest);
    if (!names.empty() && (tree_.Empty() || SameText(names.front(), kRootName) ||
                           SameText(names.front(), tree_.First()->Text())))
        return "\\" + rest;
    return "\\Sites\\" + rest;
}

TTreeNode* TSiteList::AddBrowseNode(const std::string& path, const std::string& name,
                                    const std::string& localFile) {
    const std::string full = RootedBrowsePath(path);
    if (SplitPath(full.substr(1)).size() >= static_cast<size_t>(TSiteTree::kMaxDepth) ||
        full.size() + name.size() + 1 > TSiteTree::kMaxPathLength) {
        Log("Bookmark not added: the category tree is nested too deeply");
        return nullptr;
    }
    TTreeNode* parent;
    try {
        parent = FindOrCreatePath(full, false);
    } catch (const ESiteListError& e) {
        Log(std::string("Bookmark not added: ") + e.what());
        return nullptr;
    }
    const int n = tree_.ChildCount(parent);
    int i = 0;
    while (i < n && IsBrowseNode(tree_.Child(parent, i)->Data()) &&
           CompareText(tree_.Child(parent, i)->Text(), name) < 0)
        ++i;
    TTreeNode* node = tree_.Child(parent, i);
    if (!node || !IsBrowseNode(node->Data()) || !SameText(node->Text(), name)) {
        try {
            node = tree_.Insert(parent, i, name, std::make_unique<TBrowseNode>());
        } catch (const ESiteListError& e) {
            Log(std::string("Bookmark not added: ") + e.what());
            return nullptr;
        }
    }
    auto b = std::make_unique<TBrowseNode>();
    b->LocalFile = localFile;
    b->Name = node->Text();
    tree_.SetObject(node, std::move(b));
    return node;
}

// The parent a bookmark of this path was placed under, found the way AddBrowseNode
// makes it, without making anything.
TTreeNode* TSiteList::FindBrowseParent(const std::string& path) const {
    const std::string full = RootedBrowsePath(path);
    if (full == "\\Sites\\") {
        if (TTreeNode* named = FindKindChild(kRootName, nullptr, false)) return named;
        TTreeNode* first = tree_.First();
        return first && IsCategoryNode(first->Data()) ? first : nullptr;
    }
    TTreeNode* current = nullptr;
    bool first = true;
    for (const std::string& name : SplitPath(full.substr(1))) {
        if (tree_.Empty()) return nullptr;
        current = FindKindChild(name, current, !first);
        if (!current) return nullptr;
        first = false;
    }
    return current;
}

void TSiteList::RemoveBrowseNode(const std::string& path, const std::string& name) {
    // Removing never creates categories: a bookmark that is not there leaves the tree
    // as it was.
    TTreeNode* node = FindBrowseParent(path);
    if (!node) return;
    for (int i = 0; i < node->Count(); ++i) {
        TTreeNode* c = node->Item(i);
        if (IsBrowseNode(c->Data()) && c->Text() == name) {
            tree_.Delete(c);
            break;
        }
    }
    while (node && !node->HasChildren() && IsAddedCategoryNode(node->Data())) {
        TTreeNode* parent = node->Parent();
        tree_.Delete(node);
        node = parent;
    }
}

void TSiteList::RemoveSpecialNodes() {
    for (auto test : {IsBrowseNode, IsAddedCategoryNode}) {
        std::vector<TTreeNode*> doomed;
        for (TTreeNode* n = tree_.First(); n; n = n->GetNext())
            if (test(n->Data())) doomed.push_back(n);
        // Last first, so that no node is freed before a node below it.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) tree_.Delete(*it);
    }
}

TTreeNode* TSiteList::MoveNode(TTreeNode* target, TTreeNode* node) {
    if (!tree_.Contains(target) || !tree_.Contains(node) || target == node) return nullptr;
    TTreeNode* parent;
    if (IsCategoryNode(target->Data()))
        parent = target;
    else if (IsSiteNode(target->Data()))
        parent = target->Parent();
    else
        return nullptr;
    const bool category = IsCategoryNode(node->Data());
    if (!category && !IsSiteNode(node->Data())) return nullptr;
    // Nothing goes beside the root, and a node never goes into its own subtree: the
    // subtree would be cut off from the tree and lost.
    if (!parent || parent == node || parent->IsBelow(node)) return nullptr;
    // The deepest node of the subtree must stay within the tree's bounds at its new place.
    const int depthShift = TSiteTree::Depth(parent) + 1 - TSiteTree::Depth(node);
    const auto base = static_cast<long long>(TSiteTree::ChildPathLength(parent)) -
                      static_cast<long long>(TSiteTree::ChildPathLength(node->Parent()));
    for (const TTreeNode* d = node; d && (d == node || d->IsBelow(node)); d = d->GetNext())
        if (TSiteTree::Depth(d) + depthShift > TSiteTree::kMaxDepth ||
            static_cast<long long>(TSiteTree::ChildPathLength(d->Parent()) + d->Text().size() + 1) + base >
                static_cast<long long>(TSiteTree::kMaxPathLength))
            return nullptr;
    const std::string& key = category ? node->Text() : static_cast<TSite*>(node->Data())->Name;
    const int index = SortedIndex(tree_, parent, key, category ? rkCategory : rkSite, node);
    TSiteTree::TUpdateScope hold(tree_);
    tree_.Move(node, parent, index);
    return node;
}

std::string TSiteList::GetNodePath(const TTreeNode* node) {
    std::vector<const std::string*> names;
    for (const TTreeNode* p = node ? node->Parent() : nullptr; p; p = p->Parent())
        names.push_back(&p->Text());
    std::string path = "\\";
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += **it;
        path += '\\';
    }
    return path;
}

// ---------------------------------------------------------------------------
// Reading "Sites.dat"

void TSiteList::LoadFromFile(const std::string& fileName) {
    currentNode_ = nullptr;
    currentSite_ = nullptr;
    struct TNumberLate {
        // Sites read without a number get one after the read, above every number read;
        // also when the read fails, so that no site keeps -1.
        TSiteList& list;
        ~TNumberLate() {
            for (auto& s : list.sites_)
                if (s->RefNo == -1) s->RefNo = list.NextRefNo();
            list.currentNode_ = nullptr;
            list.currentSite_ = nullptr;
        }
    } numberLate{*this};
    TParseHTML parser(form_);
    parser.OnError = [](TParseHTML*, int, const std::string& msg, const std::string&) {
        throw ESiteListError("Error in Sites File: " + msg);
    };
    parser.OnTagDone = [this](TParseHTML*, TTag* tag) { ReadTag(tag); };
    parser.OnCloseTagRead = [this](TParseHTML*, const std::string& text) { ReadCloseTag(text); };
    try {
        parser.ParseFile(fileName);
    } catch (const ESiteListError&) {
        throw;
    } catch (const std::exception& e) {
        throw ESiteListError(e.what());
    }
    if (parser.OpenTags.Count() > 0) throw ESiteListError("Error: Site file contains unclosed tags");
}

void TSiteList::ReadTag(TTag* tag) {
    const std::string& name = tag->Name();
    if (name == "sites" || name == "sitetree") return;
    if (name == "category" || name == "addedcategory") {
        const bool added = name == "addedcategory";
        std::vector<TAttrText> attrs = ReadAttrs(*tag);
        if (attrs.empty()) throw ESiteListError("Site file: " + name + " without a name");
        // Older files name the category by whatever attribute comes first; a "name"
        // attribute wins, so a path written first is never taken for the name.
        const std::string* label = &attrs.front().value;
        for (const TAttrText& a : attrs)
            if (a.name == "name") {
                label = &a.value;
                break;
            }
        bool hasPath = false;
        for (const TAttrText& a : attrs)
            if (a.name == "path") {
                currentNode_ = FindOrCreatePath(a.value, !added);
                hasPath = true;
                break;
            }
        if (!hasPath) currentNode_ = ReadPlace(currentNode_, !added);
        // Categories made for bookmarks live below the root: one read at the top level
        // (a damaged file) goes there, or the paths written below it would be read as
        // categories of that name and the tree change once more.
        if (added && !currentNode_) currentNode_ = RootCategory();
        currentNode_ =
            added ? AddAddedCategoryNode(currentNode_, *label) : AddCategoryNode(currentNode_, *label);
        return;
    }
    if (name == "browsenode") {
        auto b = std::make_unique<TBrowseNode>();
        for (const TAttrText& a : ReadAttrs(*tag)) {
            if (a.name == "name")
                b->Name = a.value;
            else if (a.name == "path")
                b->Path = a.value;
            else if (a.name == "localfile")
                b->LocalFile = a.value;
        }
        TTreeNode* node = AddBrowseNode(b->Path, b->Name, b->LocalFile);
        if (!node) throw ESiteListError("The category tree is nested too deeply");
        tree_.SetObject(node, std::move(b));
        return;
    }
    if (name == "site") {
        TSite* site = NewSite();
        site->RefNo = -1;
        try {
            site->ReadAttributes(*tag, *this);
        } catch (...) {
            // A half-read record is not kept: the file it came from is kept aside instead.
            RemoveSite(site);
            throw;
        }
        if (!site->Path.empty())
            AddSiteByPath(site->Path, site);
        else
            AddSiteNode(ReadPlace(currentNode_, true), site);
        currentSite_ = site;
        return;
    }
    if (name == "filteritem") {
        if (!currentSite_) throw ESiteListError("FilterItem found when not inside a site");
        auto item = std::make_unique<TFilterItem>();
        for (const TAttrText& a : ReadAttrs(*tag)) item->ReadAttribute(a.name, a.value);
        currentSite_->Filters.Add(std::move(item));
        return;
    }
    throw ESiteListError("Unknown tag: " + name);
}

void TSiteList::ReadCloseTag(const std::string& text) {
    if (text == "category") {
        if (currentNode_) currentNode_ = currentNode_->Parent();
    } else if (text == "site" && currentSite_) {
        try {
            currentSite_->CompileFilterExpression();
        } catch (const std::exception&) {
            // The download reports a filter expression that does not compile.
        }
    }
}

void TSite::ReadAttributes(const TTag& tag, TSiteList& list) {
    TSite& s = *this;
    s.SetSchWhen(1);
    s.SetFileTypes(0);
    s.SetActions(0);
    auto toInt = [](const std::string& v) { return plat::StrToInt(v); };
    for (const TAttrText& a : ReadAttrs(tag)) {
        const std::string& n = a.name;
        const std::string& v = a.value;
        int32_t i = 0;
        if (n == "name")
            s.SetName(v);
        else if (n == "url")
            s.SetURL(v);
        else if (n == "folder")
            s.SetFolder(v);
        else if (n == "username")
            s.SetUserName(v);
        else if (n == "remoteroot")
            s.RemoteRoot = v;
        else if (n == "rootfile")
            s.SetRootFile(v);  // written, so it must read: else no saved file would load
        else if (n == "key") {
            TSiteList::TStoredKey k{v, {}};
            try {
                k.plain = Settings::DecodeStoredPassword(v);
            } catch (const std::exception&) {
                // Another user's or a damaged key must not make the whole list unreadable:
                // the site reads without its password and the stored text is written back
                // unchanged until a new password is set.
                list.Log("Site " + s.Name + ": the stored password could not be read");
            }
            s.SetPassword(k.plain);
            list.storedKeys_[&s] = std::move(k);
        } else if (n == "action") {
            TSiteAction act;
            if (SiteActionFromStoredName(v, act)) s.SetAction(act);
        } else if (n == "filetypes") {
            TFileTypeClass c;
            if (FileTypeClassFromStoredName(v, c))
                s.SetFileTypes(s.FileTypes | static_cast<TFileTypeClasses>(c));
        } else if (n == "actions") {
            TSiteAction act;
            if (SiteActionFromStoredName(v, act)) s.SetActions(s.Actions | ActionBit(act));
        } else if (n == "maxfilesize") {
            if (ReadLimit(v, i)) s.SetMaxFileSize(i);
        } else if (n == "minfilesize") {
            if (ReadLimit(v, i)) s.SetMinFileSize(i);
        } else if (n == "primarydepth") {
            if (ReadLimit(v, i)) s.SetPrimaryDepth(i);
        } else if (n == "serverdepth") {
            if (ReadLimit(v, i)) s.SetServerDepth(i);
        } else if (n == "otherdepth") {
            if (ReadLimit(v, i)) s.SetOtherDepth(i);
        } else if (n == "primaryonlysubs")
            s.SetPrimaryOnlySubs(IsYes(v));
        else if (n == "advancedfiltering")
            s.SetAdvancedFiltering(IsYes(v));
        else if (n == "advancedexpression")
            s.SetAdvancedExpression(v);
        else if (n == "graphicservers")
            s.SetGraphicServers(true);
        else if (n == "deleteonupdate")
            s.SetDeleteOnUpdate(true);
        else if (n == "advancedoptions")
            s.SetAdvancedOptions(true);
        else if (n == "pauseddownloadingparse")
            s.SetPausedState(1);
        else if (n == "pauseddownloadingnoparse")
            s.SetPausedState(2);
        else if (n == "pausedparsing")
            s.SetPausedState(3);
        else if (n == "lastupdate") {
            // Written with "."; files written under a "," number format still read.
            double d;
            if (plat::StrToFloatAny(v, d)) s.SetLastUpdate(d);
        } else if (n == "lastupdate2")
            s.SetLastUpdate(ReadStampDate(v));
        else if (n == "lastattempt")
            s.SetLastAttempt(plat::StrToFloat(v));
        else if (n == "refno") {
            s.RefNo = toInt(v);
            list.refNoCounter_.Seen(s.RefNo);
        } else if (n == "nexttoparse")
            s.NextToParse = toInt(v);
        else if (n == "schwhen")
            s.SetSchWhen(static_cast<uint8_t>(toInt(v)));
        else if (n == "schday")
            s.SetSchDay(static_cast<uint8_t>(toInt(v)));
        else if (n == "schdate")
            s.SetSchDate(toInt(v));
        else if (n == "schtime")
            s.SetSchTime(toInt(v));
        else if (n == "updwhen")
            s.SetUpdWhen(static_cast<uint8_t>(toInt(v)));
        else if (n == "upddate")
            s.SetUpdDate(toInt(v));
        else if (n == "updtime")
            s.SetUpdTime(ReadLimit(v, i) ? i : toInt(v));
        else if (n == "updeverytime")
            s.SetUpdEveryTime(ReadLimit(v, i) ? i : toInt(v));
        else if (n == "updeverystart")
            s.SetUpdEveryStart(toInt(v));
        else if (n == "updeveryfinish")
            s.SetUpdEveryFinish(toInt(v));
        else if (n == "upddays") {
            s.UpdDays = 0;
            // The writer leaves the value empty when no weekday bit is set.
            for (const std::string& part : Split(v, ',')) {
                if (part.empty()) continue;
                const int bit = toInt(part);
                if (bit >= 0 && bit <= 15) s.UpdDays = static_cast<uint16_t>(s.UpdDays | (1u << bit));
            }
        } else if (n == "path")
            s.SetPath(v);
        else if (n == "options") {
            for (size_t p = 0; p + 1 < v.size(); p += 2) {
                const std::string pair = v.substr(p, 2);
                if (pair == "Nq")
                    s.SetQuickUpdate(false);
                else if (pair == "Nc")
                    s.SetChangeExtensions(false);
                else if (pair == "Nr")
                    s.SetNoReParse(true);
            }
        } else
            throw ESiteListError("Site: Unknown attribute: " + n);
    }
}

// ---------------------------------------------------------------------------
// Writing "Sites.dat"

std::string TSiteList::StoredKey(const TSite& site, std::string& error) {
    auto it = storedKeys_.find(&site);
    // The protected form is random each time it is made: keeping the text already stored
    // for an unchanged password keeps the file stable, and keeps a key that could not be
    // opened rather than losing it.
    if (it != storedKeys_.end() && it->second.plain == site.Password &&
        (Settings::IsProtectedPassword(it->second.stored) ||
         (site.Password.empty() && !it->second.stored.empty())))
        return it->second.stored;
    try {
        TStoredKey k{Settings::EncodeStoredPassword(site.Password), site.Password};
        storedKeys_[&site] = k;
        return k.stored;
    } catch (const std::exception&) {
        // Never in clear: the site is written without its key and the save reports it.
        error = "Site " + site.Name + ": the password could not be protected and was not saved";
        return {};
    }
}

void TSiteList::WriteSiteElement(TSite& s, std::string& out) {
    std::string keyError;
    const std::string key = StoredKey(s, keyError);
    out += "<site";
    Attr(out, "name", s.Name);
    Attr(out, "url", s.URL);
    Attr(out, "folder", s.Folder);
    Attr(out, "remoteroot", s.RemoteRoot);
    Attr(out, "username", s.UserName);
    if (keyError.empty()) Attr(out, "key", key);
    Attr(out, "action", SiteActionStoredName(s.Action));
    for (auto c :
         {TFileTypeClass::Text, TFileTypeClass::Graphics, TFileTypeClass::Multimedia, TFileTypeClass::Others})
        if (s.FileTypes & static_cast<TFileTypeClasses>(c))
            Attr(out, "filetypes", FileTypeClassStoredName(c));
    Attr(out, "maxfilesize", TSite::LimitText(s.MaxFileSize));
    Attr(out, "minfilesize", TSite::LimitText(s.MinFileSize));
    Attr(out, "primaryonlysubs", s.PrimaryOnlySubs ? "yes" : "no");
    if (s.GraphicServers) Attr(out, "graphicservers", "yes");
    Attr(out, "primarydepth", TSite::LimitText(s.PrimaryDepth));
    Attr(out, "serverdepth", TSite::LimitText(s.ServerDepth));
    Attr(out, "otherdepth", TSite::LimitText(s.OtherDepth));
    Attr(out, "rootfile", s.RootFile);
    for (int a = 0; a < kSiteActionCount; ++a)
        if (s.Actions & (1u << a)) Attr(out, "actions", SiteActionStoredName(static_cast<TSiteAction>(a)));
    Attr(out, "lastupdate", plat::FloatToStrDot(s.LastUpdate));
    Attr(out, "advancedfiltering", s.GetAdvancedFiltering() ? "Yes" : "No");
    Attr(out, "advancedexpression", s.GetAdvancedExpression());
    if (s.DeleteOnUpdate) Flag(out, "deleteonupdate");
    if (s.PausedState == 1)
        Flag(out, "pauseddownloadingparse");
    else if (s.PausedState == 2)
        Flag(out, "pauseddownloadingnoparse");
    else if (s.PausedState == 3)
        Flag(out, "pausedparsing");
    Attr(out, "refno", s.RefNo);
    if (s.NextToParse != 0) Attr(out, "nexttoparse", s.NextToParse);
    Attr(out, "schwhen", s.SchWhen);
    Attr(out, "schday", s.SchDay);
    Attr(out, "schdate", s.SchDate);
    Attr(out, "schtime", s.SchTime);
    Attr(out, "updwhen", s.UpdWhen);
    // Written also when empty: without the attribute a reader keeps its default weekdays,
    // so a site with none would come back with Monday to Friday.
    std::string days;
    for (int b = 2; b <= 8; ++b)
        if (s.UpdDays & (1u << b)) days += (days.empty() ? "" : ",") + std::to_string(b);
    Attr(out, "upddays", days);
    Attr(out, "upddate", s.UpdDate);
    Attr(out, "updtime", TSite::LimitText(s.UpdTime));
    Attr(out, "updeverytime", TSite::LimitText(s.UpdEveryTime));
    Attr(out, "updeverystart", s.UpdEveryStart);
    Attr(out, "updeveryfinish", s.UpdEveryFinish);
    Attr(out, "lastattempt", plat::FloatToStrDot(s.LastAttempt));
    if (s.AdvancedOptions) Flag(out, "advancedoptions");
    Attr(out, "path", s.Path);
    std::string options;
    if (!s.QuickUpdate) options += "Nq";
    if (!s.ChangeExtensions) options += "Nc";
    if (s.NoReParse) options += "Nr";
    Attr(out, "options", options);
    out += ">\r\n";
    // Filter values go through the same quoting as every other value, so a rule whose
    // value holds both quote characters or a line break reads back too.
    for (int i = 0; i < s.Filters.Count(); ++i) {
        const TFilterItem* f = s.Filters.GetItem(i);
        out += "<filteritem";
        Attr(out, "kind", FilterKindName(f->Kind));
        Attr(out, "field", FilterFieldName(f->Field));
        Attr(out, "match", FilterMatchName(f->Match));
        Attr(out, "value", f->Value);
        out += "></filteritem>\r\n";
    }
    out += "</site>\r\n";
    if (!keyError.empty()) throw ESiteListError(keyError);
}

void TSiteList::SaveToFile(const std::string& fileName) {
    currentNode_ = nullptr;
    for (auto& s : sites_) s->SaveMark = false;
    std::string out = "<sites>\r\n";
    std::string error;
    try {
        const TTreeNode* lastParent = nullptr;
        std::string path;
        bool havePath = false;
        // The root category is never written (every path names it); a first node of
        // another kind is an ordinary node and is written like one.
        TTreeNode* first = tree_.First();
        // A root with nothing below it is named by no path: beside another top-level node
        // it is written first, or that node would take its place when read back.
        if (first && IsCategoryNode(first->Data()) && !first->HasChildren() && first->GetNext()) {
            out += "<category";
            Attr(out, "name", first->Text());
            Attr(out, "path", "\\");
            out += "></category>\r\n";
        }
        for (TTreeNode* n = first && IsCategoryNode(first->Data()) ? first->GetNext() : first; n;
             n = n->GetNext()) {
            if (!havePath || n->Parent() != lastParent) {
                path = GetNodePath(n);
                lastParent = n->Parent();
                havePath = true;
            }
            TNode* d = n->Data();
            if (IsCategoryNode(d) || IsAddedCategoryNode(d)) {
                out += IsCategoryNode(d) ? "<category" : "<addedcategory";
                Attr(out, "name", n->Text());
                Attr(out, "path", path);
                out += IsCategoryNode(d) ? "></category>\r\n" : "></addedcategory>\r\n";
            } else if (IsSiteNode(d)) {
                auto* s = static_cast<TSite*>(d);
                // A site shown by two nodes is stored once: two elements would read back
                // as two sites.
                if (s->SaveMark) continue;
                try {
                    s->Path = path;
                    WriteSiteElement(*s, out);
                } catch (const std::exception& e) {
                    error = e.what();
                }
                s->SaveMark = true;
            } else if (IsBrowseNode(d)) {
                auto* b = static_cast<TBrowseNode*>(d);
                b->Path = path;
                out += "<browsenode";
                Attr(out, "name", b->Name);
                Attr(out, "path", b->Path);
                Attr(out, "localfile", b->LocalFile);
                out += "></browsenode>\r\n";
            } else {
                error = "Site file: a tree node without a site";
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    for (auto& s : sites_) {
        if (s->SaveMark) continue;
        try {
            WriteSiteElement(*s, out);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    // A tree of the root alone would write no node, and a file without nodes makes the
    // next start take the backup, bringing back what was deleted since: the root is then
    // written, under the path that puts it at the top.
    TTreeNode* root = tree_.First();
    if (out == "<sites>\r\n" && root && IsCategoryNode(root->Data())) {
        out += "<category";
        Attr(out, "name", root->Text());
        Attr(out, "path", "\\");
        out += "></category>\r\n";
    }
    out += "</sites>\r\n";
    std::string err;
    // Readable by the user only: the file holds user names and protected password tokens.
    if (!plat::AtomicWriteFile(fileName, out, &err, 0600))
        throw ESiteListError("Cannot write " + fileName + ": " + err);
    if (!error.empty()) throw ESiteListError(error, true);
}

// ---------------------------------------------------------------------------
// Start-up reading with the backup

std::string TSiteList::BackupFileName(const std::string& fileName) {
    return fs::path(fileName).replace_extension(".bak").string();
}

bool TSiteList::KeepAside(const std::string& path, std::string& keptAs) {
    std::error_code ec;
    if (fs::file_size(path, ec) == 0 || ec) return false;  // nothing in it to lose
    std::string err;
    if (KeepFileAside(path, TKeepAside::Move, keptAs, err)) return true;
    Log("The site file " + path + " could not be kept aside");
    return false;
}

TSiteFileLoad TSiteList::LoadWithBackup(const std::string& fileName) {
    TSiteFileLoad r;
    const std::string backup = BackupFileName(fileName);
    std::error_code ec;
    const bool siteExists = fs::exists(fileName, ec);
    const bool backupExists = fs::exists(backup, ec);
    if (!siteExists && !backupExists) return r;
    bool failed = false;
    if (siteExists) {
        try {
            LoadFromFile(fileName);
            r.SiteFileGood = !tree_.Empty();
        } catch (const std::exception& e) {
            Log(std::string("Read Site.dat: ") + e.what());
            failed = true;
        }
    }
    if (!r.SiteFileGood) {
        Message("Unable to read site file - attemping to read backup file ");
        // What the file holds must survive the next save, which writes whatever the list
        // then has, perhaps nothing.
        std::string kept;
        if (failed && KeepAside(fileName, kept)) r.KeptAside.push_back(kept);
        if (backupExists) {
            Clear();
            try {
                LoadFromFile(backup);
                r.BackupRead = true;
            } catch (const std::exception& e) {
                r.BackupFailed = true;
                Message("Error reading backup sites file.  Some data may have been lost", true);
                Log(std::string("Read Site.BAK: ") + e.what());
                if (KeepAside(backup, kept)) r.KeptAside.push_back(kept);
            }
        }
        for (const std::string& k : r.KeptAside) Message("The unreadable site file was kept as " + k);
    }
    if (!tree_.Empty()) tree_.First()->Expanded = true;
    if (r.SiteFileGood) {
        std::string data, err;
        if (!plat::ReadWholeFile(fileName, data, &err) || !plat::AtomicWriteFile(backup, data, &err, 0600))
            Log("Backup of the site file not written: " + err);
    }
    return r;
}

void TSiteList::Log(const std::string& line) const {
    if (log_)
        log_(line);
    else
        GlobalLog().Add(line);
}

void TSiteList::Message(const std::string& text, bool error) const {
    if (message_)
        message_(text);
    else
        plat::MessageDlg(text, error ? plat::mtError : plat::mtInformation, plat::mbOK);
}
