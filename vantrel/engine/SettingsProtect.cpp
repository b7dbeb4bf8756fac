/*
 * Seals texts with libsodium's secretbox under a per-user key and opens them again. Both
 * directions get the key from userKey, which creates the key file on first use, and wipe their
 * copy after the cipher call. The sealed bytes are the nonce followed by tag and ciphertext, so
 * both functions must keep to the same offsets.
 */
#include "vantrel/engine/SettingsProtect.h"

#include "platform/core/Paths.h"

#include <QByteArray>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Settings {

namespace {

const std::string kPrefix = "{P1}";

// The per-user key: 32 random bytes in a file only the user can read.
std::string userKey() {
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw EProtectError("data protection is not available");
    std::string dir = plat::ConfigFolder() + "/vantrel";
    ::mkdir(plat::ConfigFolder().c_str(), 0700);
    ::mkdir(dir.c_str(), 0700);
    std::string path = dir + "/protect.key";
    std::string key;
    if (plat::ReadWholeFile(path, key) && key.size() == crypto_secretbox_KEYBYTES) return key;
    key.assign(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    // Created exclusively: two processes starting at once keep the first key.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // EEXIST means the file appeared after the read above, or has another length. A full-length
    // key is taken over; otherwise the file stays untouched and the call fails.
    if (fd < 0) {
        std::string existing;
        if (errno == EEXIST && plat::ReadWholeFile(path, existing) && existing.size() == crypto_secretbox_KEYBYTES)
            return existing;
        throw EProtectError("cannot create the data protection key");
    }
    // A short write counts as failure. The sync puts the key on disk before any text sealed with
    // it is handed out.
    bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file left behind would make each later exclusive create fail.
    if (!ok) {
        ::unlink(path.c_str());
        throw EProtectError("cannot write the data protection key");
    }
    return key;
}

}  // namespace

bool IsProtectedText(const std::string& stored) { return stored.rfind(kPrefix, 0) == 0; }

std::string ProtectText(const std::string& plain) {
    std::string key = userKey();
    // Five characters need 24 + 16 + 5 = 45 bytes, which become 60 Base64 characters after the
    // prefix.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce per call, so equal texts give different results. It is no secret and travels
    // in front.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                          plain.size(), out, reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    return kPrefix + QByteArray(sealed.data(), static_cast<qsizetype>(sealed.size())).toBase64().toStdString();
}

std::string UnprotectText(const std::string& stored) {
    if (!IsProtectedText(stored)) throw EProtectError("not a protected text");
    QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(stored.substr(kPrefix.size())),
                                            QByteArray::AbortOnBase64DecodingErrors);
    // Broken Base64 decodes to nothing and ends here too. Exactly nonce plus tag is valid: an
    // empty text. The check also keeps the subtraction below from wrapping.
    if (raw.size() < static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        throw EProtectError("damaged protected text");
    std::string key = userKey();
    const auto* in = reinterpret_cast<const unsigned char*>(raw.constData());
    std::string plain(static_cast<size_t>(raw.size()) - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                        static_cast<unsigned long long>(raw.size()) - crypto_secretbox_NONCEBYTES, in,
                                        reinterpret_cast<const unsigned char*>(key.data()));
    sodium_memzero(key.data(), key.size());
    // The tag fails alike for another key and for altered bytes.
    if (rc != 0) throw EProtectError("the protected text does not open for this user");
    return plain;
}

}  // namespace Settings
