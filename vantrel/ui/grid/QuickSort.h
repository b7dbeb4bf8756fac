#pragma once
// TQuickSort: quicksort over an index range that knows nothing of the data; it compares
// and exchanges through two callbacks. The comparison always reads the element now at the
// pivot position, so callbacks may exchange only an index table. Not stable.
#include <cstdint>
#include <functional>
#include <stdexcept>

class TQuickSort {
  public:
    // Result < 0 when the element at i sorts before the one at j, 0 equal, > 0 after.
    using TCompareEvent = std::function<void(TQuickSort* sender, int32_t i, int32_t j, int32_t& result)>;
    using TExchangeEvent = std::function<void(TQuickSort* sender, int32_t i, int32_t j)>;

    TCompareEvent OnCompare;
    TExchangeEvent OnExchange;

    // Sorts the positions l … r; an empty range (l > r) returns at once.
    void Sort(int32_t l, int32_t r) {
        if (!OnCompare || !OnExchange) throw std::logic_error("Quicksort: Event(s) not assigned");
        if (l > r) return;
        SortRange(l, r);
    }

  private:
    int32_t Compare(int32_t i, int32_t j) {
        int32_t result = 0;
        OnCompare(this, i, j, result);
        return result;
    }

    void SortRange(int32_t l, int32_t r) {
        // The smaller part recurses, the larger loops: the stack stays O(log n) even for
        // sorted input.
        while (l <= r) {
            int32_t i = l, j = r;
            int32_t p = l + (r - l) / 2;
            do {
                // The bounds only matter for a comparison that is not a strict weak
                // ordering; then the scan must still not leave the range.
                while (Compare(i, p) < 0 && i < r) ++i;
                while (Compare(j, p) > 0 && j > l) --j;
                if (i <= j) {
                    if (i != j) {
                        OnExchange(this, i, j);
                        if (i == p)
                            p = j;
                        else if (j == p)
                            p = i;
                    }
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (j - l < r - i) {
                if (l < j) SortRange(l, j);
                l = i;
            } else {
                if (i < r) SortRange(i, r);
                r = j;
            }
            if (l >= r) return;
        }
    }
};
