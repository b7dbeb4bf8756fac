#pragma once
// The file list's files in the bookkeeping folder: "FileList.dat" (tag-shaped lines,
// written and read) and the older "FileList.cfg" (KEY=value lines, read only). The
// readers and writers are TFileList's own (FileList.h); here are what they share with
// the other tag-shaped files.
#include <string>
#include <string_view>

namespace FileListDetail {
// Reading "FileList.dat" takes entries in the writer's own form straight from the file
// and leaves the rest to the tokenizer; on, everything goes through the tokenizer (the
// tests and the fuzz target compare the two).
void SetGeneralReaderOnly(bool on);
}  // namespace FileListDetail

// Writing and reading attribute values of the tag-shaped files ("FileList.dat",
// "Sites.dat") so that every value reads back exactly through the tokenizer, which
// ends a quoted value at its quote, a CR or a LF and decodes nothing:
// - a value without a double quote, CR or LF is written between double quotes, as always;
// - else, one without a single quote, CR or LF between single quotes;
// - else the value is written between double quotes with "&" "\"" CR LF as "&amp;"
//   "&quot;" "&#13;" "&#10;", and the attribute's name gets the suffix "-enc", so that
//   values of files written before (which are never encoded) read as they stand.
namespace TagValue {
constexpr std::string_view kEncodedSuffix = "-enc";
// Appends " " + name + "=" + the quoted value.
void AppendAttr(std::string& out, std::string_view name, std::string_view value);
// Given an attribute's name and value as read: strips the suffix from name and decodes
// the value when the suffix is there. Returns false for a badly encoded value.
bool Decode(std::string_view& name, std::string_view value, std::string& decoded);
}  // namespace TagValue
