// Reads arbitrary bytes as "FileList.dat" (first byte even) or as the older "FileList.cfg"
// (odd). Whatever loads must write as "FileList.dat" and read back to the same entries, and
// a "FileList.dat" must read the same through the tokenizer alone.
#include "vantrel/engine/store/FileList.h"
#include "vantrel/engine/store/FileListFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string entriesText(const TFileList& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i) TFileList::AppendEntryText(out, *list.GetEntry(i));
    return out;
}

void dropAside(const TFileList& list) {
    if (!list.KeptAsidePath().empty()) std::remove(list.KeptAsidePath().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char t[] = "/tmp/filelist_fuzz.XXXXXX";
        if (!mkdtemp(t)) std::abort();
        return std::string(t);
    }();
    if (size == 0) return 0;
    const bool old = data[0] & 1;
    const std::string in = dir + (old ? "/FileList.cfg" : "/FileList.dat"), copy = dir + "/copy.dat";
    auto writeInput = [&] {
        FILE* f = std::fopen(in.c_str(), "wb");
        if (!f) std::abort();
        if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
        std::fclose(f);
    };
    writeInput();

    TFileList list;
    std::vector<std::string> log;
    list.SetLog([&](const std::string& l) { log.push_back(l); });
    if (old) {
        try {
            list.ReadOldFileList(in);
        } catch (const EFileListError&) {
        }
        dropAside(list);
    } else {
        const bool ok = list.ReadFileList(in);
        dropAside(list);
        // The quick reader and the tokenizer alone must agree on every input.
        writeInput();
        TFileList general;
        std::vector<std::string> generalLog;
        general.SetLog([&](const std::string& l) { generalLog.push_back(l); });
        FileListDetail::SetGeneralReaderOnly(true);
        const bool generalOk = general.ReadFileList(in);
        FileListDetail::SetGeneralReaderOnly(false);
        dropAside(general);
        if (ok != generalOk || log != generalLog || entriesText(list) != entriesText(general)) std::abort();
    }
    std::remove(in.c_str());

    list.WriteFileListHTML(copy);
    TFileList again;
    again.SetLog([](const std::string&) {});
    if (!again.ReadFileList(copy)) std::abort();
    if (entriesText(again) != entriesText(list)) std::abort();
    std::remove(copy.c_str());
    return 0;
}
