#include "oskavel/ui/FilterBar.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/filter/Filters.h"
#include "oskavel/engine/tests/FilterTreeText.h"
#include "oskavel/ui/DialogFields.h"
#include "oskavel/ui/tests/DialogTest.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include "oskavel/ui/DragTreeCtrl.h"

#include <memory>

namespace {

// The dialogs answer as told: ok, after edit changed the values.
struct Dialogs {
    explicit Dialogs(bool ok, std::function<void(CFilterDlgData&)> edit = {}) {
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
    if (node->GetText() == text) return node;
    for (CTreeNode* child : node->GetChildren())
        if (CFilterNode* found = NodeOf(static_cast<CFilterNode*>(child), text)) return found;
    return nullptr;
}

// Whether the bar's tree shows an item with this text.
bool Shows(CFilterBar& bar, const std::string& text) {
    CFilterNode* node = NodeOf(bar.GetRoot(), text);
    return node && bar.m_tree->IndexFromNode(node).isValid();
}

void Select(CFilterBar& bar, const std::string& text) {
    CFilterNode* node = NodeOf(bar.GetRoot(), text);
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

TEST_F(FilterBarTest, AddUnderTheSelectionOrTheRootAndCancelAddsNothing) {
    auto root = TreeFromText("{9;0;1}");
    CFilterBar bar(root.get());
    int refilters = 0;
    bar.SetRefilter([&] { ++refilters; });
    SelectType(bar, FilterObjectType);
    {
        Dialogs cancelled(false);
        bar.m_addButton->click();
        EXPECT_EQ(cancelled.runs, 1);
    }
    EXPECT_EQ(root->ToText(), "{9;0;1}");
    EXPECT_EQ(refilters, 0);

    Dialogs ok(true, [](CFilterDlgData& d) { d.mode = 0; });
    bar.m_addButton->click();  // nothing selected: under the root
    EXPECT_EQ(root->ToText(), "{3;0}{9;0;1}");
    Select(bar, "Links on this server");
    Key(bar.m_typeList, Qt::Key_Return);  // Enter outside the tree adds
    EXPECT_EQ(root->ToText(), "{3;0}{9;0;1{3;0}}");
    EXPECT_EQ(refilters, 2);
    EXPECT_TRUE(Shows(bar, "Binary objects"));
}

TEST_F(FilterBarTest, EnterInTheTreeModifiesDeleteDeletesButNeverTheRoot) {
    auto root = TreeFromText("{9;0;1{6;3;1}}");
    CFilterBar bar(root.get());
    Select(bar, "Links at a depth less than 3");
    {
        Dialogs ok(true, [](CFilterDlgData& d) { d.n = 5; });
        Key(bar.m_tree, Qt::Key_Return);
        EXPECT_EQ(ok.runs, 1);
    }
    EXPECT_EQ(root->ToText(), "{9;0;1{6;5;1}}");

    Select(bar, "All objects");
    Key(bar.m_tree, Qt::Key_Delete);
    EXPECT_EQ(root->ToText(), "{9;0;1{6;5;1}}");
    Select(bar, "Links on this server");
    Key(bar.m_addButton, Qt::Key_Delete);  // wherever the focus is
    EXPECT_EQ(root->ToText(), "");
    EXPECT_EQ(TopItems(bar), 1);
}

TEST_F(FilterBarTest, ContextMenuSendsTheMainWindowsCommands) {
    auto root = TreeFromText("{9;0;1}");
    CFilterBar bar(root.get());
    std::vector<int> sent;
    bar.SetCommandSink([&](int id) { sent.push_back(id); });
    QMenu menu;
    bar.BuildContextMenu(menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[1]->text(), "&Modify");
    for (QAction* a : menu.actions()) a->trigger();
    EXPECT_EQ(sent, (std::vector<int>{32823, 32824, 32830}));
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

// ---- clipboard

struct ClipRow {
    const char* name;
    const char* source;      // tree copied from
    const char* copied;      // description of the filter copied (null: the clipboard holds text)
    const char* text;        // the clipboard's text when nothing is copied
    const char* target;      // tree pasted into
    const char* pastedOnto;  // description of the filter selected for the paste (null: none)
    const char* clipboard;   // expected clipboard text
    const char* result;      // expected target tree
};

class ClipboardTest : public FilterBarTest, public ::testing::WithParamInterface<ClipRow> {};

TEST_P(ClipboardTest, CopyThenPasteAlwaysAdds) {
    const ClipRow& row = GetParam();
    QGuiApplication::clipboard()->setText(row.text ? row.text : "");
    auto source = TreeFromText(row.source);
    {
        CFilterBar bar(source.get());
        if (row.copied) {
            Select(bar, row.copied);
            EXPECT_FALSE(bar.OnCopy()) << "the key goes on";
        }
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row.clipboard);
    if (std::string(row.clipboard).size() > 300) ui.AnswerBox(plat::IDOK);
    auto target = TreeFromText(row.target);
    CFilterBar bar(target.get());
    if (row.pastedOnto) Select(bar, row.pastedOnto);
    EXPECT_FALSE(bar.OnPaste());
    EXPECT_EQ(target->ToText(), row.result);
}

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{3;1";
    return text + std::string(depth, '}');
}
const std::string kTooDeep = Nested(100);

INSTANTIATE_TEST_SUITE_P(
    FilterBar, ClipboardTest,
    ::testing::Values(
        ClipRow{"RootOntoRoot", "{5;1;cgi}{6;3;1}", "All objects", nullptr, "{9;0;1}", "All objects",
                "{6;3;1}{5;1;cgi}", "{6;3;1}{9;0;1}{5;1;cgi}"},
        ClipRow{"FilterWithChildOntoFilter", "{5;1;cgi{3;1}}", "URLs not containing 'cgi'", nullptr,
                "{9;0;1}", "Links on this server", "5;1;cgi{3;1}", "{9;0;1{5;1;cgi{3;1}}}"},
        ClipRow{"RootOntoFilterKeepsItsSettings", "{3;0}", "All objects", nullptr, "{6;3;1}",
                "Links at a depth less than 3", "{3;0}", "{6;3;1{3;0}}"},
        ClipRow{"OwnTextOntoOtherTypeAddsIt", "{6;2;0}", "Links at a depth greater than 2", nullptr,
                "{9;0;1}", "Links on this server", "6;2;0", "{9;0;1{6;2;0}}"},
        ClipRow{"NoSelectionNoCopy", "{3;0}", nullptr, "kept", "{9;0;1}", nullptr, "kept", "{9;0;1}"},
        ClipRow{"NoSelectionNoPaste", "{3;0}", "All objects", nullptr, "{9;0;1}", nullptr, "{3;0}",
                "{9;0;1}"},
        ClipRow{"PlainTextAddsNothing", "", nullptr, "hello", "{9;0;1}", "All objects", "hello", "{9;0;1}"},
        ClipRow{"EmptyClipboard", "", nullptr, "", "{9;0;1}", "All objects", "", "{9;0;1}"},
        ClipRow{"TooDeepIsRefused", "", nullptr, kTooDeep.c_str(), "{9;0;1}", "All objects", kTooDeep.c_str(),
                "{9;0;1}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
