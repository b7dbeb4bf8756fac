#pragma once
// The watcher of dial-up connections: a thread that waits for connection events and tells a
// window, without waiting for it, with message (wParam 1 opened, 0 dropped, lParam 0).
//
// The message reaches the handler on the window's thread through a wake (plat::TThreadWake)
// and a list of notices under a lock, in the order the events came. The events live as long
// as the watcher, so one that comes between two waits is not lost. Stopping works whether the
// watcher waits or is between two waits (a quit flag is tested before each wait and the quit
// event stays set), and the destructor returns only after the thread has finished with the
// object.
#include "oskavel/engine/crawl/DialupApi.h"
#include "platform/core/ThreadWake.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

class CRasMonitorThread {
  public:
    using Handler = std::function<void(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)>;

    CRasMonitorThread();
    // Sets the quit event and waits for the watcher.
    ~CRasMonitorThread();
    CRasMonitorThread(const CRasMonitorThread&) = delete;
    CRasMonitorThread& operator=(const CRasMonitorThread&) = delete;

    // Starts watching for window (its thread runs handler); once, on the window's thread.
    void Start(QObject* window, unsigned message, Handler handler);
    // One wait; true: stop watching.
    bool WaitOnce();
    bool IsRunning() const { return m_thread.joinable(); }

  private:
    void DeliverNotices();  // on the window's thread

    QPointer<QObject> m_window;
    unsigned m_message = static_cast<unsigned>(-1);
    Handler m_handler;
    // Auto-reset; the connection events are held weakly by their registrations.
    std::shared_ptr<CEvent> m_quitEvent = std::make_shared<CEvent>(false, false);
    std::shared_ptr<CEvent> m_connectedEvent = std::make_shared<CEvent>(false, false);
    std::shared_ptr<CEvent> m_disconnectedEvent = std::make_shared<CEvent>(false, false);
    bool m_registered = false;  // set by Start before the thread runs
    CEvent m_doneEvent{true, true};
    std::atomic<bool> m_quit{false};
    std::mutex m_noticesLock;
    std::deque<std::uintptr_t> m_notices;  // wParam of each event not yet handled
    std::unique_ptr<plat::TThreadWake> m_wake;
    std::thread m_thread;
};

int RasMonitorThreadProc(CRasMonitorThread& monitor);
