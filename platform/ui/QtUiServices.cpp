/*
 * Answers the program's user interface requests with Qt dialogs and the desktop's own services.
 * Text crosses the border as UTF-8 std::string and is converted on the way in and out. The message
 * boxes map each button they create to a result code, run the box modally, and look up the clicked
 * button; closing the box without a button gives the same cancel answer that UiServices.cpp
 * computes. The file and folder dialogs return an empty string when the user cancels.
 */
#include "platform/ui/QtUiServices.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <map>

namespace plat {

namespace {

// The length is passed along, so a zero byte inside the text does not cut it short.
QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string ss(const QString& s) { return s.toUtf8().toStdString(); }

// Null for mtCustom, which has no caption of its own; MessageDlg then uses the application name.
const char* captionOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
    }
    return nullptr;
}

QMessageBox::Icon iconOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

const char* buttonText(TMsgDlgBtn b) {
    switch (b) {
    case mbYes: return "&Yes";
    case mbNo: return "&No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
    case mbAbort: return "&Abort";
    case mbRetry: return "&Retry";
    case mbIgnore: return "&Ignore";
    case mbAll: return "&All";
    case mbNoToAll: return "N&o to All";
    case mbYesToAll: return "Yes to &All";
    case mbHelp: return "&Help";
    }
    return "";
}

// Adds the default extension to a name that has none: "report" with "txt" becomes "report.txt",
// while "report.csv" stays as it is. An empty name means the dialog was cancelled and must stay
// empty, or the caller would take ".txt" for a choice.
QString withDefaultExt(QString name, const std::string& ext) {
    if (name.isEmpty() || ext.empty()) return name;
    if (QFileInfo(name).suffix().isEmpty()) name += '.' + qs(ext);
    return name;
}

}  // namespace

TModalResult QtUiServices::MessageDlg(const std::string& text, TMsgDlgType type,
                                      TMsgDlgButtons buttons, int helpContext) {
    QMessageBox box;
    const char* caption = captionOf(type);
    box.setWindowTitle(caption ? QString(caption) : QCoreApplication::applicationName());
    box.setIcon(iconOf(type));
    box.setText(qs(text));
    // An empty set would leave a box with no button of ours, so it gets OK.
    if (buttons.Empty()) buttons = mbOK;
    std::map<QAbstractButton*, TMsgDlgBtn> which;
    QAbstractButton* helpButton = nullptr;
    // Buttons are added in enum order, whatever order the caller named them in. The loop relies on
    // the values running without gaps from mbYes to mbHelp.
    for (int i = mbYes; i <= mbHelp; ++i) {
        const auto b = TMsgDlgBtn(i);
        if (!buttons.Contains(b)) continue;
        // The role does not decide the answer; the map from button to TMsgDlgBtn does.
        const auto role = b == mbHelp ? QMessageBox::HelpRole : QMessageBox::ActionRole;
        QPushButton* pb = box.addButton(QString(buttonText(b)), role);
        which[pb] = b;
        if (b == mbHelp) helpButton = pb;
    }
    // OK, else Yes, else Retry is the default button; Cancel, else No, else OK answers Escape.
    for (TMsgDlgBtn b : {mbOK, mbYes, mbRetry}) {
        auto it = std::find_if(which.begin(), which.end(), [&](auto& p) { return p.second == b; });
        if (it != which.end()) {
            box.setDefaultButton(static_cast<QPushButton*>(it->first));
            break;
        }
    }
    // The same order as in CancelResult, so Escape and closing the box without a button agree. For
    // Yes and No, both give mrNo.
    for (TMsgDlgBtn b : {mbCancel, mbNo, mbOK}) {
        auto it = std::find_if(which.begin(), which.end(), [&](auto& p) { return p.second == b; });
        if (it != which.end()) {
            box.setEscapeButton(it->first);
            break;
        }
    }
    for (;;) {
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked && clicked == helpButton) {
            // The help button shows the topic and leaves the question open.
            ShowHelp(helpContext);
            continue;
        }
        auto it = which.find(clicked);
        return it != which.end() ? ResultOfButton(it->second) : CancelResult(buttons);
    }
}

// The Windows-style message box: flags choose the icon, the buttons and the default button, and
// the return value is one of the ID codes.
int QtUiServices::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                             unsigned flags) {
    QMessageBox box(owner);
    box.setWindowTitle(qs(caption));
    box.setText(qs(text));
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    static const std::map<int, QMessageBox::StandardButton> standard = {
        {IDOK, QMessageBox::Ok},       {IDCANCEL, QMessageBox::Cancel},
        {IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry},
        {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
        {IDNO, QMessageBox::No}};
    const std::vector<int> results = MessageBoxResults(flags);
    std::map<QAbstractButton*, int> which;
    // The map is sorted by pointer, so the order of the buttons is kept separately for the default
    // button's index.
    std::vector<QAbstractButton*> order;
    for (int id : results) {
        // at() throws on an unknown id; the table holds every id that MessageBoxResults can
        // return.
        QAbstractButton* b = box.addButton(standard.at(id));
        which[b] = id;
        order.push_back(b);
    }
    // The default button is a zero-based index in the flags: MB_DEFBUTTON2, 0x100, gives 1, the
    // second button. An index past the last button falls back to the first.
    const size_t def = (flags & MB_DEFMASK) >> 8;
    box.setDefaultButton(static_cast<QPushButton*>(order[def < order.size() ? def : 0]));
    const int cancelId = MessageBoxCancelResult(flags);
    for (auto& [b, id] : which)
        if (id == cancelId) box.setEscapeButton(b);
    box.exec();
    auto it = which.find(box.clickedButton());
    return it != which.end() ? it->second : cancelId;
}

bool QtUiServices::InputQuery(const std::string& caption, const std::string& prompt,
                              std::string& value) {
    bool ok = false;
    const QString v =
        QInputDialog::getText(nullptr, qs(caption), qs(prompt), QLineEdit::Normal, qs(value), &ok);
    // On Cancel the caller's value stays as it was.
    if (ok) value = ss(v);
    return ok;
}

std::string QtUiServices::BrowseForFolder(const std::string& title, const std::string& initial) {
    return ss(QFileDialog::getExistingDirectory(nullptr, qs(title), qs(initial)));
}

std::string QtUiServices::OpenFileName(const FileDialogRequest& r) {
    QString start = qs(r.initialDir);
    // A file name is joined to the initial folder, so "/home/u" and "a.txt" start the dialog at
    // "/home/u/a.txt". Without a folder the name is passed alone, and without a name the dialog
    // starts in the folder.
    if (!r.fileName.empty()) start = start.isEmpty() ? qs(r.fileName) : start + '/' + qs(r.fileName);
    return ss(QFileDialog::getOpenFileName(nullptr, qs(r.title), start, qs(r.filter)));
}

std::string QtUiServices::SaveFileName(const FileDialogRequest& r) {
    QString start = qs(r.initialDir);
    if (!r.fileName.empty()) start = start.isEmpty() ? qs(r.fileName) : start + '/' + qs(r.fileName);
    return ss(withDefaultExt(QFileDialog::getSaveFileName(nullptr, qs(r.title), start, qs(r.filter)),
                             r.defaultExt));
}

bool QtUiServices::ShellExecute(const std::string& verb, const std::string& target) {
    const QString t = qs(target);
    QUrl url;
    // An absolute path must not be parsed as a URL, where a '#' or '%' in a file name would have a
    // special meaning. Other targets go through fromUserInput, which supplies a missing scheme.
    // Apart from "explore", the verb makes no difference.
    if (t.startsWith('/') || verb == "explore")
        url = QUrl::fromLocalFile(t);
    else
        url = QUrl::fromUserInput(t);
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

void QtUiServices::ShowHelp(int helpContext) {
    if (help_)
        help_(helpContext);
    else
        qInfo() << "help topic" << helpContext << "requested; no help window";
}

void QtUiServices::Beep() { QApplication::beep(); }

std::chrono::system_clock::time_point QtUiServices::Now() { return std::chrono::system_clock::now(); }

// Uses the steady clock, so setting the system time does not make ticks jump. The starting point
// is arbitrary, and just the difference between two calls means something.
std::int64_t QtUiServices::TickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace plat
