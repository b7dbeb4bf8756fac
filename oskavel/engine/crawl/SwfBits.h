#pragma once
// Bit-level reading and writing of Flash movie records, and the three records whose fields
// the movie rewriter re-encodes (RECT, MATRIX, CXFORMWITHALPHA).
//
// Integers are little-endian; bit fields run most significant bit first. The reader works on
// bytes already in memory and never reads past its end: a read beyond it yields zeros and
// marks the reader overrun, so a caller decodes a whole record and checks once. The writer
// always chooses the smallest field widths itself, whatever widths the input used.
// Thread rules: plain values, one thread at a time.
#include <cstddef>
#include <cstdint>
#include <string>

class CSwfBitReader {
  public:
    CSwfBitReader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::uint32_t UB(int bits);  // bits 0..32
    std::int32_t SB(int bits);   // the top bit of the field is the sign
    // Byte reads start on the next byte boundary.
    std::uint8_t UI8();
    std::uint16_t UI16();
    std::uint32_t UI32();
    // The next count bytes, or nullptr (and overrun) when fewer are left.
    const std::uint8_t* Take(size_t count);
    void Align() { bitsLeft_ = 0; }

    size_t Offset() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool Overrun() const { return overrun_; }

  private:
    const std::uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    std::uint32_t byte_ = 0;  // the byte being consumed bit by bit
    int bitsLeft_ = 0;        // bits of byte_ not yet consumed
    bool overrun_ = false;
};

class CSwfBitWriter {
  public:
    void UB(int bits, std::uint32_t value);
    void SB(int bits, std::int32_t value) { UB(bits, static_cast<std::uint32_t>(value)); }
    // Byte writes flush a partly filled byte first (its free low bits 0).
    void UI8(std::uint8_t value);
    void UI16(std::uint16_t value);
    void UI32(std::uint32_t value);
    void Bytes(const void* data, size_t count);
    void Flush();

    // Lengths and offsets known only later are written over placeholders.
    void PatchUI16(size_t offset, std::uint16_t value);
    void PatchUI32(size_t offset, std::uint32_t value);
    void Truncate(size_t size);

    size_t Size() const { return out_.size(); }  // whole bytes written (call Flush first)
    const std::string& Data() const { return out_; }

  private:
    std::string out_;
    std::uint32_t byte_ = 0;  // bits collected for the next byte
    int bitsFree_ = 8;        // free bits in byte_ (8 = empty)
};

// Number of significant bits of v (0 for 0).
int SwfBitCount(std::uint32_t v);

struct SwfRect {
    std::int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// Scale values are 16.16 fixed point; 0x10000 is 1.0.
struct SwfMatrix {
    std::int32_t scaleX = 0x10000, rotateSkew0 = 0, rotateSkew1 = 0, scaleY = 0x10000;
    std::int32_t translateX = 0, translateY = 0;
};

struct SwfCxformWithAlpha {
    bool hasAddTerms = false, hasMultTerms = false;
    std::int32_t alphaMult = 256, alphaAdd = 0, redMult = 256, redAdd = 0;
    std::int32_t greenMult = 256, greenAdd = 0, blueMult = 256, blueAdd = 0;
};

// Each Read starts on a byte boundary; each Write starts on one and ends flushed.
SwfRect ReadSwfRect(CSwfBitReader& in);
void WriteSwfRect(CSwfBitWriter& out, const SwfRect& r);
SwfMatrix ReadSwfMatrix(CSwfBitReader& in);
void WriteSwfMatrix(CSwfBitWriter& out, const SwfMatrix& m);
SwfCxformWithAlpha ReadSwfCxformWithAlpha(CSwfBitReader& in);
void WriteSwfCxformWithAlpha(CSwfBitWriter& out, const SwfCxformWithAlpha& c);
