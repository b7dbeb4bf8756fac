#include "vantrel/engine/net/BodyFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

bool TBodyFile::Create() {
    FFd = ::open(FPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::write(FFd, data + done, size_t(len - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setErrorString(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC)));
            return -1;
        }
        done += n;
    }
    return done;
}
