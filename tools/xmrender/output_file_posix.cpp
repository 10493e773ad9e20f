#include "tools/xmrender/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/cli/cli.h"

namespace {

bool refuse(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

bool refuseErrno(std::string* error, const std::string& what) {
    return refuse(error, what + std::strerror(errno));
}

#if defined(__EMSCRIPTEN__)
// Under node the C library's umask is the web runtime's own (0777, which
// would make every new file unreadable), not the process's: node knows it.
// clang-format off
EM_JS(int, processUmask, (), {
    return process.umask();
});
// clang-format on
#endif

// The permissions a new file gets from the process's umask.
mode_t newFileMode() {
#if defined(__EMSCRIPTEN__)
    return 0666 & ~static_cast<mode_t>(processUmask());
#else
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
#endif
}

// The folder part of `path` ("." for a bare name) and the name part.
void splitPath(const std::string& path, std::string* folder, std::string* base) {
    const size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new temporary file beside `target`, with `mode`, for `out`.
bool openTemporary(const std::string& target, mode_t mode, OutputFile* out, std::string* error) {
    std::string folder, base;
    splitPath(target, &folder, &base);
    std::string pattern = folder + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return refuseErrno(error, "cannot make a temporary file in " + folder + ": ");
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (fchmod(fd, mode) != 0) {
        const int why = errno;
        close(fd);
        unlink(name.data());
        errno = why;
        return refuseErrno(error, "");
    }
    out->fd = fd;
    out->target = target;
    out->temporary = name.data();
    return true;
}

// A regular file, or a path where none is yet: written beside the file a
// link leads to, so the link survives.
bool openReplacing(const char* name, const struct stat* existing, OutputFile* out, std::string* error) {
    if (existing == nullptr) {
        struct stat link;
        if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode))
            return refuse(error, "a symbolic link to a file that does not exist");
        return openTemporary(name, newFileMode(), out, error);
    }
    char resolved[PATH_MAX];
    if (realpath(name, resolved) == nullptr) return refuseErrno(error, "");
    return openTemporary(resolved, existing->st_mode & 07777, out, error);
}

} // namespace

bool openOutput(const char* name, OutputFile* out, std::string* error) {
    *out = OutputFile{};
    out->name = name;
    if (std::strcmp(name, "-") == 0) {
        out->fd = STDOUT_FILENO;
        return true;
    }
    struct stat info;
    if (stat(name, &info) != 0) {
        if (errno != ENOENT) return refuseErrno(error, "");
        return openReplacing(name, nullptr, out, error);
    }
    if (S_ISDIR(info.st_mode)) return refuse(error, "it is a folder");
    if (S_ISREG(info.st_mode)) return openReplacing(name, &info, out, error);
    // A device, a pipe or a socket: written as it is, like any other writer
    // would (a pipe waits here for its reader).
    out->fd = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out->fd < 0) return refuseErrno(error, "");
    return true;
}

bool writeOutput(OutputFile& out, const void* data, size_t size, std::string* error) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = write(out.fd, bytes, size);
        if (wrote < 0) {
            if (errno == EINTR && cli::interruption() == 0) continue;
            return refuseErrno(error, "");
        }
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool finishOutput(OutputFile& out, std::string* error) {
    if (out.temporary.empty()) {
        // Standard output stays open for the process to close.
        const bool ok = out.fd == STDOUT_FILENO || close(out.fd) == 0;
        out.fd = -1;
        return ok || refuseErrno(error, "");
    }
    if (fsync(out.fd) != 0 || close(out.fd) != 0) {
        const int why = errno;
        out.fd = -1;
        abandonOutput(out);
        errno = why;
        return refuseErrno(error, "");
    }
    out.fd = -1;
    if (rename(out.temporary.c_str(), out.target.c_str()) != 0) {
        const int why = errno;
        abandonOutput(out);
        errno = why;
        return refuseErrno(error, "");
    }
    out.temporary.clear();
    return true;
}

void abandonOutput(OutputFile& out) {
    if (out.fd >= 0 && out.fd != STDOUT_FILENO) close(out.fd);
    out.fd = -1;
    if (!out.temporary.empty()) unlink(out.temporary.c_str());
    out.temporary.clear();
}
