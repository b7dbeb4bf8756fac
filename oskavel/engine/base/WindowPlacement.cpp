/*
 * Turns a window placement into ten comma-separated numbers and back, and keeps that text in the
 * current user's registry. Saving goes from the window through the placement member to ToText;
 * restoring goes from the registry through FromText and back to the window. The field order in
 * ToText must match the order FromText assigns, or stored values land in the wrong fields.
 */
#include "oskavel/engine/base/WindowPlacement.h"

#include "oskavel/engine/base/Helpers.h"
#include "platform/core/NumText.h"
#include "platform/core/Text.h"

#include <cstdio>
#include <vector>

namespace {

std::string Key() { return std::string(kOskavelRegistryKey) + "\\Window"; }

}  // namespace

std::string CWindowPlacement::ToText() const {
    const Placement& p = placement;
    // At most 126 characters: two numbers of 10 digits, eight of 11 with a sign, and 18 for
    // separators.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%u, %u, %d, %d, %d, %d, %d, %d, %d, %d", p.flags, p.showCmd, p.minX,
                  p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom);
    return buf;
}

bool CWindowPlacement::FromText(const std::string& text) {
    std::vector<std::int64_t> numbers;
    // Goes on to an eleventh number, so that a longer list fails the count below instead of being
    // cut to ten.
    for (size_t from = 0; from <= text.size() && numbers.size() <= 10;) {
        size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        std::int64_t n = 0;
        if (!plat::TryStrToInt64(plat::TrimBlanks(text.substr(from, comma - from)), n)) return false;
        numbers.push_back(n);
        from = comma + 1;
    }
    if (numbers.size() != 10) return false;
    // Every range is checked before the first field is written: 4294967295 fits the flags but
    // fails as a coordinate.
    for (size_t i = 0; i < 10; ++i) {
        const bool isUnsigned = i < 2;
        if (isUnsigned ? (numbers[i] < 0 || numbers[i] > 0xffffffffLL)
                       : (numbers[i] < INT32_MIN || numbers[i] > INT32_MAX))
            return false;
    }
    Placement& p = placement;
    p.flags = static_cast<std::uint32_t>(numbers[0]);
    p.showCmd = static_cast<std::uint32_t>(numbers[1]);
    std::int32_t* fields[] = {&p.minX, &p.minY, &p.maxX, &p.maxY, &p.left, &p.top, &p.right, &p.bottom};
    for (size_t i = 0; i < 8; ++i) *fields[i] = static_cast<std::int32_t>(numbers[i + 2]);
    valid = 1;
    return true;
}

bool CWindowPlacement::Load() {
    plat::RegValue v;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, Key(), "Position", v) != 0 ||
        v.type != plat::RegType::String || v.data.empty())
        return false;
    return FromText(v.data);
}

void CWindowPlacement::Store() {
    valid = 1;
    plat::Registry().CreateKey(plat::HKEY_CURRENT_USER, Key());
    plat::Registry().SetValue(plat::HKEY_CURRENT_USER, Key(), "Position", plat::RegValue::String(ToText()));
}

bool CWindowPlacement::Save(IPlacementWindow* frame) {
    // Read into a local, so a failed read leaves the current placement untouched.
    Placement read;
    if (!frame || !frame->GetPlacement(read)) return false;
    placement = read;
    // Eleven 4-byte fields, whatever length the window reported.
    placement.length = 44;
    Store();
    return true;
}

bool CWindowPlacement::Restore(IPlacementWindow* window, bool whole) {
    if (!Load()) return false;
    // Without a window the placement is still loaded and true returned.
    if (window) {
        if (whole)
            window->SetPlacement(placement);
        else
            window->MoveTo(placement.left, placement.top, placement.right - placement.left,
                           placement.bottom - placement.top);
    }
    return true;
}
