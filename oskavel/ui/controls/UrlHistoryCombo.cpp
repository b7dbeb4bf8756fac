/*
 * Keeps an editable list of addresses in step with its stored copy. SetSection names the store and
 * loads its texts into the list; Enter and loss of focus both go through Commit, which puts the
 * edit text on top and writes the whole list back. While section_ is empty the list still works
 * but nothing is read or written.
 */
#include "oskavel/ui/controls/UrlHistoryCombo.h"

#include "oskavel/engine/base/Helpers.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>

#include <vector>

CUrlHistoryCombo::CUrlHistoryCombo(QWidget* parent) : QComboBox(parent) {
    setObjectName("UrlCombo");
    setEditable(true);
    // The list changes only through Commit.
    setInsertPolicy(QComboBox::NoInsert);
    // Addresses tell letter case apart: neither the completion nor the end of an edit may
    // swap what was typed for a history entry spelt in another case.
    if (QCompleter* completer = this->completer()) completer->setCaseSensitivity(Qt::CaseSensitive);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lineEdit()->installEventFilter(this);
    // Typed keys arrive at the combo box itself (the edit's focus proxy).
    installEventFilter(this);
}

void CUrlHistoryCombo::SetSection(const std::string& name) {
    section_ = name;
    Load();
}

void CUrlHistoryCombo::Load() {
    if (section_.empty()) return;
    std::vector<std::string> texts;
    ReadStringList(section_, nullptr, &texts);
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        const QString item = QString::fromStdString(text);
        if (findText(item, Qt::MatchFixedString) < 0) addItem(item);  // MatchFixedString ignores case
    }
}

void CUrlHistoryCombo::Commit() {
    const QString text = currentText();
    if (!text.isEmpty()) {
        const int at = findText(text, Qt::MatchFixedString);
        if (at >= 0) removeItem(at);
        insertItem(0, text);
        setCurrentIndex(0);
    }
    if (section_.empty()) return;
    std::vector<std::string> list;
    for (int i = 0; i < count(); ++i) list.push_back(itemText(i).toStdString());
    WriteStringList(section_, list);
}

void CUrlHistoryCombo::ClearHistory() {
    clear();
    setEditText(QString());
    // With the edit text empty, Commit inserts nothing and writes the empty list.
    Commit();
}

void CUrlHistoryCombo::showPopup() {
    int width = this->width();
    const QFontMetrics metrics(view()->font());
    // Starts from the box's own width, so the popup is never asked to be narrower than the box.
    for (int i = 0; i < count(); ++i) width = std::max(width, metrics.horizontalAdvance(itemText(i)) + 24);
    view()->setMinimumWidth(width);
    QComboBox::showPopup();
}

bool CUrlHistoryCombo::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == lineEdit() || watched == this) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The commit comes before the signal, so a receiver already finds the address on top
            // of the list.
            Commit();
            hidePopup();
            emit ReturnPressed();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CUrlHistoryCombo::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    Commit();
}
