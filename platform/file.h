// Opening the files a user names: only regular files, and never a wait on
// a pipe or device that has no writer.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tundra {

// Opens `path` for reading in binary mode if it is a regular file. Null
// otherwise, with a short English reason written to `reason` (at most
// `reasonSize` bytes, always terminated): "not a regular file", "no such
// file or directory", "permission denied", ... Any thread.
std::FILE* openRegularFile(const char* path, char* reason, size_t reasonSize);

} // namespace tundra
