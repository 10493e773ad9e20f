// The outputs on POSIX systems. On Linux the file being made is opened
// with O_TMPFILE, so that it has no name (and nothing can be left of it)
// until it is complete; elsewhere, or on a file system without it, it is
// a hidden file beside its target, ".NAME.XXXXXX".
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/cli/cli.h"
#include "tools/cli/output_file.h"
#include "tools/cli/output_system.h"

namespace {

bool refuse(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

bool refuseErrno(std::string* error, const std::string& what = "") {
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

// The name under which this process can open its file `fd` again.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A file with no name in `folder`, where the system has them and can link
// one to a name later (through /proc).
bool openUnnamed(const std::string& folder, mode_t mode, OutputFile* out) {
#if defined(__GLIBC__) && defined(O_TMPFILE)
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) return false;
    if (fchmod(fd, mode) != 0 || access(descriptorPath(fd).c_str(), F_OK) != 0) {
        close(fd);
        return false;
    }
    out->fd = fd;
    out->unnamed = true;
    return true;
#else
    (void)folder, (void)mode, (void)out;
    return false;
#endif
}

bool openNamed(const std::string& folder, const std::string& base, mode_t mode, OutputFile* out,
               std::string* error) {
    std::string pattern = folder + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return refuseErrno(error, "cannot make a file in " + folder + ": ");
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (fchmod(fd, mode) != 0) {
        const int why = errno;
        close(fd);
        unlink(name.data());
        errno = why;
        return refuseErrno(error);
    }
    out->fd = fd;
    out->temporary = name.data();
    return true;
}

// The file that will replace `target`, with `mode`, for `out`.
bool openReplacing(const std::string& target, mode_t mode, OutputFile* out, std::string* error) {
    std::string folder, base;
    splitPath(target, &folder, &base);
    out->target = target;
    return openUnnamed(folder, mode, out) || openNamed(folder, base, mode, out, error);
}

// Whether the entry `name` lies in /dev or /proc, whose links are the
// system's names for devices and for the process's open files
// (/dev/stdout, /dev/fd/1): never replaced, whatever they lead to.
bool inSystemFolder(const std::string& name) {
    std::string folder, base;
    splitPath(name, &folder, &base);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) return false;
    const std::string path = resolved;
    for (const char* system : {"/dev", "/proc"})
        if (path == system || path.rfind(std::string(system) + "/", 0) == 0) return true;
    return false;
}

// Whether the link `name`, or a link it leads to, is one of the system's
// (a link of one's own to /dev/stdout).
bool leadsThroughSystem(const std::string& name) {
    std::string at = name;
    for (int hop = 0; hop < 40; ++hop) {
        if (inSystemFolder(at)) return true;
        char text[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), text, sizeof text - 1);
        if (length < 0) return false; // the end of the chain
        text[length] = '\0';
        std::string folder, base;
        splitPath(at, &folder, &base);
        at = text[0] == '/' ? std::string(text) : folder + "/" + text;
    }
    return false;
}

bool openInPlace(const char* name, OutputFile* out, std::string* error) {
    // A device, a pipe or a socket: written as it is, like any other writer
    // would (a pipe waits here for its reader).
    out->fd = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return out->fd >= 0 || refuseErrno(error);
}

} // namespace

namespace output_system {

void openStandardOutput(OutputFile* out) {
    out->fd = STDOUT_FILENO;
}

bool openPath(const char* name, OutputFile* out, std::string* error, OutputRule rule) {
    const bool filesOnly = rule == OutputRule::filesOnly;
    struct stat entry;
    const bool link = lstat(name, &entry) == 0 && S_ISLNK(entry.st_mode);
    // A link is replaced by the new file, never followed to write what it
    // leads to. Where the tool allows devices, a link to a device or a pipe
    // is written through, and so is the system's name of an open file
    // (/dev/stdout when standard output is a file).
    if (link && filesOnly) {
        if (inSystemFolder(name)) return refuse(error, "not a regular file");
        return openReplacing(name, newFileMode(), out, error);
    }
    if (link && leadsThroughSystem(name)) return openInPlace(name, out, error);
    struct stat info;
    if (stat(name, &info) != 0) {
        if (errno != ENOENT) return refuseErrno(error);
        return openReplacing(name, newFileMode(), out, error);
    }
    if (S_ISDIR(info.st_mode)) return refuse(error, "it is a folder");
    if (S_ISREG(info.st_mode))
        return openReplacing(name, link ? newFileMode() : info.st_mode & 07777, out, error);
    if (filesOnly) return refuse(error, "not a regular file");
    return openInPlace(name, out, error);
}

} // namespace output_system

bool writeOutput(OutputFile& out, const void* data, size_t size, std::string* error) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t wrote = write(out.fd, bytes, size);
        if (wrote < 0) {
            if (errno == EINTR && cli::interruption() == 0) continue;
            return refuseErrno(error);
        }
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

std::string outputPathForLibrary(const OutputFile& out) {
    if (out.unnamed) return descriptorPath(out.fd);
    return out.temporary;
}

namespace output_system {

bool completeFile(OutputFile& out, std::string* error) {
    if (fsync(out.fd) != 0) {
        const int why = errno;
        discardFile(out);
        errno = why;
        return refuseErrno(error);
    }
    if (out.unnamed) {
        // A name of its own first: linkat cannot replace what has the target's.
        const std::string from = descriptorPath(out.fd);
        for (int attempt = 0; out.unnamed; ++attempt) {
            const std::string name = freeNameBeside(out.target);
            if (linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                out.temporary = name;
                out.unnamed = false;
            } else if (errno != EEXIST || attempt == 100) {
                const int why = errno;
                discardFile(out);
                errno = why;
                return refuseErrno(error);
            }
        }
    }
    const int closed = close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        const int why = errno;
        discardFile(out);
        errno = why;
        return refuseErrno(error);
    }
    return true;
}

bool closeInPlace(OutputFile& out, std::string* error) {
    const bool ok = out.fd == STDOUT_FILENO || close(out.fd) == 0;
    out.fd = -1;
    return ok || refuseErrno(error);
}

void discardFile(OutputFile& out) {
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    out.unnamed = false;
    if (!out.temporary.empty()) unlink(out.temporary.c_str());
    out.temporary.clear();
}

bool entryExists(const std::string& path) {
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0;
}

bool replaceEntry(const std::string& from, const std::string& to, std::string* error) {
    return rename(from.c_str(), to.c_str()) == 0 || refuseErrno(error);
}

bool keepUnderFreeName(const std::string& from, const std::string& to, bool* stillThere, std::string* error) {
    *stillThere = link(from.c_str(), to.c_str()) == 0;
    if (*stillThere) return true;
    if (errno == EEXIST) return refuseErrno(error);
    // A file system without hard links: the file moves.
    if (entryExists(to)) return refuse(error, "a file of the same name appeared beside it");
    return replaceEntry(from, to, error);
}

bool swapEntries(const std::string& a, const std::string& b, bool* supported, std::string* error) {
    *supported = true;
#if defined(__GLIBC__) && defined(RENAME_EXCHANGE)
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return refuseErrno(error);
#else
    (void)a, (void)b, (void)error;
#endif
    *supported = false;
    return false;
}

std::string freeNameBeside(const std::string& path) {
    std::string folder, base;
    splitPath(path, &folder, &base);
    static unsigned counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (;;) {
        char suffix[16];
        const unsigned mixed = unsigned(now.tv_nsec) ^ unsigned(getpid()) * 2654435761u ^ ++counter * 40503u;
        std::snprintf(suffix, sizeof suffix, "%06x", mixed & 0xffffff);
        const std::string name = folder + "/." + base + "." + suffix;
        if (!entryExists(name)) return name;
    }
}

void removeEntry(const std::string& path) {
    unlink(path.c_str());
}

void syncFolderOf(const std::string& path) {
    std::string folder, base;
    splitPath(path, &folder, &base);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace output_system
