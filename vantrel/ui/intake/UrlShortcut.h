#pragma once
// Internet shortcut files: the ".url" form ("[InternetShortcut]" with "URL=") and the
// desktop's link entry (".desktop", "[Desktop Entry]" with "URL="). Plain functions on
// bytes; nothing here needs a window, so the readers can be fed anything.
#include <cstddef>
#include <string>
#include <string_view>

// The longest address taken from outside the program (clipboard, shortcut, drop). An
// address that long is no address anyone typed; a longer one is refused, never cut,
// because a cut address names another page.
inline constexpr std::size_t kMaxAddressLength = 2048;
// Whether a text from outside may serve as an address: not empty, at most
// kMaxAddressLength bytes and without control characters.
bool IsAcceptableAddress(std::string_view text);
// A shortcut is a few lines; a bigger file is not read at all.
inline constexpr std::size_t kMaxShortcutFileSize = 64 * 1024;

// The "URL" value of the file's "[InternetShortcut]" (or "[Desktop Entry]") section: the
// first such key in it, letter case ignored, spaces around key and value dropped. Not
// found: no such section or key, an empty value, a value longer than kMaxAddressLength or
// one holding control characters. Lines end with LF or CR LF; a leading UTF-8 byte-order
// mark is skipped.
bool ReadURLText(const std::string& text, std::string& address);
// ReadURLText of a file's contents; not found when it cannot be read or is bigger than
// kMaxShortcutFileSize.
bool ReadURLFile(const std::string& fileName, std::string& address);

// Whether a file name is a shortcut that ReadURLFile reads: ".url" or ".desktop", letter
// case ignored.
bool IsShortcutFileName(const std::string& fileName);
// The title of a dropped shortcut: its file name without folder and without the
// extension (only when it has one, so a short name keeps its characters).
std::string ShortcutTitle(const std::string& fileName);
