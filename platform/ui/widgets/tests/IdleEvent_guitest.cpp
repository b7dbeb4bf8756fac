// The idle event inside modal loops, its absence from ProcessMessages, and its
// re-entrancy and call-again rules.
#include "platform/ui/core/IdleEvent.h"
#include "platform/ui/widgets/QtUiServices.h"
#include "platform/ui/widgets/SafeApplication.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace plat;

namespace {

// runLoop() and stop() share loop_, so a handler set by the test can end the loop it is being
// called from.
class Idle : public ::testing::Test {
  protected:
    // The handlers capture locals of the test body by reference, so none may stay installed once
    // the test is over.
    void TearDown() override { SetOnIdle({}); }

    // Runs the loop until stop() or a safety limit (a hang would otherwise be the failure).
    bool runLoop(int limitMs = 5000) {
        QEventLoop loop;
        loop_ = &loop;
        bool timedOut = false;
        // With the loop as context object, the pending timeout is dropped when the loop is
        // destroyed, so it cannot touch these locals after an early return.
        QTimer::singleShot(limitMs, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        loop.exec();
        // Cleared so that a stop() after the loop has ended does nothing instead of using a dead
        // pointer.
        loop_ = nullptr;
        return !timedOut;
    }
    void stop() {
        if (loop_) loop_->quit();
    }
    QEventLoop* loop_ = nullptr;
};

// Clicks the button with this text on the modal box as soon as one is up.
void clickWhenShown(const QString& text, int* idleSeenWhileOpen, const int* idleCount) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The pointers are captured by value, so what they point to must outlive the polling. The
    // timer fires inside the dialog's own modal loop, which is how the click gets in while the
    // caller is blocked.
    QObject::connect(poll, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            // The text is compared with its mnemonic mark, so callers pass "&No" and not "No".
            if (b->text() != text) continue;
            *idleSeenWhileOpen = *idleCount;
            // Stopped before the click so that no further tick can click again. deleteLater() is
            // needed because this lambda belongs to the timer and is still running.
            poll->stop();
            poll->deleteLater();
            b->click();
            return;
        }
    });
    poll->start();
}

}  // namespace

TEST_F(Idle, FiresInsideARealMessageDialogLoop) {
    QtUiServices real;
    UiServices* saved = SetUiServices(&real);
    int count = 0;
    SetOnIdle([&](bool&) { ++count; });
    // Stays -1 if the button is never clicked, which fails the comparison with the count taken
    // before the dialog.
    int seenWhileOpen = -1;
    clickWhenShown("&No", &seenWhileOpen, &count);
    const int before = count;
    EXPECT_EQ(MessageDlg("Go on?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
    EXPECT_GT(seenWhileOpen, before);
    SetUiServices(saved);
}

TEST_F(Idle, FiresWhileAScriptedDialogIsOpen) {
    testsupport::ScriptedUi ui;
    ui.Answer(mrOk).SetIdleTurnsWhileOpen(3);
    int count = 0;
    SetOnIdle([&](bool&) { ++count; });
    EXPECT_EQ(MessageDlg("Done", mtInformation, mbOK, 0), mrOk);
    EXPECT_GE(count, 3);
}

TEST_F(Idle, ProcessMessagesHandlesEventsWithoutFiringIt) {
    int count = 0;
    SetOnIdle([&](bool&) { ++count; });
    int handled = 0;
    // Two kinds of pending work, a zero timer and a queued call, so handled reaches 2 only if one
    // ProcessMessages() delivers both.
    QTimer::singleShot(0, [&] { ++handled; });
    QMetaObject::invokeMethod(
        qApp, [&] { ++handled; }, Qt::QueuedConnection);
    // The event's own counter is compared as well as the handler's, so a firing that did not reach
    // the handler would also show.
    const auto fired = IdleEvent::Instance().FireCount();
    ProcessMessages();
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(IdleEvent::Instance().FireCount(), fired);
}

// Without the zero timer the loop would sleep after the first call and this would hang.
TEST_F(Idle, HandlerThatIsNotDoneIsCalledAgainWithoutOtherEvents) {
    int calls = 0;
    SetOnIdle([&](bool& done) {
        ++calls;
        // Calls 1 to 4 leave done false and so ask for another turn; the fifth sets it to true and
        // ends the loop, giving exactly 5.
        done = calls >= 5;
        if (calls == 5) stop();
    });
    ASSERT_TRUE(runLoop());
    EXPECT_EQ(calls, 5);
}

// A handler that runs a loop of its own (a modal box, a wait) is not entered again
// from inside it, and pumping inside it is harmless.
TEST_F(Idle, HandlerIsNotReentered) {
    int depth = 0, maxDepth = 0, calls = 0;
    SetOnIdle([&](bool& done) {
        ++depth;
        // Depth is 1 during a plain call; an entry from the inner loop or from ProcessMessages()
        // would raise the maximum to 2.
        maxDepth = std::max(maxDepth, depth);
        if (++calls == 1) {
            // Set before the inner loop runs, so the request for another call is already pending
            // while the handler is busy, which is when re-entry would be most likely.
            done = false;
            QEventLoop inner;
            QTimer::singleShot(20, &inner, &QEventLoop::quit);
            inner.exec();
            ProcessMessages();
        } else {
            // Only a later call stops the outer loop, so runLoop() returning true also proves that
            // the handler is called again after the nested loop.
            stop();
        }
        --depth;
    });
    ASSERT_TRUE(runLoop());
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GE(calls, 2);
}

TEST_F(Idle, ThrowingHandlerIsCaughtAndTheEventGoesOn) {
    std::vector<std::string> seen;
    auto prev =
        SetEscapedExceptionHandler([&](const std::string&, const std::string& what, const char* where) {
            seen.push_back(std::string(where) + ": " + what);
        });
    int calls = 0;
    SetOnIdle([&](bool& done) {
        if (++calls == 1) {
            // The first call asks for another turn and then throws. Only the second call stops the
            // loop, so if the exception ended the idle event, runLoop() would time out.
            done = false;
            throw std::runtime_error("poll failed");
        }
        stop();
    });
    ASSERT_TRUE(runLoop());
    SetEscapedExceptionHandler(prev);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "idle handler: poll failed");
    EXPECT_GE(calls, 2);
}

TEST(SafeApplication, ThrowingClickHandlerKeepsTheProgramRunning) {
    // The catch-all lives in SafeApplication::notify, so the test means nothing under a plain
    // QApplication.
    ASSERT_TRUE(dynamic_cast<SafeApplication*>(qApp));
    std::vector<std::string> seen;
    auto prev = SetEscapedExceptionHandler([&](const std::string& type, const std::string& what,
                                               const char*) { seen.push_back(type + ": " + what); });
    QPushButton button("Go");
    QObject::connect(&button, &QPushButton::clicked, [] { throw std::out_of_range("no site"); });
    // The click runs from an event, so the exception passes through notify(). The second zero
    // timer is the proof that the loop survived: it sets later and is what ends exec().
    QTimer::singleShot(0, &button, &QPushButton::click);
    bool later = false;
    QTimer::singleShot(0, [&] {
        later = true;
        QApplication::exit(0);
    });
    QApplication::exec();
    SetEscapedExceptionHandler(prev);
    EXPECT_TRUE(later);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "std::out_of_range: no site");
}
