#pragma once
// Driving a modal dialog from a test: the steps run once the dialog's own loop is going,
// and the dialog is closed afterwards whatever they did, so a failed step never leaves
// the test waiting on it.
#include <QDialog>
#include <QTimer>

#include <functional>

namespace dialogsteps {

inline void WhileShown(QDialog& dialog, std::function<void()> steps) {
    QTimer::singleShot(0, &dialog, [&dialog, steps = std::move(steps)] {
        steps();
        if (dialog.isVisible()) dialog.done(QDialog::Rejected);
    });
}

}  // namespace dialogsteps
