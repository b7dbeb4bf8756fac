// The file list at 10k / 100k / 1M entries: add, find by address, find by local name,
// save and load of "FileList.dat"; ns per operation, MB/s of file text, and the peak RSS
// that a list of N entries adds, per entry.
//
//   build/bench/filelist/bench_filelist [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vantrel/engine/store/FileList.h"

namespace {

// Realistic shapes: several hosts, nested folders, some queries, full local paths.
std::string Address(int i) {
    static const char* kExt[] = {".html", ".htm", ".gif", ".jpg", ".css", ".js", ".png", ".pdf"};
    // The page number alone makes each address distinct. For i = 22 the parts are site1 (22 % 7),
    // section22, topic-0 (22 / 53 = 0) and page-22.png (22 % 8 = 6), followed by ?id=682&lang=en
    // because 22 is a multiple of 11.
    std::string s = "http://www.site" + std::to_string(i % 7) + ".example.com/section" +
                    std::to_string(i % 53) + "/topic-" + std::to_string((i / 53) % 97) + "/page-" +
                    std::to_string(i) + kExt[i % 8];
    if (i % 11 == 0) s += "?id=" + std::to_string(i * 31) + "&lang=en";
    return s;
}

// Uses the same host, folder and page numbers as Address but leaves out the query; the page number
// still keeps the names distinct.
std::string LocalName(int i) {
    static const char* kExt[] = {".html", ".htm", ".gif", ".jpg", ".css", ".js", ".png", ".pdf"};
    return "/home/user/Vantrel Sites/Example/www.site" + std::to_string(i % 7) + ".example.com/section" +
           std::to_string(i % 53) + "/topic-" + std::to_string((i / 53) % 97) + "/page-" + std::to_string(i) +
           kExt[i % 8];
}

// Needs an empty list: GetEntry(i) is taken to be the entry that Add has just made, which holds
// only while indexes and i run in step from 0.
void Fill(TFileList& list, int n) {
    for (int i = 0; i < n; ++i) {
        // The sixth argument is -1 for entry 0 and i / 2 for the others, so it never refers to an
        // entry not yet added: entry 5 gets 2.
        list.Add(Address(i), LocalName(i), i % 5, i % 3, i % 2, i ? i / 2 : -1,
                 i % 4 == 0 ? ffNewExtension : 0);
        TFileData* r = list.GetEntry(i);
        r->Status = TFileStatus::Success;
        r->StatusCode = 200;
        r->ReasonPhrase = "OK";
        // Remainders 0 and 1 are the .html and .htm extensions in Address, so the type agrees with
        // the name for pages; everything else shares one image type.
        r->FileType = i % 8 < 2 ? "text/html" : "image/gif";
        r->FileDate = 45000.0 + i / 86400.0;
        r->FileSize = 1000 + i % 50000;
        r->HasFile = true;
    }
}

// The field must include its colon. For "VmRSS:" n is 6, substr(7) drops the tab as well, and stol
// skips the padding and stops before "kB". A field that isn't found gives 0.
long StatusKb(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(f, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    return 0;
}

// Peak RSS restarts at the current RSS. Memory freed by an earlier round goes back to
// the system first, or the next round would reuse it unseen.
void ResetPeak() {
    ::malloc_trim(0);
    std::ofstream f("/proc/self/clear_refs");
    // Writing 5 sets VmHWM back to the current RSS. The stream is flushed when it is destroyed on
    // return, so the reset has taken effect before the caller reads its baseline.
    f << "5";
}

// Builds one filled list per size on first use and keeps it until the process ends. The library
// may call a benchmark function several times while it settles the iteration count, and those
// calls then share one list. Callers must not change it, since later benchmarks of the same size
// read it too.
TFileList& SharedList(int n) {
    static std::map<int, std::unique_ptr<TFileList>> lists;
    auto& l = lists[n];
    if (!l) {
        l = std::make_unique<TFileList>();
        l->SetLog([](const std::string&) {});
        Fill(*l, n);
    }
    return *l;
}

// Made on first use and kept as a static, so the saved files last for the whole run and the
// directory is removed at exit.
QTemporaryDir& Dir() {
    static QTemporaryDir d;
    return d;
}

// Writes the list only if no file for this size exists yet, so repeated calls of BM_Load read the
// same file.
std::string SavedFile(int n) {
    std::string path = Dir().path().toStdString() + "/FileList" + std::to_string(n) + ".dat";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) SharedList(n).WriteFileListHTML(path);
    return path;
}

long FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_Add(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> urls, names;  // made before timing, outside the RSS figure
    urls.reserve(n);
    names.reserve(n);
    for (int i = 0; i < n; ++i) {
        urls.push_back(Address(i));
        names.push_back(LocalName(i));
    }
    double rssPerEntry = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The order matters: the peak is reset first and the baseline read next, so the later
        // VmHWM minus this baseline is the growth caused by this round's list.
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        auto list = std::make_unique<TFileList>();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) list->Add(urls[i], names[i], i % 5, i % 3, i % 2, i ? i / 2 : -1, 0);
        state.PauseTiming();
        for (int i = 0; i < n; ++i) {  // the fields a finished download has
            TFileData* r = list->GetEntry(i);
            r->ReasonPhrase = "OK";
            r->FileType = i % 8 < 2 ? "text/html" : "image/gif";
        }
        // Read while the list is still alive and its text fields are set. The figures are in kB: a
        // growth of 250,000 kB over 1,000,000 entries gives 256 bytes each. The last round's value
        // is the one reported.
        rssPerEntry = (StatusKb("VmHWM:") - before) * 1024.0 / n;
        list.reset();
        state.ResumeTiming();
    }
    // The library multiplies n by the iterations, divides by the time and inverts the result: 3
    // rounds of 10,000 adds in 3 ms come out as 100 ns per add.
    state.counters["ns_per_add"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["rss_bytes_per_entry"] = rssPerEntry;
}

template <bool ByAddress>
void BM_Find(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TFileList& list = SharedList(n);
    // Look-ups in a scattered order, a tenth of them for absent keys.
    constexpr int kProbes = 1 << 16;
    std::vector<std::string> keys;
    keys.reserve(kProbes);
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < kProbes; ++i) {
        // A xorshift generator with a fixed start value, so every run probes the same keys in the
        // same order. The state must not start at zero, because it would stay zero.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        int k = static_cast<int>(x % n);
        std::string key = ByAddress ? Address(k) : LocalName(k);
        // No generated key ends this way, so these look-ups must miss. They are 6,554 of the
        // 65,536 probes.
        if (i % 10 == 0) key += "-absent";
        keys.push_back(std::move(key));
    }
    size_t i = 0, found = 0;
    for (auto _ : state) {
        int idx = ByAddress ? list.IndexOfURL(keys[i]) : list.IndexOfDestination(keys[i]);
        found += idx >= 0;
        benchmark::DoNotOptimize(idx);
        // Wraps by comparison, which keeps a division out of the timed loop.
        if (++i == keys.size()) i = 0;
    }
    state.counters["ns_per_find"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(found);
}

void BM_Save(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    TFileList& list = SharedList(n);
    // A name of its own, so that saving never touches the files SavedFile keeps for BM_Load.
    std::string path = Dir().path().toStdString() + "/save.dat";
    for (auto _ : state) list.WriteFileListHTML(path);
    const long bytes = FileSize(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["ns_per_entry"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_mb"] = bytes / 1e6;
}

void BM_Load(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Made before the loop, so building the list and writing the file are not timed.
    const std::string path = SavedFile(n);
    const long bytes = FileSize(path);
    double rssPerEntry = 0;
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        auto list = std::make_unique<TFileList>();
        list->SetLog([](const std::string&) {});
        state.ResumeTiming();
        list->ReadFileList(path);
        state.PauseTiming();
        count = list->Count();
        // Being a peak, this includes any temporary memory the loading needed, not just the
        // finished list.
        rssPerEntry = (StatusKb("VmHWM:") - before) * 1024.0 / n;
        list.reset();
        state.ResumeTiming();
    }
    // Works as a check because Fill gives all n entries distinct addresses and local names. It
    // looks at the last round's count.
    if (count != n) state.SkipWithError("entries lost in loading");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["ns_per_entry"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_bytes_per_entry"] = rssPerEntry;
}

}  // namespace

// The round count is fixed at three, so the untimed filling and freeing in each round is not
// repeated as often as the library might choose.
BENCHMARK(BM_Add)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Find<true>)->Name("BM_FindByAddress")->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Find<false>)->Name("BM_FindByLocalName")->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_Save)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
