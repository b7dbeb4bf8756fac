#pragma once
// A disk that takes no more, for the fault tests: for its lifetime every write of the
// process past the given size of a file fails (EFBIG), and SIGXFSZ is ignored so that
// such a write fails instead of ending the process. Lift() gives both back earlier;
// a limit made empty starts at Set(). Active() is false when the limit could not be set.
#include <sys/resource.h>

#include <csignal>

namespace testsupport {

class FileSizeLimit {
  public:
    FileSizeLimit() = default;  // no limit until Set()
    explicit FileSizeLimit(rlim_t bytes) { Set(bytes); }
    bool Set(rlim_t bytes) {
        Lift();
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return false;
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        set_ = true;
        active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
        return active_;
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Active() const { return active_; }
    void Lift() {
        if (!set_) return;
        set_ = active_ = false;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }

  private:
    rlimit saved_{};
    void (*savedHandler_)(int) = SIG_DFL;
    bool set_ = false, active_ = false;
};

}  // namespace testsupport
