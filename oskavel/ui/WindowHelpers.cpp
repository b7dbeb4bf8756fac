/*
 * Translates between Qt windows and the stored placement record, and gathers small helpers for
 * list columns, spin ranges, folder choice and drops. Saving and restoring must agree on one
 * convention: right and bottom are left plus width and top plus height.
 */
#include "oskavel/ui/WindowHelpers.h"

#include "platform/ui/core/UiServices.h"

#include <QHeaderView>
#include <QMimeData>
#include <QSpinBox>
#include <QStringList>
#include <QTreeView>
#include <QUrl>
#include <QWidget>

bool SaveWindowPlacement(CWindowPlacement& placement, QWidget* frame) {
    if (!frame) return false;
    CWindowPlacement::Placement& p = placement.placement;
    // The normal rectangle is the size a maximized or minimized window returns to; the current
    // geometry stands in when Qt has none.
    QRect normal = frame->normalGeometry();
    if (!normal.isValid()) normal = frame->geometry();
    p.length = 44;
    p.flags = 0;
    // Minimized is tested first, so a window that is both minimized and maximized is stored as
    // minimized.
    p.showCmd = frame->isMinimized() ? kShowMinimized : frame->isMaximized() ? kShowMaximized : kShowNormal;
    p.minX = p.minY = p.maxX = p.maxY = -1;
    p.left = normal.left();
    p.top = normal.top();
    // QRect::right() would be one less. Left 100 and width 800 give 900, from which restoring gets
    // 900 - 100 = 800 again.
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    placement.Store();
    return true;
}

bool RestoreWindowPlacement(CWindowPlacement& placement, QWidget* window, bool whole) {
    if (!placement.Load()) return false;
    if (!window) return true;
    const CWindowPlacement::Placement& p = placement.placement;
    const int width = p.right - p.left;
    const int height = p.bottom - p.top;
    // The rectangle is applied before the show state, so a window maximized below has a normal
    // size to return to. An empty or reversed rectangle is skipped, yet the result is still true.
    if (width > 0 && height > 0) window->setGeometry(p.left, p.top, width, height);
    if (whole) {
        if (p.showCmd == kShowMaximized)
            window->setWindowState(window->windowState() | Qt::WindowMaximized);
        else if (p.showCmd == kShowMinimized)
            window->setWindowState(window->windowState() | Qt::WindowMinimized);
    } else {
        window->update();
    }
    return true;
}

void FitLastColumn(QTreeView* list, int keepFree) {
    if (!list || !list->header()) return;
    QHeaderView* header = list->header();
    const int count = header->count();
    if (count == 0) return;
    int others = 0;
    for (int i = 0; i < count - 1; ++i) others += header->sectionSize(i);
    // A viewport of 400 with 20 kept free and 250 in the other columns leaves 130. With nothing
    // left over, the last column keeps its width.
    const int width = list->viewport()->width() - keepFree - others;
    if (width > 0) header->resizeSection(count - 1, width);
}

void ReverseSpinRange(QSpinBox* spin) {
    if (!spin) return;
    const int low = spin->minimum();
    const int high = spin->maximum();
    if (low > high) spin->setRange(high, low);
}

// path is both the starting folder and the result; an empty choice leaves it unchanged.
bool BrowseForFolder(QWidget*, const std::string& title, std::string& path) {
    const std::string chosen = plat::BrowseForFolder(title, path);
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
    // A text equal to the joined addresses, with either line ending, is just the drop's own list,
    // so the first entry is used instead. A different text, such as a typed note, wins even when
    // files come with it.
    if (!text.isEmpty() && (urls.isEmpty() || (text != urlTexts.join('\n') && text != urlTexts.join("\r\n"))))
        return text.toStdString();
    if (urls.isEmpty()) return {};
    // The whole path: a longer one cut short would name another file, or none.
    const QUrl& first = urls.front();
    return first.isLocalFile() ? first.toLocalFile().toStdString() : first.toString().toStdString();
}
