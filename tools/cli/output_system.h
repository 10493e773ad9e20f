// What output_file.cpp asks of the system, one file per system
// (output_file_posix.cpp, output_file_win32.cpp): opening what a name
// names, making, flushing and naming the file being written, and
// replacing directory entries.
#pragma once

#include <string>

#include "tools/cli/output_file.h"

namespace output_system {

// Standard output as `out` (written in place).
void openStandardOutput(OutputFile* out);

// Opens the path `name` (not "-") as openOutput says, for `out`, whose name
// is set.
bool openPath(const char* name, OutputFile* out, std::string* error, OutputRule rule);

// Flushes the file to disk and closes it; one with no name yet gets a free
// name beside its target (`temporary`). False, with the reason; the file
// is closed then, and removed when it had a name.
bool completeFile(OutputFile& out, std::string* error);

// Closes an output written in place; standard output stays open for the
// process to close.
bool closeInPlace(OutputFile& out, std::string* error);

// Closes the file being made and removes it, whether it has a name or not.
void discardFile(OutputFile& out);

// Whether anything (a file, a link, a folder) has the name `path`.
bool entryExists(const std::string& path);

// Gives `from` the name `to` in one step, replacing what `to` names (the
// entry itself when it is a link).
bool replaceEntry(const std::string& from, const std::string& to, std::string* error);

// Gives the file `from` names the free name `to` as well: a second name
// where the file system has hard links (`*stillThere`), else its only one,
// so that `from` names nothing until it is given again. False when `to`
// is not free.
bool keepUnderFreeName(const std::string& from, const std::string& to, bool* stillThere, std::string* error);

// Swaps the entries `a` and `b` in one step. `supported` is false (and
// nothing done) where the system or the file system cannot.
bool swapEntries(const std::string& a, const std::string& b, bool* supported, std::string* error);

// A name beside `path` that nothing has yet, for the file that `path`
// names while a set of outputs is replaced.
std::string freeNameBeside(const std::string& path);

void removeEntry(const std::string& path);

// Puts the renames in `path`'s folder on disk, where the system allows.
void syncFolderOf(const std::string& path);

} // namespace output_system
