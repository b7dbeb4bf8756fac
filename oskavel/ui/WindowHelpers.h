#pragma once
// The window side of the shared helpers: saving and applying a window placement, fitting a
// report list's last column, spin ranges and the folder browser.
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

// Reads the frame's placement (normal rectangle and show state), sets the valid flag and
// writes "Window"/"Position".
bool SaveWindowPlacement(CWindowPlacement& placement, QWidget* frame);
// Reads "Window"/"Position"; when it is valid and window is not null, applies the whole
// placement (normal rectangle and show state) or only moves the window to the normal
// rectangle. Returns the valid flag; a missing or malformed value leaves the window alone.
bool RestoreWindowPlacement(CWindowPlacement& placement, QWidget* window, bool whole);
// Gives the last column the width left of the viewport after the other columns and keepFree,
// when that is above 0.
void FitLastColumn(QTreeView* list, int keepFree);
// What a drop brings: its plain text, else the first dropped file's whole path (a local
// file's path, or the address of another kind of entry); "" for neither. The text that a
// file drop carries only as its own address list is not the user's text.
std::string DroppedTextOrFile(const QMimeData* data);
// Makes the up arrow increase the value: limits given the wrong way round are put in order.
void ReverseSpinRange(QSpinBox* spin);
// The folder browser (through the UI services) starting at path; on OK path becomes the
// chosen folder and the result is true.
bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& path);
