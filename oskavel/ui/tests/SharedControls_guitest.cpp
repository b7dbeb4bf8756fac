/*
 * Exercises the shared controls one group at a time: icon lookup, the address box with its stored
 * history, sorting of link lists, tips over clipped cells, dragged addresses and the splash
 * window. The groups share no fixture, but some state outlasts a single object: icon indexes, the
 * registry history and the switch that enables the splash. The sorting tests first check the
 * comparison on bare nodes and then the click cycle on a real list. The tip and splash tests need
 * a shown and active window before they send mouse or key events.
 */
#include "oskavel/ui/controls/ImageList.h"
#include "oskavel/ui/controls/ShellIconCache.h"
#include "oskavel/ui/controls/SortListCtrl.h"
#include "oskavel/ui/controls/UrlDataSource.h"
#include "oskavel/ui/controls/UrlHistoryCombo.h"
#include "oskavel/ui/frame/SplashWnd.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "platform/core/Registry.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// ---- icon cache ----

TEST(ShellIconCacheTest, OneIndexPerFileTypeAndTwoForAFolder) {
    CShellIconCache cache;
    // The second argument asks for the open picture of a folder and the third for the small list.
    // A trailing slash marks the path as a folder.
    const int page = cache.GetIconIndex("www.example.com/a/index.html", false, true);
    EXPECT_GE(page, 0);
    // Host, folder and file name do not count: another page with the same extension gets the same
    // index.
    EXPECT_EQ(cache.GetIconIndex("other.org/b.html", false, true), page);
    EXPECT_NE(cache.GetIconIndex("x/picture.png", false, true), page);
    const int closed = cache.GetIconIndex("www.example.com/a/", false, true);
    const int open = cache.GetIconIndex("www.example.com/a/", true, true);
    EXPECT_NE(open, closed);
    // Folders share one pair of pictures, so a different folder gives the same open index.
    EXPECT_EQ(cache.GetIconIndex("www.example.com/z/", true, true), open);
    // Large icons have their own list.
    const int large = cache.GetIconIndex("b.html", false, false);
    // An index is valid only in the list of its own size, so `large` is looked up with the same
    // `false` that produced it.
    EXPECT_EQ(cache.GetImageList(false).GetImageSize(), QSize(32, 32));
    EXPECT_EQ(cache.GetImageList(false).GetImage(large).size(), QSize(32, 32));
}

TEST(ShellIconCacheTest, IndexesOutliveTheLastUser) {
    int index = 0;
    int count = 0;
    {
        // The inner block destroys the first cache before the second is made, so for a moment this
        // test holds no user. Index and count are copied out to compare afterwards.
        CShellIconCache first;
        index = first.GetIconIndex("kept.pdf", false, true);
        // The count is read, not fixed in the test, because indexes outlive their users and
        // earlier tests may already have added types.
        count = first.GetImageList(true).GetImageCount();
    }
    CShellIconCache again;
    EXPECT_EQ(again.GetImageList(true).GetImageCount(), count) << "not rebuilt when users come back";
    EXPECT_EQ(again.GetIconIndex("kept.pdf", false, true), index);
    // Looking up a known type must not add a second picture for it.
    EXPECT_EQ(again.GetImageList(true).GetImageCount(), count);
}

TEST(ShellIconCacheTest, TypeNamesComeFromTheExtension) {
    CShellIconCache cache;
    EXPECT_FALSE(cache.GetTypeName("no/such/file.html").empty());
    // An extension with no known type yields an empty string, so callers must be ready for a
    // missing name.
    EXPECT_EQ(cache.GetTypeName("server/file.unknownext"), "");
}

// ---- address box ----

class UrlHistoryComboTest : public ::testing::Test {
  protected:
    // The history is stored below this key. Without the wipe, entries committed by one test would
    // show up in the next one's list.
    void SetUp() override { plat::Registry().DeleteTree(plat::HKEY_CURRENT_USER, kOskavelRegistryKey); }
    void TearDown() override { SetUp(); }
    // Reads the registry directly, past the combo box, so a test can tell what was saved from what
    // is merely displayed.
    static std::vector<std::string> stored() {
        std::vector<std::string> texts;
        ReadStringList("URL History", nullptr, &texts);
        return texts;
    }
    static QStringList items(const QComboBox& combo) {
        QStringList list;
        for (int i = 0; i < combo.count(); ++i) list << combo.itemText(i);
        return list;
    }
};

TEST_F(UrlHistoryComboTest, LoadSkipsEmptyAndCaseDuplicates) {
    // The third entry differs from the first only in case and is dropped with the empty one. The
    // spelling that comes first wins.
    WriteStringList("URL History", {"http://a/", "", "HTTP://A/", "http://b/"});
    CUrlHistoryCombo combo;
    combo.SetSection("URL History");
    EXPECT_EQ(items(combo), QStringList({"http://a/", "http://b/"}));
}

TEST_F(UrlHistoryComboTest, CommitMovesTheTextToTheTopInItsNewCase) {
    WriteStringList("URL History", {"http://a/", "http://b/"});
    CUrlHistoryCombo combo;
    combo.SetSection("URL History");
    // Setting the edit text stores nothing by itself; Commit does that. The text matches the
    // second entry when case is ignored, so that entry is replaced and moved up, leaving two
    // entries, not three.
    combo.setEditText("HTTP://B/");
    combo.Commit();
    EXPECT_EQ(items(combo), QStringList({"HTTP://B/", "http://a/"}));
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(stored(), (std::vector<std::string>{"HTTP://B/", "http://a/"}));
}

TEST_F(UrlHistoryComboTest, EnterCommitsAndTellsTheOwner) {
    CUrlHistoryCombo combo;
    combo.SetSection("URL History");
    int returns = 0;
    // The signal is delivered directly, so the counter is already up to date when keyClick
    // returns.
    QObject::connect(&combo, &CUrlHistoryCombo::ReturnPressed, [&] { ++returns; });
    combo.setEditText("http://new/");
    QTest::keyClick(combo.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(stored(), std::vector<std::string>{"http://new/"});
    // Typed keys reach the combo box (its edit's focus proxy), which hands them to the edit
    // without passing the edit's event filters.
    combo.setEditText("http://typed/");
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(returns, 2);
    // The newest address goes first and the earlier one moves down.
    EXPECT_EQ(stored(), (std::vector<std::string>{"http://typed/", "http://new/"}));
}

TEST_F(UrlHistoryComboTest, ClearingDeletesTheSection) {
    WriteStringList("URL History", {"http://a/"});
    CUrlHistoryCombo combo;
    combo.SetSection("URL History");
    combo.ClearHistory();
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(combo.currentText(), "");
    // The key itself must be gone, not just left without values.
    EXPECT_FALSE(plat::Registry().KeyExists(plat::HKEY_CURRENT_USER,
                                            std::string(kOskavelRegistryKey) + "\\URL History"));
}

TEST_F(UrlHistoryComboTest, WithoutSectionNothingIsStored) {
    CUrlHistoryCombo combo;
    combo.setEditText("http://x/");
    combo.Commit();
    // The list in memory still takes the address; only the saving depends on a section.
    EXPECT_EQ(combo.count(), 1);
    EXPECT_TRUE(stored().empty());
}

// ---- sorting ----

struct Obj {
    const char* url;
    std::uint64_t length;
    const char* mime;
    LinkStatus status;
    // Bytes received so far. With `length` it gives the percentage by which links being read are
    // ordered; the size column ignores it.
    std::uint64_t read;
    std::int64_t modified;  // seconds since the epoch; 0: unknown
};

std::unique_ptr<CLinkNode> makeLink(const Obj& o) {
    auto node = std::make_unique<CLinkNode>();
    node->Init(o.url, 0);
    node->SetLength(o.length);
    node->SetMimeType(o.mime);
    node->SetStatus(o.status);
    node->SetBytesRead(o.read);
    // Zero skips the call, so the node keeps its initial state without a server time. That is how
    // the cases for an unknown date are made.
    if (o.modified) node->SetServerTime(FileTime(std::chrono::seconds(o.modified)));
    return node;
}

struct CompareCase {
    const char* name;
    // Counted from zero, unlike the column in SortState.
    int column;
    Obj first;
    Obj second;
    // Either -1, 0 or 1, since the test multiplies it by the order and compares it with a sign.
    int ascending;  // sign of CompareItems with order 1
};

class CompareItemsTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareItemsTest, EveryOrder) {
    const CompareCase& c = GetParam();
    auto a = makeLink(c.first);
    auto b = makeLink(c.second);
    // The product gives the expectation for each direction. A case with -1 must yield -1 ascending
    // and 1 descending, and order 0 makes every pair equal.
    for (int order : {1, -1, 0}) {
        // SortState counts columns from one, hence the addition.
        const CSortListCtrl::SortState state{order, c.column + 1};
        const int r = CSortListCtrl::CompareItems(a.get(), b.get(), &state);
        // Only the sign of the result matters, so it is reduced to -1, 0 or 1 before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.ascending * order) << "order " << order;
    }
}

constexpr std::uint64_t kHuge = 6'000'000'000ull;  // beyond 32 bits

// Links being read compare by percentage: 50 of 200 bytes is 25% and sorts before 50 of 100, which
// is 50%. With the huge length, a half sorts after a quarter. An unknown length counts as 0%, so
// 5000 bytes read still sort before 1 of 100. The size column compares lengths 0 and 10 and
// ignores the 900 bytes read. An unknown date comes before a known one. The lambda turns each
// `name` into a test name, so names must be unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(Columns, CompareItemsTest,
                         ::testing::Values(CompareCase{"UrlIgnoresCase",
                                                       0,
                                                       {"http://B.org/", 0, "", kStatusPending, 0, 0},
                                                       {"http://a.org/", 0, "", kStatusPending, 0, 0},
                                                       1},
                                           CompareCase{"UrlEqualInOtherCase",
                                                       0,
                                                       {"http://a.org/X", 0, "", kStatusPending, 0, 0},
                                                       {"http://a.org/x", 0, "", kStatusPending, 0, 0},
                                                       0},
                                           CompareCase{"SizeByLengthNotBytesRead",
                                                       1,
                                                       {"http://a/", 0, "", kStatusReading, 900, 0},
                                                       {"http://b/", 10, "", kStatusPending, 0, 0},
                                                       -1},
                                           CompareCase{"SizeBeyond32Bits",
                                                       1,
                                                       {"http://a/", kHuge, "", kStatusPending, 0, 0},
                                                       {"http://b/", 10, "", kStatusPending, 0, 0},
                                                       1},
                                           CompareCase{"TypeIgnoresCase",
                                                       2,
                                                       {"http://a/", 0, "Text/HTML", kStatusPending, 0, 0},
                                                       {"http://b/", 0, "image/gif", kStatusPending, 0, 0},
                                                       1},
                                           CompareCase{"StatusGreaterLater",
                                                       3,
                                                       {"http://a/", 0, "", kStatusFailed, 0, 0},
                                                       {"http://b/", 0, "", kStatusComplete, 0, 0},
                                                       1},
                                           CompareCase{"ReadingByPercent",
                                                       3,
                                                       {"http://a/", 200, "", kStatusReading, 50, 0},
                                                       {"http://b/", 100, "", kStatusReading, 50, 0},
                                                       -1},
                                           CompareCase{"ReadingHugeLengthNoOverflow",
                                                       3,
                                                       {"http://a/", kHuge, "", kStatusReading, kHuge / 2, 0},
                                                       {"http://b/", kHuge, "", kStatusReading, kHuge / 4, 0},
                                                       1},
                                           CompareCase{"ReadingUnknownLengthIsZeroPercent",
                                                       3,
                                                       {"http://a/", 0, "", kStatusReading, 5000, 0},
                                                       {"http://b/", 100, "", kStatusReading, 1, 0},
                                                       -1},
                                           CompareCase{"ModifiedLater",
                                                       4,
                                                       {"http://a/", 0, "", kStatusPending, 0, 2000000000},
                                                       {"http://b/", 0, "", kStatusPending, 0, 1000000000},
                                                       1},
                                           CompareCase{"ModifiedKnownAfterUnknown",
                                                       4,
                                                       {"http://a/", 0, "", kStatusPending, 0, 1000000000},
                                                       {"http://b/", 0, "", kStatusPending, 0, 0},
                                                       1},
                                           CompareCase{"ModifiedUnknownBeforeKnown",
                                                       4,
                                                       {"http://a/", 0, "", kStatusPending, 0, 0},
                                                       {"http://b/", 0, "", kStatusPending, 0, 1000000000},
                                                       -1},
                                           CompareCase{"ModifiedBothUnknown",
                                                       4,
                                                       {"http://a/", 0, "", kStatusPending, 0, 0},
                                                       {"http://b/", 0, "", kStatusPending, 0, 0},
                                                       0},
                                           CompareCase{"InformationNeverOrders",
                                                       5,
                                                       {"http://a/", 1, "a", kStatusFailed, 0, 0},
                                                       {"http://b/", 2, "b", kStatusPending, 0, 0},
                                                       0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompareItemsEdgeTest, MissingObjectOrStateIsEqual) {
    auto a = makeLink({"http://a/", 1, "", kStatusPending, 0, 0});
    // Ascending by the second column, where a real pair could differ, so the zeros below come from
    // the missing argument.
    const CSortListCtrl::SortState state{1, 2};
    EXPECT_EQ(CSortListCtrl::CompareItems(a.get(), nullptr, &state), 0);
    EXPECT_EQ(CSortListCtrl::CompareItems(nullptr, a.get(), &state), 0);
    EXPECT_EQ(CSortListCtrl::CompareItems(a.get(), a.get(), nullptr), 0);
}

TEST(SortListCtrlTest, SameColumnCyclesAscendingDescendingAsItStands) {
    // Declared before the list so that it is destroyed after it: the items hold plain pointers to
    // these nodes and do not own them.
    std::vector<std::unique_ptr<CLinkNode>> nodes;
    CSortListCtrl list;
    list.setColumnCount(2);
    // The starting order b, c, a matches neither sorted order, so every real sort visibly moves
    // rows.
    for (const char* url : {"http://b/", "http://c/", "http://a/"}) {
        nodes.push_back(makeLink({url, 0, "", kStatusPending, 0, 0}));
        auto* item = new QTreeWidgetItem(QStringList{url});
        CSortListCtrl::SetNodeOfItem(item, nodes.back().get());
        // The list takes ownership of the item here, but not of the node behind it.
        list.addTopLevelItem(item);
    }
    auto order = [&] {
        QStringList texts;
        for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(0);
        return texts;
    };
    list.OnColumnClick(0);
    EXPECT_EQ(order(), QStringList({"http://a/", "http://b/", "http://c/"}));
    list.OnColumnClick(0);
    EXPECT_EQ(order(), QStringList({"http://c/", "http://b/", "http://a/"}));
    // The third click on a column sets the order to 0. The rows stay descending and do not go back
    // to the order b, c, a in which they were added.
    list.OnColumnClick(0);
    EXPECT_EQ(list.GetSortState().order, 0);
    EXPECT_EQ(order(), QStringList({"http://c/", "http://b/", "http://a/"})) << "unsorted keeps the rows";
    // Emits the header's own signal, which shows that the header is connected to the sorting. The
    // cycle goes on from 0 to ascending.
    list.header()->sectionClicked(0);  // a real header click
    EXPECT_EQ(order(), QStringList({"http://a/", "http://b/", "http://c/"}));
    // Another column starts again at ascending. Column 0 was already ascending, so carrying its
    // cycle over would have given -1 here. The stored column is 2 because it is counted from one.
    list.OnColumnClick(1);
    EXPECT_EQ(list.GetSortState().order, 1);
    EXPECT_EQ(list.GetSortState().column, 2);
}

// ---- title tips ----

class TitleTipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        list.setColumnCount(2);
        // At 60 pixels, part of which the icon takes, the long text is clipped; "short" fits
        // easily into the 200 pixels of the second column.
        list.header()->resizeSection(0, 60);
        list.header()->resizeSection(1, 200);
        auto* item = new QTreeWidgetItem(QStringList{"a very long text that is clipped", "short"});
        QPixmap icon(16, 16);
        icon.fill(Qt::green);
        item->setIcon(0, QIcon(icon));
        list.addTopLevelItem(item);
        list.resize(300, 120);
        list.show();
        // Tips show only while the program has the focus: the list is the active window.
        list.activateWindow();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a
        // visible and active list.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&list));
    }
    QPoint cellCentre(int column) { return list.visualRect(list.model()->index(0, column)).center(); }
    CTitleTipListCtrl list;
};

TEST_F(TitleTipTest, ClippedCellShowsItsTextAlignedWithTheLabel) {
    // Parks the pointer in the empty corner first, so that the next call is a real move into the
    // cell wherever the pointer was before.
    QTest::mouseMove(list.viewport(), QPoint(list.viewport()->width() - 2, list.viewport()->height() - 2));
    QTest::mouseMove(list.viewport(), cellCentre(0));
    CTitleTipWnd* tip = list.GetTitleTip();
    ASSERT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->GetText(), "a very long text that is clipped");
    const QRect cell = list.visualRect(list.model()->index(0, 0));
    // The label starts after the icon plus a gap of 4 pixels, in screen coordinates like the
    // geometry of the tip. The check below allows 4 pixels either way.
    const int labelLeft = list.viewport()->mapToGlobal(cell.topLeft()).x() + list.iconSize().width() + 4;
    EXPECT_NEAR(tip->geometry().left(), labelLeft, 4);
    // The tip has to be wider than the cell, or it would clip the text as well.
    EXPECT_GT(tip->width(), cell.width());
    tip->Hide();
}

TEST_F(TitleTipTest, FittingCellShowsNoTip) {
    QTest::mouseMove(list.viewport(), QPoint(list.viewport()->width() - 2, list.viewport()->height() - 2));
    QTest::mouseMove(list.viewport(), cellCentre(1));
    EXPECT_FALSE(list.GetTitleTip()->isVisible());
    QRect cell;
    int column = -1;
    // Returns the row and fills in the cell rectangle and the column. Both are out parameters, set
    // here to an empty rectangle and -1 beforehand.
    EXPECT_EQ(list.CellFromPoint(cellCentre(1), &cell, &column), 0);
    EXPECT_EQ(column, 1);
    EXPECT_LE(cell.right(), list.viewport()->rect().right()) << "clipped to the client area";
    // The list has a single row at the top, so a point 100 pixels down hits no row and gives -1.
    EXPECT_EQ(list.CellFromPoint(QPoint(5, 100), &cell, &column), -1);
}

// ---- URL drag ----

TEST(UrlDataSourceTest, AddressAsTextAndAsOneFile) {
    // The caller owns the returned data, so it goes straight into a unique_ptr.
    std::unique_ptr<QMimeData> data(CUrlDataSource::MakeData("http://example.com/a b.html"));
    ASSERT_TRUE(data);
    // The text keeps the blank exactly as given, while the URL entry is parsed and can be asked
    // for its host.
    EXPECT_EQ(data->text(), "http://example.com/a b.html");
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().host(), "example.com");
    // An empty address gives a null pointer, so there is nothing to free here. StartDrag below
    // reports the same input as an ignored drag.
    EXPECT_EQ(CUrlDataSource::MakeData(""), nullptr);
    QWidget window;
    EXPECT_EQ(CUrlDataSource::StartDrag(&window, "", Qt::LinkAction), Qt::IgnoreAction);
}

TEST(UrlDataSourceTest, DragStartsOnlyOutsideTheWindow) {
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Points are passed in screen coordinates. The window is 100 pixels high, so y = 10 lies
    // inside and y = 150 lies 50 pixels below its lower edge.
    EXPECT_FALSE(CUrlDropSource::ShouldStart(&window, window.mapToGlobal(QPoint(10, 10))));
    EXPECT_TRUE(CUrlDropSource::ShouldStart(&window, window.mapToGlobal(QPoint(10, 150))));
}

// ---- splash ----

class KeyCounter : public QWidget {
  public:
    int keys = 0;

  protected:
    // Counts only presses that are delivered to the window; one that the splash takes leaves
    // `keys` unchanged.
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

TEST(SplashWndTest, KeyClosesTheSplashWithoutReachingTheMainWindow) {
    KeyCounter main;
    main.resize(400, 300);
    // A shortcut of the window is a key like any other.
    QAction shortcut(&main);
    shortcut.setShortcut(QKeySequence("Ctrl+K"));
    main.addAction(&shortcut);
    int shortcuts = 0;
    QObject::connect(&shortcut, &QAction::triggered, [&] { ++shortcuts; });
    main.show();
    // The shortcut fires only in an active window, so without this a count of 0 would prove
    // nothing about the splash.
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // The switch is static and may hold any value from earlier code, so the test sets both states
    // itself. While it is off, ShowSplash returns false.
    CSplashWnd::EnableSplash(false);
    EXPECT_FALSE(CSplashWnd::ShowSplash(&main));
    CSplashWnd::EnableSplash(true);
    ASSERT_TRUE(CSplashWnd::ShowSplash(&main));
    EXPECT_FALSE(CSplashWnd::ShowSplash(&main)) << "one at a time";
    ASSERT_NE(CSplashWnd::Get(), nullptr);
    // The key is sent to the main window, yet it must close the splash and go no further. The
    // second press, with the splash gone, arrives as usual and raises the count to 1.
    QTest::keyClick(&main, Qt::Key_A);
    EXPECT_EQ(main.keys, 0);
    EXPECT_EQ(CSplashWnd::Get(), nullptr);
    QTest::keyClick(&main, Qt::Key_A);
    EXPECT_EQ(main.keys, 1);

    ASSERT_TRUE(CSplashWnd::ShowSplash(&main));
    // QTest sends a press of Control before the K. A splash that closed on the first press and
    // then stopped listening would let the K through to the shortcut.
    QTest::keyClick(&main, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 0) << "the whole chord belongs to the splash";
    EXPECT_EQ(CSplashWnd::Get(), nullptr);
    // Makes the main window active again, which the shortcut needs. The same chord now triggers it
    // once, so the earlier 0 was due to the splash and not to a dead shortcut.
    QApplication::setActiveWindow(&main);
    QTest::keyClick(&main, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1);
    // The switch outlives this test, so it is turned off again for whatever runs next in the
    // process.
    CSplashWnd::EnableSplash(false);
}

}  // namespace
