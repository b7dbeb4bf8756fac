/*
 * Shows one start-up picture at a time and takes it away after 3.5 seconds or at the first key or
 * mouse press anywhere in the application. EnableSplash must come before ShowSplash, since the
 * flag starts off. The live window is tracked in g_splash, which does not own it: the window
 * deletes itself on close or goes with its parent.
 */
#include "oskavel/ui/SplashWnd.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>

namespace {
bool g_enabled = false;
CSplashWnd* g_splash = nullptr;

// The splash picture: the program's name on a plain card.
QPixmap splashPicture() {
    QPixmap picture(360, 200);
    picture.fill(QColor(0x20, 0x40, 0x70));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, "Oskavel");
    return picture;
}
}  // namespace

void CSplashWnd::EnableSplash(bool enable) { g_enabled = enable; }

CSplashWnd* CSplashWnd::Get() { return g_splash; }

bool CSplashWnd::ShowSplash(QWidget* mainWindow) {
    if (!g_enabled || g_splash) return false;
    const QPixmap picture = splashPicture();
    if (picture.isNull()) return false;
    g_splash = new CSplashWnd(mainWindow, picture);
    return true;
}

CSplashWnd::CSplashWnd(QWidget* mainWindow, const QPixmap& picture)
    : QWidget(mainWindow, Qt::SplashScreen | Qt::FramelessWindowHint), picture_(picture), main_(mainWindow) {
    setObjectName("SplashWnd");
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::ArrowCursor);
    setFixedSize(picture_.size());
    QRect area = mainWindow ? mainWindow->geometry() : QRect();
    if (!area.isValid() && QApplication::primaryScreen()) area = QApplication::primaryScreen()->geometry();
    // Puts centre on centre: for a 1920 x 1080 area at 0,0 the centres are 959,539 and 179,99, so
    // the window moves to 780,440.
    move(area.center() - rect().center());
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CSplashWnd::hideSplash);
    timer_.start(3500);
    // A filter on the application object sees the presses meant for other widgets as well, which
    // the splash itself would never receive.
    qApp->installEventFilter(this);
    show();
}

// Repeats the clean-up of hideSplash for a splash destroyed along with its main window, so that
// g_splash never dangles.
CSplashWnd::~CSplashWnd() {
    qApp->removeEventFilter(this);
    if (g_splash == this) g_splash = nullptr;
}

void CSplashWnd::hideSplash() {
    qApp->removeEventFilter(this);
    // Cleared before close(), so a press handled while the window is going finds no splash to hide
    // again.
    if (g_splash == this) g_splash = nullptr;
    if (main_) main_->update();
    close();
}

// True makes the event filter swallow the event: the key or click that dismisses the splash does
// nothing else.
bool CSplashWnd::PreTranslateAppMessage(QEvent* event) {
    if (!g_splash || !event) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: g_splash->hideSplash(); return true;
    default: return false;
    }
}

bool CSplashWnd::eventFilter(QObject*, QEvent* event) { return PreTranslateAppMessage(event); }

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}
