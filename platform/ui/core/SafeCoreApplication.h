#pragma once
// The catch-all at the dispatch boundary: no exception escapes a slot, timer or event
// handler. It is logged (type and text) and the program goes on; a program may add a
// handler that shows its own message for it.
#include <QCoreApplication>
#include <exception>
#include <functional>
#include <string>

namespace plat {

// Called after the log line, with the exception's type and text; where names the
// boundary ("event", "idle handler"). It must not throw.
using EscapedExceptionHandler =
    std::function<void(const std::string& type, const std::string& what, const char* where)>;

// Sets the handler (empty: log only); returns the previous one. Window thread only. A
// program's main window sets one that shows the exception; the test mains one that fails the test.
EscapedExceptionHandler SetEscapedExceptionHandler(EscapedExceptionHandler handler);

// Logs an escaped exception with qCritical and passes it to the handler.
void ReportEscapedException(std::exception_ptr e, const char* where);

// The type name and text of an exception ("std::runtime_error", "disk full");
// "unknown exception" and "" for one that is not a std::exception.
void DescribeException(std::exception_ptr e, std::string& type, std::string& what);

// For headless programs and engine tests.
class SafeCoreApplication : public QCoreApplication {
  public:
    SafeCoreApplication(int& argc, char** argv) : QCoreApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace plat
