#pragma once
// The splash picture shown while the main window is created: at most once per run, for
// 3.5 seconds or until the first key or mouse press anywhere in the program (that input is
// consumed).
//
// Thread rules: window thread only.
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class CSplashWnd : public QWidget {
    Q_OBJECT
  public:
    // From the command line's splash switch.
    static void EnableSplash(bool enable);
    // Creates the splash over mainWindow when enabled and none exists; false otherwise.
    static bool ShowSplash(QWidget* mainWindow);
    // Closes the splash for a key or button press; true when the event was consumed.
    static bool PreTranslateAppMessage(QEvent* event);
    // The splash window while it exists.
    static CSplashWnd* Get();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    CSplashWnd(QWidget* mainWindow, const QPixmap& picture);
    ~CSplashWnd() override;
    void hideSplash();
    void CenterOn(QWidget* mainWindow);

    QPixmap picture_;
    QTimer timer_;
    QPointer<QWidget> main_;
};
