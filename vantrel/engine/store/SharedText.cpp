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
size_t gPoolBytes = 0;
}  // namespace

size_t TSharedText::PoolTexts() {
    std::lock_guard<std::mutex> lock(gTextsLock);
    return Texts().size();
}

size_t TSharedText::PoolBytes() {
    std::lock_guard<std::mutex> lock(gTextsLock);
    return gPoolBytes;
}

uintptr_t TSharedText::Copy(const std::string* s) {
    return reinterpret_cast<uintptr_t>(new std::string(*s)) | 1u;
}

TSharedText& TSharedText::assign(std::string_view s) {
    if (s.empty()) {
        Release();
        return *this;
    }
    uintptr_t p;
    {
        std::lock_guard<std::mutex> lock(gTextsLock);
        auto& texts = Texts();
        auto it = texts.find(s);
        if (it != texts.end()) {
            p = reinterpret_cast<uintptr_t>(&*it);
        } else if (texts.size() < kMaxPoolTexts && gPoolBytes + s.size() <= kMaxPoolBytes) {
            p = reinterpret_cast<uintptr_t>(&*texts.emplace(s).first);
            gPoolBytes += s.size();
        } else {
            p = 0;
        }
    }
    // Assigning a text to itself reads it before it is released.
    if (p == 0) p = reinterpret_cast<uintptr_t>(new std::string(s)) | 1u;
    Release();
    p_ = p;
    return *this;
}

const std::string& TSharedText::Empty() {
    static const std::string empty;
    return empty;
}

std::ostream& operator<<(std::ostream& os, const TSharedText& t) { return os << t.str(); }
