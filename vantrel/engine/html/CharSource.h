#pragma once
// Character sources: forward readers of 8-bit text with one character of look-ahead, run
// reads up to or over a character class, and stepping back. TStringSource reads a string
// in memory; TFileSource reads a file in small blocks, so a source over a huge file holds
// one block plus the run being collected.
//
// At the end of the input nothing fails: ReadChar and Peek return '\0' (a NUL byte in the
// text looks the same; tell them apart by Eof), run reads return what was left. A file
// that cannot be opened or read, or a step back before its first byte, throws
// EInOutError. Sources are plain objects owned by whoever creates them; one thread.
#include "vantrel/engine/base/FileUtils.h"  // EInOutError

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A set of 8-bit characters.
class TCharSet {
  public:
    constexpr TCharSet() = default;
    static constexpr TCharSet Of(std::string_view chars) {
        TCharSet s;
        for (char c : chars) s.AddBit(c);
        s.Settle();
        return s;
    }
    static constexpr TCharSet Range(unsigned lo, unsigned hi) {
        TCharSet s;
        for (unsigned c = lo; c <= hi && c < 256; ++c) s.AddBit(static_cast<char>(c));
        s.Settle();
        return s;
    }
    constexpr TCharSet& Add(char c) {
        AddBit(c);
        Settle();
        return *this;
    }
    constexpr TCharSet With(char c) const {
        TCharSet s = *this;
        return s.Add(c);
    }
    constexpr TCharSet operator|(const TCharSet& o) const {
        TCharSet s;
        for (int i = 0; i < 4; ++i) s.bits_[i] = bits_[i] | o.bits_[i];
        s.Settle();
        return s;
    }
    constexpr TCharSet operator~() const {
        TCharSet s;
        for (int i = 0; i < 4; ++i) s.bits_[i] = ~bits_[i];
        s.Settle();
        return s;
    }
    constexpr bool Contains(char c) const {
        auto u = static_cast<unsigned char>(c);
        return (bits_[u >> 6] >> (u & 63)) & 1;
    }
    constexpr bool operator==(const TCharSet& o) const {
        for (int i = 0; i < 4; ++i)
            if (bits_[i] != o.bits_[i]) return false;
        return true;
    }
    // The index of the first of the n bytes at p that is in the set, or n.
    size_t Find(const char* p, size_t n) const;
    // The same, and whether a capital ASCII letter comes before it (names are lower-cased).
    size_t FindNotingCapitals(const char* p, size_t n, bool& capital) const;

  private:
    constexpr void AddBit(char c) {
        auto u = static_cast<unsigned char>(c);
        bits_[u >> 6] |= uint64_t(1) << (u & 63);
    }
    // The tokenizer's sets are the bytes up to 32 (blanks and controls) and/or a few
    // other bytes; such a set is kept as that list too, and searched 16 bytes at a time.
    constexpr void Settle() {
        low_ = true;
        for (unsigned c = 0; c <= 32; ++c) low_ = low_ && Contains(static_cast<char>(c));
        count_ = 0;
        for (unsigned c = low_ ? 33 : 0; c < 256; ++c) {
            if (!Contains(static_cast<char>(c))) continue;
            if (count_ == kListed) {
                count_ = kNotListed;
                return;
            }
            list_[count_++] = static_cast<char>(c);
        }
        if (count_ == 0 && !low_) count_ = kNotListed;  // empty: nothing to search for
        // Unused places repeat a member, so comparing with them finds nothing new.
        const char member = count_ > 0 ? list_[0] : '\0';
        for (uint8_t i = count_; i < kListed; ++i) list_[i] = member;
        for (unsigned i = 0; i < kListed; ++i)
            for (unsigned j = 0; j < 16; ++j) wide_[i][j] = list_[i];
    }
    static constexpr uint8_t kListed = 4, kNotListed = 255;

    uint64_t bits_[4] = {0, 0, 0, 0};
    bool low_ = false;            // holds every byte from 0 to 32
    uint8_t count_ = kNotListed;  // bytes in list_, or kNotListed
    char list_[kListed] = {0, 0, 0, 0};
    // Each listed byte 16 times, ready to compare 16 bytes with.
    alignas(16) char wide_[kListed][16] = {};
};

inline size_t TCharSet::Find(const char* p, size_t n) const {
    size_t i = 0;
#if defined(__SSE2__)
    if (count_ != kNotListed) {
        const auto wide = [this](int k) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(wide_[k]));
        };
        const __m128i c0 = wide(0), c1 = wide(1), c2 = wide(2), c3 = wide(3);
        const __m128i top = _mm_set1_epi8(32);
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c1)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, c3)));
            if (low_) m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, top), v));
            if (const int mask = _mm_movemask_epi8(m)) return i + static_cast<size_t>(__builtin_ctz(mask));
        }
    }
#endif
    while (i < n && !Contains(p[i])) ++i;
    return i;
}

inline size_t TCharSet::FindNotingCapitals(const char* p, size_t n, bool& capital) const {
    size_t i = 0;
    bool cap = false;
#if defined(__SSE2__)
    if (count_ != kNotListed) {
        const auto wide = [this](int k) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(wide_[k]));
        };
        const __m128i c0 = wide(0), c1 = wide(1), c2 = wide(2), c3 = wide(3);
        const __m128i top = _mm_set1_epi8(32), beforeA = _mm_set1_epi8('A' - 1),
                      afterZ = _mm_set1_epi8('Z' + 1);
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, c0), _mm_cmpeq_epi8(v, c1)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, c2), _mm_cmpeq_epi8(v, c3)));
            if (low_) m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_min_epu8(v, top), v));
            // Signed: bytes from 128 up are below "A" here.
            const int caps =
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, beforeA), _mm_cmplt_epi8(v, afterZ)));
            if (const int mask = _mm_movemask_epi8(m)) {
                const int at = __builtin_ctz(mask);
                capital = cap || (caps & ((1 << at) - 1)) != 0;
                return i + static_cast<size_t>(at);
            }
            cap = cap || caps != 0;
        }
    }
#endif
    for (; i < n && !Contains(p[i]); ++i)
        if (static_cast<unsigned char>(p[i] - 'A') < 26) cap = true;
    capital = cap;
    return i;
}

// A growable byte buffer that collects runs.
class TBuffer {
  public:
    const char* Data() const { return data_.data(); }
    size_t Capacity() const { return data_.capacity(); }
    size_t Length() const { return data_.size(); }
    std::string_view View() const { return data_; }
    // The collected bytes as a string, without taking them.
    const std::string& Str() const { return data_; }

    void Append(const char* bytes, size_t n) {
        if (n == 0) return;
        if (data_.size() + n > data_.capacity()) Grow(n);
        data_.append(bytes, n);
    }
    // The n characters of s from the 1-based index start; n is cut to what s holds.
    void AppendFromString(const std::string& s, size_t start, size_t n);
    // The collected bytes; the buffer is left empty with its storage released.
    std::string TakeString();
    // Empties the buffer but keeps its storage for the next run.
    void Clear() { data_.clear(); }

  private:
    void Grow(size_t n);
    std::string data_;
};

class TSource {
  public:
    TSource() = default;
    virtual ~TSource() = default;
    TSource(const TSource&) = delete;
    TSource& operator=(const TSource&) = delete;

    // True once the position has passed the last character; true for a new source.
    bool Eof() const { return eof_; }

    // Advances until the current character is in the set (it stays current) or the end.
    virtual bool SkipTo(const TCharSet& set) = 0;
    // Advances while the current character is in the set.
    virtual bool SkipWhile(const TCharSet& set) = 0;
    // The current character, then advances; '\0' at the end without moving.
    virtual char ReadChar() = 0;
    // Copies up to count characters and advances; returns how many were copied.
    virtual size_t Read(char* dest, size_t count) = 0;
    // The next count characters (fewer at the end).
    virtual std::string ReadString(size_t count);
    // Appends characters up to, not including, the first one in the set.
    virtual bool FillUntil(TBuffer& buffer, const TCharSet& set) = 0;
    // Appends characters up to, not including, c.
    virtual bool FillUntilChar(TBuffer& buffer, char c) = 0;
    virtual std::string ReadUntil(const TCharSet& set);
    virtual std::string ReadUntilChar(char c);
    // Appends characters while they are in the set.
    virtual bool FillWhile(TBuffer& buffer, const TCharSet& set) = 0;
    virtual std::string ReadWhile(const TCharSet& set);
    // Back to the first character.
    virtual void Reset() = 0;
    // The current character without consuming it; '\0' at the end.
    virtual char Peek() = 0;
    // Steps back count characters.
    virtual void Back(size_t count) = 0;

    TBuffer Buffer;

  protected:
    bool eof_ = true;
};

class TStringSource final : public TSource {
  public:
    TStringSource() = default;
    explicit TStringSource(std::string text) { SetText(std::move(text)); }

    void SetText(std::string text);
    const std::string& Text() const { return text_; }
    // The 1-based index of the current character.
    size_t Pos() const { return p_ + 1; }
    // The rest of the text, for a reader that scans it in place; Skip passes over n of it.
    std::string_view Window() const {
        return p_ < text_.size() ? std::string_view(text_.data() + p_, text_.size() - p_)
                                 : std::string_view();
    }
    [[gnu::always_inline]] void Skip(size_t n) {
        p_ += n;
        Settle();
    }

    bool SkipTo(const TCharSet& set) override;
    bool SkipWhile(const TCharSet& set) override;
    char ReadChar() override;
    size_t Read(char* dest, size_t count) override;
    bool FillUntil(TBuffer& buffer, const TCharSet& set) override;
    bool FillUntilChar(TBuffer& buffer, char c) override;
    bool FillWhile(TBuffer& buffer, const TCharSet& set) override;
    void Reset() override;
    char Peek() override;
    void Back(size_t count) override;

  private:
    void Settle() { eof_ = p_ >= text_.size(); }
    std::string text_;
    size_t p_ = 0;  // 0-based
};

class TFileSource final : public TSource {
  public:
    static constexpr size_t kDefaultBlockSize = 512;

    explicit TFileSource(size_t blockSize = kDefaultBlockSize);
    ~TFileSource() override;

    // Closes a file that is open, opens this one at its start and reads the first block.
    void Open(const std::string& fileName);
    // Reads a file that is held in memory already (size bytes at data, which must stay
    // there until the source is closed) as Open would read it from fileName: one open
    // and one read of the page instead of two.
    void OpenBytes(const std::string& fileName, const char* data, size_t size);
    void Close();
    bool IsOpen() const { return open_; }

    size_t BlockSize() const { return blockSize_; }
    size_t BlockPos() const { return blockPos_; }
    // The file offset of the current character.
    uint64_t Offset() const { return uint64_t(filePos_) - blockSize_ + blockPos_; }
    // The rest of the block, for a reader that scans it in place; Skip passes over n of it
    // (at most its length). A view of it holds until the next read past its end.
    std::string_view Window() const {
        // A closed source holds nothing: blockPos_ and blockSize_ are both 0 then.
        return std::string_view(data_ + blockPos_, blockSize_ - blockPos_);
    }
    [[gnu::always_inline]] void Skip(size_t n) {
        blockPos_ += n;
        Ready();
    }

    bool SkipTo(const TCharSet& set) override;
    bool SkipWhile(const TCharSet& set) override;
    char ReadChar() override;
    size_t Read(char* dest, size_t count) override;
    bool FillUntil(TBuffer& buffer, const TCharSet& set) override;
    bool FillUntilChar(TBuffer& buffer, char c) override;
    bool FillWhile(TBuffer& buffer, const TCharSet& set) override;
    void Reset() override;
    char Peek() override;
    void Back(size_t count) override;

  private:
    void Fill();
    // Fills when the block is used up; false when nothing is left to read. Asked before
    // nearly every character, so the common case stays inline.
    [[gnu::always_inline]] bool Ready() { return blockPos_ < blockSize_ || Refill(); }
    bool Refill();
    void SeekAndFill(int64_t offset);
    [[noreturn]] void Fail(const char* what);

    int fd_ = -1;
    bool open_ = false;      // a file or bytes in memory
    bool inMemory_ = false;  // OpenBytes: data_ is the caller's, and the whole file
    const char* memory_ = nullptr;
    size_t memorySize_ = 0;
    std::string fileName_;
    // Left uninitialised: a page's scan makes a fresh source, and every byte used is read first.
    std::unique_ptr<char[]> block_;
    size_t blockCap_ = 0;
    const char* data_ = nullptr;  // the block read: block_, or the caller's bytes
    size_t blockSize_ = 0;        // valid bytes in block_
    size_t blockPos_ = 0;         // current character in block_
    int64_t filePos_ = 0;         // file offset just after the block
};

// The tokenizer reads most pages from files: their reads are inline, and the class is
// final so that a parser that knows its source calls them directly.

[[gnu::always_inline]] inline bool TFileSource::SkipWhile(const TCharSet& set) {
    if (!open_) return false;
    while (Ready()) {
        while (blockPos_ < blockSize_ && set.Contains(data_[blockPos_])) ++blockPos_;
        if (blockPos_ < blockSize_) return true;
    }
    return true;
}

[[gnu::always_inline]] inline char TFileSource::ReadChar() {
    if (!open_ || !Ready()) return '\0';
    char c = data_[blockPos_++];
    Ready();  // Eof is known as soon as the last character has been passed
    return c;
}

inline size_t TFileSource::Read(char* dest, size_t count) {
    if (!open_) return 0;
    size_t copied = 0;
    while (copied < count && Ready()) {
        size_t k = std::min(count - copied, blockSize_ - blockPos_);
        std::memcpy(dest + copied, data_ + blockPos_, k);
        blockPos_ += k;
        copied += k;
    }
    Ready();
    return copied;
}

inline bool TFileSource::FillUntil(TBuffer& buffer, const TCharSet& set) {
    if (!open_) return false;
    while (Ready()) {
        size_t start = blockPos_;
        blockPos_ = start + set.Find(data_ + start, blockSize_ - start);
        buffer.Append(data_ + start, blockPos_ - start);
        if (blockPos_ < blockSize_) return true;
    }
    return true;
}

inline bool TFileSource::FillUntilChar(TBuffer& buffer, char c) {
    if (!open_) return false;
    while (Ready()) {
        size_t start = blockPos_;
        const void* hit = std::memchr(data_ + start, c, blockSize_ - start);
        blockPos_ = hit ? static_cast<size_t>(static_cast<const char*>(hit) - data_) : blockSize_;
        buffer.Append(data_ + start, blockPos_ - start);
        if (blockPos_ < blockSize_) return true;
    }
    return true;
}

inline bool TFileSource::FillWhile(TBuffer& buffer, const TCharSet& set) {
    if (!open_) return false;
    while (Ready()) {
        size_t start = blockPos_;
        while (blockPos_ < blockSize_ && set.Contains(data_[blockPos_])) ++blockPos_;
        buffer.Append(data_ + start, blockPos_ - start);
        if (blockPos_ < blockSize_) return true;
    }
    return true;
}

[[gnu::always_inline]] inline char TFileSource::Peek() {
    if (!open_ || !Ready()) return '\0';
    return data_[blockPos_];
}
