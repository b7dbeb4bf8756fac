// bench_http: 2,000 files of 20 KB from a local nginx, with 1, 4 and 16
// clients at once, each body written to its own file; the same fetch by one
// curl process (--parallel --parallel-max N, HTTP/1.0) in the same run.
// Reports files/s and CPU seconds per 1,000 files (user + system; for curl
// those of the curl process).
//
//   build/bench/http/bench_http [--files=2000] [--size=20480]
#include "vantrel/engine/net/Downloader.h"
#include "vantrel/engine/net/HttpCli.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

// POSIX leaves this declaration to the program; BM_Curl passes it on so that curl inherits the
// environment.
extern char** environ;

namespace {

// Both values can be changed by flags in main, and must be final before Nginx::Start writes the
// files, since the benchmarks check against them.
int gFiles = 2000;
int gSize = 20 * 1024;
std::string gBase;    // http://127.0.0.1:port
std::string gOutDir;  // where fetched files go
// Stays empty when curl is not found, and main then leaves out the curl benchmark.
std::string gCurlPath;

double CpuSeconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}
// Covers all threads of this process but no child process, so the work of nginx is not charged to
// the clients.
double SelfCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return CpuSeconds(r);
}
// The name must match the files written by Nginx::Start: 7 gives /f0007.bin. Four digits are a
// minimum width, so 12345 still gets its own name.
std::string Url(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%04d.bin", i);
    return gBase + name;
}
std::string Out(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "/o%04d.bin", i);
    return gOutDir + name;
}
// Deletes and recreates the folder before each timed round. Without this, files left by an earlier
// benchmark would count as fetched in BM_Curl, which judges success by what is on disk.
void ClearOut() {
    QDir d(QString::fromStdString(gOutDir));
    d.removeRecursively();
    QDir().mkpath(QString::fromStdString(gOutDir));
}
// Takes wall and CPU time in seconds. With 2,000 files, 0.4 s of wall time and 0.5 s of CPU time
// it reports 5,000 files/s and 0.25 CPU seconds per 1,000. A round with missing files is marked as
// an error.
void Report(benchmark::State& state, double wall, double cpu, int ok) {
    state.SetIterationTime(wall);
    state.counters["files_per_s"] = ok / wall;
    state.counters["cpu_s_per_1000"] = cpu * 1000.0 / ok;
    state.counters["ok"] = ok;
    if (ok != gFiles) state.SkipWithError("not every file arrived");
}

// N THttpCli clients, each taking the next file when its request is done.
void BM_HttpCli(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        ClearOut();
        struct Slot {
            std::unique_ptr<THttpCli> cli;
            std::unique_ptr<QFile> file;
        };
        // Sized once and never grown, because the callbacks below keep pointers to the slots.
        std::vector<Slot> conns(static_cast<size_t>(n));
        int next = 0, done = 0, ok = 0;
        // Takes the next number and starts its request; the done callback calls it again, so each
        // slot keeps itself busy. With 16 slots, files 0 to 15 start at once and file 16 goes to
        // whichever finishes first. A slot that finds no number left stays idle.
        std::function<void(Slot&)> start = [&](Slot& s) {
            if (next >= gFiles) return;
            const int i = next++;
            s.file = std::make_unique<QFile>(QString::fromStdString(Out(i)));
            s.file->open(QIODevice::WriteOnly | QIODevice::Truncate);
            // The client gets only a raw pointer; the slot owns the file, which must stay open
            // until the request is done.
            s.cli->BodyStream = s.file.get();
            s.cli->URL = Url(i);
            s.cli->Get();
        };
        for (auto& s : conns) {
            s.cli = std::make_unique<THttpCli>();
            Slot* sp = &s;
            // Counts a finished request whether or not it succeeded, so the waiting loop ends even
            // after failures. Only a 200 reply with the full body length counts as ok. The file is
            // closed first because start replaces it.
            s.cli->OnRequestDone = [&, sp](THttpCli* c, THttpRequest, uint16_t) {
                sp->file->close();
                ++done;
                if (c->ReplyCode() == 200 && c->ReceivedCount() == gSize) ++ok;
                start(*sp);
            };
        }
        // Read after the clients are made, so setting them up is not measured.
        const double cpu0 = SelfCpu();
        QElapsedTimer t;
        t.start();
        for (auto& s : conns) start(s);
        while (done < gFiles) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Report(state, double(t.nsecsElapsed()) / 1e9, SelfCpu() - cpu0, ok);
    }
}

// The downloader with N conns and one consumer.
void BM_Downloader(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        ClearOut();
        TDownloader d;
        d.SetTimeOut(60);
        TDownloadClient* c = d.AddClient();
        int next = 0, done = 0, ok = 0;
        // Sets found only when there is a file to hand over. The number advances in the last use,
        // so URL, local file and index all belong to the same file.
        c->SetOnGetNextFile([&](TDownloadClient*, TURLData& data, bool& found) {
            if (next >= gFiles) return;
            data.URL = Url(next);
            data.LocalFile = Out(next);
            data.FileIndex = next++;
            found = true;
        });
        c->SetOnFileDone([&](TDownloadClient*, const TDownloadResult& r) {
            ++done;
            if (r.Status == TFileStatus::Success) ++ok;
        });
        const double cpu0 = SelfCpu();
        QElapsedTimer t;
        t.start();
        // Comes last, when both callbacks are in place and the clock is running, so the start of
        // the transfers is part of the measured time.
        d.SetThreadCount(n);
        while (done < gFiles) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Report(state, double(t.nsecsElapsed()) / 1e9, SelfCpu() - cpu0, ok);
    }
}

// One curl process fetching every file, N transfers at once.
void BM_Curl(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        ClearOut();
        // Kept beside the output folder, not in it. The path runs through that folder, so it works
        // only because ClearOut has just recreated it.
        const std::string cfg = gOutDir + "/../curl.cfg";
        {
            // The inner scope closes the stream, so the whole list is on disk before curl starts.
            std::ofstream f(cfg);
            for (int i = 0; i < gFiles; ++i)
                f << "url = \"" << Url(i) << "\"\noutput = \"" << Out(i) << "\"\n";
        }
        const std::string par = std::to_string(n);
        std::vector<std::string> args{gCurlPath,   "--silent",   "--no-progress-meter",
                                      "--http1.0", "--parallel", "--parallel-max",
                                      par,         "--config",   cfg};
        std::vector<char*> argv;
        // These pointers lead into the strings of args, which must not change or go away before
        // posix_spawn returns. The list has to end with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        QElapsedTimer t;
        t.start();
        pid_t pid = 0;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Sends the child's standard output and error to /dev/null, keeping the benchmark's own
        // report clear.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // Does no PATH search, so it needs the full path found in main. It returns an error
        // number, with 0 for success.
        const int spawned = posix_spawn(&pid, gCurlPath.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (spawned != 0) {
            state.SkipWithError("curl did not start");
            return;
        }
        int status = 0;
        rusage ru{};
        // Waits for this one child and returns its resource use alone, so CPU time from earlier
        // rounds or from nginx does not mix in.
        wait4(pid, &status, 0, &ru);
        const double wall = double(t.nsecsElapsed()) / 1e9;
        // Checked after the clock is read. A missing file has size 0 and so does not count as
        // fetched.
        int ok = 0;
        for (int i = 0; i < gFiles; ++i)
            if (QFileInfo(QString::fromStdString(Out(i))).size() == gSize) ++ok;
        Report(state, wall, CpuSeconds(ru), ok);
    }
}

// Owns a private nginx and the folder it serves. The destructor stops the server before the
// members go, so the folder is removed only after that.
struct Nginx {
    QTemporaryDir dir;
    QProcess proc;
    uint16_t port = 0;
    bool Start() {
        const QString exe = QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"});
        if (exe.isEmpty()) return false;
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe must close before nginx can bind
        // the same number.
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        const std::string d = dir.path().toStdString();
        QDir().mkpath(dir.filePath("www"));
        QDir().mkpath(dir.filePath("tmp"));
        const std::string body(size_t(gSize), 'x');
        for (int i = 0; i < gFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/www/f%04d.bin", i);
            std::ofstream(d + name, std::ios::binary) << body;
        }
        // As root, nginx would run its workers as an unprivileged user, who cannot enter the
        // private temporary folder; hence "user root". "daemon off" keeps the server as the direct
        // child, so the destructor's terminate reaches it. All its writable paths lie inside the
        // folder.
        std::ofstream(d + "/nginx.conf")
            << (geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 2;\npid " << d
            << "/nginx.pid;\nerror_log " << d << "/error.log;\nevents { worker_connections 4096; }\n"
            << "http {\n access_log off;\n client_body_temp_path " << d << "/tmp/b;\n proxy_temp_path " << d
            << "/tmp/p;\n fastcgi_temp_path " << d << "/tmp/f;\n uwsgi_temp_path " << d
            << "/tmp/u;\n scgi_temp_path " << d << "/tmp/s;\n server { listen 127.0.0.1:" << port
            << " backlog=4096; root " << d << "/www; }\n}\n";
        proc.start(exe, {"-c", dir.filePath("nginx.conf"), "-p", dir.path()});
        if (!proc.waitForStarted(3000)) return false;
        // A started process may not be listening yet, so this tries to connect up to 100 times, at
        // about 150 ms each at most.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(100)) return true;
            QThread::msleep(50);
        }
        return false;
    }
    // Asks nginx to stop, and kills it if it is still running after three seconds.
    ~Nginx() {
        proc.terminate();
        if (!proc.waitForFinished(3000)) proc.kill();
        proc.waitForFinished(3000);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<char*> rest;
    // Takes out this program's own flags and passes the rest, including the program name at index
    // 0, to the library. For "--files=500" the number starts at offset 8.
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--files=", 8) == 0)
            gFiles = std::atoi(argv[i] + 8);
        else if (std::strncmp(argv[i], "--size=", 7) == 0)
            gSize = std::atoi(argv[i] + 7);
        else
            rest.push_back(argv[i]);
    }
    int rc = int(rest.size());
    benchmark::Initialize(&rc, rest.data());
    Nginx nginx;
    if (!nginx.Start()) {
        std::fprintf(stderr, "bench_http: nginx did not start\n");
        return 1;
    }
    gBase = "http://127.0.0.1:" + std::to_string(nginx.port);
    gOutDir = nginx.dir.filePath("out").toStdString();
    gCurlPath = QStandardPaths::findExecutable("curl").toStdString();
    // Registered at run time because curl may be absent, and grouped by client count so that the
    // contestants at one count run next to each other. One iteration already fetches every file,
    // and manual time means only the interval given to Report counts, not the clearing of the
    // folder.
    for (int n : {1, 4, 16}) {
        benchmark::RegisterBenchmark("HttpCli", BM_HttpCli)
            ->Arg(n)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Downloader", BM_Downloader)
            ->Arg(n)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        if (!gCurlPath.empty())
            benchmark::RegisterBenchmark("curl", BM_Curl)
                ->Arg(n)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
