/*
 * Tests the cell store behind the grid without a window: sorting, hidden rows, and how the row and
 * column counts carry over to the rows, to VisibleCount and to the change event. Order lists row
 * indices by display position, with hidden rows after the shown ones. The sort cases fill the
 * store inside BeginUpdate and EndUpdate and then compare Order; the last test follows one store
 * through a chain of changes, so its steps depend on those before them.
 */
#include "vantrel/ui/grid/UGCells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A cell value: an integer, a float, a date-time or a text.
struct Cell {
    char kind;  // 'i' 'f' 'd' 's'
    // Used for every kind but 's', which takes text instead; a date-time is given as its day
    // number with the time as fraction.
    double num = 0;
    const char* text = "";
};

struct Row {
    Cell key;  // data column 0: the tie-breaker
    Cell value;
    bool shown = true;
};

// The setter chosen here fixes the type of the variable, and with it the way two cells are
// compared.
void Put(TCustomVariable& v, const Cell& c) {
    switch (c.kind) {
    case 'i': v.SetAsInteger(int32_t(c.num)); break;
    case 'f': v.SetAsFloat(c.num); break;
    case 'd': v.SetAsDateTime(c.num); break;
    default: v.SetAsString(c.text); break;
    }
}

struct SortRow {
    const char* name;
    std::vector<Row> rows;
    TSortType type;
    // For example {1, 2, 0} means that row 1 is shown first and row 0 last.
    std::vector<int32_t> order;  // row indices by display position
    int visible;
};

class GridSort : public ::testing::TestWithParam<SortRow> {};

TEST_P(GridSort, OrderByColumnOne) {
    const SortRow& r = GetParam();
    TUGCells cells;
    cells.SetColCount(2);
    int visibleChanges = 0;
    cells.OnVisibleChange = [&](TUGCells*) { ++visibleChanges; };
    // SortCol and SortType are plain fields set further down, before EndUpdate, and Order is first
    // read after it. So the rows are judged by the final sort settings, whatever order they were
    // added in.
    cells.BeginUpdate();
    for (const Row& row : r.rows) {
        auto u = std::make_unique<TUGRow>();
        Put(*u->Add("key"), row.key);
        Put(*u->Add("value"), row.value);
        u->Shown = row.shown;
        cells.AddRow(std::move(u));
    }
    cells.SortCol = 1;
    cells.SortType = r.type;
    cells.EndUpdate();
    EXPECT_EQ(cells.Order, r.order);
    EXPECT_EQ(cells.VisibleCount, r.visible);
    // Sorting again changes nothing: the order is a fixed point of the comparison.
    cells.Resort();
    EXPECT_EQ(cells.Order, r.order);
    // CompareRows takes display positions, not row indices. In FloatsCloseTogether, Order is {1,
    // 2, 0}, so positions 0 and 1 are rows 1 and 2 with 1.2 and 1.3; taken as row indices they
    // would be 1.4 and 1.2 and the check would fail.
    for (size_t i = 0; i + 1 < cells.Order.size(); ++i)
        EXPECT_LE(cells.CompareRows(int32_t(i), int32_t(i + 1)), 0) << "position " << i;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The middle key is upper case, so the keys order as a, B, c only when case is ignored; by
// character code B would come first.
const Cell A{'s', 0, "a"}, B{'s', 0, "B"}, C{'s', 0, "c"};

// In TiesDescendingReverseColumnZeroToo the 9 of row 2 comes first, then the two fives by falling
// key, c (row 1) before a (row 0). In HiddenRowsLastAscending the shown rows come first, 2 then 3,
// and the hidden ones follow in their own sorted order, 0 then 1, although both values are
// smaller.
INSTANTIATE_TEST_SUITE_P(
    UGCells, GridSort,
    ::testing::Values(
        // Close values are ordered, not "equal within half a unit".
        SortRow{"FloatsCloseTogether",
                {{C, {'f', 1.4}}, {B, {'f', 1.2}}, {A, {'f', 1.3}}},
                TSortType::stAscending,
                {1, 2, 0},
                3},
        SortRow{"DateTimesWithinHalfADay",
                {{A, {'d', 45000.4}}, {B, {'d', 45000.1}}, {C, {'d', 45000.3}}},
                TSortType::stDescending,
                {0, 2, 1},
                3},
        SortRow{"TiesFallBackToColumnZero",
                {{C, {'i', 5}}, {A, {'i', 5}}, {B, {'i', 1}}},
                TSortType::stAscending,
                {2, 1, 0},
                3},
        SortRow{"TiesDescendingReverseColumnZeroToo",
                {{A, {'i', 5}}, {C, {'i', 5}}, {B, {'i', 9}}},
                TSortType::stDescending,
                {2, 1, 0},
                3},
        SortRow{"TextsIgnoreCase",
                {{A, {'s', 0, "beta"}}, {B, {'s', 0, "Alpha"}}, {C, {'s', 0, "ALPHB"}}},
                TSortType::stAscending,
                {1, 2, 0},
                3},
        SortRow{"HiddenRowsLastAscending",
                {{A, {'i', 1}, false}, {B, {'i', 3}}, {C, {'i', 2}}, {A, {'i', 0}, false}},
                TSortType::stAscending,
                {2, 1, 3, 0},
                2},
        SortRow{"HiddenRowsLastDescending",
                {{A, {'i', 9}, false}, {B, {'i', 3}}, {C, {'i', 2}}},
                TSortType::stDescending,
                {1, 2, 0},
                2},
        SortRow{"NaNSortsFirst",
                {{A, {'f', 2}}, {B, {'f', kNaN}}, {C, {'f', -1}}},
                TSortType::stAscending,
                {1, 2, 0},
                3},
        SortRow{
            "NoRowShown", {{A, {'i', 2}, false}, {B, {'i', 1}, false}}, TSortType::stAscending, {1, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UGCells, RowCountAndColumnCountFollow) {
    TUGCells cells;
    cells.SetColCount(3);
    // The visible count each change event saw: one event per change, none without one.
    std::vector<int> seen;
    cells.OnVisibleChange = [&](TUGCells* sender) {
        EXPECT_EQ(sender, &cells);
        seen.push_back(sender->VisibleCount);
    };
    cells.SetRowCount(4);
    EXPECT_EQ(cells.RowCount(), 4);
    EXPECT_EQ(cells.VisibleCount, 4);
    EXPECT_EQ(cells.Row(3)->Count(), 3);
    // Rows are added one at a time, and each addition raises its own event.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
    // A hidden last row goes without a change; a shown one with one; the re-sort after
    // counts the rows anew.
    cells.Row(3)->Shown = false;
    // Row 3 was hidden without a re-sort, so the count still stands at 4. Removing row 3 leaves it
    // there, removing row 2 takes it to 3, and the re-sort then finds only rows 0 and 1 shown and
    // reports 2.
    cells.SetRowCount(2);
    EXPECT_EQ(cells.VisibleCount, 2);
    EXPECT_EQ(cells.Order.size(), 2u);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 3, 2}));
    cells.SetColCount(1);
    EXPECT_EQ(cells.Row(0)->Count(), 1);
    cells.SetSortCol(5);  // past the columns: unchanged
    cells.SetSortCol(-1);
    EXPECT_EQ(cells.SortCol, 0);
    EXPECT_EQ(cells.Row(-1), nullptr);
    cells.SetRowCount(2);  // no change, no event
    EXPECT_EQ(seen.size(), 6u);

    auto row = std::make_unique<TUGRow>();
    for (int i = 0; i < 4; ++i) row->Add("extra");
    // The row arrives with four cells while the store has one column; ownership passes to the
    // store with the move.
    cells.AddRow(std::move(row));
    EXPECT_EQ(cells.Row(2)->Count(), 1) << "cut to the column count";
    EXPECT_EQ(cells.RowCount(), 3);
    EXPECT_EQ(cells.VisibleCount, 3);
    EXPECT_EQ(seen.back(), 3);
    EXPECT_EQ(cells.Order.back(), 2) << "shown last until the next sort";
}

}  // namespace
