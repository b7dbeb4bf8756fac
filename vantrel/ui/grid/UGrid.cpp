/*
 * Shows the cell store in a Qt table view. The model holds no data, only the row and column counts
 * last announced; texts are fetched through CellText when a cell is painted. Two tables translate
 * positions: Map turns a display column into a data column, Cells.Order a display position into a
 * row index. Changes to the store reach the view through Resort, which sorts, sets row heights and
 * syncs the model. Span texts are painted over the finished cells, and the column layout passes
 * through an INI file on loading and saving.
 */
#include "vantrel/ui/grid/UGrid.h"

#include "platform/core/IniFile.h"
#include "vantrel/ui/grid/PicLists.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Limits that LoadColumns puts on a stored layout, so that a damaged count or width is refused
// before any column is built.
constexpr int kMaxColumns = 256;
constexpr int kMaxColumnWidth = 100000;

// One conversion "%[flags][width][.prec]type" with type among allowed; returns the
// spec for snprintf with n and m turned into f.
bool OneConversion(const std::string& f, const char* allowed, std::string& spec) {
    // Counts the conversions that take an argument. The callers pass snprintf exactly one value,
    // so a text with none or with two is refused. For example "%.1n%%" becomes "%.1f%%", and 12.34
    // is shown as 12.3%.
    int found = 0;
    spec.clear();
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') {
            spec += f[i];
            continue;
        }
        // A doubled sign is copied as a pair and skipped whole; otherwise its second half would be
        // read as the start of a conversion.
        if (i + 1 < f.size() && f[i + 1] == '%') {
            spec += "%%";
            ++i;
            continue;
        }
        size_t k = i + 1;
        std::string conv = "%";
        while (k < f.size() && std::string_view("-+ 0#").find(f[k]) != std::string_view::npos) conv += f[k++];
        // At most three digits are taken, so a width stays below 1000. A fourth digit is then
        // tested as the type letter and refuses the format.
        int digits = 0;
        while (k < f.size() && std::isdigit(static_cast<unsigned char>(f[k])) && digits < 3)
            conv += f[k++], ++digits;
        if (k < f.size() && f[k] == '.') {
            conv += f[k++];
            digits = 0;
            while (k < f.size() && std::isdigit(static_cast<unsigned char>(f[k])) && digits < 3)
                conv += f[k++], ++digits;
        }
        if (k >= f.size() || !std::strchr(allowed, f[k])) return false;
        // To printf, n means storing through a pointer and m is no standard conversion, so neither
        // may reach snprintf together with a double.
        conv += (f[k] == 'n' || f[k] == 'm') ? 'f' : f[k];
        spec += conv;
        i = k;
        if (++found > 1) return false;
    }
    return found == 1;
}

}  // namespace

bool FormatFloatValue(const std::string& format, double v, std::string& out) {
    std::string spec;
    if (!OneConversion(format, "eEfgGnm", spec)) return false;
    char buf[1200];
    const int n = std::snprintf(buf, sizeof buf, spec.c_str(), v);
    if (n < 0) return false;
    // snprintf returns the full length even when it had to cut the text. A number with 309 whole
    // digits and a precision of 999 needs over 1300 characters, of which only the 1199 in the
    // buffer may be copied.
    out.assign(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
    return true;
}

bool FormatStringValue(const std::string& format, const std::string& v, std::string& out) {
    std::string spec;
    if (!OneConversion(format, "s", spec)) return false;
    // The first call only measures, so a text of any length fits. The buffer has one character
    // more for the terminating zero, which the resize then cuts off.
    const int n = std::snprintf(nullptr, 0, spec.c_str(), v.c_str());
    if (n < 0) return false;
    std::string buf(size_t(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), spec.c_str(), v.c_str());
    buf.resize(size_t(n));
    out = std::move(buf);
    return true;
}

// The store as the view sees it: display positions and display columns.
class TUGModel : public QAbstractTableModel {
  public:
    explicit TUGModel(TUltimateGrid* g) : QAbstractTableModel(g), G(g) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Cols; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        // Model rows start at 0 below the header, hence the + 1 to a grid row. The tooltip gets
        // the same text unshortened, because only the delegate applies FitText.
        return QString::fromStdString(G->CellText(index.column(), index.row() + 1).DisplayText);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QString::fromStdString(G->CellText(section, 0).DisplayText);
    }
    // Grows or shrinks to the store, then tells the view every value may have changed.
    void Sync() {
        // When no row is shown, the one remaining row paints empty, since CellText finds its grid
        // row 1 above a VisibleCount of 0.
        const int rows = std::max(G->Cells.VisibleCount, 1);
        const int cols = G->Cells.ColCount;
        if (cols > Cols) {
            // Qt wants the first and last new index, and the count changed between the begin and
            // end calls: growing from 3 to 5 columns announces 3 to 4.
            beginInsertColumns({}, Cols, cols - 1);
            Cols = cols;
            endInsertColumns();
        } else if (cols < Cols) {
            beginRemoveColumns({}, cols, Cols - 1);
            Cols = cols;
            endRemoveColumns();
        }
        if (rows > Rows) {
            beginInsertRows({}, Rows, rows - 1);
            Rows = rows;
            endInsertRows();
        } else if (rows < Rows) {
            beginRemoveRows({}, rows, Rows - 1);
            Rows = rows;
            endRemoveRows();
        }
        // A sort is reported as changed values, not as moved rows, so a selection stays at its
        // display position and does not follow its row.
        if (Rows > 0 && Cols > 0) emit dataChanged(index(0, 0), index(Rows - 1, Cols - 1));
        if (Cols > 0) emit headerDataChanged(Qt::Horizontal, 0, Cols - 1);
    }
    TUltimateGrid* G;
    // The counts the view has been told. They may differ from the store until Sync, and only Sync
    // changes them, inside the begin and end calls.
    int Rows = 0, Cols = 0;
};

namespace {

// Paints one cell: text, font and colour follow the column's flags, which belong to the data
// column and so are looked up through Map.
class TUGDelegate : public QStyledItemDelegate {
  public:
    explicit TUGDelegate(TUltimateGrid* g) : QStyledItemDelegate(g), G(g) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const TCellInfo info = G->CellText(index.column(), index.row() + 1);
        QRect r = option.rect;
        // Text is confined to the normal row height; the extra height below it belongs to the span
        // text that paintEvent draws.
        r.setHeight(std::min(r.height(), G->RowHeight()));
        // The view uses the same painter for the other cells, so the font, pen and clip set here
        // must be undone.
        p->save();
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) p->fillRect(option.rect, option.palette.highlight());
        QFont font = option.font;
        QColor colour = selected ? option.palette.highlightedText().color() : option.palette.text().color();
        const int dataCol = index.column() < int(G->Map.size()) ? G->Map[size_t(index.column())] : -1;
        uint32_t flags = 0;
        if (dataCol >= 0 && dataCol < int(G->ColumnInfo.size()))
            flags = G->ColumnInfo[size_t(dataCol)].ColumnFlags;
        if (flags & TColumnInfo::HotLink) {
            font.setUnderline(true);
            if (!selected) colour = Qt::blue;
        }
        p->setFont(font);
        p->setPen(colour);
        const QRect text = r.adjusted(2, 1, -2, -1);
        p->setClipRect(text);
        // The 4 pixels are the margins of 2 on each side of the text rectangle.
        const QString shown = QString::fromStdString(G->FitText(info.DisplayText, r.width() - 4));
        p->drawText(text,
                    Qt::AlignVCenter | ((flags & TColumnInfo::RightAlign) ? Qt::AlignRight : Qt::AlignLeft),
                    shown);
        p->restore();
    }
    TUltimateGrid* G;
};

}  // namespace

TUltimateGrid::TUltimateGrid(QWidget* parent) : TDrawGrid2(parent), Model(new TUGModel(this)) {
    setModel(Model);
    setItemDelegate(new TUGDelegate(this));
    verticalHeader()->hide();
    // Otherwise the style's minimum section size could override a small row height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(FRowHeight);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setDefaultSectionSize(64);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, moves arrive only while a button is held, and the hand cursor over a hot
    // link would not appear.
    setMouseTracking(true);
    setWordWrap(false);
    // Must be set before the first SetRowCount, because each row is given the handler when it is
    // created.
    Cells.SpanHandler = [this](TCustomVariable* v) { SpanTextChanged(v); };
    Cells.OnVisibleChange = [this](TUGCells*) { RowCountChanged(); };
    OnHeaderClick = [this](TCustomGrid2*, int col) { HeaderClick(col); };
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this](int, int from, int to) {
        // ColumnMoved puts the sections back itself, which raises this signal again; the flag
        // keeps that from moving the Map a second time.
        if (Moving) return;
        ColumnMoved(from, to);
    });
    // Connected after setModel, which gives the view a new selection model.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) {
                if (cur.isValid()) SelectCell(cur.column(), cur.row() + 1);
            });
    Locked = true;
    SetColCount(5);
    Cells.SetRowCount(4);
    Locked = false;
    Refresh();
    Resort();
}

TUltimateGrid::~TUltimateGrid() {
    if (!FIniFile.empty() && !FIniSection.empty()) {
        // An exception leaving a destructor would end the program, so a failed save is only
        // reported.
        try {
            SaveColumns();
        } catch (const std::exception& e) {
            qWarning("Grid layout %s: %s", FIniFile.c_str(), e.what());
        }
    }
}

TCustomVariable* TUltimateGrid::Cell(int dataCol, int rowIndex) const {
    TUGRow* r = Cells.Row(rowIndex);
    if (!r || dataCol < 0 || dataCol >= r->Count()) return nullptr;
    return r->Cell(dataCol);
}

std::string TUltimateGrid::Title(int dataCol) const {
    return dataCol >= 0 && dataCol < int(Titles.size()) ? Titles[size_t(dataCol)] : std::string();
}

void TUltimateGrid::SetTitle(int dataCol, const std::string& title) {
    if (dataCol < 0 || dataCol >= int(Titles.size())) return;
    Titles[size_t(dataCol)] = title;
    Refresh();
}

void TUltimateGrid::Refresh() {
    Model->Sync();
    const int sc = SortCol();
    horizontalHeader()->setSortIndicator(
        sc, Cells.SortType == TSortType::stAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    viewport()->update();
}

void TUltimateGrid::SetColCount(int n) {
    if (n < 0) n = 0;
    Cells.SetColCount(n);
    // Titles stands for all the per-column lists, which must keep the same length. New data
    // columns appear at the right end of the display.
    while (int(Titles.size()) < n) {
        const int32_t dataCol = int32_t(Titles.size());
        Titles.emplace_back();
        Formats.emplace_back();
        ColumnInfo.emplace_back();
        Map.push_back(dataCol);
    }
    while (int(Titles.size()) > n) {
        const int32_t dataCol = int32_t(Titles.size()) - 1;
        Titles.pop_back();
        Formats.pop_back();
        ColumnInfo.pop_back();
        // The highest data column goes, wherever it is displayed, so Map stays a permutation: {2,
        // 0, 1} cut to two columns becomes {0, 1}.
        std::erase(Map, dataCol);
    }
    Refresh();
}

void TUltimateGrid::SetRowCount(int n) {
    Cells.SetRowCount(n);
    if (!Locked && FAutoSort) Resort();
}

void TUltimateGrid::BeginUpdate() {
    // Two locks: this one holds back the view's reactions, the one in Cells holds back sorting.
    // Both are flags, not counters, so an inner EndUpdate also ends an outer update.
    Locked = true;
    Cells.BeginUpdate();
}

void TUltimateGrid::EndUpdate() {
    // Cleared first, since Cells.EndUpdate may report a new visible count, and RowCountChanged
    // ignores it while this is set.
    Locked = false;
    Cells.EndUpdate();
    // Called even so, because the store reports only a count that differs from the last one.
    RowCountChanged();
    Resort();
}

void TUltimateGrid::Resort() {
    Cells.Resort();
    // Follows the sort, since a height belongs to the row now at that position.
    UpdateRowHeights();
    Refresh();
}

int TUltimateGrid::SortCol() const {
    // Looks Map up backwards: with Map {2, 0, 1} and data column 0 sorted, the result is display
    // column 1. A sort column missing from Map gives 0.
    for (size_t i = 0; i < Map.size(); ++i)
        if (Map[i] == Cells.SortCol) return int(i);
    return 0;
}

void TUltimateGrid::SetSortCol(int displayCol) {
    if (displayCol < 0 || displayCol >= int(Map.size())) return;
    // The store sorts by itself here, unless it is locked; then only the column is noted and
    // EndUpdate sorts.
    Cells.SetSortCol(Map[size_t(displayCol)]);
    UpdateRowHeights();
    Refresh();
}

void TUltimateGrid::SetSortType(TSortType t) {
    Cells.SetSortType(t);
    UpdateRowHeights();
    Refresh();
}

void TUltimateGrid::SetAutoSort(bool on) {
    FAutoSort = on;
    if (on) Resort();
}

void TUltimateGrid::SetRowHeight(int h) {
    FRowHeight = std::max(h, 1);
    // The default serves rows the model adds later; UpdateRowHeights sets those already displayed.
    verticalHeader()->setDefaultSectionSize(FRowHeight);
    UpdateRowHeights();
}

void TUltimateGrid::SetExtraRowHeight(int h) {
    FExtraRowHeight = std::max(h, 0);
    UpdateRowHeights();
}

void TUltimateGrid::SetSpanTextIndent(int x) {
    FSpanTextIndent = x;
    UpdateRowHeights();
}

// rowAt gives -1 when no row lies at the top edge. The result is a display position counted from
// 0, not a grid row.
int TUltimateGrid::TopRow() const { return rowAt(0) < 0 ? 0 : rowAt(0); }

void TUltimateGrid::SetTopRow(int row) {
    if (row != TopRow() && row >= 0 && row < Model->Rows) scrollTo(Model->index(row, 0), PositionAtTop);
}

void TUltimateGrid::RowCountChanged() {
    if (Locked) return;
    // Comes before the sort so that the model already has the new rows; UpdateRowHeights passes
    // over positions the model lacks.
    Refresh();
    if (FAutoSort) Resort();
}

void TUltimateGrid::UpdateRowHeights() {
    if (Locked) return;
    for (int p = 0; p < Cells.VisibleCount && p < Model->Rows; ++p) {
        const TUGRow* r = Cells.Row(Cells.Order[size_t(p)]);
        const bool span = r && !r->SpanText->AsString().empty();
        // With a row height of 18 and an extra height of 14, a row with a span text is 32 high,
        // others 18.
        verticalHeader()->resizeSection(p, FRowHeight + (span ? FExtraRowHeight : 0));
    }
    viewport()->update();
}

void TUltimateGrid::SpanTextChanged(TCustomVariable* v) {
    if (Locked) return;
    // Finds the row by the identity of its span variable, among displayed rows only. A hidden row
    // gets its height from UpdateRowHeights once it is shown; changes made under the lock are
    // caught up by EndUpdate.
    for (int p = 0; p < Cells.VisibleCount && p < Model->Rows; ++p) {
        const TUGRow* r = Cells.Row(Cells.Order[size_t(p)]);
        if (r && r->SpanText.get() == v) {
            verticalHeader()->resizeSection(p, FRowHeight + (v->AsString().empty() ? 0 : FExtraRowHeight));
            viewport()->update();
            return;
        }
    }
}

void TUltimateGrid::ColumnMoved(int from, int to) {
    const int n = int(Map.size());
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    std::vector<int> widths(static_cast<size_t>(n));
    // Read before Map changes. Sections are numbered by display column, so the widths have to be
    // carried along with the columns by hand.
    for (int i = 0; i < n; ++i) widths[size_t(i)] = columnWidth(i);
    const int32_t dc = Map[size_t(from)];
    // The target counts after the removal, as in Qt: moving column 0 of {0, 1, 2, 3} to 2 gives
    // {1, 2, 0, 3}.
    Map.erase(Map.begin() + from);
    Map.insert(Map.begin() + to, dc);
    const int w = widths[size_t(from)];
    widths.erase(widths.begin() + from);
    widths.insert(widths.begin() + to, w);
    // The view's sections stay in their own order: the Map does the moving, so display
    // column i is always section i.
    Moving = true;
    QHeaderView* h = horizontalHeader();
    for (int i = 0; i < n; ++i)
        if (h->visualIndex(i) != i) h->moveSection(h->visualIndex(i), i);
    Moving = false;
    for (int i = 0; i < n; ++i) setColumnWidth(i, widths[size_t(i)]);
    // No sort is needed, because the sort column is stored as a data column. Refresh moves the
    // header's arrow to its new place.
    Refresh();
}

void TUltimateGrid::HeaderClick(int col) {
    if (col == SortCol()) {
        SetSortType(Cells.SortType == TSortType::stAscending ? TSortType::stDescending
                                                             : TSortType::stAscending);
        return;
    }
    // Locked so that the rows are not sorted by the new column in the old direction first.
    BeginUpdate();
    SetSortCol(col);
    SetSortType(TSortType::stAscending);
    EndUpdate();
}

void TUltimateGrid::SelectCell(int col, int gridRow) {
    // Refuses the header (grid row 0) and the empty row kept when nothing is shown.
    if (gridRow < 1 || gridRow >= Cells.VisibleCount + 1 || col < 0 || col >= Cells.ColCount ||
        col >= int(Map.size()) || !OnSelectCell)
        return;
    // The handler is given store coordinates, a data column and a row index, which stay valid
    // through a later sort or column move.
    OnSelectCell(this, Map[size_t(col)], Cells.Order[size_t(gridRow - 1)]);
}

std::string TUltimateGrid::FitText(const std::string& text, int width) const {
    if (TextWidth(text) <= width) return text;
    const QString t = QString::fromStdString(text);
    // Drops one character at a time from the end until the rest fits with the dots. Cutting the
    // QString rather than the bytes keeps a two-byte letter such as ä whole. Dots alone are
    // returned even when they are wider than the space.
    for (qsizetype n = t.size(); n > 0; --n) {
        const std::string s = t.left(n).toStdString() + "...";
        if (TextWidth(s) <= width) return s;
    }
    return "...";
}

int TUltimateGrid::TextWidth(const std::string& text) const {
    return fontMetrics().horizontalAdvance(QString::fromStdString(text));
}

TCellInfo TUltimateGrid::CellText(int col, int gridRow) const {
    TCellInfo info;
    if (col < 0 || col >= int(Map.size())) return info;
    const int dataCol = Map[size_t(col)];
    if (gridRow == 0) {
        info.DisplayText = Title(dataCol);
        return info;
    }
    if (gridRow < 0 || col >= Cells.ColCount || gridRow > Cells.VisibleCount) return info;
    const TUGRow* row = Cells.Row(Cells.Order[size_t(gridRow - 1)]);
    const TCustomVariable* v = row ? Cell(dataCol, Cells.Order[size_t(gridRow - 1)]) : nullptr;
    if (!v) return info;
    // Formats are kept by data column, so a format follows its column when that is moved.
    const std::string f = dataCol < int(Formats.size()) ? Formats[size_t(dataCol)] : std::string();
    try {
        if (f.empty()) {
            info.DisplayText = v->AsString();
        } else if (v->VarType == TVarType::DateTime) {
            const double dt = v->AsDateTime();
            // Zero counts as an unset date here, but only in a column with a format; without one
            // the variable's own text is shown.
            info.DisplayText = dt == 0 ? "<unknown>" : plat::FormatDateTime(f, dt);
        } else if (v->VarType == TVarType::String) {
            if (!FormatStringValue(f, v->AsString(), info.DisplayText)) info.DisplayText = v->AsString();
        } else {
            // Other types are formatted as floating-point numbers, so an integer 5 with "%.2f"
            // shows 5.00. A refused format falls back to the plain text.
            if (!FormatFloatValue(f, v->AsFloat(), info.DisplayText)) info.DisplayText = v->AsString();
        }
    } catch (const std::exception&) {
        // A value that cannot be converted leaves the cell blank; the exception must not pass
        // through Qt's painting.
        info.DisplayText.clear();
    }
    // The row cannot be null here, because a null row has no cell and returned above.
    const std::string span = row->SpanText->AsString();
    if (!span.empty()) info.SpanText = span;
    return info;
}

void TUltimateGrid::HotLinkHitTest(int x, int y) {
    // Both are cleared on entry, so they hold a display column and a grid row only after a hit.
    HotCol = HotRow = -1;
    const int col = columnAt(x), row = rowAt(y);
    bool hit = false;
    if (col >= 0 && row >= 0 && row < Cells.VisibleCount && col < Cells.ColCount && col < int(Map.size())) {
        const int dataCol = Map[size_t(col)];
        if (dataCol < int(ColumnInfo.size()) &&
            (ColumnInfo[size_t(dataCol)].ColumnFlags & TColumnInfo::HotLink)) {
            const int cw = columnWidth(col);
            const int w = std::min(TextWidth(FitText(CellText(col, row + 1).DisplayText, cw)), cw);
            const int dx = x - columnViewportPosition(col), dy = y - rowViewportPosition(row);
            // Offsets are from the cell's corner: a text 40 wide is hit from 3 to 42 across.
            // Downwards the link ends at the normal row height, so the span text is not part of
            // it.
            if (dx >= 3 && dx <= w + 2 && dy >= 2 && dy <= FRowHeight) {
                HotCol = col;
                HotRow = row + 1;
                hit = true;
            }
        }
    }
    viewport()->setCursor(hit ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TUltimateGrid::HotLinkRelease(int x, int y) {
    // Tested afresh, so the position of the release counts and not what an earlier move or press
    // found.
    HotLinkHitTest(x, y);
    if (HotCol != -1 && OnHotLink) OnHotLink(this, Map[size_t(HotCol)], Cells.Order[size_t(HotRow - 1)]);
    HotCol = HotRow = -1;
}

void TUltimateGrid::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    HotLinkHitTest(p.x(), p.y());
    TDrawGrid2::mouseMoveEvent(e);
}

void TUltimateGrid::mousePressEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    HotLinkHitTest(p.x(), p.y());
    // A right press selects the row under it first, so a popup menu acts on that row.
    if (e->button() == Qt::RightButton) {
        const QModelIndex at = indexAt(p);
        if (at.isValid()) setCurrentIndex(at);
    }
    TDrawGrid2::mousePressEvent(e);
}

void TUltimateGrid::mouseReleaseEvent(QMouseEvent* e) {
    // The base class finishes its own handling before a link handler can run.
    TDrawGrid2::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) {
        const QPoint p = e->position().toPoint();
        HotLinkRelease(p.x(), p.y());
    }
}

void TUltimateGrid::paintEvent(QPaintEvent* e) {
    // Cells go first: a selected cell fills its whole rectangle, extra height included, and would
    // cover a span text drawn earlier.
    TDrawGrid2::paintEvent(e);
    // Span texts run under their row across all columns, in the row's extra height.
    QPainter p(viewport());
    p.setPen(palette().text().color());
    int total = 0;
    for (int c = 0; c < Model->Cols; ++c) total += columnWidth(c) + 1;
    for (int r = 0; r < Cells.VisibleCount && r < Model->Rows; ++r) {
        const int y = rowViewportPosition(r);
        // Rows run downwards, so nothing after the first one below the viewport can be visible.
        // Rows above it are skipped before their texts are fetched and measured.
        if (y > viewport()->height()) break;
        if (y + rowHeight(r) < 0) continue;
        // The span text belongs to the row, so column 0 serves as well as another.
        const TCellInfo info = CellText(0, r + 1);
        if (info.SpanText.empty()) continue;
        const std::string s = FitText(info.SpanText, total - FSpanTextIndent);
        // Subtracting the offset makes the text scroll with the columns. drawText takes the
        // baseline: a row at 36 with height 18 and an ascent of 12 puts it at 67.
        p.drawText(FSpanTextIndent - horizontalOffset(), y + FRowHeight + 1 + fontMetrics().ascent(),
                   QString::fromStdString(s));
    }
}

void TUltimateGrid::SetINIFile(const std::string& file) {
    FIniFile = file;
    // Does nothing until the section is set too, so the two setters may be called in either order.
    LoadColumns();
}

void TUltimateGrid::SetINISection(const std::string& section) {
    FIniSection = section;
    LoadColumns();
}

void TUltimateGrid::PlainLayout() {
    for (size_t i = 0; i < Map.size(); ++i) Map[i] = int32_t(i);
    // Set directly, so that column and direction take effect together in the one Resort. Column
    // widths are left alone.
    Cells.SortCol = 0;
    Cells.SortType = TSortType::stAscending;
    Resort();
}

bool TUltimateGrid::LoadColumns() {
    if (FIniFile.empty() || FIniSection.empty()) return false;
    plat::TIniFile ini(FIniFile);
    const int columns = ini.ReadInteger(FIniSection, "Columns", -1);
    // No stored layout is not a fault: the grid stays as it is and nothing is reported.
    if (columns == -1) return false;
    // Everything is read and checked before anything changes: a damaged section must not
    // leave a column map that points outside the cells.
    const char* fault = nullptr;
    std::vector<int> widths, map;
    if (columns < 1 || columns > kMaxColumns) fault = "column count out of range";
    for (int n = 0; !fault && n < columns; ++n) {
        // A missing width counts as 40, and a missing map entry leaves the column at its own
        // place.
        widths.push_back(ini.ReadInteger(FIniSection, "ColWidth" + std::to_string(n), 40));
        map.push_back(ini.ReadInteger(FIniSection, "ColMap" + std::to_string(n), n));
        if (widths.back() < 0 || widths.back() > kMaxColumnWidth) fault = "column width out of range";
    }
    if (!fault) {
        // Sorted, a permutation reads 0, 1, 2 and so on. {2, 0, 1} passes; {0, 0, 2} fails at
        // position 1, and a number outside the range fails likewise.
        std::vector<int> sorted = map;
        std::sort(sorted.begin(), sorted.end());
        for (int n = 0; n < columns; ++n)
            if (sorted[size_t(n)] != n) fault = "column map is not a permutation";
    }
    const int sortCol = ini.ReadInteger(FIniSection, "SortCol", 1);
    if (!fault && (sortCol < 0 || sortCol >= columns)) fault = "sort column out of range";
    if (fault) {
        qWarning("Grid layout [%s] in %s ignored: %s", FIniSection.c_str(), FIniFile.c_str(), fault);
        PlainLayout();
        return false;
    }
    const bool ascending = ini.ReadBool(FIniSection, "SortAscending", true);
    BeginUpdate();
    // Brings Map to the stored length, so that the loop below can write each entry by index.
    SetColCount(columns);
    for (int n = 0; n < columns; ++n) {
        setColumnWidth(n, widths[size_t(n)]);
        Map[size_t(n)] = map[size_t(n)];
    }
    // Comes after Map is filled, because the stored number is a display column: with Map {2, 0,
    // 1}, a stored 0 means data column 2.
    SetSortCol(sortCol);
    // Written without a sort; EndUpdate sorts by the new column and direction together.
    Cells.SortType = ascending ? TSortType::stAscending : TSortType::stDescending;
    EndUpdate();
    return true;
}

void TUltimateGrid::SaveColumns() {
    if (FIniFile.empty() || FIniSection.empty()) return;
    plat::TIniFile ini(FIniFile);
    ini.WriteInteger(FIniSection, "Columns", ColCount());
    for (int n = 0; n < ColCount() && n < int(Map.size()); ++n) {
        ini.WriteInteger(FIniSection, "ColWidth" + std::to_string(n), columnWidth(n));
        ini.WriteInteger(FIniSection, "ColMap" + std::to_string(n), Map[size_t(n)]);
    }
    // Saved as a display column, which LoadColumns turns back into a data column through the Map
    // saved with it.
    ini.WriteInteger(FIniSection, "SortCol", SortCol());
    ini.WriteBool(FIniSection, "SortAscending", Cells.SortType == TSortType::stAscending);
    ini.UpdateFile();
}
