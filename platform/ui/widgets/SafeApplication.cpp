/*
 * Exceptions that escape an event handler are reported here and end only that event, because none
 * may unwind through Qt's event loop.
 */
#include "platform/ui/widgets/SafeApplication.h"

#include <QGuiApplication>

namespace plat {

bool SafeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportEscapedException(std::current_exception(), "event");
        return false;
    }
}

bool HasScreen() {
    // The name is empty before the application object exists.
    const QString platform = QGuiApplication::platformName();
    return !platform.isEmpty() && platform != "offscreen" && platform != "minimal";
}

}  // namespace plat
