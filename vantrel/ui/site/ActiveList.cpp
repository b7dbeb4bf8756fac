/*
 * Reads numbers line by line into the list itself, replacing what it held. Load() wraps
 * LoadFromFile() so that a missing file passes silently and a malformed or unreadable one ends as
 * a log entry.
 */
#include "vantrel/ui/site/ActiveList.h"

#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

namespace {

// A whole number as the class library reads one: blanks around it, an optional sign,
// decimal digits, within 32 bits.
bool WholeNumber(const std::string& text, int32_t& value) {
    const std::string t = plat::TrimBlanks(text);
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // from_chars takes a minus sign but no plus, so the plus is stepped over here.
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    const auto [end, ec] = std::from_chars(first, last, value);
    // Both tests are needed: 4294967296 fails on range, and "12x" parses as 12 but stops before
    // the end.
    return ec == std::errc() && end == last;
}

}  // namespace

void TActiveList::Load(const std::string& folder) {
    const std::string file = (folder.empty() ? plat::ProgramFolder("vantrel") : folder) + "/active.dat";
    if (!plat::FileExists(file)) return;
    try {
        if (!LoadFromFile(file)) GlobalLog().Add("Error in active list file format");
    } catch (const std::exception&) {
        GlobalLog().Add("Exception reading active list");
    }
}

bool TActiveList::LoadFromFile(const std::string& fileName) {
    Clear();
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw EInOutError("Cannot open " + fileName + ": " + std::strerror(errno), errno);
    bool endSeen = true;  // an empty file is well-formed
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        int32_t n = 0;
        if (!WholeNumber(line, n)) return false;
        // Tracks the latest line alone: 5, -1 gives true with 5 in the list, while 5, -1, 7 gives
        // false with 5 and 7.
        endSeen = n == -1;
        if (!endSeen) Add(n);
    }
    // getline() stops for the end of the file and for a read error alike.
    if (in.bad()) throw EInOutError("Error reading " + fileName, EIO);
    return endSeen;
}
