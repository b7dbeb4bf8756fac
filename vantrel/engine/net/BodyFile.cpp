#include "vantrel/engine/net/BodyFile.h"
#include "vantrel/engine/net/BodyWriter.h"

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

bool TBodyFile::CreateDeferred(TBodyWriter* writer) {
    FDeferred = true;
    FWriter = writer;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TBodyFile::close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    if (FStream) FWriter->Discard(std::move(FStream));
    if (isOpen()) QIODevice::close();
}

qint64 TBodyFile::writeData(const char* data, qint64 len) {
    const bool fits = FKeepCap > 0 && !FOverCap && FKept.size() + size_t(len) <= FKeepCap;
    if (FDeferred) {
        if (fits) {
            FKept.append(data, size_t(len));
            return len;
        }
        if (!FStream) {
            // Past the bound: from here on the body goes to the writer, what was kept first.
            FStream = FWriter->Open(FPath);
            FWriter->Append(FStream, std::move(FKept));
            FOverCap = true;
            std::string().swap(FKept);
        }
        if (FStream->Failed.load(std::memory_order_acquire)) {
            FCreateFailed = FStream->CreateFailed;
            setErrorString(QString::fromLocal8Bit(FStream->Error.c_str()));
            return -1;
        }
        FWriter->Append(FStream, std::string(data, size_t(len)));
        return len;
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

void TBodyFile::Expect(int64_t length) {
    if (length > 0 && FKeepCap > 0 && !FOverCap && FKept.empty() && uint64_t(length) <= FKeepCap)
        FKept.reserve(size_t(length));
}

bool TBodyFile::TakeKept(std::string& out) {
    if (FKeepCap == 0 || FOverCap) return false;
    out = std::move(FKept);
    FKept.clear();
    FOverCap = true;  // taken once
    return true;
}
