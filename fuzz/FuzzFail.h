#pragma once
// A broken invariant in a fuzz program: say which, then abort so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}
