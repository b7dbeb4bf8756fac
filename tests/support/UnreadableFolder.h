#pragma once
// A folder whose files answer no read, for the pickers, which must list a folder by its
// entries' names and kinds alone.
//
// For each name it holds a FIFO with no writer ("pipe" + name) and a plain file ("held" +
// name) under a write lease that a child process never gives up when asked, so opening it
// waits as a read of a kernel log with nothing to say does. While it lives, a watchdog
// thread watches the window thread's heartbeat: when the window thread stops answering it
// lets every waiting open through (the lease goes, the FIFOs get a writer), so a program
// that reads the files fails the test instead of hanging it.
//
//     testsupport::UnreadableFolder folder(dir + "/odd", {".txt", ".html"});
//     ... open a picker on folder.Path() ...
//     EXPECT_EQ(folder.Opened(), std::set<std::string>{});
//     EXPECT_FALSE(folder.Stalled());
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The names of the entries of a folder that were opened since the watch began.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& folder) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Active() const { return fd_ >= 0; }
    std::set<std::string> Opened() {
        alignas(inotify_event) char buf[8192];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len) opened_.insert(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return opened_;
    }

  private:
    int fd_ = -1;
    std::set<std::string> opened_;
};

class UnreadableFolder {
  public:
    // stallMs: how long the window thread may go without answering before the watchdog
    // counts it as stuck. A loaded machine can hold the window thread for over a second
    // while a picker first loads; a picker that opens a file blocks until the watchdog
    // lets it through, and the opened names catch it whatever the limit.
    UnreadableFolder(std::string path, const std::vector<std::string>& names, int stallMs = 5000)
        : path_(std::move(path)), stallMs_(stallMs) {
        std::filesystem::create_directories(path_);
        std::vector<std::string> held;
        for (const std::string& name : names) {
            pipes_.push_back(path_ + "/pipe" + name);
            ::mkfifo(pipes_.back().c_str(), 0600);
            held.push_back(path_ + "/held" + name);
            if (FILE* f = std::fopen(held.back().c_str(), "w")) {
                std::fputs("text whose type only its bytes tell\n", f);
                std::fclose(f);
            }
        }
        leased_ = hold(held);
        watch_.emplace(path_);
        beat_ = now();
        heartbeat_.setInterval(20);
        QObject::connect(&heartbeat_, &QTimer::timeout, [this] { beat_ = now(); });
        heartbeat_.start();
        dog_ = std::thread([this] { watch(); });
    }
    ~UnreadableFolder() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        dog_.join();
        release();
    }
    UnreadableFolder(const UnreadableFolder&) = delete;
    UnreadableFolder& operator=(const UnreadableFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Every file is in place: the FIFOs made, the leases held, the watch on.
    bool Ready() const { return leased_ && watch_ && watch_->Active(); }
    // The entries opened so far (a lease or a FIFO lets an open through only at a stall).
    std::set<std::string> Opened() { return watch_->Opened(); }
    // The window thread stopped answering for longer than the limit at least once.
    bool Stalled() const { return stalled_; }

  private:
    static long long now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // A child process takes a write lease on each file and keeps it, ignoring the kernel's
    // request to give it up, until told to go.
    bool hold(const std::vector<std::string>& files) {
        int cmd[2], ready[2];
        if (::pipe(cmd) != 0) return false;
        if (::pipe(ready) != 0) return false;
        std::vector<const char*> names;
        for (const std::string& f : files) names.push_back(f.c_str());
        child_ = ::fork();
        if (child_ == 0) {
            ::signal(SIGIO, SIG_IGN);
            char ok = 'y';
            for (const char* name : names) {
                const int fd = ::open(name, O_RDWR);
                if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) ok = 'n';
            }
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(cmd[0], &c, 1);
            ::_exit(0);
        }
        ::close(cmd[0]);
        ::close(ready[1]);
        release_ = cmd[1];
        char ok = 'n';
        const bool told = ::read(ready[0], &ok, 1) == 1;
        ::close(ready[0]);
        return child_ > 0 && told && ok == 'y';
    }
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            wake_.wait_for(lock, std::chrono::milliseconds(50));
            if (!done_ && now() - beat_ > stallMs_) {
                stalled_ = true;
                release();
            }
        }
    }
    // Lets every waiting open through: the leases go with their holder, and each FIFO that
    // a reader waits on gets a writer that closes at once.
    void release() {
        if (release_ >= 0) {
            (void)!::write(release_, "x", 1);
            ::close(release_);
            release_ = -1;
            ::waitpid(child_, nullptr, 0);
        }
        for (const std::string& pipe : pipes_) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }

    std::string path_;
    int stallMs_;
    std::vector<std::string> pipes_;
    pid_t child_ = -1;
    int release_ = -1;
    bool leased_ = false;
    std::optional<OpenWatch> watch_;
    QTimer heartbeat_;
    std::atomic<long long> beat_{0};
    std::atomic<bool> stalled_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread dog_;
};

}  // namespace testsupport
