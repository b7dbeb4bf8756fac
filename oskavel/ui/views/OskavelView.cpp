/*
 * Turns input that reaches a pane into calls on the main frame, the document or the focused
 * control. A drag passes the same test at each stage, and a drop ends in OnUrlDropped with its
 * resolved text. A menu entry asks UpdateCommand when it is built and again when it is chosen, and
 * OnCommand runs only if the answer is still yes. Both are virtual, so a derived pane's rules
 * apply to menus built here. The document and frame pointers may be null and are tested before
 * use.
 */
#include "oskavel/ui/views/OskavelView.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "oskavel/ui/views/OskavelFrameServices.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <cstring>

COskavelView::COskavelView(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

// Without a frame the drop ends here with no effect.
void COskavelView::OnUrlDropped(const std::string& text) {
    if (frame_) frame_->OpenUrl(text, false);
}

// A busy document refuses drags; a view with no document does not. A null data pointer gives
// false, so dropEvent can go on to use the data once this has passed.
bool COskavelView::acceptsDrag(const QMimeData* data) const {
    if (doc_ && doc_->IsBusy()) return false;
    return data && (data->hasText() || data->hasUrls());
}

void COskavelView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDrag(event->mimeData())) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// Tests again on every move, because the document can become busy while the drag is over the pane.
void COskavelView::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptsDrag(event->mimeData())) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

std::string COskavelView::DroppedText(const QMimeData* data) {
    if (!data) return {};
    std::string path = DroppedTextOrFile(data);
    // When the result equals the trimmed text of the drop, it came from plain text and must not be
    // looked up as a shortcut file.
    const bool text = data->hasText() && path == data->text().trimmed().toStdString();
    // Plain text is taken as it is; a file may be a shortcut to its target.
    std::string target;
    if (!text && !path.empty() && ResolveShortcut(path, target)) path = target;
    return path;
}

void COskavelView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // The state may have changed since the last move, so the drop itself is tested too.
    if (!acceptsDrag(data)) {
        event->ignore();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string text = DroppedText(data);
    // The wait cursor is taken off before OnUrlDropped runs, and also before the early return for
    // empty text, so the override stack stays balanced.
    QApplication::restoreOverrideCursor();
    if (text.empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
    OnUrlDropped(text);
}

bool COskavelView::UpdateCommand(int id, CommandState& state) {
    if (id != kCmdCopy && id != kCmdCut && id != kCmdPaste) return false;
    QWidget* focus = QApplication::focusWidget();
    // Looks only at the focused control's state, not at whether it has a selection or the
    // clipboard has content.
    state.enabled = focus && focus->isEnabled() && focus->isVisible();
    return true;
}

bool COskavelView::OnCommand(int id) {
    // The names carry their parentheses because indexOfMethod looks up a full signature.
    const char* slot = id == kCmdCopy    ? "copy()"
                       : id == kCmdCut   ? "cut()"
                       : id == kCmdPaste ? "paste()"
                                         : nullptr;
    if (!slot) return false;
    QWidget* focus = QApplication::focusWidget();
    // Still true: the id belongs to this view even when there is no control to act on.
    if (!focus || !focus->isEnabled() || !focus->isVisible()) return true;
    // An editable combo box holds the focus itself, but its inner line edit has the text slots.
    if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->lineEdit()) focus = combo->lineEdit();
    // Edit controls copy, cut and paste their text; a list or tree copies the text of its
    // current item, as the platform's item views do on their copy key; other controls have
    // nothing to give or take.
    if (focus->metaObject()->indexOfMethod(slot) >= 0) {
        // invokeMethod wants the bare name, so the last two characters are cut: "copy()" becomes
        // "copy".
        QMetaObject::invokeMethod(focus, std::string(slot, std::strlen(slot) - 2).c_str());
    } else if (auto* view = qobject_cast<QAbstractItemView*>(focus); view && id == kCmdCopy) {
        const QVariant text = view->currentIndex().data(Qt::DisplayRole);
        if (view->currentIndex().isValid() && text.canConvert<QString>())
            if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text.toString());
    }
    return true;
}

// If UpdateCommand does not know the id, the state keeps its defaults and the entry is disabled.
// The entry becomes checkable only when it is checked at build time, so an unchecked one looks
// like a plain command.
void COskavelView::addCommand(QMenu* menu, int id, const QString& text) {
    QAction* action = menu->addAction(text);
    CommandState state;
    UpdateCommand(id, state);
    action->setEnabled(state.enabled);
    action->setCheckable(state.checked);
    action->setChecked(state.checked);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] {
        // The rule again: the state may have changed while the menu was open.
        CommandState now;
        if (UpdateCommand(id, now) && now.enabled) OnCommand(id);
    });
}

QMenu* COskavelView::CreateContextMenu() { return nullptr; }

// popup returns at once, so the menu cannot be deleted here; the delete-on-close attribute makes
// it free itself.
void COskavelView::ShowContextMenu(const QPoint& globalPos) {
    if (GetContextMenuId() == -1) return;
    QMenu* menu = CreateContextMenu();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

void COskavelView::contextMenuEvent(QContextMenuEvent* event) {
    // The keyboard's menu key has no useful mouse position, so the menu opens just inside the
    // pane's top left corner.
    const QPoint at =
        event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(5, 5)) : event->globalPos();
    ShowContextMenu(at);
}

bool COskavelView::UpdateLinkCommand(int id, const CLinkNode* selected, CommandState& state) const {
    switch (id) {
    case kCmdOpen:
    case kCmdOpenLocally: state.enabled = selected != nullptr; return true;
    case kCmdExclude:
        state.enabled = selected != nullptr;
        state.checked = selected && !selected->HasFlag(kLinkIncluded);
        return true;
    // The root has no parent, so it cannot be made root again.
    case kCmdSetAsRoot: state.enabled = selected && selected->GetParent(); return true;
    default: return false;
    }
}

// Exclude is missing here although UpdateLinkCommand answers for it: it returns false, and the
// calling view has to run it itself.
bool COskavelView::OnLinkCommand(int id, CLinkNode* selected) {
    switch (id) {
    case kCmdOpen:
        if (selected) selected->OpenInShell(false);
        return true;
    case kCmdOpenLocally:
        if (selected) selected->OpenInShell(true);
        return true;
    case kCmdSetAsRoot: {
        COskavelDoc* doc = GetDocument();
        if (!selected || !selected->GetParent() || !doc) return true;
        const std::string url = selected->GetUrl();  // the object goes with the old tree
        if (GetFrameServices()) GetFrameServices()->AddUrlToCombo(url);
        doc->SetRootUrl(url, false);
        return true;
    }
    default: return false;
    }
}
