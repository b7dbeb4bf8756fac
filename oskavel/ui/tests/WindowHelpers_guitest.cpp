/*
 * Checks the window helpers on real Qt widgets: a placement that goes through the registry and
 * back, the fitting of a list's last column, a folder prompt answered from a script, and a spin
 * field given its limits high first. The placement tests share a fixture that deletes the
 * program's registry key before and after each of them, so a position saved by one can't be
 * restored by the next. The rest touch no saved placement and do without it.
 */
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/controls/WindowHelpers.h"

#include "oskavel/engine/base/Helpers.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QHeaderView>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QWidget>

namespace {

class WindowHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override { plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey); }
    void TearDown() override { SetUp(); }
};

TEST_F(WindowHelpersTest, PlacementSavedAndRestored) {
    QWidget frame;
    frame.setGeometry(40, 50, 640, 480);
    CWindowPlacement saved;
    CWidgetPlacement frameWindow(&frame);
    ASSERT_TRUE(saved.Save(&frameWindow));
    EXPECT_EQ(saved.valid, 1);
    // The last four numbers are edges, not a size: right is 40 + 640 = 680 and bottom is 50 + 480
    // = 530.
    EXPECT_EQ(saved.ToText(), "0, 1, -1, -1, -1, -1, 40, 50, 680, 530");

    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    CWindowPlacement read;
    CWidgetPlacement otherWindow(&other);
    ASSERT_TRUE(read.Restore(&otherWindow, false));
    EXPECT_EQ(read.valid, 1);
    // Restore turns the edges back into a size, 680 - 40 = 640 by 530 - 50 = 480, and replaces the
    // 100 by 100 set above.
    EXPECT_EQ(other.geometry(), QRect(40, 50, 640, 480));

    CWindowPlacement none;
    EXPECT_FALSE(none.Save(nullptr));
    CWidgetPlacement noWidget(nullptr);
    EXPECT_FALSE(none.Save(&noWidget));
    EXPECT_EQ(none.valid, 0);
}

TEST_F(WindowHelpersTest, WholePlacementAppliesTheShowState) {
    QWidget frame;
    frame.setGeometry(30, 40, 500, 300);
    frame.show();
    frame.setWindowState(Qt::WindowMaximized);
    CWindowPlacement saved;
    CWidgetPlacement frameWindow(&frame);
    ASSERT_TRUE(saved.Save(&frameWindow));
    EXPECT_EQ(saved.placement.showCmd, kShowMaximized);

    QWidget other;
    other.setGeometry(0, 0, 100, 100);
    CWidgetPlacement otherWindow(&other);
    CWindowPlacement read;
    ASSERT_TRUE(read.Restore(&otherWindow, false));
    EXPECT_FALSE(other.windowState() & Qt::WindowMaximized) << "only the rectangle";
    // The same saved text now applies the show state too, so the check above failed to maximize
    // because of the flag and not because the state was missing.
    ASSERT_TRUE(read.Restore(&otherWindow, true));
    EXPECT_TRUE(other.windowState() & Qt::WindowMaximized);
}

TEST_F(WindowHelpersTest, MissingOrMalformedLeavesTheWindow) {
    QWidget w;
    w.setGeometry(1, 2, 300, 200);
    CWidgetPlacement window(&w);
    CWindowPlacement p;
    // The fixture has deleted the key, so there is no value to read at all; the loop then covers
    // values that exist but don't parse.
    EXPECT_FALSE(p.Restore(&window, true));
    const std::string key = std::string(kOskavelRegistryKey) + "\\Window";
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, key);
    for (const char* text : {"", "1, 2, 3", "0, 1, -1, -1, -1, -1, 40, 50, 680, x"}) {
        plat::Registry().SetValue(plat::HKEY_CURRENT_USER, key, "Position", plat::RegValue::String(text));
        EXPECT_FALSE(p.Restore(&window, true)) << text;
        EXPECT_FALSE(p.Restore(&window, false)) << text;
        EXPECT_EQ(w.geometry(), QRect(1, 2, 300, 200)) << text;
        EXPECT_EQ(p.valid, 0) << text;
    }
}

TEST(FitLastColumn, TakesWhatIsLeft) {
    QStandardItemModel model(0, 3);
    QTreeView list;
    list.setModel(&model);
    list.resize(500, 300);
    // With stretching on, Qt would size the last section itself and the widths below would not
    // show what FitLastColumn did.
    list.header()->setStretchLastSection(false);
    list.header()->resizeSection(0, 100);
    list.header()->resizeSection(1, 50);
    FitLastColumn(&list, 20);
    // 150 is the sum of the first two columns, 100 + 50, and 20 is the room asked to stay free.
    EXPECT_EQ(list.header()->sectionSize(2), list.viewport()->width() - 20 - 150);
    list.header()->resizeSection(2, 77);
    FitLastColumn(&list, 1000);  // nothing left: unchanged
    EXPECT_EQ(list.header()->sectionSize(2), 77);
}

TEST(BrowseForFolder, ChosenFolderOrUnchanged) {
    testsupport::ScriptedUi ui;
    ui.AnswerFolder("/tmp/chosen").AnswerFolder("");
    std::string path = "/start";
    EXPECT_TRUE(BrowseForFolder(nullptr, "Save folder", path));
    EXPECT_EQ(path, "/tmp/chosen");
    EXPECT_FALSE(BrowseForFolder(nullptr, "Save folder", path));
    EXPECT_EQ(path, "/tmp/chosen");
    ASSERT_EQ(ui.CallsOf(testsupport::UiCall::BrowseForFolder).size(), 2u);
    // The path held before the call reaches the prompt as its caption, here the value from before
    // the first answer replaced it.
    EXPECT_EQ(ui.CallsOf(testsupport::UiCall::BrowseForFolder)[0].caption, "/start");
}

TEST(ReverseSpinRange, UpArrowIncreases) {
    // Limits high first, as the dialogs give some: the spin still spans them, and the Up key
    // on it raises the value.
    QWidget parent;
    CSpinField field = MakeSpinField(&parent, 1001, 1002, 30, 1);
    field.SetRange(30, 1);
    EXPECT_EQ(field.spin->minimum(), 1);
    EXPECT_EQ(field.spin->maximum(), 30);
    field.spin->setValue(5);
    QTest::keyClick(field.spin, Qt::Key_Up);
    EXPECT_EQ(field.spin->value(), 6);
}

}  // namespace
