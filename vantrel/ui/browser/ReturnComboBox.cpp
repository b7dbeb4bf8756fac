#include "vantrel/ui/browser/ReturnComboBox.h"

#include <QKeyEvent>

TReturnComboBox::TReturnComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this] {
        if (OnItemSelected) OnItemSelected();
    });
}

void TReturnComboBox::keyPressEvent(QKeyEvent* event) {
    QComboBox::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Taken here, so that a dialog's default button does not see it as well.
        event->accept();
        if (OnReturn) OnReturn();
    }
}
