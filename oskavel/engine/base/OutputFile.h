#pragma once
// The local files into which the crawl writes downloaded objects.
//
// The data goes to a temporary file beside the real one ("." + name + ".partial") that Close
// renames into place, so no half-written object ever sits under its real name. Opening with
// modeNoTruncate appends to the temporary file a body cut short left behind (KeepPartial), or,
// when there is none, to the file under the real name (moved into the temporary name). Missing
// folders are made when a file is created; a file that stays empty is removed when it is
// closed and stamped.
//
// Every write, flush and close tells its outcome; after a failure the object stays failed
// (Failed(), ErrorText()) and Close reports it too.
// Thread rules: one object belongs to one thread at a time.
#include "oskavel/engine/base/Helpers.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class COutputFile {
  public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };

    COutputFile() = default;
    virtual ~COutputFile();  // closes a file that is still open
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // With modeCreate the path's folders are made first and a missing file is created;
    // without it the file must exist. The file is positioned at its start. false (and
    // *error) when it cannot be opened.
    virtual bool Open(const std::string& path, unsigned flags, std::string* error = nullptr);
    virtual bool Write(const void* data, size_t count);
    bool WriteString(const std::string& text) { return Write(text.data(), text.size()); }
    bool Flush();
    bool SeekToEnd();
    // Positions the next write at offset from the start (for lengths patched afterwards).
    bool Seek(std::int64_t offset);
    bool SetLength(std::int64_t length);
    std::int64_t GetLength();
    // Flushes, closes and renames the file into place; false when anything written was lost.
    bool Close();
    // Closes without renaming: what was written stays in the temporary file, stamped with time,
    // for a later run to go on from (an empty one is removed). Content moved out of the real
    // name goes back there. false when the close lost data (the temporary file is then removed).
    bool KeepPartial(FileTime time);
    // Closes and drops what was written; content moved out of the real name goes back there.
    void Discard();
    // The temporary file beside path.
    static std::string PartialPathFor(const std::string& path);
    // Closes an open file; an empty one is removed. Then (also when the file was not open)
    // stamps it with time (nothing for a zero time). false when the close lost data.
    virtual bool CloseAndStamp(FileTime time);

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& GetFilePath() const { return path_; }
    bool Failed() const { return failed_; }
    const std::string& ErrorText() const { return error_; }

  protected:
    bool WriteRaw(const void* data, size_t count);
    bool Fail(const std::string& what);

  private:
    // A page is written a chunk (about 4 KB of the body) at a time; the stream's own buffer is
    // no bigger, so each chunk would be a system call of its own.
    static constexpr size_t kBufferSize = 64 * 1024;
    std::FILE* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;  // the stream's buffer while it is open
    std::string path_;
    std::string temp_;
    bool closeFile();           // flush and close; false (and failed) when data was lost
    bool keptContent_ = false;  // an existing file was moved into the temporary name
    bool failed_ = false;
    std::string error_;
};

// Text mode: a bare line feed is written as carriage return + line feed; every other byte
// (zero bytes and CR LF pairs included) is written unchanged.
class CTextOutputFile : public COutputFile {
  public:
    ~CTextOutputFile() override = default;
    bool Open(const std::string& path, unsigned flags, std::string* error = nullptr) override;
    bool Write(const void* data, size_t count) override;

  private:
    bool lastWasCr_ = false;  // a CR ending one write pairs with an LF starting the next
};
