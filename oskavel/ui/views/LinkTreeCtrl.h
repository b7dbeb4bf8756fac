#pragma once
// The link tree of the tree view: a node tree control over CLinkNode objects with the
// shell icons of their file types and the overlay icons of their states (2 complete,
// 3 failed, 5 skipped or excluded); an item's text for copying is its object's address.
//
// Thread rules: window thread only.
#include "oskavel/ui/controls/DragTreeCtrl.h"

class CImageList;

class CLinkTreeCtrl : public CDragTreeCtrl {
    Q_OBJECT
  public:
    explicit CLinkTreeCtrl(QWidget* parent = nullptr);
    void AttachShellIcons() override;
    QString GetItemText(const QModelIndex& item) const override;
    // Adds the three state icons to list as overlays 2, 3 and 5, once per list.
    static void AddStateOverlays(CImageList& list);
};
