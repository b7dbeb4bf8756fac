// Fuzzes the URL profile read through the archive. A profile that does not load changes
// nothing of the document; one that loads is stored again, and that profile must load into
// a second document with the same root, filters (up to the order of equal siblings and
// empty last list entries) and settings.
#include "fuzz/FuzzFail.h"
#include "fuzz/FuzzHome.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/crawl/LinkEngine.h"
#include "oskavel/engine/doc/OskavelDoc.h"
#include "platform/core/Archive.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Side {
    CCrawlEngine engine;
    COskavelDoc doc{engine};
};

// Everything a profile holds, as one text. Of the filter text only its characters but the
// commas count, sorted: each reading puts equal siblings in the reverse order and drops a
// list's empty last entry.
std::string Snapshot(Side& side) {
    const SettingsBlock s = side.engine.GetSettings();
    std::string filters = side.engine.GetFilterRoot().ToText();
    filters.erase(std::remove(filters.begin(), filters.end(), ','), filters.end());
    std::sort(filters.begin(), filters.end());
    std::string out = side.doc.GetRoot().GetUrl() + '\n' + filters + '\n';
    for (const std::string* f : {&s.username, &s.proxyUsername, &s.password, &s.proxyPassword,
                                 &s.saveFileTypes, &s.saveDirectory, &s.userAgent, &s.logFile})
        out += *f + '\n';
    out += std::to_string(s.optionFlags) + ' ' + std::to_string(s.threads) + ' ' +
           std::to_string(s.maxTotalTime) + ' ' + std::to_string(s.objectDelay);
    return out;
}

std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, c == '\n' || (c >= 0x20 && c < 0x7f) ? "%c" : "\\x%02x", c);
        out += hex;
    }
    return out;
}

bool Load(Side& side, std::string bytes) {
    SetLinkEngine(&side.engine);
    try {
        plat::CArchive ar(std::move(bytes), "profile.oskv");
        side.doc.Serialize(ar);
        return true;
    } catch (const plat::CArchiveException&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    MakeFuzzHome("profile_fuzz");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Side first, second;
    const std::string before = Snapshot(first);
    const bool loaded = Load(first, std::string(reinterpret_cast<const char*>(data), size));
    while (LogLineQueue().GetCount() > 0) LogLineQueue().Take(true);
    if (!loaded) {
        if (Snapshot(first) != before) Fail("a profile that did not load changed the document");
        return 0;
    }
    plat::CArchive stored;
    SetLinkEngine(&first.engine);
    first.doc.Serialize(stored);
    if (!Load(second, stored.Data())) Fail("a stored profile does not load");
    while (LogLineQueue().GetCount() > 0) LogLineQueue().Take(true);
    if (Snapshot(second) != Snapshot(first)) {
        std::fprintf(stderr, "loaded:\n%s\nstored and loaded again:\n%s\n", Shown(Snapshot(first)).c_str(),
                     Shown(Snapshot(second)).c_str());
        Fail("a stored profile loads to another document");
    }
    return 0;
}
