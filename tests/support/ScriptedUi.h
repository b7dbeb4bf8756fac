#pragma once
// Scripted UI services for tests: answers are queued in the order the dialogs will be
// asked, every call is recorded, and a dialog asked with no answer (or with an answer of
// the wrong kind) fails the running test at once instead of blocking it.
//
// Creating one installs it, as the UI services and as the wall clock; destroying it puts the
// previous ones back and fails the test when scripted answers were left unused. The test mains install one
// with no answers, so any unexpected dialog in any test is a failure.
#include "platform/core/DateTime.h"
#include "platform/ui/core/UiServices.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct UiCall {
    enum Kind {
        MessageDlg,
        MessageBox,
        InputQuery,
        BrowseForFolder,
        OpenFile,
        SaveFile,
        ShellExecute,
        Help,
        Beep,
        Sound
    };
    Kind kind;
    std::string text;     // message, prompt, picker title, shell target or sound file
    std::string caption;  // caption, shell verb, or picker's initial folder
    int type = 0;         // TMsgDlgType of MessageDlg
    plat::TMsgDlgButtons buttons;
    int helpContext = 0;
    unsigned flags = 0;  // MB_* of MessageBox
    std::string value;   // InputQuery's value as given; picker's proposed file name
};

const char* UiCallKindName(UiCall::Kind k);

class ScriptedUi : public plat::UiServices, public plat::TClockSource {
  public:
    ScriptedUi();
    ~ScriptedUi() override;
    ScriptedUi(const ScriptedUi&) = delete;
    ScriptedUi& operator=(const ScriptedUi&) = delete;

    // Next answers, in the order the dialogs are asked.
    ScriptedUi& Answer(plat::TModalResult result);             // a MessageDlg
    ScriptedUi& AnswerBox(int id);                             // a MessageBox (IDOK...)
    ScriptedUi& AnswerInput(bool ok, std::string value = {});  // an InputQuery
    ScriptedUi& AnswerFolder(std::string path);                // "" = cancelled
    ScriptedUi& AnswerFile(std::string path);                  // open or save; "" = cancelled
    // What ShellExecute reports (true unless set).
    void SetShellResult(bool ok) { shellResult_ = ok; }

    // While a scripted dialog is "open", run the event loop until the idle event has been
    // fired this many times (0: return at once), as a real modal loop would.
    void SetIdleTurnsWhileOpen(int turns) { idleTurns_ = turns; }
    // Runs when a dialog is asked, before its answer is taken (e.g. to queue the next one).
    void OnDialog(std::function<void(const UiCall&)> hook) { hook_ = std::move(hook); }

    // Read the calls once the threads that make them are done.
    const std::vector<UiCall>& Calls() const { return calls_; }
    std::vector<UiCall> CallsOf(UiCall::Kind kind) const;
    size_t PendingAnswers() const {
        std::lock_guard<std::mutex> g(lock_);
        return answers_.size();
    }
    // Drops the unused answers so the destructor does not complain.
    void ClearAnswers() {
        std::lock_guard<std::mutex> g(lock_);
        answers_.clear();
    }

    // The clock runs as the real one until SetNow or Advance is first called; from then
    // on it moves only when told.
    void SetNow(std::chrono::system_clock::time_point t);
    void Advance(std::chrono::milliseconds d);

    plat::TModalResult MessageDlg(const std::string& text, plat::TMsgDlgType type,
                                  plat::TMsgDlgButtons buttons, int helpContext) override;
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    std::string BrowseForFolder(const std::string& title, const std::string& initial) override;
    std::string OpenFileName(const plat::FileDialogRequest& request) override;
    std::string SaveFileName(const plat::FileDialogRequest& request) override;
    bool ShellExecute(const std::string& verb, const std::string& target) override;
    void ShowHelp(int helpContext) override;
    void Beep() override;
    void PlaySound(const std::string& file) override;
    std::chrono::system_clock::time_point Now() override;
    std::int64_t TickCount() override;

  private:
    struct Scripted {
        UiCall::Kind kind;  // MessageDlg, MessageBox, InputQuery, BrowseForFolder or OpenFile
        int result = 0;
        bool ok = false;
        std::string value;
    };
    // Records the call, runs the hook and the idle turns, and takes the next answer
    // when it is of the wanted kind; false (and a test failure) otherwise.
    bool take(const UiCall& call, UiCall::Kind answerKind, Scripted& out);
    void freezeClock();  // clockLock_ held
    void record(const UiCall& call);

    // Dialogs may be asked from worker threads; the idle turns run only on the window thread.
    mutable std::mutex lock_;  // answers_ and calls_
    plat::UiServices* previous_ = nullptr;
    plat::TClockSource* previousClock_ = nullptr;
    std::deque<Scripted> answers_;
    std::vector<UiCall> calls_;
    std::function<void(const UiCall&)> hook_;
    int idleTurns_ = 0;
    bool shellResult_ = true;
    std::mutex clockLock_;
    bool manualClock_ = false;
    std::chrono::system_clock::time_point now_;
    std::int64_t ticks_ = 0;
};

}  // namespace testsupport
