#pragma once
// A saved window placement, kept in the application's section "Window" as the value
// "Position": the ten numbers after the length, "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d"
// (flags, show command, minimized x y, maximized x y, normal left top right bottom).
// Only data here; the window side (reading and applying a placement) lives in the UI.
#include <cstdint>
#include <string>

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
    // Reads "Window"/"Position"; returns the valid flag. A missing or malformed value changes
    // nothing.
    bool Load();
    // Sets the valid flag and writes "Window"/"Position".
    void Store();
};
