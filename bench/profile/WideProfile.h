#pragma once
// Wide URL profiles for the benches: many sibling filters under the root, written once per
// size and kind with the program's own writer into the process's (temporary) home.
// Shapes (the second argument of the benches):
//   0 distinct: "{1;1,N}" in ascending N;
//   1 equal: the default filter "{9;0;1}" over and over (640,000 of them make a 4.3 MB profile);
//   2 mixed: half "{0;}", half "{7;N}", in random order;
//   3 urls: URL filters "{5;1;wN}" with N in random order;
//   4 largest: URL filters with longer words in random order, as many as fit in a profile just
//     under the 16 MB limit (the count argument is ignored).
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/engine/filter/FilterNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace benchprofile {

enum Shape { kDistinct, kEqual, kMixed, kUrls, kLargest };

inline const char* ShapeName(int shape) {
    static const char* names[] = {"distinct", "equal", "mixed", "urls", "largest"};
    return shape >= 0 && shape <= kLargest ? names[shape] : "unknown";
}

// The siblings a 16 MB profile holds in the largest shape.
inline constexpr int kLargestCount = 580000;

inline std::string FilterText(int count, int shape) {
    if (shape == kLargest) count = kLargestCount;
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    if (shape >= kMixed) std::shuffle(order.begin(), order.end(), std::mt19937(20261217));
    std::string text;
    for (int i : order) {
        switch (shape) {
        case kDistinct: text += "{1;1," + std::to_string(i) + "}"; break;
        case kEqual: text += "{9;0;1}"; break;
        case kMixed: text += i % 2 ? "{7;" + std::to_string(i) + "}" : std::string("{0;}"); break;
        case kUrls: text += "{5;1;w" + std::to_string(i) + "}"; break;
        default: text += "{5;1;/dir-" + std::to_string(100000 + i) + "/index.html}"; break;
        }
    }
    return text;
}

inline std::string ProfileFile(int count, int shape) {
    const std::string path = std::string(std::getenv("HOME")) + "/wide-" + std::to_string(count) + "-" +
                             ShapeName(shape) + ".oskv";
    if (std::filesystem::exists(path)) return path;
    CCrawlEngine engine;
    LoadFilterTree(engine.GetFilterRoot(), FilterText(count, shape));
    COskavelDoc doc(engine);
    doc.SetRootUrl("http://127.0.0.1/index.html", false);
    if (!doc.SaveProfile(path)) std::abort();
    return path;
}

// The profiles both benches open: 160,000 and 640,000 siblings of each shape, and the largest
// profile; one open each, as a user opens one.
inline void WideProfiles(benchmark::internal::Benchmark* b) {
    for (int shape : {kEqual, kDistinct, kMixed, kUrls})
        for (int count : {160000, 640000}) b->Args({count, shape});
    b->Args({kLargestCount, kLargest});
    b->ArgNames({"siblings", "shape"});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace benchprofile
