/*
 * Turns bytes into Base64 text and back, and wraps credential tokens in the platform's data
 * protection. Both directions pass bits through the members accumulator_ and bitsHeld_, so one
 * codec object must not run two calls at once. The token functions use none of that state.
 */
#include "oskavel/engine/base/Base64Codec.h"

#include "platform/core/Protect.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Position in the alphabet by the low 7 bits of a character; -1: not of the alphabet,
// -2: the padding character.
constexpr std::array<signed char, 128> kDecodeTable = [] {
    std::array<signed char, 128> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    t['='] = -2;
    return t;
}();

}  // namespace

std::string CBase64Codec::Encode(const std::string& text) { return EncodeBytes(text.data(), text.size()); }

std::string CBase64Codec::EncodeBytes(const void* bytes, size_t length) {
    std::string out;
    if (!bytes) return out;
    input_ = static_cast<const unsigned char*>(bytes);
    inputLength_ = length;
    bitsHeld_ = 0;
    accumulator_ = 0;
    out.reserve((length + 2) / 3 * 4);
    size_t next = 0;
    while (next < inputLength_ || bitsHeld_ >= 6) {
        if (bitsHeld_ < 6) {
            accumulator_ = (accumulator_ << 8) | input_[next++];
            bitsHeld_ += 8;
        }
        while (bitsHeld_ >= 6) {
            bitsHeld_ -= 6;
            out += kAlphabet[(accumulator_ >> bitsHeld_) & 0x3f];
        }
        // Drops the bits already written, so at most 5 remain and the next 8-bit shift cannot
        // overflow.
        accumulator_ &= (1u << bitsHeld_) - 1;
    }
    // Left-over bits are padded with zeros on the right: the byte 0x4D gives 19 (T), then its last
    // two bits 01 become 16 (Q), so the text is "TQ==".
    if (bitsHeld_ > 0) out += kAlphabet[(accumulator_ << (6 - bitsHeld_)) & 0x3f];
    while (out.size() % 4 != 0) out += '=';
    input_ = nullptr;
    inputLength_ = 0;
    bitsHeld_ = 0;
    accumulator_ = 0;
    return out;
}

bool CBase64Codec::Decode(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size() * 3 / 4);
    bitsHeld_ = 0;
    accumulator_ = 0;
    for (const char ch : text) {
        const int v = kDecodeTable[static_cast<unsigned char>(ch) & 0x7f];
        // Padding is skipped wherever it stands and is not required.
        if (v == -2) continue;
        // Bytes decoded before the bad character stay in out.
        if (v < 0) return false;
        accumulator_ = (accumulator_ << 6) | static_cast<std::uint32_t>(v);
        bitsHeld_ += 6;
        if (bitsHeld_ >= 8) {
            bitsHeld_ -= 8;
            out += static_cast<char>((accumulator_ >> bitsHeld_) & 0xff);
            accumulator_ &= (1u << bitsHeld_) - 1;
        }
    }
    return true;
}

// An empty result can mean bad text or empty text; the two-argument form tells them apart.
std::string CBase64Codec::Decode(std::string_view text) {
    std::string out;
    if (!Decode(text, out)) out.clear();
    return out;
}

std::string ProtectCredentialToken(const std::string& token) { return plat::ProtectData(token); }

std::string ReadCredentialToken(const std::string& stored) {
    // A value not in protected form is returned unchanged.
    if (!plat::IsProtectedToken(stored)) return stored;
    std::string plain;
    return plat::UnprotectData(stored, plain) ? plain : std::string();
}
