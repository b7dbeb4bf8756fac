#pragma once
// Looking at a copy of a site on disk: its files, and relative links that lead nowhere.
#include "tests/support/TestFiles.h"

#include <cctype>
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

// A link value as a browser follows it to a file: "&amp;" read as "&", then %XX escapes
// decoded.
inline std::string browserPath(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value.compare(i, 5, "&amp;") == 0) {
            text += '&';
            i += 4;
        } else {
            text += value[i];
        }
    }
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Relative href/src values of every page that do not lead to a file of the copy (as they
// stand, or as a browser opening the page from disk decodes them).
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
            // From disk a browser reads "x.css?2022.1" as the file "x.css".
            const std::string file = v.substr(0, v.find('?'));
            if (!fs::is_regular_file(dir / v) && !fs::is_regular_file(dir / browserPath(v)) &&
                (file.size() == v.size() || file.empty() || !fs::is_regular_file(dir / browserPath(file))))
                bad.push_back(rel + " -> " + v);
        }
    }
    return bad;
}

}  // namespace testfiles
