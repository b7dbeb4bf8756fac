#pragma once
// Looking at a copy of a site on disk: its files, and relative links that lead nowhere.
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace testfiles {

// The copy as relative name -> content, without the bookkeeping folder.
inline std::map<std::string, std::string> copyOf(const std::string& folder,
                                                 const std::string& bookkeeping = "Vantrel/") {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (auto& p : fs::recursive_directory_iterator(folder)) {
        if (!p.is_regular_file()) continue;
        const std::string rel = fs::relative(p.path(), folder).string();
        if (rel.rfind(bookkeeping, 0) == 0) continue;
        files[rel] = readIfAny(p.path().string());
    }
    return files;
}

// Relative href/src values of every page that do not lead to a file of the copy.
inline std::vector<std::string> danglingLinks(const std::string& folder,
                                              const std::string& bookkeeping = "Vantrel/") {
    namespace fs = std::filesystem;
    std::vector<std::string> bad;
    const std::regex link("(href|src)=\"([^\"]*)\"", std::regex::icase);
    for (const auto& [rel, text] : copyOf(folder, bookkeeping)) {
        if (rel.find(".htm") == std::string::npos) continue;
        const fs::path dir = fs::path(folder) / fs::path(rel).parent_path();
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            std::string v = (*it)[2];
            if (v.empty() || v.find(':') != std::string::npos || v[0] == '#') continue;
            v = v.substr(0, v.find('#'));
            if (!fs::is_regular_file(dir / v)) bad.push_back(rel + " -> " + v);
        }
    }
    return bad;
}

}  // namespace testfiles
