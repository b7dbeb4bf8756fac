#pragma once
// Included by each test main, once per program. Qt starts a child process with a
// vfork-like clone (CLONE_VM | CLONE_VFORK): the child runs in the parent's memory until
// it execs. ThreadSanitizer handles a clone as a fork and resets its own state in the
// child, which then is the parent's state too: from then on the parent's main thread is
// ignored (its locks unseen) and every later hand-over with it reads as a data race.
// Under the sanitizer the child gets a copy of the memory instead, as after fork.
#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    va_list ap;
    va_start(ap, arg);
    pid_t* parentTid = va_arg(ap, pid_t*);
    void* tls = va_arg(ap, void*);
    pid_t* childTid = va_arg(ap, pid_t*);
    va_end(ap);
    using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD))
        flags &= ~(CLONE_VM | CLONE_VFORK);
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
