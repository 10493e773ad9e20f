// Opening the files a user names, over the Win32 API: only files on disk, so
// that a named pipe, a console or a device name such as NUL or COM1 is
// refused instead of read from or waited on.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

#include "platform/file.h"

namespace tundra {

namespace {

// The same short texts as the POSIX build gives for the same causes.
const char* openErrorText(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return "no such file or directory";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "in use by another program";
    case ERROR_DIRECTORY: return "a part of the path is not a folder";
    case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    case ERROR_CANT_RESOLVE_FILENAME: return "too many symbolic links";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "out of memory";
    case ERROR_PIPE_BUSY: return "not a regular file";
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

// A file on disk that is not a folder.
bool isRegularFile(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

std::FILE* openRegularFile(const char* path, char* reason, size_t reasonSize) {
    if (path == nullptr) return refuse("no file name", reason, reasonSize);
    // Shared as fopen shares; backup semantics let a folder open too, so that
    // it is told apart from a file that cannot be read. Opening a pipe or a
    // device never waits for the other end.
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return refuse(openErrorText(GetLastError()), reason, reasonSize);
    if (!isRegularFile(file)) {
        CloseHandle(file);
        return refuse("not a regular file", reason, reasonSize);
    }
    // From here the C library owns the handle: closing the FILE closes it.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(file);
        return refuse("too many open files", reason, reasonSize);
    }
    std::FILE* stream = _fdopen(fd, "rb");
    if (stream == nullptr) {
        _close(fd);
        return refuse("out of memory", reason, reasonSize);
    }
    if (reason != nullptr && reasonSize > 0) reason[0] = '\0';
    return stream;
}

} // namespace tundra
