// Reads arbitrary bytes as "Sites.dat". Whatever was read, complete or not, must write a
// file that reads back without error, and after the one repair that reading a damaged
// tree makes, the file must stay the same from one read and write to the next.
#include "vantrel/engine/store/SiteList.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/Paths.h"

namespace {

std::string dir;

void quiet(TSiteList& list) {
    list.SetLog([](const std::string&) {});
    list.SetMessage([](const std::string&) {});
}

std::string roundTrip(const std::string& in, const std::string& out) {
    TSiteList list;
    quiet(list);
    try {
        list.LoadFromFile(in);
    } catch (const ESiteListError&) {
        if (in != dir + "/input.dat") std::abort();  // a file we wrote must read
    }
    try {
        list.SaveToFile(out);
    } catch (const ESiteListError& e) {
        if (!e.FileWritten) std::abort();
    }
    std::string text;
    if (!plat::ReadWholeFile(out, text)) std::abort();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char t[] = "/tmp/sitelist_fuzz.XXXXXX";
    if (!mkdtemp(t)) std::abort();
    dir = t;
    // Keys, the filter log and the event log stay in the temporary folder.
    setenv("PROTECT_KEY_FILE", (dir + "/key").c_str(), 1);
    setenv("VANTREL_HOME", dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = dir + "/input.dat";
    if (!plat::AtomicWriteFile(in, std::string(reinterpret_cast<const char*>(data), size))) std::abort();
    std::string previous = roundTrip(in, dir + "/0.dat");
    for (int round = 1; round <= 2; ++round) {
        const std::string next = roundTrip(dir + "/" + std::to_string(round - 1) + ".dat",
                                           dir + "/" + std::to_string(round) + ".dat");
        if (next != previous) {
            if (getenv("SITELIST_FUZZ_SHOW"))
                fprintf(stderr, "BEFORE\n%s\nAFTER\n%s\n", previous.c_str(), next.c_str());
            std::abort();
        }
        previous = next;
    }
    return 0;
}
