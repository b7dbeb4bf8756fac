#pragma once
// Pieces the option pages, the filter dialogs and the wizard share: controls named by their
// control id (tests find them by it), a number edit with its spin arrows, and the checked
// reading of a field on OK (a value outside its range shows the range message, focuses the
// field and keeps the dialog open).
// Thread rules: window thread only.
#include <QString>

#include <string>

class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

template <class W>
W* idNamed(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

// A label whose "&" letter moves the focus to buddy (a label without one shows the "&").
QLabel* BuddyLabel(const char* text, QWidget* buddy);

// An edit with spin arrows beside it: the edit holds the text (so a value out of range can be
// typed and is refused on OK), the arrows step it within low to high.
struct CSpinField {
    QLineEdit* edit = nullptr;
    QSpinBox* spin = nullptr;
    void SetRange(int low, int high);
    void SetValue(int value);
};
CSpinField MakeSpinField(QWidget* parent, int editId, int spinId, int low, int high);

// The field's number; false after the range message (the field then has the focus).
bool ReadIntField(QWidget* owner, QLineEdit* edit, int low, int high, int& out);
bool ReadDoubleField(QWidget* owner, QLineEdit* edit, double low, double high, double& out);
// A short warning box of the dialogs (OK button).
void ShowFieldMessage(QWidget* owner, const std::string& text);
