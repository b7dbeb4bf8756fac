#pragma once
// Filter trees for tests, read from their text form.
#include "oskavel/engine/filter/Filters.h"

#include <memory>
#include <string>

// A root holding the tree of a filter text.
inline std::unique_ptr<CNoFilter> TreeFromText(const std::string& text) {
    auto root = std::make_unique<CNoFilter>();
    std::string buffer = text;
    root->FromText(buffer);
    return root;
}
