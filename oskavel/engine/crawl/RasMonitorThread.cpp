#include "oskavel/engine/crawl/RasMonitorThread.h"

#include <QMetaObject>
#include <QObject>

CRasMonitorThread::CRasMonitorThread() = default;

CRasMonitorThread::~CRasMonitorThread() {
    m_quit = true;
    {
        std::lock_guard<std::mutex> g(m_eventsLock);
        if (m_quitEvent) m_quitEvent->Set();
    }
    if (m_thread.joinable()) m_thread.join();
}

void CRasMonitorThread::Start(QObject* window, unsigned message, Handler handler) {
    if (m_thread.joinable()) return;
    m_window = window;
    m_message = message;
    m_handler = std::move(handler);
    m_thread = std::thread([this] { RasMonitorThreadProc(*this); });
}

int RasMonitorThreadProc(CRasMonitorThread& monitor) {
    while (!monitor.WaitOnce()) {
    }
    return 0;
}

bool CRasMonitorThread::WaitOnce() {
    m_doneEvent.Reset();
    auto quit = std::make_shared<CEvent>(false, false);
    auto connected = std::make_shared<CEvent>(false, false);
    auto disconnected = std::make_shared<CEvent>(false, false);
    {
        std::lock_guard<std::mutex> g(m_eventsLock);
        m_quitEvent = quit;
        m_connectedEvent = connected;
        m_disconnectedEvent = disconnected;
    }
    bool stop = true;
    CDialupApi api;
    // A quit asked before the new quit event existed is seen here.
    if (!m_quit && api.RegisterRasNotification(connected, RASCN_Connection) &&
        api.RegisterRasNotification(disconnected, RASCN_Disconnection)) {
        CEvent* events[] = {quit.get(), connected.get(), disconnected.get()};
        const int which = m_quit ? 0 : CEvent::WaitAny(events, 3, -1);
        stop = which == 0 || m_quit;
        if (!stop) {
            const std::uintptr_t wParam = which == 1 ? 1 : 0;
            QObject* window = m_window.data();
            if (window && m_handler) {
                Handler handler = m_handler;
                const unsigned message = m_message;
                // Not waiting: the window handles it on its own thread.
                QMetaObject::invokeMethod(
                    window, [handler, message, wParam] { handler(message, wParam, 0); },
                    Qt::QueuedConnection);
            }
        }
    }
    {
        std::lock_guard<std::mutex> g(m_eventsLock);
        m_quitEvent.reset();
        m_connectedEvent.reset();
        m_disconnectedEvent.reset();
    }
    if (m_window.isNull()) stop = true;
    m_doneEvent.Set();
    return stop;
}
