/*
 * Builds and reads the number fields of dialogs. MakeSpinField ties an edit to a spin box in both
 * directions while leaving the edit's text as typed, even when it is out of range. The range is
 * enforced later by ReadIntField and ReadDoubleField, which on bad input show a message, return
 * the focus to the field and leave the output argument unchanged.
 */
#include "oskavel/ui/controls/DialogFields.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "platform/ui/core/UiServices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSpinBox>

#include <cmath>

namespace {

void RefuseField(QWidget* owner, QLineEdit* edit, const std::string& text) {
    ShowFieldMessage(owner, text);
    edit->setFocus();
    edit->selectAll();
}

// Up to ten significant digits without trailing zeros, so a bound of 0.5 reads "0.5" in the
// message.
std::string NumberText(double v) { return S(QString::number(v, 'g', 10)); }

}  // namespace

QLabel* BuddyLabel(const char* text, QWidget* buddy) {
    auto* label = new QLabel(text, buddy->parentWidget());
    label->setBuddy(buddy);
    return label;
}

void CSpinField::SetRange(int low, int high) { ReverseSpinRange(spin, low, high); }

void CSpinField::SetValue(int value) { edit->setText(QString::number(value)); }

CSpinField MakeSpinField(QWidget* parent, int editId, int spinId, int low, int high) {
    CSpinField f;
    f.edit = idNamed(new QLineEdit(parent), editId);
    f.spin = idNamed(new QSpinBox(parent), spinId);
    // Only the arrows of the spin are used; the edit beside it holds the text.
    f.spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    f.spin->setFixedWidth(18);
    // Set before the signals are connected, so a value the new range forces on the spin box does
    // not appear in the edit, which starts empty.
    f.SetRange(low, high);
    QSpinBox* spin = f.spin;
    QLineEdit* edit = f.edit;
    QObject::connect(spin, &QSpinBox::valueChanged, edit,
                     [edit](int v) { edit->setText(QString::number(v)); });
    QObject::connect(edit, &QLineEdit::textChanged, spin, [spin](const QString& text) {
        bool ok = false;
        int v = text.trimmed().toInt(&ok);
        if (!ok) return;
        // Without the block a typed 500 in a field limited to 100 would be clamped by the spin
        // box, and its valueChanged would overwrite the edit with 100.
        QSignalBlocker block(spin);
        spin->setValue(v);
    });
    return f;
}

bool ReadIntField(QWidget* owner, QLineEdit* edit, int low, int high, int& out) {
    bool ok = false;
    // Read as 64 bits, so 3000000000 is still compared with the bounds before the cast to int.
    qlonglong v = edit->text().trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high) {
        RefuseField(
            owner, edit,
            "Please enter an integer between " + std::to_string(low) + " and " + std::to_string(high) + ".");
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

bool ReadDoubleField(QWidget* owner, QLineEdit* edit, double low, double high, double& out) {
    QString text = edit->text().trimmed();
    bool ok = false;
    double v = text.toDouble(&ok);
    // Text with a decimal point is accepted first, whatever the locale; "1,5" is then accepted
    // where the user's locale has a decimal comma.
    if (!ok) v = QLocale().toDouble(text, &ok);
    // "nan" can parse successfully and passes both comparisons, so it needs the separate finite
    // test.
    if (!ok || !std::isfinite(v) || v < low || v > high) {
        RefuseField(owner, edit,
                    "Please enter a number between " + NumberText(low) + " and " + NumberText(high) + ".");
        return false;
    }
    out = v;
    return true;
}

void ShowFieldMessage(QWidget* owner, const std::string& text) {
    plat::MessageBox(owner, text, LoadResString(kStrAppTitle), plat::MB_OK | plat::MB_ICONEXCLAMATION);
}
