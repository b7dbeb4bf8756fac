/*
 * Turns a file's ".temp" into its final copy, or only collects the links of a page. ProcessPage
 * sends pages through the parser, from a plan made in the collect pass where that still holds, and
 * moves or copies other files. When the naming of a page is postponed, the open files travel in a
 * TPageNames until NamePage finishes the job. The ".temp" is given up only after the new copy has
 * been written.
 */
#include "vantrel/engine/run/PagePass.h"

#include "platform/core/Paths.h"
#include "platform/core/SpareFiles.h"
#include "platform/core/Text.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace {

void copyFileAtomic(const std::string& from, const std::string& to) {
    std::string data, err;
    if (!plat::ReadWholeFile(from, data, &err)) throw EInOutError("Cannot read " + from + ": " + err, ENOENT);
    if (!plat::AtomicWriteFile(to, data, &err, 0644, false))
        throw EInOutError("Cannot write " + to + ": " + err, EIO);
}

}  // namespace

// Both spellings differ by one last letter, so the twin is made by dropping or adding it; the case
// of the "M" decides between "L" and "l".
std::string IndexTwinName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    if (plat::SameTextAscii(name, "index.html")) return path.substr(0, path.size() - 1);
    if (plat::SameTextAscii(name, "index.htm")) return path + (path.back() == 'M' ? "L" : "l");
    return std::string();
}

void WriteIndexTwin(const std::string& page) {
    const std::string twin = IndexTwinName(page);
    if (!twin.empty()) copyFileAtomic(page, twin);
}

// Moving the object or calling NamePage sets TempFd to -1, so a descriptor handed on is not closed
// again here.
TPageNames::~TPageNames() {
    if (TempFd >= 0) ::close(TempFd);
}

void NamePage(TPageNames& n, plat::TSpareFiles* spares) {
    // If this throws, Temp and its descriptor are still in n and the ".temp" is untouched.
    n.Copy.Name();
    if (n.Temp.empty()) return;
    const int fd = std::exchange(n.TempFd, -1);
    if (!spares || !spares->Retire(n.Temp, n.Copy.Path, fd, n.TempSize, true)) DeleteFileOrThrow(n.Temp);
}

void ProcessPage(TStripParser& p, const std::string& destination, const std::string& address,
                 std::string final, uint8_t mode, int index, bool keepTemp, TPagePlan* plan,
                 const std::string* body, TPageNames* later) {
    if (IsPageExtension(final)) {
        const std::string temp = destination + ".temp";
        // A page with a twin must have its name at once, because the twin is copied from the named
        // file.
        p.NameLater = later && p.Spares && IndexTwinName(final).empty();
        if (mode == TStripParser::ModeWrite && plan && p.WritePlanned(*plan, temp, final, address, index)) {
            p.NameLater = false;
            TUnnamedCopy copy = p.TakeCopy();
            if (copy.Fd >= 0) {
                *plan = TPagePlan();
                later->Copy = std::move(copy);
                later->Index = index;
                if (!keepTemp && final != temp) {
                    later->Temp = temp;
                    later->TempFd = p.TakePageFile(later->TempSize);
                }
                return;
            }
        } else {
            p.NameLater = false;
            p.PlanInto(mode == TStripParser::ModeCollect ? plan : nullptr);
            p.ReadPageFrom(mode == TStripParser::ModeCollect && plan ? body : nullptr);
            // The parser outlives this call while plan and body belong to the caller, so both are
            // unset even when ParsePage throws.
            struct TForget {
                TStripParser& p;
                ~TForget() {
                    p.PlanInto(nullptr);
                    p.ReadPageFrom(nullptr);
                }
            } forget{p};
            p.ParsePage(mode, temp, final, address, index);
        }
        if (plan && mode == TStripParser::ModeWrite) *plan = TPagePlan();
        // Collect mode stops here and leaves the ".temp" for the write pass.
        if (mode != TStripParser::ModeWrite) return;
        if (!keepTemp && final != destination + ".temp") {
            // Done with: a spare for the next copy of its folder, when the writers keep them.
            const std::string temp = destination + ".temp";
            int64_t size = -1;
            const int fd = p.TakePageFile(size);
            if (!p.Spares || !p.Spares->Retire(temp, final, fd, size, true)) DeleteFileOrThrow(temp);
        }
        WriteIndexTwin(final);
        return;
    }
    if (mode != TStripParser::ModeWrite) return;
    const std::string temp = destination + ".temp";
    if (!plat::FileExists(temp)) throw EInOutError("Cannot find " + temp, ENOENT);
    if (final.empty()) final = destination;
    if (keepTemp) {
        // The ".temp" stays: the final file is a copy of it.
        copyFileAtomic(temp, final);
    } else {
        // A rename over the final name: the old copy is replaced in one step, never
        // deleted first.
        RenameFileOrThrow(temp, final);
    }
    // The copy under the earlier name goes last, once final is in place; were the names equal,
    // this would delete the new file.
    if (final != destination && plat::PathExists(destination)) DeleteFileOrThrow(destination);
}
