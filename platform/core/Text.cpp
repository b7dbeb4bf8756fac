/*
 * Stateless helpers that compare and trim engine bytes and convert them to and from Qt text.
 */
#include "platform/core/Text.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <cstring>

namespace plat {

// Both texts must have the same length, which SameTextAscii checks first: the bounds come from a
// alone. Eight bytes that differ may still match by letter case, so they are compared again one by
// one.
bool SameTextAsciiLong(std::string_view a, std::string_view b) {
    size_t i = 0;
    for (; i + 8 <= a.size(); i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x == y) continue;
        for (size_t k = i; k < i + 8; ++k)
            if (LowerChar(a[k]) != LowerChar(b[k])) return false;
    }
    for (; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

QString ToQString(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call, so such text falls back to Latin-1 too.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(view);
    if (utf8.hasError()) return QString::fromLatin1(view);
    return text;
}

std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

std::string TrimBlanks(const std::string& s, std::string_view blanks) {
    const size_t b = s.find_first_not_of(blanks);
    // Leaves early for empty or all-blank text, so the search from the end is sure to find
    // something.
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

}  // namespace plat
