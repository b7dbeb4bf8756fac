/*
 * Stands in for the user in tests: while it lives, dialogs, sounds, shell calls and the clock come
 * to this object. A test queues answers beforehand; each dialog call is recorded, may run a nested
 * event loop, and then takes the front answer, failing the test when the queue is empty or the
 * kind differs. Calls that need no answer are just recorded. lock_ guards the answers and the
 * recorded calls, clockLock_ the clock.
 */
#include "tests/support/ScriptedUi.h"

#include "platform/ui/core/IdleEvent.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace testsupport {

using namespace plat;

const char* UiCallKindName(UiCall::Kind k) {
    switch (k) {
    case UiCall::MessageDlg: return "MessageDlg";
    case UiCall::MessageBox: return "MessageBox";
    case UiCall::InputQuery: return "InputQuery";
    case UiCall::BrowseForFolder: return "BrowseForFolder";
    case UiCall::OpenFile: return "OpenFileName";
    case UiCall::SaveFile: return "SaveFileName";
    case UiCall::ShellExecute: return "ShellExecute";
    case UiCall::Help: return "ShowHelp";
    case UiCall::Beep: return "Beep";
    case UiCall::Sound: return "PlaySound";
    }
    return "?";
}

namespace {

// Whether pressing one of the buttons can give r. The loop stops before mbHelp, so Help does not
// count as an answer.
bool buttonGives(TMsgDlgButtons buttons, TModalResult r) {
    for (int b = mbYes; b < mbHelp; ++b)
        if (buttons.Contains(TMsgDlgBtn(b)) && ResultOfButton(TMsgDlgBtn(b)) == r) return true;
    return false;
}

}  // namespace

ScriptedUi::ScriptedUi() {
    // The earlier services are kept and put back on destruction, so nested instances must be
    // destroyed in the reverse order of construction.
    previous_ = SetUiServices(this);
    previousClock_ = plat::SetClockSource(this);
}

ScriptedUi::~ScriptedUi() {
    plat::SetClockSource(previousClock_);
    SetUiServices(previous_);
    // A leftover answer means that a dialog the test expected did not ask for it.
    if (!answers_.empty())
        ADD_FAILURE() << answers_.size() << " scripted UI answer(s) left unused, the first for "
                      << UiCallKindName(answers_.front().kind);
}

ScriptedUi& ScriptedUi::Answer(TModalResult result) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.push_back({UiCall::MessageDlg, result, false, {}});
    return *this;
}
ScriptedUi& ScriptedUi::AnswerBox(int id) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.push_back({UiCall::MessageBox, id, false, {}});
    return *this;
}
ScriptedUi& ScriptedUi::AnswerInput(bool ok, std::string value) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.push_back({UiCall::InputQuery, 0, ok, std::move(value)});
    return *this;
}
ScriptedUi& ScriptedUi::AnswerFolder(std::string path) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.push_back({UiCall::BrowseForFolder, 0, false, std::move(path)});
    return *this;
}
ScriptedUi& ScriptedUi::AnswerFile(std::string path) {
    std::lock_guard<std::mutex> g(lock_);
    // One kind serves both file dialogs: SaveFileName also takes its answer as OpenFile.
    answers_.push_back({UiCall::OpenFile, 0, false, std::move(path)});
    return *this;
}

std::vector<UiCall> ScriptedUi::CallsOf(UiCall::Kind kind) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<UiCall> out;
    for (const UiCall& c : calls_)
        if (c.kind == kind) out.push_back(c);
    return out;
}

// Every dialog goes through here. The call is recorded before an answer is looked for, so CallsOf
// shows it even when the answer is missing. False means the test has already failed, and the
// caller then returns what a cancelled dialog would.
bool ScriptedUi::take(const UiCall& call, UiCall::Kind answerKind, Scripted& out) {
    record(call);
    // Runs without lock_ held, as does the loop below: either may queue answers or open another
    // dialog, which take the lock themselves and would deadlock on a held one.
    if (hook_) hook_(call);
    QCoreApplication* app = QCoreApplication::instance();
    if (idleTurns_ > 0 && app && app->thread() == QThread::currentThread()) {
        // Stand-in for the modal loop of the real dialog.
        QEventLoop loop;
        // Counts idle firings: with idleTurns_ at 2, the first leaves 1 and posts an empty timer,
        // and the second reaches 0 and quits the loop.
        int left = idleTurns_;
        // Each firing is followed by a wake-up, so the next turn comes without waiting
        // for some unrelated event.
        auto c = QObject::connect(&IdleEvent::Instance(), &IdleEvent::Idled, &loop, [&] {
            if (--left == 0)
                loop.quit();
            else
                QTimer::singleShot(0, &loop, [] {});
        });
        loop.exec();
        QObject::disconnect(c);
    }
    std::lock_guard<std::mutex> g(lock_);
    if (answers_.empty()) {
        ADD_FAILURE() << UiCallKindName(call.kind) << " asked with no scripted answer: \"" << call.text
                      << "\"";
        return false;
    }
    // An answer of another kind stays in the queue, so the next dialog meets it too, and the
    // destructor reports it if it is never taken.
    if (answers_.front().kind != answerKind) {
        ADD_FAILURE() << UiCallKindName(call.kind) << " asked (\"" << call.text
                      << "\") but the next scripted answer is for " << UiCallKindName(answers_.front().kind);
        return false;
    }
    out = std::move(answers_.front());
    answers_.pop_front();
    return true;
}

TModalResult ScriptedUi::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                    int helpContext) {
    UiCall c{UiCall::MessageDlg, text, {}, type, buttons, helpContext, 0, {}};
    Scripted a;
    if (!take(c, UiCall::MessageDlg, a)) return CancelResult(buttons);
    // An empty button set counts as OK alone. The answer is already off the queue here, so a wrong
    // one does not carry over to the next dialog.
    if (!buttonGives(buttons.Empty() ? TMsgDlgButtons(mbOK) : buttons, a.result)) {
        ADD_FAILURE() << "scripted answer " << ModalResultName(a.result)
                      << " is not a button of MessageDlg \"" << text << "\" (" << MsgDlgButtonsText(buttons)
                      << ")";
        return CancelResult(buttons);
    }
    return a.result;
}

int ScriptedUi::MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned flags) {
    UiCall c{UiCall::MessageBox, text, caption, 0, {}, 0, flags, {}};
    Scripted a;
    if (!take(c, UiCall::MessageBox, a)) return MessageBoxCancelResult(flags);
    const std::vector<int> ids = MessageBoxResults(flags);
    if (std::find(ids.begin(), ids.end(), a.result) == ids.end()) {
        ADD_FAILURE() << "scripted answer " << a.result << " is not a button of MessageBox \"" << text
                      << "\"";
        return MessageBoxCancelResult(flags);
    }
    return a.result;
}

bool ScriptedUi::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    UiCall c{UiCall::InputQuery, prompt, caption, 0, {}, 0, 0, value};
    Scripted a;
    // A refused query leaves value as the caller passed it; the recorded call holds that same
    // starting text.
    if (!take(c, UiCall::InputQuery, a) || !a.ok) return false;
    value = a.value;
    return true;
}

std::string ScriptedUi::BrowseForFolder(const std::string& title, const std::string& initial) {
    UiCall c{UiCall::BrowseForFolder, title, initial, 0, {}, 0, 0, {}};
    Scripted a;
    return take(c, UiCall::BrowseForFolder, a) ? a.value : std::string();
}

std::string ScriptedUi::OpenFileName(const FileDialogRequest& r) {
    UiCall c{UiCall::OpenFile, r.title, r.initialDir, 0, {}, 0, 0, r.fileName};
    Scripted a;
    return take(c, UiCall::OpenFile, a) ? a.value : std::string();
}

std::string ScriptedUi::SaveFileName(const FileDialogRequest& r) {
    UiCall c{UiCall::SaveFile, r.title, r.initialDir, 0, {}, 0, 0, r.fileName};
    Scripted a;
    return take(c, UiCall::OpenFile, a) ? a.value : std::string();
}

bool ScriptedUi::ShellExecute(const std::string& verb, const std::string& target) {
    record({UiCall::ShellExecute, target, verb, 0, {}, 0, 0, {}});
    return shellResult_;
}

void ScriptedUi::ShowHelp(int helpContext) { record({UiCall::Help, {}, {}, 0, {}, helpContext, 0, {}}); }

void ScriptedUi::Beep() { record({UiCall::Beep, {}, {}, 0, {}, 0, 0, {}}); }

void ScriptedUi::PlaySound(const std::string& file) { record({UiCall::Sound, file, {}, 0, {}, 0, 0, {}}); }

void ScriptedUi::record(const UiCall& call) {
    std::lock_guard<std::mutex> g(lock_);
    calls_.push_back(call);
}

namespace {
std::int64_t realTicks() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Switches from the real clock to a manual one, starting both readings at the present. Later calls
// do nothing, so a time already set is kept. The caller must hold clockLock_.
void ScriptedUi::freezeClock() {
    if (manualClock_) return;
    manualClock_ = true;
    now_ = std::chrono::system_clock::now();
    ticks_ = realTicks();
}

void ScriptedUi::SetNow(std::chrono::system_clock::time_point t) {
    std::lock_guard<std::mutex> g(clockLock_);
    freezeClock();
    // Moves the wall clock alone; ticks_ stays, as a tick count does when the system date is
    // changed.
    now_ = t;
}

void ScriptedUi::Advance(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> g(clockLock_);
    freezeClock();
    // Both readings move together: after SetNow at 12:00:00, advancing by 1500 ms gives 12:00:01.5
    // and a TickCount 1500 higher.
    now_ += d;
    ticks_ += d.count();
}

std::chrono::system_clock::time_point ScriptedUi::Now() {
    std::lock_guard<std::mutex> g(clockLock_);
    return manualClock_ ? now_ : std::chrono::system_clock::now();
}

std::int64_t ScriptedUi::TickCount() {
    std::lock_guard<std::mutex> g(clockLock_);
    return manualClock_ ? ticks_ : realTicks();
}

}  // namespace testsupport
