/*
 * Lists the shown link object and its visible children, one row each, and keeps the rows current
 * while a crawl runs. ShowNode rebuilds the whole list, while UpdateRow adds or refreshes a single
 * row; between them they keep rows_ in step with the list's items, so a notice from the document
 * finds its row by object. Commands, double clicks and drags go the other way, from a row back to
 * its object. OnInitialUpdate has to run first: it registers the view with the document and makes
 * the columns.
 */
#include "oskavel/ui/views/OskavelDetailsView.h"

#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/SizeText.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/ui/controls/ImageList.h"
#include "oskavel/ui/controls/SortListCtrl.h"
#include "oskavel/ui/controls/UrlDataSource.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "oskavel/ui/views/LinkTreeCtrl.h"
#include "oskavel/ui/views/OskavelFrameServices.h"
#include "oskavel/ui/views/OskavelTreeView.h"
#include "platform/core/Registry.h"
#include "platform/ui/core/UiServices.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>

// The title texts also serve as the names of the registry values for the widths, so a changed text
// makes that column lose its saved width.
const unsigned COskavelDetailsView::kColumnTitles[kColumns] = {kStrColumnTitle,    kStrColumnSize,
                                                               kStrColumnType,     kStrColumnStatus,
                                                               kStrColumnModified, kStrColumnInformation};
// The 1 for the last column is only a start: FitLastColumn widens it when no width was saved, and
// again on a resize.
const int COskavelDetailsView::kColumnWidths[kColumns] = {250, 50, 75, 75, 110, 1};

namespace {

const std::string& columnsKey() {
    static const std::string key = std::string(kOskavelRegistryKey) + "\\Columns";
    return key;
}

}  // namespace

COskavelDetailsView::COskavelDetailsView(QWidget* parent)
    : COskavelView(parent), list_(new CSortListCtrl(this)) {
    setObjectName("DetailsView");
    list_->setObjectName("DetailsList");
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events of a scroll area arrive at its viewport, so a filter on the list itself would
    // miss them.
    list_->viewport()->installEventFilter(this);
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The row under the mouse joins the selection; the others stay selected.
        if (QTreeWidgetItem* item = list_->itemAt(pos)) {
            item->setSelected(true);
            // NoUpdate makes the row current without changing the selection; the default would
            // deselect the other rows. GetSelectedLink prefers the current row, so the menu's
            // commands act on the one clicked.
            list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
        ShowContextMenu(list_->viewport()->mapToGlobal(pos));
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (CLinkNode* link = CSortListCtrl::NodeOfItem(item)) link->OpenInShell(false);
    });
}

// The widths are read here because the list, a child widget, is still alive in the destructor's
// body. The document's pointer is cleared only while it names this view, so another view
// registered since then stays.
COskavelDetailsView::~COskavelDetailsView() {
    SaveColumnWidths();
    if (GetDocument() && GetDocument()->GetDetailsView() == this) GetDocument()->SetDetailsView(nullptr);
}

void COskavelDetailsView::OnInitialUpdate(COskavelDoc* doc) {
    SetDocument(doc);
    if (!doc) return;
    doc->SetDetailsView(this);
    list_->setGeometry(rect());
    CImageList& small = icons_.GetImageList(true);
    CLinkTreeCtrl::AddStateOverlays(small);
    list_->setIconSize(small.GetImageSize());
    // This method can run again for a further document; the guard keeps the headings and the
    // user's widths from being reset.
    if (!columnsMade_) {
        columnsMade_ = true;
        list_->setColumnCount(kColumns);
        QStringList titles;
        for (unsigned title : kColumnTitles) titles << QString::fromStdString(LoadResString(title));
        list_->setHeaderLabels(titles);
        for (int c = 0; c < kColumns; ++c) {
            list_->header()->resizeSection(c, kColumnWidths[c]);
            const Qt::Alignment align = (c == 0 || c == 5) ? Qt::AlignLeft : Qt::AlignHCenter;
            list_->headerItem()->setTextAlignment(c, align | Qt::AlignVCenter);
        }
        // With Qt's stretching on, the last section would follow the viewport by itself and a
        // restored width could not hold.
        list_->header()->setStretchLastSection(false);
    }
    ShowNode(&doc->GetRoot());
    restoreColumnWidths();
}

// Each column is looked up by itself, so a missing value leaves that column as it is. The last
// column is fitted only when not one usable width was found; otherwise it could override a
// restored one.
void COskavelDetailsView::restoreColumnWidths() {
    bool any = false;
    for (int c = 0; c < kColumns; ++c) {
        plat::RegValue value;
        if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, columnsKey(),
                                        LoadResString(kColumnTitles[c]), value) != plat::ERROR_SUCCESS)
            continue;
        // Only the low 16 bits count: a stored 0x100FA gives 0xFA, a width of 250. Zero is passed
        // over like a missing value.
        const int width = static_cast<int>(value.AsDword() & 0xFFFF);
        if (width == 0) continue;
        list_->header()->resizeSection(c, width);
        any = true;
    }
    if (!any) FitLastColumn(list_, 0);
}

void COskavelDetailsView::SaveColumnWidths() {
    // Widths laid out where no screen showed them are not the user's.
    if (!columnsMade_ || plat::Unattended()) return;
    plat::RegistryStore& store = plat::Registry();
    store.CreateKey(plat::HKEY_CURRENT_USER, columnsKey());
    for (int c = 0; c < kColumns; ++c) {
        const int width = list_->header()->sectionSize(c);
        // A zero width is not written, so the value stored earlier stays and is used the next
        // time.
        if (width != 0)
            store.SetValue(plat::HKEY_CURRENT_USER, columnsKey(), LoadResString(kColumnTitles[c]),
                           plat::RegValue::Dword(static_cast<std::uint32_t>(width)));
    }
}

void COskavelDetailsView::OnUpdate(COskavelDocView*, int hint, CLinkNode* object) {
    switch (hint) {
    case HintClear:
        // A null node empties the list and rows_ but leaves shown_ alone, so shown_ is reset
        // separately. The list then stays empty until later notices bring rows, which UpdateRow
        // accepts because shown_ is the root again.
        ShowNode(nullptr);
        // The objects shown may have gone with the old tree; the root is kept.
        shown_ = GetDocument() ? &GetDocument()->GetRoot() : nullptr;
        break;
    case HintObjectChanged:
    case HintChildAdded:
        // An object that has become hidden is not refreshed; its row stays until the next
        // ShowNode, which leaves hidden children out.
        if (object && object->IsVisible()) UpdateRow(object);
        break;
    case HintCrawlFinished:
    case HintRebuildTree: ShowNode(shown_); break;
    default: break;
    }
}

void COskavelDetailsView::ShowNode(CLinkNode* node) {
    list_->setUpdatesEnabled(false);
    // clear() deletes the items, so rows_ must be emptied with it; otherwise rowOf would return
    // pointers to deleted rows.
    list_->clear();
    rows_.clear();
    if (node) {
        // This has to be set before the first UpdateRow, which turns away objects unrelated to
        // shown_. The node's own row is added without a visibility test, unlike those of its
        // children.
        shown_ = node;
        UpdateRow(node);
        const std::vector<CTreeNode*> kids =
            children_ ? children_(node)
                      : std::vector<CTreeNode*>(node->GetChildren().begin(), node->GetChildren().end());
        for (CTreeNode* child : kids) {
            auto* link = dynamic_cast<CLinkNode*>(child);
            if (link && link->IsVisible()) UpdateRow(link);
        }
    }
    list_->setUpdatesEnabled(true);
}

QTreeWidgetItem* COskavelDetailsView::rowOf(const CLinkNode* object) const {
    auto it = rows_.find(object);
    return it == rows_.end() ? nullptr : it->second;
}

// A length of zero falls back to the bytes read so far: with length 0 and 2048 bytes read the text
// is that for 2048. Only when both are zero does it say that no size is available.
QString COskavelDetailsView::SizeText(const CLinkNode* object) {
    std::uint64_t bytes = object->GetLength();
    if (bytes == 0) bytes = object->GetBytesRead();
    if (bytes == 0) return QString::fromStdString(LoadResString(kStrNotAvailable));
    CSizeText sizes;
    return QString::fromStdString(sizes.FormatSize(static_cast<double>(bytes)));
}

// The flags are tested before the status, so an excluded or filtered link reads as skipped even
// when its status is complete. Skipped also wins over unchanged.
QString COskavelDetailsView::StatusText(const CLinkNode* object) {
    auto text = [](unsigned id) { return QString::fromStdString(LoadResString(id)); };
    if (!object->HasFlag(kLinkIncluded) || object->HasFlag(kLinkFiltered)) return text(kStrStatusSkipped);
    if (object->HasFlag(kLinkUnchanged)) return text(kStrStatusUnchanged);
    switch (object->GetStatus()) {
    case kStatusPending: return text(kStrStatusPending);
    case kStatusReading: return text(kStrStatusReading);
    case kStatusComplete: return text(kStrStatusComplete);
    case kStatusFailed: return text(kStrStatusFailed);
    default: return {};
    }
}

void COskavelDetailsView::UpdateRow(CLinkNode* object) {
    if (!object) return;
    // Rows: the root, the shown object itself and its children.
    if (object != shown_ && object->GetParent() && object->GetParent() != shown_) return;
    const std::string plain = object->GetPlainPath();
    const QString label = QString::fromStdString(object->GetLabel());
    QTreeWidgetItem* item = rowOf(object);
    if (!item) {
        item = new QTreeWidgetItem(QStringList{label});
        CSortListCtrl::SetNodeOfItem(item, object);
        // The icon index is looked up once, when the row is made, and kept in the item; later
        // updates reuse it and only the overlay next to it can change.
        item->setData(0, Qt::UserRole + 1, icons_.GetIconIndex(plain, false, true));
        for (int c = 1; c < kColumns; ++c)
            item->setTextAlignment(c, (c == 5 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
        // The list owns the item from here on; rows_ merely points to it.
        list_->addTopLevelItem(item);
        rows_[object] = item;
    } else {
        item->setText(0, label);
    }
    const int overlay = object->GetOverlay();
    // An overlay of -1 leaves the stored one in place, so a mark once set stays until the row is
    // rebuilt. A row that never had one reads as 0 below.
    if (overlay != -1) item->setData(0, Qt::UserRole + 2, overlay);
    const int image = item->data(0, Qt::UserRole + 1).toInt();
    item->setIcon(0,
                  icons_.GetImageList(true).MakeIcon(image, image, item->data(0, Qt::UserRole + 2).toInt()));

    item->setText(1, SizeText(object));
    std::string type = icons_.GetTypeName(plain);
    // Without a type name for the path, the MIME type of the object fills the column.
    if (type.empty()) type = object->GetMimeType();
    item->setText(2, QString::fromStdString(type));
    item->setText(3, StatusText(object));
    const FileTime modified = object->GetServerTime();
    // A default-constructed time means that there is none to show; formatted as a date it would
    // look like a real one.
    if (modified == FileTime{}) {
        item->setText(4, QString::fromStdString(LoadResString(kStrNotAvailable)));
    } else {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count();
        item->setText(
            4, QLocale::system().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat));
    }
    item->setText(5, QString::fromStdString(object->GetInfoText()));
}

// In an extended selection the current row can be deselected, by Ctrl and a click for instance, so
// it counts only while selected. Otherwise the first selected row is taken, and callers must be
// ready for null.
CLinkNode* COskavelDetailsView::GetSelectedLink() const {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) {
        const QList<QTreeWidgetItem*> selected = list_->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.front();
    }
    return CSortListCtrl::NodeOfItem(item);
}

QMenu* COskavelDetailsView::CreateContextMenu() {
    auto* menu = new QMenu("Link", this);
    addCommand(menu, kCmdOpen, "&Open...");
    addCommand(menu, kCmdOpenLocally, "Open &Locally...");
    addCommand(menu, kCmdExclude, "&Exclude from download");
    addCommand(menu, kCmdSetAsRoot, "&Set as Root");
    return menu;
}

bool COskavelDetailsView::UpdateCommand(int id, CommandState& state) {
    CLinkNode* selected = GetSelectedLink();
    if (UpdateLinkCommand(id, selected, state)) return true;
    return COskavelView::UpdateCommand(id, state);
}

// The link commands shared with the other view get the first try, then this view's own, then the
// base class.
bool COskavelDetailsView::OnCommand(int id) {
    CLinkNode* selected = GetSelectedLink();
    if (OnLinkCommand(id, selected)) return true;
    COskavelDoc* doc = GetDocument();
    switch (id) {
    case kCmdExclude:
        // With nothing selected the command still counts as handled and goes no further.
        if (!selected) return true;
        selected->SetIncluded(!selected->HasFlag(kLinkIncluded));
        // The rebuild renews status and icon, and deletes the old items. selected points to the
        // object and not to its row, so it stays usable, but the rows' selection is lost.
        ShowNode(shown_);
        if (doc && doc->GetTreeView())
            if (auto* tree = dynamic_cast<COskavelTreeView*>(doc->GetTreeView()))
                tree->GetTree()->viewport()->update();  // the tree control draws the icons
        return true;
    default: return COskavelView::OnCommand(id);
    }
}

void COskavelDetailsView::resizeEvent(QResizeEvent* event) {
    COskavelView::resizeEvent(event);
    // No layout manages the list, so it is sized by hand; the last column is fitted after that,
    // when the viewport has its new width.
    list_->setGeometry(rect());
    FitLastColumn(list_, 0);
}

// A drag takes three steps: a left press on a row arms it, a release disarms it, and a move with
// the button still down starts it once ShouldStart agrees.
bool COskavelDetailsView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched != list_->viewport() ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove))
        return COskavelView::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);  // only a mouse event gets here
    switch (type) {
    case QEvent::MouseButtonPress:
        pressed_ = mouse->button() == Qt::LeftButton && list_->itemAt(mouse->position().toPoint());
        pressPos_ = mouse->position().toPoint();
        break;
    case QEvent::MouseButtonRelease: pressed_ = false; break;
    case QEvent::MouseMove:
        // The row's address is dragged once the mouse leaves the list with the button held.
        if (pressed_ && (mouse->buttons() & Qt::LeftButton) &&
            CUrlDropSource::ShouldStart(list_->viewport(), mouse->globalPosition().toPoint())) {
            // Disarmed before the drag begins, so one press starts at most one drag. The row is
            // found from the press position, since the mouse has left the list by now, and it may
            // be gone if the list was rebuilt meanwhile. Returning true keeps this move from the
            // list.
            pressed_ = false;
            if (CLinkNode* link = CSortListCtrl::NodeOfItem(list_->itemAt(pressPos_)))
                CUrlDataSource::StartDrag(list_, link->GetUrl(), Qt::LinkAction);
            return true;
        }
        break;
    default: break;
    }
    return COskavelView::eventFilter(watched, event);
}
