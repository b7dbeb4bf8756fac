/*
 * Supplies the program's own version data from a version string compiled in, and rates the
 * installed browser from 0 to 13. Load has to succeed before GetValue returns anything but an
 * empty string. For the level, the overload without arguments gathers registry values and hands
 * them to the other one, which lets a single value decide and maps it through fixed thresholds.
 */
#include "oskavel/ui/app/VersionInfo.h"

#include "platform/core/Registry.h"
#include "suite_version.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

bool CVersionInfo::Load(const std::string& fileName) {
    m_codePage = 1252;
    m_fixed = {};
    m_loaded = false;
    // The reset above has already run, so after a refused name GetValue returns empty strings even
    // if an earlier Load succeeded.
    if (!fileName.empty()) return false;
    unsigned v[4] = {0, 0, 0, 0};
    // The string has to separate its numbers with commas; a number that cannot be read stays 0.
    std::sscanf(OSKAVEL_PRODUCT_VERSION, "%u, %u, %u, %u", &v[0], &v[1], &v[2], &v[3]);
    m_fixed.signature = kVersionSignature;
    m_fixed.strucVersion = 0x10000;
    // Two 16-bit parts share a word: 2, 5, 1, 7 gives 0x00020005 here and 0x00010007 below. The
    // mask keeps an oversized second part from spilling into the first.
    m_fixed.fileVersionMS = m_fixed.productVersionMS = (v[0] << 16) | (v[1] & 0xFFFF);
    m_fixed.fileVersionLS = m_fixed.productVersionLS = (v[2] << 16) | (v[3] & 0xFFFF);
    m_language = 0x0409;
    m_codePage = 1252;
    m_loaded = true;
    return m_fixed.signature == kVersionSignature;
}

std::string CVersionInfo::GetValue(const std::string& name) const {
    if (!m_loaded) return {};
    if (name == "ProductVersion" || name == "FileVersion") return OSKAVEL_PRODUCT_VERSION;
    if (name == "ProductName" || name == "InternalName") return "Oskavel";
    if (name == "OriginalFilename") return "oskavel";
    return {};
}

namespace {

// The leading decimal digits of a part; 0 when it has none.
int leadingNumber(const std::string& part) {
    int n = 0;
    for (char c : part) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // Tested after each digit, so n never exceeds 1000000009 and fits a 32-bit int.
        if (n > 100000000) break;  // larger parts mean nothing to the table
    }
    return n;
}

int levelOfVersion(const std::string& text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '.')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    auto part = [&](size_t i) { return i < parts.size() ? leadingNumber(parts[i]) : 0; };
    const int major = part(0), minor = part(1), build = part(2);
    if (major >= 5) return 13;
    if (major < 4) return 0;
    if (minor < 71) return 0;
    if (minor > 72) return 12;
    // A 4.72 with a lower build falls through to the build tests shared with 4.71: 4.72.3110 gives
    // 11, but 4.72.2000 gives 10.
    if (minor == 72 && build >= 2106) return 11;
    if (build >= 1712) return 10;
    if (build >= 1008) return 9;
    if (build >= 544) return 8;
    return 0;
}

}  // namespace

int GetIeLevel(const IeRegistryValues& values) {
    if (values.version) return levelOfVersion(*values.version);
    if (values.build) {
        const std::uint32_t b = *values.build;
        if (b < 520) return 0;
        if (b < 1155) return 2;
        if (b < 1158) return 4;
        if (b < 1215) return 5;
        if (b < 1300) return 6;
        return 7;
    }
    if (values.iver) {
        switch (*values.iver) {
        case 100: return 1;
        case 102: return 2;
        case 101: return 3;
        default: return 0;
        }
    }
    return 0;
}

int GetIeLevel() {
    constexpr const char* kKey = "Software\\Microsoft\\Internet Explorer";
    auto& store = plat::Registry();
    if (!store.KeyExists(plat::HKEY_LOCAL_MACHINE, kKey)) return 13;
    IeRegistryValues values;
    auto read = [&](const char* name, plat::RegValue& v) {
        // Each value is read into a buffer of 100 bytes.
        return store.QueryValue(plat::HKEY_LOCAL_MACHINE, kKey, name, v) == plat::ERROR_SUCCESS &&
               v.data.size() <= 100;
    };
    auto number = [](const plat::RegValue& v) -> std::uint32_t {
        if (v.type == plat::RegType::Dword) return v.AsDword();
        return static_cast<std::uint32_t>(std::strtoul(v.data.c_str(), nullptr, 10));
    };
    plat::RegValue v;
    // A "Version" that is not a string, or any value that is too long, counts as absent, and the
    // next name is tried.
    if (read("Version", v) && v.type == plat::RegType::String)
        values.version = v.data;
    else if (read("Build", v))
        values.build = number(v);
    else if (read("IVer", v))
        values.iver = number(v);
    return GetIeLevel(values);
}
