/*
 * Takes zeroed memory from mmap for one owner at a time and returns it with munmap. The
 * constructor rounds the size up to whole pages and can place large blocks on a 2 MB boundary;
 * size_ keeps the rounded length, which the destructor and the move assignment need for unmapping.
 */
#include "vantrel/engine/store/Pages.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <new>

namespace FileListDetail {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}  // namespace

size_t PageSize() {
    static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

TPages::TPages(size_t bytes, bool huge) {
    if (bytes == 0) return;
    size_ = (bytes + PageSize() - 1) / PageSize() * PageSize();
    huge = huge && size_ >= kHugePage;
    // Room to start at a huge-page boundary; the unused head and tail go back.
    const size_t reserve = huge ? size_ + kHugePage : size_;
    void* p = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        size_ = 0;
        throw std::bad_alloc();
    }
    if (huge) {
        auto base = reinterpret_cast<uintptr_t>(p);
        // With base at 3 MB and a size of 4 MB, 3 to 9 MB is reserved, 4 to 8 MB is kept, and 1 MB
        // is returned at each end.
        uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > base) ::munmap(p, aligned - base);
        uintptr_t end = aligned + size_, reservedEnd = base + reserve;
        if (reservedEnd > end) ::munmap(reinterpret_cast<void*>(end), reservedEnd - end);
        p = reinterpret_cast<void*>(aligned);
        ::madvise(p, size_, MADV_HUGEPAGE);  // only a hint: ordinary pages otherwise
    }
    data_ = p;
}

TPages::~TPages() {
    if (data_) ::munmap(data_, size_);
}

TPages& TPages::operator=(TPages&& o) noexcept {
    if (this != &o) {
        if (data_) ::munmap(data_, size_);
        data_ = o.data_;
        size_ = o.size_;
        o.data_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

}  // namespace FileListDetail
