#pragma once
#include <cstddef>

namespace FileListDetail {
// Memory for the large arrays of the list straight from the system. Pages that were
// never written cost nothing, and with huge set an array asks for huge pages: at a
// million entries each look-up touches a slot and a record at random, and misses in
// the address translation then cost more than the reads themselves. The memory starts
// zeroed.
class TPages {
  public:
    TPages() = default;
    TPages(size_t bytes, bool huge);
    ~TPages();
    TPages(TPages&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
    TPages& operator=(TPages&& o) noexcept;
    void* data() const { return data_; }

  private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

// The system's page size.
size_t PageSize();
}  // namespace FileListDetail
