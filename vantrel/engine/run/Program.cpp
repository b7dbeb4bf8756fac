/*
 * Brings up the services the whole process shares, then takes the file-type tables and settings
 * down again. One flag pairs the two halves: a second Start or an unmatched Stop does nothing, and
 * the destructor relies on that. Missing shipped pages or failed copies only reach the log.
 */
#include "vantrel/engine/run/Program.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/store/Settings.h"

#include <QLocale>

#include <dirent.h>

namespace {

// Copies every shipped page the program folder lacks; one that is there is the user's.
void copyShippedPages(const std::string& from) {
    const std::string to = ProgramHtmlFolder();
    plat::ForceFolders(to);
    DIR* dir = from.empty() || !plat::FolderExists(from) ? nullptr : ::opendir(from.c_str());
    if (!dir) {
        GlobalLog().Add("Shipped pages not found" + (from.empty() ? std::string() : ": " + from));
        return;
    }
    const std::string folder = from.back() == '/' ? from : from + "/";
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string source = folder + name, target = to + name;
        // Tested at each start, so a page deleted from the target folder comes back while an
        // edited one stays.
        if (!plat::FileExists(source) || plat::PathExists(target)) continue;
        std::string data, err;
        // A failed read skips the write, so no empty page is left to block later copies.
        if (!plat::ReadWholeFile(source, data, &err) || !plat::AtomicWriteFile(target, data, &err))
            GlobalLog().Add("Shipped page not copied: " + err);
    }
    ::closedir(dir);
}

}  // namespace

TProgram::~TProgram() { Stop(); }

std::string TProgram::ShippedHtmlFolder() {
    const std::string shipped = plat::ShippedDataFolder("vantrel");
    // Without this test an empty folder would give "/html", at the file system's root.
    return shipped.empty() ? std::string() : shipped + "/html";
}

void TProgram::Start(const TProgramOptions& options) {
    if (started_) return;
    // Set before the work, so Stop still cleans up after a start cut short by an exception.
    started_ = true;
    GlobalLog();
    // Values shown to the user follow the user's number format.
    if (options.UserNumberFormat) {
        const QString point = QLocale().decimalPoint();
        // The separator is one char: a point such as U+066B (1643, not below 128) leaves it
        // unchanged.
        if (point.size() == 1 && point.front().unicode() < 128)
            plat::FormatSettings().DecimalSeparator = static_cast<char>(point.front().unicode());
    }
    Settings::Initialize();
    // Fixed for the whole run once the program folder is known.
    ProtectedPageAddress();
    ProtectedPageAddressEscaped();
    UFileTypes::Init(options.FileTypes);
    copyShippedPages(options.ShippedHtml.empty() ? ShippedHtmlFolder() : options.ShippedHtml);
}

void TProgram::Stop() {
    if (!started_) return;
    started_ = false;
    UFileTypes::Done();
    Settings::Finalize();
}
