/*
 * Drives a TSpinTime control through Qt events and direct calls, then checks the text it shows and
 * the minute count it reads from that text. Reading, showing and stepping are table-driven, with
 * one named test per row. The later tests are sequences in which a step often starts from the
 * text, flags or beep count left by the one before, so their order matters. Events are sent
 * straight to the widget, so no test waits for real keyboard focus.
 */
#include "vantrel/ui/forms/SpinTime.h"

#include "tests/support/QStringPrinter.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>

#include <climits>

namespace {

using testsupport::UiCall;

// The count runs over the whole life of ui, so a later expectation includes the beeps of earlier
// steps.
size_t Beeps(const testsupport::ScriptedUi& ui) { return ui.CallsOf(UiCall::Beep).size(); }

// A key press and release as the keyboard sends them.
void KeyClick(QWidget* w, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // sendEvent delivers before it returns and takes no ownership, so the events can live on the
    // stack.
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
}

void Type(QWidget* w, const QString& text) {
    // Digits get their real key code, as Qt::Key_0 to Qt::Key_9 are consecutive. Other characters
    // are identified by their text alone.
    for (QChar c : text) KeyClick(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_unknown, QString(c));
}

void Focus(QWidget* w, QEvent::Type type) {
    QFocusEvent e(type, Qt::TabFocusReason);
    QApplication::sendEvent(w, &e);
}

// Text read as a value, with MinValue 5 so that an unreadable text shows.
struct ReadRow {
    // Becomes the test name's suffix, so it must be unique within the table and use only letters
    // and digits.
    const char* name;
    const char* text;
    int value;
};
class SpinTimeRead : public ::testing::TestWithParam<ReadRow> {};

TEST_P(SpinTimeRead, TextReadsAsMinutes) {
    TSpinTime spin;
    spin.MinValue = 5;
    spin.setText(GetParam().text);
    EXPECT_EQ(spin.GetValue(), GetParam().value);
}

// Text is split at the first colon and read as hours * 60 + minutes: "1:75" gives 60 + 75 = 135.
// "-1:+30" gives -60 + 30 = -30, which is below MinValue, so reading doesn't clamp. Only
// unreadable text falls back to MinValue.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpinTimeRead,
    ::testing::Values(ReadRow{"Padded", "09:05", 545}, ReadRow{"Short", "7:5", 425},
                      ReadRow{"MinutesPast59", "1:75", 135}, ReadRow{"Midnight24", "24:00", 1440},
                      ReadRow{"Signs", "-1:+30", -30}, ReadRow{"LeadingBlank", " 2:00", 120},
                      ReadRow{"SecondColonIsMinutePart", "1:2:3", 5}, ReadRow{"Empty", "", 5},
                      ReadRow{"Letters", "abc", 5}, ReadRow{"NoColon", "1200", 5},
                      ReadRow{"NoMinutes", "12:", 5}, ReadRow{"NoHours", ":30", 5},
                      ReadRow{"TrailingBlank", "1:30 ", 5},
                      // 40000000 hours is beyond 32 bits in minutes: unreadable, not wrapped
                      ReadRow{"HoursOverflow", "40000000:00", 5}, ReadRow{"PartOverflow", "0:99999999999", 5},
                      ReadRow{"LargestFits", "0:2147483647", INT_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextRow {
    const char* name;
    int value;
    const char* text;
};
class SpinTimeText : public ::testing::TestWithParam<TextRow> {};

TEST_P(SpinTimeText, ValueShowsAsText) {
    TSpinTime spin;
    // One above the default maximum, so that 1440 can show as "24:00". 2000 is then clamped to
    // 1440, and -30 to the default minimum of 0.
    spin.MaxValue = 1440;
    spin.SetValue(GetParam().value);
    EXPECT_EQ(spin.text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, SpinTimeText,
                         ::testing::Values(TextRow{"Zero", 0, "00:00"}, TextRow{"OneDigitEach", 545, "09:05"},
                                           TextRow{"Noon", 720, "12:00"},
                                           TextRow{"Midnight24", 1440, "24:00"},
                                           TextRow{"ClampedHigh", 2000, "24:00"},
                                           TextRow{"ClampedLow", -30, "00:00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Steps from a text with the given limits: the arrow or key, and the text after.
struct StepRow {
    const char* name;
    const char* start;
    // Equal limits turn clamping off.
    int min, max;
    bool up;
    const char* after;
};
class SpinTimeStep : public ::testing::TestWithParam<StepRow> {};

TEST_P(SpinTimeStep, ArrowsAndKeysStepAndClamp) {
    const StepRow& row = GetParam();
    // Each row runs once per route on a fresh control, so button and key must give the same text.
    for (int viaKey = 0; viaKey < 2; ++viaKey) {
        SCOPED_TRACE(viaKey ? "key" : "arrow");
        TSpinTime spin;
        spin.MinValue = row.min;
        spin.MaxValue = row.max;
        spin.setText(row.start);
        // The buttons are looked up by object name, so renaming them in the control breaks this
        // test.
        if (viaKey)
            KeyClick(&spin, row.up ? Qt::Key_Up : Qt::Key_Down);
        else
            spin.SpinButton()->findChild<QToolButton*>(row.up ? "UpButton" : "DownButton")->click();
        EXPECT_EQ(spin.text(), row.after);
    }
}

// A step reads the text, adds or subtracts 15 minutes, clamps, and rewrites the text. "23:50" is
// 1430, and 1445 becomes "23:59", "24:00" or, unclamped, "24:05". "abc" reads as the minimum 60,
// so it steps to 75. Unclamped, 10 - 15 = -5 has zero hours and shows as "00:-5".
INSTANTIATE_TEST_SUITE_P(Steps, SpinTimeStep,
                         ::testing::Values(StepRow{"UpPlain", "10:00", 0, 1439, true, "10:15"},
                                           StepRow{"UpClampedAtMax", "23:50", 0, 1439, true, "23:59"},
                                           StepRow{"DownClampedAtMin", "00:10", 0, 1439, false, "00:00"},
                                           StepRow{"UpTo24", "23:50", 0, 1440, true, "24:00"},
                                           StepRow{"TypedTextReformatted", "7:5", 0, 1439, true, "07:20"},
                                           StepRow{"UnreadableStartsAtMin", "abc", 60, 1439, true, "01:15"},
                                           StepRow{"EqualLimitsNoClamp", "23:50", 0, 0, true, "24:05"},
                                           StepRow{"EqualLimitsBelowZero", "00:10", 0, 0, false, "00:-5"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpinTime, NewControlAndHoursMinutes) {
    TSpinTime spin;
    EXPECT_EQ(spin.text(), "00:00");
    EXPECT_EQ(spin.GetValue(), 0);
    EXPECT_EQ(spin.MinValue, 0);
    EXPECT_EQ(spin.MaxValue, 1439);
    EXPECT_EQ(spin.Increment, 15);
    EXPECT_TRUE(spin.EditorEnabled);

    spin.SetValue(545);
    EXPECT_EQ(spin.GetHours(), 9);
    EXPECT_EQ(spin.GetMinutes(), 5);
    // Setting one part keeps the other: the 5 minutes stay here, and the 13 hours stay in the next
    // step.
    spin.SetHours(13);
    EXPECT_EQ(spin.text(), "13:05");
    spin.SetMinutes(40);
    EXPECT_EQ(spin.text(), "13:40");
    spin.SetHours(INT_MAX);  // no overflow: clamped to the maximum
    EXPECT_EQ(spin.text(), "23:59");
}

TEST(SpinTime, ChangeFiresForTypedAndSetText) {
    TSpinTime spin;
    int changes = 0;
    QObject::connect(&spin, &QLineEdit::textChanged, [&] { ++changes; });
    spin.SetValue(60);
    // Moves the cursor behind the text so that the digit is appended. The move itself changes no
    // text, leaving two signals: one from SetValue, one from the typed digit.
    KeyClick(&spin, Qt::Key_End);
    Type(&spin, "5");
    EXPECT_EQ(spin.text(), "01:005");
    EXPECT_EQ(changes, 2);
}

TEST(SpinTime, LeavingClampsOnlyOutOfRangeText) {
    TSpinTime spin;
    // "7:5" is 425 and in range, so it isn't even reformatted. "25:00" is 1500, above 1439, and is
    // replaced. Unreadable texts stay as typed, although GetValue would report MinValue for them.
    for (auto [typed, left] : {std::pair{"7:5", "7:5"}, std::pair{"25:00", "23:59"}, std::pair{"abc", "abc"},
                               std::pair{"", ""}, std::pair{"40000000:00", "40000000:00"}}) {
        SCOPED_TRACE(typed);
        Focus(&spin, QEvent::FocusIn);
        spin.setText(typed);
        Focus(&spin, QEvent::FocusOut);
        EXPECT_EQ(spin.text(), left);
    }
}

TEST(SpinTime, EnteringSelectsAll) {
    TSpinTime spin;
    spin.SetValue(90);
    Focus(&spin, QEvent::FocusIn);
    EXPECT_EQ(spin.selectedText(), "01:30");
    Focus(&spin, QEvent::FocusOut);
    // The second entry must start without a selection, or the last check could see the first
    // one's.
    spin.deselect();
    spin.AutoSelect = false;
    // A plain QLineEdit selects its text on tab focus, so this also checks that AutoSelect = false
    // holds that back.
    Focus(&spin, QEvent::FocusIn);
    EXPECT_EQ(spin.selectedText(), "");
}

TEST(SpinTime, TypingFilter) {
    testsupport::ScriptedUi ui;
    TSpinTime spin;
    for (QChar c : QString("0123456789:+-\b\x1b")) EXPECT_TRUE(spin.IsValidChar(c)) << int(c.unicode());
    for (QChar c : QString("a .\r/")) {
        // The locale's decimal point is left unchecked, which keeps the test independent of the
        // machine's locale.
        if (c == QLocale().decimalPoint().front()) continue;
        EXPECT_FALSE(spin.IsValidChar(c)) << int(c.unicode());
    }

    spin.setText("");
    Type(&spin, "1a2:x3");
    EXPECT_EQ(spin.text(), "12:3");
    // One beep each for the refused "a" and "x".
    EXPECT_EQ(Beeps(ui), 2u);

    spin.EditorEnabled = false;
    EXPECT_FALSE(spin.IsValidChar('5'));
    EXPECT_FALSE(spin.IsValidChar('\b'));
    EXPECT_TRUE(spin.IsValidChar(QChar(27)));
    // Three refused keys, Backspace and Delete among them, raise the count from 2 to 5.
    Type(&spin, "7");
    KeyClick(&spin, Qt::Key_Backspace, "\b");
    KeyClick(&spin, Qt::Key_Delete, QString(QChar(127)));
    EXPECT_EQ(spin.text(), "12:3");
    EXPECT_EQ(Beeps(ui), 5u);
    // The arrows still step the value.
    KeyClick(&spin, Qt::Key_Up);
    // "12:3" reads as 723, and 723 + 15 = 738 is "12:18".
    EXPECT_EQ(spin.text(), "12:18");
}

TEST(SpinTime, PasteAndCutNeedAnEditableText) {
    testsupport::ScriptedUi ui;
    TSpinTime spin;
    QApplication::clipboard()->setText("11:11");
    spin.EditorEnabled = false;
    // With everything selected, a paste that got through would replace the text and a cut would
    // empty it, so either would show.
    spin.selectAll();
    KeyClick(&spin, Qt::Key_V, QString(QChar(22)), Qt::ControlModifier);
    KeyClick(&spin, Qt::Key_X, QString(QChar(24)), Qt::ControlModifier);
    EXPECT_EQ(spin.text(), "00:00");
    spin.EditorEnabled = true;
    spin.selectAll();
    KeyClick(&spin, Qt::Key_V, QString(QChar(22)), Qt::ControlModifier);
    EXPECT_EQ(spin.text(), "11:11");
}

TEST(SpinTime, ReadOnlyArrowsOnlyBeep) {
    testsupport::ScriptedUi ui;
    TSpinTime spin;
    spin.SetValue(60);
    spin.setReadOnly(true);
    // Covers the direct call as well as the key; each must beep once and leave the text alone.
    spin.UpClick();
    KeyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.text(), "01:00");
    EXPECT_EQ(Beeps(ui), 2u);
}

TEST(SpinTime, ButtonSitsAtTheRightEdge) {
    TSpinTime spin;
    spin.resize(80, 24);
    // Qt holds back resize events for a hidden widget until it is shown, so the geometry is read
    // only after this.
    spin.show();
    const QRect b = spin.SpinButton()->geometry();
    EXPECT_EQ(b.width(), 15);
    // QRect::right() is left + width - 1, so the last pixel column inside the control is 79.
    // Together with the next check, the button's left edge may lie from 62 to 65.
    EXPECT_LE(b.right(), spin.width() - 1);
    EXPECT_GE(b.left(), spin.width() - 15 - 3);
    EXPECT_GE(spin.minimumHeight(), spin.fontMetrics().height());
}

}  // namespace
