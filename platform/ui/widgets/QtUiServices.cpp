#include "platform/ui/widgets/QtUiServices.h"

#include "platform/core/Text.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#if PLAT_HAVE_MULTIMEDIA
#include <QSoundEffect>
#endif
#include <chrono>
#include <map>
#include <type_traits>

namespace plat {

namespace {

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

QString withDefaultExt(QString name, const std::string& ext) {
    if (name.isEmpty() || ext.empty()) return name;
    if (QFileInfo(name).suffix().isEmpty()) name += '.' + ToQString(ext);
    return name;
}

bool offWindowThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

// Widgets exist only on the window thread; a worker asking a question waits there for
// the answer (its caller must not block the window thread on that worker meanwhile).
template <class F>
auto onWindowThread(F&& f) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), f, Qt::BlockingQueuedConnection);
    } else {
        R r{};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { r = f(); }, Qt::BlockingQueuedConnection);
        return r;
    }
}

}  // namespace

bool ShellTargetUrl(const std::string& verb, const std::string& target, QUrl& url, std::string& why) {
    const QString t = ToQString(target).trimmed();
    url = QUrl();
    if (t.isEmpty()) {
        why = "nothing to open";
        return false;
    }
    QString local;
    const QUrl parsed(t, QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (t.startsWith('/') || QFileInfo::exists(t)) {
        local = QFileInfo(t).absoluteFilePath();
    } else if (scheme == "file") {
        local = parsed.toLocalFile();
    } else if (scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "mailto") {
        if (verb == "explore") {
            why = "only a local folder can be explored";
            return false;
        }
        url = parsed;
        return true;
    } else if (scheme.isEmpty() && t.startsWith("www.", Qt::CaseInsensitive)) {
        url = QUrl("http://" + t, QUrl::TolerantMode);
        return url.isValid();
    } else if (scheme.isEmpty()) {
        local = QDir::current().absoluteFilePath(t);
    } else {
        why = "addresses of this kind are not opened: " + FromQString(scheme);
        return false;
    }
    QFileInfo fi(local);
    if (verb == "explore" && fi.isFile()) fi = QFileInfo(fi.absolutePath());
    // Opening a program or a desktop launcher would run it; downloaded files must not run.
    if (fi.isFile() && (fi.isExecutable() || fi.suffix().compare("desktop", Qt::CaseInsensitive) == 0)) {
        why = "a program is never started from here: " + FromQString(fi.absoluteFilePath());
        return false;
    }
    url = QUrl::fromLocalFile(fi.absoluteFilePath());
    return true;
}

TModalResult QtUiServices::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                      int helpContext) {
    if (offWindowThread())
        return onWindowThread([&] { return MessageDlg(text, type, buttons, helpContext); });
    QMessageBox box;
    // Texts carry addresses and page titles; they are never read as markup.
    box.setTextFormat(Qt::PlainText);
    const char* caption = captionOf(type);
    box.setWindowTitle(caption ? QString(caption) : QCoreApplication::applicationName());
    box.setIcon(iconOf(type));
    box.setText(ToQString(text));
    if (buttons.Empty()) buttons = mbOK;
    std::map<QAbstractButton*, TMsgDlgBtn> which;
    QAbstractButton* helpButton = nullptr;
    for (int i = mbYes; i <= mbHelp; ++i) {
        const auto b = TMsgDlgBtn(i);
        if (!buttons.Contains(b)) continue;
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

int QtUiServices::MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                             unsigned flags) {
    if (offWindowThread()) return onWindowThread([&] { return MessageBox(owner, text, caption, flags); });
    QMessageBox box(owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    static const std::map<int, QMessageBox::StandardButton> standard = {
        {IDOK, QMessageBox::Ok},       {IDCANCEL, QMessageBox::Cancel}, {IDABORT, QMessageBox::Abort},
        {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}, {IDYES, QMessageBox::Yes},
        {IDNO, QMessageBox::No}};
    const std::vector<int> results = MessageBoxResults(flags);
    std::map<QAbstractButton*, int> which;
    std::vector<QAbstractButton*> order;
    for (int id : results) {
        QAbstractButton* b = box.addButton(standard.at(id));
        which[b] = id;
        order.push_back(b);
    }
    const size_t def = (flags & MB_DEFMASK) >> 8;
    box.setDefaultButton(static_cast<QPushButton*>(order[def < order.size() ? def : 0]));
    const int cancelId = MessageBoxCancelResult(flags);
    for (auto& [b, id] : which)
        if (id == cancelId) box.setEscapeButton(b);
    box.exec();
    auto it = which.find(box.clickedButton());
    return it != which.end() ? it->second : cancelId;
}

bool QtUiServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    if (offWindowThread()) return onWindowThread([&] { return InputQuery(caption, prompt, value); });
    bool ok = false;
    const QString v = QInputDialog::getText(nullptr, ToQString(caption), ToQString(prompt), QLineEdit::Normal,
                                            ToQString(value), &ok);
    if (ok) value = FromQString(v);
    return ok;
}

namespace {

// Icons and type names told from the entry's kind alone. The stock provider guesses a
// file's type from its first bytes, and some files never answer a read (a FIFO, a kernel
// log under /proc): the window thread would wait on them for good.
class TNameOnlyIconProvider : public QAbstractFileIconProvider {
  public:
    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        return QAbstractFileIconProvider::icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QStringLiteral("Drive");
        if (info.isSymLink()) return QStringLiteral("Shortcut");
        if (info.isDir()) return QStringLiteral("Folder");
        return info.suffix().isEmpty() ? QStringLiteral("File") : info.suffix().toUpper() + " File";
    }
};

// An empty folder of this process's own. A dialog lists the folder it is made in before it
// can be given its icons, so it is made here and moved to its real folder afterwards.
QString emptyFolder() {
    static QTemporaryDir dir;
    return dir.isValid() ? dir.path() : QDir::rootPath();
}

// Where the last picker was left; the next one with nowhere to start opens there.
QString& lastFolder() {
    static QString folder;
    return folder;
}

// Every picker of the programs: our own widgets with the name-only icons, so listing a
// folder never opens any of its entries.
class TListingDialog : public QFileDialog {
  public:
    TListingDialog(const QString& caption, const QString& filter)
        : QFileDialog(nullptr, caption, emptyFolder(), filter) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        static TNameOnlyIconProvider icons;  // outlives every dialog and its model
        setIconProvider(&icons);
    }

    // Opens in start's folder with its name proposed (start itself when it is a folder);
    // a start with no folder that exists opens where the last picker was left.
    void StartAt(const QString& start) {
        const QFileInfo info(start);
        QString folder;
        QString name;
        if (!start.isEmpty() && info.isDir()) {
            folder = info.absoluteFilePath();
        } else {
            name = info.fileName();
            if (start.contains('/') && QFileInfo(info.absolutePath()).isDir()) folder = info.absolutePath();
        }
        if (folder.isEmpty()) folder = lastFolder().isEmpty() ? QDir::currentPath() : lastFolder();
        setDirectory(folder);
        if (!name.isEmpty()) selectFile(name);
    }

    // The chosen path, or empty when cancelled.
    QString Run() {
        const bool ok = exec() == QDialog::Accepted;
        const QString at = directory().absolutePath();
        if (at != QDir(emptyFolder()).absolutePath()) lastFolder() = at;
        return ok && !selectedFiles().isEmpty() ? selectedFiles().front() : QString();
    }
};

// The folder dialog that also takes the name of a folder still to be made: the caller
// asks before it creates it.
class TFolderDialog : public TListingDialog {
  public:
    explicit TFolderDialog(const QString& caption) : TListingDialog(caption, {}) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
    }

  protected:
    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && !QFileInfo(chosen.front()).exists()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

QString pickerStart(const FileDialogRequest& r) {
    QString start = ToQString(r.initialDir);
    if (!r.fileName.empty())
        start = start.isEmpty() ? ToQString(r.fileName) : start + '/' + ToQString(r.fileName);
    return start;
}

}  // namespace

std::string QtUiServices::BrowseForFolder(const std::string& title, const std::string& initial) {
    if (offWindowThread()) return onWindowThread([&] { return BrowseForFolder(title, initial); });
    // A folder that does not exist yet starts the dialog in the nearest one that does.
    QString start = ToQString(initial);
    while (!start.isEmpty() && !QFileInfo(start).isDir()) {
        const QString up = QFileInfo(start).absolutePath();
        start = up == start ? QString() : up;
    }
    TFolderDialog dialog(ToQString(title));
    dialog.StartAt(start);
    const QString chosen = dialog.Run();
    return chosen.isEmpty() ? std::string() : FromQString(QDir::cleanPath(chosen));
}

std::string QtUiServices::OpenFileName(const FileDialogRequest& r) {
    if (offWindowThread()) return onWindowThread([&] { return OpenFileName(r); });
    TListingDialog dialog(ToQString(r.title), ToQString(r.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.StartAt(pickerStart(r));
    return FromQString(dialog.Run());
}

std::string QtUiServices::SaveFileName(const FileDialogRequest& r) {
    if (offWindowThread()) return onWindowThread([&] { return SaveFileName(r); });
    TListingDialog dialog(ToQString(r.title), ToQString(r.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.StartAt(pickerStart(r));
    return FromQString(withDefaultExt(dialog.Run(), r.defaultExt));
}

bool QtUiServices::ShellExecute(const std::string& verb, const std::string& target) {
    if (offWindowThread()) return onWindowThread([&] { return ShellExecute(verb, target); });
    QUrl url;
    std::string why;
    if (!ShellTargetUrl(verb, target, url, why)) {
        qWarning().noquote() << "Not opened:" << ToQString(why);
        return false;
    }
    return QDesktopServices::openUrl(url);
}

void QtUiServices::ShowHelp(int helpContext) {
    if (offWindowThread()) return onWindowThread([&] { ShowHelp(helpContext); });
    if (help_)
        help_(helpContext);
    else
        qInfo() << "help topic" << helpContext << "requested; no help window";
}

void QtUiServices::Beep() { QApplication::beep(); }

QtUiServices::QtUiServices() = default;
QtUiServices::~QtUiServices() = default;

void QtUiServices::PlaySound(const std::string& file) {
    if (offWindowThread()) return onWindowThread([&] { PlaySound(file); });
    const QString path = QString::fromStdString(file);
    if (file.empty() || !QFileInfo(path).isFile()) return Beep();
#if PLAT_HAVE_MULTIMEDIA
    auto effect = std::make_unique<QSoundEffect>();
    effect->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // A file that turns out not to be a sound still tells the user the crawl ended.
    QObject::connect(effect.get(), &QSoundEffect::statusChanged, effect.get(), [e = effect.get()] {
        if (e->status() == QSoundEffect::Error) QApplication::beep();
    });
    effect->play();
    sound_ = std::move(effect);
#else
    Beep();
#endif
}

std::int64_t QtUiServices::TickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace plat
