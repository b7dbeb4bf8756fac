#include "vantrel/engine/run/Program.h"

#include "platform/core/DateTime.h"
#include "platform/core/Paths.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/engine/html/StripParser.h"
#include "vantrel/engine/store/Settings.h"

#include <QLocale>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Copies every shipped page the program folder lacks; one that is there is the user's.
void copyShippedPages(const std::string& from) {
    const std::string to = ProgramHtmlFolder();
    std::error_code ec;
    fs::create_directories(to, ec);
    if (from.empty() || !fs::is_directory(from, ec)) {
        GlobalLog().Add("Shipped pages not found" + (from.empty() ? std::string() : ": " + from));
        return;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string target = to + e.path().filename().string();
        if (fs::exists(target, ec)) continue;
        std::string data, err;
        if (!plat::ReadWholeFile(e.path().string(), data, &err) || !plat::AtomicWriteFile(target, data, &err))
            GlobalLog().Add("Shipped page not copied: " + err);
    }
}

}  // namespace

TProgram::~TProgram() { Stop(); }

std::string TProgram::ShippedHtmlFolder() {
    const std::string shipped = plat::ShippedDataFolder("vantrel");
    return shipped.empty() ? std::string() : shipped + "/html";
}

void TProgram::Start(const TProgramOptions& options) {
    if (started_) return;
    started_ = true;
    GlobalLog();
    // Values shown to the user follow the user's number format.
    if (options.UserNumberFormat) {
        const QString point = QLocale().decimalPoint();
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
