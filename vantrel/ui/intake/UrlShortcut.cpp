/*
 * Reads the address out of an internet shortcut and turns its file name into a title. ReadURLFile
 * loads a bounded number of bytes and passes them to ReadURLText, which walks the lines, follows
 * the sections and accepts only a value that IsAcceptableAddress passes. Both readers clear the
 * address first, so a false result leaves it empty. The file name helpers look at the text alone
 * and open nothing.
 */
#include "vantrel/ui/intake/UrlShortcut.h"

#include "platform/core/Text.h"

#include <fstream>

namespace {

bool IsShortcutSection(std::string_view name) {
    return plat::SameTextAscii(name, "InternetShortcut") || plat::SameTextAscii(name, "Desktop Entry");
}

}  // namespace

bool IsAcceptableAddress(std::string_view text) {
    if (text.empty() || text.size() > kMaxAddressLength) return false;
    // unsigned char keeps UTF-8 bytes of 128 and above from turning negative and failing the < 32
    // test.
    for (unsigned char c : text)
        if (c < 32 || c == 127) return false;
    return true;
}

bool ReadURLText(const std::string& text, std::string& address) {
    address.clear();
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    bool inSection = false;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = plat::TrimBlanks(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without a closing bracket ends the section in force, since inSection
            // becomes false.
            inSection = close != std::string::npos && IsShortcutSection(line.substr(1, close - 1));
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !plat::SameTextAscii(plat::TrimBlanks(line.substr(0, eq)), "URL"))
            continue;
        // The first key decides: a later one is not a fallback for a bad value.
        std::string value = plat::TrimBlanks(line.substr(eq + 1));
        if (!IsAcceptableAddress(value)) return false;
        address = std::move(value);
        return true;
    }
    return false;
}

bool ReadURLFile(const std::string& fileName, std::string& address) {
    address.clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    // One byte more than the limit is asked for: a count of 65537 shows the file is too big, while
    // exactly 65536 still passes.
    std::string text(kMaxShortcutFileSize + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early sets fail and eof but not bad, so a short file is normal here.
    if (in.bad()) return false;
    const auto got = static_cast<size_t>(in.gcount());
    if (got > kMaxShortcutFileSize) return false;
    text.resize(got);
    return ReadURLText(text, address);
}

namespace {

std::string_view BaseName(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    return slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
}

// A name that is only the extension is a hidden file of that name, not a shortcut.
bool HasExtension(std::string_view s, std::string_view tail) {
    return s.size() > tail.size() && plat::SameTextAscii(s.substr(s.size() - tail.size()), tail);
}

}  // namespace

bool IsShortcutFileName(const std::string& fileName) {
    const std::string_view base = BaseName(fileName);
    return HasExtension(base, ".url") || HasExtension(base, ".desktop");
}

std::string ShortcutTitle(const std::string& fileName) {
    std::string_view base = BaseName(fileName);
    const size_t dot = base.find_last_of('.');
    // "news.v2.url" becomes "news.v2", while ".url" has its only dot at 0 and stays whole.
    if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
    return std::string(base);
}
