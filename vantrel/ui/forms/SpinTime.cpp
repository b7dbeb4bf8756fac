/*
 * Implements a line edit whose text is the only store of the time: GetValue parses it, and
 * SetValue clamps a number and writes it back as text. Arrow buttons and Up/Down keys go through
 * UpClick and DownClick, which read, step and write in that way. Typed characters are filtered by
 * IsValidChar, while paste, cut, drop and the context menu are gated by canEditText. Sums are made
 * in 64 bits and then saturated or refused, so no step can wrap around.
 */
#include "vantrel/ui/forms/SpinTime.h"

#include "platform/ui/core/UiServices.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

constexpr int kButtonWidth = 15;
constexpr int kButtonHeight = 17;

int Saturate(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// Optional leading blanks and sign, then decimal digits to the end. The sum is kept in
// 64 bits and refused beyond 32, so a long digit run cannot wrap into a small value.
bool ReadInt(const QString& s, std::int64_t& out) {
    // Only blanks before the sign are skipped; a blank after it or behind the digits makes the
    // text unreadable.
    int i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i].unicode() - '0');
        // One more than INT_MAX is let through so that "-2147483648" can be read; the final range
        // check refuses the same digits without the minus.
        if (v > std::int64_t(INT_MAX) + 1) return false;
    }
    out = negative ? -v : v;
    return out >= INT_MIN && out <= INT_MAX;
}

QString TwoDigits(int v) {
    QString s = QString::number(v);
    return s.size() == 1 ? "0" + s : s;
}

}  // namespace

TSpinTime::TSpinTime(QWidget* parent) : QLineEdit(parent) {
    button_ = new QWidget(this);
    button_->setObjectName("SpinButton");
    button_->setFocusPolicy(Qt::NoFocus);
    button_->resize(kButtonWidth, kButtonHeight);
    auto* column = new QVBoxLayout(button_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Builds one arrow. With auto-repeat a held button keeps emitting clicked, so the value keeps
    // stepping; the layout shares the height equally between both.
    auto makeArrow = [this, column](Qt::ArrowType arrow, const char* name) {
        auto* b = new QToolButton(button_);
        b->setObjectName(name);
        b->setArrowType(arrow);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setIconSize(QSize(7, 4));
        // The edit keeps the focus, as its own buttons would.
        connect(b, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
        column->addWidget(b);
        return b;
    };
    up_ = makeArrow(Qt::UpArrow, "UpButton");
    down_ = makeArrow(Qt::DownArrow, "DownButton");
    connect(up_, &QToolButton::clicked, this, [this] { UpClick(); });
    connect(down_, &QToolButton::clicked, this, [this] { DownClick(); });

    // Reserves the right edge, 15 + 2 = 17 pixels, so that the text never runs under the arrows.
    setTextMargins(0, 0, kButtonWidth + 2, 0);
    setMinimumHeight(minimumTextHeight());
    setText("00:00");
    placeButton();
}

TSpinTime::~TSpinTime() = default;

// A negative value carries its sign in both parts: -65 gives "-1:-5", which ReadTime turns back
// into -60 - 5 = -65.
QString TSpinTime::TimeText(int value) { return TwoDigits(value / 60) + ":" + TwoDigits(value % 60); }

bool TSpinTime::ReadTime(const QString& text, int& value) {
    // The first colon splits the text, so "1:2:3" fails because "2:3" is not a number. On failure
    // value is left untouched.
    const qsizetype colon = text.indexOf(':');
    if (colon < 0) return false;
    std::int64_t hours = 0, minutes = 0;
    if (!ReadInt(text.left(colon), hours) || !ReadInt(text.mid(colon + 1), minutes)) return false;
    const std::int64_t total = hours * 60 + minutes;
    if (total < INT_MIN || total > INT_MAX) return false;
    value = static_cast<int>(total);
    return true;
}

int TSpinTime::GetValue() const {
    int v = 0;
    return ReadTime(text(), v) ? v : MinValue;
}

int TSpinTime::CheckValue(int value) const {
    // Equal bounds mean no limits. Otherwise the bounds are sorted first, because std::clamp
    // requires the lower one to come first.
    if (MinValue == MaxValue) return value;
    return std::clamp(value, std::min(MinValue, MaxValue), std::max(MinValue, MaxValue));
}

// Normalizes the text as well: SetValue(425) turns a typed "7:5" into "07:05".
void TSpinTime::SetValue(int value) { setText(TimeText(CheckValue(value))); }

void TSpinTime::SetHours(int hours) {
    // Keeps the minutes of the current text and replaces the hours: with "02:30", SetHours(5)
    // gives 30 + 300 = 330, "05:30".
    SetValue(Saturate(std::int64_t(GetMinutes()) + std::int64_t(hours) * 60));
}

void TSpinTime::SetMinutes(int minutes) {
    // Minutes above 59 carry into the hours: with "02:10", SetMinutes(90) gives 90 + 120 = 210,
    // "03:30".
    SetValue(Saturate(std::int64_t(minutes) + std::int64_t(GetHours()) * 60));
}

bool TSpinTime::IsValidChar(QChar key) const {
    const char16_t c = key.unicode();
    bool ok = c == '+' || c == '-' || (c >= '0' && c <= '9') || c == ':' ||
              key == QLocale().decimalPoint().front() || (c < 32 && c != 13);
    // With the editor switched off, printable characters and Backspace (8) are refused, but other
    // control characters still pass, so shortcuts such as copy keep working.
    if (!EditorEnabled && (c >= 32 || c == 8)) ok = false;
    return ok;
}

void TSpinTime::UpClick() {
    if (isReadOnly()) {
        plat::Beep();
        return;
    }
    // Unreadable text counts as MinValue, so with the defaults a step up from "abc" gives "00:15".
    SetValue(Saturate(std::int64_t(GetValue()) + Increment));
}

void TSpinTime::DownClick() {
    if (isReadOnly()) {
        plat::Beep();
        return;
    }
    SetValue(Saturate(std::int64_t(GetValue()) - Increment));
}

void TSpinTime::keyPressEvent(QKeyEvent* event) {
    // The arrow keys step first and then fall through to the base class; they carry no text, so
    // the filter below lets them pass.
    if (event->key() == Qt::Key_Up) UpClick();
    if (event->key() == Qt::Key_Down) DownClick();
    // Decided before the character filter, since Ctrl+V and Ctrl+X arrive as control characters
    // that IsValidChar accepts even with the editor switched off.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut)) {
        if (!canEditText()) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Enter is never taken into the text, and goes on so that a dialog's default button
    // still sees it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = event->text();
    bool refused = false;
    if (!enter && !typed.isEmpty()) {
        for (QChar c : typed)
            if (!IsValidChar(c)) refused = true;
    }
    // Delete edits the text like Backspace, so it goes with the editor switch.
    if (event->key() == Qt::Key_Delete && !EditorEnabled) refused = true;
    // Accepting the event keeps a refused key from travelling on to the parent.
    if (refused) {
        event->accept();
        plat::Beep();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TSpinTime::focusInEvent(QFocusEvent* event) {
    // The base class runs first because the selection it makes is then corrected. With the left
    // button down nothing is selected here, so a click can place the cursor.
    QLineEdit::focusInEvent(event);
    // The edit's own focus handling selects on Tab as well; AutoSelect decides here.
    if (AutoSelect && !(QApplication::mouseButtons() & Qt::LeftButton))
        selectAll();
    else if (!AutoSelect && event->reason() != Qt::MouseFocusReason)
        deselect();
}

void TSpinTime::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    const int v = GetValue();
    // Rewrites only when clamping changes the value. An unreadable text reads as MinValue, which
    // is in range, so it stays as typed.
    if (CheckValue(v) != v) SetValue(v);
}

void TSpinTime::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection on X11.
    if (event->button() == Qt::MiddleButton && !canEditText()) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TSpinTime::contextMenuEvent(QContextMenuEvent* event) {
    // The standard menu knows nothing of EditorEnabled, so its editing entries are found by object
    // name and disabled here.
    QMenu* menu = createStandardContextMenu();
    if (!canEditText()) {
        for (QAction* a : menu->actions())
            if (a->objectName() == "edit-paste" || a->objectName() == "edit-cut" ||
                a->objectName() == "edit-delete")
                a->setEnabled(false);
    }
    // popup returns at once, so the menu must delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TSpinTime::dragEnterEvent(QDragEnterEvent* event) {
    if (!canEditText()) {
        event->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

void TSpinTime::dropEvent(QDropEvent* event) {
    // Checked again at the drop, because the state may have changed since the drag entered.
    if (!canEditText()) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

int TSpinTime::minimumTextHeight() const {
    const int own = fontMetrics().height();
    const int system = QFontMetrics(QApplication::font()).height();
    constexpr int border = 1;
    // With both fonts 16 pixels high this is 16 + 4 + 4 + 2 = 26.
    return own + std::min(own, system) / 4 + 4 * border + 2;
}

QSize TSpinTime::sizeHint() const {
    QSize s = QLineEdit::sizeHint();
    s.setWidth(fontMetrics().horizontalAdvance("00:00") + kButtonWidth + 16);
    s.setHeight(std::max(s.height(), minimumTextHeight()));
    return s;
}

QSize TSpinTime::minimumSizeHint() const {
    QSize s = QLineEdit::minimumSizeHint();
    s.setHeight(std::max(s.height(), minimumTextHeight()));
    return s;
}

void TSpinTime::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    placeButton();
}

void TSpinTime::placeButton() {
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) : 0;
    // At least one pixel, so that a control smaller than its frame does not yield a negative
    // height.
    const int h = std::max(height() - 2 * frame, 1);
    button_->setGeometry(width() - kButtonWidth - frame, frame, kButtonWidth, h);
}
