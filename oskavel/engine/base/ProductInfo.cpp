/*
 * Builds the program's user agent text, and turns the build's version text into a number and a
 * version number into a caption taken from the string table.
 */
#include "oskavel/engine/base/ProductInfo.h"

#include "oskavel/engine/base/StringTable.h"
#include "suite_version.h"

#include <cstdio>
#include <cstdlib>

std::string OskavelUserAgent() { return std::string("Oskavel [") + kOskavelCrawlerMail + "]"; }

double ParseProductVersion(const std::string& text) {
    int major = 0, minor = 0;
    if (std::sscanf(text.c_str(), "%d, %d", &major, &minor) != 2) return 0.0;
    char joined[32];
    std::snprintf(joined, sizeof joined, "%d.%d", major, minor);
    return std::strtod(joined, nullptr);
}

double OskavelProductVersion() { return ParseProductVersion(OSKAVEL_PRODUCT_VERSION); }

std::string OskavelVersionText(double version) {
    char number[32];
    // FormatResString inserts arguments as given and ignores a field's own precision, so the
    // single decimal has to be made here.
    std::snprintf(number, sizeof number, "%0.1f", version);
    return FormatResString(kStrVersionCaption, {number});
}
