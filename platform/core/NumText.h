#pragma once
// Numbers to and from text, independent of the process locale: floats are written with "."
// always and read with "." or "," as the decimal separator, so files written under any
// number format read back everywhere.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

// The conversion error of the class library ("'x' is not a valid integer value").
class EConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Shortest general form with 15 significant digits: 0.1 -> "0.1", 2 -> "2", 1e20 -> "1E20".
std::string FloatToStrDot(double v);

// printf's "%.15g" in the C locale ("1e+20"), which is the text std::to_chars gives with
// chars_format::general and precision 15, into buf (at least kGeneral15Size bytes); returns
// its length. libstdc++'s to_chars for floats and its tables would be four 64 KB blocks of
// pages more in a run that writes a few numbers, while the C library's printing is resident.
inline constexpr size_t kGeneral15Size = 64;
size_t FormatGeneral15(double v, char* buf);

// Accepts surrounding blanks, a sign, "." or "," as separator and an exponent; rejects
// anything else (including inf and nan). false leaves out unchanged.
bool StrToFloatAny(const std::string& text, double& out);
double StrToFloatDef(const std::string& text, double def);
double StrToFloat(const std::string& text);  // EConvertError when not a number

// Decimal with optional sign, or hex after "$" or "0x"; surrounding blanks allowed.
// Values outside the type's range fail. false leaves out unchanged.
bool TryStrToInt(const std::string& text, int& out);
bool TryStrToInt64(const std::string& text, std::int64_t& out);
int StrToIntDef(const std::string& text, int def);
int StrToInt(const std::string& text);  // EConvertError when not a number

}  // namespace plat
