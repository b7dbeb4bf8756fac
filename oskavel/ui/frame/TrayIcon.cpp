#include "oskavel/ui/frame/TrayIcon.h"

#include "oskavel/engine/base/StringTable.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdlib>

namespace {
std::optional<bool> g_availableForTests;
}

// The tip starts as the table's text of the icon's own number.
CTrayIcon::CTrayIcon(int id, QObject* parent)
    : QObject(parent), m_id(id), m_tip(LoadResString(static_cast<unsigned>(id)).substr(0, kMaxTip)) {}

CTrayIcon::~CTrayIcon() = default;

void CTrayIcon::Create(QWidget* window, std::function<void(bool right, bool doubleClick)> notify) {
    m_window = window;
    m_notify = std::move(notify);
}

bool CTrayIcon::Available() {
    if (g_availableForTests) return *g_availableForTests;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::SetAvailableForTests(std::optional<bool> available) { g_availableForTests = available; }

bool CTrayIcon::SetIcon(const QIcon& icon, const std::string& tip) {
    if (icon.isNull()) {
        if (m_tray) m_tray->hide();
        m_shown = false;
        return true;
    }
    if (!tip.empty()) m_tip = tip.substr(0, kMaxTip);
    if (!Available()) {
        m_shown = false;
        return false;
    }
    // A test's stand-in notification area has no real icon behind it.
    if (!g_availableForTests) {
        if (!m_tray) {
            m_tray = std::make_unique<QSystemTrayIcon>();
            QObject::connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                             [this](QSystemTrayIcon::ActivationReason reason) {
                                 const bool right = reason == QSystemTrayIcon::Context;
                                 const bool twice = reason == QSystemTrayIcon::DoubleClick;
                                 // Handled once the icon's own mouse handler has returned: restoring the
                                 // window removes the icon, and with it the widget that sent the signal.
                                 QMetaObject::invokeMethod(
                                     this,
                                     [this, right, twice] {
                                         if (m_notify)
                                             m_notify(right, twice);
                                         else
                                             OnTrayNotification(right   ? Click::Right
                                                                : twice ? Click::Double
                                                                        : Click::Other);
                                     },
                                     Qt::QueuedConnection);
                             });
        }
        m_tray->setIcon(icon);
        m_tray->setToolTip(QString::fromStdString(m_tip));
        m_tray->show();
    }
    m_shown = true;
    return true;
}

bool CTrayIcon::OnTrayNotification(Click click) {
    if (click == Click::Other || !m_window) return false;
    // Menu 169: the frame's actions of the same commands.
    auto find = [this](const char* name) { return m_window->findChild<QAction*>(name); };
    QAction* restore = find("cmd32815");
    if (click == Click::Double) {
        if (restore) restore->trigger();
        return true;
    }
    QMenu menu(m_window);
    menu.setObjectName("Popup");
    for (const char* name : {"cmd32815", "", "cmd1003", "cmd32782", "", "cmd57665"}) {
        if (!*name) {
            menu.addSeparator();
        } else if (QAction* a = find(name)) {
            menu.addAction(a);
        }
    }
    if (restore) menu.setDefaultAction(restore);
    m_window->activateWindow();
    PrepareMenu(&menu);
    menu.exec(QCursor::pos());
    return true;
}

CAnimatedTrayIcon::CAnimatedTrayIcon(int id, std::vector<QIcon> icons, QObject* parent)
    : CTrayIcon(id, parent), m_icons(std::move(icons)) {}

CAnimatedTrayIcon::~CAnimatedTrayIcon() { Remove(); }

void CAnimatedTrayIcon::Animate(const std::string& tip) {
    const int n = IconCount();
    if (n == 0) return;
    // The frame counts up to the last icon and back down through the negative numbers,
    // so |frame| is always the index of an icon that exists, whatever n is.
    m_shownIndex = std::abs(m_frame) % n;
    SetIcon(m_icons[m_shownIndex], tip);
    m_frame = m_frame < n - 1 ? m_frame + 1 : -m_frame;
}

void CAnimatedTrayIcon::SetIdle() {
    m_frame = 0;
    Animate("Idle");
}

std::vector<QIcon> MakeAnimationIcons() {
    std::vector<QIcon> icons;
    for (int i = 0; i < 6; ++i) {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(30, 60, 140), 1.5));
        p.setBrush(QColor(200, 220, 255));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // A sweep that grows with the frame: the crawl is going on.
        p.setBrush(QColor(30, 90, 200));
        p.drawPie(QRectF(3, 3, 10, 10), 90 * 16, -(i + 1) * 60 * 16);
        p.end();
        icons.emplace_back(pixmap);
    }
    return icons;
}
