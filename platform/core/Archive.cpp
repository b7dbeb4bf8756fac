/*
 * Encodes and decodes numbers and strings in one byte buffer, in a direction fixed by the
 * constructor. Typed calls pass through readLE or writeLE, which check the direction and set the
 * byte order. Loading moves pos_ forward and checks the bytes left first; storing only appends to
 * data_ and leaves pos_ alone. Strings build on the same calls for their length prefix, and
 * ReadString puts the position back if any step fails.
 */
#include "platform/core/Archive.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

const char* causeText(int cause) {
    switch (cause) {
    case CArchiveException::none: return "No error occurred.";
    case CArchiveException::readOnly: return "Tried to write to an archive opened for loading.";
    case CArchiveException::endOfFile: return "Reached end of file while reading an object.";
    case CArchiveException::writeOnly: return "Tried to read from an archive opened for storing.";
    case CArchiveException::badIndex: return "Invalid file format.";
    case CArchiveException::badClass: return "Tried to read an object into an object of the wrong type.";
    case CArchiveException::badSchema:
        return "Tried to read an object with a different version of the class.";
    default: return "An unexpected error occurred while reading or writing an archive.";
    }
}

// With a file name the text reads like "Invalid file format. (a.dat)"; without one the brackets
// are left out.
std::string message(int cause, const std::string& file) {
    std::string m = causeText(cause);
    if (!file.empty()) m += " (" + file + ")";
    return m;
}

}  // namespace

CArchiveException::CArchiveException(int cause, const std::string& fileName)
    : std::runtime_error(message(cause, fileName)), m_cause(cause), m_strFileName(fileName) {}

CArchive::CArchive() : loading_(false) {}

CArchive::CArchive(std::string bytes, std::string fileName)
    : loading_(true), data_(std::move(bytes)), fileName_(std::move(fileName)) {}

// The cause names the archive's mode, not the call: reading from a storing archive raises
// writeOnly, and mustStore raises readOnly for the reverse.
void CArchive::mustLoad() const {
    if (!loading_) throw CArchiveException(CArchiveException::writeOnly, fileName_);
}

void CArchive::mustStore() const {
    if (loading_) throw CArchiveException(CArchiveException::readOnly, fileName_);
}

void CArchive::need(size_t n) const {
    mustLoad();
    // pos_ never passes the size, so the subtraction cannot wrap, while pos_ + n could for a huge
    // n. With 10 bytes and pos_ at 7, need(3) passes and need(4) throws.
    if (n > data_.size() - pos_) throw CArchiveException(CArchiveException::endOfFile, fileName_);
}

size_t CArchive::Read(void* buf, size_t n) {
    mustLoad();
    size_t take = std::min(n, data_.size() - pos_);
    // With nothing to copy, memcpy is skipped, so buf is not touched.
    if (take) std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
}

void CArchive::ReadExact(void* buf, size_t n) {
    // Checked first, so a short archive leaves both buf and the position unchanged.
    need(n);
    Read(buf, n);
}

void CArchive::Write(const void* buf, size_t n) {
    mustStore();
    data_.append(static_cast<const char*>(buf), n);
}

// Starts at the highest byte and shifts down, so the result does not depend on the host's byte
// order. The bytes 34 12 give 0x12, then 0x1234. The position moves only after need has passed.
std::uint64_t CArchive::readLE(int bytes) {
    need(static_cast<size_t>(bytes));
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(data_[pos_ + static_cast<size_t>(i)]);
    pos_ += static_cast<size_t>(bytes);
    return v;
}

void CArchive::writeLE(std::uint64_t v, int bytes) {
    mustStore();
    for (int i = 0; i < bytes; ++i) data_ += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint8_t CArchive::ReadByte() { return static_cast<std::uint8_t>(readLE(1)); }
std::uint16_t CArchive::ReadWord() { return static_cast<std::uint16_t>(readLE(2)); }
std::uint32_t CArchive::ReadDword() { return static_cast<std::uint32_t>(readLE(4)); }
std::uint64_t CArchive::ReadQword() { return readLE(8); }

double CArchive::ReadDouble() {
    std::uint64_t bits = readLE(8);
    double v;
    // Copies the bit pattern; reading the integer through a double pointer would break the
    // language's aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

float CArchive::ReadFloat() {
    std::uint32_t bits = static_cast<std::uint32_t>(readLE(4));
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void CArchive::WriteByte(std::uint8_t v) { writeLE(v, 1); }
void CArchive::WriteWord(std::uint16_t v) { writeLE(v, 2); }
void CArchive::WriteDword(std::uint32_t v) { writeLE(v, 4); }
void CArchive::WriteQword(std::uint64_t v) { writeLE(v, 8); }

void CArchive::WriteDouble(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof v);
    writeLE(bits, 8);
}

void CArchive::WriteFloat(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof v);
    writeLE(bits, 4);
}

// Reads the shortest length field first and goes to the next wider one only on an all-ones marker.
// FF 2C 01 gives a length of 0x012C, or 300 characters.
std::string CArchive::ReadString() {
    mustLoad();
    const size_t start = pos_;
    try {
        size_t len = ReadByte();
        if (len == 0xFF) {
            std::uint16_t w = ReadWord();
            if (w == 0xFFFE) throw CArchiveException(CArchiveException::genericException, fileName_);
            len = w;
            if (w == 0xFFFF) {
                std::uint32_t d = ReadDword();
                if (d == 0xFFFFFFFFu) throw CArchiveException(CArchiveException::genericException, fileName_);
                len = d;
            }
        }
        need(len);  // a length that points past the end is refused before anything is copied
        std::string s = data_.substr(pos_, len);
        pos_ += len;
        return s;
    } catch (...) {
        // The nested reads have already moved past the prefix, so the position is reset to keep a
        // failed string wholly unread.
        pos_ = start;
        throw;
    }
}

// Picks the form by length: 254 is the single byte FE, 255 becomes FF FF 00, and 65533 is the last
// length in 16 bits. 65534 would look like the wide-character marker, so it takes the long form FF
// FF FF FE FF 00 00.
void CArchive::WriteString(const std::string& s) {
    mustStore();
    const size_t len = s.size();
    if (len < 0xFF) {
        WriteByte(static_cast<std::uint8_t>(len));
    } else if (len < 0xFFFE) {
        WriteByte(0xFF);
        WriteWord(static_cast<std::uint16_t>(len));
    } else {
        // Tested before the first prefix byte is written, so a refused string leaves no partial
        // prefix in the buffer.
        if (len >= 0xFFFFFFFFu) throw CArchiveException(CArchiveException::genericException, fileName_);
        WriteByte(0xFF);
        WriteWord(0xFFFF);
        WriteDword(static_cast<std::uint32_t>(len));
    }
    data_ += s;
}

}  // namespace plat
