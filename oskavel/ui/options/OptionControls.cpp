/*
 * Provides a check list of content types, a drop list of addresses and two small dialogs. Both
 * lists follow the same round: the entry fields are filled first, Init turns them into rows, the
 * user edits the rows, and Collect writes the rows back, so edits stay out of the fields until
 * Collect runs. The dialogs share one OK and Cancel row and leave their result in a member for the
 * caller.
 */
#include "oskavel/ui/options/OptionControls.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/KnownFileTypes.h"
#include "oskavel/engine/base/ProductInfo.h"
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "platform/core/Text.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Cuts at each ';' and lower-cases the pieces, so that Init can compare them exactly:
// "Text/HTML;;image/gif" gives "text/html" and "image/gif". An empty list gives no entries.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(plat::LowerCase(plat::TrimBlanks(list.substr(start, end - start))));
        // After the last piece start becomes size + 1, which ends the loop; up to then start is at
        // most size, as substr requires.
        start = end + 1;
    }
    return out;
}

void Append(std::string& list, const std::string& text) {
    if (!list.empty()) list += ';';
    list += text;
}

// "text/html" gives "text" with hasSlash true; a type without a slash comes back whole with
// hasSlash false, so callers must look at the flag before treating the result as a major type.
std::string MajorOf(const std::string& type, bool& hasSlash) {
    std::size_t slash = type.find('/');
    hasSlash = slash != std::string::npos;
    return hasSlash ? type.substr(0, slash) : type;
}

}  // namespace

// The dialog owns the box. Its layout must be set before this call for the box to land at the
// bottom of it; without a layout the caller has to place the returned box.
QDialogButtonBox* AddOkCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    box->button(QDialogButtonBox::Ok)->setObjectName("IDOK");
    box->button(QDialogButtonBox::Cancel)->setObjectName("IDCANCEL");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (dialog->layout()) dialog->layout()->addWidget(box);
    return box;
}

// ---- CFileTypeCheckList

CFileTypeCheckList::CFileTypeCheckList(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemChanged, this, [this] { emit checksChanged(); });
}

void CFileTypeCheckList::Init() {
    clear();
    const std::vector<std::string> checked = SplitList(m_checked);
    // Creating and ticking the rows would otherwise emit checksChanged for each of them, as if the
    // user had made the changes.
    QSignalBlocker block(this);
    for (const std::string& type : GetKnownFileTypes()) {
        auto* item = new QListWidgetItem(Q(type), this);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Whole entries: a substring test would tick "text/htm" for "text/html".
        const std::string lower = plat::LowerCase(type);
        bool on = std::find(checked.begin(), checked.end(), lower) != checked.end();
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void CFileTypeCheckList::Collect() {
    // Both lists start empty: refilling an unchecked list that still held the last run's
    // types would list them twice.
    m_checked.clear();
    m_unchecked.clear();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        Append(it->checkState() == Qt::Checked ? m_checked : m_unchecked, S(it->text()));
    }
    m_checked = plat::LowerCase(m_checked);
    SaveKnownFileTypes();
}

// True means only that a row is selected. For a type without a slash major keeps what the caller
// put in, so callers pass an empty string and test it afterwards.
bool CFileTypeCheckList::GetSelectedMajorType(std::string& major) const {
    QListWidgetItem* it = currentItem();
    if (!it || !it->isSelected()) return false;
    bool hasSlash = false;
    std::string m = MajorOf(S(it->text()), hasSlash);
    if (hasSlash) major = m;
    return true;
}

bool CFileTypeCheckList::AnyChecked() const {
    for (int i = 0; i < count(); ++i)
        if (item(i)->checkState() == Qt::Checked) return true;
    return false;
}

void CFileTypeCheckList::BuildContextMenu(QMenu& menu) {
    menu.setObjectName("TypeList");
    std::string major;
    // The result can be ignored: with no selection or no slash major stays empty, and that alone
    // disables the two type commands below. With "text/html" selected the first of them reads
    // "Check 'text'".
    GetSelectedMajorType(major);
    auto add = [&](const QString& title, int id, bool enabled) {
        QAction* a = menu.addAction(title);
        a->setObjectName(QString::number(id));
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    };
    add("Check &All", CheckAll, true);
    add("&Uncheck All", UncheckAll, true);
    const bool typed = !major.empty();
    add(typed ? QString("Check '%1'").arg(Q(major)) : QString("Check &Type"), CheckType, typed);
    add(typed ? QString("Uncheck '%1'").arg(Q(major)) : QString("Uncheck &Type"), UncheckType, typed);
}

void CFileTypeCheckList::RunCommand(int command) {
    std::string major;
    // The menu action carries only the command number, so the major type is worked out again from
    // the row selected now.
    if (command == CheckType || command == UncheckType) {
        if (!GetSelectedMajorType(major) || major.empty()) return;
    }
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* it = item(i);
        bool hasSlash = false;
        std::string m = MajorOf(S(it->text()), hasSlash);
        // Signals are not blocked here, so checksChanged is emitted once for each row whose state
        // really changes, while later rows may still be waiting for theirs.
        switch (command) {
        case CheckAll: it->setCheckState(Qt::Checked); break;
        case UncheckAll: it->setCheckState(Qt::Unchecked); break;
        case CheckType:
        case UncheckType:
            // The slash test keeps a bare entry "text" out when the command is for the types
            // "text/...".
            if (hasSlash && plat::SameTextAscii(m, major))
                it->setCheckState(command == CheckType ? Qt::Checked : Qt::Unchecked);
            break;
        default: break;
        }
    }
}

void CFileTypeCheckList::contextMenuEvent(QContextMenuEvent* event) {
    // The row under the pointer becomes the current one first, so the type commands refer to it; a
    // click on empty space keeps the earlier selection.
    if (QListWidgetItem* it = itemAt(event->pos())) setCurrentItem(it);
    QMenu menu(this);
    BuildContextMenu(menu);
    menu.exec(event->globalPos());
}

// ---- CUrlDropList

CUrlDropList::CUrlDropList(QWidget* parent) : QListWidget(parent) {
    // The entries stay in the order they were given and dropped.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

// Rows already present are kept, and a second call adds just the entries that are missing. These
// entries skip the address check that AddUrl makes.
void CUrlDropList::Init() {
    for (const std::string& e : m_entries) AddIfNew(e);
}

void CUrlDropList::Collect() {
    m_entries.clear();
    for (int i = 0; i < count(); ++i) m_entries.push_back(S(item(i)->text()));
}

// A shortcut is replaced by its target before the checks, so it is the target that must parse as
// an address and pass AcceptDropped, when that is set. The parsed server and object are not used;
// ParseUrl serves as the test. Refused text is dropped silently.
void CUrlDropList::AddUrl(const std::string& text) {
    std::string url = text;
    std::string target;
    if (ResolveShortcut(url, target)) url = target;
    std::string server, object;
    if (ParseUrl(url, server, object) && (!AcceptDropped || AcceptDropped(url))) AddIfNew(url);
}

// The one place that adds rows, and so the one that keeps them unique. An empty or repeated text
// changes nothing and emits no signal.
bool CUrlDropList::AddIfNew(const std::string& text) {
    if (text.empty()) return false;
    for (int i = 0; i < count(); ++i)
        if (plat::SameTextAscii(S(item(i)->text()), text)) return false;
    addItem(Q(text));
    emit entriesChanged();
    return true;
}

void CUrlDropList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
        // Link is set explicitly in place of the action the source proposes, since the list takes
        // just the address and leaves the source alone.
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The item view's own handler judges a drag by the types its model knows and could refuse what
// dragEnterEvent accepted, so both handlers make the same test.
void CUrlDropList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CUrlDropList::dropEvent(QDropEvent* event) {
    // Override cursors stack up, so each one set needs its restore; a return added between the two
    // calls would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QMimeData* data = event->mimeData();
    // Plain text first, else the first file (AddUrl resolves a shortcut).
    const std::string text = DroppedTextOrFile(data);
    if (!text.empty()) AddUrl(text);
    QApplication::restoreOverrideCursor();
    // The drag source is told nothing was done, so it never deletes what it dragged.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

// ---- CUserAgentDlg

CUserAgentDlg::CUserAgentDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("217");
    setWindowTitle("Select Browser User-Agent");
    auto* layout = new QVBoxLayout(this);
    m_list = idNamed(new QListWidget(this), 1145);
    layout->addWidget(m_list);
    AddOkCancel(this);
    // Names and agents are paired by position: row i shows m_names[i] and carries m_agents[i], so
    // an entry is added to or moved in both lists together.
    m_names = {"(none)", "Oskavel", "Microsoft Internet Explorer", "Netscape 4.5", "Opera v3.5"};
    m_agents = {"", OskavelAgent(), GetIeUserAgent(), "Mozilla/4.5 [en] (Win95; I)",
                "Mozilla/4.0 (compatible; Opera/3.0; Windows NT 4.0) 3.50"};
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        auto* item = new QListWidgetItem(Q(m_names[i]), m_list);
        item->setData(Qt::UserRole, Q(m_agents[i]));
    }
    // Every entry chooses its own agent, "(none)" the empty one.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The agent follows the highlighted row at once, before OK, so the caller has to check the
        // dialog's result before using it.
        if (item) m_agent = S(item->data(Qt::UserRole).toString());
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        m_agent = S(item->data(Qt::UserRole).toString());
        accept();
    });
}

std::string CUserAgentDlg::OskavelAgent() { return OskavelUserAgent(); }

// ---- CPasswordDlg

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("159");
    setWindowTitle("Set Password");
    auto* layout = new QVBoxLayout(this);
    m_edit = idNamed(new QLineEdit(this), 1026);
    m_edit->setEchoMode(QLineEdit::Password);
    // Longer input, pasted text included, is cut to 64 characters by the edit field.
    m_edit->setMaxLength(64);
    layout->addWidget(m_edit);
    AddOkCancel(this);
}

// The OK button reaches this override because accept is virtual, though AddOkCancel connects
// QDialog::accept. The password is copied here alone, so Cancel leaves m_password as it was.
void CPasswordDlg::accept() {
    m_password = S(m_edit->text());
    QDialog::accept();
}
