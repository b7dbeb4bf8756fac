#pragma once
// A private temporary home for a fuzz program: keys, the registry and the logs stay in it.
#include <cstdlib>
#include <string>

#include <unistd.h>

// Makes /tmp/<name>.XXXXXX, points every home the suite reads at it and returns it.
inline std::string MakeFuzzHome(const char* name) {
    std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "REGISTRY_HOME",
                            "OSKAVEL_HOME", "VANTREL_HOME"})
        setenv(var, pattern.c_str(), 1);
    setenv("PROTECT_KEY_FILE", (pattern + "/key").c_str(), 1);
    return pattern;
}
