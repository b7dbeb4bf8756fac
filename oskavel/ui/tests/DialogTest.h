#pragma once
// Helpers of the dialog tests: controls found by their control id, and steps run inside the
// modal loop of whatever dialog is open by then.
#include "tests/support/ModalSteps.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

namespace dialogtest {

template <class W>
W* Ctl(QWidget* parent, int id) {
    W* w = parent->findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

inline void SetText(QWidget* parent, int id, const QString& text) {
    if (auto* e = Ctl<QLineEdit>(parent, id)) e->setText(text);
}

// The modal dialog that is open now, as T.
template <class T>
T* Open() {
    T* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
    EXPECT_NE(dlg, nullptr) << "no open " << T::staticMetaObject.className();
    return dlg;
}

// Steps for the dialogs that open one after another; each runs on a later turn of the event
// loop inside the dialog open by then.
inline std::unique_ptr<testsupport::ModalSteps> Steps(std::deque<std::function<void()>> steps) {
    return std::make_unique<testsupport::ModalSteps>(std::move(steps));
}

}  // namespace dialogtest
