/*
 * Turns clipboard and drop events into calls to the host's AddNewSite. Each source has its own
 * pending string, which the event side fills and a Take method empties before it starts a
 * zero-delay timer, so one address is handed on once. The timers use Listener as their context
 * object, so they lapse when this object is destroyed.
 */
#include "vantrel/ui/intake/AddressIntake.h"

#include "platform/core/Text.h"
#include "platform/ui/core/IdleEvent.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/store/Settings.h"

#include <QApplication>
#include <QTimer>
#include <QTreeView>

TAddressIntake::TAddressIntake(THost host) : host_(std::move(host)) {
    DragDrop.OnEnter = [this](TDropURLTarget*, QPoint p) { DragDropEnter(p); };
    DragDrop.OnDrop = [this](TDropURLTarget*, QPoint p) { DragDropDropURL(p); };
}

void TAddressIntake::RegisterDropTarget() {
    if (host_.Window) DragDrop.Register(host_.Window);
}

void TAddressIntake::RevokeDropTarget() { DragDrop.Revoke(); }

void TAddressIntake::SetListening(bool on) {
    // Bound before joining, because joining reports the current clipboard through this handler at
    // once.
    Listener.SetOnClipboardChange([this](TCBListener*) { ClipboardChanged(); });
    Listener.SetListening(on);
}

void TAddressIntake::ApplyClipboardSetting() { SetListening(Settings::Clipboard); }

void TAddressIntake::ClipboardChanged() {
    // Copied text that is no address leaves an earlier pending one in place.
    if (auto address = CopiedAddress(Listener.GetClipboardText())) pendingCopied_ = std::move(*address);
}

QModelIndex TAddressIntake::indexAt(QPoint windowPoint, bool onlyInside) const {
    QTreeView* tree = host_.Tree;
    if (!tree || !host_.Window) return {};
    const QPoint inTree = tree->mapFrom(host_.Window, windowPoint);
    // Edges included: a point on the right or bottom border line still counts.
    if (onlyInside &&
        (inTree.x() < 0 || inTree.y() < 0 || inTree.x() > tree->width() || inTree.y() > tree->height()))
        return {};
    // The tree looks rows up in viewport coordinates, which differ from its own by the frame and
    // any header.
    return tree->indexAt(tree->viewport()->mapFrom(tree, inTree));
}

void TAddressIntake::DragDropEnter(QPoint point) {
    const QModelIndex index = indexAt(point, true);
    // Opening the row under the drag makes its child rows reachable as drop places.
    if (index.isValid()) host_.Tree->expand(index);
}

void TAddressIntake::DragDropDropURL(QPoint point) {
    std::string url = DragDrop.URL;
    if (plat::SameTextAscii(std::string_view(url).substr(0, 7), "http://")) url.erase(0, 7);
    pendingDropped_ = url;
    dropIndex_ = indexAt(point, true);
}

bool TAddressIntake::TakeDroppedAddress() {
    if (pendingDropped_.empty()) return false;
    std::string address = std::move(pendingDropped_);
    pendingDropped_.clear();
    QPersistentModelIndex index = std::move(dropIndex_);
    dropIndex_ = QPersistentModelIndex();
    // The wizard is modal: run inside the idle handler it would hold up the idle event,
    // and with it every running download, until it closed. So it opens just after.
    QTimer::singleShot(0, &Listener, [this, address = std::move(address), index = std::move(index)] {
        // Checked again when the timer fires: if the row has gone by then, the wizard still opens,
        // with no node.
        TTreeNode* node = index.isValid() && host_.NodeOf ? host_.NodeOf(index) : nullptr;
        if (host_.AddNewSite) host_.AddNewSite(node, address);
    });
    return true;
}

void TAddressIntake::TakeCopiedAddress() {
    // While the window is inactive the address stays pending for a later idle pass.
    if (pendingCopied_.empty() || !host_.Window || !host_.Window->isActiveWindow()) return;
    std::string address = std::move(pendingCopied_);
    pendingCopied_.clear();
    // Asked just after the idle pass, for the reason the wizard is (above).
    QTimer::singleShot(0, &Listener, [this, address = std::move(address)] {
        host_.Window->raise();
        host_.Window->activateWindow();
        host_.Window->setFocus();
        plat::ProcessMessages();
        if (plat::MessageDlg(Question(address), plat::mtConfirmation, {plat::mbYes, plat::mbNo}) ==
                plat::mrYes &&
            host_.AddNewSite)
            host_.AddNewSite(nullptr, address);
    });
}
