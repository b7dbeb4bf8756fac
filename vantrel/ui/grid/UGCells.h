#pragma once
// The row store of the sortable grid: rows (TUGRow, lists of typed variables) in the order
// they were added, and a display order (Order: display position -> row index) sorted by
// one data column. Sorting moves only Order, never the rows. Hidden rows sort after every
// shown row in both directions. Window thread only; no widgets.
#include "vantrel/ui/grid/QuickSort.h"
#include "vantrel/ui/grid/Variables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum class TSortType : uint8_t { stAscending = 0, stDescending = 1 };

class TUGRow : public TVarList {
  public:
    using TSpanHandler = std::function<void(TCustomVariable* spanText)>;
    TUGRow();
    // The handler runs when the span text changes (the grid's SpanTextChanged).
    void SetSpanHandler(TSpanHandler h);

    bool Shown = true;
    // A second line of text drawn under the row; created empty.
    std::unique_ptr<TVariable> SpanText;
    // The cells as a grid reads them.
    TCustomVariable* Cell(int col) const { return Item(col); }
    void Truncate(int count) {
        if (count >= 0 && count < Count()) Items.resize(static_cast<size_t>(count));
    }
};

class TUGCells {
  public:
    TUGCells();
    TUGCells(const TUGCells&) = delete;
    TUGCells& operator=(const TUGCells&) = delete;

    std::vector<std::unique_ptr<TUGRow>> Rows;
    bool Locked = false;
    std::vector<int32_t> Order;
    int32_t ColCount = 0;
    TQuickSort QuickSort;
    int32_t SortCol = 0;
    TSortType SortType = TSortType::stAscending;
    std::function<void(TUGCells* sender)> OnVisibleChange;
    int32_t VisibleCount = 0;
    TUGRow::TSpanHandler SpanHandler;

    // Pads or cuts the row's cells to ColCount and appends it, displayed last until the
    // next sort.
    void AddRow(std::unique_ptr<TUGRow> row);
    void BeginUpdate() { Locked = true; }
    void EndUpdate() {
        Locked = false;
        Resort();
    }
    TUGRow* Row(int index) const;
    int RowCount() const { return static_cast<int>(Rows.size()); }
    void SetColCount(int n);
    void SetRowCount(int n);
    // Out of range (either side) keeps the column; re-sorts in either case.
    void SetSortCol(int dataCol);
    void SetSortType(TSortType t);
    void Resort();

    // Display positions i and j; < 0 when i sorts first. A strict weak ordering: numbers
    // and date-times compare three-way, not by a rounded difference.
    int32_t CompareRows(int32_t i, int32_t j) const;
    void ExchangeRows(int32_t i, int32_t j) { std::swap(Order[size_t(i)], Order[size_t(j)]); }

  private:
    void SetVisibleCount(int32_t n);
};

// Three-way comparison of two cells by the type of a: texts without regard to ASCII case,
// integers, floats and date-times by value.
// A value that does not convert compares equal.
int CompareCells(const TCustomVariable& a, const TCustomVariable& b);
