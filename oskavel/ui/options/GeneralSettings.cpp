/*
 * Reads and writes single named values, strings or 32-bit numbers, under one per-user registry
 * key; a read that finds no value of the expected type gives the caller's fallback.
 */
#include "oskavel/ui/options/GeneralSettings.h"

#include "platform/core/Registry.h"

using plat::HKEY_CURRENT_USER;
using plat::RegType;
using plat::RegValue;

void WriteGeneralString(const std::string& name, const std::string& value) {
    auto& reg = plat::Registry();
    // Deleting instead of storing an empty string makes the next read return its caller's
    // fallback.
    if (value.empty()) {
        reg.DeleteValue(HKEY_CURRENT_USER, kGeneralKey, name);
        return;
    }
    reg.CreateKey(HKEY_CURRENT_USER, kGeneralKey);
    reg.SetValue(HKEY_CURRENT_USER, kGeneralKey, name, RegValue::String(value));
}

void WriteGeneralInt(const std::string& name, std::uint32_t value) {
    auto& reg = plat::Registry();
    reg.CreateKey(HKEY_CURRENT_USER, kGeneralKey);
    reg.SetValue(HKEY_CURRENT_USER, kGeneralKey, name, RegValue::Dword(value));
}

std::string ReadGeneralString(const std::string& name, const std::string& fallback) {
    RegValue v;
    if (plat::Registry().QueryValue(HKEY_CURRENT_USER, kGeneralKey, name, v) != 0 ||
        v.type != RegType::String)
        return fallback;
    return v.data;
}

std::uint32_t ReadGeneralInt(const std::string& name, std::uint32_t fallback) {
    RegValue v;
    // A number must hold exactly four bytes; a string value "5" under the same name gives the
    // fallback, not 5.
    if (plat::Registry().QueryValue(HKEY_CURRENT_USER, kGeneralKey, name, v) != 0 ||
        v.type != RegType::Dword || v.data.size() != 4)
        return fallback;
    return v.AsDword();
}
