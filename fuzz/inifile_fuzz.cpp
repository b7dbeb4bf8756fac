// Parses arbitrary bytes as an INI file, writes every section/key/value into a fresh file
// and reads that back: the copy must give the same sections, keys and values. Names that
// cannot be written (empty, line breaks, "]" or "=" in the wrong place) are refused with
// EIniFileException and left out. Then one value of the file itself is changed and saved:
// every other entry must read back as before.
#include "platform/core/IniFile.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string section, key, value;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> readAll(plat::TIniFile& ini) {
    std::vector<Entry> all;
    for (const auto& s : ini.ReadSections())
        for (const auto& k : ini.ReadSection(s)) all.push_back({s, k, ini.ReadString(s, k, "\x01")});
    return all;
}

const std::string& dir() {
    static const std::string d = [] {
        char t[] = "/tmp/inifile_fuzz.XXXXXX";
        if (!mkdtemp(t)) std::abort();
        return std::string(t);
    }();
    return d;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = dir() + "/in.ini", copy = dir() + "/copy.ini";
    writeFile(in, data, size);
    std::remove(copy.c_str());
    std::vector<Entry> first;
    {
        plat::TIniFile ini(in);
        first = readAll(ini);
    }
    std::vector<Entry> written;
    {
        plat::TIniFile out(copy);
        for (const auto& e : first) {
            try {
                out.WriteString(e.section, e.key, e.value);
                written.push_back(e);
            } catch (const plat::EIniFileException&) {
            }
        }
        out.UpdateFile();
    }
    {
        plat::TIniFile again(copy);
        if (readAll(again) != written) std::abort();
    }
    if (written.empty()) return 0;
    // Change the first writable entry in place; nothing else may move.
    std::vector<Entry> expect = first;
    for (auto& e : expect)
        if (e == written[0]) {
            e.value = e.value == "fz" ? "zf" : "fz";
            {
                plat::TIniFile ini(in);
                ini.WriteString(e.section, e.key, e.value);
            }
            break;
        }
    plat::TIniFile changed(in);
    if (readAll(changed) != expect) std::abort();
    return 0;
}
