#pragma once
// Where Oskavel can be reached, and its version number: the one place for what the workers'
// agent text, the About box, the new-version check and the default user agent show.
#include <string>

inline constexpr const char* kOskavelWebAddress = "https://oskavel.example/";
inline constexpr const char* kOskavelFeedbackUrl = "mailto:feedback@oskavel.example?subject=Oskavel";
inline constexpr const char* kOskavelVersionServer = "version.oskavel.example";
inline constexpr const char* kOskavelCrawlerMail = "crawler@oskavel.example";

// The program's own user agent, "Oskavel [<crawler mail>]": the default of the setting and
// the "Oskavel" entry of the agent chooser.
std::string OskavelUserAgent();

// "9, 3, 0, 0" -> 9.3: the first two numbers joined with a dot; 0 when two numbers cannot be
// read.
double ParseProductVersion(const std::string& text);
// The product version of the build, as ParseProductVersion reads it.
double OskavelProductVersion();
// "Oskavel v9.3": the version caption of the string table for a version number.
std::string OskavelVersionText(double version);
