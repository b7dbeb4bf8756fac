// Fuzzes the Flash movie rewriter: any input must end within one call per two input bytes,
// without a crash or unbounded memory, and a movie it rewrote must come out of a second
// rewrite unchanged (every field is written in its one canonical form).
#include "oskavel/engine/crawl/SwfLinkRewriter.h"

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class MemoryInput : public CSwfInput {
  public:
    MemoryInput(const std::string& data, size_t chunk) : data_(data), chunk_(chunk) {}
    size_t Read(void* buffer, size_t count) override {
        size_t n = data_.size() - pos_;
        if (n > count) n = count;
        if (n > chunk_) n = chunk_;
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }

  private:
    const std::string& data_;
    size_t chunk_;
    size_t pos_ = 0;
};

// Maps every link to a longer one, so rewritten tags grow.
class GrowingOwner : public CSwfLinkOwner {
  public:
    std::string ResolveMovieLink(const std::string& url) override { return "local/" + url; }
};

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/swf_fuzz.XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    return folder;
}

bool ReadAll(const std::string& path, std::string& out) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.append(block, n);
    std::fclose(f);
    return true;
}

// One rewrite; false when the header was refused.
bool Rewrite(const std::string& movie, size_t chunk, CSwfLinkOwner* owner, std::string& copy) {
    const std::string path = Folder() + "/movie.swf";
    ::unlink(path.c_str());
    COutputFile out;
    if (!out.Open(path, COutputFile::modeCreate | COutputFile::modeReadWrite | COutputFile::typeBinary))
        abort();
    MemoryInput in(movie, chunk);
    CSwfLinkRewriter swf(owner, &in, &out);
    const bool header = swf.ReadHeader();
    if (!header) {
        const std::string& kept = swf.ConsumedBytes();
        if (kept.size() > 29 || movie.compare(0, kept.size(), kept) != 0) abort();
    } else {
        size_t calls = 0;
        while (swf.ProcessTag() != 0) {
            if (++calls > movie.size() / 2 + 1) {
                fprintf(stderr, "the movie does not end\n");
                abort();
            }
        }
        if (swf.TotalRead() > movie.size()) abort();
    }
    out.Close();
    if (!ReadAll(path, copy)) copy.clear();
    return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs of a movie's own shape reach the tags more often than random bytes would.
    std::string movie(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1)) movie.replace(0, std::min<size_t>(3, size), "FWS");
    GrowingOwner owner;
    std::string once, twice;
    if (!Rewrite(movie, 1 + size % 7, &owner, once)) return 0;
    if (!Rewrite(once, 4096, nullptr, twice)) abort();
    if (once != twice) {
        fprintf(stderr, "a rewritten movie changed when rewritten again\n");
        abort();
    }
    return 0;
}
