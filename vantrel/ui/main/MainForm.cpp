/*
 * Builds and drives the program's main window: a site tree on the left, and on the right a stack
 * of pages for the list, the browser and the welcome text. The constructor lays out the widgets,
 * then ties them to the site list; the first show event restores the geometry and starts the
 * browsers, the minute timer and the news. Selecting a node fills the list, and listMode_ then
 * decides what a row or a double click means. The tree model carries tree changes to Qt, and edits
 * and drops back to the form. Closing runs once: idle hook off, state saved, runs freed.
 */
#include "vantrel/ui/main/MainForm.h"

#include "platform/core/DateTime.h"
#include "platform/core/IniFile.h"
#include "platform/core/Paths.h"
#include "platform/core/Registry.h"
#include "platform/core/Text.h"
#include "platform/sys/Ras.h"
#include "platform/ui/core/IdleEvent.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/crawl/VtrUtils.h"
#include "vantrel/engine/news/News.h"
#include "vantrel/engine/run/Download.h"
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/browser/Browser.h"
#include "vantrel/ui/browser/ReturnComboBox.h"
#include "vantrel/ui/common/FramePlacement.h"
#include "vantrel/ui/common/MakerInfo.h"
#include "vantrel/ui/dialup/ConnectForm.h"
#include "vantrel/ui/dialup/ConnectingForm.h"
#include "vantrel/ui/grid/UGrid.h"
#include "vantrel/ui/intake/AddressIntake.h"
#include "vantrel/ui/intake/DropURLTarget.h"
#include "vantrel/ui/main/FlowLayout.h"
#include "vantrel/ui/main/SecondaryWindows.h"
#include "vantrel/ui/main/WelcomeMessage.h"
#include "vantrel/ui/site/Support.h"
#include "vantrel/ui/windows/DownloadForm.h"
#include "vantrel/ui/windows/LogForm.h"
#include "vantrel/ui/windows/NewsForm.h"
#include "vantrel/ui/windows/V2Status.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppData = "AppData";
constexpr const char* kNodeMime = TDropURLTarget::kTreeNodeMime;
// Pixels of the window that KeptOnMonitor keeps above the monitor's lower edge. The window may
// hang off the bottom, but a strip this high stays in reach.
constexpr int kMinVisibleHeight = 160;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Both continue actions share one word in the Action column, so the user does not see there
// whether a strip or an update goes on. The other actions show their stored name.
std::string actionWord(TSiteAction a) {
    if (a == TSiteAction::ContinueStrip || a == TSiteAction::ContinueUpdate) return "Continue";
    return SiteActionStoredName(a);
}

// An empty folder stays empty. Adding a slash to it would turn a relative path such as
// "Vantrel/FileList.cfg" into one that starts at the root of the disk.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

}  // namespace

// ---------------------------------------------------------------------------
// The tree view's model over the site list's tree

class TSiteTreeModel : public QAbstractItemModel, public TSiteTreeObserver {
  public:
    // The tree keeps a raw pointer to this observer, so the destructor has to take it back. It
    // does so only if the tree still points here, since another observer may have been set
    // meanwhile.
    TSiteTreeModel(TMainForm& form, TSiteTree& tree) : form_(form), tree_(tree) { tree_.SetObserver(this); }
    ~TSiteTreeModel() override {
        if (tree_.Observer() == this) tree_.SetObserver(nullptr);
    }

    // The index carries the node pointer itself, so NodeOf gets the node back without a search.
    // The row is read from the node's present place, so an index should not be kept across a
    // change of the tree. A null node gives the invalid index, which Qt takes for the invisible
    // root.
    QModelIndex IndexOf(TTreeNode* node) const {
        return node ? createIndex(node->Index(), 0, node) : QModelIndex();
    }
    // The reverse of IndexOf: an invalid index gives null, and in index() and rowCount() that null
    // is handed to the tree to mean the top level.
    static TTreeNode* NodeOf(const QModelIndex& i) {
        return i.isValid() ? static_cast<TTreeNode*>(i.internalPointer()) : nullptr;
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        if (column != 0) return {};
        TTreeNode* n = tree_.Child(NodeOf(parent), row);
        return n ? createIndex(row, 0, n) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& child) const override {
        TTreeNode* n = NodeOf(child);
        return n ? IndexOf(n->Parent()) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override {
        // Qt's convention for tree models is that only column 0 has children, so a parent in
        // another column reports none.
        if (parent.column() > 0) return 0;
        return tree_.ChildCount(NodeOf(parent));
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& i, int role) const override {
        TTreeNode* n = NodeOf(i);
        if (!n) return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole) return q(n->Text());
        if (role == Qt::DecorationRole) {
            QStyle* st = QApplication::style();
            if (IsSiteNode(n->Data())) return st->standardIcon(QStyle::SP_DriveNetIcon);
            if (IsBrowseNode(n->Data())) return st->standardIcon(QStyle::SP_FileIcon);
            // The folder icon follows the node's own Expanded flag, which the expanded and
            // collapsed handlers in FormCreate keep in step with the view.
            return st->standardIcon(n->Expanded ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon);
        }
        return {};
    }
    // The form decides whether the edit stands, and its answer goes straight back to the view. No
    // dataChanged is emitted here; that signal comes from TextChanged.
    bool setData(const QModelIndex& i, const QVariant& value, int role) override {
        TTreeNode* n = NodeOf(i);
        if (!n || role != Qt::EditRole) return false;
        return form_.SiteTreeEdited(n, value.toString().toStdString());
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override {
        TTreeNode* n = NodeOf(i);
        if (!n) return Qt::ItemIsDropEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (TMainForm::CanEdit(n)) f |= Qt::ItemIsEditable;
        const bool site = IsSiteNode(n->Data()), category = IsCategoryNode(n->Data());
        // A category can be dragged at any depth, a site only if it has a parent. Among the nodes,
        // sites and categories accept drops, which matches the target test in SiteTreeDragOver.
        if (category || (site && n->Parent())) f |= Qt::ItemIsDragEnabled;
        if (site || category) f |= Qt::ItemIsDropEnabled;
        return f;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {kNodeMime}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        // The mime data is only a marker; the node itself is remembered here, so a drag makes
        // sense only inside this process. Of several indexes the first one counts. Qt declares
        // mimeData const, which is why the field is mutable.
        dragged_ = indexes.isEmpty() ? nullptr : NodeOf(indexes.front());
        auto* m = new QMimeData;
        m->setData(kNodeMime, QByteArray("node"));
        return m;
    }
    bool canDropMimeData(const QMimeData* m, Qt::DropAction, int, int,
                         const QModelIndex& parent) const override {
        // Asking has a side effect: SiteTreeDragOver notes the accepted target in dragTarget_, and
        // the drop later moves the node to that target. The test for dragged_ turns away a drag
        // that carries the format but did not begin in this model.
        return m && m->hasFormat(kNodeMime) && dragged_ && form_.SiteTreeDragOver(dragged_, NodeOf(parent));
    }
    bool dropMimeData(const QMimeData* m, Qt::DropAction, int, int, const QModelIndex& parent) override {
        if (!m || !m->hasFormat(kNodeMime) || !dragged_) return false;
        // The field is emptied before the form acts, so the drag is over even if that call shows a
        // message box or changes the tree.
        TTreeNode* dragged = dragged_;
        dragged_ = nullptr;
        form_.SiteTreeEndDrag(dragged, NodeOf(parent));
        return false;  // the site list moved the node; the view must remove nothing
    }

    // TSiteTreeObserver
    void BeginInsert(TTreeNode* parent, int index) override {
        // Qt wants this call before the tree changes and endInsertRows after it. First and last
        // row are inclusive, so a single node has the same number for both.
        beginInsertRows(IndexOf(parent), index, index);
    }
    void EndInsert(TTreeNode*) override { endInsertRows(); }
    void BeginRemove(TTreeNode* node) override {
        // A node can go away while a drag is under way. If the dragged node is the one removed, or
        // lies below it, the remembered pointer would dangle, so the drag is forgotten.
        if (dragged_ && (dragged_ == node || dragged_->IsBelow(node))) dragged_ = nullptr;
        beginRemoveRows(IndexOf(node->Parent()), node->Index(), node->Index());
    }
    void EndRemove(TTreeNode*, int) override { endRemoveRows(); }
    void BeginMove(TTreeNode* node, TTreeNode* newParent, int destIndex) override {
        // Qt counts the destination row as it is before the move: in one parent, putting row 1
        // after row 3 takes destIndex 4. beginMoveRows returns false for a move that changes
        // nothing or goes into the node's own subtree. In that case the whole model is reset
        // instead, and moving_ tells EndMove which closing call belongs to the opening one.
        moving_ = beginMoveRows(IndexOf(node->Parent()), node->Index(), node->Index(), IndexOf(newParent),
                                destIndex);
        if (!moving_) beginResetModel();
    }
    void EndMove(TTreeNode*) override {
        if (moving_)
            endMoveRows();
        else
            endResetModel();
    }
    void TextChanged(TTreeNode* node) override {
        const QModelIndex i = IndexOf(node);
        emit dataChanged(i, i);
    }
    void BeginReset() override { beginResetModel(); }
    void EndReset() override { endResetModel(); }

  private:
    // Both references are borrowed. The form owns this model as well as the site list, and its
    // destructor frees the model first.
    TMainForm& form_;
    TSiteTree& tree_;
    // The node of the present drag, not owned. It is set by mimeData and emptied by a drop or by
    // the removal of the node.
    mutable TTreeNode* dragged_ = nullptr;
    bool moving_ = false;
};

// A row of the list: ordered by its caption as the tree orders its nodes, so the list beside
// the tree shows the sites in the same order (letter case ignored).
class TListRow : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        // A row that is not in a list yet has no sort column to ask for, so it is compared by
        // column 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return CompareNodeText(text(column).toStdString(), other.text(column).toStdString()) < 0;
    }
};

// ---------------------------------------------------------------------------
// TListIndex

void TListIndex::Remove(const QTreeWidgetItem* row) {
    // Removes each entry of the row, not just the first, so that no older entry comes to light in
    // a later search.
    std::erase_if(entries_, [row](const TEntry& e) { return e.row == row; });
}

// Searches from the newest entry back, so if a row was entered twice the later entry wins. An
// unknown row gives null.
TSite* TListIndex::SiteOf(const QTreeWidgetItem* row) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->row == row) return it->site;
    return nullptr;
}

TFileData* TListIndex::DataOf(const QTreeWidgetItem* row) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->row == row) return it->data;
    return nullptr;
}

// A site shown in more than one row yields the row entered last; null means the list does not show
// the site at present, which SiteChanged relies on.
QTreeWidgetItem* TListIndex::RowOf(const TSite* site) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->site == site) return it->row;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Creation

TMainForm::TMainForm() : TMainForm(TOptions{}) {}

// BuildLayout has to run first, because FormCreate connects signals of the widgets and looks some
// of them up by object name. An empty Folder option means the program's own folder, and the site
// file, the news state and the local pages are all looked for under folder_.
TMainForm::TMainForm(const TOptions& options) : options_(options) {
    setObjectName("MainForm");
    folder_ = options.Folder.empty() ? plat::ProgramFolder("vantrel") : options.Folder;
    siteFile_ = folder_ + "/Sites.dat";
    BuildLayout();
    FormCreate(options);
}

TMainForm::~TMainForm() {
    // Does nothing if closeEvent has already closed the form; it is needed for a form that is
    // destroyed without having been closed.
    FormClose();
    // The handler installed in FormCreate captures this form, so the former one must be back in
    // place before the form is gone.
    plat::SetEscapedExceptionHandler(std::move(previousExceptionHandler_));
    windows_.reset();
    intake_.reset();
    // The model's destructor asks the tree for its observer, so the model must go while siteList_
    // is still alive.
    model_.reset();
}

// Creates the widgets and names them, without any data. The object names are part of the wiring:
// ShowPage, FormCreate and CreateBrowserPage find widgets by them, so a renamed widget breaks a
// lookup at run time and not at compile time.
void TMainForm::BuildLayout() {
    resize(705, 446);
    auto* splitter = new QSplitter(this);
    splitter->setObjectName("Splitter1");
    siteTree_ = new QTreeView(splitter);
    siteTree_->setObjectName("SiteTree");
    siteTree_->setHeaderHidden(true);
    siteTree_->setRootIsDecorated(false);
    siteTree_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    siteTree_->setDragDropMode(QAbstractItemView::InternalMove);
    // A node dragged near the edges scrolls the tree by DragScroll, not by the view's own
    // margin scrolling.
    siteTree_->setAutoScroll(false);
    siteTree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sits on the viewport as well as on the view: key presses come to the view, while
    // drags are seen at the viewport.
    siteTree_->viewport()->installEventFilter(this);
    siteTree_->installEventFilter(this);

    auto* right = new QWidget(splitter);
    right->setObjectName("RightPanel");
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* clientMain = new QWidget(right);
    clientMain->setObjectName("ClientMain");
    auto* clientLayout = new QVBoxLayout(clientMain);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(BuildSpeedBar());

    listBook_ = new QStackedWidget(clientMain);
    listBook_->setObjectName("ListBook");
    // Pages are later chosen by name, so their order is free, except that a stacked widget shows
    // the first page added until another is chosen.
    auto addPage = [this](const char* name) {
        auto* page = new QWidget(listBook_);
        page->setObjectName(name);
        listBook_->addWidget(page);
        return page;
    };
    auto* welcome = addPage("Welcome");
    auto* wb = new QWidget(welcome);
    wb->setObjectName("WBPanel");
    (new QVBoxLayout(welcome))->addWidget(wb);

    auto* listPage = addPage("List");
    list_ = new QTreeWidget(listPage);
    list_->setObjectName("List");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSortingEnabled(true);
    list_->sortByColumn(0, Qt::AscendingOrder);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->header()->setStretchLastSection(false);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(list_);

    auto* signup = addPage("ListSignup");
    auto* signupLayout = new QVBoxLayout(signup);
    auto* invite = new QLabel(
        "Join the Vantrel announcement list to hear of new versions and news about Vantrel.", signup);
    invite->setWordWrap(true);
    signupLayout->addWidget(invite);
    auto* subscribe = new QPushButton("Subscribe", signup);
    subscribe->setObjectName("Subscribe");
    connect(subscribe, &QPushButton::clicked, this, [this] { SubscribeClick(); });
    signupLayout->addWidget(subscribe, 0, Qt::AlignLeft);
    signupLayout->addStretch();

    auto* browserPage = addPage("BrowserPage");
    auto* bl = new QVBoxLayout(browserPage);
    // Its tool row must not make the window wider than the lists need.
    bl->setSizeConstraint(QLayout::SetNoConstraint);
    browserPage->setMinimumSize(1, 1);
    bl->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    // The object names are the link to CreateBrowserPage, which hands each of these buttons to the
    // browser. Until it has done so, a click on them does nothing.
    static const std::pair<const char*, const char*> kBrowseButtons[] = {
        {"BrowseBack", "Back"},       {"BrowseFwd", "Fwd"},   {"BrowseStop", "Stop"},
        {"BrowseRefresh", "Refresh"}, {"BrowseHome", "Home"}, {"BrowseSearch", "Search"},
        {"BrowsePrint", "Print"}};
    for (const auto& [name, caption] : kBrowseButtons) {
        auto* btn = new QToolButton(browserPage);
        btn->setObjectName(name);
        btn->setText(caption);
        bar->addWidget(btn);
    }
    auto* listMode = new QPushButton("List Mode", browserPage);
    listMode->setObjectName("BtnListMode");
    connect(listMode, &QPushButton::clicked, this, [this] { SetBrowserMode(false); });
    bar->addWidget(listMode);
    bar->addStretch(1);
    bl->addLayout(bar);
    // The address gets a row of its own, as wide as the page.
    auto* locationRow = new QHBoxLayout;
    locationRow->addWidget(new QLabel("Location:", browserPage));
    auto* location = new TReturnComboBox(browserPage);
    location->setObjectName("BrowseLocation");
    location->setEditable(true);
    // A long address must not widen the window.
    location->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    location->setMinimumContentsLength(20);
    location->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    locationRow->addWidget(location, 1);
    bl->addLayout(locationRow);
    auto* browsePanel = new QWidget(browserPage);
    browsePanel->setObjectName("BrowsePanel");
    bl->addWidget(browsePanel, 1);
    auto* status = new QStatusBar(browserPage);
    status->setObjectName("BrowseStatusBar");
    bl->addWidget(status);
    addPage("Download");
    addPage("DownloadSite");
    clientLayout->addWidget(listBook_, 1);
    rightLayout->addWidget(clientMain);

    newPanel_ = new QWidget(right);
    newPanel_->setObjectName("NewPanel");
    rightLayout->addWidget(newPanel_);
    BuildNewPanel();

    splitter->setStretchFactor(1, 1);
    // 150 and 555 add up to the 705 pixels of the resize at the top. ApplyWindowSettings puts the
    // stored tree width in their place at the first showing.
    splitter->setSizes({150, 555});
    setCentralWidget(splitter);

    treeMenu_ = new QMenu(this);
    treeMenu_->setObjectName("TreeMenu");
    QAction* addCategory = treeMenu_->addAction("Add category");
    addCategory->setObjectName("AddCategory1");
    connect(addCategory, &QAction::triggered, this, [this] { AddCategoryClick(); });

    oneMinTimer_ = new QTimer(this);
    oneMinTimer_->setObjectName("OneMinTimer");
    // One minute in milliseconds. The timer is only set up here; FormShow starts it.
    oneMinTimer_->setInterval(60000);
    dragScrollTimer_ = new QTimer(this);
    dragScrollTimer_->setObjectName("DragScrollTimer");
    // Ten steps a second while a dragged node is held near an edge. The handler reads
    // dragScrollDir_ at each tick, so a change of direction needs no new connection.
    dragScrollTimer_->setInterval(100);
    connect(dragScrollTimer_, &QTimer::timeout, this, [this] { DragScroll(dragScrollDir_); });

    BuildActions();
    BuildMenus();
}

void TMainForm::BuildNewPanel() {
    // A second layout of the right-hand side, hidden at the first showing: its grids get
    // no rows, and with no INI file named they keep no layout.
    auto* pages = new QTabWidget(newPanel_);
    pages->setObjectName("NewPages");
    (new QVBoxLayout(newPanel_))->addWidget(pages);
    struct TGridDef {
        const char* name;
        const char* page;
        int columns;
        const char* section;
        int extraRowHeight;
        int spanTextIndent;
    };
    static const TGridDef kGrids[] = {
        {"NewSitesGrid", "Sites", 5, "SitesGrid", 0, 0},
        {"NewFilesGrid", "Files", 5, "FilesGrid", 16, 0},
        {"WhatsNewGrid", "What's New", 5, "WhatsNewGrid", 16, 0},
        {"ErrorsGrid", "Errors", 4, "ErrorsGrid", 16, 40},
    };
    for (const TGridDef& d : kGrids) {
        auto* grid = new TUltimateGrid(pages);
        grid->setObjectName(d.name);
        grid->SetColCount(d.columns);
        grid->SetExtraRowHeight(d.extraRowHeight);
        grid->SetSpanTextIndent(d.spanTextIndent);
        grid->SetINISection(d.section);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        grid->horizontalHeader()->setSectionsMovable(true);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        pages->addTab(grid, d.page);
    }
    // The sites grid's right click offers the list's pop-up menu.
    auto* sites = newPanel_->findChild<TUltimateGrid*>("NewSitesGrid");
    sites->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sites, &QWidget::customContextMenuRequested, this, [this, sites](const QPoint& p) {
        // The commands are refreshed before the menu opens, so its items are enabled for the state
        // at this moment and not for that of the last idle round.
        UpdateCommands();
        popupMenu_->popup(sites->viewport()->mapToGlobal(p));
    });
}

QWidget* TMainForm::BuildSpeedBar() {
    // The buttons wrap into a second row rather than hide when the window is narrow.
    auto* bar = new QWidget(this);
    speedBar_ = bar;
    bar->setObjectName("SpeedBar");
    auto* flow = new TFlowLayout(bar);
    struct TButton {
        const char* name;
        const char* caption;
        const char* groupLabel;  // set: a group starts here, with this label ("": none)
    };
    // Bound to the commands of the action list by the commands' own code.
    static const TButton buttons[] = {
        {"BtnAdd", "Add", nullptr},
        {"BtnProperties", "Preferences", nullptr},
        {"BtnDelete", "Delete...", nullptr},
        {"BtnStrip", "Strip", "Action:"},
        {"BtnUpdate", "Update", nullptr},
        {"BtnResume", "Resume", nullptr},
        {"BtnNone", "", nullptr},
        {"BtnGo", "Go", ""},
        {"BtnPause", "Pause", nullptr},
        {"BtnPauseAll", "Pause All", nullptr},
        {"BtnDisconnect", "", ""},
        {"BtnViewReport", "", nullptr},
        {"BtnBrowse", "Browse", ""},
        {"BtnExplore", "Explore", nullptr},
        {"BtnWhatsNew", "What's New", nullptr},
        {"BtnHelp", "Help", ""},
    };
    // Each action and its button share one object name, so a lookup must ask for the type it
    // wants, as findChild<QAction*>("BtnHelp") does below. Null as group label means no new group;
    // an empty label means a dividing line without text.
    for (const TButton& b : buttons) {
        if (b.groupLabel) {
            auto* line = new QFrame(bar);
            line->setFrameShape(QFrame::VLine);
            line->setFrameShadow(QFrame::Sunken);
            flow->addWidget(line);
            if (*b.groupLabel) flow->addWidget(new QLabel(b.groupLabel, bar));
        }
        auto* a = new QAction(b.caption, bar);
        a->setIconText(b.caption);  // keeps the "..." a tool button would drop
        a->setObjectName(b.name);
        auto* button = new QToolButton(bar);
        button->setObjectName(b.name);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setDefaultAction(a);
        // A tool button does not follow its action's visibility by itself.
        connect(a, &QAction::changed, button, [a, button] { button->setVisible(a->isVisible()); });
        flow->addWidget(button);
    }
    connect(bar->findChild<QAction*>("BtnHelp"), &QAction::triggered, this, [] { plat::ShowHelp(15); });
    return bar;
}

// The order of the steps counts. The site list comes before the model that shows its tree, and the
// model before the selection signal. The site file is read once the change handlers are in place,
// so they see what the loading does.
void TMainForm::FormCreate(const TOptions& options) {
    // Made only when the setting is empty, so an identifier that was stored stays the same from
    // one start to the next. FormShow puts it into the agent text of the news.
    if (Settings::CryptCode.empty()) Settings::CryptCode = RandomIdentifier();
    if (QMenu* dl = findChild<QMenu*>("Download1")) dl->menuAction()->setVisible(false);

    fileList_ = std::make_unique<TFileList>();
    fileList_->SetLog([](const std::string& line) { GlobalLog().Add(line); });
    listIndex_ = std::make_unique<TListIndex>();
    listMode_ = lmNone;
    // The hook captures this form. FormClose takes it off before it frees what AppIdle works with.
    plat::SetOnIdle([this](bool&) { AppIdle(); });

    siteList_ = std::make_unique<TSiteList>(this);
    model_ = std::make_unique<TSiteTreeModel>(*this, siteList_->Tree());
    siteTree_->setModel(model_.get());
    siteList_->SetOnChange([this](TSiteList*, TSite* site) { SiteChanged(site); });
    // This has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would hang on the old one.
    connect(siteTree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) { SiteTreeChange(NodeOf(cur)); });
    connect(siteTree_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (TTreeNode* n = NodeOf(i)) n->Expanded = true;
    });
    connect(siteTree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (TTreeNode* n = NodeOf(i)) n->Expanded = false;
    });
    connect(siteTree_, &QTreeView::doubleClicked, this, [this] { SiteTreeDblClick(); });
    siteTree_->installEventFilter(this);
    list_->installEventFilter(this);
    connect(siteTree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { treeContextMenu(p); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Clearing and refilling the list also changes its selection. While filling_ is set those
        // signals are ignored, or the commands would be worked out from a half-filled list.
        if (!filling_) UpdateCommands();
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        UpdateCommands();
        popupMenu_->popup(list_->viewport()->mapToGlobal(p));
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row) { ListDblClick(row); });
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        // A text set by code fires this signal too, so FillSiteRow raises filling_ to keep its own
        // writes from coming back as a rename. What remains is a name typed by the user into
        // column 0 of the sites list.
        if (filling_ || column != 0 || listMode_ != lmSites) return;
        if (TSite* s = listIndex_->SiteOf(row)) {
            const std::string name = row->text(0).toStdString();
            if (!name.empty() && name != s->Name) s->SetName(name);
        }
    });

    intake_ = std::make_unique<TAddressIntake>(TAddressIntake::THost{
        this, siteTree_, [](const QModelIndex& i) { return TSiteTreeModel::NodeOf(i); },
        [this](TTreeNode* node, const std::string& address) { AddNewSite(node, address, false); }});
    intake_->DragDrop.OnEnter = [this](TDropURLTarget*, QPoint p) { DragDropEnter(p); };
    intake_->DragDrop.OnDrop = [this](TDropURLTarget*, QPoint p) { DragDropDropURL(p); };
    intake_->RegisterDropTarget();

    LoadSiteList();
    // With no nodes after loading, the start counts as a first run. The flag then matters in three
    // places: the welcome callback below, the signup page as fallback in CreateWelcomeBrowser, and
    // the ";new" at the end of the news agent in FormShow.
    if (siteList_->Tree().Empty()) {
        CreateDefaultTree();
        siteList_->DefaultTreeCreated();
        firstRun_ = true;
    }
    if (firstRun_ && options.RunWelcome) options.RunWelcome(this);

    setWindowTitle(q("Vantrel " + Settings::VersionText));
    Settings::CustomReferer = BuildUserAgent(Settings::Referer, Settings::CustomReferer);
    HandleOwnCommandLine(options.CommandLine);
    windows_ = std::make_unique<TSecondaryWindows>(this, folder_);
    windows_->Support = std::make_unique<TSupport>(siteList_.get(), siteTree_);
    // Without a dial-up object in the options both forms stay null. TConnecting is made first
    // because TConnect takes a reference to it.
    if (plat::TRAS* ras = options_.Ras) {
        connecting_ = std::make_unique<TConnecting>(*ras, this);
        connect_ = std::make_unique<TConnect>(*connecting_, this);
    }
    previousExceptionHandler_ =
        plat::SetEscapedExceptionHandler([this](const std::string& type, const std::string& what,
                                                const char* where) { AppException(type, what, where); });
}

void TMainForm::AppException(const std::string& type, const std::string& what, const char*) {
    // The idle handler runs inside the box's own loop: one box at a time.
    if (showingException_) return;
    showingException_ = true;
    try {
        // An exception without a text shows its type name, so the box is not blank.
        plat::MessageDlg(what.empty() ? type : what, plat::mtError, plat::mbOK);
    } catch (...) {
        // Nothing may escape the handler.
    }
    showingException_ = false;
}

void TMainForm::HandleOwnCommandLine(const std::vector<std::string>& params) {
    HandleParameters(this, params);
}

// Looks only for "-schedule", in any letter case, and passes over the rest. The parameter sets
// scheduled_ whoever sends it, but automatic_ and startedBySchedule_ only when the sender is the
// form itself, that is when it came with this program's own command line.
void TMainForm::HandleParameters(QObject* sender, const std::vector<std::string>& params) {
    for (const std::string& p : params) {
        if (QString::fromLocal8Bit(p).compare("-schedule", Qt::CaseInsensitive) != 0) continue;
        scheduled_ = true;
        if (sender == this) {
            SetAutomatic(true);
            startedBySchedule_ = true;
        }
    }
}

void TMainForm::SetAutomatic(bool on) { automatic_ = on; }

TBrowserFactory TMainForm::DefaultNewerBrowser() { return MakeWebEngineControl; }
TBrowserFactory TMainForm::DefaultOlderBrowser() { return MakeTextBrowserControl; }

void TMainForm::CreateWelcomeBrowser() {
    try {
        welcomeBrowser_ = std::make_unique<TBrowser>(findChild<QWidget*>("WBPanel"), options_.NewerBrowser,
                                                     options_.OlderBrowser);
        // A browser that was built but has no view counts as a failure too. Throwing here sends
        // both cases to the one fallback below, which logs the reason and shows the signup page on
        // a first run, else the list.
        if (!welcomeBrowser_->HasControl) throw std::runtime_error("no browser view");
        ShowPage("Welcome");
        ShowWelcomeMessage(*welcomeBrowser_);
    } catch (const std::exception& e) {
        GlobalLog().Add(std::string("Welcome page: ") + e.what());
        welcomeBrowser_.reset();
        ShowPage(firstRun_ ? "ListSignup" : "List");
    }
}

void TMainForm::CreateBrowserPage() {
    try {
        // The browser is set up through a local pointer and moved to browser_ at the very end. An
        // exception on the way therefore leaves browser_ null and not half wired, and the methods
        // that use it need only test for null.
        auto b = std::make_unique<TBrowser>(findChild<QWidget*>("BrowsePanel"), options_.NewerBrowser,
                                            options_.OlderBrowser);
        b->HomeToRoot = Settings::HomeToRoot;
        b->UseBrowser = Settings::Usebrowser;
        b->ShellFallback = true;
        b->SetOnNavigate([this](TBrowser& sender, int) { BrowserNavigated(sender, false); });
        b->SetForwardButton(findChild<QAbstractButton*>("BrowseFwd"));
        b->SetBackButton(findChild<QAbstractButton*>("BrowseBack"));
        b->SetHomeButton(findChild<QAbstractButton*>("BrowseHome"));
        b->SetRefreshButton(findChild<QAbstractButton*>("BrowseRefresh"));
        b->SetStopButton(findChild<QAbstractButton*>("BrowseStop"));
        b->SetSearchButton(findChild<QAbstractButton*>("BrowseSearch"));
        b->SetPrintButton(findChild<QAbstractButton*>("BrowsePrint"));
        b->SetAddressBox(findChild<TReturnComboBox*>("BrowseLocation"));
        b->SetStatusBar(findChild<QStatusBar*>("BrowseStatusBar"));
        browser_ = std::move(b);
    } catch (const std::exception& e) {
        // Without a browser page the pages open on the desktop.
        GlobalLog().Add(std::string("Browser page: ") + e.what());
        browser_.reset();
    }
}

// The callback from CreateBrowserPage passes false, so a navigation the browser reports brings its
// page to the front and turns browser mode on, wherever the navigation was started.
void TMainForm::BrowserNavigated(TBrowser&, bool flag) {
    if (!flag) SetBrowserMode(true);
}

// Without a built-in browser the page goes to OpenLocalFile, which has no use for a root and
// refuses programs.
void TMainForm::BrowseLocal(const std::string& page, const std::string& root) {
    if (browser_) {
        browser_->Root = root;
        browser_->Navigate(page);
    } else {
        OpenLocalFile(page);
    }
}

// Returning true uses the key up, so the view does not handle it as well. Events other than key
// presses, and widgets other than the tree and the list, are left alone.
bool TMainForm::EnterKeyFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != siteTree_ && watched != list_)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool returnKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the numeric pad carries the keypad modifier. It is masked out so that this key
    // counts as plain Enter, while Shift+Enter or Ctrl+Enter still fall through to the view.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Alt+Enter is the shortcut of Properties. It reaches the tree only while that command is
    // off (a running site): the tree's own key then gives the refusal rather than nothing.
    if (returnKey && modifiers == Qt::AltModifier && watched == siteTree_) {
        EditSiteProperties(CurrentSite());
        return true;
    }
    // An in-place edit takes its own Enter.
    const bool enter = returnKey && modifiers == Qt::NoModifier;
    if (!enter) return false;
    if (watched == siteTree_) {
        BrowseSite(CurrentSite());
    } else {
        if (list_->currentItem()) ListDblClick(list_->currentItem());
    }
    return true;
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends a show event each time the window comes into view again; the set-up in FormShow
    // must happen at the first one only.
    if (!firstShowDone_) FormShow();
}

void TMainForm::FormShow() {
    newPanel_->hide();
    LoadWindowSettings();
    // Set after the settings are read and before the first node is selected: until it is set,
    // ShowCategorySites fills nothing, and once it is set the stored column widths must be there
    // to be used. FormClose also reads it to decide whether there are window settings worth
    // saving.
    firstShowDone_ = true;
    intake_->ApplyClipboardSetting();
    if (TTreeNode* first = siteList_->Tree().First()) {
        siteTree_->expand(IndexOf(first));
        SelectNode(first);
    }
    windows_->Status->LoadLogs();
    windows_->Status->SetAutoHide(true);
    // This follows the selection of the first node, which brings up the list page. The other way
    // round, the list would replace the welcome page at once.
    CreateWelcomeBrowser();
    UpdateCommands();
    if (oneMinTimer_->isActive()) {
        GlobalLog().Add("OneMinTimerEnabled");
    } else {
        GlobalLog().Add("OneMinTimer not enabled");
        oneMinTimer_->start();
        if (!oneMinTimer_->isActive()) GlobalLog().Add("OneMinTimer still not enabled");
    }
    if (options_.CreateNews) {
        info_ = std::make_unique<TInfo>(folder_);
        // Four parts joined by semicolons: the word update, the version, 0 and the identifier. A
        // first run adds a fifth part, "new".
        const std::string agent = "update;" + Settings::VersionText + ";0;" + Settings::CryptCode;
        info_->SetAgent(agent);
        if (firstRun_) info_->SetAgent(agent + ";new");
        // The proxy only when it is switched on: a stored proxy that is off is no route.
        if (Settings::UseProxy) {
            info_->SetProxy(Settings::ProxyName);
            info_->SetProxyPort(Settings::ProxyPort);
            info_->SetProxyUser(Settings::ProxyUsername);
            info_->SetProxyPassword(Settings::Key);
        }
        info_->LastUpdate = Settings::LastInfoUpdate;
        info_->SetInterval(1.0);
        info_->LoadState(folder_ + "/News.dat");
        info_->OnAddCategory = [this](TInfo*, const std::string& path, const std::string& name,
                                      const std::string& file) { InfoAddCategory(path, name, file); };
        info_->OnRemoveCategory = [this](TInfo*, const std::string& path, const std::string& name) {
            InfoRemoveCategory(path, name);
        };
        info_->OnNews = [this](TInfo*, const std::vector<std::string>& files) { InfoShowNews(files); };
        // Switched on last, when the stored state is loaded and the three callbacks are set, so
        // that what a fetch brings finds its handlers. Either setting is enough to fetch;
        // InfoShowNews and InfoAddCategory then each test their own setting.
        info_->SetAutoFetch(Settings::ShowNews || Settings::ShowSpecial);
    }
    CreateBrowserPage();
}

// ---------------------------------------------------------------------------
// Site list

void TMainForm::LoadSiteList() {
    siteList_->LoadWithBackup(siteFile_);
    if (TTreeNode* first = siteList_->Tree().First()) siteTree_->expand(IndexOf(first));
}

void TMainForm::CreateDefaultTree() {
    TTreeNode* root = siteList_->AddCategoryNode(nullptr, TSiteList::kRootName);
    for (const char* name : {"Business", "Computers", "Finances", "Humour", "Kids", "Software"})
        siteList_->AddCategoryNode(root, name);
    // This sets the flag on the node, from which the model picks the open folder icon. The branch
    // in the view itself is opened by the expand call in FormShow.
    root->Expanded = true;
}

void TMainForm::SaveSiteList() {
    try {
        siteList_->SaveToFile(siteFile_);
    } catch (const ESiteListError& e) {
        plat::MessageDlg(std::string("Error writing site list: ") + e.what(), plat::mtError, plat::mbOK);
        // The list writes through a temporary name: a failed write leaves the file as it
        // was, so the backup is only put back over a file that was in fact replaced.
        const std::string backup = BackupFileName();
        if (e.FileWritten && plat::FileExists(backup)) {
            // err holds the reason of whichever step failed, as the second runs only if the first
            // succeeded. The restored file gets mode 0600, readable and writable by its owner
            // alone.
            std::string data, err;
            if (!plat::ReadWholeFile(backup, data, &err) ||
                !plat::AtomicWriteFile(siteFile_, data, &err, 0600))
                GlobalLog().Add("Site file not restored from its backup: " + err);
        }
    }
}

// ---------------------------------------------------------------------------
// Window settings

TWindowSettings TMainForm::Sanitized(TWindowSettings s, const QRect& screen) {
    // Hidden (0), minimised (2) or an unknown command would start the program with no
    // window in view; a user who left it minimised wants it back at the next start.
    if (s.ShowCmd != 3) s.ShowCmd = 1;
    int w = s.Right - s.Left, h = s.Bottom - s.Top;
    // A size out of range goes back to the default and is not cut to fit: a width of 1200 saved on
    // a large screen becomes 705 on one 1024 wide. The std::min serves screens smaller than the
    // default.
    if (w < 200 || w > screen.width()) w = std::min(705, screen.width());
    if (h < 150 || h > screen.height()) h = std::min(446, screen.height());
    // The size is settled first, because std::clamp needs its lower bound to be no greater than
    // the upper one, and that holds only when w fits the screen. On a screen from 0 to 1024 with a
    // width of 705 the highest Left is 319, so a stored 900 becomes 319.
    s.Left = std::clamp(s.Left, screen.left(), screen.left() + screen.width() - w);
    s.Top = std::clamp(s.Top, screen.top(), screen.top() + screen.height() - h);
    s.Right = s.Left + w;
    s.Bottom = s.Top + h;
    for (int& width : s.Widths) width = std::clamp(width, 0, 4000);
    // The tree leaves at least 100 pixels for the right-hand side, so 924 is the most on a screen
    // 1024 wide. The inner std::max keeps the upper bound from falling below 20, which std::clamp
    // does not allow.
    s.SiteTreeWidth = std::clamp(s.SiteTreeWidth, 20, std::max(20, screen.width() - 100));
    return s;
}

static QRect screenRect() {
    // The available area leaves out task bars and docks. If no screen is reported, a plain 1024 by
    // 768 keeps the sums that follow meaningful.
    QScreen* sc = QGuiApplication::primaryScreen();
    return sc ? sc->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TMainForm::LoadWindowSettings() {
    const QRect screen = screenRect();
    TWindowSettings s;
    // The defaults centre the window: on a screen of 1024 by 768 at the origin, Left is 159 and
    // Top 161. Values from the INI file are laid over them, or from the registry when there is no
    // such file, and a value that is missing leaves its default standing. Either way the result
    // goes through Sanitized.
    s.Left = screen.left() + (screen.width() - 705) / 2;
    s.Top = screen.top() + (screen.height() - 446) / 2;
    s.Right = s.Left + 705;
    s.Bottom = s.Top + 446;
    const std::string file = SettingsFileName();
    if (plat::FileExists(file)) {
        try {
            plat::TIniFile ini(file);
            s.ShowCmd = ini.ReadInteger(kAppData, "ShowCmd", s.ShowCmd);
            s.MaxX = ini.ReadInteger(kAppData, "MaxX", s.MaxX);
            s.MaxY = ini.ReadInteger(kAppData, "MaxY", s.MaxY);
            s.Left = ini.ReadInteger(kAppData, "Left", s.Left);
            s.Top = ini.ReadInteger(kAppData, "Top", s.Top);
            // Height and Width only supply the defaults for Bottom and Right. With Left 100, Width
            // 600 and no Right in the file, Right becomes 700; if Right is there, it wins.
            // SaveWindowSettings writes the edges and not the sizes.
            const int height = ini.ReadInteger(kAppData, "Height", 446);
            const int width = ini.ReadInteger(kAppData, "Width", 705);
            s.Right = ini.ReadInteger(kAppData, "Right", s.Left + width);
            s.Bottom = ini.ReadInteger(kAppData, "Bottom", s.Top + height);
            // Widths 0 to 4 belong to the columns of the sites list, 5 to 7 to those of the files
            // list.
            for (int i = 0; i < 5; ++i)
                s.Widths[i] = ini.ReadInteger(kAppData, TWindowSettings::kWidthKeys[i], s.Widths[i]);
            s.SiteTreeWidth = ini.ReadInteger(kAppData, "SiteTreeWidth", s.SiteTreeWidth);
            for (int i = 5; i < 8; ++i)
                s.Widths[i] = ini.ReadInteger(kAppData, TWindowSettings::kWidthKeys[i], s.Widths[i]);
        } catch (const std::exception& e) {
            plat::MessageDlg(std::string("Error reading application settings: ") + e.what(), plat::mtError,
                             plat::mbOK);
        }
    } else {
        try {
            plat::TRegistry reg;
            if (reg.OpenKeyReadOnly(Settings::kRegistryKey)) {
                // The registry gives the position only; the size stays 705 by 446. Right is set
                // straight after Left, and Bottom after Top, so that a reading that breaks off
                // between them still leaves a matching pair.
                s.Left = reg.ReadInteger("Left");
                s.Right = s.Left + 705;
                s.Top = reg.ReadInteger("Top");
                s.Bottom = s.Top + 446;
                for (int i = 0; i < 5; ++i) s.Widths[i] = reg.ReadInteger(TWindowSettings::kWidthKeys[i]);
                s.SiteTreeWidth = reg.ReadInteger("SiteTreeWidth");
                for (int i = 5; i < 8; ++i) s.Widths[i] = reg.ReadInteger(TWindowSettings::kWidthKeys[i]);
            }
        } catch (const std::exception&) {
            // The first missing value ends the reading; what was read stays.
        }
    }
    ws_ = Sanitized(s, screen);
    ApplyWindowSettings();
}

void TMainForm::ApplyWindowSettings() {
    setGeometry(ws_.Left, ws_.Top, ws_.Right - ws_.Left, ws_.Bottom - ws_.Top);
    if (auto* splitter = qobject_cast<QSplitter*>(centralWidget()))
        splitter->setSizes({ws_.SiteTreeWidth, std::max(100, width() - ws_.SiteTreeWidth)});
    // Maximising comes after setGeometry, so the window has its normal size to go back to when the
    // user restores it.
    if (ws_.ShowCmd == 3) setWindowState(windowState() | Qt::WindowMaximized);
}

void TMainForm::SaveWindowSettings() {
    // Must come before the copy is taken, since it writes the present column widths into ws_.
    StoreColumnWidths();
    TWindowSettings s = ws_;
    // Minimised counts as the state it was minimised from (a later start minimises the
    // running one).
    s.ShowCmd = isMaximized() ? 3 : 1;
    // While the window is maximised or minimised its geometry is not the size the user chose, so
    // the normal geometry is stored in its place, if Qt knows one.
    const QRect r =
        (isMinimized() || isMaximized()) && normalGeometry().isValid() ? normalGeometry() : geometry();
    s.Left = r.left();
    s.Top = r.top();
    // QRect::right() is one less than left plus width, so the edge is worked out by hand. Left 100
    // with a width of 705 gives 805, and loading subtracts back to exactly 705; with right() the
    // window would shrink by a pixel at each start.
    s.Right = r.left() + r.width();
    s.Bottom = r.top() + r.height();
    s.SiteTreeWidth = siteTree_->width();
    try {
        plat::TIniFile ini(SettingsFileName());
        // An INI file that could not be read must not be written over with these few keys alone.
        // Raising its load error here leads to the message below and leaves the file on the disk
        // as it is.
        if (!ini.LoadError().empty()) throw plat::EIniFileException(ini.LoadError());
        ini.WriteInteger(kAppData, "ShowCmd", s.ShowCmd);
        ini.WriteInteger(kAppData, "MaxX", s.MaxX);
        ini.WriteInteger(kAppData, "MaxY", s.MaxY);
        ini.WriteInteger(kAppData, "Left", s.Left);
        ini.WriteInteger(kAppData, "Top", s.Top);
        ini.WriteInteger(kAppData, "Right", s.Right);
        ini.WriteInteger(kAppData, "Bottom", s.Bottom);
        for (int i = 0; i < 5; ++i) ini.WriteInteger(kAppData, TWindowSettings::kWidthKeys[i], s.Widths[i]);
        ini.WriteInteger(kAppData, "SiteTreeWidth", s.SiteTreeWidth);
        for (int i = 5; i < 8; ++i) ini.WriteInteger(kAppData, TWindowSettings::kWidthKeys[i], s.Widths[i]);
        ini.UpdateFile();
        // Only after UpdateFile has gone through does ws_ take over the new position and size.
        ws_ = s;
    } catch (const std::exception& e) {
        plat::MessageDlg(std::string("Error writeing application data: ") + e.what(), plat::mtError,
                         plat::mbOK);
    }
}

QRect TMainForm::KeptOnMonitor(QRect w, const QRect& m) {
    // The width is cut first. After that the window fits, so the push to the right for the left
    // edge and the push to the left for the right edge cannot undo each other.
    if (w.width() > m.width()) w.setWidth(m.width());
    if (w.left() < m.left()) w.moveLeft(m.left());
    if (w.left() + w.width() > m.left() + m.width()) w.moveLeft(m.left() + m.width() - w.width());
    if (w.height() > m.height()) w.setHeight(m.height());
    if (w.top() < m.top()) w.moveTop(m.top());
    const int visible = std::min(kMinVisibleHeight, w.height());
    // Downwards only a strip has to stay in view: on a monitor 768 high starting at 0, a window
    // 446 high may have its top at 608, which is 768 less 160. A window lower than 160 pixels is
    // kept in view whole.
    if (w.top() + visible > m.top() + m.height()) w.moveTop(m.top() + m.height() - visible);
    return w;
}

void TMainForm::KeepOnMonitor() {
    // In these states the window system decides the place, and moving the frame would work against
    // it.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // The frame is kept on the monitor, title bar and all, not the client area below it.
    const QRect frame = frameGeometry();
    // The monitor under the window's left edge, else the first one.
    QScreen* chosen = QGuiApplication::screenAt(frame.topLeft());
    if (!chosen) chosen = QGuiApplication::primaryScreen();
    if (!chosen) return;
    const QRect kept = KeptOnMonitor(frame, chosen->availableGeometry());
    // AppIdle calls this again and again, so a frame that is already in place is left untouched.
    if (kept != frame) PlaceFrame(*this, kept);
}

// ---------------------------------------------------------------------------
// List modes

void TMainForm::ShowPage(const QString& name) {
    // Only direct children are looked at, because the page List holds a tree widget that is also
    // named List. An unknown name leaves the present page showing.
    if (auto* page = listBook_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly))
        listBook_->setCurrentWidget(page);
}

QString TMainForm::PageName() const {
    return listBook_->currentWidget() ? listBook_->currentWidget()->objectName() : QString();
}

void TMainForm::SetBrowserMode(bool on) {
    // The mode outlasts the selection: while it is on, SiteTreeChange opens a chosen site in the
    // browser and does not list its files. The List Mode button ends it, as does choosing a
    // category.
    browserMode_ = on;
    if (on) {
        ShowPage("BrowserPage");
    } else {
        ShowPage("List");
        if (auto* bar = findChild<QWidget*>("SpeedBar")) bar->setVisible(true);
    }
}

// Reads the columns under the mode in which they were filled, so it must be called before the list
// gets other columns and before listMode_ changes. Column 0 of the files list goes to slot 5,
// column 2 to slot 7. Before the first filling, neither mode applies and nothing is stored.
void TMainForm::StoreColumnWidths() {
    if (listMode_ == lmSites) {
        for (int i = 0; i < 5 && i < list_->columnCount(); ++i) ws_.Widths[i] = list_->columnWidth(i);
    } else if (listMode_ == lmFiles) {
        for (int i = 0; i < 3 && i < list_->columnCount(); ++i) ws_.Widths[5 + i] = list_->columnWidth(i);
    }
}

void TMainForm::ShowCategorySites(TTreeNode* category) {
    // Before the first showing the stored widths have not been read, so the list is not filled
    // yet.
    if (!firstShowDone_) return;
    ShowPage("List");
    StoreColumnWidths();
    filling_ = true;
    list_->clear();
    listIndex_->Clear();
    list_->setColumnCount(5);
    list_->setHeaderLabels({"Name", "Address", "Folder", "Action", "Last Update"});
    for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, ws_.Widths[i]);
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // A null category means the top level of the tree. Only the sites directly in the category get
    // a row; its subcategories, and the sites in them, do not.
    for (TTreeNode* n = category ? category->FirstChild() : siteList_->Tree().First(); n;
         n = n->NextSibling())
        if (IsSiteNode(n->Data())) AddSiteRow(static_cast<TSite*>(n->Data()));
    // Goes back to name order even if the user had sorted by another column, so the list agrees
    // with the tree again.
    list_->sortByColumn(0, Qt::AscendingOrder);
    filling_ = false;
    listMode_ = lmSites;
}

void TMainForm::AddSiteRow(TSite* site) {
    auto* row = new TListRow(list_);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    FillSiteRow(site, row);
    listIndex_->AddSite(row, site);
}

void TMainForm::FillSiteRow(TSite* site, QTreeWidgetItem* row) {
    // The former value is put back at the end, not simply false: ShowCategorySites calls this
    // through AddSiteRow with the flag already up, and lowering it here would let signals through
    // for the rest of the filling.
    const bool was = filling_;
    filling_ = true;
    row->setText(0, q(site->Name));
    row->setText(1, q(site->URL));
    row->setText(2, q(site->Folder));
    row->setText(3, q(actionWord(site->Action)));
    std::string date = "Unknown";
    // 0 stands for a site without an update so far. A date that cannot be turned into text also
    // shows as Unknown, so a bad value costs one cell and not the whole list.
    if (site->LastUpdate != 0) {
        try {
            date = plat::DateToStr(site->LastUpdate);
        } catch (const std::exception&) {
            date = "Unknown";
        }
    }
    row->setText(4, q(date));
    filling_ = was;
}

void TMainForm::ShowSiteFiles(TSite* site) {
    ShowPage("List");
    StoreColumnWidths();
    // The index entries point at data of the file list, which is replaced below, so they are
    // dropped before that happens.
    listIndex_->Clear();
    filling_ = true;
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->clear();
    listMode_ = lmFiles;
    if (site) {
        fileList_ = std::make_unique<TFileList>();
        fileList_->SetLog([](const std::string& line) { GlobalLog().Add(line); });
        try {
            // If reading fails, the reason goes to the log and the filling goes on with the
            // entries the list holds by then, which may be none.
            fileList_->LoadFromFile(withSlash(site->Folder) + "Vantrel/FileList.cfg");
            fileList_->RebaseDestinations(withSlash(site->Folder));
        } catch (const std::exception& e) {
            GlobalLog().Add(std::string("File list not read: ") + e.what());
        }
        list_->setColumnCount(3);
        list_->setHeaderLabels({"File Name", "Web Address", "Folder"});
        for (int i = 0; i < 3; ++i) list_->setColumnWidth(i, ws_.Widths[5 + i]);
        list_->setUpdatesEnabled(false);
        for (int i = 0; i < fileList_->Count(); ++i) {
            TFileData* d = fileList_->GetEntry(i);
            // An entry without a destination, or whose file is no longer on the disk, gets no row;
            // there would be nothing to open.
            if (d->Destination.empty() || !plat::FileExists(d->Destination)) continue;
            const fs::path p(d->Destination);
            auto* row = new TListRow(list_);
            row->setText(0, q(p.filename().string()));
            row->setText(1, q(d->URL));
            row->setText(2, q(p.parent_path().string()));
            // The row is tied to data held by fileList_, so it is of use only until the next call
            // replaces that list.
            listIndex_->AddData(row, d);
        }
        list_->setUpdatesEnabled(true);
    }
    filling_ = false;
}

TSite* TMainForm::CurrentSite() const {
    if (listMode_ == lmSites) {
        QTreeWidgetItem* row = list_->currentItem();
        // Qt keeps a current item even when the selection has been cleared, so the row must be
        // selected as well. Otherwise a command could act on a site the user no longer sees
        // marked.
        return row && row->isSelected() ? listIndex_->SiteOf(row) : nullptr;
    }
    // In files mode the rows are files, so the site comes from the tree node whose files are
    // shown. Before the list has been filled for the first time the answer is null.
    if (listMode_ == lmFiles && currentNode_ && IsSiteNode(currentNode_->Data()))
        return static_cast<TSite*>(currentNode_->Data());
    return nullptr;
}

void TMainForm::SiteChanged(TSite* site) {
    // Outside sites mode the one who renames a site sees to its node (Properties puts it
    // at its new place, an in-place edit has set its text).
    if (!site || listMode_ != lmSites) return;
    if (QTreeWidgetItem* row = listIndex_->RowOf(site)) {
        FillSiteRow(site, row);
        list_->sortByColumn(0, Qt::AscendingOrder);
    }
    // The nodes are gathered first and renamed afterwards, because RenameSiteNode changes the tree
    // that GetNext is walking. One site may have several nodes, and those that already show the
    // name are skipped.
    std::vector<TTreeNode*> renamed;
    for (TTreeNode* n = siteList_->Tree().First(); n; n = n->GetNext())
        if (n->Data() == site && n->Text() != site->Name) renamed.push_back(n);
    for (TTreeNode* n : renamed) siteList_->RenameSiteNode(n, site->Name);
}

// ---------------------------------------------------------------------------
// Tree events

QModelIndex TMainForm::IndexOf(TTreeNode* node) const { return model_->IndexOf(node); }
TTreeNode* TMainForm::NodeOf(const QModelIndex& index) const { return TSiteTreeModel::NodeOf(index); }

void TMainForm::SelectNode(TTreeNode* node) {
    const QModelIndex i = IndexOf(node);
    siteTree_->setCurrentIndex(i);
    // As a rule setCurrentIndex has already led to SiteTreeChange through the signal, and this
    // test fails. It holds when the view was on this node before, so no signal came, while
    // currentNode_ had been set to something else.
    if (node && NodeOf(siteTree_->currentIndex()) == node && currentNode_ != node) SiteTreeChange(node);
}

// Turns a selection into a page. currentNode_ is set before anything else, as CurrentSite reads it
// in files mode. A category, or no node at all, ends browser mode and lists the sites; a site is
// opened in the browser or has its files listed, depending on that mode.
void TMainForm::SiteTreeChange(TTreeNode* node) {
    currentNode_ = node;
    TNode* d = node ? node->Data() : nullptr;
    if (IsDownloadNode(node)) {
        ShowPage("Download");
    } else if (IsDownloadSiteNode(node)) {
        ShowPage("DownloadSite");
    } else if (!node || IsCategoryNode(d)) {
        browserMode_ = false;
        ShowCategorySites(node);
    } else if (IsSiteNode(d)) {
        TSite* site = static_cast<TSite*>(d);
        if (browserMode_ && browser_) {
            browser_->Navigate(site->RootFile);
            browser_->Root = site->RootFile;
        } else {
            ShowSiteFiles(site);
        }
    } else if (IsBrowseNode(d) && browser_) {
        const std::string page = folder_ + "/" + static_cast<TBrowseNode*>(d)->LocalFile;
        browser_->Navigate(page);
        browser_->Root = page;
    }
}

void TMainForm::SiteTreeDblClick() {
    // In sites mode the current site is the list's selected row, not the tree's category.
    const TSite* site = CurrentSite();
    if (!site || site->RootFile.empty()) return;
    BrowseLocal(site->RootFile, site->RootFile);
}

bool TMainForm::CanEdit(const TTreeNode* node) {
    return node && (IsCategoryNode(node->Data()) || IsSiteNode(node->Data()));
}

bool TMainForm::SiteTreeEdited(TTreeNode* node, const std::string& text) {
    if (!CanEdit(node)) return false;
    // A name must stay readable in the site file, whose lines carry the category path.
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return false;
    if (IsSiteNode(node->Data())) {
        // The node gets its text before the site gets its name. If the change then comes back
        // through SiteChanged, the node already agrees with the site and is not renamed a second
        // time.
        siteList_->RenameSiteNode(node, text);
        static_cast<TSite*>(node->Data())->SetName(text);
        return true;
    }
    // This test stands after the branch for sites, so it binds categories only; a site's name may
    // hold a backslash.
    if (text.find('\\') != std::string::npos) {
        plat::MessageDlg("A category name cannot hold \"\\\"", plat::mtError, plat::mbOK);
        return false;
    }
    siteList_->Tree().SetText(node, text);
    return true;
}

bool TMainForm::SiteTreeDragOver(TTreeNode* dragged, TTreeNode* target) {
    const bool ok = dragged && target && target != dragged && !target->IsBelow(dragged) &&
                    (IsSiteNode(target->Data()) || IsCategoryNode(target->Data()));
    // A refused place empties the target, so letting go there moves nothing: SiteTreeEndDrag gives
    // up when there is no target.
    dragTarget_ = ok ? target : nullptr;
    return ok;
}

void TMainForm::SiteTreeEndDrag(TTreeNode* dragged, TTreeNode* dropNode) {
    if (!dragged || !dropNode) return;
    if (dropNode == dragged || dropNode->IsBelow(dragged)) {
        plat::MessageDlg("You can't make a node a child of itself", plat::mtError, plat::mbOK);
        return;
    }
    if (!dragTarget_) return;
    // The node goes to the target last accepted while dragging; dropNode served only for the tests
    // above. The target is the first argument, the moved node the second.
    siteList_->MoveNode(dragTarget_, dragged);
    dragTarget_ = nullptr;
}

void TMainForm::treeContextMenu(const QPoint& pos) {
    // The node under the pointer becomes the current node; on empty space there is none.
    TTreeNode* n = NodeOf(siteTree_->indexAt(pos));
    if (n) {
        SelectNode(n);
    } else {
        siteTree_->setCurrentIndex(QModelIndex());
        // Needed as well as the line above: if the view had no current index before, no signal
        // comes to clear the node.
        currentNode_ = nullptr;
    }
    UpdateCommands();
    const bool site = n && IsSiteNode(n->Data());
    // Bookmarks and the categories made for them have no menu.
    if (n && !site && !IsCategoryNode(n->Data())) return;
    // This comes after UpdateCommands, so that its result cannot switch the site-only items on
    // again. The loop only ever switches items off.
    for (QAction* item : treeSiteOnly_)
        if (!site) item->setEnabled(false);
    treeMenu_->popup(siteTree_->viewport()->mapToGlobal(pos));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (EnterKeyFilter(watched, event)) return true;
    // Drag events reach the view or its viewport, whichever takes drops.
    if (siteTree_ && (watched == siteTree_->viewport() || watched == siteTree_)) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt derives the drag-enter event from the drag-move event, so one cast serves both
            // cases.
            auto* e = static_cast<QDragMoveEvent*>(event);
            QPoint at = e->position().toPoint();
            // Positions are relative to the widget that got the event. The edges are measured in
            // the viewport, so a point from the view is converted first.
            if (watched == siteTree_) at = siteTree_->viewport()->mapFrom(siteTree_, at);
            // Only a dragged tree node scrolls the tree, not an address dragged in from elsewhere.
            // The event is merely watched: it is passed on below, and the view still handles the
            // drag itself.
            if (e->mimeData() && e->mimeData()->hasFormat(kNodeMime)) SiteTreeDragScroll(at.y());
            break;
        }
        case QEvent::DragLeave:
        case QEvent::Drop:
            dragScrollDir_ = 0;
            dragScrollTimer_->stop();
            break;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SiteTreeDragScroll(int y) {
    // 1 means up, 2 down and 0 no scrolling. In a viewport 300 pixels high, y from 0 to 8 scrolls
    // up and y above 270 scrolls down.
    const int dir = y < 9 ? 1 : y > siteTree_->viewport()->height() - 30 ? 2 : 0;
    if (dir == 0) {
        dragScrollDir_ = 0;
        dragScrollTimer_->stop();
        return;
    }
    // Drag-move events come in quick succession. Without this return each of them would scroll a
    // row and start the timer afresh, and the speed would depend on how much the mouse moves.
    if (dir == dragScrollDir_ && dragScrollTimer_->isActive()) return;
    dragScrollDir_ = dir;
    // The first step is taken at once, so the user does not wait for the first tick of the timer.
    DragScroll(dir);
    dragScrollTimer_->start();
}

void TMainForm::DragScroll(int direction) {
    QWidget* vp = siteTree_->viewport();
    // The node on the row at y, wherever its text starts.
    auto rowAt = [this, vp](int y) {
        const QModelIndex i = siteTree_->indexAt(QPoint(vp->width() - 2, y));
        return i.isValid() ? i : siteTree_->indexAt(QPoint(1, y));
    };
    if (direction == 1) {
        const QModelIndex top = rowAt(1);
        // One call brings in one row, the one just above the topmost row in view. At the upper end
        // of the tree there is none, and nothing scrolls.
        const QModelIndex prev = top.isValid() ? siteTree_->indexAbove(top) : QModelIndex();
        if (prev.isValid()) siteTree_->scrollTo(prev);
    } else if (direction == 2) {
        const QModelIndex bottom = rowAt(vp->height() - 17);
        const QModelIndex next = bottom.isValid() ? siteTree_->indexBelow(bottom) : QModelIndex();
        if (next.isValid()) siteTree_->scrollTo(next);
    }
    vp->update();
}

bool TMainForm::IsDownloadNode(const TTreeNode*) { return false; }
bool TMainForm::IsDownloadSiteNode(const TTreeNode*) { return false; }

void TMainForm::AddCategoryClick() {
    std::string name;
    if (!plat::InputQuery("Add category", "Enter a category name", name)) return;
    // The same rule as for renaming a category in SiteTreeEdited, with the refusals in one
    // message. The name is checked before the tree is touched.
    if (name.empty() || name.find_first_of("\\\r\n") != std::string::npos) {
        plat::MessageDlg("A category name cannot be empty or hold \"\\\"", plat::mtError, plat::mbOK);
        return;
    }
    // With no current node the category goes under the first node of the tree. If the tree is
    // empty, parent is null and the category becomes a top-level node, as the root does in
    // CreateDefaultTree.
    TTreeNode* parent = currentNode_ ? currentNode_ : siteList_->Tree().First();
    TTreeNode* node = nullptr;
    try {
        node = siteList_->AddCategoryNode(parent, name);
    } catch (const ESiteListError& e) {
        plat::MessageDlg(e.what(), plat::mtError, plat::mbOK);
        return;
    }
    if (parent) siteTree_->expand(IndexOf(parent));
    SelectNode(node);
    SaveSiteList();
}

std::string TMainForm::SubscribeAddress() {
    std::string v;
    // Drops spaces and control characters, so a version text like "1.2 b" is added to the address
    // as "1.2b". The cast matters where char is signed: bytes above 127 would count as negative
    // there and be dropped too.
    for (char c : Settings::VersionText)
        if (static_cast<unsigned char>(c) > 32) v += c;
    return std::string(kMakerWebAddress) + "lists.html?v" + v;
}

void TMainForm::SubscribeClick() { plat::ShellExecute("open", SubscribeAddress()); }

// ---------------------------------------------------------------------------
// List events

void TMainForm::ListDblClick(QTreeWidgetItem* row) {
    if (!row) return;
    if (listMode_ == lmSites) {
        // The tree's handler serves here too, since in sites mode CurrentSite takes the site from
        // the selected row of the list.
        SiteTreeDblClick();
        return;
    }
    if (listMode_ != lmFiles) return;
    TFileData* d = listIndex_->DataOf(row);
    if (!d) return;
    // The type as received may carry parameters ("text/html; charset=...").
    const QString type = plat::ToQString(d->FileType.str()).section(';', 0, 0).trimmed().toLower();
    // Only HTML goes to the built-in browser, with the site's root page as its root. Other types,
    // and HTML when there is no browser, are left to the desktop.
    if (browser_ && type == "text/html") {
        const TSite* site = CurrentSite();
        BrowseLocal(d->Destination, site ? site->RootFile : std::string());
    } else {
        OpenLocalFile(d->Destination);
    }
}

void TMainForm::OpenLocalFile(const std::string& path) {
    // Downloaded files come from strangers: hand the desktop a file address only, never
    // a command, and never start a program.
    const QFileInfo info(q(path));
    if (info.isFile() && info.isExecutable()) {
        plat::MessageDlg("\"" + path + "\" is a program and is not opened", plat::mtWarning, plat::mbOK);
        return;
    }
    const std::string url = QUrl::fromLocalFile(info.absoluteFilePath()).toString().toStdString();
    if (!plat::ShellExecute("open", url))
        plat::MessageDlg("Error running browser", plat::mtError, plat::mbOK, 10000);
}

// ---------------------------------------------------------------------------
// News

void TMainForm::InfoAddCategory(const std::string& path, const std::string& name,
                                const std::string& localFile) {
    if (Settings::ShowSpecial) siteList_->AddBrowseNode(path, name, localFile);
}

void TMainForm::InfoRemoveCategory(const std::string& path, const std::string& name) {
    // Unlike adding, removing does not ask ShowSpecial, so nodes that were added while it was on
    // can still go after it is switched off.
    siteList_->RemoveBrowseNode(path, name);
}

void TMainForm::InfoShowNews(const std::vector<std::string>& files) {
    if (Settings::ShowNews) windows_->News->ShowNews(files);
}

void TMainForm::ClipboardChanged() { intake_->ClipboardChanged(); }

void TMainForm::DragDropEnter(QPoint point) { intake_->DragDropEnter(point); }

void TMainForm::DragDropDropURL(QPoint point) { intake_->DragDropDropURL(point); }

// ---------------------------------------------------------------------------
// Runs

void TMainForm::AdoptDownload(TDownloadForm* form) { running_.push_back(form); }

// An entry of running_ can be null and still take up a place in the vector, so its size would
// count too many.
int TMainForm::RunningCount() const {
    int n = 0;
    for (const auto& f : running_)
        if (f) ++n;
    return n;
}

void TMainForm::AppIdle() {
    if (closing_) return;
    KeepOnMonitor();
    // When a dropped address has been taken, the rest waits for the next idle round.
    if (intake_->TakeDroppedAddress()) return;
    intake_->TakeCopiedAddress();
    // Goes by index and reads the size anew each time, so a form that AdoptDownload adds during
    // Poll does not upset the loop, as it could with iterators.
    for (size_t i = 0; i < running_.size(); ++i)
        if (TDownloadForm* f = running_[i]) f->Download().Poll();
    TTreeNode* sel = NodeOf(siteTree_->currentIndex());
    // The commands are refreshed only when the selection has moved, not at each idle round. The
    // remembered pointer is just compared here and never followed, so it does no harm if that node
    // is gone by now.
    if (sel != lastSeenSelection_) {
        UpdateCommands();
        lastSeenSelection_ = sel;
    }
}

void TMainForm::BookInterruptedRun(TDownload& dl) {
    TSite* site = dl.Site;
    // Only a run that was cut off while still working is booked. A finished one keeps what the
    // site already holds.
    if (!site || dl.EndStatus != TDownloadEndStatus::AbortedAndWorking) return;
    site->SetRootFile(dl.StartPage);
    // A strip that had itself been continued stays a strip; every other action becomes
    // ContinueUpdate. Either way the Action column then reads Continue.
    const bool strip = dl.Action == TSiteAction::Strip || dl.Action == TSiteAction::ContinueStrip;
    site->SetAction(strip ? TSiteAction::ContinueStrip : TSiteAction::ContinueUpdate);
    site->SetActions(31);
    site->SetLastUpdate(plat::Now());
    site->SetActive(false);
}

void TMainForm::ShowEventLog() {
    // Made at the first request and then kept. The form is its Qt parent and deletes it; closing
    // only hides it.
    if (!logForm_) logForm_ = new TLogForm(GlobalLog(), this);
    logForm_->show();
    logForm_->raise();
}

// ---------------------------------------------------------------------------
// Shut-down

void TMainForm::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TMainForm::FormClose() {
    // Reached from closeEvent and again from the destructor. The flag is set before any work, so a
    // call that comes in while messages are pumped further down returns as well.
    if (closed_) return;
    closed_ = true;
    closing_ = true;
    // Nothing may poll a run or fetch news while they are taken down, also not from the
    // message pumps of the pauses below.
    plat::SetOnIdle(nullptr);
    intake_->RevokeDropTarget();
    intake_->SetListening(false);
    // Must be read before info_ is freed below. FormShow hands the value back to the news object
    // at the next start.
    if (info_) Settings::LastInfoUpdate = info_->LastUpdate;
    // A form that was never shown has not read the stored settings; saving then would replace them
    // with defaults.
    if (firstShowDone_) SaveWindowSettings();
    // Pause first, so the site list saved below holds where each cut-off run stopped.
    for (auto& f : running_) {
        if (!f) continue;
        TDownload& dl = f->Download();
        // The handler comes off before the pause, so a run that ends because of it does not call
        // back into a form that is closing.
        dl.SetOnFinished(nullptr);
        dl.Pause();
        BookInterruptedRun(dl);
    }
    SaveSiteList();
    // The wait pumps messages; nothing above is freed yet, and the idle hook is gone.
    if (plat::TRAS* ras = options_.Ras) {
        // Hangs up and waits if disconnect_ is set; otherwise the line stays up and the program
        // only lets go of it.
        if (disconnect_)
            ras->DisconnectWait();
        else
            ras->ReleaseConnection();
    }
    // Freed only now: the pauses and the hang-up wait above pump messages.
    for (auto& f : running_)
        if (f) delete f.data();
    running_.clear();
    info_.reset();
    fileList_.reset();
    // The entries may still point at data of the file list freed just above. Emptying the index
    // means that a late signal from the list finds nothing there.
    listIndex_->Clear();
    browser_.reset();
    welcomeBrowser_.reset();
    if (logForm_) logForm_->hide();
}
