#include "oskavel/engine/base/TreeNode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A node whose display text is its own text; own texts "bad" are refused. A child is made
// for any text form, already named by the own text ahead (not consumed), so it is inserted
// at its sorted place.
class TestNode : public CTreeNode {
  public:
    explicit TestNode(std::string text = {}) : text_(std::move(text)) { ++alive; }
    ~TestNode() override { --alive; }
    std::string GetText() const override { return text_; }
    void GetOwnText(std::string& out) const override { out = text_; }
    bool ParseOwnText(const std::string& ownText) override {
        text_ = ownText;
        return ownText != "bad";
    }
    CTreeNode* CreateChildFromText(std::string_view& text) override {
        const size_t brace = text.find_first_of("{}");
        return new TestNode(std::string(text.substr(0, brace == std::string_view::npos ? 0 : brace)));
    }

    static inline int alive = 0;

  private:
    std::string text_;
};

std::vector<std::string> ChildTexts(const CTreeNode& node) {
    std::vector<std::string> texts;
    for (const CTreeNode* child : node.GetChildren()) texts.push_back(child->GetText());
    return texts;
}

int Depth(const CTreeNode* node) {
    int depth = 0;
    while (node->GetChildCount() > 0) {
        node = node->GetChild(0);
        ++depth;
    }
    return depth;
}

// ---- sorted insertion ----

struct InsertCase {
    const char* name;
    std::vector<std::string> inserted;
    std::vector<std::string> order;
};
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class InsertOrderTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertOrderTest, ChildrenInTextOrder) {
    TestNode root;
    for (const std::string& text : GetParam().inserted) ASSERT_TRUE(root.AddChild(new TestNode(text)));
    EXPECT_EQ(ChildTexts(root), GetParam().order);
    for (const CTreeNode* child : root.GetChildren()) EXPECT_EQ(child->GetParent(), &root);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InsertOrderTest,
    ::testing::Values(InsertCase{"Mixed", {"b", "a", "c", "a"}, {"a", "a", "b", "c"}},
                      InsertCase{"Descending", {"e", "d", "c", "b", "a"}, {"a", "b", "c", "d", "e"}},
                      InsertCase{"Ascending", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
                      InsertCase{"CaseSensitive", {"b", "B", "a", "A"}, {"A", "B", "a", "b"}},
                      InsertCase{"HighBytesAfterAscii", {"\xe9", "z", "a"}, {"a", "z", "\xe9"}},
                      InsertCase{"PrefixFirst", {"ab", "a", "abc", ""}, {"", "a", "ab", "abc"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CTreeNodeInsert, EqualTextGoesBeforeEarlierOnes) {
    TestNode root;
    auto* first = new TestNode("a");
    auto* last = new TestNode("a");
    for (CTreeNode* n : {static_cast<CTreeNode*>(new TestNode("b")), static_cast<CTreeNode*>(first),
                         static_cast<CTreeNode*>(new TestNode("c")), static_cast<CTreeNode*>(last)})
        root.AddChild(n);
    EXPECT_EQ(root.GetChild(0), last);
    EXPECT_EQ(root.GetChild(1), first);
}

TEST(CTreeNodeInsert, ManyChildrenAlwaysInserted) {
    // Far beyond what a search with a depth limit could reach.
    constexpr int kCount = 600000;
    TestNode root;
    root.GetChildren().SetGrowBy(50);  // as the link tree does
    char text[16];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(text, sizeof text, "%07d", i * 2);
        ASSERT_TRUE(root.AddChild(new TestNode(text)));
    }
    auto* middle = new TestNode("0300001");
    ASSERT_TRUE(root.AddChild(middle));
    EXPECT_EQ(root.GetChildCount(), kCount + 1);
    EXPECT_EQ(root.GetChild(150001), middle);
    EXPECT_EQ(middle->GetParent(), &root);
}

TEST(CTreeNodeInsert, RefusesSecondOwnerAndCycles) {
    TestNode root, other;
    auto* child = new TestNode("c");
    ASSERT_TRUE(root.AddChild(child));
    auto* grandchild = new TestNode("g");
    ASSERT_TRUE(child->AddChild(grandchild));

    EXPECT_FALSE(root.AddChild(nullptr));
    EXPECT_FALSE(other.AddChild(child)) << "a child with a parent already has an owner";
    EXPECT_FALSE(root.AddChild(&root));
    EXPECT_FALSE(grandchild->AddChild(&root)) << "an ancestor under its descendant is a cycle";
    EXPECT_EQ(child->GetParent(), &root);
    EXPECT_EQ(other.GetChildCount(), 0);
    EXPECT_EQ(root.GetChildCount(), 1);
    EXPECT_EQ(grandchild->GetChildCount(), 0);
}

TEST(CTreeNode, GetChildOutOfRangeAndGetRoot) {
    TestNode root;
    auto* child = new TestNode("a");
    auto* grandchild = new TestNode("b");
    root.AddChild(child);
    child->AddChild(grandchild);
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(root.GetChild(1), nullptr);
    EXPECT_EQ(root.GetChild(0), child);
    EXPECT_EQ(grandchild->GetRoot(), &root);
    EXPECT_EQ(root.GetRoot(), &root);
}

// ---- MoveTo ----

// root{a{a1{a2}} b}
struct MoveTree {
    TestNode root;
    TestNode* a = new TestNode("a");
    TestNode* a1 = new TestNode("a1");
    TestNode* a2 = new TestNode("a2");
    TestNode* b = new TestNode("b");
    MoveTree() {
        root.AddChild(a);
        root.AddChild(b);
        a->AddChild(a1);
        a1->AddChild(a2);
    }
};

TEST(CTreeNodeMoveTo, ReparentsInSortedPlace) {
    MoveTree t;
    t.a->SetExpanded(true);
    auto* b0 = new TestNode("0");
    t.b->AddChild(b0);
    ASSERT_TRUE(t.a1->MoveTo(t.b));
    EXPECT_EQ(t.a1->GetParent(), t.b);
    EXPECT_EQ(ChildTexts(*t.b), (std::vector<std::string>{"0", "a1"}));
    EXPECT_EQ(t.a->GetChildCount(), 0);
    EXPECT_TRUE(t.a->IsExpanded()) << "the old parent keeps its expanded flag";
    EXPECT_EQ(t.a2->GetRoot(), &t.root);
}

struct RefusedMove {
    const char* name;
    CTreeNode* (*node)(MoveTree&);
    CTreeNode* (*target)(MoveTree&);
};
void PrintTo(const RefusedMove& c, std::ostream* os) { *os << c.name; }

class MoveToRefusedTest : public ::testing::TestWithParam<RefusedMove> {};

TEST_P(MoveToRefusedTest, ChangesNothing) {
    MoveTree t;
    const std::string before = t.root.ToText();
    CTreeNode* node = GetParam().node(t);
    CTreeNode* parent = node->GetParent();
    EXPECT_FALSE(node->MoveTo(GetParam().target(t)));
    EXPECT_EQ(node->GetParent(), parent);
    EXPECT_EQ(t.root.ToText(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveToRefusedTest,
    ::testing::Values(RefusedMove{"Root", [](MoveTree& t) -> CTreeNode* { return &t.root; },
                                  [](MoveTree& t) -> CTreeNode* { return t.b; }},
                      RefusedMove{"NullParent", [](MoveTree& t) -> CTreeNode* { return t.a; },
                                  [](MoveTree&) -> CTreeNode* { return nullptr; }},
                      RefusedMove{"IntoItself", [](MoveTree& t) -> CTreeNode* { return t.a; },
                                  [](MoveTree& t) -> CTreeNode* { return t.a; }},
                      RefusedMove{"IntoOwnChild", [](MoveTree& t) -> CTreeNode* { return t.a; },
                                  [](MoveTree& t) -> CTreeNode* { return t.a1; }},
                      RefusedMove{"IntoOwnGrandchild", [](MoveTree& t) -> CTreeNode* { return t.a; },
                                  [](MoveTree& t) -> CTreeNode* { return t.a2; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- destruction ----

TEST(CTreeNodeDestroy, DeletesSubtreeAndLeavesParent) {
    const int before = TestNode::alive;
    {
        MoveTree t;
        t.a->SetExpanded(true);
        t.a1->SetExpanded(true);
        delete t.a2;  // the only child of an expanded node
        EXPECT_FALSE(t.a1->IsExpanded());
        EXPECT_EQ(t.a1->GetChildCount(), 0);

        t.root.SetExpanded(true);
        delete t.a;  // with its subtree; b is left
        EXPECT_EQ(ChildTexts(t.root), std::vector<std::string>{"b"});
        EXPECT_TRUE(t.root.IsExpanded()) << "still has a child";
        EXPECT_EQ(TestNode::alive, before + 2);

        t.root.GetChildren().DeleteAll();
        EXPECT_EQ(t.root.GetChildCount(), 0);
        EXPECT_FALSE(t.root.IsExpanded());
    }
    EXPECT_EQ(TestNode::alive, before);
}

// A chain far deeper than the stack could follow by recursion is freed whole.
TEST(CTreeNodeDestroy, DeepChainIsFreedWithoutRecursion) {
    const int before = TestNode::alive;
    // Built from the bottom up: each new parent is detached, so AddChild's ancestor check is short.
    CTreeNode* root = new TestNode("n");
    for (int i = 0; i < 1000000; ++i) {
        auto* parent = new TestNode("n");
        ASSERT_TRUE(parent->AddChild(root));
        root = parent;
    }
    delete root;
    EXPECT_EQ(TestNode::alive, before);
}

TEST(CTreeNode, HasVisibleChild) {
    struct Hidden : TestNode {
        bool IsVisible() const override { return false; }
    };
    TestNode root;
    EXPECT_FALSE(root.HasVisibleChild());
    root.AddChild(new Hidden);
    EXPECT_FALSE(root.HasVisibleChild());
    root.AddChild(new TestNode("v"));
    EXPECT_TRUE(root.HasVisibleChild());
}

// ---- text form ----

struct TextCase {
    const char* name;
    std::string text;
    std::string rebuilt;  // ToText of the root afterwards
    std::string left;     // what FromText leaves in the buffer
    bool lastChild;       // FromText returned a node
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextFormTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFormTest, ParsesAndRebuilds) {
    const TextCase& c = GetParam();
    TestNode root;
    root.SetExpanded(true);
    std::string buffer = c.text;
    bool tooDeep = true;
    CTreeNode* last = root.FromText(buffer, &tooDeep);
    EXPECT_EQ(last != nullptr, c.lastChild);
    EXPECT_EQ(root.ToText(), c.rebuilt);
    EXPECT_EQ(buffer, c.left);
    EXPECT_FALSE(tooDeep);
    EXPECT_FALSE(root.IsExpanded());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextFormTest,
    ::testing::Values(TextCase{"Empty", "", "", "", false}, TextCase{"NoBraces", "abc", "", "abc", false},
                      TextCase{"TwoChildren", "{A}{B}", "{A}{B}", "", true},
                      TextCase{"Grandchild", "{A}{B{C}}", "{A}{B{C}}", "", true},
                      TextCase{"SortedOnInsert", "{B}{A}", "{A}{B}", "", true},
                      TextCase{"Chain", "{A{B{C{D}}}}", "{A{B{C{D}}}}", "", true},
                      TextCase{"RootClosesEarly", "{A}}{B}", "{A}", "{B}", true},
                      TextCase{"CutShort", "{A{B}", "{A{B}}", "", true},
                      // The last own text needs a brace after it; without one it stays unread.
                      TextCase{"CutInOwnText", "{A{B", "{A{}}", "B", true},
                      TextCase{"TextBetweenChildren", "{A}xy{B}", "{A}{B}", "", true},
                      // A refused own text keeps the child; its brace ends the parent's list.
                      TextCase{"RefusedOwnTextEndsParent", "{A{bad}{C}}{D}", "{A{bad}}{C}", "{D}", true},
                      TextCase{"EmptyGroup", "{}", "{}", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CTreeNodeText, RootOwnTextAlone) {
    TestNode leaf("x");
    EXPECT_EQ(leaf.ToText(), "x");
    TestNode empty;
    EXPECT_EQ(empty.ToText(), "");
}

TEST(CTreeNodeText, HostileDepthIsCapped) {
    // 100,000 nested groups from the clipboard or a profile must not exhaust the stack.
    constexpr int kDepth = 100000;
    std::string text = std::string(kDepth, '{') + std::string(kDepth, '}') + "{tail}";
    TestNode root;
    bool tooDeep = false;
    ASSERT_NE(root.FromText(text, &tooDeep), nullptr);
    EXPECT_TRUE(tooDeep);
    EXPECT_EQ(Depth(root.GetChild(0)) + 1, CTreeNode::kMaxTextDepth);
    EXPECT_EQ(root.GetChildCount(), 2) << "the text after the deep group is still read";
    EXPECT_EQ(root.GetChild(1)->GetText(), "tail");
    EXPECT_TRUE(text.empty());
}

TEST(CTreeNodeText, DepthAtTheCapIsKept) {
    constexpr int kDepth = CTreeNode::kMaxTextDepth;
    std::string text = std::string(kDepth, '{') + std::string(kDepth, '}');
    const std::string original = text;
    TestNode root;
    bool tooDeep = true;
    root.FromText(text, &tooDeep);
    EXPECT_FALSE(tooDeep);
    EXPECT_EQ(root.ToText(), original);
}

}  // namespace
