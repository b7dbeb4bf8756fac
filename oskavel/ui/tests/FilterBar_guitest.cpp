/*
 * Drives a CFilterBar over a filter tree parsed from text, by selecting nodes and sending key
 * events, then checks the widgets and the tree's own text. NodeOf finds nodes by the text they
 * show, and Select and Shows build on it. Dialogs stands in for the configuration dialog while it
 * lives, so pressing Enter needs no window. The fixture deletes the registry key before and after
 * each test, so a remembered type cannot carry over.
 */
#include "oskavel/ui/filters/FilterBar.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/engine/tests/FilterTreeText.h"
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/tests/DialogTest.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include "oskavel/ui/controls/DragTreeCtrl.h"

#include <memory>

namespace {

// The dialogs answer as told: ok, after edit changed the values.
struct Dialogs {
    explicit Dialogs(bool ok, std::function<void(CFilterDlgData&)> edit = {}) {
        // The runner is static and captures this, so it must not be used after the Dialogs object
        // is gone; the destructor takes it out again.
        CFilterNode::SetDialogRunner([this, ok, edit](QObject*, CFilterDlgData& d) {
            ++runs;
            if (edit) edit(d);
            return ok;
        });
    }
    ~Dialogs() { CFilterNode::SetDialogRunner({}); }
    int runs = 0;
};

// The filter shown with this text, searched depth first.
CFilterNode* NodeOf(CFilterNode* node, const std::string& text) {
    // With equal texts, a parent wins over its children and an earlier branch over a later one.
    if (node->GetText() == text) return node;
    for (CTreeNode* child : node->GetChildren())
        if (CFilterNode* found = NodeOf(static_cast<CFilterNode*>(child), text)) return found;
    return nullptr;
}

// Whether the bar's tree shows an item with this text.
bool Shows(CFilterBar& bar, const std::string& text) {
    CFilterNode* node = NodeOf(bar.GetRoot(), text);
    // Being in the tree is not enough: the node also needs a valid index in the model.
    return node && bar.m_tree->IndexFromNode(node).isValid();
}

void Select(CFilterBar& bar, const std::string& text) {
    CFilterNode* node = NodeOf(bar.GetRoot(), text);
    // A failed ASSERT leaves only this function, so the calling test runs on.
    ASSERT_NE(node, nullptr) << text;
    bar.SelectFilter(node);
    ASSERT_EQ(bar.GetSelectedFilter(), node);
}

int TopItems(CFilterBar& bar) { return bar.m_tree->model()->rowCount(); }

void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
}

void SelectType(CFilterBar& bar, int type) {
    bar.m_typeList->setCurrentIndex(bar.m_typeList->findData(type));
}

class FilterBarTest : public ::testing::Test {
  protected:
    void SetUp() override { plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey); }
    void TearDown() override { SetUp(); }
    testsupport::ScriptedUi ui;
};

TEST_F(FilterBarTest, ShowsTheTreeAndTheTypesAndRemembersTheType) {
    auto root = TreeFromText("{9;0;1{6;3;1}}");
    {
        // The first bar is destroyed before the second is built, so the type has to survive
        // outside the bar object. The root outlives both.
        CFilterBar bar(root.get());
        ASSERT_EQ(bar.m_typeList->count(), kFilterTypeCount);
        EXPECT_EQ(bar.m_typeList->itemText(10), "Days since last modified");
        EXPECT_EQ(bar.m_typeList->itemData(10).toInt(), 10);
        EXPECT_EQ(TopItems(bar), 1);
        ASSERT_TRUE(Shows(bar, "Links at a depth less than 3"));
        EXPECT_EQ(bar.TipText(bar.m_tree->IndexFromNode(NodeOf(root.get(), "Links at a depth less than 3"))),
                  "All objects and Links on this server and Links at a depth less than 3");
        SelectType(bar, FilterKeyword);
    }
    CFilterBar again(root.get());
    EXPECT_EQ(again.m_typeList->currentText(), "Keywords");
}

TEST_F(FilterBarTest, EnterInTheTreeModifiesDeleteDeletesButNeverTheRoot) {
    auto root = TreeFromText("{9;0;1{6;3;1}}");
    CFilterBar bar(root.get());
    Select(bar, "Links at a depth less than 3");
    {
        // Changing n from 3 to 5 turns {6;3;1} into {6;5;1}.
        Dialogs ok(true, [](CFilterDlgData& d) { d.n = 5; });
        Key(bar.m_tree, Qt::Key_Return);
        EXPECT_EQ(ok.runs, 1);
    }
    EXPECT_EQ(root->ToText(), "{9;0;1{6;5;1}}");

    Select(bar, "All objects");
    Key(bar.m_tree, Qt::Key_Delete);
    EXPECT_EQ(root->ToText(), "{9;0;1{6;5;1}}");
    // The nested {6;5;1} goes with its parent. The root stays as the one top item but writes no
    // text, hence the empty string.
    Select(bar, "Links on this server");
    Key(bar.m_addButton, Qt::Key_Delete);  // wherever the focus is
    EXPECT_EQ(root->ToText(), "");
    EXPECT_EQ(TopItems(bar), 1);
}

TEST_F(FilterBarTest, EnableSwitchesTheTreeAndTheAddButton) {
    auto root = TreeFromText("");
    CFilterBar bar(root.get());
    bar.Enable(false);
    EXPECT_FALSE(bar.m_tree->isEnabled());
    EXPECT_FALSE(bar.m_addButton->isEnabled());
    EXPECT_TRUE(bar.m_typeList->isEnabled());
    bar.Enable(true);
    EXPECT_TRUE(bar.m_tree->isEnabled());
}

}  // namespace
