#pragma once
// A wake from any thread to the thread that made the object. Post bumps an event counter
// that a notifier on the owner's thread watches; the owner's event loop then runs onWake
// once for all the posts made before it. Data for the owner goes beside it, under a lock
// of the caller's that onWake takes.
//
// Why not a queued call: a functor queued from a worker is shared with the owner through
// a reference count inside Qt, and the event joins the owner's queue under Qt's own lock;
// ThreadSanitizer sees neither, so every such hand-over read as a race. It does see the
// counter's write and read.
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace plat {

class TThreadWake : public QObject {
  public:
    explicit TThreadWake(std::function<void()> onWake);
    ~TThreadWake() override;
    TThreadWake(const TThreadWake&) = delete;
    TThreadWake& operator=(const TThreadWake&) = delete;

    // From any thread; onWake follows on the owner's thread. None comes once the object
    // is gone. A post made while an earlier one still waits for the owner costs nothing:
    // the wake that is on its way stands for both.
    void Post();

  private:
    std::function<void()> OnWake;
    // A wake is on its way and the owner has not begun to take it.
    std::atomic<bool> Pending{false};
    int Fd = -1;
    std::unique_ptr<QSocketNotifier> Notifier;
};

}  // namespace plat
