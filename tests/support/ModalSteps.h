#pragma once
// Drives modal dialogs in a test.
//
// ModalSteps(steps): the steps run one by one, each on a later turn of the event loop, so
// each runs inside the modal loop of the dialog that is open by then. A step that leaves
// its dialog open hands over to the next one.
// ModalSteps(dialog, steps): one step per showing of dialog, run once its modal loop runs;
// for a dialog that opens again after other modal windows came and went.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

namespace testsupport {

class ModalSteps : public QObject {
  public:
    explicit ModalSteps(std::deque<std::function<void()>> steps) : steps_(std::move(steps)) { next(true); }
    ModalSteps(QWidget* dialog, std::deque<std::function<void()>> steps) : steps_(std::move(steps)) {
        dialog->installEventFilter(this);
    }
    size_t Left() const { return steps_.size(); }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) next(false);
        return false;
    }

  private:
    void next(bool chain) {
        if (steps_.empty()) return;
        // The timer belongs to this object: a step still queued when the steps go does not run.
        QTimer::singleShot(0, this, [this, chain] {
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
            if (chain) next(true);
        });
    }
    std::deque<std::function<void()>> steps_;
};

}  // namespace testsupport
