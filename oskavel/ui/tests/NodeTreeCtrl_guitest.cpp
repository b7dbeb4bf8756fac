/*
 * Drives a drag tree control over a small hand-built node tree and compares the rows of its Qt
 * model with the nodes behind them. Fill sets the top item, and rows for children come when their
 * parent is expanded. The expanded state is kept in the nodes, which is how it survives a refill.
 * Nodes added after a Fill reach the rows through ChildAdded or through the next Fill. A drag goes
 * from BeginDrag through DragMoveTo to DropAt, and the tests that take its points from row
 * rectangles show the window first.
 */
#include "oskavel/ui/controls/DragTreeCtrl.h"
#include "oskavel/ui/controls/ImageList.h"
#include "oskavel/ui/controls/NodeTreeModel.h"

#include "oskavel/engine/base/TreeNode.h"
#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QTest>

#include <string>

namespace {

// A node with a text and a visibility switch.
class TextNode : public CTreeNode {
  public:
    explicit TextNode(std::string text, bool visible = true) : text_(std::move(text)), visible_(visible) {}
    std::string GetText() const override { return text_; }
    // Fixed at construction: a node made with false stays among its parent's children but gets no
    // row.
    bool IsVisible() const override { return visible_; }
    int GetOverlay() const override { return overlay_; }
    TextNode* Add(std::string text, bool visible = true) {
        auto* child = new TextNode(std::move(text), visible);
        AddChild(child);
        return child;
    }
    // Tests write this directly. -1 gives no answer, while 0 asks for no overlay.
    int overlay_ = -1;

  private:
    std::string text_;
    bool visible_;
};

// Reads the rows the model has now, not the node's children, so a collapsed parent gives an empty
// list and a hidden child is missing.
QStringList childTexts(const CNodeTreeCtrl& tree, const QModelIndex& parent) {
    QStringList texts;
    for (int r = 0; r < tree.model()->rowCount(parent); ++r)
        texts << tree.model()->index(r, 0, parent).data().toString();
    return texts;
}

class NodeTreeCtrlTest : public ::testing::Test {
  protected:
    // root { a { a1 a2 } b { b1 } c(hidden) }
    void SetUp() override {
        a = root.Add("a");
        a1 = a->Add("a1");
        a->Add("a2");
        b = root.Add("b");
        b1 = b->Add("b1");
        root.Add("c", false);
        tree.resize(300, 200);
    }
    QModelIndex top() const { return tree.model()->index(0, 0); }
    // Looked up at each use and not stored, since a Fill or a drop rebuilds rows and a plain
    // QModelIndex does not follow such changes.
    QModelIndex at(CTreeNode* node) const { return tree.IndexFromNode(node); }

    // Declared before tree and so destroyed after it: the control never outlives its top node.
    TextNode root{"root"};
    TextNode *a, *a1, *b, *b1;
    CDragTreeCtrl tree;
};

TEST_F(NodeTreeCtrlTest, ModelStaysConsistentThroughEveryChange) {
    // Fatal mode aborts at the first inconsistent signal. The tester is attached before the first
    // Fill so that it sees the whole sequence.
    QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Rows come with the view's expansion; the tester's own fetching would run inside a reset.
    tester.setUseFetchMore(false);
    tree.Fill(&root);
    tree.expand(top());
    tree.expand(at(a));
    tree.ChildAdded(a->Add("a0"));
    tree.ChildAdded(b->Add("b2"));  // b collapsed: no row yet
    tree.expand(at(b));
    tree.collapse(at(a));
    tree.setCurrentIndex(at(b1));
    tree.DeleteSelectedNode();
    // A null node refills from the top item already held. b comes back expanded, since the flag is
    // in the node, and has only b2 because b1 was deleted.
    tree.Fill(nullptr);
    EXPECT_EQ(childTexts(tree, at(b)), QStringList({"b2"}));
}

TEST_F(NodeTreeCtrlTest, ExpandInsertsVisibleChildrenAndCollapseDropsThem) {
    tree.Fill(&root);
    EXPECT_EQ(tree.model()->rowCount(top()), 0) << "children wait for the expansion";
    tree.expand(top());
    EXPECT_EQ(childTexts(tree, top()), QStringList({"a", "b"}));
    EXPECT_TRUE(root.IsExpanded());
    tree.collapse(top());
    EXPECT_EQ(tree.model()->rowCount(top()), 0);
    EXPECT_FALSE(root.IsExpanded());
    root.Add("ab");  // read again from the node on the next Fill
    tree.Fill(&root);
    // The collapse cleared root's flag, so the refill leaves it closed. ab was added last but is
    // shown between a and b.
    tree.expand(top());
    EXPECT_EQ(childTexts(tree, top()), QStringList({"a", "ab", "b"}));
}

TEST_F(NodeTreeCtrlTest, ExpandedFlagsAreShownAfterFill) {
    root.SetExpanded(true);
    b->SetExpanded(true);
    tree.Fill(&root);
    EXPECT_TRUE(tree.isExpanded(top()));
    EXPECT_TRUE(tree.isExpanded(at(b)));
    EXPECT_FALSE(tree.isExpanded(at(a)));
    EXPECT_EQ(childTexts(tree, at(b)), QStringList({"b1"}));
}

TEST_F(NodeTreeCtrlTest, FillWithoutNodeKeepsTheTopItemOrStaysEmpty) {
    tree.Fill(nullptr);
    EXPECT_EQ(tree.model()->rowCount(), 0);
    EXPECT_EQ(tree.GetRootNode(), nullptr);
    tree.Fill(&root);
    tree.Fill(nullptr);
    EXPECT_EQ(tree.GetRootNode(), &root);
}

TEST_F(NodeTreeCtrlTest, GetNodeAnswersSelectionAndItems) {
    tree.Fill(&root);
    EXPECT_EQ(tree.GetNode(QModelIndex()), nullptr) << "nothing selected";
    tree.expand(top());
    tree.setCurrentIndex(at(b));
    // An invalid index stands for the current item, so the call that gave null above now gives b.
    EXPECT_EQ(tree.GetNode(QModelIndex()), b);
    EXPECT_EQ(tree.GetNode(at(a)), a);
    EXPECT_EQ(tree.GetItemText(at(a)), "a");
}

TEST_F(NodeTreeCtrlTest, DeleteSelectedNodeSparesTheRoot) {
    tree.Fill(&root);
    tree.setCurrentIndex(top());
    tree.DeleteSelectedNode();
    // Three includes the hidden c, which has no row.
    EXPECT_EQ(root.GetChildCount(), 3);
    tree.expand(top());
    tree.setCurrentIndex(at(a));
    tree.DeleteSelectedNode();
    EXPECT_EQ(childTexts(tree, top()), QStringList({"b"}));
    EXPECT_EQ(root.GetChildCount(), 2);
}

TEST_F(NodeTreeCtrlTest, ChildrenAddedWhileBusyComeOnlyFromTheNotices) {
    bool busy = false;
    // The control asks this function whenever it needs to know, so changing the local variable is
    // enough to switch it. a and b were there at the idle Fill; aa comes later and stays out until
    // its notice.
    tree.SetTreeBusy([&] { return busy; });
    tree.Fill(&root);
    busy = true;  // a crawl starts
    tree.expand(top());
    TextNode* unseen = root.Add("aa");  // no notice yet
    tree.Fill(&root);
    tree.expand(top());
    EXPECT_EQ(childTexts(tree, top()), QStringList({"a", "b"})) << "the child arrays are not read while busy";
    tree.ChildAdded(unseen);
    tree.ChildAdded(unseen);  // a second notice changes nothing
    EXPECT_EQ(childTexts(tree, top()), QStringList({"a", "aa", "b"}));
    tree.ChildAdded(root.Add("d", false));
    EXPECT_EQ(tree.model()->rowCount(top()), 3) << "a hidden child gets no row";
    busy = false;
    tree.Fill(&root);
    tree.expand(top());
    EXPECT_EQ(childTexts(tree, top()), QStringList({"a", "aa", "b"}));
}

TEST_F(NodeTreeCtrlTest, FirstChildOfACollapsedItemShowsItsExpander) {
    tree.Fill(&root);
    tree.expand(top());
    TextNode* leaf = static_cast<TextNode*>(b1);
    tree.expand(at(b));
    EXPECT_FALSE(tree.model()->hasChildren(at(leaf)));
    // The leaf is collapsed, so the notice only makes hasChildren true; the row itself waits for
    // the expand below.
    tree.ChildAdded(leaf->Add("x"));
    EXPECT_TRUE(tree.model()->hasChildren(at(leaf)));
    tree.expand(at(leaf));
    EXPECT_EQ(childTexts(tree, at(leaf)), QStringList({"x"}));
}

TEST_F(NodeTreeCtrlTest, OverlayFollowsTheNodeAndStaysWhenItAnswersNone) {
    CImageList images(QSize(4, 4));
    QPixmap red(4, 4), blue(4, 4);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    images.Add(red);
    // Overlay number 2 is tied to the list position that Add returned for blue. Blue covers the
    // whole 4 by 4 picture, so one pixel tells whether the overlay is drawn.
    ASSERT_TRUE(images.SetOverlayImage(images.Add(blue), 2));
    tree.SetImageList(&images);
    tree.Fill(&root);
    // Fetches the icon anew each time. overlay_ changes below without any notice, so the fetch has
    // to ask the node again.
    auto colour = [&] {
        const QIcon icon = tree.model()->data(top(), Qt::DecorationRole).value<QIcon>();
        return icon.pixmap(QSize(4, 4)).toImage().pixelColor(1, 1);
    };
    EXPECT_EQ(colour(), QColor(Qt::red));
    root.overlay_ = 2;
    EXPECT_EQ(colour(), QColor(Qt::blue));
    root.overlay_ = -1;
    EXPECT_EQ(colour(), QColor(Qt::blue)) << "-1 keeps the item's overlay";
    root.overlay_ = 0;
    EXPECT_EQ(colour(), QColor(Qt::red));
}

// ---- dragging ----

struct DragCase {
    const char* name;
    const char* dragged;  // node text
    const char* target;
    bool allowed;
};

class DragTableTest : public NodeTreeCtrlTest, public ::testing::WithParamInterface<DragCase> {
  protected:
    // Turns a table text into a node of this test's own tree, since the rows are built before the
    // fixture exists. An unlisted text such as a2 gives null.
    CTreeNode* find(const std::string& text) {
        if (text == "root") return &root;
        for (CTreeNode* n : std::initializer_list<CTreeNode*>{a, a1, b, b1})
            if (n->GetText() == text) return n;
        return nullptr;
    }
};

TEST_P(DragTableTest, DropFollowsTheRule) {
    const DragCase& c = GetParam();
    // All three parents must be open, because visualRect is empty for an item inside a closed one
    // and the pointer positions come from it.
    root.SetExpanded(true);
    a->SetExpanded(true);
    b->SetExpanded(true);
    tree.Fill(&root);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    CTreeNode* dragged = find(c.dragged);
    CTreeNode* target = find(c.target);
    const std::string before = root.ToText();
    EXPECT_EQ(tree.IsDropAllowed(at(target), at(dragged)), c.allowed);

    const QPoint from = tree.visualRect(at(dragged)).center();
    const QPoint to = tree.visualRect(at(target)).center();
    ASSERT_TRUE(tree.BeginDrag(at(dragged), from));
    tree.DragMoveTo(to);
    // The highlight follows the pointer even where a drop is refused; the cursor tells the two
    // cases apart.
    EXPECT_EQ(tree.GetDropHighlight(), at(target));
    EXPECT_EQ(tree.viewport()->cursor().shape(), c.allowed ? Qt::ArrowCursor : Qt::ForbiddenCursor);
    tree.DropAt(to);
    EXPECT_FALSE(tree.IsDragging());
    if (c.allowed) {
        EXPECT_EQ(dragged->GetParent(), target);
        // The drop refills the control, so the index is taken again from the node.
        const QModelIndex moved = at(dragged);
        ASSERT_TRUE(moved.isValid()) << "shown again after the refill";
        EXPECT_EQ(moved.parent(), at(target));
    } else {
        EXPECT_EQ(root.ToText(), before);
    }
}

// A drop is refused onto the node itself, onto a node below it, and for the top item; the first
// two would put a branch inside itself. Moves up and across are allowed: a1 goes from a to root,
// b1 from b to a.
INSTANTIATE_TEST_SUITE_P(Rows, DragTableTest,
                         ::testing::Values(DragCase{"OntoItself", "a", "a", false},
                                           DragCase{"OntoOwnChild", "a", "a1", false},
                                           DragCase{"TopItem", "root", "b", false},
                                           DragCase{"OntoSibling", "a", "b", true},
                                           DragCase{"ChildOntoOtherBranch", "b1", "a", true},
                                           DragCase{"OntoRoot", "a1", "root", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NodeTreeCtrlTest, DroppedNodeAppearsAtItsSortedPlace) {
    root.SetExpanded(true);
    a->SetExpanded(true);
    tree.Fill(&root);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    CTreeNode* moved = nullptr;
    QObject::connect(&tree, &CDragTreeCtrl::NodeMoved, [&](CTreeNode* n) { moved = n; });
    // With the real mouse: press on b, move onto a, release.
    const QPoint from = tree.visualRect(at(b)).center();
    const QPoint to = tree.visualRect(at(a)).center();
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, from);
    // Built by hand so that the event carries the left button as held while no button changes.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), tree.viewport()->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(tree.viewport(), &move);
    ASSERT_TRUE(tree.IsDragging());
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, to);
    EXPECT_EQ(moved, b);
    EXPECT_EQ(childTexts(tree, at(a)), QStringList({"a1", "a2", "b"}));
}

TEST_F(NodeTreeCtrlTest, DragOffStartsNoDrag) {
    tree.Fill(&root);
    tree.expand(top());
    tree.SetDragOff(1);
    EXPECT_FALSE(tree.BeginDrag(at(a), {5, 5}));
}

TEST_F(NodeTreeCtrlTest, EdgeOfTheListScrollsAfterAPauseThenEveryPeriod) {
    // The forty rows n100 to n139 overflow the 200 pixel high control, so the scroll bar has room
    // to move. Three digits keep text order and number order alike.
    for (int i = 0; i < 40; ++i) root.Add("n" + std::to_string(100 + i));
    root.SetExpanded(true);
    tree.Fill(&root);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    ASSERT_TRUE(tree.BeginDrag(at(a), tree.visualRect(at(a)).center()));
    const QPoint bottom(20, tree.viewport()->height() - 5);
    tree.DragMoveTo(bottom);
    EXPECT_TRUE(tree.GetTimer().isActive());
    EXPECT_EQ(tree.GetTimer().interval(), 500);
    const int before = tree.verticalScrollBar()->value();
    // Called directly instead of waiting: it ends the 500 ms pause, scrolls by one and goes on at
    // 200 ms.
    tree.OnTimer();
    EXPECT_EQ(tree.verticalScrollBar()->value(), before + 1) << "one line";
    EXPECT_EQ(tree.GetTimer().interval(), 200);
    EXPECT_TRUE(tree.GetTimer().isActive());
    tree.DropAt(QPoint(-50, -50));
}

TEST_F(NodeTreeCtrlTest, RestingOverACollapsedParentExpandsIt) {
    root.SetExpanded(true);
    tree.Fill(&root);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    ASSERT_TRUE(tree.BeginDrag(at(a), tree.visualRect(at(a)).center()));
    tree.DragMoveTo(tree.visualRect(at(b)).center());
    EXPECT_TRUE(tree.GetTimer().isActive());
    EXPECT_EQ(tree.GetTimer().interval(), 500);
    // b is closed and has b1, so the pause over it opens it. The timer then stops, unlike at the
    // edge of the list.
    tree.OnTimer();
    EXPECT_TRUE(tree.isExpanded(at(b)));
    EXPECT_FALSE(tree.GetTimer().isActive());
    tree.DropAt(QPoint(-50, -50));
    EXPECT_EQ(a->GetParent(), &root);
}

}  // namespace
