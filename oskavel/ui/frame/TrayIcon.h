#pragma once
// The notification-area icon and its animation while a crawl runs.
// Window thread only.
#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QWidget;

class CTrayIcon : public QObject {
  public:
    static constexpr int kMaxTip = 64;

    explicit CTrayIcon(int id, QObject* parent = nullptr);
    ~CTrayIcon() override;

    // The window whose commands the menu sends, and where the icon's mouse events go first
    // (unset: straight to OnTrayNotification).
    void Create(QWidget* window, std::function<void(bool right, bool doubleClick)> notify = {});
    // With an icon: shows it (adding it when none is shown); without: removes the shown
    // icon. A tip is cut to kMaxTip characters. False when no notification area exists.
    bool SetIcon(const QIcon& icon, const std::string& tip);
    void Remove() { SetIcon(QIcon(), {}); }

    bool IsShown() const { return m_shown; }
    const std::string& Tip() const { return m_tip; }
    int Id() const { return m_id; }

    // Whether the desktop has a notification area; tests decide it.
    static bool Available();
    static void SetAvailableForTests(std::optional<bool> available);

    // A mouse event on the icon: right button shows the menu ("&Restore" first), a double
    // click sends the menu's first command.
    enum class Click { Right, Double, Other };
    bool OnTrayNotification(Click click);

  protected:
    // Called with the popup just before it is shown.
    virtual void PrepareMenu(QMenu*) {}

  private:
    int m_id;
    QWidget* m_window = nullptr;
    std::function<void(bool right, bool doubleClick)> m_notify;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    std::string m_tip;
    bool m_shown = false;
};

// Cycles forward and back over the icons it was given.
class CAnimatedTrayIcon : public CTrayIcon {
  public:
    // icons: the animation frames that could be loaded, in order.
    CAnimatedTrayIcon(int id, std::vector<QIcon> icons, QObject* parent = nullptr);
    ~CAnimatedTrayIcon() override;

    // Shows the next frame with the tip. Over n icons the frames run 0 1 .. n-1 n-1 .. 1 0 1 ..
    void Animate(const std::string& tip);
    // Frame 0 with the tip "Idle".
    void SetIdle();

    // The index of the icon shown last (-1 before the first).
    int ShownIndex() const { return m_shownIndex; }
    int IconCount() const { return static_cast<int>(m_icons.size()); }

  private:
    std::vector<QIcon> m_icons;
    int m_frame = 0;
    int m_shownIndex = -1;
};

// The six frames of the crawl animation (icons 170 to 175), drawn at start-up.
std::vector<QIcon> MakeAnimationIcons();
