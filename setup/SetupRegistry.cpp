/*
 * Writes single uninstall values under HKEY_LOCAL_MACHINE and turns a store's result code into
 * true or false plus a reason. Both typed writers go through writeValue, and Store wraps them as
 * the pair of callables the installer holds. Every write creates its key first, so the values can
 * come in any order.
 */
#include "setup/SetupRegistry.h"

#include "setup/Install.h"

#include "platform/core/Registry.h"

namespace {

bool writeValue(plat::RegistryStore& store, const std::string& key, const std::string& name,
                const plat::RegValue& value, std::string* err) {
    // Drops an earlier write's reason, so the text read below belongs to this call.
    store.ClearLastError();
    long rc = store.CreateKey(plat::HKEY_LOCAL_MACHINE, key);
    if (rc == plat::ERROR_SUCCESS) rc = store.SetValue(plat::HKEY_LOCAL_MACHINE, key, name, value);
    if (rc == plat::ERROR_SUCCESS) return true;
    if (err) {
        *err = store.LastError();
        if (err->empty())
            *err = "The value \"" + name + "\" could not be written (error " + std::to_string(rc) + ").";
    }
    return false;
}

}  // namespace

bool WriteRegistryDword(plat::RegistryStore& store, const std::string& key, const std::string& name,
                        std::uint32_t value, std::string* err) {
    return writeValue(store, key, name, plat::RegValue::Dword(value), err);
}

bool WriteRegistryString(plat::RegistryStore& store, const std::string& key, const std::string& name,
                         const std::string& text, std::string* err) {
    return writeValue(store, key, name, plat::RegValue::String(text), err);
}

// The pointer is kept but not owned, so the store must outlive the result; with nullptr the
// process-wide store is looked up at each write.
TUninstallRegistry TUninstallRegistry::Store(plat::RegistryStore* store) {
    TUninstallRegistry r;
    r.writeDword = [store](const std::string& key, const std::string& name, std::uint32_t v,
                           std::string* err) {
        return WriteRegistryDword(store ? *store : plat::Registry(), key, name, v, err);
    };
    r.writeString = [store](const std::string& key, const std::string& name, const std::string& t,
                            std::string* err) {
        return WriteRegistryString(store ? *store : plat::Registry(), key, name, t, err);
    };
    return r;
}
