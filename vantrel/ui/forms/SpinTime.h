#pragma once
// TSpinTime: a one-line edit for a time of day with up/down arrows at its right edge.
// The value is whole minutes after midnight, shown "hh:mm"; it is not stored but read
// from the text each time, so a typed "7:5" stays as typed and reads as 425.
//
// The arrows and the Up/Down keys step by Increment, clamped to MinValue..MaxValue
// (no clamping when the two are equal). Leaving the control rewrites an out-of-range
// text clamped. OnChange is the edit's textChanged signal: it fires for typed text and
// for SetValue alike.
//
// Window thread only.
#include <QLineEdit>

class QToolButton;
class QWidget;

class TSpinTime : public QLineEdit {
    Q_OBJECT

  public:
    explicit TSpinTime(QWidget* parent = nullptr);
    ~TSpinTime() override;

    int MinValue = 0;
    int MaxValue = 1439;  // 23:59; a form may set 1440 so that 24:00 can be entered
    int Increment = 15;
    bool EditorEnabled = true;  // typing, paste and cut allowed
    bool AutoSelect = true;     // entering the control selects the whole text

    // The minutes of the text: "h:m" read as h * 60 + m (m is not limited to 0..59).
    // A text without ":", with a part that is not a whole number, or whose value does
    // not fit in 32 bits reads as MinValue.
    int GetValue() const;
    void SetValue(int value);
    int GetHours() const { return GetValue() / 60; }
    int GetMinutes() const { return GetValue() % 60; }
    void SetHours(int hours);
    void SetMinutes(int minutes);

    int CheckValue(int value) const;

    virtual bool IsValidChar(QChar key) const;
    virtual void UpClick();
    virtual void DownClick();

    // The text of a value: hours and minutes with at least two digits each.
    static QString TimeText(int value);
    // Reads text as above; false when it is unreadable.
    static bool ReadTime(const QString& text, int& value);

    QWidget* SpinButton() const { return button_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    bool canEditText() const { return EditorEnabled && !isReadOnly(); }
    int minimumTextHeight() const;
    void placeButton();

    QWidget* button_;
    QToolButton* up_;
    QToolButton* down_;
};
