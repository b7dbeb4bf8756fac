#include "vantrel/engine/store/SharedText.h"

#include <mutex>
#include <ostream>
#include <unordered_set>

namespace {
std::mutex gTextsLock;
// Looked up by view, so that a text already held costs no string of its own.
struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using TTextSet = std::unordered_set<std::string, TTextHash, std::equal_to<>>;
TTextSet& Texts() {
    static auto* texts = new TTextSet();  // lives as long as the process
    return *texts;
}
}  // namespace

TSharedText& TSharedText::assign(std::string_view s) {
    if (s.empty()) {
        p_ = nullptr;
        return *this;
    }
    std::lock_guard<std::mutex> lock(gTextsLock);
    auto& texts = Texts();
    auto it = texts.find(s);
    p_ = it != texts.end() ? &*it : &*texts.emplace(s).first;
    return *this;
}

const std::string& TSharedText::Empty() {
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& os, const TSharedText& t) { return os << t.str(); }
