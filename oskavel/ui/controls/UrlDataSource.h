#pragma once
// Dragging an address out of the program: the data carries the address as plain text and as
// a one-entry file list, so both text targets and file targets take it.
//
// Thread rules: window thread only.
#include <QPoint>
#include <Qt>

#include <string>

class QMimeData;
class QWidget;

class CUrlDataSource {
  public:
    // The drag data for url; null for an empty url (no drag).
    static QMimeData* MakeData(const std::string& url);
    // Runs the drag from window; the effect the target chose (Qt::IgnoreAction: none, or no
    // drag because url is empty).
    static Qt::DropAction StartDrag(QWidget* window, const std::string& url, Qt::DropActions allowed);
};

// When a pressed button turns into a drag: only once the mouse has left the window's client
// area, so a click and a small move inside the list stay a click.
class CUrlDropSource {
  public:
    static bool ShouldStart(QWidget* window, const QPoint& globalPos);
};
