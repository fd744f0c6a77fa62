/*
 * Tells what lies at a path and reads a regular file whole into a string. Reading opens the file
 * first and examines the open descriptor, so it doesn't depend on an earlier KindOfPath call; each
 * way out after the open closes the descriptor.
 */
#include "core/settings/regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmo {

PathKind KindOfPath(const std::string& path) {
    struct stat st = {};
    // ENOTDIR means a folder in the path is really a file, so nothing can lie there. Other
    // failures, such as a denied folder, don't prove absence and give Other.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Other;
    return S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Other;
}

Result<std::string, FileReadError> ReadRegularFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. A socket cannot
    // be opened at all (ENXIO).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Failure(errno == ENOENT || errno == ENOTDIR ? FileReadError::Missing
                       : errno == ENXIO                    ? FileReadError::NotRegular
                                                           : FileReadError::Failed);
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return Failure(FileReadError::Failed);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure(FileReadError::NotRegular);
    }

    const auto size = static_cast<std::size_t>(st.st_size);
    std::string bytes(size, '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked, so it repeats from `got`.
    while (got < size) {
        const ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return Failure(FileReadError::Failed);
        }
        if (n == 0)
            break; // shrunk since the open: what is there is the file
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts the unread zero bytes when the file ended early.
    bytes.resize(got);
    return bytes;
}

} // namespace quelmo
