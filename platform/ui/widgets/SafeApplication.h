#pragma once
// The widget programs' application object with the catch-all of SafeCoreApplication.h.
#include "platform/ui/core/SafeCoreApplication.h"

#include <QApplication>

namespace plat {

class SafeApplication : public QApplication {
  public:
    SafeApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

// Whether the windows of this process reach a screen a user sees: not on the platforms that
// draw into memory only (offscreen, minimal). Call after the application object exists.
bool HasScreen();

}  // namespace plat
