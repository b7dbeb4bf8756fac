#include "oskavel/engine/crawl/RasMonitorThread.h"

#include <QObject>

CRasMonitorThread::CRasMonitorThread() = default;

CRasMonitorThread::~CRasMonitorThread() {
    m_quit = true;
    m_quitEvent->Set();
    if (m_thread.joinable()) m_thread.join();
}

void CRasMonitorThread::Start(QObject* window, unsigned message, Handler handler) {
    if (m_thread.joinable()) return;
    m_window = window;
    m_message = message;
    m_handler = std::move(handler);
    m_wake = std::make_unique<plat::TThreadWake>([this] { DeliverNotices(); });
    // Before the thread runs, so a connection made right after Start is seen.
    CDialupApi api;
    m_registered = api.RegisterRasNotification(m_connectedEvent, RASCN_Connection) &&
                   api.RegisterRasNotification(m_disconnectedEvent, RASCN_Disconnection);
    m_thread = std::thread([this] { RasMonitorThreadProc(*this); });
}

int RasMonitorThreadProc(CRasMonitorThread& monitor) {
    while (!monitor.WaitOnce()) {
    }
    return 0;
}

bool CRasMonitorThread::WaitOnce() {
    m_doneEvent.Reset();
    bool stop = true;
    CDialupApi api;
    // Registered once for the watcher's life: an event that comes between two waits stays
    // set for the next one instead of being lost with a fresh pair of events.
    if (!m_registered)
        m_registered = api.RegisterRasNotification(m_connectedEvent, RASCN_Connection) &&
                       api.RegisterRasNotification(m_disconnectedEvent, RASCN_Disconnection);
    // A quit asked at any time before the wait is seen here or sets the quit event.
    if (m_registered && !m_quit) {
        CEvent* events[] = {m_quitEvent.get(), m_connectedEvent.get(), m_disconnectedEvent.get()};
        const int which = CEvent::WaitAny(events, 3, -1);
        stop = which == 0 || m_quit;
        if (!stop && m_handler) {
            {
                std::lock_guard<std::mutex> g(m_noticesLock);
                m_notices.push_back(which == 1 ? 1 : 0);
            }
            // Not waiting: the window handles it on its own thread.
            m_wake->Post();
        }
    }
    if (m_window.isNull()) stop = true;
    m_doneEvent.Set();
    return stop;
}

void CRasMonitorThread::DeliverNotices() {
    // One at a time: a handler that runs a nested loop (a message box) lets the later
    // notices through, still in order.
    for (;;) {
        std::uintptr_t wParam;
        {
            std::lock_guard<std::mutex> g(m_noticesLock);
            if (m_notices.empty()) return;
            wParam = m_notices.front();
            m_notices.pop_front();
        }
        if (!m_window.isNull()) m_handler(m_message, wParam, 0);  // a window that is gone hears nothing
    }
}
