// vantrel-siterun: one headless site download, for tests, benchmarks and the demo.
#include "vantrel/engine/run/SiteRun.h"

#include "platform/core/Paths.h"
#include "platform/core/ReadOnlyPages.h"
#include "platform/core/Registry.h"
#include "platform/ui/core/SafeCoreApplication.h"
#include "vantrel/engine/run/Program.h"
#include "vantrel/engine/store/Settings.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* kHelp =
    "Usage: vantrel-siterun --url URL --folder FOLDER [options]\n"
    "Runs one site download headless to its end and prints how it ended.\n"
    "\n"
    "  --url URL              start address of the site\n"
    "  --folder FOLDER        local folder of the copy (absolute path)\n"
    "  --action ACTION        strip (default), update, continue-strip, continue-update, none;\n"
    "                         or a later pass over the copy in FOLDER: reparse, repair\n"
    "                         (also finds new files), import (FOLDER's files as a new site)\n"
    "  --paralel N            number of workers (default: the setting \"Paralel\")\n"
    "  --retries N            the setting \"Retries\" for this run\n"
    "  --depth N              primary depth (negative: unlimited)\n"
    "  --server-depth N       server changes allowed (negative: none)\n"
    "  --other-depth N        depth on other servers (negative: unlimited)\n"
    "  --filetypes LIST       text,graphics,multimedia,others or all (default)\n"
    "  --name NAME            the site's name (default siterun)\n"
    "  --timeout-ms N         worker inactivity time-out in milliseconds\n"
    "  --checkpoint-seconds S save the file list at most every S seconds while running\n"
    "  --checkpoint-files N   ... and after at least N files were booked (0: only at the end)\n"
    "  --pause-after N        pause the run once N files are done\n"
    "  --die-after N          the process kills itself (SIGKILL) once N files are done\n"
    "  --die-in-pass N        ... once the after-download pass has rewritten N pages\n"
    "  --parse-threads N      threads that scan and rewrite pages (0: none; default: per processor)\n"
    "  --keep-temp            keep the rewritten pages' .temp files\n"
    "  --graphic-servers      fetch graphics from other servers\n"
    "  --html FOLDER          folder with protected.html, whatsnew.html and whatsnew.css\n"
    "  --home FOLDER          private settings home (program folder and registry);\n"
    "                         default: $VANTREL_HOME when set, else a temporary folder\n"
    "  --file-size-limit N    no file of this process may grow beyond N bytes (a full disk)\n"
    "  --help                 this text\n"
    "\n"
    "Prints EndStatus, Files, Downloaded, Fetched, Bytes and StartPage, and \"Start page\n"
    "failed: STATUS CODE REASON\" when the start page was not copied; exits 0 when the run\n"
    "ended CompleteAndWorking with its start page, 1 otherwise, 2 on a usage error.\n"
    "A later pass prints NewFiles (links found that are not in the file list yet), URL and\n"
    "each error, and exits 0 when it had none, 1 otherwise.\n";

bool toInt(const char* s, long long& out) {
    char* end = nullptr;
    out = std::strtoll(s, &end, 10);
    return end && *end == '\0' && end != s;
}

int usage(const std::string& why) {
    std::fprintf(stderr, "vantrel-siterun: %s\n\n%s", why.c_str(), kHelp);
    return 2;
}

// Where a run's throwaway settings home goes: TMPDIR when the caller set one, else a
// memory-backed folder when the system has one, since everything in the home (shipped
// pages, settings, the registry) is removed at exit and its synced writes would only wait
// on the disk for nothing.
std::string scratchFolder() {
    const char* const dirs[] = {std::getenv("TMPDIR"), std::getenv("XDG_RUNTIME_DIR"), "/dev/shm"};
    for (const char* dir : dirs) {
        if (dir && *dir == '/' && plat::FolderExists(dir) && ::access(dir, W_OK | X_OK) == 0) return dir;
    }
    return "/tmp";
}

// The private settings home: made by mkdtemp (mode 0700) and removed with all it holds
// when the run ends. POSIX rather than Qt's temporary folder or std::filesystem, whose
// random names, path cleaning and recursive removal are library code that nothing else in
// a run uses (64 KB blocks of their pages resident for these calls alone).
class TTempHome {
  public:
    explicit TTempHome(std::string pattern) : path_(std::move(pattern)) {
        if (!::mkdtemp(path_.data())) path_.clear();
    }
    ~TTempHome() { reset(); }
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;
    bool isValid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    void reset() {
        if (path_.empty()) return;
        plat::RemoveTree(path_);
        path_.clear();
    }

  private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    // The loader's work is done: every library's relocation records and symbol tables,
    // read once, go out of the resident set before Qt's start adds its own pages.
    plat::ReleaseReadOnlyPages();
#if defined(__GLIBC__)
    // Fixed allocator thresholds instead of the sliding ones: once a large block had been
    // freed, glibc raised both, and every parse thread's arena kept the room of the largest
    // page it had read or written for the rest of the run (about 3 MB at the end of a copy
    // of large pages). Blocks from 256 KB are mapped and given back when freed; an arena
    // gives back a free megabyte at its top.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
    siterun::TOptions o;
    bool laterPass = false;
    siterun::TLaterPass pass = siterun::TLaterPass::ReParse;
    std::string home;
    long long fileSizeLimit = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--keep-temp") {
            o.DontDeleteTempFiles = true;
            continue;
        }
        if (a == "--graphic-servers") {
            o.GraphicServers = true;
            continue;
        }
        if (i + 1 >= argc) return usage("missing value after " + a);
        const char* v = argv[++i];
        long long n = 0;
        auto number = [&](auto& field) {
            if (!toInt(v, n)) return false;
            field = static_cast<std::decay_t<decltype(field)>>(n);
            return true;
        };
        bool ok = true;
        if (a == "--url")
            o.Url = v;
        else if (a == "--folder")
            o.Folder = v;
        else if (a == "--name")
            o.Name = v;
        else if (a == "--html")
            o.HtmlFolder = v;
        else if (a == "--home")
            home = v;
        else if (a == "--action") {
            laterPass = siterun::ParseLaterPass(v, pass);
            ok = laterPass || siterun::ParseAction(v, o.Action);
        } else if (a == "--filetypes")
            ok = siterun::ParseFileTypes(v, o.FileTypes);
        else if (a == "--paralel")
            ok = number(o.Paralel) && o.Paralel >= 0;
        else if (a == "--retries")
            ok = number(o.Retries) && o.Retries >= 0;
        else if (a == "--depth")
            ok = number(o.PrimaryDepth);
        else if (a == "--server-depth")
            ok = number(o.ServerDepth);
        else if (a == "--other-depth")
            ok = number(o.OtherDepth);
        else if (a == "--timeout-ms")
            ok = number(o.TimeOutMs);
        else if (a == "--pause-after")
            ok = number(o.PauseAfterFiles);
        else if (a == "--die-after")
            ok = number(o.DieAfterFiles);
        else if (a == "--die-in-pass")
            ok = number(o.DieInPassPages);
        else if (a == "--checkpoint-files")
            ok = number(o.CheckpointFiles) && o.CheckpointFiles >= 0;
        else if (a == "--parse-threads")
            ok = number(o.ParseThreads);
        else if (a == "--file-size-limit")
            ok = number(fileSizeLimit) && fileSizeLimit > 0;
        else if (a == "--checkpoint-seconds") {
            char* end = nullptr;
            o.CheckpointSeconds = std::strtod(v, &end);
            ok = end && *end == '\0' && o.CheckpointSeconds >= 0;
        } else
            return usage("unknown option " + a);
        if (!ok) return usage("bad value for " + a + ": " + v);
    }
    if (o.Url.empty() || o.Folder.empty()) return usage("--url and --folder are required");
    if (o.Folder[0] != '/') return usage("--folder must be an absolute path");

    // Never the real home: an explicit folder, the caller's private one, or a fresh one.
    std::unique_ptr<TTempHome> tempHome;
    if (home.empty() && !std::getenv("VANTREL_HOME")) {
        tempHome = std::make_unique<TTempHome>(scratchFolder() + "/vantrel-siterun-XXXXXX");
        if (!tempHome->isValid()) return usage("cannot create a temporary settings home");
        home = tempHome->path();
    }
    if (!home.empty()) {
        for (const char* sub : {"/vantrel", "/registry", "/config"})
            if (!plat::ForceFolders(home + sub))
                return usage("cannot create the settings home " + home + sub);
        ::setenv("VANTREL_HOME", (home + "/vantrel").c_str(), 1);
        ::setenv("REGISTRY_HOME", (home + "/registry").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    }

    if (fileSizeLimit > 0) {
        // Writes beyond the limit fail with EFBIG, as on a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return usage("cannot set the file size limit");
    }

    // Qt's own event loop instead of the GLib one: GLib wakes its loop with a system call
    // for every posted event and every socket notifier switched on or off, about ten per
    // file of a site copy; Qt's coalesces the wakes and keeps its notifiers in memory.
    const bool chooseLoop = std::getenv("QT_NO_GLIB") == nullptr;
    if (chooseLoop) ::setenv("QT_NO_GLIB", "1", 1);
    plat::SafeCoreApplication app(argc, argv);
    if (chooseLoop) ::unsetenv("QT_NO_GLIB");  // not handed on to programs started from here
    TProgram program;
    TProgramOptions start;
    start.UserNumberFormat = false;  // no number of the run is shown to a user
    program.Start(start);
    // Started: the code and tables Qt's and the program's start read go as well. With the
    // release above, about 5 MB less at the peak of a site copy.
    plat::ReleaseReadOnlyPages();

    if (laterPass) {
        const siterun::TPassResult p = siterun::RunLaterPass(o, pass);
        std::string out = "NewFiles: " + std::to_string(p.NewFiles) + "\nURL: " + p.Url + "\n";
        for (const std::string& e : p.Errors) out += "Error: " + e + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
        program.Stop();
        std::fflush(stdout);
        plat::Registry().Flush();
        tempHome.reset();
        std::_Exit(p.Errors.empty() ? 0 : 1);
    }
    const int paralel = Settings::Paralel, retries = Settings::Retries;
    const siterun::TResult r = siterun::Run(o, [](TDownload& d) {
        // Once more when the after-download pass has begun: the HTTP client's and the
        // sockets' code is done with, and the pass then holds only its own code beside its
        // pages (0.6 MB less at the peak of a copy of 1,200 small pages).
        d.OnPassWritten = [inner = std::move(d.OnPassWritten), released = false](int written) mutable {
            if (!released) {
                released = true;
                plat::ReleaseReadOnlyPages();
            }
            if (inner) inner(written);
        };
    });
    Settings::Paralel = paralel;
    Settings::Retries = retries;

    const std::string outcome = siterun::OutcomeText(r);
    std::fwrite(outcome.data(), 1, outcome.size(), stdout);
    program.Stop();

    // Everything of the run is on disk by now. Its end takes the short way out: the
    // registry's pending changes are saved here as its exit handler would, the private
    // home goes, and the process ends without taking Qt, the event loop and every static
    // object down one by one (a millisecond or more of a small site's run).
    std::fflush(stdout);
    plat::Registry().Flush();
    tempHome.reset();
    std::_Exit(siterun::ExitCode(r));
}
