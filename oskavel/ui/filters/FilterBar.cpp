#include "oskavel/ui/filters/FilterBar.h"

#include "oskavel/engine/filter/Filters.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/controls/DialogFields.h"
#include "oskavel/ui/controls/DragTreeCtrl.h"
#include "oskavel/ui/controls/ImageList.h"
#include "oskavel/ui/options/GeneralSettings.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The two 16 x 16 images of the filters: a funnel, filled when selected.
QPixmap Funnel(bool selected) {
    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 120), 1.2));
    p.setBrush(selected ? QColor(70, 110, 200) : QColor(230, 236, 250));
    const QPointF shape[] = {{1.5, 2.5}, {14.5, 2.5}, {9.5, 8.5}, {9.5, 14}, {6.5, 12.5}, {6.5, 8.5}};
    p.drawPolygon(shape, 6);
    return image;
}

const CImageList& FilterImages() {
    static const CImageList list = [] {
        CImageList l(QSize(16, 16));
        l.Add(Funnel(false));
        l.Add(Funnel(true));
        return l;
    }();
    return list;
}

}  // namespace

CFilterBar::CFilterBar(CFilterNode* root, QWidget* parent) : QWidget(parent), m_root(root) {
    setObjectName("112");
    m_addButton = idNamed(new QPushButton("&Add Filter:", this), 114);
    m_addButton->setDefault(true);
    m_tree = idNamed(new CDragTreeCtrl(this), 113);
    SetHelpId(m_tree, 113);
    m_tree->setRootIsDecorated(true);
    m_tree->setFrameShape(QFrame::StyledPanel);
    m_tree->SetImageList(&FilterImages());
    // A filter dragged to another parent changes what the waiting objects pass; it is shown
    // among its new parent's children.
    connect(m_tree, &CDragTreeCtrl::NodeMoved, this, [this](CTreeNode* node) {
        if (node && node->GetParent()) node->GetParent()->SetExpanded(true);
        Refresh();
    });
    m_typeList = idNamed(new QComboBox(this), 129);
    for (int type = 0; type < kFilterTypeCount; ++type) m_typeList->addItem(Q(GetFilterTypeName(type)), type);
    const QString last = Q(ReadGeneralString("Last filter type"));
    int selected = 0;
    for (int i = 0; i < m_typeList->count() && !last.isEmpty(); ++i) {
        if (m_typeList->itemText(i).startsWith(last)) {
            selected = i;
            break;
        }
    }
    m_typeList->setCurrentIndex(selected);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    top->addWidget(m_addButton);
    top->addWidget(m_typeList, 1);
    layout->addLayout(top);
    layout->addSpacing(4);
    layout->addWidget(m_tree, 1);

    connect(m_addButton, &QPushButton::clicked, this, [this] { OnAdd(); });
    for (QObject* w :
         std::initializer_list<QObject*>{this, m_addButton, m_tree, m_typeList, m_tree->viewport()})
        w->installEventFilter(this);
    ShowNewTree();
}

CFilterBar::~CFilterBar() { WriteGeneralString("Last filter type", S(m_typeList->currentText())); }

void CFilterBar::Refresh() {
    m_tree->Fill(m_root);
    if (m_refilter) m_refilter();
}

namespace {

void expandParents(CTreeNode* node) {
    if (!node || node->GetChildCount() == 0) return;
    node->SetExpanded(true);
    for (CTreeNode* child : node->GetChildren()) expandParents(child);
}

}  // namespace

void CFilterBar::ShowNewTree() {
    // A tree read from its text comes with every item collapsed.
    expandParents(m_root);
    Refresh();
}

CFilterNode* CFilterBar::GetSelectedFilter() const {
    if (!m_tree->selectionModel() || !m_tree->selectionModel()->hasSelection()) return nullptr;
    return dynamic_cast<CFilterNode*>(m_tree->GetNode(QModelIndex()));
}

void CFilterBar::SelectFilter(CFilterNode* node) {
    if (!node) {
        m_tree->clearSelection();
        return;
    }
    m_tree->setCurrentIndex(m_tree->IndexFromNode(node));
}

QString CFilterBar::TipText(const QModelIndex& item) const {
    auto* node = dynamic_cast<CFilterNode*>(item.isValid() ? m_tree->GetNode(item) : nullptr);
    if (!node) return {};
    return Q(node->GetTipText()).left(kMaxTipText);
}

void CFilterBar::OnAdd() {
    if (!m_enabled || !m_root || m_typeList->currentIndex() < 0) return;
    CFilterNode* parent = GetSelectedFilter();
    if (!parent) parent = m_root;
    const int type = m_typeList->currentData().toInt();
    if (!parent->AddChildOfType(type, this)) return;
    parent->SetExpanded(true);  // the new filter is shown
    Refresh();
}

void CFilterBar::OnModify() {
    if (!m_enabled) return;
    CFilterNode* node = GetSelectedFilter();
    if (!node) return;
    std::string before;
    node->GetOwnText(before);
    // A dialog may take its values over and still not confirm the filter (a type list left
    // empty): the tree shows what the filter now holds either way.
    const bool confirmed = node->ConfigureLocked(this);
    std::string after;
    node->GetOwnText(after);
    if (confirmed || after != before) Refresh();
}

void CFilterBar::OnDelete() {
    if (!m_enabled) return;
    CFilterNode* node = GetSelectedFilter();
    if (!node || node == m_root || !node->GetParent()) return;
    m_tree->DeleteSelectedNode();
    Refresh();
}

bool CFilterBar::OnCopy() {
    CFilterNode* node = GetSelectedFilter();
    if (!node) return false;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(Q(node->ToText()));
    return false;
}

bool CFilterBar::OnPaste() {
    CFilterNode* target = GetSelectedFilter();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!m_enabled || !target || !clipboard) return false;
    std::string text = S(clipboard->text());
    if (text.empty()) return false;
    // Pasting always adds: the text is read into a scratch root and its filters are moved
    // under the target, so the target's own settings never change. A copied filter (not a
    // root) starts with its own text, so it is read as one braced child.
    if (text.front() != '{') text = "{" + text + "}";
    CNoFilter scratch;
    bool tooDeep = false;
    scratch.FromText(text, &tooDeep);
    if (tooDeep) {
        ShowFieldMessage(this, "The filter on the clipboard is nested too deeply to be pasted.");
        return false;
    }
    if (scratch.GetChildCount() == 0) return false;
    // Last first: each move inserts before equal texts, so equal siblings keep their order.
    while (scratch.GetChildCount() > 0) {
        CTreeNode* pasted = scratch.GetChild(scratch.GetChildCount() - 1);
        pasted->MoveTo(target);
        expandParents(pasted);
    }
    target->SetExpanded(true);
    Refresh();
    return false;
}

void CFilterBar::Enable(bool enable) {
    m_enabled = enable;
    m_tree->setEnabled(enable);
    m_addButton->setEnabled(enable);
}

void CFilterBar::BuildContextMenu(QMenu& menu) {
    menu.setObjectName("202");
    const std::pair<const char*, int> items[] = {
        {"&Add", CmdAdd}, {"&Modify", CmdModify}, {"&Delete", CmdDelete}};
    for (const auto& [title, id] : items) {
        QAction* a = menu.addAction(title);
        a->setObjectName(QString::number(id));
        a->setEnabled(m_commandSink ? m_commandSink(id, false) : m_enabled);
        connect(a, &QAction::triggered, this, [this, id = id] { sendCommand(id); });
    }
}

void CFilterBar::sendCommand(int command) {
    if (m_commandSink) {
        m_commandSink(command, true);
        return;
    }
    switch (command) {
    case CmdAdd: OnAdd(); break;
    case CmdModify: OnModify(); break;
    case CmdDelete: OnDelete(); break;
    default: break;
    }
}

bool CFilterBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && watched == m_tree->viewport()) {
        auto* e = static_cast<QHelpEvent*>(event);
        const QString tip = TipText(m_tree->indexAt(e->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(e->globalPos(), tip, m_tree);
        return true;
    }
    if (event->type() == QEvent::ContextMenu && watched == m_tree->viewport()) {
        // The item under the mouse becomes the selection; the docking bar's menu follows.
        auto* e = static_cast<QContextMenuEvent*>(event);
        const QModelIndex item = m_tree->indexAt(e->pos());
        if (item.isValid() && m_tree->isEnabled()) m_tree->setCurrentIndex(item);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (watched == m_tree)
            OnModify();
        else
            OnAdd();
        return true;
    }
    if (key->key() == Qt::Key_Delete) {
        OnDelete();
        return true;
    }
    // The bar's own copy and paste are all these keys do here: the tree's own copy key would
    // put the item's description over the filter's text.
    if (key->matches(QKeySequence::Copy)) {
        OnCopy();
        return true;
    }
    if (key->matches(QKeySequence::Paste)) {
        OnPaste();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
