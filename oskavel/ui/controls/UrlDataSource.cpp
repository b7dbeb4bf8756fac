/*
 * Packs an address as drag data, runs the drag from a widget, and decides by the pointer's
 * position when a pressed button becomes a drag.
 */
#include "oskavel/ui/controls/UrlDataSource.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

QMimeData* CUrlDataSource::MakeData(const std::string& url) {
    if (url.empty()) return nullptr;
    auto* data = new QMimeData;
    const QString text = QString::fromStdString(url);
    data->setText(text);
    data->setUrls({QUrl(text)});
    return data;
}

Qt::DropAction CUrlDataSource::StartDrag(QWidget* window, const std::string& url, Qt::DropActions allowed) {
    QMimeData* data = MakeData(url);
    if (!data || !window) {
        delete data;
        return Qt::IgnoreAction;
    }
    // The drag takes ownership of the data, so only the early return above has to delete it.
    auto* drag = new QDrag(window);
    drag->setMimeData(data);
    const Qt::DropAction effect = drag->exec(allowed, Qt::LinkAction);
    return effect;
}

bool CUrlDropSource::ShouldStart(QWidget* window, const QPoint& globalPos) {
    return window && !window->rect().contains(window->mapFromGlobal(globalPos));
}
