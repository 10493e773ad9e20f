// The outputs on Windows: a file on disk (or a path where none is yet) is
// written to ".NAME.XXXXXX" in the same folder; a device or a pipe (NUL,
// CON, \\.\pipe\...) and standard output are written in place and never
// removed.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/cli/cli.h"
#include "tools/cli/output_file.h"
#include "tools/cli/output_system.h"

namespace {

// Returns false in every case, so a failing function can store its reason and return in one
// statement.
bool refuse(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

// No other library call may come between the failure and this one unless it puts errno back, as
// completeFile does.
bool refuseErrno(std::string* error) {
    return refuse(error, std::strerror(errno));
}

// A short text for a Windows error code.
std::string windowsError(DWORD code) {
    // The common codes get the words strerror has for the same trouble, so a reason reads alike
    // whether a C call or a Windows call failed.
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

bool refuseWindows(std::string* error) {
    return refuse(error, windowsError(GetLastError()));
}

// Everything of `path` up to and with its last slash (either kind), and
// the name after it.
void splitPath(const std::string& path, std::string* folderPrefix, std::string* base) {
    // "out\song.wav" splits into "out\" and "song.wav"; a bare "song.wav" gives an empty prefix.
    // Prefix and name joined are the path again.
    const size_t slash = path.find_last_of("\\/");
    *folderPrefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens an existing path that is not a file on disk (a device or a pipe)
// for writing in place. False, with nothing opened, when it is a file on
// disk or does not exist.
bool openDevice(const char* name, OutputFile* out) {
    // OPEN_EXISTING neither creates nor empties anything, so trying this on an ordinary file
    // leaves its contents as they were.
    HANDLE handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    // From here the descriptor owns the handle and closing it closes both. Only when no descriptor
    // could be made is the handle still ours to close.
    out->fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (out->fd < 0) CloseHandle(handle);
    return out->fd >= 0;
}

bool openReplacing(const char* name, OutputFile* out, std::string* error) {
    out->target = name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = output_system::freeNameBeside(name);
        // _O_EXCL makes the check and the creation one step: if another process takes the name
        // after freeNameBeside found it free, this fails with EEXIST and the loop tries a new
        // name.
        out->fd = _open(temporary.c_str(), _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
        if (out->fd >= 0) {
            out->temporary = temporary;
            return true;
        }
        // Another name would not help against a missing folder or a denied permission, so only a
        // taken name is tried again.
        if (errno != EEXIST) break;
    }
    std::string prefix, base;
    splitPath(name, &prefix, &base);
    return refuse(error, "cannot make a file in " + (prefix.empty() ? std::string(".") : prefix) + ": " +
                             std::strerror(errno));
}

} // namespace

namespace output_system {

void openStandardOutput(OutputFile* out) {
    out->fd = _fileno(stdout);
    _setmode(out->fd, _O_BINARY); // no line-end translation of the sound
}

// The order of the tests matters: links first, then folders, then devices; what is left is a file
// on disk or a free name, and both go to openReplacing.
bool openPath(const char* name, OutputFile* out, std::string* error, OutputRule rule) {
    const bool filesOnly = rule == OutputRule::filesOnly;
    const DWORD attributes = GetFileAttributesA(name);
    const bool link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    // openDevice would follow the link, so under filesOnly the link is dealt with before that, as
    // an entry to be replaced.
    if (link && filesOnly) return openReplacing(name, out, error);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refuse(error, "it is a folder");
    if (openDevice(name, out)) {
        if (!filesOnly) return true;
        // openDevice has succeeded and left an open descriptor; -1 afterwards tells discardFile
        // that there is nothing to close.
        _close(out->fd);
        out->fd = -1;
        return refuse(error, "not a regular file");
    }
    return openReplacing(name, out, error);
}

} // namespace output_system

bool writeOutput(OutputFile& out, const void* data, size_t size, std::string* error) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // _write returns its count as an int, so a chunk stays at 1 GiB or less: 2.5 GiB goes out
        // as 1, 1 and 0.5.
        const unsigned chunk = size < (1u << 30) ? static_cast<unsigned>(size) : (1u << 30);
        const int wrote = _write(out.fd, bytes, chunk);
        if (wrote < 0) return refuseErrno(error);
        // Checked after each chunk. The descriptor stays open on failure, so the caller still has
        // to discard the output.
        if (cli::interruption() != 0) return refuse(error, "interrupted");
        // A write may take fewer bytes than asked; the next round goes on from where it stopped.
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    return true;
}

std::string outputPathForLibrary(const OutputFile& out) {
    return out.temporary;
}

namespace output_system {

bool completeFile(OutputFile& out, std::string* error) {
    // The data has to be on disk before the file gets its final name, or a crash could leave that
    // name on an incomplete file.
    const bool ok = _commit(out.fd) == 0;
    // Closing and deleting below may change errno, so the reason for a failed flush is kept here.
    const int why = errno;
    const bool closed = _close(out.fd) == 0;
    // Set before discardFile runs, so that it does not close the descriptor a second time.
    out.fd = -1;
    if (ok && closed) return true;
    discardFile(out);
    errno = why;
    return refuseErrno(error);
}

bool closeInPlace(OutputFile& out, std::string* error) {
    const bool ok = out.fd == _fileno(stdout) || _close(out.fd) == 0;
    out.fd = -1;
    return ok || refuseErrno(error);
}

void discardFile(OutputFile& out) {
    // Closed first, because Windows does not delete a file that _open still holds open. With both
    // fields reset, a second call does nothing.
    if (out.fd >= 0) _close(out.fd);
    out.fd = -1;
    if (!out.temporary.empty()) DeleteFileA(out.temporary.c_str());
    out.temporary.clear();
}

bool entryExists(const std::string& path) {
    // This asks about the entry itself, so a link whose target is gone still counts as existing.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool replaceEntry(const std::string& from, const std::string& to, std::string* error) {
    // refuseWindows runs only when the move fails, and straight after it, while GetLastError still
    // holds its code.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           refuseWindows(error);
}

bool keepUnderFreeName(const std::string& from, const std::string& to, bool* stillThere, std::string* error) {
    *stillThere = CreateHardLinkA(to.c_str(), from.c_str(), nullptr) != 0;
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken, so nothing is
    // overwritten.
    return *stillThere || MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ||
           refuseWindows(error);
}

// The caller must look at `supported` first: false here means that nothing was tried, and no
// reason is set.
bool swapEntries(const std::string&, const std::string&, bool* supported, std::string*) {
    *supported = false;
    return false;
}

std::string freeNameBeside(const std::string& path) {
    std::string prefix, base;
    splitPath(path, &prefix, &base);
    // Counts across calls, so a retry mixes a different value even within the same clock tick.
    static unsigned counter = 0;
    for (;;) {
        char suffix[16];
        const unsigned mixed =
            unsigned(GetTickCount()) ^ unsigned(GetCurrentProcessId()) * 2654435761u ^ ++counter * 40503u;
        // The mask keeps 24 bits, which is exactly six hex digits.
        std::snprintf(suffix, sizeof suffix, "%06x", mixed & 0xffffff);
        const std::string name = prefix + "." + base + "." + suffix;
        if (!entryExists(name)) return name;
    }
}

void removeEntry(const std::string& path) {
    DeleteFileA(path.c_str());
}

void syncFolderOf(const std::string&) {
    // MOVEFILE_WRITE_THROUGH has put the rename on disk already.
}

} // namespace output_system
