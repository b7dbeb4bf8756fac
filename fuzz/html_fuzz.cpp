// Fuzzes the page scanner through the body reader without a socket: the page is handed out in
// chunks of a size the input chooses, scanned, saved and its links rewritten. Whatever the
// page, the copy must hold the input's bytes outside the rewritten link values (the same text
// and the same tags), a copy without rewriting must be the input byte for byte, and every
// object found must have its local file below the save folder.
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/OutputFile.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/tests/FakeLinkEngine.h"

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class MemorySource : public CLinkNode::CBodySource {
  public:
    MemorySource(const std::string& data, unsigned chunk) : data_(data), chunk_(chunk) {}
    unsigned Read(char* buffer, unsigned count) override {
        size_t n = std::min<size_t>({data_.size() - pos_, count, chunk_});
        std::copy_n(data_.data() + pos_, n, buffer);
        pos_ += n;
        return static_cast<unsigned>(n);
    }

  private:
    const std::string& data_;
    size_t chunk_;
    size_t pos_ = 0;
};

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/html_fuzz.XXXXXX";
        return std::string(mkdtemp(name) ? name : "/tmp/html_fuzz");
    }();
    return folder;
}

std::string ReadAll(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) out.append(block, n);
        std::fclose(f);
    }
    return out;
}

// The page cut as the scanner cuts it: text, then alternately a tag's text and the text after
// it; a page ending inside a tag ends with "<" and that tag's text as text.
std::vector<std::string> Split(const std::string& page) {
    std::vector<std::string> parts(1);
    bool inTag = false;
    for (char c : page) {
        if (inTag && c == '>') {
            inTag = false;
            parts.emplace_back();
        } else if (!inTag && c == '<') {
            inTag = true;
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (inTag) {
        std::string rest = "<" + parts.back();
        parts.pop_back();
        parts.back() += rest;
    }
    return parts;
}

// The saved tag with each link value the scanner may have rewritten put back as it was found,
// in the order the scanner rewrites them.
std::string Restored(const std::string& found, std::string saved) {
    static const char* const kNames[] = {"background", "dynsrc",  "src",  "href",    "action",      "usemap",
                                         "url",        "archive", "code", "onclick", "onmouseover", "value"};
    for (const char* name : kNames) {
        std::string a, b;
        size_t as = 0, ae = 0, bs = 0, be = 0;
        const bool inFound = FindHtmlAttribute(name, found, a, as, ae);
        const bool inSaved = FindHtmlAttribute(name, saved, b, bs, be);
        if (inFound != inSaved) return saved;  // not one of the found tag's values: a mismatch
        if (inFound) saved = saved.substr(0, bs) + found.substr(as, ae - as) + saved.substr(be);
    }
    return saved;
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void ScanOnce(const std::string& page, unsigned chunk, bool rewrite) {
    MapEngine engine;
    engine.saveDir = Folder();
    engine.SetOption(kOptRewriteLinks, rewrite);
    engine.SetOption(kOptStripTags, false);
    engine.SetOption(kOptKeepBareCr, true);
    CLinkNode root;
    if (!root.Init("http://127.0.0.1/dir/page.html", 0)) Fail("root", "no object");
    const std::string path = root.GetLocalPath();
    {
        MemorySource source(page, chunk);
        COutputFile out;
        if (!out.Open(path, COutputFile::modeCreate | COutputFile::modeWrite | COutputFile::typeBinary))
            Fail("open", path);
        if (!root.ScanHtmlPage(source, &out)) Fail("scan", "refused a page no filter refuses");
        out.Close();
    }
    const std::string saved = ReadAll(path);
    if (!rewrite && saved != page) Fail("copy without rewriting", "differs from the page");
    const auto want = Split(page), got = Split(saved);
    if (want.size() != got.size()) Fail("rewritten copy", "text and tags cut differently");
    for (size_t i = 0; i < want.size(); ++i) {
        const bool tag = i % 2 == 1;
        if (tag ? Restored(want[i], got[i]) != want[i] : got[i] != want[i])
            Fail("rewritten copy", "changed outside a link value: " + want[i].substr(0, 200));
    }
    const fs::path folder = fs::path(Folder()).lexically_normal();
    for (const auto& [url, node] : engine.known) {
        const std::string local = node->GetLocalPath();
        if (local.empty()) continue;
        const fs::path rel = fs::path(local).lexically_normal().lexically_relative(folder);
        if (rel.empty() || *rel.begin() == ".." || fs::path(local).lexically_normal() != fs::path(local))
            Fail("local file outside the save folder", url + " -> " + local);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the chunk size, so borders fall inside tags and titles.
    static const unsigned kChunks[] = {1, 2, 3, 7, 16, 61, 512, 4095};
    const unsigned chunk = kChunks[data[0] % 8];
    const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);
    ScanOnce(page, chunk, false);
    ScanOnce(page, chunk, true);
    return 0;
}
