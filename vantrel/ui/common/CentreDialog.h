#pragma once
// Vantrel's dialogs place themselves at the centre of the screen before they show.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

inline void CentreOnScreen(QWidget& w) {
    w.adjustSize();
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (screen) w.move(screen->availableGeometry().center() - w.rect().center());
}
