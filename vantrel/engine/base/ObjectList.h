#pragma once
// TObjectList: an ordered list that owns its items. An item is freed when it is deleted,
// replaced, or when the list is cleared or destroyed. Slots may hold nullptr; empty slots
// are skipped when freeing. Indexes out of range throw EListError.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The list index error of every list class.
class EListError : public std::out_of_range {
  public:
    explicit EListError(long index)
        : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")"), Index(index) {}
    long Index;
};

template <class T>
class TObjectList {
  public:
    TObjectList() = default;
    virtual ~TObjectList() { TObjectList::Clear(); }
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }

    // Takes ownership; returns the new item's index.
    int Add(T* item) {
        std::unique_ptr<T> guard(item);  // freed if the slot cannot be made
        items_.push_back(item);
        guard.release();
        return Count() - 1;
    }
    int Add(std::unique_ptr<T> item) { return Add(item.release()); }

    void Insert(int index, T* item) {
        std::unique_ptr<T> guard(item);
        if (index < 0 || index > Count()) throw EListError(index);
        items_.insert(items_.begin() + index, item);
        guard.release();
    }

    T* Get(int index) const {
        Check(index);
        return items_[static_cast<size_t>(index)];
    }
    T* operator[](int index) const { return Get(index); }
    T* First() const { return Get(0); }
    T* Last() const { return Get(Count() - 1); }

    // Replaces the item at index, freeing the one that was there.
    void Put(int index, T* item) {
        std::unique_ptr<T> guard(item);
        Check(index);
        std::swap(items_[static_cast<size_t>(index)], item);
        guard.release();
        delete item;
    }

    // Frees the item at index and removes its slot.
    virtual void Delete(int index) {
        Check(index);
        T* item = items_[static_cast<size_t>(index)];
        items_.erase(items_.begin() + index);
        delete item;
    }

    int IndexOf(const T* item) const {
        auto it = std::find(items_.begin(), items_.end(), item);
        return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
    }

    // Frees the item and removes its slot; returns its former index, or -1.
    int Remove(T* item) {
        int i = IndexOf(item);
        if (i >= 0) Delete(i);
        return i;
    }

    // Removes the slot without freeing the item; the caller owns it then.
    T* ExtractAt(int index) {
        Check(index);
        T* item = items_[static_cast<size_t>(index)];
        items_.erase(items_.begin() + index);
        return item;
    }
    T* Extract(T* item) {
        int i = IndexOf(item);
        return i >= 0 ? ExtractAt(i) : nullptr;
    }

    void Exchange(int a, int b) {
        Check(a);
        Check(b);
        std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
    }

    void Move(int from, int to) {
        Check(from);
        Check(to);
        T* item = items_[static_cast<size_t>(from)];
        items_.erase(items_.begin() + from);
        items_.insert(items_.begin() + to, item);
    }

    // Frees every item, then empties the list.
    virtual void Clear() {
        std::vector<T*> old;
        old.swap(items_);
        for (T* item : old) delete item;  // delete of nullptr is a no-op
    }

    // Stable sort by a "less" comparison of two items.
    template <class Less>
    void Sort(Less less) {
        std::stable_sort(items_.begin(), items_.end(), less);
    }

    using const_iterator = typename std::vector<T*>::const_iterator;
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

  protected:
    void Check(int index) const {
        if (index < 0 || index >= Count()) throw EListError(index);
    }

    std::vector<T*> items_;
};
