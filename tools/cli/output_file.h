// The files the tools write for their users, made so that nothing is ever
// lost: a file is written beside its name and takes the name only once
// every byte is written and on disk, so a failed or interrupted run leaves
// the old file as it was and no temporary file behind. On Linux the file
// being written has no name at all until it is complete (O_TMPFILE), so
// not even a killed program leaves one. A symbolic link in the way is
// replaced by the new file, never written through: the file it leads to
// keeps its bytes. A device, a pipe or standard output is written in
// place and never removed, where the tool allows it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct OutputFile {
    std::string name;      // as the user gave it ("-": standard output)
    int fd = -1;           // open for writing, or -1
    std::string target;    // the path whose entry is replaced; "" when written in place
    std::string temporary; // the named file being written beside it, or "" (none, or no name yet)
    bool unnamed = false;  // being written with no name (Linux), until it is complete
};

enum class OutputRule {
    devicesInPlace, // a device, a pipe or "-" is written as it is (what a renderer's output may be)
    filesOnly, // only files: a device, a pipe or "-" is refused, and a link is replaced whatever it leads to
};

// Opens `name` for writing. False, with a reason in `error`, for a folder
// (or, by `rule`, a device or a pipe), or when the file beside it cannot
// be made; nothing is created then.
bool openOutput(const char* name, OutputFile* out, std::string* error,
                OutputRule rule = OutputRule::devicesInPlace);

// Writes all `size` bytes, going on after partial writes. False, with a
// reason in `error`, when the system refuses (full disk, file size limit,
// closed pipe) or an interruption comes while it waits.
bool writeOutput(OutputFile& out, const void* data, size_t size, std::string* error);

// A path under which a library that opens files by name (FFmpeg) can
// write the file being made, and read it back: the temporary file's.
// Empty for an output written in place.
std::string outputPathForLibrary(const OutputFile& out);

// Completes the output: the file is flushed to disk and takes its name.
// False, with a reason, when that fails; the file being made is gone
// then and the old one as it was.
bool finishOutput(OutputFile& out, std::string* error);

// Completes several outputs as one: either every file takes its name, or
// (when one cannot) every old file is as it was, and the ones that had
// taken their names give them back. The files are replaced in order,
// each with the old file kept until the last is in place; Ctrl+C waits
// while they are. False, with the name of the file that failed and the
// reason; every output is given up then.
bool finishOutputs(std::vector<OutputFile>& outs, std::string* failedName, std::string* error);

// Writes the whole of `bytes` to a new output `name` and completes it: a
// tool's file made in one go, Ctrl+C held off meanwhile (InterruptHold).
// False, with a reason, as the steps above; nothing is left of the attempt
// then.
bool writeOutputFile(const char* name, const void* bytes, size_t size, std::string* error,
                     OutputRule rule = OutputRule::devicesInPlace);

// Gives the output up: the file being made is removed, the old one keeps
// its bytes; an output written in place is only closed. Nothing for one
// not open.
void abandonOutput(OutputFile& out);
