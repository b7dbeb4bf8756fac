/*
 * Catches exceptions that leave an event handler, works out their type and text, logs them and
 * then passes them to the program's handler if one is set. Logging comes first, so the record
 * exists even if that handler fails.
 */
#include "platform/ui/core/SafeCoreApplication.h"

#include "platform/core/Text.h"

#include <cxxabi.h>
#include <QDebug>
#include <cstdlib>
#include <typeinfo>

namespace plat {

namespace {
EscapedExceptionHandler g_handler;

std::string demangle(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // A name that cannot be demangled is used as it stands. The buffer comes from malloc, hence
    // free, which accepts null.
    std::string out = (status == 0 && d) ? d : name;
    std::free(d);
    return out;
}
}  // namespace

EscapedExceptionHandler SetEscapedExceptionHandler(EscapedExceptionHandler handler) {
    std::swap(g_handler, handler);
    return handler;
}

void DescribeException(std::exception_ptr e, std::string& type, std::string& what) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        type = demangle(typeid(ex).name());
        what = ex.what();
    } catch (...) {
        // Names types outside std::exception too: throw 42 gives "int" with empty text. This works
        // just inside a catch block.
        const std::type_info* t = abi::__cxa_current_exception_type();
        type = t ? demangle(t->name()) : "unknown exception";
        what.clear();
    }
}

void ReportEscapedException(std::exception_ptr e, const char* where) {
    std::string type, what;
    DescribeException(e, type, what);
    qCritical().noquote() << "Exception escaped to the" << where << "boundary:" << ToQString(type) << "-"
                          << ToQString(what);
    if (!g_handler) return;
    try {
        g_handler(type, what, where);
    } catch (...) {
        qCritical() << "The exception handler itself threw; ignored";
    }
}

bool SafeCoreApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (...) {
        ReportEscapedException(std::current_exception(), "event");
        // Reports the event as not handled.
        return false;
    }
}

}  // namespace plat
