// Fuzzes the brace text form of the tree nodes. Reading consumes a prefix of the text and
// never recurses past the depth bound. A tree without a refused node (whose brace ends its
// parent's list, so its text cannot read back the same) must write a text that reads back
// to a text of the same size, and a second round trip must give the first text again
// (reading puts equal siblings in the reverse order), never nested too deeply to read.
#include "fuzz/FuzzFail.h"
#include "oskavel/engine/base/TreeNode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The display text is the own text; "bad" is refused. A child is made for any text form,
// named by the own text ahead (not consumed), unless its own text starts with "none".
class FuzzNode : public CTreeNode {
  public:
    explicit FuzzNode(std::string text = {}) : text_(std::move(text)) {}
    std::string GetText() const override { return text_; }
    void GetOwnText(std::string& out) const override { out = text_; }
    bool ParseOwnText(const std::string& ownText) override {
        text_ = ownText;
        return ownText != "bad";
    }
    CTreeNode* CreateChildFromText(std::string_view& text) override {
        const size_t brace = text.find_first_of("{}");
        std::string own(text.substr(0, brace == std::string_view::npos ? 0 : brace));
        if (own.rfind("none", 0) == 0) return nullptr;
        return new FuzzNode(std::move(own));
    }

  private:
    std::string text_;
};

bool HasRefused(const CTreeNode* node) {
    if (node->GetText() == "bad") return true;
    for (const CTreeNode* child : node->GetChildren())
        if (HasRefused(child)) return true;
    return false;
}

std::string RoundTrip(const std::string& text) {
    FuzzNode root;
    std::string rest = text;
    bool tooDeep = false;
    root.FromText(rest, &tooDeep);
    if (tooDeep) Fail("a written text is nested too deeply to read");
    return root.ToText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    FuzzNode root;
    std::string rest = input;
    bool tooDeep = false;
    root.FromText(rest, &tooDeep);
    if (rest.size() > input.size() || input.compare(input.size() - rest.size(), rest.size(), rest) != 0)
        Fail("what is left is not the end of the text");
    if (HasRefused(&root)) return 0;
    // A root's own text is written without a brace after it only when it has no children,
    // and then reads back as text, not as its own text: compare the children alone.
    root.ParseOwnText("");
    const std::string once = root.ToText();
    const std::string twice = RoundTrip(once);
    if (twice.size() != once.size()) Fail("a text form reads back to another size");
    if (RoundTrip(twice) != once) Fail("two round trips change the text form");
    return 0;
}
