// The files xmrender writes, made so that nothing is ever lost: a regular
// file is written beside itself, to a temporary file that replaces it only
// once every byte is written and on disk; anything else (a device, a pipe,
// standard output) is written in place and never removed.
#pragma once

#include <cstddef>
#include <string>

struct OutputFile {
    std::string name;      // as the user gave it ("-": standard output)
    int fd = -1;           // open for writing, or -1
    std::string target;    // the regular file to replace; "" when written in place
    std::string temporary; // the file being written beside it, or ""
};

// Opens `name` for writing ("-" is standard output). A symbolic link is
// followed: the file it leads to is replaced and the link stays. False,
// with a reason in `error`, for a folder, a link to nothing, or when the
// temporary file cannot be made; nothing is created then.
bool openOutput(const char* name, OutputFile* out, std::string* error);

// Writes all `size` bytes, going on after partial writes. False, with a
// reason in `error`, when the system refuses (full disk, file size limit,
// closed pipe) or an interruption comes while it waits.
bool writeOutput(OutputFile& out, const void* data, size_t size, std::string* error);

// Completes the output: a temporary file is flushed to disk and renamed
// over its target. False, with a reason, when that fails; the temporary
// file is gone then and the target as it was.
bool finishOutput(OutputFile& out, std::string* error);

// Gives the output up: a temporary file is removed, the target keeps its
// bytes; an output written in place is only closed. Nothing for one not open.
void abandonOutput(OutputFile& out);
