#pragma once
// The file a download body is written to: unbuffered writes straight to the file, so
// a full disk or a size limit shows at the block that hit it, with the system's own
// words for it (errorString()).
#include <QIODevice>
#include <string>

class TBodyFile : public QIODevice {
  public:
    explicit TBodyFile(std::string path) : FPath(std::move(path)) {}
    ~TBodyFile() override { close(); }
    const std::string& Path() const { return FPath; }
    // Creates the file anew (one already there is removed first); false with
    // errorString() set when it cannot.
    bool Create();
    void close() override;
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

  private:
    std::string FPath;
    int FFd = -1;
};
