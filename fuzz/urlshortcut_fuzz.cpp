// Fuzzes Vantrel's Internet Shortcut reader. A found address is not empty, at most
// kMaxAddressLength bytes and free of control characters; none found leaves the address
// empty; the file reader gives the same answer as the reader of its bytes.
#include "fuzz/FuzzFail.h"
#include "vantrel/ui/intake/UrlShortcut.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string& Path() {
    static const std::string path = [] {
        char name[] = "/tmp/urlshortcut_fuzz.XXXXXX";
        if (!mkdtemp(name)) Fail("no temporary folder");
        return std::string(name) + "/in.url";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string address = "left over";
    const bool found = ReadURLText(text, address);
    if (found) {
        if (address.empty() || address.size() > kMaxAddressLength)
            Fail("a found address is empty or too long");
        for (unsigned char c : address)
            if (c < 0x20 || c == 0x7f) Fail("a found address holds a control character");
        if (!IsAcceptableAddress(address)) Fail("a found address is not acceptable");
    } else if (!address.empty()) {
        Fail("no address found, but the address is not empty");
    }
    if (FILE* f = std::fopen(Path().c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    } else {
        Fail("the shortcut cannot be written");
    }
    std::string fromFile;
    const bool fileFound = ReadURLFile(Path(), fromFile);
    if (fileFound != found || (found && fromFile != address)) Fail("the file reader answers otherwise");
    return 0;
}
