#pragma once
// Per-user data protection for stored secrets (passwords, credential tokens).
//
// A token is "PROT1:" + Base64 (standard alphabet, padded) of a 24-byte random nonce and the
// secretbox (XSalsa20-Poly1305) of the plain text under a per-user key. The key is 32 random
// bytes in a key file made on first use with mode 0600:
//   $PROTECT_KEY_FILE, else <parent of $REGISTRY_HOME>/dataprotect.key when REGISTRY_HOME is
//   set, else $XDG_CONFIG_HOME/dataprotect.key (~/.config).
// A key file that exists but is not a key is never replaced (that would make every stored
// token unreadable); ProtectData then raises EProtectError.
// Thread rules: any thread; the key file is read for each call.
#include <stdexcept>
#include <string>

namespace plat {

class EProtectError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The protected token of plain; the empty text stays empty. Raises EProtectError when the
// key cannot be read or made.
std::string ProtectData(const std::string& plain);

// true with plain set when token is a protected token made with this user's key (or empty);
// false for any other text, a changed or cut token, or another key.
bool UnprotectData(const std::string& token, std::string& plain);

// true when text has the form of a protected token (says nothing about the key).
bool IsProtectedToken(const std::string& text);

// The key file used now (from the environment).
std::string ProtectKeyFile();

}  // namespace plat
