/*
 * Keeps the rows and their display order in step: the methods here enter each row's index once in
 * Order, and change both lists before a listener is told. Sorts permute Order through the two
 * QuickSort callbacks, then recount the shown rows. While Locked is set, changes stay unsorted
 * until a later Resort catches up.
 */
#include "vantrel/ui/grid/UGCells.h"

#include "platform/core/Text.h"

#include <cmath>

TUGRow::TUGRow() : SpanText(std::make_unique<TVariable>()) {}

void TUGRow::SetSpanHandler(TSpanHandler h) {
    if (h)
        SpanText->OnChange = [h = std::move(h)](TCustomVariable* v) { h(v); };
    else
        SpanText->OnChange = nullptr;
}

namespace {

// NaN sorts before every number, so the order stays total.
int CompareDoubles(double a, double b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareTextNoCase(const std::string& a, const std::string& b) {
    const std::string la = plat::LowerCase(a), lb = plat::LowerCase(b);
    const int c = la.compare(lb);
    // Only the sign is kept, as -1, 0 or 1, so CompareRows can negate the result for a descending
    // sort.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int CompareCells(const TCustomVariable& a, const TCustomVariable& b) {
    try {
        switch (a.VarType) {
        case TVarType::Null:
        case TVarType::Boolean:
        case TVarType::String: return CompareTextNoCase(a.AsString(), b.AsString());
        case TVarType::Float: return CompareDoubles(a.AsFloat(), b.AsFloat());
        case TVarType::DateTime: return CompareDoubles(a.AsDateTime(), b.AsDateTime());
        case TVarType::Integer: {
            const int32_t x = a.AsInteger(), y = b.AsInteger();
            // Compared rather than subtracted: 2000000000 minus -2000000000 would overflow.
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        }
    } catch (const std::exception&) {
    }
    return 0;
}

TUGCells::TUGCells() {
    // The callbacks capture this object, so a copy would sort the original's rows; hence the class
    // cannot be copied.
    QuickSort.OnCompare = [this](TQuickSort*, int32_t i, int32_t j, int32_t& r) { r = CompareRows(i, j); };
    QuickSort.OnExchange = [this](TQuickSort*, int32_t i, int32_t j) { ExchangeRows(i, j); };
}

TUGRow* TUGCells::Row(int index) const {
    if (index < 0 || index >= RowCount()) return nullptr;
    return Rows[size_t(index)].get();
}

void TUGCells::SetVisibleCount(int32_t n) {
    if (n == VisibleCount) return;
    // Stored before the callback runs: a listener that re-sorts comes back here with the same
    // count and stops at the test above.
    VisibleCount = n;
    if (OnVisibleChange) OnVisibleChange(this);
}

void TUGCells::AddRow(std::unique_ptr<TUGRow> row) {
    while (row->Count() < ColCount) row->Add("");
    row->Truncate(ColCount);
    Order.push_back(static_cast<int32_t>(Rows.size()));
    const bool shown = row->Shown;
    Rows.push_back(std::move(row));
    if (shown) SetVisibleCount(VisibleCount + 1);
}

void TUGCells::SetColCount(int n) {
    if (n < 0) n = 0;
    while (ColCount < n) {
        for (auto& r : Rows) r->Add("");
        ++ColCount;
    }
    while (ColCount > n) {
        for (auto& r : Rows) r->Truncate(ColCount - 1);
        --ColCount;
    }
}

void TUGCells::SetRowCount(int n) {
    if (n < 0) n = 0;
    const bool was = Locked;
    // Held so that a listener's re-sort does nothing for each single row.
    Locked = true;
    while (RowCount() > n) {
        const int32_t index = RowCount() - 1;
        const bool shown = Rows.back()->Shown;
        Rows.pop_back();
        // The removed row has the highest index, so the others need no renumbering: {2, 3, 0, 1}
        // becomes {2, 0, 1}.
        std::erase(Order, index);
        if (shown) SetVisibleCount(VisibleCount - 1);
    }
    while (RowCount() < n) {
        auto row = std::make_unique<TUGRow>();
        row->SetSpanHandler(SpanHandler);
        AddRow(std::move(row));
    }
    Locked = was;
    Resort();
}

void TUGCells::SetSortCol(int dataCol) {
    if (dataCol >= 0 && dataCol < ColCount) SortCol = dataCol;
    Resort();
}

void TUGCells::SetSortType(TSortType t) {
    SortType = t;
    Resort();
}

void TUGCells::Resort() {
    if (Locked) return;
    if (!Rows.empty() && ColCount > 0) QuickSort.Sort(0, RowCount() - 1);
    int32_t shown = 0;
    // Shown is a plain field whose changes go unnoticed, so the count is taken afresh.
    for (auto& r : Rows) shown += r->Shown ? 1 : 0;
    SetVisibleCount(shown);
}

int32_t TUGCells::CompareRows(int32_t i, int32_t j) const {
    const TUGRow& a = *Rows[size_t(Order[size_t(i)])];
    const TUGRow& b = *Rows[size_t(Order[size_t(j)])];
    // Decided before the direction is applied, which leaves the shown rows in the first
    // VisibleCount positions of Order.
    if (a.Shown != b.Shown) return a.Shown ? -1 : 1;
    const bool desc = SortType == TSortType::stDescending;
    if (SortCol < a.Count() && SortCol < b.Count()) {
        const int r = CompareCells(*a.Cell(SortCol), *b.Cell(SortCol));
        if (r != 0) return desc ? -r : r;
    }
    // Equal cells are ordered by column 0, unless that was the sort column just compared.
    if (SortCol == 0 || a.Count() == 0 || b.Count() == 0) return 0;
    const int r = CompareCells(*a.Cell(0), *b.Cell(0));
    return desc ? -r : r;
}
