/*
 * Builds the link tree and the details list side by side, connects them and keeps the tree's width
 * from one run to the next. OnCreateClient has to come before OnInitialUpdate, which does nothing
 * without the views. The splitter watches the focus of the whole application to remember the pane
 * used last, and GetActiveView answers from that.
 */
#include "oskavel/ui/views/OskavelSplitterFrame.h"

#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/ui/controls/NodeTreeModel.h"
#include "oskavel/ui/views/LinkTreeCtrl.h"
#include "oskavel/ui/views/OskavelDetailsView.h"
#include "oskavel/ui/views/OskavelTreeView.h"
#include "platform/ui/core/UiServices.h"

#include <QApplication>

CViewExSplitWnd::CViewExSplitWnd(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setObjectName("Splitter");
    setChildrenCollapsible(false);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus outside the panes gives null here, and the pane remembered earlier stays.
        if (COskavelView* view = paneOf(now)) active_ = view;
    });
}

// Climbs the parents until it meets a view that sits directly in this splitter, so a focused list
// or tree counts as its pane and widgets of other windows don't.
COskavelView* CViewExSplitWnd::paneOf(QWidget* widget) const {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* view = qobject_cast<COskavelView*>(w); view && view->parentWidget() == this) return view;
    return nullptr;
}

COskavelView* CViewExSplitWnd::GetActivePane() const {
    if (COskavelView* focused = paneOf(QApplication::focusWidget())) return focused;
    return active_;
}

COskavelSplitterFrame::COskavelSplitterFrame(QWidget* parent) : QWidget(parent) {
    setObjectName("SplitterFrame");
}

COskavelSplitterFrame::~COskavelSplitterFrame() { OnDestroy(); }

bool COskavelSplitterFrame::OnCreateClient(QSize clientSize, COskavelFrameServices* frame) {
    if (splitter_) return false;
    const long width = COskavelDoc::GetProfileLong("Treeview Width", clientSize.width() / 3);
    splitter_ = new CViewExSplitWnd(this);
    tree_ = new COskavelTreeView(splitter_);
    details_ = new COskavelDetailsView(splitter_);
    tree_->SetFrameServices(frame);
    details_->SetFrameServices(frame);
    tree_->SetDetailsView(details_);
    // The details list takes the children the tree knows, never the live child arrays.
    CNodeTreeModel* model = tree_->GetTree()->GetModel();
    details_->SetChildSource([model](CTreeNode* node) { return model->KnownChildren(node); });
    splitter_->addWidget(tree_);
    splitter_->addWidget(details_);
    // Only the details pane has a stretch factor, so it takes up the change when the window is
    // resized.
    splitter_->setStretchFactor(1, 1);
    resize(clientSize);
    splitter_->setGeometry(rect());
    const int tree = static_cast<int>(std::max(0L, width));
    // With a client width of 900 and nothing stored, the tree gets 300 and the list 600. The limit
    // at 0 matters when the stored width exceeds the client's.
    splitter_->setSizes({tree, std::max(0, clientSize.width() - tree)});
    return true;
}

void COskavelSplitterFrame::OnInitialUpdate(COskavelDoc* doc) {
    if (!tree_) return;
    // The tree goes first: the details list asks the tree's model for children, and that model is
    // filled here.
    tree_->OnInitialUpdate(doc);
    details_->OnInitialUpdate(doc);
}

void COskavelSplitterFrame::OnDestroy() {
    if (!splitter_ || saved_) return;
    // The destructor calls this method too; the flag keeps it from writing a second time after an
    // earlier call.
    saved_ = true;
    // A width laid out where no screen showed it is not the user's.
    if (plat::Unattended()) return;
    COskavelDoc::WriteProfileLong("Treeview Width", splitter_->sizes().value(0));
}

COskavelView* COskavelSplitterFrame::GetActiveView() const {
    if (!splitter_) return nullptr;
    COskavelView* active = splitter_->GetActivePane();
    return active ? active : tree_;
}

void COskavelSplitterFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (splitter_) splitter_->setGeometry(rect());
}
