/*
 * Joins the program's toolkit-neutral helpers to Qt widgets. CWidgetPlacement translates between a
 * widget's geometry and window state and the placement record, in both directions. The free
 * functions are independent of it and of each other: they size a list's last column, order a spin
 * range, run the folder browser and read a drop.
 */
#include "oskavel/ui/controls/WindowHelpers.h"

#include <algorithm>

#include "platform/ui/core/UiServices.h"

#include <QHeaderView>
#include <QMimeData>
#include <QSpinBox>
#include <QStringList>
#include <QTreeView>
#include <QUrl>
#include <QWidget>

bool CWidgetPlacement::GetPlacement(CWindowPlacement::Placement& p) const {
    if (!m_widget) return false;
    QRect normal = m_widget->normalGeometry();
    // normalGeometry is only meaningful for top-level widgets; others fall back to their current
    // rectangle.
    if (!normal.isValid()) normal = m_widget->geometry();
    p = {};
    p.showCmd = m_widget->isMinimized()   ? kShowMinimized
                : m_widget->isMaximized() ? kShowMaximized
                                          : kShowNormal;
    p.minX = p.minY = p.maxX = p.maxY = -1;
    p.left = normal.left();
    p.top = normal.top();
    // Right and bottom lie one past the last pixel: left 10 and width 300 give 310, where
    // QRect::right() would give 309. SetPlacement relies on this when it subtracts to get the size
    // back.
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    return true;
}

void CWidgetPlacement::SetPlacement(const CWindowPlacement::Placement& p) {
    if (!m_widget) return;
    const int width = p.right - p.left;
    const int height = p.bottom - p.top;
    if (width > 0 && height > 0) m_widget->setGeometry(p.left, p.top, width, height);
    // Only the maximized and minimized bits are replaced; other state bits stay.
    Qt::WindowStates state = m_widget->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
    if (p.showCmd == kShowMaximized)
        state |= Qt::WindowMaximized;
    else if (p.showCmd == kShowMinimized)
        state |= Qt::WindowMinimized;
    m_widget->setWindowState(state);
}

void CWidgetPlacement::MoveTo(int left, int top, int width, int height) {
    if (!m_widget) return;
    if (width > 0 && height > 0) m_widget->setGeometry(left, top, width, height);
    m_widget->update();
}

void FitLastColumn(QTreeView* list, int keepFree) {
    if (!list || !list->header()) return;
    QHeaderView* header = list->header();
    const int count = header->count();
    if (count == 0) return;
    int others = 0;
    for (int i = 0; i < count - 1; ++i) others += header->sectionSize(i);
    // A viewport of 500 with 20 kept free and 300 in the other columns leaves 180. At 0 or below
    // the column keeps its size.
    const int width = list->viewport()->width() - keepFree - others;
    if (width > 0) header->resizeSection(count - 1, width);
}

void ReverseSpinRange(QSpinBox* spin, int low, int high) {
    // Given to the spin as they come, limits the wrong way round would leave one value.
    if (spin) spin->setRange(std::min(low, high), std::max(low, high));
}

bool BrowseForFolder(QWidget*, const std::string& title, std::string& path) {
    const std::string chosen = plat::BrowseForFolder(title, path);
    // An empty result means no folder was chosen, and path stays as it was.
    if (chosen.empty()) return false;
    path = chosen;
    return true;
}

std::string DroppedTextOrFile(const QMimeData* data) {
    if (!data) return {};
    const QList<QUrl> urls = data->urls();
    QStringList urlTexts;
    for (const QUrl& url : urls) urlTexts << url.toString();
    const QString text = data->hasText() ? data->text().trimmed() : QString();
    if (!text.isEmpty() && (urls.isEmpty() || (text != urlTexts.join('\n') && text != urlTexts.join("\r\n"))))
        return text.toStdString();
    if (urls.isEmpty()) return {};
    // The whole path: a longer one cut short would name another file, or none.
    const QUrl& first = urls.front();
    return first.isLocalFile() ? first.toLocalFile().toStdString() : first.toString().toStdString();
}
