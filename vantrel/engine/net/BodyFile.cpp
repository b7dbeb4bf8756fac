#include "vantrel/engine/net/BodyFile.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

bool TBodyFile::Create() {
    // A new file each time: one left from before (or a link of that name) is removed
    // first, which costs a call only when there is one.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    FFd = ::open(FPath.c_str(), kFlags, 0644);
    if (FFd < 0 && errno == EEXIST) {
        if (::unlink(FPath.c_str()) == 0 || errno == ENOENT) FFd = ::open(FPath.c_str(), kFlags, 0644);
    }
    if (FFd < 0) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TBodyFile::close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (isOpen()) QIODevice::close();
}

qint64 TBodyFile::writeData(const char* data, qint64 len) {
    if (!plat::WriteAll(FFd, data, size_t(len))) {
        setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    if (FKeepCap > 0 && !FOverCap) {
        if (FKept.size() + size_t(len) <= FKeepCap) {
            // Grown as the body comes: most pages are a fraction of the cap.
            FKept.append(data, size_t(len));
        } else {
            FOverCap = true;
            std::string().swap(FKept);
        }
    }
    return len;
}

bool TBodyFile::TakeKept(std::string& out) {
    if (FKeepCap == 0 || FOverCap) return false;
    out = std::move(FKept);
    FKept.clear();
    FOverCap = true;  // taken once
    return true;
}
