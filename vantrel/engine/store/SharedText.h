#pragma once
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// A text held once for every record that holds it: content types and reason phrases
// repeat across a list, and eight bytes a record instead of a string's 32 keep a list of
// a million entries within its memory budget. Reads as a const std::string&.
//
// The process-wide pool never gives a text back, so it is bounded: once it holds
// kMaxPoolTexts texts or kMaxPoolBytes bytes (a server that sends a new content type with
// every reply), further new texts are held by their record alone and freed with it.
class TSharedText {
  public:
    static constexpr size_t kMaxPoolTexts = 16384;
    static constexpr size_t kMaxPoolBytes = size_t(1) << 20;
    // What the pool holds now.
    static size_t PoolTexts();
    static size_t PoolBytes();

    TSharedText() = default;
    TSharedText(std::string_view s) { assign(s); }
    TSharedText(const std::string& s) { assign(s); }
    TSharedText(const char* s) { assign(s); }
    TSharedText(const TSharedText& o) : p_(o.Owned() ? Copy(o.Text()) : o.p_) {}
    TSharedText(TSharedText&& o) noexcept : p_(o.p_) { o.p_ = 0; }
    ~TSharedText() { Release(); }
    TSharedText& operator=(const TSharedText& o) {
        if (this != &o) {
            const uintptr_t p = o.Owned() ? Copy(o.Text()) : o.p_;
            Release();
            p_ = p;
        }
        return *this;
    }
    TSharedText& operator=(TSharedText&& o) noexcept {
        if (this != &o) {
            Release();
            p_ = o.p_;
            o.p_ = 0;
        }
        return *this;
    }
    TSharedText& operator=(std::string_view s) { return assign(s); }
    TSharedText& operator=(const std::string& s) { return assign(s); }
    TSharedText& operator=(const char* s) { return assign(s); }
    TSharedText& assign(std::string_view s);

    const std::string& str() const { return p_ ? *Text() : Empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return p_ == 0; }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    // Whether the text is held in the pool (false for "" and for texts held alone).
    bool Pooled() const { return p_ != 0 && !Owned(); }

    friend bool operator==(const TSharedText& a, const TSharedText& b) {
        // Two pooled texts are equal only when they are the same one.
        return a.p_ == b.p_ || ((a.Owned() || b.Owned()) && a.str() == b.str());
    }
    friend bool operator==(const TSharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const TSharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const TSharedText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& os, const TSharedText& t);

  private:
    static const std::string& Empty();
    static uintptr_t Copy(const std::string* s);
    bool Owned() const { return (p_ & 1u) != 0; }
    const std::string* Text() const { return reinterpret_cast<const std::string*>(p_ & ~uintptr_t(1)); }
    void Release() {
        if (Owned()) delete Text();
        p_ = 0;
    }
    // A text in the process-wide pool, or (low bit set) one of this record's own; 0 = "".
    uintptr_t p_ = 0;
};
