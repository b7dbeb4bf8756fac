/*
 * Reads and writes the packed records of SWF files: bit fields run from the high bit of each byte
 * down, while whole integers are byte-aligned with the low byte first. The reader never throws on
 * short input but sets a lasting overrun flag and returns zeros, so callers can read a whole
 * record and test the flag afterwards. The writer gathers bits in one pending byte, which must be
 * flushed before aligned data or the end. The rectangle, matrix and colour functions build on
 * both, choosing a shared field width for each group of values.
 */
#include "oskavel/engine/crawl/SwfBits.h"

#include <algorithm>
#include <initializer_list>

// Bits left in the current byte serve the next call: from 0xA8, UB(5) gives 21 and leaves three
// bits. Running out gives 0, not the bits gathered so far. A width of 0 reads nothing.
std::uint32_t CSwfBitReader::UB(int bits) {
    std::uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
        if (bitsLeft_ == 0) {
            if (pos_ >= size_) {
                overrun_ = true;
                return 0;
            }
            byte_ = data_[pos_++];
            bitsLeft_ = 8;
        }
        --bitsLeft_;
        v = (v << 1) | ((byte_ >> bitsLeft_) & 1u);
    }
    return v;
}

std::int32_t CSwfBitReader::SB(int bits) {
    const std::uint32_t v = UB(bits);
    // Width 0 would shift by a negative count below, and a 32-bit value already has its sign in
    // place.
    if (bits <= 0 || bits >= 32) return static_cast<std::int32_t>(v);
    const std::uint32_t sign = 1u << (bits - 1);
    // Extends the sign without a branch: five bits 11101 are 29, 29 ^ 16 is 13, and 13 - 16 is -3.
    return static_cast<std::int32_t>((v ^ sign) - sign);
}

std::uint8_t CSwfBitReader::UI8() {
    Align();
    const std::uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

std::uint16_t CSwfBitReader::UI16() {
    Align();
    const std::uint8_t* p = Take(2);
    return p ? static_cast<std::uint16_t>(p[0] | p[1] << 8) : 0;
}

std::uint32_t CSwfBitReader::UI32() {
    Align();
    const std::uint8_t* p = Take(4);
    // Each byte is widened before shifting, since a top byte of 0x80 or more would overflow int
    // when shifted by 24.
    return p ? static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24
             : 0;
}

const std::uint8_t* CSwfBitReader::Take(size_t count) {
    Align();
    // Compared with what is left, so a huge count from the data cannot wrap the sum. This needs
    // pos_ to stay within size_.
    if (count > size_ - pos_) {
        overrun_ = true;
        // Moves to the end so that later reads fail too, instead of picking up data from the wrong
        // place.
        pos_ = size_;
        return nullptr;
    }
    // Points into the reader's buffer and is usable only while that buffer lives.
    const std::uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
}

// Writes the low bits of value, highest first; bits above the given width are dropped. UB(3, 5) on
// an empty byte leaves 10100000 pending.
void CSwfBitWriter::UB(int bits, std::uint32_t value) {
    for (int i = bits - 1; i >= 0; --i) {
        --bitsFree_;
        byte_ |= ((value >> i) & 1u) << bitsFree_;
        if (bitsFree_ == 0) {
            out_.push_back(static_cast<char>(byte_));
            byte_ = 0;
            bitsFree_ = 8;
        }
    }
}

void CSwfBitWriter::Flush() {
    // A byte with all 8 bits free holds nothing, so repeated flushes add no padding bytes.
    if (bitsFree_ == 8) return;
    out_.push_back(static_cast<char>(byte_));
    byte_ = 0;
    bitsFree_ = 8;
}

void CSwfBitWriter::UI8(std::uint8_t value) {
    Flush();
    out_.push_back(static_cast<char>(value));
}

void CSwfBitWriter::UI16(std::uint16_t value) {
    UI8(static_cast<std::uint8_t>(value));
    UI8(static_cast<std::uint8_t>(value >> 8));
}

void CSwfBitWriter::UI32(std::uint32_t value) {
    UI16(static_cast<std::uint16_t>(value));
    UI16(static_cast<std::uint16_t>(value >> 16));
}

void CSwfBitWriter::Bytes(const void* data, size_t count) {
    Flush();
    out_.append(static_cast<const char*>(data), count);
}

// For lengths known only after their content is written. Both bytes must already be in out_; bits
// still pending are not there yet.
void CSwfBitWriter::PatchUI16(size_t offset, std::uint16_t value) {
    out_[offset] = static_cast<char>(value);
    out_[offset + 1] = static_cast<char>(value >> 8);
}

void CSwfBitWriter::PatchUI32(size_t offset, std::uint32_t value) {
    PatchUI16(offset, static_cast<std::uint16_t>(value));
    PatchUI16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

void CSwfBitWriter::Truncate(size_t size) {
    // Pending bits go out first and are cut with the rest; otherwise they would turn up in what is
    // written next.
    Flush();
    out_.resize(size);
}

int SwfBitCount(std::uint32_t v) {
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

namespace {

std::uint32_t Magnitude(std::int32_t v) {
    // Negated in 64 bits because the lowest 32-bit value has no positive counterpart.
    return static_cast<std::uint32_t>(v < 0 ? -static_cast<std::int64_t>(v) : v);
}

// Width of a group of signed fields: bits of the largest magnitude plus the sign bit. The
// most negative value a field of the widest size can hold would come out one bit wider than
// the size field can say, and fits the widest size as it is, so the width stops there.
int SignedWidth(std::initializer_list<std::int32_t> values, int widest) {
    std::uint32_t largest = 0;
    for (std::int32_t v : values) largest = std::max(largest, Magnitude(v));
    // For -3 and 7 the largest is 7, so 3 + 1 = 4 bits. With widest 15, -16384 counts 15 + 1 = 16
    // and is held to 15, which still represents it. All zeros give 1.
    return std::min(SwfBitCount(largest) + 1, widest);
}

}  // namespace

SwfRect ReadSwfRect(CSwfBitReader& in) {
    in.Align();
    SwfRect r;
    // One width serves all four fields; 0 makes them all zero without reading further.
    const int n = static_cast<int>(in.UB(5));
    r.xMin = in.SB(n);
    r.xMax = in.SB(n);
    r.yMin = in.SB(n);
    r.yMax = in.SB(n);
    return r;
}

void WriteSwfRect(CSwfBitWriter& out, const SwfRect& r) {
    out.Flush();
    // 31 is the most a 5-bit size can state. A largest value of 11000 needs 14 + 1 = 15 bits, so
    // the record takes 5 + 4 * 15 = 65 bits, padded to 9 bytes.
    const int n = SignedWidth({r.xMin, r.xMax, r.yMin, r.yMax}, 31);
    out.UB(5, static_cast<std::uint32_t>(n));
    out.SB(n, r.xMin);
    out.SB(n, r.xMax);
    out.SB(n, r.yMin);
    out.SB(n, r.yMax);
    out.Flush();
}

SwfMatrix ReadSwfMatrix(CSwfBitReader& in) {
    in.Align();
    SwfMatrix m;
    // A group whose flag is 0 is absent, and its fields keep the values a new SwfMatrix has.
    if (in.UB(1)) {
        const int n = static_cast<int>(in.UB(5));
        m.scaleX = in.SB(n);
        m.scaleY = in.SB(n);
    }
    if (in.UB(1)) {
        const int n = static_cast<int>(in.UB(5));
        m.rotateSkew0 = in.SB(n);
        m.rotateSkew1 = in.SB(n);
    }
    const int n = static_cast<int>(in.UB(5));
    m.translateX = in.SB(n);
    m.translateY = in.SB(n);
    return m;
}

void WriteSwfMatrix(CSwfBitWriter& out, const SwfMatrix& m) {
    out.Flush();
    // 0x10000 is one in 16.16 fixed point. Both scales must equal it for the group to be left out;
    // if one differs, both are written.
    const bool hasScale = !(m.scaleX == 0x10000 && m.scaleY == 0x10000);
    out.UB(1, hasScale);
    if (hasScale) {
        const int n = SignedWidth({m.scaleX, m.scaleY}, 31);
        out.UB(5, static_cast<std::uint32_t>(n));
        out.SB(n, m.scaleX);
        out.SB(n, m.scaleY);
    }
    const bool hasRotate = !(m.rotateSkew0 == 0 && m.rotateSkew1 == 0);
    out.UB(1, hasRotate);
    if (hasRotate) {
        const int n = SignedWidth({m.rotateSkew0, m.rotateSkew1}, 31);
        out.UB(5, static_cast<std::uint32_t>(n));
        out.SB(n, m.rotateSkew0);
        out.SB(n, m.rotateSkew1);
    }
    const int n =
        (m.translateX == 0 && m.translateY == 0) ? 0 : SignedWidth({m.translateX, m.translateY}, 31);
    out.UB(5, static_cast<std::uint32_t>(n));
    out.SB(n, m.translateX);
    out.SB(n, m.translateY);
    out.Flush();
}

SwfCxformWithAlpha ReadSwfCxformWithAlpha(CSwfBitReader& in) {
    in.Align();
    SwfCxformWithAlpha c;
    // The flag for the add terms comes first, though the mult terms come first in the data.
    c.hasAddTerms = in.UB(1) != 0;
    c.hasMultTerms = in.UB(1) != 0;
    const int n = static_cast<int>(in.UB(4));
    if (c.hasMultTerms) {
        c.redMult = in.SB(n);
        c.greenMult = in.SB(n);
        c.blueMult = in.SB(n);
        c.alphaMult = in.SB(n);
    }
    if (c.hasAddTerms) {
        c.redAdd = in.SB(n);
        c.greenAdd = in.SB(n);
        c.blueAdd = in.SB(n);
        c.alphaAdd = in.SB(n);
    }
    return c;
}

void WriteSwfCxformWithAlpha(CSwfBitWriter& out, const SwfCxformWithAlpha& c) {
    out.Flush();
    std::int32_t m = 0, a = 0;  // largest term present of each kind; 0 stands for none
    // Only groups that will be written count, so leftover values in an absent one cannot widen the
    // fields.
    if (c.hasMultTerms) {
        for (std::int32_t v : {c.redMult, c.greenMult, c.blueMult, c.alphaMult})
            if (Magnitude(v) > Magnitude(m)) m = v;
    }
    if (c.hasAddTerms) {
        for (std::int32_t v : {c.redAdd, c.greenAdd, c.blueAdd, c.alphaAdd})
            if (Magnitude(v) > Magnitude(a)) a = v;
    }
    // Both groups share one width, and its 4-bit size can state at most 15. A largest mult of 256
    // and add of -300 each need 9 + 1 = 10 bits.
    const int n = SignedWidth({m, a}, 15);
    out.UB(1, c.hasAddTerms);
    out.UB(1, c.hasMultTerms);
    out.UB(4, static_cast<std::uint32_t>(n));
    if (c.hasMultTerms) {
        out.SB(n, c.redMult);
        out.SB(n, c.greenMult);
        out.SB(n, c.blueMult);
        out.SB(n, c.alphaMult);
    }
    if (c.hasAddTerms) {
        out.SB(n, c.redAdd);
        out.SB(n, c.greenAdd);
        out.SB(n, c.blueAdd);
        out.SB(n, c.alphaAdd);
    }
    out.Flush();
}
