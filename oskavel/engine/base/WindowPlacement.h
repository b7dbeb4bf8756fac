#pragma once
// A saved window placement, kept in the application's section "Window" as the value
// "Position": the ten numbers after the length, "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d"
// (flags, show command, minimized x y, maximized x y, normal left top right bottom).
// The engine has no widgets: a window is reached through IPlacementWindow, which the window
// library implements.
#include <cstdint>
#include <string>

class IPlacementWindow;

class CWindowPlacement {
  public:
    struct Placement {
        std::uint32_t length = 44;
        std::uint32_t flags = 0;
        std::uint32_t showCmd = 0;
        std::int32_t minX = 0, minY = 0;
        std::int32_t maxX = 0, maxY = 0;
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    };

    int valid = 0;
    Placement placement;

    // The stored text of the placement.
    std::string ToText() const;
    // true (and valid set) when text holds all ten numbers; otherwise nothing changes.
    bool FromText(const std::string& text);
    // Reads "Window"/"Position"; false, changing nothing, for a missing or malformed value.
    bool Load();
    // Sets the valid flag and writes "Window"/"Position".
    void Store();

    // Reads the frame's placement; when it could be read, sets the valid flag and writes
    // "Window"/"Position". false for a null frame or a placement it cannot give.
    bool Save(IPlacementWindow* frame);
    // Reads "Window"/"Position"; when it holds all ten numbers, sets the valid flag and, for
    // a window, applies the whole placement (whole) or moves the window to the normal
    // rectangle. A missing or malformed value leaves the window as it is and returns false.
    bool Restore(IPlacementWindow* window, bool whole);
};

// A window as a placement sees it.
class IPlacementWindow {
  public:
    virtual ~IPlacementWindow() = default;
    // The window's placement; false when it cannot be read.
    virtual bool GetPlacement(CWindowPlacement::Placement& out) const = 0;
    // Applies the normal rectangle and the show command.
    virtual void SetPlacement(const CWindowPlacement::Placement& placement) = 0;
    // Moves the window to the rectangle and repaints it.
    virtual void MoveTo(int left, int top, int width, int height) = 0;
};
