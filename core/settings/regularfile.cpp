#include "core/settings/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmo {

PathKind KindOfPath(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    return S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Other;
}

RegularFileRead ReadRegularFile(const std::string& path) {
    using Status = RegularFileRead::Status;
    RegularFileRead result;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. A socket cannot
    // be opened at all (ENXIO).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.status = errno == ENOENT || errno == ENOTDIR ? Status::Missing
                        : errno == ENXIO                    ? Status::NotRegular
                                                            : Status::Failed;
        return result;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        result.status = Status::Failed;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = Status::NotRegular;
        return result;
    }

    const auto size = static_cast<std::size_t>(st.st_size);
    result.bytes.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, result.bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            result.bytes.clear();
            result.status = Status::Failed;
            return result;
        }
        if (n == 0)
            break; // shrunk since the open: what is there is the file
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    result.bytes.resize(got);
    result.status = Status::Read;
    return result;
}

} // namespace quelmo
