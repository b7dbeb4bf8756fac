#pragma once
// Character references in attribute values. The tokenizer keeps values as written; a
// value that becomes an address is decoded the way a browser decodes an attribute, and
// text put back into an attribute is encoded again so the page stays well formed.
#include <string>
#include <string_view>

// Decodes named (the full HTML list), decimal and hex references to UTF-8. A legacy
// name written without ";" is left as it is when "=" or a letter or digit follows it
// (so "?a=1&copy=2" keeps its "&copy"). Numeric references follow the browser rules:
// 0, surrogates and values past U+10FFFF give U+FFFD, 0x80-0x9F are read as
// windows-1252. Text without "&" is returned unchanged.
std::string DecodeAttrCharRefs(std::string_view value);

// "&", "<", ">", double and single quote as references, for text put into an attribute.
std::string EncodeAttrText(std::string_view text);
// The same into out (its room kept).
void EncodeAttrTextInto(std::string& out, std::string_view text);
// The same appended to out.
void AppendAttrText(std::string& out, std::string_view text);
