#pragma once
// Lets GoogleTest print a QString in a failed expectation as its text.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
