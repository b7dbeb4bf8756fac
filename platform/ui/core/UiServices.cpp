/*
 * Holds the rules for dialog answers that do not depend on a toolkit, and decides which UiServices
 * object the program talks to. Ui() returns the unattended form while that switch is on, otherwise
 * the services set by the program, or the headless form if none are set. The headless form answers
 * each question as if it had been cancelled, and the unattended form borrows those answers while
 * passing sounds and ticks to the set services. The pointer and the switch are atomics, so threads
 * may read them while another changes them.
 */
#include "platform/ui/core/UiServices.h"

#include "platform/core/Text.h"

#include <QDebug>
#include <atomic>
#include <chrono>
#include <filesystem>

namespace plat {

// Help maps to mrNone because it answers nothing: the dialog shows the topic and stays open.
TModalResult ResultOfButton(TMsgDlgBtn b) {
    switch (b) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

// The answer for a dialog closed without a choice. Cancel wins over No, and No over OK, so Yes and
// No give mrNo. A set with none of the three, such as Retry alone, still gives mrCancel, though it
// has no such button.
TModalResult CancelResult(TMsgDlgButtons buttons) {
    if (buttons.Contains(mbCancel)) return mrCancel;
    if (buttons.Contains(mbNo)) return mrNo;
    if (buttons.Contains(mbOK)) return mrOk;
    return mrCancel;
}

// The order matters: it is the order in which buttons are added, and the default button index in
// the flags counts along it. Unknown types fall back to a single OK.
std::vector<int> MessageBoxResults(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

// The answer when the box is closed without a button. Each result is also in the list
// MessageBoxResults gives for the same flags, so an Escape button can be found for it.
int MessageBoxCancelResult(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

const char* MsgDlgTypeName(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return "mtWarning";
    case mtError: return "mtError";
    case mtInformation: return "mtInformation";
    case mtConfirmation: return "mtConfirmation";
    case mtCustom: return "mtCustom";
    }
    return "?";
}

// Gives the set as text in enum order, for example "mbYes,mbNo", or an empty string for an empty
// set. The table is indexed by the enum value, so a new button needs its name at the matching
// place.
std::string MsgDlgButtonsText(TMsgDlgButtons buttons) {
    static const char* const names[] = {"mbYes",    "mbNo",  "mbOK",      "mbCancel",   "mbAbort", "mbRetry",
                                        "mbIgnore", "mbAll", "mbNoToAll", "mbYesToAll", "mbHelp"};
    std::string out;
    for (int b = mbYes; b <= mbHelp; ++b) {
        if (!buttons.Contains(TMsgDlgBtn(b))) continue;
        if (!out.empty()) out += ',';
        out += names[b];
    }
    return out;
}

// Indexed by the numeric value, so the table must follow the order of the mr constants. The range
// check comes first, because a TModalResult may hold a number outside the table; that gives "mr?".
const char* ModalResultName(TModalResult r) {
    static const char* const names[] = {"mrNone", "mrOk", "mrCancel", "mrAbort",   "mrRetry",   "mrIgnore",
                                        "mrYes",  "mrNo", "mrAll",    "mrNoToAll", "mrYesToAll"};
    return (r >= 0 && r <= mrYesToAll) ? names[r] : "mr?";
}

namespace {

// Used until the program sets its services: no window, so every question gets its
// cancel answer and its text goes to the log instead of being lost.
class HeadlessUi final : public UiServices {
  public:
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) override {
        qWarning().noquote() << "MessageDlg without a window (" << MsgDlgTypeName(type)
                             << "):" << ToQString(text);
        return CancelResult(buttons);
    }
    int MessageBox(QWidget*, const std::string& text, const std::string& caption, unsigned flags) override {
        qWarning().noquote() << "MessageBox without a window:" << ToQString(caption) << "-"
                             << ToQString(text);
        return MessageBoxCancelResult(flags);
    }
    // Returning false means cancelled, so the caller's value is left untouched. The empty names
    // from the calls below mean the same.
    bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
    std::string BrowseForFolder(const std::string&, const std::string&) override { return {}; }
    std::string OpenFileName(const FileDialogRequest&) override { return {}; }
    std::string SaveFileName(const FileDialogRequest&) override { return {}; }
    bool ShellExecute(const std::string&, const std::string&) override { return false; }
    void ShowHelp(int) override {}
    void Beep() override {}
    std::int64_t TickCount() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Built on first use, so it can be called during start-up, whatever the order in which globals are
// initialised.
HeadlessUi& headless() {
    static HeadlessUi h;
    return h;
}

// Not owned: whoever sets the services must keep them alive until they are replaced and no thread
// is still using them. The store and load orders ensure that a thread seeing the pointer also sees
// the finished object.
std::atomic<UiServices*> g_services{nullptr};
std::atomic<bool> g_unattended{false};

// The services set, with every question answered by the headless form: sounds and ticks
// still come from the program's own services.
class UnattendedUi final : public UiServices {
  public:
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpContext) override {
        return headless().MessageDlg(text, type, buttons, helpContext);
    }
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override {
        return headless().MessageBox(owner, text, caption, flags);
    }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
        return headless().InputQuery(caption, prompt, value);
    }
    std::string BrowseForFolder(const std::string& title, const std::string& initial) override {
        return headless().BrowseForFolder(title, initial);
    }
    std::string OpenFileName(const FileDialogRequest& r) override { return headless().OpenFileName(r); }
    std::string SaveFileName(const FileDialogRequest& r) override { return headless().SaveFileName(r); }
    bool ShellExecute(const std::string& verb, const std::string& target) override {
        return headless().ShellExecute(verb, target);
    }
    void ShowHelp(int helpContext) override { headless().ShowHelp(helpContext); }
    void Beep() override { set().Beep(); }
    void PlaySound(const std::string& file) override { set().PlaySound(file); }
    std::int64_t TickCount() override { return set().TickCount(); }

  private:
    // Reads the pointer on each call, so services changed during unattended running take effect at
    // once. It must not go through Ui(), which would return the unattended object again and
    // recurse without end.
    static UiServices& set() {
        UiServices* s = g_services.load(std::memory_order_acquire);
        return s ? *s : headless();
    }
};

}  // namespace

void SetUnattended(bool unattended) { g_unattended.store(unattended, std::memory_order_release); }

bool Unattended() { return g_unattended.load(std::memory_order_acquire); }

// Asks for a folder until one exists or the user cancels, which returns an empty string. A missing
// folder may be created on request; after a No or a failed creation the browse dialog opens again.
std::string SelectDirectory(const std::string& title, const std::string& initial, int helpContext) {
    std::string start = initial;
    for (;;) {
        const std::string chosen = BrowseForFolder(title, start);
        if (chosen.empty()) return {};
        std::error_code ec;
        if (std::filesystem::is_directory(chosen, ec)) return chosen;
        // The next round starts at the rejected choice, so the user can correct it instead of
        // beginning again at the initial folder.
        start = chosen;
        if (MessageDlg("The specified directory does not exist. Create it?", mtConfirmation, {mbYes, mbNo},
                       helpContext) != mrYes)
            continue;
        // The error code form does not throw on failure. Success is judged by looking for the
        // directory again, since create_directories also returns false when the folder already
        // exists, for instance because another program has just made it.
        std::filesystem::create_directories(chosen, ec);
        if (std::filesystem::is_directory(chosen, ec)) return chosen;
        MessageDlg("Unable to create directory " + chosen, mtError, mbOK);
    }
}

// The switch is tested first, so it overrides even services the program has set. The choice is
// made anew on every call; a reference kept by the caller would miss a later change.
UiServices& Ui() {
    if (Unattended()) {
        static UnattendedUi unattended;
        return unattended;
    }
    UiServices* s = g_services.load(std::memory_order_acquire);
    return s ? *s : headless();
}

// Returns the previous services, so a caller can put them back afterwards. Null returns to the
// headless form. While unattended, a new object is still stored, but it serves sounds and ticks
// alone until the switch is off.
UiServices* SetUiServices(UiServices* services) {
    return g_services.exchange(services, std::memory_order_acq_rel);
}

}  // namespace plat
