#pragma once
// The UI services seam. Every modal question, picker, shell hand-off, help request, sound
// and tick count read of the programs goes through plat::Ui(), so tests script the answers
// and no test ever blocks on a real modal box. The wall clock is plat::WallClock()
// (platform/core/DateTime.h), which scripted services set as well.
//
// Thread rules: dialogs, shell and help calls belong to the window thread; TickCount() may
// be called from any thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class QWidget;

namespace plat {

// Message dialog kinds and buttons, with the class library's names and result values.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp
};

class TMsgDlgButtons {
  public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(TMsgDlgBtn b) : bits_(1u << b) {}
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> list) {
        for (TMsgDlgBtn b : list) bits_ |= 1u << b;
    }
    constexpr bool Contains(TMsgDlgBtn b) const { return (bits_ >> b) & 1u; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr unsigned Bits() const { return bits_; }
    constexpr TMsgDlgButtons operator|(TMsgDlgButtons o) const { return FromBits(bits_ | o.bits_); }
    constexpr bool operator==(const TMsgDlgButtons&) const = default;
    static constexpr TMsgDlgButtons FromBits(unsigned bits) {
        TMsgDlgButtons s;
        s.bits_ = bits;
        return s;
    }

  private:
    unsigned bits_ = 0;
};

inline constexpr TMsgDlgButtons mbYesNoCancel{mbYes, mbNo, mbCancel};
inline constexpr TMsgDlgButtons mbYesAllNoAllCancel{mbYes, mbYesToAll, mbNo, mbNoToAll, mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{mbOK, mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{mbAbort, mbRetry, mbIgnore};
inline constexpr TMsgDlgButtons mbAbortIgnore{mbAbort, mbIgnore};

using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
                              mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// The result a button gives (mbHelp gives mrNone: it never closes the dialog).
TModalResult ResultOfButton(TMsgDlgBtn b);
// The answer of a dialog closed without a button (Escape, close box): the cancel
// button's result (Cancel, else No, else OK), else mrCancel.
TModalResult CancelResult(TMsgDlgButtons buttons);

// Plain message box flags and results, with the system's values.
inline constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF;
inline constexpr unsigned MB_ICONERROR = 0x10, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
                          MB_ICONWARNING = 0x30, MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40,
                          MB_ICONASTERISK = 0x40, MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
                          MB_DEFMASK = 0xF00;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// The results a plain message box of these flags can give, in button order.
std::vector<int> MessageBoxResults(unsigned flags);
// Its answer when closed without a button: IDCANCEL where there is a Cancel button,
// IDNO for Yes/No, IDABORT for Abort/Retry/Ignore, IDOK for OK.
int MessageBoxCancelResult(unsigned flags);

// A file open/save picker. filter uses Qt's syntax ("Pages (*.html *.htm);;All files (*)").
struct FileDialogRequest {
    std::string title;
    std::string initialDir;
    std::string fileName;  // proposed name
    std::string filter;
    std::string defaultExt;  // without the dot; added when the chosen name has none
};

class UiServices {
  public:
    virtual ~UiServices() = default;

    // The class library's message dialog; helpContext 0 when none.
    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                    int helpContext) = 0;
    // The system's plain message box (MB_* flags, ID* result); owner may be null.
    virtual int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                           unsigned flags) = 0;
    // A one-line text question; true and value changed on OK.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // The chosen folder, or empty when cancelled. The user may type the name of a folder
    // that does not exist yet; SelectDirectory below asks before it is created.
    virtual std::string BrowseForFolder(const std::string& title, const std::string& initial) = 0;
    // The chosen file, or empty when cancelled.
    virtual std::string OpenFileName(const FileDialogRequest& request) = 0;
    virtual std::string SaveFileName(const FileDialogRequest& request) = 0;
    // Verb "open" (or empty: the default verb) or "explore"; target is a local path or
    // an address (http:, file:, mailto:). False when nothing could be started.
    virtual bool ShellExecute(const std::string& verb, const std::string& target) = 0;
    // Opens the help topic of a context number (0: the contents).
    virtual void ShowHelp(int helpContext) = 0;
    virtual void Beep() = 0;
    // Starts playing a sound file and returns at once; where sounds cannot be played, the
    // beep.
    virtual void PlaySound(const std::string& file) {
        (void)file;
        Beep();
    }
    // A monotonic millisecond count for elapsed times.
    virtual std::int64_t TickCount() = 0;
};

// The services in use. Until some are set, a headless form answers every question with
// its cancel answer and logs the text, so an engine without a window never blocks.
UiServices& Ui();
// Sets the services (not owned; null restores the headless form); returns the previous.
// A program's main() sets the desktop's; tests set scripted ones.
UiServices* SetUiServices(UiServices* services);

// A run nobody watches: the program was started where none of its windows reaches a
// screen (a command-line crawl on a server). A question there would wait for an answer
// nobody can give, so while this is set Ui() answers every question, picker and hand-off
// as the headless form does (its cancel answer, the text logged) and the programs keep
// the window state they stored before. Set once by a program's start-up; read anywhere.
void SetUnattended(bool unattended);
bool Unattended();

// Shorthands for the calls the programs make everywhere.
inline TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                               int helpContext = 0) {
    return Ui().MessageDlg(text, type, buttons, helpContext);
}
inline int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, unsigned flags) {
    return Ui().MessageBox(owner, text, caption, flags);
}
inline bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    return Ui().InputQuery(caption, prompt, value);
}
inline std::string BrowseForFolder(const std::string& title, const std::string& initial) {
    return Ui().BrowseForFolder(title, initial);
}
// A folder picker that may make a new folder: a chosen folder that does not exist is
// created once the user agrees to "The specified directory does not exist. Create it?"
// (a confirmation with helpContext); answering No, or a folder that cannot be made,
// shows the picker again. The folder (existing by then), or "" when cancelled.
std::string SelectDirectory(const std::string& title, const std::string& initial, int helpContext);

inline bool ShellExecute(const std::string& verb, const std::string& target) {
    return Ui().ShellExecute(verb, target);
}
inline void ShowHelp(int helpContext) { Ui().ShowHelp(helpContext); }
inline void Beep() { Ui().Beep(); }
inline void PlaySound(const std::string& file) { Ui().PlaySound(file); }
inline std::int64_t TickCount() { return Ui().TickCount(); }

// Texts for logs and recorded calls: "mtWarning", "mbYes,mbNo", "mrOk".
const char* MsgDlgTypeName(TMsgDlgType type);
std::string MsgDlgButtonsText(TMsgDlgButtons buttons);
const char* ModalResultName(TModalResult r);

}  // namespace plat
