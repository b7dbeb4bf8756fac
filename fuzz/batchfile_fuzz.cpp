// Fuzzes the batch file reader. Every entry taken is one whole line of the file without
// its leading blanks and line end, never empty, never starting with a blank or a control
// character, and they come in the file's order; the reader reports whether it took any.
#include "fuzz/FuzzFail.h"
#include "fuzz/FuzzHome.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "platform/core/Paths.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    dir = MakeFuzzHome("batchfile_fuzz");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CCrawlEngine engine;
    static COskavelDoc doc(engine);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = dir + "/batch.txt";
    if (!plat::AtomicWriteFile(path, text, nullptr, 0644, false)) std::abort();
    engine.SetBatchList({});
    const bool took = doc.ReadBatchFile(path);
    while (LogLineQueue().GetCount() > 0) LogLineQueue().Take(true);
    const std::vector<std::string> entries = engine.GetBatchList();
    if (took == entries.empty()) Fail("the reader's answer does not match what it took");
    size_t from = 0;
    for (const std::string& e : entries) {
        const unsigned char c = e.empty() ? 0 : static_cast<unsigned char>(e[0]);
        if (c <= ' ' || c == 0x7f) Fail("an entry is empty or starts with a blank or control character");
        if (e.find('\n') != std::string::npos) Fail("an entry holds a line break");
        const size_t at = text.find(e, from);
        if (at == std::string::npos) Fail("an entry is not in the file, in order");
        from = at + e.size();
    }
    return 0;
}
