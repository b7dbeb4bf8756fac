#include "platform/ui/widgets/SafeApplication.h"

namespace plat {

bool SafeApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportEscapedException(std::current_exception(), "event");
        return false;
    }
}

}  // namespace plat
