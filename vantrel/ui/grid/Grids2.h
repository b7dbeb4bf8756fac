#pragma once
// TCustomGrid2/TDrawGrid2: the base of the sortable grid, a table view with a tiled
// background picture (a JPEG file) that scrolls with the cells, and a header-click event.
// Without a picture the grid lines are drawn as usual; with one they are left out so the
// picture shows through. Window thread only.
#include <QImage>
#include <QPixmap>
#include <QTableView>

#include <functional>
#include <string>

class TCustomGrid2 : public QTableView {
    Q_OBJECT

  public:
    explicit TCustomGrid2(QWidget* parent = nullptr);

    // The picture file; an empty name drops the picture. A file that does not decode
    // leaves the grid without a picture and is reported (qWarning). No grid of the
    // program has a picture: for tests and for a later design.
    void SetBackground(const std::string& file);
    const std::string& Background() const { return BackgroundFile; }
    const QImage& Picture() const { return Image; }

    // Pixel offsets of the scrolled rows and columns: the picture's tiling lattice.
    int VertOffset() const { return verticalOffset(); }
    int HorzOffset() const { return horizontalOffset(); }

    std::function<void(TCustomGrid2* sender, int col)> OnHeaderClick;

  protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::string BackgroundFile;
    QImage Image;
    QPixmap Tile;
    bool LinesBeforePicture = true;
};

class TDrawGrid2 : public TCustomGrid2 {
    Q_OBJECT

  public:
    using TCustomGrid2::TCustomGrid2;
};
