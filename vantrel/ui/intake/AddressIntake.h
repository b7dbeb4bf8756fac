#pragma once
// The main window's intake of new-site addresses from the clipboard and from drops. The
// clipboard listener and the drop target only leave an address pending; the main window's
// idle handler takes it: a dropped address opens the add-site wizard (under the category
// it was dropped on), a copied one first asks, and only while the main window is the
// active window. A newer copy or drop replaces a pending one. The wizard and the question
// open right after the idle pass that took the address, never inside it, so the idle
// event goes on (and with it the running downloads) while they are open.
//
// Window thread only.
#include "vantrel/ui/intake/CBListener.h"
#include "vantrel/ui/intake/DropURLTarget.h"

#include <QPersistentModelIndex>
#include <functional>
#include <string>

class QTreeView;
class TTreeNode;

class TAddressIntake {
  public:
    struct THost {
        QWidget* Window = nullptr;  // the drop target and the window that must be active
        QTreeView* Tree = nullptr;
        std::function<TTreeNode*(const QModelIndex&)> NodeOf;
        // TMainForm::AddNewSite (node, address, not advanced).
        std::function<void(TTreeNode* node, const std::string& address)> AddNewSite;
    };

    explicit TAddressIntake(THost host);

    TCBListener Listener;
    TDropURLTarget DragDrop;

    // Drops on the window come here from now on, until revoked.
    void RegisterDropTarget();
    void RevokeDropTarget();
    // Binds the listener and joins or leaves the clipboard chain; joining reports what
    // the clipboard holds at once.
    void SetListening(bool on);
    void ApplyClipboardSetting();  // by "Clipboard"

    // TMainForm::ClipboardChanged: the clipboard test.
    void ClipboardChanged();
    // The drop component's events; points in the window's client coordinates.
    void DragDropEnter(QPoint point);
    void DragDropDropURL(QPoint point);

    // Idle handler step: a pending dropped address opens the wizard; true when one was
    // taken (the idle pass ends there).
    bool TakeDroppedAddress();
    // Idle handler step: a pending copied address is offered while the window is active.
    void TakeCopiedAddress();

    const std::string& PendingClipboardAddress() const { return pendingCopied_; }
    const std::string& PendingDroppedAddress() const { return pendingDropped_; }

    static std::string Question(const std::string& address) {
        return "Would you like to add the site '" + address + "' to Vantrels site list?";
    }

  private:
    // The tree row under a point of the window; invalid outside the tree.
    QModelIndex indexAt(QPoint windowPoint, bool onlyInside) const;

    THost host_;
    std::string pendingCopied_;
    std::string pendingDropped_;
    // Kept as a persistent index: a node deleted before the idle pass is no drop node.
    QPersistentModelIndex dropIndex_;
};
