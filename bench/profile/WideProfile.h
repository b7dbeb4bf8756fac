#pragma once
// Wide URL profiles for the benches: many sibling filters under the root, written once per
// size and kind with the program's own writer into the process's (temporary) home.
// equal: the default filter "{9;0;1}" over and over (640,000 of them make a 4.3 MB profile);
// otherwise distinct ones ("{1;1,N}").
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/engine/filter/FilterNode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchprofile {

inline std::string FilterText(int count, bool equal) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += equal ? std::string("{9;0;1}") : "{1;1," + std::to_string(i) + "}";
    return text;
}

inline std::string ProfileFile(int count, bool equal) {
    const std::string path = std::string(std::getenv("HOME")) + "/wide-" + std::to_string(count) +
                             (equal ? "-equal" : "-distinct") + ".oskv";
    if (std::filesystem::exists(path)) return path;
    CCrawlEngine engine;
    LoadFilterTree(engine.GetFilterRoot(), FilterText(count, equal));
    COskavelDoc doc(engine);
    doc.SetRootUrl("http://127.0.0.1/index.html", false);
    if (!doc.SaveProfile(path)) std::abort();
    return path;
}

// The profiles both benches open: 160,000 and 640,000 siblings, equal then distinct; one
// open each, as a user opens one.
inline void WideProfiles(benchmark::internal::Benchmark* b) {
    for (int equal : {1, 0})
        for (int count : {160000, 640000}) b->Args({count, equal});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace benchprofile
