#include "oskavel/engine/base/OutputFile.h"

#include "platform/core/Paths.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

std::string COutputFile::PartialPathFor(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".partial";
}

COutputFile::~COutputFile() {
    if (IsOpen()) Close();
}

bool COutputFile::Fail(const std::string& what) {
    if (!failed_) error_ = what;
    failed_ = true;
    return false;
}

bool COutputFile::Open(const std::string& path, unsigned flags, std::string* error) {
    if (IsOpen()) Close();
    path_ = path;
    temp_ = PartialPathFor(path);
    keptContent_ = false;
    failed_ = false;
    error_.clear();
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        error_ = why;
        return false;
    };
    const bool create = (flags & modeCreate) != 0;
    if (create) CreatePathFolders(path);
    const bool append = !create || (flags & modeNoTruncate);
    // A file made anew replaces whatever is there: no need to look.
    const bool exists = append && plat::FileExists(path);
    if (!create && !exists) return refuse(path + ": " + std::strerror(ENOENT));
    if (append && plat::FileExists(temp_)) {
        // What an earlier run left of a body cut short; the file under the real name stays.
        file_ = std::fopen(temp_.c_str(), "r+b");
    } else if (exists) {
        if (::rename(path.c_str(), temp_.c_str()) != 0) return refuse(path + ": " + ErrnoText());
        keptContent_ = true;
        file_ = std::fopen(temp_.c_str(), "r+b");
    } else {
        file_ = std::fopen(temp_.c_str(), "w+b");
    }
    if (!file_) {
        const std::string why = path + ": " + ErrnoText();
        if (keptContent_) ::rename(temp_.c_str(), path.c_str());
        return refuse(why);
    }
    // Not zeroed: the stream writes every byte before it reads one, and clearing 64 KB per
    // saved file costs more than the file's own copying.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
    std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferSize);
    return true;
}

bool COutputFile::WriteRaw(const void* data, size_t count) {
    if (!file_) return Fail("the file is not open");
    if (count == 0) return !failed_;
    if (std::fwrite(data, 1, count, file_) != count) return Fail(path_ + ": " + ErrnoText());
    return !failed_;
}

bool COutputFile::Write(const void* data, size_t count) { return WriteRaw(data, count); }

bool COutputFile::Flush() {
    if (!file_) return false;
    if (std::fflush(file_) != 0) return Fail(path_ + ": " + ErrnoText());
    return !failed_;
}

bool COutputFile::SeekToEnd() { return file_ && std::fseek(file_, 0, SEEK_END) == 0; }

bool COutputFile::Seek(std::int64_t offset) {
    return file_ && offset >= 0 && ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool COutputFile::SetLength(std::int64_t length) {
    if (!file_ || !Flush()) return false;
    if (::ftruncate(fileno(file_), static_cast<off_t>(length)) != 0) return Fail(path_ + ": " + ErrnoText());
    return true;
}

std::int64_t COutputFile::GetLength() {
    if (!file_ || !Flush()) return 0;
    struct stat st;
    return ::fstat(fileno(file_), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

bool COutputFile::closeFile() {
    // A write the buffer took but the disk did not shows only in the stream's error state.
    if (std::fflush(file_) != 0 || std::ferror(file_)) Fail(path_ + ": " + ErrnoText());
    if (std::fclose(file_) != 0) Fail(path_ + ": " + ErrnoText());
    file_ = nullptr;
    buffer_.reset();
    return !failed_;
}

bool COutputFile::Close() {
    if (!file_) return !failed_;
    closeFile();
    if (failed_ && !keptContent_) {
        // What was written is incomplete; the earlier file under the real name stays.
        ::unlink(temp_.c_str());
        return false;
    }
    // A resumed file keeps its content even after a failure, so a later run can go on from it.
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        Fail(path_ + ": " + ErrnoText());
        ::unlink(temp_.c_str());
    }
    return !failed_;
}

bool COutputFile::CloseAndStamp(FileTime time) {
    if (IsOpen()) {
        const std::int64_t length = GetLength();
        if (!Close()) return false;
        if (length == 0) {
            ::unlink(path_.c_str());
            return true;
        }
    } else if (failed_) {
        return false;
    }
    // A copy stamped with the server's time counts as current: a stamp that did not take
    // would make the next crawl trust or distrust it wrongly.
    if (time != FileTime{} && !SetFileTimes(path_, time))
        return Fail(path_ + ": the file time could not be set");
    return true;
}

bool COutputFile::KeepPartial(FileTime time) {
    if (!file_) return false;
    const std::int64_t length = GetLength();
    if (!closeFile() || length == 0) {
        Discard();
        return false;
    }
    if (keptContent_) {
        // Content that was complete under its real name goes back there.
        if (::rename(temp_.c_str(), path_.c_str()) != 0) return Fail(path_ + ": " + ErrnoText());
        return true;
    }
    if (time != FileTime{} && !SetFileTimes(temp_, time)) {
        ::unlink(temp_.c_str());
        return Fail(temp_ + ": the file time could not be set");
    }
    return true;
}

void COutputFile::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        buffer_.reset();
    }
    if (temp_.empty()) return;
    if (keptContent_)
        ::rename(temp_.c_str(), path_.c_str());
    else
        ::unlink(temp_.c_str());
    keptContent_ = false;
}

bool CTextOutputFile::Open(const std::string& path, unsigned flags, std::string* error) {
    lastWasCr_ = false;
    return COutputFile::Open(path, flags, error);
}

bool CTextOutputFile::Write(const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    std::string out;
    out.reserve(count + count / 16);
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n' && !lastWasCr_) out += '\r';
        out += c;
        lastWasCr_ = c == '\r';
    }
    return WriteRaw(out.data(), out.size());
}
