// Throughput of a full TParseHTML pass (every event handled by a counting owner) over
// every .html file of a documentation tree, beside libgumbo's gumbo_parse on the same
// files in the same run; then peak memory of each, measured in a child process per
// case so the figures do not mix.
//
//   bench_tokenizer [--root=DIR] [--no-memory] [google benchmark flags]
//   bench_tokenizer --errors [--root=DIR]   errors reported over the tree, by code
//   bench_tokenizer --passes=CASE:N [--root=DIR]
//                    N passes of one case (ours or gumbo, from the files) and nothing
//                    else, for an instruction counter; bench/tokenizer/count.sh runs it.
//                    CASE lean: ours with only the handlers the page rewriter binds, each
//                    trivial (the tokenizer's own cost in a page scan).
//                    CASE scan: a page scan as a site download makes it (links collected,
//                    the rewrite planned, a fresh rewriter per page); rewrite: the same,
//                    then each page written from its plan into a temporary folder (--out=DIR:
//                    into DIR, which is kept, to compare the copies of two builds)
#include "platform/core/Paths.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/ParseHTML.h"
#include "vantrel/engine/html/StripParser.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string g_root = "/usr/share/doc/python3.11/html";
std::string g_out;  // where rewrite writes its copies and leaves them; "" a temporary folder

struct Page {
    std::string path;
    size_t size = 0;
    std::string text;  // loaded only for the in-memory runs
};

std::vector<Page>& Pages() {
    static std::vector<Page> pages = [] {
        std::vector<Page> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(g_root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file() || it->path().extension() != ".html") continue;
            out.push_back(Page{it->path().string(), static_cast<size_t>(it->file_size()), {}});
        }
        std::sort(out.begin(), out.end(), [](const Page& a, const Page& b) { return a.path < b.path; });
        return out;
    }();
    return pages;
}

int64_t TotalBytes(size_t count) {
    int64_t n = 0;
    for (size_t i = 0; i < count && i < Pages().size(); ++i) n += static_cast<int64_t>(Pages()[i].size);
    return n;
}

void LoadTexts() {
    for (Page& p : Pages())
        if (p.text.empty()) plat::ReadWholeFile(p.path, p.text);
}

// Counts every event; touches each payload so nothing is optimised away.
struct CountingOwner {
    explicit CountingOwner(TParseHTML& p) {
        auto n = [this](TParseHTML*) { ++events; };
        auto s = [this](TParseHTML*, const std::string& t) {
            ++events;
            bytes += t.size();
        };
        auto q = [this](TParseHTML*, const std::string& t, char) {
            ++events;
            bytes += t.size();
        };
        p.OnTagStart = n;
        p.OnTag = n;
        p.OnAttr = n;
        p.OnText = n;
        p.OnCommentStart = n;
        p.OnComment = n;
        p.OnScriptStart = n;
        p.OnScript = n;
        p.OnScriptStringStart = n;
        p.OnScriptString = n;
        p.OnTagRead = s;
        p.OnCloseTagRead = s;
        p.OnParameter = s;
        p.OnTextDone = s;
        p.OnCommentDone = s;
        p.OnCommentEnd = s;
        p.OnScriptDone = s;
        p.OnScriptEnd = s;
        p.OnScriptSectionDone = s;
        p.OnScriptStringDone = q;
        p.OnScriptStringEnd = q;
        p.OnAttrDone = [this](TParseHTML*, TAttr* a) {
            ++events;
            bytes += a->Value.size();
        };
        p.OnTagDone = [this](TParseHTML*, TTag* t) {
            ++events;
            bytes += t->Name().size();
        };
        p.OnTagEnd = [this](TParseHTML*, TTag*) { ++events; };
        p.OnError = [this](TParseHTML*, int code, const std::string&, const std::string&) {
            ++events;
            ++errors[code];
        };
    }
    int64_t events = 0;
    int64_t bytes = 0;
    std::map<int, int64_t> errors;
};

// Binds only what the page rewriter binds, each handler trivial: what the tokenizer itself
// costs a page scan, without the rewriter's work.
struct LeanOwner {
    explicit LeanOwner(TParseHTML& p) {
        auto s = [this](TParseHTML*, const std::string& t) {
            ++events;
            bytes += t.size();
        };
        p.OnTextDone = s;
        p.OnCloseTagRead = s;
        p.OnCommentEnd = s;
        p.OnScriptSectionDone = s;
        p.OnScriptStringDone = [this](TParseHTML*, const std::string& t, char) {
            ++events;
            bytes += t.size();
        };
        p.OnTagEnd = [this](TParseHTML* parser, TTag* t) {
            ++events;
            bytes += t->Count() + parser->WrittenPlain();
        };
    }
    int64_t events = 0;
    int64_t bytes = 0;
};

void LeanFile(size_t count) {
    TParseHTML p;
    p.EnableScripts = true;
    LeanOwner owner(p);
    for (size_t i = 0; i < count && i < Pages().size(); ++i) p.ParseFile(Pages()[i].path);
    benchmark::DoNotOptimize(owner.events);
}

void OursFile(size_t count) {
    TParseHTML p;
    p.EnableScripts = true;  // as the link rewriter runs it
    CountingOwner owner(p);
    for (size_t i = 0; i < count && i < Pages().size(); ++i) p.ParseFile(Pages()[i].path);
    benchmark::DoNotOptimize(owner.events);
}

void GumboFile(size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < Pages().size(); ++i) {
        plat::ReadWholeFile(Pages()[i].path, text);
        GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
        benchmark::DoNotOptimize(out->root);
        gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
}

// Scans every page as a site download does (a fresh rewriter per page, links collected,
// the rewrite planned) and, with write, writes each from its plan into dir.
void ScanPages(size_t count, bool write, const std::string& dir) {
    const std::string remote = "http://127.0.0.1/", local = LocalFileAddress(dir + "/");
    int64_t links = 0, planned = 0;
    for (size_t i = 0; i < count && i < Pages().size(); ++i) {
        const std::string rel = Pages()[i].path.substr(g_root.size() + 1);
        const std::string final = dir + "/" + rel, address = remote + rel;
        TPagePlan plan;
        {
            TStripParser p;
            p.SetLocalRoot(local);
            p.SetRemoteRoot(remote);
            p.SetProtectedPage(dir + "/protected.html");
            p.SetDialProtection(TDialProtection::None);
            p.OnFoundLink = [&links](TStripParser*, const std::string&, const std::string&, int, bool) {
                ++links;
            };
            p.PlanInto(&plan);
            p.ParsePage(TStripParser::ModeCollect, Pages()[i].path, final, address, int(i));
            p.PlanInto(nullptr);
        }
        planned += plan.Valid;
        if (!write) continue;
        TStripParser p;
        p.SetLocalRoot(local);
        p.SetRemoteRoot(remote);
        p.SetProtectedPage(dir + "/protected.html");
        p.SetDialProtection(TDialProtection::None);
        p.OnCheckLink = [](TStripParser*, const std::string&, std::string&, bool& downloaded) {
            downloaded = true;
        };
        std::filesystem::create_directories(std::filesystem::path(final).parent_path());
        if (!p.WritePlanned(plan, Pages()[i].path, final, address, int(i)))
            p.ParsePage(TStripParser::ModeWrite, Pages()[i].path, final, address, int(i));
    }
    benchmark::DoNotOptimize(links);
    std::fprintf(stderr, "%lld links, %lld of %zu pages planned\n", static_cast<long long>(links),
                 static_cast<long long>(planned), std::min(count, Pages().size()));
}

void BM_TParseHTML_File(benchmark::State& state) {
    for (auto _ : state) OursFile(Pages().size());
    state.SetBytesProcessed(state.iterations() * TotalBytes(Pages().size()));
}

void BM_TParseHTML_LeanFile(benchmark::State& state) {
    for (auto _ : state) LeanFile(Pages().size());
    state.SetBytesProcessed(state.iterations() * TotalBytes(Pages().size()));
}

void BM_TParseHTML_Memory(benchmark::State& state) {
    TParseHTML p;
    p.EnableScripts = true;
    CountingOwner owner(p);
    LoadTexts();
    std::vector<TStringSource> sources(Pages().size());
    for (size_t i = 0; i < Pages().size(); ++i) sources[i].SetText(Pages()[i].text);
    for (auto _ : state) {
        for (auto& src : sources) {
            src.Reset();
            p.ParseSource(src);
        }
    }
    benchmark::DoNotOptimize(owner.events);
    state.SetBytesProcessed(state.iterations() * TotalBytes(Pages().size()));
}

void BM_Gumbo_File(benchmark::State& state) {
    for (auto _ : state) GumboFile(Pages().size());
    state.SetBytesProcessed(state.iterations() * TotalBytes(Pages().size()));
}

void BM_Gumbo_Memory(benchmark::State& state) {
    LoadTexts();
    for (auto _ : state) {
        for (const Page& page : Pages()) {
            GumboOutput* out =
                gumbo_parse_with_options(&kGumboDefaultOptions, page.text.data(), page.text.size());
            benchmark::DoNotOptimize(out->root);
            gumbo_destroy_output(&kGumboDefaultOptions, out);
        }
    }
    state.SetBytesProcessed(state.iterations() * TotalBytes(Pages().size()));
}

BENCHMARK(BM_TParseHTML_File)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TParseHTML_LeanFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Gumbo_File)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TParseHTML_Memory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Gumbo_Memory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's rate so the summary can set them side by side.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // With repetitions the median stands for the case; otherwise the single run.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            const std::string& name = r.run_name.function_name;
            if (median || !fromMedian.count(name)) rates[name] = it->second.value / 1e6;
            if (median) fromMedian.insert(name);
        }
    }
    std::map<std::string, double> rates;
    std::set<std::string> fromMedian;
};

// Peak resident memory of a fresh process that runs one case ("--peak=CASE"), in MB.
// Each case gets its own process so that nothing one parser freed is reused by the next.
double PeakMB(const std::string& which) {
    fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        std::string root = "--root=" + g_root, peak = "--peak=" + which;
        char* args[] = {const_cast<char*>("bench_tokenizer"), root.data(), peak.data(), nullptr};
        execv("/proc/self/exe", args);
        _exit(127);
    }
    close(fds[1]);
    char buf[64] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 ? std::atof(buf) / 1024.0 : -1;
}

// N passes of one case over the whole tree, no timing: "ours:N", "lean:N", "gumbo:N", "scan:N" or
// "rewrite:N". With N 0 only the tree is listed, which a counter's figure for N can be
// lessened by.
int Passes(const std::string& which) {
    const size_t colon = which.find(':');
    const std::string kind = which.substr(0, colon);
    const int n = colon == std::string::npos ? 1 : std::atoi(which.c_str() + colon + 1);
    if (kind != "ours" && kind != "lean" && kind != "gumbo" && kind != "scan" && kind != "rewrite") {
        std::fprintf(stderr, "--passes=CASE:N, CASE ours, lean, gumbo, scan or rewrite\n");
        return 2;
    }
    const std::string dir = !g_out.empty() ? g_out
                                           : std::filesystem::temp_directory_path().string() +
                                                 "/bench_tokenizer." + std::to_string(getpid());
    for (int i = 0; i < n; ++i) {
        if (kind == "ours")
            OursFile(Pages().size());
        else if (kind == "lean")
            LeanFile(Pages().size());
        else if (kind == "gumbo")
            GumboFile(Pages().size());
        else
            ScanPages(Pages().size(), kind == "rewrite", dir);
    }
    std::error_code ec;
    if (g_out.empty()) std::filesystem::remove_all(dir, ec);
    std::printf("%d pass(es) of %s over %zu pages, %.1f MB\n", n, kind.c_str(), Pages().size(),
                n * TotalBytes(Pages().size()) / 1e6);
    return 0;
}

// Runs one case and prints the peak resident set in KB.
int PeakCase(const std::string& which) {
    if (which.rfind("ours:", 0) == 0) {
        OursFile(std::stoul(which.substr(5)));
    } else if (which.rfind("gumbo:", 0) == 0) {
        GumboFile(std::stoul(which.substr(6)));
    } else if (which.rfind("file:", 0) == 0) {
        TParseHTML p;
        p.EnableScripts = true;
        CountingOwner owner(p);
        p.ParseFile(which.substr(5));
    }
    // VmHWM belongs to this program's own address space (ru_maxrss would carry the
    // parent's size across exec).
    std::string status;
    plat::ReadWholeFile("/proc/self/status", status);
    auto at = status.find("VmHWM:");
    std::printf("%ld\n", at == std::string::npos ? -1L : std::atol(status.c_str() + at + 6));
    return 0;
}

void MemoryReport() {
    const size_t all = Pages().size();
    size_t largest = 0;
    for (const Page& p : Pages()) largest = std::max(largest, p.size);
    const double base = PeakMB("none");
    std::printf("\nPeak resident memory above an idle process (%.1f MB), by share of the tree parsed:\n",
                base);
    std::printf("%-10s %12s %14s %12s\n", "pages", "input MB", "TParseHTML MB", "gumbo MB");
    for (size_t count : {size_t(1), all / 10, all / 2, all}) {
        const std::string n = std::to_string(count);
        std::printf("%-10zu %12.1f %14.1f %12.1f\n", count, TotalBytes(count) / 1e6,
                    PeakMB("ours:" + n) - base, PeakMB("gumbo:" + n) - base);
    }
    std::printf("largest page: %.2f MB\n", largest / 1e6);

    // Hostile single files, parsed from disk.
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/bench_tokenizer." + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    auto deep = [] {
        std::string s;
        for (int i = 0; i < 3495253; ++i) s += "<a>";
        return s;
    };
    auto attrs = [] {
        std::string s = "<a";
        for (int i = 0; i < 5 << 20; ++i) s += " x";
        return s + ">";
    };
    struct Hostile {
        const char* name;
        std::function<std::string()> make;
    } hostile[] = {
        {"100 MB attribute", [] { return "<a href=\"" + std::string(100u << 20, 'x') + "\">"; }},
        {"10 MB of <a> (deep nesting)", deep},
        {"10 MB of attributes in a tag", attrs},
        {"10 MB unterminated comment", [] { return "<!--" + std::string(10u << 20, '-'); }},
        {"10 MB unterminated script", [] { return "<script>" + std::string(10u << 20, '<'); }},
    };
    std::printf("\nHostile files (TParseHTML::ParseFile), peak above an idle process:\n");
    for (Hostile& h : hostile) {
        const std::string path = dir + "/h.html";
        double inputMB;
        {
            std::string text = h.make();
            plat::AtomicWriteFile(path, text);
            inputMB = text.size() / 1048576.0;
        }
        const double ours = PeakMB("file:" + path) - base;
        std::printf("  %-30s input %7.1f MB  peak %7.1f MB  (%.2fx)\n", h.name, inputMB, ours,
                    ours / inputMB);
        std::filesystem::remove(path);
    }
    std::filesystem::remove_all(dir);
}

int ErrorCensus() {
    std::printf("%zu pages, %.1f MB\n", Pages().size(), TotalBytes(Pages().size()) / 1e6);
    for (bool scripts : {true, false}) {
        TParseHTML p;
        p.EnableScripts = scripts;
        std::map<int, int64_t> counts;
        std::map<int, std::vector<std::string>> samples;
        std::string current;
        int64_t leftOpen = 0;
        p.OnError = [&](TParseHTML*, int code, const std::string& msg, const std::string& s) {
            ++counts[code];
            if (samples[code].size() < 5)
                samples[code].push_back(current + ": " + msg + " [" + s.substr(0, 60) + "]");
        };
        for (const Page& page : Pages()) {
            current = page.path.substr(g_root.size() + 1);
            p.ParseFile(page.path);
            leftOpen += p.OpenTags.Count();
        }
        std::printf("EnableScripts %s: tags left open %lld\n", scripts ? "on" : "off",
                    static_cast<long long>(leftOpen));
        for (auto& [code, n] : counts) {
            std::printf("  error %d (%s): %lld\n", code, TParseHTML::ErrorMessage(code),
                        static_cast<long long>(n));
            for (auto& line : samples[code]) std::printf("      %s\n", line.c_str());
        }
        if (counts.empty()) std::printf("  no errors\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool errors = false, memory = true;
    std::string peak, passes;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--root=", 7) == 0)
            g_root = argv[i] + 7;
        else if (std::strncmp(argv[i], "--out=", 6) == 0)
            g_out = argv[i] + 6;
        else if (std::strncmp(argv[i], "--peak=", 7) == 0)
            peak = argv[i] + 7;
        else if (std::strncmp(argv[i], "--passes=", 9) == 0)
            passes = argv[i] + 9;
        else if (std::strcmp(argv[i], "--no-memory") == 0)
            memory = false;
        else if (std::strcmp(argv[i], "--errors") == 0)
            errors = true;
        else
            rest.push_back(argv[i]);
    }
    if (Pages().empty()) {
        std::fprintf(stderr, "no .html files under %s (install python3.11-doc)\n", g_root.c_str());
        return 1;
    }
    if (!peak.empty()) return PeakCase(peak);
    if (!passes.empty()) return Passes(passes);
    if (errors) return ErrorCensus();
    std::printf("%zu pages, %.1f MB under %s\n", Pages().size(), TotalBytes(Pages().size()) / 1e6,
                g_root.c_str());
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* name) { return reporter.rates.count(name) ? reporter.rates[name] : 0.0; };
    std::printf("\nThroughput (MB/s, 1 MB = 10^6 bytes, CPU time):\n");
    for (const char* kind : {"File", "Memory"}) {
        double ours = rate((std::string("BM_TParseHTML_") + kind).c_str());
        double theirs = rate((std::string("BM_Gumbo_") + kind).c_str());
        if (ours > 0 && theirs > 0)
            std::printf("  %-7s TParseHTML %8.1f   gumbo %8.1f   ratio %.2fx\n", kind, ours, theirs,
                        ours / theirs);
    }
    if (memory) MemoryReport();
    benchmark::Shutdown();
    return 0;
}
