#include "oskavel/engine/filter/RobotsRules.h"

#include <vector>

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

// Frees a deep tree without one stack frame per level.
CRobotsRules::~CRobotsRules() {
    std::vector<std::unique_ptr<CRobotsRules>> doomed;
    for (auto& [segment, child] : m_children) doomed.push_back(std::move(child));
    m_children.clear();
    while (!doomed.empty()) {
        std::unique_ptr<CRobotsRules> node = std::move(doomed.back());
        doomed.pop_back();
        for (auto& [segment, child] : node->m_children) doomed.push_back(std::move(child));
        node->m_children.clear();
    }
}

std::string_view CRobotsRules::SplitFirstSegment(std::string_view path, std::string_view& rest) {
    if (path.empty()) return {};
    std::size_t start = IsSeparator(path[0]) ? 1 : 0;
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    rest = path.substr(end);
    return path.substr(start, end - start);
}

// Both walks are loops, not recursion: a robots line may hold thousands of segments.
void CRobotsRules::AddPath(std::string_view path) {
    if (path == "*") {
        m_allBelow = true;
        return;
    }
    CRobotsRules* node = this;
    for (;;) {
        std::string_view rest;
        std::string_view segment = SplitFirstSegment(path, rest);
        if (segment.empty()) {
            node->m_allBelow = true;
            return;
        }
        std::unique_ptr<CRobotsRules>& child = node->m_children[std::string(segment)];
        if (!child) child = std::make_unique<CRobotsRules>();
        node = child.get();
        path = rest;
    }
}

// Every rule is a disallowed prefix, so any flagged node on the way decides: a rule for
// "/a/b" must not lift "/" from "/a/c".
bool CRobotsRules::IsDisallowed(std::string_view path) const {
    const CRobotsRules* node = this;
    for (;;) {
        if (node->m_allBelow) return true;
        std::string_view rest;
        std::string_view segment = SplitFirstSegment(path, rest);
        if (segment.empty()) return false;
        auto it = node->m_children.find(std::string(segment));
        if (it == node->m_children.end()) return false;
        node = it->second.get();
        path = rest;
    }
}
