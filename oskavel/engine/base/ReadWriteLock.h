#pragma once
// A lock that many readers hold at once and a writer holds alone, for data that the workers
// read for every link found and that changes seldom (a filter node's settings). Readers never
// wait for each other, so eight workers testing one node do not queue up behind it.
//
// The writer's side is recursive, and the thread that holds it may also read under it: a
// filter's configuration dialog holds the node while its window thread goes on handling
// messages, one of which may test that node.
//
// Usable with std::lock_guard / std::unique_lock (write) and std::shared_lock (read).
#include <atomic>
#include <shared_mutex>
#include <thread>

class CReadWriteLock {
  public:
    CReadWriteLock() = default;
    CReadWriteLock(const CReadWriteLock&) = delete;
    CReadWriteLock& operator=(const CReadWriteLock&) = delete;

    void lock() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        lock_.lock();
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    void unlock() {
        if (--depth_ > 0) return;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        lock_.unlock();
    }
    void lock_shared() {
        // Only the owner ever finds its own id here: another thread sees none or another's.
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            ++depth_;
            return;
        }
        lock_.lock_shared();
    }
    void unlock_shared() {
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            unlock();
            return;
        }
        lock_.unlock_shared();
    }

  private:
    std::shared_mutex lock_;
    std::atomic<std::thread::id> owner_{};  // the writer's thread while it holds the lock
    int depth_ = 0;                         // the writer's nesting; only the writer touches it
};
