#pragma once
// The framework archive role: a little-endian binary reader or writer over memory, with the
// framework's length-prefixed strings, so files stay byte-compatible with older versions.
//
// String form: length below 0xFF as one byte; below 0xFFFE as 0xFF + 16-bit length; else
// 0xFF, 0xFFFF + 32-bit length; the characters follow without terminator. The 16-bit marker
// 0xFFFE (wide characters) and the 32-bit marker 0xFFFFFFFF (64-bit length) are refused.
//
// Every read is checked against the bytes left: a short buffer or a length that points past
// the end raises CArchiveException(endOfFile) and consumes nothing of that value. A loading
// archive reads from its own copy of the bytes; a storing archive collects into Data().
// One object belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

class CArchiveException : public std::runtime_error {
  public:
    // The framework's cause numbers.
    enum Cause { none = 0, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
    explicit CArchiveException(int cause, const std::string& fileName = {});
    int m_cause;
    std::string m_strFileName;
};

class CArchive {
  public:
    enum Mode { store = 0, load = 1 };
    // A storing archive.
    CArchive();
    // A loading archive over bytes (copied).
    explicit CArchive(std::string bytes, std::string fileName = {});

    bool IsLoading() const { return loading_; }
    bool IsStoring() const { return !loading_; }
    // Storing: everything written so far. Loading: the whole input.
    const std::string& Data() const { return data_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return loading_ ? data_.size() - pos_ : 0; }

    // Raw bytes. Read copies up to n bytes and returns how many (fewer at the end), as the
    // framework does; ReadExact raises when fewer than n are left.
    size_t Read(void* buf, size_t n);
    void ReadExact(void* buf, size_t n);
    void Write(const void* buf, size_t n);

    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    std::uint32_t ReadDword();
    std::uint64_t ReadQword();
    double ReadDouble();
    float ReadFloat();
    std::string ReadString();  // length-prefixed
    void WriteByte(std::uint8_t v);
    void WriteWord(std::uint16_t v);
    void WriteDword(std::uint32_t v);
    void WriteQword(std::uint64_t v);
    void WriteDouble(double v);
    void WriteFloat(float v);
    void WriteString(const std::string& s);  // length-prefixed

    // Stream forms, as in the framework.
    CArchive& operator<<(std::uint8_t v) {
        WriteByte(v);
        return *this;
    }
    CArchive& operator<<(std::int8_t v) {
        WriteByte(static_cast<std::uint8_t>(v));
        return *this;
    }
    CArchive& operator<<(std::uint16_t v) {
        WriteWord(v);
        return *this;
    }
    CArchive& operator<<(std::int16_t v) {
        WriteWord(static_cast<std::uint16_t>(v));
        return *this;
    }
    CArchive& operator<<(std::uint32_t v) {
        WriteDword(v);
        return *this;
    }
    CArchive& operator<<(std::int32_t v) {
        WriteDword(static_cast<std::uint32_t>(v));
        return *this;
    }
    CArchive& operator<<(std::uint64_t v) {
        WriteQword(v);
        return *this;
    }
    CArchive& operator<<(std::int64_t v) {
        WriteQword(static_cast<std::uint64_t>(v));
        return *this;
    }
    CArchive& operator<<(double v) {
        WriteDouble(v);
        return *this;
    }
    CArchive& operator<<(float v) {
        WriteFloat(v);
        return *this;
    }
    CArchive& operator<<(const std::string& s) {
        WriteString(s);
        return *this;
    }

    CArchive& operator>>(std::uint8_t& v) {
        v = ReadByte();
        return *this;
    }
    CArchive& operator>>(std::int8_t& v) {
        v = static_cast<std::int8_t>(ReadByte());
        return *this;
    }
    CArchive& operator>>(std::uint16_t& v) {
        v = ReadWord();
        return *this;
    }
    CArchive& operator>>(std::int16_t& v) {
        v = static_cast<std::int16_t>(ReadWord());
        return *this;
    }
    CArchive& operator>>(std::uint32_t& v) {
        v = ReadDword();
        return *this;
    }
    CArchive& operator>>(std::int32_t& v) {
        v = static_cast<std::int32_t>(ReadDword());
        return *this;
    }
    CArchive& operator>>(std::uint64_t& v) {
        v = ReadQword();
        return *this;
    }
    CArchive& operator>>(std::int64_t& v) {
        v = static_cast<std::int64_t>(ReadQword());
        return *this;
    }
    CArchive& operator>>(double& v) {
        v = ReadDouble();
        return *this;
    }
    CArchive& operator>>(float& v) {
        v = ReadFloat();
        return *this;
    }
    CArchive& operator>>(std::string& s) {
        s = ReadString();
        return *this;
    }

  private:
    std::uint64_t readLE(int bytes);
    void writeLE(std::uint64_t v, int bytes);
    void need(size_t n) const;
    void mustLoad() const;
    void mustStore() const;

    bool loading_;
    std::string data_;
    size_t pos_ = 0;
    std::string fileName_;
};

}  // namespace plat
