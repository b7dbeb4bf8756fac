#pragma once
// Base64 of RFC 4648 (standard alphabet, "=" padding, no line breaks), for the credentials of
// the authorization headers.
//
// A token of "user:password" is a secret: it is never logged, and it is stored only in the
// protected form (ProtectCredentialToken); ReadCredentialToken reads that form and the older
// plain one.
// Thread rules: an object serves one conversion at a time; use one per thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CBase64Codec {
  public:
    virtual ~CBase64Codec() = default;

    // Decodes text into out (cleared first). "=" is skipped wherever it stands, and a byte
    // with the top bit set counts as the character of its low 7 bits. Any other character
    // outside the alphabet (spaces, line breaks) ends the decoding with false; out then holds
    // the bytes decoded before it. Bits left over at the end (fewer than 8) are dropped.
    virtual bool Decode(std::string_view text, std::string& out);
    // The decoded bytes, or "" when the text holds a character outside the alphabet.
    std::string Decode(std::string_view text);
    // The Base64 text of the text's bytes.
    virtual std::string Encode(const std::string& text);
    // The Base64 text of exactly length bytes (zero bytes included): 4 * ceil(length / 3)
    // characters. A null pointer gives "".
    virtual std::string EncodeBytes(const void* bytes, size_t length);

  private:
    size_t inputLength_ = 0;
    int bitsHeld_ = 0;
    std::uint32_t accumulator_ = 0;
    const unsigned char* input_ = nullptr;
};

// The stored form of a credential token (the platform's per-user protection); "" stays "".
// Raises plat::EProtectError when the protection key cannot be read or made.
std::string ProtectCredentialToken(const std::string& token);
// The token from its stored form: a protected token of this user, or the older plain form.
// "" for a protected token that does not open (another user's key, a changed text).
std::string ReadCredentialToken(const std::string& stored);
