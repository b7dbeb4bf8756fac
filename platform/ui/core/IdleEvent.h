#pragma once
// The application's idle event and the message pump.
//
// The idle event fires whenever the window thread's event loop is about to wait for
// more events: in the main loop and equally inside the modal loops of dialogs and
// message boxes, so work driven by it goes on while they are open. It is not fired
// from ProcessMessages, nor inside its own handler (a handler that opens a dialog or
// pumps is not re-entered). A handler that sets done = false is called again as soon
// as the loop is idle again, without the loop going to sleep in between.
//
// Window thread only; the application object must exist before first use.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

namespace plat {

using IdleHandler = std::function<void(bool& done)>;

class IdleEvent : public QObject {
    Q_OBJECT
  public:
    // The window thread's idle event, hooked into its event dispatcher on first use.
    static IdleEvent& Instance();

    // The program's one idle handler (empty: none).
    void SetOnIdle(IdleHandler handler) { handler_ = std::move(handler); }
    // How often the idle event has fired so far.
    std::int64_t FireCount() const { return fired_; }
    // True while ProcessMessages pumps.
    bool Suppressed() const { return suppress_ > 0; }

  signals:
    // After each firing, once the handler has returned.
    void Idled();

  private:
    explicit IdleEvent(QObject* parent);
    void aboutToBlock();
    friend void ProcessMessages();

    IdleHandler handler_;
    int suppress_ = 0;
    bool inHandler_ = false;
    std::int64_t fired_ = 0;
};

inline void SetOnIdle(IdleHandler handler) { IdleEvent::Instance().SetOnIdle(std::move(handler)); }

// Handles every pending event (posted events, timers, sockets, input) and returns
// without waiting and without firing the idle event.
void ProcessMessages();

}  // namespace plat
