/*
 * Turns text into printable tokens and back with libsodium's secret-key authenticated encryption,
 * under one key kept in a file. Protecting fetches the key, creating it if the file is missing,
 * seals the text under a random nonce and writes prefix plus base64; unprotecting checks and
 * decodes that form first, then fetches the key without creating one. Empty text maps to an empty
 * token both ways, with no key involved. Failures to get a key throw when protecting but only give
 * false when unprotecting.
 */
#include "platform/core/Protect.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {

namespace {

constexpr const char* kPrefix = "PROT1:";
// Must stay equal to the length of kPrefix.
constexpr size_t kPrefixLen = 6;
// The smallest decoded token: 24 bytes of nonce and 16 of authentication tag make 40, which is
// what a box around zero bytes of text takes.
constexpr size_t kMinBox = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

// The temp name in loadKey differs by process only, so two threads creating a key at once would
// unlink or collide with each other's file.
std::mutex keyMutex;  // one key creation at a time in this process

std::string parentOf(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// Makes each level in turn: "/a/b" gives "/a", then "/a/b". Results are ignored because existing
// levels fail too; a folder that really is missing shows up when the temp file is opened.
void makeFolders(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') ::mkdir(dir.substr(0, i).c_str(), 0700);
}

// Reads the key, or makes it when there is no key file. A new key is written to a temp file
// and linked to the final name, so two processes starting together agree on one key.
bool loadKey(const std::string& path, std::string& key, std::string& err, bool create) {
    // Normally the first round creates the key and the second reads it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string data, readErr;
        if (ReadWholeFile(path, data, &readErr)) {
            // A file of the wrong size is refused, not replaced: a new key would make every token
            // sealed with the old one unreadable.
            if (data.size() != crypto_secretbox_KEYBYTES) {
                err = "The data protection key file " + path + " is not a key; it is left as it is.";
                return false;
            }
            key = data;
            return true;
        }
        if (errno != ENOENT || !create) {
            err = readErr;
            return false;
        }
        makeFolders(parentOf(path));
        std::string fresh(crypto_secretbox_KEYBYTES, '\0');
        randombytes_buf(fresh.data(), fresh.size());
        std::string tmp = path + ".new" + std::to_string(::getpid());
        ::unlink(tmp.c_str());
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            err = "Cannot create " + tmp + ": " + std::strerror(errno);
            return false;
        }
        bool ok =
            ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
        // close comes first in the expression so that it runs even after a failed write.
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            err = "Cannot write " + tmp + ": " + std::strerror(errno);
            ::unlink(tmp.c_str());
            return false;
        }
        // link fails with EEXIST where rename would replace, so a key that another process has
        // already put there survives.
        int rc = ::link(tmp.c_str(), path.c_str());
        int linkErr = errno;
        ::unlink(tmp.c_str());
        sodium_memzero(fresh.data(), fresh.size());
        if (rc != 0 && linkErr != EEXIST) {
            err = "Cannot create " + path + ": " + std::strerror(linkErr);
            return false;
        }
        // Read it back in the next round: ours, or the one another process made first.
    }
    err = "Cannot read the data protection key " + path;
    return false;
}

bool key(std::string& out, std::string& err, bool create) {
    if (sodium_init() < 0) {
        err = "The crypto library cannot start";
        return false;
    }
    // Read each time (32 bytes): a key kept in memory would outlive a key file that was
    // replaced, and tokens made with it could not be read by the next start.
    std::lock_guard lock(keyMutex);
    return loadKey(ProtectKeyFile(), out, err, create);
}

bool decodeBody(const std::string& text, std::string& box) {
    if (text.size() <= kPrefixLen || text.compare(0, kPrefixLen, kPrefix) != 0) return false;
    const char* b64 = text.data() + kPrefixLen;
    size_t b64len = text.size() - kPrefixLen;
    box.assign(b64len, '\0');
    size_t len = 0;
    const char* end = nullptr;
    // Decoding stops at the first character that is not base64, so end must be at the end of the
    // text or trailing characters would pass.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(box.data()), box.size(), b64, b64len, nullptr,
                          &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != b64 + b64len)
        return false;
    box.resize(len);
    return box.size() >= kMinBox;
}

}  // namespace

std::string ProtectKeyFile() {
    const char* file = std::getenv("PROTECT_KEY_FILE");
    if (file && *file) return file;
    const char* reg = std::getenv("REGISTRY_HOME");
    std::string dir = (reg && *reg) ? parentOf(reg) : ConfigFolder();
    return dir + "/dataprotect.key";
}

// Tests the form only, without reading the key: true does not promise that UnprotectData can open
// the token.
bool IsProtectedToken(const std::string& text) {
    if (sodium_init() < 0) return false;
    std::string box;
    return decodeBody(text, box);
}

std::string ProtectData(const std::string& plain) {
    if (plain.empty()) return {};
    std::string k, err;
    if (!key(k, err, true)) throw EProtectError(err);
    // Layout is nonce, tag, ciphertext: 5 bytes of text make a 45-byte box, 60 base64 characters
    // and a 66-character token.
    std::string box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(k.data()));
    sodium_memzero(k.data(), k.size());
    std::string b64(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating zero, which is cut off here.
    b64.resize(std::strlen(b64.c_str()));
    return kPrefix + b64;
}

bool UnprotectData(const std::string& token, std::string& plain) {
    if (token.empty()) {
        plain.clear();
        return true;
    }
    if (sodium_init() < 0) return false;
    std::string box;
    if (!decodeBody(token, box)) return false;
    std::string k, err;
    if (!key(k, err, false)) return false;  // no key file: nothing was ever protected here
    std::string out(box.size() - kMinBox, '\0');
    auto* nonce = reinterpret_cast<const unsigned char*>(box.data());
    int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char*>(out.data()), nonce + crypto_secretbox_NONCEBYTES,
        box.size() - crypto_secretbox_NONCEBYTES, nonce, reinterpret_cast<const unsigned char*>(k.data()));
    sodium_memzero(k.data(), k.size());
    // A wrong key or an altered token fails authentication, and plain keeps its old value.
    if (rc != 0) return false;
    plain = std::move(out);
    return true;
}

}  // namespace plat
