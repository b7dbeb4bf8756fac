#include "oskavel/ui/frame/SplashWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

namespace {
bool g_enabled = false;
CSplashWnd* g_splash = nullptr;

bool isModifier(int key) {
    return key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

// The keys of the chord whose first key closed the splash (Alt of Alt+Enter) belong to the
// splash too: swallowed until the chord is let go, so the Enter that follows the Alt does
// not open the option sheet.
class CChordGuard : public QObject {
  public:
    static void Start() {
        static CChordGuard guard;
        qApp->removeEventFilter(&guard);
        qApp->installEventFilter(&guard);
        // A release missed by the program (the focus gone elsewhere) must not leave it deaf.
        guard.timer_.start(2000);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ShortcutOverride: event->accept(); return true;
        case QEvent::KeyPress: return true;
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->isAutoRepeat()) return true;
            if (!isModifier(key->key()) || QGuiApplication::queryKeyboardModifiers() == Qt::NoModifier)
                stop();
            return true;
        }
        default: return false;
        }
    }

  private:
    CChordGuard() {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] { stop(); });
    }
    void stop() {
        timer_.stop();
        qApp->removeEventFilter(this);
    }
    QTimer timer_;
};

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
    : QWidget(mainWindow, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(picture),
      main_(mainWindow) {
    setObjectName("SplashWnd");
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::ArrowCursor);
    setFixedSize(picture_.size());
    CenterOn(mainWindow);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &CSplashWnd::hideSplash);
    timer_.start(3500);
    // The application-wide filter also sees the main window being shown and placed, and
    // re-centres the splash over it.
    qApp->installEventFilter(this);
    show();
}

void CSplashWnd::CenterOn(QWidget* mainWindow) {
    // The main window is centred on as the user sees it, frame included, once it has a
    // place of its own; before that, and without one, the screen it is on.
    QRect area;
    if (mainWindow && mainWindow->isVisible()) area = mainWindow->frameGeometry();
    QScreen* screen = mainWindow ? mainWindow->screen() : QApplication::primaryScreen();
    if (!area.isValid() && screen) area = screen->availableGeometry();
    move(area.center() - rect().center());
}

CSplashWnd::~CSplashWnd() {
    qApp->removeEventFilter(this);
    if (g_splash == this) g_splash = nullptr;
}

void CSplashWnd::hideSplash() {
    qApp->removeEventFilter(this);
    if (g_splash == this) g_splash = nullptr;
    if (main_) main_->update();
    close();
}

bool CSplashWnd::PreTranslateAppMessage(QEvent* event) {
    if (!g_splash || !event) return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // A key is offered to the shortcuts before it is delivered; taking it here keeps
        // Alt+Enter and the like from running while the splash shows. The key press that
        // follows closes the splash and is consumed too.
        event->accept();
        return true;
    case QEvent::KeyPress:
        g_splash->hideSplash();
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) CChordGuard::Start();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress: g_splash->hideSplash(); return true;
    default: return false;
    }
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched == main_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        CenterOn(main_);
        raise();
        return false;
    }
    return PreTranslateAppMessage(event);
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture_);
}
