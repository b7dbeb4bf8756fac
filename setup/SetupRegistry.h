#pragma once
// Uninstall registration in the local machine's hive of the registry store.
#include <cstdint>
#include <string>

// Create or open key, write the value, close the key; false and *err on failure.
bool WriteRegistryDword(const std::string& key, const std::string& name, std::uint32_t value, std::string* err);
bool WriteRegistryString(const std::string& key, const std::string& name, const std::string& text, std::string* err);
