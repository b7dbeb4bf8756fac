#pragma once
// A list of same-sized images addressed by index, with up to 15 overlay images (1-based
// overlay numbers mapped to image indexes), in the role of the platform's image list.
// Icons for a view are composed on demand: the image with the overlay drawn over it, the
// selected image as the icon's selected mode.
//
// Thread rules: window thread only (pixmaps).
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QSize>

#include <vector>

class CImageList {
  public:
    static constexpr int kMaxOverlays = 15;

    explicit CImageList(QSize imageSize = QSize(16, 16));

    QSize GetImageSize() const { return size_; }
    int GetImageCount() const { return static_cast<int>(images_.size()); }
    // Appends image scaled to the list's size; a null image becomes a transparent one.
    // Returns the new index.
    int Add(const QPixmap& image);
    // Null for an index outside the list.
    QPixmap GetImage(int index) const;
    // overlay 1..kMaxOverlays; false for a bad overlay number or image index.
    bool SetOverlayImage(int image, int overlay);
    // The image index of an overlay number, or -1.
    int GetOverlayImage(int overlay) const;
    // image (selected mode: selectedImage) with the overlay image drawn over both; a null
    // icon when image is outside the list.
    QIcon MakeIcon(int image, int selectedImage, int overlay) const;

  private:
    QPixmap compose(int image, int overlayImage) const;

    QSize size_;
    std::vector<QPixmap> images_;
    int overlays_[kMaxOverlays] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    mutable QHash<quint64, QIcon> icons_;  // composed icons; cleared when an overlay changes
};
