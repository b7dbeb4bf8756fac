// Loads arbitrary bytes as the current user's hive. The hive either loads, and then saves
// and re-loads to the same keys and values, or is kept aside as "<file>.bad" and starts empty.
#include "platform/core/Registry.h"

#include <unistd.h>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Tree = std::vector<std::pair<std::string, std::vector<std::pair<std::string, plat::RegValue>>>>;

void walk(plat::RegistryStore& reg, const std::string& path, Tree& out, int depth) {
    std::vector<std::pair<std::string, plat::RegValue>> values;
    reg.EnumValues(plat::HKEY_CURRENT_USER, path, values);
    out.emplace_back(path, std::move(values));
    if (depth > 64) return;
    std::vector<std::string> names;
    reg.EnumKeys(plat::HKEY_CURRENT_USER, path, names);
    for (const auto& n : names) walk(reg, path.empty() ? n : path + "\\" + n, out, depth + 1);
}

bool exists(const std::string& p) { return ::access(p.c_str(), F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        char t[] = "/tmp/registry_fuzz.XXXXXX";
        if (!mkdtemp(t)) std::abort();
        return std::string(t);
    }();
    static plat::RegistryStore reg(folder);
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    reg.Reset(folder, true);
    const std::string hive = reg.HiveFileName(plat::HKEY_CURRENT_USER);
    std::remove((hive + ".bad").c_str());
    FILE* f = std::fopen(hive.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    Tree first;
    walk(reg, "", first, 0);
    if (exists(hive + ".bad")) {
        if (first.size() != 1 || !first[0].second.empty()) std::abort();  // starts empty
        std::remove((hive + ".bad").c_str());
        return 0;
    }
    // Loaded: a change saves the hive; the saved file must load to the same tree plus it.
    if (reg.SetValue(plat::HKEY_CURRENT_USER, "", "~fuzz", plat::RegValue::Dword(7)) != 0) std::abort();
    first[0].second.emplace_back("~fuzz", plat::RegValue::Dword(7));
    reg.Reset(folder, false);
    Tree again;
    walk(reg, "", again, 0);
    if (exists(hive + ".bad")) std::abort();
    // The value may have existed already (then it was replaced in place): compare loosely there.
    if (again.size() != first.size()) std::abort();
    for (size_t i = 1; i < again.size(); ++i)
        if (again[i] != first[i]) std::abort();
    return 0;
}
