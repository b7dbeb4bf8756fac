/*
 * Arranges items in rows that wrap at the available width. place does all the work: setGeometry
 * calls it to move the items, heightForWidth to measure only, so both use the same row breaks. The
 * layout owns the items in its list, and the destructor deletes what takeAt still hands out.
 */
#include "vantrel/ui/main/FlowLayout.h"

#include <QWidget>
#include <algorithm>
#include <utility>
#include <vector>

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setSpacing(spacing);
    setContentsMargins(2, 2, 2, 2);
}

TFlowLayout::~TFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* TFlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize TFlowLayout::minimumSize() const {
    // As wide as the widest item, so every row can hold at least one whole item.
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int TFlowLayout::place(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    std::vector<std::pair<QLayoutItem*, QSize>> row;
    // Lays out one row, each item centred on the row's height; the next row's top.
    auto flush = [&] {
        int height = 0;
        for (const auto& [item, hint] : row) height = std::max(height, hint.height());
        int x = area.x();
        for (const auto& [item, hint] : row) {
            if (apply) item->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
            x += hint.width() + spacing();
        }
        row.clear();
        return height;
    };
    int x = area.x(), lastHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;  // hidden buttons take no room
        const QSize hint = item->sizeHint();
        // right() is the last pixel inside, hence + 1. In a width of 100 with margins and spacing
        // of 2, items 30 wide start at 2, 34 and 66; a fourth at 98 would end at 128, past 98, and
        // wraps. The row.empty() test gives an item wider than the area a row of its own.
        if (!row.empty() && x + hint.width() > area.right() + 1) {
            y += flush() + spacing();
            x = area.x();
        }
        row.emplace_back(item, hint);
        x += hint.width() + spacing();
    }
    lastHeight = flush();
    // With the same margins and spacing, two rows of 20 give 24 + 20 - 0 + 2 = 46.
    return y + lastHeight - rect.y() + contentsMargins().bottom();
}
