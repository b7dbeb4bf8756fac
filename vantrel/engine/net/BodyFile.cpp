#include "vantrel/engine/net/BodyFile.h"

#include "platform/core/Paths.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

TBodyFile::~TBodyFile() { close(); }

bool TBodyFile::Fail() {
    setErrorString(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool TBodyFile::Create() {
    // A new file each time: one left from before (or a link of that name) is removed
    // first, which costs a call only when there is one.
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    FFd = ::open(FPath.c_str(), kFlags, 0644);
    if (FFd < 0 && errno == EEXIST) {
        if (::unlink(FPath.c_str()) == 0 || errno == ENOENT) FFd = ::open(FPath.c_str(), kFlags, 0644);
    }
    if (FFd < 0) return Fail();
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool TBodyFile::CreateDeferred() {
    FDeferred = true;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool TBodyFile::Commit() {
    if (FPending.empty()) return true;
    const int fd = FFd;
    FFd = -1;
    if (fd >= 0 && ::close(fd) != 0) return Fail();
    if (::rename(FPending.c_str(), FPath.c_str()) != 0) return Fail();
    FPending.clear();
    return true;
}

void TBodyFile::close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (!FPending.empty()) {
        ::unlink(FPending.c_str());
        FPending.clear();
    }
    if (isOpen()) QIODevice::close();
}

qint64 TBodyFile::writeData(const char* data, qint64 len) {
    const bool fits = FKeepCap > 0 && !FOverCap && FKept.size() + size_t(len) <= FKeepCap;
    if (FDeferred && FFd < 0) {
        if (fits) {
            FKept.append(data, size_t(len));
            return len;
        }
        // Past the bound: from here on the body goes to disk, what was kept first.
        FPending = plat::UniqueTempName(FPath);
        FFd = ::open(FPending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (FFd < 0) {
            setErrorString(
                QString::fromLocal8Bit(("Cannot create " + FPath + ": " + std::strerror(errno)).c_str()));
            FPending.clear();
            FCreateFailed = true;
            return -1;
        }
        if (!plat::WriteAll(FFd, FKept.data(), FKept.size())) {
            Fail();
            return -1;
        }
    }
    if (!plat::WriteAll(FFd, data, size_t(len))) {
        Fail();
        return -1;
    }
    if (fits) {
        // Grown as the body comes: most pages are a fraction of the cap.
        FKept.append(data, size_t(len));
    } else if (!FOverCap) {
        FOverCap = true;
        std::string().swap(FKept);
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
