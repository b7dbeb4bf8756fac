// Fuzzes the robots file reader and its rule tree. The file is read whole, one byte at a
// time and in two pieces split where byte 0 says; every way must give the same rules. Each
// line, added as a path to a tree of its own, must then be disallowed, and so must every
// path below it.
#include "fuzz/FuzzFail.h"
#include "oskavel/engine/filter/RobotsCache.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::unique_ptr<CRobotsRules> Read(std::string_view text, size_t piece, bool complete) {
    CRobotsParser parser;
    for (size_t at = 0; at < text.size(); at += piece) parser.Feed(text.substr(at, piece));
    return parser.Finish(complete);
}

std::unique_ptr<CRobotsRules> ReadSplit(std::string_view text, size_t split) {
    CRobotsParser parser;
    parser.Feed(text.substr(0, split));
    parser.Feed(text.substr(split));
    return parser.Finish();
}

// The lines of the text (any line end), lower-cased as the reader compares them, and what
// follows their first ":".
std::vector<std::string> Probes(std::string_view text) {
    std::vector<std::string> probes{"/", ""};
    std::string line;
    auto add = [&] {
        for (char& c : line)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        probes.push_back(line);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t v = colon + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
            probes.push_back(line.substr(v));
            probes.push_back(line.substr(v) + "/below");
        }
        line.clear();
    };
    for (char c : text) {
        if (c == '\r' || c == '\n')
            add();
        else
            line += c;
    }
    add();
    return probes;
}

void Same(const CRobotsRules* a, const CRobotsRules* b, const std::vector<std::string>& probes) {
    if (!a != !b) Fail("one reading has rules, the other none");
    if (!a) return;
    for (const std::string& p : probes)
        if (a->IsDisallowed(p) != b->IsDisallowed(p)) Fail("the rules depend on how the file came");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<std::string> probes = Probes(text);
    const auto whole = Read(text, text.size() + 1, true);
    Same(whole.get(), Read(text, 1, true).get(), probes);
    Same(whole.get(), ReadSplit(text, text.empty() ? 0 : data[0] % text.size()).get(), probes);
    // A body cut short still reads (its last line dropped).
    Read(text, 3, false);

    for (const std::string& p : probes) {
        if (p.size() > 512) continue;
        CRobotsRules rules;
        rules.AddPath(p);
        if (!rules.IsDisallowed(p)) Fail("an added path is allowed");
        if (!rules.IsDisallowed(p + "/x/y")) Fail("a path below an added one is allowed");
    }
    return 0;
}
