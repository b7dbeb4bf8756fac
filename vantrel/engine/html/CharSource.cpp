/*
 * Reads characters forward from a string in memory or from a file taken block by block, collecting
 * runs in a growable buffer. The reads that return strings fill the source's public Buffer and
 * then take its whole content, so bytes left there by an earlier fill come out first. The string
 * source works out its end flag again after each move. The file source keeps a block, a position
 * in it and the file offset just after it, and learns of the end when a read yields nothing. Bytes
 * handed over in memory act as one block reaching to the end, so the same scanning loops serve
 * both.
 */
#include "vantrel/engine/html/CharSource.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

// ---- TBuffer

void TBuffer::Grow(size_t n) {
    // Grow in 256-byte steps but at least double, so a run collected in many small
    // pieces (a huge attribute read block by block) costs linear time, not quadratic.
    size_t step = (n / 256 + 1) * 256;
    // step is larger than n, so the new room is enough even when the buffer was full. Example:
    // capacity 15 and n 300 give step 512 and want 527.
    size_t want = std::max(data_.capacity() + step, data_.capacity() * 2);
    data_.reserve(want);
}

void TBuffer::AppendFromString(const std::string& s, size_t start, size_t n) {
    if (start < 1 || start > s.size()) return;
    // Example: "hello" with start 4 and n 10 leaves 5 - 3 = 2 characters, "lo".
    n = std::min(n, s.size() - (start - 1));
    Append(s.data() + (start - 1), n);
}

std::string TBuffer::TakeString() {
    std::string out = std::move(data_);
    // A moved-from string has an unspecified value, so a fresh one is assigned to make the buffer
    // surely empty.
    data_ = std::string();
    return out;
}

// ---- TSource: the string-returning reads, once for every source

std::string TSource::ReadString(size_t count) {
    std::string out(count, '\0');
    // Near the end Read delivers less than count, and the string is cut to what arrived.
    out.resize(Read(out.data(), count));
    return out;
}

std::string TSource::ReadUntil(const TCharSet& set) {
    FillUntil(Buffer, set);
    return Buffer.TakeString();
}

std::string TSource::ReadUntilChar(char c) {
    FillUntilChar(Buffer, c);
    return Buffer.TakeString();
}

std::string TSource::ReadWhile(const TCharSet& set) {
    FillWhile(Buffer, set);
    return Buffer.TakeString();
}

// ---- TStringSource

void TStringSource::SetText(std::string text) {
    text_ = std::move(text);
    p_ = 0;
    Settle();
}

bool TStringSource::SkipTo(const TCharSet& set) {
    const size_t n = text_.size();
    while (p_ < n && !set.Contains(text_[p_])) ++p_;
    Settle();
    return true;
}

bool TStringSource::SkipWhile(const TCharSet& set) {
    const size_t n = text_.size();
    while (p_ < n && set.Contains(text_[p_])) ++p_;
    Settle();
    return true;
}

char TStringSource::ReadChar() {
    char c = p_ < text_.size() ? text_[p_++] : '\0';
    Settle();
    return c;
}

size_t TStringSource::Read(char* dest, size_t count) {
    // Compared before subtracting: the sizes are unsigned, and a position past the end would wrap
    // to a huge count.
    size_t k = p_ < text_.size() ? std::min(count, text_.size() - p_) : 0;
    std::memcpy(dest, text_.data() + p_, k);
    p_ += k;
    Settle();
    return k;
}

bool TStringSource::FillUntil(TBuffer& buffer, const TCharSet& set) {
    const size_t start = p_, n = text_.size();
    // Find returns the length it was given when nothing matches, so the position lands on the end
    // and the whole rest is collected.
    if (p_ < n) p_ += set.Find(text_.data() + p_, n - p_);
    buffer.Append(text_.data() + start, p_ - start);
    Settle();
    return true;
}

bool TStringSource::FillUntilChar(TBuffer& buffer, char c) {
    const size_t start = p_, n = text_.size();
    if (p_ < n) {
        const void* hit = std::memchr(text_.data() + p_, c, n - p_);
        p_ = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : n;
    }
    buffer.Append(text_.data() + start, p_ - start);
    Settle();
    return true;
}

bool TStringSource::FillWhile(TBuffer& buffer, const TCharSet& set) {
    const size_t start = p_, n = text_.size();
    while (p_ < n && set.Contains(text_[p_])) ++p_;
    buffer.Append(text_.data() + start, p_ - start);
    Settle();
    return true;
}

void TStringSource::Reset() {
    p_ = 0;
    Settle();
}

char TStringSource::Peek() {
    Settle();
    return p_ < text_.size() ? text_[p_] : '\0';
}

void TStringSource::Back(size_t count) {
    // Stepping back past the start stops at the first character.
    p_ = count <= p_ ? p_ - count : 0;
    Settle();
}

// ---- TFileSource

TFileSource::TFileSource(size_t blockSize)
    : block_(new char[std::max<size_t>(blockSize, 1)]),
      blockCap_(std::max<size_t>(blockSize, 1)),
      data_(block_.get()) {}

TFileSource::~TFileSource() { Close(); }

// Returns to the state of a new source, at its end and with an empty block, and can be called when
// nothing is open. data_ goes back to the source's own block, so no pointer to a caller's bytes is
// kept; the block itself stays allocated for the next Open.
void TFileSource::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = inMemory_ = false;
    memory_ = nullptr;
    memorySize_ = 0;
    data_ = block_.get();
    blockSize_ = blockPos_ = 0;
    filePos_ = 0;
    eof_ = true;
}

void TFileSource::Fail(const char* what) {
    // Saved first, since building the message may change errno.
    int code = errno;
    throw EInOutError(std::string(what) + " " + fileName_ + ": " + std::strerror(code), code);
}

void TFileSource::Open(const std::string& fileName) {
    Close();
    // Set before the open call so that Fail can name the file.
    fileName_ = fileName;
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("Cannot open");
    open_ = true;
    Fill();
}

// Copies nothing and leaves fd_ at -1; inMemory_ must be set before SeekAndFill, which would
// otherwise seek on that descriptor.
void TFileSource::OpenBytes(const std::string& fileName, const char* data, size_t size) {
    Close();
    fileName_ = fileName;
    open_ = inMemory_ = true;
    memory_ = data;
    memorySize_ = size;
    SeekAndFill(0);
}

void TFileSource::Fill() {
    ssize_t n;
    do {
        n = ::read(fd_, block_.get(), blockCap_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail("Cannot read");
    blockSize_ = static_cast<size_t>(n);
    blockPos_ = 0;
    filePos_ += n;
    // A short read is not the end, just a smaller block; the end is a read of 0 bytes. Since Open
    // fills at once, Eof is already true after opening an empty file.
    eof_ = n == 0;
}

// Called when the block is used up. Emptying the block at the end leaves filePos_ alone, so Offset
// then gives the file size and Back can still count from there.
bool TFileSource::Refill() {
    // At a known end there is nothing more to read; the file is not expected to grow.
    if (eof_) return false;
    if (inMemory_) {
        // The one block was the whole file: what a read at its end gives.
        blockSize_ = blockPos_ = 0;
        eof_ = true;
        return false;
    }
    Fill();
    return !eof_;
}

void TFileSource::SeekAndFill(int64_t offset) {
    if (offset < 0) {
        // Fail takes its code from errno, and no system call has set one here.
        errno = EINVAL;
        Fail("Cannot step back before the start of");
    }
    if (inMemory_) {
        // The block is the rest of the bytes from offset.
        const size_t at = std::min(size_t(offset), memorySize_);
        data_ = memory_ + at;
        blockSize_ = memorySize_ - at;
        blockPos_ = 0;
        // The block reaches to the end, so its end offset is the full size. With 10 bytes and
        // offset 4 the block holds 6, and Offset gives 10 - 6 + 0 = 4.
        filePos_ = int64_t(memorySize_);
        eof_ = blockSize_ == 0;
        return;
    }
    if (::lseek(fd_, offset, SEEK_SET) < 0) Fail("Cannot seek in");
    // Set before Fill, which adds the number of bytes read to it.
    filePos_ = offset;
    Fill();
}

bool TFileSource::SkipTo(const TCharSet& set) {
    if (!open_) return false;
    // Ready loads the next block when this one is used up, so a run may cross blocks. Reaching the
    // end without a match still returns true; false means that nothing is open.
    while (Ready()) {
        while (blockPos_ < blockSize_ && !set.Contains(data_[blockPos_])) ++blockPos_;
        if (blockPos_ < blockSize_) return true;
    }
    return true;
}

void TFileSource::Reset() {
    if (!open_) return;
    SeekAndFill(0);
}

void TFileSource::Back(size_t count) {
    if (!open_ || count == 0) return;
    // Within the block no read is needed. Otherwise, with filePos_ 1024, a block of 512, position
    // 3 and count 5, the new offset is 1024 - 509 - 5 = 510, and the next block starts there. An
    // offset below 0 makes SeekAndFill throw, whereas the string source stops at its start.
    if (count <= blockPos_) {
        blockPos_ -= count;
        eof_ = false;
        return;
    }
    // The new position lies before the block: read the block again from there.
    SeekAndFill(filePos_ - static_cast<int64_t>(blockSize_ - blockPos_) - static_cast<int64_t>(count));
}
