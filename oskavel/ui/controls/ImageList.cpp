/*
 * Stores pixmaps by index and combines them with overlays into icons, which are cached per
 * combination of image, selected image and overlay. SetOverlayImage empties that cache, since
 * finished icons contain the old overlay.
 */
#include "oskavel/ui/controls/ImageList.h"

#include <QPainter>

CImageList::CImageList(QSize imageSize) : size_(imageSize) {}

int CImageList::Add(const QPixmap& image) {
    QPixmap pixmap;
    if (image.isNull()) {
        // A null image still takes up an index, so the numbering of later images does not shift.
        pixmap = QPixmap(size_);
        pixmap.fill(Qt::transparent);
    } else if (image.size() != size_) {
        // The proportions are kept: a 32x16 image in a 16x16 list becomes 16x8.
        pixmap = image.scaled(size_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        pixmap = image;
    }
    images_.push_back(pixmap);
    return GetImageCount() - 1;
}

QPixmap CImageList::GetImage(int index) const {
    if (index < 0 || index >= GetImageCount()) return {};
    return images_[static_cast<size_t>(index)];
}

bool CImageList::SetOverlayImage(int image, int overlay) {
    if (overlay < 1 || overlay > kMaxOverlays || image < 0 || image >= GetImageCount()) return false;
    overlays_[overlay - 1] = image;
    icons_.clear();
    return true;
}

int CImageList::GetOverlayImage(int overlay) const {
    if (overlay < 1 || overlay > kMaxOverlays) return -1;
    return overlays_[overlay - 1];
}

QPixmap CImageList::compose(int image, int overlayImage) const {
    QPixmap base = GetImage(image);
    const QPixmap over = GetImage(overlayImage);
    if (base.isNull() || over.isNull()) return base;
    // Painting detaches this copy, so the stored image keeps its pixels.
    QPainter painter(&base);
    painter.drawPixmap(0, 0, over);
    return base;
}

QIcon CImageList::MakeIcon(int image, int selectedImage, int overlay) const {
    if (image < 0 || image >= GetImageCount()) return {};
    if (selectedImage < 0 || selectedImage >= GetImageCount()) selectedImage = image;
    const int overlayImage = GetOverlayImage(overlay);
    // Image from bit 40, selected image from bit 8, overlay in the low byte: 2, 3 and 1 give (2 <<
    // 40) | 0x301. A negative overlay shares the key of 0, as neither has an overlay image.
    const quint64 key = (quint64(quint32(image)) << 40) | (quint64(quint32(selectedImage)) << 8) |
                        quint64(quint8(overlay < 0 ? 0 : overlay));
    auto it = icons_.constFind(key);
    if (it != icons_.constEnd()) return *it;
    QIcon icon;
    icon.addPixmap(compose(image, overlayImage), QIcon::Normal);
    icon.addPixmap(compose(selectedImage, overlayImage), QIcon::Selected);
    icons_.insert(key, icon);
    return icon;
}
