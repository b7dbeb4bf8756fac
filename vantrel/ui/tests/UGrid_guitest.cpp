/*
 * Exercises the grid widget: the column layout kept in an INI file, cell texts, header clicks,
 * selection, hot links and the tiled background. Two numberings meet here. Cell and Row take data
 * positions counted from 0, while CellText takes a display column and a row where 0 is the header.
 * Map leads from a display column to its data column, and Cells.Order from a shown row, less one,
 * to its data row. A change of Shown is followed by Resort before the counts are read.
 */
#include "vantrel/ui/grid/UGrid.h"

#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A 3-column grid with rows (name, size) and data column 2 free.
void Fill(TUltimateGrid& g, const std::vector<std::pair<const char*, int>>& rows) {
    // The cells are filled between BeginUpdate and EndUpdate, so a sort does not have to work on
    // half-filled rows.
    g.BeginUpdate();
    g.SetColCount(3);
    g.SetRowCount(int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // Cell takes the column first and then the row, both in data numbering, so the values stay
        // with their row however the grid is sorted.
        g.Cell(0, int(i))->SetAsString(rows[i].first);
        g.Cell(1, int(i))->SetAsInteger(rows[i].second);
    }
    g.EndUpdate();
}

// --- the column layout in an INI file ---------------------------------------------------

struct LayoutRow {
    const char* name;
    const char* section;  // lines of [Grid]
    // What LoadColumns returns: true only when the stored layout was accepted.
    bool taken;
    // The display-to-data map expected after loading; after a refusal it is the plain order 0, 1,
    // 2.
    std::vector<int32_t> map;
    // A display column, as in the SortCol entry of the file. The grid starts at 1, so 1 here means
    // the sort was left alone and 0 that it was reset.
    int sortCol;
    TSortType sortType;
};

class ColumnLayout : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(ColumnLayout, LoadTakesOnlyAWholeLayout) {
    const LayoutRow& r = GetParam();
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/grid.ini";
    ASSERT_TRUE(plat::AtomicWriteFile(file, std::string("[Grid]\r\n") + r.section));
    TUltimateGrid g;
    Fill(g, {{"a", 1}, {"b", 2}});
    // A start value other than the default 0, so that a section without a layout (sort column
    // stays 1) can be told from a damaged one (sort column goes back to 0).
    g.SetSortCol(1);
    g.SetINIFile(file);
    g.SetINISection("Grid");
    // Setting the file and section can already load the layout, as the round-trip test below
    // relies on. The explicit call repeats the load to get its result, so loading twice must give
    // the same state.
    EXPECT_EQ(g.LoadColumns(), r.taken);
    EXPECT_EQ(g.Map, r.map);
    EXPECT_EQ(g.SortCol(), r.sortCol);
    EXPECT_EQ(g.SortType(), r.sortType);
    // Whatever the file held, every display column shows a cell.
    for (int c = 0; c < g.ColCount(); ++c)
        for (int row = 1; row <= g.VisibleRowCount(); ++row)
            EXPECT_NE(g.Cell(g.Map[size_t(c)], g.Cells.Order[size_t(row - 1)]), nullptr);
}

// The accepted row stores four columns for a grid of three, so a good layout also widens the grid.
// The refused rows each break one rule: every data column appears exactly once in the map, the
// count is sensible, the sort column lies inside the map and widths are not negative. One broken
// entry refuses the whole layout, even if the others are fine.
INSTANTIATE_TEST_SUITE_P(
    UGrid, ColumnLayout,
    ::testing::Values(
        LayoutRow{"Whole",
                  "Columns=4\r\nColWidth0=50\r\nColMap0=1\r\nColMap1=2\r\nColMap2=0\r\nColMap3=3\r\n"
                  "SortCol=2\r\nSortAscending=0\r\n",
                  true,
                  {1, 2, 0, 3},
                  2,
                  TSortType::stDescending},
        LayoutRow{"NoSection", "Other=1\r\n", false, {0, 1, 2}, 1, TSortType::stAscending},
        LayoutRow{"MapNotAPermutation",
                  "Columns=3\r\nColMap0=0\r\nColMap1=0\r\nColMap2=1\r\n",
                  false,
                  {0, 1, 2},
                  0,
                  TSortType::stAscending},
        LayoutRow{"MapPastTheColumns",
                  "Columns=3\r\nColMap0=0\r\nColMap1=1\r\nColMap2=7\r\n",
                  false,
                  {0, 1, 2},
                  0,
                  TSortType::stAscending},
        LayoutRow{"NegativeMapEntry",
                  "Columns=3\r\nColMap0=-1\r\nColMap1=1\r\nColMap2=2\r\n",
                  false,
                  {0, 1, 2},
                  0,
                  TSortType::stAscending},
        LayoutRow{"NegativeCount", "Columns=-5\r\n", false, {0, 1, 2}, 0, TSortType::stAscending},
        LayoutRow{"HugeCount", "Columns=100000\r\n", false, {0, 1, 2}, 0, TSortType::stAscending},
        LayoutRow{
            "SortColPastTheMap", "Columns=3\r\nSortCol=3\r\n", false, {0, 1, 2}, 0, TSortType::stAscending},
        LayoutRow{
            "NegativeWidth", "Columns=3\r\nColWidth1=-20\r\n", false, {0, 1, 2}, 0, TSortType::stAscending}),
    [](const auto& info) { return std::string(info.param.name); });

// The first grid saves its layout when it is destroyed, which is why it lives in an inner block:
// the file may be read only after that block ends.
TEST(UGrid, DraggedColumnsRoundTripThroughTheIniFile) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/grid.ini";
    {
        TUltimateGrid g;
        g.SetColCount(4);
        g.setColumnWidth(0, 70);
        g.setColumnWidth(1, 30);
        // Display column 0 moves to place 2 and the two columns between shift left, so the map 0,
        // 1, 2, 3 becomes 1, 2, 0, 3. The widths shift with it: 30 comes to the front and 70 to
        // place 2.
        g.ColumnMoved(0, 2);
        EXPECT_EQ(g.Map, (std::vector<int32_t>{1, 2, 0, 3}));
        EXPECT_EQ(g.columnWidth(2), 70) << "the width moves with the column";
        EXPECT_EQ(g.horizontalHeader()->visualIndex(2), 2) << "the Map does the moving, not the header";
        g.SetSortCol(2);   // data column 0
        g.HeaderClick(2);  // same column: descending
        g.SetINISection("Grid");
        g.SetINIFile(file);  // nothing stored yet: the layout stays
        EXPECT_EQ(g.Map, (std::vector<int32_t>{1, 2, 0, 3}));
    }  // saved when the grid goes
    plat::TIniFile ini(file);
    // The default given to each read differs from the expected value, so a missing key cannot pass
    // for a stored one.
    EXPECT_EQ(ini.ReadInteger("Grid", "Columns", 0), 4);
    EXPECT_EQ(ini.ReadInteger("Grid", "ColMap0", -1), 1);
    EXPECT_EQ(ini.ReadInteger("Grid", "ColMap1", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Grid", "ColMap2", -1), 0);
    EXPECT_EQ(ini.ReadInteger("Grid", "ColWidth2", -1), 70);
    EXPECT_EQ(ini.ReadInteger("Grid", "SortCol", -1), 2);
    EXPECT_FALSE(ini.ReadBool("Grid", "SortAscending", true));

    TUltimateGrid back;
    // File first and section second, the reverse of the saving grid; loading has to work once both
    // are known. No column count is set here, so all four columns come from the file.
    back.SetINIFile(file);
    back.SetINISection("Grid");
    EXPECT_EQ(back.ColCount(), 4);
    EXPECT_EQ(back.Map, (std::vector<int32_t>{1, 2, 0, 3}));
    EXPECT_EQ(back.columnWidth(2), 70);
    EXPECT_EQ(back.columnWidth(0), 30);
    EXPECT_EQ(back.SortCol(), 2);
    EXPECT_EQ(back.SortType(), TSortType::stDescending);
}

// --- cell texts and hot links -------------------------------------------------------------

struct TextRow {
    const char* name;
    std::function<void(TCustomVariable&)> set;
    // At most one conversion that fits the kind of the value; a date-time takes a date pattern
    // instead of a printf format.
    const char* format;
    const char* expected;
};

class CellTexts : public ::testing::TestWithParam<TextRow> {};

// Nothing is sorted or moved, so display column 1 is data column 1, and CellText row 1 is data row
// 0, the first one below the header.
TEST_P(CellTexts, Formats) {
    const TextRow& r = GetParam();
    TUltimateGrid g;
    g.SetColCount(2);
    g.SetRowCount(1);
    g.Formats[1] = r.format;
    // The setter decides the kind of the value, and the kind decides which conversions of the
    // format are accepted.
    r.set(*g.Cell(1, 0));
    EXPECT_EQ(g.CellText(1, 1).DisplayText, r.expected);
}

// A whole number or a boolean may go through a float conversion: 3 with "%.1f" gives 3.0. A format
// that does not suit the value is dropped and the plain text is shown, so 2.5 with "%d" stays 2.5.
// A zero date counts as not known, even when a date pattern is set.
INSTANTIATE_TEST_SUITE_P(
    UGrid, CellTexts,
    ::testing::Values(
        TextRow{"IntegerWithFloatFormat", [](TCustomVariable& v) { v.SetAsInteger(3); }, "%.1f", "3.0"},
        TextRow{"FloatPlain", [](TCustomVariable& v) { v.SetAsFloat(0.25); }, "", "0.25"},
        TextRow{"BooleanWithFormat", [](TCustomVariable& v) { v.SetAsBoolean(true); }, "%.0f", "1"},
        TextRow{"ZeroDateWithFormat", [](TCustomVariable& v) { v.SetAsDateTime(0); }, "yyyy-mm-dd",
                "<unknown>"},
        TextRow{"DateWithFormat", [](TCustomVariable& v) { v.SetAsDateTime(plat::EncodeDate(2024, 3, 5)); },
                "dd.mm.yyyy", "05.03.2024"},
        TextRow{"StringWithFormat", [](TCustomVariable& v) { v.SetAsString("x"); }, "[%s] 100%%", "[x] 100%"},
        // Format texts never reach printf unchecked: one conversion of the value's kind.
        TextRow{"IntegerConversionOnAFloat", [](TCustomVariable& v) { v.SetAsFloat(2.5); }, "%d", "2.5"},
        TextRow{"TwoConversions", [](TCustomVariable& v) { v.SetAsString("x"); }, "%s%s", "x"},
        TextRow{"PointerConversion", [](TCustomVariable& v) { v.SetAsString("x"); }, "%n", "x"},
        TextRow{"StringThatIsNoNumber", [](TCustomVariable& v) { v.SetAsString("abc"); }, "", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UGrid, HeaderRowsBeyondTheDataAndSpanTexts) {
    TUltimateGrid g;
    Fill(g, {{"b", 1}, {"a", 2}});
    g.Titles = {"Name", "Size", "Extra"};
    // Titles keep their data numbering, and CellText finds them through the map: display column 0
    // now leads to data column 1, "Size".
    g.ColumnMoved(1, 0);  // display (Size, Name, Extra)
    EXPECT_EQ(g.CellText(0, 0).DisplayText, "Size");
    EXPECT_EQ(g.CellText(1, 0).DisplayText, "Name");
    g.SetSortCol(1);  // by name
    // The sort column is a display column, so 1 means the names here. "a" is data row 1 and comes
    // first, with its size 2 in display column 0.
    EXPECT_EQ(g.CellText(1, 1).DisplayText, "a");
    EXPECT_EQ(g.CellText(0, 1).DisplayText, "2");
    EXPECT_EQ(g.CellText(3, 1).DisplayText, "") << "past the columns";
    EXPECT_EQ(g.CellText(0, 3).DisplayText, "") << "past the rows";
    EXPECT_EQ(g.CellText(-1, 1).DisplayText, "");
    g.SetExtraRowHeight(16);
    g.Row(1)->SpanText->SetAsString("second line");
    EXPECT_EQ(g.CellText(2, 1).SpanText, "second line");
    // The model's rows have no header, so its row 0 is row 1 of CellText. Only the row with a span
    // text gets the 16 extra pixels; the other keeps the plain height.
    EXPECT_EQ(g.rowHeight(0), g.RowHeight() + 16);
    EXPECT_EQ(g.rowHeight(1), g.RowHeight());
}

// A right press on the header row leaves no row selected; one on a data row selects it.
TEST(UGrid, ARightPressOnTheHeaderClearsTheSelection) {
    TUltimateGrid g;
    Fill(g, {{"c", 3}, {"a", 1}, {"b", 2}});
    g.resize(300, 200);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    const QRect row1 = g.visualRect(g.model()->index(1, 0));
    // Model row 1 is the second data row as shown. This gives the header press below a selection
    // to clear.
    QTest::mouseClick(g.viewport(), Qt::RightButton, {}, row1.center());
    EXPECT_EQ(g.currentIndex().row(), 1);
    EXPECT_EQ(g.selectionModel()->selectedRows().size(), 1);
    QHeaderView* header = g.horizontalHeader();
    // Five pixels inside the section keeps the press away from the border, where a header takes a
    // press as the start of resizing.
    QTest::mouseClick(header->viewport(), Qt::RightButton, {}, QPoint(header->sectionPosition(1) + 5, 5));
    EXPECT_TRUE(g.selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(g.currentIndex().isValid());
    // A left click on the header still sorts and selects nothing.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(1) + 5, 5));
    EXPECT_EQ(g.SortCol(), 1);
    EXPECT_TRUE(g.selectionModel()->selectedRows().isEmpty());
}

TEST(UGrid, HeaderClicksHiddenRowsAndSelection) {
    TUltimateGrid g;
    Fill(g, {{"c", 3}, {"a", 1}, {"b", 2}});
    g.HeaderClick(1);
    // Sizes 3, 1, 2 in rows 0, 1, 2 sort to rows 1, 2, 0. A second click on the same column turns
    // the direction, and a click on another column starts ascending again.
    EXPECT_EQ(g.Cells.Order, (std::vector<int32_t>{1, 2, 0}));
    g.HeaderClick(1);
    EXPECT_EQ(g.SortType(), TSortType::stDescending);
    EXPECT_EQ(g.Cells.Order, (std::vector<int32_t>{0, 2, 1}));
    g.HeaderClick(0);
    EXPECT_EQ(g.SortType(), TSortType::stAscending);
    EXPECT_EQ(g.SortCol(), 0);
    g.Row(0)->Shown = false;
    // Setting Shown alone does not move the row; Resort puts it behind the shown ones and brings
    // the visible count and the model's row count to 2.
    g.Resort();
    EXPECT_EQ(g.VisibleRowCount(), 2);
    EXPECT_EQ(g.model()->rowCount(), 2);
    EXPECT_EQ(g.Cells.Order.back(), 0);

    std::vector<std::pair<int, int>> selected;
    g.OnSelectCell = [&](TUltimateGrid*, int c, int r) { selected.emplace_back(c, r); };
    // With two rows shown, the valid rows are 1 and 2 and the valid columns 0 to 2. The four calls
    // after this one each step over one bound, and none of them may raise the event.
    g.SelectCell(1, 2);   // the last shown row
    g.SelectCell(1, 3);   // the hidden row
    g.SelectCell(-1, 1);  // lower bounds
    g.SelectCell(0, 0);
    g.SelectCell(3, 1);
    EXPECT_EQ(selected, (std::vector<std::pair<int, int>>{{1, 2}}));

    g.Row(1)->Shown = false;
    g.Row(2)->Shown = false;
    g.Resort();
    // The model does not go down to zero rows when everything is hidden; the row that stays
    // belongs to no data row, so its text has to come out empty.
    EXPECT_EQ(g.model()->rowCount(), 1) << "one empty data row stays";
    EXPECT_EQ(g.CellText(0, 1).DisplayText, "");
}

struct HotRow {
    const char* name;
    // A negative value counts from the end of the text instead, as the mouse position below is
    // worked out.
    int dx;          // from the cell's left edge
    bool hotColumn;  // data column 0 is a hot-link column
    bool fires;
};

class HotLinks : public ::testing::TestWithParam<HotRow> {};

TEST_P(HotLinks, ReleaseOverTheText) {
    const HotRow& r = GetParam();
    TUltimateGrid g;
    g.resize(400, 200);
    Fill(g, {{"zzz", 2}, {"link", 1}});
    // "link" has the smaller size, 1, so it lies in the first viewport row, where the release is
    // aimed.
    g.SetSortCol(1);  // row 1 ("link") shows first
    if (r.hotColumn) g.ColumnInfo[0].ColumnFlags = TColumnInfo::HotLink;
    std::vector<std::pair<int, int>> fired;
    g.OnHotLink = [&](TUltimateGrid*, int c, int row) { fired.emplace_back(c, row); };
    const int textWidth = g.TextWidth("link");
    // For a negative dx the place is the text width plus 2 for the left margin plus the distance.
    // With a text 30 pixels wide, -3 gives 30 + 2 + 3 = 35, past the end of the text but still in
    // its row.
    const int x = g.columnViewportPosition(0) + (r.dx < 0 ? textWidth + 2 - r.dx : r.dx);
    g.HotLinkRelease(x, g.rowViewportPosition(0) + 5);
    if (r.fires)
        EXPECT_EQ(fired, (std::vector<std::pair<int, int>>{{0, 1}}));
    else
        EXPECT_TRUE(fired.empty());
    // The hot column is given up on any release, whether or not the link fired.
    EXPECT_EQ(g.HotCol, -1);
}

INSTANTIATE_TEST_SUITE_P(UGrid, HotLinks,
                         ::testing::Values(HotRow{"OverTheText", 5, true, true},
                                           HotRow{"AtTheLeftMargin", 2, true, false},
                                           HotRow{"BeyondTheText", -3, true, false},
                                           HotRow{"NotAHotColumn", 5, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture that does not decode leaves the grid as it was; the grid still paints.
TEST(UGrid, BackgroundThatDoesNotDecode) {
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/bad.jpg";
    ASSERT_TRUE(plat::AtomicWriteFile(file, "not a picture"));
    TUltimateGrid g;
    g.resize(300, 120);
    g.SetBackground(file);
    EXPECT_TRUE(g.Picture().isNull());
    // The grid lines go only when a picture was loaded, so a failed load must leave them on.
    EXPECT_TRUE(g.showGrid());
    EXPECT_FALSE(g.grab().isNull());
}

// The picture tiles the data area; the grid leaves its lines out so it shows through.
// Pixels of the viewport below the last row that are not the picture's pixel at their
// place of the tiling lattice (the viewport's origin moved by the scroll offsets); -1 when
// there is no such area.
int OffLattice(TUltimateGrid& g, const QImage& shot) {
    const QImage& pic = g.Picture();
    const QWidget* vp = g.viewport();
    // The shot includes the header, so viewport positions are shifted by this point before a pixel
    // of the shot is read.
    const QPoint at = vp->mapTo(&g, QPoint(0, 0));
    const int last = g.model()->rowCount() - 1;
    const int top = g.rowViewportPosition(last) + g.rowHeight(last) + 1;
    // With fewer than about eight pixel rows left there is too little to judge. Returning -1 makes
    // the callers' comparison with 0 fail, where an empty loop would have passed.
    if (top >= vp->height() - 8) return -1;
    int off = 0;
    for (int y = top; y < vp->height(); ++y)
        for (int x = 0; x < vp->width(); ++x) {
            // Adding the scroll offset before taking the remainder ties the tiles to the cells.
            // For a picture 24 wide and scrolled by 1, viewport column 0 shows picture column 1
            // and column 23 wraps round to picture column 0.
            const QRgb want =
                pic.pixel((x + g.HorzOffset()) % pic.width(), (y + g.VertOffset()) % pic.height());
            // The match can be exact because the wanted pixel comes from the picture the grid
            // decoded, not from the tile drawn by the test, whose colours JPEG may change
            // slightly.
            if (shot.pixel(at.x() + x, at.y() + y) != want) ++off;
        }
    return off;
}

TEST(UGrid, TiledBackground) {
    QTemporaryDir dir;
    const QString file = dir.path() + "/tile.jpg";
    QImage tile(24, 24, QImage::Format_RGB32);
    tile.fill(QColor(230, 240, 255));
    // The diagonal makes the columns of the tile differ; a tile of one colour would match at every
    // offset and hide a wrong one.
    for (int i = 0; i < 24; ++i) tile.setPixelColor(i, i, QColor(180, 200, 240));
    // Writing a JPEG depends on Qt's image plugins, so without a writer the test is skipped and
    // not failed.
    if (!tile.save(file, "JPG")) GTEST_SKIP() << "no JPEG writer to make the fixture";
    TUltimateGrid g;
    g.resize(420, 180);
    Fill(g, {{"index.html", 1200}, {"logo.gif", 300}, {"about.html", 800}});
    g.Titles = {"Name", "Size", "Note"};
    g.ColumnInfo[0].ColumnFlags = TColumnInfo::HotLink;
    g.ColumnInfo[1].ColumnFlags = TColumnInfo::RightAlign;
    g.Formats[1] = "%.1f";
    g.SetExtraRowHeight(16);
    g.Row(2)->SpanText->SetAsString("linked from the start page");
    g.SetBackground(file.toStdString());
    EXPECT_EQ(g.Picture().size(), QSize(24, 24));
    EXPECT_FALSE(g.showGrid());
    g.HeaderClick(1);
    const QImage shot = g.grab().toImage();
    if (const char* to = std::getenv("VANTREL_SCREENSHOT_DIR")) shot.save(QString(to) + "/ugrid.png");
    // Below the last row the picture shows, its tiles on the lattice of the scrolled cells.
    EXPECT_EQ(OffLattice(g, shot), 0);
    // Scrolled sideways, the tiles move with the columns.
    g.setColumnWidth(0, 101);
    // This makes the columns wider than the 420-pixel window, so there is something to scroll. The
    // width 101 of column 0 is no multiple of 24 (4 * 24 = 96, remainder 5), so even a scroll by
    // that whole column shifts the tiles.
    g.setColumnWidth(2, 900);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.horizontalScrollBar()->setValue(1);
    // An offset that is a multiple of 24 would look the same as no scrolling at all, and the check
    // after it would prove nothing.
    ASSERT_GT(g.HorzOffset() % 24, 0);
    EXPECT_EQ(OffLattice(g, g.grab().toImage()), 0);
    g.SetBackground("");
    EXPECT_TRUE(g.Picture().isNull());
    EXPECT_TRUE(g.showGrid());
}

}  // namespace
