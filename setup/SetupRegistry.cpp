#include "setup/SetupRegistry.h"

#include "setup/Install.h"

bool WriteRegistryDword(const std::string&, const std::string&, std::uint32_t, std::string* err) {
    if (err) *err = "The registry store is not available.";
    return false;
}

bool WriteRegistryString(const std::string&, const std::string&, const std::string&, std::string* err) {
    if (err) *err = "The registry store is not available.";
    return false;
}

TUninstallRegistry TUninstallRegistry::Store() {
    return {WriteRegistryDword, WriteRegistryString};
}
