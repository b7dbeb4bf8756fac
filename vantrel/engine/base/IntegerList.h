#pragma once
// TIntegerList: an ordered list of 32-bit signed integers. Indexes out of range throw
// EListError.
#include "vantrel/engine/base/ObjectList.h"

#include <cstdint>
#include <vector>

class TIntegerList {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    int Add(int32_t value);
    void Insert(int index, int32_t value);
    int32_t Get(int index) const;
    int32_t operator[](int index) const { return Get(index); }
    void Put(int index, int32_t value);
    int IndexOf(int32_t value) const;  // first match, or -1
    void Delete(int index);
    int Remove(int32_t value);  // removes the first match; its former index, or -1
    void Clear() { items_.clear(); }

    using const_iterator = std::vector<int32_t>::const_iterator;
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

  private:
    void Check(int index) const;
    std::vector<int32_t> items_;
};
