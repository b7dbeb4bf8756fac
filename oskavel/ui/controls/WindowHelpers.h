#pragma once
// The window side of the shared helpers: a widget's placement, fitting a report list's last
// column, spin ranges and the folder browser.
// Thread rules: window thread only.
#include "oskavel/engine/base/WindowPlacement.h"

#include <string>

class QAbstractSpinBox;
class QMimeData;
class QSpinBox;
class QTreeView;
class QWidget;

// Show commands of a placement.
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMinimized = 2;
inline constexpr std::uint32_t kShowMaximized = 3;

// A widget's placement: its normal rectangle and show state. A rectangle without width or
// height is not applied.
class CWidgetPlacement : public IPlacementWindow {
  public:
    explicit CWidgetPlacement(QWidget* widget) : m_widget(widget) {}
    bool GetPlacement(CWindowPlacement::Placement& out) const override;
    void SetPlacement(const CWindowPlacement::Placement& placement) override;
    void MoveTo(int left, int top, int width, int height) override;

  private:
    QWidget* m_widget;
};
// Gives the last column the width left of the viewport after the other columns and keepFree,
// when that is above 0.
void FitLastColumn(QTreeView* list, int keepFree);
// What a drop brings: its plain text, else the first dropped file's whole path (a local
// file's path, or the address of another kind of entry); "" for neither. The text that a
// file drop carries only as its own address list is not the user's text.
std::string DroppedTextOrFile(const QMimeData* data);
// Gives the spin the range between low and high, which may come the wrong way round (high
// first), so that the up arrow always increases the value.
void ReverseSpinRange(QSpinBox* spin, int low, int high);
// The folder browser (through the UI services) starting at path; on OK path becomes the
// chosen folder and the result is true.
bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& path);
