#pragma once
// The stored text form of protected passwords: "{P1}" followed by the Base64 of the
// per-user data protection's sealed bytes. The older complement encoding always
// begins with "#" (or is empty), so the two forms never meet.
#include <stdexcept>
#include <string>

namespace Settings {

class EProtectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool IsProtectedText(const std::string& stored);
// Throw EProtectError when the protection is not available or the text does not open.
std::string ProtectText(const std::string& plain);
std::string UnprotectText(const std::string& stored);

}  // namespace Settings
