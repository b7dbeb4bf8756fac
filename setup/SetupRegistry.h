#pragma once
// Uninstall registration in the local machine's hive of the registry store.
#include <cstdint>
#include <string>

namespace plat {
class RegistryStore;
}

// Create or open key (with its parents) under HKEY_LOCAL_MACHINE, write the value and
// save; false and *err (the store's reason) on failure.
bool WriteRegistryDword(plat::RegistryStore& store, const std::string& key, const std::string& name,
                        std::uint32_t value, std::string* err);
bool WriteRegistryString(plat::RegistryStore& store, const std::string& key, const std::string& name,
                         const std::string& text, std::string* err);
