#pragma once
// A window is placed by its frame, the title bar included: a window placed by its client
// area can end with its title bar above the screen, where it cannot be dragged or closed.
#include <QRect>
#include <QWidget>

// Puts w's frame at frame. move() places the frame; the client keeps the frame's size
// less the borders the window manager gives it (none until the window is shown).
inline void PlaceFrame(QWidget& w, const QRect& frame) {
    const QRect now = w.frameGeometry();
    if (frame.size() != now.size()) {
        const QSize borders = now.size() - w.geometry().size();
        w.resize(frame.size() - borders);
    }
    if (frame.topLeft() != w.frameGeometry().topLeft()) w.move(frame.topLeft());
}
