#pragma once
// The right pane: the details list of the shown object (its own row first) and its visible
// children, six columns (label, size, type, status, last modified, information), sortable,
// with the column widths kept under "Columns". A row can be dragged out as its address.
//
// Only rows of the root, the shown object and its children are kept up to date. When the
// root changes (hint 1) the list is emptied and the shown object becomes the root, which
// survives the change: the objects it showed may be gone.
//
// Thread rules: window thread only; the objects' fields are read while workers write them.
#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/ui/controls/ShellIconCache.h"
#include "oskavel/ui/views/OskavelView.h"

#include <functional>
#include <unordered_map>
#include <vector>

class CSortListCtrl;
class CTreeNode;
class QTreeWidgetItem;

class COskavelDetailsView : public COskavelView, public COskavelDocView {
    Q_OBJECT
  public:
    static constexpr int kColumns = 6;
    // Title and initial width of each column.
    static const unsigned kColumnTitles[kColumns];  // numbers of the string table
    static const int kColumnWidths[kColumns];

    explicit COskavelDetailsView(QWidget* parent = nullptr);
    // Writes the column widths.
    ~COskavelDetailsView() override;

    void OnInitialUpdate(COskavelDoc* doc);
    void OnUpdate(COskavelDocView* sender, int hint, CLinkNode* object) override;
    void ShowNode(CLinkNode* node);
    void UpdateRow(CLinkNode* object);
    // Writes each non-zero column width to "Columns"/<title>.
    void SaveColumnWidths();

    // Where the children of a shown object come from; the splitter frame gives the tree's
    // known children, so a crawl's workers never race a read of a child array. Unset: the
    // object's own children.
    void SetChildSource(std::function<std::vector<CTreeNode*>(CTreeNode*)> source) {
        children_ = std::move(source);
    }

    CLinkNode* GetShownNode() const { return shown_; }
    CSortListCtrl* GetList() const { return list_; }
    // The object of the current row, or null.
    CLinkNode* GetSelectedLink() const;
    // The texts of a row's sub-items 1 to 5.
    static QString SizeText(const CLinkNode* object);
    static QString StatusText(const CLinkNode* object);

    int GetContextMenuId() const override { return 136; }
    QMenu* CreateContextMenu() override;
    bool UpdateCommand(int id, CommandState& state) override;
    bool OnCommand(int id) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void restoreColumnWidths();
    QTreeWidgetItem* rowOf(const CLinkNode* object) const;

    CSortListCtrl* list_;
    CShellIconCache icons_;
    CLinkNode* shown_ = nullptr;
    // The row of each listed object (a crawl can list thousands).
    std::unordered_map<const CLinkNode*, QTreeWidgetItem*> rows_;
    std::function<std::vector<CTreeNode*>(CTreeNode*)> children_;
    bool columnsMade_ = false;
    QPoint pressPos_;
    bool pressed_ = false;
};
