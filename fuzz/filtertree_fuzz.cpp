// Fuzzes the stored filter text. Whatever a text loads, the tree's text must load back,
// never nested too deeply, to the same text but for the empty last entries of lists, which
// are not read, and the order of equal siblings. Every node's texts are built on the way.
#include "fuzz/FuzzFail.h"
#include "oskavel/engine/filter/Filters.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Describe(const CTreeNode* node) {
    for (const CTreeNode* child : node->GetChildren()) {
        const auto* filter = static_cast<const CFilterNode*>(child);
        std::string reason;
        filter->GetFailureReason(reason);
        (void)filter->GetTipText();
        Describe(child);
    }
}

std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
        out += hex;
    }
    return out;
}

// The characters of a text but its commas, in order.
std::string Sorted(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    std::sort(text.begin(), text.end());
    return text;
}

std::string RoundTrip(const std::string& text) {
    CNoFilter root;
    if (!LoadFilterTree(root, text)) Fail("a written filter text is nested too deeply to load");
    return root.ToText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    CNoFilter root;
    LoadFilterTree(root, std::string(reinterpret_cast<const char*>(data), size));
    Describe(&root);
    const std::string once = root.ToText();
    if (once.empty()) return 0;  // an empty text loads the default tree
    // Each reading drops a list's empty last entry, so a text may lose commas, one per list
    // and reading, and nothing else; once none is lost it must stay the same, up to the
    // order of equal siblings, which each reading reverses.
    std::string text = once;
    const size_t rounds = size_t(std::count(once.begin(), once.end(), ',')) + 2;
    for (size_t round = 0;; ++round) {
        if (round > rounds) Fail("round trips of a filter text do not settle");
        const std::string next = RoundTrip(text);
        if (next.size() > text.size() || Sorted(next) != Sorted(text)) {
            std::fprintf(stderr, "written: %s\nread back: %s\n", Shown(text).c_str(), Shown(next).c_str());
            Fail("a filter text loads back to another text");
        }
        if (next.size() == text.size()) {
            // Settled (a shortened list may have moved its filter among its siblings once):
            // from here on each reading gives the same text or swaps equal siblings back.
            const std::string again = RoundTrip(RoundTrip(next));
            if (again != next) {
                std::fprintf(stderr, "settled: %s\nread back twice: %s\n", Shown(next).c_str(),
                             Shown(again).c_str());
                Fail("two round trips change the filter text");
            }
            break;
        }
        text = next;
    }
    return 0;
}
