#pragma once
// TUltimateGrid: a grid whose rows are lists of typed variables (TUGCells), shown through
// a display order sorted by one column (a header click sorts by that column, a second
// click reverses). Rows can be hidden, carry a span text drawn under them, columns can be
// moved (Map: display column -> data column), cells of a hot-link column act like links,
// and the column layout and sort order can be kept in an INI file.
//
// Coordinates: "grid rows" count the header as row 0, so display position p is grid row
// p + 1; "display columns" are what the user sees, data columns index the cells.
// Window thread only.
#include "vantrel/ui/grid/Grids2.h"
#include "vantrel/ui/grid/UGCells.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TUGModel;

struct TColumnInfo {
    static constexpr uint32_t HotLink = 1;
    static constexpr uint32_t RightAlign = 2;
    uint32_t ColumnFlags = 0;
};

struct TCellInfo {
    std::string DisplayText;
    std::string SpanText;
    uint32_t IconHandle = 0;
    uint32_t IconWord = 0;
};

class TUltimateGrid : public TDrawGrid2 {
    Q_OBJECT

  public:
    using THotLinkEvent = std::function<void(TUltimateGrid* sender, int dataCol, int rowIndex)>;
    using TSelectCellEvent = std::function<void(TUltimateGrid* sender, int dataCol, int rowIndex)>;
    using TGetIconEvent = std::function<void(TUltimateGrid* sender, int col, int row, uint32_t& icon)>;

    explicit TUltimateGrid(QWidget* parent = nullptr);
    ~TUltimateGrid() override;

    std::vector<std::string> Titles;
    TUGCells Cells;
    std::vector<TColumnInfo> ColumnInfo;
    std::vector<int32_t> Map;
    std::vector<std::string> Formats;
    THotLinkEvent OnHotLink;
    TGetIconEvent OnGetIcon;  // never fired: the grid draws no icons
    TSelectCellEvent OnSelectCell;
    int HotCol = -1, HotRow = -1;
    bool Locked = false;

    int ColCount() const { return Cells.ColCount; }
    void SetColCount(int n);
    int RowCount() const { return Cells.RowCount(); }
    void SetRowCount(int n);
    TUGRow* Row(int index) const { return Cells.Row(index); }
    // Null outside the store.
    TCustomVariable* Cell(int dataCol, int rowIndex) const;
    std::string Title(int dataCol) const;
    void SetTitle(int dataCol, const std::string& title);
    int VisibleRowCount() const { return Cells.VisibleCount; }

    void BeginUpdate();
    void EndUpdate();
    void Resort();
    // As a display column.
    int SortCol() const;
    void SetSortCol(int displayCol);
    TSortType SortType() const { return Cells.SortType; }
    void SetSortType(TSortType t);
    bool AutoSort() const { return FAutoSort; }
    void SetAutoSort(bool on);
    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int h);
    int ExtraRowHeight() const { return FExtraRowHeight; }
    void SetExtraRowHeight(int h);
    int SpanTextIndent() const { return FSpanTextIndent; }
    void SetSpanTextIndent(int x);
    int TopRow() const;
    void SetTopRow(int row);

    const std::string& INIFile() const { return FIniFile; }
    const std::string& INISection() const { return FIniSection; }
    // The layout is kept only when both are set; the program's grids name a section but
    // no file, so setting the file is for tests.
    void SetINIFile(const std::string& file);
    void SetINISection(const std::string& section);
    // Takes the stored layout when it is whole and consistent (a column count of 1 … 256,
    // a column map that is a permutation, widths and a sort column in range); otherwise
    // the grid keeps its columns with the plain layout (map 0, 1, …, ascending by data
    // column 0) and the fault is reported (qWarning). Returns whether the stored layout
    // was taken.
    bool LoadColumns();
    void SaveColumns();

    std::string FitText(const std::string& text, int width) const;
    int TextWidth(const std::string& text) const;
    TCellInfo CellText(int col, int gridRow) const;

    // What the grid does with a column drag, a header click and a selection.
    void ColumnMoved(int from, int to);
    void HeaderClick(int col);
    void SelectCell(int col, int gridRow);
    void HotLinkHitTest(int x, int y);
    // Releasing the left button at (x, y) of the viewport: a hot-link hit fires OnHotLink.
    void HotLinkRelease(int x, int y);

    // The model rows and columns follow the store (one empty row stays when none is shown).
    void Refresh();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    friend class TUGModel;
    void RowCountChanged();
    void SpanTextChanged(TCustomVariable* v);
    void UpdateRowHeights();
    void PlainLayout();

    TUGModel* Model;
    bool FAutoSort = true;
    int FRowHeight = 18;
    int FExtraRowHeight = 0;
    int FSpanTextIndent = 0;
    std::string FIniFile, FIniSection;
    bool Moving = false;
};

// printf-like formats of one value, safe against any format text: exactly one conversion
// of an allowed kind (e E f g G n m for numbers, s for texts; "%%" is a percent sign);
// anything else gives false.
bool FormatFloatValue(const std::string& format, double v, std::string& out);
bool FormatStringValue(const std::string& format, const std::string& v, std::string& out);
