#include "oskavel/ui/views/LinkTreeCtrl.h"

#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/ui/controls/ImageList.h"

#include <QPainter>

namespace {

// The state icons: a small mark in the lower left corner, so the file icon stays visible.
QPixmap stateIcon(QSize size, const QColor& colour, bool cross) {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = size.width() / 2;
    const QRect mark(0, size.height() - w, w, w);
    painter.setPen(QPen(colour, 2));
    if (cross) {
        painter.drawLine(mark.topLeft(), mark.bottomRight());
        painter.drawLine(mark.topRight(), mark.bottomLeft());
    } else {
        painter.setBrush(colour);
        painter.drawEllipse(mark.adjusted(1, 1, -1, -1));
    }
    return pixmap;
}

}  // namespace

CLinkTreeCtrl::CLinkTreeCtrl(QWidget* parent) : CDragTreeCtrl(parent) { setObjectName("LinkTree"); }

void CLinkTreeCtrl::AddStateOverlays(CImageList& list) {
    // The list is shared and lives for the whole run: the overlays are added to it once.
    if (list.GetOverlayImage(2) >= 0) return;
    const QSize size = list.GetImageSize();
    list.SetOverlayImage(list.Add(stateIcon(size, QColor(0, 150, 0), false)), 2);     // 206: complete
    list.SetOverlayImage(list.Add(stateIcon(size, QColor(200, 0, 0), true)), 3);      // 208: failed
    list.SetOverlayImage(list.Add(stateIcon(size, QColor(128, 128, 128), true)), 5);  // 207: skipped
}

void CLinkTreeCtrl::AttachShellIcons() {
    CDragTreeCtrl::AttachShellIcons();
    AddStateOverlays(GetIconCache().GetImageList(true));
}

QString CLinkTreeCtrl::GetItemText(const QModelIndex& item) const {
    if (auto* link = dynamic_cast<CLinkNode*>(GetNode(item))) return QString::fromStdString(link->GetUrl());
    return CDragTreeCtrl::GetItemText(item);
}
