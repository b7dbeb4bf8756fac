#include "platform/ui/core/IdleEvent.h"

#include "platform/ui/core/SafeCoreApplication.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace plat {

namespace {
QPointer<IdleEvent> g_idle;
}

IdleEvent& IdleEvent::Instance() {
    if (!g_idle) {
        // Owned by the application object, so it goes with it.
        Q_ASSERT(QCoreApplication::instance());
        g_idle = new IdleEvent(QCoreApplication::instance());
    }
    return *g_idle;
}

IdleEvent::IdleEvent(QObject* parent) : QObject(parent) {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(parent->thread());
    Q_ASSERT(d);
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &IdleEvent::aboutToBlock, Qt::DirectConnection);
}

void IdleEvent::aboutToBlock() {
    if (suppress_ > 0 || inHandler_) return;
    inHandler_ = true;
    ++fired_;
    bool done = true;
    // The dispatcher calls us outside any notify(), so this is a dispatch boundary too.
    try {
        if (handler_) handler_(done);
    } catch (...) {
        ReportEscapedException(std::current_exception(), "idle handler");
    }
    inHandler_ = false;
    emit Idled();
    // A handler with more to do is called again once the events this timer lets in are
    // handled; without it the loop would sleep until some unrelated event arrived.
    if (!done) QTimer::singleShot(0, this, [] {});
}

void ProcessMessages() {
    IdleEvent& idle = IdleEvent::Instance();
    struct Suppress {
        int& n;
        explicit Suppress(int& c) : n(c) { ++n; }
        ~Suppress() { --n; }
    } suppress(idle.suppress_);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace plat
