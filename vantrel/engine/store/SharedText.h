#pragma once
#include <iosfwd>
#include <string>
#include <string_view>

// A text held once for every record that holds it: content types and reason phrases
// repeat across a list, and eight bytes a record instead of a string's 32 keep a list of
// a million entries within its memory budget. Reads as a const std::string&.
class TSharedText {
  public:
    TSharedText() = default;
    TSharedText(std::string_view s) { assign(s); }
    TSharedText(const std::string& s) { assign(s); }
    TSharedText(const char* s) { assign(s); }
    TSharedText& operator=(std::string_view s) { return assign(s); }
    TSharedText& operator=(const std::string& s) { return assign(s); }
    TSharedText& operator=(const char* s) { return assign(s); }
    TSharedText& assign(std::string_view s);

    const std::string& str() const { return p_ ? *p_ : Empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }
    bool empty() const { return p_ == nullptr; }
    size_t size() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }

    friend bool operator==(const TSharedText& a, const TSharedText& b) { return a.p_ == b.p_; }
    friend bool operator==(const TSharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const TSharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const TSharedText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& os, const TSharedText& t);

  private:
    static const std::string& Empty();
    const std::string* p_ = nullptr;  // in the process-wide pool; null = ""
};
