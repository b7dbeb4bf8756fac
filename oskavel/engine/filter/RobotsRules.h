#pragma once
// The disallowed paths of one server's robots file, as a tree of whole path segments.
//
// A node stands for the path that leads to it (the root for "/"); its all-below flag
// disallows every path that reaches it. Segments are compared whole, so "/private"
// disallows "/private/x" but not "/privateer.html". Callers lower-case paths first.
//
// A tree is built by one thread (the robots fetch) and only read afterwards, so reads
// from several workers at once need no lock.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class CRobotsRules {
  public:
    CRobotsRules() = default;
    ~CRobotsRules();
    CRobotsRules(const CRobotsRules&) = delete;
    CRobotsRules& operator=(const CRobotsRules&) = delete;

    // "*" or a path that ends at this node disallows everything below it.
    void AddPath(std::string_view path);
    // True when a node reached along the path has its flag.
    bool IsDisallowed(std::string_view path) const;
    // Clears this node's flag; the children stay.
    void ClearAllBelow() { m_allBelow = false; }

    // The first segment of the path, after one leading "/" or "\"; rest becomes the text from
    // the separator that ends the segment (included). An empty path leaves rest unchanged.
    static std::string_view SplitFirstSegment(std::string_view path, std::string_view& rest);

    bool AllBelow() const { return m_allBelow; }
    std::size_t ChildCount() const { return m_children.size(); }

  private:
    std::unordered_map<std::string, std::unique_ptr<CRobotsRules>> m_children;
    bool m_allBelow = false;
};
