/*
 * Shows the link tree and brings the engine's notices into the user interface. The engine calls
 * OnViewNotify, the document passes the notice on to its views, and OnUpdate then changes the tree
 * or, at the end of a crawl, runs the closing steps. In the other direction, selecting or
 * expanding an item sends the selected object to the details list. OnInitialUpdate makes the ties
 * to document and engine, and the destructor takes them back.
 */
#include "oskavel/ui/views/OskavelTreeView.h"

#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/ui/views/LinkTreeCtrl.h"
#include "oskavel/ui/views/OskavelDetailsView.h"
#include "oskavel/ui/views/OskavelFrameServices.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

COskavelTreeView::COskavelTreeView(QWidget* parent) : COskavelView(parent), tree_(new CLinkTreeCtrl(this)) {
    setObjectName("TreeView");
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click selects the item under the mouse first.
        const QModelIndex item = tree_->indexAt(pos);
        // A click on empty space leaves the selection, so the menu then acts on the item selected
        // before.
        if (item.isValid()) tree_->setCurrentIndex(item);
        ShowContextMenu(tree_->viewport()->mapToGlobal(pos));
    });
    // The list gets the selected object here, not the one just expanded.
    connect(tree_, &QTreeView::expanded, this, [this] { ShowSelectedInDetails(); });
    // The selection, not the current item: a click makes the item current before it selects it.
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { ShowSelectedInDetails(); });
}

COskavelTreeView::~COskavelTreeView() {
    COskavelDoc* doc = GetDocument();
    if (!doc) return;
    // The engine's callback holds a pointer to this view, so it has to be removed before the view
    // goes.
    doc->GetEngine().SetNotifyWindow(nullptr, nullptr);
    if (doc->GetTreeView() == this) doc->SetTreeView(nullptr);
}

void COskavelTreeView::OnInitialUpdate(COskavelDoc* doc) {
    SetDocument(doc);
    if (!doc) return;
    doc->SetTreeView(this);
    doc->GetEngine().SetNotifyWindow(this,
                                     [this](int hint, CLinkNode* object) { OnViewNotify(hint, object); });
    tree_->AttachShellIcons();
    tree_->SetDragOff(1);
    // Workers add children only while some are running; then the tree's structure comes
    // from the notices alone.
    tree_->SetTreeBusy([doc] { return doc->GetEngine().GetQueue().GetRunningCount() > 0; });
    tree_->setGeometry(rect());
    RebuildTree();
}

long COskavelTreeView::OnViewNotify(int hint, CLinkNode* object) {
    if (COskavelDoc* doc = GetDocument()) doc->UpdateAllViews(nullptr, hint, object);
    return 0;
}

void COskavelTreeView::RebuildTree() {
    COskavelDoc* doc = GetDocument();
    if (!doc) return;
    tree_->Fill(&doc->GetRoot());
    // With nothing selected after the fill, this does nothing and the details list keeps what it
    // shows.
    ShowSelectedInDetails();
}

// The cast gives null for a missing node as well as for one that is no link, so callers test the
// result.
CLinkNode* COskavelTreeView::GetSelectedLink() const { return dynamic_cast<CLinkNode*>(tree_->GetNode({})); }

void COskavelTreeView::ShowSelectedInDetails() {
    CLinkNode* selected = GetSelectedLink();
    if (selected && GetDocument() && details_) details_->ShowNode(selected);
}

void COskavelTreeView::OnUpdate(COskavelDocView*, int hint, CLinkNode* object) {
    COskavelDoc* doc = GetDocument();
    switch (hint) {
    case HintObjectChanged: tree_->NodeChanged(object); break;
    case HintChildAdded: tree_->ChildAdded(object); break;
    case HintCrawlFinished:
        if (doc) finishCrawl();
        break;
    case HintCrawlStarted:
        if (GetFrameServices()) GetFrameServices()->DisableFilterBar();
        break;
    case HintRebuildTree:
        // Only the tree is filled, without RebuildTree's step for the details list, which answers
        // the same hint itself.
        if (doc) tree_->Fill(&doc->GetRoot());
        break;
    default: break;
    }
    // Repaints after any hint, also one without a case above, because the state icons are drawn
    // from the objects' present state.
    tree_->viewport()->update();
}

// Called only with a document set, so doc is not tested. When a further batch entry starts, the
// run is not over and none of the closing steps may happen yet.
void COskavelTreeView::finishCrawl() {
    COskavelDoc* doc = GetDocument();
    if (doc->StartNextBatchEntry()) return;
    CCrawlEngine& engine = doc->GetEngine();
    engine.ResetBatch(false);
    // Read before ResetStopState below, which would lose the difference between an aborted and a
    // completed run.
    const bool stopped = engine.GetStopState() != StopRunning;
    const std::string text = LoadResString(stopped ? kStrDownloadAborted : kStrDownloadComplete);
    LogLine(text);
    LogLine(TransferStats().FormatSummary());
    COskavelFrameServices* frame = GetFrameServices();
    if (frame) frame->SetStatusText(text);
    tree_->Fill(&doc->GetRoot());
    engine.ResetStopState();
    if (frame) frame->OnCrawlFinished();
    doc->SetBusy(false);
    // Whether the start page was copied tells a script how the run went (the frame looks),
    // also after a stop by the time limit.
    if (frame && frame->IsCommandLineMode()) frame->Quit(kExitComplete);
}

QMenu* COskavelTreeView::CreateContextMenu() {
    auto* menu = new QMenu("Link", this);
    addCommand(menu, kCmdOpen, "&Open...");
    addCommand(menu, kCmdOpenLocally, "Open &Locally...");
    addCommand(menu, kCmdExclude, "&Exclude from download");
    addCommand(menu, kCmdSetAsRoot, "&Set as Root");
    menu->addSeparator();
    // The frame's "Link Titles" under the menu's own name, checked as it is.
    if (QAction* titles = GetFrameServices() ? GetFrameServices()->GetShowTitlesAction() : nullptr) {
        QAction* item = menu->addAction("Show Link T&itles");
        item->setObjectName(titles->objectName());
        item->setCheckable(true);
        item->setChecked(titles->isChecked());
        item->setEnabled(titles->isEnabled());
        // The entry is a copy made for this menu, so its click is passed to the frame's action,
        // which does the work. With titles as the context, the connection ends if that action is
        // destroyed.
        connect(item, &QAction::triggered, titles, [titles] { titles->trigger(); });
    }
    return menu;
}

bool COskavelTreeView::UpdateCommand(int id, CommandState& state) {
    CLinkNode* selected = GetSelectedLink();
    if (UpdateLinkCommand(id, selected, state)) return true;
    COskavelDoc* doc = GetDocument();
    switch (id) {
    case kCmdAllLinks:
        // The command is enabled even without a document; it then shows unchecked, and OnCommand
        // does nothing with it.
        state.enabled = true;
        state.checked = doc && doc->GetEngine().TestOption(OptShowFiltered);
        return true;
    default: return COskavelView::UpdateCommand(id, state);
    }
}

bool COskavelTreeView::OnCommand(int id) {
    CLinkNode* selected = GetSelectedLink();
    if (OnLinkCommand(id, selected)) return true;
    COskavelDoc* doc = GetDocument();
    switch (id) {
    case kCmdExclude:
        if (!selected) return true;
        selected->SetIncluded(!selected->HasFlag(kLinkIncluded));
        // Changing the flag sends no signal from the tree, so the list is rebuilt and the tree
        // repainted by hand.
        ShowSelectedInDetails();
        tree_->viewport()->update();
        return true;
    case kCmdAllLinks:
        if (!doc) return true;
        doc->GetEngine().ToggleOption(OptShowFiltered);
        RebuildTree();
        // The list shows or hides the filtered objects as the tree now does.
        if (details_ && details_->GetShownNode()) details_->ShowNode(details_->GetShownNode());
        return true;
    default: return COskavelView::OnCommand(id);
    }
}

void COskavelTreeView::resizeEvent(QResizeEvent* event) {
    COskavelView::resizeEvent(event);
    // The tree fills the view without a layout, so each resize has to pass the new size on.
    tree_->setGeometry(rect());
}
