#pragma once
// The program's own version resource and the browser level the start-up asks about.
// Thread rules: Load on the window thread at start-up, before any worker exists; GetValue and
// the fixed information are read-only afterwards and may be read from any thread.
#include "oskavel/engine/base/ProductInfo.h"

#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::uint32_t kVersionSignature = 0xFEEF04BD;

class CVersionInfo {
  public:
    // The 13 words of the fixed information; zero until a file is read.
    struct FixedInfo {
        std::uint32_t signature = 0;
        std::uint32_t strucVersion = 0;
        std::uint32_t fileVersionMS = 0, fileVersionLS = 0;
        std::uint32_t productVersionMS = 0, productVersionLS = 0;
        std::uint32_t fileFlagsMask = 0, fileFlags = 0, fileOS = 0, fileType = 0, fileSubtype = 0;
        std::uint32_t fileDateMS = 0, fileDateLS = 0;
    };

    CVersionInfo() = default;
    virtual ~CVersionInfo() = default;

    // The version data of a module. The programs carry theirs in a generated header, so the
    // only module that has one is the program itself (an empty name); any other name has
    // none and gives false.
    bool Load(const std::string& fileName = {});
    // A string value of the loaded block ("ProductVersion", "FileVersion", ...); empty when
    // nothing is loaded or the value does not exist.
    std::string GetValue(const std::string& name) const;

    const FixedInfo& Fixed() const { return m_fixed; }
    std::uint16_t Language() const { return m_language; }
    std::uint16_t CodePage() const { return m_codePage; }

  private:
    FixedInfo m_fixed;
    bool m_loaded = false;
    std::uint16_t m_language = 0;
    std::uint16_t m_codePage = 1252;
};

// The browser's registry values, when present.
struct IeRegistryValues {
    std::optional<std::string> version;  // "major.minor.build[.sub]"
    std::optional<std::uint32_t> build;
    std::optional<std::uint32_t> iver;
};
// The level 0 to 13 of those values: the first of "Version", "Build" and "IVer" present
// decides.
int GetIeLevel(const IeRegistryValues& values);
// The level of this system, from the values under the local machine's key
// "Software\Microsoft\Internet Explorer" of the registry store. Without that key the pages
// are shown by our own viewer, which has every feature the older browser levels stood for:
// the level is then sufficient (13).
int GetIeLevel();
