/*
 * Paints a tiled picture beneath a table view and adapts the grid lines to it. SetBackground loads
 * Image and caches it as Tile, and paintEvent draws the tiles before the base class draws the
 * cells.
 */
#include "vantrel/ui/grid/Grids2.h"

#include "vantrel/ui/common/JpegImage.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

TCustomGrid2::TCustomGrid2(QWidget* parent) : QTableView(parent) {
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logical) {
        if (OnHeaderClick) OnHeaderClick(this, logical);
    });
    // Mouse presses reach the header's viewport, not the header itself.
    horizontalHeader()->viewport()->installEventFilter(this);
}

bool TCustomGrid2::eventFilter(QObject* watched, QEvent* event) {
    // A right press on the header row leaves no row selected and no current cell.
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton && selectionModel()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    // The press is passed on, so the header still handles it.
    return QTableView::eventFilter(watched, event);
}

void TCustomGrid2::SetBackground(const std::string& file) {
    const bool had = !Image.isNull();
    BackgroundFile = file;
    Image = QImage();
    if (!file.empty()) {
        std::string err;
        Image = LoadJpegFile(file, &err);
        if (Image.isNull()) qWarning("Grid background %s: %s", file.c_str(), err.c_str());
    }
    Tile = Image.isNull() ? QPixmap() : QPixmap::fromImage(Image);
    // Saved only on the change from no picture to a picture; replacing one picture by another
    // would otherwise store the switched-off state.
    if (!had && !Image.isNull()) LinesBeforePicture = showGrid();
    setShowGrid(Image.isNull() ? LinesBeforePicture : false);
    viewport()->update();
}

void TCustomGrid2::paintEvent(QPaintEvent* e) {
    if (!Image.isNull()) {
        QPainter p(viewport());
        p.setClipRegion(e->region());
        const int w = Image.width(), h = Image.height();
        // The tiles move with the scrolled cells, so the picture scrolls with them.
        p.drawTiledPixmap(viewport()->rect(), Tile, QPoint(HorzOffset() % w, VertOffset() % h));
    }
    QTableView::paintEvent(e);
}
