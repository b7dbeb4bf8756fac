#include "oskavel/engine/base/SizeText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// One decimal, "." always (printf would follow the locale Qt sets at start).
std::string OneDecimal(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    if (r.ec != std::errc()) return "0.0";
    return std::string(buf, r.ptr);
}

// The whole part, cut towards zero; a value outside the 64-bit range (or not a number) is
// held at the range's end instead of being undefined.
std::int64_t Whole(double v) {
    if (std::isnan(v)) return 0;
    constexpr double kMax = 9.2e18;
    if (v >= kMax) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kMax) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

}  // namespace

const std::string& CSizeText::FormatSize(double bytes) {
    if (std::isnan(bytes)) bytes = 0;
    if (bytes > 536870911.0)
        text_ = OneDecimal(bytes / 1073741824.0) + "Gb";
    else if (bytes > 524287.0)
        text_ = OneDecimal(bytes / 1048576.0) + "Mb";
    else if (bytes > 101277.0)
        text_ = std::to_string(Whole(bytes / 1024.0)) + "Kb";
    else if (bytes > 1023.0)
        text_ = OneDecimal(bytes / 1024.0) + "Kb";
    else
        text_ = std::to_string(Whole(bytes)) + "b";
    return text_;
}

const std::string& CSizeText::FormatDuration(double seconds) {
    if (std::isnan(seconds)) seconds = 0;
    const std::int64_t s = Whole(seconds);
    if (seconds >= 86400.0) {
        const std::int64_t days = s / 86400;
        text_ = std::to_string(days) + "dy " + std::to_string((s - days * 86400) / 3600) + "hr";
    } else if (seconds >= 3600.0) {
        const std::int64_t hours = s / 3600;
        text_ = std::to_string(hours) + "h " + std::to_string((s - hours * 3600) / 60) + "m";
    } else if (seconds >= 60.0) {
        const std::int64_t minutes = s / 60;
        text_ = std::to_string(minutes) + "m " + std::to_string(s - minutes * 60) + "s";
    } else if (seconds > 1.0) {
        text_ = std::to_string(s) + "s";
    } else {
        text_ = OneDecimal(seconds) + "s";
    }
    return text_;
}
