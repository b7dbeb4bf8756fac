/*
 * Passes a download to an outside manager by writing registry values and then messaging its
 * monitor window. HandToGetRight drives the rest: the cached installed test comes first, then the
 * window look-up, and only when both succeed is the registry touched. The folder settings are
 * remembered, overridden, and restored once the send returns. The host pointer and installed flag
 * share one lock, while a second one serialises whole hand-offs.
 */
#include "oskavel/engine/crawl/GetRight.h"

#include "platform/core/Paths.h"
#include "platform/core/Registry.h"

#include <mutex>
#include <optional>

namespace {

const char* const kConfigKey = "Software\\Headlight\\GetRight\\Config";
const char* const kQueueKey = "Software\\Headlight\\GetRight\\FileQueue";

// Held only to read or change these two values, never during a call into the host, so a slow host
// blocks no other thread here.
std::mutex g_hostLock;  // the host and the installed flag
CGetRightHost g_productionHost;
CGetRightHost* g_host = &g_productionHost;
int g_installed = -1;  // unknown until the first test

// Held through the send, so waits add up: with a 30000 ms limit, the third worker in line may wait
// about 60 s before its own send.
std::recursive_mutex g_handOffLock;

CGetRightHost& host() {
    std::lock_guard<std::mutex> g(g_hostLock);
    return *g_host;
}

// A remembered value: absent values are removed again rather than written with a default,
// so the manager's settings end as they were.
struct Saved {
    const char* name;
    std::optional<plat::RegValue> value;
};

// Any failed query counts as absent, not just a missing value, and restore then deletes the name.
Saved remember(const char* name) {
    plat::RegValue v;
    if (plat::Registry().QueryValue(plat::HKEY_CURRENT_USER, kConfigKey, name, v) == plat::ERROR_SUCCESS)
        return {name, v};
    return {name, std::nullopt};
}

void restore(const Saved& s) {
    if (s.value)
        plat::Registry().SetValue(plat::HKEY_CURRENT_USER, kConfigKey, s.name, *s.value);
    else
        plat::Registry().DeleteValue(plat::HKEY_CURRENT_USER, kConfigKey, s.name);
}

}  // namespace

std::string CGetRightHost::ReadInstallDir() {
    plat::RegValue v;
    if (plat::Registry().QueryValue(plat::HKEY_LOCAL_MACHINE, "Software\\headlight\\getright", "InstallDir",
                                    v) != plat::ERROR_SUCCESS)
        return {};
    // A value of another type reads as "", which IsGetRightInstalled takes as not installed.
    return v.type == plat::RegType::String ? v.data : std::string();
}

// Callers use the pointer after the lock is released, so a replaced host must outlive calls
// already running.
void SetGetRightHost(CGetRightHost* h) {
    std::lock_guard<std::mutex> g(g_hostLock);
    g_host = h ? h : &g_productionHost;
    g_installed = -1;
}

bool IsGetRightInstalled() {
    {
        std::lock_guard<std::mutex> g(g_hostLock);
        if (g_installed >= 0) return g_installed == 1;
    }
    std::string dir = host().ReadInstallDir();
    if (dir.size() > 512) dir.resize(512);
    std::lock_guard<std::mutex> g(g_hostLock);
    // Two threads may both have read the folder; the first answer stored stands for both.
    if (g_installed < 0) g_installed = dir.empty() ? 0 : 1;
    return g_installed == 1;
}

CGetRightMonitor* FindGetRightMonitor() {
    CGetRightHost& h = host();
    if (CGetRightMonitor* w = h.FindWindow(" GetRight Monitor")) return w;
    return h.FindWindow("GetRight Monitor");
}

bool HandToGetRight(const std::string& url, const std::string& localPath) {
    if (!IsGetRightInstalled()) return false;
    // One at a time: the folder values of one hand-off are back before the next sets its own.
    std::lock_guard<std::recursive_mutex> g(g_handOffLock);
    CGetRightMonitor* monitor = FindGetRightMonitor();
    if (!monitor) return false;
    plat::RegistryStore& store = plat::Registry();
    const bool withPath = !localPath.empty();
    // Must run before the writes below, or the overrides themselves would be remembered as the
    // user's settings.
    const Saved saved[] = {remember("DefaultDir"), remember("DirUseLast"), remember("DirOne"),
                           remember("DirByType"), remember("NoFilenamePrompt")};
    if (withPath) {
        store.CreateKey(plat::HKEY_CURRENT_USER, kConfigKey);
        store.SetValue(plat::HKEY_CURRENT_USER, kConfigKey, "DefaultDir",
                       plat::RegValue::String(plat::FolderOf(localPath)));
        store.SetValue(plat::HKEY_CURRENT_USER, kConfigKey, "NoFilenamePrompt", plat::RegValue::Dword(1));
        store.SetValue(plat::HKEY_CURRENT_USER, kConfigKey, "DirOne", plat::RegValue::Dword(1));
        store.SetValue(plat::HKEY_CURRENT_USER, kConfigKey, "DirByType", plat::RegValue::Dword(0));
        store.SetValue(plat::HKEY_CURRENT_USER, kConfigKey, "DirUseLast", plat::RegValue::Dword(0));
    }
    store.CreateKey(plat::HKEY_CURRENT_USER, kQueueKey);
    // Written before the send because the message carries no address: both its parameters are 0.
    store.SetValue(plat::HKEY_CURRENT_USER, kQueueKey, "FromNetscape", plat::RegValue::String(url));
    // A manager that hangs must not hold the worker (and every other hand-off) for ever.
    const bool taken = monitor->SendTimeout(WM_GETRIGHT_LOOK, 0, 0, kGetRightSendTimeoutMs);
    if (withPath)
        for (const Saved& s : saved) restore(s);
    // A refused address is withdrawn, since the caller is told the hand-off failed; an accepted
    // one stays in the queue key.
    if (!taken) store.DeleteValue(plat::HKEY_CURRENT_USER, kQueueKey, "FromNetscape");
    return taken;
}
