/*
 * Passes the clipboard's change signal to a single handler while listening, and picks the address,
 * if there is one, out of copied text.
 */
#include "vantrel/ui/intake/CBListener.h"

#include "platform/core/Text.h"
#include "vantrel/ui/intake/UrlShortcut.h"

#include <QClipboard>
#include <QGuiApplication>
#include <string_view>

TCBListener::TCBListener(QObject* parent) : QObject(parent) { setObjectName("CBListener"); }

TCBListener::~TCBListener() { SetListening(false); }

void TCBListener::SetListening(bool on) {
    // A repeated call must not connect a second time, or each change would be reported twice.
    if (on == listening_) return;
    listening_ = on;
    if (!on) {
        disconnect(connection_);
        return;
    }
    connection_ =
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { changed(); });
    changed();
}

std::string TCBListener::GetClipboardText() const {
    return plat::FromQString(QGuiApplication::clipboard()->text());
}

void TCBListener::changed() {
    if (onChange_) onChange_(this);
}

std::optional<std::string> CopiedAddress(const std::string& text) {
    std::string_view first(text);
    // Without a line break the search gives npos, and substr then keeps the whole text.
    first = first.substr(0, first.find_first_of("\r\n"));
    const std::string line = plat::TrimBlanks(std::string(first));
    if (!IsAcceptableAddress(line)) return std::nullopt;
    if (plat::SameTextAscii(std::string_view(line).substr(0, 7), "http://")) {
        if (line.size() == 7) return std::nullopt;
        return line.substr(7);
    }
    if (plat::SameTextAscii(std::string_view(line).substr(0, 4), "www.")) return line;
    return std::nullopt;
}
