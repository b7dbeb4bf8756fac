#include "platform/core/ThreadWake.h"

#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

TThreadWake::TThreadWake(std::function<void()> onWake) : OnWake(std::move(onWake)) {
    Fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (Fd < 0) return;
    Notifier = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, this, [this] {
        uint64_t count;
        if (::read(Fd, &count, sizeof count) != sizeof count) return;
        // Cleared before onWake looks: what is posted from here on wakes it again.
        Pending.store(false);
        OnWake();
    });
}

TThreadWake::~TThreadWake() {
    Notifier.reset();
    if (Fd >= 0) ::close(Fd);
}

void TThreadWake::Post() {
    if (Pending.exchange(true)) return;
    const uint64_t one = 1;
    if (Fd >= 0 && ::write(Fd, &one, sizeof one) == sizeof one) return;
    // Without a counter the wake goes through the event queue.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Pending.store(false);
            OnWake();
        },
        Qt::QueuedConnection);
}

}  // namespace plat
