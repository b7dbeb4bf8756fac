#include "oskavel/engine/base/TreeNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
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
    void SetText(std::string text) { text_ = std::move(text); }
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

// Children whose texts changed after they were inserted are not re-sorted: the search runs
// over the order the array has, probing the middle of what is left (count / 2 first).
struct ChangedCase {
    const char* name;
    std::vector<std::string> inserted;
    std::vector<std::pair<int, std::string>> renamed;  // index, new text
    std::string added;
    int at;  // where the added child lands
};
void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.name; }

class ChangedTextTest : public ::testing::TestWithParam<ChangedCase> {};

TEST_P(ChangedTextTest, SearchRunsOverTheArrayAsItIs) {
    const ChangedCase& c = GetParam();
    TestNode root;
    std::vector<TestNode*> nodes;
    for (const std::string& text : c.inserted) {
        nodes.push_back(new TestNode(text));
        ASSERT_TRUE(root.AddChild(nodes.back()));
    }
    for (const auto& [index, text] : c.renamed) static_cast<TestNode*>(root.GetChild(index))->SetText(text);
    const std::vector<std::string> before = ChildTexts(root);
    auto* added = new TestNode(c.added);
    EXPECT_EQ(root.FindInsertPos(added), c.at);
    ASSERT_TRUE(root.AddChild(added));
    EXPECT_EQ(root.GetChild(c.at), added);
    std::vector<std::string> expected = before;
    expected.insert(expected.begin() + c.at, c.added);
    EXPECT_EQ(ChildTexts(root), expected) << "the others keep their order";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ChangedTextTest,
    ::testing::Values(
        // [a z c d]: probes c (index 2), z (1), a (0): before z, not beside the old c.
        ChangedCase{"RenamedAfterTheProbe", {"a", "b", "c", "d"}, {{1, "z"}}, "c", 1},
        // [a b c 0]: probes c, then 0, which d sorts after: the very end.
        ChangedCase{"RenamedLastSortsBeforeTheAdded", {"a", "b", "c", "d"}, {{3, "0"}}, "d", 4},
        // [e d c b a]: probes c (2), d (1), e (0): the front.
        ChangedCase{
            "ReversedArray", {"a", "b", "c", "d", "e"}, {{0, "e"}, {1, "d"}, {3, "b"}, {4, "a"}}, "b", 0},
        // [a a a a a] with the middle one renamed "b": probes b (2), a (1): before the b.
        ChangedCase{"EqualTextsAroundARenamedOne", {"a", "a", "a", "a", "a"}, {{2, "b"}}, "a", 0},
        ChangedCase{"EqualAfterRenamedMiddle", {"a", "a", "a", "a", "a"}, {{2, "0"}}, "a", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The array as a plain vector with the same search: whatever a run of insertions, deletions,
// moves and renamings does, the children keep exactly this order, and every way of reading
// them (index, iteration, Find) agrees with it.
struct ModelCase {
    const char* name;
    int texts;  // distinct texts to draw from; 1: all equal
    int steps;
    int renameEvery;  // 0: never renamed, so the array stays sorted
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class ModelOrderTest : public ::testing::TestWithParam<ModelCase> {};

int ModelInsertPos(const std::vector<TestNode*>& v, const CTreeNode* child) {
    int low = 0;
    int high = static_cast<int>(v.size());
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (child->SortsAfter(v[static_cast<size_t>(mid)]))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void ExpectSameAsModel(const TestNode& root, const std::vector<TestNode*>& v) {
    ASSERT_EQ(root.GetChildCount(), static_cast<int>(v.size()));
    ASSERT_EQ(root.GetChildren().IsEmpty(), v.empty());
    size_t i = 0;
    for (const CTreeNode* child : root.GetChildren()) {
        ASSERT_LT(i, v.size());
        ASSERT_EQ(child, v[i]) << "iteration at " << i;
        ASSERT_EQ(root.GetChild(static_cast<int>(i)), v[i]) << "index " << i;
        ASSERT_EQ(root.GetChildren().Find(v[i]), static_cast<int>(i));
        ASSERT_EQ(v[i]->GetParent(), &root);
        ++i;
    }
    ASSERT_EQ(i, v.size());
}

TEST_P(ModelOrderTest, SameOrderAsThePlainArray) {
    const ModelCase& c = GetParam();
    std::mt19937 random(12345);
    const auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto text = [&] {
        return std::string(1, static_cast<char>('A' + draw(c.texts) % 26)) +
               std::to_string(draw(c.texts) / 26);
    };
    TestNode root, other;
    std::vector<TestNode*> v;
    const int before = TestNode::alive;
    for (int step = 0; step < c.steps; ++step) {
        const int op = draw(10);
        if (op < 6 || v.empty()) {
            auto* node = new TestNode(c.texts == 1 ? "same" : text());
            const int at = ModelInsertPos(v, node);
            ASSERT_TRUE(root.AddChild(node));
            v.insert(v.begin() + at, node);
        } else if (op < 8) {
            const int at = draw(static_cast<int>(v.size()));
            delete v[static_cast<size_t>(at)];
            v.erase(v.begin() + at);
        } else {
            // Out and back in: taken from its place, then inserted where the search says.
            const int at = draw(static_cast<int>(v.size()));
            TestNode* node = v[static_cast<size_t>(at)];
            ASSERT_TRUE(node->MoveTo(&other));
            v.erase(v.begin() + at);
            ASSERT_EQ(other.GetChildren().Find(node), 0);
            ASSERT_EQ(root.GetChildren().Find(node), -1);
            const int back = ModelInsertPos(v, node);
            ASSERT_TRUE(node->MoveTo(&root));
            v.insert(v.begin() + back, node);
            ASSERT_EQ(other.GetChildCount(), 0);
        }
        if (c.renameEvery && step % c.renameEvery == 0 && !v.empty())
            v[static_cast<size_t>(draw(static_cast<int>(v.size())))]->SetText(text());
        if (step % 97 == 0 || step == c.steps - 1) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(root, v));
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(root, v));
    while (!v.empty()) {
        // From the middle: each deletion rebalances around a node with two children.
        const size_t at = v.size() / 2;
        delete v[at];
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
        if (v.size() % 61 == 0) {
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsModel(root, v));
        }
    }
    EXPECT_EQ(TestNode::alive, before);
}

INSTANTIATE_TEST_SUITE_P(Runs, ModelOrderTest,
                         ::testing::Values(ModelCase{"EqualTexts", 1, 20000, 0},
                                           ModelCase{"FewTexts", 3, 20000, 0},
                                           ModelCase{"ManyTexts", 5000, 20000, 0},
                                           ModelCase{"FewTextsRenamed", 3, 20000, 7},
                                           ModelCase{"ManyTextsRenamed", 5000, 20000, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// Deleting a wide list: one by one from either end or the middle, or all at once in array
// order; the parent's other children and its flags stay right.
struct WideDeleteCase {
    const char* name;
    bool equalTexts;
    int (*pick)(int count);  // which child goes next; -1: DeleteAll
};
void PrintTo(const WideDeleteCase& c, std::ostream* os) { *os << c.name; }

class WideDeleteTest : public ::testing::TestWithParam<WideDeleteCase> {};

// A node that notes the order it is deleted in.
class NotedNode : public TestNode {
  public:
    NotedNode(std::string text, std::vector<const CTreeNode*>& gone)
        : TestNode(std::move(text)), gone_(gone) {}
    ~NotedNode() override { gone_.push_back(this); }

  private:
    std::vector<const CTreeNode*>& gone_;
};

TEST_P(WideDeleteTest, EveryNodeGoesOnceAndTheRestKeepTheirOrder) {
    constexpr int kCount = 100000;
    const int before = TestNode::alive;
    std::vector<const CTreeNode*> gone;
    TestNode root;
    char text[16];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(text, sizeof text, "%06d", (i * 7919) % kCount);
        ASSERT_TRUE(root.AddChild(new NotedNode(GetParam().equalTexts ? "n" : text, gone)));
    }
    // A grandchild under the first child goes with it.
    auto* grandchild = new NotedNode("g", gone);
    ASSERT_TRUE(root.GetChild(0)->AddChild(grandchild));
    std::vector<const CTreeNode*> order(root.GetChildren().begin(), root.GetChildren().end());
    root.SetExpanded(true);
    if (GetParam().pick(kCount) < 0) {
        root.GetChildren().DeleteAll();
        ASSERT_EQ(gone.size(), order.size() + 1);
        EXPECT_EQ(gone[0], order[0]);
        EXPECT_EQ(gone[1], grandchild) << "the first child, then its subtree";
        EXPECT_TRUE(std::equal(order.begin() + 1, order.end(), gone.begin() + 2)) << "in array order";
    } else {
        while (!order.empty()) {
            const int at = GetParam().pick(static_cast<int>(order.size()));
            CTreeNode* node = root.GetChild(at);
            ASSERT_EQ(node, order[static_cast<size_t>(at)]);
            delete node;
            order.erase(order.begin() + at);
            ASSERT_EQ(root.GetChildCount(), static_cast<int>(order.size()));
            if (order.size() % 9973 == 0) {
                ASSERT_TRUE(std::equal(order.begin(), order.end(), root.GetChildren().begin(),
                                       root.GetChildren().end()));
                EXPECT_EQ(root.IsExpanded(), !order.empty());
            }
        }
        EXPECT_EQ(gone.size(), static_cast<size_t>(kCount) + 1);
    }
    EXPECT_EQ(root.GetChildCount(), 0);
    EXPECT_TRUE(root.GetChildren().begin() == root.GetChildren().end());
    EXPECT_FALSE(root.IsExpanded());
    EXPECT_EQ(TestNode::alive, before + 1) << "only the root is left";
}

INSTANTIATE_TEST_SUITE_P(Lists, WideDeleteTest,
                         ::testing::Values(WideDeleteCase{"FrontEqual", true, [](int) { return 0; }},
                                           WideDeleteCase{"BackEqual", true, [](int n) { return n - 1; }},
                                           WideDeleteCase{"MiddleDistinct", false,
                                                          [](int n) { return n / 2; }},
                                           WideDeleteCase{"AllEqual", true, [](int) { return -1; }},
                                           WideDeleteCase{"AllDistinct", false, [](int) { return -1; }}),
                         [](const auto& info) { return std::string(info.param.name); });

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

// A node whose siblings sort by their texts alone, counting how often a text is built. The
// display text is the own text up to "#", so equal texts can still be told apart.
class CountedNode : public TestNode {
  public:
    using TestNode::TestNode;
    std::string GetText() const override {
        ++built;
        const std::string own = TestNode::GetText();
        return own.substr(0, own.find('#'));
    }
    CTreeNode* CreateChildFromText(std::string_view& text) override {
        const size_t brace = text.find_first_of("{}");
        return new CountedNode(std::string(text.substr(0, brace == std::string_view::npos ? 0 : brace)));
    }

    static inline long built = 0;

  protected:
    bool SortsByText() const override { return true; }
};

TEST(CTreeNodeText, AWideLevelBuildsEachSiblingsTextOnce) {
    // Shuffled, with texts that repeat: the order is that of inserting one by one, equal
    // texts included, and no text is built again at each comparison.
    constexpr int kCount = 2000;
    std::vector<std::string> own;
    for (int i = 0; i < kCount; ++i) own.push_back(std::to_string(i % 700) + "#" + std::to_string(i));
    std::shuffle(own.begin(), own.end(), std::mt19937(7));
    std::string form;
    CountedNode expected;
    for (const std::string& t : own) {
        form += "{" + t + "}";
        ASSERT_TRUE(expected.AddChild(new CountedNode(t)));
    }
    CountedNode root;
    CountedNode::built = 0;
    ASSERT_NE(root.FromText(form), nullptr);
    EXPECT_LE(CountedNode::built, kCount);
    EXPECT_EQ(root.ToText(), expected.ToText());
    EXPECT_EQ(root.GetChildCount(), kCount);
}

}  // namespace

namespace {

// Adopting another node's children takes them whole, in their order, and leaves it empty;
// a node never adopts from itself or from its own subtree or ancestors.
TEST(TreeNodeAdopt, TakesTheChildrenInTheirOrder) {
    TestNode from, to("to");
    for (const char* t : {"b", "a", "c", "a"}) from.AddChild(new TestNode(t));
    from.GetChild(1)->AddChild(new TestNode("grandchild"));
    from.SetExpanded(true);
    to.AddChild(new TestNode("old"));
    const int aliveBefore = TestNode::alive;
    ASSERT_TRUE(to.AdoptChildrenOf(from));
    EXPECT_EQ(TestNode::alive, aliveBefore - 1) << "the old child was deleted";
    EXPECT_EQ(ChildTexts(to), (std::vector<std::string>{"a", "a", "b", "c"}));
    EXPECT_EQ(from.GetChildCount(), 0);
    EXPECT_FALSE(from.IsExpanded());
    for (int i = 0; i < to.GetChildCount(); ++i) {
        EXPECT_EQ(to.GetChild(i)->GetParent(), &to);
        EXPECT_EQ(to.GetChildren().Find(to.GetChild(i)), i);
    }
    EXPECT_EQ(to.GetChild(1)->GetChild(0)->GetParent(), to.GetChild(1));
    // Sorted insertion goes on over the adopted children.
    to.AddChild(new TestNode("ab"));
    EXPECT_EQ(ChildTexts(to), (std::vector<std::string>{"a", "a", "ab", "b", "c"}));

    CTreeNode* inner = to.GetChild(1);
    EXPECT_FALSE(to.AdoptChildrenOf(to));
    EXPECT_FALSE(to.AdoptChildrenOf(*inner));
    EXPECT_FALSE(inner->AdoptChildrenOf(to));
    EXPECT_EQ(to.GetChildCount(), 5);
    EXPECT_EQ(inner->GetChildCount(), 1);
}

}  // namespace
