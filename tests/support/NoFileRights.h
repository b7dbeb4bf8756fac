#pragma once
// Lets a test see file permissions as an ordinary user does, also when the suite runs
// as root: for its lifetime the process's effective capabilities lose the two that let
// root read and write past permission bits (they stay permitted and come back after).
// Active() is false where they could not be dropped; a test then skips.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class NoFileRights {
  public:
    NoFileRights() {
        if (!Get(saved_)) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = Set(lowered);
    }
    ~NoFileRights() {
        if (active_) Set(saved_);
    }
    NoFileRights(const NoFileRights&) = delete;
    NoFileRights& operator=(const NoFileRights&) = delete;
    bool Active() const { return active_; }

  private:
    static bool Get(__user_cap_data_struct* data) {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &h, data) == 0;
    }
    static bool Set(__user_cap_data_struct* data) {
        __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &h, data) == 0;
    }
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

}  // namespace testsupport
