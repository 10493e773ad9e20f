// The files xmrender writes, on Windows: a file on disk (or a path where
// none is yet) is written to a temporary file in the same folder that
// replaces it only once every byte is written and on disk; a device or a
// pipe (NUL, CON, \\.\pipe\...) and standard output are written in place
// and never removed.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/cli/cli.h"
#include "tools/xmrender/output_file.h"

namespace {

bool refuse(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

bool refuseErrno(std::string* error, const std::string& what) {
    return refuse(error, what + std::strerror(errno));
}

// A short text for a Windows error code.
std::string windowsError(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    default: return "Windows error " + std::to_string(code);
    }
}

// The folder part of `path` ("." for a bare name); both slashes count.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Opens an existing path that is not a file on disk (a device or a pipe)
// for writing in place. False, with nothing opened, when it is a file on
// disk or does not exist.
bool openInPlace(const char* name, OutputFile* out) {
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    out->fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (out->fd < 0) CloseHandle(handle);
    return out->fd >= 0;
}

} // namespace

bool openOutput(const char* name, OutputFile* out, std::string* error) {
    *out = OutputFile{};
    out->name = name;
    if (std::strcmp(name, "-") == 0) {
        out->fd = _fileno(stdout);
        _setmode(out->fd, _O_BINARY); // no line-end translation of the sound
        return true;
    }
    const DWORD attributes = GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse(error, "it is a folder");
    if (openInPlace(name, out)) return true;

    const std::string folder = folderOf(name);
    char temporary[MAX_PATH];
    if (GetTempFileNameA(folder.c_str(), "xmr", 0, temporary) == 0)
        return refuse(error,
                      "cannot make a temporary file in " + folder + ": " + windowsError(GetLastError()));
    out->fd = _open(temporary, _O_WRONLY | _O_BINARY | _O_TRUNC);
    if (out->fd < 0) {
        const int why = errno;
        DeleteFileA(temporary);
        errno = why;
        return refuseErrno(error, "");
    }
    out->target = name;
    out->temporary = temporary;
    return true;
}

bool writeOutput(OutputFile& out, const void* data, size_t size, std::string* error) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const unsigned chunk = size < (1u << 30) ? static_cast<unsigned>(size) : (1u << 30);
        const int wrote = _write(out.fd, bytes, chunk);
        if (wrote < 0) return refuseErrno(error, "");
        if (cli::interruption() != 0) return refuse(error, "interrupted");
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

bool finishOutput(OutputFile& out, std::string* error) {
    if (out.temporary.empty()) {
        // Standard output stays open for the process to close.
        const bool ok = out.fd == _fileno(stdout) || _close(out.fd) == 0;
        out.fd = -1;
        return ok || refuseErrno(error, "");
    }
    if (_commit(out.fd) != 0 || _close(out.fd) != 0) {
        const int why = errno;
        out.fd = -1;
        abandonOutput(out);
        errno = why;
        return refuseErrno(error, "");
    }
    out.fd = -1;
    if (!MoveFileExA(out.temporary.c_str(), out.target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD why = GetLastError();
        abandonOutput(out);
        return refuse(error, windowsError(why));
    }
    out.temporary.clear();
    return true;
}

void abandonOutput(OutputFile& out) {
    if (out.fd >= 0 && out.fd != _fileno(stdout)) _close(out.fd);
    out.fd = -1;
    if (!out.temporary.empty()) DeleteFileA(out.temporary.c_str());
    out.temporary.clear();
}
