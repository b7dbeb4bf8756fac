#pragma once
// The file a download body is written to: unbuffered writes straight to the file, so
// a full disk or a size limit shows at the block that hit it, with the system's own
// words for it (errorString()).
#include <QIODevice>
#include <cstdint>
#include <memory>
#include <string>

class TBodyWriter;
struct TBodyStream;  // BodyWriter.h

class TBodyFile : public QIODevice {
  public:
    explicit TBodyFile(std::string path) : FPath(std::move(path)) {}
    ~TBodyFile() override;
    const std::string& Path() const { return FPath; }
    // Creates the file anew (one already there is removed first); false with
    // errorString() set when it cannot.
    bool Create();
    // Opens nothing: the body stays in memory while it holds at most the kept bytes
    // (KeepUpTo), for its file to be written by writer later. A larger one is streamed to
    // writer from the block that passes the bound on (TakeStream, for its commit), and
    // reaches the file only whole. A write the writer could not do fails a later block.
    bool CreateDeferred(TBodyWriter* writer);
    bool Streamed() const { return FStream != nullptr; }
    std::shared_ptr<TBodyStream> TakeStream() { return std::move(FStream); }
    // The write that failed was the making of the deferred body's file.
    bool CreateFailed() const { return FCreateFailed; }
    // Closes; a streamed body not taken is dropped.
    void close() override;
    // The body is also kept in memory while it holds at most cap bytes, so that a small
    // page is scanned from what was received instead of being read back from its file.
    void KeepUpTo(size_t cap) { FKeepCap = cap; }
    // The reply's Content-Length: a body that will be kept gets its room at once instead
    // of growing (and being copied) block by block.
    void Expect(int64_t length);
    // The whole body as written, when it was kept to the end (then moved out).
    bool TakeKept(std::string& out);
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

  private:
    bool Fail();
    std::string FPath;
    int FFd = -1;
    bool FDeferred = false;
    TBodyWriter* FWriter = nullptr;
    std::shared_ptr<TBodyStream> FStream;
    size_t FKeepCap = 0;  // 0: nothing kept
    bool FOverCap = false;
    bool FCreateFailed = false;
    std::string FKept;
};
