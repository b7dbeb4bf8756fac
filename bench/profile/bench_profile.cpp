// Opening a URL profile whose filter tree has many siblings under the root, through the
// document's own reader (COskavelDoc::ReadProfile), as File > Open Profile does.
// Arguments: the number of siblings and the shape of the profile (WideProfile.h: equal,
// ascending, random orders, the largest profile). The process runs in a private, temporary home.
// bench_profile_window opens the same profiles in the program's window.
#include "bench/profile/WideProfile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/engine/filter/FilterNode.h"
#include "tests/support/main/TestHome.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

void BM_OpenProfile(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string path = benchprofile::ProfileFile(count, static_cast<int>(state.range(1)));
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    for (auto _ : state) {
        state.PauseTiming();
        CCrawlEngine engine;
        {
            COskavelDoc doc(engine);
            state.ResumeTiming();
            if (!doc.ReadProfile(path)) state.SkipWithError("the profile did not load");
            benchmark::DoNotOptimize(engine.GetFilterRoot().GetChildCount());
            state.PauseTiming();
        }
        engine.GetFilterRoot().GetChildren().DeleteAll();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_OpenProfile)->Apply(benchprofile::WideProfiles);

}  // namespace

int main(int argc, char** argv) {
    testsupport::TestHome home;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
