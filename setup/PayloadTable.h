#pragma once
// The nine files the setup carries, back to back in one block, in writing order.
// The setup never looks inside them; it only copies each slice to its file.
#include <array>
#include <cstddef>
#include <cstdint>

struct PayloadEntry {
    const char* name;         // file name inside the install folder
    std::uint32_t offset;     // byte offset within SetupPayload
    std::uint32_t size;       // byte count
    const char* link;         // shortcut in the group folder, nullptr when none
    const char* description;  // shortcut description, nullptr when none
    bool executable;          // written with execute permission
};

inline constexpr std::array<PayloadEntry, 9> kPayloadEntries{{
    {"file_id.diz", 0, 583, nullptr, nullptr, false},
    {"plumeris.exe", 583, 151552, "Plumeris.desktop", "Plumeris", true},
    {"readme.htm", 152135, 14394, "Readme.desktop", "Readme", false},
    {"reg_html.reg", 166529, 1269, nullptr, nullptr, false},
    {"filelist.txt", 167798, 520, nullptr, nullptr, false},
    {"license.txt", 168318, 1263, "License.desktop", "License", false},
    {"whatsnew.txt", 169581, 2499, nullptr, nullptr, false},
    {"SaveBlackList.bat", 172080, 181, nullptr, nullptr, true},
    {"RestoreBlackList.bat", 172261, 150, nullptr, nullptr, true},
}};

inline constexpr std::size_t kPayloadTotal = 172411;

// Major version in the high 16 bits, minor in the low 16 bits: 2.0.
inline constexpr std::uint32_t ProductVersion = 0x00020000;

namespace payload_detail {
constexpr bool Contiguous() {
    std::uint32_t at = 0;
    for (const auto& e : kPayloadEntries) {
        if (e.offset != at) return false;
        at += e.size;
    }
    return at == kPayloadTotal;
}
}  // namespace payload_detail
static_assert(payload_detail::Contiguous(), "payload slices must follow each other exactly");

// Generated at build time from setup/payload/ (see payload/GeneratePayload.cpp).
extern const unsigned char SetupPayload[kPayloadTotal];
// The licence shown on the licence page: the text of license.txt without its padding.
extern const char SetupLicenceText[];
