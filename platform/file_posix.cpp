#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"

namespace tundra {

namespace {

// The C library's texts need a buffer or a lock to be thread-safe; these
// cover what opening a file for reading meets.
const char* openErrorText(int error) {
    switch (error) {
    case ENOENT: return "no such file or directory";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "not a regular file";
    case ENOTDIR: return "a part of the path is not a folder";
    case ENAMETOOLONG: return "the name is too long";
    case ELOOP: return "too many symbolic links";
    case EMFILE:
    case ENFILE: return "too many open files";
    case ENOMEM: return "out of memory";
    default: return "cannot be opened";
    }
}

std::FILE* refuse(const char* text, char* reason, size_t reasonSize) {
    if (reason != nullptr && reasonSize > 0) {
        std::strncpy(reason, text, reasonSize - 1);
        reason[reasonSize - 1] = '\0';
    }
    return nullptr;
}

} // namespace

std::FILE* openRegularFile(const char* path, char* reason, size_t reasonSize) {
    if (path == nullptr) return refuse("no file name", reason, reasonSize);
    // Non-blocking, so that a FIFO without a writer is refused rather than
    // waited on; the flag is cleared again once the file is known to be
    // regular.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(openErrorText(errno), reason, reasonSize);
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse("not a regular file", reason, reasonSize);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return refuse("out of memory", reason, reasonSize);
    }
    if (reason != nullptr && reasonSize > 0) reason[0] = '\0';
    return file;
}

} // namespace tundra
