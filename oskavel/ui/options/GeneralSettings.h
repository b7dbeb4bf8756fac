#pragma once
// The section "General" of the settings key, which the start-up, the frame, the filter bar,
// the option sheet and the new-version check share.
// Thread rules: any thread (the registry store has its own lock).
#include <cstdint>
#include <string>

inline constexpr const char* kGeneralKey = "Software\\Corradine\\Oskavel\\General";

// An empty value deletes the value instead.
void WriteGeneralString(const std::string& name, const std::string& value);
void WriteGeneralInt(const std::string& name, std::uint32_t value);
std::string ReadGeneralString(const std::string& name, const std::string& fallback = {});
std::uint32_t ReadGeneralInt(const std::string& name, std::uint32_t fallback = 0);
