/*
 * Implements the integer list over a vector: each access by index is range-checked first, so a bad
 * index throws before the vector is touched.
 */
#include "vantrel/engine/base/IntegerList.h"

#include <algorithm>

void TIntegerList::Check(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
}

int TIntegerList::Add(int32_t value) {
    items_.push_back(value);
    return Count() - 1;
}

void TIntegerList::Insert(int index, int32_t value) {
    // Count() itself is allowed here, unlike in Check: inserting there appends, so index 0 also
    // works on an empty list.
    if (index < 0 || index > Count()) throw EListError(index);
    items_.insert(items_.begin() + index, value);
}

int32_t TIntegerList::Get(int index) const {
    Check(index);
    return items_[static_cast<size_t>(index)];
}

void TIntegerList::Put(int index, int32_t value) {
    Check(index);
    items_[static_cast<size_t>(index)] = value;
}

int TIntegerList::IndexOf(int32_t value) const {
    auto it = std::find(items_.begin(), items_.end(), value);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TIntegerList::Delete(int index) {
    Check(index);
    items_.erase(items_.begin() + index);
}

int TIntegerList::Remove(int32_t value) {
    int i = IndexOf(value);
    if (i >= 0) Delete(i);
    return i;
}
