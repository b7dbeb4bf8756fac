// Fuzzes Oskavel's shortcut files. The input is read as a shortcut file (".url", or
// ".desktop" when byte 0 is odd): any target found holds at most 512 bytes. Then its first
// line is a shortcut's name and the rest its address: writing that shortcut must make one
// new ".url" file in the folder and nothing else, and the file must read back to the
// address without its line breaks, outer blanks and enclosing quotes.
#include "fuzz/FuzzFail.h"
#include "oskavel/engine/base/Helpers.h"
#include "platform/core/Text.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/shortcut_fuzz.XXXXXX";
        if (!mkdtemp(name)) Fail("no temporary folder");
        return std::string(name);
    }();
    return folder;
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

void Empty(const std::string& dir) {
    for (const std::string& n : Entries(dir)) {
        const std::string path = dir + "/" + n;
        if (::unlink(path.c_str()) != 0) Fail("a shortcut left something that is not a file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 16 * 1024) return 0;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string dir = Folder();
    Empty(dir);

    const std::string file = dir + ((data[0] & 1) ? "/in.desktop" : "/in.url");
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    std::string target;
    if (ResolveShortcut(file, target) && (target.empty() || target.size() > 512))
        Fail("a shortcut's target is empty or too long");
    Empty(dir);

    const size_t lf = input.find('\n');
    const std::string name = input.substr(0, lf);
    const std::string url = lf == std::string::npos ? std::string() : input.substr(lf + 1);
    if (!WriteInternetShortcut(dir, name, url)) return 0;
    const std::vector<std::string> made = Entries(dir);
    if (made.size() != 1) Fail("writing a shortcut did not make exactly one entry");
    const std::string& n = made[0];
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".url") != 0) Fail("a shortcut was written without .url");
    std::string clean;
    for (char c : url)
        if (c != '\r' && c != '\n') clean += c;
    // Read as an INI value: blanks around it and one pair of enclosing quotes are dropped.
    clean = plat::TrimBlanks(clean);
    if (clean.size() >= 2 && clean.front() == clean.back() && (clean[0] == '"' || clean[0] == '\''))
        clean = clean.substr(1, clean.size() - 2);
    std::string back;
    const bool found = ResolveShortcut(dir + "/" + n, back);
    if (found != !clean.empty() || (found && back != clean.substr(0, 512))) {
        std::fprintf(stderr, "address: [%s]\nread back: [%s]\n", clean.c_str(), back.c_str());
        Fail("a written shortcut does not read back to its address");
    }
    return 0;
}
